// The variable store's section of a save file (any format number), read into a store of its own.
#include "base/save_buffer.h"
#include "fuzz/fuzz_support.h"
#include "interpreter/variable_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::BeginRun();
  fuzz::BeginSaveSection(data, size);
  VariableStore store;
  store.Load(TheSaveBuffer, false);
  return 0;
}

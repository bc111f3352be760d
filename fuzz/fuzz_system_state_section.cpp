// The system state's section of a save file (any format number): read into a record of its own,
// then into the live record, which also applies the cursor, the effect screen and the language.
#include "base/save_buffer.h"
#include "fuzz/fuzz_support.h"
#include "state/system_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::BeginRun();
  fuzz::BeginSaveSection(data, size);
  SystemState record;
  record.Load(TheSaveBuffer);
  fuzz::BeginSaveSection(data, size);
  TheSystemState = SystemState();
  TheSystemState.Load(TheSaveBuffer);
  return 0;
}

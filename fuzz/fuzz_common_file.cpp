// A ".common" file, read into the common-event list from a slot on.
#include "data/common_event.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::BeginRun();
  CommonEvents = CommonEventList();
  fuzz::PutFile("fuzz.common", data, size);
  LoadCommonFile("fuzz.common", 1);
  return 0;
}

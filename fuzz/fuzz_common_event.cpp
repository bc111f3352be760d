// "CommonEvent.dat", read as the start-up reads it.
#include "data/common_event.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::BeginRun();
  CommonEvents = CommonEventList();
  fuzz::PutFile("BasicData/CommonEvent.dat", data, size);
  LoadCommonEventFile("BasicData/CommonEvent.dat");
  return 0;
}

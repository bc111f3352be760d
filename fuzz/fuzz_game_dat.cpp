// Game.dat, read as the start-up reads it.
#include "data/basic_data.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::BeginRun();
  LoadGameDat(fuzz::PutFile("BasicData/Game.dat", data, size), false);
  return 0;
}

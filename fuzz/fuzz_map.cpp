// A map file, read as a map change reads it.
#include "data/map_data.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::BeginRun();
  fuzz::PutFile("MapData/fuzz.kvmap", data, size);
  MapData map;
  LoadMapFile(map, "MapData/fuzz.kvmap");
  return 0;
}

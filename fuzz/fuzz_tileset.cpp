// "TileSetData.dat", read as the start-up reads it.
#include "data/tileset.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::BeginRun();
  fuzz::PutFile("BasicData/TileSetData.dat", data, size);
  TilesetList list;
  LoadTileSetData(list);
  return 0;
}

// Writes "TileSetData.dat" at any of its four format levels: a level holds the image slots and
// flag width of its own layout (8 slots and byte flags at level 1, 8 at level 2, 16 at level 3,
// 32 at level 4), and records are stored as given, before any widening.
#pragma once

#include <cstdint>
#include <vector>

#include "data/tileset.h"
#include "tests/support/byte_writer.h"

namespace testsupport {

struct TilesetFileOptions {
  int level = 4;
  bool utf8 = true;
  int characterSet = 1;  // the legacy code page's entry when not UTF-8
  DataFileProtection protection;
  uint8_t closingByte = 0xCF;
  uint8_t recordMarker = 0xFF;
};

std::vector<uint8_t> WriteTileSetData(const std::vector<Tileset>& tilesets,
                                      const TilesetFileOptions& options = {});

}  // namespace testsupport

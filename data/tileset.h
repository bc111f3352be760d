// "BasicData/TileSetData.dat": every tileset of the game, its chip images and one tag and one
// flag value per tile. Older format levels hold fewer image slots and are widened on reading,
// so the engine always sees the newest layout.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kTilesetImageSlots = 32;
// The level of the file read last: 1 to 4 (version bytes 0xCF to 0xD2).
extern int TilesetFormatLevel;

struct Tileset {
  Tileset();
  std::string Name;
  std::array<std::string, kTilesetImageSlots> ImageNames;
  // One entry per tile; the first 32 belong to the image slots' autotiles.
  std::vector<uint8_t> Tags;
  std::vector<int32_t> Flags;

  // Reads one record at TilesetFormatLevel from the load buffer.
  bool Read();
};

class TilesetList {
 public:
  TilesetList();
  int Count() const { return static_cast<int>(Tilesets.size()); }
  std::vector<Tileset> Tilesets;
};

// Reads GameFolderPath + "BasicData/TileSetData.dat"; false when missing or broken. A broken
// file is reported here; a missing one, or one of a version this runtime does not know, is left
// to the caller (reported is then false).
bool LoadTileSetData(TilesetList& list, bool* reported = nullptr);

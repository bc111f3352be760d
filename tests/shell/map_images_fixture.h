// The images of the running-game map tests: a tile sheet, the hero's and a walker's sheets and a
// fog, written into a data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/chip_image_writer.h"
#include "tests/support/harness.h"

namespace shelltest {

constexpr int kMapChip = 32;
// The fog image covers the top-left 96 x 96 pixels; the rest of it is clear.
constexpr int kFogSize = 96;
constexpr uint32_t kFogColour = 0xFF0000FFu;

// "MapChip/Base.png" (8 rows of chips), "CharaChip/Hero.png" and "CharaChip/Walker.png" (3 x 4
// frames of a chip, colours from 200 and 300) and "Picture/Fog.png" (640 x 480) under data.
inline bool WriteMapImages(const std::string& data) {
  testsupport::HeadlessKit writer;
  for (const char* sub : {"MapChip", "CharaChip", "Picture"}) {
    std::filesystem::create_directories(data + sub);
  }
  kit::Surface fog = testsupport::FlatImage(640, 480, 0x00000000u);
  for (int y = 0; y < kFogSize; ++y) {
    for (int x = 0; x < kFogSize; ++x) fog.Row(y)[x] = kFogColour;
  }
  return testsupport::WritePng(data + "MapChip/Base.png",
                               testsupport::BaseTilesetSheet(kMapChip, 8)) &&
         testsupport::WritePng(data + "CharaChip/Hero.png",
                               testsupport::FrameSheet(kMapChip, kMapChip, 3, 4, 200)) &&
         testsupport::WritePng(data + "CharaChip/Walker.png",
                               testsupport::FrameSheet(kMapChip, kMapChip, 3, 4, 300)) &&
         testsupport::WritePng(data + "Picture/Fog.png", fog);
}

}  // namespace shelltest

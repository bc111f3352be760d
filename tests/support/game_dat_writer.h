// Writes Game.dat files: settings bytes, texts, 16-bit settings, the assembled text and the
// version byte, in UTF-8 or in the code page that the file's character-set byte selects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/byte_writer.h"

namespace testsupport {

struct GameDatContents {
  // The defaults of a new game's record (35 bytes, 13 texts, 22 16-bit settings).
  GameDatContents();
  std::vector<int8_t> settingsBytes;
  std::vector<std::string> texts;
  std::vector<int16_t> settings16;
  // Text 2, stored as bytes that two offset tables point at (the tables hold 16-bit halves of
  // the offsets: keep the file below 64 KB when this is not empty).
  std::string assembledText;
  uint8_t versionByte = 0xC3;
};

struct GameDatOptions {
  bool utf8 = true;
  DataFileProtection protection;
};

std::vector<uint8_t> WriteGameDat(const GameDatContents& contents,
                                  const GameDatOptions& options = {});

}  // namespace testsupport

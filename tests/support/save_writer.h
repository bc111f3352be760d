// Save files for tests: a snapshot written through the real writer at chosen key bytes, the
// file's bytes patched afterwards (the scramble undone and redone, the title or the format
// number changed), and hand-made sections of older formats for the readers' branches.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "map/game_state_snapshot.h"
#include "tests/support/byte_writer.h"

class SaveBuffer;

namespace testsupport {

inline constexpr std::array<uint8_t, 3> kNoSaveKeys{0, 0, 0};
inline constexpr std::array<uint8_t, 3> kSomeSaveKeys{0x5C, 0x13, 0xA7};

// Writes the snapshot as the save file at path (a full path below ExeFolder) with these keys and
// returns the file's bytes; empty when the write failed.
std::vector<uint8_t> WriteSave(const GameStateSnapshot& snapshot, const std::string& path,
                               std::array<uint8_t, 3> keys = kSomeSaveKeys);
// The bytes of a save with the scramble from offset 20 undone (the header keeps its keys).
std::vector<uint8_t> Unscrambled(std::vector<uint8_t> bytes);
// Plain bytes scrambled again with their header's keys; the check byte recomputed over the bytes
// from offset 20 up to and including the byte at endByte (the last byte when -1).
std::vector<uint8_t> Rescrambled(std::vector<uint8_t> plain, int64_t endByte = -1);
// Plain bytes with another title in the header section (the sections move with it).
std::vector<uint8_t> WithTitle(const std::vector<uint8_t>& plain, const std::string& title);
// Plain bytes with another format number.
std::vector<uint8_t> WithFormat(std::vector<uint8_t> plain, uint16_t format);
// The file's bytes without the UTF-8 mark, as a program that wrote its texts in the game's
// legacy code page left them (the mark lies before the scrambled part).
std::vector<uint8_t> WithoutUtf8Mark(std::vector<uint8_t> bytes);

// The bytes one section writer gives through both passes of the writer; the measured size is
// expected to equal the written one.
std::vector<uint8_t> SectionBytes(const std::function<void(SaveBuffer&)>& write);
// Gives the System DB the one table a fresh variable store sizes its normal variables from, so
// that stores made afresh (those of new saves) hold count normal variables.
void SizeFreshVariableStores(int32_t count);

// A string of a save section as a save of that format holds it: a 16-bit length below format
// 111, a 32-bit one from then on, the bytes as given (not converted) and the zero.
void SavedString(ByteWriter& out, int format, const std::string& bytes);

// Hand-made variable-store sections of older formats: a seed, no map self variables, one bank
// of the values, the strings (16-bit lengths below format 111, as given, not converted), no
// common events.
std::vector<uint8_t> OldVariableStoreSection(int format, const std::vector<int32_t>& bank,
                                             const std::vector<std::string>& strings);

// A hand-made system-state section of an older format: every field that format holds, in
// order, numbers counting up from 1 (bytes and shorts truncated), texts "T<n>" and lists of one
// item; PanoramaFile, when the format holds it, is panoramaFile, and every other short text is
// otherTexts when that is not empty (the bytes as given, not converted).
std::vector<uint8_t> OldSystemStateSection(int format, const std::string& panoramaFile = "",
                                           const std::string& otherTexts = "");

// A hand-made map section of an older format, laid out field by field as that format has it:
// map 3, scroll (40, 80); from format 105 the size and the layers (tiles counting up from 1, or
// -1 when not saved); baseChipImage ("Base.png", the bytes as given) and the autotile names "Auto<n>.png" (7 of them before format
// 115, 15 before 138, then 31); the tile flags 1000 + i (before format 100 one byte i + 1 each);
// no events; from format 114 the eleven zoom values 200 + i; the reserved list {7, 8}.
struct OldMapSectionSpec {
  int format;
  int32_t width, height;
  bool layersSaved;
  int32_t flagCount;
  std::string baseChipImage = "Base.png";
};
std::vector<uint8_t> OldMapSection(const OldMapSectionSpec& spec);
// The autotile names a map section of the format holds.
int OldMapAutotileCount(int format);

// A whole save file of the running game in an older format (from 97), as that format's program
// wrote it: each section laid out field by field as the format has it, with the values the
// live records hold, every field newer than the format left out; the map's layers saved, its
// reserved list empty, no pictures, no replay recording. No keys (not scrambled), no UTF-8 mark.
std::vector<uint8_t> OldFormatSaveOfTheGame(int format);

}  // namespace testsupport

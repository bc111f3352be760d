// The 10-byte header of the game's data files (Game.dat, the database files, CommonEvent.dat,
// TileSetData.dat) and the protection step that turns a scrambled body back into plain bytes and
// checks it. Map files carry a 20-byte header of their own but use the same protection step.
//
// Three forms are told apart by the header's letters:
//   plain     'K' 'U' 'V' 'O' at bytes 1, 4, 5, 7 and the expected kind letter at byte 8;
//   extended  'P' 'T' 'K' at bytes 1, 5, 7: the body is descrambled, then begins with an extra
//             block (5 bytes, int32 n, n bytes) that the readers step over;
//   scrambled any other header: the body is descrambled and read like a plain one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr int32_t kDataFileHeaderLength = 10;
inline constexpr int32_t kMapFileHeaderLength = 20;

enum class DataFileHeaderForm { Plain, Extended, Scrambled };

// Where a file kind keeps the key bytes, the check byte and the UTF-8 marker in its header.
struct DataFileHeaderRoles {
  std::array<int, 3> keyOffsets;  // the key bytes of the first, second and third pass
  int checkOffset;                // -1: the file kind has no check
  int utf8MarkerOffset;           // 'U' there: the file's strings are UTF-8
};
// Game.dat: keys at 0, 8, 6, no check, the marker at 9.
inline constexpr DataFileHeaderRoles kGameDatHeaderRoles{{0, 8, 6}, -1, 9};
// The databases, CommonEvent.dat and TileSetData.dat: keys at 0, 3, 9, check at 2, marker at 6.
inline constexpr DataFileHeaderRoles kDataFileHeaderRoles{{0, 3, 9}, 2, 6};

struct DataFileHeader {
  std::array<uint8_t, kDataFileHeaderLength> Bytes{};
  DataFileHeaderForm Form = DataFileHeaderForm::Plain;
  std::array<uint8_t, 3> KeyBytes{};
  uint8_t CheckByte = 0;
  bool IsUtf8 = false;
  // The n bytes of the extended form's extra block (empty for the other forms). The databases
  // use its first byte.
  std::vector<uint8_t> ExtraBlock;

  // Any key byte is non-zero: the file was protected and its body is checked after reading.
  bool HasKeys() const { return KeyBytes[0] != 0 || KeyBytes[1] != 0 || KeyBytes[2] != 0; }
};

// Tells the form of a header from its 10 bytes.
DataFileHeaderForm ClassifyDataFileHeader(const uint8_t* bytes, char kindLetter);

// Reads the header at the start of TheLoadBuffer, sets StringsAreUtf8 from its marker,
// descrambles the body unless the form is plain, steps over the extended form's extra block and
// leaves the read position at the body. Throws DataReadError when the file is too short.
DataFileHeader ReadDataFileHeader(char kindLetter, const DataFileHeaderRoles& roles,
                                  const std::string& fileName);

// After the body was read: when the header has a key byte, checks the bytes from the header's
// end up to the read position against the check byte (the broken-file handling on a mismatch,
// for the loose file the load buffer read, if it read one; reportedName is the name the message
// shows). True when the body is sound or unchecked.
bool CheckDataFileBody(const DataFileHeader& header, const std::string& reportedName);

// The protection step over buffer[headerLength, end).
//  keyCount, keyBytes: 0 to 3 key bytes, one pass each in order; with at least one key and every
//    key 0 nothing is done at all.
//  checkMode < 0: the check value of the plain region is stored into *checkByte before the passes
//    (writers); checkMode > 0: after the passes the check value is compared with *checkByte and a
//    mismatch is the broken-file handling (readers); 0: no check.
//  fileName: the loose file the bytes were read from, renamed on a mismatch; "" when they came
//    from an archive member or from memory, when nothing is renamed; reportedName: the name the
//    message shows (fileName when null).
// False only after a failed check.
bool DescrambleDataFile(uint8_t* buffer, int32_t headerLength, int32_t end, int keyCount,
                        const uint8_t* keyBytes, int checkMode, uint8_t* checkByte,
                        const std::string& fileName, const std::string* reportedName = nullptr);

// The broken-file handling: renames the loose file fileName (none when it is "") to its name +
// ".broken" (+ "x" while that name is taken; never replacing a file), reports the damage through
// the error reporter (with the rename's line only when a file was renamed) and ends the process
// with exit code 1 through the exit hook.
void HandleBrokenDataFile(const std::string& fileName, const std::string& reportedName);
// Renames a broken file as above; the new name, or "" when it could not be renamed.
std::string RenameBrokenFile(const std::string& fileName);
// The same with another suffix (".anotherGame"): the file keeps its bytes under the new name.
std::string RenameFileAside(const std::string& fileName, const std::string& suffix);

// How the broken-file handling ends the process: std::exit by default. Tests install a hook that
// records the code and returns; the loader then fails as broken. An empty hook restores exit.
void SetDataFileExitHook(std::function<void(int)> hook);

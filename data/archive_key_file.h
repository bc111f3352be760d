// The key file: a small file beside the executable (or in the data folder) from which a game's
// archive key text and archive extension are taken at run time.
//
// Layout (all offsets from the start of the file):
//   0      key byte of the scramble pass over the body (0: the body is stored plain)
//   1, 2   the letters 'K', 'F'
//   3      check value of the plain body (the data files' check function)
//   4...   the body, scrambled with the data files' scramble pass of the key byte:
//     4    marker 0xA5
//     5    extension selector 0..7, an index into kKeyFileExtensions
//     6    key text length L, 1 to 128
//     7    uint16 little-endian: the size of the whole file
//     9    L uint16 little-endian positions: byte i of the key text is the file's (plain) byte at
//          position i; each position lies in the body after the position list
//     ...  any bytes (the key text's bytes among them)
// A file that breaks any of these rules is not a key file, and gives the empty key text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint8_t kKeyFileMarker = 0xA5;
inline constexpr std::size_t kKeyFileBodyStart = 4;
inline constexpr std::size_t kKeyFileMarkerOffset = 4;
inline constexpr std::size_t kKeyFileSelectorOffset = 5;
inline constexpr std::size_t kKeyFileLengthOffset = 6;
inline constexpr std::size_t kKeyFileSizeOffset = 7;
inline constexpr std::size_t kKeyFilePositionsOffset = 9;
inline constexpr std::size_t kMaxKeyFileKeyText = 128;

// Candidate names: every base name (outer loop) with every extension (inner loop).
inline constexpr std::array<const char*, 5> kKeyFileBaseNames = {"Game", "List", "Data2",
                                                                 "GameFile", "BasicData2"};
inline constexpr std::array<const char*, 8> kKeyFileExtensions = {
    ".kuvo", ".data", ".pak", ".bin", ".assets", ".content", ".res", ".resource"};

// Reads a key file's bytes (descrambling them in place): the key text and the selector; false
// when the bytes are not a valid key file.
bool ParseArchiveKeyFile(std::vector<uint8_t>& bytes, std::string& keyText, int& selector);

// Searches the key file: mode -1 in exeFolder, mode 0 in the data folder (each given with a
// trailing "/"); any other mode finds nothing. The first candidate name that exists (letter case
// folded) is read: a valid key file gives its key text and replaces archiveExtension (with its
// dot) by the selected extension. Returns the key text, empty when there is none.
std::string FindArchiveKeyFile(int searchMode, std::string& archiveExtension,
                               const std::string& exeFolder, const std::string& dataFolder);

/*
 * Finds a key file among a fixed list of names, reads it whole and takes from it an archive key
 * text and extension. FindArchiveKeyFile picks the file and moves its bytes into the shared
 * TheLoadBuffer, where ParseArchiveKeyFile descrambles and checks them in place. The buffer is
 * zeroed and freed whether or not they were valid. An empty key text stands for failure at any
 * stage.
 */
#include "data/archive_key_file.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/load_buffer.h"
#include "data/archive_reader.h"
#include "data/scrambler.h"
#include "platform/file.h"

// The outputs are reset first and filled last, so a false return leaves an empty text and selector
// -1. The bytes may already be descrambled by then, so a caller must treat them as altered.
bool ParseArchiveKeyFile(std::vector<uint8_t>& bytes, std::string& keyText, int& selector) {
  keyText.clear();
  selector = -1;
  if (bytes.size() < kKeyFilePositionsOffset || bytes[1] != 'K' || bytes[2] != 'F') return false;
  uint8_t* body = bytes.data() + kKeyFileBodyStart;
  std::size_t bodySize = bytes.size() - kKeyFileBodyStart;
  if (bytes[0] != 0) ApplyScramblePass(body, bodySize, bytes[0]);
  // The check value is that of the plain body, so this comparison has to follow the descrambling.
  if (ComputeCheckValue(body, bodySize) != bytes[3]) return false;
  if (bytes[kKeyFileMarkerOffset] != kKeyFileMarker) return false;
  std::size_t fileSize = bytes[kKeyFileSizeOffset] | (bytes[kKeyFileSizeOffset + 1] << 8);
  if (fileSize != bytes.size()) return false;
  int chosen = bytes[kKeyFileSelectorOffset];
  if (chosen < 0 || chosen >= static_cast<int>(kKeyFileExtensions.size())) return false;
  std::size_t length = bytes[kKeyFileLengthOffset];
  if (length == 0 || length > kMaxKeyFileKeyText) return false;
  std::size_t listEnd = kKeyFilePositionsOffset + 2 * length;
  if (listEnd > bytes.size()) return false;
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    std::size_t at = kKeyFilePositionsOffset + 2 * i;
    std::size_t position = bytes[at] | (bytes[at + 1] << 8);
    // With length 3 the list fills offsets 9 to 14 and listEnd is 15, so positions from 15 to the
    // last byte pass. They may repeat and come in any order.
    if (position < listEnd || position >= bytes.size()) return false;
    text.push_back(static_cast<char>(bytes[position]));
  }
  keyText = std::move(text);
  selector = chosen;
  return true;
}

std::string FindArchiveKeyFile(int searchMode, std::string& archiveExtension,
                               const std::string& exeFolder, const std::string& dataFolder) {
  if (searchMode != -1 && searchMode != 0) return "";
  std::string folder = searchMode == -1 ? exeFolder : dataFolder;
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += "/";
  std::string found;
  for (const char* base : kKeyFileBaseNames) {
    for (const char* extension : kKeyFileExtensions) {
      std::string real = kit::FindLooseFile(folder + base + extension);
      std::error_code error;
      if (!real.empty() && !std::filesystem::is_directory(real, error)) {
        // The first file found ends the search even if it later proves invalid; a folder with a
        // candidate name is passed over.
        found = real;
        break;
      }
    }
    if (!found.empty()) break;
  }
  if (found.empty()) return "";

  std::FILE* file = std::fopen(found.c_str(), "rb");
  if (file == nullptr) return "";
  std::vector<uint8_t> bytes;
  uint8_t piece[4096];
  uint64_t got = 0;
  while ((got = ReadFileBytes(piece, file, sizeof(piece))) > 0) {
    bytes.insert(bytes.end(), piece, piece + got);
    if (got < sizeof(piece)) break;
  }
  std::fclose(file);

  TheLoadBuffer.LoadBytes(std::move(bytes));
  std::string keyText;
  int selector = -1;
  bool valid = ParseArchiveKeyFile(TheLoadBuffer.Bytes(), keyText, selector);
  // The descrambled bytes hold the key text: clear them before the block is freed.
  std::fill(TheLoadBuffer.Bytes().begin(), TheLoadBuffer.Bytes().end(), 0);
  TheLoadBuffer.Free();
  if (!valid) return "";
  archiveExtension = kKeyFileExtensions[selector];
  return keyText;
}

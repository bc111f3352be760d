// The core that the fixture writers share: little-endian items, the data-file string form in
// UTF-8 or a legacy code page, the data-file header in its plain, scrambled and extended forms,
// and writing bytes to a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/data_file_header.h"

namespace testsupport {

// How a data file is protected: plain (no keys, no check), scrambled (keyed passes and a check)
// or extended (scrambled, with the extra block before the body).
enum class FileForm { Plain, Scrambled, Extended };

// Key bytes of the writers' protected files (any values do; all zero would mean "unprotected").
inline constexpr std::array<uint8_t, 3> kDefaultKeys{0x3A, 0xC5, 0x71};

// UTF-8 text in a code page of the character-set table, keeping escape sequences (0x01, L,
// L - 1 bytes) byte for byte.
std::string EncodeLegacyText(const std::string& utf8, int characterSetIndex);

class ByteWriter {
 public:
  // characterSetIndex below 0: strings are written as UTF-8; otherwise in the code page of that
  // entry of the character-set table.
  explicit ByteWriter(int characterSetIndex = -1) : characterSet_(characterSetIndex) {}

  void Byte(uint8_t value) { bytes_.push_back(value); }
  void Int16(int16_t value);
  void Int32(int32_t value);
  void Bytes(const void* data, std::size_t size);
  void Zeros(std::size_t count) { bytes_.insert(bytes_.end(), count, 0); }
  // int32 n (the bytes with the terminating zero), the bytes, the zero; converted as set.
  void String(const std::string& utf8);
  // The same form with the bytes as given.
  void RawString(const std::string& bytes);
  void PatchInt32(std::size_t offset, int32_t value);

  std::size_t Size() const { return bytes_.size(); }
  std::vector<uint8_t>& Data() { return bytes_; }
  const std::vector<uint8_t>& Data() const { return bytes_; }
  int CharacterSet() const { return characterSet_; }
  bool Utf8() const { return characterSet_ < 0; }

 private:
  std::vector<uint8_t> bytes_;
  int characterSet_;
};

// The extra block the writers put into extended files unless told otherwise: 0x2F 0x00 0x11.
std::vector<uint8_t> DefaultExtraBlock();

// The protection of a data file as a writer builds it.
struct DataFileProtection {
  FileForm form = FileForm::Plain;
  std::array<uint8_t, 3> keys = kDefaultKeys;
  // Extended form: the n bytes of the extra block.
  std::vector<uint8_t> extraBlock = DefaultExtraBlock();
};

// Starts a file with a 10-byte header: room for the header and, in the extended form, the extra
// block. The body follows.
void BeginDataFile(ByteWriter& writer, const DataFileProtection& protection);
// Fills the header (the letters, kind, UTF-8 marker, keys) and protects the body: the check value
// of the plain bytes after the header goes into the check byte (when the roles have one), then
// the keyed passes run over them.
void FinishDataFile(std::vector<uint8_t>& file, const DataFileHeaderRoles& roles, char kindLetter,
                    bool utf8, const DataFileProtection& protection);

// Writes bytes to a new or replaced file; false on failure.
bool WriteFixtureFile(const std::string& path, const std::vector<uint8_t>& bytes);
// Reads a file's bytes (empty when it cannot be read).
std::vector<uint8_t> ReadFixtureFile(const std::string& path);

}  // namespace testsupport

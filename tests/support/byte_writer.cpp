/*
 * Builds the bytes of data-file fixtures in memory and moves them to and from disk. BeginDataFile
 * reserves the header, the caller then writes the body through the same ByteWriter, and
 * FinishDataFile fills in the header and, for protected forms, runs the keyed passes. The body
 * must be complete by then, because the check value and the passes cover it as it stands at that
 * moment.
 */
#include "tests/support/byte_writer.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "base/text_conversions.h"
#include "data/scrambler.h"

namespace testsupport {

std::string EncodeLegacyText(const std::string& utf8, int characterSetIndex) {
  const std::string locale = LocaleNameForIndex(characterSetIndex);
  std::string result;
  std::string run;
  // Text is converted a whole run at a time, since a UTF-8 character may span several bytes and
  // cannot be converted byte by byte.
  auto flush = [&]() {
    if (!run.empty()) result += Utf8ToLocale(locale, run);
    run.clear();
  };
  for (std::size_t i = 0; i < utf8.size();) {
    if (utf8[i] == 0x01 && i + 1 < utf8.size()) {
      std::size_t length = static_cast<unsigned char>(utf8[i + 1]);
      flush();
      // The length byte counts itself, so 0x01 0x03 A B at i = 0 gives end = 4 and all four bytes
      // are copied unconverted. A length running past the text is cut to its end. A length of 0
      // copies just the 0x01, so the loop still moves on.
      std::size_t end = std::min(utf8.size(), i + 1 + length);
      result.append(utf8, i, end - i);
      i = end;
    } else {
      run += utf8[i++];
    }
  }
  flush();
  return result;
}

std::vector<uint8_t> DefaultExtraBlock() { return {0x2F, 0x00, 0x11}; }

void ByteWriter::Int16(int16_t value) {
  uint16_t bits = static_cast<uint16_t>(value);
  bytes_.push_back(static_cast<uint8_t>(bits));
  bytes_.push_back(static_cast<uint8_t>(bits >> 8));
}

void ByteWriter::Int32(int32_t value) {
  uint32_t bits = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<uint8_t>(bits >> shift));
}

void ByteWriter::Bytes(const void* data, std::size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + size);
}

void ByteWriter::String(const std::string& utf8) {
  RawString(Utf8() ? utf8 : EncodeLegacyText(utf8, characterSet_));
}

// An empty string still takes five bytes: the length 1, then the zero.
void ByteWriter::RawString(const std::string& bytes) {
  Int32(static_cast<int32_t>(bytes.size() + 1));
  Bytes(bytes.data(), bytes.size());
  Byte(0);
}

// Overwrites bytes already written and never grows the buffer, so offset + 3 must lie below
// Size().
void ByteWriter::PatchInt32(std::size_t offset, int32_t value) {
  uint32_t bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
}

void BeginDataFile(ByteWriter& writer, const DataFileProtection& protection) {
  writer.Zeros(kDataFileHeaderLength);
  if (protection.form == FileForm::Extended) {
    // With the default three-byte block the body starts at 10 + 5 + 4 + 3 = 22.
    writer.Zeros(5);
    writer.Int32(static_cast<int32_t>(protection.extraBlock.size()));
    writer.Bytes(protection.extraBlock.data(), protection.extraBlock.size());
  }
}

void FinishDataFile(std::vector<uint8_t>& file, const DataFileHeaderRoles& roles, char kindLetter,
                    bool utf8, const DataFileProtection& protection) {
  uint8_t* header = file.data();
  // Filler bytes of protected headers: anything that does not spell the plain letters.
  static constexpr uint8_t kFiller[kDataFileHeaderLength] = {0x13, 0x9C, 0x27, 0x4E, 0xB1,
                                                             0x62, 0xD8, 0x05, 0x7A, 0xE4};
  std::array<uint8_t, 3> keys{0, 0, 0};
  if (protection.form == FileForm::Plain) {
    std::memset(header, 0, kDataFileHeaderLength);
    header[1] = 'K';
    header[4] = 'U';
    header[5] = 'V';
    header[7] = 'O';
    header[8] = static_cast<uint8_t>(kindLetter);
  } else {
    std::memcpy(header, kFiller, kDataFileHeaderLength);
    keys = protection.keys;
    if (protection.form == FileForm::Extended) {
      header[1] = 'P';
      header[5] = 'T';
      header[7] = 'K';
    } else {
      header[8] = static_cast<uint8_t>(kindLetter);
    }
  }
  header[roles.utf8MarkerOffset] = utf8 ? 'U' : 0;
  if (protection.form == FileForm::Plain) return;
  for (int i = 0; i < 3; ++i) header[roles.keyOffsets[i]] = keys[i];
  uint8_t check = 0;
  // The check value comes out of this call, so it can be stored only afterwards. The range starts
  // behind the header, which keeps the letters and keys readable.
  DescrambleDataFile(file.data(), kDataFileHeaderLength, static_cast<int32_t>(file.size()), 3,
                     keys.data(), -1, &check, "");
  if (roles.checkOffset >= 0) header[roles.checkOffset] = check;
}

bool WriteFixtureFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::vector<uint8_t> ReadFixtureFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file and an empty one look the same to the caller.
  if (!in) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testsupport

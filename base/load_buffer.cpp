/*
 * Loads a data file whole into one shared block and takes strings and byte runs from it at a
 * position that moves forward. A string is read in two steps: its raw bytes are cut out first,
 * then converted according to StringsAreUtf8 and CharacterSetIndex, so a loader sets these before
 * its first converted string.
 */
#include "base/load_buffer.h"

#include <cstring>
#include <utility>

#include "base/text_conversions.h"
#include "platform/file.h"
#include "platform/heap.h"

LoadBuffer TheLoadBuffer;
bool StringsAreUtf8 = false;
int CharacterSetIndex = 0;

bool LoadBuffer::LoadFileWhole(const std::string& path) {
  Free();
  int handle = kit::OpenReadFile(path);
  if (handle == 0) return false;
  int64_t size = kit::GetFileDataSize(handle);
  // Positions in the block are int32_t, so a larger file could not be addressed.
  if (size < 0 || size > INT32_MAX) {
    kit::CloseReadFile(handle);
    return false;
  }
  kit::PrepareHeap(static_cast<uint64_t>(size));
  bytes_.assign(static_cast<std::size_t>(size), 0);
  std::size_t done = 0;
  // A read may deliver fewer bytes than asked for, so it is repeated; a block still short after a
  // read of 0 is dropped below.
  while (done < bytes_.size()) {
    std::size_t count = kit::ReadFileData(bytes_.data() + done, bytes_.size() - done, handle);
    if (count == 0) break;
    done += count;
  }
  const kit::FileStream* stream = kit::GetFileStream(handle);
  // Copied while the handle is open, since the stream is reached through it.
  std::string source = stream != nullptr ? stream->LoosePath() : std::string();
  kit::CloseReadFile(handle);
  if (done != bytes_.size()) {
    Free();
    return false;
  }
  position_ = 0;
  looseSource_ = std::move(source);
  return true;
}

void LoadBuffer::LoadBytes(std::vector<uint8_t> bytes) {
  bytes_ = std::move(bytes);
  position_ = 0;
  looseSource_.clear();
}

void LoadBuffer::Free() {
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  std::vector<uint8_t>().swap(bytes_);
  position_ = 0;
  looseSource_.clear();
}

std::string LoadBuffer::ReadRawString() {
  int32_t length = ReadInt32();
  Require(length);
  const char* start = reinterpret_cast<const char*>(bytes_.data() + position_);
  position_ += length;
  if (length <= 1) return std::string();
  // The position has already moved by the full length, whatever the text's own end: 5 bytes
  // holding "ab", a zero and two more give "ab" and advance by 5.
  const void* zero = std::memchr(start, 0, static_cast<std::size_t>(length));
  std::size_t textLength = zero ? static_cast<const char*>(zero) - start : length;
  return std::string(start, textLength);
}

std::string ConvertFileString(std::string raw) {
  if (StringsAreUtf8 || raw.empty()) return raw;
  // The escape-keeping conversion gives the plain conversion for every text without 0x01 and
  // keeps the bytes of an escape sequence, which a code-page conversion would alter.
  std::string converted;
  EscapedLocaleToUtf8(LocaleNameForIndex(CharacterSetIndex), raw, &converted);
  return converted;
}

void TruncateText(std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return;
  std::size_t cut = 0;
  while (cut < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[cut]);
    std::size_t unit = 1;
    if (lead == 0x01 && cut + 1 < text.size()) {
      // An escape sequence counts as one unit: 0x01 followed by 4 spans 5 bytes.
      unit = 1 + static_cast<unsigned char>(text[cut + 1]);
    } else if (lead >= 0xF0) {
      unit = 4;
    } else if (lead >= 0xE0) {
      unit = 3;
    } else if (lead >= 0xC0) {
      unit = 2;
    }
    // With maxBytes 4, two three-byte characters are cut to 3 bytes.
    if (cut + unit > maxBytes) break;
    cut += unit;
  }
  text.resize(cut);
}

std::string LoadBuffer::ReadString() { return ConvertFileString(ReadRawString()); }

std::string LoadBuffer::ReadString(int32_t bufferSize) {
  std::string text = ConvertFileString(ReadRawString());
  if (bufferSize > 0) TruncateText(text, static_cast<std::size_t>(bufferSize - 1));
  return text;
}

void LoadBuffer::SkipBytes(int32_t count) {
  Require(count);
  position_ += count;
}

void LoadBuffer::ReadBytes(void* out, int32_t count) {
  Require(count);
  if (count > 0) std::memcpy(out, bytes_.data() + position_, static_cast<std::size_t>(count));
  position_ += count;
}

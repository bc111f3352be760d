/*
 * Writes and reads save data as little-endian integers and length-prefixed strings at one moving
 * position. The same write calls serve two passes: after BeginMeasuring they only advance the
 * position, which then gives the size, and after BeginWriting they store the bytes. BeginReading
 * takes over a loaded block, whose reads ask Require first and return false when it refuses. The
 * two functions at the end pack a text into a row of int32 values and back.
 */
#include "base/save_buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/load_buffer.h"
#include "base/text_escapes.h"

SaveBuffer TheSaveBuffer;

namespace {

// Cuts a UTF-8 text to at most limit bytes without splitting a character.
std::size_t CutAtCharacter(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  // text[cut] is the first byte to be dropped. While it is a continuation byte, the cut moves back
  // to its lead byte: limit 4 in two three-byte characters becomes 3.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace

void SaveBuffer::BeginMeasuring() {
  measureOnly_ = true;
  position_ = 0;
  end_ = 0;
  SaveBroken = 0;
}

void SaveBuffer::BeginWriting(int32_t size) {
  measureOnly_ = false;
  // The size is only a start: Put enlarges the block when a write passes its end. A negative size
  // counts as 0.
  data_.assign(static_cast<std::size_t>(size > 0 ? size : 0), 0);
  position_ = 0;
  end_ = 0;
  SaveBroken = 0;
}

void SaveBuffer::BeginReading(std::vector<uint8_t> bytes) {
  measureOnly_ = false;
  data_ = std::move(bytes);
  position_ = 0;
  end_ = static_cast<int32_t>(data_.size());
  SaveBroken = 0;
}

void SaveBuffer::Free() {
  data_.clear();
  position_ = 0;
  end_ = 0;
}

void SaveBuffer::Put(const void* bytes, int32_t count) {
  // Recorded before the early return, so an empty item sets it too.
  lastItemSize_ = count;
  if (count <= 0) return;
  if (!measureOnly_) {
    std::size_t needed = static_cast<std::size_t>(position_) + static_cast<std::size_t>(count);
    if (needed > data_.size()) data_.resize(needed, 0);
    std::memcpy(data_.data() + position_, bytes, static_cast<std::size_t>(count));
  }
  position_ += count;
  // The end only grows, so writing again at an earlier position does not shorten the data. While
  // measuring it stays 0.
  if (!measureOnly_ && position_ > end_) end_ = position_;
}

void SaveBuffer::WriteByte(uint8_t value) { Put(&value, 1); }

void SaveBuffer::WriteInt16(int16_t value) {
  uint16_t bits = static_cast<uint16_t>(value);
  uint8_t bytes[2] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8)};
  Put(bytes, 2);
}

void SaveBuffer::WriteInt32(int32_t value) {
  uint32_t bits = static_cast<uint32_t>(value);
  uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                      static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
  Put(bytes, 4);
}

void SaveBuffer::WriteBytes(const void* bytes, int32_t count) { Put(bytes, count); }

// The file's integers are little-endian, as this machine's are: rows of them are copied whole.
static_assert(std::endian::native == std::endian::little);

void SaveBuffer::WriteInt32s(const int32_t* values, std::size_t count) {
  if (count == 0) return;
  Put(values, static_cast<int32_t>(count * 4));
  // Put has recorded the size of the whole row; this leaves the value that single WriteInt32 calls
  // would have left.
  lastItemSize_ = 4;
}

void SaveBuffer::WriteString16(const std::string& text, std::size_t maxBytes) {
  std::size_t length = CutAtCharacter(text, std::min(maxBytes, kMaxString16Bytes));
  // The length counts the zero byte: "abc" is stored as 4, the three letters and 0. A length above
  // 32767 keeps its bits in the int16, and ReadRawString16 takes it back as unsigned.
  WriteInt16(static_cast<int16_t>(static_cast<uint16_t>(length + 1)));
  Put(text.data(), static_cast<int32_t>(length));
  WriteByte(0);
}

void SaveBuffer::WriteString32(const std::string& text) {
  // Unlike the 16-bit form, the text is not cut here.
  WriteInt32(static_cast<int32_t>(text.size() + 1));
  Put(text.data(), static_cast<int32_t>(text.size()));
  WriteByte(0);
}

bool SaveBuffer::ReadBytes(void* bytes, int32_t count) {
  lastItemSize_ = count;
  if (!Require(count)) return false;
  if (count > 0) std::memcpy(bytes, data_.data() + position_, static_cast<std::size_t>(count));
  position_ += count;
  return true;
}

bool SaveBuffer::ReadInt32s(int32_t* values, std::size_t count) {
  lastItemSize_ = 4;
  if (count == 0) return true;
  // Widened to 64 bits before multiplying, so that a large count reaches the check unwrapped.
  if (!Require(static_cast<int64_t>(count) * 4)) return false;
  std::memcpy(values, data_.data() + position_, count * 4);
  position_ += static_cast<int32_t>(count * 4);
  return true;
}

bool SaveBuffer::Skip(int32_t count) {
  lastItemSize_ = count;
  if (!Require(count)) return false;
  position_ += count;
  return true;
}

bool SaveBuffer::ReadStringBytes(int32_t length, std::string& text) {
  lastItemSize_ = length;
  if (!Require(length)) return false;
  const char* start = reinterpret_cast<const char*>(data_.data() + position_);
  position_ += length;
  // A length of 1 is the terminating zero alone and 0 is nothing at all; both give an empty text
  // and succeed.
  if (length <= 1) {
    text.clear();
    return true;
  }
  // The text stops at the first zero, or takes all the bytes when there is none.
  const void* zero = std::memchr(start, 0, static_cast<std::size_t>(length));
  std::size_t textLength = zero ? static_cast<const char*>(zero) - start : length;
  text.assign(start, textLength);
  return true;
}

bool SaveBuffer::ReadRawString16(std::string& text) {
  // Kept so that a string whose bytes do not fit puts the position back before its length, not
  // between the two.
  int32_t start = position_;
  uint16_t length = 0;
  if (!ReadUint16(length)) return false;
  if (!ReadStringBytes(length, text)) {
    position_ = start;
    return false;
  }
  return true;
}

bool SaveBuffer::ReadRawString32(std::string& text) {
  int32_t start = position_;
  int32_t length = 0;
  if (!ReadInt32(length)) return false;
  if (!ReadStringBytes(length, text)) {
    position_ = start;
    return false;
  }
  return true;
}

namespace {

// Uses the buffer's format number and UTF-8 flag, so both must describe the save before its first
// converted string is read. The raw reads do not depend on them.
void ConvertSavedText(const SaveBuffer& buffer, std::string& text) {
  text = UpgradeSavedText(std::move(text), buffer.SaveFormatNumber, buffer.SaveIsUtf8 != 0);
}

}  // namespace

bool SaveBuffer::ReadString16(std::string& text) {
  if (!ReadRawString16(text)) return false;
  ConvertSavedText(*this, text);
  return true;
}

bool SaveBuffer::ReadString32(std::string& text) {
  if (!ReadRawString32(text)) return false;
  ConvertSavedText(*this, text);
  return true;
}

// Appends the length in bytes, then the bytes four to a value, lowest byte first, with zeros
// filling the last one. "abcde" becomes 5, 0x64636261, 0x65.
void AppendPackedText(std::vector<int32_t>& values, const std::string& text) {
  values.push_back(static_cast<int32_t>(text.size()));
  for (std::size_t at = 0; at < text.size(); at += 4) {
    uint32_t word = 0;
    for (std::size_t byte = 0; byte < 4 && at + byte < text.size(); ++byte)
      word |= static_cast<uint32_t>(static_cast<uint8_t>(text[at + byte])) << (8 * byte);
    values.push_back(static_cast<int32_t>(word));
  }
}

bool ReadPackedText(const int32_t* values, std::size_t count, std::size_t& at, std::string& text) {
  if (at >= count || values[at] < 0) return false;
  const std::size_t length = static_cast<std::size_t>(values[at]);
  ++at;
  // Rounded up to whole values: 5 bytes take 2.
  const std::size_t words = length / 4 + (length % 4 != 0 ? 1 : 0);
  // Checked before the text is allocated, so a length larger than the row can hold costs no
  // memory. On this failure at already stands past the length, while text is unchanged.
  if (count - at < words) return false;
  text.assign(length, '\0');
  for (std::size_t byte = 0; byte < length; ++byte) {
    const uint32_t word = static_cast<uint32_t>(values[at + byte / 4]);
    text[byte] = static_cast<char>((word >> (8 * (byte % 4))) & 0xFF);
  }
  // Leaves at on the value after the text, ready for the next item of the row.
  at += words;
  return true;
}

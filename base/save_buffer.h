// The save buffer: every saved object writes its fields into it and reads them back, in a fixed
// order, as little-endian integers of 1, 2 or 4 bytes and as strings with a 16-bit or 32-bit
// length that counts the terminating zero. Saving runs two passes: a measuring pass that only
// advances the position, then a writing pass into a zeroed block of the measured size.
// Reading never leaves the valid bytes: a read that does not fit sets SaveBroken and fails, and
// the section reader ends with false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The longest text a 16-bit length can carry (the length counts the terminating zero), and the
// longest one whose length a reader that takes it as signed still reads.
inline constexpr std::size_t kMaxString16Bytes = 0xFFFE;
inline constexpr std::size_t kMaxSignedString16Bytes = 0x7FFE;

class SaveBuffer {
 public:
  // Starts a measuring pass (nothing is stored) at position 0.
  void BeginMeasuring();
  // Starts a writing pass into a zeroed block of size bytes (it grows if the writers need more).
  void BeginWriting(int32_t size);
  // Takes the bytes of a file for reading; the end is their count, the position 0.
  void BeginReading(std::vector<uint8_t> bytes);
  // Empties the block. Its storage stays for the next save or load, which then neither
  // allocates nor touches fresh pages for a file of the same size.
  void Free();

  // Writers. In the measuring pass they only advance the position.
  void WriteByte(uint8_t value);
  void WriteInt16(int16_t value);
  void WriteInt32(int32_t value);
  void WriteBytes(const void* bytes, int32_t count);
  // count 32-bit integers in a row, as count calls of WriteInt32 would write them.
  void WriteInt32s(const int32_t* values, std::size_t count);
  // Strings: uint16 or int32 length n (the text's bytes plus the terminating zero), the bytes and
  // the zero. A text longer than a 16-bit length allows (or than maxBytes, for a section whose
  // reader takes the length as signed) is cut at a character boundary.
  void WriteString16(const std::string& text, std::size_t maxBytes = kMaxString16Bytes);
  void WriteString32(const std::string& text);

  // Readers: false, with SaveBroken set and the position unchanged, when the item does not lie
  // within the valid bytes.
  bool ReadByte(uint8_t& value);
  bool ReadInt16(int16_t& value);
  bool ReadUint16(uint16_t& value);
  bool ReadInt32(int32_t& value);
  bool ReadBytes(void* bytes, int32_t count);
  // count 32-bit integers in a row; false, with SaveBroken set and the position and the values
  // unchanged, when they do not all lie within the valid bytes.
  bool ReadInt32s(int32_t* values, std::size_t count);
  bool Skip(int32_t count);
  // Strings: the text up to the first zero byte. The raw forms keep the bytes as stored; the
  // others give the text as UpgradeSavedText does for the save being read (older escapes
  // upgraded below the format that brought the current ones, then converted from the game's
  // legacy code page unless SaveIsUtf8).
  bool ReadRawString16(std::string& text);
  bool ReadRawString32(std::string& text);
  bool ReadString16(std::string& text);
  bool ReadString32(std::string& text);
  // Succeeds when count more bytes lie within the valid bytes; otherwise sets SaveBroken.
  bool Require(int64_t count);

  int32_t Position() const { return position_; }
  void SetPosition(int32_t position) { position_ = position; }
  int32_t End() const { return end_; }
  int32_t Remaining() const { return end_ - position_; }
  bool MeasureOnly() const { return measureOnly_; }
  int32_t LastItemSize() const { return lastItemSize_; }
  uint8_t* Data() { return data_.data(); }
  const std::vector<uint8_t>& Bytes() const { return data_; }
  std::vector<uint8_t>& Bytes() { return data_; }

  // A reader ran past the end.
  uint8_t SaveBroken = 0;
  // The file's strings are UTF-8; when clear, strings read are converted from the legacy code
  // page of CharacterSetIndex.
  int32_t SaveIsUtf8 = 1;
  // The format number of the file being read; the current number while writing.
  uint16_t SaveFormatNumber = kCurrentSaveFormat;

  static constexpr uint16_t kCurrentSaveFormat = 139;

 private:
  void Put(const void* bytes, int32_t count);
  bool ReadStringBytes(int32_t length, std::string& text);

  std::vector<uint8_t> data_;
  int32_t position_ = 0;
  int32_t end_ = 0;
  bool measureOnly_ = false;
  int32_t lastItemSize_ = 0;
};

// The small readers are inline: every section reads its fields through them.
inline bool SaveBuffer::Require(int64_t count) {
  if (count < 0 || position_ < 0 || static_cast<int64_t>(position_) + count > end_) {
    SaveBroken = 1;
    return false;
  }
  return true;
}

inline bool SaveBuffer::ReadByte(uint8_t& value) {
  lastItemSize_ = 1;
  if (!Require(1)) return false;
  value = data_[position_++];
  return true;
}

inline bool SaveBuffer::ReadUint16(uint16_t& value) {
  lastItemSize_ = 2;
  if (!Require(2)) return false;
  value = static_cast<uint16_t>(data_[position_] | (data_[position_ + 1] << 8));
  position_ += 2;
  return true;
}

inline bool SaveBuffer::ReadInt16(int16_t& value) {
  uint16_t bits = 0;
  if (!ReadUint16(bits)) return false;
  value = static_cast<int16_t>(bits);
  return true;
}

inline bool SaveBuffer::ReadInt32(int32_t& value) {
  lastItemSize_ = 4;
  if (!Require(4)) return false;
  const uint8_t* p = data_.data() + position_;
  value = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                               (static_cast<uint32_t>(p[2]) << 16) |
                               (static_cast<uint32_t>(p[3]) << 24));
  position_ += 4;
  return true;
}

// The one buffer, used by one save or load at a time.
extern SaveBuffer TheSaveBuffer;

// Texts inside a list of saved ints (the reserved lists of a save): the length in bytes, then
// the bytes, four to a value, the first in the low byte.
void AppendPackedText(std::vector<int32_t>& values, const std::string& text);
// Reads such a text at values[at] on (at moves past it); false when the values end first.
bool ReadPackedText(const int32_t* values, std::size_t count, std::size_t& at, std::string& text);

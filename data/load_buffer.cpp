/*
 * Holds one file's bytes in memory and hands them out front to back from a shared position. A
 * caller fills the buffer with LoadFileWhole or LoadBytes, then reads values in file order. Reads
 * go through Require, which throws DataReadError instead of running past the end, so callers need
 * a handler. ReadString also depends on StringsAreUtf8 and CharacterSetIndex, which must be set
 * before the first string.
 */
#include "data/load_buffer.h"

#include <cstring>

#include "platform/file.h"
#include "shell/text_conversions.h"

LoadBuffer TheLoadBuffer;
bool StringsAreUtf8 = false;
int CharacterSetIndex = 0;

bool LoadBuffer::LoadFileWhole(const std::string& path) {
  Free();
  int handle = kit::OpenReadFile(path);
  if (handle == 0) return false;
  int64_t size = kit::GetFileDataSize(handle);
  if (size < 0 || size > INT32_MAX) {
    kit::CloseReadFile(handle);
    return false;
  }
  bytes_.assign(static_cast<std::size_t>(size), 0);
  std::size_t done = 0;
  // One read may give fewer bytes than asked for. A count of 0 ends the loop early, and the size
  // test below then fails the load.
  while (done < bytes_.size()) {
    std::size_t count = kit::ReadFileData(bytes_.data() + done, bytes_.size() - done, handle);
    if (count == 0) break;
    done += count;
  }
  kit::CloseReadFile(handle);
  if (done != bytes_.size()) {
    Free();
    return false;
  }
  position_ = 0;
  return true;
}

void LoadBuffer::LoadBytes(std::vector<uint8_t> bytes) {
  bytes_ = std::move(bytes);
  position_ = 0;
}

void LoadBuffer::Free() {
  std::vector<uint8_t>().swap(bytes_);
  position_ = 0;
}

// The sum is made in 64 bits, so a huge count cannot wrap round and pass.
void LoadBuffer::Require(int64_t count) const {
  if (count < 0 || position_ < 0 || static_cast<int64_t>(position_) + count > Size()) {
    throw DataReadError{};
  }
}

uint8_t LoadBuffer::ReadByte() {
  Require(1);
  return bytes_[position_++];
}

int16_t LoadBuffer::ReadInt16() {
  Require(2);
  uint16_t value = static_cast<uint16_t>(bytes_[position_] | (bytes_[position_ + 1] << 8));
  position_ += 2;
  return static_cast<int16_t>(value);
}

int32_t LoadBuffer::ReadInt32() {
  Require(4);
  const uint8_t* p = bytes_.data() + position_;
  uint32_t value = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                   (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  position_ += 4;
  return static_cast<int32_t>(value);
}

// The position passes the whole stored length, though the text stops at the first zero byte:
// length 6 holding "ab" and four zeros gives "ab" and moves 4 + 6 = 10 bytes.
std::string LoadBuffer::ReadRawString() {
  int32_t length = ReadInt32();
  Require(length);
  const char* start = reinterpret_cast<const char*>(bytes_.data() + position_);
  position_ += length;
  if (length <= 1) return std::string();
  const void* zero = std::memchr(start, 0, static_cast<std::size_t>(length));
  std::size_t textLength = zero ? static_cast<const char*>(zero) - start : length;
  return std::string(start, textLength);
}

std::string LoadBuffer::ReadString() {
  std::string raw = ReadRawString();
  if (StringsAreUtf8 || raw.empty()) return raw;
  std::string converted;
  LocaleToUtf8(LocaleNameForIndex(CharacterSetIndex), raw, &converted);
  return converted;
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

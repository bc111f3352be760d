// The load buffer: every data file of the game is read whole into one process-wide block and
// walked with typed little-endian reads from a read position. A read that would leave the block
// throws DataReadError, which only the data-file readers catch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Raised by a read that does not fit the loaded bytes; carries -1.
struct DataReadError {
  int code = -1;
};

class LoadBuffer {
 public:
  // Reads a whole file through the kit file layer; false when it cannot be opened or read.
  bool LoadFileWhole(const std::string& path);
  // The loose file the bytes were read from, as found on the disk; "" when they came from an
  // archive member or from memory.
  const std::string& LooseSource() const { return looseSource_; }
  // Takes bytes already in memory (tests, archives, save files).
  void LoadBytes(std::vector<uint8_t> bytes);
  // Frees the block.
  void Free();

  uint8_t ReadByte() {
    Require(1);
    return bytes_[static_cast<std::size_t>(position_++)];
  }
  int8_t ReadSignedByte() { return static_cast<int8_t>(ReadByte()); }
  int16_t ReadInt16() {
    Require(2);
    const uint8_t* p = bytes_.data() + position_;
    position_ += 2;
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
  }
  int32_t ReadInt32() {
    Require(4);
    const uint8_t* p = bytes_.data() + position_;
    position_ += 4;
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
  }
  // A string: int32 n (counting the terminating zero), then n bytes; the text up to the first
  // zero byte, converted to UTF-8 unless StringsAreUtf8 is set.
  std::string ReadString();
  // A string held in a fixed buffer of bufferSize bytes while read: at most bufferSize - 1 bytes
  // after conversion, cut before the character or escape sequence that would not fit.
  std::string ReadString(int32_t bufferSize);
  // The raw bytes of a string without conversion.
  std::string ReadRawString();
  void SkipBytes(int32_t count);
  // Copies count bytes at the position and advances.
  void ReadBytes(void* out, int32_t count);

  int32_t Position() const { return position_; }
  void SetPosition(int32_t position) { position_ = position; }
  int32_t Size() const { return static_cast<int32_t>(bytes_.size()); }
  int32_t Remaining() const { return Size() - position_; }
  // Throws unless count bytes remain (for counts read from the file, before allocating).
  void Require(int64_t count) const {
    if (count < 0 || position_ < 0 || static_cast<int64_t>(position_) + count > Size()) {
      throw DataReadError{};
    }
  }
  uint8_t* Data() { return bytes_.data(); }
  const uint8_t* Data() const { return bytes_.data(); }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int32_t position_ = 0;
  std::string looseSource_;
};

// The process-wide buffer that every reader uses, one file at a time.
extern LoadBuffer TheLoadBuffer;
// The strings of the file being read are UTF-8 (set by each loader from its header).
extern bool StringsAreUtf8;
// Selects the LocaleNames entry of non-UTF-8 files (set from Game.dat).
extern int CharacterSetIndex;

// Converts the raw bytes of a string as ReadString does (legacy code page to UTF-8, escape
// sequences kept, unless StringsAreUtf8).
std::string ConvertFileString(std::string raw);
// Cuts a UTF-8 text to at most maxBytes bytes without splitting a character or an escape
// sequence (0x01, length byte L, L - 1 further bytes).
void TruncateText(std::string& text, std::size_t maxBytes);

// Frees the load buffer when it goes out of scope: loaders free it on every path.
class LoadBufferRelease {
 public:
  LoadBufferRelease() = default;
  ~LoadBufferRelease() { TheLoadBuffer.Free(); }
  LoadBufferRelease(const LoadBufferRelease&) = delete;
  LoadBufferRelease& operator=(const LoadBufferRelease&) = delete;
};

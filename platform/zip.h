// Reading zip archives (minizip over zlib): the entries in their stored order, each with its
// name as stored, and the data of one entry in blocks, its CRC checked at the end. The archive
// is outside input: names are handed over as bytes for the caller to check, sizes as declared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kit::zip {

struct Entry {
  // The stored bytes (any code page, "/" or "\" separators). A folder's name ends in a
  // separator, which only the name read in its code page tells: a last byte 0x5C may be the
  // second byte of a character.
  std::string name;
  bool utf8 = false;           // the archive marks the name as UTF-8
  uint64_t size = 0;           // the declared size of the data
  uint64_t compressedSize = 0;
  bool isSymbolicLink = false; // made on Unix with a link mode
};

// One open archive; not copyable. Safe to use on any one thread.
class Reader {
 public:
  Reader() = default;
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Opens the archive; false when it cannot be opened or is not a zip archive.
  bool Open(const std::string& path);
  void Close();
  // Moves to the first entry, or to the next one; false when there is none (or on damage).
  bool First();
  bool Next();
  // The current entry's description; false when it cannot be read.
  bool Describe(Entry& entry);
  // Opens the current entry's data; false when it cannot be (an unknown method, encryption).
  bool OpenEntry();
  // Reads up to size bytes of the open entry: the count, 0 at its end, -1 on damage.
  long Read(void* buffer, std::size_t size);
  // Closes the open entry; false when its whole data was read and its CRC does not match.
  bool CloseEntry();

 private:
  void* archive_ = nullptr;
  bool entryOpen_ = false;
};

}  // namespace kit::zip

// The engine's own archive reader: the start-up probe reads a candidate archive's 64-byte header
// through it, and it opens archive images held in memory by the caller, deciphering them in place
// and enciphering them back when closed. The key algorithms are those of the archive format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "data/archive_format.h"

// Reads count bytes from a C runtime file in pieces of at most 0x7FFFFFFF bytes; the count read.
uint64_t ReadFileBytes(void* buffer, std::FILE* file, uint64_t count);

class ArchiveReader {
 public:
  ArchiveReader() = default;
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // Opens an archive image that the caller holds and keeps alive until Close. With
  // decipherInPlace the image's tables and members are deciphered in place (Close enciphers them
  // back); otherwise the image is left as it is and members are deciphered as they are read.
  // False when the image is not a readable archive (the reader stays empty).
  bool OpenFromMemory(uint8_t* image, std::size_t size, std::string_view keyText,
                      bool decipherInPlace = true);
  // Releases an open archive: a file is closed, an image deciphered in place is enciphered back;
  // the reader is empty afterwards. Nothing happens when nothing is open.
  void Close();
  bool IsOpen() const { return image_ != nullptr || File != nullptr; }

  // The decoded bytes of a member of the open image; false when there is no such member or it
  // cannot be decoded.
  bool ReadMember(std::string_view path, std::vector<uint8_t>& bytes) const;

  static void MakeKey(const char* keyText, std::size_t length, uint8_t key[kArchiveKeySize]);
  std::string BuildFileKeyText(int entry) const;
  static void XorData(void* data, std::size_t size, uint64_t keyPosition,
                      const uint8_t key[kArchiveKeySize]);
  static uint32_t Crc32(const void* bytes, std::size_t size);
  // Applies every file's own key to its stored bytes, in this directory and all below it. The
  // XOR is its own inverse: the same walk deciphers and enciphers.
  void DecodeDirectory(int directory);

  const ArchiveHeader& Header() const { return header_; }
  const ArchiveIndex& Index() const { return index_; }

  // The archive file while the probe reads it.
  std::FILE* File = nullptr;

 private:
  void XorTablesRegion();

  uint8_t* image_ = nullptr;
  std::size_t imageSize_ = 0;
  ArchiveHeader header_;
  ArchiveIndex index_;
  std::string keyText_;
  ArchiveKey key_{};
  bool noKey_ = false;
  bool decipheredInPlace_ = false;
};

// The data-source probe of the start-up. For an existing file: -2 not an archive, 9 an archive of
// another format version, 10/11/12/1000 the data kind of a version-8 archive, -3 an unknown data
// kind (a file shorter than the header reads as if padded with zeros). For a missing file: 0 when
// the folder named like it without its extension exists, else -1.
int ProbeDataFile(const std::string& path);

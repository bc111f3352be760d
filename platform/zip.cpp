/*
 * Walks a zip archive through minizip one entry at a time. The handle keeps a single current
 * entry: First and Next move it, Describe reads its directory record, and OpenEntry, Read and
 * CloseEntry unpack it. entryOpen_ tells whether that entry is being read, so that moving on or
 * closing the archive ends the read first.
 */
#include "platform/zip.h"

#include <minizip/unzip.h>

#include <vector>

namespace kit::zip {
namespace {

// General-purpose flag bit of names stored in UTF-8.
constexpr unsigned long kUtf8NameFlag = 1u << 11;
// The "made by" system of Unix, and the file-kind bits of a symbolic link in its mode.
constexpr unsigned long kMadeOnUnix = 3;
constexpr unsigned long kModeKindMask = 0170000;
constexpr unsigned long kModeLink = 0120000;
// Stored names are at most this long.
constexpr std::size_t kNameBufferSize = 65536;

}  // namespace

Reader::~Reader() { Close(); }

bool Reader::Open(const std::string& path) {
  Close();
  archive_ = unzOpen64(path.c_str());
  return archive_ != nullptr;
}

void Reader::Close() {
  if (archive_ == nullptr) return;
  if (entryOpen_) unzCloseCurrentFile(archive_);
  entryOpen_ = false;
  unzClose(archive_);
  archive_ = nullptr;
}

bool Reader::First() {
  if (archive_ == nullptr) return false;
  if (entryOpen_) CloseEntry();
  return unzGoToFirstFile(archive_) == UNZ_OK;
}

bool Reader::Next() {
  if (archive_ == nullptr) return false;
  if (entryOpen_) CloseEntry();
  return unzGoToNextFile(archive_) == UNZ_OK;
}

bool Reader::Describe(Entry& entry) {
  if (archive_ == nullptr) return false;
  unz_file_info64 info{};
  std::vector<char> name(kNameBufferSize + 1, '\0');
  if (unzGetCurrentFileInfo64(archive_, &info, name.data(), kNameBufferSize, nullptr, 0, nullptr, 0) !=
      UNZ_OK) {
    return false;
  }
  // Taken by length, not up to a terminator, so a zero byte inside a name does not cut it short.
  std::size_t length = info.size_filename < kNameBufferSize ? info.size_filename : kNameBufferSize;
  entry.name.assign(name.data(), length);
  entry.utf8 = (info.flag & kUtf8NameFlag) != 0;
  entry.size = info.uncompressed_size;
  entry.compressedSize = info.compressed_size;
  // With Unix as maker, the upper 16 bits hold the mode: 0xA1FF is 0120777, which masks to
  // 0120000, a link.
  entry.isSymbolicLink = ((info.version >> 8) & 0xFF) == kMadeOnUnix &&
                         ((info.external_fa >> 16) & kModeKindMask) == kModeLink;
  return true;
}

bool Reader::OpenEntry() {
  if (archive_ == nullptr) return false;
  if (entryOpen_) CloseEntry();
  entryOpen_ = unzOpenCurrentFile(archive_) == UNZ_OK;
  return entryOpen_;
}

long Reader::Read(void* buffer, std::size_t size) {
  if (!entryOpen_) return -1;
  // The count comes back as an int, so larger requests are cut to 1 GiB; callers read on until 0.
  unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
  int count = unzReadCurrentFile(archive_, buffer, chunk);
  return count < 0 ? -1 : count;
}

bool Reader::CloseEntry() {
  if (!entryOpen_) return false;
  entryOpen_ = false;
  // minizip compares the CRC here, once the entry was read to its end.
  return unzCloseCurrentFile(archive_) == UNZ_OK;
}

}  // namespace kit::zip

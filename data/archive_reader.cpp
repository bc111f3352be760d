/*
 * Opens a packed archive held in the caller's memory and hands out decoded members by path.
 * OpenFromMemory checks the header, decodes the tables from a copy and builds the index that the
 * other methods rely on. Members are then either deciphered in the image at once or deciphered in
 * a copy on each ReadMember. Close puts an image deciphered in place back into its enciphered
 * form, so the image must stay valid and writable until then. ProbeDataFile stands apart and only
 * classifies what a path leads to.
 */
#include "data/archive_reader.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "data/archive_keys.h"
#include "platform/file.h"

namespace {

constexpr uint64_t kMaxReadPiece = 0x7FFFFFFF;

// Tests a + b <= limit without forming the sum, which could wrap. With a = 10 and limit = 100, b
// may be at most 90, and a huge b from a damaged archive simply fails.
bool FitsWithin(uint64_t a, uint64_t b, uint64_t limit) { return a <= limit && b <= limit - a; }

}  // namespace

// Returns fewer bytes than asked at the end of the file or on a read error, without telling the
// two apart; null arguments give 0.
uint64_t ReadFileBytes(void* buffer, std::FILE* file, uint64_t count) {
  if (buffer == nullptr || file == nullptr) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint64_t done = 0;
  while (done < count) {
    std::size_t piece = static_cast<std::size_t>(std::min(count - done, kMaxReadPiece));
    std::size_t got = std::fread(out + done, 1, piece, file);
    done += got;
    if (got < piece) break;
  }
  return done;
}

ArchiveReader::~ArchiveReader() { Close(); }

void ArchiveReader::MakeKey(const char* keyText, std::size_t length,
                            uint8_t key[kArchiveKeySize]) {
  // A null key text counts as empty, so the key then comes from the default key text alone.
  ArchiveKey made = CreateArchiveKey(std::string_view(keyText, keyText == nullptr ? 0 : length),
                                     DefaultArchiveKeyText());
  std::copy(made.begin(), made.end(), key);
}

void ArchiveReader::XorData(void* data, std::size_t size, uint64_t keyPosition,
                            const uint8_t key[kArchiveKeySize]) {
  ArchiveKey copy;
  std::copy(key, key + kArchiveKeySize, copy.begin());
  XorArchiveKey(static_cast<uint8_t*>(data), size, keyPosition, copy);
}

uint32_t ArchiveReader::Crc32(const void* bytes, std::size_t size) {
  // The leading "::" picks the free function; without it the call would find this method again and
  // never end.
  return ::Crc32(static_cast<const uint8_t*>(bytes), size);
}

std::string ArchiveReader::BuildFileKeyText(int entry) const {
  if (entry < 0 || entry >= static_cast<int>(index_.Entries().size())) return "";
  return index_.FileKeyText(entry, keyText_);
}

// XOR with the same key undoes itself, so this one routine both deciphers the tables and enciphers
// them again. Compressed tables have no stored length in the header and are taken to run to the
// end of the image.
void ArchiveReader::XorTablesRegion() {
  if (noKey_ || image_ == nullptr) return;
  uint64_t start = header_.TablesStart;
  uint64_t length = header_.TablesUncompressed() ? header_.TablesSize : imageSize_ - start;
  if (!FitsWithin(start, length, imageSize_)) return;
  XorArchiveKey(image_ + start, static_cast<std::size_t>(length), 0, key_);
}

void ArchiveReader::DecodeDirectory(int directory) {
  if (image_ == nullptr || noKey_) return;
  const auto& directories = index_.Directories();
  if (directory < 0 || directory >= static_cast<int>(directories.size())) return;
  // The index holds no cycles, so the walk ends; an explicit stack keeps deep trees off the
  // call stack.
  std::vector<int> pending{directory};
  while (!pending.empty()) {
    int current = pending.back();
    pending.pop_back();
    for (int e : directories[current].Entries) {
      const ArchiveIndex::Entry& entry = index_.Entries()[e];
      if (entry.File.IsDirectory()) {
        if (entry.ChildDirectory >= 0) pending.push_back(entry.ChildDirectory);
        continue;
      }
      uint64_t stored = 0;
      // The offset is checked before the size because the sum DataStart + DataOffset can be
      // trusted not to wrap only once the first test has passed. A member that does not fit is
      // skipped and its bytes stay untouched, on opening and on closing alike.
      if (!ArchiveStoredSize(entry.File, header_.PartialKiB, stored) ||
          !FitsWithin(header_.DataStart, entry.File.DataOffset, imageSize_) ||
          !FitsWithin(header_.DataStart + entry.File.DataOffset, stored, imageSize_)) {
        continue;
      }
      ArchiveKey key = CreateArchiveKey(BuildFileKeyText(e), DefaultArchiveKeyText());
      // The key position is the decoded size, not zero: for a DataSize of 100 the first stored
      // byte uses key byte 100 mod 7 = 2. ReadMember must use the same position. Only the cipher
      // is removed here; LZ and Huffman coding stay until the member is read.
      XorArchiveKey(image_ + header_.DataStart + entry.File.DataOffset,
                    static_cast<std::size_t>(stored), entry.File.DataSize, key);
    }
  }
}

// Any archive already open is closed first, even if the new one then fails. The image is not
// copied, so the caller keeps ownership. An empty key text selects the default one.
bool ArchiveReader::OpenFromMemory(uint8_t* image, std::size_t size, std::string_view keyText,
                                   bool decipherInPlace) {
  Close();
  if (image == nullptr || size < kArchiveHeaderSize) return false;
  ArchiveHeader header = ParseArchiveHeader(image, size);
  if (!IsReadableArchiveHeader(header) || header.TablesStart >= size) return false;
  uint64_t storedSize = header.TablesUncompressed() ? header.TablesSize : size - header.TablesStart;
  if (!FitsWithin(header.TablesStart, storedSize, size)) return false;
  // The key text is at most 63 bytes, as the archive layer's key setting keeps it.
  keyText = keyText.substr(0, std::min(keyText.size(), kMaxArchiveKeyStringBytes));
  keyText_ = keyText.empty() ? DefaultArchiveKeyText() : std::string(keyText);
  key_ = CreateArchiveKey(keyText_, DefaultArchiveKeyText());
  noKey_ = header.NoKey();
  std::vector<uint8_t> stored(image + header.TablesStart, image + header.TablesStart + storedSize);
  if (!noKey_) XorArchiveKey(stored.data(), stored.size(), 0, key_);
  std::vector<uint8_t> tables;
  ArchiveIndex index;
  if (!DecodeArchiveTables(header, stored.data(), stored.size(), tables) ||
      !index.Build(header, tables)) {
    Close();
    return false;
  }
  // Set only after the tables have proved good, so the Close on the failure path above clears the
  // keys without touching the caller's image.
  image_ = image;
  imageSize_ = size;
  header_ = header;
  index_ = std::move(index);
  if (decipherInPlace && !noKey_) {
    XorTablesRegion();
    DecodeDirectory(0);
    decipheredInPlace_ = true;
  }
  return true;
}

bool ArchiveReader::ReadMember(std::string_view path, std::vector<uint8_t>& bytes) const {
  if (image_ == nullptr) return false;
  int e = index_.FindFile(path);
  if (e < 0) return false;
  const ArchiveFileEntry& file = index_.Entries()[e].File;
  uint64_t stored = 0;
  if (!ArchiveStoredSize(file, header_.PartialKiB, stored) ||
      !FitsWithin(header_.DataStart, file.DataOffset, imageSize_) ||
      !FitsWithin(header_.DataStart + file.DataOffset, stored, imageSize_)) {
    return false;
  }
  const uint8_t* start = image_ + header_.DataStart + file.DataOffset;
  if (decipheredInPlace_ || noKey_) {
    return DecodeArchiveMember(file, header_.PartialKiB, start, static_cast<std::size_t>(stored),
                               bytes);
  }
  try {
    // Deciphering a copy leaves the image as it was, so the same member can be read again; running
    // out of memory here counts as a failed read.
    std::vector<uint8_t> copy(start, start + stored);
    XorArchiveKey(copy.data(), copy.size(), file.DataSize,
                  CreateArchiveKey(BuildFileKeyText(e), DefaultArchiveKeyText()));
    return DecodeArchiveMember(file, header_.PartialKiB, copy.data(), copy.size(), bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void ArchiveReader::Close() {
  if (File != nullptr) {
    std::fclose(File);
    File = nullptr;
  }
  // This must come before the fields are cleared, since the second XOR pass needs the same index,
  // header and keys as the first. A repeated Close finds image_ null and skips it.
  if (image_ != nullptr && decipheredInPlace_) {
    DecodeDirectory(0);
    XorTablesRegion();
  }
  image_ = nullptr;
  imageSize_ = 0;
  header_ = ArchiveHeader();
  index_ = ArchiveIndex();
  // Overwrites the characters before clear(), which only sets the length to zero.
  std::fill(keyText_.begin(), keyText_.end(), '\0');
  keyText_.clear();
  key_.fill(0);
  noKey_ = false;
  decipheredInPlace_ = false;
}

int ProbeDataFile(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  std::string real = kit::FindLooseFile(path);
  if (!real.empty() && !fs::is_directory(real, error)) {
    ArchiveReader reader;
    reader.File = std::fopen(real.c_str(), "rb");
    if (reader.File != nullptr) {
      // Zero-filled, so a file shorter than the header is classified with its missing bytes as
      // zeros.
      uint8_t head[kArchiveHeaderSize] = {};
      ReadFileBytes(head, reader.File, sizeof(head));
      std::fclose(reader.File);
      reader.File = nullptr;
      return ClassifyArchiveHeader(ParseArchiveHeader(head, sizeof(head)));
    }
  }
  std::string stem = kit::NormaliseSeparators(path);
  std::size_t dot = stem.rfind('.');
  std::size_t slash = stem.rfind('/');
  // Cuts the extension only when the dot is in the last path part: "data/Game.kuvo" becomes
  // "data/Game", while "my.dir/Game" stays whole. A file that exists but cannot be opened also
  // ends up at this folder test.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem.resize(dot);
  std::string folder = kit::FindLooseFile(stem);
  return !folder.empty() && fs::is_directory(folder, error) ? kProbeFolderOnly
                                                            : kProbeNoFileNoFolder;
}

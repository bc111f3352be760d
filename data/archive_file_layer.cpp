/*
 * Serves files stored in archives as if the archives were folders: for data/a.png, an archive
 * named data plus the archive extension is sought, and a.png is looked up in its index. Open,
 * SizeOf and ListFolder go through Resolve, which gets the archive from FindOrOpenArchive;
 * OpenArchiveEntry then makes the stream. Open archives are shared pointers in one list, and
 * streams reading from an archive share ownership, so it can leave the list while they live. The
 * public methods of the layer take lock_, while Resolve, FindOrOpenArchive and CloseUnreferenced
 * rely on their caller holding it.
 */
#include "data/archive_file_layer.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "data/archive_format.h"
#include "data/archive_keys.h"

namespace fs = std::filesystem;

// One opened archive. OpenArchiveFile fills it; once it is in the list only Preloads changes, so
// streams can read the rest without the lock.
struct ArchiveFileLayer::Archive {
  std::string File;          // the archive file as found on disk
  std::string FoldedFile;    // the same, folded, for comparisons
  int64_t FileSize = 0;
  fs::file_time_type WriteTime{};
  // FindOrOpenArchive and Resolve compare this with the current key text, so a change of key makes
  // them open the archive again.
  std::string KeyText;       // the archive key text it was opened with
  ArchiveHeader Header;
  // Deciphers the tables only; members are deciphered with the result of MemberKey.
  ArchiveKey Key{};
  bool Keyed = false;
  ArchiveIndex Index;
  // For a keyed archive only the member bytes are deciphered here. The tables stay as read,
  // because they are deciphered in a separate copy.
  std::vector<uint8_t> Image;  // the whole file, deciphered, when held in memory
  bool InMemory = false;
  // Calls to PreloadArchive not yet matched by a release. Above zero it keeps the archive in the
  // list and, for one held in memory, skips the check of the file on disk.
  int Preloads = 0;

  // The key text of a member is derived from its index entry and the archive's key text, so Index
  // must be built before this is called.
  ArchiveKey MemberKey(int entry) const {
    return CreateArchiveKey(Index.FileKeyText(entry, KeyText), DefaultArchiveKeyText());
  }
};

// What Resolve finds. The shared pointer keeps the archive alive while the caller uses its index,
// even if the list drops it.
struct ArchiveFileLayer::Resolved {
  std::shared_ptr<ArchiveFileLayer::Archive> Found;
  std::string Inner;  // the path inside the archive
};

namespace {

using Archive = ArchiveFileLayer::Archive;

// Tells whether b bytes from offset a end within limit. Subtracting instead of adding avoids a
// wrapped sum when offsets from a damaged archive are huge: with limit 100 and a 90, b may be at
// most 10.
bool FitsWithin(uint64_t a, uint64_t b, uint64_t limit) { return a <= limit && b <= limit - a; }

std::string FoldPath(std::string_view path) { return FoldArchiveLookupName(path); }

// The absolute form of a path, "/" separators, "." and ".." folded, no trailing "/".
std::string FullPath(const std::string& path) {
  std::string normal = kit::NormaliseSeparators(path);
  fs::path full(normal);
  // A relative path is taken from the current folder at the time of the call, so the same text can
  // name another archive after that folder changes. If the folder cannot be read, the empty result
  // makes Resolve and PreloadArchive fail.
  if (!full.is_absolute()) {
    std::error_code error;
    fs::path base = fs::current_path(error);
    if (error) return "";
    full = base / full;
  }
  std::string text = full.lexically_normal().generic_string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// Puts the default text in place of an empty one, so an archive opened with no key set still
// matches when the default text is set explicitly.
std::string CurrentKeyText() {
  const std::string& key = kit::GetArchiveKeyString();
  return key.empty() ? DefaultArchiveKeyText() : key;
}

// Fills the whole buffer or returns false. The position is checked after the seek because a stream
// may clamp it and still report success, as PlainMemberStream does; short reads are repeated until
// the buffer is full or the data ends.
bool ReadAt(kit::FileStream& stream, uint64_t offset, uint8_t* buffer, std::size_t size) {
  if (!stream.Seek(static_cast<int64_t>(offset)) || stream.Tell() != static_cast<int64_t>(offset)) {
    return false;
  }
  std::size_t done = 0;
  while (done < size) {
    std::size_t count = stream.Read(buffer + done, size - done);
    if (count == 0) return false;
    done += count;
  }
  return true;
}

// The archive file a candidate path names, found with letter case folded; "" when there is none.
// The kit's search keeps the folder listings that the many missing candidates would read again.
std::string FindArchiveFile(const std::string& candidate) {
  const std::string real = kit::FindLooseFile(candidate);
  std::error_code error;
  // A folder that happens to carry the archive's name is turned down here, before anything tries
  // to open it.
  return !real.empty() && fs::is_regular_file(real, error) ? real : "";
}

// An archive held in memory for a preload serves from memory whatever happens to its file; any
// other archive must still be the file it was read from.
bool StillOnDisk(const Archive& archive) {
  if (archive.InMemory && archive.Preloads > 0) return true;
  std::error_code error;
  auto size = fs::file_size(archive.File, error);
  if (error || static_cast<int64_t>(size) != archive.FileSize) return false;
  auto time = fs::last_write_time(archive.File, error);
  return !error && time == archive.WriteTime;
}

// Deciphers every member of an image in place, each with its own key; entries whose bytes do not
// lie inside the image are left as they are (they cannot be opened anyway). A coded member of
// data size 0 still has stored bytes (its coding heads), and they are enciphered like any other.
void UnscrambleArchiveImage(Archive& archive) {
  // The position in Entries is also the number that MemberKey expects, so the loop must count over
  // the full list, folders included.
  const auto& entries = archive.Index.Entries();
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    const ArchiveFileEntry& file = entries[i].File;
    if (file.IsDirectory()) continue;
    uint64_t stored = 0;
    if (!ArchiveStoredSize(file, archive.Header.PartialKiB, stored)) continue;
    uint64_t start = archive.Header.DataStart;
    if (!FitsWithin(start, file.DataOffset, archive.Image.size())) continue;
    start += file.DataOffset;
    if (!FitsWithin(start, stored, archive.Image.size())) continue;
    // The key position starts at the member's data size, not at 0. PlainMemberStream and the coded
    // branch of OpenArchiveEntry start there too, and the three must agree for a member to read
    // the same from memory and from disk.
    XorArchiveKey(archive.Image.data() + start, static_cast<std::size_t>(stored), file.DataSize,
                  archive.MemberKey(i));
  }
}

// Returns null for a file that is too short, has an unreadable header or tables, or does not fit
// in memory. The order matters: the header tells where the tables lie and whether they are
// enciphered, the tables give the index, and the index gives the member keys.
std::shared_ptr<Archive> OpenArchiveFile(const std::string& file, const std::string& keyText,
                                         bool intoMemory) {
  std::unique_ptr<kit::FileStream> stream = kit::OpenLooseFile(file);
  if (!stream) return nullptr;
  auto archive = std::make_shared<Archive>();
  archive->File = file;
  archive->FoldedFile = FoldPath(file);
  archive->FileSize = stream->Size();
  std::error_code error;
  archive->WriteTime = fs::last_write_time(file, error);
  archive->KeyText = keyText;
  const uint64_t fileSize = static_cast<uint64_t>(archive->FileSize);
  if (fileSize < kArchiveHeaderSize) return nullptr;
  try {
    if (intoMemory) {
      archive->Image.resize(static_cast<std::size_t>(fileSize));
      if (!ReadAt(*stream, 0, archive->Image.data(), archive->Image.size())) return nullptr;
      archive->InMemory = true;
    }
    uint8_t head[kArchiveHeaderSize];
    if (intoMemory) {
      std::copy_n(archive->Image.data(), kArchiveHeaderSize, head);
    } else if (!ReadAt(*stream, 0, head, sizeof(head))) {
      return nullptr;
    }
    archive->Header = ParseArchiveHeader(head, sizeof(head));
    if (!IsReadableArchiveHeader(archive->Header)) return nullptr;
    archive->Keyed = !archive->Header.NoKey();
    archive->Key = CreateArchiveKey(keyText, DefaultArchiveKeyText());

    const ArchiveHeader& header = archive->Header;
    if (header.TablesStart >= fileSize) return nullptr;
    // Uncompressed tables have their exact size in the header. Otherwise everything from
    // TablesStart to the end of the file is handed to the decoder: in a file of 1000 bytes with
    // tables at 900, that is 100 bytes.
    uint64_t storedSize = header.TablesUncompressed() ? header.TablesSize
                                                      : fileSize - header.TablesStart;
    if (!FitsWithin(header.TablesStart, storedSize, fileSize)) return nullptr;
    std::vector<uint8_t> stored(static_cast<std::size_t>(storedSize));
    if (intoMemory) {
      std::copy_n(archive->Image.data() + header.TablesStart, stored.size(), stored.data());
    } else if (!ReadAt(*stream, header.TablesStart, stored.data(), stored.size())) {
      return nullptr;
    }
    // The tables are deciphered from key position 0, and before decoding, since the enciphering
    // was laid over the coded bytes.
    if (archive->Keyed) XorArchiveKey(stored.data(), stored.size(), 0, archive->Key);
    std::vector<uint8_t> tables;
    if (!DecodeArchiveTables(header, stored.data(), stored.size(), tables)) return nullptr;
    if (!archive->Index.Build(header, tables)) return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // This has to wait until the index is built, because both the member ranges and their keys come
  // from it. From here on, reads from the image need no deciphering.
  if (archive->InMemory && archive->Keyed) UnscrambleArchiveImage(*archive);
  return archive;
}

// A member stored plain in an archive on disk: each read seeks into the archive file and
// deciphers what it read, so the member is never held whole.
class PlainMemberStream : public kit::FileStream {
 public:
  // The stream owns its file handle, so several streams on one archive do not disturb each other's
  // positions. start is the member's offset in the archive file, size its length.
  PlainMemberStream(std::shared_ptr<const Archive> archive, std::unique_ptr<kit::FileStream> file,
                    uint64_t start, int64_t size, const ArchiveKey& key, bool keyed)
      : archive_(std::move(archive)), file_(std::move(file)), start_(start), size_(size),
        key_(key), keyed_(keyed) {}
  int64_t Size() const override { return size_; }
  std::size_t Read(void* buffer, std::size_t size) override {
    // Never negative, because Seek clamps the position to 0..size_ and Read advances it by at most
    // what is left. At the end of the member the count becomes 0, so the bytes of the next member
    // are not reached.
    int64_t left = size_ - position_;
    std::size_t count = static_cast<std::size_t>(std::min<int64_t>(left, static_cast<int64_t>(size)));
    if (count == 0 || buffer == nullptr) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    if (!file_->Seek(static_cast<int64_t>(start_) + position_)) return 0;
    std::size_t done = 0;
    while (done < count) {
      std::size_t got = file_->Read(out + done, count - done);
      if (got == 0) break;
      done += got;
    }
    // The key position follows the read position, so reads may start anywhere: in a member of 1000
    // bytes, a read at 200 deciphers from key position 1200. Only the bytes actually read are
    // deciphered.
    if (keyed_) XorArchiveKey(out, done, static_cast<uint64_t>(size_ + position_), key_);
    position_ += static_cast<int64_t>(done);
    return done;
  }
  bool Seek(int64_t position) override {
    position_ = std::clamp<int64_t>(position, 0, size_);
    return true;
  }
  int64_t Tell() const override { return position_; }

 private:
  std::shared_ptr<const Archive> archive_;
  std::unique_ptr<kit::FileStream> file_;
  uint64_t start_;
  int64_t size_;
  ArchiveKey key_;
  bool keyed_;
  int64_t position_ = 0;
};

// Picks one of four ways: a plain member is viewed in the image or read piecewise from disk, a
// coded one is decoded whole into memory from either source. entryIndex must be a valid index into
// Entries. Null means that the member lies outside the file or cannot be read or decoded.
std::unique_ptr<kit::FileStream> OpenArchiveEntry(const std::shared_ptr<Archive>& archive,
                                                  int entryIndex) {
  const ArchiveFileEntry& file = archive->Index.Entries()[entryIndex].File;
  // Stream sizes and positions are signed 64-bit numbers, so a larger size cannot be represented.
  if (file.DataSize > static_cast<uint64_t>(INT64_MAX)) return nullptr;
  uint64_t stored = 0;
  if (!ArchiveStoredSize(file, archive->Header.PartialKiB, stored)) return nullptr;
  const uint64_t fileSize = static_cast<uint64_t>(archive->FileSize);
  if (!FitsWithin(archive->Header.DataStart, file.DataOffset, fileSize)) return nullptr;
  const uint64_t start = archive->Header.DataStart + file.DataOffset;
  if (!FitsWithin(start, stored, fileSize)) return nullptr;
  const bool coded = file.IsLzCoded() || file.IsHuffmanCoded();
  if (!coded) {
    if (archive->InMemory) {
      // The view copies nothing, so the archive goes along with it as the owner of the image
      // bytes.
      return kit::MakeMemoryStreamView(archive->Image.data() + start,
                                       static_cast<std::size_t>(file.DataSize), archive);
    }
    std::unique_ptr<kit::FileStream> handle = kit::OpenLooseFile(archive->File);
    if (!handle) return nullptr;
    ArchiveKey key = archive->Keyed ? archive->MemberKey(entryIndex) : ArchiveKey{};
    return std::make_unique<PlainMemberStream>(archive, std::move(handle), start,
                                               static_cast<int64_t>(file.DataSize), key,
                                               archive->Keyed);
  }
  std::vector<uint8_t> decoded;
  if (archive->InMemory) {
    if (!DecodeArchiveMember(file, archive->Header.PartialKiB, archive->Image.data() + start,
                             static_cast<std::size_t>(stored), decoded)) {
      return nullptr;
    }
    // The decoded bytes belong to the stream, which therefore does not keep the archive open,
    // unlike the two kinds of plain stream.
    return kit::MakeMemoryStream(std::move(decoded));
  }
  std::unique_ptr<kit::FileStream> handle = kit::OpenLooseFile(archive->File);
  if (!handle) return nullptr;
  try {
    std::vector<uint8_t> bytes(static_cast<std::size_t>(stored));
    if (!ReadAt(*handle, start, bytes.data(), bytes.size())) return nullptr;
    if (archive->Keyed) {
      // Deciphering comes before decoding, as with the tables, but with the member's own key and
      // starting at its data size.
      XorArchiveKey(bytes.data(), bytes.size(), file.DataSize, archive->MemberKey(entryIndex));
    }
    if (!DecodeArchiveMember(file, archive->Header.PartialKiB, bytes.data(), bytes.size(),
                             decoded)) {
      return nullptr;
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return kit::MakeMemoryStream(std::move(decoded));
}

// UTF-16 units of a UTF-8 text.
int64_t Utf16Length(std::string_view text) {
  int64_t units = 0;
  for (unsigned char c : text) {
    // Bytes of the form 10xxxxxx continue a character, so counting the others counts characters. A
    // lead byte of F0 or above starts a character that needs a surrogate pair, hence one more: a
    // three-byte kanji gives 1, a four-byte emoji 2.
    if ((c & 0xC0) != 0x80) ++units;
    if (c >= 0xF0) ++units;
  }
  return units;
}

}  // namespace

ArchiveFileLayer::ArchiveFileLayer() = default;
ArchiveFileLayer::~ArchiveFileLayer() = default;

// Drops archives that are neither preloaded nor in use. A use count of 1 means that only the list
// holds the archive; a stream reading from it would hold another.
void ArchiveFileLayer::CloseUnreferenced() {
  archives_.erase(std::remove_if(archives_.begin(), archives_.end(),
                                 [](const std::shared_ptr<Archive>& archive) {
                                   return archive->Preloads <= 0 && archive.use_count() == 1;
                                 }),
                  archives_.end());
}

// Returns the listed archive if it is still valid, otherwise opens the file and lists it. Null
// means there is no such file, it is not a readable archive, or the list is full of archives in
// use. A request without intoMemory accepts one held in memory, but not the reverse.
std::shared_ptr<Archive> ArchiveFileLayer::FindOrOpenArchive(const std::string& archiveFile,
                                                             bool intoMemory) {
  const std::string keyText = CurrentKeyText();
  const std::string folded = FoldPath(archiveFile);
  for (auto it = archives_.begin(); it != archives_.end(); ++it) {
    Archive& archive = **it;
    if (archive.FoldedFile != folded) continue;
    if (archive.KeyText == keyText && StillOnDisk(archive) && (!intoMemory || archive.InMemory)) {
      return *it;
    }
    // Stale, or opened with another key, or to be replaced by a preloaded image.
    archives_.erase(it);
    break;
  }
  std::string real = FindArchiveFile(archiveFile);
  if (real.empty()) return nullptr;
  // Unused archives stay listed for later lookups and are closed here only when room is needed. If
  // all are preloaded or in use, nothing more is opened.
  if (archives_.size() >= kMaxOpenArchives) CloseUnreferenced();
  if (archives_.size() >= kMaxOpenArchives) return nullptr;
  std::shared_ptr<Archive> archive = OpenArchiveFile(real, keyText, intoMemory);
  if (!archive) return nullptr;
  // Replaces the folded name of the file found on disk with that of the requested path, because
  // later calls compare against the requested form.
  archive->FoldedFile = folded;
  archives_.push_back(archive);
  return archive;
}

// Splits a path into an archive and the path inside it. wholePathIsFolder lets the full path
// itself name an archive, whose root is then the empty inner path; ListFolder needs this, while a
// file path must have something after the archive name.
bool ArchiveFileLayer::Resolve(const std::string& path, bool wholePathIsFolder,
                               Resolved& resolved) {
  const std::string full = FullPath(path);
  if (full.empty()) return false;
  const std::string folded = FoldPath(full);
  const std::string& extension = kit::GetArchiveExtension();
  if (extension.empty()) return false;

  // Repeated lookups in the same archive skip the search below. The cache does not own the
  // archive, so lock() fails once it has been closed, and a changed extension, key or file also
  // leads back to the search.
  if (auto cached = cachedArchive_.lock(); cached && cachedExtension_ == extension) {
    bool under = folded.size() > cachedPrefix_.size() &&
                 folded.compare(0, cachedPrefix_.size(), cachedPrefix_) == 0 &&
                 folded[cachedPrefix_.size()] == '/';
    bool same = wholePathIsFolder && folded == cachedPrefix_;
    if ((under || same) && cached->KeyText == CurrentKeyText() && StillOnDisk(*cached)) {
      resolved.Found = cached;
      // Cuts the unfolded path at a length measured on the folded one, which relies on folding
      // keeping the byte length. The inner path keeps its letter case.
      resolved.Inner = same ? std::string() : full.substr(cachedPrefix_.size() + 1);
      return true;
    }
  }
  // The outermost archive first: at each separator, the part before it names a candidate.
  for (std::size_t end = 1; end <= full.size(); ++end) {
    bool atSeparator = end < full.size() && full[end] == '/';
    bool atEnd = end == full.size() && wholePathIsFolder;
    if (!atSeparator && !atEnd) continue;
    std::string prefix = full.substr(0, end);
    std::shared_ptr<Archive> archive = FindOrOpenArchive(prefix + "." + extension, false);
    if (!archive) continue;
    cachedPrefix_ = FoldPath(prefix);
    cachedExtension_ = extension;
    cachedArchive_ = archive;
    resolved.Found = archive;
    resolved.Inner = atEnd ? std::string() : full.substr(end + 1);
    return true;
  }
  return false;
}

// The lock covers only the lookup and the making of the stream; later reads from the stream run
// without it.
std::unique_ptr<kit::FileStream> ArchiveFileLayer::Open(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  Resolved resolved;
  if (!Resolve(path, false, resolved)) return nullptr;
  int entry = resolved.Found->Index.FindFile(resolved.Inner);
  if (entry < 0) return nullptr;
  return OpenArchiveEntry(resolved.Found, entry);
}

// Takes the size from the index without reading the member. A missing file and a size beyond the
// signed range both give -1.
int64_t ArchiveFileLayer::SizeOf(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  Resolved resolved;
  if (!Resolve(path, false, resolved)) return -1;
  int entry = resolved.Found->Index.FindFile(resolved.Inner);
  if (entry < 0) return -1;
  uint64_t size = resolved.Found->Index.Entries()[entry].File.DataSize;
  return size > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(size);
}

// Appends to entries without clearing it, and leaves it untouched when it returns false. Only the
// direct contents of the folder are listed.
bool ArchiveFileLayer::ListFolder(const std::string& folder,
                                  std::vector<kit::FolderEntry>& entries) {
  std::lock_guard<std::mutex> guard(lock_);
  Resolved resolved;
  if (!Resolve(folder, true, resolved)) return false;
  const ArchiveIndex& index = resolved.Found->Index;
  int directory = index.FindDirectory(resolved.Inner);
  if (directory < 0) return false;
  for (int e : index.Directories()[directory].Entries) {
    const ArchiveIndex::Entry& entry = index.Entries()[e];
    kit::FolderEntry item;
    item.name = entry.StoredName;
    item.isFolder = entry.File.IsDirectory();
    // Folders, and files too large for a signed size, keep the default size of FolderEntry.
    if (!item.isFolder && entry.File.DataSize <= static_cast<uint64_t>(INT64_MAX)) {
      item.size = static_cast<int64_t>(entry.File.DataSize);
    }
    entries.push_back(std::move(item));
  }
  return true;
}

// Takes the path of the archive file itself, extension included, not the folder path it stands
// for. An archive already open from disk is replaced by one held in memory. Calls are counted, so
// two preloads need two releases.
int ArchiveFileLayer::PreloadArchive(const std::string& archivePath) {
  std::lock_guard<std::mutex> guard(lock_);
  std::string full = FullPath(archivePath);
  if (full.empty()) return -1;
  std::shared_ptr<Archive> archive = FindOrOpenArchive(full, true);
  if (!archive) return -1;
  ++archive->Preloads;
  return 0;
}

int ArchiveFileLayer::ReleasePreloadedArchive(const std::string& archivePath) {
  std::lock_guard<std::mutex> guard(lock_);
  std::string folded = FoldPath(FullPath(archivePath));
  for (auto& archive : archives_) {
    if (archive->FoldedFile == folded && archive->Preloads > 0) {
      --archive->Preloads;
      break;
    }
  }
  // If a stream still uses the released archive, it stays listed until a later cleanup finds it
  // unused. Other unused archives are closed here as well.
  CloseUnreferenced();
  return 0;
}

// Drops the preloads too, whatever their count. Archives that streams still hold live on until
// those streams are gone.
void ArchiveFileLayer::CloseAllArchives() {
  std::lock_guard<std::mutex> guard(lock_);
  archives_.clear();
  cachedArchive_.reset();
  cachedPrefix_.clear();
}

std::size_t ArchiveFileLayer::OpenArchiveCount() {
  std::lock_guard<std::mutex> guard(lock_);
  return archives_.size();
}

ArchiveFileLayer& TheArchiveFileLayer() {
  // Built at the first call and shared by the whole process; the language makes this
  // initialisation happen once even when threads race.
  static ArchiveFileLayer layer;
  return layer;
}

// An empty or overlong extension selects the default instead of failing. The limit counts UTF-16
// units, not bytes, so four kanji count as 4 although they take 12 bytes.
int SetArchiveExtension(std::string_view extension) {
  int64_t length = Utf16Length(extension);
  if (length >= 1 && length <= kMaxArchiveExtensionCharacters) {
    kit::SetArchiveExtension(std::string(extension));
  } else {
    kit::SetArchiveExtension(kKitDefaultArchiveExtension);
  }
  return 0;
}

int SetArchiveKeyString(const char* text) {
  if (text == nullptr) {
    kit::SetArchiveKeyString("");
    return 0;
  }
  std::string key(text);
  // Longer texts are cut, so two keys that differ only after the limit are the same key. Open
  // archives are not touched here; the next lookup notices the changed text and opens them again.
  if (key.size() > kMaxArchiveKeyStringBytes) key.resize(kMaxArchiveKeyStringBytes);
  // An empty key text means the default key text, which is also what "none set" gives.
  kit::SetArchiveKeyString(key);
  return 0;
}

int SetArchivePriority(int priority) {
  kit::SetArchivePriority(priority);
  return 0;
}

int SetArchiveAccessEnabled(bool enabled) {
  if (kit::IsArchiveAccessEnabled() == enabled) return 0;
  // Only the kit's own arrangement is replaced: a provider someone else installed stays.
  kit::FileProvider* current = kit::GetFileProvider();
  // The provider is installed before access is switched on. Switching off clears only the flag and
  // leaves the provider and its open archives in place.
  if (enabled && current == nullptr) kit::SetFileProvider(&TheArchiveFileLayer());
  kit::SetArchiveAccessEnabled(enabled);
  return 0;
}

int PreloadArchive(const std::string& archivePath) {
  return TheArchiveFileLayer().PreloadArchive(archivePath);
}

int ReleasePreloadedArchive(const std::string& archivePath) {
  return TheArchiveFileLayer().ReleasePreloadedArchive(archivePath);
}

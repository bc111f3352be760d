/*
 * Opens, sizes, reads and lists files by trying an archive provider and the disk in an order set
 * by the stored archive settings. Paths are normalised first; a disk path is then resolved
 * component by component, and whichever source answers yields a FileStream. Handle-based calls
 * keep those streams in one table behind one mutex, which is held for table access only, not while
 * a file is opened or read. A per-thread flag carries a shortage of descriptors from the depths of
 * a lookup up to OpenFileStream, which logs it.
 */
#include "platform/file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/handles.h"
#include "platform/kit_options.h"

namespace kit {
namespace {

namespace fs = std::filesystem;

// Only provider, archiveAccess and priority steer the lookups in this file; extension and
// keyString are just stored and handed back by their getters.
struct FileLayerState {
  FileProvider* provider = nullptr;
  bool archiveAccess = false;
  std::string extension = "kuvo";
  std::string keyString;
  int priority = 0;
};

FileLayerState& State() {
  static FileLayerState state;
  return state;
}

// Guards FileTable(). It is not recursive, so code holding it must not call CloseReadFile,
// GetFileStream or OpenFileCount, nor close a file handle through the registered closer.
std::mutex& FileTableLock() {
  static std::mutex lock;
  return lock;
}

HandleTable<std::unique_ptr<FileStream>>& FileTable() {
  static HandleTable<std::unique_ptr<FileStream>> table(HandleKind::File);
  // A static initialiser runs once, so the closer is registered on the first use of the table,
  // before a file handle can exist.
  static bool registered = [] {
    RegisterHandleCloser(HandleKind::File, [](int handle) { return CloseReadFile(handle); });
    return true;
  }();
  (void)registered;
  return table;
}

// Owns the FILE it is given, which must not be null because the destructor closes it without a
// check. The size is the one measured at opening and is not refreshed if the file grows later.
class LooseFileStream : public FileStream {
 public:
  LooseFileStream(std::FILE* file, int64_t size, std::string path)
      : file_(file), size_(size), path_(std::move(path)) {}
  ~LooseFileStream() override { std::fclose(file_); }
  int64_t Size() const override { return size_; }
  std::size_t Read(void* buffer, std::size_t size) override {
    if (size == 0) return 0;
    std::size_t count = std::fread(buffer, 1, size, file_);
    position_ += static_cast<int64_t>(count);
    return count;
  }
  bool Seek(int64_t position) override {
    position = std::clamp<int64_t>(position, 0, size_);
    // position_ changes only after the seek has succeeded, so Tell still reports the old place
    // after a failure.
    if (fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0) return false;
    position_ = position;
    return true;
  }
  int64_t Tell() const override { return position_; }
  // This is the path as resolved on the disk, whose letter case can differ from the one the caller
  // asked for.
  std::string LoosePath() const override { return path_; }

 private:
  std::FILE* file_;
  int64_t size_;
  std::string path_;
  int64_t position_ = 0;
};

// Reads bytes it does not copy. keepAlive_ holds whatever owns them, so they live at least as long
// as the stream.
class MemoryStream : public FileStream {
 public:
  MemoryStream(const uint8_t* bytes, std::size_t size, std::shared_ptr<const void> keepAlive)
      : bytes_(bytes), size_(size), keepAlive_(std::move(keepAlive)) {}
  int64_t Size() const override { return static_cast<int64_t>(size_); }
  std::size_t Read(void* buffer, std::size_t size) override {
    // position_ never passes size_, since Read adds at most the remainder and Seek clamps, so this
    // unsigned subtraction cannot wrap. With size_ 10 and position_ 8, a request for 5 yields 2.
    std::size_t count = std::min(size, size_ - position_);
    // The test keeps a null bytes_ of an empty stream, or a null buffer with size 0, away from the
    // copy.
    if (count > 0) std::copy_n(bytes_ + position_, count, static_cast<uint8_t*>(buffer));
    position_ += count;
    return count;
  }
  bool Seek(int64_t position) override {
    position_ = static_cast<std::size_t>(std::clamp<int64_t>(position, 0, Size()));
    return true;
  }
  int64_t Tell() const override { return static_cast<int64_t>(position_); }

 private:
  const uint8_t* bytes_;
  std::size_t size_;
  std::size_t position_ = 0;
  std::shared_ptr<const void> keepAlive_;
};

// Set when an open or a listing of this thread failed for want of a descriptor.
thread_local bool descriptorsRanOut = false;

// Folders the letter-case lookup has listed, by every thread.
std::atomic<int64_t> lookupListings{0};

// EMFILE is the limit of the process, ENFILE that of the whole system; both count as running out.
bool IsOutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

bool IsOutOfDescriptors(const std::error_code& error) {
  return error == std::errc::too_many_files_open || error == std::errc::too_many_files_open_in_system;
}

// Folds ASCII letters only, whatever the locale. Bytes of multi-byte characters pass unchanged, so
// a non-ASCII letter has to match exactly.
char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

char FoldUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The error_code overload does not throw on a file system error; a path that cannot be examined
// counts as absent.
bool Exists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::path(path), error);
}

// True only with a provider set, so callers may use State().provider without a null check of their
// own. The same holds for MembersServed.
bool MembersFirst() {
  const FileLayerState& state = State();
  return state.archiveAccess && state.provider != nullptr && state.priority == 0;
}

bool MembersServed() {
  const FileLayerState& state = State();
  return state.archiveAccess && state.provider != nullptr;
}

// The names in a folder equal to name with letter case folded; false when the folder cannot be
// listed. A missing name is looked for in the same folder many times in a row (the archive probes
// try every extension), so a listing is kept while the folder's write time stays the same. A
// listing read soon after the folder changed is read again next time: a later change within the
// clock's step might not move the write time.
bool FoldedMatches(const std::string& folder, const std::string& name,
                   std::vector<std::string>& matches) {
  struct Listing {
    fs::file_time_type WriteTime{};
    fs::file_time_type ReadTime{};
    std::unordered_map<std::string, std::vector<std::string>> Names;  // by folded name
  };
  auto folded = [](std::string text) {
    for (char& c : text) c = FoldCase(c);
    return text;
  };
  constexpr auto kSettleTime = std::chrono::milliseconds(100);
  static std::mutex lock;
  static std::unordered_map<std::string, Listing> listings;
  std::error_code error;
  // The write time is taken before the folder is read, so a change made during the listing shows
  // up as a different time at the next lookup.
  const fs::file_time_type time = fs::last_write_time(folder, error);
  if (error) return false;
  std::lock_guard<std::mutex> hold(lock);
  Listing& listing = listings[folder];
  // A listing read 50 ms after the folder's write time is read again next time; one read 200 ms
  // after it is kept. A write time in the future gives a negative difference and also forces a new
  // listing. A freshly created entry passes this test too, even if the folder's write time equals
  // the default value, because the difference is then zero.
  if (listing.WriteTime != time || listing.ReadTime - time <= kSettleTime) {
    listing.Names.clear();
    listing.WriteTime = time;
    listing.ReadTime = fs::file_time_type::clock::now();
    lookupListings.fetch_add(1, std::memory_order_relaxed);
    for (fs::directory_iterator it(folder, error), last; !error && it != last;
         it.increment(error)) {
      std::string entry = it->path().filename().string();
      // Names differing only in case share one key: "Data" and "DATA" are both stored under
      // "data", each in its true spelling.
      listing.Names[folded(entry)].push_back(std::move(entry));
    }
    if (error) {
      if (IsOutOfDescriptors(error)) descriptorsRanOut = true;
      // Drops the partly filled entry; kept, it would pass for a complete listing and hide
      // existing files.
      listings.erase(folder);
      return false;
    }
  }
  auto found = listing.Names.find(folded(name));
  // When nothing matches, matches is left untouched and the result is still true, so the caller
  // has to test for an empty vector as well.
  if (found != listing.Names.end()) matches = found->second;
  return true;
}

}  // namespace

void SetFileProvider(FileProvider* provider) { State().provider = provider; }
FileProvider* GetFileProvider() { return State().provider; }
void SetArchiveAccessEnabled(bool enabled) { State().archiveAccess = enabled; }
bool IsArchiveAccessEnabled() { return State().archiveAccess; }
void SetArchiveExtension(const std::string& extension) { State().extension = extension; }
const std::string& GetArchiveExtension() { return State().extension; }
void SetArchiveKeyString(const std::string& key) { State().keyString = key; }
const std::string& GetArchiveKeyString() { return State().keyString; }
// Any value other than 1 is stored as 0, members first.
void SetArchivePriority(int priority) { State().priority = priority == 1 ? 1 : 0; }
int GetArchivePriority() { return State().priority; }

std::string NormaliseSeparators(const std::string& path) {
  std::string result;
  result.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i] == '\\' ? '/' : path[i];
    // The size test lets a second leading slash through. "///a//b" becomes "//a/b": the second
    // slash arrives while result holds one character and is kept, the third arrives at two and is
    // dropped.
    if (c == '/' && !result.empty() && result.back() == '/' && result.size() > 1) continue;
    result.push_back(c);
  }
  return result;
}

std::string FindLooseFile(const std::string& rawPath) {
  std::string path = NormaliseSeparators(rawPath);
  if (path.empty()) return "";
  // An exact hit skips the walk, so folder listings are made only for names that differ from the
  // disk or do not exist.
  if (Exists(path)) return path;
  // Walk the components, matching each one with letter case folded.
  std::string resolved;
  std::size_t start = 0;
  if (path[0] == '/') {
    resolved = "/";
    start = 1;
  }
  // The bound includes path.size() so that a trailing slash gives one last empty part, which ends
  // the loop below. Without a trailing slash, start ends at path.size() + 1.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty()) {
      if (end == path.size()) break;
      continue;
    }
    std::string candidate = resolved + part;
    // "." and ".." are taken as they stand because a directory iterator never yields them, so a
    // folded lookup could not find them.
    if (part == "." || part == ".." || Exists(candidate)) {
      resolved = candidate;
    } else {
      std::string folder = resolved.empty() ? std::string(".") : resolved;
      std::vector<std::string> matches;
      if (!FoldedMatches(folder, part, matches) || matches.empty()) return "";
      // Directory order is unspecified; sorting makes the choice repeatable. By byte order
      // capitals come first, so "DATA" wins over "Data".
      std::sort(matches.begin(), matches.end());
      resolved += matches.front();
    }
    // For "Data/Map.PNG" stored as "data/map.png", resolved goes from "data" to "data/" and then
    // to "data/map.png". The slash is added only where the path had one.
    if (end < path.size()) resolved += "/";
  }
  return Exists(resolved) ? resolved : "";
}

int64_t LooseLookupListingCount() { return lookupListings.load(std::memory_order_relaxed); }

std::unique_ptr<FileStream> OpenLooseFile(const std::string& path) {
  std::string found = FindLooseFile(path);
  if (found.empty()) return nullptr;
  std::error_code error;
  // On POSIX systems fopen can succeed on a folder in read mode, so folders are turned away before
  // it.
  if (fs::is_directory(found, error)) return nullptr;
  std::FILE* file = std::fopen(found.c_str(), "rb");
  if (file == nullptr) {
    // errno is read straight after fopen, before another call can overwrite it.
    if (IsOutOfDescriptors(errno)) descriptorsRanOut = true;
    return nullptr;
  }
  if (fseeko(file, 0, SEEK_END) != 0) {
    std::fclose(file);
    return nullptr;
  }
  int64_t size = ftello(file);
  if (size < 0 || fseeko(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return nullptr;
  }
  return std::make_unique<LooseFileStream>(file, size, found);
}

std::unique_ptr<FileStream> MakeMemoryStream(std::vector<uint8_t> bytes) {
  auto holder = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
  // The pointer is taken from the vector in its final home. Nothing resizes that vector
  // afterwards, so the pointer holds until the stream releases the holder.
  const uint8_t* data = holder->data();
  std::size_t size = holder->size();
  return std::make_unique<MemoryStream>(data, size, std::move(holder));
}

// Copies nothing: keepAlive must own the bytes, or the caller must keep them in place and
// unchanged for the life of the stream.
std::unique_ptr<FileStream> MakeMemoryStreamView(const uint8_t* bytes, std::size_t size,
                                                 std::shared_ptr<const void> keepAlive) {
  return std::make_unique<MemoryStream>(bytes, size, std::move(keepAlive));
}

namespace {

std::unique_ptr<FileStream> OpenMemberOrLooseFile(const std::string& path) {
  if (MembersFirst()) {
    if (auto member = State().provider->Open(path)) return member;
    return OpenLooseFile(path);
  }
  if (auto loose = OpenLooseFile(path)) return loose;
  if (MembersServed()) return State().provider->Open(path);
  return nullptr;
}

}  // namespace

std::unique_ptr<FileStream> OpenFileStream(const std::string& rawPath) {
  std::string path = NormaliseSeparators(rawPath);
  if (path.empty()) return nullptr;
  // Clears what an earlier call on this thread may have left, such as a failed listing during a
  // size query, so that the log speaks of this open only.
  descriptorsRanOut = false;
  std::unique_ptr<FileStream> stream = OpenMemberOrLooseFile(path);
  // A file that could not be opened for want of descriptors says so once, whichever of the
  // member and the loose file was tried.
  if (!stream && descriptorsRanOut) WriteLog(kTooManyOpenFilesLog);
  return stream;
}

int OpenReadFile(const std::string& path) {
  {
    std::lock_guard<std::mutex> guard(FileTableLock());
    if (FileTable().Count() >= kMaxOpenFiles) {
      WriteLog(kTooManyOpenFilesLog);
      return 0;
    }
  }
  // Opened without the lock, so a slow disk or archive does not hold up other threads using their
  // handles.
  std::unique_ptr<FileStream> stream = OpenFileStream(path);
  if (!stream) return 0;
  std::lock_guard<std::mutex> guard(FileTableLock());
  int handle = FileTable().Add(std::move(stream));
  // The table reports failure as -1, while callers of this layer expect 0.
  return handle == -1 ? 0 : handle;
}

// Asks the sources in the same order as an open does, so the size belongs to the file that would
// be opened. A loose folder gives -1.
int64_t GetFileSizeByPath(const std::string& rawPath) {
  std::string path = NormaliseSeparators(rawPath);
  if (path.empty()) return -1;
  auto looseSize = [&]() -> int64_t {
    std::string found = FindLooseFile(path);
    if (found.empty()) return -1;
    std::error_code error;
    if (fs::is_directory(found, error)) return -1;
    auto size = fs::file_size(found, error);
    return error ? -1 : static_cast<int64_t>(size);
  };
  if (MembersFirst()) {
    int64_t size = State().provider->SizeOf(path);
    return size >= 0 ? size : looseSize();
  }
  int64_t size = looseSize();
  if (size < 0 && MembersServed()) size = State().provider->SizeOf(path);
  return size;
}

// The stream is a separate heap object, so the pointer survives changes to the table, but it dies
// with CloseReadFile. It must not be used once the handle is closed, nor deleted by the caller.
FileStream* GetFileStream(int handle) {
  std::lock_guard<std::mutex> guard(FileTableLock());
  auto* stream = FileTable().Find(handle);
  return stream == nullptr ? nullptr : stream->get();
}

std::size_t ReadFileData(void* buffer, std::size_t size, int handle) {
  FileStream* stream = GetFileStream(handle);
  if (stream == nullptr || buffer == nullptr) return 0;
  return stream->Read(buffer, size);
}

bool SeekFileData(int handle, int64_t position) {
  FileStream* stream = GetFileStream(handle);
  return stream != nullptr && stream->Seek(position);
}

int64_t TellFileData(int handle) {
  FileStream* stream = GetFileStream(handle);
  return stream == nullptr ? -1 : stream->Tell();
}

int64_t GetFileDataSize(int handle) {
  FileStream* stream = GetFileStream(handle);
  return stream == nullptr ? -1 : stream->Size();
}

bool CloseReadFile(int handle) {
  // Declared outside the locked block so that the stream is destroyed after the mutex is released;
  // closing the file then does not block the table.
  std::unique_ptr<FileStream> closing;
  {
    std::lock_guard<std::mutex> guard(FileTableLock());
    auto* stream = FileTable().Find(handle);
    if (stream == nullptr) return false;
    closing = std::move(*stream);
    FileTable().Remove(handle);
  }
  return true;
}

std::size_t OpenFileCount() {
  std::lock_guard<std::mutex> guard(FileTableLock());
  return FileTable().Count();
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::unique_ptr<FileStream> stream = OpenFileStream(path);
  if (!stream) return false;
  int64_t size = stream->Size();
  if (size < 0) return false;
  // Every byte is read over: only storage beyond what the vector held is cleared first.
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t count = stream->Read(bytes.data() + done, bytes.size() - done);
    // Read may return less than asked, hence the loop, but 0 before the full size means the data
    // ended early. bytes then keeps its full length with only the first done bytes read. An empty
    // file skips the loop and succeeds.
    if (count == 0) return false;
    done += count;
  }
  return true;
}

bool FileExists(const std::string& path) { return GetFileSizeByPath(path) >= 0; }

// The two sources are not merged: the second is asked only when the first reports that it lacks
// the folder.
bool ListFolderEntries(const std::string& rawFolder, std::vector<FolderEntry>& entries) {
  entries.clear();
  std::string folder = NormaliseSeparators(rawFolder);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  bool found = false;
  auto listLoose = [&]() {
    // An empty folder name means the current directory, since FindLooseFile finds nothing for an
    // empty path.
    std::string real = FindLooseFile(folder.empty() ? "." : folder);
    if (real.empty()) return false;
    std::error_code error;
    if (!fs::is_directory(real, error)) return false;
    for (fs::directory_iterator it(real, error), last; !error && it != last; it.increment(error)) {
      FolderEntry entry;
      entry.name = it->path().filename().string();
      entry.isFolder = it->is_directory(error);
      if (!entry.isFolder) {
        auto size = it->file_size(error);
        // A size that cannot be read, as for a dangling link, becomes 0. The listing goes on,
        // because increment resets error before the loop tests it.
        entry.size = error ? 0 : static_cast<int64_t>(size);
      }
      entries.push_back(std::move(entry));
    }
    return true;
  };
  if (MembersFirst()) {
    found = State().provider->ListFolder(folder, entries) || listLoose();
  } else {
    found = listLoose() || (MembersServed() && State().provider->ListFolder(folder, entries));
  }
  // Stable, so names equal but for letter case keep the order in which their source listed them.
  std::stable_sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
    std::size_t n = std::min(a.name.size(), b.name.size());
    for (std::size_t i = 0; i < n; ++i) {
      // Upper-case folding, as Windows listings sort ("_" after the letters).
      char x = FoldUpper(a.name[i]), y = FoldUpper(b.name[i]);
      // Compared unsigned, so bytes above 127 sort after ASCII rather than before it.
      if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    // With one name a prefix of the other, the shorter comes first: "map" before "map1".
    return a.name.size() < b.name.size();
  });
  return found;
}

}  // namespace kit

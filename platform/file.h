// The kit file layer: every byte of game data (data files, images, sounds, fonts, movies) is read
// through here. It reads loose files and, once archive access is on, members of packed archives
// served by a registered provider. Paths use "/"; a "\" in a path is read as "/". A loose file
// that is not found under its exact name is looked up again with letter case folded, component
// by component, because game data is made on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kit {

// A readable stream of bytes: a loose file or an archive member.
class FileStream {
 public:
  virtual ~FileStream() = default;
  // The total size in bytes.
  virtual int64_t Size() const = 0;
  // Reads up to size bytes at the position and advances it; the count read (0 at the end).
  virtual std::size_t Read(void* buffer, std::size_t size) = 0;
  // Moves the position (clamped to 0..Size()); false when the stream cannot seek there.
  virtual bool Seek(int64_t position) = 0;
  virtual int64_t Tell() const = 0;
  // The path of the loose file read (as found on the disk); "" for an archive member or bytes
  // in memory. What is done to "the file" after a read is done to this one.
  virtual std::string LoosePath() const { return std::string(); }
};

// One entry of a folder listing.
struct FolderEntry {
  std::string name;      // the stored name, without folder
  bool isFolder = false;
  int64_t size = 0;      // bytes; 0 for folders
};

// What serves archive members to the file layer (the archive module registers one).
class FileProvider {
 public:
  virtual ~FileProvider() = default;
  // Opens the member that a path names (separators already "/"); nullptr when no archive has it.
  virtual std::unique_ptr<FileStream> Open(const std::string& path) = 0;
  // The size of that member, or -1 when no archive has it.
  virtual int64_t SizeOf(const std::string& path) = 0;
  // Lists a folder that lies inside an archive, entries in stored order; false when no archive
  // holds that folder (the loose folder is listed instead).
  virtual bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) = 0;
};

// Registers the provider (nullptr removes it). The file layer does not own it.
void SetFileProvider(FileProvider* provider);
FileProvider* GetFileProvider();

// Archive settings kept for the provider.
void SetArchiveAccessEnabled(bool enabled);  // members are served only while this is on
bool IsArchiveAccessEnabled();
void SetArchiveExtension(const std::string& extension);  // without the dot, e.g. "kuvo"
const std::string& GetArchiveExtension();
// The key text for the archives; an empty text means "none set" (the provider's default).
void SetArchiveKeyString(const std::string& key);
const std::string& GetArchiveKeyString();
// 0: archive members first, then loose files; 1: loose files first.
void SetArchivePriority(int priority);
int GetArchivePriority();

// File handles open at once at most.
constexpr std::size_t kMaxOpenFiles = 32768;
// What the kit's log gets when an open fails because too many files are open: the handles are
// all taken, or the process has no descriptor left.
inline constexpr char kTooManyOpenFilesLog[] = "同時に開けるファイルの数が限界を超えました\n";

// Opens a file for reading (archive member or loose file); a file handle, 0 on failure.
int OpenReadFile(const std::string& path);
// The size of a file in bytes, -1 when it does not exist.
int64_t GetFileSizeByPath(const std::string& path);
// Reads up to size bytes from an open file; the count read, 0 at the end or for a bad handle.
std::size_t ReadFileData(void* buffer, std::size_t size, int handle);
// Moves an open file's position; false for a bad handle.
bool SeekFileData(int handle, int64_t position);
// The position of an open file, -1 for a bad handle.
int64_t TellFileData(int handle);
// The size of an open file, -1 for a bad handle.
int64_t GetFileDataSize(int handle);
// Closes a file handle (any kit handle can also be closed with CloseKitHandle).
bool CloseReadFile(int handle);
// The stream behind a file handle (owned by the file layer), nullptr for a bad handle.
FileStream* GetFileStream(int handle);
// Opens a stream directly; nullptr on failure. For decoders that read while they play. Like
// OpenReadFile, it logs kTooManyOpenFilesLog when the process has no descriptor left.
std::unique_ptr<FileStream> OpenFileStream(const std::string& path);
// Reads a whole file into bytes; false when it cannot be opened or read whole.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);
// A file that exists, as a member or loose.
bool FileExists(const std::string& path);
// Lists a folder, archive folders included; entries sorted by name (case folded).
// Returns false when the folder exists nowhere.
bool ListFolderEntries(const std::string& folder, std::vector<FolderEntry>& entries);
// Number of file handles open now.
std::size_t OpenFileCount();

// Loose files only (never archive members).
// "\" to "/", and runs of "/" folded to one (a leading "//" is kept).
std::string NormaliseSeparators(const std::string& path);
// The path of an existing loose file or folder: the path itself when it exists, else the first
// match with letter case folded component by component; "" when there is none.
std::string FindLooseFile(const std::string& path);
// Folders that FindLooseFile has listed to meet a name in another letter case, since the
// process started, by every thread (a listing kept while its folder is unchanged counts once).
int64_t LooseLookupListingCount();
std::unique_ptr<FileStream> OpenLooseFile(const std::string& path);
// A stream over bytes held in memory.
std::unique_ptr<FileStream> MakeMemoryStream(std::vector<uint8_t> bytes);
std::unique_ptr<FileStream> MakeMemoryStreamView(const uint8_t* bytes, std::size_t size,
                                                 std::shared_ptr<const void> keepAlive);

}  // namespace kit

// Files written piece by piece and then put in place: a file is made new (never written into an
// existing one, never executable), filled, and renamed over its destination, so that a failed
// write leaves the old file whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kit::os {

// A file being written. Paths are taken as given (callers resolve them first).
class NewFile {
 public:
  NewFile() = default;
  ~NewFile();  // an unfinished file is removed
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Creates the file, mode 0644, replacing a plain file of that name; false when it cannot be
  // made or a folder or a symbolic link stands there.
  bool Create(const std::string& path);
  bool IsOpen() const { return descriptor_ >= 0; }
  const std::string& Path() const { return path_; }
  // Appends bytes; false on a write failure (a full disk).
  bool Write(const void* bytes, std::size_t size);
  // Writes it out to the disk and closes it; false on failure (the file is then removed).
  bool Finish();
  // Closes it without waiting for the disk, for a writer that puts many files in place at once:
  // it syncs them together (SyncFilesOnDisk) before renaming any of them over an old file.
  // False on failure (the file is then removed).
  bool FinishUnsynced();
  // Closes and removes it.
  void Discard();

 private:
  bool Close(bool sync);

  int descriptor_ = -1;
  std::string path_;
};

// Writes out to the disk everything written so far on the file system that holds path; false
// when that cannot be done.
bool SyncFilesOnDisk(const std::string& path);
// Syncs to the disk made since the process started (of one new file, or of the file system),
// by every thread: what writing files costs.
int64_t DiskSyncCount();
// Renames from over to (an existing file there is replaced, a symbolic link there is replaced
// itself, not followed); false on failure.
bool ReplaceFile(const std::string& from, const std::string& to);
// True for a symbolic link itself (not followed).
bool IsSymbolicLink(const std::string& path);

}  // namespace kit::os

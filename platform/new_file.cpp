/*
 * Keeps a new file tied to its descriptor until it is finished or removed. Create opens it, Write
 * fills it, and both finishing calls go through Close, which resets the descriptor so that the
 * destructor leaves a finished file alone. ReplaceFile can then rename it into place.
 */
#include "platform/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace kit::os {
namespace {

std::atomic<int64_t> diskSyncs{0};

constexpr mode_t kNewFileMode = 0644;

}  // namespace

NewFile::~NewFile() { Discard(); }

bool NewFile::Create(const std::string& path) {
  Discard();
  // O_NOFOLLOW fails on a symbolic link in the last path component, so O_TRUNC cannot empty its
  // target.
  int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
  if (descriptor < 0) return false;
  struct stat status;
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(descriptor);
    return false;
  }
  // A leftover file of that name keeps no mode of its own.
  fchmod(descriptor, kNewFileMode);
  descriptor_ = descriptor;
  path_ = path;
  return true;
}

bool NewFile::Write(const void* bytes, std::size_t size) {
  if (descriptor_ < 0) return false;
  const char* next = static_cast<const char*>(bytes);
  while (size > 0) {
    // One call may take fewer bytes than asked: if 4 of 10 are taken, next moves on by 4 and the
    // loop writes the other 6.
    ssize_t written = write(descriptor_, next, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool NewFile::Finish() { return Close(true); }

bool NewFile::FinishUnsynced() { return Close(false); }

bool NewFile::Close(bool sync) {
  if (descriptor_ < 0) return false;
  if (sync) diskSyncs.fetch_add(1, std::memory_order_relaxed);
  bool ok = !sync || fsync(descriptor_) == 0;
  // close comes before && so that it runs even after a failed fsync; otherwise the descriptor
  // would leak.
  ok = close(descriptor_) == 0 && ok;
  descriptor_ = -1;
  if (!ok) {
    unlink(path_.c_str());
    path_.clear();
  }
  return ok;
}

void NewFile::Discard() {
  if (descriptor_ < 0) return;
  close(descriptor_);
  descriptor_ = -1;
  unlink(path_.c_str());
  path_.clear();
}

bool SyncFilesOnDisk(const std::string& path) {
  diskSyncs.fetch_add(1, std::memory_order_relaxed);
  int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  // syncfs flushes the whole file system, so one descriptor on it serves for many files.
  bool ok = syncfs(descriptor) == 0;
  close(descriptor);
  return ok;
}

bool ReplaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool IsSymbolicLink(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

int64_t DiskSyncCount() { return diskSyncs.load(std::memory_order_relaxed); }

}  // namespace kit::os

// Folders and files of kit::os. Names are looked up as the file layer looks them up: "\" is
// read as "/", and a name that does not exist as written is matched again with letter case
// folded, because game data is made on Windows, where names are not case-sensitive.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file.h"
#include "platform/os.h"

namespace kit::os {
namespace {

std::atomic<int64_t> folderListings{0};

namespace fs = std::filesystem;

constexpr mode_t kNewFileMode = 0644;
// The name of a temporary file beside its target: the target's name and this, whose last six
// letters mkstemp fills in.
constexpr char kTemporarySuffix[] = ".tmp-XXXXXX";
constexpr std::size_t kTemporaryLetters = 6;

char32_t FoldCodePoint(char32_t c) { return (c >= U'A' && c <= U'Z') ? c - U'A' + U'a' : c; }

// "a/b/" -> "a/b"; the root "/" stays.
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// An existing entry that the path names (letter case folded if need be), else the path itself.
std::string ExistingPath(const std::string& path) {
  std::string normal = WithoutTrailingSlashes(NormaliseSeparators(path));
  if (normal.empty()) return normal;
  std::string found = FindLooseFile(normal);
  return found.empty() ? normal : WithoutTrailingSlashes(found);
}

// Where an entry is to be created or replaced: an existing entry of that name in any letter
// case, else the name as given inside the folder that its folder part names.
std::string TargetPath(const std::string& path) {
  std::string normal = WithoutTrailingSlashes(NormaliseSeparators(path));
  if (normal.empty()) return normal;
  std::string found = FindLooseFile(normal);
  if (!found.empty()) return WithoutTrailingSlashes(found);
  std::size_t slash = normal.rfind('/');
  if (slash == std::string::npos) return normal;
  std::string parent = normal.substr(0, slash == 0 ? 1 : slash);
  std::string name = normal.substr(slash + 1);
  std::string parentFound = FindLooseFile(parent);
  if (parentFound.empty()) parentFound = parent;
  parentFound = WithoutTrailingSlashes(parentFound);
  return parentFound == "/" ? "/" + name : parentFound + "/" + name;
}

bool IsFolderEntry(const std::string& path) {
  std::error_code error;
  return fs::is_directory(fs::symlink_status(path, error));
}

bool EntryExists(const std::string& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !path.empty();
}

bool IsPathInside(const fs::path& root, const fs::path& path) {
  std::string rootText = root.string();
  std::string pathText = path.string();
  if (pathText == rootText) return true;
  if (rootText == "/") return !pathText.empty() && pathText[0] == '/';
  return pathText.size() > rootText.size() && pathText.compare(0, rootText.size(), rootText) == 0 &&
         pathText[rootText.size()] == '/';
}

// Decodes UTF-8 into code points for the pattern matcher; a byte that is not part of a
// well-formed sequence stands for itself.
std::u32string CodePoints(const std::string& text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    int length = lead < 0x80             ? 1
                 : (lead & 0xE0) == 0xC0 ? 2
                 : (lead & 0xF0) == 0xE0 ? 3
                 : (lead & 0xF8) == 0xF0 ? 4
                                         : 0;
    char32_t code = length == 1   ? lead
                    : length == 2 ? (lead & 0x1F)
                    : length == 3 ? (lead & 0x0F)
                                  : (lead & 0x07);
    bool ok = length > 1 && i + length <= text.size();
    for (int k = 1; ok && k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) ok = false;
      code = (code << 6) | (next & 0x3F);
    }
    if (length == 1) {
      out.push_back(code);
      i += 1;
    } else if (ok) {
      out.push_back(code);
      i += length;
    } else {
      out.push_back(0xDC00 + lead);  // kept apart from every real character
      i += 1;
    }
  }
  return out;
}

// "*" any run of characters, "?" exactly one character; letter case folded.
// "*" matches any run, "?" one character; as on Windows, the "?" marks just before a dot of the
// pattern may also match nothing where the name has its dot ("icon???.png" matches icon7.png).
bool MatchCodePoints(const std::u32string& name, const std::u32string& pattern) {
  const std::size_t names = name.size() + 1, patterns = pattern.size() + 1;
  // matches[n * patterns + p]: name from n matches pattern from p; filled from the ends.
  std::vector<char> matches(names * patterns, 0);
  auto at = [&](std::size_t n, std::size_t p) -> char& { return matches[n * patterns + p]; };
  auto beforeDot = [&](std::size_t p) {
    while (p < pattern.size() && pattern[p] == U'?') ++p;
    return p < pattern.size() && pattern[p] == U'.';
  };
  for (std::size_t n = names; n-- > 0;) {
    for (std::size_t p = patterns; p-- > 0;) {
      bool result;
      if (p == pattern.size()) {
        result = n == name.size();
      } else if (pattern[p] == U'*') {
        result = at(n, p + 1) || (n < name.size() && at(n + 1, p));
      } else if (pattern[p] == U'?') {
        result = (n < name.size() && at(n + 1, p + 1)) ||
                 (beforeDot(p) && n < name.size() && name[n] == U'.' && at(n, p + 1));
      } else {
        result = n < name.size() && FoldCodePoint(pattern[p]) == FoldCodePoint(name[n]) &&
                 at(n + 1, p + 1);
      }
      at(n, p) = result ? 1 : 0;
    }
  }
  return at(0, 0) != 0;
}

// The order of a Windows folder listing: names compared with letters folded to upper case,
// so that "_" sorts after the letters. Names equal but for case keep a fixed order.
bool ListingLess(const std::string& a, const std::string& b) {
  auto upper = [](char c) {
    return static_cast<unsigned char>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
  };
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = upper(a[i]), y = upper(b[i]);
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

bool WriteAll(int descriptor, const void* bytes, std::size_t size) {
  const auto* cursor = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t written = write(descriptor, cursor, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    cursor += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

void SyncFolder(const std::string& folder) {
  int descriptor = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  fsync(descriptor);
  close(descriptor);
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The parts of a relative name, "." parts dropped; false for a ".." part.
bool SplitRelative(const std::string& relative, std::vector<std::string>& parts) {
  std::string name = NormaliseSeparators(relative);
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    start = end + 1;
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
  }
  return true;
}

// Where a write of target puts its bytes: the file a link there leads to (through a chain of
// links), so that the link stays a link; a link that leads nowhere is replaced as a file is.
std::string WrittenFile(const std::string& target) {
  std::error_code error;
  if (!fs::is_symlink(fs::symlink_status(target, error))) return target;
  fs::path real = fs::canonical(target, error);
  return error ? target : real.string();
}

// A temporary file beside target for a write that is renamed over it; -1 when the folder takes
// none. inPlace tells then whether the folder refused it (another user's folder, say) while
// target is a file this process may write: the write goes into the file itself.
int OpenTemporaryBeside(const std::string& target, std::string& temporary, bool& inPlace) {
  temporary = target + kTemporarySuffix;
  int descriptor = mkstemp(temporary.data());
  inPlace = false;
  if (descriptor >= 0) return descriptor;
  if (errno != EACCES && errno != EPERM) return -1;
  struct stat status;
  inPlace = stat(target.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0;
  return -1;
}

// What the file behind descriptor holds, from its start; false when it cannot be read.
bool ReadAllFrom(int descriptor, std::string& bytes) {
  bytes.clear();
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = pread(descriptor, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

// Writes into the file as it stands, then cuts it to the new length, which only a folder that
// takes no new file makes necessary. A write cut short (a full disk, mostly where the file
// grows) puts back what the file held: the old bytes fit where they were.
bool WriteInPlace(const std::string& target, const std::function<bool(int)>& write) {
  int descriptor = open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  std::string held;
  bool kept = descriptor >= 0 && ReadAllFrom(descriptor, held);
  // A file that may be written but not read is written without that safeguard.
  if (descriptor < 0) descriptor = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) return false;
  bool ok = write(descriptor);
  if (ok) {
    off_t end = lseek(descriptor, 0, SEEK_CUR);
    ok = end >= 0 && ftruncate(descriptor, end) == 0 && fsync(descriptor) == 0;
  }
  if (!ok && kept && lseek(descriptor, 0, SEEK_SET) == 0 &&
      WriteAll(descriptor, held.data(), held.size()) &&
      ftruncate(descriptor, static_cast<off_t>(held.size())) == 0) {
    fsync(descriptor);
  }
  return close(descriptor) == 0 && ok;
}

// Copies what source holds into descriptor, from where it stands.
bool CopyInto(const std::string& source, int descriptor) {
  int from = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return false;
  char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    if (!WriteAll(descriptor, buffer, static_cast<std::size_t>(got))) {
      ok = false;
      break;
    }
  }
  close(from);
  return ok;
}

}  // namespace

bool PathExists(const std::string& path) {
  std::string normal = NormaliseSeparators(path);
  return !normal.empty() && !FindLooseFile(normal).empty();
}

bool IsFolder(const std::string& path) {
  std::string normal = NormaliseSeparators(path);
  if (normal.empty()) return false;
  std::string found = FindLooseFile(normal);
  std::error_code error;
  return !found.empty() && fs::is_directory(found, error);
}

bool CreateFolder(const std::string& path) {
  std::string target = TargetPath(path);
  if (target.empty()) return false;
  std::error_code error;
  if (fs::is_directory(target, error)) return true;
  fs::create_directory(target, error);
  return !error && fs::is_directory(target, error);
}

bool RemoveFolder(const std::string& path) {
  std::string existing = ExistingPath(path);
  if (existing.empty() || !IsFolderEntry(existing)) return false;
  std::error_code error;
  return fs::remove(existing, error) && !error;
}

bool RemoveFolderTree(const std::string& path) {
  std::string existing = ExistingPath(path);
  if (existing.empty() || existing == "/" || !IsFolderEntry(existing)) return false;
  std::error_code error;
  fs::remove_all(existing, error);
  return !error;
}

bool CopyFile(const std::string& from, const std::string& to, bool replace) {
  std::string source = ExistingPath(from);
  std::string target = TargetPath(to);
  if (source.empty() || target.empty()) return false;
  std::error_code error;
  if (!fs::is_regular_file(source, error)) return false;
  if (fs::exists(target, error) && fs::equivalent(source, target, error)) return false;
  fs::copy_file(source, target,
                replace ? fs::copy_options::overwrite_existing : fs::copy_options::none, error);
  return !error;
}

bool DeleteFile(const std::string& path) {
  std::string existing = ExistingPath(path);
  if (existing.empty() || !EntryExists(existing) || IsFolderEntry(existing)) return false;
  std::error_code error;
  return fs::remove(existing, error) && !error;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  std::string source = ExistingPath(from);
  if (source.empty() || !EntryExists(source)) return false;
  std::string target = TargetPath(to);
  if (target.empty()) return false;
  std::error_code error;
  if (EntryExists(target)) {
    // Only a change of letter case may rename onto the entry itself.
    if (!fs::equivalent(source, target, error)) return false;
    std::string asGiven = WithoutTrailingSlashes(NormaliseSeparators(to));
    std::string folder = FolderOf(target);
    std::size_t slash = asGiven.rfind('/');
    std::string name = slash == std::string::npos ? asGiven : asGiven.substr(slash + 1);
    target = folder.empty() ? name : (folder == "/" ? "/" + name : folder + "/" + name);
    if (target == source) return true;
    return std::rename(source.c_str(), target.c_str()) == 0;
  }
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
  // The file system cannot rename without replacing: a hard link fails on an existing target,
  // which keeps the no-replace promise for files; folders cannot be linked.
  if (IsFolderEntry(source)) {
    if (EntryExists(target)) return false;
    return std::rename(source.c_str(), target.c_str()) == 0;
  }
  if (link(source.c_str(), target.c_str()) != 0) return false;
  if (unlink(source.c_str()) != 0) {
    unlink(target.c_str());
    return false;
  }
  return true;
}

uint64_t FreeDiskSpace(const std::string& path) {
  // The disk of a path that does not exist yet is that of its nearest existing folder.
  fs::path probe = ExistingPath(path);
  std::error_code error;
  while (!probe.empty() && !fs::exists(fs::symlink_status(probe, error))) {
    probe = probe.parent_path();
  }
  if (probe.empty()) probe = ".";
  struct statvfs info;
  if (statvfs(probe.c_str(), &info) != 0) return 0;
  return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

bool WriteFileBytes(const std::string& path, const void* bytes, std::size_t size) {
  std::string target = TargetPath(path);
  if (target.empty() || (size > 0 && bytes == nullptr)) return false;
  std::FILE* file = std::fopen(target.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = size == 0 || std::fwrite(bytes, 1, size, file) == size;
  ok = std::fclose(file) == 0 && ok;
  return ok;
}

bool IsWriteProtectedAsGiven(const std::string& path) {
  struct stat status;
  if (path.empty() || stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
}

bool IsWriteProtected(const std::string& path) { return IsWriteProtectedAsGiven(ExistingPath(path)); }

// The writers below ask about the target they found (TargetPath): looking it up again would list
// its folder once more for every file they create.
bool CanWriteFile(const std::string& path) {
  std::string target = TargetPath(path);
  if (target.empty()) return false;
  target = WrittenFile(target);
  if (IsFolderEntry(target) || IsWriteProtectedAsGiven(target)) return false;
  std::string temporary;
  bool inPlace = false;
  int descriptor = OpenTemporaryBeside(target, temporary, inPlace);
  if (descriptor < 0) return inPlace;
  close(descriptor);
  unlink(temporary.c_str());
  return true;
}

bool WriteFileAtomically(const std::string& path, const void* bytes, std::size_t size) {
  std::string target = TargetPath(path);
  if (target.empty() || (size > 0 && bytes == nullptr)) return false;
  target = WrittenFile(target);
  if (IsFolderEntry(target) || IsWriteProtectedAsGiven(target)) return false;
  std::string temporary;
  bool inPlace = false;
  int descriptor = OpenTemporaryBeside(target, temporary, inPlace);
  if (descriptor < 0) {
    return inPlace && WriteInPlace(target, [&](int file) { return WriteAll(file, bytes, size); });
  }
  struct stat existing;
  fchmod(descriptor,
         stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : kNewFileMode);
  bool ok = WriteAll(descriptor, bytes, size) && fsync(descriptor) == 0;
  ok = close(descriptor) == 0 && ok;
  if (ok) ok = std::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  SyncFolder(FolderOf(target));
  return true;
}

// One listing of the folder finds both the target's name on the disk, as TargetPath finds it,
// and what its writes left: looking the name up first would list a folder that holds no file of
// that name yet twice.
void RemoveLeftoverTemporaries(const std::string& path) {
  const std::string normal = WithoutTrailingSlashes(NormaliseSeparators(path));
  if (normal.empty()) return;
  const std::size_t slash = normal.rfind('/');
  const std::string given = slash == std::string::npos ? normal : normal.substr(slash + 1);
  std::string folder = slash == std::string::npos ? std::string(".")
                                                  : ExistingPath(normal.substr(0, slash == 0 ? 1 : slash));
  if (given.empty() || folder.empty()) return;
  std::vector<std::string> names;
  std::error_code error;
  folderListings.fetch_add(1, std::memory_order_relaxed);
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  auto inFolder = [&](const std::string& name) { return folder == "/" ? "/" + name : folder + "/" + name; };
  auto folded = [](std::string text) {
    for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
  };
  // As written when it is there, else the first name equal to it but for letter case.
  std::string target = given;
  if (!fs::exists(inFolder(given), error)) {
    const std::string wanted = folded(given);
    std::string first;
    for (const std::string& name : names) {
      if (folded(name) == wanted && (first.empty() || name < first)) first = name;
    }
    if (!first.empty() && fs::exists(inFolder(first), error)) target = first;
  }
  const std::string prefix =
      target + std::string(kTemporarySuffix, sizeof kTemporarySuffix - 1 - kTemporaryLetters);
  for (const std::string& name : names) {
    if (name.size() != prefix.size() + kTemporaryLetters ||
        name.compare(0, prefix.size(), prefix) != 0)
      continue;
    if (!std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; }))
      continue;
    std::error_code kind;
    const std::string leftover = inFolder(name);
    if (fs::is_regular_file(fs::symlink_status(leftover, kind))) unlink(leftover.c_str());
  }
  // A link's writes leave their temporary files beside the file it leads to.
  const std::string linked = inFolder(target);
  const std::string real = WrittenFile(linked);
  if (real != linked) RemoveLeftoverTemporaries(real);
}

bool CopyFileAtomically(const std::string& from, const std::string& to) {
  std::string source = ExistingPath(from);
  std::string target = TargetPath(to);
  if (source.empty() || target.empty()) return false;
  target = WrittenFile(target);
  std::error_code error;
  if (!fs::is_regular_file(source, error) || IsFolderEntry(target)) return false;
  if (fs::exists(target, error) && fs::equivalent(source, target, error)) return true;
  if (IsWriteProtectedAsGiven(target)) return false;
  std::string temporary;
  bool inPlace = false;
  int descriptor = OpenTemporaryBeside(target, temporary, inPlace);
  if (descriptor < 0) {
    return inPlace && WriteInPlace(target, [&](int file) { return CopyInto(source, file); });
  }
  struct stat status;
  if (stat(source.c_str(), &status) == 0) fchmod(descriptor, status.st_mode & 07777);
  bool ok = CopyInto(source, descriptor) && fsync(descriptor) == 0;
  ok = close(descriptor) == 0 && ok;
  if (ok) ok = std::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  SyncFolder(FolderOf(target));
  return true;
}

bool MatchesWildcard(const std::string& name, const std::string& pattern) {
  std::u32string codes = CodePoints(name);
  if (MatchCodePoints(codes, CodePoints(pattern))) return true;
  // As on Windows, a trailing ".*" also matches the end of the name ("*.*" lists every name).
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0) {
    return MatchCodePoints(codes, CodePoints(pattern.substr(0, pattern.size() - 2)));
  }
  return false;
}

std::vector<FoundFile> FindFiles(const std::string& pattern) {
  std::vector<FoundFile> found;
  std::string normal = NormaliseSeparators(pattern);
  std::size_t slash = normal.rfind('/');
  std::string folder = slash == std::string::npos ? "." : normal.substr(0, slash == 0 ? 1 : slash);
  std::string namePattern = slash == std::string::npos ? normal : normal.substr(slash + 1);
  if (namePattern.empty()) return found;
  std::string real = FindLooseFile(folder);
  std::error_code error;
  if (real.empty() || !fs::is_directory(real, error)) return found;
  folderListings.fetch_add(1, std::memory_order_relaxed);
  for (fs::directory_iterator it(real, error), last; !error && it != last; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (name == "." || name == ".." || !MatchesWildcard(name, namePattern)) continue;
    FoundFile entry;
    entry.name = std::move(name);
    std::error_code entryError;
    entry.isFolder = it->is_directory(entryError);
    if (!entry.isFolder) {
      uintmax_t size = it->file_size(entryError);
      entry.size = entryError ? 0 : static_cast<uint64_t>(size);
    }
    found.push_back(std::move(entry));
  }
  std::sort(found.begin(), found.end(),
            [](const FoundFile& a, const FoundFile& b) { return ListingLess(a.name, b.name); });
  return found;
}

std::string ResolveInsideFolder(const std::string& base, const std::string& relative) {
  std::error_code error;
  std::string baseNormal = NormaliseSeparators(base);
  std::string baseFound = FindLooseFile(baseNormal.empty() ? "." : baseNormal);
  if (baseFound.empty()) return "";
  fs::path root = fs::canonical(baseFound, error);
  if (error || !fs::is_directory(root, error)) return "";
  std::string name = NormaliseSeparators(relative);
  if (name.find('\0') != std::string::npos || (!name.empty() && name[0] == '/')) return "";

  std::vector<std::string> parts;
  if (!SplitRelative(name, parts)) return "";
  fs::path current = root;
  bool onDisk = true;  // every component so far exists
  for (const std::string& part : parts) {
    fs::path next = current / part;
    if (!onDisk) {
      current = next;
      continue;
    }
    fs::file_status status = fs::symlink_status(next, error);
    if (status.type() == fs::file_type::not_found) {
      // Not there as written: the entry of that name in another letter case, if any.
      std::u32string wanted = CodePoints(part);
      std::vector<std::string> matches;
      std::error_code listError;
      folderListings.fetch_add(1, std::memory_order_relaxed);
      for (fs::directory_iterator it(current, listError), last; !listError && it != last;
           it.increment(listError)) {
        std::string entry = it->path().filename().string();
        std::u32string codes = CodePoints(entry);
        if (codes.size() == wanted.size() &&
            std::equal(codes.begin(), codes.end(), wanted.begin(), [](char32_t a, char32_t b) {
              return FoldCodePoint(a) == FoldCodePoint(b);
            })) {
          matches.push_back(entry);
        }
      }
      if (matches.empty()) {
        onDisk = false;
        current = next;
        continue;
      }
      std::sort(matches.begin(), matches.end());
      next = current / matches.front();
      status = fs::symlink_status(next, error);
    }
    if (error) return "";
    if (fs::is_symlink(status)) {
      // A link is followed only when everything it leads to stays inside the base; a dangling
      // link is refused, since writing through it would create its target wherever it points.
      fs::path target = fs::canonical(next, error);
      if (error || !IsPathInside(root, target)) return "";
      current = target;
    } else {
      current = next;
    }
  }
  return current.string();
}

bool IsInsideFolder(const std::string& folder, const std::string& path) {
  std::string folderFound = ExistingPath(folder);
  std::string pathFound = ExistingPath(path);
  if (folderFound.empty() || pathFound.empty()) return false;
  std::error_code error;
  fs::path root = fs::weakly_canonical(folderFound, error);
  if (error) return false;
  fs::path inner = fs::weakly_canonical(pathFound, error);
  if (error) return false;
  return IsPathInside(WithoutTrailingSlashes(root.string()),
                      WithoutTrailingSlashes(inner.string()));
}

bool IsSameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  if (a.empty() || b.empty() || !fs::exists(a, error) || !fs::exists(b, error)) return false;
  return fs::equivalent(a, b, error) && !error;
}

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;
// The tick of file systems that keep whole seconds: FAT's two seconds, the coarsest in use.
constexpr int64_t kWholeSecondTick = 2 * kNanosecondsPerSecond;
// The tick of finer file systems: the system's coarse clock, one scheduler tick (at most 10 ms).
constexpr int64_t kFineTick = 20000000;
std::atomic<int64_t> stampResolution{0};

}  // namespace

void SetStampTimeResolution(int64_t resolution) { stampResolution.store(std::max<int64_t>(resolution, 0)); }

int64_t StampTick(const FileStamp& stamp) {
  const bool wholeSeconds =
      stamp.modified % kNanosecondsPerSecond == 0 && stamp.changed % kNanosecondsPerSecond == 0;
  return std::max(wholeSeconds ? kWholeSecondTick : kFineTick, stampResolution.load());
}

bool StampIsSettled(const FileStamp& stamp) {
  if (!stamp.exists) return true;
  // A modification time ahead of the clock (a file from a machine whose clock runs ahead) is no
  // time a later write can keep: the write gives the file the clock's time. The status-change
  // time, which only the system's clock sets, tells then.
  const int64_t time = stamp.modified > stamp.taken ? stamp.changed : stamp.modified;
  return time > stamp.taken || stamp.taken - time > StampTick(stamp);
}

FileStamp StampOf(const std::string& path) {
  FileStamp stamp;
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  std::string existing = ExistingPath(path);
  struct stat status;
  const int64_t resolution = stampResolution.load();
  auto nanoseconds = [resolution](const struct timespec& time) {
    const int64_t exact = static_cast<int64_t>(time.tv_sec) * kNanosecondsPerSecond + time.tv_nsec;
    return resolution > 0 ? exact - ((exact % resolution) + resolution) % resolution : exact;
  };
  stamp.taken = static_cast<int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
  if (existing.empty() || stat(existing.c_str(), &status) != 0) return stamp;
  stamp.exists = true;
  stamp.device = static_cast<uint64_t>(status.st_dev);
  stamp.inode = static_cast<uint64_t>(status.st_ino);
  stamp.size = static_cast<uint64_t>(status.st_size);
  stamp.modified = nanoseconds(status.st_mtim);
  stamp.changed = nanoseconds(status.st_ctim);
  return stamp;
}

bool IsRunningProgram(const std::string& path) {
  std::string existing = ExistingPath(path);
  return !existing.empty() && IsSameFile(ExecutablePath(), existing);
}

namespace {

std::string FoldedName(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

bool FolderIndex::Open(const std::string& base) {
  root_.clear();
  listings_.clear();
  std::string found = FindLooseFile(NormaliseSeparators(base));
  std::error_code error;
  if (found.empty()) return false;
  fs::path root = fs::canonical(found, error);
  if (error || !fs::is_directory(root, error)) return false;
  root_ = WithoutTrailingSlashes(root.string());
  return true;
}

FolderIndex::Listing& FolderIndex::ListingOf(const std::string& folder) {
  auto known = listings_.find(folder);
  if (known != listings_.end()) return known->second;
  Listing& listing = listings_[folder];
  std::error_code error;
  folderListings.fetch_add(1, std::memory_order_relaxed);
  for (fs::directory_iterator it(folder, error), last; !error && it != last; it.increment(error)) {
    Note(folder, it->path().filename().string());
  }
  return listing;
}

void FolderIndex::Note(const std::string& folder, const std::string& name) {
  auto known = listings_.find(folder);
  if (known == listings_.end()) return;  // listed when first needed, this name included
  Listing& listing = known->second;
  listing.names.insert(name);
  // Of the names equal but for letter case, the lookup takes the first in byte order.
  auto [entry, added] = listing.byFolded.try_emplace(FoldedName(name), name);
  if (!added && name < entry->second) entry->second = name;
}

FolderIndex::Step FolderIndex::Enter(const std::string& folder, const std::string& part,
                                     std::string& path) {
  path = JoinPath(folder, part);
  std::error_code error;
  fs::file_status status = fs::symlink_status(path, error);
  if (status.type() == fs::file_type::not_found) {
    const Listing& listing = ListingOf(folder);
    auto match = listing.byFolded.find(FoldedName(part));
    if (match == listing.byFolded.end()) return Step::kMissing;
    // A name the writer noted may not be on the disk yet: it is still the name to write to.
    path = JoinPath(folder, match->second);
    status = fs::symlink_status(path, error);
    if (status.type() == fs::file_type::not_found) return Step::kMissing;
  }
  if (error && status.type() != fs::file_type::not_found) return Step::kOutside;
  if (fs::is_symlink(status)) {
    // Followed only when everything it leads to stays inside the base; a dangling link is
    // refused, since writing through it would create its target wherever it points.
    fs::path target = fs::canonical(path, error);
    if (error || !IsPathInside(root_, target)) return Step::kOutside;
    path = target.string();
    status = fs::status(path, error);
  }
  return fs::is_directory(status) ? Step::kFolder : Step::kOther;
}

bool FolderIndex::MakeFolders(const std::string& relative) {
  if (root_.empty()) return false;
  std::vector<std::string> parts;
  std::string name = NormaliseSeparators(relative);
  std::size_t lastSlash = name.rfind('/');
  if (lastSlash == std::string::npos) return true;
  if (!SplitRelative(name.substr(0, lastSlash), parts)) return false;
  std::string current = root_;
  for (const std::string& part : parts) {
    std::string path;
    switch (Enter(current, part, path)) {
      case Step::kFolder:
        break;
      case Step::kOther:
      case Step::kOutside:
        return false;
      case Step::kMissing: {
        std::error_code error;
        if (!fs::create_directory(path, error) || error) return false;
        Note(current, part);
        listings_[path];  // new, so known to be empty
        break;
      }
    }
    current = path;
  }
  return true;
}

std::string FolderIndex::FileDestination(const std::string& relative) {
  if (root_.empty()) return "";
  std::vector<std::string> parts;
  if (!SplitRelative(relative, parts) || parts.empty()) return "";
  std::string current = root_;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string path;
    if (Enter(current, parts[i], path) != Step::kFolder) return "";
    current = path;
  }
  std::string path;
  switch (Enter(current, parts.back(), path)) {
    case Step::kOther:
      return path;
    case Step::kMissing:
      Note(current, parts.back());
      return path;
    case Step::kFolder:
    case Step::kOutside:
      break;
  }
  return "";
}

int64_t FolderListingCount() {
  return folderListings.load(std::memory_order_relaxed) + LooseLookupListingCount();
}

}  // namespace kit::os

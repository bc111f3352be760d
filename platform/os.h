// Windows-shaped services of the operating system: message boxes, clipboard, the executable's
// folder, locale, memory, the single-instance lock, folders and files, web addresses.
// Paths are UTF-8 with "/" separators ("\" is accepted and read as "/").
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kit::os {

// Message boxes. The text may hold "\r\n" line breaks. The call blocks until dismissed (SDL
// back end), prints to standard error when there is no display, and is recorded in headless.
enum MessageBoxStyle { kBoxOk = 0, kBoxOkCancel = 1, kBoxYesNo = 4 };
enum MessageBoxAnswer { kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7 };
int MessageBox(const std::string& text, const std::string& caption, int style = kBoxOk);
struct RecordedMessageBox {
  std::string text;
  std::string caption;
  int style = 0;
};
// Message boxes shown so far in headless mode (oldest first) and the answer the next ones get.
const std::vector<RecordedMessageBox>& RecordedMessageBoxes();
void ClearRecordedMessageBoxes();
void SetHeadlessMessageBoxAnswer(int answer);

// Clipboard text (UTF-8); false when the clipboard cannot be used.
bool SetClipboardText(const std::string& text);
std::string GetClipboardText();
bool HasClipboardText();

// The running executable: its full path, and its folder ending in "/".
std::string ExecutablePath();
std::string ExecutableFolder();
// The process working folder, ending in "/"; setting it returns false when impossible.
std::string GetWorkingFolder();
bool SetWorkingFolder(const std::string& folder);

// The English name of the system default locale's language ("Japanese", "English", ...), from
// LC_ALL, LC_MESSAGES or LANG (the first one set); empty for a language it does not know.
std::string LocaleLanguageName();
// The same for one locale name ("ja_JP.UTF-8" gives "Japanese"); "C" and "POSIX" give "English".
std::string LanguageNameOfLocale(const std::string& locale);
// Physical memory in bytes: free, and total.
uint64_t FreePhysicalMemory();
uint64_t TotalPhysicalMemory();
// Resident memory of this process in bytes.
uint64_t ProcessMemoryUsage();
// Raises this process's limit of open files (every file, archive member on disk and socket
// holds one) from the soft limit to the hard one; the limit in force then, 0 when unknown.
uint64_t RaiseOpenFileLimit();

// The single-instance lock of a folder (the executable folder): false when another running
// process holds it. Released by ReleaseInstanceLock or at exit.
bool AcquireInstanceLock(const std::string& folder);
void ReleaseInstanceLock();

// Folders and files.
bool PathExists(const std::string& path);
bool IsFolder(const std::string& path);
bool CreateFolder(const std::string& path);        // true also when it already exists
bool RemoveFolder(const std::string& path);        // an empty folder
bool RemoveFolderTree(const std::string& path);    // a folder and all inside it
bool CopyFile(const std::string& from, const std::string& to, bool replace);
bool DeleteFile(const std::string& path);
// Copies a file through a temporary file beside the target, renamed over it: a missing source,
// a write-protected target or a failed copy leaves the target as it was. A copy onto the same
// file does nothing (true).
bool CopyFileAtomically(const std::string& from, const std::string& to);
// Renames; never replaces an existing target (false then).
bool RenameNoReplace(const std::string& from, const std::string& to);
// Bytes free for this user on the disk holding path; 0 when unknown.
uint64_t FreeDiskSpace(const std::string& path);
// Writes bytes to a new or replaced file in place; false on failure. A failed write leaves the
// file cut short: the player's and the game's files go through WriteFileAtomically.
bool WriteFileBytes(const std::string& path, const void* bytes, std::size_t size);
// Writes through a temporary file in the same folder and renames it over the target, so that a
// failed write leaves the old file whole. An existing target that is write-protected (see
// IsWriteProtected) is refused and left untouched. A link at the target is written through (the
// temporary file goes beside the file it leads to) and stays a link; a dangling link is replaced.
// Where the folder takes no new file but the file may be written, it is written in place, and a
// write cut short puts back what it held. CopyFileAtomically does the same.
bool WriteFileAtomically(const std::string& path, const void* bytes, std::size_t size);
// True when path names an existing file that may not be replaced: one this process has no write
// access to, or one that is read-only (no write permission for anyone), which binds every user,
// the administrator too, as the read-only attribute does on Windows. A rename over a file asks
// only the folder, so every writer that replaces files by renaming asks this first.
bool IsWriteProtected(const std::string& path);
// The same for the entry path names as given (letter case not folded), for a writer that has
// found its destination already (ResolveInsideFolder, FolderIndex): no folder is listed for it.
bool IsWriteProtectedAsGiven(const std::string& path);
// True when a write through WriteFileAtomically could create or replace path: the file, when it
// exists, is not write-protected, and its folder takes a new file (tried with a temporary file
// removed at once) or the file may be written in place.
bool CanWriteFile(const std::string& path);
// Removes the temporary files that writes of path through WriteFileAtomically left beside it when
// they were cut off before their rename (plain files named path + ".tmp-" and six letters or
// digits); path itself and every other name stay.
void RemoveLeftoverTemporaries(const std::string& path);

struct FoundFile {
  std::string name;  // without folder
  bool isFolder = false;
  uint64_t size = 0;
};
// The entries of a folder whose names match a pattern with "*" and "?" (letter case folded),
// sorted by name; "." and ".." are never listed. The pattern may carry a folder part
// ("Data/*.kuvo"). Loose files only.
std::vector<FoundFile> FindFiles(const std::string& pattern);
// Matches a name against a "*"/"?" pattern with letter case folded.
bool MatchesWildcard(const std::string& name, const std::string& pattern);
// The path that a relative name (already checked) gives under base, "" when it would leave
// base: through "..", as an absolute name, or through a symbolic link that points outside.
std::string ResolveInsideFolder(const std::string& base, const std::string& relative);
// True when path is folder itself or lies inside it, symbolic links resolved.
bool IsInsideFolder(const std::string& folder, const std::string& path);

// What a file is on the disk, as the file system tells it: which file (device and inode), its
// size and its modification and status-change times in nanoseconds. A file replaced, rewritten
// or deleted gives another stamp, except a rewrite in place to the same size within one tick of
// the file system's clock (StampIsSettled tells when that can no longer happen). exists is false
// (and every other member 0) when there is no file. taken is the wall-clock time the stamp was
// taken at, in nanoseconds; it is no part of what the file is (== leaves it out).
struct FileStamp {
  bool exists = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified = 0;
  int64_t changed = 0;
  int64_t taken = 0;
  friend bool operator==(const FileStamp& a, const FileStamp& b) {
    return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified == b.modified && a.changed == b.changed;
  }
};
// The stamp of the file path names, found as the writers find it (letter case folded).
FileStamp StampOf(const std::string& path);
// The tick of the clock of the file system a stamp's file lies on, as its times show it: times in
// whole seconds are kept by a coarse file system (FAT keeps two seconds, ext2 and ext3 with small
// inodes and some network shares one), finer ones by the system's coarse clock.
int64_t StampTick(const FileStamp& stamp);
// True when a later change of the file gives another stamp: there is no file, or its
// modification time lay more than one tick (StampTick) before the stamp was taken (a time ahead
// of the clock: its status-change time, unless that lies ahead too). A file modified within that
// tick may be rewritten in place, to the same size, inside the same tick, and keep its stamp:
// only reading it again tells.
bool StampIsSettled(const FileStamp& stamp);
// Test seam: stamps take the file's times cut down to whole multiples of resolution nanoseconds,
// as a file system with that tick keeps them (0, the default: as the file system gives them).
void SetStampTimeResolution(int64_t resolution);

// True when both paths name one existing file (as given: letter case is not folded).
bool IsSameFile(const std::string& a, const std::string& b);
// True when path, found as the writers find it (letter case folded), names the running
// executable's file, under any name or link.
bool IsRunningProgram(const std::string& path);

// Names under one folder for a writer that puts many entries there (an unpacked archive): a name
// meets what is there as ResolveInsideFolder would have it (letter case folded, links followed
// only while they stay inside the base), but each folder is listed at most once and what the
// writer adds is noted, so that a name costs no new listing however many entries its folder holds.
class FolderIndex {
 public:
  // False when base is not an existing folder.
  bool Open(const std::string& base);
  // Creates every folder of relative that comes before a "/" and is not there yet; false when
  // one cannot be made, something else stands in its place or it would lie outside the base.
  bool MakeFolders(const std::string& relative);
  // Where a file named relative is to be written: an existing entry of that name in any letter
  // case, else the name as given; "" when that would leave the base, when its folders are not
  // all there or when a folder stands there. The name counts as present from then on.
  std::string FileDestination(const std::string& relative);

 private:
  struct Listing {
    std::unordered_set<std::string> names;
    std::unordered_map<std::string, std::string> byFolded;  // the first name of each folded form
  };
  enum class Step { kFolder, kOther, kMissing, kOutside };
  // What the entry part of folder is, and the path that stands for it.
  Step Enter(const std::string& folder, const std::string& part, std::string& path);
  Listing& ListingOf(const std::string& folder);
  void Note(const std::string& folder, const std::string& name);

  std::string root_;
  std::unordered_map<std::string, Listing> listings_;
};

// The entries of one folder for a walk that copies many files and folders into it (a folder's
// contents moved in): a name is met as CopyFile and CreateFolder meet it (the entry of that name
// when it leads somewhere, links followed, else the first entry in byte order of that name in
// any letter case when that one leads somewhere, else the name as given), but the folder is
// listed once at most, when a name first is not there as given, and the names the walk gives
// out are noted.
class FolderTargets {
 public:
  // folder: an existing folder as it is named on the disk; empty when the walk just made it.
  void Open(const std::string& folder, bool empty);
  // The path of the entry name in the folder; there tells whether something is there.
  std::string Destination(const std::string& name, bool& there);

 private:
  std::string folder_;
  bool listed_ = false;
  std::unordered_map<std::string, std::string> byFolded_;  // the first name of each folded form
};
// CopyFile and CreateFolder for paths named as they are on the disk (FolderTargets gives them):
// no name is looked up in another letter case.
bool CopyFileAsGiven(const std::string& from, const std::string& to, bool replace);
bool CreateFolderAsGiven(const std::string& path);

// Folders listed since the process started (to meet a name in any letter case, by FindLooseFile
// and the writers here too, or to index them), by every thread: what finding names costs.
int64_t FolderListingCount();

// Opens an http or https address in the user's browser; anything else is refused (false).
// Headless runs record the address instead (platform/headless/headless.h).
bool OpenWebAddress(const std::string& address);
// Opens a file (an absolute path) with the program the desktop associates with it, as one
// argument and never through a shell; false when that could not be started. Headless runs
// record the path instead.
bool OpenFileWithSystem(const std::string& path);
// True for an address OpenWebAddress accepts: "http://" or "https://" (any letter case) and more,
// without blanks or control characters.
bool IsWebAddress(const std::string& address);
// The arguments this process was started with, without the program name.
std::vector<std::string> ProgramArguments();
// Starts the running executable again with the given arguments (replacing this process);
// returns only on failure.
bool RestartProgram(const std::vector<std::string>& arguments);

}  // namespace kit::os

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/os.h"
#include "tests/support/child_process.h"
#include "tests/support/game_child.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Names(const std::vector<kit::os::FoundFile>& found) {
  std::vector<std::string> names;
  for (const auto& entry : found) names.push_back(entry.name);
  return names;
}

class OsFilesTest : public testing::Test {
 protected:
  void SetUp() override { base_ = testsupport::MakeScratchFolder("osfiles"); }
  void TearDown() override { testsupport::RemoveScratchFolder(base_); }
  std::string base_;
};

TEST_F(OsFilesTest, LooseFilesAreFoundInAnyLetterCaseAndWithBackslashes) {
  fs::create_directories(base_ + "Data/BasicData");
  WriteFile(base_ + "Data/BasicData/Game.dat", "game data");
  std::string asWritten = base_ + "data\\basicdata\\GAME.DAT";

  EXPECT_EQ(kit::FindLooseFile(asWritten), base_ + "Data/BasicData/Game.dat");
  int handle = kit::OpenReadFile(asWritten);
  ASSERT_NE(handle, 0);
  char bytes[16] = {};
  EXPECT_EQ(kit::ReadFileData(bytes, sizeof(bytes), handle), 9u);
  EXPECT_EQ(std::string(bytes, 9), "game data");
  EXPECT_TRUE(kit::CloseReadFile(handle));
  EXPECT_EQ(kit::GetFileSizeByPath(asWritten), 9);

  EXPECT_EQ(kit::OpenReadFile(base_ + "data/basicdata/Missing.dat"), 0);
  EXPECT_EQ(kit::GetFileSizeByPath(base_ + "DATA/Game.dat"), -1);
  EXPECT_TRUE(kit::os::PathExists(asWritten));
  EXPECT_TRUE(kit::os::IsFolder(base_ + "DATA\\BASICDATA"));
  EXPECT_FALSE(kit::os::IsFolder(asWritten));
}

TEST_F(OsFilesTest, ANameAddedAfterASearchIsFoundInAnyLetterCase) {
  fs::create_directories(base_ + "Data");
  WriteFile(base_ + "Data/Old.dat", "old");
  // The folder last changed a while ago, so its listing is kept between searches.
  fs::last_write_time(base_ + "Data", fs::file_time_type::clock::now() - std::chrono::seconds(5));
  EXPECT_EQ(kit::FindLooseFile(base_ + "data/NEW.DAT"), "");
  EXPECT_EQ(kit::FindLooseFile(base_ + "data/OLD.DAT"), base_ + "Data/Old.dat");
  WriteFile(base_ + "Data/New.dat", "new");
  EXPECT_EQ(kit::FindLooseFile(base_ + "data/NEW.DAT"), base_ + "Data/New.dat");
  fs::remove(base_ + "Data/Old.dat");
  EXPECT_EQ(kit::FindLooseFile(base_ + "data/OLD.DAT"), "");
}

TEST_F(OsFilesTest, FindFilesMatchesPatternsAndSortsByName) {
  for (const char* name : {"b.txt", "A.txt", "c.TXT", "d.dat", "noext", "あ.txt", "_x.txt"}) {
    WriteFile(base_ + name, "12345");
  }
  fs::create_directory(base_ + "Sub");
  WriteFile(base_ + "Sub/inner.kuvo", "");

  EXPECT_EQ(Names(kit::os::FindFiles(base_ + "*.txt")),
            (std::vector<std::string>{"A.txt", "b.txt", "c.TXT", "_x.txt", "あ.txt"}));
  EXPECT_EQ(Names(kit::os::FindFiles(base_ + "?.DAT")), std::vector<std::string>{"d.dat"});
  std::vector<kit::os::FoundFile> all = kit::os::FindFiles(base_ + "*");
  // Letters compare as upper case, so "_" comes after them.
  EXPECT_EQ(Names(all), (std::vector<std::string>{"A.txt", "b.txt", "c.TXT", "d.dat", "noext",
                                                  "Sub", "_x.txt", "あ.txt"}));
  EXPECT_TRUE(all[5].isFolder);
  EXPECT_EQ(all[0].size, 5u);
  EXPECT_EQ(Names(kit::os::FindFiles(base_ + "*.*")).size(), 8u);
  // The folder part is looked up like any other name.
  EXPECT_EQ(Names(kit::os::FindFiles(base_ + "sub\\*.kuvo")),
            std::vector<std::string>{"inner.kuvo"});
  EXPECT_TRUE(kit::os::FindFiles(base_ + "missing/*").empty());
}

TEST(MatchesWildcard, FoldsLetterCaseAndCountsCharacters) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  };
  const Case cases[] = {
      {"Game.KUVO", "*.kuvo", true},
      {"x.kuvo.bak", "*.kuvo", false},
      {"ab", "a?", true},
      {"a", "a?", false},
      {"あい.txt", "??.txt", true},
      {"abc", "*.*", true},
      {"a.b", "*b", true},
      {"abc", "a*c*", true},
      {"abd", "a*c", false},
      {"", "*", true},
      {"Save01.sav", "save??.SAV", true},
      // "?" marks just before a dot may match nothing where the name has its dot.
      {"icon7.png", "icon???.png", true},
      {"icon12.png", "icon???.png", true},
      {"icon123.png", "icon???.png", true},
      {"icon1234.png", "icon???.png", false},
      {"icon7.png", "icon????.png", true},
      {"icon7png", "icon???png", false},
      {"icon7.txt.png", "icon???.png", false},
      {"a.b.c", "a??.b.c", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kit::os::MatchesWildcard(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
  }
}

TEST_F(OsFilesTest, RenameNeverReplacesAnExistingTarget) {
  WriteFile(base_ + "a.sav", "a");
  WriteFile(base_ + "c.sav", "c");
  EXPECT_TRUE(kit::os::RenameNoReplace(base_ + "a.sav", base_ + "b.sav"));
  EXPECT_FALSE(fs::exists(base_ + "a.sav"));
  EXPECT_EQ(ReadFile(base_ + "b.sav"), "a");

  EXPECT_FALSE(kit::os::RenameNoReplace(base_ + "b.sav", base_ + "c.sav"));
  EXPECT_FALSE(kit::os::RenameNoReplace(base_ + "b.sav", base_ + "C.SAV"));
  EXPECT_EQ(ReadFile(base_ + "b.sav"), "a");
  EXPECT_EQ(ReadFile(base_ + "c.sav"), "c");

  // A change of letter case alone renames the file itself.
  EXPECT_TRUE(kit::os::RenameNoReplace(base_ + "b.sav", base_ + "B.sav"));
  EXPECT_EQ(ReadFile(base_ + "B.sav"), "a");
  EXPECT_FALSE(kit::os::RenameNoReplace(base_ + "missing", base_ + "x"));
}

TEST_F(OsFilesTest, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile) {
  std::string path = base_ + "save01.sav";
  EXPECT_TRUE(kit::os::WriteFileAtomically(path, "first", 5));
  EXPECT_EQ(ReadFile(path), "first");
  EXPECT_TRUE(kit::os::WriteFileAtomically(path, "second!", 7));
  EXPECT_EQ(ReadFile(path), "second!");
  EXPECT_TRUE(kit::os::WriteFileAtomically(base_ + "empty", nullptr, 0));
  EXPECT_EQ(Names(kit::os::FindFiles(base_ + "*")),
            (std::vector<std::string>{"empty", "save01.sav"}));

  // A target that cannot be written leaves what was there.
  fs::create_directory(base_ + "folder");
  EXPECT_FALSE(kit::os::WriteFileAtomically(base_ + "folder", "x", 1));
  EXPECT_TRUE(fs::is_directory(base_ + "folder"));
  EXPECT_FALSE(kit::os::WriteFileAtomically(base_ + "missing/x.sav", "x", 1));
  EXPECT_EQ(Names(kit::os::FindFiles(base_ + "*")),
            (std::vector<std::string>{"empty", "folder", "save01.sav"}));
}

// A read-only file (no write permission for anyone) is not replaced by the writers that rename
// over it, for any user; the write check says so before, and a writable file keeps its mode.
TEST_F(OsFilesTest, AReadOnlyFileIsNotReplacedByTheRenamingWriters) {
  const std::string path = base_ + "Save01.sav";
  WriteFile(path, "kept");
  WriteFile(base_ + "other", "other");
  EXPECT_FALSE(kit::os::IsWriteProtected(path));
  EXPECT_TRUE(kit::os::CanWriteFile(path));
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Found in any letter case, as the writers find it; as given, only under its own name.
  EXPECT_TRUE(kit::os::IsWriteProtected(base_ + "save01.SAV"));
  EXPECT_TRUE(kit::os::IsWriteProtectedAsGiven(path));
  EXPECT_FALSE(kit::os::IsWriteProtectedAsGiven(base_ + "save01.SAV"));
  for (const std::string& name : {path, base_ + "save01.SAV"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(kit::os::CanWriteFile(name));
    EXPECT_FALSE(kit::os::WriteFileAtomically(name, "new", 3));
    EXPECT_FALSE(kit::os::CopyFileAtomically(base_ + "other", name));
  }
  EXPECT_EQ(ReadFile(path), "kept");
  EXPECT_EQ(Names(kit::os::FindFiles(base_ + "*")), (std::vector<std::string>{"other", "Save01.sav"}));
  // A missing file is no protected one; a new file in the folder can be written.
  EXPECT_FALSE(kit::os::IsWriteProtected(base_ + "Save02.sav"));
  EXPECT_TRUE(kit::os::CanWriteFile(base_ + "Save02.sav"));
  EXPECT_FALSE(kit::os::PathExists(base_ + "Save02.sav"));
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_TRUE(kit::os::WriteFileAtomically(path, "new", 3));
  EXPECT_EQ(ReadFile(path), "new");
}

// The renaming writers over the kinds of file a player keeps: a link (through a chain of links)
// is written through and stays a link, and what its cut-off writes left is cleared; a hard link's
// name gets the data and its other name keeps what it held; a file in a folder that takes no new
// file (run as nobody when this is root) is written in place when it may be written, and refused
// when it is read-only or new; a write in place that the disk cuts short leaves the file as it was.
TEST_F(OsFilesTest, TheRenamingWritersKeepLinksAndWriteInPlaceWhereTheFolderRefusesNewFiles) {
  WriteFile(base_ + "source", "copied");
  fs::create_directory(base_ + "kept");
  WriteFile(base_ + "kept/real", "old");
  fs::create_symlink(base_ + "kept/real", base_ + "first");
  fs::create_symlink("first", base_ + "link");
  WriteFile(base_ + "kept/other", "old");
  fs::create_hard_link(base_ + "kept/other", base_ + "hard");
  EXPECT_TRUE(kit::os::CanWriteFile(base_ + "link"));
  EXPECT_TRUE(kit::os::WriteFileAtomically(base_ + "link", "new", 3));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(base_ + "link")));
  EXPECT_EQ(ReadFile(base_ + "kept/real"), "new");
  EXPECT_TRUE(kit::os::CopyFileAtomically(base_ + "source", base_ + "link"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(base_ + "first")));
  EXPECT_EQ(ReadFile(base_ + "kept/real"), "copied");
  // What a write cut off before its rename left lies beside the file the link leads to.
  WriteFile(base_ + "kept/real.tmp-a1B2c3", "cut off");
  kit::os::RemoveLeftoverTemporaries(base_ + "link");
  EXPECT_FALSE(fs::exists(base_ + "kept/real.tmp-a1B2c3"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(base_ + "link")));
  EXPECT_TRUE(kit::os::WriteFileAtomically(base_ + "hard", "new", 3));
  EXPECT_EQ(ReadFile(base_ + "hard"), "new");
  EXPECT_EQ(ReadFile(base_ + "kept/other"), "old");

  const std::string locked = testsupport::MakeScratchFolder("osfiles-locked");
  WriteFile(locked + "open", "the old, longer text");
  WriteFile(locked + "copy", "the old, longer text");
  WriteFile(locked + "read-only", "kept");
  // A write in place that the disk cuts short, past the file's old end.
  const std::string held(100, 'o');
  WriteFile(locked + "cut", held);
  WriteFile(locked + "cut copy", held);
  WriteFile(base_ + "long", std::string(300, 'c'));
  for (const char* name : {"open", "copy", "cut", "cut copy"})
    fs::permissions(locked + name, fs::perms(0666));
  fs::permissions(locked + "read-only", fs::perms(0444));
  fs::permissions(base_ + "source", fs::perms(0644));
  for (const std::string& folder : {base_, locked}) fs::permissions(folder, fs::perms(0755));
  const bool root = geteuid() == 0;
  if (!root) fs::permissions(locked, fs::perms(0555));
  // Each check a bit of the child's exit code.
  const pid_t child = fork();
  if (child == 0) {
    if (root && (setgid(testsupport::kNobodyUser) != 0 || setuid(testsupport::kNobodyUser) != 0)) _exit(255);
    int failed = 0;
    if (!kit::os::CanWriteFile(locked + "open")) failed |= 1;
    if (!kit::os::WriteFileAtomically(locked + "open", "new", 3)) failed |= 2;
    if (!kit::os::CopyFileAtomically(base_ + "source", locked + "copy")) failed |= 4;
    if (kit::os::CanWriteFile(locked + "read-only") || kit::os::WriteFileAtomically(locked + "read-only", "x", 1))
      failed |= 8;
    if (kit::os::CanWriteFile(locked + "new") || kit::os::WriteFileAtomically(locked + "new", "x", 1)) failed |= 16;
    std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {150, 150};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(254);
    const std::string longer(300, 'n');
    if (kit::os::WriteFileAtomically(locked + "cut", longer.data(), longer.size())) failed |= 32;
    if (kit::os::CopyFileAtomically(base_ + "long", locked + "cut copy")) failed |= 64;
    _exit(failed);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(locked + "open"), "new");
  EXPECT_EQ(ReadFile(locked + "copy"), "copied");
  EXPECT_EQ(ReadFile(locked + "read-only"), "kept");
  EXPECT_FALSE(fs::exists(locked + "new"));
  EXPECT_EQ(ReadFile(locked + "cut"), held) << "a write cut short keeps what the file held";
  EXPECT_EQ(ReadFile(locked + "cut copy"), held);
  fs::permissions(locked, fs::perms(0755));
  testsupport::RemoveScratchFolder(locked);
}

// A writer asked to create a file looks its name up once, listing the folder when the name is
// not there as written and not at all when it is; asking whether the target it found is
// write-protected looks nothing up again. The folder has just changed before each call, so that
// no listing kept from before can answer for it.
TEST_F(OsFilesTest, AWriterListsTheFolderOnceForANewFileAndNotForOneThatIsThere) {
  WriteFile(base_ + "source", "bytes");
  struct Writer {
    const char* name;
    std::function<bool(const std::string&)> write;
  } writers[] = {
      {"atomic write", [](const std::string& path) { return kit::os::WriteFileAtomically(path, "x", 1); }},
      {"write check", [](const std::string& path) { return kit::os::CanWriteFile(path); }},
      {"atomic copy",
       [&](const std::string& path) { return kit::os::CopyFileAtomically(base_ + "source", path); }},
      {"plain write", [](const std::string& path) { return kit::os::WriteFileBytes(path, "x", 1); }},
  };
  int touch = 0;
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    const std::string path = base_ + std::string(writer.name) + ".new";
    for (int64_t expected : {1, 0}) {
      WriteFile(base_ + "touch" + std::to_string(touch++), "");
      const int64_t before = kit::os::FolderListingCount();
      EXPECT_TRUE(writer.write(path));
      EXPECT_EQ(kit::os::FolderListingCount() - before, expected);
      // The write check makes nothing: the second round writes the name for real first.
      if (!kit::os::PathExists(path)) WriteFile(path, "there");
    }
  }
  // The removal of what cut-off writes left lists the folder once, the name there or not, and
  // takes the leftovers of the file in the letter case it has on the disk.
  WriteFile(base_ + "Slot.sav", "slot");
  for (const char* name : {"Slot.sav", "SLOT.SAV", "New.sav"}) {
    SCOPED_TRACE(name);
    const std::string leftover = base_ + (name == std::string("New.sav") ? "New.sav" : "Slot.sav") + ".tmp-Ab12Cd";
    WriteFile(leftover, "left");
    WriteFile(base_ + "touch" + std::to_string(touch++), "");
    const int64_t before = kit::os::FolderListingCount();
    kit::os::RemoveLeftoverTemporaries(base_ + name);
    EXPECT_EQ(kit::os::FolderListingCount() - before, 1);
    EXPECT_FALSE(fs::exists(leftover));
  }
  EXPECT_EQ(ReadFile(base_ + "Slot.sav"), "slot");
}

// A file's stamp changes when it is replaced (by a rename), rewritten to another size or deleted,
// and stays while nobody touches it.
TEST_F(OsFilesTest, AFilesStampTellsItWasReplacedRewrittenOrDeleted) {
  const std::string path = base_ + "Save01.sav";
  EXPECT_FALSE(kit::os::StampOf(path).exists);
  WriteFile(path, "first");
  const kit::os::FileStamp first = kit::os::StampOf(path);
  EXPECT_TRUE(first.exists);
  EXPECT_EQ(first.size, 5u);
  EXPECT_TRUE(kit::os::StampOf(base_ + "SAVE01.sav") == first);
  WriteFile(base_ + "new", "first");
  fs::rename(base_ + "new", path);
  const kit::os::FileStamp replaced = kit::os::StampOf(path);
  EXPECT_FALSE(replaced == first);
  WriteFile(path, "second!");
  EXPECT_FALSE(kit::os::StampOf(path) == replaced);
  fs::remove(path);
  EXPECT_TRUE(kit::os::StampOf(path) == kit::os::FileStamp());
}

TEST_F(OsFilesTest, AWholeFileReadIntoUsedStorageHoldsOnlyThatFile) {
  WriteFile(base_ + "long.bin", std::string(5000, 'L'));
  WriteFile(base_ + "short.bin", "short");
  WriteFile(base_ + "empty.bin", "");
  std::vector<uint8_t> bytes(3, 'x');
  ASSERT_TRUE(kit::ReadWholeFile(base_ + "long.bin", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string(5000, 'L'));
  ASSERT_TRUE(kit::ReadWholeFile(base_ + "short.bin", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "short");
  ASSERT_TRUE(kit::ReadWholeFile(base_ + "empty.bin", bytes));
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(kit::ReadWholeFile(base_ + "missing.bin", bytes));
}

TEST_F(OsFilesTest, FolderAndFileOperations) {
  EXPECT_TRUE(kit::os::CreateFolder(base_ + "Save"));
  EXPECT_TRUE(kit::os::CreateFolder(base_ + "save"));  // exists, in another case
  EXPECT_FALSE(fs::exists(base_ + "save"));
  EXPECT_FALSE(kit::os::CreateFolder(base_ + "no/such/parent"));

  EXPECT_TRUE(kit::os::WriteFileBytes(base_ + "save\\one.txt", "1", 1));
  EXPECT_EQ(ReadFile(base_ + "Save/one.txt"), "1");
  EXPECT_TRUE(kit::os::CopyFile(base_ + "Save/one.txt", base_ + "Save/two.txt", false));
  EXPECT_FALSE(kit::os::CopyFile(base_ + "Save/one.txt", base_ + "Save/two.txt", false));
  WriteFile(base_ + "Save/one.txt", "one");
  EXPECT_TRUE(kit::os::CopyFile(base_ + "Save/one.txt", base_ + "SAVE/TWO.TXT", true));
  EXPECT_EQ(ReadFile(base_ + "Save/two.txt"), "one");
  EXPECT_FALSE(kit::os::CopyFile(base_ + "Save/one.txt", base_ + "Save/one.txt", true));
  EXPECT_EQ(ReadFile(base_ + "Save/one.txt"), "one");

  EXPECT_FALSE(kit::os::RemoveFolder(base_ + "Save"));  // not empty
  EXPECT_FALSE(kit::os::DeleteFile(base_ + "Save"));    // a folder
  EXPECT_TRUE(kit::os::DeleteFile(base_ + "save/ONE.txt"));
  EXPECT_FALSE(fs::exists(base_ + "Save/one.txt"));
  EXPECT_FALSE(kit::os::DeleteFile(base_ + "Save/one.txt"));

  EXPECT_GT(kit::os::FreeDiskSpace(base_), 0u);
  // A path not made yet is measured on its nearest existing folder. Other processes write to the
  // same disk meanwhile, so the two readings may differ a little.
  const double nearest = static_cast<double>(kit::os::FreeDiskSpace(base_ + "not/yet/there.sav"));
  const double here = static_cast<double>(kit::os::FreeDiskSpace(base_));
  EXPECT_NEAR(nearest, here, 512.0 * 1024 * 1024);

  EXPECT_TRUE(kit::os::RemoveFolderTree(base_ + "SAVE"));
  EXPECT_FALSE(fs::exists(base_ + "Save"));
  EXPECT_FALSE(kit::os::RemoveFolderTree(base_ + "Save"));
  fs::create_directory(base_ + "empty");
  EXPECT_TRUE(kit::os::RemoveFolder(base_ + "empty"));
}

TEST_F(OsFilesTest, RemovingATreeDoesNotFollowLinksOutOfIt) {
  std::string outside = testsupport::MakeScratchFolder("osfiles-outside");
  WriteFile(outside + "precious.txt", "keep");
  fs::create_directory(base_ + "tree");
  fs::create_directory_symlink(outside, base_ + "tree/link");
  EXPECT_TRUE(kit::os::RemoveFolderTree(base_ + "tree"));
  EXPECT_EQ(ReadFile(outside + "precious.txt"), "keep");
  testsupport::RemoveScratchFolder(outside);
}

TEST_F(OsFilesTest, ResolverKeepsNamesInsideTheBase) {
  std::string outside = testsupport::MakeScratchFolder("osfiles-outside");
  std::string root = fs::canonical(base_).string();
  fs::create_directories(base_ + "Inside/deep");
  fs::create_directory_symlink(outside, base_ + "out");
  fs::create_directory_symlink("Inside", base_ + "in");
  fs::create_symlink(outside + "not-there", base_ + "dangling");
  fs::create_directory_symlink("../..", base_ + "Inside/up");

  struct Case {
    std::string relative;
    std::string resolved;  // "" when refused
  };
  const Case cases[] = {
      {"Inside/a.txt", root + "/Inside/a.txt"},
      {"inside\\DEEP\\b.txt", root + "/Inside/deep/b.txt"},
      {"in/a.txt", root + "/Inside/a.txt"},  // a link that stays inside
      {"new/folder/c.txt", root + "/new/folder/c.txt"},
      {"./Inside//x", root + "/Inside/x"},
      {"out/a.txt", ""},
      {"out", ""},
      {"dangling", ""},
      {"Inside/up/x", ""},
      {"../x", ""},
      {"Inside/../../x", ""},
      {"/etc/passwd", ""},
      {"\\etc\\passwd", ""},
      {std::string("a\0b", 3), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kit::os::ResolveInsideFolder(base_, c.relative), c.resolved) << c.relative;
  }
  EXPECT_EQ(kit::os::ResolveInsideFolder(base_ + "missing", "a"), "");
  testsupport::RemoveScratchFolder(outside);
}

TEST_F(OsFilesTest, InsideFolderSeesThroughNamesAndLinks) {
  fs::create_directories(base_ + "a/b");
  fs::create_directory_symlink(base_ + "a/b", base_ + "link");
  EXPECT_TRUE(kit::os::IsInsideFolder(base_ + "a", base_ + "a/b/new"));
  EXPECT_TRUE(kit::os::IsInsideFolder(base_ + "a/", base_ + "A"));
  EXPECT_TRUE(kit::os::IsInsideFolder(base_ + "a", base_ + "link"));
  EXPECT_FALSE(kit::os::IsInsideFolder(base_ + "a/b", base_ + "a"));
  EXPECT_FALSE(kit::os::IsInsideFolder(base_ + "a", base_ + "ab"));
}

}  // namespace

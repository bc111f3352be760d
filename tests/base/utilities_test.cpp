/*
 * Checks helpers for text escapes, paths, encodings, widths, file moves, the clipboard and the
 * program's folder. Pure functions run over tables of input and expected result. Those that touch
 * files or the platform use a fixture, which switches to the headless backend, makes a scratch
 * folder and afterwards puts the working folder back, since creating a folder chain changes it.
 * Small helpers write, read and list files, so the tests judge what is really on disk.
 */
#include "base/utilities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "catalogue/message_catalog.h"
#include "platform/headless/headless.h"
#include "platform/os.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the file is complete before the next
// line uses it.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lists files and folders recursively with forward slashes, so one comparison also shows that
// nothing extra was created.
std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.insert(fs::relative(entry.path(), folder).generic_string());
  }
  return names;
}

class UtilitiesFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    kit::headless::UseHeadlessBackend();
    workingFolder_ = kit::os::GetWorkingFolder();
    base_ = testsupport::MakeScratchFolder("utilities");
  }
  void TearDown() override {
    // Restored first, so that the process does not stand in the folder about to be removed.
    kit::os::SetWorkingFolder(workingFolder_);
    testsupport::RemoveScratchFolder(base_);
  }
  std::string base_;

 private:
  std::string workingFolder_;
};

// An escape sequence: the escape byte, its length byte, the code number, its parameter bytes.
std::string Escape(int code, const std::string& parameters = "") {
  // The length byte counts itself, the code and the parameters: Escape(5, "A") is the bytes 1, 3,
  // 5 and 'A'.
  return std::string{'\x01', static_cast<char>(2 + parameters.size()), static_cast<char>(code)} +
         parameters;
}

TEST(FindSkippingEscapes, ShortPatternsNeverMatchInsideAnEscape) {
  // The second "A" is inside the escape.
  const std::string text = std::string("A") + Escape(5, "A") + "xA";
  // Positions: 'A' at 0, the escape from 1 to 4, 'x' at 5 and 'A' at 6. A search from 1 steps over
  // the whole escape and returns 6, not 4.
  EXPECT_EQ(FindSkippingEscapes(text, "A", 0), 0);
  EXPECT_EQ(FindSkippingEscapes(text, "A", 1), 6);
  EXPECT_EQ(FindSkippingEscapes(text, "xA", 0), 5);
  EXPECT_EQ(FindSkippingEscapes(text, Escape(5, "A").substr(2), 0), -1);
  // A pattern that starts with the escape byte finds the escape itself.
  EXPECT_EQ(FindSkippingEscapes(text, "\x01\x03", 0), 1);
  // Longer patterns are searched plainly, escapes included.
  EXPECT_EQ(FindSkippingEscapes(text, Escape(5, "A").substr(2) + "xA", 0), 3);
  EXPECT_EQ(FindSkippingEscapes(text, "", 0), -1);
  EXPECT_EQ(FindSkippingEscapes(text, "A", 100), -1);
  // An escape cut off by the end of the text does not lead the search past it.
  EXPECT_EQ(FindSkippingEscapes(std::string("ab\x01\x0F", 4), "z", 0), -1);
}

TEST(StripEscapeCodes, EachCodeLeavesItsPlainText) {
  // After code 9 the base stays, while the comma, the text after it and the bracket go. Escapes
  // inside the base are handled on their own: in the last case the comma belonging to code 5 is
  // passed over, "a" and "b" remain, ",c]" goes and "d" follows.
  const std::pair<std::string, std::string> cases[] = {
      {std::string("a") + Escape(1) + "b", "a\\b"},             // the literal backslash
      {Escape(9) + "base,ruby]tail", "basetail"},  // ruby: the base text stays
      {Escape(9) + "base]x", "base]x"},            // ruby without ",": the rest stays
      {std::string("x") + Escape(23) + "hidden]y", "xy"},       // code 23 drops its bracket
      {std::string("x") + Escape(34) + "hidden]y", "xy"},       // code 34 too
      {Escape(5, "\x07") + "z", "z"},              // any other code is dropped
      {"plain", "plain"},
      {"a\x01\x09", "a"},                                   // cut off at the end
      {Escape(9) + "a" + Escape(1) + ",b]c", "a\\c"},       // escapes inside the base text
      {Escape(9) + "a" + Escape(5, ",") + "b,c]d", "abd"},  // a "," inside an escape is no comma
  };
  for (const auto& [escaped, plain] : cases) {
    EXPECT_EQ(StripEscapeCodes(escaped), plain);
  }
}

TEST_F(UtilitiesFolderTest, CreateDirectoryChainCreatesEachFolderAndReturnsTheName) {
  EXPECT_EQ(CreateDirectoryChain("save\\slot/01.sav", base_), "01.sav");
  EXPECT_TRUE(fs::is_directory(base_ + "save/slot"));
  EXPECT_TRUE(fs::equivalent(kit::os::GetWorkingFolder(), base_));
  EXPECT_EQ(CreateDirectoryChain("x.txt", base_), "x.txt");
  EXPECT_EQ(NamesIn(base_), (std::set<std::string>{"save", "save/slot"}));
}

TEST_F(UtilitiesFolderTest, CreateDirectoryChainNeverCreatesAboveTheBase) {
  std::string inner = base_ + "game/";
  fs::create_directory(inner);
  // The ".." after "a" leads back to the inner folder and creates nothing. In the next call both
  // steps above the base are dropped, so "up" is made inside "game".
  EXPECT_EQ(CreateDirectoryChain("a/../b.txt", inner), "b.txt");
  EXPECT_EQ(CreateDirectoryChain("../../up/c.txt", inner), "c.txt");
  EXPECT_EQ(NamesIn(base_), (std::set<std::string>{"game", "game/a", "game/up"}));
}

// The spellings of one file share a key; other files do not.
TEST(FilePathKey, SpellingsOfOneFileShareTheirKey) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Keys ignore case, treat both slashes alike and fold repeated slashes, "." and "..". A step
  // above the start is kept in a relative path, so Picture/../../x.png equals ../x.png, but
  // dropped at the root, so /../g/x equals /g/x.
  for (const Case& c : {Case{"/g/Data/../shown.png", "/g/SHOWN.PNG", true},
                        Case{"/g/Data/..\\shown.png", "/g/Data/../shown.png", true},
                        Case{"/g//Save/./SaveData01.sav", "/g/save/savedata01.sav", true},
                        Case{"Picture/../../x.png", "../x.png", true},
                        Case{"/../g/x", "/g/x", true},
                        Case{"/g/a/x.png", "/g/b/x.png", false},
                        Case{"../x.png", "x.png", false},
                        Case{"/g/x.png", "/g/x.png2", false}}) {
    EXPECT_EQ(FilePathKey(c.a) == FilePathKey(c.b), c.same) << c.a << " / " << c.b;
  }
}

TEST(IsSafeRelativePath, RefusesNamesThatLeaveTheGameFolder) {
  // The elements are std::string so that one entry can carry its length and bring its zero byte to
  // the check. Two dots are refused even inside a name, as in "a..b".
  const std::string attacks[] = {
      "/etc/passwd",
      "\\Windows\\win.ini",
      "//server/share",
      "\\\\server\\share",
      "C:/x",
      "c:\\x",
      "a/../b",
      "a\\..\\b",
      "..",
      "../x",
      "..\\x",
      "a/..",
      "Save/../../x",
      "%TEMP%",
      "./a",
      ".\\a",
      "a.b/..",
      "a..b",
      std::string("a\0b", 3),
      "a\nb",
      "a\x1F.b",
      "a\x7F",
      "Save/\tx",
  };
  for (const std::string& path : attacks) {
    EXPECT_FALSE(IsSafeRelativePath(path, 0)) << path;
    EXPECT_FALSE(IsSafeRelativePath(path, 1)) << path;
  }
}

TEST(IsSafeRelativePath, AcceptsNamesInsideTheGameFolder) {
  // A leading dot is accepted when no slash follows it. An empty name passes too, so callers that
  // need a file must test for it.
  const std::string good[] = {
      "Save/file.txt", "Save\\file.txt", "file.txt", "日本語/セーブ.dat",
      "a/b/c.csv",     ".hidden",        "",
  };
  for (const std::string& path : good) {
    EXPECT_TRUE(IsSafeRelativePath(path, 1)) << path;
  }
}

// After the one allowed step the rest must itself be a relative name: "..//etc/passwd" leaves a
// rooted path and "../C:/x" leaves a drive.
TEST(IsSafeGamePath, AllowsOnlyOneLeadingStepUp) {
  EXPECT_TRUE(IsSafeGamePath("../Save/x.txt", 1));
  EXPECT_TRUE(IsSafeGamePath("..\\Save\\x.txt", 1));
  EXPECT_TRUE(IsSafeGamePath("Save/x.txt", 1));
  EXPECT_FALSE(IsSafeGamePath("../../x.txt", 1));
  EXPECT_FALSE(IsSafeGamePath("..//etc/passwd", 1));
  EXPECT_FALSE(IsSafeGamePath("../Save/../../x", 1));
  EXPECT_FALSE(IsSafeGamePath("../C:/x", 1));
  EXPECT_FALSE(IsSafeGamePath("/../x", 1));
}

TEST(IsInsideGameFolder, RefusesOnlyWhatLeavesTheFolder) {
  // Looser than IsSafeRelativePath, which refuses "./a" and "a..b". A step up passes only once and
  // at the very start: "BGM/../../a.ogg" is refused although it also ends one folder up, and so is
  // ".." with no name after it.
  const std::pair<std::string, bool> cases[] = {
      {"BGM/Field.ogg", true},
      {"SE\\回復50%.wav", true},  // "%" and "./" may stand in names of game data
      {"BGM/./a.ogg", true},
      {"../Sound/a.ogg", true},  // the one step from the data folder to the game folder
      {"..\\Sound\\a.ogg", true},
      {"a..b.ogg", true},
      {"", true},
      {"../../a.ogg", false},
      {"BGM/../../a.ogg", false},
      {"..", false},
      {"/etc/passwd", false},
      {"\\\\server\\share\\a.ogg", false},
      {"//server/a.ogg", false},
      {"C:/a.ogg", false},
      {"../C:/a.ogg", false},
      {"../../../etc/passwd", false},
      {"a\nb.ogg", false},
  };
  for (const auto& [path, inside] : cases) EXPECT_EQ(IsInsideGameFolder(path), inside) << path;
  EXPECT_FALSE(IsInsideGameFolder(std::string("a\0b.ogg", 7)));
}

TEST(EncodeBase64, MatchesTheStandardVectors) {
  // The last vector has bytes above 127 and a zero byte: FF FE 00 splits into the six-bit values
  // 63, 63, 56 and 0, which are "//4A".
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xFF\xFE\x00", 3), "//4A"},
  };
  for (const auto& [bytes, encoded] : vectors) {
    EXPECT_EQ(EncodeBase64(bytes.data(), bytes.size()), encoded);
  }
  EXPECT_EQ(EncodeBase64(nullptr, 0), "");
}

TEST(UrlEncode, KeepsFormCharactersAndEscapesTheRest) {
  // A space becomes "+", so a real "+" has to turn into "%2B" to stay distinct; "&" and "=" keep
  // their role as form separators.
  EXPECT_EQ(UrlEncode("a b&c"), "a+b&c");
  EXPECT_EQ(UrlEncode("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(UrlEncode("Az09&*-.=_"), "Az09&*-.=_");
  EXPECT_EQ(UrlEncode("/?#+~%"), "%2F%3F%23%2B%7E%25");
  EXPECT_EQ(UrlEncode(std::string("\n\0", 2)), "%0A%00");
}

TEST(ReplaceAll, NeverSearchesAReplacementAgain) {
  // The search goes on behind the inserted text. Searching inside it would never end, because each
  // "aa" contains "a" again.
  EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(ReplaceAll("a\\b\\c", "\\", "/"), "a/b/c");
  EXPECT_EQ(ReplaceAll("abab", "ab", ""), "");
  EXPECT_EQ(ReplaceAll("text", "", "x"), "text");
  EXPECT_EQ(ReplaceAllW(u"データ\\a", u"\\", u"/"), u"データ/a");
}

TEST(CountStringWidth, CountsHalfWidthUnits) {
  // Half-width counts 1 and full width 2, so "aあ" gives 3. The stray bytes and "a" are separate
  // literals because "\xFFa" would be read as one longer hex escape.
  const std::pair<std::string, int> cases[] = {
      {"aあ", 3},
      {"ｱ", 1},             // half-width katakana
      {"\xEF\xBD\xA6", 1},  // U+FF66, the first half-width form
      {"\xEF\xBF\x9F", 1},  // U+FFDF, the last
      {"\xEF\xBF\xA0", 2},  // U+FFE0 is full width again
      {"\na", 1},
      {"\xF0\x9F\x98\x80", 2},
      {"\x80\xC0\xFF"
       "a\x7F",
       1},  // stray and control bytes count nothing
      {"", 0},
  };
  for (const auto& [text, width] : cases) {
    EXPECT_EQ(CountStringWidth(text), width) << text;
  }
}

TEST(ConvertChipNumber, MapsTheChipRanges) {
  // Numbers from 8 up move by 24 (8 to 32, 100 to 124), which leaves chips 8 to 31 for -11 to -34:
  // there the chip is -3 - number, so -20 gives 17. The negatives outside that range give 0.
  const std::pair<int, int> cases[] = {
      {8, 32},   {100, 124}, {5, 5},  {0, 0},   {7, 7},   {-11, 8},
      {-34, 31}, {-20, 17},  {-1, 0}, {-10, 0}, {-35, 0},
  };
  for (const auto& [number, chip] : cases) {
    EXPECT_EQ(ConvertChipNumber(number), chip) << number;
  }
}

TEST(IsMovieFile, KnowsTheMovieExtensionsInAnyCase) {
  EXPECT_TRUE(IsMovieFile("Movie/op.AVI"));
  EXPECT_TRUE(IsMovieFile("a.mp4"));
  EXPECT_TRUE(IsMovieFile("b.Mpg"));
  EXPECT_TRUE(IsMovieFile("c.ogv"));
  EXPECT_FALSE(IsMovieFile("d.ogg"));
  EXPECT_FALSE(IsMovieFile("mp4"));
  EXPECT_FALSE(IsMovieFile("e.mp4.txt"));
}

TEST_F(UtilitiesFolderTest, MoveFolderContentsMovesTreesAndReplacesFiles) {
  std::string source = base_ + "_NetDownloadData/";
  std::string target = base_ + "Game/";
  fs::create_directories(source + "Picture/Sub");
  fs::create_directories(target + "Picture");
  WriteFile(source + "a.txt", "new a");
  WriteFile(source + "Picture/Sub/p.png", "png");
  WriteFile(source + ".keep", "hidden");
  WriteFile(target + "a.txt", "old a");
  WriteFile(target + "Picture/q.png", "kept");

  EXPECT_TRUE(MoveFolderContents(source, target));
  EXPECT_EQ(ReadFile(target + "a.txt"), "new a");
  EXPECT_EQ(ReadFile(target + "Picture/Sub/p.png"), "png");
  EXPECT_EQ(ReadFile(target + "Picture/q.png"), "kept");
  // Emptied subfolders are gone from the source, while the file with a leading dot is neither
  // moved nor deleted.
  EXPECT_EQ(NamesIn(source), std::set<std::string>{".keep"});
  EXPECT_FALSE(fs::exists(target + ".keep"));
}

TEST_F(UtilitiesFolderTest, MoveFolderContentsRefusesTheSameOrAnInnerFolder) {
  std::string folder = base_ + "data/";
  fs::create_directories(folder + "inner");
  WriteFile(folder + "f.txt", "f");
  std::set<std::string> before = NamesIn(base_);
  EXPECT_FALSE(MoveFolderContents(folder, folder));
  EXPECT_FALSE(MoveFolderContents(folder, base_ + "DATA"));  // the same folder by case
  EXPECT_FALSE(MoveFolderContents(folder, base_ + "data/./"));
  EXPECT_FALSE(MoveFolderContents(folder, folder + "inner/"));
  EXPECT_FALSE(MoveFolderContents(base_ + "missing/", folder));
  // The listing covers the whole base, so a refused call may not leave a new "DATA" or "missing"
  // folder either.
  EXPECT_EQ(NamesIn(base_), before);
  EXPECT_EQ(ReadFile(folder + "f.txt"), "f");
}

// Unlike "DATA" in the test above, both spellings exist here as separate folders, so the move goes
// ahead. The test needs a case-sensitive file system: where both names are one folder, the last
// two checks cannot both hold.
TEST_F(UtilitiesFolderTest, MoveFolderContentsTellsFoldersApartThatDifferOnlyInCase) {
  fs::create_directories(base_ + "pack");
  fs::create_directories(base_ + "PACK");
  WriteFile(base_ + "pack/f.txt", "f");
  EXPECT_TRUE(MoveFolderContents(base_ + "pack", base_ + "PACK"));
  EXPECT_EQ(ReadFile(base_ + "PACK/f.txt"), "f");
  EXPECT_FALSE(fs::exists(base_ + "pack/f.txt"));
}

TEST_F(UtilitiesFolderTest, WriteTextFileWritesUpToTheTerminatorOrReports) {
  std::string path = base_ + "DebugLog.txt";
  // The explicit length 13 keeps the zero byte and "rest" in the string; only the 8 bytes before
  // the zero reach the file.
  EXPECT_TRUE(WriteTextFile(std::string("log\nline\0rest", 13), path));
  EXPECT_EQ(ReadFile(path), "log\nline");

  kit::os::ClearRecordedMessageBoxes();
  std::string unwritable = base_ + "no-such-folder/DebugLog.txt";
  EXPECT_FALSE(WriteTextFile("x", unwritable));
  const auto& boxes = kit::os::RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, GetLocalizedText("書き込みエラー"));
  EXPECT_NE(boxes[0].text.find(unwritable), std::string::npos);
  // A lookup returns this text for an unknown key, so its absence shows that the message was found
  // in the catalogue.
  EXPECT_EQ(boxes[0].text.find("<ERROR STRING>"), std::string::npos);
}

TEST_F(UtilitiesFolderTest, ClipboardTakesTextAndRefusesEmptyText) {
  EXPECT_FALSE(SetClipboardText(""));
  EXPECT_TRUE(SetClipboardText("コピー\r\nline"));
  EXPECT_EQ(GetClipboardText(), u"コピー\r\nline");
}

TEST_F(UtilitiesFolderTest, ExeFolderUsesSlashesAndHoldsTheProgram) {
  std::string folder = GetExeFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(folder.find('\\'), std::string::npos);
  EXPECT_TRUE(fs::exists(folder + "test_base"));
  // UTF-8 bytes and wide units are equal in number only for an ASCII path, so the test program
  // must lie in such a folder.
  EXPECT_EQ(GetExeFolderW().size(), folder.size());
}

}  // namespace

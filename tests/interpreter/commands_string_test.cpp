/*
 * Runs the string operation command through the interpreter: a test builds a short script, plays a
 * frame and then looks at the destination variable, the files on disk and the recorded reports.
 * The fixture gives a scratch game folder, points ExeFolder at it and sets the data to UTF-8,
 * because the results depend on these globals, and it puts them back afterwards. File and query
 * tests mostly go through one helper that first fills the destination with a marker, so a command
 * that stores nothing can be told from one that stores an empty text. Two worlds derived from the
 * fake one answer lookups or hand text entry to the kit. A test that installs such a local world
 * must give the harness's world back before it returns.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/game_folders.h"
#include "base/load_buffer.h"
#include "data/archive_file_layer.h"
#include "data/basic_data.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/variable_store.h"
#include "platform/file.h"
#include "platform/font.h"
#include "platform/headless/headless.h"
#include "screen/font_set.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"
#include "tests/support/archive_writer.h"
#include "tests/support/audio_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/interpreter_harness.h"
#include "tests/support/test_paths.h"

namespace {

using testsupport::EventScript;
using testsupport::StringOp;
using testsupport::StringSource;
namespace flag = testsupport::string_flag;
namespace fs = std::filesystem;

// Scripts name variables by number: 2000000 plus an index is a numeric variable, 3000000 plus an
// index a string variable. A numeric variable can hold such a number itself, which is how the
// indirect cases work.
constexpr int32_t V0 = 2000000;
constexpr int32_t V1 = 2000001;
constexpr int32_t S0 = 3000000;
constexpr int32_t S1 = 3000001;
constexpr int32_t S2 = 3000002;

std::string ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  return kit::ReadWholeFile(path, bytes) ? std::string(bytes.begin(), bytes.end()) : "<none>";
}

class StringOperationTest : public ::testing::Test {
 protected:
  // The destinations V0 and V1 are numeric variables, so their bank gets its size before a script
  // runs.
  void SetUp() override {
    harness.SizeNumericBank(0, 100);
    folder_ = testsupport::MakeScratchFolder("string-op");
    // The game folder lies one level below the scratch folder. A path with ".." therefore still
    // ends inside the scratch folder, and whatever a test puts there is removed with it.
    game_ = folder_ + "game/";
    fs::create_directories(game_);
    savedExeFolder_ = ExeFolder;
    ExeFolder = game_;
    savedUtf8_ = TheBasicData.Utf8Flag;
    TheBasicData.Utf8Flag = 1;
    savedCharacterSet_ = CharacterSetIndex;
    CharacterSetIndex = 0;
    // Saved but not set here: the tests that depend on a data version fill these settings
    // themselves.
    savedSettings16_ = TheBasicData.Settings16;
  }
  // gtest runs this after a failed ASSERT too, so the flags raised by a test that stopped early
  // don't reach the next one.
  void TearDown() override {
    ExeFolder = savedExeFolder_;
    TheBasicData.Utf8Flag = savedUtf8_;
    CharacterSetIndex = savedCharacterSet_;
    TheBasicData.Settings16 = savedSettings16_;
    TestPlayFlag = 0;
    TextEntryActive = 0;
    testsupport::RemoveScratchFolder(folder_);
  }
  // One frame is enough for commands that finish at once. A keyboard entry stays open after it,
  // and the tests then run further frames themselves.
  void Run(const EventScript& script) {
    harness.Main().StartCommands(script.AsRead(), -1, -1);
    harness.RunFrame();
  }
  // The name is relative to the game folder, and parent folders are made as needed. The return
  // type has to be void because ASSERT_TRUE leaves the function with a plain return.
  void Write(const std::string& name, const std::string& bytes) {
    fs::create_directories(fs::path(game_ + name).parent_path());
    ASSERT_TRUE(testsupport::WriteBytesToFile(
        game_ + name, std::vector<uint8_t>(bytes.begin(), bytes.end())));
  }
  // Runs one operation on a literal source into S0 and gives S0.
  std::string Literal(StringOp operation, const std::string& text, int32_t mode = -1) {
    // A result of "<unchanged>" then means that the command left the destination alone.
    TheVariableStore.SetString(S0, "<unchanged>");
    Run(EventScript().StringOperation(S0, StringSource::Literal, operation, 0, text, "", 0, mode));
    return harness.Str(S0);
  }
  // Returned by reference so that a test can clear the list between steps. It belongs to
  // harness.world, so it doesn't show what another installed world records.
  std::vector<testsupport::RecordedReport>& Reports() { return harness.world.Reports; }

  testsupport::InterpreterHarness harness;
  std::string folder_, game_;

 private:
  std::string savedExeFolder_;
  int savedUtf8_ = 0;
  int savedCharacterSet_ = 0;
  std::vector<int16_t> savedSettings16_;
};

// S1 is the source and S0 the destination. The variant flag gives an operation a second meaning:
// Append then cuts the last character off the source, and Assign then drops the control codes
// while copying.
TEST_F(StringOperationTest, OperationsOnASourceVariable) {
  struct Case {
    const char* name;
    StringOp operation;
    int32_t flags;
    // For the remove, replace and part operations the destination is the text worked on and the
    // source is what to look for. Replacing "a" by "aa" in "aaa" gives six letters: the search
    // resumes behind the inserted text, as it would otherwise find its own insertion again and
    // never end.
    std::string destination, source, replacement;
    // The cuts move text from source to destination, so the source is checked as well. A cut line
    // takes its whole break along: "a\r\nb" leaves "b". A cut character is "あ" with its three
    // bytes, or a complete code such as 01 02 01.
    std::string expected, sourceAfter;
  } cases[] = {
      {"assign", StringOp::Assign, 0, "d", "abc", "", "abc", "abc"},
      {"append", StringOp::Append, 0, "d", "abc", "", "dabc", "abc"},
      {"first line", StringOp::FirstLine, 0, "d", "a\r\nb", "", "a", "a\r\nb"},
      {"cut first line", StringOp::CutFirstLine, 0, "d", "a\r\nb", "", "a", "b"},
      {"cut the only line", StringOp::CutFirstLine, 0, "d", "ab", "", "ab", ""},
      {"cut first character", StringOp::CutFirstCharacter, 0, "d", "あいう", "", "あ", "いう"},
      {"cut an escape", StringOp::CutFirstCharacter, 0, "d", "\x01\x02\x01z", "", "\x01\x02\x01",
       "z"},
      {"cut from nothing", StringOp::CutFirstCharacter, 0, "d", "", "", "", ""},
      {"cut last character", StringOp::Append, flag::kVariant, "d", "abあ", "", "あ", "ab"},
      {"strip codes", StringOp::Assign, flag::kVariant, "d", "a\x01\x02\x05z", "", "az",
       "a\x01\x02\x05z"},
      {"remove all", StringOp::RemoveAll, 0, "a-b-c", "-", "", "abc", "-"},
      {"replace all", StringOp::ReplaceAll, 0, "a-b-c", "-", "+=", "a+=b+=c", "-"},
      {"replace goes on after the insertion", StringOp::ReplaceAll, 0, "aaa", "a", "aa",
       "aaaaaa", "a"},
      {"part before", StringOp::PartBefore, 0, "key=value", "=", "", "key", "="},
      {"part after", StringOp::PartAfter, 0, "key=value", "=\r", "", "value", "=\r"},
      {"part before nothing found", StringOp::PartBefore, 0, "abc", "x", "", "<<NotFound>>",
       "x"},
      {"part after nothing found", StringOp::PartAfter, 0, "abc", "x", "", "<<NotFound>>", "x"},
  };
  // Both variables are filled anew for each row, since a cut in one row would otherwise change the
  // source of the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TheVariableStore.SetString(S0, c.destination);
    TheVariableStore.SetString(S1, c.source);
    Run(EventScript().StringOperation(S0, StringSource::Operand, c.operation, S1, "",
                                      c.replacement, c.flags));
    EXPECT_EQ(harness.Str(S0), c.expected);
    EXPECT_EQ(harness.Str(S1), c.sourceAfter);
  }
  // Even the rows that find nothing answer with "<<NotFound>>" alone and report nothing.
  EXPECT_TRUE(Reports().empty());
}

TEST_F(StringOperationTest, AByteThatStartsNoCharacterIsReportedAndCutAlone) {
  // In UTF-8, 0x80 can only continue a character. Taking this one byte keeps a script that cuts in
  // a loop moving forward, and "xy" stays whole.
  TheVariableStore.SetString(S1, "\x80xy");
  Run(EventScript().StringOperation(S0, StringSource::Operand, StringOp::CutFirstCharacter, S1));
  EXPECT_EQ(harness.Str(S0), "\x80");
  EXPECT_EQ(harness.Str(S1), "xy");
  ASSERT_EQ(Reports().size(), 1u);
  // The report shows the text as it was before the cut.
  EXPECT_EQ(Reports()[0].line2, "\x80xy");
  // rfind with start position 0 is a test for a prefix. The place named after the bracket isn't
  // compared.
  EXPECT_EQ(Reports()[0].line3.rfind("処理地点:【", 0), 0u);
}

TEST_F(StringOperationTest, SourcesDestinationsAndTheIntegerResult) {
  TheVariableStore.SetString(S2, "x\ny");
  harness.SetVar(V0, S2);  // V0 holds the number of S2
  // A numeric destination takes the number at the start of the text, so "12abc" gives 12. The
  // Empty source disregards the text passed with it.
  Run(EventScript()
          .StringOperation(S0, StringSource::Indirect, StringOp::CutFirstLine, V0)
          .StringOperation(V1, StringSource::Literal, StringOp::Assign, 0, "12abc")
          .StringOperation(S1, StringSource::Empty, StringOp::Assign, 0, "ignored"));
  EXPECT_EQ(harness.Str(S0), "x");
  EXPECT_EQ(harness.Str(S2), "y");  // the rest went back to the variable V0 names
  EXPECT_EQ(harness.Var(V1), 12);
  EXPECT_EQ(harness.Str(S1), "");

  // An indirect destination.
  harness.SetVar(V0, S1);
  // V0 now holds 3000001, so with the flag set the text lands in S1.
  Run(EventScript().StringOperation(V0, StringSource::Literal, StringOp::Assign, 0, "via",
                                    "", flag::kDestinationIndirect));
  EXPECT_EQ(harness.Str(S1), "via");
}

TEST_F(StringOperationTest, ReadingTextFiles) {
  Write("text/a.txt", "line1\r\nline2");
  Write("text/bom.txt", "\xEF\xBB\xBFwith bom");
  Write("text/sjis.txt", "\x82\xA0\x82\xA2");  // あい in code page 932
  EXPECT_EQ(Literal(StringOp::Query, "text/a.txt"), "line1\nline2");  // the expansion drops CR
  // A backslash works as a folder separator, and the three mark bytes at the start of the file
  // don't become part of the text.
  EXPECT_EQ(Literal(StringOp::Query, "text\\bom.txt"), "with bom");
  EXPECT_EQ(Literal(StringOp::Query, "text/missing.txt"), "<NoFile>");
  // An unknown keyword gets the same answer as a missing file.
  EXPECT_EQ(Literal(StringOp::Query, "<<NO_SUCH_KEYWORD>>"), "<NoFile>");
  // The mode decides about conversion: 0 turns the four code page bytes into "あい" in UTF-8, while
  // 1 passes them on as they are.
  EXPECT_EQ(Literal(StringOp::Query, "text/sjis.txt", 0), "あい");
  EXPECT_EQ(Literal(StringOp::Query, "text/sjis.txt", 1), "\x82\xA0\x82\xA2");
  EXPECT_EQ(Literal(StringOp::Query, "text/a.txt", 2), "line1\nline2");
  // A game whose data is not UTF-8 always converts.
  TheBasicData.Utf8Flag = 0;
  EXPECT_EQ(Literal(StringOp::Query, "text/sjis.txt", 1), "あい");
  EXPECT_TRUE(Reports().empty());
}

TEST_F(StringOperationTest, WritingTextFiles) {
  // For WriteFile the destination variable supplies the text and the literal supplies the path, so
  // S0 has to come out unchanged.
  TheVariableStore.SetString(S0, "a\nb\r\nあ");
  Run(EventScript()
          .StringOperation(S0, StringSource::Literal, StringOp::WriteFile, 0, "out/sub/x.txt", "",
                           0, 1)
          .StringOperation(S0, StringSource::Literal, StringOp::WriteFile, 0, "plain.txt"));
  // Each \n is written as \r\n whether or not a \r stands before it, which is why "b\r\n" becomes
  // "b\r\r\n". Mode 1 adds the UTF-8 mark in front. The literal is in two pieces because the "a"
  // would otherwise be read as another digit of \xBF.
  EXPECT_EQ(ReadFile(game_ + "out/sub/x.txt"), "\xEF\xBB\xBF" "a\r\nb\r\r\nあ");
  EXPECT_EQ(ReadFile(game_ + "plain.txt"), "a\r\nb\r\r\nあ");
  EXPECT_EQ(harness.Str(S0), "a\nb\r\nあ");

  // A game whose data is not UTF-8 writes its code page.
  TheBasicData.Utf8Flag = 0;
  TheVariableStore.SetString(S0, "あい");
  Run(EventScript().StringOperation(S0, StringSource::Literal, StringOp::WriteFile, 0, "sj.txt"));
  EXPECT_EQ(ReadFile(game_ + "sj.txt"), "\x82\xA0\x82\xA2");

  // Database files inside a BasicData folder are refused before any folder is made.
  Run(EventScript().StringOperation(S0, StringSource::Literal, StringOp::WriteFile, 0,
                                    "new/BasicData/x.dat"));
  EXPECT_FALSE(fs::exists(game_ + "new"));
  // The count of one also shows that the three successful writes before it reported nothing.
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].line1,
            "【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。");
  EXPECT_EQ(Reports()[0].line2, "new/BasicData/x.dat");

  // A failed write is reported.
  Reports().clear();
  // A folder that already has the requested name makes opening the file fail.
  fs::create_directories(game_ + "taken");
  Run(EventScript().StringOperation(S0, StringSource::Literal, StringOp::WriteFile, 0, "taken"));
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].line1, "【テキスト出力】 ファイルを出力できませんでした。");

  // An empty path is reported in test play only.
  Reports().clear();
  Run(EventScript().StringOperation(S0, StringSource::Literal, StringOp::WriteFile, 0, ""));
  EXPECT_TRUE(Reports().empty());
  TestPlayFlag = 1;
  Run(EventScript().StringOperation(S0, StringSource::Literal, StringOp::WriteFile, 0, ""));
  EXPECT_EQ(Reports().size(), 1u);
}

// Four operations share the same path rule. A refusal must leave the destination, the files
// outside and the folder outside as they were.
TEST_F(StringOperationTest, PathsOutsideTheGameFolderAreRefused) {
  Write("../outside/secret.txt", "secret");
  // The link makes "link/secret.txt" look like a path inside the game folder by its text alone.
  // Refusing it takes following the link.
  fs::create_symlink(folder_ + "outside", game_ + "link");
  // The list mixes steps to the parent, absolute paths with either slash, names with a colon, and
  // the link used as a folder, as the place for a new file and as the target itself.
  const char* attacks[] = {"../outside/secret.txt", "/etc/hostname", "\\etc\\hostname",
                           "C:/x.txt", "a:b.txt", "text/../../outside/secret.txt", "..",
                           "link/secret.txt", "link/new.txt", "link"};
  for (StringOp operation :
       {StringOp::Query, StringOp::WriteFile, StringOp::ListFolder, StringOp::Base64}) {
    for (const char* path : attacks) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(operation) << " " << path);
      // For three of the operations this is the value a result would replace. For WriteFile it is
      // the text that would be written, so the files are checked after the loop.
      TheVariableStore.SetString(S0, "kept");
      Run(EventScript().StringOperation(S0, StringSource::Literal, operation, 0, path));
      EXPECT_EQ(harness.Str(S0), "kept");
    }
  }
  EXPECT_FALSE(fs::exists(folder_ + "outside/new.txt"));
  EXPECT_EQ(ReadFile(folder_ + "outside/secret.txt"), "secret");
  // The file is there, but the existence query answers as if it were not.
  EXPECT_EQ(Literal(StringOp::Query, "<<GET_FILE_EXIST>>link/secret.txt"), "0");

  // In test play the refusal of a read is reported.
  TestPlayFlag = 1;
  // The loop says nothing about reports, so the list is emptied before one is counted.
  Reports().clear();
  Literal(StringOp::Query, "/etc/hostname");
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].line1,
            "[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。");
}

TEST_F(StringOperationTest, FolderListingAndBase64) {
  // Written in the order b, a, so the expected listing shows that names are sorted and not given
  // in order of creation. The folder "sub" is listed like a file, and no line break follows the
  // last name.
  Write("list/b.txt", "");
  Write("list/a.txt", "abc");
  fs::create_directories(game_ + "list/sub");
  EXPECT_EQ(Literal(StringOp::ListFolder, "list"), "a.txt\nb.txt\nsub");
  EXPECT_EQ(Literal(StringOp::ListFolder, "list/a.txt"), "<<ERROR>>");
  // The three bytes of "abc" make exactly four Base64 digits, so no padding follows.
  EXPECT_EQ(Literal(StringOp::Base64, "list/a.txt"), "YWJj");
  EXPECT_EQ(Literal(StringOp::Base64, "list/none.txt"), "<NoFile>");
  EXPECT_TRUE(Reports().empty());
  // A missing folder is reported outside test play as well, and the destination keeps its marker.
  // That differs from a file given as folder, which answers with a text and no report.
  EXPECT_EQ(Literal(StringOp::ListFolder, "missing"), "<unchanged>");
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].line1, "【文字列操作】指定されたフォルダが存在しません。");
  EXPECT_EQ(Reports()[0].line2, "missing");
}

// Knows picture 4, tileset 1 and the graphics of events 2 and 3. The picture and tileset lookups
// fill in a name even when they return false, so a caller that ignored the result would show that
// name instead of "<<NotFound>>".
class QueryWorld : public testsupport::FakeWorld {
 public:
  std::vector<std::string> Names;
  // The index is the position in Events, not an event's id, so Names needs an entry for each
  // event.
  std::string MapEventName(int index) override { return Names[index]; }
  bool PictureFileName(int32_t picture, std::string& name) override {
    name = "pic" + std::to_string(picture) + ".png";
    return picture == 4;
  }
  bool TilesetChipFileName(int32_t tileset, std::string& name) override {
    name = "chips.png";
    return tileset == 1;
  }
  bool MapEventGraphic(int32_t id, int32_t& number, std::string& name,
                       std::vector<std::string>& subGraphics) override {
    // Event 2 has a tile number and no file name, which makes the query answer "<TILE>37" for
    // number 5. Event 3 has a file name, and its extra graphics follow on lines of their own.
    if (id == 2) number = 5;
    if (id == 3) {
      name = "hero.png";
      subGraphics = {"a.png", "b.png"};
    }
    return id == 2 || id == 3;
  }
};

TEST_F(StringOperationTest, Queries) {
  QueryWorld world;
  // Two events share the id 3 on purpose: looking up the name of 3 gives "chest 2", the later one.
  world.Events = {{2}, {3}, {3}};
  world.Names = {"door", "chest", "chest 2"};
  SetInterpreterWorld(&world);
  harness.SetCommonEvents({{}, {}});
  CommonEvents[1].Name = "shop";
  // Common events are found by name through an index, which doesn't know "shop" until it is
  // rebuilt after the renaming.
  RebuildCommonEventIndexByName();
  Write("Data/a.wav", std::string());
  std::vector<uint8_t> wav =
      testsupport::WriteWav(testsupport::ConstantSignal(0.1f, 24000));  // 0.5 s
  ASSERT_TRUE(testsupport::WriteBytesToFile(game_ + "se.wav", wav));
  testsupport::MidiFileBuilder song(480);
  // With 480 ticks to a quarter note, 960 ticks are two beats, and at 120 beats a minute these
  // last 1000 ms.
  song.Tempo(0, 120).Note(0, 0, 60, 100, 960);  // one second
  ASSERT_TRUE(testsupport::WriteBytesToFile(game_ + "song.mid", song.Build()));
  // "packed.txt" exists only inside Data.kuvo, so the answer "1" for "Data/packed.txt" has to come
  // from the archive and not from the Data folder.
  testsupport::ArchiveWriter archive;
  archive.AddFile("packed.txt", {'p'});
  ASSERT_TRUE(archive.WriteTo(game_ + "Data.kuvo"));
  SetArchiveExtension("kuvo");
  SetArchiveAccessEnabled(true);

  struct Case {
    const char* query;
    // Durations are in milliseconds, with -1 for a missing file. In the width count a and b give 1
    // each, the line break 0, "あ" 2 and the backslash 1, together 5.
    const char* expected;
  } cases[] = {
      {"<<GET_SOUNDTIME>>se.wav", "500"},
      {"<<GET_SOUNDTIME>>song.mid", "1000"},
      {"<<GET_SOUNDTIME>>none.ogg", "-1"},
      {"<<GET_FILE_EXIST>>se.wav", "1"},
      {"<<GET_FILE_EXIST>>Data/packed.txt", "1"},
      {"<<GET_FILE_EXIST>>Data/none.txt", "0"},
      {"<<GET_MAPEVENT_ID_FROM_NAME>>chest", "3"},
      {"<<GET_MAPEVENT_ID_FROM_NAME>>none", "-1"},
      {"<<GET_MAPEVENT_NAME_FROM_ID>>3", "chest 2"},
      {"<<GET_MAPEVENT_NAME_FROM_ID>>9", "<<NotFound>>"},
      {"<<GET_COMMONEVENT_ID_FROM_NAME>>shop", "1"},
      {"<<GET_COMMONEVENT_ID_FROM_NAME>>none", "-1"},
      {"<<GET_FILENAME_FROM_PICTURE>>4", "pic4.png"},
      {"<<GET_FILENAME_FROM_PICTURE>>5", "<<NotFound>>"},
      {"<<GET_TILE_FILENAME>>1", "chips.png"},
      {"<<GET_MAPEV_FILENAME>>2", "<TILE>37"},
      {"<<GET_MAPEV_FILENAME>>3", "hero.png\na.png\nb.png"},
      {"<<GET_MAPEV_FILENAME>>4", "<<NotFound>>"},
      {"<<GET_STRING_WIDTH_COUNT>>ab\r\nあ\\", "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(Literal(StringOp::Query, c.query), c.expected);
  }
  // The archive lies in the scratch folder, so it is closed before that folder is removed. Later
  // tests then read plain files again.
  TheArchiveFileLayer().CloseAllArchives();
  SetArchiveAccessEnabled(false);
  SetInterpreterWorld(&harness.world);
}

TEST_F(StringOperationTest, KeyboardEntry) {
  testsupport::FakeWorld& world = harness.world;
  TheBasicData.Settings16.assign(BasicData::kSetting16Count, 0);
  TheBasicData.Settings16[BasicData::kSetting16DataVersion] = 200;
  TheVariableStore.SetString(S0, "a\x01\x02\x01" "b");
  // Older data counts characters: the length is taken one and a half times.
  Run(EventScript()
          .StringOperation(S0, StringSource::Keyboard, StringOp::Append, 10, "", "",
                           flag::kCancelAllowed | flag::kStartWithDestination)
          .StringOperation(S1, StringSource::Keyboard, StringOp::Assign, 2));
  ASSERT_EQ(world.OpenedEntries.size(), 1u);
  // At data version 200 the length 10 becomes 10 * 3 / 2 = 15.
  EXPECT_EQ(world.OpenedEntries[0].MaxLength, 15);
  EXPECT_TRUE(world.OpenedEntries[0].CancelAllowed);
  // The code 01 02 01 stands in the variable for a backslash, and the player gets to edit the
  // plain character.
  EXPECT_EQ(world.OpenedEntries[0].InitialText, "a\\b");
  EXPECT_EQ(TextEntryActive, 1);
  EXPECT_EQ(harness.Str(S0), "");  // emptied at once; the typed text comes at the end
  EXPECT_EQ(harness.Main().Line, 1);  // the second entry waits

  // Cancelled: the destination gets back its text; the second entry opens.
  world.EntryState = 2;
  harness.RunFrame();
  EXPECT_EQ(harness.Str(S0), "a\x01\x02\x01" "b");
  // One frame both ends the cancelled entry and goes on to the next command, which opens its own.
  ASSERT_EQ(world.OpenedEntries.size(), 2u);
  // One and a half times 2 would be 3, yet the entry opens with 4, so a length this short doesn't
  // follow from the factor alone.
  EXPECT_EQ(world.OpenedEntries[1].MaxLength, 4);
  EXPECT_FALSE(world.OpenedEntries[1].CancelAllowed);

  // Typed and confirmed; a game of version 230 with UTF-8 data counts bytes as given.
  TheBasicData.Settings16[BasicData::kSetting16DataVersion] = 230;
  // Set back before the next script starts, or its entry would count as cancelled when the state
  // is first asked for.
  world.EntryState = 0;
  Run(EventScript().StringOperation(S2, StringSource::Keyboard, StringOp::Assign, 40));
  EXPECT_EQ(world.OpenedEntries.back().MaxLength, 40);
  world.EntryText = "Alex";
  world.EntryState = 1;
  harness.RunFrame();
  EXPECT_EQ(harness.Str(S2), "Alex");
  EXPECT_EQ(TextEntryActive, 0);
  EXPECT_EQ(TheSystemState.TextEntryState, 0);
}

// The scripted world with the kit's own text entry, as the default world has it.
class KitEntryWorld : public testsupport::FakeWorld {
 public:
  // Calling InterpreterWorld by name passes over the scripted answers of FakeWorld. The four
  // overrides belong together, since the handle made here is what the other three receive.
  int32_t CreateTextEntry(int32_t length, bool cancel, const std::string& text) override {
    return InterpreterWorld::CreateTextEntry(length, cancel, text);
  }
  int TextEntryState(int32_t handle) override { return InterpreterWorld::TextEntryState(handle); }
  std::string TextEntryText(int32_t handle) override {
    return InterpreterWorld::TextEntryText(handle);
  }
  void DeleteTextEntry(int32_t handle) override { InterpreterWorld::DeleteTextEntry(handle); }
};

TEST_F(StringOperationTest, TheKitEntryIsTypedAndConfirmed) {
  KitEntryWorld world;
  SetInterpreterWorld(&world);
  TheBasicData.Settings16.assign(BasicData::kSetting16Count, 0);
  TheBasicData.Settings16[BasicData::kSetting16DataVersion] = 230;
  // "Hero" fills four of the six bytes, which leaves room for two more. At version 230 with UTF-8
  // data the length counts bytes and isn't enlarged.
  TheVariableStore.SetString(S0, "Hero");
  Run(EventScript().StringOperation(S0, StringSource::Keyboard, StringOp::Assign, 6, "", "",
                                    flag::kStartWithDestination));
  kit::headless::TypeText("ic!!");  // only "ic" fits the six bytes
  harness.RunFrame();
  // Typing alone stores nothing: the destination stays empty until Enter confirms the entry.
  EXPECT_EQ(harness.Str(S0), "");
  kit::headless::PressTextInputKey(kit::TextInputKey::Enter);
  harness.RunFrame();
  EXPECT_EQ(harness.Str(S0), "Heroic");
  EXPECT_EQ(TextEntryActive, 0);
  SetInterpreterWorld(&harness.world);
}

// The box draws with the kit's default font: the text size at the window's scale, the entry face
// the game chose while its request stands, else the game's own face.
TEST_F(StringOperationTest, TheEntryBoxTakesTheGamesTextSizeAndFace) {
  const SystemState savedSystem = TheSystemState;
  const std::string savedFallback = TheFontSet.FallbackFace;
  const int savedMagnification = Magnification;
  TheFontSet.FallbackFace = "DejaVu Sans";
  TheSystemState.MessageTextSize = 14;
  TheSystemState.FontThickness = 5;
  TheSystemState.TextEntryFontFace = "IPAGothic";
  // At scale 2 the text size 14 becomes 28, the size the comparison font below is made with.
  Magnification = 2;
  const std::string sample = "Wide name 123";
  // Measures the sample in a font built with the expected settings and frees the handle again, so
  // the default font isn't involved.
  auto widthWith = [&](const std::string& face) {
    int font = kit::CreateFontHandle(face, 28, 5, 2);
    int width = kit::GetTextWidthWithFont(sample.c_str(), -1, font);
    kit::DeleteFontHandle(font);
    return width;
  };
  // If either face were missing, both names might give the same font, and the comparison below
  // would pass without proving anything.
  ASSERT_NE(widthWith("DejaVu Sans"), widthWith("IPAGothic")) << "the faces must differ";
  for (int32_t requested : {0, 1}) {
    SCOPED_TRACE(requested);
    // Slot 4 is the request for the entry's own face: 0 leaves the fallback face in force, 1
    // selects TextEntryFontFace.
    TheSystemState.FontOverrideFlags[4] = requested;
    Run(EventScript().StringOperation(S0, StringSource::Keyboard, StringOp::Assign, 8));
    // The plain width is measured with the kit's default font, so it tells which face and size the
    // opened entry has set.
    EXPECT_EQ(kit::GetTextWidthPlain(sample), widthWith(requested ? "IPAGothic" : "DejaVu Sans"));
    // Cancelling ends the entry so that the next pass opens a new one. The state then returns to 0
    // to keep that one open.
    harness.world.EntryState = 2;
    harness.RunFrame();
    harness.world.EntryState = 0;
  }
  Magnification = savedMagnification;
  TheFontSet.FallbackFace = savedFallback;
  TheSystemState = savedSystem;
}

}  // namespace

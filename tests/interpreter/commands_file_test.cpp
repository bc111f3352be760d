// The file, restart and extended commands on a scratch game folder: folders, copies and
// deletes, the names refused, screenshots decoded again, the extra wait, the image-chip map
// setting, the restart requests, and the text-entry box drawn in the System DB's colours.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/game_folders.h"
#include "base/process_globals.h"
#include "data/database.h"
#include "platform/draw.h"
#include "platform/file.h"
#include "platform/image.h"
#include "platform/surface.h"
#include "platform/text_input.h"
#include "state/engine_state.h"
#include "state/system_state.h"
#include "tests/support/command_layouts.h"
#include "tests/support/interpreter_harness.h"
#include "tests/support/test_paths.h"

namespace {

using testsupport::EventScript;
namespace fs = std::filesystem;

// An argument of this size stands for a variable instead of a plain number: an extra wait of V0
// adds the value stored there. In a name, \v[1] reads V0 + 1.
constexpr int32_t V0 = 2000000;
// First report line expected for a path that leads out of the game folder; the second line is then
// the name as the script gave it.
const std::string kOutside =
    "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";

// Gives each test a scratch root with two neighbours, game/ and outside/, so that a path leaving
// the game folder has a real target whose survival can be checked. The folder and screen settings
// are process globals, hence the saving and restoring around each test.
class FileCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.SizeNumericBank(0, 10);
    root_ = testsupport::MakeScratchFolder("file-commands");
    game_ = root_ + "game/";
    fs::create_directories(game_);
    fs::create_directories(root_ + "outside");
    // Taken before the assignments below, since TearDown() puts these values back by index.
    saved_ = {ExeFolder, DataPrefix};
    savedScreen_ = {ScreenWidth, ScreenHeight, Magnification};
    // Names in the scripts are relative to this folder, so they resolve inside the scratch copy.
    ExeFolder = game_;
    DataPrefix = "Data/";
  }
  void TearDown() override {
    ExeFolder = saved_[0];
    DataPrefix = saved_[1];
    ScreenWidth = savedScreen_[0];
    ScreenHeight = savedScreen_[1];
    Magnification = savedScreen_[2];
    // The screenshot test loads its pictures again and does not delete them itself.
    kit::DeleteAllImages();
  }
  // Runs the script as common event 0. The entries of variables are written again on every call,
  // so a value changed by an earlier script does not carry over; reports do, unless the test
  // clears them.
  void Run(EventScript& script) {
    harness.SetCommonEvents({script.AsRead()});
    for (const auto& [number, value] : variables) harness.SetVar(number, value);
    harness.Main().StartCommonEventCommands(0, -1);
    // A fixed number of frames, not a wait for the end: whatever a test checks must have happened
    // by then, including six refused commands in one script.
    harness.RunFrames(6);
  }
  void Write(const std::string& path, const std::string& text) {
    // An output stream does not create folders, so the parents have to exist first.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string Read(const std::string& path) {
    std::vector<uint8_t> bytes;
    // An unreadable file gives a marker text, so it cannot pass for an empty one.
    return kit::ReadWholeFile(path, bytes) ? std::string(bytes.begin(), bytes.end()) : "<none>";
  }
  std::vector<testsupport::RecordedReport>& Reports() { return harness.world.Reports; }

  testsupport::InterpreterHarness harness;
  std::map<int32_t, int32_t> variables;
  std::string root_, game_;
  std::array<std::string, 2> saved_;
  // Width, height, magnification, in the order TearDown() reads them.
  std::array<int, 3> savedScreen_{};
};

TEST_F(FileCommandTest, FoldersCopiesAndDeletesInsideTheGame) {
  Write(game_ + "a.txt", "alpha");
  Write(game_ + "old.txt", "old");
  EventScript script;
  // Operations 1, 2 and 3 make a folder, copy and delete; extended 16 and 18 make a folder and
  // copy, with ">>" between source and destination. The delete comes last, so c.txt being gone at
  // the end covers only the delete, not the copy before it.
  script.FileOperation(1, "made")
      .FileOperation(2, "a.txt", "made/b.txt")
      .FileOperation(2, "a.txt", "old.txt")   // over an existing file
      .FileOperation(2, "a.txt", "a.txt")     // onto itself: nothing
      .Extended(16, "made\\v[0]")           // not expanded
      .Extended(18, "a.txt>>made/c.txt")
      .FileOperation(3, "made/c.txt");
  Run(script);
  EXPECT_TRUE(fs::is_directory(game_ + "made"));
  EXPECT_EQ(Read(game_ + "made/b.txt"), "alpha");
  EXPECT_EQ(Read(game_ + "old.txt"), "alpha");
  EXPECT_EQ(Read(game_ + "a.txt"), "alpha");
  // The backslash became a folder separator and v[0] stayed literal, so the folder is v[0] inside
  // made.
  EXPECT_TRUE(fs::is_directory(game_ + "made/v[0]"));
  EXPECT_FALSE(fs::exists(game_ + "made/c.txt"));
  EXPECT_TRUE(Reports().empty());
  // A copy must not leave a temporary file behind. Only the top level is listed, which is where
  // old.txt was overwritten.
  for (const auto& entry : fs::directory_iterator(game_)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos);
  }

  // A copy from a missing file, or onto a read-only file (named in another letter case), reports
  // and keeps the destination; 18 without ">>" reports.
  Write(game_ + "Locked.txt", "locked");
  // Without a write bit the file counts as read-only, even though the script spells its name in
  // capitals.
  fs::permissions(game_ + "Locked.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EventScript failing;
  failing.FileOperation(2, "missing.txt", "old.txt")
      .FileOperation(2, "a.txt", "LOCKED.txt")
      .Extended(18, "a.txt=>x.txt");
  Run(failing);
  // Stops the test here when the count is off, because the lines below index the list.
  ASSERT_EQ(Reports().size(), 3u);
  EXPECT_EQ(Reports()[0].line1, "ファイルのコピーに失敗しました。");
  EXPECT_EQ(Reports()[0].line2, "missing.txt => old.txt");
  EXPECT_EQ(Reports()[1].line1, "ファイルのコピーに失敗しました。");
  EXPECT_EQ(Reports()[1].line2, "a.txt => LOCKED.txt");
  EXPECT_EQ(Reports()[2].line1, "[Copy Error] Not found \">>\"");
  // Still the text from the first script: a copy whose source does not exist must leave its
  // destination as it was.
  EXPECT_EQ(Read(game_ + "old.txt"), "alpha");
  EXPECT_EQ(Read(game_ + "Locked.txt"), "locked");
  // Checks that the copy did not create a second file beside Locked.txt under the other spelling.
  EXPECT_FALSE(fs::exists(game_ + "LOCKED.txt"));
  fs::permissions(game_ + "Locked.txt", fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(FileCommandTest, NamesOutsideTheGameOrInItsDataAreRefused) {
  Write(root_ + "outside/x.txt", "keep");
  Write(game_ + "Data/BasicData/Game.dat", "keep");
  Write(game_ + "a.txt", "alpha");
  // Makes link/x.txt look like a name inside the game while it resolves to outside/x.txt.
  fs::create_symlink(root_ + "outside", game_ + "link");
  // The third name enters a, steps back to game, then up to the root and into outside, so looking
  // for a leading ".." would not be enough. The backslash forms must be refused like those with
  // slashes.
  const char* outside[] = {"/tmp/x.txt", "../outside/x.txt", "a/../../outside/x.txt",
                           "..\\outside\\x.txt", "\\outside", "C:\\x.txt", "link/x.txt"};
  for (const char* name : outside) {
    SCOPED_TRACE(name);
    // The harness lives through the whole loop, so the reports of the previous name have to go.
    Reports().clear();
    EventScript script;
    script.FileOperation(3, name)
        .FileOperation(2, "a.txt", name)
        .FileOperation(1, name)
        .Extended(16, name)
        .Extended(18, std::string("a.txt>>") + name)
        .Extended(17, name);
    Run(script);
    // One report per command: a refusal does not keep the later commands of the script from
    // running. Extended 17 reports here too, although it stays quiet about a folder that does not
    // exist.
    ASSERT_EQ(Reports().size(), 6u);
    for (const auto& report : Reports()) {
      EXPECT_EQ(report.line1, kOutside);
      EXPECT_EQ(report.line2, name);
    }
  }
  EXPECT_EQ(Read(root_ + "outside/x.txt"), "keep");
  EXPECT_EQ(fs::directory_iterator(root_ + "outside")->path().filename(), "x.txt");

  // Backslashes, another letter case and the bare folder all count as the data folder.
  for (const char* name : {"Data\\BasicData\\Game.dat", "data/BasicData/Game.dat", "Data/"}) {
    SCOPED_TRACE(name);
    Reports().clear();
    EventScript script;
    script.FileOperation(3, name);
    Run(script);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].line1,
              "Dataフォルダ内の操作、または上位フォルダ(../)や(./)の指定はできません。");
  }
  EXPECT_EQ(Read(game_ + "Data/BasicData/Game.dat"), "keep");
}

TEST_F(FileCommandTest, ScreenshotsHoldTheBackBuffer) {
  ScreenWidth = 8;
  ScreenHeight = 6;
  kit::Surface& back = kit::BackBuffer();
  back.Resize(8, 6, 0xFF000000u);
  for (int y = 0; y < 6; ++y) {
    // Each pixel differs by position: (2, 1) is 0xFF3C284D, from 2 * 30 = 60, 1 * 40 = 40 and 77.
    // The largest values, 210 and 200, stay below 256, so no channel runs into the next.
    for (int x = 0; x < 8; ++x) back.Row(y)[x] = 0xFF000000u | (x * 30u << 16) | (y * 40u << 8) | 77u;
  }
  kit::SetDrawTargetImage(kit::kBackBuffer);
  // A copy made before the run, to compare with what was saved.
  std::vector<uint32_t> expected = back.pixels;
  EventScript script;
  script.FileOperation(4, "shots/a.png").FileOperation(0, "shots/b.jpg").Extended(17, "shots/c.jpg");
  // The commands do not create the folder, as the failing script below shows.
  fs::create_directories(game_ + "shots");
  Run(script);
  EXPECT_TRUE(Reports().empty());
  int png = kit::LoadImageFile(game_ + "shots/a.png");
  ASSERT_NE(png, -1);
  kit::Surface decoded;
  ASSERT_TRUE(kit::ReadImagePixels(png, decoded));
  EXPECT_EQ(decoded.width, 8);
  EXPECT_EQ(decoded.height, 6);
  // PNG is lossless, so the pixels must match exactly; for the lossy JPEG files only the size is
  // compared.
  EXPECT_EQ(decoded.pixels, expected);
  for (const char* jpeg : {"shots/b.jpg", "shots/c.jpg"}) {
    int image = kit::LoadImageFile(game_ + jpeg);
    ASSERT_NE(image, -1) << jpeg;
    kit::Surface pixels;
    ASSERT_TRUE(kit::ReadImagePixels(image, pixels));
    EXPECT_EQ(pixels.width, 8);
    EXPECT_EQ(pixels.height, 6);
  }

  // A folder that does not exist: the menu screenshot reports, 17 stays quiet.
  EventScript failing;
  failing.FileOperation(4, "none/a.png").Extended(17, "none/c.jpg");
  Run(failing);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].line1, "スクリーンショットの保存に失敗しました.");
  EXPECT_EQ(Reports()[0].line2, "none/a.png");
}

TEST_F(FileCommandTest, ExtraWaitStaysInsideItsRange) {
  // The sum is held between 0 and INT32_MAX: 30 - 100 gives 0, not -70, and INT32_MAX + 5 does not
  // wrap. The last row adds the 7 stored in V0, not the number 2000000.
  struct Case {
    int32_t start, added, expected;
  } cases[] = {{30, -100, 0}, {10, 20, 30}, {INT32_MAX, 5, INT32_MAX}, {0, V0, 7}};
  variables[V0] = 7;
  for (const Case& c : cases) {
    TheEngineState.ExtraWait = c.start;
    EventScript script;
    script.FileOperation(5, "", "", c.added);
    Run(script);
    EXPECT_EQ(TheEngineState.ExtraWait, c.expected) << c.start << " + " << c.added;
  }
}

TEST_F(FileCommandTest, MapSettingFillsTheImageChipList) {
  SystemState& state = TheSystemState;
  EventScript script;
  script.Extended(20, "chips/water.png=>5,0,-8/4,10").Extended(20, "tree.png=>2");
  Run(script);
  // The setting for number n goes to index n + 1: 5 fills index 6, so the list grows to 7 entries,
  // and 2 fills index 3 without shrinking it.
  ASSERT_EQ(state.TileViewImageFiles.size(), 7u);
  EXPECT_EQ(state.TileViewImageFiles[6], "chips/water.png");
  EXPECT_EQ(state.TileViewOffsetsX[6], 0);
  EXPECT_EQ(state.TileViewOffsetsY[6], -8);
  EXPECT_EQ(state.TileViewFrameCounts[6], 4);
  EXPECT_EQ(state.TileViewPeriods[6], 10);
  // Missing parts read as 0; frames and period at least 1.
  EXPECT_EQ(state.TileViewImageFiles[3], "tree.png");
  EXPECT_EQ(state.TileViewOffsetsX[3], 0);
  EXPECT_EQ(state.TileViewFrameCounts[3], 1);
  EXPECT_EQ(state.TileViewPeriods[3], 1);
  // The lists are read with one shared index, so they must keep the same length.
  for (const auto* list : {&state.TileViewOffsetsX, &state.TileViewOffsetsY,
                           &state.TileViewFrameCounts, &state.TileViewPeriods}) {
    EXPECT_EQ(list->size(), 7u);
  }
  EXPECT_EQ(TheEngineState.TilesetReloadPending, 1);

  // Cleared so that a new request from the next script would show.
  TheEngineState.TilesetReloadPending = 0;
  EventScript nothing;
  // Zero, a negative number, one far beyond the list and one too long for 64 bits are all passed
  // over without a report; the single report counted further down comes from "no arrow".
  nothing.Extended(20, "a.png=>0,1,1/1,1")
      .Extended(20, "a.png=>-7")
      .Extended(20, "a.png=>2000000000,1,1/1,1")
      .Extended(20, "a.png=>99999999999999999999");
  Run(nothing);
  EXPECT_EQ(state.TileViewImageFiles.size(), 7u);
  EXPECT_EQ(TheEngineState.TilesetReloadPending, 0);

  EventScript reset;
  reset.Extended(20, "no arrow").Extended(20, "RESET");
  Run(reset);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].line1, "[MapSetting Error] Not found \"=>\"");
  EXPECT_TRUE(state.TileViewImageFiles.empty());
  EXPECT_TRUE(state.TileViewPeriods.empty());
}

// Names get the values of their substitution codes; display codes stay as written.
TEST_F(FileCommandTest, NamesKeepTheirDisplayCodesAsWritten) {
  variables[V0 + 1] = 7;
  EventScript script;
  // The list belongs to the global system state, so it is emptied first to make the size below
  // certain.
  script.Extended(20, "RESET")
      .Extended(20, "chip\\v[1].png=>1")
      .Extended(20, "chip\\f[12]\\^<C>.png=>2")
      .FileOperation(1, "made\\v[1]")
      .FileOperation(1, "made\\v[1]\\sp[3]");
  Run(script);
  const SystemState& state = TheSystemState;
  ASSERT_EQ(state.TileViewImageFiles.size(), 4u);
  EXPECT_EQ(state.TileViewImageFiles[2], "chip7.png");
  EXPECT_EQ(state.TileViewImageFiles[3], "chip\\f[12]\\^<C>.png");
  // \v[1] became 7, while the backslash of \sp[3] was taken as a folder separator.
  EXPECT_TRUE(fs::is_directory(game_ + "made7/sp[3]"));
}

TEST_F(FileCommandTest, RestartsAskTheWorldInTheirOwnOrder) {
  EventScript script;
  // The test world only records the requests, so the script goes on after the first and both show
  // up in one run.
  script.Command(command_code::kRestartProgram).Extended(14);
  Run(script);
  ASSERT_EQ(harness.world.Restarts.size(), 2u);
  EXPECT_FALSE(harness.world.Restarts[0].KitFirst);
  EXPECT_TRUE(harness.world.Restarts[1].KitFirst);
}

TEST_F(FileCommandTest, TextEntryDrawnInTheSystemDbColoursAtTheScaledPosition) {
  // System DB type 12: entry 10 the text and cursor colour.
  DbType colours;
  colours.FieldCodes = {1000, 1001, 1002};
  // Thirteen entries, and below thirteen types, are the fewest that make entry 10 and type 12
  // exist.
  colours.DataEntries.assign(13, DbData());
  for (DbData& entry : colours.DataEntries) entry.Ints = {0, 0, 0};
  // Expected as 0xFFFA7800: 250 is FA, 120 is 78, and -5 is held at 0.
  colours.DataEntries[10].Ints = {250, 120, -5};
  SystemDb.Types.assign(13, DbType());
  SystemDb.Types[12] = colours;
  kit::Surface& back = kit::BackBuffer();
  back.Resize(40, 40, 0xFF000000u);
  kit::SetDrawTargetImage(kit::kBackBuffer);
  // Doubles the entry position (5, 3) to pixel (10, 6).
  Magnification = 2;
  TheSystemState.TextEntryX = 5;
  TheSystemState.TextEntryY = 3;

  EventInterpreter& main = harness.Main();
  main.DrawTextEntry();
  // Without a text input handle nothing may be drawn.
  EXPECT_EQ(back.pixels, std::vector<uint32_t>(40 * 40, 0xFF000000u));

  int handle = kit::CreateTextInput(20, true);
  ASSERT_GT(handle, 0);
  // The entry belongs to the innermost child.
  harness.SetCommonEvents({EventScript().Wait(100).AsRead()});
  EventInterpreter* child = main.StartChildCommonEvent(0);
  ASSERT_NE(child, nullptr);
  child->TextInputHandle = handle;
  // Called on the main interpreter, although the handle is held by its child.
  main.DrawTextEntry();
  // The empty entry shows its cursor: a line at the scaled position in entry 10's colour.
  EXPECT_EQ(back.Row(7)[10], 0xFFFA7800u);
  // One pixel left of the line, and below it a row above the scaled top, stay background.
  EXPECT_EQ(back.Row(7)[9], 0xFF000000u);
  EXPECT_EQ(back.Row(4)[10], 0xFF000000u);
  // Cleared before the input is deleted, so the child does not keep a dead handle.
  child->TextInputHandle = 0;
  kit::DeleteTextInput(handle);
}

}  // namespace

// The variable viewer: its lines as text for a small System DB, its column and page breaks, its
// page waits driven by the headless keyboard, and the window closed while it waits.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/process_globals.h"
#include "data/database.h"
#include "interpreter/variable_store.h"
#include "platform/headless/headless.h"
#include "platform/window.h"
#include "screen/engine_state.h"
#include "screen/system_state.h"
#include "shell/input_state.h"
#include "shell/main/start_up.h"
#include "shell/test_play_screens.h"
#include "tests/support/database_writer.h"
#include "tests/support/harness.h"

namespace {

constexpr int kEnterScanCode = 28;

// A System DB whose types 4, 5, 6 and 14 hold named entries (the rest empty).
Database ViewerSystemDb(int numericCount) {
  std::vector<testsupport::DbTypeBuilder> types(15, testsupport::DbTypeBuilder("empty"));
  types[14] = testsupport::DbTypeBuilder("Normal");
  for (int i = 0; i < numericCount; ++i) types[14].Row("gold" + std::to_string(i));
  types[4] = testsupport::DbTypeBuilder("Strings");
  types[4].Row("hero name").Row("long");
  types[6] = testsupport::DbTypeBuilder("SysVars");
  types[6].Row("sys zero");
  types[5] = testsupport::DbTypeBuilder("SysStrings");
  types[5].Row("title");
  return testsupport::BuildDatabase(types, kSystemDbKind);
}

std::vector<std::string> Texts(const ViewerPage& page) {
  std::vector<std::string> texts;
  for (const ScreenTextLine& line : page.lines) texts.push_back(line.text);
  return texts;
}

class VariableViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStartUpState();
    kit_ = std::make_unique<testsupport::HeadlessKit>(640, 480);
    ScreenWidth = 640;
    ScreenHeight = 480;
    TestPlayFlag = 1;
    TheEngineState.EngineMode = 1;
    savedDb_ = SystemDb;
    SystemDb = ViewerSystemDb(3);
    TheVariableStore.NumericBanks = {std::vector<int32_t>(300, 0)};
    TheVariableStore.NumericBanks[0][1] = 1234;
    TheVariableStore.StringVariables = std::vector<std::string>(20);
    // 40 bytes of two-byte characters: the cut keeps 16 whole ones.
    std::string name;
    for (int i = 0; i < 20; ++i) name += "é";
    TheVariableStore.StringVariables[1] = name;
    TheSystemState.MainInterpreter.EventId = 3;
    TheSystemState.MainInterpreter.CommonEventId = 12;
    TheSystemState.MainInterpreter.Line = 7;
  }
  void TearDown() override {
    SystemDb = savedDb_;
    kit_.reset();
    ResetStartUpState();
  }
  Database savedDb_;
  std::unique_ptr<testsupport::HeadlessKit> kit_;
};

TEST_F(VariableViewerTest, LinesNameEveryVariableInItsSection) {
  std::vector<ViewerPage> pages = VariableViewerPages(640, 480, 0);
  ASSERT_EQ(pages.size(), 1u);
  std::string sixteen;
  for (int i = 0; i < 16; ++i) sixteen += "é";
  const std::vector<std::string> expected = {
      "Ev3 CommonEv12 index7",
      "* Normal Value-----",
      "* V0-00:    0(gold0)",
      "* V0-01: 1234(gold1)",
      "* V0-02:    0(gold2)",
      "* String Value---",
      "* S00:(hero name)",
      "* S01:" + sixteen + "(long)",
      "* Sys Value-----",
      "* Sys00:    0(sys zero)",
      "* Sys String(Read only)---",
      "* SysS00:(title)",
  };
  EXPECT_EQ(Texts(pages[0]), expected);
  EXPECT_EQ(pages[0].lines[1].y, 10);
  EXPECT_EQ(pages[0].lines[2].y, 20);
  EXPECT_EQ(pages[0].entriesAfter, 7);
}

// A 100-pixel window holds six entries in the first column and eight in each next one; a
// 640-pixel width holds two columns.
TEST_F(VariableViewerTest, EntriesBreakIntoColumnsAndPages) {
  SystemDb = ViewerSystemDb(30);
  std::vector<ViewerPage> pages = VariableViewerPages(640, 100, 0);
  ASSERT_GE(pages.size(), 3u);
  const ViewerPage& first = pages[0];
  // The header, the section header and six entries at x 0, then eight at x 320.
  EXPECT_EQ(first.lines[7].x, 0);
  EXPECT_EQ(first.lines[7].y, 70);
  EXPECT_EQ(first.lines[8].x, 320);
  EXPECT_EQ(first.lines[8].y, 0);
  EXPECT_EQ(first.entriesAfter, 14);
  EXPECT_TRUE(first.breakInNumericSection);
  EXPECT_EQ(pages[1].entriesBefore, 14);
  EXPECT_EQ(pages[1].lines[0].text, "* V0-14:    0(gold14)");
  EXPECT_EQ(pages[1].lines[0].x, 0);
  EXPECT_EQ(pages.back().entriesAfter, 34);
}

TEST_F(VariableViewerTest, ASystemDbWithoutTheTypesShowsOnlyTheHeaders) {
  SystemDb = testsupport::BuildDatabase({testsupport::DbTypeBuilder("only")}, kSystemDbKind);
  std::vector<ViewerPage> pages = VariableViewerPages(640, 480, 0);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].lines.size(), 5u);
  EXPECT_EQ(pages[0].entriesAfter, 0);
  // The progress bar of an empty list divides by one.
  DrawViewerProgress(0, 0, 0);
}

// Confirm held through the viewer: the first wait ends after 31 held polls, every later one at
// once, since the count carries over.
TEST_F(VariableViewerTest, HeldConfirmEndsTheFirstWaitAfterThirtyPollsAndLaterOnesAtOnce) {
  SystemDb = ViewerSystemDb(200);
  const std::size_t pageCount = VariableViewerPages(640, 480, 0).size();
  ASSERT_EQ(pageCount, 3u);
  TheInputState = InputState();
  TheInputState.Poll();
  kit::headless::SetKey(kEnterScanCode, true);
  TheInputState.Poll();  // the press is behind us: only the hold counts
  const int presentsBefore = kit::GetPresentedFrameCount();
  const int64_t start = kit::GetNowMicroseconds();
  VariableViewer(true);
  EXPECT_EQ(kit::GetPresentedFrameCount() - presentsBefore, 3);
  const int64_t sleeps = (kit::GetNowMicroseconds() - start) / 16000;
  EXPECT_GE(sleeps, 30);
  EXPECT_LE(sleeps, 32);
  EXPECT_EQ(TheEngineState.EngineMode, 1);
}

TEST_F(VariableViewerTest, AClosedWindowEndsTheViewerWithModeMinusOne) {
  kit::headless::ClickClose();
  VariableViewer(true);
  EXPECT_EQ(TheEngineState.EngineMode, -1);
  TheEngineState.EngineMode = 1;
  TestPlayFlag = 0;
  const int presents = kit::GetPresentedFrameCount();
  VariableViewer(true);
  EXPECT_EQ(kit::GetPresentedFrameCount(), presents);  // nothing outside test play
}

}  // namespace

// The variable viewer: its lines as text for a small System DB, its column and page breaks, its
// page waits driven by the headless keyboard, and the window closed while it waits.
#include "shell/test_play_screens.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/process_globals.h"
#include "data/database.h"
#include "interpreter/main_interpreter.h"
#include "interpreter/variable_store.h"
#include "platform/draw.h"
#include "platform/events.h"
#include "platform/headless/headless.h"
#include "platform/text_input.h"
#include "platform/time.h"
#include "platform/window.h"
#include "screen/picture_table.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "state/input_state.h"
#include "state/system_state.h"
#include "tests/support/database_writer.h"
#include "tests/support/harness.h"
#include "tests/support/picture_builder.h"

namespace {

constexpr int kEnterScanCode = 28;
constexpr int kCtrlScanCode = 29;
constexpr int kDownScanCode = 208;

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
    TheMainInterpreter.EventId = 3;
    TheMainInterpreter.CommonEventId = 12;
    TheMainInterpreter.Line = 7;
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

// The picture list on a 640 x 480 window (line height 10, ten entries a page).
class PictureListTest : public VariableViewerTest {
 protected:
  void SetUp() override {
    VariableViewerTest::SetUp();
    savedChipSize_ = ChipSize;
    ChipSize = 32;
    ThePictureTable.Clear(1);
    TheInputState = InputState();
    // The list remembers its page for the process: confirming an empty list forgets it.
    PlayAfterPresents({[] { Tap(kEnterScanCode); }});
    PictureListWindow();
    kit::headless::SetPresentHook(nullptr);
    kit::PumpWindowMessages();  // the release of the tap
    TheInputState.Poll();
    ClearScreen();
  }
  void TearDown() override {
    kit::headless::SetPresentHook(nullptr);
    ThePictureTable.Clear(1);
    ChipSize = savedChipSize_;
    VariableViewerTest::TearDown();
  }
  // Squares of 32 x 32 at (160, 160) on the numbers 1 to count.
  static void ShowSquares(int count) {
    testsupport::PictureShow("<SQUARE>").Size(32, 32).At(160, 160).On(ThePictureTable, 1, count);
  }
  // Plays one step of input after each present: the step of the present's number, if any.
  void PlayAfterPresents(std::vector<std::function<void()>> steps) {
    const int base = kit::GetPresentedFrameCount();
    kit::headless::SetPresentHook([steps = std::move(steps), base](int presented) {
      const std::size_t step = static_cast<std::size_t>(presented - base - 1);
      if (step < steps.size() && steps[step]) steps[step]();
    });
  }
  // A newly pressed key at the given poll from now, released at the one after (a key tapped
  // just before is released at the next poll).
  static void Tap(int scanCode, int poll = 1) {
    kit::headless::QueueKey(poll, scanCode, true);
    kit::headless::QueueKey(poll + 1, scanCode, false);
  }
  // The game's screen under the list: black.
  static void ClearScreen() {
    kit::SetDrawTargetImage(kit::kBackBuffer);
    kit::SetBlendMode(0, 255);
    kit::DrawRectangle(0, 0, 640, 480, 0xFF000000u, 1);
  }
  static uint32_t Pixel(int x, int y) { return kit::BackBuffer().Row(y)[x] & 0xFFFFFFu; }

 private:
  int savedChipSize_ = 32;
};

// The keys that page through the variable viewer and end it are its own: a text entry open under
// it sees neither the Return nor what is typed meanwhile.
TEST_F(VariableViewerTest, ItsKeysDoNotReachATextEntryUnderIt) {
  const int entry = kit::CreateTextInput(24, false);
  ASSERT_TRUE(kit::MakeTextInputActive(entry));
  // After each present: one Return, which the system also gives the entry, and a letter.
  kit::headless::SetPresentHook([](int) {
    kit::headless::QueueKey(1, kEnterScanCode, true);
    kit::headless::QueueKey(2, kEnterScanCode, false);
    kit::headless::QueueTextInput(1, "x", {kit::TextInputKey::Enter});
  });
  VariableViewer(true);
  kit::headless::SetPresentHook(nullptr);
  EXPECT_EQ(TheEngineState.EngineMode, 1);
  EXPECT_EQ(kit::GetTextInputState(entry), 0);
  EXPECT_EQ(kit::GetTextInputText(entry), "");
  kit::DeleteTextInput(entry);
}

TEST_F(PictureListTest, TwentyFivePicturesMakeThreePagesOfTen) {
  struct Case {
    int height, chipSize, rows;
  };
  for (const Case& c : {Case{480, 32, 10}, Case{480, 16, 12}, Case{40, 32, 1}, Case{0, 32, 1}}) {
    ChipSize = c.chipSize;
    EXPECT_EQ(PictureListRowsPerPage(c.height), c.rows) << c.height << " " << c.chipSize;
  }
  ChipSize = 32;
  ShowSquares(25);
  const std::vector<Picture*> listed = ListedPictures(false);
  ASSERT_EQ(listed.size(), 25u);
  struct PageCase {
    int page, first, end;
    const char* footer;
  };
  for (const PageCase& c : {PageCase{0, 0, 10, "****  10 / 25 ****"},
                            PageCase{1, 10, 20, "****  20 / 25 ****"},
                            PageCase{2, 20, 25, "****  25 / 25 ****"},
                            PageCase{7, 20, 25, "****  25 / 25 ****"}}) {
    const PictureListPage page = PictureListPageLines(listed, c.page, 480);
    EXPECT_EQ(page.first, c.first) << c.page;
    EXPECT_EQ(page.end, c.end) << c.page;
    ASSERT_EQ(page.lines.size(), 2u + 3u * static_cast<std::size_t>(c.end - c.first));
    EXPECT_EQ(page.lines.back().text, c.footer);
    EXPECT_EQ(page.lines.back().y, 20 + 40 * (c.end - c.first));
  }
}

TEST_F(PictureListTest, EntryLinesDescribeEachKindOfPicture) {
  testsupport::PictureShow("<SQUARE>").Size(30, 40).At(12, 34).Anchor(1).On(ThePictureTable, 3, 3);
  testsupport::PictureShow("<SQUARE>").Size(30, 40).On(ThePictureTable, 4, 4);
  // Picture 4 as an image placed by its four corners.
  Picture& corners = ThePictureTable.Pictures()[1];
  corners.IsShape = 0;
  corners.FourCorners = 1;
  corners.SourceName = "hero.png";
  corners.CornerX = corners.CornerXOrigin = {1, 50, 1, 50};
  corners.CornerY = corners.CornerYOrigin = {2, 2, 60, 60};
  Picture& square = ThePictureTable.Pictures()[0];
  square.ShowMapId = 2;
  square.ShowMapEvent = 5;
  square.ShowCommonEvent = -1;  // not what an earlier game in the process left running
  square.ShowLine = 7;
  square.MoveCommonEvent = 12;
  square.MoveLine = 3;
  const PictureListPage page = PictureListPageLines(ListedPictures(false), 0, 480);
  ASSERT_EQ(page.lines.size(), 8u);
  EXPECT_EQ(page.lines[0].text,
            "*Picture [Up down key, wheel: switch pages / Cancel,Ctrl: Exit]");
  EXPECT_EQ(page.lines[1].text, "*ID: 3 / X:12 Y:34 [Center] Size=X:30 Y:40 / Window:<SQUARE>");
  EXPECT_EQ(page.lines[2].text,
            "  Opacity:255 / Angle:0 / Zoom W100％ H100％ /Frames:left 0(Delay:0)");
  EXPECT_EQ(page.lines[3].text,
            "  Last [shown] by Ev [ Map2 Ev5 / line 7] /  Last [moved] by Ev [ Common12 / line 3]");
  EXPECT_EQ(page.lines[3].y, 40);
  EXPECT_EQ(page.lines[4].text,
            "*ID: 4 / LU[1,2] RU[50,2] LB[1,60] RB[50,60] / Free transform:hero.png");
  EXPECT_EQ(page.lines[4].y, 60);
}

TEST_F(PictureListTest, ShiftListsOnlyThePicturesUnderTheMouse) {
  ShowSquares(2);
  testsupport::PictureShow("<SQUARE>").Size(32, 32).At(400, 300).On(ThePictureTable, 3, 3);
  TheInputState.MouseX = 410;
  TheInputState.MouseY = 310;
  const std::vector<Picture*> listed = ListedPictures(true);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]->Number, 3);
  EXPECT_EQ(ListedPictures(false).size(), 3u);
}

// Cancel on page 2 reopens page 2; confirming on the last page reopens page 1. The page bar of
// the reopened page 2 covers entries 10 to 20 of 25.
TEST_F(PictureListTest, TheListReopensOnThePageItWasLeftOn) {
  ShowSquares(25);
  PlayAfterPresents({[] { Tap(kEnterScanCode); }, [] { Tap(kCtrlScanCode); }});
  PictureListWindow();
  EXPECT_EQ(PictureListOpeningPage(), 1);

  ClearScreen();
  uint32_t barTop = 0, barFilled = 0, barBelow = 0, barEdge = 0;
  PlayAfterPresents({[&] {
                       barTop = Pixel(628, 150);
                       barFilled = Pixel(628, 200);
                       barBelow = Pixel(628, 390);
                       barEdge = Pixel(620, 150);
                       Tap(kEnterScanCode);
                     },
                     [] { Tap(kEnterScanCode, 2); }});
  PictureListWindow();
  EXPECT_EQ(PictureListOpeningPage(), 0);
  // The fill runs from 5 + 10 x 470 / 25 = 193 to 5 + 20 x 470 / 25 = 381, at alpha 190 over
  // the darkened screen.
  EXPECT_EQ(barTop, 0u);
  EXPECT_EQ(barBelow, 0u);
  EXPECT_NEAR(static_cast<int>(barFilled >> 16 & 0xFF), 125 * 190 / 255, 1);
  EXPECT_NEAR(static_cast<int>(barFilled & 0xFF), 190, 1);
  EXPECT_NEAR(static_cast<int>(barEdge >> 16 & 0xFF), 225 * 190 / 255, 1);
  EXPECT_EQ(TheEngineState.EngineMode, 1);
}

// Down held turns a page after more than 12 polls (12 sleeps) and does nothing on the last
// page; the wheel turned away goes back one page.
TEST_F(PictureListTest, HeldDownAndTheWheelTurnPages) {
  ShowSquares(25);
  kit::headless::SetKey(kDownScanCode, true);
  TheInputState.Poll();  // the press is behind us: only the hold counts
  std::vector<int64_t> times;
  auto stamp = [&times] { times.push_back(kit::GetNowMicroseconds()); };
  PlayAfterPresents({stamp, stamp,
                     [&] {
                       stamp();
                       kit::headless::SetKey(kDownScanCode, false);
                       kit::headless::TurnWheel(1);
                     },
                     [&] {
                       stamp();
                       Tap(kCtrlScanCode);
                     }});
  PictureListWindow();
  ASSERT_EQ(times.size(), 4u);
  EXPECT_EQ((times[1] - times[0]) / 16000, 12);
  EXPECT_EQ((times[2] - times[1]) / 16000, 12);
  // The wheel took page 3 back to page 2, where Ctrl left.
  EXPECT_EQ(PictureListOpeningPage(), 1);
}

TEST_F(PictureListTest, AClosedWindowEndsTheListWithModeMinusOne) {
  ShowSquares(3);
  kit::headless::ClickClose();
  const int presents = kit::GetPresentedFrameCount();
  PictureListWindow();
  EXPECT_EQ(TheEngineState.EngineMode, -1);
  EXPECT_EQ(kit::GetPresentedFrameCount() - presents, 1);
  TheEngineState.EngineMode = 1;
  TestPlayFlag = 0;
  PictureListWindow();
  EXPECT_EQ(kit::GetPresentedFrameCount() - presents, 1);  // nothing outside test play
}

// A 32 x 32 square at (160, 160) on a 480-pixel window (scale 16) shows as the rectangle
// (510, 30) to (513, 33) in the miniature beside the first entry (at y 20, left 500).
TEST_F(PictureListTest, TheMiniatureShowsWhereThePictureLies) {
  ShowSquares(1);
  uint32_t frame = 0, edge = 0, inside = 0, outside = 0;
  PlayAfterPresents({[&] {
    frame = Pixel(499, 19);
    edge = Pixel(510, 30);
    inside = Pixel(511, 31);
    outside = Pixel(520, 40);
    Tap(kCtrlScanCode);
  }});
  PictureListWindow();
  EXPECT_EQ(frame, 0x9B9B9Bu);
  EXPECT_EQ(edge, 0xFF6969u);
  EXPECT_NEAR(static_cast<int>(inside >> 16 & 0xFF), 205 * 120 / 255, 1);
  EXPECT_NEAR(static_cast<int>(inside & 0xFF), 105 * 120 / 255, 1);
  EXPECT_EQ(outside, 0u);
}

// The viewers leave the back buffer as the game drew it: what the game captures after them is
// its own screen, not theirs.
TEST_F(PictureListTest, TheViewersLeaveTheGamesScreenInTheBackBuffer) {
  ShowSquares(3);
  for (bool list : {false, true}) {
    SCOPED_TRACE(list ? "picture list" : "variable viewer");
    kit::SetDrawTargetImage(kit::kBackBuffer);
    kit::SetBlendMode(0, 255);
    kit::DrawRectangle(0, 0, 640, 480, 0xFF336699u, 1);
    kit::PresentScreen();
    const std::vector<uint32_t> game = kit::BackBuffer().pixels;
    // The window closed under the screen ends it after its first page.
    kit::headless::ClickClose();
    const int presents = kit::GetPresentedFrameCount();
    if (list) {
      PictureListWindow();
    } else {
      VariableViewer(true);
    }
    ASSERT_EQ(TheEngineState.EngineMode, -1);
    TheEngineState.EngineMode = 1;
    ASSERT_GT(kit::GetPresentedFrameCount(), presents);
    EXPECT_TRUE(kit::BackBuffer().pixels == game);
  }
}

}  // namespace

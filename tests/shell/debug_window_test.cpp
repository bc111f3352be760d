// The debug window on the headless desktop: where it opens, what it shows of the collected
// text, the keys and boxes that open and close it, and the log it saves.
#include "shell/debug_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/error_report.h"
#include "base/game_folders.h"
#include "base/load_buffer.h"
#include "base/process_globals.h"
#include "data/basic_data.h"
#include "data/database.h"
#include "platform/events.h"
#include "platform/headless/headless.h"
#include "platform/os.h"
#include "platform/window.h"
#include "shell/main/start_up.h"
#include "shell/system_keys_service.h"
#include "state/engine_state.h"
#include "state/game_settings.h"
#include "state/input_state.h"
#include "state/interpreter_globals.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/archive_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/harness.h"
#include "tests/support/recording_reporter.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

using kit::headless::RecordedSideWindow;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DebugWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStartUpState();
    kit_ = std::make_unique<testsupport::HeadlessKit>(640, 480);
    TheEngineState.EngineMode = 1;
    folder_ = testsupport::MakeScratchFolder("debug_window");
    ExeFolder = folder_;
    CharacterSetIndex = 0;
    DebugWindowText.clear();
    InstallErrorReporter(&reporter_);
  }
  void TearDown() override {
    InstallErrorReporter(nullptr);
    DebugWindow::Destroy();
    kit_.reset();
    testsupport::RemoveScratchFolder(folder_);
    DebugWindowText.clear();
    ResetStartUpState();
  }

  static void PressF3() {
    TheInputState = InputState();
    TheInputState.F3Pressed = 1;
    HandleSystemKeys(false);
    TheInputState = InputState();
  }

  std::string folder_;
  testsupport::RecordingReporter reporter_;

 private:
  std::unique_ptr<testsupport::HeadlessKit> kit_;
};

// The label's text fits beside the save button: the button, the text view and the window make
// room for it, in the font the window draws with.
TEST(DebugWindowPlacement, TheLabelHoldsItsWholeTextLeftOfTheButton) {
  testsupport::HeadlessKit kit(640, 480);
  const kit::SideWindowLayout layout = DebugWindowLayout();
  EXPECT_GE(layout.label.Width(), kit::SideWindowTextWidth(layout.labelText));
  EXPECT_LE(layout.label.right, layout.button.left);
  EXPECT_GE(layout.button.Width(), kit::SideWindowTextWidth(layout.buttonText));
  EXPECT_LE(layout.button.right, layout.client.width);
  EXPECT_EQ(layout.textView.right, layout.client.width);
  EXPECT_EQ(layout.label.left, 0);
}

TEST(DebugWindowPlacement, BesideTheGameWindowAndInsideTheMonitor) {
  testsupport::HeadlessKit kit(640, 480);
  kit::headless::SetDisplays({{0, 0, 1000, 800}}, {});
  const kit::Rect game{100, 50, 740, 560};
  struct Case {
    kit::Rect monitor;
    int x;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1080}, 742},   // room beside the game
      {{0, 0, 900, 1080}, 700},    // 200 pixels inside the monitor's right edge
      {{-1280, 0, 0, 1024}, -200}, // a monitor left of the game's
      {{}, 742},                   // none remembered: the game window's display (1000 wide)
  };
  for (const Case& c : cases) {
    kit::Point at = DebugWindowPosition(game, c.monitor);
    EXPECT_EQ(at.x, c.x) << c.monitor.right;
    EXPECT_EQ(at.y, 50);
  }
  kit::headless::SetDisplays({{0, 0, 800, 600}}, {});
  EXPECT_EQ(DebugWindowPosition(game, {}).x, 600);
}

TEST_F(DebugWindowTest, F3OpensAndClosesItOnlyInTestPlayAndTheCloseBoxDestroysIt) {
  PressF3();
  EXPECT_FALSE(RecordedSideWindow().open);
  TestPlayFlag = 1;
  DebugWindowText = "old";
  MainWindowHandle = 0;
  PressF3();
  ASSERT_TRUE(RecordedSideWindow().open);
  EXPECT_EQ(MainWindowHandle, kit::GetMainWindowHandle()) << "taken from the kit as it opens";
  EXPECT_EQ(DebugWindowOpen, 1);
  EXPECT_EQ(DebugWindowText, "");
  EXPECT_FALSE(RecordedSideWindow().focused);  // the focus went back to the game
  const kit::SideWindowLayout& layout = RecordedSideWindow().layout;
  EXPECT_EQ(layout.caption, "デバッグウィンドウ");
  // The dialog's units at 1.5 x 1.625 pixels, the label widened to its text (19 pixels more than
  // the 141 its units give) and the button and window moved over by as much.
  EXPECT_EQ(layout.client.width, 198 + 19);
  EXPECT_EQ(layout.client.height, 479);
  EXPECT_EQ(layout.buttonText, "ログ保存");
  EXPECT_EQ(layout.button, (kit::Rect{141 + 19, 445, 197 + 19, 475}));
  PressF3();
  EXPECT_FALSE(RecordedSideWindow().open);
  EXPECT_EQ(DebugWindowOpen, 0);

  PressF3();
  kit::headless::ClickSideWindowClose();
  EXPECT_EQ(kit::PumpWindowMessages(), 0);  // the game goes on
  EXPECT_FALSE(RecordedSideWindow().open);
  EXPECT_EQ(DebugWindowOpen, 0);
}

TEST_F(DebugWindowTest, ShowsTheLastTwoThousandBytesFromAWholeCharacter) {
  TestPlayFlag = 1;
  DebugWindow::Open();
  // A double-byte character of the game's code page across the cut.
  DebugWindowText = std::string(2999, 'a') + "\x82\xa0" + std::string(1999, 'b');
  ASSERT_EQ(DebugWindowText.size(), 5000u);
  DebugWindow::Refresh();
  EXPECT_EQ(RecordedSideWindow().text, std::string(1999, 'b'));
  EXPECT_EQ(DebugWindowRefresh, 0);
  // The character just inside the last 2,000 bytes (counted after the backslash is restored).
  DebugWindowText = std::string(2998, 'a') + "\x82\xa0" + std::string(1997, 'b') + "\x01\x02\x01";
  DebugWindow::Refresh();
  EXPECT_EQ(RecordedSideWindow().text, "あ" + std::string(1997, 'b') + "\\");
}

TEST_F(DebugWindowTest, TheButtonSavesTheLogOpensItAndReportsWhileTheGameKeepsRunning) {
  TestPlayFlag = 1;
  RunWhenInactiveSetting = 0;
  kit::SetRunWhenInactive(false);
  DebugWindow::Open();
  DebugWindowText = "one\r\nC:\x01\x02\x01" "folder \x82\xa0\r\n";
  bool runningDuringReport = false;
  struct Watcher : testsupport::RecordingReporter {
    bool* running = nullptr;
    void Report(bool save, const std::string& a, const std::string& b, const std::string& c) override {
      *running = kit::GetRunWhenInactive();
      RecordingReporter::Report(save, a, b, c);
    }
  } watcher;
  watcher.running = &runningDuringReport;
  InstallErrorReporter(&watcher);
  kit::headless::SetFocus(false);
  kit::headless::PressSideWindowButton();
  kit::PumpWindowMessages();

  EXPECT_EQ(ReadFile(folder_ + "DebugLog.txt"), "one\nC:\\folder \x82\xa0\n");
  ASSERT_EQ(kit::headless::OpenedFiles().size(), 1u);
  EXPECT_EQ(kit::headless::OpenedFiles()[0], folder_ + "DebugLog.txt");
  ASSERT_EQ(watcher.reports.size(), 1u);
  EXPECT_EQ(watcher.reports[0][0], "Saved the contents of the debug window to DebugLog.txt");
  EXPECT_TRUE(runningDuringReport);
  EXPECT_FALSE(kit::GetRunWhenInactive());
  EXPECT_TRUE(RecordedSideWindow().open);
}

TEST_F(DebugWindowTest, ALogThatCannotBeWrittenIsNeitherOpenedNorReportedSaved) {
  ASSERT_TRUE(kit::os::CreateFolder(folder_ + "DebugLog.txt"));
  DebugWindowText = "text";
  EXPECT_FALSE(SaveDebugLog());
  EXPECT_TRUE(kit::headless::OpenedFiles().empty());
  EXPECT_TRUE(reporter_.reports.empty());
  EXPECT_EQ(kit::os::RecordedMessageBoxes().size(), 1u);  // the writing error
}

class DebugWindowGameTest : public shelltest::ShellTest {};

// The command line's "Use_Debug_Window" opens it in test play unless the game starts in full
// screen; the end of the run closes it.
TEST_F(DebugWindowGameTest, TheCommandLineOpensItInAWindowedGameAndTheEndClosesIt) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  ASSERT_TRUE(game.Write(folder));
  kit::headless::SetFrameLimit(5);
  ASSERT_EQ(RunGame("Test_Of_Main Use_Debug_Window", folder), 0);
  EXPECT_EQ(RecordedSideWindow().opened, 1);
  EXPECT_EQ(RecordedSideWindow().where.y, kit::GetWindowRect().top);
  ShutdownGame();
  EXPECT_FALSE(RecordedSideWindow().open);
  EXPECT_EQ(DebugWindowOpen, 0);

  TearDown();
  SetUp();
  ASSERT_TRUE(game.Write(folder));
  const std::string fullScreen = "WindowModeFlag=0\r\n";
  ASSERT_TRUE(testsupport::WriteBytesToFile(folder + "Game.ini", {fullScreen.begin(), fullScreen.end()}));
  kit::headless::SetFrameLimit(5);
  ASSERT_EQ(RunGame("Test_Of_Main Use_Debug_Window", folder), 0);
  EXPECT_EQ(RecordedSideWindow().opened, 0);
  ShutdownGame();
}

// A report reaches the window before its wait, so that the author reads it there while the
// game waits, and also when the game ends in the wait (here: nobody confirms, and the headless
// player closes the window a second later).
TEST_F(DebugWindowGameTest, AReportReachesTheWindowBeforeItsWaitAlsoWhenTheGameEndsInIt) {
  constexpr int32_t kDone = 2000009;
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  testsupport::EventScript script;
  script.VariableOperationWord(kDone, 1050000000, 0, testsupport::Assign::Set,
                               testsupport::Calc::Add, testsupport::variable_flag::kRightLiteral);
  game.commonEvents.push_back(testsupport::MakeQueuedCommonEvent("Start", script.Finish(), kDone, 0));
  ASSERT_TRUE(game.Write(folder));
  kit::headless::SetFrameLimit(150);
  ASSERT_EQ(RunGame("Test_Of_Main Use_Debug_Window", folder), 0);
  EXPECT_EQ(TheEngineState.EngineMode, -1) << "the game ended in the wait";
  EXPECT_NE(RecordedSideWindow().text.find("[User DB] Error: reading type number 50"),
            std::string::npos)
      << RecordedSideWindow().text;
  ShutdownGame();
  // The game ended inside the failed read's command, before its frame cleared the read's mark.
  DbAccessErrorFlag = 0;
}

// One debug text a frame: with 4 MB collected (hours of play) a frame's refresh reads what it
// reads of a short text, as the window shows only the last 2,000 bytes: the bytes it reads of the
// collected text, counted a frame at a time, stay within a few thousand.
TEST_F(DebugWindowGameTest, AFrameWithFourMegabytesCollectedCostsWhatAnEmptyOneCosts) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  testsupport::EventScript script;
  script.DebugText("tick");
  game.commonEvents.push_back(
      testsupport::MakeCommonEventWhile("Ticker", script.Finish(), 0x22, 2000009, 0));
  ASSERT_TRUE(game.Write(folder));

  constexpr int kEmptyFrom = 40, kFullFrom = 120, kEnd = 200;
  // The shown 2,000 bytes, each at most one escape of three collected bytes, and a character cut
  // at the front.
  constexpr int64_t kMostBytesARefreshReads = 2000 * 3 + 64;
  std::vector<int64_t> emptyFrames, fullFrames;
  int64_t last = DebugWindowBytesRead();
  std::string collected;
  while (collected.size() < (4u << 20)) collected += "a line of the game's debug text\r\n";
  kit::headless::SetPresentHook([&](int presented) {
    const int64_t read = DebugWindowBytesRead() - last;
    if (presented > kEmptyFrom && presented <= kFullFrom - 10) emptyFrames.push_back(read);
    if (presented > kFullFrom && presented <= kEnd) fullFrames.push_back(read);
    if (presented == kEmptyFrom) DebugWindowText.clear();
    if (presented == kFullFrom) DebugWindowText = collected;
    last = DebugWindowBytesRead();
  });
  kit::headless::SetFrameLimit(kEnd);
  ASSERT_EQ(RunGame("Test_Of_Main Use_Debug_Window", folder), 0);
  kit::headless::SetPresentHook(nullptr);
  ASSERT_EQ(DebugWindowOpen, 1) << TheEngineState.LastErrorText;
  EXPECT_GT(DebugWindowText.size(), collected.size()) << "the ticks went on being collected";
  EXPECT_NE(RecordedSideWindow().text.find("tick"), std::string::npos);
  ASSERT_FALSE(emptyFrames.empty());
  ASSERT_FALSE(fullFrames.empty());
  EXPECT_GT(*std::max_element(emptyFrames.begin(), emptyFrames.end()), 0) << "the ticks are shown";
  EXPECT_GT(*std::max_element(fullFrames.begin(), fullFrames.end()), 0) << "the ticks are shown";
  EXPECT_LE(*std::max_element(fullFrames.begin(), fullFrames.end()), kMostBytesARefreshReads);
  ShutdownGame();
}

}  // namespace

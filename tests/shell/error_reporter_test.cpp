#include "shell/error_reporter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/error_report.h"
#include "base/game_folders.h"
#include "base/process_globals.h"
#include "catalogue/message_catalog.h"
#include "interpreter/event_interpreter.h"
#include "platform/draw.h"
#include "platform/headless/headless.h"
#include "platform/image.h"
#include "platform/input.h"
#include "platform/text_input.h"
#include "shell/main/start_up.h"
#include "shell/system_keys_service.h"
#include "state/engine_state.h"
#include "state/input_state.h"
#include "state/interpreter_globals.h"
#include "tests/support/harness.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int kZ = 44;

class ErrorReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStartUpState();
    InstallGameErrorReporter();
    kit_ = std::make_unique<testsupport::HeadlessKit>(640, 480);
    folder = testsupport::MakeScratchFolder("reporter");
    ExeFolder = folder;
    LanguageSetting = 1;
    TheEngineState.EngineMode = 1;
    DebugWindowText.clear();
    RunningMapEventId = RunningCommonEventId = -1;
    RunningLine = 0;
  }
  void TearDown() override {
    kit_.reset();
    testsupport::RemoveScratchFolder(folder);
    RunningMapEventId = RunningCommonEventId = -1;
    ResetStartUpState();
  }
  std::string Log() {
    std::ifstream in(ErrorLogPath(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The player presses confirm while the report waits: the key is new in the first poll.
  void PressConfirmDuringTheReport() {
    kit_->Pump();
    TheInputState.Poll();
    kit_->SetKey(kZ, true);
  }
  testsupport::HeadlessKit& Kit() { return *kit_; }
  std::string folder;

 private:
  std::unique_ptr<testsupport::HeadlessKit> kit_;
};

TEST_F(ErrorReporterTest, LogGetsTheLinesWithoutTheExecutableFolderAndASeparator) {
  PressConfirmDuringTheReport();
  int64_t before = Kit().NowMicroseconds();
  TestPlayError(true, "Cannot read " + folder + "Data/a.png", folder + "Data/b.png",
                "see " + folder);
  EXPECT_LT(Kit().NowMicroseconds() - before, 16000);  // a new confirm ends the wait at once
  TestPlayError(false, "second", "", "");
  // The first line keeps what follows the folder wherever it is; the others lose a leading one.
  EXPECT_EQ(Log(), "Data/a.png\r\nData/b.png\r\nsee " + folder +
                       "\r\n--------------------\r\nsecond\r\n\r\n\r\n--------------------\r\n");
  EXPECT_EQ(TheEngineState.LastErrorText, "second\n\n");
  EXPECT_EQ(TheEngineState.EngineMode, 1);
}

TEST_F(ErrorReporterTest, NothingHappensWhileTheGameDoesNotRun) {
  for (int mode : {0, -1}) {
    TheEngineState.EngineMode = mode;
    TestPlayError(true, "a", "b", "c");
  }
  TheEngineState.EngineMode = 1;
  TheEngineState.ReinitPending = 1;
  TestPlayError(true, "a", "b", "c");
  EXPECT_FALSE(kit::os::PathExists(ErrorLogPath()));
  EXPECT_EQ(kit::GetPresentedFrameCount(), 0);
  EXPECT_TRUE(DebugWindowText.empty());
}

TEST_F(ErrorReporterTest, BandIsDrawnOverTheScreenAndPresented) {
  PressConfirmDuringTheReport();
  kit::SetDrawTargetImage(kit::kBackBuffer);
  kit::ClearDrawScreen();
  TestPlayError(true, "Error line", "detail", "where");
  EXPECT_EQ(kit::GetPresentedFrameCount(), 1);
  // Green (0, 50, 0) at 240 of 255 over black, where no text lies.
  uint32_t band = Kit().PresentedPixel(630, 280);
  EXPECT_EQ(band >> 16 & 0xFF, 0u);
  EXPECT_NEAR(static_cast<int>(band >> 8 & 0xFF), 47, 1);
  EXPECT_EQ(band & 0xFF, 0u);
  EXPECT_EQ(Kit().PresentedPixel(630, 191) & 0xFFFFFF, 0u);
  EXPECT_EQ(Kit().PresentedPixel(630, 288) & 0xFFFFFF, 0u);
  // Some of the first line's pixels are white text.
  bool text = false;
  for (int y = 200; y < 214 && !text; ++y)
    for (int x = 10; x < 80 && !text; ++x) text = (Kit().PresentedPixel(x, y) & 0xFF) > 200;
  EXPECT_TRUE(text);
}

TEST_F(ErrorReporterTest, AReportInTheMiddleOfADrawPutsTheDrawStateBack) {
  PressConfirmDuringTheReport();
  kit::SetDrawTargetImage(kit::kBackBuffer);
  kit::ClearDrawScreen();
  const int target = kit::CreateRenderTarget(8, 8, 1);
  kit::SetDrawTargetImage(target);
  kit::SetBlendMode(3, 77);
  kit::SetDrawColourScale(10, 20, 30);
  kit::SetSampleFilter(1);
  TestPlayError(true, "Error line", "detail", "where");
  int mode = 0, parameter = 0, red = 0, green = 0, blue = 0;
  kit::GetBlendMode(&mode, &parameter);
  kit::GetDrawColourScale(&red, &green, &blue);
  EXPECT_EQ(kit::GetDrawTarget(), target);
  EXPECT_EQ(std::vector<int>({mode, parameter, red, green, blue, kit::GetSampleFilter()}),
            std::vector<int>({3, 77, 10, 20, 30, 1}));
  // The band went onto the back buffer, in its own colours.
  EXPECT_NEAR(static_cast<int>(Kit().PresentedPixel(630, 280) >> 8 & 0xFF), 47, 1);
  kit::SetBlendMode(0, 255);
  kit::SetDrawColourScale(255, 255, 255);
  kit::SetSampleFilter(0);
  kit::SetDrawTargetImage(kit::kBackBuffer);
  kit::DeleteImage(target);
}

TEST_F(ErrorReporterTest, WaitEndsOnConfirmHeldForElevenPolls) {
  Kit().SetKey(kZ, true);
  Kit().Pump();
  TheInputState.Poll();  // held from before the report: never newly pressed
  int64_t before = Kit().NowMicroseconds();
  TestPlayError(true, "a", "b", "c");
  int64_t waited = Kit().NowMicroseconds() - before;
  EXPECT_GE(waited, 10 * 16000);
  EXPECT_LT(waited, 11 * 16000);
}

// The reset and data update keys end the wait when they are pressed in it, and act once the
// frame has ended; one already down when the wait began (the one that ended the report before,
// or the frame's own press, which is kept for the game loop) leaves the wait to the player.
TEST_F(ErrorReporterTest, TheResetAndUpdateKeysEndTheWaitOnlyWhenPressedInIt) {
  constexpr int kReturn = 28, kF11 = 87, kF12 = 88;
  enum class Press { HeldFromBefore, InTheFramesPoll, InTheWait };
  struct Case {
    const char* name;
    int key;
    Press press;
    bool endsTheWait;
    bool keptForTheGameLoop;
  };
  for (const Case& c : {Case{"F12 held from before", kF12, Press::HeldFromBefore, false, false},
                        Case{"F12 pressed in the frame's poll", kF12, Press::InTheFramesPoll, false, true},
                        Case{"F12 pressed in the wait", kF12, Press::InTheWait, true, true},
                        Case{"F11 held from before", kF11, Press::HeldFromBefore, false, false},
                        Case{"F11 pressed in the wait", kF11, Press::InTheWait, true, true}}) {
    SCOPED_TRACE(c.name);
    ResetSystemKeys();
    Kit().Pump();
    TheInputState.Poll();  // every key up
    if (c.press == Press::HeldFromBefore) {
      Kit().SetKey(c.key, true);
      Kit().Pump();
      TheInputState.Poll();
    }
    Kit().Pump();
    if (c.press == Press::InTheFramesPoll) Kit().SetKey(c.key, true);
    TheInputState.Poll();
    if (c.press == Press::InTheWait) {
      kit::headless::QueueKey(4, c.key, true);
    } else {
      // The player's Return, some polls into the wait.
      kit::headless::QueueKey(8, kReturn, true);
    }
    TestPlayError(true, "a", "b", "c");
    EXPECT_EQ(TheEngineState.EngineMode, 1);
    EXPECT_EQ(kit::IsKeyHeld(kReturn), !c.endsTheWait) << "the wait waited for the Return";
    EXPECT_EQ(SystemKeysDeferred(), c.keptForTheGameLoop);
    kit::headless::ReleaseAllKeys();
  }
  ResetSystemKeys();
}

TEST_F(ErrorReporterTest, WaitEndsOnAClick) {
  Kit().SetMouse(100, 100, 0);
  Kit().Pump();
  TheInputState.Poll();
  Kit().SetMouse(100, 100, kit::kMouseLeft);
  int64_t before = Kit().NowMicroseconds();
  TestPlayError(true, "a", "b", "c");
  EXPECT_LT(Kit().NowMicroseconds() - before, 16000);
  EXPECT_EQ(TheEngineState.EngineMode, 1);
}

// The keys are the report's while it waits: the Return that ends it (a key press and, for a
// text entry, a confirm) and what is typed meanwhile do not reach the entry open under it.
TEST_F(ErrorReporterTest, TheKeyThatEndsTheWaitDoesNotReachATextEntryUnderIt) {
  constexpr int kReturn = 28;
  const int entry = kit::CreateTextInput(24, false);
  ASSERT_TRUE(kit::MakeTextInputActive(entry));
  kit::SetTextInputText(entry, "Kuvo");
  Kit().Pump();
  TheInputState.Poll();
  kit::headless::QueueTextInput(2, "x");
  kit::headless::QueueKey(4, kReturn, true);
  kit::headless::QueueTextInput(4, "", {kit::TextInputKey::Enter});
  TestPlayError(true, "a", "b", "c");
  EXPECT_EQ(TheEngineState.EngineMode, 1);
  EXPECT_EQ(kit::GetTextInputState(entry), 0);
  EXPECT_EQ(kit::GetTextInputText(entry), "Kuvo");
  // Once the report is over, the entry takes its keys again.
  kit::headless::QueueTextInput(1, "!", {kit::TextInputKey::Enter});
  Kit().Pump();
  EXPECT_EQ(kit::GetTextInputText(entry), "Kuvo!");
  EXPECT_EQ(kit::GetTextInputState(entry), 1);
  kit::DeleteTextInput(entry);
}

TEST_F(ErrorReporterTest, WithoutAWindowTheReportIsOnlyLoggedAndCollected) {
  kit::ShutdownKit();
  TestPlayError(true, "no window", "", "");
  EXPECT_EQ(Log(), "no window\r\n\r\n\r\n--------------------\r\n");
  EXPECT_EQ(DebugWindowText.rfind("no window\r\n", 0), 0u);
  EXPECT_EQ(TheEngineState.EngineMode, 1);
  ExeFolder.clear();
  TestPlayError(true, "nowhere to log", "", "");  // returns at once, writes nothing
  EXPECT_EQ(TheEngineState.LastErrorText, "nowhere to log\n\n");
}

TEST_F(ErrorReporterTest, ClosedWindowEndsTheWaitAndTheGame) {
  kit::headless::ClickClose();
  TestPlayError(true, "a", "b", "c");
  EXPECT_EQ(TheEngineState.EngineMode, -1);
  EXPECT_EQ(TheEngineState.CommandsThisFrame, 5000000);
}

TEST_F(ErrorReporterTest, DebugWindowTextNamesTheRunningEvent) {
  RunningMapEventId = 12;
  RunningCommonEventId = 3;
  RunningLine = 7;
  for (int language : {1, 0}) {
    LanguageSetting = language;
    DebugWindowText.clear();
    PressConfirmDuringTheReport();
    TestPlayError(true, "l1", "l2", "l3");
    Kit().SetKey(kZ, false);
    std::string expected = language ? "l1\r\nl2\r\nl3 -->[MapEv12/Common3/7line]\r\n"
                                    : "l1\r\nl2\r\nl3 -->[MapEv12/\xba\xd3\xdd" "3/7\x8d\x73]\r\n";
    EXPECT_EQ(DebugWindowText, expected) << language;
  }
}

TEST_F(ErrorReporterTest, LogThatCannotBeOpenedIsNeverDeleted) {
  // A folder in the log's place stands for a log that cannot be written.
  ASSERT_TRUE(kit::os::CreateFolder(ErrorLogPath()));
  PressConfirmDuringTheReport();
  EXPECT_FALSE(AppendErrorLog("x"));
  TestPlayError(true, "still shown", "", "");
  EXPECT_TRUE(kit::os::IsFolder(ErrorLogPath()));
  EXPECT_EQ(kit::GetPresentedFrameCount(), 1);
  RemoveErrorLog();
  EXPECT_TRUE(kit::os::IsFolder(ErrorLogPath()));
}

TEST_F(ErrorReporterTest, MissingLogIsCreatedAndRemovedAtStart) {
  EXPECT_TRUE(AppendErrorLog("first"));
  EXPECT_EQ(Log(), "first\r\n");
  EXPECT_TRUE(RemoveErrorLog());
  EXPECT_FALSE(kit::os::PathExists(ErrorLogPath()));
}

TEST(ErrorLineSplitTest, WideLinesSplitOnACharacterBoundary) {
  EXPECT_EQ(ErrorLineSplitPoint("abcdef"), 3u);
  std::string japanese = "あいう";  // three bytes each: the middle byte 4 lies inside "い"
  EXPECT_EQ(ErrorLineSplitPoint(japanese), 3u);
  EXPECT_EQ(ErrorLineSplitPoint(""), 0u);
}

}  // namespace

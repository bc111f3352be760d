/*
 * Plays the colour, transition and speech commands in the main interpreter and reads the results
 * from the engine and system state. The fixture starts a 16 by 8 headless screen and creates the
 * transition buffers before a script runs. Run covers one interpreter frame only, so tests that
 * follow a transition advance the timers and draw it themselves. Variable 1000000 often serves as
 * a marker: a script sets it after the command under test, which shows whether the event moved on
 * or is waiting. The last test sends extreme argument lists to a wider set of command codes.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "base/process_globals.h"
#include "catalogue/message_catalog.h"
#include "data/database.h"
#include "platform/draw.h"
#include "platform/image.h"
#include "screen/screen_transition.h"
#include "state/engine_state.h"
#include "state/system_state.h"
#include "tests/platform/render_test_support.h"
#include "tests/support/command_layouts.h"
#include "tests/support/database_writer.h"
#include "tests/support/harness.h"
#include "tests/support/interpreter_harness.h"

namespace {

using testsupport::EventScript;

using command_code::kColour;
using command_code::kTransitionSetting;
using command_code::kPrepareTransition;
using command_code::kExecuteTransition;
using command_code::kSynthVoice;
// In the first argument of the colour command this bit asks for a flash instead of a tone.
constexpr int32_t kFlashBit = 1 << 24;
// In the second argument of the transition setting this bit lies just above the 16 bits of the
// length, and makes events wait while the transition runs.
constexpr int32_t kHoldBit = 1 << 16;
constexpr int kWidth = 16;
constexpr int kHeight = 8;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// The scene commands against the real engine and system state, with a small headless screen.
class SceneCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the first assertion, because googletest runs TearDown even when SetUp fails,
    // and TearDown indexes this vector.
    savedScreen_ = {ScreenWidth, ScreenHeight, Magnification};
    ASSERT_TRUE(kit_.Started());
    ScreenWidth = kWidth;
    ScreenHeight = kHeight;
    Magnification = 1;
    TheEngineState.CreateTransitionBuffers();
  }
  void TearDown() override {
    // Replaces the state, with its transition buffers, while the kit member is still alive.
    TheEngineState = EngineState();
    ScreenWidth = savedScreen_[0];
    ScreenHeight = savedScreen_[1];
    Magnification = savedScreen_[2];
  }

  // Starts the script in the main interpreter (as map event eventId) and runs one frame.
  void Run(const EventScript& script, int32_t eventId = -1) {
    harness.Main().StartCommands(script.AsRead(), eventId, -1);
    harness.RunFrame();
  }
  // The old screen the next capture takes: a white back buffer.
  static void PaintWhite() {
    // Selects the back buffer as the target, then resizes it with white as the fill, so a capture
    // can be recognised by its colour.
    kit::SetDrawTargetImage(kit::kBackBuffer);
    kit::BackBuffer().Resize(kWidth, kHeight, kWhite);
  }

  testsupport::HeadlessKit kit_{kWidth, kHeight};
  testsupport::InterpreterHarness harness;
  std::vector<int> savedScreen_;
};

TEST_F(SceneCommandTest, ColourPercentagesBecomeToneAndFlashValues) {
  struct Case {
    const char* label;
    std::vector<int32_t> arguments;
    bool flash;
    std::array<int16_t, 3> colour;  // tone target, or the flash colour as stored (+255)
    int16_t countdown;
  };
  // A tone channel is (percent - 100) * 255 / 100, cut toward zero: 150 gives 127 and 50 gives
  // -127. A flash channel is stored 255 higher, so 200 percent is 510. In the packed form the
  // lowest byte is the first channel. The countdown is one more than the frames given, 30 becoming
  // 31.
  const Case cases[] = {
      {"packed tone 0 percent", {0, 30}, false, {-255, -255, -255}, 31},
      {"packed tone 200, 100, 150", {200 | (100 << 8) | (150 << 16), 10}, false, {255, 0, 127}, 11},
      {"tone from arguments", {0, 5, 0, 200, 50}, false, {-255, 255, -127}, 6},
      {"flash from arguments", {kFlashBit, 8, 100, 0, 200}, true, {255, 0, 510}, 9},
      {"packed flash", {kFlashBit | 200, 2}, true, {510, 0, 0}, 3},
      // Far beyond the 32-bit product (from variables): the tone keeps its own limits.
      {"huge percentages", {0, 1, 1000003, 1000004, 999999}, false, {32767, -32768, 32767}, 2},
  };
  // The two variables named in the last case. 2000000000 percent would need about 5.1 billion as a
  // tone, which must stop at 32767 and not wrap; the negative one stops at -32768.
  harness.SetVar(1000003, 2000000000);
  harness.SetVar(1000004, -2000000000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh state puts both countdowns back to -1, so the checks below can tell that the other
    // effect was not started.
    TheSystemState = SystemState();
    Run(EventScript().Command(kColour, c.arguments));
    if (c.flash) {
      EXPECT_EQ(TheSystemState.FlashColour, c.colour);
      EXPECT_EQ(TheSystemState.FlashCountdown, c.countdown);
      EXPECT_EQ(TheSystemState.ToneCountdown, -1);
    } else {
      EXPECT_EQ(TheSystemState.ToneTarget, c.colour);
      EXPECT_EQ(TheSystemState.ToneCountdown, c.countdown);
      EXPECT_EQ(TheSystemState.FlashCountdown, -1);
    }
  }
}

TEST_F(SceneCommandTest, ColourFramesComeFromAVariable) {
  // The frame operand may name a variable: 12 frames are read from it and stored as 13.
  harness.SetVar(1000002, 12);
  Run(EventScript().Command(kColour, {0, 1000002}));
  EXPECT_EQ(TheSystemState.ToneCountdown, 13);
}

TEST_F(SceneCommandTest, SpeechCommandIsReportedInBothLanguagesAndTheNextCommandRuns) {
  struct Case {
    int language;
    const char* line1;
    const char* line2;
  };
  const Case cases[] = {
      {0, "【合成音声】＜エラー＞ KUVO RPGエディターVer2.00より、合成音声機能は使用できなくなりました。",
       "この処理は実行されません。"},
      {1, "[Synth speech] <ERROR> From KuvoRPG Editor Ver. 2.00 this feature is unavailable.",
       "Process cannot be completed"},
  };
  for (const Case& c : cases) {
    // The language is read when the message is made, so one process can check both texts in turn.
    LanguageSetting = c.language;
    harness.world.Reports.clear();
    // Reset in each pass; otherwise the 7 from the first language would hide a second pass that
    // stopped at the speech command.
    harness.SetVar(1000000, 0);
    // Event number 4 is passed so that the third line of the report can be checked for it.
    Run(testsupport::Set(EventScript().Command(kSynthVoice, {}), 1000000, 7), 4);
    ASSERT_EQ(harness.world.Reports.size(), 1u);
    EXPECT_EQ(harness.world.Reports[0].line1, c.line1);
    EXPECT_EQ(harness.world.Reports[0].line2, c.line2);
    EXPECT_NE(harness.world.Reports[0].line3.find("4"), std::string::npos);
    EXPECT_EQ(harness.Var(1000000), 7);
  }
}

TEST_F(SceneCommandTest, TransitionSettingTakesKindLengthAndHold) {
  testsupport::SystemDbContents contents;
  // The only entry, so kind 0 names wipe.png and kind -1 is the plain fade without an image.
  contents.transitions = {"wipe.png"};
  SystemDb = testsupport::BuildSystemDb(contents);
  struct Case {
    const char* label;
    std::vector<int32_t> arguments;
    int32_t kind, frames;
    uint8_t hold, plainFade;
  };
  // The length is the low 16 bits of the second argument: 0x7F0020 gives 0x20, or 32 frames, and
  // its bit 16 gives a hold flag of 1, not 0x7F. In the mask case the low bits are 0xFFFF and the
  // length is variable 1000001, which holds 45.
  const Case cases[] = {
      {"plain fade, length in the low bits", {-1, 0x12 | kHoldBit}, -1, 0x12, 1, 1},
      {"mask, length from argument 3", {0, 0xFFFF, 1000001}, 0, 45, 0, 0},
      {"high bits beside the length", {-1, 0x7F0020}, -1, 0x20, 1, 1},
  };
  harness.SetVar(1000001, 45);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Run(EventScript().Command(kTransitionSetting, c.arguments));
    EXPECT_EQ(TheSystemState.TransitionNumber, c.kind);
    EXPECT_EQ(TheSystemState.TransitionFrames, c.frames);
    EXPECT_EQ(TheSystemState.TransitionHoldFlag, c.hold);
    EXPECT_EQ(TheEngineState.TransitionDuration, c.frames);
    EXPECT_EQ(TheEngineState.TransitionHoldsEvents, c.hold);
    EXPECT_EQ(TheEngineState.TransitionPlainFade, c.plainFade);
    // Compares two truth values, so the name must be present for kind 0 and absent otherwise. The
    // last case follows the mask, which also proves that the old file name is dropped.
    EXPECT_EQ(TheEngineState.TransitionImageFile.find("wipe.png") != std::string::npos,
              c.kind == 0);
  }
}

TEST_F(SceneCommandTest, PrepareChangeAndExecuteFadeTheCapturedScreenOverTheNewOne) {
  PaintWhite();
  // All four commands run in one frame. The colour change stands between prepare and execute, so
  // the capture holds the screen from before it.
  Run(EventScript()
          .Command(kTransitionSetting, {-1, 4})
          .Command(kPrepareTransition, {})
          .Command(kColour, {0, 0, 0, 0, 0})
          .Command(kExecuteTransition, {}));
  // Execute uses up the prepared capture and turns it into a running transition.
  EXPECT_EQ(TheEngineState.TransitionPrepared, 0);
  EXPECT_EQ(TheEngineState.TransitionRunning, 1);
  EXPECT_EQ(TheEngineState.TransitionCountdown, 4);
  EXPECT_EQ(TheEngineState.RunningTransitionDuration, 4);
  EXPECT_EQ(TheSystemState.ToneTarget, (std::array<int16_t, 3>{-255, -255, -255}));
  // The captured screen is the white one.
  EXPECT_EQ(rendertest::PixelAt(TheEngineState.TransitionImage, 3, 3), kWhite);

  // Halfway, the old screen is drawn at half opacity; at the end the transition stops.
  TheEngineState.UpdateTimers();
  TheEngineState.UpdateTimers();
  DrawTransition(TheEngineState);
  // Drawing leaves its blend setting in the kit, which is how the opacity of the old screen is
  // read.
  int mode = 0, opacity = 0;
  kit::GetBlendMode(&mode, &opacity);
  // Two of the four frames have passed, so two are left: 255 * 2 / 4 = 127 after the fraction is
  // cut.
  EXPECT_EQ(opacity, 127);
  // With the two updates above this makes five, one more than the length of 4.
  for (int i = 0; i < 3; ++i) TheEngineState.UpdateTimers();
  DrawTransition(TheEngineState);
  EXPECT_EQ(TheEngineState.TransitionRunning, 0);
}

TEST_F(SceneCommandTest, PrepareWaitsWhileAWindowIsOpenAndExecuteWhileOneRuns) {
  // An open window blocks the prepare command, and the marker behind it stays 0 however many
  // frames pass.
  TheEngineState.WindowOpen = 1;
  Run(testsupport::Set(EventScript().Command(kPrepareTransition, {}), 1000000, 1));
  EXPECT_EQ(TheEngineState.TransitionPrepared, 0);
  EXPECT_EQ(harness.Var(1000000), 0);
  harness.RunFrame();
  EXPECT_EQ(harness.Var(1000000), 0);
  // Closing the window lets the waiting command finish in the next frame, and the marker command
  // follows in that same frame.
  TheEngineState.WindowOpen = 0;
  harness.RunFrame();
  EXPECT_EQ(TheEngineState.TransitionPrepared, 1);
  EXPECT_EQ(harness.Var(1000000), 1);

  // Execute with nothing prepared captures first; a second one waits for the first to end.
  TheEngineState = EngineState();
  // The whole state was just replaced, so the mode, the buffers and the transition have to be set
  // up again before a command can use them.
  TheEngineState.EngineMode = 1;
  TheEngineState.CreateTransitionBuffers();
  // A plain fade of 2 frames without hold, so only the second execute, and not the hold rule, can
  // stop the event.
  TheEngineState.LoadTransitionImage(-1, 2, 0);
  Run(testsupport::Set(
      EventScript().Command(kExecuteTransition, {}).Command(kExecuteTransition, {}), 1000000, 2));
  EXPECT_EQ(TheEngineState.TransitionRunning, 1);
  // Still the 1 from the first half of the test: the second execute is waiting and the command
  // that sets 2 has not been reached.
  EXPECT_EQ(harness.Var(1000000), 1);
  // Timers, drawing and then the interpreter, so the end of the transition is seen by the event in
  // the same pass. Three passes cover the 2 frames and the one after.
  for (int frame = 0; frame < 3; ++frame) {
    TheEngineState.UpdateTimers();
    DrawTransition(TheEngineState);
    harness.RunFrame();
  }
  EXPECT_EQ(harness.Var(1000000), 2);
}

TEST_F(SceneCommandTest, StoppedEventCancelsAHoldingTransition) {
  // 100 frames are far more than this test runs, so the transition cannot end by itself before the
  // stop request does it.
  Run(testsupport::Set(EventScript()
                           .Command(kTransitionSetting, {-1, 100 | kHoldBit})
                           .Command(kExecuteTransition, {}),
                       1000000, 3));
  EXPECT_EQ(TheEngineState.TransitionRunning, 1);
  // The transition holds the event before its next command.
  harness.RunFrame();
  // The execute command is done, but the hold flag keeps the event from reaching its next command.
  EXPECT_EQ(harness.Var(1000000), 0);
  // The request must work although the event is being held: the next frame has to cancel the
  // transition and end the event.
  TheSystemState.StopRequest = 1;
  harness.RunFrame();
  EXPECT_EQ(TheEngineState.TransitionRunning, 0);
  EXPECT_FALSE(harness.Main().IsRunning());
}

TEST_F(SceneCommandTest, ShortCommandsAndExtremeValuesNeverCrash) {
  // There are no expectations on results; the test passes when the commands return for all the
  // lists, from no arguments to 26 at the limits of int32_t.
  const std::vector<int32_t> codes = {130, 140, 141, 150, 151, 160, 161, 162,
                                      201, 270, 280, 281, 290};
  const std::vector<std::vector<int32_t>> argumentLists = {
      {},
      {-1},
      std::vector<int32_t>(26, INT_MIN),
      std::vector<int32_t>(26, INT_MAX),
      std::vector<int32_t>(26, -1),
      // Every field of the flag word at its largest, beside variable numbers.
      {-1, 1000000, 1999999, 999999, -999999, 1000000, 1000001, 1000002},
  };
  harness.world.Party.resize(6);
  for (int32_t code : codes) {
    for (const std::vector<int32_t>& arguments : argumentLists) {
      SCOPED_TRACE(code);
      // State left by one command would make a later one wait instead of reading its arguments, as
      // execute does while a transition runs, so it is cleared before each run.
      TheEngineState.TransferPending = 0;
      TheEngineState.CancelTransition();
      TheEngineState.TransitionPrepared = 0;
      Run(EventScript().Command(code, arguments, {"", "", ""}));
    }
  }
}

}  // namespace

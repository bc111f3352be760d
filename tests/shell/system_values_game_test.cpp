// The input commands and the system values in the running game: an event forces confirm and
// reads it, sizes the window and titles it, then waits for a key the player presses later; the
// sample game's window-size switch.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "interpreter/command_table.h"
#include "interpreter/variable_store.h"
#include "platform/headless/headless.h"
#include "platform/text_input.h"
#include "platform/window.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/tiny_game.h"

namespace {

constexpr int32_t V0 = 2000000;
constexpr int32_t V1 = 2000001;
constexpr int32_t V2 = 2000002;
constexpr int32_t kWindowSize = 9000137;
constexpr int32_t kWindowTitle = 9900060;
constexpr int kZ = 44;
constexpr int kC = 46;
// The sample's variable that receives the sub button.
constexpr int32_t kSampleKeyVariable = 2000003;
// Pumps of one frame at 60 frames per second on the headless clock.
constexpr int kPumpsPerFrame = 1000000 / 60 / kit::headless::kPumpMicroseconds;

using testsupport::EventScript;

class SystemValuesGameTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    RestoreCommandTable();
  }
};

TEST_F(SystemValuesGameTest, AnEventReadsForcedAndQueuedKeysAndSizesTheWindow) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  EventScript script;
  script.AutoInput(0x1)
      .KeyInput(V0, 0x000, 0x10, true)
      .VariableOperation(kWindowSize, 150, 0)
      .StringOperation(kWindowTitle, testsupport::StringSource::Literal,
                       testsupport::StringOp::Assign, 0, "Keys \\v[0]")
      .KeyInput(V1, 0x100, 0, true)
      .VariableOperation(V2, 1, 0);
  CommonEvent start = testsupport::MakeCommonEvent("Start", script.Finish(), 0x21);
  start.ConditionVariable = V2;
  start.ConditionValue = 0;
  game.commonEvents.push_back(start);
  ASSERT_TRUE(game.Write(folder));

  // The player taps Z again and again, so one tap falls after the second wait has begun.
  for (int tap = 0; tap < 40; ++tap) {
    kit::headless::QueueKey(100 + 20 * tap, kZ, true);
    kit::headless::QueueKey(110 + 20 * tap, kZ, false);
  }
  kit::headless::SetFrameLimit(600);
  EXPECT_EQ(RunGame("", folder), 0);

  EXPECT_EQ(TheVariableStore.GetInt(V0), 10) << "the forced confirm";
  EXPECT_DOUBLE_EQ(kit::GetWindowScale(), 1.5);
  EXPECT_EQ(kit::GetWindowTitle(), "Keys 10");
  EXPECT_EQ(TheVariableStore.GetInt(V1), 100 + kZ) << "the queued key";
  EXPECT_EQ(TheVariableStore.GetInt(V2), 1);
  ShutdownGame();
}

// The sample game's parallel event: the sub button (C) makes the window 150 % and names the size
// in the title.
TEST_F(SystemValuesGameTest, TheSampleGameSizesItsWindowOnTheSubButton) {
  std::filesystem::path sample = std::filesystem::path(KUVO_BINARY_DIR) / "sample";
  if (!std::filesystem::exists(sample / "Data")) GTEST_SKIP() << "the sample game is not built";
  std::filesystem::copy(sample / "Data", std::filesystem::path(folder) / "Data",
                        std::filesystem::copy_options::recursive);
  // The player first takes the offered hero name (keys are not read while the entry is open).
  kit::headless::SetPresentHook([](int) {
    if (kit::IsTextInputActive()) kit::headless::PressTextInputKey(kit::TextInputKey::Enter);
  });
  // Taps of C now and then (the frame loop pumps while it waits out each frame); each tap that
  // the game sees flips the size, so the title names whichever size the window has.
  for (int frame = 20; frame < 500; frame += 40) {
    kit::headless::QueueKey(frame * kPumpsPerFrame, kC, true);
    kit::headless::QueueKey((frame + 10) * kPumpsPerFrame, kC, false);
  }
  kit::headless::SetFrameLimit(600);
  EXPECT_EQ(RunGame("", folder), 0);
  EXPECT_EQ(TheVariableStore.GetInt(kSampleKeyVariable), 12) << "the sub button was read";
  const int percent = static_cast<int>(kit::GetWindowScale() * 100 + 0.5);
  EXPECT_TRUE(percent == 100 || percent == 150) << percent;
  EXPECT_EQ(kit::GetWindowTitle(), "Sample game - window " + std::to_string(percent) + " %");
  EXPECT_EQ(TheEngineState.EngineMode, 1) << TheEngineState.LastErrorText;
  ShutdownGame();
}

}  // namespace

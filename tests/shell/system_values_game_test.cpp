// The input commands and the system values in the running game: an event forces confirm and
// reads it, sizes the window and titles it, then waits for a key the player presses later; the
// sample game's window-size switch.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "data/database.h"
#include "interpreter/command_table.h"
#include "interpreter/variable_store.h"
#include "map/game_player.h"
#include "platform/headless/headless.h"
#include "platform/text_input.h"
#include "platform/window.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "state/game_settings.h"
#include "state/input_state.h"
#include "state/system_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/tiny_game.h"

namespace {

constexpr int32_t V0 = 2000000;
constexpr int32_t V1 = 2000001;
constexpr int32_t V2 = 2000002;
constexpr int32_t V3 = 2000003;
constexpr int32_t V4 = 2000004;
constexpr int32_t S0 = 3000000;
constexpr int32_t S1 = 3000001;
constexpr int32_t kWindowSize = 9000137;
constexpr int32_t kWindowTitle = 9900060;
constexpr int kZ = 44;
constexpr int kC = 46;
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
  game.commonEvents.push_back(
      testsupport::MakeQueuedCommonEvent("Start", script.Finish(), V2, 0));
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

// Down held by the player, read by a parallel event every frame; the start event may first keep
// the input from the engine's own uses (input control, bit 8). Gives the sum the event read and
// the hero's final half-cell row (it starts at row 10).
std::pair<int32_t, int32_t> HoldDown(const std::string& folder, bool keptFromTheEngine) {
  constexpr int kDown = 208;
  constexpr int32_t kDownOnly = 4;
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.system.startX = 5;
  game.system.startY = 5;
  EventScript control;
  if (keptFromTheEngine) control.InputControl(0x10 | 0x100);
  control.VariableOperation(V2, 1, 0);
  game.commonEvents.push_back(testsupport::MakeQueuedCommonEvent("Start", control.Finish(), V2, 0));
  EventScript reader;
  reader.KeyInput(V0, 0x000, kDownOnly, false)
      .VariableOperation(V1, V0, 0, testsupport::Assign::Add, testsupport::Calc::Add, false);
  game.commonEvents.push_back(testsupport::MakeCommonEvent("Reader", reader.Finish(), 0x23));
  EXPECT_TRUE(game.Write(folder));
  auto frames = std::make_shared<int>(0);
  kit::headless::SetPresentHook([frames](int) {
    if (TheEngineState.EngineMode == 1 && ++*frames == 10) kit::headless::SetKey(kDown, true);
  });
  kit::headless::SetFrameLimit(200);
  EXPECT_EQ(RunGame("", folder), 0);
  kit::headless::SetPresentHook(nullptr);
  std::pair<int32_t, int32_t> result{TheVariableStore.GetInt(V1), TheHero.Y};
  ShutdownGame();
  return result;
}

// An input kept from the engine's own uses still reaches the game's key input: the hero stays.
TEST_F(SystemValuesGameTest, AnInputKeptFromTheEngineIsStillReadByTheGame) {
  auto [read, row] = HoldDown(folder, true);
  EXPECT_GT(read, 0);
  EXPECT_EQ(row, 10);
}

TEST_F(SystemValuesGameTest, AHeldDirectionWalksTheHeroAndReachesTheGame) {
  auto [read, row] = HoldDown(folder, false);
  EXPECT_GT(read, 0);
  EXPECT_GT(row, 10);
}

// Values written into a save file (222) land in that save: the running game's window, frame
// skip, random seed, hero graphic and fonts stay as they are, and the save gives back what was
// written into it.
TEST_F(SystemValuesGameTest, ValuesWrittenIntoASaveLeaveTheRunningGameAlone) {
  constexpr int32_t kSlot = 2;
  constexpr int32_t kFrameSkip = 9000033, kSeed = 9000110, kHeroGraphic = 9900010,
                    kBaseFont = 9900062;
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  EventScript script;
  script.Command(command_code::kSaveLoad, {0, kSlot}).VariableOperation(V3, kSeed, 0, testsupport::Assign::Set,
                                                    testsupport::Calc::Add, false);
  script.VariableOperation(V0, 150, 0).Command(command_code::kSaveVariable, {V0, kSlot, kWindowSize});
  script.VariableOperation(V0, 2, 0).Command(command_code::kSaveVariable, {V0, kSlot, kFrameSkip});
  script.VariableOperation(V0, 12345, 0).Command(command_code::kSaveVariable, {V0, kSlot, kSeed});
  script.StringOperation(S0, testsupport::StringSource::Literal, testsupport::StringOp::Assign, 0,
                         "Other.png")
      .Command(command_code::kSaveVariable, {S0, kSlot, kHeroGraphic});
  script.StringOperation(S0, testsupport::StringSource::Literal, testsupport::StringOp::Assign, 0,
                         "Serif")
      .Command(command_code::kSaveVariable, {S0, kSlot, kBaseFont});
  script.VariableOperation(V4, kSeed, 0, testsupport::Assign::Set, testsupport::Calc::Add, false);
  script.Command(command_code::kLoadVariable, {V1, kSlot, kFrameSkip}).Command(command_code::kLoadVariable, {S1, kSlot, kBaseFont});
  script.VariableOperation(V2, 1, 0);
  game.commonEvents.push_back(
      testsupport::MakeQueuedCommonEvent("Start", script.Finish(), V2, 0));
  ASSERT_TRUE(game.Write(folder));
  const std::string heroGraphic = TheHero.GraphicName;

  kit::headless::SetFrameLimit(60);
  EXPECT_EQ(RunGame("", folder), 0);
  ASSERT_EQ(TheVariableStore.GetInt(V2), 1) << TheEngineState.LastErrorText;
  EXPECT_DOUBLE_EQ(kit::GetWindowScale(), 1.0);
  EXPECT_EQ(TheSystemState.FrameSkipLevel, 0);
  EXPECT_EQ(FrameSkipSetting, 0);
  EXPECT_EQ(TheVariableStore.GetInt(V4), TheVariableStore.GetInt(V3)) << "the seed";
  EXPECT_NE(TheHero.GraphicName, "Other.png");
  EXPECT_EQ(TheSystemState.FontFaceOverrides[0], "");
  EXPECT_EQ(TheVariableStore.GetInt(V1), 2) << "the save holds the frame skip written into it";
  EXPECT_EQ(TheVariableStore.GetString(S1), "Serif");
  ShutdownGame();
}

// The sample game's parallel event: the sub button (C) makes the window 150 % and names the size
// in the title.
// System variable 120, the reset history: 0 until the game returns to the title.
constexpr int32_t kResetHistory = 9000120;

// An event that runs the script and returns to the title, queued at the start of a game whose
// reset history is 0: it runs once when the history comes through the restart.
CommonEvent OnceThenBackToTheTitle(EventScript script) {
  script.ReturnToTitle();
  return testsupport::MakeQueuedCommonEvent("Start", script.Finish(), kResetHistory, 0);
}

// The values that belong to the process live through the return to the title: the reset
// history, the text shadow, the choice cursor mode, the ruby size, the clock mode and offset and
// the window title. The event runs only while the reset history is 0, so it runs once when the
// history is kept.
TEST_F(SystemValuesGameTest, TheProcessValuesLiveThroughAReturnToTheTitle) {
  struct Entry {
    int32_t number, value;
  };
  const Entry entries[] = {{9000021, 2}, {9000022, 1}, {9000023, 7}, {9000075, 1}, {9000083, 3600}};
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  EventScript script;
  for (const Entry& entry : entries) script.VariableOperation(entry.number, entry.value, 0);
  script.StringOperation(kWindowTitle, testsupport::StringSource::Literal,
                         testsupport::StringOp::Assign, 0, "Kept title");
  script.VariableOperation(V0, 1, 0, testsupport::Assign::Add);
  game.commonEvents.push_back(OnceThenBackToTheTitle(script));
  ASSERT_TRUE(game.Write(folder));

  kit::headless::SetFrameLimit(200);
  EXPECT_EQ(RunGame("", folder), 0);
  EXPECT_EQ(TheVariableStore.GetInt(kResetHistory), 2);
  EXPECT_EQ(TheVariableStore.GetInt(V0), 0) << "the restarted game's variables are new";
  for (const Entry& entry : entries) {
    EXPECT_EQ(TheVariableStore.GetInt(entry.number), entry.value) << entry.number;
  }
  EXPECT_EQ(TheVariableStore.GetString(kWindowTitle), "Kept title");
  ShutdownGame();
}

// Outside test play the restart reloads the databases: the Variable DB's name index is built
// again from them, without the shifts of the entries the previous play inserted.
TEST_F(SystemValuesGameTest, TheRestartedGameFindsVariableDbEntriesByTheirNames) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.variableTypes.push_back(
      testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}).Row("Friend", {2}));
  EventScript script;
  script.DatabaseEntries(0, 0, testsupport::DbFlags(0, 0, 0, 0), 2);
  game.commonEvents.push_back(OnceThenBackToTheTitle(script));
  ASSERT_TRUE(game.Write(folder));

  kit::headless::SetFrameLimit(200);
  EXPECT_EQ(RunGame("", folder), 0);
  ASSERT_EQ(TheVariableStore.GetInt(kResetHistory), 2) << "the game was restarted";
  EXPECT_EQ(VariableDb.GetDataCount(0), 2);
  EXPECT_EQ(DbDataIndexByName[kIndexVariableDb][0]["Hero"], 0);
  EXPECT_EQ(DbDataIndexByName[kIndexVariableDb][0]["Friend"], 1);
  ShutdownGame();
}

// The sample's window-size event reads the C key by its own code: taps of C flip the window
// between 100 % and 150 %, and Shift, which is also the sub button, leaves the size alone, so
// that Shift+F11 in test play fills the screen and comes back to the size it had.
class SampleWindowSizeTest : public SystemValuesGameTest {
 protected:
  // Runs the sample for that many presents with the keys queued; false when it is not built.
  bool RunSample(const std::string& commandLine, int presents) {
    std::filesystem::path sample = std::filesystem::path(KUVO_BINARY_DIR) / "sample";
    if (!std::filesystem::exists(sample / "Data")) return false;
    std::filesystem::copy(sample / "Data", std::filesystem::path(folder) / "Data",
                          std::filesystem::copy_options::recursive);
    // The player first takes the offered hero name (keys are not read while the entry is open).
    kit::headless::SetPresentHook([this](int) {
      if (kit::IsTextInputActive()) kit::headless::PressTextInputKey(kit::TextInputKey::Enter);
      const int percent = Percent();
      at100 = at100 || percent == 100;
      at150 = at150 || percent == 150;
      filled = filled || kit::IsWindowMaximized();
    });
    kit::headless::SetFrameLimit(presents);
    EXPECT_EQ(RunGame(commandLine, folder), 0);
    kit::headless::SetPresentHook(nullptr);
    EXPECT_EQ(TheEngineState.EngineMode, 1) << TheEngineState.LastErrorText;
    return true;
  }
  static int Percent() { return static_cast<int>(kit::GetWindowScale() * 100 + 0.5); }
  static void Tap(int frame, int key) {
    kit::headless::QueueKey(frame * kPumpsPerFrame, key, true);
    kit::headless::QueueKey((frame + 10) * kPumpsPerFrame, key, false);
  }
  // What the window was at some present: its size in percent, and whether it filled the screen.
  bool at100 = false, at150 = false, filled = false;
};

TEST_F(SampleWindowSizeTest, TapsOfCFlipTheSize) {
  // The frame loop pumps while it waits out each frame; each tap that the game sees flips the
  // size, so the title names whichever size the window has.
  for (int frame = 20; frame < 500; frame += 40) Tap(frame, kC);
  if (!RunSample("", 600)) GTEST_SKIP() << "the sample game is not built";
  EXPECT_TRUE(at100 && at150) << "C did not flip the size";
  const int percent = Percent();
  EXPECT_TRUE(percent == 100 || percent == 150) << percent;
  EXPECT_EQ(kit::GetWindowTitle(), "Sample game - window " + std::to_string(percent) + " %");
  ShutdownGame();
}

TEST_F(SampleWindowSizeTest, ShiftF11InTestPlayFillsAndComesBackToTheSizeItHad) {
  constexpr int kShift = 42, kF11 = 87;
  // Three taps: filled, back, filled; and Shift let go.
  kit::headless::QueueKey(40 * kPumpsPerFrame, kShift, true);
  for (int frame : {60, 90, 120}) Tap(frame, kF11);
  kit::headless::QueueKey(150 * kPumpsPerFrame, kShift, false);
  if (!RunSample("Test_Of_Main", 1200)) GTEST_SKIP() << "the sample game is not built";
  EXPECT_TRUE(filled) << "the screen was never filled";
  EXPECT_TRUE(kit::IsWindowMaximized());
  EXPECT_FALSE(at150) << "Shift flipped the size";
  EXPECT_EQ(Percent(), 100);
  ShutdownGame();
}

}  // namespace

// The sample game's scene in process: the built game runs headless, and what it shows (the map,
// the tone, the filters, the transition) is kept each time the scene dispatches a colour,
// transfer or effect command, so that every step can be read where it has taken effect.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interpreter/command_table.h"
#include "interpreter/event_interpreter.h"
#include "platform/headless/headless.h"
#include "map/current_map.h"
#include "screen/engine_state.h"
#include "screen/system_state.h"
#include "shell/main/start_up.h"
#include "tests/shell/shell_test_fixture.h"

namespace {

// What the running game showed when a command was dispatched.
struct Shot {
  int32_t code;
  int32_t word;
  int32_t mapId;
  std::array<int16_t, 3> tone;
  ScreenFilterSet mapFilter;
  ScreenFilterSet screenFilter;
  uint8_t transitionRunning;
};
std::vector<Shot> shots;

template <int32_t Code, bool (EventInterpreter::*Handler)()>
bool Capture(EventInterpreter& interpreter) {
  shots.push_back({Code, interpreter.IntArgument(1), TheMap.MapId, TheSystemState.ToneNow,
                   TheSystemState.MapFilter, TheSystemState.ScreenFilter,
                   TheEngineState.TransitionRunning});
  return (interpreter.*Handler)();
}

// The dispatches of one code (with one flag word, when given), in order.
std::vector<const Shot*> ShotsOf(int32_t code, int32_t word = -1) {
  std::vector<const Shot*> found;
  for (const Shot& shot : shots) {
    if (shot.code == code && (word == -1 || shot.word == word)) found.push_back(&shot);
  }
  return found;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SampleSceneTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    shots.clear();
    SetCommandEntry(130, {CommandKind::kReturn, &Capture<130, &EventInterpreter::CmdMove>});
    SetCommandEntry(151, {CommandKind::kReturn, &Capture<151, &EventInterpreter::CmdColour>});
    SetCommandEntry(290, {CommandKind::kReturn, &Capture<290, &EventInterpreter::CmdEffect>});
  }
  void TearDown() override {
    RestoreCommandTable();
    shots.clear();
    ShellTest::TearDown();
  }
};

TEST_F(SampleSceneTest, ScenePlaysItsStepsInTheRunningGame) {
  std::filesystem::path sample = std::filesystem::path(KUVO_BINARY_DIR) / "sample";
  if (!std::filesystem::exists(sample / "Data")) GTEST_SKIP() << "the sample game is not built";
  std::filesystem::copy(sample / "Data", std::filesystem::path(folder) / "Data",
                        std::filesystem::copy_options::recursive);
  kit::headless::SetFrameLimit(1200);
  EXPECT_EQ(RunGame("", folder), 0);
  ShutdownGame();
  EXPECT_EQ(ReadText(folder + "Game_ErrorLog.txt"), "");

  // The tone: the second colour command comes 30 frames after the first started the change to
  // 50, 50 and 80 percent, which has run its 20 frames.
  std::vector<const Shot*> colours = ShotsOf(151);
  ASSERT_GE(colours.size(), 4u);
  EXPECT_EQ(colours[0]->tone, (std::array<int16_t, 3>{0, 0, 0}));
  EXPECT_EQ(colours[1]->tone, (std::array<int16_t, 3>{-127, -127, -51}));
  // The warm tone comes between the wipe's capture and its start.
  EXPECT_EQ(colours[3]->transitionRunning, 0);

  // The transfer back starts on the second map, its two-phase transition over.
  std::vector<const Shot*> moves = ShotsOf(130);
  ASSERT_GE(moves.size(), 2u);
  EXPECT_EQ(moves[0]->mapId, 0);
  EXPECT_EQ(moves[1]->mapId, 1);
  EXPECT_EQ(moves[1]->transitionRunning, 0);

  // The map filter's hue and the screen blur are set when the clearing effect comes.
  std::vector<const Shot*> clearing = ShotsOf(290, 2 | (10 << 4));
  ASSERT_FALSE(clearing.empty());
  EXPECT_EQ(clearing[0]->mapFilter.ColourTarget, (std::array<int32_t, 3>{120, 0, 0}));
  EXPECT_EQ(clearing[0]->mapFilter.ColourCountdown, 0);
  EXPECT_EQ(clearing[0]->screenFilter.BlurTarget, 3);
  // And cleared when the screen-mask step begins.
  std::vector<const Shot*> mask = ShotsOf(290, 3 | (3 << 4));
  ASSERT_FALSE(mask.empty());
  EXPECT_EQ(mask[0]->mapFilter, ScreenFilterSet());
}

}  // namespace

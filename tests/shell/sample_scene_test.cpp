// The sample game's scene in process: the built game runs headless, and what it shows (the map,
// the tone, the filters, the transition) is kept each time the scene dispatches a colour,
// transfer or effect command, so that every step can be read where it has taken effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interpreter/command_table.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/main_interpreter.h"
#include "map/current_map.h"
#include "map/game_player.h"
#include "platform/audio.h"
#include "platform/headless/headless.h"
#include "platform/sound.h"
#include "platform/text_input.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "state/system_state.h"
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
  // Stereo frames of sound output pulled before the command.
  std::size_t audioFrames;
  // The frame update the command ran in.
  int32_t update;
  // The hero's place (half cells).
  int32_t heroX, heroY;
};
std::vector<Shot> shots;
// Where each frame update began in the sound output: the output pulled up to the present before
// it (a frame that presents nothing starts where the output stood after the previous pump).
struct UpdateStart {
  std::size_t audioFrames;
  int32_t update;
};
std::vector<UpdateStart> updateStarts;

// The frame update during which a sound that starts at the output frame began.
int32_t UpdateAt(std::size_t audioFrame) {
  int32_t update = 0;
  for (const UpdateStart& start : updateStarts) {
    if (start.audioFrames > audioFrame) break;
    update = start.update;
  }
  return update;
}

template <int32_t Code, bool (EventInterpreter::*Handler)()>
bool Capture(EventInterpreter& interpreter) {
  shots.push_back(
      {Code, interpreter.IntArgument(1), TheMap.MapId, TheSystemState.ToneNow,
       TheSystemState.MapFilter, TheSystemState.ScreenFilter, TheEngineState.TransitionRunning,
       kit::headless::KeptMixedOutput().size() / kit::kMixChannels, TheSystemState.FrameCounter,
       TheHero.X, TheHero.Y});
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

// The left channel of the kept output from frame first, count frames long.
std::vector<double> LeftChannel(std::size_t first, std::size_t count) {
  const std::vector<float>& kept = kit::headless::KeptMixedOutput();
  std::vector<double> left;
  for (std::size_t i = first; i < first + count && i * kit::kMixChannels < kept.size(); ++i) {
    left.push_back(kept[i * kit::kMixChannels]);
  }
  return left;
}

// The magnitude of one frequency in samples [start, start + length) (Goertzel).
double Magnitude(const std::vector<double>& samples, std::size_t start, std::size_t length,
                 double frequency) {
  const double w = 2.0 * 3.14159265358979323846 * frequency / kit::kMixRate;
  const double coefficient = 2.0 * std::cos(w);
  double s1 = 0.0, s2 = 0.0;
  for (std::size_t i = start; i < start + length && i < samples.size(); ++i) {
    double s0 = samples[i] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return std::sqrt(s1 * s1 + s2 * s2 - coefficient * s1 * s2);
}

// The first sample at which a tone's magnitude over a 20 ms window reaches half its largest.
std::size_t Onset(const std::vector<double>& samples, double frequency) {
  constexpr std::size_t kWindow = 960, kStep = 48;
  std::vector<double> magnitudes;
  for (std::size_t start = 0; start + kWindow <= samples.size(); start += kStep) {
    magnitudes.push_back(Magnitude(samples, start, kWindow, frequency));
  }
  double largest = 0.0;
  for (double m : magnitudes) largest = std::max(largest, m);
  for (std::size_t i = 0; i < magnitudes.size(); ++i) {
    if (magnitudes[i] >= largest / 2) return i * kStep;
  }
  return samples.size();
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
    SetCommandEntry(command_code::kMove, {CommandKind::kReturn, &Capture<130, &EventInterpreter::CmdMove>});
    SetCommandEntry(command_code::kColour, {CommandKind::kReturn, &Capture<151, &EventInterpreter::CmdColour>});
    SetCommandEntry(command_code::kEffect, {CommandKind::kReturn, &Capture<290, &EventInterpreter::CmdEffect>});
    SetCommandEntry(command_code::kSound, {CommandKind::kContinue, &Capture<140, &EventInterpreter::CmdSound>});
    SetCommandEntry(command_code::kPicture, {CommandKind::kContinue, &Capture<150, &EventInterpreter::CmdPicture>});
  }
  void TearDown() override {
    RestoreCommandTable();
    shots.clear();
    ShellTest::TearDown();
  }
  // The built sample's data in the test's folder; false when the sample is not built.
  bool CopySampleData() {
    std::filesystem::path sample = std::filesystem::path(KUVO_BINARY_DIR) / "sample";
    if (!std::filesystem::exists(sample / "Data")) return false;
    std::filesystem::copy(sample / "Data", std::filesystem::path(folder) / "Data",
                          std::filesystem::copy_options::recursive);
    kit::headless::SetFrameLimit(1200);
    return true;
  }
  // The player at each present: the name entry takes the offered name, and Enter is pressed on
  // every other present while a window is open (the opening conversation) and, when talking,
  // also whenever no event runs (to the stagehand in front of the hero, which plays the scene).
  static void AnswerWithEnter(bool talk, int presented) {
    constexpr int kEnterKey = 28;
    if (kit::IsTextInputActive()) {
      kit::headless::PressTextInputKey(kit::TextInputKey::Enter);
      return;
    }
    const bool idle = !TheMainInterpreter.IsRunning();
    kit::headless::SetKey(kEnterKey,
                          (TheEngineState.WindowOpen || (talk && idle)) && presented % 2 == 0);
  }
};

TEST_F(SampleSceneTest, ScenePlaysItsStepsInTheRunningGame) {
  if (!CopySampleData()) GTEST_SKIP() << "the sample game is not built";
  kit::headless::KeepMixedOutput(true);
  // The player answers the opening and then talks to the stagehand, again after each scene.
  updateStarts.clear();
  kit::headless::SetPresentHook([](int presented) {
    AnswerWithEnter(true, presented);
    updateStarts.push_back({kit::headless::KeptMixedOutput().size() / kit::kMixChannels,
                            TheSystemState.FrameCounter + 1});
  });
  EXPECT_EQ(RunGame("", folder), 0);
  kit::headless::SetPresentHook(nullptr);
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
  // It brings the hero back where he stood when he talked to the stagehand (cell 9, 7): every
  // command on the first map finds him there.
  for (const Shot& shot : shots) {
    if (shot.mapId != 0) continue;
    EXPECT_EQ(shot.heroX, 18) << "code " << shot.code << " in update " << shot.update;
    EXPECT_EQ(shot.heroY, 14) << "code " << shot.code << " in update " << shot.update;
  }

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

  // The sound step: the BGM (a 440 Hz sine of peak 0.2 at full volume) alone once the next
  // step's marker comes, at the level of its volume within 1 dB.
  std::vector<const Shot*> markers = ShotsOf(150, 0);
  std::vector<const Shot*> sounds = ShotsOf(140);
  ASSERT_GE(markers.size(), 2u);
  ASSERT_GE(sounds.size(), 3u);
  std::vector<double> bgm = LeftChannel(markers[1]->audioFrames, kit::kMixRate / 2);
  ASSERT_EQ(bgm.size(), static_cast<std::size_t>(kit::kMixRate / 2));
  int rising = 0;
  double peak = 0.0;
  for (std::size_t i = 1; i < bgm.size(); ++i) {
    if (bgm[i - 1] < 0.0 && bgm[i] >= 0.0) ++rising;
    peak = std::max(peak, std::fabs(bgm[i]));
  }
  EXPECT_NEAR(rising * 2, 440, 4);
  EXPECT_NEAR(20.0 * std::log10(peak / (0.2 * kit::CurrentVolumeCurve(250))), 0.0, 1.0);

  // The decide sound (880 Hz) starts in the frame of its command, the cancel sound (330 Hz) 20
  // frames after it, as its delay asks. The onsets (half the largest magnitude over a 20 ms
  // window) lie about half a window before the sounds' starts. The scene's first second runs
  // while the frame rate is still being measured, whose pacing makes some frames far longer
  // than others: the frames are counted as the game ran them.
  const std::size_t stepStart = sounds[0]->audioFrames;
  std::vector<double> effects = LeftChannel(stepStart, kit::kMixRate);
  constexpr std::size_t kHalfWindow = 480;
  const int32_t decide = UpdateAt(stepStart + Onset(effects, 880.0) + kHalfWindow);
  const int32_t cancel = UpdateAt(stepStart + Onset(effects, 330.0) + kHalfWindow);
  EXPECT_NEAR(decide, sounds[1]->update, 1);
  EXPECT_NEAR(cancel - decide, 20, 1);

  // The scene's second pass runs at the measured rate, a frame every 1/60 s: there the cancel
  // sound also comes 20 frames of output after the decide sound.
  ASSERT_GE(sounds.size(), 6u);
  std::vector<double> again = LeftChannel(sounds[3]->audioFrames, kit::kMixRate);
  const double frame = kit::kMixRate / 60.0;
  EXPECT_NEAR(
      (static_cast<double>(Onset(again, 330.0)) - static_cast<double>(Onset(again, 880.0))) / frame,
      20.0, 1.0);
}

// Left alone after the opening conversation, the game keeps the hero where he is: the scene
// waits until the player talks to the stagehand.
TEST_F(SampleSceneTest, TheSceneWaitsForThePlayer) {
  if (!CopySampleData()) GTEST_SKIP() << "the sample game is not built";
  kit::headless::SetPresentHook([](int presented) { AnswerWithEnter(false, presented); });
  EXPECT_EQ(RunGame("", folder), 0);
  kit::headless::SetPresentHook(nullptr);
  EXPECT_TRUE(ShotsOf(130).empty());
  EXPECT_TRUE(ShotsOf(151).empty());
  EXPECT_EQ(TheMap.MapId, 0);
  EXPECT_EQ(TheHero.X, 18);
  EXPECT_EQ(TheHero.Y, 14);
  ShutdownGame();
}

}  // namespace

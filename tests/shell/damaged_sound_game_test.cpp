// A damaged sound file in a running game: a sound effect and the background music of a WAV file
// whose chunks would hold libsndfile's parser for ever are each reported once, and the game goes
// on: the next command runs, a sound effect after them is heard, and the frames keep coming.
// The game is written by the fixture writers and played through the real start-up, headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "interpreter/variable_store.h"
#include "platform/audio.h"
#include "platform/headless/headless.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/audio_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;

constexpr int32_t kDone = 2000000;
// Held down: each report ends its wait at once.
constexpr int kConfirmKey = 44;
constexpr int kFrameLimit = 90;

// The fuzzer's find that libsndfile's WAV parser never returns from.
std::vector<uint8_t> DamagedWav() {
  const std::string bytes = testsupport::ReadWholeFile(
      std::string(KUVO_SOURCE_DIR) +
      "/tests/fuzz_regressions/wav/list-of-a-type-of-its-own-whose-entry-length-wraps.wav");
  return {bytes.begin(), bytes.end()};
}

class DamagedSoundGameTest : public shelltest::ShellTest {};

TEST_F(DamagedSoundGameTest, ADamagedWavAsEffectAndAsMusicIsReportedAndTheGameGoesOn) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.system.bgm = {{"BGM/Damaged.wav"}};
  game.system.soundEffects = {{"SE/Damaged.wav"}, {"SE/Beep.wav"}};
  EventScript script;
  script.Command(command_code::kSound, {testsupport::SoundWord(0, 2, 0), 0, 0, 0, 0, 0, 0});
  script.Command(command_code::kSound, {testsupport::SoundWord(0, 0, 0), 0, 0, 0, 0, 0, 0});
  script.Command(command_code::kSound, {testsupport::SoundWord(0, 2, 1), 0, 0, 0, 0, 0, 0});
  game.commonEvents.push_back(testsupport::MakeCommonEventWhile(
      "Once", script.VariableOperation(kDone, 1, 0).Finish(), 0x21, kDone, 0));
  ASSERT_TRUE(game.Write(folder));
  const std::vector<uint8_t> damaged = DamagedWav();
  ASSERT_EQ(damaged.size(), 125u);
  ASSERT_TRUE(testsupport::WriteBytes(folder + "Data/BGM/Damaged.wav", damaged));
  ASSERT_TRUE(testsupport::WriteBytes(folder + "Data/SE/Damaged.wav", damaged));
  ASSERT_TRUE(testsupport::WriteBytes(folder + "Data/SE/Beep.wav",
                                      testsupport::WriteWav(testsupport::SineSignal(
                                          440, 0.5f, 2 * kit::kMixRate, kit::kMixRate, 2))));

  // The loudest sample mixed from the first present after the script ran.
  struct Run {
    int presents = 0;
    std::size_t doneAt = 0;
  };
  auto run = std::make_shared<Run>();
  kit::headless::KeepMixedOutput(true);
  kit::headless::SetKey(kConfirmKey, true);
  kit::headless::SetPresentHook([run](int) {
    ++run->presents;
    if (run->doneAt == 0 && TheVariableStore.GetInt(kDone) == 1)
      run->doneAt = std::max<std::size_t>(1, kit::headless::KeptMixedOutput().size());
  });
  kit::headless::SetFrameLimit(kFrameLimit);
  ASSERT_EQ(RunGame("", folder), 0);
  const std::vector<float>& output = kit::headless::KeptMixedOutput();
  float loudest = 0.0f;
  for (std::size_t i = run->doneAt; run->doneAt > 0 && i < output.size(); ++i)
    loudest = std::max(loudest, std::fabs(output[i]));
  ShutdownGame();

  EXPECT_EQ(run->presents, kFrameLimit);
  EXPECT_GT(run->doneAt, 0u) << "the command after the sounds did not run";
  EXPECT_GT(loudest, 0.2f) << "the effect after the damaged ones was not heard";
  const std::string log = testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt");
  EXPECT_EQ(testsupport::CountOccurrences(log, "The sound data could not be read correctly"), 2u)
      << log;
  EXPECT_EQ(testsupport::CountOccurrences(log, "SE/Damaged.wav"), 1u) << log;
  EXPECT_EQ(testsupport::CountOccurrences(log, "BGM/Damaged.wav"), 1u) << log;
}

}  // namespace

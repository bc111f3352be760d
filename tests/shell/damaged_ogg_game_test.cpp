// A damaged Ogg Vorbis file in a running game: the fuzzer's find whose code tree libvorbis cannot
// build (and then decodes with empty books, dividing by zero) is played as a sound effect (decoded
// whole at load), as background music and as a background sound (both decoded while they play).
// Each is reported once, and the game goes on: a sound effect after them is heard and every frame
// is presented. The game is written by the fixture writers and played through the real start-up,
// headless.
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
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/audio_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;
using testsupport::SoundWord;

constexpr int32_t kPlayed = 2000001;
// Held down: each report ends its wait at once.
constexpr int kConfirmKey = 44;
constexpr int kFrames = 120;

class DamagedOggGameTest : public shelltest::ShellTest {};

TEST_F(DamagedOggGameTest, ADamagedOggAsEffectMusicAndBackgroundSoundIsReportedAndTheGameGoesOn) {
  const std::string damaged = testsupport::ReadWholeFile(
      std::string(KUVO_SOURCE_DIR) +
      "/tests/fuzz_regressions/ogg_vorbis/code-tree-overfull-on-a-second-page-flagged-first.ogg");
  ASSERT_EQ(damaged.size(), 3682u);
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.system.bgm = {{"BGM/Damaged.ogg"}};
  game.system.bgs = {{"BGS/Damaged.ogg"}};
  game.system.soundEffects = {{"SE/Damaged.ogg"}, {"SE/Tone.ogg"}};
  EventScript script;
  for (int32_t kind : {2, 0, 1})
    script.Command(command_code::kSound, {SoundWord(0, kind, 0), 0, 0, 0, 0, 0, 0});
  script.Command(command_code::kSound, {SoundWord(0, 2, 1), 0, 0, 0, 0, 0, 0});
  game.commonEvents.push_back(testsupport::MakeCommonEventWhile(
      "Once", script.VariableOperation(kPlayed, 1, 0).Finish(), 0x21, kPlayed, 0));
  ASSERT_TRUE(game.Write(folder));
  const std::vector<uint8_t> bytes(damaged.begin(), damaged.end());
  for (const char* name : {"BGM/Damaged.ogg", "BGS/Damaged.ogg", "SE/Damaged.ogg"})
    ASSERT_TRUE(testsupport::WriteBytes(folder + "Data/" + name, bytes));
  ASSERT_TRUE(testsupport::WriteBytes(
      folder + "Data/SE/Tone.ogg",
      testsupport::WriteOggVorbis(testsupport::SineSignal(440, 0.5f, kit::kMixRate, kit::kMixRate, 2))));

  // The mixed output from the first present after the script ran.
  struct Run {
    int presents = 0;
    std::size_t playedAt = 0;
  };
  auto run = std::make_shared<Run>();
  kit::headless::KeepMixedOutput(true);
  kit::headless::SetKey(kConfirmKey, true);
  kit::headless::SetPresentHook([run](int) {
    ++run->presents;
    if (run->playedAt == 0 && TheVariableStore.GetInt(kPlayed) == 1)
      run->playedAt = std::max<std::size_t>(1, kit::headless::KeptMixedOutput().size());
  });
  kit::headless::SetFrameLimit(kFrames);
  ASSERT_EQ(RunGame("", folder), 0);
  const std::vector<float>& output = kit::headless::KeptMixedOutput();
  float loudest = 0.0f;
  for (std::size_t i = run->playedAt; run->playedAt > 0 && i < output.size(); ++i)
    loudest = std::max(loudest, std::fabs(output[i]));
  ShutdownGame();

  EXPECT_EQ(run->presents, kFrames);
  EXPECT_GT(run->playedAt, 0u) << "the command after the sounds did not run";
  EXPECT_GT(loudest, 0.2f) << "the effect after the damaged ones was not heard";
  const std::string log = testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt");
  EXPECT_EQ(testsupport::CountOccurrences(log, "The sound data could not be read correctly"), 3u)
      << log;
  for (const char* name : {"BGM/Damaged.ogg", "BGS/Damaged.ogg", "SE/Damaged.ogg"})
    EXPECT_EQ(testsupport::CountOccurrences(log, name), 1u) << name << "\n" << log;
}

}  // namespace

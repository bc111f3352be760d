// Damaged sound files in a running game: the fuzzer's finds that would hold libsndfile's WAV
// parser for ever, or that libvorbis cannot build the code tree of (and then decodes with empty
// books, dividing by zero), are played as a sound effect (decoded whole at load) and as
// background music and sound (decoded while they play). Each is reported once, and the game goes
// on: the next command runs, a sound effect after them is heard, and every frame is presented.
// The games are written by the fixture writers and played through the real start-up, headless.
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

constexpr int32_t kDone = 2000000;
// Held down: each report ends its wait at once.
constexpr int kConfirmKey = 44;
constexpr int kFrames = 120;
constexpr int32_t kSoundEffect = 2;

// A kept fuzz finding of the given reader.
std::vector<uint8_t> FuzzFinding(const std::string& reader, const std::string& name) {
  const std::string bytes = testsupport::ReadWholeFile(std::string(KUVO_SOURCE_DIR) +
                                                       "/tests/fuzz_regressions/" + reader + "/" + name);
  return {bytes.begin(), bytes.end()};
}

// The damaged file as each kind of sound named (0 BGM, 1 BGS, 2 SE), then the good effect.
struct DamagedSounds {
  std::vector<uint8_t> damaged;
  std::vector<int32_t> kinds;
  std::string extension;
  std::vector<uint8_t> goodEffect;
};

struct Played {
  int presents = 0;
  // Where the mixed output stood at the first present after the script ran (0: it never ran).
  std::size_t doneAt = 0;
  float loudestAfter = 0.0f;
  std::string log;
};

std::string DamagedName(int32_t kind, const std::string& extension) {
  static const char* const kFolders[] = {"BGM/", "BGS/", "SE/"};
  return std::string(kFolders[kind]) + "Damaged" + extension;
}

Played PlayDamagedSounds(const std::string& folder, const DamagedSounds& sounds) {
  Played played;
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.system.bgm = {{DamagedName(0, sounds.extension)}};
  game.system.bgs = {{DamagedName(1, sounds.extension)}};
  game.system.soundEffects = {{DamagedName(kSoundEffect, sounds.extension)},
                              {"SE/Good" + sounds.extension}};
  EventScript script;
  for (int32_t kind : sounds.kinds)
    script.Command(command_code::kSound, {SoundWord(0, kind, 0), 0, 0, 0, 0, 0, 0});
  script.Command(command_code::kSound, {SoundWord(0, kSoundEffect, 1), 0, 0, 0, 0, 0, 0});
  game.commonEvents.push_back(testsupport::MakeCommonEventWhile(
      "Once", script.VariableOperation(kDone, 1, 0).Finish(), 0x21, kDone, 0));
  EXPECT_TRUE(game.Write(folder));
  for (int32_t kind : sounds.kinds)
    EXPECT_TRUE(testsupport::WriteBytes(folder + "Data/" + DamagedName(kind, sounds.extension),
                                        sounds.damaged));
  EXPECT_TRUE(testsupport::WriteBytes(folder + "Data/SE/Good" + sounds.extension, sounds.goodEffect));

  auto run = std::make_shared<Played>();
  kit::headless::KeepMixedOutput(true);
  kit::headless::SetKey(kConfirmKey, true);
  kit::headless::SetPresentHook([run](int) {
    ++run->presents;
    if (run->doneAt == 0 && TheVariableStore.GetInt(kDone) == 1)
      run->doneAt = std::max<std::size_t>(1, kit::headless::KeptMixedOutput().size());
  });
  kit::headless::SetFrameLimit(kFrames);
  EXPECT_EQ(RunGame("", folder), 0);
  played.presents = run->presents;
  played.doneAt = run->doneAt;
  const std::vector<float>& output = kit::headless::KeptMixedOutput();
  for (std::size_t i = played.doneAt; played.doneAt > 0 && i < output.size(); ++i)
    played.loudestAfter = std::max(played.loudestAfter, std::fabs(output[i]));
  ShutdownGame();
  played.log = testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt");
  return played;
}

void ExpectReportedOnceAndTheGameWentOn(const Played& played, const DamagedSounds& sounds) {
  EXPECT_EQ(played.presents, kFrames);
  EXPECT_GT(played.doneAt, 0u) << "the command after the sounds did not run";
  EXPECT_GT(played.loudestAfter, 0.2f) << "the effect after the damaged ones was not heard";
  EXPECT_EQ(testsupport::CountOccurrences(played.log, "The sound data could not be read correctly"),
            sounds.kinds.size())
      << played.log;
  for (int32_t kind : sounds.kinds) {
    const std::string name = DamagedName(kind, sounds.extension);
    EXPECT_EQ(testsupport::CountOccurrences(played.log, name), 1u) << name << "\n" << played.log;
  }
}

class DamagedSoundGameTest : public shelltest::ShellTest {};

TEST_F(DamagedSoundGameTest, ADamagedWavAsEffectAndAsMusicIsReportedAndTheGameGoesOn) {
  DamagedSounds sounds;
  sounds.damaged = FuzzFinding("wav", "list-of-a-type-of-its-own-whose-entry-length-wraps.wav");
  ASSERT_EQ(sounds.damaged.size(), 125u);
  sounds.kinds = {kSoundEffect, 0};
  sounds.extension = ".wav";
  sounds.goodEffect = testsupport::WriteWav(
      testsupport::SineSignal(440, 0.5f, 2 * kit::kMixRate, kit::kMixRate, 2));
  ExpectReportedOnceAndTheGameWentOn(PlayDamagedSounds(folder, sounds), sounds);
}

TEST_F(DamagedSoundGameTest, ADamagedOggAsEffectMusicAndBackgroundSoundIsReportedAndTheGameGoesOn) {
  DamagedSounds sounds;
  sounds.damaged =
      FuzzFinding("ogg_vorbis", "code-tree-overfull-on-a-second-page-flagged-first.ogg");
  ASSERT_EQ(sounds.damaged.size(), 3682u);
  sounds.kinds = {kSoundEffect, 0, 1};
  sounds.extension = ".ogg";
  sounds.goodEffect = testsupport::WriteOggVorbis(
      testsupport::SineSignal(440, 0.5f, kit::kMixRate, kit::kMixRate, 2));
  ExpectReportedOnceAndTheGameWentOn(PlayDamagedSounds(folder, sounds), sounds);
}

}  // namespace

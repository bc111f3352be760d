// The sound command through the real sound manager, read from the kit's mixed output.
#include <cmath>
#include <string>
#include <vector>

#include "interpreter/variable_store.h"
#include "tests/sound/sound_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/interpreter_harness.h"

namespace {

using soundtest::Gain;
using testsupport::EventScript;
using testsupport::SoundWord;

using command_code::kSound;
// The action, first field of the sound word.
constexpr int kPlay = 0, kLoad = 1, kRelease = 2, kReleaseIdle = 3;
// The kind of sound, second field of the sound word; the third is the number in that kind's list.
constexpr int kBgm = 0, kBgs = 1, kSe = 2;

class SoundCommandTest : public soundtest::SoundFixture {
 protected:
  void SetUp() override {
    // The override replaces the base method, so it has to be called explicitly.
    SoundFixture::SetUp();
    TheEngineState.EngineMode = 1;
    // The files hold a level rather than a tune, so one output sample equals the level times the
    // gain, and a sum shows which sounds are playing.
    WriteLevel("BGM/a.wav", 0.2f, 2.0);
    WriteLevel("BGM/b.wav", 0.3f, 2.0);
    WriteLevel("SE/hit.wav", 0.25f, 0.5);
    WriteLevel("SE/tick.wav", 0.1f, 1.0);
    // Lists for BGM, BGS and SE, counted from 0. b.wav is both BGM 1 and BGS 0, which the loading
    // test relies on.
    SetLists({{"BGM/a.wav"}, {"BGM/b.wav"}}, {{"BGM/b.wav"}}, {{"SE/hit.wav"}, {"SE/tick.wav"}});
  }
  // Runs the commands in the main interpreter (one frame of the interpreters, no sound update).
  void Run(const EventScript& script) {
    // Only the interpreters advance here; a test has to call Frames before the sound is heard.
    harness.Main().StartCommands(script.AsRead(), -1, -1);
    harness.RunFrame();
  }

  testsupport::InterpreterHarness harness;
};

TEST_F(SoundCommandTest, BgmByNumberFadesIn) {
  Run(EventScript().Command(kSound, {SoundWord(kPlay, kBgm, 0), 30}));
  // The fade lasts 30 updates. The readings come after 3, 15 and 45 updates in total, so two fall
  // inside the fade and the last is at full level.
  double early = Frames(3)[0];
  double middle = Frames(12)[0];
  double full = Frames(30)[0];
  EXPECT_GT(early, 0.0);
  EXPECT_LT(early, middle);
  EXPECT_LT(middle, full);
  EXPECT_NEAR(full, 0.2 * Gain(250), 1e-5);
  EXPECT_TRUE(reports.empty());
}

TEST_F(SoundCommandTest, BgmByFileNameAsAFourLineText) {
  // Name, volume, frequency, loop start; the command's own volume and frequency of 0 are 100.
  Run(EventScript().Command(kSound, {SoundWord(kPlay, kBgm, 0, 2), 0, 0, 0, 0, 0, 0},
                            {"BGM/b.wav\r\n50\r\n200\r\n0"}));
  std::vector<float> out = Frames(4);
  // 50 percent from the text's second line, taken of the full volume 250, is 125. The third line's
  // 200 percent doubles 48000 to 96000.
  EXPECT_EQ(kit::GetSoundVolume(TheSoundManager.BgmHandle), 125);
  EXPECT_EQ(kit::GetSoundPlayFrequency(TheSoundManager.BgmHandle), 96000);
  EXPECT_NEAR(out[0], 0.3 * Gain(125), 1e-5);
  EXPECT_EQ(*SoundState.PlayingBgmFile, "BGM/b.wav");
}

// A name's self variables are read on the map the game is on, also for an event started on
// the map before.
TEST_F(SoundCommandTest, FileNameReadsTheSelfVariablesOfTheCurrentMap) {
  WriteLevel("BGM/m1.wav", 0.1f, 2.0);
  WriteLevel("BGM/m2.wav", 0.2f, 2.0);
  // Indexed by map, event and variable: event 2 has self variable 0 equal to 1 on map 0 and 2 on
  // map 1.
  TheVariableStore.MapSelfVariables = {{{}, {}, {1}}, {{}, {}, {2}}};
  harness.world.MapId = 0;
  harness.Main().StartCommands(
      EventScript()
          .Command(kSound, {SoundWord(kPlay, kBgm, 0, 2), 0, 0, 0, 0, 0, 0}, {"BGM/m\\self[0].wav"})
          .AsRead(),
      2, -1);
  // The map changes after the event has started but before its command runs, so m2.wav shows that
  // the name is resolved when the command runs.
  harness.world.MapId = 1;
  harness.RunFrame();
  EXPECT_EQ(*SoundState.PlayingBgmFile, "BGM/m2.wav");
}

TEST_F(SoundCommandTest, DelayedEffectStartsAtTheEleventhUpdate) {
  Run(EventScript().Command(kSound, {SoundWord(kPlay, kSe, 0), 10}));
  // For an effect the second argument is a delay: updates 1 to 10 must be silent and the next one
  // carries the sound.
  for (int update = 1; update <= 10; ++update) EXPECT_EQ(Frames(1)[0], 0.0f) << update;
  EXPECT_NEAR(Frames(1)[0], 0.25 * Gain(250), 1e-5);
}

TEST_F(SoundCommandTest, StoppingChannelThreeEndsBothOfItsEffectsAndKeepsChannelZero) {
  // Argument 7 is the channel of an effect.
  const std::vector<int32_t> onThree = {SoundWord(kPlay, kSe, 0), 0, 0, 0, 0, 0, 3};
  // The wait puts the two effects of channel 3 in different frames. The last command has no
  // argument 7 and so plays on channel 0.
  Run(EventScript()
          .Command(kSound, onThree)
          .Wait(2)
          .Command(kSound, onThree)
          .Command(kSound, {SoundWord(kPlay, kSe, 1)}));
  // Starts the first effect; the three interpreter frames then get past the wait, and the next
  // update starts the other two sounds.
  Frames(1);
  harness.RunFrames(3);
  std::vector<float> out = Frames(1);
  // Two hits and one tick together: 2 * 0.25 + 0.1 = 0.6 times the gain.
  EXPECT_NEAR(out[0], (2 * 0.25 + 0.1) * Gain(250), 1e-5);
  // 65535 stops; its channel is argument 7 only when the command carries it.
  Run(EventScript().Command(kSound, {SoundWord(kPlay, kSe, 65535), 0, 0, 0, 0, 0, 3}));
  Frames(1);
  EXPECT_NEAR(Frames(1)[0], 0.1 * Gain(250), 1e-5);
  // With six arguments no channel is carried, so this stops channel 0, where the tick is still
  // playing.
  Run(EventScript().Command(kSound, {SoundWord(kPlay, kSe, 65535), 0, 0, 0, 0, 0}));
  Frames(1);
  EXPECT_EQ(Frames(1)[0], 0.0f);
}

TEST_F(SoundCommandTest, LoadReleaseAndReleaseTheIdleSounds) {
  const int before = TheSoundManager.CountLoaded();
  // The load and release below name this variable in argument 3, so they act on BGM 1.
  harness.SetVar(1000001, 1);
  // Numbers from argument 3.
  Run(EventScript()
          .Command(kSound, {SoundWord(kLoad, kBgm, 0, 1), 0, 1000001})
          .Command(kSound, {SoundWord(kLoad, kBgs, 0)}));
  // BGM 1 and BGS 0 name the same file but are loaded and counted separately.
  EXPECT_EQ(TheSoundManager.CountLoaded(), before + 2);
  Run(EventScript()
          .Command(kSound, {SoundWord(kRelease, kBgm, 0, 1), 0, 1000001})
          .Command(kSound, {SoundWord(kRelease, kBgm, 0, 1), 0, -1}));
  // Only the first release takes effect; the number -1 releases nothing and leaves the BGS loaded.
  EXPECT_EQ(TheSoundManager.CountLoaded(), before + 1);

  // Release-all keeps what plays.
  Run(EventScript()
          .Command(kSound, {SoundWord(kPlay, kBgm, 0)})
          .Command(kSound, {SoundWord(kLoad, kBgm, 1)}));
  // Lets BGM 0 start, so that it counts as playing when the idle sounds are released.
  Frames(3);
  Run(EventScript().Command(kSound, {SoundWord(kReleaseIdle, kBgm)}));
  // An absolute count: BGM 1 and also the BGS from the first half are gone, though the word names
  // BGM, and only the playing sound remains.
  EXPECT_EQ(TheSoundManager.CountLoaded(), 1);
  EXPECT_NEAR(Frames(1)[0], 0.2 * Gain(250), 1e-5);
}

TEST_F(SoundCommandTest, ShortAndOutOfRangeWordsNeverCrash) {
  // An unknown action, an unknown kind, an unknown source, a file-name source without a text, and
  // a word with all bits set. The test only requires that they run to the end.
  for (int32_t word : {SoundWord(9, kSe), SoundWord(kPlay, 9), SoundWord(kPlay, kBgm, 0, 7),
                       SoundWord(kPlay, kBgm, 0, 2), static_cast<int32_t>(0xFFFFFFFF)}) {
    Run(EventScript().Command(kSound, {word}));
    Frames(1);
  }
  Run(EventScript().Command(kSound, {}));
  Frames(1);
}

}  // namespace

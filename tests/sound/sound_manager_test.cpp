// The sound manager's playing, fading and effects, read through the kit's mixed output.
#include <array>
#include <cmath>
#include <limits>

#include "tests/sound/sound_test_fixture.h"
#include "tests/support/harness.h"

namespace {

using soundtest::Entry;
using soundtest::Gain;
using soundtest::kFrameSamples;

// Every sound file holds one constant level, so a single output sample equals the sum of level
// times gain over the voices heard. The levels 0.2, 0.3 and 0.25 differ, which lets a test tell
// the files apart in the mix.
class SoundManagerTest : public soundtest::SoundFixture {
 protected:
  // The base SetUp has to run first: it creates the scratch folder and sets the DataPrefix that
  // WriteLevel writes under. It also installs empty lists, which SetLists below replaces.
  void SetUp() override {
    SoundFixture::SetUp();
    WriteLevel("BGM/a.wav", 0.2f, 2.0);
    WriteLevel("BGM/b.wav", 0.3f, 2.0);
    WriteLevel("SE/hit.wav", 0.25f, 0.5);
    // Each entry is name, volume, frequency, loop start. BGM/missing.ogg and BGS/rain.mid are
    // listed but not written here, so playing them meets an absent file unless a test writes one
    // first.
    SetLists({{"BGM/a.wav"}, {"BGM/b.wav"}, {"BGM/missing.ogg"}, {"BGM/a.wav", 50, 200}},
             {{"BGM/a.wav"}, {"BGS/rain.mid"}},
             {{"SE/hit.wav"}, {"SE/hit.wav", 50}});
  }
};

TEST_F(SoundManagerTest, BgmPlaysAtTheVolumeOfItsEntry) {
  TheSoundManager.Play(kSoundBgm, 0, 0, 0, -1);
  EXPECT_EQ(*SoundState.CurrentBgm, 0);
  EXPECT_EQ(*SoundState.PlayingBgmFile, "BGM/a.wav");
  EXPECT_EQ(TheEngineState.BgmVolumeSetting, 100) << "a volume field of 0 is 100 %";
  Frames(2);  // a fade of 0 frames still takes one update
  std::vector<float> out = Frames(1);
  // At this data version the kit volume is the percentage times 2.5, so 100 % gives 250.
  EXPECT_NEAR(out[0], 0.2 * Gain(250), 1e-6);
  EXPECT_EQ(kit::GetSoundVolume(TheSoundManager.BgmHandle), 250);

  // Half volume, double frequency.
  TheSoundManager.Play(kSoundBgm, 3, 0, 0, -1);
  // Entry 3 names the same file as entry 0 but is played with its own values: 50 * 2.5 = 125, and
  // 200 % of 48000 is 96000.
  Frames(3);
  int handle = TheSoundManager.BgmHandle;
  EXPECT_EQ(kit::GetSoundVolume(handle), 125);
  EXPECT_EQ(kit::GetSoundPlayFrequency(handle), 96000);
  EXPECT_EQ(TheSoundManager.BgmFrequency, 200);
}

TEST_F(SoundManagerTest, PositionAndLengthOfTheCurrentBgmAndBgs) {
  // With nothing playing, position and length both answer 0 rather than an error value.
  EXPECT_EQ(TheSoundManager.CurrentPositionMs(kSoundBgm), 0);
  EXPECT_EQ(TheSoundManager.CurrentLengthMs(kSoundBgs), 0);
  TheSoundManager.Play(kSoundBgm, 0, 0, 0, -1);
  TheSoundManager.Play(kSoundBgs, 0, 0, 0, -1);
  Frames(30);
  EXPECT_EQ(TheSoundManager.CurrentLengthMs(kSoundBgm), 2000);
  EXPECT_EQ(TheSoundManager.CurrentLengthMs(kSoundBgs), 2000);
  // 30 frames at 60 per second are 500 ms. The tolerance of 40 ms is a little over two frames,
  // which leaves room for the update on which the sound starts.
  EXPECT_NEAR(TheSoundManager.CurrentPositionMs(kSoundBgm), 500, 40);
  EXPECT_NEAR(TheSoundManager.CurrentPositionMs(kSoundBgs), 500, 40);
  TheSoundManager.Play(kSoundBgm, -1, 0, 0, -1);
  Frames(2);
  EXPECT_EQ(TheSoundManager.CurrentPositionMs(kSoundBgm), 0);
  EXPECT_EQ(TheSoundManager.CurrentLengthMs(kSoundBgm), 0);
}

TEST_F(SoundManagerTest, SharesTheGamesStateRecordsAcrossTheirReset) {
  // The correction multiplies the entry's volume: 50 % of 50 % is 25 %, and 25 * 2.5 = 62.5 is cut
  // to 62.
  TheSystemState.BgmVolumeCorrection = 50;
  TheSoundManager.Play(kSoundBgm, 3, 0, 0, -1);
  Frames(3);
  EXPECT_EQ(kit::GetSoundVolume(TheSoundManager.BgmHandle), 62) << "50 % of its entry's 50 %";
  EXPECT_EQ(TheSystemState.CurrentBgm, 3);
  EXPECT_EQ(TheSystemState.PlayingBgmFile, "BGM/a.wav");
  // The remembered values are the entry's volume, frequency and loop start. The correction is not
  // folded into them, nor into BgmVolumeSetting below.
  EXPECT_EQ(TheSystemState.BgmPlayValues, (std::array<int32_t, 3>{50, 200, 0}));
  EXPECT_EQ(TheEngineState.BgmVolumeSetting, 50);

  // A restart assigns fresh records; the manager goes on with those.
  TheSoundManager.Play(kSoundBgm, -1, 0, 0, -1);
  Frames(2);
  // Assignment replaces the contents and leaves the objects at their addresses, so what SoundState
  // was linked to stays valid.
  TheEngineState = EngineState();
  TheSystemState = SystemState(SystemState::BeforeStartTag{});
  // The fresh record has lost the limits that SetLists stored, so they are put back: 4, 2 and 2
  // are the lengths of the three lists without their spare entries.
  TheEngineState.SoundListLimits = {4, 2, 2};
  TheSoundManager.Play(kSoundBgm, 1, 0, 0, -1);
  Frames(3);
  EXPECT_EQ(TheSystemState.CurrentBgm, 1);
  EXPECT_EQ(TheSystemState.PlayingBgmFile, "BGM/b.wav");
  // 250 rather than 125 shows that the correction of 50 went away with the old record.
  EXPECT_EQ(kit::GetSoundVolume(TheSoundManager.BgmHandle), 250);
  EXPECT_EQ(TheSoundManager.LoadFileSound(kSoundSe, 0, 0, 80, 100, 0, "SE/hit.wav"), 2)
      << "the first by-name slot after the fresh record's limit";
  EXPECT_EQ(TheEngineState.SoundByNameRing[kSoundSe], 1);
  EXPECT_EQ(TheEngineState.LastByNameVolume, 80);

  // The sound mode is the player's "SEandBGM" setting.
  const int playing = TheSoundManager.BgmHandle;
  SoundModeSetting = 1;
  TheSoundManager.Play(kSoundBgm, 0, 0, 0, -1);
  EXPECT_EQ(TheSystemState.CurrentBgm, 0) << "remembered";
  EXPECT_EQ(TheSoundManager.BgmHandle, playing) << "not played";
}

// Up to data version 210 a percentage is used as the kit volume as it is; from 211 on it is
// multiplied by 2.5. The cases 211 and 210 sit on the two sides of that border.
TEST_F(SoundManagerTest, VolumeScaleFollowsTheDataVersion) {
  struct Case {
    int version;
    int kitVolume;
  };
  for (const Case& c : {Case{300, 250}, Case{211, 250}, Case{210, 100}, Case{100, 100}}) {
    SCOPED_TRACE(c.version);
    SetDataVersion(c.version);
    // Stopping first makes each version start the music afresh; otherwise the entry would already
    // be the music in force from the case before.
    TheSoundManager.Play(kSoundBgm, -1, 0, 0, -1);
    Frames(2);
    TheSoundManager.Play(kSoundBgm, 0, 0, 0, -1);
    Frames(3);
    EXPECT_EQ(kit::GetSoundVolume(TheSoundManager.BgmHandle), c.kitVolume);
  }
}

TEST_F(SoundManagerTest, EffectsRightAfterAResetSoundAtTheirDataVersionsLevel) {
  // "INITIALIZE", a load and the data update reset the manager; the events of the next frame
  // run before its update.
  for (int version : {200, 300}) {
    SCOPED_TRACE(version);
    SetDataVersion(version);
    // Type 3 is the effect list, entry 1, field 1 its volume. 40 % becomes 40 * 2.5 = 100 for
    // version 300 and stays 40 for version 200, so a wrong scale shows at once.
    SystemDb.SetInt(3, 1, 1, 40);
    TheSoundManager = SoundManager();
    TheSoundManager.Init();
    // No Frames call may come between Init and this Play. An update there could set the scale and
    // hide a manager that starts with the wrong one.
    TheSoundManager.Play(kSoundSe, 1, 0, 0, 0);
    ASSERT_EQ(TheSoundManager.EffectHandles.size(), 1u);
    EXPECT_EQ(kit::GetSoundVolume(TheSoundManager.EffectHandles[0]), version > 210 ? 100 : 40);
    // Reset takes a different path from a newly built manager, so the same check is made after it.
    TheSoundManager.Reset();
    TheSoundManager.Play(kSoundSe, 1, 0, 0, 0);
    EXPECT_EQ(kit::GetSoundVolume(TheSoundManager.EffectHandles[0]), version > 210 ? 100 : 40);
  }
}

TEST_F(SoundManagerTest, EveryChangeOfLevelDuringAFadeStartsFromTheLevelHeard) {
  // A fade-in met by a volume write, another sound or a fading stop: no voice rises above the
  // higher of the level heard and the new target, and the fade ends at the new level. A leap
  // to the first fade's target would pass the bound by far.
  SetLists({{"BGM/a.wav"}, {"BGM/b.wav", 40}}, {{"BGM/a.wav"}, {"BGM/b.wav", 40}}, {});
  // One way of disturbing a fade, with the kit volume it must settle at: 50 % is 125, 40 % is 100,
  // a stop is 0.
  struct Change {
    char what;  // v a volume write to 50 %, s another sound (at 40 %), x a fading stop
    int target;  // kit volume
  };
  for (int kind : {kSoundBgm, kSoundBgs}) {
    for (bool byName : {false, true}) {
      for (int fade : {30, 120}) {
        for (int at : {1, 3, 60}) {
          for (Change change : {Change{'v', 125}, Change{'s', 100}, Change{'x', 0}}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << (byName ? " by name" : "")
                                            << ", fade " << fade << ", at frame " << at << ", "
                                            << change.what);
            // Clears what the previous combination left, so each one starts from silence and
            // without a running fade.
            TheSoundManager.Play(kind, -1, 0, 0, -1);
            Frames(2);
            // By name, LoadFileSound puts the file into a spare entry and returns its slot, which
            // Play then takes like a listed one. Otherwise entry 0 is played.
            const int before = byName ? TheSoundManager.LoadFileSound(kind, fade, 0, 100, 100, 0,
                                                                      "BGM/a.wav")
                                      : 0;
            TheSoundManager.Play(kind, before, fade, 0, -1);
            Frames(at);
            // The handle must be read before the change, since another sound or a stop replaces
            // the one the manager holds.
            const int first = kind == kSoundBgs ? TheSoundManager.BgsHandle
                                                : TheSoundManager.BgmHandle;
            const int heard = kit::GetSoundVolume(first);
            ASSERT_GE(heard, 0);
            ChangeDuringFade(kind, change.what, fade, byName ? "BGM/b.wav" : nullptr);
            const int second = kind == kSoundBgs ? TheSoundManager.BgsHandle
                                                 : TheSoundManager.BgmHandle;
            // The counters stand a frame ahead of the volume last set: one step of the fade.
            const int bound = std::max(heard, change.target) + 250 / fade + 1;
            // A fade of n frames needs n + 2 updates until it has finished, so n + 3 frames also
            // cover the settled state.
            for (int frame = 0; frame < fade + 3; ++frame) {
              Frames(1);
              for (int voice : {first, second}) {
                // A handle of 0 means the manager holds no sound of that kind, as after a stop.
                if (voice != 0) ASSERT_LE(kit::GetSoundVolume(voice), bound) << "frame " << frame;
              }
            }
            // Not playing is enough here: a voice may be stopped but still loaded (0) or released
            // (-1).
            if (change.what == 'x') {
              EXPECT_NE(kit::IsSoundPlaying(first), 1);
            } else {
              EXPECT_EQ(kit::GetSoundVolume(second), change.target);
              // A volume write keeps the same voice, so there is an old voice to check only when
              // the handle changed.
              if (second != first) EXPECT_NE(kit::IsSoundPlaying(first), 1);
            }
          }
        }
      }
    }
  }
}

TEST_F(SoundManagerTest, CrossFadeFollowsTheFrameCounters) {
  TheSoundManager.Play(kSoundBgm, 0, 0, 0, -1);
  Frames(3);
  int a = TheSoundManager.BgmHandle;
  TheSoundManager.Play(kSoundBgm, 1, 30, 0, -1);
  int b = TheSoundManager.BgmHandle;
  // The counter starts at the requested frames plus one, here 30 + 1 = 31, and the first update
  // still uses that full value.
  EXPECT_EQ(TheSoundManager.BgmFadeLeft, 31);
  EXPECT_EQ(TheSoundManager.BgmFadeTotal, 31);
  EXPECT_EQ(TheSoundManager.BgmFadingHandle, a);
  for (int update = 1; update <= 32; ++update) {
    int left = 32 - update;  // L on this update: 31, 30, ... 0
    std::vector<float> out = Frames(1);
    SCOPED_TRACE(update);
    if (update < 32) {
      // Both steps truncate, first to a whole percentage and then to a kit volume. On update 11,
      // left is 21: 21 / 31 is 67.7 %, cut to 67, and 67 * 2.5 = 167.5 is cut to 167.
      int outgoing = static_cast<int>(std::trunc(std::trunc(left / 31.0 * 100) * 2.5));
      EXPECT_EQ(kit::GetSoundVolume(a), outgoing);
    }
    // The incoming side uses the frames already passed. On update 11 that is 10 / 31, cut to 32 %,
    // giving 80. The two percentages are cut separately and need not add up to 100.
    int incoming = static_cast<int>(std::trunc(std::trunc((31 - left) / 31.0 * 100) * 2.5));
    EXPECT_EQ(kit::GetSoundVolume(b), incoming);
    double expected = (update < 32 ? 0.2 * Gain(kit::GetSoundVolume(a)) : 0.0) +
                      0.3 * Gain(incoming);
    if (update < 32) {
      // The output is interleaved stereo, so index kFrameSamples is the middle of the frame.
      EXPECT_NEAR(out[kFrameSamples], expected, 1e-5);
    }
  }
  // The 32nd update released the outgoing music.
  EXPECT_EQ(kit::IsSoundPlaying(a), -1);
  EXPECT_EQ(TheSoundManager.BgmFadingHandle, 0);
  // -1 is the resting value, one below the 0 of the last fading update.
  EXPECT_EQ(TheSoundManager.BgmFadeLeft, -1);
  EXPECT_NEAR(Frames(1)[0], 0.3 * Gain(250), 1e-6);
}

TEST_F(SoundManagerTest, FadeOutEndsInSilenceAndReleasesTheSound) {
  TheSoundManager.Play(kSoundBgm, 0, 0, 0, -1);
  Frames(3);
  int a = TheSoundManager.BgmHandle;
  TheSoundManager.Play(kSoundBgm, -1, 20, 0, -1);
  // The state changes as soon as the stop is requested, while the old music is still to be heard
  // for the length of the fade.
  EXPECT_EQ(*SoundState.CurrentBgm, -1);
  EXPECT_TRUE(SoundState.PlayingBgmFile->empty());
  float previous = 1.0f;
  for (int i = 0; i < 20; ++i) {
    float level = Frames(1)[0];
    EXPECT_LE(level, previous);
    previous = level;
  }
  // The 20 updates above and these two make 22, the count a fade of 20 needs before the sound is
  // released. Frames returns only the output of the last one.
  std::vector<float> out = Frames(2);
  for (float v : out) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(kit::IsSoundPlaying(a), -1);
  EXPECT_EQ(TheSoundManager.CountLoaded(), 0);
}

TEST_F(SoundManagerTest, NegativeFadeActsAsNoFade) {
  TheSoundManager.Play(kSoundBgm, 0, -1, 0, -1);
  // -1 is treated like 0, whose total is 0 + 1. Used as it stands, it would give a total of 0,
  // which the fade divides by.
  EXPECT_EQ(TheSoundManager.BgmFadeTotal, 1);
  Frames(3);
  EXPECT_NEAR(Frames(1)[0], 0.2 * Gain(250), 1e-6);
  TheSoundManager.Play(kSoundBgm, -1, -5, 0, -1);
  Frames(3);
  EXPECT_EQ(Frames(1)[0], 0.0f);
  // The longest fade still fits the counters.
  TheSoundManager.Play(kSoundBgs, 0, std::numeric_limits<int>::max(), 0, -1);
  // Adding one to the largest int would overflow, so the total stays at that maximum.
  EXPECT_EQ(TheSoundManager.BgsFadeTotal, std::numeric_limits<int>::max());
  Frames(2);
  // Two frames out of two billion are far below one percent, which truncates to 0.
  EXPECT_EQ(kit::GetSoundVolume(TheSoundManager.BgsHandle), 0);
}

TEST_F(SoundManagerTest, SameBgmGoesOnOrJumpsToTheStartPosition) {
  TheSoundManager.Play(kSoundBgm, 0, 0, 0, -1);
  Frames(30);
  int handle = TheSoundManager.BgmHandle;
  int position = kit::GetSoundPosition(handle);
  EXPECT_GT(position, 400);
  // Asking for the music in force with start position 0 does not restart it: the voice and its
  // position are kept.
  TheSoundManager.Play(kSoundBgm, 0, 0, 0, -1);
  EXPECT_EQ(TheSoundManager.BgmHandle, handle);
  EXPECT_GE(kit::GetSoundPosition(handle), position);
  // A start position other than 0 moves the same voice to that many milliseconds.
  TheSoundManager.Play(kSoundBgm, 0, 0, 1500, -1);
  EXPECT_EQ(kit::GetSoundPosition(handle), 1500);
  EXPECT_EQ(kit::IsSoundPlaying(handle), 1);
}

TEST_F(SoundManagerTest, StopWithoutFadeReleasesASystemDbSlotAtOnce) {
  TheSoundManager.Play(kSoundBgm, 0, 0, 0, -1);
  int handle = TheSoundManager.BgmHandle;
  TheSoundManager.Play(kSoundBgm, -1, 0, 0, -1);
  // No frame runs after the stop, so the release must happen inside Play itself and not in a later
  // update.
  EXPECT_EQ(kit::IsSoundPlaying(handle), -1);
  EXPECT_EQ(TheSoundManager.HandleBySlot[kSoundBgm].count(0), 0u);
}

TEST_F(SoundManagerTest, MissingAndUndecodableFilesAreReportedAndSilent) {
  // Entry 2 names a file that SetUp does not write.
  TheSoundManager.Play(kSoundBgm, 2, 0, 0, -1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].line1, Text("音声ファイル読み込みエラー"));
  EXPECT_NE(reports[0].line2.find("BGM/missing.ogg"), std::string::npos);
  EXPECT_EQ(reports[0].line3, "[event]");
  EXPECT_EQ(Frames(3)[0], 0.0f);

  // This file exists but breaks off inside its header, so it is found and then fails to decode.
  // That is a separate report from the missing file's.
  WriteFile("BGM/broken.wav", {'R', 'I', 'F', 'F', 1, 2, 3});
  SystemDb.SetString(1, 2, 0, "BGM/broken.wav");
  // A missing file leaves entry 2 as the music in force. The stop clears that before the same
  // entry is requested again.
  TheSoundManager.Play(kSoundBgm, -1, 0, 0, -1);
  TheSoundManager.Play(kSoundBgm, 2, 0, 0, -1);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].line1, Text("サウンドデータを正常に読み込めませんでした"));
  EXPECT_EQ(reports[1].line2, "BGM/broken.wav");
  EXPECT_EQ(*SoundState.CurrentBgm, -1);
  EXPECT_EQ(Frames(3)[0], 0.0f);

  SystemDb.SetString(1, 2, 0, "");
  TheSoundManager.Play(kSoundBgm, 2, 0, 0, -1);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_NE(reports[2].line2.find("1-2"), std::string::npos);  // the empty name is named by slot
}

TEST_F(SoundManagerTest, MidiIsRefusedForBgsAndSe) {
  // The song is a real MIDI file, so the refusal comes from the kind of sound and not from a
  // missing or damaged file.
  std::vector<uint8_t> song = testsupport::MidiFileBuilder().Note(0, 0, 60, 100, 480).Build();
  WriteFile("BGS/rain.mid", song);
  WriteFile("SE/beep.mid", song);
  SystemDb.SetString(3, 1, 0, "SE/beep.mid");
  TheSoundManager.Play(kSoundBgs, 1, 0, 0, -1);
  TheSoundManager.Play(kSoundSe, 1, 0, 0, 0);
  ASSERT_EQ(reports.size(), 2u);
  // The two message keys differ in their spacing: two plain spaces here, one full-width space in
  // the effect's key. They have to stay exactly as they are to match.
  EXPECT_EQ(reports[0].line1, Text("音声ファイル読み込みエラー  BGSにMIDIが設定されています"));
  EXPECT_EQ(reports[0].line2, DataPrefix + "BGS/rain.mid");
  EXPECT_EQ(reports[1].line1, Text("音声ファイル読み込みエラー　SEにMIDIが設定されています"));
  EXPECT_EQ(reports[1].line2, DataPrefix + "SE/beep.mid");
  EXPECT_EQ(TheSoundManager.BgsHandle, 0);
  EXPECT_TRUE(TheSoundManager.EffectHandles.empty());
  EXPECT_EQ(Frames(3)[0], 0.0f);
}

TEST_F(SoundManagerTest, MusicThatCannotBePlayedLeavesSilence) {
  // A missing file: the music in force is the new entry, and the old music fades out.
  TheSoundManager.Play(kSoundBgm, 0, 0, 0, -1);
  TheSoundManager.Play(kSoundBgs, 0, 0, 0, -1);
  Frames(3);
  const int bgm = TheSoundManager.BgmHandle, bgs = TheSoundManager.BgsHandle;
  TheSoundManager.Play(kSoundBgm, 2, 10, 0, -1);
  TheSoundManager.Play(kSoundBgs, 1, 10, 0, -1);  // missing too
  EXPECT_EQ(reports.size(), 2u);
  EXPECT_EQ(*SoundState.CurrentBgm, 2);
  EXPECT_EQ(*SoundState.CurrentBgs, 1);
  // A fade of 10 is released on its 12th update; the fade of 5 further down needs 7 in the same
  // way.
  Frames(12);
  for (float v : Frames(1)) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(kit::IsSoundPlaying(bgm), -1) << "released after its fade";
  EXPECT_EQ(kit::IsSoundPlaying(bgs), -1);

  // A file that cannot be decoded: no music in force.
  WriteFile("BGM/broken.wav", {'R', 'I', 'F', 'F', 1, 2, 3});
  SystemDb.SetString(1, 2, 0, "BGM/broken.wav");
  TheSoundManager.Play(kSoundBgm, 1, 0, 0, -1);
  Frames(3);
  const int playing = TheSoundManager.BgmHandle;
  TheSoundManager.Play(kSoundBgm, 2, 5, 0, -1);
  // Unlike the missing file above, which stays in force as entry 2, a decoding failure sets the
  // current music to -1.
  EXPECT_EQ(*SoundState.CurrentBgm, -1);
  Frames(7);
  for (float v : Frames(1)) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(kit::IsSoundPlaying(playing), -1);
  EXPECT_EQ(TheSoundManager.CountLoaded(), 0);
}

TEST_F(SoundManagerTest, VolumeFieldsFarAbove100PercentAreClamped) {
  // 2000000000 * 2.5 does not fit 32 bits, so the value has to be limited before it becomes a kit
  // volume. The limit of 255 lies just above the 250 of 100 %.
  SystemDb.SetInt(1, 0, 1, 2000000000);
  SystemDb.SetInt(3, 1, 1, 2000000000);
  TheSoundManager.Play(kSoundBgm, 0, 0, 0, -1);
  TheSoundManager.Play(kSoundSe, 1, 0, 0, 2);
  Frames(3);
  EXPECT_EQ(kit::GetSoundVolume(TheSoundManager.BgmHandle), 255);
  ASSERT_EQ(TheSoundManager.EffectHandles.size(), 1u);
  EXPECT_EQ(kit::GetSoundVolume(TheSoundManager.EffectHandles[0]), 255);
}

TEST(MidiVolumeCurve, BendsOnlyTheQuietEnd) {
  struct Case {
    double value;
    int version;
    double curved;
  };
  // The part below a threshold is halved: -110 for version 300, 0 for version 210. So -150 gives
  // -110 - 40 / 2 = -130, and -20 gives -10.
  const Case cases[] = {
      {-12.7, 300, -12.7}, {-110, 300, -110}, {-150, 300, -130}, {-237, 300, -173.5},
      {5, 210, 5},         {1, 210, 1},       {0, 210, 0},       {-20, 210, -10},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(MidiVolumeCurve(c.value, c.version), c.curved) << c.value << " " << c.version;
}

TEST_F(SoundManagerTest, SoundModeSilencesKindsButRemembersTheBgm) {
  *SoundState.SoundModeSetting = 1;
  TheSoundManager.Play(kSoundBgm, 1, 0, 0, -1);
  EXPECT_EQ(*SoundState.CurrentBgm, 1);
  EXPECT_EQ(TheSoundManager.BgmHandle, 0);
  TheSoundManager.Play(kSoundSe, 0, 0, 0, 0);
  // Only the effect's 0.25 is in the mix, so the remembered music adds nothing.
  EXPECT_NEAR(Frames(2)[0], 0.25 * Gain(250), 1e-6);
  *SoundState.SoundModeSetting = 2;
  // The first effect may still be sounding, so the test compares counts instead of expecting an
  // empty list.
  std::size_t playing = TheSoundManager.EffectHandles.size();
  TheSoundManager.Play(kSoundSe, 0, 0, 0, 0);
  EXPECT_EQ(TheSoundManager.EffectHandles.size(), playing);
}

TEST_F(SoundManagerTest, EffectsOnAChannelOverlapAndStopTogether) {
  TheSoundManager.Play(kSoundSe, 0, 0, 0, 3);
  Frames(1);
  TheSoundManager.Play(kSoundSe, 0, 0, 0, 3);
  std::vector<float> out = Frames(1);
  ASSERT_EQ(TheSoundManager.EffectHandles.size(), 2u);
  int first = TheSoundManager.EffectHandles[0], second = TheSoundManager.EffectHandles[1];
  EXPECT_NE(first, second);
  EXPECT_NEAR(out[0], 2 * 0.25 * Gain(250), 1e-5);  // two copies sound together
  TheSoundManager.StopEffects(3);
  EXPECT_TRUE(TheSoundManager.EffectHandles.empty());
  EXPECT_EQ(kit::IsSoundPlaying(first), -1);
  EXPECT_EQ(kit::IsSoundPlaying(second), -1);
  EXPECT_EQ(Frames(1)[0], 0.0f);

  // Stopping channel 0 also stops every loaded effect.
  TheSoundManager.Play(kSoundSe, 1, 0, 0, 0);
  Frames(1);
  // On channel 0 the entry's own loaded sound plays. Stopping leaves it loaded, hence 0 at the end
  // and not the -1 of the released copies above.
  int slotHandle = TheSoundManager.HandleBySlot[kSoundSe][1];
  EXPECT_EQ(kit::IsSoundPlaying(slotHandle), 1);
  EXPECT_NEAR(Frames(1)[0], 0.25 * Gain(125), 1e-5);  // field 1 is 50 %
  TheSoundManager.StopEffects(0);
  EXPECT_EQ(kit::IsSoundPlaying(slotHandle), 0);
}

TEST_F(SoundManagerTest, EffectDelaysCountInFrames) {
  // For effects the third argument is a delay in frames, where music takes a fade length.
  TheSoundManager.Play(kSoundSe, 0, 10, 0, 0);
  for (int update = 1; update <= 10; ++update) {
    EXPECT_EQ(Frames(1)[0], 0.0f) << update;
  }
  EXPECT_GT(Frames(1)[0], 0.0f);  // the 11th update starts it
  // A delayed stop on the channel ends it 5 frames later.
  TheSoundManager.Play(kSoundSe, -1, 5, 0, 0);
  EXPECT_GT(Frames(5)[0], 0.0f);
  // Only about 8 of the sound's 30 frames have passed by now, so the silence comes from the
  // delayed stop and not from the sound's own end.
  std::vector<float> out = Frames(2);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_TRUE(TheSoundManager.EffectHandles.empty());
}

TEST_F(SoundManagerTest, PlaySoundEffectNeedsANamedEntry) {
  SystemDb.SetString(3, 1, 0, "");
  // One slot below the list, one whose name was just emptied, and one far past the end: each is
  // ignored without a report, unlike a missing file given to Play.
  for (int slot : {-1, 1, 500}) PlaySoundEffect(slot);
  EXPECT_TRUE(TheSoundManager.EffectHandles.empty());
  EXPECT_TRUE(reports.empty());
  PlaySoundEffect(0);
  ASSERT_EQ(TheSoundManager.EffectChannels.size(), 1u);
  EXPECT_EQ(TheSoundManager.EffectChannels[0], -1);
  EXPECT_NEAR(Frames(1)[0], 0.25 * Gain(250), 1e-6);
}

TEST_F(SoundManagerTest, FinishedEffectsAreReleased) {
  TheSoundManager.Play(kSoundSe, 0, 0, 0, 2);
  Frames(1);
  int copy = TheSoundManager.EffectHandles.at(0);
  // Half a second is 30 frames; 40 leave time for an update to notice the end and release the
  // copy.
  Frames(40);  // the half-second sound has ended
  EXPECT_TRUE(TheSoundManager.EffectHandles.empty());
  EXPECT_EQ(kit::IsSoundPlaying(copy), -1);
}

TEST_F(SoundManagerTest, BgsPlaysBesideTheBgm) {
  TheSoundManager.Play(kSoundBgm, 1, 0, 0, -1);
  TheSoundManager.Play(kSoundBgs, 0, 0, 0, -1);
  Frames(3);
  // Both kinds are at full volume, so the sample is the plain sum of the two levels times the
  // gain.
  EXPECT_NEAR(Frames(1)[0], 0.3 * Gain(250) + 0.2 * Gain(250), 1e-5);
  TheSoundManager.Play(kSoundBgs, -1, 10, 0, -1);
  Frames(12);
  EXPECT_NEAR(Frames(1)[0], 0.3 * Gain(250), 1e-5);
}

TEST_F(SoundManagerTest, ResetEmptiesTheManager) {
  TheSoundManager.Play(kSoundBgm, 0, 0, 0, -1);
  TheSoundManager.Play(kSoundSe, 0, 0, 0, 1);
  Frames(2);
  TheSoundManager.Play(kSoundBgm, -1, 0, 0, -1);
  TheSoundManager.Reset();
  EXPECT_EQ(TheSoundManager.CountLoaded(), 0);
  EXPECT_TRUE(TheSoundManager.EffectHandles.empty());
  EXPECT_FALSE(TheSoundManager.Prepared);
  // This counts the kit's sounds, not the manager's, so a handle the manager dropped without
  // deleting would still show here.
  EXPECT_EQ(kit::CountSounds(), 0);
  EXPECT_EQ(Frames(1)[0], 0.0f);
}

TEST_F(SoundManagerTest, HeadlessFramesPlayTheClockTimeThatPassed) {
  testsupport::HeadlessKit headless;
  ASSERT_TRUE(headless.Started());
  TheSoundManager.Play(kSoundSe, 0, 0, 0, 0);  // a half-second sound
  TheSoundManager.Update();
  ASSERT_EQ(TheSoundManager.EffectHandles.size(), 1u);
  const int handle = TheSoundManager.EffectHandles[0];
  // Here no output is mixed by hand. Moving the clock on is what advances the sound, 20 ms for
  // each frame.
  auto step = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      headless.AdvanceClock(20);
      headless.StepFrame();
      TheSoundManager.Update();
    }
  };
  step(20);
  EXPECT_EQ(kit::IsSoundPlaying(handle), 1);
  // 20 frames of 20 ms and the pumps' clock ticks between them.
  EXPECT_NEAR(kit::GetSoundPosition(handle), 402, 2);
  // 26 frames make about 520 ms, past the sound's 500 ms, so an update has found it finished.
  step(6);
  EXPECT_TRUE(TheSoundManager.EffectHandles.empty());
  EXPECT_EQ(kit::IsSoundPlaying(handle), -1) << "ended and released";
}

}  // namespace

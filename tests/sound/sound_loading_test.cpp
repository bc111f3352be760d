// Loading sound files into slots, the Ogg loop tags, sounds given by file name through the ring
// of spare slots, releasing, and MIDI music through the sound manager.
#include <array>
#include <cmath>
#include <map>

#include "platform/midi.h"
#include "platform/time.h"
#include "tests/sound/sound_test_fixture.h"

namespace {

using soundtest::Gain;

class SoundLoadingTest : public soundtest::SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    WriteLevel("BGM/a.wav", 0.2f, 2.0);
    WriteLevel("SE/one.wav", 0.1f, 0.5);
    WriteLevel("SE/two.wav", 0.2f, 0.5);
    SetLists({{"BGM/a.wav"}, {"BGM/loop.ogg"}, {"BGM/loop.ogg", 0, 0, 500}},
             {{"BGM/a.wav"}}, {{"SE/one.wav"}});
  }
  int ByName(int kind, const std::string& text, int fade = 0, int start = 0, int volume = 100,
             int frequency = 100, int loopStart = 0) {
    int slot =
        TheSoundManager.LoadFileSound(kind, fade, loopStart, volume, frequency, start, text);
    if (slot != kSoundPlayedByName) TheSoundManager.Play(kind, slot, fade, start, 0);
    return slot;
  }
};

TEST(OggLoopTags, AreReadFromTheFirstThousandBytes) {
  struct Case {
    std::string image;
    int start, end;  // 0: not recorded
  };
  const std::string pad(990, 'x');
  const Case cases[] = {
      {"..LOOPSTART=44100..LOOPLENGTH=88200..", 44100, 132300},
      {"LOOPLENGTH=500", 0, 500},
      {"LOOPSTART=0 LOOPLENGTH=0", 0, 0},
      {"LOOPSTART=", 0, 0},
      {pad + "LOOPSTART=77", 77, 0},  // starts within the first 1000 bytes
      {pad + "xxxxxxxxxxxLOOPSTART=77", 0, 0},
      {"LOOPSTART=12LOOPSTART=34", 34, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image.substr(0, 40));
    SoundManager manager;
    std::vector<uint8_t> image(c.image.begin(), c.image.end());
    ReadOggLoopTags(manager, 7, image);
    EXPECT_EQ(manager.LoopStartSamples.count(7) ? manager.LoopStartSamples[7] : 0, c.start);
    EXPECT_EQ(manager.LoopEndSamples.count(7) ? manager.LoopEndSamples[7] : 0, c.end);
  }
}

TEST_F(SoundLoadingTest, OggLoopTagsSetTheLoopUnlessTheEntryGivesAStart) {
  testsupport::AudioSignal signal = testsupport::SineSignal(220, 0.3f, 154350, 44100);
  WriteFile("BGM/loop.ogg", testsupport::WriteOggVorbis(
                                signal, {{"LOOPSTART", "44100"}, {"LOOPLENGTH", "88200"}}));
  TheSoundManager.Play(kSoundBgm, 1, 0, 0, -1);
  int handle = TheSoundManager.BgmHandle;
  ASSERT_NE(handle, 0);
  EXPECT_EQ(TheSoundManager.LoopStartSamples[handle], 44100);
  EXPECT_EQ(TheSoundManager.LoopEndSamples[handle], 132300);
  EXPECT_EQ(kit::GetSoundLoopStartSample(handle), 44100);
  EXPECT_EQ(kit::GetSoundLoopEndSample(handle), 132300);
  EXPECT_EQ(TheSoundManager.BgmOggFlag[1], 1);
  // 3.1 s of play: past the loop end at 3.0 s, so back at 1.1 s.
  Frames(186);
  EXPECT_NEAR(kit::GetSoundPosition(handle), 1100, 20);

  TheSoundManager.Play(kSoundBgm, 2, 0, 0, -1);
  handle = TheSoundManager.BgmHandle;
  EXPECT_EQ(kit::GetSoundLoopStartSample(handle), 22050);  // field 3: 500 ms
  EXPECT_EQ(kit::GetSoundLoopEndSample(handle), 132300);
}

// The kit finds the tags in the whole comment header; the BGM and the BGS both loop as the
// manager reads them, over the whole sound.
TEST_F(SoundLoadingTest, LoopTagsAfterTheFirstThousandBytesAreNotUsed) {
  testsupport::AudioSignal signal = testsupport::SineSignal(220, 0.3f, 176400, 44100);
  WriteFile("BGM/loop.ogg",
            testsupport::WriteOggVorbis(signal, {{"COMMENT", std::string(1200, 'x')},
                                                 {"LOOPSTART", "44100"},
                                                 {"LOOPLENGTH", "88200"}}));
  TheSoundManager.Play(kSoundBgm, 1, 0, 0, -1);
  ByName(kSoundBgs, "BGM/loop.ogg");
  const int bgm = TheSoundManager.BgmHandle, bgs = TheSoundManager.BgsHandle;
  ASSERT_NE(bgm, 0);
  ASSERT_NE(bgs, 0);
  ASSERT_NE(bgm, bgs);
  for (int handle : {bgm, bgs}) {
    SCOPED_TRACE(handle == bgm ? "BGM" : "BGS");
    EXPECT_EQ(TheSoundManager.LoopStartSamples.count(handle), 0u);
    EXPECT_EQ(kit::GetSoundLoopStartSample(handle), 0);
    EXPECT_EQ(kit::GetSoundLoopEndSample(handle), 0) << "loops over the whole sound";
  }
  // 3.1 s of play: on past the tags' loop end at 3.0 s; 4.1 s: back at the start of the sound.
  Frames(186);
  for (int handle : {bgm, bgs}) EXPECT_NEAR(kit::GetSoundPosition(handle), 3100, 20);
  Frames(60);
  for (int handle : {bgm, bgs}) EXPECT_NEAR(kit::GetSoundPosition(handle), 100, 20);
}

TEST_F(SoundLoadingTest, MusicByNameWithAStartPositionLeavesTheBgsOfTheSameFilePlaying) {
  ByName(kSoundBgs, "BGM/a.wav");
  Frames(3);
  const int bgs = TheSoundManager.BgsHandle;
  ASSERT_NE(bgs, 0);
  ByName(kSoundBgm, "BGM/a.wav", 0, 500);
  Frames(3);
  EXPECT_NE(TheSoundManager.BgmHandle, bgs);
  ByName(kSoundBgs, "BGM/a.wav");
  Frames(3);
  EXPECT_EQ(TheSoundManager.BgsHandle, bgs) << "the same voice plays on";
  EXPECT_EQ(kit::IsSoundPlaying(bgs), 1);
  EXPECT_NEAR(kit::GetSoundPosition(bgs), 150, 40);
}

TEST_F(SoundLoadingTest, TheEleventhSoundByNameReusesTheFirstSlot) {
  const int base = SoundState.SoundListLimits[kSoundSe];
  std::vector<int> slots;
  for (int i = 0; i < 11; ++i) slots.push_back(ByName(kSoundSe, i % 2 ? "SE/two.wav" : "SE/one.wav"));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(slots[i], base + i);
  EXPECT_EQ(slots[10], base);
  EXPECT_EQ(SoundState.SoundByNameRing[kSoundSe], 1);
  // Only the newest entry keeps its file name.
  EXPECT_EQ(SystemDb.GetString(3, base, 0), "SE/one.wav");
  EXPECT_EQ(SystemDb.GetString(3, base + 9, 0), "");
  EXPECT_EQ(SystemDb.GetString(3, base + 5, 0), "");
  // The same file, given for two slots of one class, is read once.
  EXPECT_EQ(SoundSlotByFileName[1].size(), 2u);
  EXPECT_EQ(TheSoundManager.HandleBySlot[kSoundSe][base],
            SoundSlotByFileName[1][DataPrefix + "SE/one.wav"]);
}

TEST_F(SoundLoadingTest, RingGrowsAListThatIsTooShort) {
  SoundState.SoundListLimits[kSoundBgs] = 30;  // beyond the stored list
  int slot = ByName(kSoundBgs, "BGM/a.wav");
  EXPECT_EQ(slot, 30);
  EXPECT_EQ(SystemDb.GetDataCount(2), 31);
  EXPECT_EQ(SystemDb.GetString(2, 30, 0), "BGM/a.wav");
  Frames(3);
  EXPECT_NEAR(Frames(1)[0], 0.2 * Gain(250), 1e-6);
}

TEST_F(SoundLoadingTest, FourLineTextWritesItsValuesIntoTheEntry) {
  int slot = ByName(kSoundBgm, "BGM/a.wav\r\n50\r\n200\r\n300");
  EXPECT_EQ(SystemDb.GetString(1, slot, 0), "BGM/a.wav");
  EXPECT_EQ(SystemDb.GetInt(1, slot, 1), 50);
  EXPECT_EQ(SystemDb.GetInt(1, slot, 2), 200);
  EXPECT_EQ(SystemDb.GetInt(1, slot, 3), 300);
  Frames(3);
  int handle = TheSoundManager.BgmHandle;
  EXPECT_EQ(kit::GetSoundVolume(handle), 125);
  EXPECT_EQ(kit::GetSoundPlayFrequency(handle), 96000);
  EXPECT_EQ(kit::GetSoundLoopStartSample(handle), 14400);

  // Texts that name nothing return the slot and change nothing.
  for (const char* text : {"", "\nBGM/a.wav", "x\nBGM/a.wav"}) {
    int before = SoundState.SoundByNameRing[kSoundBgm];
    TheSoundManager.LoadFileSound(kSoundBgm, 0, 0, 100, 100, 0, text);
    EXPECT_EQ(SoundState.SoundByNameRing[kSoundBgm], before) << text;
  }
}

TEST_F(SoundLoadingTest, TheCurrentBgmGivenAgainIsNotRestarted) {
  ByName(kSoundBgm, "BGM/a.wav");
  Frames(30);
  int handle = TheSoundManager.BgmHandle;
  int position = kit::GetSoundPosition(handle);
  EXPECT_EQ(TheSoundManager.LoadFileSound(kSoundBgm, 10, 0, 40, 100, 0, "BGM/a.wav"),
            kSoundPlayedByName);
  EXPECT_EQ(TheSoundManager.BgmHandle, handle);
  EXPECT_GE(kit::GetSoundPosition(handle), position);
  Frames(12);
  EXPECT_EQ(kit::GetSoundVolume(handle), 100);  // 40 %
  // With a start position the file is read again and plays from there.
  EXPECT_NE(ByName(kSoundBgm, "BGM/a.wav", 0, 1000), kSoundPlayedByName);
  EXPECT_NEAR(kit::GetSoundPosition(TheSoundManager.BgmHandle), 1000, 1);
}

TEST_F(SoundLoadingTest, StoppedByNameBgmStaysCachedUnderItsName) {
  ByName(kSoundBgm, "BGM/a.wav");
  int handle = TheSoundManager.BgmHandle;
  TheSoundManager.Play(kSoundBgm, -1, 0, 0, -1);
  EXPECT_EQ(kit::IsSoundPlaying(handle), 0);
  EXPECT_EQ(SoundSlotByFileName[0][DataPrefix + "BGM/a.wav"], handle);
  ByName(kSoundBgm, "BGM/a.wav");
  EXPECT_EQ(TheSoundManager.BgmHandle, handle);
}

TEST_F(SoundLoadingTest, InitializeStopsMusicAndEmptiesTheManager) {
  TheSoundManager.Play(kSoundBgm, 0, 0, 0, -1);
  TheSoundManager.Play(kSoundBgs, 0, 0, 0, -1);
  ByName(kSoundSe, "SE/one.wav");
  Frames(3);
  EXPECT_EQ(TheSoundManager.LoadFileSound(kSoundBgm, 0, 0, 100, 100, 0, "INITIALIZE"),
            kSoundPlayedByName);
  EXPECT_EQ(*SoundState.CurrentBgm, -1);
  EXPECT_EQ(*SoundState.CurrentBgs, -1);
  EXPECT_EQ(TheSoundManager.CountLoaded(), 0);
  EXPECT_TRUE(SoundSlotByFileName[0].empty());
  EXPECT_TRUE(SoundSlotByFileName[1].empty());
  EXPECT_EQ(kit::CountSounds(), 0);
  EXPECT_EQ(Pull(100)[0], 0.0f);
}

TEST_F(SoundLoadingTest, NamesAreReportedWhenMissingOrLikeImages) {
  ByName(kSoundSe, "SE/none.wav");
  ASSERT_GE(reports.size(), 1u);
  EXPECT_EQ(reports[0].line1, Text("音声ファイル読み込みエラー"));
  EXPECT_NE(reports[0].line2.find("SE/none.wav"), std::string::npos);
  reports.clear();
  WriteLevel("SE/picture.png", 0.1f, 0.1);
  ByName(kSoundSe, "SE/picture.png");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].line1.find("SE/picture.png"), std::string::npos);
  EXPECT_EQ(reports[0].line2, Text("音声ファイル読み込みエラー　強制終了の可能性があります"));
  EXPECT_GT(Frames(1)[0], 0.0f);  // and it is still loaded and played
}

TEST_F(SoundLoadingTest, NamesThatLeaveTheGameFolderAreNotRead) {
  // Only one leading step up, from the data folder to the game folder, is taken: a name that
  // climbs further is reported as missing and stays silent, even where the file it names
  // exists (here the climb comes back into the game folder, so the test writes nothing outside).
  WriteLevel("../inside.wav", 0.25f, 0.1);
  ByName(kSoundSe, "SE/../../inside.wav");
  ASSERT_GE(reports.size(), 1u);
  EXPECT_EQ(reports[0].line1, Text("音声ファイル読み込みエラー"));
  EXPECT_EQ(Frames(1)[0], 0.0f);
  reports.clear();
  ByName(kSoundSe, "../inside.wav");  // the game folder itself is reachable
  EXPECT_TRUE(reports.empty());
  EXPECT_GT(Frames(1)[0], 0.0f);
}

TEST_F(SoundLoadingTest, ReleasingKeepsWhatPlays) {
  TheSoundManager.Play(kSoundBgm, 0, 0, 0, -1);
  TheSoundManager.LoadSound(kSoundSe, 0);
  int effect = TheSoundManager.HandleBySlot[kSoundSe][0];
  int slot = ByName(kSoundBgs, "BGM/a.wav");
  TheSoundManager.Play(kSoundBgs, -1, 0, 0, -1);
  Frames(2);
  TheSoundManager.ReleaseSounds(false);
  EXPECT_EQ(kit::IsSoundPlaying(effect), -1);
  EXPECT_NE(TheSoundManager.BgmHandle, 0);
  EXPECT_EQ(kit::IsSoundPlaying(TheSoundManager.BgmHandle), 1);
  EXPECT_TRUE(SoundSlotByFileName[0].empty() ||
              SoundSlotByFileName[0].count(DataPrefix + "BGM/a.wav") == 0);
  // Releasing the current music's slot does nothing.
  TheSoundManager.ReleaseSound(kSoundBgm, 0);
  EXPECT_EQ(kit::IsSoundPlaying(TheSoundManager.BgmHandle), 1);
  (void)slot;
}

TEST_F(SoundLoadingTest, ReleasingTheOtherKindsSlotKeepsMusicOfTheSameFile) {
  // BGM and BGS given by one file name play a sound each: releasing the slot of the BGS, which
  // is fading out, must not take the sound from the BGM of the same file.
  int bgsSlot = ByName(kSoundBgs, "BGM/a.wav");
  int background = TheSoundManager.BgsHandle;
  TheSoundManager.Play(kSoundBgs, -1, 30, 0, -1);
  ByName(kSoundBgm, "BGM/a.wav");
  ASSERT_NE(TheSoundManager.BgmHandle, background);
  Frames(2);
  TheSoundManager.ReleaseSound(kSoundBgs, bgsSlot);
  EXPECT_EQ(kit::IsSoundPlaying(TheSoundManager.BgmHandle), 1);
  EXPECT_GT(Frames(1)[0], 0.0f);
}

TEST_F(SoundLoadingTest, ReleasingAByNameSlotForgetsItsFile) {
  int slot = ByName(kSoundBgm, "BGM/a.wav");
  int handle = TheSoundManager.BgmHandle;
  TheSoundManager.ReleaseSound(kSoundBgm, slot);
  EXPECT_EQ(kit::IsSoundPlaying(handle), 1) << "the current music is kept";
  TheSoundManager.Play(kSoundBgm, -1, 0, 0, -1);
  ASSERT_EQ(SoundSlotByFileName[0].count(DataPrefix + "BGM/a.wav"), 1u);
  TheSoundManager.ReleaseSound(kSoundBgm, slot);
  EXPECT_TRUE(SoundSlotByFileName[0].empty());
  EXPECT_EQ(kit::IsSoundPlaying(handle), -1);
  EXPECT_EQ(kit::CountSounds(), 0);
}

TEST_F(SoundLoadingTest, EffectsStillPlayingWhenTheirSlotIsTakenStopWithChannelZero) {
  const int base = SoundState.SoundListLimits[kSoundSe];
  ByName(kSoundSe, "SE/one.wav");
  Frames(1);
  int first = TheSoundManager.HandleBySlot[kSoundSe][base];
  // The slot comes round again (as ten sounds by name later) while the first sound plays.
  for (const char* name : {"SE/two.wav", "SE/one.wav", "SE/two.wav"}) {
    SoundState.SoundByNameRing[kSoundSe] = 0;
    EXPECT_EQ(TheSoundManager.LoadFileSound(kSoundSe, 0, 0, 100, 100, 0, name), base);
  }
  EXPECT_EQ(TheSoundManager.ReplacedEffects, std::vector<int>{first}) << "listed once";
  Frames(1);
  TheSoundManager.StopEffects(3);
  EXPECT_EQ(kit::IsSoundPlaying(first), 1);
  TheSoundManager.StopEffects(0);
  EXPECT_EQ(kit::IsSoundPlaying(first), 0);
  EXPECT_TRUE(TheSoundManager.ReplacedEffects.empty());
  EXPECT_EQ(Frames(1)[0], 0.0f);
}

TEST_F(SoundLoadingTest, OutOfRangeSlotsReadAsNeitherMidiNorOgg) {
  TheSoundManager.Play(kSoundBgm, 5000, 0, 0, -1);
  EXPECT_EQ(*SoundState.CurrentBgm, -1);
  EXPECT_EQ(Frames(2)[0], 0.0f);
  TheSoundManager.Play(kSoundSe, 40000, 0, 0, 0);
  EXPECT_TRUE(TheSoundManager.EffectHandles.empty());
}

class SoundMidiTest : public SoundLoadingTest {
 protected:
  void SetUp() override {
    SoundLoadingTest::SetUp();
    if (LoadMidiPlayer() != 0) GTEST_SKIP() << "no SoundFont installed";
    ASSERT_EQ(TheMidiPlayer().OpenDevice(-1), 0);
    MidiAvailable = 1;
    testsupport::MidiFileBuilder song(480);
    song.Tempo(0, 120).Program(0, 0, 0);
    for (int i = 0; i < 8; ++i) song.Note(i * 480, 0, 60 + i, 110, 480);  // 4 s
    WriteFile("BGM/song.mid", song.Build());
    SetLists({{"BGM/song.mid"}, {"BGM/a.wav"}, {"BGM/gone.mid"}}, {}, {});
  }
  void TearDown() override {
    UnloadMidiPlayer();
    SoundLoadingTest::TearDown();
  }
};

TEST_F(SoundMidiTest, MidiBgmPlaysThroughThePlayer) {
  TheSoundManager.Play(kSoundBgm, 0, 0, 0, -1);
  EXPECT_TRUE(TheSoundManager.BgmIsMidi);
  EXPECT_EQ(TheSoundManager.MidiFlag[0], 1);
  EXPECT_EQ(*SoundState.MidiListItem, 1);
  EXPECT_EQ(TheMidiPlayer().LengthMs(1), 4000);
  // The missing one was reported when the lists were prepared.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].line1, Text("MIDI読み込みエラー"));
  EXPECT_EQ(reports[0].line2, "[初期化]MIDIファイル Type1-2:BGM/gone.mid が見つかりません\n");
  EXPECT_EQ(TheSoundManager.MidiFlag[2], -1);

  double energy = 0;
  for (int i = 0; i < 30; ++i)
    for (float v : Frames(1)) energy += double(v) * v;
  EXPECT_GT(energy, 1.0);
  EXPECT_NEAR(TheMidiPlayer().PositionMs(), 500, 40);
  EXPECT_EQ(TheSoundManager.CurrentLengthMs(kSoundBgm), 4000);
  EXPECT_NEAR(TheSoundManager.CurrentPositionMs(kSoundBgm), 500, 40);

  // A kit BGM takes over; the MIDI music fades out and stops.
  TheSoundManager.Play(kSoundBgm, 1, 10, 0, -1);
  Frames(14);
  kit::MidiPlayerStatus status;
  kit::GGS4GetPlayerStatus(&status, sizeof status);
  EXPECT_EQ(status.state, kit::kMidiStopped);
  EXPECT_NEAR(Frames(1)[0], 0.2 * Gain(250), 0.01);
}

TEST_F(SoundMidiTest, EntryGivesTheTempoAndAZeroVolumePauses) {
  SystemDb.SetInt(1, 0, 2, 150);
  TheSoundManager.Play(kSoundBgm, 0, 0, 0, -1);
  kit::MidiPlayerStatus status;
  kit::GGS4GetPlayerStatus(&status, sizeof status);
  EXPECT_EQ(status.state, kit::kMidiPlaying);
  EXPECT_EQ(status.tempoThousandths, 1500);
  // The music in force, given again with a start position, jumps there.
  TheSoundManager.Play(kSoundBgm, 0, 0, 2000, -1);
  Frames(1);
  EXPECT_NEAR(TheMidiPlayer().PositionMs(), 2025, 20);  // one frame on at 150 %
  EXPECT_TRUE(TheSoundManager.BgmIsMidi);

  // With the BGM master volume at 0 the player pauses and stays paused through the fade-in.
  TheSoundManager.Play(kSoundBgm, -1, 0, 0, -1);
  TheSystemState.BgmVolumeCorrection = 0;
  TheSoundManager.Play(kSoundBgm, 0, 3, 0, -1);
  EXPECT_EQ(*SoundState.MidiPaused, 1);
  Frames(6);
  kit::GGS4GetPlayerStatus(&status, sizeof status);
  EXPECT_EQ(status.state, kit::kMidiPaused);
}

TEST_F(SoundMidiTest, ChangesDuringAMidiFadeInStartFromTheLevelHeard) {
  for (bool write : {true, false}) {
    SCOPED_TRACE(write ? "a volume write" : "another sound");
    TheSoundManager.Play(kSoundBgm, -1, 0, 0, -1);
    Frames(2);
    TheSoundManager.Play(kSoundBgm, 0, 120, 0, -1);
    Frames(3);
    const int heard = TheSoundManager.CurrentLevel(kSoundBgm);
    ASSERT_LT(heard, 10);
    if (write) {
      TheSoundManager.ChangeVolume(kSoundBgm, 50, 100);
      EXPECT_NEAR(TheSoundManager.CurrentLevel(kSoundBgm), heard, 1);
    } else {
      TheSoundManager.Play(kSoundBgm, 1, 30, 0, -1);  // kit music; the MIDI music fades out
      EXPECT_EQ(TheSoundManager.BgmFadingVolume, heard);
    }
  }
}

// The level of one frame of mixed output.
double FrameRms(const std::vector<float>& out) {
  double sum = 0;
  for (float v : out) sum += double(v) * v;
  return std::sqrt(sum / static_cast<double>(out.size()));
}

TEST_F(SoundMidiTest, EveryChangeOfLevelDuringAMidiFadeInIsMixedFromTheLevelHeard) {
  // A held organ note. The synthesiser's output is the same at each play, so a frame's level
  // divided by the same frame of the song at full volume is the gain the song is heard at,
  // whatever the sound's own envelope does.
  testsupport::MidiFileBuilder organ(480);
  organ.Tempo(0, 120).Program(0, 0, 19).Note(0, 0, 60, 100, 480 * 40);  // 20 s
  WriteFile("BGM/organ.mid", organ.Build());
  WriteFile("BGM/organ2.mid", organ.Build());
  SetLists({{"BGM/organ.mid"}, {"BGM/organ2.mid", 40}}, {}, {});
  TheSoundManager = SoundManager();
  TheSoundManager.Init();
  // Each play starts in silence, the release tail of the last one gone.
  auto stop = [&] {
    TheSoundManager.Play(kSoundBgm, -1, 0, 0, -1);
    Frames(40);
  };
  constexpr int kTraced = 260;
  stop();
  TheSoundManager.Play(kSoundBgm, 0, 0, 0, -1);
  std::vector<double> full;
  for (int t = 0; t < kTraced; ++t) full.push_back(FrameRms(Frames(1)));
  ASSERT_GT(full[60], 0.001);
  // The first frame of a note (a sliver of its attack) sounds the same at any volume: below
  // this level a frame is taken as silence.
  const double silence = full[60] / 100;
  auto gain = [&](int t, const std::vector<float>& out) { return FrameRms(out) / full.at(t); };
  // The gains of the new targets at a steady volume, once the change has settled.
  auto steady = [&](int& t) {
    Frames(10);
    t += 10;
    double sum = 0;
    for (int i = 0; i < 20; ++i) sum += gain(t++, Frames(1)) / 20;
    return sum;
  };
  int t = 0;
  stop();
  TheSoundManager.Play(kSoundBgm, 0, 0, 0, -1);
  TheSoundManager.ChangeVolume(kSoundBgm, 50, 100);
  const double half = steady(t);
  stop();
  TheSoundManager.Play(kSoundBgm, 1, 0, 0, -1);
  t = 0;
  const double other = steady(t);
  ASSERT_LT(half, 0.5);
  ASSERT_LT(other, half);
  // The fades in, undisturbed.
  std::map<int, std::vector<double>> fadeIn;
  for (int fade : {30, 120}) {
    stop();
    TheSoundManager.Play(kSoundBgm, 0, fade, 0, -1);
    for (t = 0; t <= 60; ++t) {
      const std::vector<float> out = Frames(1);
      fadeIn[fade].push_back(full[t] > 10 * silence ? gain(t, out) : 0);
    }
  }

  struct Change {
    char what;  // v a volume write to 50 %, s another song (at 40 %), x a fading stop
    double target;
  };
  for (bool byName : {false, true}) {
    for (int fade : {30, 120}) {
      for (int at : {1, 3, 60}) {
        for (Change change : {Change{'v', half}, Change{'s', other}, Change{'x', 0}}) {
          SCOPED_TRACE(testing::Message() << (byName ? "by name, " : "") << "fade " << fade
                                          << ", at frame " << at << ", " << change.what);
          stop();
          const int first = byName ? TheSoundManager.LoadFileSound(kSoundBgm, fade, 0, 100, 100, 0,
                                                                   "BGM/organ.mid")
                                   : 0;
          TheSoundManager.Play(kSoundBgm, first, fade, 0, -1);
          Frames(at);
          // The level heard: the fade's own, a frame on (the counters stand a frame ahead).
          const double heard = fadeIn.at(fade)[at];
          t = at;
          ChangeDuringFade(kSoundBgm, change.what, fade, byName ? "BGM/organ2.mid" : nullptr);
          if (change.what == 's') t = 0;  // the other song starts from its beginning
          const double bound = std::max(heard, change.target) * 1.1;
          // The song that gives way rings out through the new one's first frames.
          for (int frame = 0, old = at; frame < fade + 3; ++frame, ++t, ++old) {
            const double rms = FrameRms(Frames(1));
            const double reference = std::max(full.at(t), full.at(old));
            ASSERT_LE(rms, bound * reference + silence)
                << "frame " << frame << ", heard " << heard << ", target " << change.target;
          }
          // After the fade: the new level, or silence once the release tail has passed.
          if (change.what == 'x') {
            Frames(30);
            EXPECT_LT(FrameRms(Frames(1)), 1e-6);
          } else {
            double after = 0;
            for (int i = 0; i < 10; ++i) after += gain(t++, Frames(1)) / 10;
            EXPECT_NEAR(after, change.target, change.target * 0.05);
          }
        }
      }
    }
  }
}

TEST_F(SoundMidiTest, TempoFieldsBelowOnePlayTheFilesOwnTempo) {
  struct Case {
    int field;
    int tempoThousandths;
    int frequency;  // read back
  };
  const Case cases[] = {{-50, 1000, 100}, {0, 1000, 100}, {1, 10, 1}, {100, 1000, 100},
                        {200, 2000, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // After a song at 200 %.
    SystemDb.SetInt(1, 0, 2, 200);
    TheSoundManager.Play(kSoundBgm, 0, 0, 0, -1);
    Frames(2);
    TheSoundManager.Play(kSoundBgm, 1, 0, 0, -1);
    Frames(2);
    SystemDb.SetInt(1, 0, 2, c.field);
    TheSoundManager.Play(kSoundBgm, 0, 0, 0, -1);
    kit::MidiPlayerStatus status;
    kit::GGS4GetPlayerStatus(&status, sizeof status);
    EXPECT_EQ(status.tempoThousandths, c.tempoThousandths);
    EXPECT_EQ(TheSoundManager.BgmFrequency, c.frequency);
    const int from = TheMidiPlayer().PositionMs();
    Frames(30);
    EXPECT_NEAR(TheMidiPlayer().PositionMs() - from, 500 * c.tempoThousandths / 1000, 40);
  }
}

TEST_F(SoundMidiTest, TheMidiSongGivenAgainByNameGoesOnWithItsNewValues) {
  TheSystemState.BgmVolumeCorrection = 0;
  ByName(kSoundBgm, "BGM/song.mid");
  EXPECT_EQ(*SoundState.MidiPaused, 1);
  Frames(3);
  TheSystemState.BgmVolumeCorrection = 100;
  EXPECT_EQ(TheSoundManager.LoadFileSound(kSoundBgm, 5, 0, 80, 120, 0, "BGM/song.mid"),
            kSoundPlayedByName);
  EXPECT_EQ(TheSoundManager.BgmVolume, 80);
  EXPECT_EQ(TheSoundManager.BgmFadeTotal, 6);
  Frames(1);
  kit::MidiPlayerStatus status;
  kit::GGS4GetPlayerStatus(&status, sizeof status);
  EXPECT_EQ(status.state, kit::kMidiPlaying) << "the paused player goes on";
  EXPECT_EQ(status.tempoThousandths, 1200);
  EXPECT_EQ(*SoundState.MidiPaused, 0);
  EXPECT_EQ(TheSystemState.BgmPlayValues, (std::array<int32_t, 3>{80, 120, 0}));
}

TEST_F(SoundMidiTest, TheMidiSongGivenAgainInAnotherSpellingPlaysOn) {
  ByName(kSoundBgm, "BGM/song.mid");
  Frames(30);
  const int before = TheMidiPlayer().PositionMs();
  ASSERT_GT(before, 300);
  for (const char* spelling : {"BGM\\song.mid", "bgm/Song.mid"}) {
    SCOPED_TRACE(spelling);
    EXPECT_EQ(ByName(kSoundBgm, spelling), kSoundPlayedByName);
    EXPECT_GE(TheMidiPlayer().PositionMs(), before) << "from the top";
  }
}

TEST_F(SoundMidiTest, AChangeWhileMidiMusicFadesOutStopsItAtOnce) {
  TheSoundManager.Play(kSoundBgm, 0, 0, 0, -1);
  Frames(5);
  TheSoundManager.Play(kSoundBgm, 1, 30, 0, -1);  // kit music comes in, the MIDI music fades
  Frames(3);
  kit::MidiPlayerStatus status;
  kit::GGS4GetPlayerStatus(&status, sizeof status);
  EXPECT_EQ(status.state, kit::kMidiPlaying);
  const int64_t before = kit::GetNowMicroseconds();
  TheSoundManager.Play(kSoundBgm, -1, 30, 0, -1);
  kit::GGS4GetPlayerStatus(&status, sizeof status);
  EXPECT_EQ(status.state, kit::kMidiStopped);
  EXPECT_GE(kit::GetNowMicroseconds() - before, 1000) << "the player is given a moment to stop";
}

TEST_F(SoundMidiTest, AMissingMidiFileByNameIsSilentWhereASongWasBefore) {
  const int base = SoundState.SoundListLimits[kSoundBgm];
  EXPECT_EQ(ByName(kSoundBgm, "BGM/song.mid"), base);
  EXPECT_TRUE(TheSoundManager.BgmIsMidi);
  TheSoundManager.Play(kSoundBgm, -1, 0, 0, -1);
  reports.clear();
  SoundState.SoundByNameRing[kSoundBgm] = 0;  // the slot comes round again
  EXPECT_EQ(ByName(kSoundBgm, "BGM/none.mid"), base);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].line1, Text("音声ファイル読み込みエラー"));
  EXPECT_EQ(reports[0].line2, "ｻｳﾝﾄﾞ:ﾌｧｲﾙ「" + DataPrefix + "BGM/none.mid」が見つかりません\n");
  kit::MidiPlayerStatus status;
  kit::GGS4GetPlayerStatus(&status, sizeof status);
  EXPECT_EQ(status.state, kit::kMidiStopped);
  Frames(30);  // past the tail of the song stopped before
  for (float v : Frames(1)) ASSERT_NEAR(v, 0.0f, 1e-6);
}

TEST_F(SoundMidiTest, ADamagedMidiFileIsReportedAndSilentAndTheNextSongPlays) {
  std::vector<uint8_t> song = testsupport::MidiFileBuilder(480)
                                  .Tempo(0, 120)
                                  .Note(0, 0, 60, 110, 480)
                                  .Note(480, 0, 62, 110, 480)
                                  .Build();
  std::vector<uint8_t> badHeader = song;
  badHeader[3] = 'x';
  const std::vector<uint8_t> cutTrack(song.begin(), song.begin() + song.size() - 6);
  for (const auto& [what, bytes] : {std::pair{"bad header", badHeader}, {"cut track", cutTrack}}) {
    for (bool byName : {false, true}) {
      SCOPED_TRACE(std::string(what) + (byName ? " by name" : " by number"));
      WriteFile("BGM/damaged.mid", bytes);
      TheSoundManager.Play(kSoundBgm, -1, 0, 0, -1);
      Frames(2);
      TheSoundManager = SoundManager();
      if (byName)
        SetLists({{"BGM/song.mid"}}, {}, {});
      else
        SetLists({{"BGM/song.mid"}, {"BGM/damaged.mid"}}, {}, {});
      TheSoundManager.Init();
      reports.clear();
      // By name the slot first holds the good song, as a ring slot ten names earlier.
      if (byName)
        ByName(kSoundBgm, "BGM/song.mid");
      else
        TheSoundManager.Play(kSoundBgm, 0, 0, 0, -1);
      Frames(20);
      ASSERT_TRUE(TheSoundManager.BgmIsMidi);
      if (byName) {
        SoundState.SoundByNameRing[kSoundBgm] = 0;
        ByName(kSoundBgm, "BGM/damaged.mid");
      } else {
        TheSoundManager.Play(kSoundBgm, 1, 0, 0, -1);
      }
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0].line1, Text("サウンドデータを正常に読み込めませんでした"));
      EXPECT_EQ(reports[0].line2, "BGM/damaged.mid");
      Frames(120);  // the release tail of the song that played, two seconds at most
      for (float v : Frames(1)) ASSERT_NEAR(v, 0.0f, 1e-6);
      TheSoundManager.Play(kSoundBgm, 0, 0, 0, -1);
      double energy = 0;
      for (int i = 0; i < 20; ++i)
        for (float v : Frames(1)) energy += double(v) * v;
      EXPECT_GT(energy, 0.1);
      EXPECT_EQ(reports.size(), 1u);
    }
  }
}

TEST_F(SoundMidiTest, ASongByNameOfAnEarlierPlayDoesNotPlayAfterAReturnToTheTitle) {
  SetLists({{"BGM/song.mid"}}, {}, {});
  ByName(kSoundBgm, "BGM/song.mid");
  Frames(20);
  ASSERT_TRUE(TheSoundManager.BgmIsMidi);
  // The return to the title: everything stopped, a fresh manager; the player keeps its list.
  for (int kind : {kSoundBgm, kSoundBgs, kSoundSe}) TheSoundManager.Play(kind, -1, 0, 0, -1);
  Frames(3);
  TheSoundManager = SoundManager();
  TheSoundManager.Init();
  ResetSharedState();
  MidiAvailable = 1;
  SetLists({{"BGM/song.mid"}}, {}, {});
  reports.clear();
  for (const char* name : {"BGM/none.mid", "BGM/damaged.mid"}) {
    SCOPED_TRACE(name);
    WriteFile("BGM/damaged.mid", {'M', 'T', 'h', 'x', 0, 0, 0, 6});
    SoundState.SoundByNameRing[kSoundBgm] = 0;  // the slot the earlier song had
    ByName(kSoundBgm, name);
    Frames(120);
    for (float v : Frames(1)) ASSERT_NEAR(v, 0.0f, 1e-6);
    TheSoundManager.Play(kSoundBgm, -1, 0, 0, -1);
  }
  EXPECT_EQ(reports.size(), 2u) << "each reported once";
}

TEST_F(SoundMidiTest, WithoutThePlayerEveryCallDoesNothing) {
  UnloadMidiPlayer();
  MidiPlayer& midi = TheMidiPlayer();
  EXPECT_EQ(midi.OpenDevice(-1), kMidiPlayerMissing);
  EXPECT_EQ(midi.Play(1, 0, 0), kMidiPlayerMissing);
  uint8_t record[36] = {};
  EXPECT_EQ(midi.GetSmfInformation(record, 1), kMidiPlayerMissing);
  midi.Stop();
  midi.SetMasterVolume(0);
  EXPECT_EQ(midi.PositionMs(), 0);
  MidiAvailable = 0;
  TheSoundManager.Play(kSoundBgm, 0, 0, 0, -1);  // marked MIDI: silent
  EXPECT_EQ(Frames(3)[0], 0.0f);
}

}  // namespace

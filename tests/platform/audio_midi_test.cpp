// MIDI music through the MIDI library calls: timing read from the file, sound in the mixed
// output, position, tempo and loop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/midi.h"
#include "platform/midi_file.h"
#include "tests/support/audio_writer.h"

namespace {

using testsupport::MidiFileBuilder;

// Three quarter notes at 120 beats per minute: 1500 ms.
std::vector<uint8_t> ThreeNotes(int format = 0) {
  MidiFileBuilder song(480);
  song.Tempo(0, 120).Program(0, 0, 0);
  song.Note(0, 0, 60, 110, 480).Note(480, 0, 64, 110, 480).Note(960, 0, 67, 110, 480);
  return song.Build(format);
}

double Rms(const std::vector<float>& samples) {
  double sum = 0;
  for (float v : samples) sum += double(v) * v;
  return std::sqrt(sum / std::max<std::size_t>(1, samples.size()));
}

std::vector<float> Pull(int frames) {
  std::vector<float> out(static_cast<std::size_t>(frames) * 2);
  kit::MixSoundOutput(out.data(), frames);
  return out;
}

kit::MidiPlayerStatus Status() {
  kit::MidiPlayerStatus status;
  kit::GGS4GetPlayerStatus(&status, sizeof status);
  return status;
}

// A 37-byte file whose header counts 3 tracks: one track, then an unknown chunk whose length
// 0xFFFFFFFC runs far past the end.
std::vector<uint8_t> HeaderCountsMoreTracksThanItHolds() {
  std::vector<uint8_t> bytes = {'M',  'T',  'h',  'd',  0,    0,    0,   6,   0,   1,
                                0,    3,    0x01, 0xE0, 'M',  'T',  'r', 'k', 0,   0,
                                0,    4,    0x00, 0xFF, 0x2F, 0x00, 'X', 'X', 'X', 'X',
                                0xFF, 0xFF, 0xFF, 0xFC, 0,    0,    0};
  return bytes;
}

// One track whose chunk claims more bytes than the file holds, header counting one track.
std::vector<uint8_t> ChunkClaimsMoreThanTheFile() {
  std::vector<uint8_t> bytes = HeaderCountsMoreTracksThanItHolds();
  bytes[11] = 1;
  bytes[21] = 200;
  return bytes;
}

TEST(MidiTiming, LengthAndTempoMapComeFromTheFile) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    double lengthMs;
  };
  MidiFileBuilder slower(96);
  slower.Tempo(0, 120).Tempo(192, 60).Note(0, 0, 60, 100, 384);  // 1000 ms + 2000 ms
  MidiFileBuilder defaultTempo(480);
  defaultTempo.Note(0, 0, 60, 100, 960);  // no tempo event: 120 beats per minute
  MidiFileBuilder longTail(480);
  longTail.Tempo(0, 240).Note(0, 0, 60, 100, 100).EndAt(1920);  // the end of the track counts
  const Case cases[] = {{"format 0", ThreeNotes(0), 1500},
                        {"format 1", ThreeNotes(1), 1500},
                        {"tempo change", slower.Build(1), 3000},
                        {"default tempo", defaultTempo.Build(), 1000},
                        {"end of track", longTail.Build(), 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit::MidiTiming timing;
    ASSERT_TRUE(kit::ReadMidiTiming(c.bytes.data(), c.bytes.size(), timing));
    EXPECT_NEAR(timing.LengthMs(), c.lengthMs, 0.5);
  }
  kit::MidiTiming timing;
  auto bytes = slower.Build(0);
  ASSERT_TRUE(kit::ReadMidiTiming(bytes.data(), bytes.size(), timing));
  EXPECT_NEAR(timing.TicksToMs(96), 500, 0.01);
  EXPECT_NEAR(timing.TicksToMs(288), 2000, 0.01);
  EXPECT_EQ(timing.MsToTicks(2000), 288);
  EXPECT_EQ(timing.MsToTicks(500), 96);
}

TEST(MidiTiming, DamagedFilesAreRefusedOrReadAsFarAsTheyGo) {
  kit::MidiTiming timing;
  const uint8_t text[] = "not a midi file";
  EXPECT_FALSE(kit::ReadMidiTiming(text, sizeof text, timing));
  auto bytes = ThreeNotes();
  EXPECT_FALSE(kit::ReadMidiTiming(bytes.data(), 10, timing));
  // A track chunk cut short runs past the end of the file.
  EXPECT_FALSE(kit::ReadMidiTiming(bytes.data(), bytes.size() - 8, timing));
  for (const auto& hostile : {HeaderCountsMoreTracksThanItHolds(), ChunkClaimsMoreThanTheFile()}) {
    EXPECT_FALSE(kit::ReadMidiTiming(hostile.data(), hostile.size(), timing));
  }
  // Bytes after the last track the header counts are not looked at.
  bytes.insert(bytes.end(), {'X', 'X', 'X', 'X', 0xFF, 0xFF, 0xFF, 0xFC});
  EXPECT_TRUE(kit::ReadMidiTiming(bytes.data(), bytes.size(), timing));
}

class MidiPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kit::FindSoundFont().empty()) GTEST_SKIP() << "no SoundFont installed";
    ASSERT_EQ(kit::GGS4OpenDevice(-1, nullptr), 0);
    kit::GGS4SetMasterTempo(1.0f);
    kit::GGS4SetMasterVolume(0);
  }
  void TearDown() override { kit::GGS4CloseDevice(); }
};

TEST_F(MidiPlayback, NotesSoundAndTheirTimeIsReported) {
  auto song = ThreeNotes();
  ASSERT_EQ(kit::GGS4AddListFromMemory(song.data(), static_cast<int>(song.size()), 1, 3), 0);
  kit::MidiSongInformation information;
  ASSERT_EQ(kit::GGS4GetSmfInformation(&information, sizeof information, 3), 0);
  EXPECT_EQ(information.lengthMs, 1500);
  EXPECT_EQ(kit::GGS4GetSmfInformation(&information, sizeof information, 99), 1);

  EXPECT_LT(Rms(Pull(4800)), 1e-6);  // nothing plays yet
  ASSERT_EQ(kit::GGS4Play(1, 3, 0, 0, 0), 0);
  EXPECT_GT(Rms(Pull(24000)), 0.005);
  EXPECT_EQ(Status().state, kit::kMidiPlaying);
  EXPECT_NEAR(Status().positionMs, 500, 30);

  kit::GGS4Pause();
  EXPECT_EQ(Status().state, kit::kMidiPaused);
  Pull(4 * 48000);  // the release tail dies away
  EXPECT_LT(Rms(Pull(4800)), 1e-4);
  EXPECT_NEAR(Status().positionMs, 500, 30);
  kit::GGS4Restart();
  Pull(24000);
  EXPECT_NEAR(Status().positionMs, 1000, 30);

  kit::GGS4SetMasterVolume(-127);
  Pull(4800);
  EXPECT_LT(Rms(Pull(4800)), 1e-6);
  kit::GGS4Stop(0);
  EXPECT_EQ(Status().state, kit::kMidiStopped);
  EXPECT_EQ(kit::GGS4Play(1, 42, 0, 0, 0), 1);  // not in the list
}

TEST_F(MidiPlayback, StartPositionTempoAndLoop) {
  auto song = ThreeNotes();
  ASSERT_EQ(kit::GGS4AddListFromMemory(song.data(), static_cast<int>(song.size()), 1, 1), 0);
  ASSERT_EQ(kit::GGS4Play(1, 1, 700, 0, 0), 0);
  EXPECT_NEAR(Status().positionMs, 700, 5);  // read at once, before any output
  Pull(4800);
  EXPECT_NEAR(Status().positionMs, 800, 30);

  kit::GGS4SetMasterTempo(2.0f);
  ASSERT_EQ(kit::GGS4Play(1, 1, 0, 0, 0), 0);
  Pull(12000);  // 250 ms of output is 500 ms of the song
  EXPECT_NEAR(Status().positionMs, 500, 30);
  kit::GGS4SetMasterTempo(1.0f);

  // The song loops: 2 s into a 1.5 s song it is 500 ms in and still sounds.
  ASSERT_EQ(kit::GGS4Play(1, 1, 0, 0, 0), 0);
  Pull(96000);
  EXPECT_EQ(Status().state, kit::kMidiPlaying);
  EXPECT_NEAR(Status().positionMs, 500, 40);
  EXPECT_GT(Rms(Pull(4800)), 0.005);

  // Without the loop bit it ends.
  ASSERT_EQ(kit::GGS4Play(0, 1, 0, 0, 0), 0);
  Pull(96000);
  EXPECT_EQ(Status().state, kit::kMidiStopped);
}

TEST_F(MidiPlayback, PausedAtOnceAndRestartedKeepsItsStart) {
  // Music that starts silent is paused before it has played a frame; raised later, it goes on
  // from where it was asked to start.
  auto song = ThreeNotes();
  ASSERT_EQ(kit::GGS4AddListFromMemory(song.data(), static_cast<int>(song.size()), 1, 4), 0);
  for (int start : {0, 700}) {
    SCOPED_TRACE(start);
    ASSERT_EQ(kit::GGS4Play(1, 4, start, 0, 0), 0);
    kit::GGS4Pause();
    Pull(48000);
    EXPECT_EQ(Status().state, kit::kMidiPaused);
    EXPECT_LT(Rms(Pull(4800)), 1e-6);
    kit::GGS4Restart();
    Pull(4800);
    EXPECT_EQ(Status().state, kit::kMidiPlaying);
    EXPECT_NEAR(Status().positionMs, start + 100, 30);
    EXPECT_GT(Rms(Pull(19200)), 0.005);  // the note starting at 1000 ms at the latest
  }
}

TEST_F(MidiPlayback, FilesThePlayerCannotLoopAreRefused) {
  // A file the player cannot read, or a song that ends where it starts, would have the looping
  // player start it over and over within one step: such files stay out of the list, and the
  // mixing goes on.
  auto intact = ThreeNotes(1);
  MidiFileBuilder empty(480);
  auto endOnly = empty.Build(0);
  ASSERT_EQ(kit::GGS4AddListFromMemory(endOnly.data(), static_cast<int>(endOnly.size()), 1, 9), 1);
  EXPECT_EQ(kit::GGS4Play(1, 9, 0, 0, 0), 1);
  for (std::size_t keep : {std::size_t{20}, intact.size() / 2, intact.size() - 5}) {
    for (bool scrambled : {false, true}) {
      SCOPED_TRACE(testing::Message() << keep << " bytes, scrambled " << scrambled);
      std::vector<uint8_t> bytes(intact.begin(), intact.begin() + static_cast<long>(keep));
      if (scrambled)
        for (std::size_t i = 22; i < bytes.size(); i += 3) bytes[i] ^= 0xA5;
      if (kit::GGS4AddListFromMemory(bytes.data(), static_cast<int>(bytes.size()), 1, 9) != 0)
        continue;
      kit::GGS4Play(1, 9, 0, 0, 0);
      Pull(48000);
      kit::GGS4Stop(0);
    }
  }
  ASSERT_EQ(kit::GGS4AddListFromMemory(intact.data(), static_cast<int>(intact.size()), 1, 9), 0);
  ASSERT_EQ(kit::GGS4Play(1, 9, 0, 0, 0), 0);
  EXPECT_GT(Rms(Pull(24000)), 0.005);
}

TEST_F(MidiPlayback, HostileFilesAreRefusedBeforeThePlayerSeesThem) {
  for (const auto& bytes : {HeaderCountsMoreTracksThanItHolds(), ChunkClaimsMoreThanTheFile()}) {
    EXPECT_EQ(kit::GGS4AddListFromMemory(bytes.data(), static_cast<int>(bytes.size()), 1, 9), 1);
  }
  // A song longer than 2^31 ms (one tick per quarter, 5 million quarters of 500 ms) reports the
  // largest length the 32-bit field holds.
  MidiFileBuilder endless(1);
  endless.Note(0, 0, 60, 100, 1).EndAt(5000000);
  auto song = endless.Build();
  ASSERT_EQ(kit::GGS4AddListFromMemory(song.data(), static_cast<int>(song.size()), 1, 4), 0);
  kit::MidiSongInformation information;
  ASSERT_EQ(kit::GGS4GetSmfInformation(&information, sizeof information, 4), 0);
  EXPECT_EQ(information.lengthMs, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(information.lengthTicks, 5000000);
}

// The energy of the left channel at one frequency (Goertzel).
double EnergyAt(const std::vector<float>& stereo, double frequency) {
  double k = 2 * std::cos(2 * M_PI * frequency / kit::kMixRate), a = 0, b = 0;
  for (std::size_t i = 0; i < stereo.size(); i += 2) {
    double c = stereo[i] + k * a - b;
    b = a;
    a = c;
  }
  return a * a + b * b - k * a * b;
}

TEST_F(MidiPlayback, PositionFollowsTheTempoChangesOfTheSong) {
  // 120 beats per minute for the first quarter note, then 60: 500 ms + 2000 ms.
  MidiFileBuilder song(480);
  song.Tempo(0, 120).Tempo(480, 60).Note(0, 0, 60, 100, 1440);
  auto bytes = song.Build(1);
  ASSERT_EQ(kit::GGS4AddListFromMemory(bytes.data(), static_cast<int>(bytes.size()), 1, 2), 0);
  kit::MidiSongInformation information;
  ASSERT_EQ(kit::GGS4GetSmfInformation(&information, sizeof information, 2), 0);
  EXPECT_EQ(information.lengthMs, 2500);
  EXPECT_EQ(information.tempoChanges, 2);
  ASSERT_EQ(kit::GGS4Play(1, 2, 0, 0, 0), 0);
  Pull(72000);
  EXPECT_NEAR(Status().positionMs, 1500, 30);
  EXPECT_NEAR(Status().positionTicks, 960, 15);
  ASSERT_EQ(kit::GGS4Play(1, 2, 2000, 0, 0), 0);
  Pull(4800);
  EXPECT_NEAR(Status().positionMs, 2100, 30);
}

TEST_F(MidiPlayback, KeyShiftMovesThePitch) {
  // A3 on a flute: shifted up an octave, nothing is left at 220 Hz.
  MidiFileBuilder tone(480);
  tone.Tempo(0, 120).Program(0, 0, 73).Note(0, 0, 57, 120, 1920);
  auto bytes = tone.Build();
  ASSERT_EQ(kit::GGS4AddListFromMemory(bytes.data(), static_cast<int>(bytes.size()), 1, 5), 0);
  auto energy = [](int shift, double frequency) {
    kit::GGS4Play(1, 5, 0, 0, shift);
    Pull(9600);
    return EnergyAt(Pull(24000), frequency);
  };
  EXPECT_GT(energy(0, 220), 20 * energy(12, 220));
  EXPECT_GT(energy(12, 440), 20 * energy(0, 466.16));  // and the octave is where it sounds
}

TEST(MidiWithoutSoundFont, DeviceDoesNotOpenAndEveryCallDoesNothing) {
  const char* saved = std::getenv("KUVO_SOUNDFONT");
  std::string keep = saved ? saved : "";
  setenv("KUVO_SOUNDFONT", "/nonexistent/none.sf2", 1);
  EXPECT_EQ(kit::FindSoundFont(), "");
  kit::GGS4CloseDevice();
  EXPECT_EQ(kit::GGS4OpenDevice(-1, nullptr), kit::kMidiNotOpen);
  auto song = ThreeNotes();
  EXPECT_EQ(kit::GGS4AddListFromMemory(song.data(), static_cast<int>(song.size()), 1, 1),
            kit::kMidiNotOpen);
  EXPECT_EQ(kit::GGS4Play(1, 1, 0, 0, 0), kit::kMidiNotOpen);
  kit::MidiSongInformation information;
  information.lengthMs = 77;
  EXPECT_EQ(kit::GGS4GetSmfInformation(&information, sizeof information, 1), kit::kMidiNotOpen);
  EXPECT_EQ(information.lengthMs, 77);
  kit::GGS4Pause();
  kit::GGS4Restart();
  kit::GGS4SetMasterVolume(0);
  kit::GGS4SetMasterTempo(1.0f);
  kit::GGS4DeleteListItem(1);
  kit::GGS4ClearList();
  kit::GGS4Stop(0);
  EXPECT_EQ(Status().state, kit::kMidiStopped);
  EXPECT_EQ(Status().positionMs, 0);
  EXPECT_LT(Rms(Pull(4800)), 1e-9);
  if (saved) setenv("KUVO_SOUNDFONT", keep.c_str(), 1); else unsetenv("KUVO_SOUNDFONT");
}

}  // namespace

// The kit mixer, read through its pulled output: levels, curves, pan, loops, frequency and the
// real Ogg files of the freedesktop sound theme.
#include "platform/audio_mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "platform/handles.h"
#include "platform/image.h"
#include "platform/sound.h"
#include "tests/support/audio_writer.h"
#include "tests/support/test_paths.h"

namespace {

using testsupport::AudioSignal;

std::vector<float> Pull(int frames) {
  std::vector<float> out(static_cast<std::size_t>(frames) * 2);
  kit::MixSoundOutput(out.data(), frames);
  return out;
}

int Load(const std::vector<uint8_t>& bytes, int option = 1) {
  kit::SetSoundLoadOption(option);
  return kit::CreateSoundFromFileImage(bytes.data(), bytes.size(), 3);
}

// A triangle wave: smooth enough for Vorbis, steep enough to tell one sample from the next.
AudioSignal Triangle(long long frames, int period, float peak) {
  AudioSignal signal;
  signal.samples.resize(static_cast<std::size_t>(frames));
  for (long long i = 0; i < frames; ++i) {
    double phase = static_cast<double>(i % period) / period;
    signal.samples[i] = peak * static_cast<float>(phase < 0.5 ? 4 * phase - 1 : 3 - 4 * phase);
  }
  return signal;
}

// A mono ramp: frame i holds (first + i) / divisor, so each output frame tells which source frame
// it came from.
AudioSignal Ramp(int frames, float divisor, int first = 0) {
  AudioSignal signal;
  for (int i = 0; i < frames; ++i)
    signal.samples.push_back(static_cast<float>(first + i) / divisor);
  return signal;
}

// The shift d (in frames) for which output[from..from+count) best matches
// signal[start+d..start+d+count).
int BestShift(const std::vector<float>& output, long long from, const AudioSignal& signal,
              long long start, int count) {
  int best = 0;
  double bestError = 1e30;
  for (int d = -20; d <= 20; ++d) {
    double error = 0;
    for (int i = 0; i < count; ++i) {
      double diff = output[(from + i) * 2] - signal.samples[start + d + i];
      error += diff * diff;
    }
    if (error < bestError) {
      bestError = error;
      best = d;
    }
  }
  return best;
}

class AudioMixer : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::DeleteAllSounds(0);
    kit::SetVolumeCurveOption(0);
  }
  void TearDown() override {
    kit::DeleteAllSounds(0);
    kit::SetVolumeCurveOption(0);
    kit::SetSoundLoadOption(0);
  }
};

TEST_F(AudioMixer, WavPlaysAtItsLevelAndThenStops) {
  for (int option : {0, 1}) {
    SCOPED_TRACE(option);
    int sound = Load(testsupport::WriteWav(testsupport::ConstantSignal(0.5f, 4800)), option);
    ASSERT_NE(sound, -1);
    EXPECT_EQ(kit::GetSoundFrequency(sound), 48000);
    EXPECT_EQ(kit::GetSoundLength(sound), 100);
    kit::SetSoundVolume(sound, 255);
    kit::StartSound(sound, kit::kPlayOnce, 1);
    EXPECT_EQ(kit::IsSoundPlaying(sound), 1);
    std::vector<float> out = Pull(6000);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[4799 * 2 + 1], 0.5f);
    EXPECT_FLOAT_EQ(out[4800 * 2], 0.0f);
    EXPECT_EQ(kit::IsSoundPlaying(sound), 0);
    kit::DeleteSound(sound);
  }
}

TEST_F(AudioMixer, SixteenBitWavAndStereoKeepTheirLevels) {
  AudioSignal stereo;
  stereo.channels = 2;
  for (int i = 0; i < 2000; ++i) stereo.samples.insert(stereo.samples.end(), {0.25f, -0.5f});
  int sound = Load(testsupport::WriteWav(stereo, true));
  ASSERT_NE(sound, -1);
  kit::StartSound(sound, kit::kPlayOnce, 1);
  std::vector<float> out = Pull(100);
  EXPECT_NEAR(out[20], 0.25f, 1e-4);
  EXPECT_NEAR(out[21], -0.5f, 1e-4);
}

TEST_F(AudioMixer, VolumeFollowsTheCurveInForce) {
  struct Case {
    int curve;
    int volume;
    double gain;
  };
  const Case cases[] = {
      {0, 255, 1.0},  {0, 0, 0.0},    {0, 128, std::pow(10.0, -2.0 * 127 / 255)},
      {0, 1, 0.01 * std::pow(10.0, 2.0 / 255)}, {0, 250, std::pow(10.0, -2.0 * 5 / 255)},
      {1, 100, 1.0},  {1, 50, 0.5},   {1, 255, 1.0}, {1, 0, 0.0},
      // Volumes worked out above the range (an entry above 100 %) or below it are clamped.
      {0, 300, 1.0},  {0, -20, 0.0},  {1, 300, 1.0}, {1, -20, 0.0},
  };
  auto wav = testsupport::WriteWav(testsupport::ConstantSignal(0.5f, 2000));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "curve " << c.curve << " volume " << c.volume);
    kit::SetVolumeCurveOption(c.curve);
    int sound = Load(wav);
    kit::SetSoundVolume(sound, c.volume);
    kit::StartSound(sound, kit::kPlayOnce, 1);
    std::vector<float> out = Pull(10);
    EXPECT_NEAR(out[0], 0.5 * c.gain, 1e-6);
    EXPECT_NEAR(out[1], 0.5 * c.gain, 1e-6);
    kit::DeleteSound(sound);
  }
}

TEST_F(AudioMixer, PanLowersTheFarChannel) {
  struct Case {
    int pan;
    double left, right;
  };
  const Case cases[] = {{0, 1, 1}, {255, 0, 1}, {-255, 1, 0}, {-128, 1, 127.0 / 255},
                        {51, 204.0 / 255, 1}};
  auto wav = testsupport::WriteWav(testsupport::ConstantSignal(0.5f, 2000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pan);
    int sound = Load(wav);
    kit::SetSoundPan(sound, c.pan);
    kit::StartSound(sound, kit::kPlayOnce, 1);
    std::vector<float> out = Pull(10);
    EXPECT_NEAR(out[0], 0.5 * c.left, 1e-6);
    EXPECT_NEAR(out[1], 0.5 * c.right, 1e-6);
    kit::DeleteSound(sound);
  }
}

TEST_F(AudioMixer, OggLoopTagsLoopAtTheirSample) {
  AudioSignal signal = Triangle(48000, 960, 0.6f);
  auto ogg = testsupport::WriteOggVorbis(signal, {{"LOOPSTART", "10007"}, {"LOOPLENGTH", "20011"}});
  // The file decoded once from the top is what the loop must repeat, sample for sample.
  int reference = Load(ogg, 1);
  ASSERT_NE(reference, -1);
  kit::StartSound(reference, kit::kPlayOnce, 1);
  std::vector<float> once = Pull(48000);
  kit::DeleteSound(reference);
  ASSERT_EQ(BestShift(once, 5000, signal, 5000, 2000), 0);
  for (int option : {0, 1}) {
    SCOPED_TRACE(option);
    int sound = Load(ogg, option);
    EXPECT_EQ(kit::GetSoundTotalSamples(sound), 48000);
    EXPECT_EQ(kit::GetSoundLoopStartSample(sound), 10007);
    EXPECT_EQ(kit::GetSoundLoopEndSample(sound), 30018);
    kit::StartSound(sound, kit::kPlayLoop, 1);
    std::vector<float> out = Pull(30018 + 20011 + 3000);
    for (long long frame : {0LL, 20000LL, 30017LL, 30018LL, 30019LL, 40000LL, 50028LL, 50029LL,
                            53000LL}) {
      long long source = frame < 30018 ? frame : 10007 + (frame - 30018) % 20011;
      EXPECT_NEAR(out[frame * 2], once[source * 2], 1e-5) << "frame " << frame;
    }
    EXPECT_EQ(kit::GetSoundPositionSample(sound), 10007 + 3000);
    EXPECT_EQ(kit::IsSoundPlaying(sound), 1);
    kit::DeleteSound(sound);
  }
}

TEST_F(AudioMixer, LoopsAndStartPositionsResumeAsTheFileDecodesStraightThrough) {
  // A 937.5 Hz sine repeats every 256 frames, so that each loop below runs on unbroken: the 10 ms
  // after every seam and after a start position must be the file's own decode at that place,
  // within the codec's error, streamed as well as decoded at creation.
  const AudioSignal sine = testsupport::SineSignal(937.5, 0.5f, 48128);
  constexpr long long kLoopStart = 10240, kLoopLength = 25600, kStart = 30720;
  const std::vector<std::pair<std::string, std::string>> tags = {
      {"LOOPSTART", std::to_string(kLoopStart)}, {"LOOPLENGTH", std::to_string(kLoopLength)}};
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    bool byTags;
    double error;  // of the codec
  };
  const Case cases[] = {
      {"Opus by tags", testsupport::WriteOggOpus(sine, tags), true, 0.005},
      {"Opus by a loop start", testsupport::WriteOggOpus(sine), false, 0.005},
      {"Vorbis by tags", testsupport::WriteOggVorbis(sine, tags), true, 1e-5},
      {"Vorbis by a loop start", testsupport::WriteOggVorbis(sine), false, 1e-5},
      {"FLAC by a loop start", testsupport::WriteFlac(sine), false, 1e-6},
  };
  constexpr int kSeamFrames = 480;
  for (const Case& c : cases) {
    int reference = Load(c.file, 1);
    ASSERT_NE(reference, -1) << c.name;
    const long long total = kit::GetSoundTotalSamples(reference);
    kit::StartSound(reference, kit::kPlayOnce, 1);
    const std::vector<float> once = Pull(static_cast<int>(total));
    kit::DeleteSound(reference);
    const long long loopEnd = c.byTags ? kLoopStart + kLoopLength : total;
    for (int option : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.name << ", load option " << option);
      int sound = Load(c.file, option);
      if (!c.byTags) kit::SetSoundLoopStartSample(sound, kLoopStart);
      kit::StartSound(sound, kit::kPlayLoop, 1);
      const long long lap = loopEnd - kLoopStart;
      const std::vector<float> out = Pull(static_cast<int>(loopEnd + 2 * lap + kSeamFrames));
      for (long long seam : {loopEnd, loopEnd + lap, loopEnd + 2 * lap}) {
        for (int i = 0; i < kSeamFrames; ++i) {
          ASSERT_NEAR(out[(seam + i) * 2], once[(kLoopStart + i) * 2], c.error)
              << "frame " << i << " after the seam at " << seam;
        }
      }
      // A start position: stopped, moved and started where it stands.
      kit::StopSound(sound);
      kit::SetSoundPositionSample(sound, kStart);
      kit::StartSound(sound, kit::kPlayLoop, 0);
      const std::vector<float> started = Pull(kSeamFrames);
      for (int i = 0; i < kSeamFrames; ++i)
        ASSERT_NEAR(started[i * 2], once[(kStart + i) * 2], c.error) << "frame " << i;
      kit::DeleteSound(sound);
    }
  }
}

TEST_F(AudioMixer, OpusAndMp3DecodeAtTheirLevel) {
  AudioSignal tone = testsupport::SineSignal(440, 0.5f, 48000);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {{"opus", testsupport::WriteOggOpus(tone)},
                        {"mp3", testsupport::WriteMp3(tone)}};
  for (const Case& c : cases) {
    for (int option : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.name << " option " << option);
      int sound = Load(c.bytes, option);
      ASSERT_NE(sound, -1);
      EXPECT_EQ(kit::GetSoundFrequency(sound), 48000);
      EXPECT_NEAR(kit::GetSoundTotalSamples(sound), 48000, 1200);
      kit::StartSound(sound, kit::kPlayOnce, 1);
      std::vector<float> out = Pull(24000);
      float peak = 0;
      for (std::size_t i = 4000; i < out.size(); ++i) peak = std::max(peak, std::fabs(out[i]));
      EXPECT_NEAR(peak, 0.5f, 0.05f);
      kit::DeleteSound(sound);
    }
  }
}

TEST_F(AudioMixer, AStreamThatDoesNotStateItsLengthPlaysToItsEnd) {
  // A FLAC file whose stream information gives a total of 0 samples (its length unknown, as a
  // streaming encoder leaves it): decoded at creation it is as long as it decodes; streamed, its
  // length is the largest the kit can say, and it plays to its end all the same.
  const AudioSignal tone = testsupport::SineSignal(440, 0.5f, 4800);
  std::vector<uint8_t> flac = testsupport::WriteFlac(tone);
  ASSERT_EQ(std::string(flac.begin(), flac.begin() + 4), "fLaC");
  // The 36-bit total ends the eighth byte of the rate, channels and sample size field.
  const std::size_t total = 8 + 13;
  flac[total] &= 0xF0;
  std::fill(flac.begin() + total + 1, flac.begin() + total + 5, 0);
  for (int option : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "load option " << option);
    int sound = Load(flac, option);
    ASSERT_NE(sound, -1);
    EXPECT_EQ(kit::GetSoundLength(sound), option == 1 ? 100 : std::numeric_limits<int>::max());
    kit::StartSound(sound, kit::kPlayOnce, 1);
    int pulls = 0;
    while (kit::IsSoundPlaying(sound) == 1 && ++pulls < 20) Pull(4800);
    EXPECT_EQ(kit::IsSoundPlaying(sound), 0);
    EXPECT_LT(pulls, 20);
    kit::DeleteSound(sound);
  }
}

TEST_F(AudioMixer, LoopRegionsAreSampleExactAcrossManyTurns) {
  // A 5000-frame ramp looped over a region; decoded at creation and streamed. A loop start given
  // after the loop end voids the loop end: the sound plays to its end and goes back to the loop
  // start.
  struct Case {
    int loopStart, loopEnd, regionEnd, frames;
    std::vector<int> checked;
  };
  const Case cases[] = {
      {1000, 1100, 1100, 40000, {0, 1099, 1100, 1199, 1200, 39999}},
      {3000, 1000, 5000, 9000, {999, 1000, 4999, 5000, 6999, 7000}},
  };
  auto wav = testsupport::WriteWav(Ramp(5000, 8192));
  for (const Case& c : cases) {
    for (int option : {0, 1}) {
      SCOPED_TRACE(testing::Message()
                   << "loop " << c.loopStart << "-" << c.loopEnd << " option " << option);
      int sound = Load(wav, option);
      kit::SetSoundLoopEndSample(sound, c.loopEnd);
      kit::SetSoundLoopStartSample(sound, c.loopStart);
      kit::StartSound(sound, kit::kPlayLoop, 1);
      std::vector<float> out = Pull(c.frames);
      const int length = c.regionEnd - c.loopStart;
      for (int i : c.checked) {
        long long expected = i < c.regionEnd ? i : c.loopStart + (i - c.regionEnd) % length;
        EXPECT_FLOAT_EQ(out[i * 2], static_cast<float>(expected) / 8192) << "frame " << i;
      }
      kit::DeleteSound(sound);
    }
  }
}

// Noise: the encoder gives it many pages, so that each part of a chained file has several.
AudioSignal Noise(long long frames, int channels, unsigned seed) {
  AudioSignal signal;
  signal.channels = channels;
  for (long long i = 0; i < frames * channels; ++i) {
    seed = seed * 1103515245 + 12345;
    signal.samples.push_back(static_cast<float>((seed >> 16) & 0x7FFF) / 65536 - 0.25f);
  }
  return signal;
}

TEST_F(AudioMixer, ChainedOggKeepsTheChannelsOfItsFirstPart) {
  // Two Ogg streams one after the other with different channel counts: the sound keeps the
  // channels of the first, and the second part, a 1 kHz tone, plays on both at its own speed.
  struct Case {
    const char* name;
    std::vector<uint8_t> first, second;
  };
  const Case cases[] = {
      {"vorbis stereo then mono", testsupport::WriteOggVorbis(Noise(24000, 2, 1)),
       testsupport::WriteOggVorbis(testsupport::SineSignal(1000, 0.5f, 24000))},
      {"opus mono then stereo", testsupport::WriteOggOpus(Noise(24000, 1, 2)),
       testsupport::WriteOggOpus(testsupport::SineSignal(1000, 0.5f, 24000, 48000, 2))},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> chained = c.first;
    chained.insert(chained.end(), c.second.begin(), c.second.end());
    for (int option : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.name << " option " << option);
      int sound = Load(chained, option);
      ASSERT_NE(sound, -1);
      EXPECT_NEAR(kit::GetSoundTotalSamples(sound), 48000, 1000);
      kit::StartSound(sound, kit::kPlayOnce, 1);
      std::vector<float> out = Pull(48000);
      int crossings = 0;
      float peak = 0;
      for (int i = 30000; i < 40000; ++i) {
        ASSERT_NEAR(out[i * 2], out[i * 2 + 1], 1e-6) << "frame " << i;
        peak = std::max(peak, std::fabs(out[i * 2]));
        if ((out[i * 2] < 0) != (out[i * 2 - 2] < 0)) ++crossings;
      }
      EXPECT_NEAR(crossings, 2 * 1000 * 10000 / 48000, 6);
      EXPECT_NEAR(peak, 0.5f, 0.05f);
      kit::DeleteSound(sound);
    }
  }
}

TEST_F(AudioMixer, DoubleFrequencyHalvesTheDuration) {
  struct Case {
    int rate;
    int frequencyPercent;
    int expectedFrames;
  };
  const Case cases[] = {{48000, 100, 48000}, {48000, 200, 24000}, {44100, 200, 24000},
                        {44100, 100, 48000}, {22050, 50, 96000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz at " << c.frequencyPercent << "%");
    int sound = Load(testsupport::WriteWav(testsupport::SineSignal(440, 0.5f, c.rate, c.rate)));
    kit::SetSoundFrequency(sound, kit::GetSoundFrequency(sound) * c.frequencyPercent / 100);
    kit::StartSound(sound, kit::kPlayOnce, 1);
    int frames = 0;
    float peak = 0;
    while (kit::IsSoundPlaying(sound) == 1 && frames < 200000) {
      std::vector<float> out = Pull(100);
      for (float v : out) peak = std::max(peak, std::fabs(v));
      frames += 100;
    }
    EXPECT_NEAR(frames, c.expectedFrames, 200);
    EXPECT_NEAR(peak, 0.5f, 0.02f);
    kit::DeleteSound(sound);
  }
}

TEST_F(AudioMixer, ResampledLoopHasNoSeam) {
  // A 480 Hz tone looped over a whole number of its periods, played at 150 %: the output is one
  // unbroken 720 Hz tone through many turns of the loop, decoded at creation or while it plays.
  AudioSignal tone = testsupport::SineSignal(480, 0.5f, 12000);
  const double step = 2 * M_PI * 720 / 48000;
  for (int option : {0, 1}) {
    SCOPED_TRACE(option);
    int sound = Load(testsupport::WriteWav(tone), option);
    kit::SetSoundLoopStartSample(sound, 4800);
    kit::SetSoundLoopEndSample(sound, 9600);
    kit::SetSoundFrequency(sound, 72000);
    kit::StartSound(sound, kit::kPlayLoop, 1);
    std::vector<float> out = Pull(80000);  // about twenty turns
    double worst = 0;
    float peak = 0;
    for (std::size_t i = 2000; i < 80000; ++i) {
      // A pure tone has no remainder here; a lost, repeated or silent frame leaves one.
      double rest = out[i * 2] - 2 * std::cos(step) * out[i * 2 - 2] + out[i * 2 - 4];
      worst = std::max(worst, std::fabs(rest));
      peak = std::max(peak, std::fabs(out[i * 2]));
    }
    EXPECT_LT(worst, 0.001);
    EXPECT_NEAR(peak, 0.5f, 0.01f);
    EXPECT_EQ(kit::IsSoundPlaying(sound), 1);
    kit::DeleteSound(sound);
  }
}

TEST_F(AudioMixer, PositionStopAndResume) {
  AudioSignal ramp = Ramp(48000, 65536);
  int sound = Load(testsupport::WriteWav(ramp), 0);
  kit::SetSoundPosition(sound, 500);
  EXPECT_EQ(kit::GetSoundPositionSample(sound), 24000);
  kit::StartSound(sound, kit::kPlayOnce, 0);
  std::vector<float> out = Pull(10);
  EXPECT_FLOAT_EQ(out[0], 24000.0f / 65536);
  kit::StopSound(sound);
  EXPECT_EQ(kit::GetSoundPosition(sound), 500);
  out = Pull(10);
  EXPECT_FLOAT_EQ(out[0], 0.0f);
  kit::StartSound(sound, kit::kPlayOnce, 0);
  out = Pull(10);
  EXPECT_FLOAT_EQ(out[0], 24010.0f / 65536);
  kit::StartSound(sound, kit::kPlayOnce, 1);
  out = Pull(10);
  EXPECT_FLOAT_EQ(out[2], 1.0f / 65536);
}

TEST_F(AudioMixer, DuplicatesPlayTogether) {
  int sound = Load(testsupport::WriteWav(testsupport::ConstantSignal(0.25f, 2000)), 0);
  kit::SetSoundVolume(sound, 255);
  int copy = kit::DuplicateSound(sound);
  ASSERT_NE(copy, -1);
  ASSERT_NE(copy, sound);
  kit::StartSound(sound, kit::kPlayOnce, 1);
  kit::StartSound(copy, kit::kPlayOnce, 1);
  EXPECT_FLOAT_EQ(Pull(10)[0], 0.5f);
  kit::DeleteSound(sound);
  EXPECT_FLOAT_EQ(Pull(10)[0], 0.25f);
  EXPECT_TRUE(kit::CloseKitHandle(copy));
  EXPECT_FLOAT_EQ(Pull(10)[0], 0.0f);
  EXPECT_EQ(kit::CountSounds(), 0);
}

TEST_F(AudioMixer, BadDataAndBadHandlesFailQuietly) {
  const char junk[] = "this is not a sound file at all, only text";
  EXPECT_EQ(kit::CreateSoundFromFileImage(junk, sizeof junk, 3), -1);
  EXPECT_EQ(kit::CreateSoundFromFileImage(nullptr, 0, 3), -1);
  auto wav = testsupport::WriteWav(testsupport::ConstantSignal(0.5f, 2000));
  wav.resize(30);  // the header cut short
  EXPECT_EQ(kit::CreateSoundFromFileImage(wav.data(), wav.size(), 3), -1);
  auto ogg = testsupport::WriteOggVorbis(testsupport::ConstantSignal(0.5f, 2000));
  ogg.resize(60);
  EXPECT_EQ(kit::CreateSoundFromFileImage(ogg.data(), ogg.size(), 3), -1);
  // A file's own rate outside the range of play frequencies (100 Hz to eight times the mixing
  // rate) is refused at load, streamed or not: a 76-byte WAV at 973,168,064 Hz would hold the
  // mixer for seconds. The ends of the range load.
  struct RateCase {
    int rate;
    bool loads;
  };
  for (RateCase c : {RateCase{973168064, false}, RateCase{99, false}, RateCase{100, true},
                     RateCase{8 * kit::kMixRate, true}, RateCase{8 * kit::kMixRate + 1, false}}) {
    for (int option : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << c.rate << " Hz, load option " << option);
      kit::SetSoundLoadOption(option);
      auto odd = testsupport::WriteWav(testsupport::ConstantSignal(0.5f, 8, c.rate));
      int handle = kit::CreateSoundFromFileImage(odd.data(), odd.size(), 3);
      EXPECT_EQ(handle != -1, c.loads);
      if (handle != -1) kit::DeleteSound(handle);
    }
  }
  // Pictures given as sounds (game authors do this by mistake).
  std::string folder = testsupport::MakeScratchFolder("audio-images");
  int image = kit::CreateBlankImage(4, 4, 0);
  for (auto format : {kit::ImageFileFormat::Png, kit::ImageFileFormat::Jpeg}) {
    std::string path = folder + "/picture" + std::to_string(static_cast<int>(format));
    ASSERT_EQ(kit::SaveImageRegion(path, image, 0, 0, 4, 4, format, 90), 0);
    for (int option : {0, 1}) {
      kit::SetSoundLoadOption(option);
      EXPECT_EQ(kit::LoadSoundFile(path), -1) << path;
    }
  }
  kit::DeleteImage(image);
  testsupport::RemoveScratchFolder(folder);
  int live = Load(testsupport::WriteWav(testsupport::ConstantSignal(0.5f, 2000)));
  kit::DeleteSound(live);
  // The calls the sound manager makes on handles of 0 (none), -1 (failed), a deleted one and a
  // number never handed out.
  for (int handle : {0, -1, live, 12345}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(kit::StartSound(handle, kit::kPlayLoop, 1), -1);
    EXPECT_EQ(kit::StopSound(handle), -1);
    EXPECT_EQ(kit::SetSoundVolume(handle, 100), -1);
    EXPECT_EQ(kit::SetSoundFrequency(handle, 22050), -1);
    EXPECT_EQ(kit::GetSoundFrequency(handle), -1);
    EXPECT_EQ(kit::SetSoundPosition(handle, 100), -1);
    EXPECT_EQ(kit::SetSoundLoopStartTime(handle, 100), -1);
    EXPECT_EQ(kit::SetSoundLoopStartSample(handle, 100), -1);
    EXPECT_EQ(kit::SetSoundLoopEndSample(handle, 100), -1);
    EXPECT_EQ(kit::IsSoundPlaying(handle), -1);
    EXPECT_EQ(kit::DuplicateSound(handle), -1);
    EXPECT_FALSE(kit::DeleteSound(handle));
  }
  EXPECT_EQ(kit::CountSounds(), 0);
  EXPECT_EQ(kit::LoadSoundFile("no/such/file.wav"), -1);
}

TEST_F(AudioMixer, DamagedFilesLoadAsFarAsTheyGoOrNotAtAll) {
  // Files cut short or with bytes overwritten in the middle: each is refused or plays to an end,
  // decoded at creation or while it plays, at its own rate and resampled.
  AudioSignal tone = testsupport::SineSignal(440, 0.5f, 24000, 48000, 2);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {{"wav", testsupport::WriteWav(tone, true)},
                        {"vorbis", testsupport::WriteOggVorbis(tone)},
                        {"opus", testsupport::WriteOggOpus(tone)},
                        {"mp3", testsupport::WriteMp3(tone)}};
  for (const Case& c : cases) {
    for (int damage = 0; damage < 6; ++damage) {
      std::vector<uint8_t> bytes = c.bytes;
      if (damage < 3) {
        bytes.resize(bytes.size() * (damage * 4 + 1) / 10);  // 10 %, 50 %, 90 % left
      } else {
        std::size_t at = bytes.size() * (damage - 2) / 4;  // a quarter, half, three quarters in
        for (std::size_t i = at; i < std::min(bytes.size(), at + 64); ++i) bytes[i] ^= 0x5A;
      }
      for (int option : {0, 1}) {
        for (int frequency : {-1, 30000}) {
          SCOPED_TRACE(testing::Message() << c.name << " damage " << damage << " option "
                                          << option << " frequency " << frequency);
          int sound = Load(bytes, option);
          if (sound == -1) continue;
          kit::SetSoundFrequency(sound, frequency);
          kit::StartSound(sound, kit::kPlayOnce, 1);
          int pulls = 0;
          while (kit::IsSoundPlaying(sound) == 1 && ++pulls < 100) Pull(4800);
          EXPECT_EQ(kit::IsSoundPlaying(sound), 0);
          kit::DeleteSound(sound);
        }
      }
    }
  }
}

TEST_F(AudioMixer, LoadsThroughTheFileLayer) {
  std::string folder = testsupport::MakeScratchFolder("audio");
  ASSERT_TRUE(testsupport::WriteBytes(folder + "/Sound/Hit.WAV",
                                      testsupport::WriteWav(testsupport::ConstantSignal(0.5f, 960))));
  int sound = kit::LoadSoundFile(folder + "/sound/hit.wav");  // letter case folded
  ASSERT_NE(sound, -1);
  EXPECT_EQ(kit::GetSoundLength(sound), 20);
  int music = kit::LoadMusicFile(folder + "/Sound/Hit.WAV");
  ASSERT_NE(music, -1);
  kit::StartSound(music, kit::kPlayOnce, 1);
  EXPECT_FLOAT_EQ(Pull(10)[0], 0.5f);
  testsupport::RemoveScratchFolder(folder);
}

TEST_F(AudioMixer, WorkerThreadDecodesAheadWithoutLosingFrames) {
  AudioSignal ramp = Ramp(96000, 131072, 1);
  int sound = Load(testsupport::WriteWav(ramp), 0);
  kit::audio::StartWorker();
  kit::StartSound(sound, kit::kPlayOnce, 1);
  // Whatever the output gets while the worker catches up is silence; the frames that do come
  // are the file's, in order, none lost or repeated.
  long long expected = 1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (kit::IsSoundPlaying(sound) == 1 && std::chrono::steady_clock::now() < deadline) {
    std::vector<float> out = Pull(256);
    for (std::size_t i = 0; i < out.size(); i += 2) {
      if (out[i] == 0.0f) continue;
      ASSERT_FLOAT_EQ(out[i], static_cast<float>(expected) / 131072) << "frame " << expected;
      ++expected;
    }
    std::this_thread::yield();
  }
  kit::audio::StopWorker();
  EXPECT_EQ(expected, 96001);
}

// The last page's granule position: the stream's length in samples as its pages state it.
long long LastGranule(const std::vector<uint8_t>& bytes) {
  long long granule = -1;
  for (std::size_t at = 0; at + 27 <= bytes.size();) {
    if (std::memcmp(bytes.data() + at, "OggS", 4) != 0) return -1;
    long long g = 0;
    for (int i = 7; i >= 0; --i) g = (g << 8) | bytes[at + 6 + i];
    if (g >= 0) granule = g;
    std::size_t segments = bytes[at + 26];
    std::size_t body = 0;
    for (std::size_t s = 0; s < segments; ++s) body += bytes[at + 27 + s];
    at += 27 + segments + body;
  }
  return granule;
}

TEST_F(AudioMixer, FreedesktopThemeSoundsDecodeToTheirStatedLength) {
  const std::string folder = "/usr/share/sounds/freedesktop/stereo";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "sound-theme-freedesktop missing";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".oga") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    long long stated = LastGranule(bytes);
    ASSERT_GT(stated, 0);
    int sound = Load(bytes, 1);
    ASSERT_NE(sound, -1);
    EXPECT_EQ(kit::GetSoundTotalSamples(sound), stated);
    kit::DeleteSound(sound);
    ++files;
  }
  EXPECT_GT(files, 0);
}

// A sound resampled to the mix rate sounds the same at every start: a restart, a replay after a
// stop, a move of the position and back, each from the same frame as the first play.
TEST_F(AudioMixer, AResampledStereoSoundSoundsTheSameAtEveryStart) {
  for (int option : {0, 1}) {
    SCOPED_TRACE(option);
    int sound = Load(testsupport::WriteWav(testsupport::ChannelTones(2, 0.5f, 22050, 22050)),
                     option);
    ASSERT_NE(sound, -1);
    kit::StartSound(sound, kit::kPlayOnce, 1);
    const std::vector<float> first = Pull(3000);
    struct Start {
      const char* name;
      void (*begin)(int sound);
    };
    const Start starts[] = {
        {"restart", [](int s) { kit::StartSound(s, kit::kPlayOnce, 1); }},
        {"stop and play", [](int s) {
           kit::StopSound(s);
           kit::SetSoundPositionSample(s, 0);
           kit::StartSound(s, kit::kPlayOnce, 0);
         }},
        {"moved and back", [](int s) {
           kit::SetSoundPositionSample(s, 9000);
           Pull(500);
           kit::SetSoundPositionSample(s, 0);
         }},
    };
    for (const Start& start : starts) {
      SCOPED_TRACE(start.name);
      Pull(1234);  // the filter's memory is full of the sound by now
      start.begin(sound);
      std::vector<float> again = Pull(3000);
      float worst = 0.0f;
      std::size_t at = 0;
      for (std::size_t i = 0; i < again.size(); ++i) {
        if (std::abs(again[i] - first[i]) > worst) {
          worst = std::abs(again[i] - first[i]);
          at = i;
        }
      }
      EXPECT_LT(worst, 1e-5f) << "frame " << at / 2 << (at % 2 ? " right" : " left");
    }
    kit::DeleteSound(sound);
  }
}

// The largest difference between two outputs over the frames of the shorter, and where it is.
struct Difference {
  float worst = 0.0f;
  std::size_t at = 0;
};
Difference Compare(const std::vector<float>& heard, const std::vector<float>& expected) {
  Difference d;
  for (std::size_t i = 0; i < std::min(heard.size(), expected.size()); ++i) {
    if (std::abs(heard[i] - expected[i]) > d.worst) d = {std::abs(heard[i] - expected[i]), i};
  }
  return d;
}
std::ostream& operator<<(std::ostream& out, const Difference& d) {
  return out << d.worst << " at frame " << d.at / 2 << (d.at % 2 ? " right" : " left");
}

// A resampled sound that goes on from where it is sounds unbroken, its resampler's filter kept:
// played on after a stop, played again without restart while it plays, or, decoded while it
// plays, its loop end moved (which decodes it again from there).
TEST_F(AudioMixer, AResampledSoundThatGoesOnSoundsUnbroken) {
  struct Case {
    const char* name;
    void (*goOn)(int sound);
  };
  const Case cases[] = {
      {"stopped and played on", [](int s) {
         kit::StopSound(s);
         Pull(777);
         kit::StartSound(s, kit::kPlayLoop, 0);
       }},
      {"played again while playing", [](int s) { kit::StartSound(s, kit::kPlayLoop, 0); }},
      {"loop end moved", [](int s) { kit::SetSoundLoopEndSample(s, 20000); }},
  };
  const auto wav = testsupport::WriteWav(testsupport::ChannelTones(2, 0.5f, 22050, 22050));
  for (int option : {0, 1}) {
    SCOPED_TRACE(option);
    int sound = Load(wav, option);
    ASSERT_NE(sound, -1);
    kit::StartSound(sound, kit::kPlayLoop, 1);
    const std::vector<float> unbroken = Pull(6000);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      kit::StartSound(sound, kit::kPlayLoop, 1);
      std::vector<float> heard = Pull(3000);
      c.goOn(sound);
      const std::vector<float> rest = Pull(3000);
      heard.insert(heard.end(), rest.begin(), rest.end());
      const Difference d = Compare(heard, unbroken);
      EXPECT_LT(d.worst, 1e-5f) << d;
    }
    kit::DeleteSound(sound);
  }
}

// A resampled sound set to the mix rate while it plays and then back to its own rate sounds
// from there as the sound started afresh at that frame: nothing held from before the change.
TEST_F(AudioMixer, AResampledSoundBackFromTheMixRateHoldsNothingFromBefore) {
  const auto wav = testsupport::WriteWav(testsupport::ChannelTones(2, 0.5f, 22050, 22050));
  for (int option : {0, 1}) {
    SCOPED_TRACE(option);
    int sound = Load(wav, option);
    ASSERT_NE(sound, -1);
    kit::StartSound(sound, kit::kPlayOnce, 1);
    Pull(3000);
    kit::SetSoundFrequency(sound, kit::kMixRate);
    Pull(3000);
    kit::SetSoundFrequency(sound, 0);
    const long long at = kit::GetSoundPositionSample(sound);
    const std::vector<float> back = Pull(2000);
    kit::StopSound(sound);
    kit::SetSoundPositionSample(sound, at);
    kit::StartSound(sound, kit::kPlayOnce, 0);
    const Difference d = Compare(back, Pull(2000));
    EXPECT_LT(d.worst, 1e-5f) << d;
    kit::DeleteSound(sound);
  }
}

}  // namespace

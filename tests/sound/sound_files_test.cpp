// Sound files as authors make them, played through the manager and read from the kit's mixed
// output: every channel of a file of any layout where it belongs, as music, ambience and effect.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/audio_decoders.h"
#include "platform/file.h"
#include "tests/sound/sound_test_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/decoded_sound.h"

namespace {

using soundtest::Gain;
using testsupport::AudioSignal;

class SoundFilesTest : public soundtest::SoundFixture {
 protected:
  // Plays a file of the data folder as a kind, by its System DB entry or by name, from a start
  // position in milliseconds (music and ambience), and returns a tenth of a second of the mix
  // once it sounds.
  std::vector<float> PlayAndListen(int kind, const std::string& name, bool byName, int start) {
    TheSoundManager = SoundManager();
    kit::DeleteAllSounds(0);
    for (auto& names : SoundSlotByFileName) names.clear();
    std::vector<soundtest::Entry> lists[3];
    lists[kind].push_back({name});
    SetLists(lists[0], lists[1], lists[2]);
    TheSoundManager.Init();
    int slot = 0;
    if (byName) slot = TheSoundManager.LoadFileSound(kind, 0, 0, 100, 100, start, name);
    TheSoundManager.Play(kind, slot, 0, start, 0);
    Frames(3);
    std::vector<float> out = Pull(kListenFrames);
    if (start > 0) {
      const int handle = kind == kSoundBgs ? TheSoundManager.BgsHandle : TheSoundManager.BgmHandle;
      EXPECT_NEAR(kit::GetSoundPosition(handle), start + 150, 20) << "from the start position";
    }
    return out;
  }
  static constexpr int kListenFrames = 4800;
};

// Expects channel c's tone (ToneOfChannel(c)) of the mixed stereo output on the sides where
// heard[c] stands, at `full` for a side it has to itself.
void ExpectEachToneWhereItsSpeakerStands(const std::vector<float>& out, const std::string& heard,
                                         double full, bool lossy) {
  constexpr double kHalfPower = 0.70710678;
  for (std::size_t c = 0; c < heard.size(); ++c) {
    double left = 0, right = 0;
    switch (heard[c]) {
      case 'm':
        left = right = 1;
        break;
      case 'l':
        left = 1;
        break;
      case 'r':
        right = 1;
        break;
      case 'c':
        left = right = kHalfPower;
        break;
      case 'a':
        left = kHalfPower;
        break;
      case 'b':
        right = kHalfPower;
        break;
    }
    const double tolerance = (lossy ? 0.05 : 0.002) * full;
    const double tone = testsupport::ToneOfChannel(static_cast<int>(c));
    const long long frames = static_cast<long long>(out.size() / 2);
    EXPECT_NEAR(testsupport::ToneAmplitude(out.data(), 2, 0, frames, tone), left * full, tolerance)
        << "channel " << c << " on the left";
    EXPECT_NEAR(testsupport::ToneAmplitude(out.data(), 2, 1, frames, tone), right * full, tolerance)
        << "channel " << c << " on the right";
  }
}

// Where each stored channel is heard: l front left, r front right, c the centre (-3 dB on both
// sides), a a left and b a right surround (-3 dB on their own side), x nowhere (low frequencies),
// m mono (both sides at its level).
struct LayoutCase {
  const char* format;
  std::function<std::vector<uint8_t>(const AudioSignal&)> write;
  bool lossy;
  std::vector<std::pair<int, std::string>> heard;  // channel count -> letters
};

TEST_F(SoundFilesTest, EveryChannelIsHeardWhereItsSpeakerStands) {
  using namespace testsupport;
  const std::vector<std::pair<int, std::string>> vorbisOrder = {
      {1, "m"}, {2, "lr"}, {3, "lcr"}, {4, "lrab"}, {6, "lcrabx"}, {8, "lcrababx"}};
  const std::vector<std::pair<int, std::string>> flacOrder = {
      {1, "m"}, {2, "lr"}, {3, "lrc"}, {4, "lrab"}, {6, "lrcxab"}, {8, "lrcxabab"}};
  auto wavExtensible = [](const AudioSignal& signal) {
    const uint32_t masks[] = {0, 0x4, 0x3, 0x7, 0x33, 0, 0x3F, 0, 0x63F};
    return WithChannelMask(WriteWavAs(signal, WavEncoding::kFloat, true),
                           masks[signal.channels]);
  };
  // Surrounds at the sides in place of the back.
  auto wavSideMask = [](const AudioSignal& signal) {
    const uint32_t masks[] = {0, 0x4, 0x3, 0x7, 0x603, 0, 0x60F, 0, 0x63F};
    return WithChannelMask(WriteWavAs(signal, WavEncoding::kPcm16, true),
                           masks[signal.channels]);
  };
  const LayoutCase cases[] = {
      {"WAV", [](const AudioSignal& s) { return WriteWav(s); }, false, flacOrder},
      {"WAV with a channel mask", wavExtensible, false, flacOrder},
      {"WAV with side surrounds", wavSideMask, false, flacOrder},
      {"FLAC", WriteFlac, false, flacOrder},
      {"Ogg Vorbis", [](const AudioSignal& s) { return WriteOggVorbis(s); }, true, vorbisOrder},
      {"Ogg Opus", [](const AudioSignal& s) { return WriteOggOpus(s); }, true, vorbisOrder},
  };
  constexpr float kTone = 0.2f;
  const double full = kTone * Gain(250);
  for (const LayoutCase& test : cases) {
    for (const auto& [channels, heard] : test.heard) {
      const std::string name = "BGM/tones" + std::to_string(channels) + ".snd";
      WriteFile(name, test.write(ChannelTones(channels, kTone, kit::kMixRate / 2)));
      for (int kind : {kSoundBgm, kSoundBgs, kSoundSe}) {
        for (auto [byName, start] : {std::pair{false, 0}, {true, 0}, {false, 200}, {true, 200}}) {
          if (kind == kSoundSe && start > 0) continue;
          SCOPED_TRACE(std::string(test.format) + ", " + std::to_string(channels) +
                       " channels, kind " + std::to_string(kind) + (byName ? " by name" : "") +
                       (start ? " from 200 ms" : ""));
          const std::vector<float> out = PlayAndListen(kind, name, byName, start);
          ASSERT_TRUE(reports.empty()) << reports[0].line1;
          ExpectEachToneWhereItsSpeakerStands(out, heard, full, test.lossy);
        }
      }
    }
  }
}

TEST_F(SoundFilesTest, FilesMadeByStockToolsAreHeardWhereTheirSpeakersStand) {
  // sox makes the tones, each channel its own, as 16-bit WAV (with its channel mask) and FLAC;
  // oggenc encodes that WAV, moving its channels into Vorbis's order.
  using testsupport::ChildRun;
  using testsupport::RunChild;
  const double full = 0.2 * Gain(250);  // the tones' peak, by sox's "vol 0.2"
  const std::vector<std::pair<int, std::string>> wavOrder = {{1, "m"}, {2, "lr"}, {6, "lrcxab"}};
  std::filesystem::create_directories(DataPrefix + "BGM");
  for (const auto& [channels, heard] : wavOrder) {
    const std::string base = DataPrefix + "BGM/made" + std::to_string(channels);
    auto sox = [&](const std::string& path) {
      std::vector<std::string> command = {"sox", "-n",    "-r", std::to_string(kit::kMixRate),
                                          "-b",  "16",    "-c", std::to_string(channels),
                                          path,  "synth", "0.5"};
      for (int c = 0; c < channels; ++c) {
        command.push_back("sine");
        command.push_back(std::to_string(testsupport::ToneOfChannel(c)));
      }
      for (const char* step : {"vol", "0.2"}) command.push_back(step);
      return command;
    };
    const std::vector<std::string> vorbis = {"oggenc", "-Q",          "-q",         "6",
                                             "-o",     base + ".ogg", base + ".wav"};
    for (const auto& command : {sox(base + ".wav"), sox(base + ".flac"), vorbis}) {
      const ChildRun run = RunChild(command);
      ASSERT_TRUE(run.Succeeded()) << run.Describe();
    }
    for (const char* extension : {".wav", ".flac", ".ogg"}) {
      const std::string name = "BGM/made" + std::to_string(channels) + extension;
      for (int kind : {kSoundBgm, kSoundBgs, kSoundSe}) {
        for (bool byName : {false, true}) {
          SCOPED_TRACE(name + ", kind " + std::to_string(kind) + (byName ? " by name" : ""));
          const std::vector<float> out = PlayAndListen(kind, name, byName, 0);
          ASSERT_TRUE(reports.empty()) << reports[0].line1;
          ExpectEachToneWhereItsSpeakerStands(out, heard, full, extension[1] == 'o');
        }
      }
    }
  }
}

}  // namespace

namespace {

// Noise, to open a chained file: the encoder gives it many pages, which vorbisfile needs to find
// where the part ends.
testsupport::AudioSignal Noise(int channels, long long frames, int rate = 48000) {
  testsupport::AudioSignal noise = testsupport::ChannelTones(channels, 0, frames, rate);
  unsigned seed = 1;
  for (float& sample : noise.samples) {
    seed = seed * 1103515245 + 12345;
    sample = static_cast<float>((seed >> 16) & 0x7FFF) / 65536 - 0.25f;
  }
  return noise;
}

TEST(ChainedSoundFiles, EachPartIsMixedDownByItsOwnChannels) {
  using namespace testsupport;
  constexpr float kTone = 0.2f;
  constexpr long long kPart = 24000;  // frames of each part, long enough for several pages
  constexpr double kHalfPower = 0.70710678;
  struct Case {
    const char* format;
    std::vector<uint8_t> (*write)(const AudioSignal&);
    int firstChannels, secondChannels;
  };
  const Case cases[] = {
      {"Ogg Vorbis", [](const AudioSignal& s) { return WriteOggVorbis(s); }, 2, 6},
      {"Ogg Vorbis", [](const AudioSignal& s) { return WriteOggVorbis(s); }, 1, 6},
      {"Ogg Vorbis", [](const AudioSignal& s) { return WriteOggVorbis(s); }, 1, 2},
      {"Ogg Opus", [](const AudioSignal& s) { return WriteOggOpus(s); }, 2, 6},
      {"Ogg Opus", [](const AudioSignal& s) { return WriteOggOpus(s); }, 1, 6},
      {"Ogg Opus", [](const AudioSignal& s) { return WriteOggOpus(s); }, 1, 2},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.format) + " opening with " +
                 std::to_string(test.firstChannels) + " channels, then " +
                 std::to_string(test.secondChannels));
    std::vector<uint8_t> file = test.write(Noise(test.firstChannels, kPart));
    const std::vector<uint8_t> second =
        WithOggSerial(test.write(ChannelTones(test.secondChannels, kTone, kPart)), 0x5EC0);
    file.insert(file.end(), second.begin(), second.end());
    auto decoder = kit::audio::OpenDecoder(kit::MakeMemoryStream(file));
    ASSERT_NE(decoder, nullptr);
    const int channels = decoder->Info().channels;
    ASSERT_EQ(channels, test.firstChannels);
    const std::vector<float> samples = DecodeAll(*decoder);
    ASSERT_GE(static_cast<long long>(samples.size()), 2 * kPart * channels);
    // A tenth of a second inside the second part, its tones by their speakers (5.1 in Ogg
    // order, or stereo).
    const float* second51 = samples.data() + (kPart + 2400) * channels;
    const bool stereo = test.secondChannels == 2;
    const std::vector<double> left =
        stereo ? std::vector<double>{1, 0} : std::vector<double>{1, kHalfPower, 0, kHalfPower, 0, 0};
    const std::vector<double> right =
        stereo ? std::vector<double>{0, 1} : std::vector<double>{0, kHalfPower, 1, 0, kHalfPower, 0};
    for (int c = 0; c < test.secondChannels; ++c) {
      const double tone = ToneOfChannel(c);
      if (channels == 2) {
        EXPECT_NEAR(ToneAmplitude(second51, 2, 0, 4800, tone), left[c] * kTone, 0.01) << c;
        EXPECT_NEAR(ToneAmplitude(second51, 2, 1, 4800, tone), right[c] * kTone, 0.01) << c;
      } else {
        EXPECT_NEAR(ToneAmplitude(second51, 1, 0, 4800, tone), (left[c] + right[c]) / 2 * kTone,
                    0.01)
            << c;
      }
    }
  }
}

TEST(ChainedSoundFiles, APartOfAnotherRatePlaysAtItsOwnSpeed) {
  // Half a second of each part; the sound plays at the first part's rate, a later part of
  // another rate resampled to it: its tones keep their pitch and its length its duration, and a
  // seek into it lands at its own time.
  using namespace testsupport;
  constexpr float kTone = 0.2f;
  for (auto [first, second] : {std::pair{44100, 22050}, std::pair{22050, 44100}}) {
    SCOPED_TRACE(std::to_string(first) + " Hz, then " + std::to_string(second) + " Hz");
    std::vector<uint8_t> file = WriteOggVorbis(Noise(2, first / 2, first));
    const std::vector<uint8_t> tones =
        WithOggSerial(WriteOggVorbis(ChannelTones(2, kTone, second / 2, second)), 0x5EC0);
    file.insert(file.end(), tones.begin(), tones.end());
    auto decoder = kit::audio::OpenDecoder(kit::MakeMemoryStream(file));
    ASSERT_NE(decoder, nullptr);
    ASSERT_EQ(decoder->Info().rate, first);
    EXPECT_EQ(decoder->Info().frames, first);
    const std::vector<float> samples = DecodeAll(*decoder);
    EXPECT_NEAR(static_cast<double>(samples.size()) / 2, first, first / 100);
    auto expectTones = [&](const float* at) {
      for (int c = 0; c < 2; ++c) {
        const double tone = ToneOfChannel(c);
        EXPECT_NEAR(ToneAmplitude(at, 2, c, first / 10, tone, first), kTone, 0.01) << c;
        EXPECT_NEAR(ToneAmplitude(at, 2, 1 - c, first / 10, tone, first), 0, 0.01) << c;
      }
    };
    ASSERT_GE(samples.size(), static_cast<std::size_t>(first * 17 / 10));
    expectTones(samples.data() + first * 6 / 10 * 2);
    // From a seek 0.7 s in, the tones of 0.7 to 0.8 s.
    ASSERT_TRUE(decoder->Seek(first * 7 / 10));
    std::vector<float> after(static_cast<std::size_t>(first / 10) * 2);
    ASSERT_EQ(decoder->Read(after.data(), first / 10), first / 10);
    expectTones(after.data());
    for (int i = 0; i < first / 10 * 2; i += 97)
      ASSERT_NEAR(after[i], samples[first * 7 / 10 * 2 + i], 0.02) << "frame " << i / 2;
  }
}

TEST(ChainedSoundFiles, ASeekIntoAPartOfAnotherRateGivesTheStraightDecode) {
  // A loop seam or start position inside a resampled part: from each seek, and from each lap back
  // to it, the first 10 ms are the samples of a decode from the start. Seeks land in the first
  // part just before the change, on the change, and at odd frames inside the second part.
  using namespace testsupport;
  for (auto [first, second] :
       {std::pair{44100, 22050}, std::pair{22050, 44100}, std::pair{44100, 48000}}) {
    SCOPED_TRACE(std::to_string(first) + " Hz, then " + std::to_string(second) + " Hz");
    std::vector<uint8_t> file = WriteOggVorbis(Noise(2, first / 2, first));
    const std::vector<uint8_t> tones =
        WithOggSerial(WriteOggVorbis(ChannelTones(2, 0.2f, second / 2, second)), 0x5EC0);
    file.insert(file.end(), tones.begin(), tones.end());
    auto decoder = kit::audio::OpenDecoder(kit::MakeMemoryStream(file));
    ASSERT_NE(decoder, nullptr);
    const std::vector<float> straight = DecodeAll(*decoder);
    const long window = first / 100;
    for (long long at : {first / 2LL - 10, first / 2LL, first / 2LL + 1, first * 6 / 10LL + 3,
                         first * 7 / 10LL, first * 7 / 10LL + 1, first * 6 / 10LL + 3}) {
      SCOPED_TRACE("seek to " + std::to_string(at));
      ASSERT_LE(static_cast<std::size_t>(at + window) * 2, straight.size());
      ASSERT_TRUE(decoder->Seek(at));
      std::vector<float> after(static_cast<std::size_t>(window) * 2);
      ASSERT_EQ(decoder->Read(after.data(), window), window);
      for (long i = 0; i < window * 2; ++i)
        ASSERT_NEAR(after[i], straight[at * 2 + i], 1e-5)
            << "frame " << i / 2 << " channel " << i % 2;
    }
  }
}

}  // namespace

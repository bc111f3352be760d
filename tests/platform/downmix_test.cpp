/*
 * Checks how stored multichannel samples become interleaved left and right ones. The table test
 * builds a layout for each Vorbis, FLAC and WAV case and passes it to a helper that sounds one
 * channel at a time, so a wrong gain can be traced to its channel. The later tests cover what that
 * leaves out: channels summed together, mono and stereo sources, and more channels than the named
 * layouts have.
 */
#include "platform/downmix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kit::audio::ChannelLayout;
using kit::audio::DownmixToStereo;

// Where each stored channel must be heard, one letter a channel: l front left, r front right,
// c the centre (-3 dB on both), x silent (the low-frequency channel), a a left surround and b a
// right one (-3 dB on their own side).
struct LayoutCase {
  const char* name;
  ChannelLayout layout;
  std::string heard;
};

// The size check comes first and ends the helper on a mismatch, because the loop indexes both the
// layout's channels and the letters by the same number.
void ExpectHeardAs(const LayoutCase& test) {
  const std::size_t channels = test.layout.size();
  ASSERT_EQ(channels, test.heard.size()) << test.name;
  constexpr float kHalfPower = 0.70710678f;
  for (std::size_t c = 0; c < channels; ++c) {
    // Two frames: the channel alone at 0.5, then at -0.25, the others silent.
    std::vector<float> in(channels * 2, 0.0f);
    in[c] = 0.5f;
    // The second frame differs in sign and size, so a mix that read the wrong frame or stepped by
    // the wrong channel count would show up in out[2] and out[3].
    in[channels + c] = -0.25f;
    // Prefilled with a value no gain here can produce, so an output sample left unwritten fails
    // even where silence is expected.
    std::vector<float> out(4, 99.0f);
    DownmixToStereo(in.data(), test.layout, out.data(), 2);
    float left = 0, right = 0;
    switch (test.heard[c]) {
      case 'l': left = 1; break;
      case 'r': right = 1; break;
      case 'c': left = right = kHalfPower; break;
      case 'a': left = kHalfPower; break;
      case 'b': right = kHalfPower; break;
      case 'x': break;
    }
    SCOPED_TRACE(std::string(test.name) + ", channel " + std::to_string(c));
    EXPECT_NEAR(out[0], 0.5f * left, 1e-6);
    EXPECT_NEAR(out[1], 0.5f * right, 1e-6);
    EXPECT_NEAR(out[2], -0.25f * left, 1e-6);
    EXPECT_NEAR(out[3], -0.25f * right, 1e-6);
  }
}

TEST(Downmix, EachChannelIsHeardWhereItsSpeakerStands) {
  using kit::audio::FlacChannelLayout;
  using kit::audio::VorbisChannelLayout;
  using kit::audio::WaveChannelLayout;
  // The WAV masks set one bit per speaker, lowest bit first in the stored order. 0x3F and 0x60F
  // differ only in naming back or side surrounds, and both must sound alike. 0x604 has no front
  // pair, so its first channel is the centre. 0x3 names two speakers for six channels and must
  // give the same result as no mask.
  const LayoutCase cases[] = {
      {"Vorbis 3.0", VorbisChannelLayout(3), "lcr"},
      {"Vorbis quad", VorbisChannelLayout(4), "lrab"},
      {"Vorbis 5.0", VorbisChannelLayout(5), "lcrab"},
      {"Vorbis 5.1", VorbisChannelLayout(6), "lcrabx"},
      {"Vorbis 7.1", VorbisChannelLayout(8), "lcrababx"},
      {"FLAC 3.0", FlacChannelLayout(3), "lrc"},
      {"FLAC quad", FlacChannelLayout(4), "lrab"},
      {"FLAC 5.0", FlacChannelLayout(5), "lrcab"},
      {"FLAC 5.1", FlacChannelLayout(6), "lrcxab"},
      {"FLAC 7.1", FlacChannelLayout(8), "lrcxabab"},
      {"WAV 5.1 by mask", WaveChannelLayout(6, 0x3F), "lrcxab"},
      {"WAV 5.1 side by mask", WaveChannelLayout(6, 0x60F), "lrcxab"},
      {"WAV 3.0 by mask", WaveChannelLayout(3, 0x7), "lrc"},
      {"WAV centre and surrounds only", WaveChannelLayout(3, 0x604), "cab"},
      {"WAV 7.1 by mask", WaveChannelLayout(8, 0x63F), "lrcxabab"},
      {"WAV 5.1 without a mask", WaveChannelLayout(6, 0), "lrcxab"},
      {"WAV 5.1 with a mask too short", WaveChannelLayout(6, 0x3), "lrcxab"},
  };
  for (const LayoutCase& test : cases) ExpectHeardAs(test);
}

TEST(Downmix, WholeChannelsMixIntoTheirSides) {
  // Vorbis 5.1 with every channel sounding at once.
  const std::vector<float> in = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  float out[2];
  DownmixToStereo(in.data(), kit::audio::VorbisChannelLayout(6), out, 1);
  // Left is 0.1 + 0.7071 * 0.6, about 0.524, and right is 0.3 + 0.7071 * 0.7, about 0.795. The
  // last input, 0.6, is the low-frequency channel and adds nothing to either.
  EXPECT_NEAR(out[0], 0.1f + 0.70710678f * (0.2f + 0.4f), 1e-6);
  EXPECT_NEAR(out[1], 0.3f + 0.70710678f * (0.2f + 0.5f), 1e-6);
}

TEST(Downmix, MonoGoesToBothSidesAndStereoIsKeptBitForBit) {
  const std::vector<float> mono = {0.25f, -1.0f, 0.123456789f};
  std::vector<float> out(6);
  // Mask 0x4 names the centre speaker, yet a lone channel must come out at full level and not at
  // the -3 dB a centre gets among others.
  for (const ChannelLayout& layout :
       {kit::audio::VorbisChannelLayout(1), kit::audio::WaveChannelLayout(1, 0x4)}) {
    DownmixToStereo(mono.data(), layout, out.data(), 3);
    EXPECT_EQ(out, (std::vector<float>{0.25f, 0.25f, -1.0f, -1.0f, 0.123456789f, 0.123456789f}));
  }
  // 1.5 and -2.0 lie outside the usual range of -1 to 1, so exact equality also shows that nothing
  // is clamped.
  const std::vector<float> stereo = {0.1f, -0.7f, 1.5f, 0.0f, -2.0f, 0.333f};
  // A stereo WAV whose mask names other speakers still plays as stored.
  for (const ChannelLayout& layout :
       {kit::audio::FlacChannelLayout(2), kit::audio::WaveChannelLayout(2, 0x30)}) {
    DownmixToStereo(stereo.data(), layout, out.data(), 3);
    EXPECT_EQ(out, stereo);
  }
}

TEST(Downmix, ChannelsBeyondTheNamedLayoutsAreHeardOnBothSides) {
  const ChannelLayout layout = kit::audio::VorbisChannelLayout(10);
  ASSERT_EQ(layout.size(), 10u);
  std::vector<float> in(10, 0.0f);
  // Only the last of ten channels sounds. The test asks that it be audible and equal on both
  // sides, and leaves the gain open.
  in[9] = 1.0f;
  float out[2];
  DownmixToStereo(in.data(), layout, out, 1);
  EXPECT_GT(out[0], 0.0f);
  EXPECT_EQ(out[0], out[1]);
}

}  // namespace

// The stereo downmix of sounds with more than two channels: every channel is given to the left
// and the right by the speaker it feeds, as the standard downmix does (front left and right to
// their own side, the centre at -3 dB on both, each surround at -3 dB to its own side, the
// low-frequency channel left out). Decoders and movie sources name their file format's channel
// order and hand interleaved float frames to DownmixToStereo.
#pragma once

#include <cstdint>
#include <vector>

namespace kit::audio {

enum class Speaker : uint8_t {
  kFrontLeft,
  kFrontRight,
  kFrontCentre,
  kLowFrequency,
  kBackLeft,
  kBackRight,
  kFrontLeftOfCentre,
  kFrontRightOfCentre,
  kBackCentre,
  kSideLeft,
  kSideRight,
  kTopCentre,
  kTopFrontLeft,
  kTopFrontCentre,
  kTopFrontRight,
  kTopBackLeft,
  kTopBackCentre,
  kTopBackRight,
  kMono,     // one channel meant for both sides
  kUnknown,  // a channel whose speaker the file does not tell
};

// The speakers of a file's channels in stored order.
using ChannelLayout = std::vector<Speaker>;

// The order of Ogg Vorbis and of Opus files of channel mapping 1 (1 to 8 channels; more channels
// have no speakers named).
ChannelLayout VorbisChannelLayout(int channels);
// The order of FLAC files (1 to 8 channels, as Vorbis beyond).
ChannelLayout FlacChannelLayout(int channels);
// The order of a WAV file's channel mask (the speaker bits from the lowest up, channels beyond
// them unknown); a mask of 0, absent or naming fewer speakers than channels for 3 or more
// channels, takes FLAC's order, which WAV writers follow without a mask.
ChannelLayout WaveChannelLayout(int channels, uint32_t channelMask);

// Left and right gain of each channel of a layout.
struct StereoGains {
  std::vector<float> left, right;
};
StereoGains StereoGainsOf(const ChannelLayout& layout);

// Mixes frames of layout.size() interleaved channels into interleaved stereo frames (out holds
// 2 x frames floats and may not overlap in). A mono layout goes to both sides at its own level; a
// stereo one is copied as it is.
void DownmixToStereo(const float* in, const ChannelLayout& layout, float* out, long frames);
// The same with gains made once by StereoGainsOf, for a caller that mixes block after block.
void DownmixToStereo(const float* in, const StereoGains& gains, float* out, long frames);

}  // namespace kit::audio

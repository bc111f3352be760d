/*
 * Folds interleaved float frames of any channel count down to stereo with one fixed left and one
 * fixed right gain per channel. A layout function names the speakers in stored order,
 * StereoGainsOf turns them into two parallel gain lists, and DownmixToStereo sums every frame
 * through those. The calls share no state, so one set of gains can serve many blocks. Sums are not
 * scaled back or clamped.
 */
#include "platform/downmix.h"

#include <algorithm>
#include <bit>

namespace kit::audio {
namespace {

constexpr float kMinus3dB = 0.70710678f;
// A speaker between a front side and the centre, panned at equal power a quarter of the way.
constexpr float kNearSide = 0.92387953f, kNearCentre = 0.38268343f;

struct Pair {
  float left, right;
};

Pair GainsOf(Speaker speaker) {
  switch (speaker) {
    case Speaker::kFrontLeft:
    case Speaker::kTopFrontLeft:
      return {1.0f, 0.0f};
    case Speaker::kFrontRight:
    case Speaker::kTopFrontRight:
      return {0.0f, 1.0f};
    case Speaker::kFrontCentre:
    case Speaker::kTopFrontCentre:
    case Speaker::kTopCentre:
      return {kMinus3dB, kMinus3dB};
    case Speaker::kLowFrequency:
      return {0.0f, 0.0f};
    case Speaker::kBackLeft:
    case Speaker::kSideLeft:
    case Speaker::kTopBackLeft:
      return {kMinus3dB, 0.0f};
    case Speaker::kBackRight:
    case Speaker::kSideRight:
    case Speaker::kTopBackRight:
      return {0.0f, kMinus3dB};
    case Speaker::kFrontLeftOfCentre:
      return {kNearSide, kNearCentre};
    case Speaker::kFrontRightOfCentre:
      return {kNearCentre, kNearSide};
    // A single surround is split between the two sides' surrounds.
    case Speaker::kBackCentre:
    case Speaker::kTopBackCentre:
      // kMinus3dB applied twice, for the split in two and for a surround's own level: 0.7071 x
      // 0.7071 = 0.5.
      return {0.5f, 0.5f};
    case Speaker::kMono:
      return {1.0f, 1.0f};
    case Speaker::kUnknown:
      break;
  }
  return {0.5f, 0.5f};
}

using S = Speaker;

// A negative count gives an empty layout; cast unclamped, it would wrap to an enormous size.
ChannelLayout Unknown(int channels) {
  return ChannelLayout(static_cast<std::size_t>(std::max(channels, 0)), S::kUnknown);
}

}  // namespace

ChannelLayout VorbisChannelLayout(int channels) {
  switch (channels) {
    case 1: return {S::kMono};
    case 2: return {S::kFrontLeft, S::kFrontRight};
    case 3: return {S::kFrontLeft, S::kFrontCentre, S::kFrontRight};
    case 4: return {S::kFrontLeft, S::kFrontRight, S::kBackLeft, S::kBackRight};
    case 5: return {S::kFrontLeft, S::kFrontCentre, S::kFrontRight, S::kBackLeft, S::kBackRight};
    case 6:
      return {S::kFrontLeft, S::kFrontCentre, S::kFrontRight,
              S::kBackLeft,  S::kBackRight,   S::kLowFrequency};
    case 7:
      return {S::kFrontLeft, S::kFrontCentre, S::kFrontRight,  S::kSideLeft,
              S::kSideRight, S::kBackCentre,  S::kLowFrequency};
    case 8:
      return {S::kFrontLeft, S::kFrontCentre, S::kFrontRight, S::kSideLeft,
              S::kSideRight, S::kBackLeft,    S::kBackRight,  S::kLowFrequency};
    default: return Unknown(channels);
  }
}

ChannelLayout FlacChannelLayout(int channels) {
  switch (channels) {
    case 1: return {S::kMono};
    case 2: return {S::kFrontLeft, S::kFrontRight};
    case 3: return {S::kFrontLeft, S::kFrontRight, S::kFrontCentre};
    case 4: return {S::kFrontLeft, S::kFrontRight, S::kBackLeft, S::kBackRight};
    case 5: return {S::kFrontLeft, S::kFrontRight, S::kFrontCentre, S::kBackLeft, S::kBackRight};
    case 6:
      return {S::kFrontLeft,    S::kFrontRight, S::kFrontCentre,
              S::kLowFrequency, S::kBackLeft,   S::kBackRight};
    case 7:
      return {S::kFrontLeft,  S::kFrontRight, S::kFrontCentre, S::kLowFrequency,
              S::kBackCentre, S::kSideLeft,   S::kSideRight};
    case 8:
      return {S::kFrontLeft, S::kFrontRight, S::kFrontCentre, S::kLowFrequency,
              S::kBackLeft,  S::kBackRight,  S::kSideLeft,    S::kSideRight};
    default: return Unknown(channels);
  }
}

ChannelLayout WaveChannelLayout(int channels, uint32_t channelMask) {
  // Speaker values double as bit numbers of the mask, so the enumerators up to kTopBackRight (17,
  // hence 18 bits) must keep their order.
  constexpr int kNamedBits = static_cast<int>(S::kTopBackRight) + 1;
  const uint32_t named = channelMask & ((1u << kNamedBits) - 1);
  // Past this line the mask names at least as many speakers as there are channels, so the loop
  // below always fills the layout. Higher bits were cleared first so that they don't count as
  // speakers.
  if (channels <= 2 || std::popcount(named) < channels) return FlacChannelLayout(channels);
  ChannelLayout layout;
  // Surplus speakers are dropped from the top: mask 0x3F with 4 channels gives front left, front
  // right, centre and low frequency.
  for (int bit = 0; bit < kNamedBits && static_cast<int>(layout.size()) < channels; ++bit)
    if (named & (1u << bit)) layout.push_back(static_cast<Speaker>(bit));
  return layout;
}

StereoGains StereoGainsOf(const ChannelLayout& layout) {
  StereoGains gains;
  if (layout.size() == 2) {
    // Two channels play as they are stored, whatever speakers a file names for them.
    gains.left = {1.0f, 0.0f};
    gains.right = {0.0f, 1.0f};
    return gains;
  }
  for (Speaker speaker : layout) {
    // A lone channel plays at full level on both sides even when its speaker is kUnknown or
    // kFrontCentre.
    const Pair pair = layout.size() == 1 ? Pair{1.0f, 1.0f} : GainsOf(speaker);
    gains.left.push_back(pair.left);
    gains.right.push_back(pair.right);
  }
  return gains;
}

void DownmixToStereo(const float* in, const StereoGains& gains, float* out, long frames) {
  const std::size_t channels = gains.left.size();
  // Relies on StereoGainsOf giving two channels identity gains; other values in a two-channel set
  // would be ignored here.
  if (channels == 2) {
    std::copy(in, in + frames * 2, out);
    return;
  }
  const float* left = gains.left.data();
  const float* right = gains.right.data();
  // Without channels the inner loop adds nothing, and the output is silence.
  for (long i = 0; i < frames; ++i, in += channels) {
    float l = 0.0f, r = 0.0f;
    for (std::size_t c = 0; c < channels; ++c) {
      l += left[c] * in[c];
      r += right[c] * in[c];
    }
    out[i * 2] = l;
    out[i * 2 + 1] = r;
  }
}

void DownmixToStereo(const float* in, const ChannelLayout& layout, float* out, long frames) {
  DownmixToStereo(in, StereoGainsOf(layout), out, frames);
}

}  // namespace kit::audio

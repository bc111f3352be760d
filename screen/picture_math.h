// The arithmetic that the picture operations share: the value of a running change, the colour
// offsets of a colour word and the messages of the pattern check.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/image.h"

namespace picture_math {

// A colour word with this bit keeps the current colour.
inline constexpr int32_t kKeepColourBit = 1 << 24;

// The value shown of a running change: D + (O - D) x r / t.
inline double Current(double destination, double origin, int32_t r, int32_t t) {
  return destination + (origin - destination) * r / std::max(t, 1);
}
// The same in integers, the division truncating toward zero.
inline int32_t CurrentInt(int32_t destination, int32_t origin, int32_t r, int32_t t) {
  return static_cast<int32_t>(destination + (static_cast<int64_t>(origin) - destination) * r /
                                                std::max(t, 1));
}

// The opacity of an erasing picture: its own, faded toward nothing over the erase's frames.
inline int32_t FadingOpacity(int32_t opacity, int32_t r, int32_t t) {
  return static_cast<int32_t>(static_cast<int64_t>(opacity) * r / std::max(t, 1));
}

// A channel percentage (100 unchanged) as a colour offset.
inline int32_t ColourOffset(int32_t percent) {
  return static_cast<int32_t>(std::trunc((percent - 100) * 2.55));
}
// The red, green and blue offsets of a colour word.
inline void ColourOffsets(int32_t word, int32_t& r, int32_t& g, int32_t& b) {
  r = ColourOffset(word / 65536);
  g = ColourOffset((word % 65536) / 256);
  b = ColourOffset(word % 256);
}

// The kit volume (0 to 10000) of a movie at a volume in percent under the game's music volume
// correction in percent: a = 100 - volume x correction / 100, then 10000 - a^3 / 100, held to
// 0..10000. An a outside 0..100 lands on a bound whatever its size, so it is held there before
// the cube, which would overflow for the volumes a game can pass.
inline int MovieVolume(int32_t volume, int32_t correction) {
  constexpr int64_t kFull = 10000;
  const int64_t a =
      std::clamp<int64_t>(100 - static_cast<int64_t>(volume) * correction / 100, 0, 100);
  return static_cast<int>(std::clamp<int64_t>(kFull - a * a * a / 100, 0, kFull));
}

// columns x rows sub-images of width x height cut from an image, row by row.
inline std::vector<int32_t> SubImageGrid(int image, int32_t columns, int32_t rows, int32_t width,
                                         int32_t height) {
  std::vector<int32_t> frames;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      frames.push_back(kit::CreateSubImage(c * width, r * height, width, height, image));
    }
  }
  return frames;
}

// The filters of a picture's own screen: a relative hue shift wrapped into -180 to 179, and the
// blur's sample width and strength (hundredths) of a blur level.
inline int32_t RelativeHue(int32_t degrees) { return ((degrees % 360) + 180) % 360 - 180; }
inline int BlurWidth(int32_t level) { return level <= 7 ? 8 : level <= 11 ? 16 : 32; }
inline int BlurStrength(int32_t level) {
  const int64_t strength = std::clamp(level, 0, 16) * (static_cast<int64_t>(level) + 1) * 10;
  return static_cast<int>(std::min<int64_t>(strength, std::numeric_limits<int32_t>::max()));
}

}  // namespace picture_math

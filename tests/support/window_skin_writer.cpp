/*
 * Draws skin sheets whose FrameSheet callbacks take each pixel from the colour functions, so tests
 * can compare with the same values.
 */
#include "tests/support/window_skin_writer.h"

#include "tests/support/image_writer.h"

namespace testsupport {

uint32_t WaitCursorColour(int frame) {
  static constexpr uint32_t kColours[] = {0xFFFF8000u, 0xFF00C0FFu, 0xFFFF00FFu, 0xFF80FF00u};
  return kColours[frame % 4];
}

kit::Surface WaitCursorSheet(int width, int frameHeight, int frames) {
  return FrameSheet(width, frameHeight, 1, frames,
                    [](int frame, int, int) { return WaitCursorColour(frame); });
}

// Red repeats every three frames and green follows the item: frame 1, item 9 gives 0xFF8090A0.
uint32_t NinePartColour(int frame, int item) {
  const uint32_t red = 0x30u + 0x50u * static_cast<uint32_t>(frame % 3);
  const uint32_t green = 0x10u * static_cast<uint32_t>(item);
  return 0xFF000000u | (red << 16) | (green << 8) | 0xA0u;
}

kit::Surface NinePartSheet(int partWidth, int partHeight, int frames) {
  return FrameSheet(partWidth, partHeight, 3, 3 * frames, [](int part, int, int) {
    // Parts count on through the frames: part 13 is frame 1, item 5.
    return NinePartColour(part / 9, part % 9 + 1);
  });
}

}  // namespace testsupport

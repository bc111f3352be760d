/*
 * Draws each test pattern through GreyPattern, which asks a function for the level of every pixel,
 * and saves pixels as PNG by way of a temporary kit image.
 */
#include "tests/support/grey_image_writer.h"

#include <functional>

#include "platform/image.h"

namespace testsupport {
namespace {

// The multiplication copies the level into all three colour bytes, so 128 gives 0xFF808080; a
// level above 255 would spill into the neighbouring byte.
uint32_t Grey(int level) { return 0xFF000000u | static_cast<uint32_t>(level) * 0x010101u; }

kit::Surface GreyPattern(int width, int height, const std::function<int(int, int)>& level) {
  kit::Surface surface(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) surface.Row(y)[x] = Grey(level(x, y));
  }
  return surface;
}

}  // namespace

kit::Surface GreyGradient(int width, int height) {
  // Width 5 gives 0, 63, 127, 191 and 255; a single column is 0, which avoids dividing by zero.
  return GreyPattern(width, height,
                     [width](int x, int) { return width > 1 ? x * 255 / (width - 1) : 0; });
}

kit::Surface GreyDisc(int width, int height, int radius) {
  return GreyPattern(width, height, [=](int x, int y) {
    // Distances from the centre of the pixel to the centre of the image, doubled.
    const long long dx = 2LL * x + 1 - width, dy = 2LL * y + 1 - height;
    // Doubled distances need four times the squared radius: in a 4 by 4 image with radius 1, the
    // middle four pixels give 2 <= 4 and are white.
    return dx * dx + dy * dy <= 4LL * radius * radius ? 255 : 0;
  });
}

kit::Surface GreyRectangle(int width, int height, int x1, int y1, int x2, int y2) {
  return GreyPattern(width, height, [=](int x, int y) {
    return x >= x1 && x < x2 && y >= y1 && y < y2 ? 255 : 0;
  });
}

bool WriteGreyPng(const std::string& path, const kit::Surface& pixels) {
  const int image = kit::CreateImageFromPixels(pixels, false);
  if (image == -1) return false;
  const int saved = kit::SaveImageRegion(path, image, 0, 0, pixels.width, pixels.height,
                                         kit::ImageFileFormat::Png, 6);
  // The image is released whether or not the save worked.
  kit::DeleteImage(image);
  return saved == 0;
}

}  // namespace testsupport

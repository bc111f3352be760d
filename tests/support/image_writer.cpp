/*
 * Draws surfaces pixel by pixel and saves them through the platform's image functions. The drawing
 * functions return a finished surface, and WritePng turns one into a temporary image that is
 * deleted again after the save, whether or not that worked.
 */
#include "tests/support/image_writer.h"

#include <filesystem>

#include "platform/image.h"

namespace testsupport {

kit::Surface SolidImage(int width, int height, uint32_t colour) {
  kit::Surface surface(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) surface.Row(y)[x] = colour;
  }
  return surface;
}

kit::Surface CheckerImage(int width, int height, int cell, uint32_t first, uint32_t second) {
  kit::Surface surface(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The cell size is a divisor here, so it must not be zero.
      surface.Row(y)[x] = ((x / cell + y / cell) % 2 == 0) ? first : second;
    }
  }
  return surface;
}

kit::Surface FrameSheet(int frameWidth, int frameHeight, int across, int down,
                        const std::function<uint32_t(int frame, int x, int y)>& pixel) {
  kit::Surface surface(frameWidth * across, frameHeight * down);
  for (int y = 0; y < surface.height; ++y) {
    for (int x = 0; x < surface.width; ++x) {
      // With 16 x 16 frames, four across, the pixel (20, 35) lies in frame 2 * 4 + 1 = 9 at (4,
      // 3).
      int frame = (y / frameHeight) * across + x / frameWidth;
      surface.Row(y)[x] = pixel(frame, x % frameWidth, y % frameHeight);
    }
  }
  return surface;
}

bool WritePng(const kit::Surface& surface, const std::string& path, bool withAlpha) {
  std::error_code error;
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // The error-code form does not throw, and the code is not looked at: a false result comes from
  // the image calls below.
  if (!parent.empty()) std::filesystem::create_directories(parent, error);
  int image = kit::CreateImageFromPixels(surface, withAlpha);
  if (image == -1) return false;
  bool written = kit::SaveImageRegion(path, image, 0, 0, surface.width, surface.height,
                                      kit::ImageFileFormat::Png, 6) == 0;
  kit::DeleteImage(image);
  return written;
}

}  // namespace testsupport

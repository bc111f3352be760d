/*
 * Draws sheets in which a pixel's colour tells which frame it came from, with FrameSheet doing the
 * drawing for the tileset and autotile sheets, and saves pixels as PNG files.
 */
#include "tests/support/chip_image_writer.h"

#include "platform/image.h"

namespace testsupport {

uint32_t FrameColour(int n) {
  // Eight levels per channel, skipping the all-low and all-high corners (black and white).
  const int code = n % 510 + 1;
  const int r = code & 7, g = (code >> 3) & 7, b = (code >> 6) & 7;
  // Levels run from 16 to 240, so no channel reaches 0 or 255; n = 0 gives code 1 and 0xFF301010.
  auto level = [](int v) { return static_cast<uint32_t>(v * 32 + 16); };
  return 0xFF000000u | level(r) << 16 | level(g) << 8 | level(b);
}

kit::Surface FrameSheet(int frameWidth, int frameHeight, int across, int down, int firstColour) {
  kit::Surface sheet(frameWidth * across, frameHeight * down);
  for (int y = 0; y < sheet.height; ++y) {
    for (int x = 0; x < sheet.width; ++x) {
      // With 16-pixel frames, 8 across, pixel (20, 16) falls in frame 1 x 8 + 1 = 9.
      const int n = (y / frameHeight) * across + x / frameWidth;
      const bool corner = x % frameWidth == 0 && y % frameHeight == 0;
      sheet.Row(y)[x] = corner ? kFrameCornerColour : FrameColour(n + firstColour);
    }
  }
  return sheet;
}

kit::Surface FlatImage(int width, int height, uint32_t colour) {
  kit::Surface image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.Row(y)[x] = colour;
  }
  return image;
}

bool WritePng(const std::string& path, const kit::Surface& pixels) {
  const int image = kit::CreateImageFromPixels(pixels, true);
  if (image == -1) return false;
  const int saved = kit::SaveImageRegion(path, image, 0, 0, pixels.width, pixels.height,
                                         kit::ImageFileFormat::Png, 1);
  // Deleted before the result is looked at, so a failed save leaves no image behind.
  kit::DeleteImage(image);
  return saved == 0;
}

}  // namespace testsupport

namespace testsupport {

kit::Surface BaseTilesetSheet(int chip, int rows) { return FrameSheet(chip, chip, 8, rows); }

kit::Surface AutotileSheet(int chip, int frames, int firstColour) {
  // A chip of 16 with 3 frames gives 6 x 10 frames of 8 pixels.
  return FrameSheet(chip / 2, chip / 2, 2 * frames, 10, firstColour);
}

}  // namespace testsupport

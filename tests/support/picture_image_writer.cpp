/*
 * Makes small test images in memory and writes them to disk. The sheet, the skin and the colour
 * lookup share one colour table, so a test can tell from a pixel which frame it came from. Pixels
 * are premultiplied ARGB words; PNG and JPEG go through a temporary kit image, while BMP is built
 * here byte by byte.
 */
#include "tests/support/picture_image_writer.h"

#include <array>
#include <fstream>
#include <vector>

#include "platform/image.h"

namespace testsupport {
namespace {

constexpr std::array<uint32_t, 16> kColours = {
    0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF, 0xFF00FFFF,
    0xFF800000, 0xFF008000, 0xFF000080, 0xFF808000, 0xFF800080, 0xFF008080,
    0xFFFF8000, 0xFF80FF00, 0xFF0080FF, 0xFF404040};

// Appends the low `size` bytes of the value, lowest first: 108 in 4 bytes gives 6C 00 00 00.
void PutLittleEndian(std::vector<uint8_t>& bytes, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// An uncompressed 32-bit BMP (bottom-up rows, BGRA, straight alpha) with a V4 header that
// names the alpha channel.
bool WriteBmp(const std::string& path, const kit::Surface& pixels) {
  // The 14-byte file header and the 108-byte V4 header; the pixels start right after them, at byte
  // 122.
  constexpr uint32_t kHeaderSize = 14 + 108;
  const uint32_t dataSize = static_cast<uint32_t>(pixels.width) * pixels.height * 4;
  std::vector<uint8_t> bytes;
  bytes.push_back('B');
  bytes.push_back('M');
  PutLittleEndian(bytes, kHeaderSize + dataSize, 4);
  PutLittleEndian(bytes, 0, 4);
  PutLittleEndian(bytes, kHeaderSize, 4);
  PutLittleEndian(bytes, 108, 4);
  PutLittleEndian(bytes, static_cast<uint32_t>(pixels.width), 4);
  // A positive height means the bottom row is stored first, which the row loop below has to match.
  PutLittleEndian(bytes, static_cast<uint32_t>(pixels.height), 4);
  PutLittleEndian(bytes, 1, 2);
  PutLittleEndian(bytes, 32, 2);
  PutLittleEndian(bytes, 3, 4);  // bit fields
  PutLittleEndian(bytes, dataSize, 4);
  PutLittleEndian(bytes, 2835, 4);
  PutLittleEndian(bytes, 2835, 4);
  PutLittleEndian(bytes, 0, 4);
  PutLittleEndian(bytes, 0, 4);
  PutLittleEndian(bytes, 0x00FF0000, 4);
  PutLittleEndian(bytes, 0x0000FF00, 4);
  PutLittleEndian(bytes, 0x000000FF, 4);
  PutLittleEndian(bytes, 0xFF000000, 4);
  PutLittleEndian(bytes, 0x73524742, 4);  // "sRGB"
  // The fields so far take 74 bytes; the other 48 bytes of the V4 header stay zero.
  bytes.resize(kHeaderSize, 0);
  for (int y = pixels.height - 1; y >= 0; --y) {
    for (int x = 0; x < pixels.width; ++x) {
      const uint32_t p = pixels.Row(y)[x];
      const uint32_t a = p >> 24;
      // Undoes the premultiplication with rounding: 128 at alpha 128 gives (32640 + 64) / 128 =
      // 255. A channel must not exceed its alpha, or the result passes 255 and spills into the
      // next channel. Alpha 0 gives 0 and avoids the division.
      auto straight = [a](uint32_t c) { return a == 0 ? 0u : (c * 255 + a / 2) / a; };
      const uint32_t r = straight((p >> 16) & 0xFF), g = straight((p >> 8) & 0xFF),
                     b = straight(p & 0xFF);
      PutLittleEndian(bytes, (a << 24) | (r << 16) | (g << 8) | b, 4);
    }
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

// Wraps after 16 colours, so frame 16 looks like frame 0.
uint32_t PictureFrameColour(int k) { return kColours[static_cast<std::size_t>(k) % kColours.size()]; }

kit::Surface PictureFrameSheet(int columns, int rows, int frameWidth, int frameHeight) {
  kit::Surface surface(columns * frameWidth, rows * frameHeight);
  for (int y = 0; y < surface.height; ++y) {
    for (int x = 0; x < surface.width; ++x) {
      // Integer division picks the frame: with 3 columns of 10 x 10 frames, pixel (25, 12) is in
      // frame 1 * 3 + 2 = 5.
      surface.Row(y)[x] = PictureFrameColour(y / frameHeight * columns + x / frameWidth);
    }
  }
  return surface;
}

kit::Surface WindowSkin(int pieceSize) { return PictureFrameSheet(3, 3, pieceSize, pieceSize); }

kit::Surface SoftEdgedImage(int width, int height, int border) {
  kit::Surface surface(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool edge = x < border || y < border || x >= width - border || y >= height - border;
      // The border is white at alpha 128 in premultiplied form, so its colour channels are 128
      // too.
      surface.Row(y)[x] = edge ? 0x80808080u : 0xFFFFFFFFu;
    }
  }
  return surface;
}

bool WriteImageFixture(const std::string& path, const kit::Surface& pixels,
                       FixtureFormat format) {
  if (format == FixtureFormat::Bmp) return WriteBmp(path, pixels);
  const int image = kit::CreateImageFromPixels(pixels, true);
  if (image == -1) return false;
  const bool png = format == FixtureFormat::Png;
  const int saved =
      kit::SaveImageRegion(path, image, 0, 0, pixels.width, pixels.height,
                           png ? kit::ImageFileFormat::Png : kit::ImageFileFormat::Jpeg,
                           png ? 6 : 100);
  // Deleted before the result is looked at, so a failed save does not leave the image behind.
  kit::DeleteImage(image);
  return saved == 0;
}

}  // namespace testsupport

/*
 * Checks how the kit turns image files into pixels and how it manages the image handles that
 * result. Most decoding tests build pixels by formula, encode them with the test writers or the
 * kit's own save call, load the bytes back from the scratch folder or from memory, and compare the
 * result with the formula; lossy or rounded cases get a small tolerance. The handle tests cover
 * sub-images, reloads, deletion, render targets and screen copies, where -1 marks a refused call.
 * Kit state such as the draw target, the blend mode, the file provider and the live image count is
 * shared by all calls, so tests that change it midway put it back before relying on it again.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "data/archive_format.h"
#include "platform/draw.h"
#include "platform/file.h"
#include "platform/handles.h"
#include "platform/image.h"
#include "tests/data/data_test_support.h"
#include "tests/platform/render_test_support.h"
#include "tests/support/image_file_writer.h"
#include "tests/support/test_paths.h"

namespace {

using namespace rendertest;

// Adds a scratch folder to the render fixture. Googletest builds a new fixture object for each
// test, so folder_ and the files in it belong to one test alone.
class RenderImage : public RenderTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first and torn down last, so the folder's life lies wholly inside
    // that of the render setup.
    RenderTest::SetUp();
    folder_ = testsupport::MakeScratchFolder("render_image");
  }
  void TearDown() override {
    testsupport::RemoveScratchFolder(folder_);
    RenderTest::TearDown();
  }
  // Only joins the strings; nothing is created, so tests also use it to name files that must be
  // missing.
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  // Binary mode keeps the bytes as given. An empty vector still creates the file, with length
  // zero, which the undecodable-files test relies on.
  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(Path(name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Saves pixels as a PNG file through the kit and returns its path.
  std::string SavePng(const std::string& name, const kit::Surface& pixels, bool alpha) const {
    // The temporary image is deleted again before returning, so a later count of live images does
    // not include it. A failed save is reported by EXPECT and the path is returned all the same.
    int image = MakeImage(pixels, alpha);
    EXPECT_EQ(kit::SaveImageRegion(Path(name), image, 0, 0, pixels.width, pixels.height,
                                   kit::ImageFileFormat::Png, 6),
              0);
    kit::DeleteImage(image);
    return Path(name);
  }
  std::string folder_;
};

// Red tells the column and green the row, so a shifted, flipped or swapped pixel shows at once:
// (1, 2) is (40, 80, 100). Coordinates must stay at 6 or below, as 7 * 40 = 280 no longer fits a
// channel.
kit::Surface Gradient(int w, int h) {
  return Pattern(w, h, [](int x, int y) { return Argb(255, x * 40, y * 40, 100); });
}

// All three formats store these pixels without loss, so one source surface serves as the exact
// expectation for each.
TEST_F(RenderImage, EachFormatDecodesToTheSamePixels) {
  kit::Surface pixels = Gradient(5, 3);
  SavePng("a.png", pixels, false);
  WriteFile("a.bmp", WriteBmp24(pixels));
  WriteFile("a.tif", WriteTiffRgb(pixels));
  for (const char* name : {"a.png", "a.bmp", "a.tif"}) {
    SCOPED_TRACE(name);
    int image = kit::LoadImageFile(Path(name));
    ASSERT_NE(image, -1);
    int w = 0, h = 0;
    ASSERT_EQ(kit::GetImageSize(image, &w, &h), 0);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    kit::Surface loaded;
    // The whole pixel array is compared, so row order, channel order and an alpha of 255 are all
    // checked at once.
    ASSERT_TRUE(kit::ReadImagePixels(image, loaded));
    EXPECT_EQ(loaded.pixels, pixels.pixels);
  }
}

TEST_F(RenderImage, PalettedBmpsReadEveryDepth) {
  const std::vector<uint32_t> palette = {Argb(255, 10, 20, 30), Argb(255, 200, 0, 0),
                                         Argb(255, 0, 200, 0), Argb(255, 0, 0, 200)};
  // Even rows alternate entries 0 and 1, odd rows 2 and 3. One bit can hold only two entries, so
  // there pick reduces the index again, leaving 0 and 1 by column.
  auto index = [](int x, int y) { return (x + 2 * y) % 2 + (y % 2) * 2; };
  for (int bits : {1, 4, 8}) {
    SCOPED_TRACE(bits);
    auto pick = [&](int x, int y) { return bits == 1 ? index(x, y) % 2 : index(x, y); };
    // Eleven pixels do not fill a whole number of bytes at 1 or 4 bits (11 and 44 bits), and at no
    // depth do they fill the four-byte units that BMP rows are padded to, so both the unpacking
    // and the row stride are tested.
    std::vector<uint8_t> bytes = WriteBmpIndexed(11, 3, bits, palette, pick);
    int image = kit::CreateImageFromFileImage(bytes.data(), bytes.size());
    ASSERT_NE(image, -1);
    kit::Surface loaded = ReadTarget(image);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 11; ++x) ASSERT_EQ(loaded.Row(y)[x], palette[pick(x, y)]) << x << "," << y;
  }
}

TEST_F(RenderImage, JpegKeepsColoursWithinItsLoss) {
  // A single flat colour leaves JPEG no edges to blur, so the centre pixel may differ only by
  // colour conversion and quantising; four levels are allowed for that.
  kit::Surface flat(16, 16, Argb(255, 200, 40, 90));
  int image = MakeImage(flat, false);
  ASSERT_EQ(kit::SaveImageRegion(Path("a.jpg"), image, 0, 0, 16, 16, kit::ImageFileFormat::Jpeg, 95), 0);
  int loaded = kit::LoadImageFile(Path("a.jpg"));
  ASSERT_NE(loaded, -1);
  EXPECT_PIXEL_NEAR(PixelAt(loaded, 8, 8), Argb(255, 200, 40, 90), 4);
}

TEST_F(RenderImage, PngAlphaIsStoredPremultiplied) {
  kit::Surface pixels(2, 1, 0);
  pixels.Row(0)[0] = Argb(128, 100, 50, 0);  // premultiplied: straight colour (199, 100, 0)
  // A fully transparent pixel carries no colour when premultiplied, so it must come back as
  // exactly 0 and not merely close to it.
  pixels.Row(0)[1] = Argb(0, 0, 0, 0);
  int image = kit::LoadImageFile(SavePng("alpha.png", pixels, true));
  ASSERT_NE(image, -1);
  // PNG stores straight colour, so the value passes through a division and a multiplication: 100 *
  // 255 / 128 gives 199, and 199 * 128 / 255 gives 99.9. One level of tolerance covers the two
  // roundings.
  EXPECT_PIXEL_NEAR(PixelAt(image, 0, 0), Argb(128, 100, 50, 0), 1);
  EXPECT_EQ(PixelAt(image, 1, 0), 0u);
}

// The pixels a file decodes to through the kit.
kit::Surface Decoded(const std::vector<uint8_t>& bytes) {
  // A refused file gives a default-made surface instead of a failure, so callers check the size
  // before they read rows. The image is deleted once its pixels are copied out, and no handle
  // outlives the call.
  int image = kit::CreateImageFromFileImage(bytes.data(), bytes.size());
  if (image == -1) return kit::Surface();
  kit::Surface pixels = ReadTarget(image);
  kit::DeleteImage(image);
  return pixels;
}

TEST_F(RenderImage, SixteenBitPngsAreSrgbWithOrWithoutAColourChunk) {
  // #102030 opaque and at half alpha, and white at a quarter, in each colour type; every chunk a
  // writer may put (none, a 1/2.2 gamma, sRGB, an sRGB-like profile) gives the same pixels.
  using testsupport::PngColourChunk;
  // The samples lie pixel after pixel, so their number follows the colour type: 9 for type 2, 12
  // for type 6, 3 for type 0 and 6 for type 4.
  struct Type {
    int colourType;
    std::vector<uint16_t> samples;  // three pixels
    std::vector<uint32_t> expected;
  };
  // Each sample repeats its byte (0x2020 is 0x20 * 257), so the 8-bit result is known exactly. The
  // expected colours are premultiplied: 0x30 at alpha 0x80 is 48 * 128 / 255, about 24. Type 2 has
  // no alpha, so its second pixel repeats the first.
  const Type types[] = {
      {2, {0x1010, 0x2020, 0x3030, 0x1010, 0x2020, 0x3030, 0xFFFF, 0xFFFF, 0xFFFF},
       {Argb(255, 0x10, 0x20, 0x30), Argb(255, 0x10, 0x20, 0x30), Argb(255, 255, 255, 255)}},
      {6, {0x1010, 0x2020, 0x3030, 0xFFFF, 0x1010, 0x2020, 0x3030, 0x8080, 0xFFFF, 0xFFFF, 0xFFFF,
           0x4040},
       {Argb(255, 0x10, 0x20, 0x30), Argb(128, 8, 16, 24), Argb(64, 64, 64, 64)}},
      {0, {0x2020, 0x8080, 0xFFFF},
       {Argb(255, 0x20, 0x20, 0x20), Argb(255, 0x80, 0x80, 0x80), Argb(255, 255, 255, 255)}},
      {4, {0x2020, 0xFFFF, 0x8080, 0x8080, 0xFFFF, 0x4040},
       {Argb(255, 0x20, 0x20, 0x20), Argb(128, 64, 64, 64), Argb(64, 64, 64, 64)}},
  };
  for (const Type& type : types) {
    for (PngColourChunk chunk : {PngColourChunk::kNone, PngColourChunk::kGamma,
                                 PngColourChunk::kSrgb, PngColourChunk::kIccProfile}) {
      SCOPED_TRACE(testing::Message() << "colour type " << type.colourType << ", chunk "
                                      << static_cast<int>(chunk));
      const kit::Surface pixels =
          Decoded(testsupport::WritePng16(3, 1, type.colourType, type.samples, chunk));
      // Stops here if the decode failed, since the empty surface has no row to read below.
      ASSERT_EQ(pixels.width, 3);
      for (int x = 0; x < 3; ++x) EXPECT_PIXEL_NEAR(pixels.Row(0)[x], type.expected[x], 1);
    }
  }
}

// A value of `bits` bits scaled to 0..255, rounded.
int Scaled(uint32_t value, int bits) {
  // Adding half of max before dividing rounds to nearest: a 5-bit 16 gives (16 * 255 + 15) / 31 =
  // 132. bits must be at least 1, or max is 0 and the division fails, and below 32 for the shift.
  const uint32_t max = (1u << bits) - 1;
  return static_cast<int>((value * 255 + max / 2) / max);
}

// Expects straight 8-bit channels. Adding 127 rounds to nearest: 200 at alpha 128 gives (25600 +
// 127) / 255 = 100. With zero alpha the whole word is 0, whatever the colour was.
uint32_t PremultipliedArgb(int a, int r, int g, int b) {
  auto scale = [a](int c) { return (c * a + 127) / 255; };
  return a == 0 ? 0 : Argb(a, scale(r), scale(g), scale(b));
}

// One file of the image table: its bytes and the pixels it holds, as premultiplied 0xAARRGGBB.
struct ImageRow {
  std::string name;
  std::vector<uint8_t> bytes;
  kit::Surface expected;
  int tolerance;
};

// The size is checked before the pixels, which also catches a refused file, as that decodes to an
// empty surface. The ASSERTs leave only this helper, so a caller looping over rows goes on to the
// next one; the trace names the row that failed.
void ExpectEveryPixel(const ImageRow& row) {
  SCOPED_TRACE(row.name);
  const kit::Surface pixels = Decoded(row.bytes);
  ASSERT_EQ(pixels.width, row.expected.width);
  ASSERT_EQ(pixels.height, row.expected.height);
  for (int y = 0; y < pixels.height; ++y)
    for (int x = 0; x < pixels.width; ++x)
      ASSERT_TRUE(Near(pixels.Row(y)[x], row.expected.Row(y)[x], row.tolerance))
          << x << "," << y << ": " << Hex(pixels.Row(y)[x]) << " expected "
          << Hex(row.expected.Row(y)[x]);
}

TEST_F(RenderImage, PngsOfEveryColourTypeAndDepthReadAsWritten) {
  // 7 x 3 pixels, so that rows of packed samples end inside a byte; each sample a level of its
  // own, alpha running from none to full.
  constexpr int kW = 7, kH = 3;
  // Limits the sum to what the depth can hold, so at depth 2 the pixel (1, 0) of channel 0 gives
  // 37 % 4 = 1. Depth 16 is treated as 8 here and widened when the sample is stored.
  auto level = [](int x, int y, int channel, int depth) {
    const uint32_t max = (1u << std::min(depth, 8)) - 1;
    return static_cast<uint32_t>(x * 37 + y * 71 + channel * 53) % (max + 1);
  };
  auto alphaAt = [](int x, int y) { return (x * 50 + y * 110) % 256; };
  struct Layout {
    int colourType, depth;
    bool transparency;
  };
  // The list holds 19 layouts, the colour type and depth pairs that PNG allows, with palettes both
  // with and without a transparency chunk. Four colour chunks each make 76 files.
  std::vector<Layout> layouts;
  for (int depth : {1, 2, 4, 8, 16}) layouts.push_back({0, depth, false});
  for (int depth : {8, 16}) layouts.push_back({2, depth, false});
  for (int depth : {1, 2, 4, 8})
    for (bool transparency : {false, true}) layouts.push_back({3, depth, transparency});
  for (int depth : {8, 16})
    layouts.push_back({4, depth, false}), layouts.push_back({6, depth, false});
  using testsupport::PngColourChunk;
  for (const Layout& layout : layouts) {
    testsupport::PngLayout png{kW, kH, layout.colourType, layout.depth, {}, layout.transparency};
    // The palette has exactly as many entries as the depth can address, so every sample names a
    // real one. Entry 1, for example, has alpha 110 and colour (29, 254, 7).
    if (layout.colourType == 3)
      for (int i = 0; i < (1 << layout.depth); ++i)
        png.palette.push_back(Argb((i * 97 + 13) % 256, i * 29 % 256, 255 - i, i * 7 % 256));
    std::vector<uint16_t> samples;
    kit::Surface expected(kW, kH);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        // A 16-bit sample of v * 257 is the 8-bit value v exactly.
        auto put = [&](uint32_t v) {
          samples.push_back(static_cast<uint16_t>(layout.depth == 16 ? v * 257 : v));
        };
        const int d = std::min(layout.depth, 8);
        // For a palette file this same number is used as the index, not as a shade.
        const uint32_t grey = level(x, y, 0, layout.depth);
        const int a = alphaAt(x, y);
        uint32_t& pixel = expected.Row(y)[x];
        switch (layout.colourType) {
          case 0:
            put(grey);
            pixel = Argb(255, Scaled(grey, d), Scaled(grey, d), Scaled(grey, d));
            break;
          case 3: {
            put(grey);
            const uint32_t c = png.palette[grey];
            // The palette's alpha values reach the file only through the transparency chunk;
            // without it every entry must read as opaque.
            pixel = PremultipliedArgb(layout.transparency ? A(c) : 255, R(c), G(c), B(c));
            break;
          }
          case 4:
            put(grey), put(a);
            // Types 4 and 6 occur only at depths 8 and 16, so the level is already on the 0..255
            // scale and needs no Scaled call, unlike the packed greys of type 0.
            pixel = PremultipliedArgb(a, grey, grey, grey);
            break;
          default: {
            // Depth 8 is passed whatever the layout says, because put does the widening for 16-bit
            // files. The channel number moves each colour by 53, so swapped channels do not
            // compare equal.
            const uint32_t r = level(x, y, 0, 8), g = level(x, y, 1, 8), b = level(x, y, 2, 8);
            put(r), put(g), put(b);
            if (layout.colourType == 6) put(a);
            pixel = PremultipliedArgb(layout.colourType == 6 ? a : 255, r, g, b);
          }
        }
      }
    }
    for (PngColourChunk chunk : {PngColourChunk::kNone, PngColourChunk::kGamma,
                                 PngColourChunk::kSrgb, PngColourChunk::kIccProfile}) {
      // Opaque files of up to 8 bits need no rounding that could go either way and must match
      // exactly. Premultiplying or narrowing 16-bit samples may differ by one level.
      const bool opaque = layout.colourType < 3 || (layout.colourType == 3 && !layout.transparency);
      ExpectEveryPixel(
          {testing::PrintToString(std::vector<int>{layout.colourType, layout.depth,
                                                   layout.transparency, static_cast<int>(chunk)}) +
               " (colour type, depth, tRNS, chunk)",
           testsupport::WritePng(png, samples, chunk), expected,
           opaque && layout.depth < 16 ? 0 : 1});
    }
  }
}

// Collects every file with its expected pixels in one list and compares them at the end. Palette
// files take their expectation from the palette, direct-colour files from the bit masks.
TEST_F(RenderImage, BmpsOfEveryDepthAndLayoutReadAsWritten) {
  constexpr int kW = 7, kH = 3;
  std::vector<uint32_t> palette;
  for (int i = 0; i < 256; ++i) palette.push_back(Argb(255, i, (i * 89) % 256, 255 - i));
  // Returns a function for the given depth whose indices stay below 1 << bits, so the narrow
  // depths use only the start of the 256-entry palette.
  auto index = [](int bits) {
    return [bits](int x, int y) { return (x * 5 + y * 3) % (1 << bits); };
  };
  auto fromPalette = [&](const std::function<int(int, int)>& pick) {
    return Pattern(kW, kH, [&](int x, int y) { return palette[pick(x, y)]; });
  };
  std::vector<ImageRow> rows;
  for (int bits : {1, 4, 8})
    rows.push_back({std::to_string(bits) + " bits",
                    WriteBmpIndexed(kW, kH, bits, palette, index(bits)), fromPalette(index(bits)),
                    0});
  // BMP rows normally run from the bottom up. This file stores them from the top, yet must show
  // the same picture as the bottom-up one, so the expectation is unchanged.
  rows.push_back({"8 bits from the top", WriteBmpIndexed(kW, kH, 8, palette, index(8), true),
                  fromPalette(index(8)), 0});
  for (int bits : {4, 8})
    rows.push_back({"run-length " + std::to_string(bits) + " bits",
                    testsupport::WriteBmpRle(kW, kH, bits, palette, index(bits)),
                    fromPalette(index(bits)), 0});
  // Direct colours: each field its own level; the raw value and what it shows come from the
  // masks, the file's own statement of its layout.
  struct Direct {
    const char* name;
    int bits;
    std::vector<uint32_t> masks;  // red, green, blue (and alpha); none for a plain file
    bool topDown;
  };
  const std::vector<uint32_t> rgb555 = {0x7C00, 0x03E0, 0x001F}, rgb565 = {0xF800, 0x07E0, 0x001F},
                              argb = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  const Direct directs[] = {
      {"16 bits plain (5-5-5)", 16, {}, false},
      {"16 bits by fields 5-5-5", 16, rgb555, false},
      {"16 bits by fields 5-6-5", 16, rgb565, false},
      {"16 bits 5-6-5 from the top", 16, rgb565, true},
      {"24 bits", 24, {}, false},
      {"24 bits from the top", 24, {}, true},
      {"32 bits plain", 32, {}, false},
      {"32 bits with alpha by fields", 32, argb, false},
      {"32 bits with alpha from the top", 32, argb, true},
  };
  for (const Direct& direct : directs) {
    // The fields as the pixels hold them: a plain file's are 5-5-5 or 8-8-8 without alpha.
    std::vector<uint32_t> fields = direct.masks;
    if (fields.empty())
      fields = direct.bits == 16 ? rgb555 : std::vector<uint32_t>{0xFF0000, 0xFF00, 0xFF};
    // A file without alpha gets a fourth mask of 0, which the helpers below read as no such field.
    fields.resize(4, 0);
    auto width = [](uint32_t mask) { return __builtin_popcount(mask); };
    // The guard is needed because __builtin_ctz has no defined result for 0, and the missing alpha
    // mask is 0.
    auto shift = [](uint32_t mask) { return mask ? __builtin_ctz(mask) : 0; };
    // Gives the raw level of one field, kept within the mask's width. Red at (1, 0) in 5-5-5 is
    // (37 + 9) % 32 = 14; raw shifts it into place, and shown scales it to 115. Both read this one
    // function, so the file and its expectation agree by construction.
    auto field = [&](int x, int y, int f) {
      const uint32_t mask = fields[f];
      if (mask == 0) return 0u;
      return static_cast<uint32_t>(x * 37 + y * 71 + f * 53 + (f == 3 ? 0 : 9)) %
             ((mask >> shift(mask)) + 1);
    };
    auto raw = [&](int x, int y) {
      uint32_t v = 0;
      for (int f = 0; f < 4; ++f) v |= field(x, y, f) << shift(fields[f]);
      // The unused top byte of a plain 32-bit pixel is not alpha.
      if (direct.bits == 32 && direct.masks.empty()) v |= static_cast<uint32_t>(x * 40) << 24;
      return v;
    };
    auto shown = [&](int x, int y) {
      auto level = [&](int f) { return Scaled(field(x, y, f), width(fields[f])); };
      // level(3) is called only when there is an alpha mask: a zero mask has width 0, which Scaled
      // would divide by.
      return PremultipliedArgb(fields[3] ? level(3) : 255, level(0), level(1), level(2));
    };
    // Opaque 24- and 32-bit files must match exactly. Fields of 5 or 6 bits are stretched to 8 and
    // alpha files are premultiplied, so those may differ by one level.
    rows.push_back(
        {direct.name,
         testsupport::WriteBmpDirect(kW, kH, direct.bits, direct.masks, direct.topDown, raw),
         Pattern(kW, kH, shown), direct.bits == 16 || fields[3] ? 1 : 0});
  }
  for (const ImageRow& row : rows) ExpectEveryPixel(row);
}

// Two comparisons are chained: the reference decode must lie within 12 levels of the source
// picture, then the kit must lie within one level of the reference. The first keeps a wrong
// reference from vouching for an equally wrong kit.
TEST_F(RenderImage, JpegsOfEachKindReadAsTheLibraryDecodesThem) {
  // A smooth 24 x 16 picture, so that the loss stays small beside the colours written.
  constexpr int kW = 24, kH = 16;
  // Over 24 x 16 pixels red runs from 40 to 178, green from 200 down to 80 and blue from 90 to
  // 204, so no channel wraps.
  auto colour = [](int x, int y) { return Argb(255, 40 + x * 6, 200 - y * 8, 90 + (x + y) * 3); };
  std::vector<uint8_t> rgb, grey, inks;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const uint32_t c = colour(x, y);
      for (int v : {R(c), G(c), B(c)})
        rgb.push_back(static_cast<uint8_t>(v)), inks.push_back(255 - v);
      // The inks are the complements of red, green and blue with no black, so red 40 becomes cyan
      // 215 and the CMYK files should show the same picture as the RGB ones.
      inks.push_back(0);
      grey.push_back(static_cast<uint8_t>(G(c)));
    }
  }
  const kit::Surface written = Pattern(kW, kH, colour);
  const kit::Surface writtenGrey = Pattern(kW, kH, [&](int x, int y) {
    // The grey files hold the green channel alone, so their expectation repeats green in all three
    // channels.
    const int g = G(colour(x, y));
    return Argb(255, g, g, g);
  });
  struct Kind {
    const char* name;
    std::vector<uint8_t> bytes;
    // Refers to one of the two surfaces above, which must outlive the table.
    const kit::Surface& written;
  };
  const Kind kinds[] = {
      {"RGB", testsupport::WriteJpeg(kW, kH, 3, rgb, false), written},
      {"RGB progressive", testsupport::WriteJpeg(kW, kH, 3, rgb, true), written},
      {"grey", testsupport::WriteJpeg(kW, kH, 1, grey, false), writtenGrey},
      {"grey progressive", testsupport::WriteJpeg(kW, kH, 1, grey, true), writtenGrey},
      {"CMYK", testsupport::WriteJpegCmyk(kW, kH, inks, false), written},
      {"YCCK", testsupport::WriteJpegCmyk(kW, kH, inks, true), written},
  };
  for (const Kind& kind : kinds) {
    const std::vector<uint32_t> reference = testsupport::JpegReferencePixels(kind.bytes);
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(kW * kH)) << kind.name;
    kit::Surface expected(kW, kH);
    expected.pixels = reference;
    // The library's decode is the reference; it must itself be near what was written.
    for (int i = 0; i < kW * kH; ++i)
      ASSERT_TRUE(Near(reference[i], kind.written.pixels[i], 12)) << kind.name << " at " << i;
    ExpectEveryPixel({kind.name, kind.bytes, expected, 1});
  }
}

// Checks plain run-length decoding at several widths first, then a hand-written code stream that
// jumps over pixels.
TEST_F(RenderImage, RunLengthBmpsReadAsTheirPixels) {
  std::vector<uint32_t> palette;
  for (int i = 0; i < 16; ++i) palette.push_back(Argb(255, i * 16, 255 - i * 8, i * 5));
  // Runs, stretches of single pixels, odd widths and a row of one index.
  auto index = [](int x, int y) { return y == 2 ? 7 : x < 5 ? 3 : (x * 7 + y * 3) % 16; };
  for (int bits : {8, 4}) {
    for (int width : {1, 2, 3, 13}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, " << width << " wide");
      const kit::Surface pixels =
          Decoded(testsupport::WriteBmpRle(width, 4, bits, palette, index));
      ASSERT_EQ(pixels.width, width);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < width; ++x)
          ASSERT_EQ(pixels.Row(y)[x], palette[index(x, y)]) << x << "," << y;
    }
  }
  // A move ahead leaves what it passes at the first entry.
  std::vector<uint8_t> moved = testsupport::WriteBmpRle(4, 1, 8, palette, [](int, int) { return 5; });
  const std::size_t codes = moved.size() - 4;  // one run and the image's end code
  moved.resize(codes);
  // The codes read: 0 2 2 0 moves two columns right and no row, 2 5 writes two pixels of entry 5,
  // and 0 1 ends the image. Columns 0 and 1 are therefore passed over, and columns 2 and 3 are
  // written.
  for (uint8_t b : {0, 2, 2, 0, 2, 5, 0, 1}) moved.push_back(b);
  const kit::Surface shifted = Decoded(moved);
  ASSERT_EQ(shifted.width, 4);
  EXPECT_EQ(shifted.Row(0)[0], palette[0]);
  EXPECT_EQ(shifted.Row(0)[2], palette[5]);
  EXPECT_EQ(shifted.Row(0)[3], palette[5]);
}

TEST_F(RenderImage, DamagedRunLengthBmpsAreRefused) {
  const std::vector<uint32_t> palette(4, Argb(255, 1, 2, 3));
  const std::vector<uint8_t> good =
      testsupport::WriteBmpRle(6, 3, 8, palette, [](int x, int) { return x % 4; });
  // The undamaged file must decode, so that the refusals below can only come from the codes, which
  // are all that is changed.
  ASSERT_EQ(Decoded(good).width, 6);
  // This comes to 70: 54 bytes of headers and four palette entries of 4 bytes each. The codes
  // start there.
  const std::size_t codesAt = good.size() - (good.size() - (54 + 16));
  struct Damage {
    const char* what;
    std::vector<uint8_t> codes;
  };
  // Each stream breaks one rule of a 6 x 3 image: a run of 7 or a stretch of 8 in a row of 6, a
  // move of 9 rows where there are 3, a stretch of 6 with only 2 bytes left, and an end after a
  // single row.
  const Damage damages[] = {
      {"a run past the width", {7, 1, 0, 1}},
      {"a stored stretch past the width", {0, 8, 1, 2, 3, 0, 1, 2, 3, 0, 0, 1}},
      {"a move past the height", {0, 2, 0, 9, 0, 1}},
      {"a stretch cut by the end of the file", {0, 6, 1, 2}},
      {"codes that end before the image", {6, 1, 0, 0}},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.what);
    std::vector<uint8_t> file(good.begin(), good.begin() + codesAt);
    file.insert(file.end(), damage.codes.begin(), damage.codes.end());
    EXPECT_EQ(kit::CreateImageFromFileImage(file.data(), file.size()), -1);
  }
}

TEST_F(RenderImage, CmykJpegsReadAsTheirColours) {
  // Four 8 x 8 blocks of inks (none, cyan, a dark red, grey by black alone).
  const uint8_t blocks[4][4] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 200, 160, 60}, {0, 0, 0, 128}};
  std::vector<uint8_t> inks;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 32; ++x)
      for (int i = 0; i < 4; ++i) inks.push_back(blocks[x / 8][i]);
  for (bool ycck : {false, true}) {
    SCOPED_TRACE(ycck ? "YCCK" : "CMYK");
    const kit::Surface pixels = Decoded(testsupport::WriteJpegCmyk(32, 8, inks, ycck));
    ASSERT_EQ(pixels.width, 32);
    for (int b = 0; b < 4; ++b) {
      // Black darkens what the ink leaves over. The third block gives red 255 * 195 / 255 = 195,
      // green 55 * 195 / 255 = 42 and blue 95 * 195 / 255 = 72.
      auto channel = [&](int ink) { return (255 - blocks[b][ink]) * (255 - blocks[b][3]) / 255; };
      // Samples the middle of each block, away from its neighbours' colours.
      EXPECT_PIXEL_NEAR(pixels.Row(4)[b * 8 + 4], Argb(255, channel(0), channel(1), channel(2)),
                        4);
    }
  }
}

TEST_F(RenderImage, UndecodableFilesAndMissingFilesGiveMinusOne) {
  kit::Surface pixels = Gradient(4, 4);
  std::string png = SavePng("good.png", pixels, false);
  std::ifstream in(png, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + bytes.size() / 2);
  WriteFile("truncated.png", truncated);
  WriteFile("text.png", {'h', 'e', 'l', 'l', 'o'});
  std::vector<uint8_t> bmp = WriteBmp24(pixels);
  // The width sits at byte 18, low byte first, so these bytes read as 2147483647 while the file
  // holds 4 x 4 pixels.
  bmp[18] = 0xFF, bmp[19] = 0xFF, bmp[20] = 0xFF, bmp[21] = 0x7F;  // absurd width
  WriteFile("huge.bmp", bmp);
  WriteFile("empty.png", {});
  for (const char* name : {"truncated.png", "text.png", "huge.bmp", "empty.png", "missing.png"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(kit::LoadImageFile(Path(name)), -1);
    EXPECT_EQ(kit::LoadBlendImage(Path(name)), -1);
  }
  EXPECT_EQ(kit::CreateImageFromFileImage(truncated.data(), truncated.size()), -1);
  EXPECT_EQ(kit::CreateImageFromFileImage(nullptr, 0), -1);
  // Failed loads must not leave a half-made image behind. SavePng has already deleted its own, so
  // the count of live images is back at zero.
  EXPECT_EQ(kit::GetImageSystemValue(), 0);
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Writes the lowest count bytes of value, highest first: 16384 in 4 bytes is 00 00 40 00. It
// overwrites in place and does not grow the vector, so at + count must not pass its end.
void PutBe(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value, int count) {
  for (int i = 0; i < count; ++i)
    bytes[at + i] = static_cast<uint8_t>(value >> (8 * (count - 1 - i)));
}

TEST_F(RenderImage, HeadersClaimingMoreThanTheirDataAreRefusedBeforeAllocating) {
  kit::Surface small = Gradient(2, 2);
  // PNG: the IHDR chunk (its CRC made again) claims 16384 x 16384, 1 GiB of pixels from a file
  // of less than 100 bytes.
  std::vector<uint8_t> png = ReadWhole(SavePng("small.png", small, false));
  // After the 8-byte signature and the chunk's length and type, the width is at byte 16 and the
  // height at 20. The checksum at 29 covers 17 bytes, the type and 13 of data; left stale, it
  // could get the file refused for the wrong reason.
  PutBe(png, 16, 16384, 4);
  PutBe(png, 20, 16384, 4);
  PutBe(png, 29, Crc32(png.data() + 12, 17), 4);
  // TIFF: the width and height entries of the first directory (entries 0 and 1).
  std::vector<uint8_t> tiff = WriteTiffRgb(small);
  std::size_t ifd = tiff[4] | (tiff[5] << 8) | (tiff[6] << 16);
  for (std::size_t entry : {0, 1}) {
    // A directory starts with a 2-byte count followed by 12-byte entries whose value begins at
    // byte 8. The bytes 00 40 00 00, low byte first, are 16384.
    std::size_t at = ifd + 2 + 12 * entry + 8;
    tiff[at] = 0, tiff[at + 1] = 0x40, tiff[at + 2] = 0, tiff[at + 3] = 0;
  }
  // JPEG: the frame header (FF C0: length, precision, height, width) of a 16 x 16 image made
  // progressive (FF C2) and far larger, so the library would keep every coefficient.
  int image = MakeImage(kit::Surface(16, 16, Argb(255, 10, 20, 30)), false);
  ASSERT_EQ(
      kit::SaveImageRegion(Path("small.jpg"), image, 0, 0, 16, 16, kit::ImageFileFormat::Jpeg, 90),
      0);
  kit::DeleteImage(image);
  std::vector<uint8_t> jpeg = ReadWhole(Path("small.jpg"));
  // The search starts after the two-byte start marker. Its bound leaves room for the size fields,
  // which sized writes at frame + 5 to frame + 8.
  std::size_t frame = 2;
  while (frame + 9 < jpeg.size() && !(jpeg[frame] == 0xFF && jpeg[frame + 1] == 0xC0)) ++frame;
  ASSERT_LT(frame + 9, jpeg.size());
  jpeg[frame + 1] = 0xC2;
  // Works on a copy, so the two JPEG cases differ only in their claimed side. Both sides fit the
  // header's two-byte fields.
  auto sized = [&](uint16_t side) {
    std::vector<uint8_t> bytes = jpeg;
    PutBe(bytes, frame + 5, side, 2);
    PutBe(bytes, frame + 7, side, 2);
    return bytes;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"huge.png", png},
      {"huge.tif", tiff},
      {"beyond-the-side-limit.jpg", sized(65500)},
      {"within-the-side-limit.jpg", sized(16000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(c.name, c.bytes);
    // Restarted after the file is written, so the largest allocation measured is that of the load
    // and not of the test's own preparation.
    datatest::ResetLargestAllocation();
    EXPECT_EQ(kit::LoadImageFile(Path(c.name)), -1);
    EXPECT_LE(datatest::LargestAllocation(), c.bytes.size() + datatest::kAllocationSlack);
    // The total is limited as well, since many modest allocations could each pass the check on the
    // largest one.
    EXPECT_LE(datatest::TotalAllocation(), 1024u * 1024);
  }
}

TEST_F(RenderImage, LoadsFindFilesWhateverTheirLetterCase) {
  // The name asked for below differs in both stem and extension, so on a case-sensitive file
  // system a plain open would miss it.
  SavePng("Face.PNG", Gradient(2, 2), false);
  EXPECT_NE(kit::LoadImageFile(Path("face.png")), -1);
}

// Serves one archive member from memory.
class OneMemberProvider : public kit::FileProvider {
 public:
  OneMemberProvider(std::string path, std::vector<uint8_t> bytes)
      : path_(std::move(path)), bytes_(std::move(bytes)) {}
  // The comparison is exact, so the caller must ask with the same letter case and slashes as the
  // stored path. Other paths give null here and -1 from SizeOf.
  std::unique_ptr<kit::FileStream> Open(const std::string& path) override {
    return path == path_ ? kit::MakeMemoryStream(bytes_) : nullptr;
  }
  int64_t SizeOf(const std::string& path) override {
    return path == path_ ? static_cast<int64_t>(bytes_.size()) : -1;
  }
  bool ListFolder(const std::string&, std::vector<kit::FolderEntry>&) override { return false; }

 private:
  std::string path_;
  std::vector<uint8_t> bytes_;
};

TEST_F(RenderImage, ArchiveMembersLoadThroughTheFileLayer) {
  kit::Surface pixels = Gradient(3, 3);
  OneMemberProvider provider("Data/Picture/member.bmp", WriteBmp24(pixels));
  kit::SetFileProvider(&provider);
  kit::SetArchiveAccessEnabled(true);
  // The path is asked for with backslashes while the provider knows it with forward slashes, so
  // the load succeeds only if the file layer converts them first.
  int image = kit::LoadImageFile("Data\\Picture\\member.bmp");
  // Access is switched off and the provider removed before the first ASSERT. An early return would
  // otherwise leave the kit pointing at a local object that is gone.
  kit::SetArchiveAccessEnabled(false);
  kit::SetFileProvider(nullptr);
  ASSERT_NE(image, -1);
  EXPECT_EQ(ReadTarget(image).pixels, pixels.pixels);
}

TEST_F(RenderImage, SubImagesSharePixelsAndFollowAReload) {
  std::string first = SavePng("first.png", Gradient(4, 4), false);
  std::string second = SavePng("second.png", kit::Surface(4, 4, Argb(255, 9, 8, 7)), false);
  int parent = kit::LoadImageFile(first);
  ASSERT_NE(parent, -1);
  // The sub-image starts at (1, 2) of the parent, so its corner shows the gradient there, (40, 80,
  // 100).
  int sub = kit::CreateSubImage(1, 2, 2, 2, parent);
  ASSERT_NE(sub, -1);
  int w = 0, h = 0;
  kit::GetImageSize(sub, &w, &h);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(PixelAt(sub, 0, 0), Argb(255, 40, 80, 100));
  // A sub-image of a sub-image is placed relative to its own parent.
  int inner = kit::CreateSubImage(1, 1, 1, 1, sub);
  EXPECT_EQ(PixelAt(inner, 0, 0), Argb(255, 80, 120, 100));

  // The parent keeps its handle and only its pixels change; sub and inner are not made again, so
  // they must look the new pixels up through shared storage.
  ASSERT_EQ(kit::ReloadImageFile(second, parent), 0);
  EXPECT_EQ(PixelAt(sub, 0, 0), Argb(255, 9, 8, 7));
  EXPECT_EQ(PixelAt(inner, 0, 0), Argb(255, 9, 8, 7));

  // Drawn, the sub-image shows the reloaded pixels too.
  kit::DrawImage(3, 3, sub, 0);
  kit::Surface screen = ReadTarget(kit::kBackBuffer);
  EXPECT_EQ(screen.Row(3)[3], Argb(255, 9, 8, 7));
  EXPECT_EQ(screen.Row(5)[5], 0xFF000000u);
  kit::Surface shot(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) shot.Row(y)[x] = screen.Row(y)[x];
  EXPECT_TRUE(MatchesGolden(shot, "sub_image_after_reload"));

  // Refilled from bytes in memory, the same holds.
  std::vector<uint8_t> bmp = WriteBmp24(kit::Surface(4, 4, Argb(255, 1, 2, 3)));
  ASSERT_EQ(kit::RecreateImageFromFileImage(bmp.data(), bmp.size(), parent), 0);
  EXPECT_EQ(PixelAt(inner, 0, 0), Argb(255, 1, 2, 3));
  // Puts the second picture back, so that the failed reload below has a known colour to preserve.
  ASSERT_EQ(kit::ReloadImageFile(second, parent), 0);

  // A failed reload keeps the old pixels.
  EXPECT_EQ(kit::ReloadImageFile(Path("missing.png"), parent), -1);
  EXPECT_EQ(PixelAt(sub, 0, 0), Argb(255, 9, 8, 7));
}

TEST_F(RenderImage, SubImageRectanglesMustLieInsideTheImage) {
  int parent = MakeImage(Gradient(4, 4), false);
  struct Case { int x, y, w, h; bool ok; };
  // The last case has a right edge of 1 + 2147483647, beyond a 32-bit int, so a bounds check that
  // simply added the two would overflow. {3, 0, 2, 1} passes the edge by a single column.
  for (Case c : {Case{0, 0, 4, 4, true}, Case{3, 3, 1, 1, true}, Case{3, 0, 2, 1, false},
                 Case{-1, 0, 1, 1, false}, Case{0, 0, 0, 1, false}, Case{0, 0, 1, -2, false},
                 Case{0, 4, 1, 1, false}, Case{1, 1, 2147483647, 1, false}}) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    EXPECT_EQ(kit::CreateSubImage(c.x, c.y, c.w, c.h, parent) != -1, c.ok);
  }
  EXPECT_EQ(kit::CreateSubImage(0, 0, 1, 1, -1), -1);
}

TEST_F(RenderImage, DeletingAParentLeavesItsSubImagesWhole) {
  int parent = MakeImage(Gradient(4, 4), false);
  int sub = kit::CreateSubImage(2, 2, 2, 2, parent);
  // A sub-image counts as an image of its own, so there are two; deleting the parent takes away
  // just one.
  EXPECT_EQ(kit::GetImageSystemValue(), 2);
  EXPECT_EQ(kit::DeleteImage(parent), 0);
  EXPECT_EQ(kit::GetImageSystemValue(), 1);
  // Pixel (1, 1) of the sub-image was (3, 3) of the parent, hence (120, 120, 100). The shared
  // pixels must last until the last image using them is gone.
  EXPECT_EQ(PixelAt(sub, 1, 1), Argb(255, 120, 120, 100));
  EXPECT_EQ(kit::DrawImage(0, 0, sub, 0), 0);
}

TEST_F(RenderImage, HandlesAreNeverReusedAndStaleDeletesDoNothing) {
  int a = MakeImage(Gradient(2, 2), false);
  EXPECT_EQ(kit::DeleteImage(a), 0);
  // Made right after the deletion, when a freed number would be the likeliest to return. Had b
  // received it, the stale calls below would act on a living image.
  int b = MakeImage(Gradient(2, 2), false);
  EXPECT_NE(a, b);
  for (int stale : {a, 0, -1, 12345}) {
    EXPECT_EQ(kit::DeleteImage(stale), -1);
    EXPECT_EQ(kit::DrawImage(0, 0, stale, 1), -1);
    EXPECT_EQ(kit::GetImageSize(stale, nullptr, nullptr), -1);
  }
  // b must still be the one live image after all the stale calls. The general close call then has
  // to release it just as DeleteImage would.
  EXPECT_EQ(kit::GetImageSystemValue(), 1);
  EXPECT_TRUE(kit::CloseKitHandle(b));
  EXPECT_EQ(kit::GetImageSystemValue(), 0);
}

TEST_F(RenderImage, DeleteAllImagesReturnsDrawingToTheBackBuffer) {
  int target = kit::CreateRenderTarget(4, 4, 0);
  // The image about to be deleted is the current target, so the kit has to let go of it and fall
  // back to the back buffer.
  kit::SetDrawTargetImage(target);
  kit::DeleteAllImages();
  EXPECT_EQ(kit::GetImageSystemValue(), 0);
  EXPECT_EQ(kit::GetDrawTarget(), kit::kBackBuffer);
  EXPECT_EQ(kit::SetDrawTargetImage(target), -1);
}

TEST_F(RenderImage, RenderTargetsStartTransparentOrOpaqueBlack) {
  // The last argument selects the start: 1 gives pixels of 0, which is transparent, and 0 gives
  // black with full alpha.
  int clear = kit::CreateRenderTarget(3, 3, 1);
  int opaque = kit::CreateRenderTarget(3, 3, 0);
  EXPECT_EQ(PixelAt(clear, 1, 1), 0u);
  EXPECT_EQ(PixelAt(opaque, 1, 1), 0xFF000000u);
  for (int size : {0, -5}) {
    EXPECT_EQ(kit::CreateRenderTarget(size, 3, 1), -1);
    EXPECT_EQ(kit::CreateBlankImage(3, size, 0), -1);
    EXPECT_EQ(kit::CreateSoftImage(size, size), -1);
  }
}

TEST_F(RenderImage, CopiesReadTheCurrentDrawTargetClippedToBoth) {
  // Later drawing and copying goes to this canvas and not to the back buffer, until the target is
  // switched back further down.
  int source = Canvas(6, 6, Argb(255, 10, 20, 30));
  kit::DrawRectangle(2, 2, 4, 4, kit::MakeColorCode(200, 0, 0), 1);
  int copy = kit::CreateBlankImage(3, 3, 0);
  // A rectangle that hangs off the top-left corner: the copy lands shifted into the image.
  ASSERT_EQ(kit::CopyScreenToImage(1, 1, 4, 4, copy, 1), 0);
  EXPECT_EQ(PixelAt(copy, 0, 0), Argb(255, 10, 20, 30));
  EXPECT_EQ(PixelAt(copy, 1, 1), Argb(255, 200, 0, 0));
  // Of this rectangle only source pixel (0, 0) exists, and it keeps its offset of 2, so it lands
  // on (2, 2) of the copy. That pixel was red after the first copy, so the change is visible.
  EXPECT_EQ(kit::CopyScreenToImage(-2, -2, 1, 1, copy, 1), 0);
  EXPECT_EQ(PixelAt(copy, 2, 2), Argb(255, 10, 20, 30));
  EXPECT_EQ(kit::CopyScreenToImage(3, 3, 3, 5, copy, 1), -1);
  EXPECT_EQ(kit::CopyScreenToImage(0, 0, 2, 2, 999, 1), -1);

  int soft = kit::CreateSoftImage(6, 6);
  ASSERT_EQ(kit::CopyScreenToSoftImage(0, 0, 6, 6, soft), 0);
  // The canvas stops being the draw target before it is deleted. The soft image must hold pixels
  // of its own, as it is turned into an image only after its source is gone.
  kit::SetDrawTargetImage(kit::kBackBuffer);
  kit::DeleteImage(source);
  int remade = kit::CreateImageFromSoftImage(soft);
  ASSERT_NE(remade, -1);
  EXPECT_EQ(PixelAt(remade, 3, 3), Argb(255, 200, 0, 0));
  EXPECT_EQ(kit::ReleaseSoftImage(soft), 0);
  EXPECT_EQ(kit::ReleaseSoftImage(soft), -1);
  EXPECT_EQ(kit::CreateImageFromSoftImage(soft), -1);
}

TEST_F(RenderImage, DrawCopySaveAndLoadRoundTrip) {
  int picture = MakeImage(Gradient(6, 5), false);
  kit::DrawImage(4, 4, picture, 0);
  kit::SetBlendMode(1, 128);
  kit::DrawRectangle(0, 0, 16, 16, kit::MakeColorCode(0, 0, 255), 1);
  // Blending is set back to plain drawing, so the half-strength blue affects only the rectangle
  // above.
  kit::SetBlendMode(0, 255);
  int shot = kit::CreateRenderTarget(32, 32, 0);
  ASSERT_EQ(kit::CopyScreenToImage(0, 0, 32, 32, shot, 1), 0);
  std::string path = Path("shot.png");
  ASSERT_EQ(kit::SaveImageRegion(path, shot, 0, 0, 32, 32, kit::ImageFileFormat::Png, 6), 0);
  int loaded = kit::LoadImageFile(path);
  ASSERT_NE(loaded, -1);
  // Back buffer, copied image, saved file and loaded image must all agree exactly, including the
  // blended area, as PNG loses nothing.
  kit::Surface a = ReadTarget(kit::kBackBuffer), b = ReadTarget(loaded);
  EXPECT_EQ(a.pixels, b.pixels);
  // Saving the screen directly gives the same file content.
  ASSERT_EQ(kit::SaveScreenRegion(0, 0, 32, 32, Path("screen.png"), kit::ImageFileFormat::Png, 6), 0);
  EXPECT_EQ(ReadTarget(kit::LoadImageFile(Path("screen.png"))).pixels, a.pixels);
  // Nothing to save: an empty region or a folder that does not exist.
  EXPECT_EQ(kit::SaveImageRegion(Path("none.png"), shot, 5, 5, 5, 9, kit::ImageFileFormat::Png, 6), -1);
  EXPECT_EQ(kit::SaveImageRegion(Path("no/such/folder.png"), shot, 0, 0, 4, 4,
                                 kit::ImageFileFormat::Png, 6), -1);
}

TEST_F(RenderImage, ImageFilesAreReplacedWholeOrNotAtAll) {
  auto bytesOf = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // Noisy pixels compress badly, so the full picture takes far more than the 64 bytes allowed
  // below and its write is sure to be cut off.
  int noise = MakeImage(Pattern(32, 32, [](int x, int y) {
    return Argb(255, (x * 97 + y * 31) & 255, (x * y * 13) & 255, (x + y * 57) & 255);
  }), false);
  const std::string path = Path("shot.png");
  ASSERT_EQ(kit::SaveImageRegion(path, noise, 0, 0, 2, 2, kit::ImageFileFormat::Png, 6), 0);
  const std::string old = bytesOf(path);
  // A link planted where a fixed temporary name would be is not followed.
  WriteFile("victim.txt", {'k', 'e', 'e', 'p'});
  std::filesystem::create_symlink(Path("victim.txt"), path + ".part");
  // A write that fails half way (the file-size limit) keeps the old file and leaves nothing.
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  // By default SIGXFSZ ends the process when the size limit is hit. Ignored, the write simply
  // fails with an error that the save can report.
  void (*savedHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered; the hard limit stays, so the process may raise it again
  // afterwards.
  small.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &small);
  // The result is kept and checked only after limit and signal handler are restored, so no test
  // output is written while files are limited to 64 bytes.
  const int failed = kit::SaveImageRegion(path, noise, 0, 0, 32, 32, kit::ImageFileFormat::Png, 0);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, savedHandler);
  EXPECT_EQ(failed, -1);
  EXPECT_EQ(bytesOf(path), old);
  // The same save without the limit must succeed, which shows that the limit alone caused the
  // failure, and must replace the small picture completely.
  ASSERT_EQ(kit::SaveImageRegion(path, noise, 0, 0, 32, 32, kit::ImageFileFormat::Png, 0), 0);
  EXPECT_EQ(ReadTarget(kit::LoadImageFile(path)).pixels, ReadTarget(noise).pixels);
  EXPECT_EQ(bytesOf(Path("victim.txt")), "keep");
  // Counts what is left in the folder; a temporary file left by either save would make it four.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 3);  // the picture, the victim and the link
}

TEST_F(RenderImage, BlendImagesAreGrey) {
  kit::Surface pixels(1, 1, Argb(255, 255, 0, 0));
  int grey = kit::LoadBlendImage(SavePng("red.png", pixels, false));
  ASSERT_NE(grey, -1);
  // (77 x 255) / 256 = 76 in every channel.
  EXPECT_EQ(PixelAt(grey, 0, 0), Argb(255, 76, 76, 76));
}

}  // namespace

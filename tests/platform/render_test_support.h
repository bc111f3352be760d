// Helpers of the renderer tests: a fixture that resets the draw state, pixel builders, small
// BMP and TIFF writers, the golden-image check, and the ways of sampling and blending this
// processor has, each of which a test can make the renderer's choice.
//
// Golden images live in tests/golden/<name>.png. A check passes when every channel of every
// pixel is within kGoldenTolerance of the golden image. Run a test with KUVO_UPDATE_GOLDEN=1 to
// (re)write its golden images instead of checking them; review the pictures before keeping them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/draw.h"
#include "platform/image.h"
#include "platform/mask.h"
#include "platform/render_core.h"
#include "platform/surface.h"
#include "tests/support/image_file_writer.h"

namespace rendertest {

// Per channel, in 0..255 steps: absorbs the rounding of saving and reloading un-premultiplied
// colours, nothing more.
constexpr int kGoldenTolerance = 2;

inline uint32_t Argb(int a, int r, int g, int b) {
  return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) |
         (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
}
inline int A(uint32_t p) { return static_cast<int>(p >> 24); }
inline int R(uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
inline int G(uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
inline int B(uint32_t p) { return static_cast<int>(p & 0xFF); }

// True when two pixels differ by at most `tolerance` in every channel.
inline bool Near(uint32_t a, uint32_t b, int tolerance = 1) {
  for (int shift = 0; shift < 32; shift += 8) {
    int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

inline std::string Hex(uint32_t p) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", p);
  return text;
}

#define EXPECT_PIXEL_NEAR(actual, expected, tolerance)                                 \
  EXPECT_TRUE(::rendertest::Near((actual), (expected), (tolerance)))                   \
      << "pixel " << ::rendertest::Hex(actual) << " expected " << ::rendertest::Hex(expected)

// A block of pixels made by a function of (x, y).
inline kit::Surface Pattern(int width, int height,
                            const std::function<uint32_t(int, int)>& pixel) {
  kit::Surface surface(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) surface.Row(y)[x] = pixel(x, y);
  }
  return surface;
}

inline int MakeImage(const kit::Surface& pixels, bool alpha) {
  return kit::CreateImageFromPixels(pixels, alpha);
}

// The pixels of a draw target (-2 the back buffer).
inline kit::Surface ReadTarget(int target) {
  if (target == kit::kBackBuffer) return kit::BackBuffer();
  kit::Surface out;
  kit::ReadImagePixels(target, out);
  return out;
}

inline uint32_t PixelAt(int target, int x, int y) {
  kit::Surface s = ReadTarget(target);
  return s.Contains(x, y) ? s.Row(y)[x] : 0xDEADBEEFu;
}

inline std::string SourcePath(const std::string& relative) {
  return std::string(KUVO_SOURCE_DIR) + "/" + relative;
}

// Compares pixels with tests/golden/<name>.png (or rewrites it under KUVO_UPDATE_GOLDEN=1).
inline ::testing::AssertionResult MatchesGolden(const kit::Surface& pixels, const std::string& name,
                                                bool withAlpha = false) {
  std::string path = SourcePath("tests/golden/" + name + ".png");
  const char* update = std::getenv("KUVO_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    int image = kit::CreateImageFromPixels(pixels, withAlpha);
    int saved = kit::SaveImageRegion(path, image, 0, 0, pixels.width, pixels.height,
                                     kit::ImageFileFormat::Png, 9);
    kit::DeleteImage(image);
    if (saved != 0) return ::testing::AssertionFailure() << "cannot write " << path;
    return ::testing::AssertionSuccess();
  }
  int golden = kit::LoadImageFile(path);
  if (golden == -1) {
    return ::testing::AssertionFailure()
           << "no golden image " << path << " (run with KUVO_UPDATE_GOLDEN=1 to create it)";
  }
  kit::Surface expected;
  kit::ReadImagePixels(golden, expected);
  kit::DeleteImage(golden);
  if (expected.width != pixels.width || expected.height != pixels.height) {
    return ::testing::AssertionFailure() << name << ": size " << pixels.width << "x"
                                         << pixels.height << ", golden " << expected.width << "x"
                                         << expected.height;
  }
  int bad = 0;
  std::string first;
  for (int y = 0; y < pixels.height; ++y) {
    for (int x = 0; x < pixels.width; ++x) {
      uint32_t a = pixels.Row(y)[x], e = expected.Row(y)[x];
      if (!withAlpha) {
        a |= 0xFF000000u;
        e |= 0xFF000000u;
      }
      if (!Near(a, e, kGoldenTolerance)) {
        if (bad++ == 0) {
          char text[64];
          std::snprintf(text, sizeof text, "(%d, %d) is %08X, golden %08X", x, y, a, e);
          first = text;
        }
      }
    }
  }
  if (bad) return ::testing::AssertionFailure() << name << ": " << bad << " pixels differ, first " << first;
  return ::testing::AssertionSuccess();
}

// Resets the draw state and gives a fresh opaque black back buffer.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::DeleteAllImages();
    kit::SetDrawTargetImage(kit::kBackBuffer);
    kit::SetBlendMode(0, 255);
    kit::SetDrawColourScale(255, 255, 255);
    kit::SetSampleFilter(0);
    kit::SetMaskEnabled(0);
    kit::RemoveMaskLayer();
    kit::DeleteAllMasks();
    kit::BackBuffer().Resize(32, 32, 0xFF000000u);
  }
  void TearDown() override {
    kit::SetMaskEnabled(0);
    kit::RemoveMaskLayer();
    kit::DeleteAllImages();
  }
  // A render target of the given size filled with an opaque colour, made the draw target.
  int Canvas(int width, int height, uint32_t fill) {
    int target = MakeImage(kit::Surface(width, height, fill), false);
    kit::SetDrawTargetImage(target);
    return target;
  }
};

// ---- Fixture file writers ----

inline void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// An uncompressed 24-bit BMP (bottom-up) of opaque pixels.
inline std::vector<uint8_t> WriteBmp24(const kit::Surface& pixels) {
  std::size_t rowBytes = (static_cast<std::size_t>(pixels.width) * 3 + 3) & ~std::size_t(3);
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  PutLe(out, static_cast<uint32_t>(54 + rowBytes * pixels.height), 4);
  PutLe(out, 0, 4);
  PutLe(out, 54, 4);
  PutLe(out, 40, 4);
  PutLe(out, static_cast<uint32_t>(pixels.width), 4);
  PutLe(out, static_cast<uint32_t>(pixels.height), 4);
  PutLe(out, 1, 2);
  PutLe(out, 24, 2);
  for (int i = 0; i < 6; ++i) PutLe(out, 0, 4);
  for (int y = pixels.height - 1; y >= 0; --y) {
    std::size_t start = out.size();
    for (int x = 0; x < pixels.width; ++x) {
      uint32_t p = pixels.Row(y)[x];
      out.push_back(static_cast<uint8_t>(B(p)));
      out.push_back(static_cast<uint8_t>(G(p)));
      out.push_back(static_cast<uint8_t>(R(p)));
    }
    while (out.size() - start < rowBytes) out.push_back(0);
  }
  return out;
}

// An uncompressed BMP with a palette (1, 4 or 8 bits per pixel): pixel (x, y) is palette entry
// index(x, y). Rows run from the bottom, or from the top when topDown is set.
inline std::vector<uint8_t> WriteBmpIndexed(int width, int height, int bits,
                                            const std::vector<uint32_t>& palette,
                                            const std::function<int(int, int)>& index,
                                            bool topDown = false) {
  std::size_t rowBytes = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  std::vector<uint8_t> pixels;
  for (int line = 0; line < height; ++line) {
    const int y = topDown ? line : height - 1 - line;
    std::vector<uint8_t> row(rowBytes, 0);
    for (int x = 0; x < width; ++x) {
      std::size_t bit = static_cast<std::size_t>(x) * bits;
      row[bit / 8] |= static_cast<uint8_t>(index(x, y) << (8 - bits - bit % 8));
    }
    pixels.insert(pixels.end(), row.begin(), row.end());
  }
  return testsupport::PalettedBmp(width, topDown ? -height : height, bits, 0, palette, pixels);
}

// An uncompressed little-endian RGB TIFF, one strip, of opaque pixels.
inline std::vector<uint8_t> WriteTiffRgb(const kit::Surface& pixels) {
  std::vector<uint8_t> out = {'I', 'I', 42, 0};
  uint32_t dataSize = static_cast<uint32_t>(pixels.width * pixels.height * 3);
  uint32_t bitsAt = 8 + dataSize;  // three shorts of bits per sample after the strip
  uint32_t ifdAt = bitsAt + 6;
  PutLe(out, ifdAt, 4);
  for (int y = 0; y < pixels.height; ++y) {
    for (int x = 0; x < pixels.width; ++x) {
      uint32_t p = pixels.Row(y)[x];
      out.push_back(static_cast<uint8_t>(R(p)));
      out.push_back(static_cast<uint8_t>(G(p)));
      out.push_back(static_cast<uint8_t>(B(p)));
    }
  }
  PutLe(out, 8, 2);
  PutLe(out, 8, 2);
  PutLe(out, 8, 2);
  struct Entry { uint16_t tag, type; uint32_t count, value; };
  std::vector<Entry> entries = {
      {256, 4, 1, static_cast<uint32_t>(pixels.width)},   // width
      {257, 4, 1, static_cast<uint32_t>(pixels.height)},  // height
      {258, 3, 3, bitsAt},                                 // bits per sample
      {259, 3, 1, 1},                                      // no compression
      {262, 3, 1, 2},                                      // RGB
      {273, 4, 1, 8},                                      // strip offset
      {277, 3, 1, 3},                                      // samples per pixel
      {278, 4, 1, static_cast<uint32_t>(pixels.height)},  // rows per strip
      {279, 4, 1, dataSize},                               // strip byte count
      {284, 3, 1, 1},                                      // contiguous
  };
  PutLe(out, static_cast<uint32_t>(entries.size()), 2);
  for (const Entry& e : entries) {
    PutLe(out, e.tag, 2);
    PutLe(out, e.type, 2);
    PutLe(out, e.count, 4);
    PutLe(out, e.value, 4);
  }
  PutLe(out, 0, 4);
  return out;
}

// The ways of sampling and blending this processor has: every choice of samplers, each with
// and without the wide blend where there is one.
struct Way {
  kit::render::SamplerChoice samplers;
  bool wide = false;
};

inline const kit::render::SampleReads kAllReads[] = {
    kit::render::SampleReads::Plain, kit::render::SampleReads::PlainAvx2,
    kit::render::SampleReads::Gathers, kit::render::SampleReads::PlainAvx512};

inline const char* ReadsName(kit::render::SampleReads reads) {
  switch (reads) {
    case kit::render::SampleReads::Plain: return "plain";
    case kit::render::SampleReads::PlainAvx2: return "pairs (AVX2)";
    case kit::render::SampleReads::Gathers: return "gathers (AVX2)";
    case kit::render::SampleReads::PlainAvx512: return "pairs (AVX-512)";
  }
  return "?";
}

inline std::vector<Way> WaysHere() {
  std::vector<Way> ways;
  for (kit::render::SampleReads turn : kAllReads) {
    for (kit::render::SampleReads stretch : kAllReads) {
      if (!kit::render::HasSampleReads(stretch) || !kit::render::HasSampleReads(turn)) continue;
      for (bool byPixman : {true, false}) {
        for (bool wide : {false, true}) {
          if (wide && !kit::render::HasWideBlend()) continue;
          ways.push_back({{byPixman, stretch, turn}, wide});
        }
      }
    }
  }
  return ways;
}

inline std::string Named(const Way& way) {
  return std::string("stretch by ") +
         (way.samplers.stretchByPixman ? "pixman" : ReadsName(way.samplers.stretchReads)) +
         ", turns by " + ReadsName(way.samplers.turnReads) +
         (way.wide ? ", wide blend" : "");
}

// Says on the test's output and in its record which reads were checked and which this
// processor lacks, so a run on a host without AVX2 or AVX-512 says what it left out.
inline void ReportReadsChecked() {
  std::string checked, missing;
  for (kit::render::SampleReads reads : kAllReads) {
    std::string& list = kit::render::HasSampleReads(reads) ? checked : missing;
    list += (list.empty() ? "" : ", ") + std::string(ReadsName(reads));
  }
  if (!kit::render::HasWideBlend()) {
    missing += (missing.empty() ? "" : ", ") + std::string("wide blend (AVX-512)");
  }
  if (missing.empty()) missing = "none";
  std::printf("[   ways   ] reads checked: %s; not on this processor: %s\n", checked.c_str(),
              missing.c_str());
  testing::Test::RecordProperty("reads_checked", checked);
  testing::Test::RecordProperty("reads_not_here", missing);
}

// Makes a way the renderer's choice for the rest of a scope, and the measured one after.
class WayTaken {
 public:
  explicit WayTaken(const Way& way)
      : samplers_(kit::render::Samplers()), wide_(kit::render::WideBlend()) {
    EXPECT_TRUE(kit::render::UseSamplers(way.samplers));
    EXPECT_TRUE(kit::render::UseWideBlend(way.wide));
  }
  ~WayTaken() {
    kit::render::UseSamplers(samplers_);
    kit::render::UseWideBlend(wide_);
  }

 private:
  kit::render::SamplerChoice samplers_;
  bool wide_;
};

}  // namespace rendertest

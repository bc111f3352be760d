#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/draw.h"
#include "platform/image.h"
#include "platform/render_core.h"
#include "tests/platform/render_test_support.h"
#include "tests/support/test_paths.h"

namespace {

using namespace rendertest;

class RenderDraw : public RenderTest {};

// Straight arithmetic of the documented blend formulas, per channel (0..255), for the checks
// below; d is the target, s the premultiplied source already weighted by the opacity.
double Mul(double a, double b) { return a * b / 255.0; }

uint32_t Expected(int mode, uint32_t d, uint32_t s) {
  auto channel = [&](int shift) {
    double dc = (d >> shift) & 0xFF, sc = (s >> shift) & 0xFF, sa = s >> 24;
    bool isAlpha = shift == 24;
    double v;
    switch (mode) {
      case 2: v = std::min(255.0, dc + sc); break;
      case 3: v = isAlpha ? dc : std::max(0.0, dc - sc); break;
      case 10: v = sc + dc - Mul(sc, dc); break;
      case 4:  // the source arrives read as opaque, so sa is the opacity
      case 11: v = isAlpha ? dc : Mul(dc, 255 - sa + sc); break;
      default: v = sc + Mul(dc, 255 - sa); break;
    }
    return static_cast<uint32_t>(std::lround(v)) << shift;
  };
  return channel(24) | channel(16) | channel(8) | channel(0);
}

uint32_t Weighted(uint32_t s, int factor) {
  auto c = [&](int shift) {
    return static_cast<uint32_t>(std::lround(Mul((s >> shift) & 0xFF, factor))) << shift;
  };
  return c(24) | c(16) | c(8) | c(0);
}

TEST_F(RenderDraw, BlendModesFollowTheirFormulas) {
  const uint32_t background = Argb(255, 200, 100, 50);
  const uint32_t half = Argb(128, 30, 90, 120);     // premultiplied (60, 180, 240) at alpha 128
  const uint32_t solid = Argb(255, 60, 180, 240);
  int image = MakeImage(Pattern(8, 4, [&](int x, int) { return x < 4 ? half : solid; }), true);
  struct Row { int mode; int transparent; };
  const Row rows[] = {{0, 1}, {0, 0}, {1, 1}, {2, 1}, {3, 1}, {10, 1}, {11, 1}, {4, 1}};
  const int count = 8;
  const int parameter = 192;
  int canvas = Canvas(8, 4 * count, background);
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(kit::SetBlendMode(rows[i].mode, parameter), 0);
    ASSERT_EQ(kit::DrawImage(0, 4 * i, image, rows[i].transparent), 0);
  }
  kit::Surface result = ReadTarget(canvas);
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(testing::Message() << "mode " << rows[i].mode << " flag " << rows[i].transparent);
    int factor = rows[i].mode == 0 ? 255 : parameter;  // mode 0 ignores its parameter
    bool opaque = !rows[i].transparent || rows[i].mode == 4;
    uint32_t s = opaque ? (half | 0xFF000000u) : half;
    EXPECT_PIXEL_NEAR(result.Row(4 * i + 1)[1], Expected(rows[i].mode, background, Weighted(s, factor)), 1);
    EXPECT_PIXEL_NEAR(result.Row(4 * i + 2)[6], Expected(rows[i].mode, background, Weighted(solid, factor)), 1);
  }
  // Two worked values: additive (200, 100, 50) + 0.75 (60, 180, 240) saturates, subtractive
  // floors at zero.
  EXPECT_PIXEL_NEAR(result.Row(3 * 4)[6], Argb(255, 245, 235, 230), 1);
  EXPECT_PIXEL_NEAR(result.Row(4 * 4)[6], Argb(255, 155, 0, 0), 1);
  EXPECT_TRUE(MatchesGolden(result, "blend_modes"));
}

TEST_F(RenderDraw, BlendParameterIsClampedAndUnknownModesRefused) {
  int canvas = Canvas(2, 1, Argb(255, 0, 0, 0));
  int mode = 0, parameter = 0;
  kit::SetBlendMode(1, 999);
  kit::GetBlendMode(&mode, &parameter);
  EXPECT_EQ(parameter, 255);
  kit::SetBlendMode(2, -40);
  kit::GetBlendMode(&mode, &parameter);
  EXPECT_EQ(parameter, 0);
  EXPECT_EQ(kit::SetBlendMode(5, 255), -1);
  kit::GetBlendMode(&mode, &parameter);
  EXPECT_EQ(mode, 2);
  // Additive at parameter 0 leaves the target as it was.
  kit::DrawRectangle(0, 0, 2, 1, kit::MakeColorCode(255, 255, 255), 1);
  EXPECT_EQ(PixelAt(canvas, 0, 0), Argb(255, 0, 0, 0));
}

TEST_F(RenderDraw, ColourScaleMultipliesImagesAndShapes) {
  int image = MakeImage(kit::Surface(4, 4, Argb(255, 60, 180, 240)), false);
  int canvas = Canvas(8, 4, Argb(255, 0, 0, 0));
  kit::SetDrawColourScale(255, 128, -20);  // the last clamps to 0
  kit::DrawImage(0, 0, image, 1);
  kit::SetDrawColourScale(10, 20, 300);
  kit::SetBlendMode(1, 255);
  kit::DrawRectangle(4, 0, 8, 4, kit::MakeColorCode(255, 255, 255), 1);
  kit::Surface result = ReadTarget(canvas);
  EXPECT_PIXEL_NEAR(result.Row(1)[1], Argb(255, 60, 90, 0), 1);
  EXPECT_PIXEL_NEAR(result.Row(1)[5], Argb(255, 10, 20, 255), 0);
  EXPECT_TRUE(MatchesGolden(result, "colour_scale"));
}

kit::Surface FourColours() {
  return Pattern(2, 2, [](int x, int y) {
    static const uint32_t c[4] = {Argb(255, 255, 0, 0), Argb(255, 0, 255, 0),
                                  Argb(255, 0, 0, 255), Argb(255, 255, 255, 255)};
    return c[y * 2 + x];
  });
}

TEST_F(RenderDraw, NearestStretchRepeatsSourcePixels) {
  int image = MakeImage(FourColours(), false);
  int canvas = Canvas(10, 10, Argb(255, 0, 0, 0));
  ASSERT_EQ(kit::DrawImageStretched(1, 1, 9, 9, image, 0), 0);
  kit::Surface result = ReadTarget(canvas);
  EXPECT_EQ(result.Row(4)[4], Argb(255, 255, 0, 0));
  EXPECT_EQ(result.Row(4)[5], Argb(255, 0, 255, 0));
  EXPECT_EQ(result.Row(8)[1], Argb(255, 0, 0, 255));
  EXPECT_EQ(result.Row(5)[8], Argb(255, 255, 255, 255));
  EXPECT_EQ(result.Row(0)[0], Argb(255, 0, 0, 0));
  EXPECT_EQ(result.Row(9)[9], Argb(255, 0, 0, 0));
  EXPECT_TRUE(MatchesGolden(result, "stretch_nearest"));
}

TEST_F(RenderDraw, BilinearStretchInterpolatesBetweenPixelCentres) {
  int image = MakeImage(FourColours(), false);
  int canvas = Canvas(8, 8, Argb(255, 0, 0, 0));
  kit::SetSampleFilter(1);
  ASSERT_EQ(kit::DrawImageStretched(0, 0, 8, 8, image, 0), 0);
  kit::Surface result = ReadTarget(canvas);
  // Target pixel 3 samples source x = 3.5 / 4 - 0.5 = 0.375; row 0 samples y < 0, clamped to the
  // edge row: red 255 x 0.625, green 255 x 0.375.
  EXPECT_PIXEL_NEAR(result.Row(0)[3], Argb(255, 159, 96, 0), 2);
  EXPECT_EQ(result.Row(0)[0], Argb(255, 255, 0, 0));  // edges clamp, nothing bleeds in
  EXPECT_PIXEL_NEAR(result.Row(7)[7], Argb(255, 255, 255, 255), 0);
  EXPECT_TRUE(MatchesGolden(result, "stretch_bilinear"));
}

// The sample of target pixel (X, Y) in a stretch with the steps k, t (16.16) per axis, written
// out as fixed-point scaled transforms take it: the pixel centre maps to k (X + 1/2) + t, the
// product rounded to 1/65536. Nearest takes the pixel holding the point (a boundary belongs to
// the pixel before it); bilinear weighs the four pixels around the point less half a pixel in
// 7-bit weights and rounds the sum of the products down once. Edge pixels repeat.
uint32_t StretchSample(const kit::Surface& image, bool bilinear, int32_t kx, int32_t tx,
                       int32_t ky, int32_t ty, int X, int Y) {
  auto position = [](int32_t k, int32_t t, int i) {
    return int64_t{k} * i + t + ((int64_t{k} * 32768 + 32768) >> 16);
  };
  auto clampTo = [](int64_t i, int size) {
    return static_cast<int>(std::clamp<int64_t>(i, 0, size - 1));
  };
  const int64_t u = position(kx, tx, X), v = position(ky, ty, Y);
  if (!bilinear) {
    return image.Row(clampTo((v - 1) >> 16, image.height))[clampTo((u - 1) >> 16, image.width)];
  }
  const int64_t bu = u - 32768, bv = v - 32768;
  const int x0 = clampTo(bu >> 16, image.width), x1 = clampTo((bu >> 16) + 1, image.width);
  const int y0 = clampTo(bv >> 16, image.height), y1 = clampTo((bv >> 16) + 1, image.height);
  const int64_t wx = (bu >> 9) & 127, wy = (bv >> 9) & 127;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    auto c = [&](int x, int y) -> int64_t { return (image.Row(y)[x] >> shift) & 0xFF; };
    const int64_t sum = c(x0, y0) * (128 - wx) * (128 - wy) + c(x1, y0) * wx * (128 - wy) +
                        c(x0, y1) * (128 - wx) * wy + c(x1, y1) * wx * wy;
    out |= static_cast<uint32_t>(sum >> 14) << shift;
  }
  return out;
}

TEST_F(RenderDraw, StretchesSampleAtFixedPointSteps) {
  // Enlarged, shrunk, mirrored, half off the canvas and a single pixel, with either filter, at
  // an opacity and additive, either flag: every pixel exactly as the written-out sample blended
  // by the formula, the pixels whose centres lie outside the rectangle left alone.
  auto imageAt = [](int x, int y) {
    const int a = (x * 83 + y * 47) % 5 == 0 ? 0 : (x + y) % 3 == 0 ? 255 : (x * 61 + y * 29) & 255;
    return Argb(a, a * ((x * 40 + 30) & 255) / 255, a * (255 - y * 50) / 255,
                a * ((x * y * 9) & 255) / 255);
  };
  auto screenAt = [](int x, int y) { return Argb(255, (x * 7) & 255, 255 - y * 5, (x * y) & 255); };
  const kit::Surface sheet = Pattern(7, 5, imageAt);
  const kit::Surface dot = Pattern(1, 1, [](int, int) { return Argb(200, 150, 100, 50); });
  struct Case {
    float x1, y1, x2, y2;
    bool single;
    int mode, parameter, transparent;
  };
  const Case cases[] = {
      {-2.5f, 1.25f, 15.0f, 13.75f, false, 1, 255, 1},  // 2.5 times, off the left edge
      {3.0f, -4.0f, 27.25f, 21.0f, false, 1, 160, 1},   // fractional steps, off the top
      {5.0f, 2.0f, 7.8f, 4.0f, false, 1, 255, 0},       // shrunk
      {30.0f, 3.0f, 9.0f, 18.0f, false, 2, 255, 1},     // mirrored across, additive
      {20.0f, 24.0f, 38.0f, 10.0f, false, 2, 90, 0},    // mirrored down, off the bottom
      {2.0f, 2.0f, 26.0f, 19.0f, true, 1, 255, 1},      // one pixel
  };
  for (int filter : {1, 0}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "filter " << filter << " from " << c.x1 << ", " << c.y1
                                      << " mode " << c.mode << " opacity " << c.parameter);
      const kit::Surface& source = c.single ? dot : sheet;
      const int image = MakeImage(source, true);
      const int canvas = MakeImage(Pattern(40, 30, screenAt), false);
      ASSERT_EQ(kit::SetDrawTargetImage(canvas), 0);
      kit::SetSampleFilter(filter);
      kit::SetBlendMode(c.mode, c.parameter);
      ASSERT_EQ(kit::DrawImageStretchedF(c.x1, c.y1, c.x2, c.y2, image, c.transparent), 0);
      kit::SetBlendMode(0, 255);
      kit::SetSampleFilter(0);
      const kit::Surface drawn = ReadTarget(canvas);
      auto fixed = [](double v) { return static_cast<int32_t>(std::llround(v * 65536.0)); };
      const double kx = source.width / (double(c.x2) - c.x1);
      const double ky = source.height / (double(c.y2) - c.y1);
      const int32_t steps[4] = {fixed(kx), fixed(-c.x1 * kx), fixed(ky), fixed(-c.y1 * ky)};
      for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
          const bool inside = x + 0.5 >= std::min(c.x1, c.x2) && x + 0.5 < std::max(c.x1, c.x2) &&
                              y + 0.5 >= std::min(c.y1, c.y2) && y + 0.5 < std::max(c.y1, c.y2);
          uint32_t expected = screenAt(x, y);
          if (inside) {
            uint32_t s = StretchSample(source, filter != 0, steps[0], steps[1], steps[2],
                                       steps[3], x, y);
            if (!c.transparent) s |= 0xFF000000u;
            expected = Expected(c.mode, expected, Weighted(s, c.parameter));
          }
          ASSERT_EQ(Hex(drawn.Row(y)[x]), Hex(expected)) << x << ", " << y;
        }
      }
    }
  }
}

TEST_F(RenderDraw, MirroredAndFloatStretches) {
  int image = MakeImage(FourColours(), false);
  int canvas = Canvas(4, 4, Argb(255, 0, 0, 0));
  ASSERT_EQ(kit::DrawImageStretched(4, 0, 0, 4, image, 0), 0);  // reversed x mirrors
  EXPECT_EQ(PixelAt(canvas, 0, 0), Argb(255, 0, 255, 0));
  EXPECT_EQ(PixelAt(canvas, 3, 3), Argb(255, 0, 0, 255));
  ASSERT_EQ(kit::DrawImageStretchedF(0.6f, 0.4f, 2.6f, 2.6f, image, 0), 0);
  // Only pixels whose centres fall inside [0.6, 2.6) x [0.4, 2.6) change: columns 1 and 2.
  EXPECT_EQ(PixelAt(canvas, 1, 0), Argb(255, 255, 0, 0));
  EXPECT_EQ(PixelAt(canvas, 2, 0), Argb(255, 0, 255, 0));
  EXPECT_EQ(PixelAt(canvas, 2, 2), Argb(255, 255, 255, 255));
  EXPECT_EQ(PixelAt(canvas, 3, 2), Argb(255, 0, 0, 255));
  EXPECT_EQ(kit::DrawImageStretched(1, 1, 1, 3, image, 0), -1);
}

TEST_F(RenderDraw, RegionDrawsClipAndFlip) {
  kit::Surface pixels = Pattern(3, 2, [](int x, int y) { return Argb(255, 40 * x + 40, 100 * y + 50, 7); });
  int image = MakeImage(pixels, false);
  int canvas = Canvas(8, 8, Argb(255, 0, 0, 0));
  // The region (1, 0, 5, 1) keeps its two columns inside the image.
  ASSERT_EQ(kit::DrawImageRegion(0, 0, 1, 0, 5, 1, image, 0), 0);
  EXPECT_EQ(PixelAt(canvas, 0, 0), pixels.Row(0)[1]);
  EXPECT_EQ(PixelAt(canvas, 1, 0), pixels.Row(0)[2]);
  EXPECT_EQ(PixelAt(canvas, 2, 0), Argb(255, 0, 0, 0));
  // Flipped: the region is mirrored in place.
  ASSERT_EQ(kit::DrawImageRegion(2, 4, 0, 0, 3, 2, image, 0, 1, 0), 0);
  EXPECT_EQ(PixelAt(canvas, 2, 4), pixels.Row(0)[2]);
  EXPECT_EQ(PixelAt(canvas, 4, 5), pixels.Row(1)[0]);
  ASSERT_EQ(kit::DrawImageRegion(5, 0, 0, 0, 3, 2, image, 0, 0, 1), 0);
  EXPECT_EQ(PixelAt(canvas, 5, 0), pixels.Row(1)[0]);
  EXPECT_EQ(PixelAt(canvas, 7, 1), pixels.Row(0)[2]);
}

TEST_F(RenderDraw, StretchedRegionsAreClippedToTheImage) {
  int image = MakeImage(FourColours(), false);
  int canvas = Canvas(4, 4, Argb(255, 0, 0, 0));
  int handles = kit::GetImageSystemValue();
  // Source (1, 0, 2, 2) keeps only its inside column, so only the left half of the target
  // rectangle is drawn, from the image's right column.
  ASSERT_EQ(kit::DrawImageRegionStretched(0, 0, 4, 4, 1, 0, 2, 2, image, 0), 0);
  EXPECT_EQ(PixelAt(canvas, 0, 0), Argb(255, 0, 255, 0));
  EXPECT_EQ(PixelAt(canvas, 1, 3), Argb(255, 255, 255, 255));
  EXPECT_EQ(PixelAt(canvas, 2, 0), Argb(255, 0, 0, 0));
  EXPECT_EQ(kit::GetImageSystemValue(), handles);  // no handle is spent on the way
  EXPECT_EQ(kit::DrawImageRegionStretched(0, 0, 4, 4, 5, 5, 2, 2, image, 0), -1);
}

TEST_F(RenderDraw, RotationTurnsClockwiseAboutTheGivenPoint) {
  kit::Surface pixels = Pattern(3, 2, [](int x, int y) { return Argb(255, 40 * x + 40, 100 * y + 50, 7); });
  int image = MakeImage(pixels, false);
  int canvas = Canvas(20, 20, Argb(255, 0, 0, 0));
  const double quarter = 3.14159265358979323846 / 2;
  ASSERT_EQ(kit::DrawImageRotated(10, 10, 0, 0, 1.0, 1.0, quarter, image, 0), 0);
  kit::Surface result = ReadTarget(canvas);
  // A quarter turn clockwise takes image point (u, v) to (10 - v, 10 + u): pixel (i, j) lands on
  // target pixel (9 - j, 10 + i).
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(result.Row(10 + i)[9 - j], pixels.Row(j)[i]) << i << "," << j;
    }
  }
  EXPECT_EQ(result.Row(9)[9], Argb(255, 0, 0, 0));
  EXPECT_EQ(result.Row(10)[10], Argb(255, 0, 0, 0));

  // Unturned with scale 1, DrawImageRotatedFast draws at (x - cx, y - cy).
  int flat = Canvas(8, 8, Argb(255, 0, 0, 0));
  ASSERT_EQ(kit::DrawImageRotatedFast(5, 4, 2, 1, 1.0f, 1.0f, 0.0f, image, 0), 0);
  EXPECT_EQ(PixelAt(flat, 3, 3), pixels.Row(0)[0]);
  EXPECT_EQ(PixelAt(flat, 5, 4), pixels.Row(1)[2]);

  // DrawImageRotatedF puts the centre on (x, y): a half turn of a 2x2 image about (4, 4).
  int turned = Canvas(8, 8, Argb(255, 0, 0, 0));
  ASSERT_EQ(kit::DrawImageRotatedF(4.0f, 4.0f, 1.0, 2 * quarter, MakeImage(FourColours(), false), 0), 0);
  EXPECT_EQ(PixelAt(turned, 3, 3), Argb(255, 255, 255, 255));
  EXPECT_EQ(PixelAt(turned, 4, 4), Argb(255, 255, 0, 0));

  int golden = Canvas(24, 24, Argb(255, 30, 30, 30));
  kit::SetSampleFilter(1);
  kit::DrawImageRotated(12, 12, 1, 1, 4.0, 3.0, 0.5, image, 1);
  EXPECT_TRUE(MatchesGolden(ReadTarget(golden), "rotation"));
}

TEST_F(RenderDraw, QuadMappingIsProjective) {
  int image = MakeImage(FourColours(), false);
  // A rectangle as the quad gives the stretched picture.
  int stretched = Canvas(12, 12, Argb(255, 0, 0, 0));
  kit::DrawImageStretched(2, 3, 10, 11, image, 0);
  int quad = Canvas(12, 12, Argb(255, 0, 0, 0));
  ASSERT_EQ(kit::DrawImageOnQuadF(2, 3, 10, 3, 10, 11, 2, 11, image, 0), 0);
  EXPECT_EQ(ReadTarget(quad).pixels, ReadTarget(stretched).pixels);

  // A symmetric trapezoid: the image's centre lands where the diagonals cross, (8, 16/3), so the
  // line between the image's halves is the row boundary at y = 5.33, not the middle y = 4.
  int trapezoid = Canvas(16, 8, Argb(255, 0, 0, 0));
  ASSERT_EQ(kit::DrawImageOnQuadF(0, 0, 16, 0, 12, 8, 4, 8, image, 0), 0);
  kit::Surface result = ReadTarget(trapezoid);
  EXPECT_EQ(result.Row(4)[7], Argb(255, 255, 0, 0));
  EXPECT_EQ(result.Row(4)[8], Argb(255, 0, 255, 0));
  EXPECT_EQ(result.Row(5)[7], Argb(255, 0, 0, 255));
  EXPECT_EQ(result.Row(5)[8], Argb(255, 255, 255, 255));
  EXPECT_EQ(result.Row(7)[2], Argb(255, 0, 0, 0));  // outside the quad
  EXPECT_TRUE(MatchesGolden(result, "quad"));
  // Degenerate quads draw nothing.
  EXPECT_EQ(kit::DrawImageOnQuadF(0, 0, 4, 4, 8, 8, 12, 12, image, 0), -1);
}

TEST_F(RenderDraw, TilingRepeatsFromTheShiftedOrigin) {
  kit::Surface pixels = Pattern(3, 2, [](int x, int y) { return Argb(255, 80 * x + 10, 120 * y + 10, 200); });
  int image = MakeImage(pixels, false);
  int canvas = Canvas(16, 16, Argb(255, 0, 0, 0));
  ASSERT_EQ(kit::DrawImageBetweenPoints(2, 2, 14, 13, 1, 0, 1.0, 0.0, image, 0), 0);
  kit::Surface result = ReadTarget(canvas);
  // Target (x, y) shows image pixel ((x - 3) mod 3, (y - 2) mod 2).
  for (int y = 2; y < 13; ++y) {
    for (int x = 2; x < 14; ++x) {
      int u = ((x - 3) % 3 + 3) % 3, v = (y - 2) % 2;
      ASSERT_EQ(result.Row(y)[x], pixels.Row(v)[u]) << x << "," << y;
    }
  }
  EXPECT_EQ(result.Row(13)[5], Argb(255, 0, 0, 0));
  EXPECT_EQ(result.Row(5)[1], Argb(255, 0, 0, 0));
  EXPECT_EQ(kit::DrawImageBetweenPoints(4, 4, 4, 9, 0, 0, 1.0, 0.0, image, 0), -1);

  int golden = Canvas(24, 24, Argb(255, 0, 0, 0));
  kit::DrawImageBetweenPoints(1, 1, 23, 23, 2, 3, 2.0, 0.4, image, 0);
  EXPECT_TRUE(MatchesGolden(ReadTarget(golden), "tiling"));
}

TEST_F(RenderDraw, WipeFadesDarkPixelsFirst) {
  const int border = 64;
  int image = MakeImage(kit::Surface(16, 1, Argb(255, 255, 0, 0)), false);
  int grey = MakeImage(Pattern(16, 1, [](int x, int) { return Argb(255, 17 * x, 17 * x, 17 * x); }), false);
  int canvas = Canvas(16, 3, Argb(255, 0, 0, 0));
  const int stages[3] = {0, 128, 255};
  kit::SetBlendMode(1, 255);
  for (int row = 0; row < 3; ++row) {
    ASSERT_EQ(kit::DrawImageBlended(0, row, image, 0, grey, stages[row], border), 0);
  }
  kit::Surface result = ReadTarget(canvas);
  for (int row = 0; row < 3; ++row) {
    double threshold = stages[row] * (255.0 + border) / 255.0 - border;
    for (int x = 0; x < 16; ++x) {
      double coverage = std::clamp((17 * x - threshold) * 255.0 / border, 0.0, 255.0);
      EXPECT_NEAR(R(result.Row(row)[x]), coverage, 1.0) << "stage " << stages[row] << " x " << x;
    }
  }
  EXPECT_EQ(result.Row(0)[0], Argb(255, 255, 0, 0));  // parameter 0 shows everything
  EXPECT_EQ(result.Row(2)[15], Argb(255, 0, 0, 0));   // 255 shows nothing
  EXPECT_TRUE(MatchesGolden(result, "wipe_three_stages"));
}

TEST_F(RenderDraw, WipeOfAnyWidthFollowsTheFormulaThroughTheMask) {
  // 37 columns (a tail after whole groups of eight), a blend image of the image's size and one
  // stretched from 19 columns, with every third column of the mask layer closed.
  const int width = 37, border = 64, parameter = 100;
  kit::BackBuffer().Resize(width, 2, Argb(255, 0, 0, 0));
  int image = MakeImage(Pattern(width, 2, [](int x, int y) {
    return Argb(255, 200, (x * 7) & 255, y * 90);
  }), false);
  auto levelAt = [](int x) { return (x * 53) & 255; };
  int same = MakeImage(Pattern(width, 1, [&](int x, int) {
    return Argb(255, levelAt(x), levelAt(x), levelAt(x));
  }), false);
  int narrow = MakeImage(Pattern(19, 1, [&](int x, int) {
    return Argb(255, levelAt(x), levelAt(x), levelAt(x));
  }), false);
  const std::string folder = testsupport::MakeScratchFolder("wipe_mask");
  const int column = MakeImage(kit::Surface(1, 2, Argb(255, 255, 255, 255)), false);
  ASSERT_EQ(kit::SaveImageRegion(folder + "/column.png", column, 0, 0, 1, 2,
                                 kit::ImageFileFormat::Png, 6), 0);
  const int closing = kit::LoadMaskFile(folder + "/column.png");
  testsupport::RemoveScratchFolder(folder);
  kit::CreateMaskLayer();
  kit::FillMaskLayer(1);
  for (int x = 0; x < width; x += 3) ASSERT_EQ(kit::StampMask(x, 0, closing, 1), 0);
  kit::SetDrawTargetImage(kit::kBackBuffer);
  for (int grey : {same, narrow}) {
    SCOPED_TRACE(grey == same ? "same width" : "stretched");
    kit::ClearDrawScreen();
    kit::SetBlendMode(1, 255);
    kit::SetMaskEnabled(1);
    ASSERT_EQ(kit::DrawImageBlended(0, 0, image, 0, grey, parameter, border), 0);
    kit::SetMaskEnabled(0);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < width; ++x) {
        const int g = levelAt(grey == same ? x : x * 19 / width);
        const int numerator = (g + border) * 255 - parameter * (255 + border);
        int c = numerator <= 0 ? 0 : std::min(255, numerator / border);
        if (kit::GetMaskLayerValue(x, y) == 0) c = 0;
        const uint32_t source = Argb(255, 200, (x * 7) & 255, y * 90);
        const uint32_t expected = Argb(255, (R(source) * c + 127) / 255, (G(source) * c + 127) / 255,
                                       (B(source) * c + 127) / 255);
        EXPECT_PIXEL_NEAR(kit::BackBuffer().Row(y)[x], expected, 1) << x << ", " << y;
      }
    }
  }
  kit::RemoveMaskLayer();
}

// A back buffer of width x 2 pixels as the draw target, with a mask layer whose every third
// column is closed.
::testing::AssertionResult MaskEveryThirdColumn(int width) {
  const std::string folder = testsupport::MakeScratchFolder("column_mask");
  const int column = MakeImage(kit::Surface(1, 2, Argb(255, 255, 255, 255)), false);
  const bool saved = kit::SaveImageRegion(folder + "/column.png", column, 0, 0, 1, 2,
                                          kit::ImageFileFormat::Png, 6) == 0;
  const int closing = saved ? kit::LoadMaskFile(folder + "/column.png") : -1;
  testsupport::RemoveScratchFolder(folder);
  if (closing == -1) return ::testing::AssertionFailure() << "no mask image";
  kit::BackBuffer().Resize(width, 2, Argb(255, 0, 0, 0));
  kit::SetDrawTargetImage(kit::kBackBuffer);
  kit::CreateMaskLayer();
  kit::FillMaskLayer(1);
  for (int x = 0; x < width; x += 3) {
    if (kit::StampMask(x, 0, closing, 1) != 0) return ::testing::AssertionFailure() << "stamp " << x;
  }
  return ::testing::AssertionSuccess();
}

TEST_F(RenderDraw, TranslucentRectanglesOfAnyWidthFollowTheFormulaThroughTheMask) {
  // 37 columns (a tail after whole groups of eight) over a varied screen, every third column of
  // the mask layer closed in the masked cases.
  const int width = 37;
  ASSERT_TRUE(MaskEveryThirdColumn(width));
  auto screenAt = [](int x, int y) { return Argb(255, (x * 7) & 255, 255 - x * 5, y * 200); };
  struct Case {
    int parameter;
    bool scaled;
    bool masked;
  };
  const Case cases[] = {{255, false, false},
                        {192, false, true},
                        {1, false, false},
                        {128, true, true},
                        {255, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.parameter << (c.scaled ? " scaled" : "") << (c.masked ? " masked" : ""));
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < width; ++x) kit::BackBuffer().Row(y)[x] = screenAt(x, y);
    }
    kit::SetBlendMode(1, c.parameter);
    kit::SetDrawColourScale(c.scaled ? 10 : 255, c.scaled ? 128 : 255, 255);
    kit::SetMaskEnabled(c.masked ? 1 : 0);
    ASSERT_EQ(kit::DrawRectangle(0, 0, width, 2, kit::MakeColorCode(200, 90, 30), 1), 0);
    kit::SetMaskEnabled(0);
    kit::SetDrawColourScale(255, 255, 255);
    const uint32_t colour =
        c.scaled ? Argb(255, 200 * 10 / 255, 90 * 128 / 255, 30) : Argb(255, 200, 90, 30);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool closed = c.masked && kit::GetMaskLayerValue(x, y) == 0;
        const uint32_t expected =
            closed ? screenAt(x, y) : Expected(1, screenAt(x, y), Weighted(colour, c.parameter));
        EXPECT_PIXEL_NEAR(kit::BackBuffer().Row(y)[x], expected, 1) << x << ", " << y;
      }
    }
  }
  kit::SetBlendMode(1, 255);
  kit::RemoveMaskLayer();
}

TEST_F(RenderDraw, TranslucentImagesOfAnyWidthFollowTheFormulaThroughTheMask) {
  // 37 columns of premultiplied pixels of every kind of alpha, blended row by row (the plain
  // draw with a colour scale or a mask) and through a whole-pixel mapping (the same size
  // stretched), each exactly as the formula gives, the mask's closed columns left alone.
  const int width = 37;
  auto imageAt = [](int x, int y) {
    const int a = x % 4 == 0 ? 0 : x % 4 == 1 ? 255 : (x * 29 + y * 70) & 255;
    return Argb(a, a * ((x * 5) & 255) / 255, a * (255 - x * 3) / 255, a * (y * 120) / 255);
  };
  auto screenAt = [](int x, int y) { return Argb(255, (x * 7) & 255, 255 - x * 5, y * 200); };
  const int image = MakeImage(Pattern(width, 2, imageAt), true);
  ASSERT_TRUE(MaskEveryThirdColumn(width));
  struct Case {
    int parameter;
    bool scaled, masked, transparent, stretched;
  };
  const Case cases[] = {{255, true, false, true, false}, {192, false, true, true, false},
                        {128, true, true, false, false}, {255, true, false, true, true},
                        {77, false, true, true, true},   {200, true, true, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.parameter << (c.scaled ? " scaled" : "")
                                    << (c.masked ? " masked" : "") << (c.transparent ? "" : " opaque")
                                    << (c.stretched ? " stretched" : ""));
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < width; ++x) kit::BackBuffer().Row(y)[x] = screenAt(x, y);
    }
    kit::SetBlendMode(1, c.parameter);
    kit::SetDrawColourScale(c.scaled ? 10 : 255, c.scaled ? 128 : 255, c.scaled ? 250 : 255);
    kit::SetMaskEnabled(c.masked ? 1 : 0);
    const int transparent = c.transparent ? 1 : 0;
    ASSERT_EQ(c.stretched ? kit::DrawImageStretched(0, 0, width, 2, image, transparent)
                          : kit::DrawImage(0, 0, image, transparent),
              0);
    kit::SetMaskEnabled(0);
    kit::SetDrawColourScale(255, 255, 255);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < width; ++x) {
        uint32_t source = imageAt(x, y) | (c.transparent ? 0u : 0xFF000000u);
        if (c.scaled) {
          source = Argb(A(source), static_cast<int>(std::lround(Mul(R(source), 10))),
                        static_cast<int>(std::lround(Mul(G(source), 128))),
                        static_cast<int>(std::lround(Mul(B(source), 250))));
        }
        const bool closed = c.masked && kit::GetMaskLayerValue(x, y) == 0;
        const uint32_t expected =
            closed ? screenAt(x, y) : Expected(1, screenAt(x, y), Weighted(source, c.parameter));
        EXPECT_PIXEL_NEAR(kit::BackBuffer().Row(y)[x], expected, 0) << x << ", " << y;
      }
    }
  }
  kit::SetBlendMode(1, 255);
  kit::RemoveMaskLayer();
}

TEST_F(RenderDraw, StretchesByWholePixelsDrawWhatThePlainDrawDraws) {
  // The same size at a whole-pixel place samples every pixel at its centre: with either filter,
  // at any opacity and either flag, the stretched draw leaves exactly what the plain draw leaves.
  auto imageAt = [](int x, int y) {
    const int a = (x * 37 + y * 11) & 255;
    return Argb(a, a * ((x * 9) & 255) / 255, a * ((y * 13) & 255) / 255, a / 2);
  };
  const int image = MakeImage(Pattern(19, 7, imageAt), true);
  auto screenAt = [](int x, int y) { return Argb(255, (x * 7) & 255, 255 - y * 5, (x * y) & 255); };
  for (int filter : {0, 1}) {
    for (int parameter : {255, 160}) {
      for (int transparent : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "filter " << filter << " opacity " << parameter
                                        << " flag " << transparent);
        kit::Surface drawn[2];
        for (int stretched = 0; stretched < 2; ++stretched) {
          const int canvas = MakeImage(Pattern(24, 12, screenAt), false);
          ASSERT_EQ(kit::SetDrawTargetImage(canvas), 0);
          kit::SetSampleFilter(filter);
          kit::SetBlendMode(1, parameter);
          ASSERT_EQ(stretched ? kit::DrawImageStretched(-3, 2, 16, 9, image, transparent)
                              : kit::DrawImage(-3, 2, image, transparent),
                    0);
          kit::SetBlendMode(0, 255);
          kit::SetSampleFilter(0);
          drawn[stretched] = ReadTarget(canvas);
        }
        for (int y = 0; y < 12; ++y) {
          for (int x = 0; x < 24; ++x) {
            ASSERT_EQ(drawn[1].Row(y)[x], drawn[0].Row(y)[x]) << x << ", " << y;
          }
        }
      }
    }
  }
}

TEST_F(RenderDraw, AnImageMovedOntoItselfBlendsThePixelsItHadBefore) {
  // Moved a column right, right and down, or left onto its own pixels, by the plain draw and by
  // a stretch of the same size, source-over at an opacity and additive: every pixel blends the
  // source pixel as it was before the draw, not what the draw has left there by then.
  auto imageAt = [](int x, int y) {
    const int a = (x * 53 + y * 31) & 255;
    return Argb(a, a * ((x * 19) & 255) / 255, a * ((y * 77) & 255) / 255, a / 3);
  };
  const int width = 21, height = 5;
  const kit::Surface before = Pattern(width, height, imageAt);
  for (const auto& [mode, parameter] : {std::pair{1, 128}, std::pair{2, 200}}) {
    for (const auto& [right, down] : {std::pair{1, 0}, std::pair{1, 1}, std::pair{-1, 0}}) {
      for (bool stretched : {false, true}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << " right " << right << " down "
                                        << down << " stretched " << stretched);
        const int canvas = MakeImage(before, true);
        ASSERT_EQ(kit::SetDrawTargetImage(canvas), 0);
        kit::SetBlendMode(mode, parameter);
        ASSERT_EQ(stretched ? kit::DrawImageStretched(right, down, width + right,
                                                      height + down, canvas, 1)
                            : kit::DrawImage(right, down, canvas, 1),
                  0);
        kit::SetBlendMode(0, 255);
        kit::Surface expected = before;
        for (int y = down; y < height; ++y) {
          for (int x = std::max(right, 0); x < width + std::min(right, 0); ++x) {
            const uint32_t s = before.Row(y - down)[x - right];
            expected.Row(y)[x] = Expected(mode, before.Row(y)[x], Weighted(s, parameter));
          }
        }
        const kit::Surface drawn = ReadTarget(canvas);
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) {
            ASSERT_EQ(Hex(drawn.Row(y)[x]), Hex(expected.Row(y)[x])) << x << ", " << y;
          }
        }
        kit::DeleteImage(canvas);
      }
    }
  }
}

TEST_F(RenderDraw, OutOfRangeDrawsNeverTouchMemoryOutsideTheTarget) {
  int image = MakeImage(FourColours(), true);
  int canvas = Canvas(4, 4, Argb(255, 1, 2, 3));
  const int huge = 2000000000;
  EXPECT_EQ(kit::DrawImage(-huge, huge, image, 1), 0);
  EXPECT_EQ(kit::DrawImageRegion(1, 1, 5, 5, 3, 3, image, 1), 0);
  EXPECT_EQ(kit::DrawImageRegion(1, 1, 0, 0, -3, 3, image, 1), -1);
  kit::DrawImageStretched(-huge, -huge, huge, huge, image, 1);
  kit::DrawImageStretchedF(NAN, 0, 4, 4, image, 1);
  kit::DrawImageRotated(2, 2, 0, 0, 1e30, 1e30, 1.0, image, 1);
  kit::DrawImageRotated(2, 2, 0, 0, 0.0, 1.0, 1.0, image, 1);
  kit::DrawImageRotatedF(2, 2, INFINITY, 0.3, image, 1);
  kit::DrawImageOnQuadF(-1e9f, -1e9f, 1e9f, -1e9f, 1e9f, 1e9f, -1e9f, 1e9f, image, 1);
  kit::DrawImageBetweenPoints(-huge, -huge, huge, huge, huge, huge, 1e-9, 0.0, image, 1);
  kit::DrawImageBlended(-huge, 0, image, 1, image, 10, -5);
  kit::DrawRectangle(huge, huge, -huge, -huge, kit::MakeColorCode(9, 9, 9), 0);
  kit::DrawLineSegment(-huge, -huge, huge, huge, kit::MakeColorCode(9, 9, 9), 1);
  kit::DrawLineSegment(-huge, 0, huge, 3, kit::MakeColorCode(9, 9, 9), 50);
  kit::DrawEllipse(0, 0, huge, huge, kit::MakeColorCode(9, 9, 9), 0, 3);
  kit::DrawTriangleShape(-huge, -huge, huge, 0, 0, huge, kit::MakeColorCode(9, 9, 9), 1);
  EXPECT_EQ(kit::DrawImage(0, 0, 777, 1), -1);
  EXPECT_EQ(kit::DrawImageBlended(0, 0, image, 1, 777, 0, 4), -1);
  EXPECT_EQ(kit::SetDrawTargetImage(777), -1);
  EXPECT_EQ(kit::GetDrawTarget(), canvas);
  EXPECT_EQ(ReadTarget(canvas).width, 4);
}

// Points beyond the int range: a tiling keeps the phase its far origin gives it, and a far
// stretched or turned image shows on the target the columns its whole box puts there.
TEST_F(RenderDraw, DrawsFromBeyondTheIntRangeShowWhatTheirGeometryPutsOnTheTarget) {
  constexpr int64_t kFar = -2500000000LL;  // a multiple of the tile's width
  kit::Surface pixels = Pattern(4, 1, [](int x, int) { return Argb(255, 60 * x + 10, 20, 200); });
  int image = MakeImage(pixels, false);
  int far = Canvas(16, 8, Argb(255, 0, 0, 0));
  ASSERT_EQ(kit::DrawImageBetweenPoints(kFar, 2, 14, 7, 1, 0, 1.0, 0.0, image, 0), 0);
  int near = Canvas(16, 8, Argb(255, 0, 0, 0));
  ASSERT_EQ(kit::DrawImageBetweenPoints(-4, 2, 14, 7, 1, 0, 1.0, 0.0, image, 0), 0);
  EXPECT_EQ(ReadTarget(far).pixels, ReadTarget(near).pixels);

  // [kFar, kFar + 4e9): the target lies in the middle of the image's third column.
  const uint32_t third = pixels.Row(0)[2];
  for (int form = 0; form < 3; ++form) {
    SCOPED_TRACE(form);
    int canvas = Canvas(16, 8, Argb(255, 0, 0, 0));
    if (form == 0) kit::DrawImageStretched(kFar, 0, kFar + 4000000000LL, 8, image, 0);
    if (form == 1) kit::DrawImageRegionStretched(kFar, 0, kFar + 4000000000LL, 8, 0, 0, 4, 1, image, 0);
    if (form == 2) kit::DrawImageRegionRotatedFast(kFar, 0, 0, 0, 1e9f, 8.0f, 0.0f, 0, 0, 4, 1, image, 0);
    const kit::Surface result = ReadTarget(canvas);
    for (uint32_t pixel : result.pixels) ASSERT_EQ(pixel, third);
  }
}

TEST_F(RenderDraw, RectanglesAreHalfOpen) {
  int canvas = Canvas(8, 8, Argb(255, 0, 0, 0));
  uint32_t white = kit::MakeColorCode(255, 255, 255);
  ASSERT_EQ(kit::DrawRectangle(0, 0, 1, 1, white, 1), 0);
  ASSERT_EQ(kit::DrawRectangle(2, 2, 7, 6, white, 0), 0);
  kit::Surface r = ReadTarget(canvas);
  EXPECT_EQ(r.Row(0)[0], white);
  EXPECT_EQ(r.Row(0)[1], Argb(255, 0, 0, 0));
  EXPECT_EQ(r.Row(1)[0], Argb(255, 0, 0, 0));
  // Outline: the ring x 2..6, y 2..5.
  EXPECT_EQ(r.Row(2)[6], white);
  EXPECT_EQ(r.Row(5)[2], white);
  EXPECT_EQ(r.Row(3)[3], Argb(255, 0, 0, 0));
  EXPECT_EQ(r.Row(6)[4], Argb(255, 0, 0, 0));
  EXPECT_EQ(r.Row(3)[7], Argb(255, 0, 0, 0));
  EXPECT_EQ(kit::DrawRectangle(3, 3, 3, 8, white, 1), -1);
  EXPECT_EQ(kit::MakeColorCode(1, 2, 300), 0xFF0102FFu);
}

TEST_F(RenderDraw, LinesEllipsesAndTriangles) {
  uint32_t white = kit::MakeColorCode(255, 255, 255), black = Argb(255, 0, 0, 0);
  int canvas = Canvas(20, 20, black);
  kit::DrawLineSegment(0, 0, 5, 0, white, 1);  // the end point is not drawn
  kit::DrawLineSegment(0, 10, 10, 10, white, 4);  // rows 8..11
  kit::Surface r = ReadTarget(canvas);
  EXPECT_EQ(r.Row(0)[4], white);
  EXPECT_EQ(r.Row(0)[5], black);
  EXPECT_EQ(r.Row(8)[3], white);
  EXPECT_EQ(r.Row(11)[3], white);
  EXPECT_EQ(r.Row(7)[3], black);
  EXPECT_EQ(r.Row(12)[3], black);
  EXPECT_EQ(r.Row(9)[10], black);

  // The ellipse of the "<CIRCLE>" example: centre (9, 5), radii (9, 5).
  int ellipse = Canvas(20, 12, black);
  kit::DrawEllipse(9, 5, 9, 5, white, 1, 1);
  r = ReadTarget(ellipse);
  EXPECT_EQ(r.Row(4)[0], white);
  EXPECT_EQ(r.Row(4)[17], white);
  EXPECT_EQ(r.Row(4)[18], black);
  EXPECT_EQ(r.Row(0)[9], white);
  EXPECT_EQ(r.Row(0)[0], black);
  EXPECT_EQ(r.Row(10)[9], black);
  int ring = Canvas(20, 12, black);
  kit::DrawEllipse(9, 5, 9, 5, white, 0, 2);
  r = ReadTarget(ring);
  EXPECT_EQ(r.Row(4)[0], white);
  EXPECT_EQ(r.Row(4)[1], white);
  EXPECT_EQ(r.Row(4)[9], black);

  // The "UP>" triangle of the box (0, 0)-(10, 10): points (0, 10), (10, 10), (5, 0).
  int triangle = Canvas(12, 12, black);
  kit::DrawTriangleShape(0, 10, 10, 10, 5, 0, white, 1);
  r = ReadTarget(triangle);
  EXPECT_EQ(r.Row(9)[0], white);
  EXPECT_EQ(r.Row(9)[9], white);
  EXPECT_EQ(r.Row(10)[5], black);
  EXPECT_EQ(r.Row(0)[4], black);
  EXPECT_EQ(r.Row(2)[5], white);
  EXPECT_EQ(r.Row(2)[2], black);
}

TEST_F(RenderDraw, ClearDrawScreenBlackensTheTargetWhateverTheState) {
  kit::BackBuffer().Resize(4, 4, Argb(255, 9, 9, 9));
  kit::SetBlendMode(2, 10);
  ASSERT_EQ(kit::ClearDrawScreen(), 0);
  EXPECT_EQ(kit::BackBuffer().Row(2)[2], Argb(255, 0, 0, 0));
  int clear = kit::CreateRenderTarget(2, 2, 1);
  kit::SetDrawTargetImage(clear);
  kit::DrawRectangle(0, 0, 2, 2, kit::MakeColorCode(255, 0, 0), 1);
  kit::ClearDrawScreen();
  EXPECT_EQ(PixelAt(clear, 1, 1), 0u);
}

TEST_F(RenderDraw, AlphaTargetsAccumulateCoverage) {
  int target = kit::CreateRenderTarget(2, 1, 1);
  kit::SetDrawTargetImage(target);
  kit::SetBlendMode(1, 128);
  kit::DrawRectangle(0, 0, 2, 1, kit::MakeColorCode(255, 0, 0), 1);
  EXPECT_PIXEL_NEAR(PixelAt(target, 0, 0), Argb(128, 128, 0, 0), 1);
  kit::DrawRectangle(0, 0, 1, 1, kit::MakeColorCode(255, 0, 0), 1);
  // Over: 128 + 128 (255 - 128) / 255 = 192.
  EXPECT_PIXEL_NEAR(PixelAt(target, 0, 0), Argb(192, 192, 0, 0), 1);
}

TEST_F(RenderDraw, DrawnImagesAreCounted) {
  int image = MakeImage(FourColours(), false);
  kit::ResetDrawnImageCount();
  kit::DrawImage(0, 0, image, 1);
  kit::DrawImageStretched(0, 0, 9, 9, image, 1);
  kit::DrawImage(0, 0, 12345, 1);
  EXPECT_EQ(kit::GetDrawnImageCount(), 2);
}

TEST_F(RenderDraw, DrawsOntoTheirOwnPixelsReadTheSourceBeforeWriting) {
  // A 24 x 8 target drawn onto itself (stretched, moved, turned, tiled, on a quad, wiped through
  // itself), a sub-image of it drawn over it and it drawn onto a sub-image of itself: in every
  // way of sampling and blending this processor has, each leaves what the same draw leaves from
  // a separate image holding the source's pixels as they were before the draw.
  auto canvasAt = [](int x, int y) {
    const int a = (x * 29 + y * 67) % 7 == 0 ? 255 : (x * 41 + y * 23 + 40) & 255;
    return Argb(a, a * ((x * 11 + 60) & 255) / 255, a * ((y * 37 + x * 3) & 255) / 255,
                a * ((x * y * 5 + 9) & 255) / 255);
  };
  const kit::Surface before = Pattern(24, 8, canvasAt);
  struct Rect {
    int x = 0, y = 0, width = 0, height = 0;  // no width: the whole image
  };
  struct Case {
    const char* name;
    int filter, mode, parameter;
    Rect source, target;
    std::function<int(int source)> draw;
  };
  const Case cases[] = {
      {"enlarged twice across, nearest", 0, 1, 255, {}, {},
       [](int from) { return kit::DrawImageStretched(0, 0, 48, 8, from, 1); }},
      {"half again, bilinear", 1, 1, 255, {}, {},
       [](int from) { return kit::DrawImageStretched(-2, -1, 34, 11, from, 1); }},
      {"a sub-image enlarged over it", 1, 1, 255, {3, 2, 9, 4}, {},
       [](int from) { return kit::DrawImageStretched(1, 0, 23, 8, from, 1); }},
      {"moved one pixel right, additive", 0, 2, 255, {}, {},
       [](int from) { return kit::DrawImage(1, 0, from, 1); }},
      {"stretched one pixel right, additive at an opacity", 1, 2, 180, {}, {},
       [](int from) { return kit::DrawImageStretched(1, 0, 25, 8, from, 1); }},
      {"moved left and down, opaque at an opacity", 0, 1, 150, {}, {},
       [](int from) { return kit::DrawImageRegion(-1, 1, 0, 0, 24, 8, from, 0, 0, 0); }},
      {"mirrored across", 1, 1, 255, {}, {},
       [](int from) { return kit::DrawImageRegion(0, 0, 0, 0, 24, 8, from, 1, 1, 0); }},
      {"turned", 1, 1, 255, {}, {},
       [](int from) { return kit::DrawImageRotated(12, 4, 12, 4, 1.3, 1.1, 0.35, from, 1); }},
      {"shrunk onto a sub-image of itself", 1, 1, 255, {}, {2, 1, 16, 6},
       [](int from) { return kit::DrawImageStretched(0, 0, 16, 6, from, 1); }},
      {"tiled", 1, 1, 255, {}, {},
       [](int from) { return kit::DrawImageBetweenPoints(0, 0, 24, 8, 5, 2, 0.8, 0.25, from, 1); }},
      {"on a quad", 1, 1, 255, {}, {},
       [](int from) { return kit::DrawImageOnQuadF(2, 1, 22, 0, 20, 8, 0, 7, from, 1); }},
      {"wiped through itself", 0, 0, 255, {}, {},
       [](int from) { return kit::DrawImageBlended(1, 0, from, 0, from, 90, 16); }},
  };
  // The case's draw onto `canvas` (or its sub-image) from `pixels` (or its sub-image).
  auto drawCase = [](const Case& c, int canvas, int pixels) {
    auto part = [](int image, const Rect& r) {
      return r.width == 0 ? image : kit::CreateSubImage(r.x, r.y, r.width, r.height, image);
    };
    EXPECT_EQ(kit::SetDrawTargetImage(part(canvas, c.target)), 0);
    kit::SetSampleFilter(c.filter);
    kit::SetBlendMode(c.mode, c.parameter);
    EXPECT_EQ(c.draw(part(pixels, c.source)), 0);
    kit::SetBlendMode(0, 255);
    kit::SetSampleFilter(0);
    return ReadTarget(canvas);
  };
  ReportReadsChecked();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit::Surface reference;
    {
      WayTaken plain(Way{{true, kit::render::SampleReads::Plain, kit::render::SampleReads::Plain}});
      reference = drawCase(c, MakeImage(before, true), MakeImage(before, true));
    }
    for (const Way& way : WaysHere()) {
      SCOPED_TRACE(Named(way));
      WayTaken taken(way);
      const int canvas = MakeImage(before, true);
      const kit::Surface drawn = drawCase(c, canvas, canvas);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 24; ++x) {
          ASSERT_EQ(Hex(drawn.Row(y)[x]), Hex(reference.Row(y)[x])) << x << ", " << y;
        }
      }
    }
    kit::DeleteAllImages();
  }
}

TEST_F(RenderDraw, EveryWayOfSamplingDrawsTheSamePixels) {
  // Stretches enlarged, shrunk, mirrored and clipped, and turned draws large, small and off the
  // canvas, with either filter, source-over (whole, and at an opacity with a colour scale) and
  // additive: each way of sampling the processor has gives the pixels of the first (by reads
  // one by one into a row of samples), bit for bit, so the way measured at start-up changes
  // only speed.
  using kit::render::SampleReads;
  using kit::render::SamplerChoice;
  const SamplerChoice chosen = kit::render::Samplers();
  auto imageAt = [](int x, int y) {
    const int a = (x * 83 + y * 47) % 5 == 0 ? 0 : (x + y) % 3 == 0 ? 255 : (x * 61 + y * 29) & 255;
    return Argb(a, a * ((x * 40 + 30) & 255) / 255, a * (255 - y * 50) / 255,
                a * ((x * y * 9) & 255) / 255);
  };
  const int image = MakeImage(Pattern(37, 23, imageAt), true);
  auto drawAll = [&]() {
    const int canvas = MakeImage(Pattern(160, 120, [](int x, int y) {
      return Argb(255, (x * 7) & 255, 255 - y * 2, (x * y) & 255);
    }), false);
    EXPECT_EQ(kit::SetDrawTargetImage(canvas), 0);
    for (int filter : {1, 0}) {
      kit::SetSampleFilter(filter);
      // Blended as sampled (source-over) and through a row of samples (additive).
      struct Blend {
        int mode, parameter;
        bool scaled;
      };
      for (const Blend blend : {Blend{1, 255, false}, Blend{2, 170, false}, Blend{1, 140, true}}) {
        kit::SetBlendMode(blend.mode, blend.parameter);
        if (blend.scaled) kit::SetDrawColourScale(200, 90, 255);
        const double turn = 0.43 + blend.mode + (blend.scaled ? 2.0 : 0.0);
        kit::DrawImageStretchedF(-3.5f, 2.25f, 91.0f, 70.75f, image, 1);     // enlarged
        kit::DrawImageStretchedF(150.0f, 5.0f, 121.3f, 19.6f, image, 0);     // shrunk, mirrored
        kit::DrawImageStretchedF(40.0f, 130.0f, 170.0f, 60.0f, image, 1);    // off two edges
        kit::DrawImageRegionStretched(5, 80, 60, 118, 3, 2, 20, 15, image, 1);
        kit::DrawImageRotated(100, 60, 18, 11, 2.3, 1.7, turn, image, 1);
        kit::DrawImageRotated(30, 30, 5, 5, 0.6, 0.6, -1.1, image, 0);
        kit::DrawImageRotated(154, 117, 18, 11, 1.3, 1.1, turn, image, 1);   // off the corner
        kit::SetDrawColourScale(255, 255, 255);
      }
    }
    kit::SetBlendMode(0, 255);
    kit::SetSampleFilter(0);
    const kit::Surface drawn = ReadTarget(canvas);
    kit::DeleteImage(canvas);
    return std::vector<uint32_t>(drawn.Row(0), drawn.Row(0) + 160 * 120);
  };
  const SampleReads all[] = {SampleReads::Plain, SampleReads::PlainAvx2, SampleReads::Gathers,
                            SampleReads::PlainAvx512};
  ASSERT_TRUE(kit::render::UseSamplers({true, SampleReads::Plain, SampleReads::Plain}));
  const std::vector<uint32_t> first = drawAll();
  int ways = 0;
  for (SampleReads turn : all) {
    for (SampleReads stretch : all) {
      for (bool byPixman : {true, false}) {
        const SamplerChoice way{byPixman, stretch, turn};
        const bool there = kit::render::HasSampleReads(stretch) && kit::render::HasSampleReads(turn);
        ASSERT_EQ(kit::render::UseSamplers(way), there);
        if (!there) continue;
        ++ways;
        SCOPED_TRACE(testing::Message() << "pixman " << byPixman << " stretch reads "
                                        << int(stretch) << " turn reads " << int(turn));
        const std::vector<uint32_t> drawn = drawAll();
        for (std::size_t i = 0; i < drawn.size(); ++i) {
          ASSERT_EQ(Hex(drawn[i]), Hex(first[i])) << i % 160 << ", " << i / 160;
        }
      }
    }
  }
  EXPECT_GE(ways, 2);
  ReportReadsChecked();
  ASSERT_TRUE(kit::render::UseSamplers(chosen));
  // The measured choice takes only ways there are.
  const SamplerChoice measured = kit::render::MeasureSamplers();
  EXPECT_TRUE(kit::render::HasSampleReads(measured.stretchReads));
  EXPECT_TRUE(kit::render::HasSampleReads(measured.turnReads));
}


// The sixteen-pixel source-over blend gives the pixels of the eight-pixel one over a table of
// blends: opacities, the transparency flag, colour scales, masks, widths from 1 to 70 (row
// tails), row strides, and a source ahead of the target in the same pixels.
TEST(RenderBlend, WideBlendDrawsTheSamePixels) {
  using kit::render::BlendSetup;
  if (!kit::render::HasWideBlend()) {
    EXPECT_FALSE(kit::render::UseWideBlend(true));
    GTEST_SKIP() << "no AVX-512 here";
  }
  const bool chosen = kit::render::WideBlend();
  constexpr int kSide = 80, kRows = 5;
  std::vector<uint32_t> source(kSide * (kRows + 1)), base(kSide * (kRows + 1));
  std::vector<uint8_t> mask(kSide);
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (std::size_t i = 0; i < source.size(); ++i) {
    // Premultiplied: opaque, transparent and soft pixels.
    const uint32_t kind = next() % 4, a = kind == 0 ? 0 : kind == 1 ? 255 : next() % 256;
    const uint32_t r = next() % (a + 1), g = next() % (a + 1), b = next() % (a + 1);
    source[i] = a << 24 | r << 16 | g << 8 | b;
    base[i] = next() | (i % 3 == 0 ? 0xFF000000u : 0u);
  }
  for (int i = 0; i < kSide; ++i) mask[i] = next() % 3 != 0;
  struct Case {
    int factor;
    bool forceOpaque, scale, masked;
  };
  const Case cases[] = {{255, false, false, false}, {160, false, false, false},
                        {255, true, false, false},  {1, false, false, true},
                        {255, false, true, false},  {90, true, true, true},
                        {255, false, false, true}};
  auto blendAll = [&](bool wide) {
    EXPECT_TRUE(kit::render::UseWideBlend(wide));
    std::vector<uint32_t> all;
    for (const Case& c : cases) {
      BlendSetup setup;
      setup.factor = c.factor;
      setup.forceOpaque = c.forceOpaque;
      setup.scale = c.scale;
      setup.scaleR = 200, setup.scaleG = 255, setup.scaleB = 31;
      for (int width : {1, 7, 15, 16, 17, 31, 32, 33, 47, 64, 70}) {
        std::vector<uint32_t> target = base;
        kit::render::BlendRow(target.data() + 3, source.data() + 1, 0, nullptr,
                              c.masked ? mask.data() : nullptr, width, setup);
        kit::render::BlendRows(target.data() + kSide + 2, kSide, source.data() + kSide, kSide,
                               width, kRows, setup);
        // Blended onto its own pixels from further along the row.
        std::vector<uint32_t> own = base;
        kit::render::BlendRow(own.data(), own.data() + 5, 0, nullptr, nullptr,
                              std::min(width, kSide - 5), setup);
        all.insert(all.end(), target.begin(), target.end());
        all.insert(all.end(), own.begin(), own.end());
      }
    }
    return all;
  };
  const std::vector<uint32_t> narrow = blendAll(false), wide = blendAll(true);
  ASSERT_EQ(narrow.size(), wide.size());
  for (std::size_t i = 0; i < narrow.size(); ++i) ASSERT_EQ(Hex(wide[i]), Hex(narrow[i])) << i;
  EXPECT_TRUE(kit::render::UseWideBlend(chosen));
}

}  // namespace

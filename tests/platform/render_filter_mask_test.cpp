#include <gtest/gtest.h>

#include <cmath>

#include "platform/draw.h"
#include "platform/filter.h"
#include "platform/handles.h"
#include "platform/image.h"
#include "platform/mask.h"
#include "tests/platform/render_test_support.h"
#include "tests/support/test_paths.h"

namespace {

using namespace rendertest;

class RenderFilter : public RenderTest {};

kit::Surface Colourful() {
  return Pattern(8, 8, [](int x, int y) { return Argb(255, 30 * x + 10, 30 * y + 10, 120); });
}

TEST_F(RenderFilter, InvertComplementsTheStraightColour) {
  kit::Surface pixels = Colourful();
  pixels.Row(0)[0] = Argb(255, 10, 20, 30);
  pixels.Row(0)[1] = Argb(128, 30, 40, 50);  // premultiplied
  int image = MakeImage(pixels, true);
  ASSERT_EQ(kit::ApplyImageFilter(image, kit::kFilterInvert), 0);
  kit::Surface r = ReadTarget(image);
  EXPECT_EQ(r.Row(0)[0], Argb(255, 245, 235, 225));
  EXPECT_EQ(r.Row(0)[1], Argb(128, 98, 88, 78));  // a - c
  EXPECT_TRUE(MatchesGolden(r, "filter_invert"));
}

TEST_F(RenderFilter, LevelsMapTheInputRangeWithGamma) {
  kit::Surface pixels = Colourful();
  pixels.Row(0)[0] = Argb(255, 125, 30, 220);
  int linear = MakeImage(pixels, false);
  int curved = MakeImage(pixels, false);
  ASSERT_EQ(kit::ApplyImageFilter(linear, kit::kFilterLevels, 50, 200, 100, 0, 255), 0);
  ASSERT_EQ(kit::ApplyImageFilter(curved, kit::kFilterLevels, 50, 200, 200, 20, 220), 0);
  // (125 - 50) / 150 = 0.5 -> 128; 30 is below the input minimum; 220 above the maximum.
  EXPECT_EQ(PixelAt(linear, 0, 0), Argb(255, 128, 0, 255));
  // Gamma 2: 20 + 0.5^(1/2) x 200 = 161.4.
  EXPECT_EQ(PixelAt(curved, 0, 0), Argb(255, 161, 20, 220));
  EXPECT_TRUE(MatchesGolden(ReadTarget(curved), "filter_levels"));
}

TEST_F(RenderFilter, HueSaturationBrightness) {
  struct Case {
    int mode, hue, saturation, brightness;
    uint32_t expected;
  };
  const Case cases[] = {
      {0, 120, 0, 0, Argb(255, 0, 255, 0)},      // red turned a third of the circle
      {0, -120, 0, 0, Argb(255, 0, 0, 255)},
      {1, 240, 0, 0, Argb(255, 0, 0, 255)},      // absolute hue
      {0, 0, -255, 0, Argb(255, 128, 128, 128)}, // no saturation: grey at lightness 0.5
      {0, 0, 0, 255, Argb(255, 255, 255, 255)},
      {0, 0, 0, -255, Argb(255, 0, 0, 0)},
      {0, 0, 0, -128, Argb(255, 127, 0, 0)},     // lightness 0.5 x 127 / 255
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.hue << " " << c.saturation << " " << c.brightness);
    int image = MakeImage(kit::Surface(1, 1, Argb(255, 255, 0, 0)), false);
    ASSERT_EQ(kit::ApplyImageFilter(image, kit::kFilterHueSaturationBrightness, c.mode, c.hue,
                                    c.saturation, c.brightness), 0);
    EXPECT_PIXEL_NEAR(PixelAt(image, 0, 0), c.expected, 1);
  }
  // Pixels with alpha are turned in their straight colour and stay premultiplied; transparent
  // ones stay as they are. Eleven of them: a group of eight and a tail.
  kit::Surface translucent(11, 1, Argb(128, 128, 0, 0));
  translucent.Row(0)[3] = 0;
  translucent.Row(0)[9] = Argb(255, 255, 0, 0);
  int withAlpha = MakeImage(translucent, true);
  ASSERT_EQ(kit::ApplyImageFilter(withAlpha, kit::kFilterHueSaturationBrightness, 0, 120, 0, 0), 0);
  kit::Surface turned = ReadTarget(withAlpha);
  EXPECT_PIXEL_NEAR(turned.Row(0)[0], Argb(128, 0, 128, 0), 1);
  EXPECT_PIXEL_NEAR(turned.Row(0)[10], Argb(128, 0, 128, 0), 1);
  EXPECT_EQ(turned.Row(0)[3], 0u);
  EXPECT_PIXEL_NEAR(turned.Row(0)[9], Argb(255, 0, 255, 0), 1);

  int image = MakeImage(Colourful(), false);
  kit::ApplyImageFilter(image, kit::kFilterHueSaturationBrightness, 0, 90, 60, -30);
  EXPECT_TRUE(MatchesGolden(ReadTarget(image), "filter_hue_saturation_brightness"));
}

TEST_F(RenderFilter, GaussianBlurSpreadsByItsStrength) {
  // One white pixel: with sigma = 100 / 100 = 1 pixel and radius 4, the centre keeps
  // 255 w0^2 and its neighbour 255 w0 w1, w(i) = exp(-i^2 / 2) / sum.
  kit::Surface dot(9, 9, Argb(255, 0, 0, 0));
  dot.Row(4)[4] = Argb(255, 255, 255, 255);
  int image = MakeImage(dot, false);
  ASSERT_EQ(kit::ApplyImageFilter(image, kit::kFilterGaussianBlur, 8, 100), 0);
  double sum = 0;
  for (int i = -4; i <= 4; ++i) sum += std::exp(-i * i / 2.0);
  double w0 = 1 / sum, w1 = std::exp(-0.5) / sum;
  kit::Surface r = ReadTarget(image);
  EXPECT_NEAR(G(r.Row(4)[4]), 255 * w0 * w0, 1.0);
  EXPECT_NEAR(G(r.Row(4)[5]), 255 * w0 * w1, 1.0);
  EXPECT_EQ(r.Row(3)[4], r.Row(5)[4]);
  EXPECT_EQ(r.Row(4)[3], r.Row(4)[5]);
  EXPECT_EQ(A(r.Row(0)[0]), 255);

  // A flat image stays flat, and strength 0 changes nothing.
  int flat = MakeImage(kit::Surface(6, 6, Argb(255, 90, 60, 30)), false);
  kit::ApplyImageFilter(flat, kit::kFilterGaussianBlur, 16, 800);
  EXPECT_PIXEL_NEAR(PixelAt(flat, 0, 5), Argb(255, 90, 60, 30), 1);
  int untouched = MakeImage(Colourful(), false);
  kit::ApplyImageFilter(untouched, kit::kFilterGaussianBlur, 32, 0);
  EXPECT_EQ(ReadTarget(untouched).pixels, Colourful().pixels);

  int golden = MakeImage(Colourful(), false);
  kit::ApplyImageFilter(golden, kit::kFilterGaussianBlur, 16, 150);
  EXPECT_TRUE(MatchesGolden(ReadTarget(golden), "filter_blur"));
}

TEST_F(RenderFilter, FiltersOnASubImageChangeOnlyItsRectangle) {
  int parent = MakeImage(kit::Surface(4, 4, Argb(255, 10, 20, 30)), false);
  int sub = kit::CreateSubImage(2, 2, 2, 2, parent);
  ASSERT_EQ(kit::ApplyImageFilter(sub, kit::kFilterInvert), 0);
  EXPECT_EQ(PixelAt(parent, 3, 3), Argb(255, 245, 235, 225));
  EXPECT_EQ(PixelAt(parent, 1, 1), Argb(255, 10, 20, 30));
  EXPECT_EQ(kit::ApplyImageFilter(parent, 99), -1);
  EXPECT_EQ(kit::ApplyImageFilter(-1, kit::kFilterInvert), -1);
}

class RenderMask : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    folder_ = testsupport::MakeScratchFolder("render_mask");
  }
  void TearDown() override {
    testsupport::RemoveScratchFolder(folder_);
    RenderTest::TearDown();
  }
  // An 8x8 mask file: a white 4x4 square in the middle of black.
  int LoadSquareMask() {
    kit::Surface pixels = Pattern(8, 8, [](int x, int y) {
      bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
      return inside ? Argb(255, 255, 255, 255) : Argb(255, 0, 0, 0);
    });
    int image = MakeImage(pixels, false);
    std::string path = folder_ + "/mask.png";
    kit::SaveImageRegion(path, image, 0, 0, 8, 8, kit::ImageFileFormat::Png, 6);
    kit::DeleteImage(image);
    return kit::LoadMaskFile(path);
  }
  std::string folder_;
};

TEST_F(RenderMask, TransferModesOpenAndCloseTheLayer) {
  ASSERT_EQ(kit::CreateMaskLayer(), 0);
  int mask = LoadSquareMask();
  ASSERT_NE(mask, -1);
  int w = 0, h = 0;
  ASSERT_EQ(kit::GetMaskDimensions(&w, &h, mask), 0);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 8);
  // Mode 0 on the new (closed) layer: the mask's square at (2, 4) opens pixels 4..7 x 6..9.
  ASSERT_EQ(kit::StampMask(2, 4, mask, 0), 0);
  ASSERT_EQ(kit::StampMask(-2, -2, mask, 0), 0);  // clipped at the corner: opens 0..3 x 0..3
  EXPECT_EQ(kit::GetMaskLayerValue(0, 0), 1);
  EXPECT_EQ(kit::GetMaskLayerValue(4, 4), 0);
  EXPECT_EQ(kit::StampMask(0, 0, mask, 2), -1);
  EXPECT_EQ(kit::StampMask(0, 0, 4242, 0), -1);
  kit::SetMaskEnabled(1);
  kit::DrawRectangle(0, 0, 16, 32, kit::MakeColorCode(255, 255, 255), 1);
  // Mode 1 on a layer filled open: the square at (18, 4) closes pixels 20..23 x 6..9.
  ASSERT_EQ(kit::FillMaskLayer(1), 0);
  ASSERT_EQ(kit::StampMask(18, 4, mask, 1), 0);
  kit::DrawRectangle(16, 0, 32, 32, kit::MakeColorCode(0, 200, 255), 1);
  kit::SetMaskEnabled(0);

  kit::Surface r = ReadTarget(kit::kBackBuffer);
  const uint32_t black = Argb(255, 0, 0, 0), white = Argb(255, 255, 255, 255),
                 cyan = Argb(255, 0, 200, 255);
  EXPECT_EQ(r.Row(6)[4], white);   // opened by mode 0
  EXPECT_EQ(r.Row(9)[7], white);
  EXPECT_EQ(r.Row(1)[1], white);
  EXPECT_EQ(r.Row(5)[4], black);   // the mask's black border leaves the layer as it was
  EXPECT_EQ(r.Row(6)[8], black);
  EXPECT_EQ(r.Row(6)[20], black);  // closed by mode 1
  EXPECT_EQ(r.Row(9)[23], black);
  EXPECT_EQ(r.Row(5)[20], cyan);   // the rest of the filled layer stays open
  EXPECT_EQ(r.Row(20)[30], cyan);
  EXPECT_TRUE(MatchesGolden(r, "mask_transfer_modes"));

  ASSERT_EQ(kit::CreateMaskLayer(), 0);  // creating it again clears it
  EXPECT_EQ(kit::GetMaskLayerValue(20, 20), 0);
}

TEST_F(RenderMask, MaskingCutsDrawsOnlyWhileOnAndWithALayer) {
  kit::CreateMaskLayer();
  kit::SetMaskEnabled(1);
  int image = MakeImage(kit::Surface(4, 4, Argb(255, 255, 0, 0)), false);
  kit::DrawImage(0, 0, image, 0);
  kit::DrawImageStretched(4, 0, 12, 8, image, 0);
  EXPECT_EQ(kit::BackBuffer().Row(1)[1], Argb(255, 0, 0, 0));
  EXPECT_EQ(kit::BackBuffer().Row(1)[6], Argb(255, 0, 0, 0));
  kit::SetMaskEnabled(0);
  kit::DrawImage(0, 0, image, 0);
  EXPECT_EQ(kit::BackBuffer().Row(1)[1], Argb(255, 255, 0, 0));
  // Without a layer, switching masking on changes nothing.
  kit::RemoveMaskLayer();
  kit::SetMaskEnabled(1);
  EXPECT_FALSE(kit::IsMaskActive());
  kit::DrawImage(8, 8, image, 0);
  EXPECT_EQ(kit::BackBuffer().Row(9)[9], Argb(255, 255, 0, 0));
  EXPECT_EQ(kit::FillMaskLayer(1), -1);
}

TEST_F(RenderMask, MaskHandlesCloseThroughTheKitAndBadFilesFail) {
  int mask = LoadSquareMask();
  ASSERT_NE(mask, -1);
  EXPECT_TRUE(kit::CloseKitHandle(mask));
  EXPECT_EQ(kit::GetMaskDimensions(nullptr, nullptr, mask), -1);
  EXPECT_EQ(kit::LoadMaskFile(folder_ + "/missing.png"), -1);
  int another = LoadSquareMask();
  kit::DeleteAllMasks();
  EXPECT_EQ(kit::DeleteMask(another), -1);
}

}  // namespace

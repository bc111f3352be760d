// Frames of running picture changes, effects and filters, compared with goldens within 2 per
// channel; key pixels worked out from the change and effect formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/process_globals.h"
#include "screen/font_set.h"
#include "screen/picture.h"
#include "tests/platform/render_test_support.h"
#include "tests/screen/picture_test_fixture.h"
#include "tests/support/database_writer.h"

namespace {

using rendertest::MatchesGolden;
using testsupport::PictureMove;
using testsupport::PictureShow;

int Red(uint32_t pixel) { return static_cast<int>((pixel >> 16) & 0xFF); }
int Green(uint32_t pixel) { return static_cast<int>((pixel >> 8) & 0xFF); }
int Blue(uint32_t pixel) { return static_cast<int>(pixel & 0xFF); }

class PictureOpsGoldenTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    SetDataVersion(300);
    WriteImage("grey.png", kit::Surface(10, 10, 0xFF808080u));
    WriteImage("sheet.png", testsupport::PictureFrameSheet(2, 2, 8, 8));
    ClearScreen();
    fonts_ = std::make_unique<PictureTextFonts>();
  }
  void TearDown() override {
    fonts_.reset();
    PictureTest::TearDown();
  }
  static void DrawAll() {
    for (int band : {-2, -1, 0, 1}) ThePictureTable.DrawBand(band);
  }

 private:
  std::unique_ptr<PictureTextFonts> fonts_;
};

TEST_F(PictureOpsGoldenTest, FourCornerMoveAndEraseFadeHalfWay) {
  PictureShow("grey.png").Corners(10, 10, 30, 10, 10, 30, 30, 30).OnFourCorners(ThePictureTable,
                                                                                1, 1);
  PictureMove().Corners(40, 10, 80, 10, 40, 50, 80, 50).Time(10).OnFourCorners(ThePictureTable,
                                                                               1, 1);
  PictureShow("grey.png").At(84, 2).On(ThePictureTable, 2, 2);
  testsupport::ErasePictures(ThePictureTable, 2, 2, 10);
  Frames(5);
  DrawAll();
  // Half way the quad spans (25, 10) to (55, 40).
  EXPECT_EQ(ScreenPixel(40, 25), 0xFF808080u);
  EXPECT_EQ(ScreenPixel(20, 25), 0xFF000000u);
  EXPECT_EQ(ScreenPixel(60, 25), 0xFF000000u);
  // The fade at 5 of 10 frames: 128 x 127 / 255 over black.
  EXPECT_NEAR(Red(ScreenPixel(88, 6)), 64, 2);
  EXPECT_TRUE(MatchesGolden(kit::BackBuffer(), "picture_ops_move_fade"));
}

TEST_F(PictureOpsGoldenTest, EffectFrames) {
  const int32_t n = 10;
  PictureShow("grey.png").At(2, 2).On(ThePictureTable, 1, 1);
  ThePictureTable.ApplyEffect(1, 1, 0, 200, 200, 200, n);
  PictureShow("grey.png").At(20, 2).On(ThePictureTable, 2, 2);
  ThePictureTable.ApplyEffect(2, 2, 3, 6, 0, 3, 4);
  PictureShow("grey.png").At(40, 2).On(ThePictureTable, 3, 3);
  ThePictureTable.ApplyEffect(3, 3, 1, 100, 0, -100, n);
  PictureShow("sheet.png").Split(2, 2).At(60, 2).On(ThePictureTable, 4, 4);
  ThePictureTable.ApplyEffect(4, 4, 11, 4, 4, 0, n);
  PictureShow("sheet.png").Split(2, 2).At(10, 30).On(ThePictureTable, 5, 5);
  ThePictureTable.ApplyEffect(5, 5, 4, 14, 34, 200, n);
  PictureShow("sheet.png").Split(2, 2).At(50, 36).Anchor(1).On(ThePictureTable, 6, 6);
  ThePictureTable.ApplyEffect(6, 6, 7, 100, 50, 0, 4);
  Frames(5);
  DrawAll();
  // Flash at 5 of 10 frames: 2 x 5 / 10 of (200 - 100) x 2.55 added, the grey turns white.
  EXPECT_EQ(ScreenPixel(6, 6), 0xFFFFFFFFu);
  // Shake count 3 (odd, to the right), its counter at 3 of the half period 4: 3 x 6 / 4 = 4.
  EXPECT_EQ(ScreenPixel(23, 6), 0xFF000000u);
  EXPECT_EQ(ScreenPixel(24, 6), 0xFF808080u);
  EXPECT_EQ(ScreenPixel(33, 6), 0xFF808080u);
  EXPECT_EQ(ScreenPixel(34, 6), 0xFF000000u);
  // Tone half way from neutral to (150, 100, 50) %: offsets of +127 and -127 scale the grey
  // by (255 + offset) / 255.
  const uint32_t toned = ScreenPixel(44, 6);
  EXPECT_NEAR(Red(toned), 128 * 382 / 255, 2);
  EXPECT_NEAR(Green(toned), 128, 2);
  EXPECT_NEAR(Blue(toned), 128 * 128 / 255, 2);
  EXPECT_TRUE(MatchesGolden(kit::BackBuffer(), "picture_ops_effects"));
}

TEST_F(PictureOpsGoldenTest, TextPictureAndOwnScreenFilters) {
  PictureShow("Ab").At(4, 40).Zoom(150, 150).Angle(300).Time(10).OnText(ThePictureTable, 1, 1);
  const int filters[][5] = {{21, 120, 0, 0, 0}, {22, 200, 50, 0, 0}, {23, 6, 0, 0, 0},
                            {24, 0, 0, 0, 0}, {26, 0, 128, 0, 255}};
  int32_t number = 10;
  for (const auto& f : filters) {
    PictureShow("sheet.png").Split(1, 1).At(2 + (number - 10) * 18, 2).On(ThePictureTable, number,
                                                                          number);
    ThePictureTable.ApplyEffect(number, number, f[0], f[1], f[2], f[3], f[4]);
    ++number;
  }
  // A copy of the inverted picture, inverted once.
  ThePictureTable.ApplyEffect(20, 20, 15, 13, 0, 0, 0);
  PictureMove().To(60, 40).On(ThePictureTable, 20, 20);
  Frames(5);
  DrawAll();
  const uint32_t inverted = 0xFF000000u | (~testsupport::PictureFrameColour(0) & 0xFFFFFFu);
  EXPECT_EQ(ScreenPixel(56, 4), inverted);
  EXPECT_EQ(ScreenPixel(62, 42), inverted);
  EXPECT_TRUE(MatchesGolden(kit::BackBuffer(), "picture_ops_text_filters"));
}

// A "■" as a string picture zoomed 250 x 125 %, turned 30 degrees and half way through its
// fade in. The square is measured unturned first; its turned centre and the points along its
// turned axes follow from the text origin that keeps the box centre where the unturned box has
// it. Inside the square the white text at opacity 127 of 255 shows 127 over black.
TEST_F(PictureOpsGoldenTest, TextPictureZoomedTurnedAndHalfFadedIn) {
  const std::string square = "■";
  PictureShow(square).At(4, 4).OnText(ThePictureTable, 1, 1);
  Frames(1);
  DrawAll();
  int left = kWidth, top = kHeight, right = -1, bottom = -1;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (Red(ScreenPixel(x, y)) < 250) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  ASSERT_GE(right - left, 8) << "the square is drawn";
  const double u = (left + right + 1) / 2.0 - 4, v = (top + bottom + 1) / 2.0 - 4;
  const double halfU = (right - left + 1) / 2.0, halfV = (bottom - top + 1) / 2.0;
  const int32_t width = Shown(1).FrameWidth, height = Shown(1).FrameHeight;
  ThePictureTable.Clear(1);
  ClearScreen();

  const double zoomX = 2.5, zoomY = 1.25, turn = M_PI / 6;
  const int32_t x = 20, y = 12;
  PictureShow(square).At(x, y).Zoom(250, 125).Angle(300).Time(10).OnText(ThePictureTable, 1, 1);
  Frames(5);
  DrawAll();
  EXPECT_EQ(Shown(1).DrawnOpacity, 127);
  const double c = std::cos(turn), s = std::sin(turn);
  const double w = width * zoomX / 2, h = height * zoomY / 2;
  const double originX = x + w - (c * w - s * h), originY = y + h - (s * w + c * h);
  const double centreX = originX + c * u * zoomX - s * v * zoomY;
  const double centreY = originY + s * u * zoomX + c * v * zoomY;
  // A point at (a, b) halves of the zoomed square along its turned axes.
  auto at = [&](double a, double b) {
    const double du = a * halfU * zoomX, dv = b * halfV * zoomY;
    return ScreenPixel(static_cast<int>(std::lround(centreX + c * du - s * dv)),
                       static_cast<int>(std::lround(centreY + s * du + c * dv)));
  };
  struct Point {
    double a, b;
    int red;
  };
  // Along the long axis the square reaches 0.7 of its half only when turned the right way.
  const Point points[] = {{0, 0, 127},    {0.7, 0, 127},   {-0.7, 0, 127}, {0, 0.5, 127},
                          {0, -0.5, 127}, {0.6, 0.5, 127}, {0, 1.6, 0},    {0, -1.6, 0},
                          {1.3, 0, 0},    {-1.3, 0, 0}};
  for (const Point& p : points) {
    const uint32_t pixel = at(p.a, p.b);
    EXPECT_NEAR(Red(pixel), p.red, 2) << p.a << ", " << p.b;
    EXPECT_EQ(Red(pixel), Blue(pixel)) << p.a << ", " << p.b;
  }
  EXPECT_TRUE(MatchesGolden(kit::BackBuffer(), "picture_text_turned_fading"));
}

}  // namespace

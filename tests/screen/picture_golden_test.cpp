// Scenes of pictures by family, compared with goldens within 2 per channel, each with key pixels
// worked out from the drawing's formulas so that a wrong formula cannot become a golden.
#include <gtest/gtest.h>

#include "screen/picture.h"
#include "tests/platform/render_test_support.h"
#include "tests/screen/picture_test_fixture.h"

namespace {

using rendertest::MatchesGolden;
using testsupport::PictureFrameColour;
using testsupport::PictureShow;

int Red(uint32_t pixel) { return static_cast<int>((pixel >> 16) & 0xFF); }

// A skin whose pieces have a dark one-pixel border, so that tiling shows.
kit::Surface BorderedSkin(int piece) {
  kit::Surface skin = testsupport::WindowSkin(piece);
  for (int y = 0; y < skin.height; ++y) {
    for (int x = 0; x < skin.width; ++x) {
      if (x % piece == 0 || y % piece == 0) skin.Row(y)[x] = 0xFF202020u;
    }
  }
  return skin;
}

class PictureGoldenTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    WriteImage("sheet.png", testsupport::PictureFrameSheet(2, 2, 8, 8));
    WriteImage("bar.png", testsupport::PictureFrameSheet(1, 1, 24, 6));
    WriteImage("grey.png", kit::Surface(10, 10, 0xFF808080u));
    WriteImage("skin.png", BorderedSkin(6));
    WriteImage("soft.png", testsupport::SoftEdgedImage(12, 12, 3));
    ClearScreen();
  }
  static void DrawAll() {
    for (int band : {-2, -1, 0, 1}) ThePictureTable.DrawBand(band);
  }
};

TEST_F(PictureGoldenTest, ImagePictures) {
  SetDataVersion(230);
  PictureShow("sheet.png").Split(2, 2).At(2, 2).On(ThePictureTable, 1, 1);
  TheSystemState.PictureNearestSampling = 1;
  PictureShow("sheet.png").Zoom(150, 150).At(14, 2).On(ThePictureTable, 2, 2);
  TheSystemState.PictureNearestSampling = 0;
  kit::SetSampleFilter(1);
  SampleFilterSetting = 1;
  PictureShow("sheet.png").Zoom(150, 150).At(40, 2).On(ThePictureTable, 3, 3);
  PictureShow("bar.png").At(70, 14).Anchor(1).Angle(450).On(ThePictureTable, 4, 4);
  PictureShow("soft.png").At(94, 62).Anchor(4).On(ThePictureTable, 5, 5);
  PictureShow("sheet.png").On(ThePictureTable, 6, 6);
  Picture& quad = Shown(6);
  quad.FourCorners = 1;
  quad.CornerX = quad.CornerXOrigin = {10, 40, 4, 44};
  quad.CornerY = quad.CornerYOrigin = {34, 34, 60, 60};
  DrawAll();
  SampleFilterSetting = 0;
  EXPECT_EQ(ScreenPixel(5, 5), PictureFrameColour(0));
  // Nearest sampling keeps the frame edge sharp at 150 %: x 14 + 12 is the first of frame 1.
  EXPECT_EQ(ScreenPixel(25, 4), PictureFrameColour(0));
  EXPECT_EQ(ScreenPixel(26, 4), PictureFrameColour(1));
  // The turned bar's centre stays at its anchor.
  EXPECT_EQ(ScreenPixel(70, 14), PictureFrameColour(0));
  // Soft edges: half alpha over black, the inside opaque white.
  EXPECT_NEAR(Red(ScreenPixel(83, 51)), 128, 2);
  EXPECT_EQ(ScreenPixel(88, 56), 0xFFFFFFFFu);
  EXPECT_TRUE(MatchesGolden(kit::BackBuffer(), "picture_images"));
}

TEST_F(PictureGoldenTest, TurnedPicturesByDataVersion) {
  for (int version : {229, 230}) {
    SetDataVersion(version);
    ThePictureTable.Clear(1);
    ClearScreen();
    PictureShow("bar.png").At(20, 20).Anchor(1).Zoom(200, 100).Angle(300).On(ThePictureTable, 1, 1);
    PictureShow("bar.png").At(70, 40).Anchor(5).Angle(-600).On(ThePictureTable, 2, 2);
    DrawAll();
    EXPECT_EQ(ScreenPixel(20, 20), PictureFrameColour(0));
    EXPECT_TRUE(MatchesGolden(kit::BackBuffer(), "picture_turned_" + std::to_string(version)));
  }
}

TEST_F(PictureGoldenTest, ShapesAndGradients) {
  PictureShow("<SQUARE>").Size(12, 8).At(2, 2).On(ThePictureTable, 1, 1);
  PictureShow("<SQUARE>FRAME").Size(12, 8).At(18, 2).Colour(100, 50, 50).On(ThePictureTable, 2, 2);
  PictureShow("<CIRCLE>").Size(14, 10).At(34, 2).Colour(50, 100, 50).On(ThePictureTable, 3, 3);
  PictureShow("<TRI-DOWN>").Size(12, 10).At(52, 2).On(ThePictureTable, 4, 4);
  PictureShow("<TRI-RIGHT>FRAME").Size(12, 10).At(68, 2).On(ThePictureTable, 5, 5);
  PictureShow("<LINE>").Size(20, 10).At(2, 16).On(ThePictureTable, 6, 6);
  PictureShow("<GRADX-900-009>").Size(40, 12).At(26, 16).On(ThePictureTable, 7, 7);
  PictureShow("<GRADY-999-000>").Size(20, 30).At(70, 16).Anchor(0).On(ThePictureTable, 8, 8);
  PictureShow("<GRADX-090-999>").Size(30, 10).At(40, 50).Zoom(-100, 100).On(ThePictureTable, 9, 9);
  DrawAll();
  EXPECT_EQ(ScreenPixel(5, 5), 0xFFFFFFFFu);
  // An outline only, coloured by the scale (255, 255 - 127, 255 - 127).
  EXPECT_EQ(ScreenPixel(18, 5), 0xFFFF8080u);
  EXPECT_EQ(ScreenPixel(22, 5), 0xFF000000u);
  // The gradient's first column is the first colour, (9, 0, 0) x 29.
  EXPECT_EQ(ScreenPixel(26, 20), 0xFFFF0000u);
  EXPECT_EQ(ScreenPixel(70, 16), 0xFFFFFFFFu);
  EXPECT_TRUE(MatchesGolden(kit::BackBuffer(), "picture_shapes"));
}

TEST_F(PictureGoldenTest, WindowFramesStretchedAndTiled) {
  PictureShow("skin.png").Size(40, 26).At(2, 2).On(ThePictureTable, 1, 1);
  PictureShow("skin.png").Size(44, 30).At(48, 2).TileEdges().On(ThePictureTable, 2, 2);
  PictureShow("skin.png").Size(30, 20).At(30, 40).Angle(300).TileEdges().On(ThePictureTable, 3, 3);
  DrawAll();
  EXPECT_EQ(ScreenPixel(3, 3), PictureFrameColour(0));
  EXPECT_EQ(ScreenPixel(40, 26), PictureFrameColour(8));
  EXPECT_EQ(ScreenPixel(22, 14), PictureFrameColour(4));
  EXPECT_TRUE(MatchesGolden(kit::BackBuffer(), "picture_window_frames"));
}

TEST_F(PictureGoldenTest, BlendTypesAboveAndBelowNeutral) {
  PictureShow("<GRADX-123-987>").Size(kWidth, kHeight).On(ThePictureTable, 0, 0);
  for (int blend = 0; blend <= 4; ++blend) {
    PictureShow("grey.png").At(4 + 18 * blend, 8).Blend(blend).Colour(150, 100, 100)
        .On(ThePictureTable, 10 + blend, 10 + blend);
    PictureShow("grey.png").At(4 + 18 * blend, 36).Blend(blend).Colour(50, 100, 100)
        .Opacity(200).On(ThePictureTable, 20 + blend, 20 + blend);
  }
  DrawAll();
  // Type 0 above neutral: the grey opaque, then 128 x 127 / 255 added to red.
  EXPECT_NEAR(Red(ScreenPixel(8, 12)), 128 + 63, 2);
  // Type 0 below neutral at opacity 200 over the backdrop: red 64 blended in.
  const int backdrop = Red(kit::BackBuffer().Row(40)[3]);
  EXPECT_NEAR(Red(ScreenPixel(8, 40)), (64 * 200 + backdrop * 55) / 255, 3);
  EXPECT_TRUE(MatchesGolden(kit::BackBuffer(), "picture_blends"));
}

}  // namespace

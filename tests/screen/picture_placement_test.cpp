#include "screen/picture_placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

PlacementInput Image(int32_t x, int32_t y, int32_t width, int32_t height, int anchor,
                     double zoom = 100) {
  PlacementInput in;
  in.X = in.XOrigin = x;
  in.Y = in.YOrigin = y;
  in.FrameWidth = in.PreviousFrameWidth = width;
  in.FrameHeight = in.PreviousFrameHeight = height;
  in.Anchor = in.AnchorOrigin = anchor;
  in.ZoomX = in.ZoomXOrigin = in.ZoomY = in.ZoomYOrigin = zoom;
  return in;
}

PlacementInput Shape(int32_t x, int32_t y, int32_t width, int32_t height, int anchor,
                     double zoom = 100) {
  PlacementInput in = Image(x, y, width, height, anchor, zoom);
  in.IsShape = true;
  in.ShapeKind = 0;
  in.SplitX = width;
  in.SplitY = height;
  return in;
}

TEST(PicturePlacementTest, BoxesOfImagesAndShapes) {
  struct Case {
    const char* what;
    PlacementInput in;
    double left, top, right, bottom;
  };
  PlacementInput moving = Image(100, 0, 10, 10, 0);
  moving.XOrigin = 0;
  moving.Remaining = 4;
  moving.Total = 10;
  PlacementInput negative = Image(-3, -3, 5, 5, 1);
  const Case cases[] = {
      {"centre anchor at 150 %", Image(100, 0, 40, 40, 1, 150), 70, -30, 130, 30},
      {"bottom-right anchor", Image(50, 50, 32, 32, 4), 18, 18, 50, 50},
      {"a move with 4 of 10 frames left", moving, 60, 0, 70, 10},
      // Halves of odd sizes floor toward minus infinity: -3 - 2.5 is -5.5, floored -6.
      {"centre anchor left of zero", negative, -6, -6, -1, -1},
      {"square at 55 % rounds its far edge", Shape(10, 10, 10, 10, 0, 55), 10, 10, 16, 16},
      {"square at the bottom-right ends at its anchor", Shape(40, 30, 10, 10, 4), 30, 20, 40, 30},
      {"shape with an unknown anchor has no box", Shape(5, 5, 10, 10, 9), -10000, -10000,
       -10000, -10000},
  };
  for (const Case& c : cases) {
    const PictureGeometry g = PlacePicture(c.in, PlacementScreen{});
    EXPECT_EQ(g.Form, PictureForm::Box) << c.what;
    EXPECT_EQ(g.Left, c.left) << c.what;
    EXPECT_EQ(g.Top, c.top) << c.what;
    EXPECT_EQ(g.Right, c.right) << c.what;
    EXPECT_EQ(g.Bottom, c.bottom) << c.what;
    EXPECT_EQ(g.DrawnLeft, c.left) << c.what;
  }
}

TEST(PicturePlacementTest, WindowFrameBoxIsPutInOrderButShapesMirror) {
  PlacementInput frame = Shape(20, 20, 10, 10, 0, -100);
  frame.ShapeKind = -1;
  PictureGeometry g = PlacePicture(frame, PlacementScreen{});
  EXPECT_LT(g.Left, g.Right);
  PlacementInput triangle = Shape(20, 20, 10, 10, 0, -100);
  triangle.ShapeKind = 3;
  g = PlacePicture(triangle, PlacementScreen{});
  EXPECT_GT(g.Left, g.Right);
}

TEST(PicturePlacementTest, FourCornersTurnAboutTheirCentre) {
  PlacementInput in;
  in.FourCorners = true;
  // A diamond about (10, 10): corner 1 lies 10 pixels right of the centre.
  in.CornerX = in.CornerXOrigin = {10, 20, 0, 10};
  in.CornerY = in.CornerYOrigin = {0, 10, 10, 20};
  in.Angle = in.AngleOrigin = 900;
  const PictureGeometry g = PlacePicture(in, PlacementScreen{});
  ASSERT_EQ(g.Form, PictureForm::Corners);
  // A quarter turn takes it 10 pixels below the centre.
  EXPECT_EQ(g.CornerX[1], 10);
  EXPECT_EQ(g.CornerY[1], 20);
  // Recorded in the order the mouse-over test walks: x of corners 0, 2, 1, 3.
  EXPECT_EQ(g.DrawnCornerX[1], g.CornerX[2]);
  EXPECT_EQ(g.DrawnCornerX[2], g.CornerX[1]);
  EXPECT_EQ(g.DrawnCornerY[1], g.CornerY[1]);
}

TEST(PicturePlacementTest, LoopingMapWrapsFollowingPictures) {
  struct Case {
    const char* what;
    int magnification, screenWidth, scrollPixels, x;
    double left;
    int32_t loopShift;
  };
  const Case cases[] = {
      {"left of the screen comes in from the right", 1, 320, 0, -5, 315, 320},
      {"right of the screen comes in from the left", 1, 320, 0, 330, 10, -320},
      {"scrolled: map pixels less the scroll", 1, 320, 100, 95, 315, 320},
      // At magnification 2 the window is 640 pixels and the game screen 320, where the map
      // repeats: a box at 400 lies beyond the game screen and comes in from the left.
      {"magnification 2 compares with the game screen", 2, 640, 0, 400, 80, -320},
      {"magnification 2, left of the screen", 2, 640, 0, -100, 220, 320},
      // Laps out either way: the picture is where the first lap shows it.
      {"three laps right", 1, 320, 0, 3 * 320 + 10, 10, -3 * 320},
      {"three laps left", 2, 640, 0, -3 * 320 - 5, 315, 4 * 320},
  };
  for (const Case& c : cases) {
    PlacementInput in = Image(c.x, 0, 10, 10, 0);
    in.FollowsMap = true;
    PlacementScreen screen;
    screen.Magnification = c.magnification;
    screen.ScreenWidth = c.screenWidth;
    screen.ScrollX = c.scrollPixels * 4;
    screen.LoopX = true;
    screen.MapWidth = 20;
    screen.ChipSize = 16;
    const PictureGeometry g = PlacePicture(in, screen);
    EXPECT_EQ(g.Left, c.left) << c.what;
    EXPECT_EQ(g.LoopShiftX, c.loopShift) << c.what;
  }
}

// A text's origin is in window pixels: at magnification 2 a wrap moves it and its test by
// twice the map's width.
TEST(PicturePlacementTest, LoopingMapWrapsATextOriginInWindowPixels) {
  struct Case {
    int32_t x;
    float textX;
    int32_t loopShift;
  };
  // The map is 320 game pixels wide, as wide as the game screen in a window of 640: the bound
  // is 0.
  for (const Case& c : {Case{500, 360.0f, -320}, Case{-500, 280.0f, 640}, Case{100, 200.0f, 0}}) {
    PlacementInput in = Image(c.x, 0, 200, 10, 0);
    in.IsText = true;
    in.FollowsMap = true;
    PlacementScreen screen;
    screen.Magnification = 2;
    screen.ScreenWidth = 640;
    screen.LoopX = true;
    screen.MapWidth = 20;
    screen.ChipSize = 16;
    const PictureGeometry g = PlacePicture(in, screen);
    ASSERT_EQ(g.Form, PictureForm::TextOrigin);
    EXPECT_FLOAT_EQ(g.TextX, c.textX) << c.x;
    EXPECT_EQ(g.LoopShiftX, c.loopShift) << c.x;
  }
}

TEST(PicturePlacementTest, PointZoomAndShiftMoveEveryEdge) {
  PlacementInput in = Image(170, 100, 10, 10, 0);
  in.PointX = 160;
  in.PointY = 120;
  in.PointZoom = 200;
  PictureGeometry g = PlacePicture(in, PlacementScreen{});
  EXPECT_EQ(g.Left, 180);
  EXPECT_EQ(g.Top, 80);
  in.PointZoom = 100;
  in.ShiftX = 7;
  g = PlacePicture(in, PlacementScreen{});
  EXPECT_EQ(g.Left, 177);
}

TEST(PicturePlacementTest, RotationPointStaysAtTheCentreThroughATurn) {
  // A turning picture keeps its centre, whatever its anchor, when the anchor did not change.
  for (int anchor : {0, 1, 3, 4, 5, 6}) {
    PlacementInput in = Image(100, 100, 32, 32, anchor);
    in.Angle = 900;
    in.AngleOrigin = 0;
    double first = 0, firstY = 0;
    for (int remaining : {10, 5, 0}) {
      in.Remaining = remaining;
      in.Total = 10;
      const PictureGeometry g = PlacePicture(in, PlacementScreen{});
      ASSERT_EQ(g.Form, PictureForm::RotationPoint);
      if (remaining == 10) {
        first = g.PointX;
        firstY = g.PointY;
      }
      EXPECT_EQ(g.PointX, first) << "anchor " << anchor << " remaining " << remaining;
      EXPECT_EQ(g.PointY, firstY) << "anchor " << anchor << " remaining " << remaining;
    }
  }
  // Anchor 0: the centre of the box from (100, 100).
  PlacementInput in = Image(100, 100, 32, 32, 0);
  in.Angle = in.AngleOrigin = 450;
  PictureGeometry g = PlacePicture(in, PlacementScreen{});
  EXPECT_EQ(g.PointX, 116);
  EXPECT_EQ(g.PointY, 116);
  // Anchor 5 names the top centre; the draw moves it down by half the drawn height.
  in.Anchor = in.AnchorOrigin = 5;
  g = PlacePicture(in, PlacementScreen{});
  EXPECT_EQ(g.PointX, 116);
  EXPECT_EQ(g.PointY, 100);
  // The recorded box is the unrotated one.
  EXPECT_EQ(g.DrawnLeft, 84);
  EXPECT_EQ(g.DrawnRight, 116);
}

TEST(PicturePlacementTest, OffScreenTestForPlainImages) {
  struct Case {
    int32_t x, y;
    bool off;
  };
  for (const Case& c : {Case{0, 0, false}, Case{641, 0, true}, Case{640, 0, false},
                        Case{-11, 0, true}, Case{-10, 0, false}, Case{0, -21, true},
                        Case{0, -20, false}, Case{0, 481, true}}) {
    const PictureGeometry g = PlacePicture(Image(c.x, c.y, 10, 10, 0), PlacementScreen{});
    EXPECT_EQ(g.OffScreen, c.off) << c.x << ", " << c.y;
  }
  PlacementScreen doubled;
  doubled.Magnification = 2;
  EXPECT_TRUE(PlacePicture(Image(321, 0, 10, 10, 0), doubled).OffScreen);
}

TEST(PicturePlacementTest, ExtremeValuesStayDefined) {
  for (double zoom : {1e300, -1e300, 0.0}) {
    PlacementInput in = Image(INT32_MAX, INT32_MIN, 30000, 30000, 1, zoom);
    in.Angle = INT32_MAX;
    in.AngleOrigin = INT32_MIN;
    in.Remaining = 1;
    in.Total = 1;
    const PictureGeometry g = PlacePicture(in, PlacementScreen{});
    EXPECT_TRUE(std::isfinite(g.PointX) && std::isfinite(g.PointY));
  }
}

}  // namespace

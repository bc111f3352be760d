#include <gtest/gtest.h>

#include "screen/picture.h"
#include "tests/screen/picture_test_fixture.h"

namespace {

using testsupport::PictureShow;

class PictureShowFormsTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    WriteImage("big.png", testsupport::PictureFrameSheet(1, 1, 64, 64));
    WriteImage("other.png", testsupport::PictureFrameSheet(1, 1, 8, 8));
  }
};

TEST_F(PictureShowFormsTest, FirstFourCornerShowFadesInAtItsCorners) {
  PictureShow("big.png").Corners(0, 0, 100, 0, 0, 100, 100, 100).Time(20).OnFourCorners(
      ThePictureTable, 1, 1);
  const Picture& p = Shown(1);
  EXPECT_EQ(p.FourCorners, 1);
  EXPECT_EQ(p.CornerXOrigin, p.CornerX);
  EXPECT_EQ(p.CornerYOrigin, p.CornerY);
  EXPECT_EQ(p.OpacityOrigin, 0);
  EXPECT_EQ(p.Remaining, 20);
}

TEST_F(PictureShowFormsTest, FourCornerShowOfADrawnPictureStartsFromItsBox) {
  PictureShow("big.png").At(10, 20).On(ThePictureTable, 1, 1);
  Shown(1).Draw(false);
  PictureShow("big.png").Corners(0, 0, 50, 0, 0, 50, 50, 50).Time(30).OnFourCorners(
      ThePictureTable, 1, 1);
  EXPECT_EQ(Shown(1).CornerXOrigin, (std::array<double, 4>{10, 74, 10, 74}));
  EXPECT_EQ(Shown(1).CornerYOrigin, (std::array<double, 4>{20, 20, 84, 84}));
  EXPECT_EQ(Shown(1).CornerX[3], 50);
  // A relative show moves the quad from where it stands.
  Frames(30);
  PictureShow("big.png").Corners(5, 5, 5, 5, 5, 5, 5, 5).Relative().OnFourCorners(
      ThePictureTable, 1, 1);
  EXPECT_EQ(Shown(1).CornerX, (std::array<double, 4>{5, 55, 5, 55}));
  EXPECT_EQ(Shown(1).CornerY, (std::array<double, 4>{5, 5, 55, 55}));
}

TEST_F(PictureShowFormsTest, NewerGamesShowQuadsUprightAtFullSize) {
  struct Case {
    int version;
    double zoom;
    int32_t angle;
  };
  for (const Case& c : {Case{312, 100, 0}, Case{311, 200, 900}}) {
    SetDataVersion(c.version);
    ThePictureTable.Clear(1);
    PictureShow("big.png").Corners(0, 0, 9, 0, 0, 9, 9, 9).Zoom(200, 200).Angle(900).Time(10)
        .OnFourCorners(ThePictureTable, 1, 1);
    EXPECT_EQ(Shown(1).ZoomX, c.zoom) << c.version;
    EXPECT_EQ(Shown(1).Angle, c.angle) << c.version;
    // A first show turns from the command's angle all the same.
    EXPECT_EQ(Shown(1).AngleOrigin, 900) << c.version;
  }
  SetDataVersion(300);
}

TEST_F(PictureShowFormsTest, EveryTextShowFadesInAndRelativeMovesFromTheText) {
  PictureShow("Hello").At(100, 50).Time(10).OnText(ThePictureTable, 1, 1);
  Frames(10);
  PictureShow("Hello").At(10, 0).Opacity(200).Time(8).Relative().OnText(ThePictureTable, 1, 1);
  const Picture& p = Shown(1);
  EXPECT_EQ(p.X, 110);
  EXPECT_EQ(p.Y, 50);
  EXPECT_EQ(p.XOrigin, 10);
  EXPECT_EQ(p.YOrigin, 0);
  EXPECT_EQ(p.OpacityOrigin, 0);
  EXPECT_EQ(p.Opacity, 200);
  EXPECT_GT(p.FrameWidth, 0);
  EXPECT_EQ(p.PreviousFrameWidth, p.FrameWidth);
  EXPECT_EQ(p.TextPart.OriginX, 10.0f);
}

// A text on a number that last held a four-corner picture is an ordinary picture: a move moves
// the text that is drawn.
TEST_F(PictureShowFormsTest, TextShownOverAFourCornerPictureFollowsItsMoves) {
  PictureShow("big.png").Corners(0, 0, 20, 0, 0, 20, 20, 20).OnFourCorners(ThePictureTable, 1, 1);
  PictureShow("Hello").Opacity(255).OnText(ThePictureTable, 1, 1);
  EXPECT_EQ(Shown(1).FourCorners, 0);
  // Where the drawing puts the text, in window pixels.
  auto drawnX = [] {
    ClearScreen();
    ThePictureTable.DrawBand(0);
    return Shown(1).TextPart.OriginX;
  };
  Frames(1);
  const float before = drawnX();
  testsupport::PictureMove().To(30, 0).On(ThePictureTable, 1, 1);
  Frames(1);
  EXPECT_EQ(Shown(1).X, 30);
  EXPECT_EQ(drawnX(), before + 30);
}

TEST_F(PictureShowFormsTest, TextShownOverAFileLeavesTheFileToBeReleased) {
  PictureShow("other.png").On(ThePictureTable, 1, 1);
  ASSERT_EQ(PictureImages.size(), 1u);
  PictureShow("Hi").OnText(ThePictureTable, 1, 1);
  EXPECT_EQ(Shown(1).ImageHandle, 0);
  EXPECT_TRUE(Shown(1).SourceName.empty());
  Frames(1);
  EXPECT_TRUE(PictureImages.empty());
}

}  // namespace

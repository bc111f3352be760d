#include <gtest/gtest.h>

#include <array>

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

// A four-corner show of a plain picture starts from where the picture stands, as a four-corner
// move of the same record does: on a scrolled map, halfway through a change, drawn or not yet.
TEST_F(PictureShowFormsTest, AFourCornerShowStartsWhereAFourCornerMoveDoes) {
  using testsupport::PictureMove;
  const std::array<int32_t, 8> corners{40, 20, 104, 20, 40, 84, 104, 84};
  for (bool follows : {false, true}) {
    for (bool drawn : {false, true}) {
      for (bool moving : {false, true}) {
        SCOPED_TRACE(testing::Message() << (follows ? "following the map, " : "")
                                        << (drawn ? "drawn" : "not drawn")
                                        << (moving ? ", moving" : ""));
        ThePictureTable.Clear(1);
        TheMap.ScrollX = 160 * 4;
        PictureShow("big.png").At(10, 20).FollowMap(follows).On(ThePictureTable, 1, 2);
        if (moving) {
          PictureMove().To(30, 20).Time(10).On(ThePictureTable, 1, 2);
          Frames(4);
        }
        if (drawn) ThePictureTable.DrawBand(0);
        PictureShow("big.png")
            .Corners(corners[0], corners[1], corners[2], corners[3], corners[4], corners[5],
                     corners[6], corners[7])
            .Time(20)
            .FollowMap(follows)
            .OnFourCorners(ThePictureTable, 1, 1);
        const int32_t shift = follows ? 160 : 0;
        PictureMove()
            .Corners(corners[0] + shift, corners[1], corners[2] + shift, corners[3],
                     corners[4] + shift, corners[5], corners[6] + shift, corners[7])
            .Time(20)
            .OnFourCorners(ThePictureTable, 2, 2);
        for (int frame = 0; frame <= 20; ++frame) {
          for (int32_t code = 13; code <= 20; ++code) {
            ASSERT_EQ(ThePictureTable.GetValue(1, code), ThePictureTable.GetValue(2, code))
                << "frame " << frame << ", code " << code;
          }
          ThePictureTable.UpdateAll();
        }
      }
    }
  }
  TheMap.ScrollX = 0;
}

// A picture shown again while it fades out starts where the fade holds it, the destination of
// the change it was erased in, whether a frame was drawn since the erase or not: the place the
// game reads of it.
TEST_F(PictureShowFormsTest, AShowDuringAnEraseStartsWhereTheFadeHoldsThePicture) {
  using testsupport::ErasePictures;
  using testsupport::PictureMove;
  const PictureTextFonts fonts;
  struct Show {
    const char* name;
    void (*show)();
    int32_t left, endLeft;  // the drawn left edge as the change starts and where it ends
  };
  const Show shows[] = {
      {"plain", [] { PictureShow("big.png").At(100, 20).Time(20).On(ThePictureTable, 1, 1); },
       200, 100},
      {"relative",
       [] { PictureShow("big.png").At(5, 0).Relative().Time(20).On(ThePictureTable, 1, 1); },
       200, 205},
      {"four corners",
       [] {
         PictureShow("big.png").Corners(100, 20, 164, 20, 100, 84, 164, 84).Time(20).OnFourCorners(
             ThePictureTable, 1, 1);
       },
       200, 100},
      // A text show is a first show: it comes in from the command's own place.
      {"relative text",
       [] { PictureShow("x").At(5, 0).Relative().Time(20).OnText(ThePictureTable, 1, 1); }, 5,
       205},
  };
  for (const Show& show : shows) {
    for (bool drawn : {false, true}) {
      SCOPED_TRACE(testing::Message() << show.name << (drawn ? ", drawn" : ", not drawn")
                                      << " after the erase");
      ThePictureTable.Clear(1);
      PictureShow("big.png").At(10, 20).On(ThePictureTable, 1, 1);
      PictureMove().To(200, 20).Time(30).On(ThePictureTable, 1, 1);
      Frames(5);
      ErasePictures(ThePictureTable, 1, 1, 30);
      ASSERT_EQ(ThePictureTable.GetValue(1, 0), 200);
      if (drawn) ThePictureTable.DrawBand(0);
      show.show();
      // A quad's left edge is its first corner.
      auto left = [] {
        Picture& picture = Shown(1);
        picture.Draw(false);
        return picture.FourCorners ? static_cast<int32_t>(picture.DrawnCornerX[0])
                                   : static_cast<int32_t>(picture.DrawnLeft);
      };
      EXPECT_EQ(left(), show.left);
      Frames(20);
      EXPECT_EQ(left(), show.endLeft);
    }
  }
}

// A quad erased and shown again before the table lets the record go, in the same frame or by a
// show that waited through the erase, is shown afresh in plain form.
TEST_F(PictureShowFormsTest, AQuadShownAgainAfterItsEraseIsPlain) {
  using testsupport::ErasePictures;
  for (bool delayed : {false, true}) {
    SCOPED_TRACE(delayed ? "delayed" : "same frame");
    ThePictureTable.Clear(1);
    PictureShow("other.png").Corners(0, 0, 84, 0, 0, 74, 84, 74).OnFourCorners(ThePictureTable,
                                                                              1, 1);
    Frames(1);
    if (delayed) {
      PictureShow("other.png").At(10, 10).Delay(3).On(ThePictureTable, 1, 1);
      ErasePictures(ThePictureTable, 1, 1, 2);
      Frames(4);
    } else {
      ErasePictures(ThePictureTable, 1, 1, 0);
      PictureShow("other.png").At(10, 10).On(ThePictureTable, 1, 1);
    }
    ASSERT_EQ(ThePictureTable.GetValue(1, 9), 1);
    Picture& picture = Shown(1);
    EXPECT_EQ(picture.FourCorners, 0);
    picture.Draw(false);
    EXPECT_EQ(picture.DrawnLeft, 10);
    EXPECT_EQ(picture.DrawnTop, 10);
    EXPECT_EQ(picture.DrawnRight, 18);
    EXPECT_EQ(picture.DrawnBottom, 18);
  }
}

// A four-corner picture shown again from another source, as a shape or as a window frame
// stands at the centre of its corners as they are shown now: a change starts there, and a
// relative show moves from there.
TEST_F(PictureShowFormsTest, AQuadShownAgainAsAnotherSourceStartsAtItsCentre) {
  WriteImage("skin.png", testsupport::WindowSkin(4));
  struct Case {
    const char* what;
    PictureShow show;
    bool relative, moving;
  };
  const Case cases[] = {
      {"another file", PictureShow("other.png"), false, false},
      {"another file, relative", PictureShow("other.png"), true, false},
      {"a square", PictureShow("<SQUARE>").Size(8, 8), false, false},
      {"a square, relative", PictureShow("<SQUARE>").Size(8, 8), true, false},
      {"a square over a moving quad", PictureShow("<SQUARE>").Size(8, 8), false, true},
      {"a window frame", PictureShow("skin.png").Size(30, 20), false, false},
      {"a window frame, relative", PictureShow("skin.png").Size(30, 20), true, false},
      {"the quad's own file as a window frame", PictureShow("big.png").Size(30, 20), true, false},
  };
  for (Case c : cases) {
    ThePictureTable.Clear(1);
    // Where the picture stood before it became a quad is no place to start from.
    PictureShow("big.png").At(10, 20).On(ThePictureTable, 1, 1);
    PictureShow("big.png").Corners(100, 50, 200, 50, 100, 150, 200, 150).OnFourCorners(
        ThePictureTable, 1, 1);
    double centreX = 150, centreY = 100;
    if (c.moving) {
      // Half way through a move of 100 pixels to the right.
      PictureShow("big.png").Corners(100, 0, 100, 0, 100, 0, 100, 0).Relative().Time(10)
          .OnFourCorners(ThePictureTable, 1, 1);
      Frames(5);
      centreX = 200;
    }
    c.show.At(c.relative ? 5 : 30, c.relative ? 6 : 40).Time(20).Relative(c.relative)
        .On(ThePictureTable, 1, 1);
    Picture& p = Shown(1);
    EXPECT_EQ(p.FourCorners, 0) << c.what;
    EXPECT_EQ(p.XOrigin, centreX) << c.what;
    EXPECT_EQ(p.YOrigin, centreY) << c.what;
    EXPECT_EQ(p.X, c.relative ? centreX + 5 : 30) << c.what;
    EXPECT_EQ(p.Y, c.relative ? centreY + 6 : 40) << c.what;
    p.Draw(false);
    EXPECT_EQ(p.DrawnLeft, centreX) << c.what;
    EXPECT_EQ(p.DrawnTop, centreY) << c.what;
  }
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

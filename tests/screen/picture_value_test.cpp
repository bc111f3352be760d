/*
 * Checks the numbers GetValue returns for a picture's place, size, zoom, opacity, corners and
 * mouse hit against the show, move and erase commands that set them. The commands fill
 * ThePictureTable, UpdateAll steps it by one frame, and Value or MouseOver reads the result back.
 * Two tests also draw a band and compare the values with the pixels on screen, and the last one
 * checks the debug watch line of a lone Picture. Mouse place, data version and language are
 * process-wide state, so a changed value reaches later tests unless it is put back.
 */
#include <gtest/gtest.h>

#include <array>

#include "base/process_globals.h"
#include "catalogue/message_catalog.h"
#include "interpreter/event_interpreter.h"
#include "screen/picture.h"
#include "state/input_state.h"
#include "state/interpreter_globals.h"
#include "tests/screen/picture_test_fixture.h"

namespace {

using testsupport::ErasePictures;
using testsupport::PictureMove;
using testsupport::PictureShow;

class PictureValueTest : public PictureTest {
 protected:
  void SetUp() override {
    // The base fixture goes first here and last in TearDown, so the image is written and the
    // globals are reset while its set-up still stands. The image is one 64 x 64 frame, and the
    // expected sizes and the turning centre (32, 32) below depend on that.
    PictureTest::SetUp();
    WriteImage("big.png", testsupport::PictureFrameSheet(1, 1, 64, 64));
  }
  void TearDown() override {
    TheInputState = InputState();
    DebugWindowOpen = 0;
    PictureWatchSet.clear();
    PictureTest::TearDown();
  }
  static int32_t Value(int32_t number, int32_t code) {
    return ThePictureTable.GetValue(number, code);
  }
  // Code 8 takes no coordinates: it tests the mouse place held in TheInputState, so that must be
  // set before the read.
  static int32_t MouseOver(int32_t number, int x, int y) {
    TheInputState.MouseX = x;
    TheInputState.MouseY = y;
    return Value(number, 8);
  }
};

TEST_F(PictureValueTest, PositionDuringAndAfterAChange) {
  PictureShow("big.png").On(ThePictureTable, 1, 1);
  // The move covers 100 pixels in 10 frames, so one update gives x = 10 and the nine after it
  // reach 100.
  PictureMove().To(100, 0).Time(10).On(ThePictureTable, 1, 1);
  ThePictureTable.UpdateAll();
  EXPECT_EQ(Value(1, 0), 10);
  for (int i = 0; i < 9; ++i) ThePictureTable.UpdateAll();
  EXPECT_EQ(Value(1, 0), 100);
  EXPECT_EQ(Value(1, 2), 64);
  EXPECT_EQ(Value(1, 3), 64);
}

TEST_F(PictureValueTest, PositionOfAPictureThatFollowsTheMap) {
  PictureShow("big.png").At(200, 0).On(ThePictureTable, 1, 1);
  Shown(1).FollowsMap = 1;
  // ScrollX counts quarter pixels: 401 / 4 is 100 whole pixels, and 200 - 100 leaves x at 100. The
  // odd 401 pins down that the spare quarter does not shift the result.
  TheMap.ScrollX = 401;
  EXPECT_EQ(Value(1, 0), 100);
}

TEST_F(PictureValueTest, ZoomValues) {
  struct Case {
    int32_t zoomX, zoomY, code7, code11, code12;
  };
  // Code 7 has one number for two zooms. With 120 by 150 it gives the x zoom, 120; with x at 100
  // it gives the y zoom, 150. Codes 11 and 12 give the two zooms separately.
  for (const Case& c : {Case{100, 150, 150, 100, 150}, Case{120, 150, 120, 120, 150}}) {
    PictureShow("big.png").Zoom(c.zoomX, c.zoomY).On(ThePictureTable, 1, 1);
    EXPECT_EQ(Value(1, 7), c.code7) << c.zoomX;
    EXPECT_EQ(Value(1, 11), c.code11);
    EXPECT_EQ(Value(1, 12), c.code12);
  }
  // A shape's size is its size times its zoom.
  PictureShow("<SQUARE>").Size(30, 40).Zoom(50, 200).On(ThePictureTable, 2, 2);
  // The zoom is in percent: 30 x 50 / 100 = 15 and 40 x 200 / 100 = 80.
  EXPECT_EQ(Value(2, 2), 15);
  EXPECT_EQ(Value(2, 3), 80);
}

TEST_F(PictureValueTest, ShownThroughAFadeAndMissingPictures) {
  PictureShow("big.png").On(ThePictureTable, 1, 1);
  // The erase fades over 3 frames, so after two updates the picture still counts as shown.
  ErasePictures(ThePictureTable, 1, 1, 3);
  EXPECT_EQ(Value(1, 9), 1);
  ThePictureTable.UpdateAll();
  ThePictureTable.UpdateAll();
  EXPECT_EQ(Value(1, 9), 1);
  // Code 9 follows Remaining: at 0 the picture no longer counts as shown, even without another
  // update.
  Shown(1).Remaining = 0;
  EXPECT_EQ(Value(1, 9), 0);
  struct Case {
    int32_t number, code, expected;
  };
  // Code 9 answers 0 for a number with no picture, while the other codes here answer -1. Picture 1
  // still has Remaining at 0 in these rows, so its -1 results are those of a picture that is no
  // longer shown.
  for (const Case& c : {Case{5, 9, 0}, Case{5, 4, -1}, Case{1, 23, -1}, Case{1, 13, -1},
                        Case{1, 20, -1}, Case{1, 10, -1}, Case{-7, 0, -1}}) {
    EXPECT_EQ(Value(c.number, c.code), c.expected) << c.number << " code " << c.code;
  }
}

// An erasing picture reads what the drawing shows: the opacity fading from its own and the place,
// zoom and angle where the last change was heading, from the erase command on.
TEST_F(PictureValueTest, AnErasingPictureReadsWhatIsDrawn) {
  WriteImage("white.png", kit::Surface(16, 16, 0xFFFFFFFFu));
  struct Form {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; they work on the
    // global table.
    void (*start)();
    int32_t x, y, opacity;        // codes 0, 1 and 5 at the erase command
    std::array<int32_t, 4> look;  // codes 6, 7, 11 and 12
  };
  static constexpr int32_t kLookCodes[] = {6, 7, 11, 12};
  // The moving forms are erased 5 frames into a 20 frame change, yet the expected values are the
  // end values, not those a quarter of the way. For the four-cornered form the place is the mean
  // of its target corners: x = (20 + 52 + 20 + 52) / 4 = 36 and y = (8 + 8 + 40 + 40) / 4 = 24.
  const Form forms[] = {
      {"shown at once", [] { PictureShow("white.png").At(20, 10).On(ThePictureTable, 1, 1); },
       20, 10, 255, {0, 100, 100, 100}},
      {"moved", [] {
         PictureShow("white.png").At(10, 10).On(ThePictureTable, 1, 1);
         PictureMove().To(40, 20).Opacity(170).Time(20).On(ThePictureTable, 1, 1);
         Frames(5);
       },
       40, 20, 170, {0, 100, 100, 100}},
      {"four-cornered", [] {
         PictureShow("white.png").At(10, 10).On(ThePictureTable, 1, 1);
         PictureMove().Corners(20, 8, 52, 8, 20, 40, 52, 40).Time(20).OnFourCorners(
             ThePictureTable, 1, 1);
         Frames(5);
       },
       36, 24, 255, {0, 100, 100, 100}},
      {"zoomed and turned", [] {
         PictureShow("white.png").At(30, 20).Anchor(1).On(ThePictureTable, 1, 1);
         PictureMove().To(30, 20).Zoom(200, 150).Angle(300).Time(20).On(ThePictureTable, 1, 1);
         Frames(5);
       },
       30, 20, 255, {300, 200, 200, 150}},
  };
  for (const Form& form : forms) {
    for (int32_t fade : {1, 30, 60}) {
      SCOPED_TRACE(testing::Message() << form.name << ", fade " << fade);
      // The last round leaves a half-faded picture under the same number, so it is removed before
      // the form starts again.
      ThePictureTable.Clear(1);
      form.start();
      ErasePictures(ThePictureTable, 1, 1, fade);
      auto expectPlace = [&] {
        EXPECT_EQ(Value(1, 0), form.x);
        EXPECT_EQ(Value(1, 1), form.y);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(Value(1, kLookCodes[k]), form.look[k]);
      };
      expectPlace();
      EXPECT_EQ(Value(1, 5), form.opacity);
      // With a fade of 1 this loop does not run, and only the values right after the erase command
      // are checked.
      for (int frame = 1; frame < fade; ++frame) {
        ThePictureTable.UpdateAll();
        // Without clearing, each translucent draw would blend over the one before and the pixel
        // would be brighter than the opacity.
        ClearScreen();
        ThePictureTable.DrawBand(0);
        const int32_t opacity = Value(1, 5);
        EXPECT_EQ(opacity, Shown(1).DrawnOpacity) << "frame " << frame;
        // White over a black screen makes the green channel equal to the opacity, give or take one
        // for rounding.
        EXPECT_NEAR(opacity, (ScreenPixel(form.x, form.y) >> 8) & 0xFF, 1) << "frame " << frame;
        expectPlace();
      }
    }
  }
}

TEST_F(PictureValueTest, CornersOfAFourCornerPicture) {
  PictureShow("big.png").Corners(1, 2, 30, 4, 5, 60, 70, 80).OnFourCorners(ThePictureTable, 1,
                                                                           1);
  const int32_t expected[] = {1, 2, 30, 4, 5, 60, 70, 80};
  // Codes 13 to 20 are x, y pairs in the order upper left, upper right, lower left, lower right.
  for (int32_t code = 13; code <= 20; ++code) {
    EXPECT_EQ(Value(1, code), expected[code - 13]) << code;
  }
  // x is the mean of the four corners: (1 + 30 + 5 + 70) / 4.
  EXPECT_EQ(Value(1, 0), 26);
}

TEST_F(PictureValueTest, MouseOverTurnedPicturesAndTheOldBoxTest) {
  struct Case {
    int version, x, y, over;
  };
  // Turned by 45 degrees the square stands on a corner: its top corner reaches above the box,
  // its box corners lie outside it. Old games test the unturned box.
  for (const Case& c : {Case{300, 32, -10, 1}, Case{300, 2, 2, 0}, Case{300, 32, 32, 1},
                        Case{200, 32, -10, 0}, Case{200, 2, 2, 1}}) {
    SetDataVersion(c.version);
    ThePictureTable.Clear(1);
    PictureShow("big.png").Angle(450).On(ThePictureTable, 1, 1);
    EXPECT_EQ(MouseOver(1, c.x, c.y), c.over) << c.version << " at " << c.x << "," << c.y;
  }
  SetDataVersion(300);
}

// The mouse over a picture is over what is drawn, whatever moved it there: the map's scroll, the
// point zoom, a turn, for images and string pictures alike. Every lit pixel well inside the
// drawing is over the picture; every pixel well away from it is not.
TEST_F(PictureValueTest, TheMouseIsOverWhereThePictureIsDrawn) {
  WriteImage("white.png", kit::Surface(16, 16, 0xFFFFFFFFu));
  const PictureTextFonts fonts;
  SetDataVersion(300);
  struct Look {
    const char* source;
    bool text;
    int32_t angle;
  };
  const Look looks[] = {{"white.png", false, 0}, {"white.png", false, 10},
                        {"white.png", false, 450}, {"■", true, 0}, {"■", true, 450}};
  constexpr int32_t kX = 40, kY = 30;
  for (const Look& look : looks) {
    for (bool follows : {false, true}) {
      for (int32_t pointZoom : {100, 200}) {
        for (int32_t scroll : {0, 160}) {
          SCOPED_TRACE(testing::Message() << look.source << " turned " << look.angle
                                          << (follows ? ", following the map" : "")
                                          << ", point zoom " << pointZoom << ", scroll " << scroll);
          ThePictureTable.Clear(1);
          // The loop's scroll is in pixels and ScrollX in quarter pixels, so 160 is stored as 640.
          TheMap.ScrollX = scroll * 4;
          PictureShow show(look.source);
          show.At(kX, kY).Anchor(1).Angle(look.angle).FollowMap(follows);
          if (look.text) {
            show.OnText(ThePictureTable, 1, 1);
          } else {
            show.On(ThePictureTable, 1, 1);
          }
          Picture& picture = Shown(1);
          // The zoom point is the picture's own place, and each value equals its Origin, so the
          // frame that follows has no point zoom change to run through.
          picture.ZoomPointX = picture.ZoomPointXOrigin = kX;
          picture.ZoomPointY = picture.ZoomPointYOrigin = kY;
          picture.PointZoom = picture.PointZoomOrigin = pointZoom;
          Frames(1);
          ClearScreen();
          ThePictureTable.DrawBand(0);
          auto lit = [](int px, int py) {
            return px >= 0 && py >= 0 && px < kWidth && py < kHeight &&
                   ((ScreenPixel(px, py) >> 8) & 0xFF) > 128;
          };
          // With all true this tells whether every pixel in the square around the point is lit;
          // with all false, whether at least one is. Pixels off the screen count as dark, so a
          // point on the screen's edge never passes as well inside.
          auto litWithin = [&](int px, int py, int reach, bool all) {
            for (int dy = -reach; dy <= reach; ++dy) {
              for (int dx = -reach; dx <= reach; ++dx) {
                if (lit(px + dx, py + dy) != all) return !all;
              }
            }
            return all;
          };
          // A string picture's box is its whole line, wider and taller than the glyph.
          const int away = look.text ? std::max(picture.FrameWidth, picture.FrameHeight) *
                                           pointZoom / 200
                                     : 2;
          // Pixels near the outline fit neither test below and are left out, as rounding may put
          // them on either side.
          int over = 0, clear = 0;

          for (int py = 0; py < kHeight; ++py) {
            for (int px = 0; px < kWidth; ++px) {
              if (litWithin(px, py, 1, true)) {
                ++over;
                ASSERT_EQ(MouseOver(1, px, py), 1) << "lit at " << px << "," << py;
              } else if (!litWithin(px, py, away, false)) {
                ++clear;
                ASSERT_EQ(MouseOver(1, px, py), 0) << "clear at " << px << "," << py;
              }
            }
          }
          // These counts keep the loop from passing without testing anything, as it would if the
          // picture were not drawn or filled the screen.
          EXPECT_GT(over, 20);
          EXPECT_GT(clear, 100);
        }
      }
    }
  }
  TheMap.ScrollX = 0;
}

TEST_F(PictureValueTest, MouseOverAFourCornerPicture) {
  struct Case {
    int version, x, y, over;
  };
  // A triangle-shaped quad: its upper right corner folded in to the middle.
  for (const Case& c : {Case{300, 15, 20, 1}, Case{300, 38, 10, 0}, Case{300, 10, 10, 1},
                        Case{300, 60, 30, 0}, Case{200, 38, 10, 1}}) {
    SetDataVersion(c.version);
    ThePictureTable.Clear(1);
    PictureShow("big.png").Corners(10, 10, 30, 30, 10, 50, 50, 50).OnFourCorners(
        ThePictureTable, 1, 1);
    EXPECT_EQ(MouseOver(1, c.x, c.y), c.over) << c.version << " at " << c.x << "," << c.y;
  }
  SetDataVersion(300);
}

TEST_F(PictureValueTest, WatchLineInBothLanguages) {
  Picture picture;
  picture.Number = 12;
  // The text stays empty until the debug window is open and the picture's number is in the watch
  // set.
  EXPECT_EQ(picture.WatchText(kWatchMove), "");
  DebugWindowOpen = 1;
  PictureWatchSet = {12};
  RunningMapEventId = 3;
  RunningLine = 7;
  // TearDown does not reset the language, so it is saved here and put back below.
  const int savedLanguage = LanguageSetting;
  LanguageSetting = 0;
  EXPECT_EQ(picture.WatchText(kWatchMove), "# PictureWatch=> 12 <Move/D>\r\n     -->[MapEv3/7行]");
  LanguageSetting = 1;
  EXPECT_EQ(picture.WatchText(kWatchMove),
            "# PictureWatch=> 12 <Move/D>\r\n     -->[MapEv3/7line]");
  LanguageSetting = savedLanguage;
  RunningMapEventId = -1;
  RunningLine = -1;
  // The window is still open, but 13 is not in the set, so there is no line.
  picture.Number = 13;
  EXPECT_EQ(picture.WatchText(kWatchMove), "");
}

}  // namespace

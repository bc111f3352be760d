/*
 * Checks what a move or an erase writes into pictures already in the picture table, and how those
 * values step on with the frames. The tests show pictures, issue a move or an erase over a range
 * of numbers, and read the fields back through Shown. A timed move writes the destination (X, Y,
 * the corners) at once and keeps the starting point beside it (XOrigin), so both can be read
 * before the change ends; Frames then counts Remaining down. The tests work on the global
 * ThePictureTable and set other globals too, such as Magnification and the running event and line,
 * which have to be put back afterwards.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/process_globals.h"
#include "interpreter/event_interpreter.h"
#include "screen/image_cache.h"
#include "screen/picture.h"
#include "tests/screen/picture_test_fixture.h"

namespace {

using testsupport::ErasePictures;
using testsupport::PictureMove;
using testsupport::PictureShow;

class PictureMoveTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    // Saved here and restored in TearDown, which googletest runs even after a failed ASSERT, so
    // that the value a test sets does not reach the next one.
    savedMagnification_ = Magnification;
    // One frame of 64 x 64, the size that the corner tests calculate with; the sheet below has
    // four such frames.
    WriteImage("big.png", testsupport::PictureFrameSheet(1, 1, 64, 64));
    WriteImage("sheet.png", testsupport::PictureFrameSheet(2, 2, 64, 64));
  }
  void TearDown() override {
    Magnification = savedMagnification_;
    PictureTest::TearDown();
  }

 private:
  int savedMagnification_ = 1;
};

TEST_F(PictureMoveTest, MoveDuringAChangeStartsFromWhatIsShown) {
  PictureShow("big.png").At(0, 0).On(ThePictureTable, 1, 1);
  PictureMove().To(300, 0).Time(30).On(ThePictureTable, 1, 1);
  Frames(10);
  ASSERT_EQ(Shown(1).Remaining, 20);
  PictureMove().To(100, 50).Time(10).On(ThePictureTable, 1, 1);
  // The new origin is one step ahead of the ten frames run: 300 x 11 / 30 = 110, not 100. X
  // already holds the new destination.
  EXPECT_EQ(Shown(1).XOrigin, 110);
  EXPECT_EQ(Shown(1).X, 100);
  EXPECT_EQ(Shown(1).Y, 50);
  EXPECT_EQ(Shown(1).Remaining, 10);
  // A relative move goes from the re-based origin.
  Frames(3);
  PictureMove().To(5, 0).Time(4).Relative().On(ThePictureTable, 1, 1);
  // Shown after one more step: 100 + (110 - 100) x 6 / 10 = 106.
  EXPECT_EQ(Shown(1).XOrigin, 106);
  EXPECT_EQ(Shown(1).X, 111);
}

TEST_F(PictureMoveTest, KeepValuesLeaveTheirDestinations) {
  PictureShow("sheet.png").Split(2, 2).Pattern(2).Opacity(200).Colour(150, 100, 50).Zoom(80, 90)
      .Angle(30).On(ThePictureTable, 1, 1);
  PictureMove().To(7, 8).Blend(1).Zoom(50, 60).Angle(90).On(ThePictureTable, 1, 1);
  const Picture& moved = Shown(1);
  EXPECT_EQ(moved.Pattern, 2);
  EXPECT_EQ(moved.Opacity, 200);
  // The expected channels fit (value - 100) x 255 / 100, cut to a whole number and held within 254
  // either way: 150 gives 127, 50 gives -127 and 199 gives 252, while 200 and 0 stop at 254 and
  // -254.
  EXPECT_EQ(moved.ColourR, 127);
  EXPECT_EQ(moved.ColourB, -127);
  EXPECT_EQ(moved.Blend, 1);
  EXPECT_EQ(moved.ZoomX, 50);
  EXPECT_EQ(moved.ZoomY, 60);
  EXPECT_EQ(moved.Angle, 90);
  // One zoom kept keeps both; a blend of 15 keeps the blend; a colour word sets all three.
  PictureMove().To(7, 8).Zoom(200, -1000000).Colour(200, 0, 199).On(ThePictureTable, 1, 1);
  EXPECT_EQ(Shown(1).ZoomX, 50);
  EXPECT_EQ(Shown(1).ZoomY, 60);
  EXPECT_EQ(Shown(1).Blend, 1);
  EXPECT_EQ(Shown(1).ColourR, 254);
  EXPECT_EQ(Shown(1).ColourG, -254);
  EXPECT_EQ(Shown(1).ColourB, 252);
}

TEST_F(PictureMoveTest, PatternBeyondTheFramesIsReportedAndTheChangeNotStarted) {
  PictureShow("sheet.png").Split(2, 2).On(ThePictureTable, 1, 1);
  PictureMove().To(50, 0).Pattern(5).Time(9).On(ThePictureTable, 1, 1);
  ASSERT_EQ(reports_.reports.size(), 1u);
  EXPECT_NE(reports_.reports[0].line1.find("5(Max4)"), std::string::npos) << reports_.reports[0].line1;
  // The destination and the pattern are written in spite of the report; only the timing is left
  // out, so Total is 0 although the move asked for 9 frames.
  EXPECT_EQ(Shown(1).X, 50);
  EXPECT_EQ(Shown(1).Pattern, 5);
  EXPECT_EQ(Shown(1).Total, 0);
}

TEST_F(PictureMoveTest, MovesWriteTheMoveContextOfExistingPicturesOnly) {
  PictureShow("big.png").On(ThePictureTable, 2, 2);
  PictureShow("big.png").On(ThePictureTable, 4, 4);
  RunningMapEventId = 3;
  RunningLine = 12;
  PictureMove().To(9, 9).On(ThePictureTable, 1, 5);
  // Reset before the ASSERT below, which would leave the test at once and keep the running event
  // and line set.
  RunningMapEventId = -1;
  RunningLine = -1;
  // The range 1 to 5 names three numbers without a picture, and the move must not create entries
  // for them.
  ASSERT_EQ(ThePictureTable.Pictures().size(), 2u);
  for (const Picture& picture : ThePictureTable.Pictures()) {
    EXPECT_EQ(picture.X, 9);
    EXPECT_EQ(picture.MoveMapEvent, 3);
    EXPECT_EQ(picture.MoveLine, 12);
  }
}

TEST_F(PictureMoveTest, FourCornerMovesOfAQuad) {
  PictureShow("big.png").Corners(0, 0, 100, 0, 0, 100, 100, 100).OnFourCorners(ThePictureTable,
                                                                                1, 1);
  ASSERT_EQ(Shown(1).FourCorners, 1);
  PictureMove().To(10, 0).Relative().On(ThePictureTable, 1, 1);
  // The corners are in the order top left, top right, bottom left, bottom right, and a relative
  // move adds the same offset to each.
  EXPECT_EQ(Shown(1).CornerX, (std::array<double, 4>{10, 110, 10, 110}));
  EXPECT_EQ(Shown(1).CornerY, (std::array<double, 4>{0, 0, 100, 100}));
  // An absolute move puts the corners' centre at the point.
  PictureMove().To(200, 300).On(ThePictureTable, 1, 1);
  // The centre was (60, 50), so every corner shifts by (140, 250): x 10 becomes 150 and y 0
  // becomes 250.
  EXPECT_EQ(Shown(1).CornerX, (std::array<double, 4>{150, 250, 150, 250}));
  EXPECT_EQ(Shown(1).CornerY, (std::array<double, 4>{250, 250, 350, 350}));
  // A four-corner move sets each corner; relative, from where each one is.
  PictureMove().Corners(1, 2, 3, 4, 5, 6, 7, 8).Relative().OnFourCorners(ThePictureTable, 1, 1);
  EXPECT_EQ(Shown(1).CornerX, (std::array<double, 4>{151, 253, 155, 257}));
  EXPECT_EQ(Shown(1).CornerY, (std::array<double, 4>{252, 254, 356, 358}));
}

TEST_F(PictureMoveTest, FirstFourCornerMoveTakesTheDrawnRectangle) {
  struct Case {
    int magnification;
    double right;
  };
  // 64 x 0.51 = 32.64: the right edge at 10 + 32.64, with half a pixel added at magnification 1.
  for (const Case& c : {Case{1, 43}, Case{2, 42}}) {
    ThePictureTable.Clear(1);
    Magnification = c.magnification;
    PictureShow("big.png").At(10, 20).Zoom(51, 100).On(ThePictureTable, 1, 1);
    // With all offsets zero, the destinations equal the rectangle the move started from, which
    // makes that rectangle readable in CornerX and CornerY.
    PictureMove().Corners(0, 0, 0, 0, 0, 0, 0, 0).Time(5).Relative().OnFourCorners(
        ThePictureTable, 1, 1);
    const Picture& picture = Shown(1);
    // The right edge is cut to a whole pixel: 42.64 + 0.5 = 43.14 gives 43, and 42.64 alone gives
    // 42. The bottom is 20 + 64 = 84.
    EXPECT_EQ(picture.FourCorners, 1);
    EXPECT_EQ(picture.CornerX, (std::array<double, 4>{10, c.right, 10, c.right}))
        << c.magnification;
    EXPECT_EQ(picture.CornerY, (std::array<double, 4>{20, 20, 84, 84})) << c.magnification;
    EXPECT_EQ(picture.Remaining, 5);
  }
}

TEST_F(PictureMoveTest, TextAndShapePicturesMoveToTheFirstCorner) {
  PictureShow("Hello").At(5, 5).OnText(ThePictureTable, 1, 1);
  PictureShow("<SQUARE>").Size(10, 10).On(ThePictureTable, 2, 2);
  PictureMove().Corners(30, 40, 90, 40, 30, 90, 90, 90).OnFourCorners(ThePictureTable, 1, 2);
  for (int32_t number : {1, 2}) {
    // These kinds do not become quads: the first corner serves as a plain position and the other
    // three do not show in X and Y.
    EXPECT_EQ(Shown(number).FourCorners, 0) << number;
    EXPECT_EQ(Shown(number).X, 30) << number;
    EXPECT_EQ(Shown(number).Y, 40) << number;
  }
}

TEST_F(PictureMoveTest, EraseAtOnceFreesInTheCallAndKeepsTheImageCached) {
  PictureShow("big.png").On(ThePictureTable, 7, 7);
  ErasePictures(ThePictureTable, 7, 7, 0);
  // The erased entry is only marked as freed and stays in the table until UpdateAll takes it out,
  // so Shown can still find it here.
  EXPECT_EQ(Shown(7).Freed, 1);
  EXPECT_EQ(Shown(7).ImageHandle, 0);
  EXPECT_TRUE(ImageReleaseCandidates.empty());
  ThePictureTable.UpdateAll();
  EXPECT_TRUE(ThePictureTable.Pictures().empty());
  EXPECT_EQ(PictureImages.size(), 1u);
}

TEST_F(PictureMoveTest, EraseFadeFreesInItsLastUpdate) {
  PictureShow("big.png").Colour(100, 100, 100).On(ThePictureTable, 7, 7);
  ErasePictures(ThePictureTable, 7, 7, 20, 0, testsupport::PictureColour(200, 100, 100));
  EXPECT_EQ(Shown(7).Erasing, 1);
  EXPECT_EQ(Shown(7).ColourR, 254);
  EXPECT_EQ(Shown(7).ColourOriginR, 0);
  // A second erase while fading changes nothing.
  ErasePictures(ThePictureTable, 7, 7, 0);
  EXPECT_EQ(Shown(7).Freed, 0);
  // One update short of the 20 the fade lasts: the picture must still be there, and the next
  // update both ends the fade and removes the entry.
  Frames(19);
  ASSERT_EQ(ThePictureTable.Pictures().size(), 1u);
  EXPECT_EQ(Shown(7).Freed, 0);
  Frames(1);
  EXPECT_TRUE(ThePictureTable.Pictures().empty());
  // The faded-out picture's image is released with it.
  EXPECT_TRUE(PictureImages.empty());
}

}  // namespace

/*
 * Checks what a show command leaves behind: the fields of the picture record, its frames, the
 * error reports and, for a delayed show, the queue entry. The PictureShow builder collects
 * options, and its On call hands them to ThePictureTable for a range of numbers; Shown then looks
 * the record up so that its fields can be read. The table outlives a single show, so the loops
 * empty it before a case, and the report recorder too where reports are counted. Where time
 * matters, one UpdateAll is one frame, with the frame unit at 1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/message_catalog.h"
#include "screen/picture.h"
#include "tests/screen/picture_test_fixture.h"

namespace {

using testsupport::PictureShow;

class PictureShowTest : public PictureTest {
 protected:
  // The base set-up has to run first, because WriteImage writes under GameFolderPath and needs the
  // scratch folder to be in place.
  void SetUp() override {
    PictureTest::SetUp();
    WriteImage("big.png", testsupport::PictureFrameSheet(1, 1, 64, 64));
    WriteImage("sheet.png", testsupport::PictureFrameSheet(2, 2, 64, 64));
  }
};

TEST_F(PictureShowTest, DelayedShowOnlyQueues) {
  PictureShow("big.png").At(3, 4).Opacity(200).Time(9).Delay(5).Relative()
      .On(ThePictureTable, 1, 1);
  const Picture& picture = Shown(1);
  ASSERT_EQ(picture.QueuedInts.size(), 1u);
  // The entry starts with the delay 5 and carries position 3, 4, opacity 200 and time 9 as given.
  // Until it runs, the record must stay blank, with no image and opacity 0.
  EXPECT_EQ(picture.QueuedInts[0],
            (std::vector<int32_t>{5, 0, 1, 1, 3, 4, 1, 200, 0, 9, 100, 100, 0, 0, 0x646464, 1}));
  EXPECT_EQ(picture.QueuedStrings[0], (std::vector<std::string>{"big.png"}));
  EXPECT_EQ(picture.Blank, 1);
  EXPECT_EQ(picture.ImageHandle, 0);
  EXPECT_EQ(picture.Opacity, 0);
}

TEST_F(PictureShowTest, OpacityFadesFromTheOriginThatIsNotRebasedWhileAChangeRuns) {
  PictureShow("big.png").Opacity(255).Time(30).On(ThePictureTable, 1, 1);
  EXPECT_EQ(Shown(1).OpacityOrigin, 0);
  EXPECT_EQ(Shown(1).Remaining, 30);
  for (int i = 0; i < 10; ++i) ThePictureTable.UpdateAll();
  // Ten of the 30 frames have passed, so this show arrives in the middle of a change. It replaces
  // the target with 128 but must leave the origin at 0.
  PictureShow("big.png").Opacity(128).Time(30).On(ThePictureTable, 1, 1);
  EXPECT_EQ(Shown(1).OpacityOrigin, 0);
  EXPECT_EQ(Shown(1).Opacity, 128);
  // From 30, 31 updates carry the count past 0 to -1, where the change is over. The next show then
  // fades from the 128 that was reached.
  for (int i = 0; i < 31; ++i) ThePictureTable.UpdateAll();
  PictureShow("big.png").Opacity(50).Time(30).On(ThePictureTable, 1, 1);
  EXPECT_EQ(Shown(1).OpacityOrigin, 128);
}

TEST_F(PictureShowTest, SplitChecks) {
  struct Case {
    int32_t splitX, splitY;
    int testPlay;
    bool shown;
    std::size_t reports;
  };
  // The image has 99 x 101 = 9999 pixels. Splitting it 99 by 101 leaves one pixel for a frame and
  // is accepted, while 100 by 100 would need 10000 frames. The 65536 case has a product of 2^32,
  // which wraps to 0 in 32 bits and must still be refused.
  WriteImage("wide.png", testsupport::PictureFrameSheet(1, 1, 99, 101));
  for (const Case& c : {Case{0, 5, 1, true, 1}, Case{0, 5, 0, true, 0},
                        Case{100, 100, 0, false, 1}, Case{99, 101, 1, true, 0},
                        Case{65536, 65536, 0, false, 1}, Case{-70000, -70000, 0, true, 0}}) {
    ThePictureTable.Clear(1);
    reports_.reports.clear();
    TestPlayFlag = c.testPlay;
    PictureShow("wide.png").Split(c.splitX, c.splitY).On(ThePictureTable, 1, 1);
    // A refused show still leaves its record in the table, marked Freed, which is why Shown can
    // find it in both outcomes.
    EXPECT_EQ(Shown(1).Freed, c.shown ? 0 : 1) << c.splitX << " x " << c.splitY;
    EXPECT_EQ(reports_.reports.size(), c.reports) << c.splitX << " x " << c.splitY;
    if (c.shown) {
      // A split below 1 counts as 1, so 0 by 5 makes five frames and -70000 by -70000 makes one.
      // The 0 is reported in test play alone.
      EXPECT_EQ(Shown(1).SplitX, std::max(c.splitX, 1));
      EXPECT_EQ(Shown(1).FrameHandles.size(),
                static_cast<std::size_t>(std::max(c.splitX, 1)) * std::max(c.splitY, 1));
    }
  }
}

TEST_F(PictureShowTest, ShapeSources) {
  struct Case {
    const char* name;
    bool shown;
    int32_t kind, parameter, filled;
  };
  // The digits of a gradient are joined into one number, so 911 and 119 give 911119, and a group
  // that is one digit short is refused. FRAME clears the filled flag except for a line, which
  // stays 1.
  for (const Case& c : {Case{"<SQUARE>", true, 0, -1, 1}, Case{"<SQUARE>FRAME", true, 0, -1, 0},
                        Case{"<LINE>FRAME", true, 1, -1, 1}, Case{"<CIRCLE>FRAME", true, 2, -1, 0},
                        Case{"<TRI-UP>FRAME", true, 3, 4, 0}, Case{"<TRI-DOWN>", true, 3, 1, 1},
                        Case{"<GRADX-999-000>", true, 4, 999000, 1},
                        Case{"<GRADY-911-119>", true, 5, 911119, 1},
                        Case{"<GRADX-999-00>", false, -1, -1, 1}, Case{"<STAR>", false, -1, -1, 1}}) {
    ThePictureTable.Clear(1);
    reports_.reports.clear();
    // A shape has no frames to split, so its size is kept in SplitX and SplitY.
    PictureShow(c.name).Size(20, 10).On(ThePictureTable, 1, 1);
    const Picture& picture = Shown(1);
    EXPECT_EQ(picture.Freed, c.shown ? 0 : 1) << c.name;
    EXPECT_EQ(reports_.reports.size(), c.shown ? 0u : 1u) << c.name;
    if (!c.shown) {
      // The report's first line ends in the word the message always carries, not the source.
      EXPECT_EQ(reports_.reports[0].line1,
                std::string(GetLocalizedText("[ピクチャ表示]対応する図形モードがありません　＞　")) +
                    "FileName")
          << c.name;
      // The -1 values of the refused cases are fillers and must not reach the comparisons below.
      continue;
    }
    EXPECT_EQ(picture.ShapeKind, c.kind) << c.name;
    EXPECT_EQ(picture.ShapeParameter, c.parameter) << c.name;
    EXPECT_EQ(picture.ShapeFilled, c.filled) << c.name;
    EXPECT_EQ(picture.SplitX, 20);
    EXPECT_EQ(picture.SplitY, 10);
  }
  // A bad triangle direction is reported and keeps the direction.
  reports_.reports.clear();
  PictureShow("<TRI-UP>").Size(20, 10).On(ThePictureTable, 2, 2);
  PictureShow("<TRI-NORTH>").Size(20, 10).On(ThePictureTable, 2, 2);
  EXPECT_EQ(reports_.reports.size(), 1u);
  EXPECT_EQ(Shown(2).ShapeParameter, 4);
  EXPECT_EQ(Shown(2).Freed, 0);
}

TEST_F(PictureShowTest, CutSourceIsFittedToTheFrame) {
  struct Case {
    const char* name;
    int32_t cutX, cutY, width, height;
  };
  // The second number of a pair is an end, not a length: Y10-20 is 10 high. The limit is 64, so
  // X40-100 becomes 24 wide, and a start of 70 is pulled back to 63 to leave one pixel.
  for (const Case& c : {Case{"<CUT/X0-32/Y32-64>sheet.png", 0, 32, 32, 32},
                        Case{"<CUT/X40-100/Y10-20>sheet.png", 40, 10, 24, 10},
                        Case{"<CUT/X70-90/Y63-90>sheet.png", 63, 63, 1, 1}}) {
    ThePictureTable.Clear(1);
    PictureShow(c.name).Split(2, 2).On(ThePictureTable, 1, 1);
    const Picture& picture = Shown(1);
    ASSERT_EQ(picture.Freed, 0) << c.name;
    EXPECT_EQ(picture.SourceName, "sheet.png");
    EXPECT_EQ(picture.Cut, 1);
    EXPECT_EQ(picture.CutX, c.cutX) << c.name;
    EXPECT_EQ(picture.CutY, c.cutY) << c.name;
    EXPECT_EQ(picture.CutWidth, c.width) << c.name;
    EXPECT_EQ(picture.CutHeight, c.height) << c.name;
    EXPECT_EQ(picture.FrameWidth, c.width) << c.name;
  }
}

TEST_F(PictureShowTest, MapFollowingKeepsMapPixels) {
  // Four units of scroll make one pixel, so 256 adds 64 to the X of 10. The relative show then
  // adds its 5 to 74 without adding the scroll again.
  TheMap.ScrollX = 64 * 4;
  PictureShow("big.png").At(10, 10).FollowMap().On(ThePictureTable, 1, 1);
  EXPECT_EQ(Shown(1).X, 74);
  PictureShow("big.png").At(5, 0).FollowMap().Relative().On(ThePictureTable, 1, 1);
  EXPECT_EQ(Shown(1).X, 79);
  // Leaving the map with a relative show takes the scroll back off.
  PictureShow("big.png").At(0, 0).Relative().On(ThePictureTable, 1, 1);
  EXPECT_EQ(Shown(1).X, 15);
  EXPECT_EQ(Shown(1).FollowsMap, 0);
}

TEST_F(PictureShowTest, AnchorChangeMovesTheOrigin) {
  PictureShow("big.png").At(100, 100).On(ThePictureTable, 1, 1);
  // The image is 64 wide and high, so changing to anchor 1 moves the start point by 32, from 100
  // to 132, and the picture does not jump when the change begins.
  PictureShow("big.png").At(100, 100).Anchor(1).Time(10).On(ThePictureTable, 1, 1);
  EXPECT_EQ(Shown(1).XOrigin, 132);
  EXPECT_EQ(Shown(1).YOrigin, 132);
  EXPECT_EQ(Shown(1).AnchorOrigin, 1);
}

TEST_F(PictureShowTest, PatternAboveTheFramesStartsNoChange) {
  PictureShow("sheet.png").Split(2, 2).Time(20).On(ThePictureTable, 1, 1);
  ThePictureTable.UpdateAll();
  // Two by two gives four frames, so pattern 5 is reported yet stored, along with the new
  // position. The time of 8 is not taken: Total stays 20. The update leaves 19 frames and this
  // show takes one more, hence 18.
  PictureShow("sheet.png").Split(2, 2).Pattern(5).At(30, 0).Time(8).On(ThePictureTable, 1, 1);
  ASSERT_EQ(reports_.reports.size(), 1u);
  EXPECT_NE(reports_.reports[0].line1.find("Pattern 5(Max4)"), std::string::npos)
      << reports_.reports[0].line1;
  EXPECT_EQ(Shown(1).Pattern, 5);
  EXPECT_EQ(Shown(1).X, 30);
  EXPECT_EQ(Shown(1).Total, 20);
  EXPECT_EQ(Shown(1).Remaining, 18);
}

TEST_F(PictureShowTest, KeepValuesAndColour) {
  PictureShow("big.png").Zoom(150, 50).Angle(300).Opacity(90).Blend(2).Colour(200, 0, 100)
      .On(ThePictureTable, 1, 1);
  // (percent - 100) x 2.55 truncated toward zero: 254.99... gives 254.
  EXPECT_EQ(Shown(1).ColourR, 254);
  EXPECT_EQ(Shown(1).ColourG, -254);
  EXPECT_EQ(Shown(1).ColourB, 0);
  // The keep values must leave the fields set by the first show as they are; Pattern was never
  // set, so it keeps its default of 1.
  PictureShow("big.png").Zoom(kKeepValue, kKeepValue).Angle(kKeepValue).Opacity(kKeepValue)
      .Pattern(kKeepValue).Blend(kKeepBlend).ColourWord(1 << 24).On(ThePictureTable, 1, 1);
  EXPECT_EQ(Shown(1).ZoomX, 150);
  EXPECT_EQ(Shown(1).ZoomY, 50);
  EXPECT_EQ(Shown(1).Angle, 300);
  EXPECT_EQ(Shown(1).Opacity, 90);
  EXPECT_EQ(Shown(1).Pattern, 1);
  EXPECT_EQ(Shown(1).Blend, 2);
  EXPECT_EQ(Shown(1).ColourR, 254);
}

TEST_F(PictureShowTest, ScreenshotPictureShowsTheScreen) {
  ClearScreen();
  kit::DrawRectangle(0, 0, 10, 10, 0xFF00FF00u, 1);
  PictureShow("<SCREENSHOT>").At(50, 0).On(ThePictureTable, 1, 1);
  ASSERT_EQ(Shown(1).Freed, 0);
  EXPECT_EQ(Shown(1).SourceKind, 2);
  EXPECT_EQ(Shown(1).ImageWidth, kWidth);
  ThePictureTable.DrawBand(0);
  // Point 5, 5 of the green square lands at 55, 5 once the picture is placed at X 50. The screen
  // was black there, so green can come from the picture alone.
  EXPECT_EQ(ScreenPixel(55, 5), 0xFF00FF00u);
}

}  // namespace

// The text box's reveal state and its small operations, without drawing.
#include <gtest/gtest.h>

#include <string>

#include "base/text_escapes.h"
#include "platform/draw.h"
#include "screen/text_box.h"
#include "tests/screen/screen_test_fixture.h"

namespace {

// Checks the numbers behind a text box's reveal, font size and line records by setting fields
// directly and reading them back. Restart takes the source text over and clears progress and
// waits, after which Advance moves the progress by Speed x FrameUnit / 30 units. FrameUnit,
// Magnification and the data version live outside the box, so tests that depend on them set them
// before the call.
class TextBoxStateTest : public ScreenStateTest {};

// A text with the speed code at byte position b.
std::string SpeedCodeAt(int b) {
  std::string text(b, 'a');
  text += kEscapeByte;
  // The length byte counts itself, the code, three digits and the closing byte: 1 + 1 + 3 + 1 = 6.
  text += static_cast<char>(6);
  text += static_cast<char>(kEscapeTextSpeed);
  AppendThreeDigits(text, 5);
  text += kEscapeCloseByte;
  return text;
}

TEST_F(TextBoxStateTest, TheFirstSpeedCodeCapsTheSpeedOfTheFirstStep) {
  struct Case {
    int position;
    int frameUnit;
    double speed;
  };
  // The first step reaches one unit past the code's position: position 3 at frame unit 2 gives 60
  // x 2 / 30 = 4 units. Position 9 would need 300 by that rule, but the speed stops at 240.
  for (const Case& c : {Case{1, 1, 60.0}, Case{9, 1, 240.0}, Case{3, 2, 60.0}, Case{0, 1, 30.0}}) {
    FrameUnit = c.frameUnit;
    TextBox box;
    box.SourceText = SpeedCodeAt(c.position);
    box.Restart();
    EXPECT_DOUBLE_EQ(box.Speed, c.speed) << "speed code at " << c.position;
  }
}

TEST_F(TextBoxStateTest, RestartRevealsFromTheStartOrAtOnce) {
  TextBox box;
  box.SourceText = "ABCDE";
  box.Progress = 3;
  box.WaitingForKey = 1;
  box.PauseFrames = 4;
  box.Restart();
  EXPECT_EQ(box.Text, "ABCDE");
  EXPECT_EQ(box.ShownSource, "ABCDE");
  EXPECT_DOUBLE_EQ(box.Progress, 0.0);
  EXPECT_EQ(box.WaitingForKey, 0);
  EXPECT_EQ(box.PauseFrames, 0);
  EXPECT_FALSE(box.IsFullyShown());

  box.ShowAtOnce = 1;
  box.Restart();
  EXPECT_DOUBLE_EQ(box.Progress, 1000000.0);
  EXPECT_TRUE(box.IsFullyShown());
}

TEST_F(TextBoxStateTest, AdvanceWaitsOutPausesAndKeyWaitsAndStopsAtTheCap) {
  FrameUnit = 2;
  TextBox box;
  box.SourceText = "ABCDE";
  box.Restart();
  box.Speed = 30;
  box.PauseFrames = 16;
  // Eight updates at frame unit 2 use up the 16 frames. The update that brings the pause to 0
  // still adds no progress; the ninth adds 30 x 2 / 30 = 2.
  for (int update = 0; update < 8; ++update) box.Advance();
  EXPECT_DOUBLE_EQ(box.Progress, 0.0);
  EXPECT_EQ(box.PauseFrames, 0);
  box.Advance();
  EXPECT_DOUBLE_EQ(box.Progress, 2.0);

  box.WaitingForKey = 1;
  box.Advance();
  EXPECT_DOUBLE_EQ(box.Progress, 2.0);
  box.WaitingForKey = 0;

  // One step here is about 66.7 million units, so the first update already passes the cap and the
  // second shows that the value stays there.
  box.Speed = 1e9;
  box.Advance();
  box.Advance();
  EXPECT_DOUBLE_EQ(box.Progress, 50000000.0);
}

TEST_F(TextBoxStateTest, FullyShownBeforeTheStepLooksOneStepBack) {
  TextBox box;
  box.SourceText = "ABCDEFGHIJ";
  box.Restart();
  box.Speed = 60;  // two units a step at frame unit 1
  box.Progress = 10;
  EXPECT_TRUE(box.IsFullyShown());
  EXPECT_FALSE(box.IsFullyShownBeforeStep());  // 10 - 2 + 1 < 10
  // 11 - 2 + 1 = 10 reaches the text's ten units.
  box.Progress = 11;
  EXPECT_TRUE(box.IsFullyShownBeforeStep());
}

TEST_F(TextBoxStateTest, AdjustFontSizeFollowsMagnificationAndDataVersion) {
  struct Case {
    int magnification;
    int version;
    int size;
    int result;
  };
  // The upper limit is 128 divided by the magnification, rounded down: 128 / 3 gives 42. The lower
  // limit is 7 at version 200 but 4 at 230, and it is divided too: 4 / 2 gives 2.
  for (const Case& c :
       {Case{2, 300, 100, 64}, Case{1, 200, 100, 100}, Case{1, 230, 1, 4}, Case{1, 200, 1, 7},
        Case{1, 200, 500, 128}, Case{1, 230, 500, 128}, Case{2, 200, 100, 64},
        Case{3, 200, 100, 42}, Case{2, 300, 1, 2}, Case{4, 210, 90, 32}}) {
    Magnification = c.magnification;
    SetDataVersion(c.version);
    EXPECT_EQ(AdjustFontSize(c.size), c.result) << "size " << c.size << " at magnification "
                                                << c.magnification << ", version " << c.version;
  }
}

TEST_F(TextBoxStateTest, ColoursOutsideTheTableAreBlack) {
  TextBox box;
  box.ColourTable = {kit::MakeColorCode(255, 0, 0), kit::MakeColorCode(0, 255, 0)};
  EXPECT_EQ(box.GetColour(1), kit::MakeColorCode(0, 255, 0));
  EXPECT_EQ(box.GetColour(-1), kit::MakeColorCode(0, 0, 0));
  // Index 2 is one past the end of the two-entry table.
  EXPECT_EQ(box.GetColour(2), kit::MakeColorCode(0, 0, 0));
}

TEST_F(TextBoxStateTest, RecordLineKeepsTheWidestPenOfEachLine) {
  TextBox box;
  // Records in units are pen pixels x 2 / Scale2, so pen 40 becomes width 20 and pen 30 becomes
  // top 15.
  box.Scale2 = 4;  // two pixels a unit
  box.LineIndex = 1;
  box.PenX = 40;
  box.PenY = 30;
  box.RecordLine(12);
  box.PenX = 20;  // a narrower pen later on the same line keeps the width
  box.RecordLine(14);
  ASSERT_EQ(box.LineWidths.size(), 2u);
  EXPECT_EQ(box.LineWidths[0], 0);
  EXPECT_EQ(box.LineWidths[1], 20);
  EXPECT_EQ(box.LineWidthsPx[1], 40);
  EXPECT_EQ(box.LineTops[1], 15);
  EXPECT_EQ(box.LineHeights[1], 14);
  EXPECT_EQ(box.MaxLineWidth, 20);
  EXPECT_EQ(box.MaxLineWidthPx, 40);
}

TEST_F(TextBoxStateTest, MeasuringAnEmptyTextReportsTheListsAsTheyAre) {
  TextBox box;
  int width = -1, height = -1;
  box.Measure(width, height);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  // With no text to lay out, Measure reads these lists: the widest line is 50, and the last line's
  // bottom is 20 + 24 = 44.
  box.LineWidths = {30, 50};
  box.LineTops = {0, 20};
  box.LineHeights = {20, 24};
  box.Measure(width, height);
  EXPECT_EQ(width, 50);
  EXPECT_EQ(height, 44);
  EXPECT_TRUE(box.Text.empty());
}

}  // namespace

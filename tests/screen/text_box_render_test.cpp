// The text box's layout, reveal and drawing with the real game font (IPAGothic: full-width
// characters advance by the pixel size, half-width ones by half of it, rounded up).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/draw.h"
#include "screen/engine_state.h"
#include "screen/font_set.h"
#include "screen/text_box.h"
#include "screen/text_codes.h"
#include "tests/support/text_box_fixture.h"

namespace {

using testsupport::SystemDbColour;
using testsupport::TextBoxGame;
using testsupport::TextBoxScene;

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kBlack = 0xFF000000u;

// Written codes turned into the escape form, as the message command does.
std::string Codes(const std::string& text) { return ExpandTextCodes(text, 0, 0, 0, false); }

// A game whose colours 0..3 are white, red, green and blue.
TextBoxGame ColourGame() {
  TextBoxGame game;
  game.colours = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  return game;
}

// The exact-colour rectangle as "x1,y1,x2,y2".
std::string Box(const std::vector<int>& b) {
  return std::to_string(b[0]) + "," + std::to_string(b[1]) + "," + std::to_string(b[2]) + "," +
         std::to_string(b[3]);
}
std::vector<int> Shifted(std::vector<int> b, int dx, int dy) {
  b[0] += dx, b[2] += dx, b[1] += dy, b[3] += dy;
  return b;
}

// Where the inside of a lone "■" at the origin lands, at the fixture's size.
std::vector<int> SquareAtOrigin(TextBoxScene& scene) {
  TextBox box;
  box.SourceText = "■";
  box.ShowAtOnce = 1;
  scene.Draw(box);
  return scene.Bounds(kWhite);
}

TEST(TextBoxReveal, DrawsUpToTheProgressAndWaits) {
  struct Case {
    const char* text;
    double progress;
    int penX;            // the pen after the walk: what was laid out in the draw pass
    double progressAfter;
    bool fullyShown;
  };
  const Case cases[] = {
      {"ABCDE", 3, 30, 3, false},           // A, B and C (10 pixels each)
      {"\\>ABCDE", 3, 50, 5, true},         // revealed as reached
      {"あい", 4, 40, 4, true},             // a three-byte character counts two units
      {"あい", 3, 20, 3, false},
      {"AB\\!CD", 100, 20, 100, true},     // the key wait stops the walk
      {"AB\\.CD", 100, 20, 100, true},     // the short pause too
      {"\\i[10000]A", 3, 0, 3, false},      // an icon beyond the list still takes 3 units
      {"\\i[10000]A", 4, 10, 4, true},
  };
  TextBoxScene scene(ColourGame());
  for (const Case& c : cases) {
    TextBox box;
    box.SourceText = Codes(c.text);
    box.Render(false, 0, 1, 1);
    box.Progress = c.progress;
    box.Render(true, 0, 1, 1);
    EXPECT_EQ(box.PenX, c.penX) << c.text;
    EXPECT_DOUBLE_EQ(box.Progress, c.progressAfter) << c.text;
    EXPECT_EQ(box.IsFullyShown(), c.fullyShown) << c.text;
  }
}

TEST(TextBoxReveal, KeyWaitAndPauseReleaseOnce) {
  TextBoxScene scene(ColourGame());
  TextBox box;
  box.SourceText = Codes("AB\\!CD\\.EF\\^");
  box.Render(false, 0, 1, 1);
  box.Progress = 1000;
  box.Render(true, 0, 1, 1);
  EXPECT_EQ(box.WaitingForKey, 1);
  EXPECT_EQ(box.PenX, 20);
  box.WaitingForKey = 0;  // the owner's confirm
  box.Render(true, 0, 1, 1);
  EXPECT_EQ(box.WaitingForKey, 0);
  EXPECT_EQ(box.PauseFrames, 16);
  EXPECT_EQ(box.PenX, 40);
  for (int update = 0; update < 16; ++update) box.Advance();
  box.Render(true, 0, 1, 1);
  EXPECT_EQ(box.PenX, 60);
  EXPECT_EQ(box.PauseFrames, 0);
  EXPECT_EQ(box.AutoClose, 1);
  EXPECT_TRUE(box.IsFullyShown());
}

TEST(TextBoxLayout, CodesSetTheLines) {
  struct Case {
    std::string text;
    int version;
    std::vector<int> widths, tops, heights;
  };
  // Message text size 20: a line 20 units high, "A" 10 pixels wide, "■" 20.
  const Case cases[] = {
      {"A\nA", 300, {10, 10}, {0, 20}, {20, 20}},
      {"\nA", 203, {0, 10}, {0, 20}, {0, 20}},  // one line of the font size lower
      {"\nA", 202, {0, 10}, {0, 0}, {0, 20}},   // at the top
      {"\\f+[4]A", 300, {12}, {0}, {24}},
      {"A\\f[30]A", 300, {25}, {0}, {30}},
      {"\\m[40]A", 300, {10}, {0}, {40}},
      {"\\bx[30]A\nA", 300, {10, 40}, {0, 20}, {20, 20}},
      {"\\mx[10]A", 300, {20}, {0}, {20}},
      {"A\\ax[50]A", 300, {60}, {0}, {20}},
      {"\\my[7]A", 300, {10}, {7}, {20}},
      {"\\ay[40]A", 300, {10}, {40}, {20}},
      {"A\\-[4]AA", 300, {22}, {0}, {20}},  // each following character 4 units closer
      {"\\E A", 300, {22}, {0}, {20}},      // a space with an edge: 2 more
  };
  TextBoxScene scene(ColourGame());
  for (const Case& c : cases) {
    TheBasicData.Settings16[BasicData::kSetting16DataVersion] = static_cast<int16_t>(c.version);
    TextBox box;
    box.SourceText = Codes(c.text);
    box.Render(false, 0, 1, 1);
    EXPECT_EQ(box.LineWidths, c.widths) << c.text;
    EXPECT_EQ(box.LineTops, c.tops) << c.text;
    EXPECT_EQ(box.LineHeights, c.heights) << c.text;
  }
}

TEST(TextBoxLayout, LineGapsFollowTheSettings) {
  struct Case {
    int scale;       // settings byte 0
    int textGap;     // byte 11
    int choiceGap;   // byte 12
    bool choice;
    const char* text;
    int secondTop;
  };
  const Case cases[] = {
      {16, 10, 0, false, "A\nA", 25},            // 10 x 16 / 32
      {40, 10, 0, false, "A\nA", 30},            // the scale is cut to 32
      {16, 10, 0, false, "\\space[8]A\nA", 24},  // the override: 8 x 16 / 32
      {16, 10, 0, false, "\nA\nA", 45},          // the first line below an empty one
      {32, 0, 6, true, "A\nA", 26},              // choice rows take byte 12
  };
  for (const Case& c : cases) {
    TextBoxGame game = ColourGame();
    game.settingsBytes = {{0, c.scale}, {11, c.textGap}, {12, c.choiceGap}};
    TextBoxScene scene(game);
    TheEngineState.ChoiceCount = 3;
    TextBox box;
    box.ChoiceMode = c.choice ? 1 : 0;
    box.SourceText = Codes(c.text);
    box.Render(false, 0, 1, 1);
    ASSERT_GE(box.LineTops.size(), 2u) << c.text;
    EXPECT_EQ(box.LineTops.back(), c.secondTop) << c.text;
    if (c.choice) {
      EXPECT_EQ(box.LineHeights.size(), 3u);
    }
  }
}

TEST(TextBoxLayout, StateCodesAreCutToTheirRanges) {
  TextBoxGame game;
  game.colours.assign(20, SystemDbColour{});
  TextBoxScene scene(game);
  TextBox box;
  box.SourceText = Codes("\\font[7]\\c[500]A");
  box.Render(false, 0, 1, 1);
  EXPECT_EQ(box.FontSlot, 3);
  EXPECT_EQ(box.ColourIndex, 19);
  EXPECT_EQ(box.ColourTable.size(), 20u);
}

TEST(TextBoxDraw, CentredAndRightAlignedLinesShiftByTheirShortfall) {
  TextBoxScene scene(ColourGame());
  std::vector<int> origin = SquareAtOrigin(scene);
  TextBox box;
  box.OriginX = 10;
  box.OriginY = 5;
  box.ShowAtOnce = 1;
  // Line 0 is 80 pixels wide, line 1 40 and line 2 60.
  box.SourceText = Codes("■■■■\n\\c[1]<C>■■\n\\c[2]<R>■■■");
  scene.Draw(box);
  std::vector<int> red = Shifted(origin, 10 + 20, 5 + 20);  // half of 40 pixels
  red[2] += 20;                                               // two squares
  EXPECT_EQ(Box(scene.Bounds(kRed)), Box(red));
  std::vector<int> green = scene.Bounds(kGreen);
  EXPECT_EQ(green[0], origin[0] + 10 + 20);  // 20 pixels short, all of it
  EXPECT_EQ(green[1], origin[1] + 5 + 40);
}

}  // namespace

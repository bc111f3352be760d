// The text box's layout, reveal and drawing with the real game font (IPAGothic: full-width
// characters advance by the pixel size, half-width ones by half of it, rounded up).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/process_globals.h"
#include "platform/draw.h"
#include "screen/font_set.h"
#include "screen/text_box.h"
#include "screen/text_codes.h"
#include "state/engine_state.h"
#include "state/game_settings.h"
#include "state/system_state.h"
#include "tests/support/image_writer.h"
#include "tests/support/text_box_fixture.h"
#include "tests/support/text_code_support.h"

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
    int penX;  // the pen after the walk: what was laid out in the draw pass
    double progressAfter;
    bool fullyShown;
  };
  const Case cases[] = {
      {"ABCDE", 3, 30, 3, false},    // A, B and C (10 pixels each)
      {"\\>ABCDE", 3, 50, 5, true},  // revealed as reached
      {"あい", 4, 40, 4, true},      // a three-byte character counts two units
      {"あい", 3, 20, 3, false},
      {"AB\\!CD", 100, 20, 100, true},  // the key wait stops the walk
      {"AB\\.CD", 100, 20, 100, true},  // the short pause too
      {"\\i[10000]A", 3, 0, 3, false},  // an icon beyond the list still takes 3 units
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
      // A trailing position code widens its line in every version.
      {"A\\ax[50]", 300, {50}, {0}, {20}},
      {"A\\mx[30]", 203, {40}, {0}, {20}},
      {"A\\mx[30]", 202, {40}, {0}, {20}},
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
    int scale;      // settings byte 0
    int textGap;    // byte 11
    int choiceGap;  // byte 12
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
  red[2] += 20;                                             // two squares
  EXPECT_EQ(Box(scene.Bounds(kRed)), Box(red));
  std::vector<int> green = scene.Bounds(kGreen);
  EXPECT_EQ(green[0], origin[0] + 10 + 20);  // 20 pixels short, all of it
  EXPECT_EQ(green[1], origin[1] + 5 + 40);
}

// "\<" is a code of its own: the "C>" after it is text, drawn where an unaligned line draws it.
TEST(TextBoxDraw, TheRevealCodeBeforeAnAlignmentIsNoAlignment) {
  TextBoxScene scene(ColourGame());
  auto red = [&](const std::string& second) {
    TextBox box;
    box.ShowAtOnce = 1;
    box.SourceText = Codes("■■■■■■\n\\c[1]" + second);
    scene.Draw(box);
    return scene.Bounds(kRed);
  };
  for (const char* side : {"L", "C", "R"}) {
    SCOPED_TRACE(side);
    const std::string written = std::string(side) + ">■■";
    EXPECT_EQ(red("\\<" + written), red(written));
  }
  EXPECT_NE(red("<C>■■"), red("■■"));
}

}  // namespace

namespace {

// Colour 13 of a game with at least 14 colours is the ruby's.
TextBoxGame RubyGame() {
  TextBoxGame game = ColourGame();
  game.colours.resize(14, SystemDbColour{128, 128, 128});
  game.colours[13] = {0, 255, 0};
  return game;
}

// The inside of a lone "■" of a size at the origin.
std::vector<int> SquareOfSize(TextBoxScene& scene, int size) {
  TextBox box;
  box.SourceText = Codes("\\f[" + std::to_string(size) + "]■");
  box.ShowAtOnce = 1;
  scene.Draw(box);
  return scene.Bounds(kWhite);
}

TEST(TextBoxDraw, AShadowLiesOnTheScreenAxesAtTheShadowDistance) {
  struct Case {
    const char* text;
    int textShadow;
    double angle;
    int distance;  // 0: no shadow
  };
  const Case cases[] = {
      {"\\A-\\cS[1]■", 2, 0.0, 2},
      {"\\A-\\cS[1]\\sh+■", 0, 0.0, 1},  // at least one pixel
      {"\\A-\\cS[1]\\sh+\\sh-■", 3, 0.0, 0},
      {"\\A-\\cS[1]■", 3, M_PI / 2, 3},  // a rotated box: still right and down on the screen
      {"\\A-\\cS[1]■", 3, M_PI / 6, 3},
  };
  for (const Case& c : cases) {
    TextBoxGame game = ColourGame();
    game.textShadow = c.textShadow;
    TextBoxScene scene(game);
    kit::SetSampleFilter(0);
    TextBox box;
    box.OriginX = 100;
    box.OriginY = 80;
    box.ShowAtOnce = 1;
    box.SourceText = Codes(c.text);
    scene.Draw(box, c.angle);
    std::vector<int> text = scene.Bounds(kWhite), shadow = scene.Bounds(kRed);
    ASSERT_NE(text[0], -1) << c.text;
    if (c.distance == 0) {
      EXPECT_EQ(shadow[0], -1) << c.text;
    } else {
      EXPECT_EQ(shadow[2], text[2] + c.distance) << c.text << " at " << c.angle;
      EXPECT_EQ(shadow[3], text[3] + c.distance) << c.text << " at " << c.angle;
    }
  }
}

TEST(TextBoxDraw, IconsSitOnTheLineBottomAtTheirPercent) {
  TextBoxGame game = ColourGame();
  game.images = {{"BasicData/icon3.png", testsupport::SolidImage(10, 12, kRed)}};
  TextBoxScene scene(game);
  struct Case {
    const char* text;
    std::string icon;  // the red rectangle
    int penX;
  };
  const Case cases[] = {
      {"\\i[3]", "10,5,20,17", 10},  // the line as high as the icon
      {"\\isize[50]\\i[3]", "10,5,15,11", 5},
      {"■\\i[3]", "30,13,40,25", 30},  // a line 20 high: the bottom at 5 + 20
      {"A\\i[3]", "20,13,30,25", 20},
      {"\\i[4]A", "-1,-1,-1,-1", 10},  // no icon 4: no space
      {"\\i[10000]A", "-1,-1,-1,-1", 10},
  };
  for (const Case& c : cases) {
    TextBox box;
    box.OriginX = 10;
    box.OriginY = 5;
    box.ShowAtOnce = 1;
    box.SourceText = Codes(c.text);
    scene.Draw(box);
    EXPECT_EQ(Box(scene.Bounds(kRed)), c.icon) << c.text;
    EXPECT_EQ(box.PenX, c.penX) << c.text;
  }
}

TEST(TextBoxDraw, NearestIconsKeepTheirPixelsAndGiveTheFilterBack) {
  TextBoxGame game = ColourGame();
  game.images = {{"BasicData/icon1.png", testsupport::CheckerImage(8, 8, 1, kRed, kBlue)}};
  TextBoxScene scene(game);
  // Pixels of the zoomed icon that are neither of its two colours.
  auto blended = [&] {
    int count = 0;
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 60; ++x) {
        uint32_t p = scene.Pixel(x, y);
        if (p != kRed && p != kBlue && p != kBlack) ++count;
      }
    }
    return count;
  };
  SampleFilterSetting = 1;
  for (int nearestFilter : {0, 1}) {
    TextBox box;
    box.ShowAtOnce = 1;
    box.NearestFilter = nearestFilter;
    box.SourceText = Codes("\\iS[1]");
    kit::SetSampleFilter(1);
    scene.Draw(box, 0.0, 3.0, 3.0);
    EXPECT_EQ(blended(), 0);
    EXPECT_EQ(kit::GetSampleFilter(), nearestFilter == 1 ? 0 : 1);
  }
  TextBox box;
  box.ShowAtOnce = 1;
  box.SourceText = Codes("\\i[1]");
  kit::SetSampleFilter(1);
  scene.Draw(box, 0.0, 3.0, 3.0);
  EXPECT_GT(blended(), 0);
}

TEST(TextBoxDraw, DoubleRenderScaleDrawsHalfSizeLayoutTwiceAsLarge) {
  TextBoxGame game = ColourGame();
  game.magnification = 2;
  game.settingsBytes = {{14, 2}};
  game.images = {{"BasicData/icon3.png", testsupport::SolidImage(10, 12, kRed)}};
  TextBoxScene scene(game);
  ASSERT_EQ(TheFontSet.RenderScale, 200);
  TextBox box;
  box.OriginX = 10;
  box.OriginY = 6;
  box.ShowAtOnce = 1;
  box.SourceText = Codes("\\i[3]■");
  scene.Draw(box);
  EXPECT_EQ(box.Scale2, 2);
  // x2 = 10 + (10 x 2 / 2 + 0) x 2; y1 = ((12 - 2 x 12 / 2) x 2 / 2) x 2 + 6;
  // y2 = (2 x 12 / 2) x 2 + 6.
  EXPECT_EQ(Box(scene.Bounds(kRed)), "10,6,30,30");
  EXPECT_EQ(box.PenX, 10 + 20);  // the icon, then the square
  std::vector<int> square = scene.Bounds(kWhite);
  // The square after the icon at twice its size: its inside starts 3 pixels into its cell.
  EXPECT_EQ(square[0], 10 + 2 * (10 + 3));
  EXPECT_GE(square[2] - square[0], 26);
}

TEST(TextBoxRuby, TheReadingIsSpreadOverOrCentredOnItsBase) {
  TextBoxScene scene(RubyGame());
  std::vector<int> small = SquareOfSize(scene, 10);
  struct Case {
    const char* text;
    int readingLeft;   // where the reading's first square cell starts, from the origin
    int readingCells;  // the reading's width in 10-pixel cells
  };
  const Case cases[] = {
      {"\\r[■■■,■■■]", 5, 5},   // three 20-pixel shares: each square in the middle of its own
      {"\\r[■,■■■■]", -10, 4},  // wider than its base: one string, centred
  };
  for (const Case& c : cases) {
    TextBox box;
    box.OriginX = 50;
    box.OriginY = 40;
    box.ShowAtOnce = 1;
    box.SourceText = Codes(c.text);
    scene.Draw(box);
    std::vector<int> reading = scene.Bounds(kGreen);
    // The reading's top: the line top + line height - base size - ruby size = 10 above the line.
    std::vector<int> expected = {50 + c.readingLeft + small[0], 30 + small[1],
                                 50 + c.readingLeft + (c.readingCells - 1) * 10 + small[2],
                                 30 + small[3]};
    EXPECT_EQ(Box(reading), Box(expected)) << c.text;
  }
  // Without a 14th colour the reading is black.
  TextBoxScene plain(ColourGame());
  TextBox box;
  box.OriginX = 50;
  box.OriginY = 40;
  box.ShowAtOnce = 1;
  box.SourceText = Codes("\\r[■■■,■■■]");
  plain.Draw(box, 0, 1, 1, 0xFF808080u);
  std::vector<int> black = plain.Bounds(kBlack);
  EXPECT_EQ(black[1], 30 + small[1]);
  EXPECT_EQ(black[3], 30 + small[3]);
}

TEST(TextBoxRuby, TheRevealStopsInsideTheBaseFromVersion230) {
  struct Case {
    int version;
    double progress;
    int penX;
    bool readingDrawn;
    double progressAfter;
  };
  const Case cases[] = {
      {230, 0, 0, false, 0},  {230, 1, 30, false, 1},  // the base's first three characters
      {230, 2, 40, false, 2}, {230, 4, 60, true, 4},
      {220, 1, 60, true, 7},  // the whole ruby at once; the progress passes it but for its base
  };
  for (const Case& c : cases) {
    TextBoxGame game = RubyGame();
    game.dataVersion = c.version;
    TextBoxScene scene(game);
    TextBox box;
    box.OriginY = 40;
    box.SourceText = Codes("\\r[ABCDEF,■]G");
    box.Render(false, 0, 1, 1);
    box.Progress = c.progress;
    scene.Draw(box);
    box.Progress = c.progress;
    box.Render(true, 0, 1, 1);
    EXPECT_EQ(box.PenX, c.penX) << c.version << " at " << c.progress;
    EXPECT_EQ(scene.Bounds(kGreen)[0] != -1, c.readingDrawn) << c.version << " at " << c.progress;
    EXPECT_DOUBLE_EQ(box.Progress, c.progressAfter) << c.version << " at " << c.progress;
  }
}

}  // namespace

namespace {

TEST(TextBoxDraw, AFontThatCannotDrawIsReportedAndTheLayoutGoesOn) {
  TextBoxScene scene(ColourGame());
  TheFontSet.CreateFont = [](std::string_view, int, int, int, int, int) { return 987654; };
  testsupport::ReportRecorder reports;
  TextBox box;
  box.ShowAtOnce = 1;
  box.SourceText = Codes("AB\\f[30]C");
  scene.Draw(box);
  ASSERT_EQ(reports.reports.size(), 3u);  // once per character
  EXPECT_EQ(reports.reports[0].line1,
            "The next character could not be cached => Character [A] font size 20");
  EXPECT_EQ(reports.reports[2].line1,
            "The next character could not be cached => Character [C] font size 30");
  EXPECT_EQ(reports.reports[0].line2, "");
  EXPECT_EQ(reports.reports[0].line3, "");

  // Drawing in software skips the check; the failing draw itself is reported.
  reports.reports.clear();
  SoftModeSetting = 1;
  box.ShownSource.clear();
  scene.Draw(box);
  ASSERT_EQ(reports.reports.size(), 3u);
  EXPECT_EQ(reports.reports[1].line1, "Can't Draw Message.");
  EXPECT_EQ(reports.reports[1].line2, box.SourceText);
  EXPECT_EQ(reports.reports[1].line3, "B");
  EXPECT_TRUE(box.IsFullyShown());
}

// A text rich in codes, multi-byte characters, a ruby and an image code.
std::string RichText() {
  return Codes(
      "A\\c[2]あ\\f[30]■\\r[漢字,かんじ]\\E\\i[1]\\img[Picture/x.png]\\sp[5]\\.\\!"
      "\n\\-[3]<C>\\ax[4]B\\space[3]\\font[2]𠮷\\imgS[y]\\r[z");
}

TEST(TextBoxDraw, CutAndDamagedTextsAreWalkedWithinTheirBytes) {
  TextBoxGame game = RubyGame();
  game.images = {{"BasicData/icon1.png", testsupport::SolidImage(8, 8, kRed)}};
  TextBoxScene scene(game);
  std::string rich = RichText();
  std::vector<std::string> texts;
  for (std::size_t length = 1; length <= rich.size(); ++length)
    texts.push_back(rich.substr(0, length));
  texts.push_back(Codes("\\r[no comma"));
  texts.push_back(Codes("\\r[base,no bracket"));
  texts.push_back(Codes("A\\img["));
  texts.push_back(Codes("A\\imgS["));
  texts.push_back(std::string("\x01", 1));
  texts.push_back(std::string("\x01\x01\x02", 3));                 // a length below 2
  texts.push_back(std::string("\x01\x06\x02\x0e", 4));             // longer than what is left
  texts.push_back(std::string("A\x01\x02\x08" "B\x01\x02\x2a" "C", 9));  // codes with no row
  uint32_t seed = 12345;
  for (int i = 0; i < 40; ++i) {
    std::string random;
    for (int j = 0; j < 30; ++j) {
      seed = seed * 1103515245u + 12345u;
      random.push_back(static_cast<char>(seed >> 16));
    }
    texts.push_back(random);
  }
  for (int rubySize : {10, -5, 100000}) {
    TheSystemState.RubyTextSize = rubySize;
    for (const std::string& text : texts) {
      TextBox box;
      box.SourceText = text;
      int width = 0, height = 0;
      box.Measure(width, height);
      box.Progress = 1e6;
      box.Render(true, 0, 1, 1);
      box.Render(true, 0.3, 1.5, 0.5);
      EXPECT_LE(box.Position, static_cast<int>(text.size()));
    }
  }
  for (const auto& list : TheFontSet.FontHandleCache) EXPECT_LE(list.size(), 513u);
}

}  // namespace

namespace {

TEST(TextBoxImages, ImagesNamedInTheTextSitOnTheLine) {
  TextBoxGame game = ColourGame();
  game.images = {{"Picture/red.png", testsupport::SolidImage(12, 6, kRed)},
                 {"Picture/check.png", testsupport::CheckerImage(8, 8, 1, kRed, kBlue)}};
  TextBoxScene scene(game);
  testsupport::ReportRecorder reports;
  reports.silent = true;
  struct Case {
    const char* text;
    std::string image;  // the red rectangle
    int penX;
  };
  const Case cases[] = {
      {"A\\img[Picture/red.png]", "20,19,32,25", 22},  // on the bottom of the 20-pixel line
      {"\\isize[200]\\img[Picture/red.png]", "10,5,34,17", 24},
      {"\\img[Picture/missing.png]A", "-1,-1,-1,-1", 10},  // no space
      {"\\img[../../outside.png]A", "-1,-1,-1,-1", 10},    // refused
      {"\\img[]A", "-1,-1,-1,-1", 10},
      {"\\img[Picture/red.png", "10,5,22,11", 12},  // the name runs to the end
  };
  for (const Case& c : cases) {
    TextBox box;
    box.OriginX = 10;
    box.OriginY = 5;
    box.ShowAtOnce = 1;
    box.SourceText = Codes(c.text);
    scene.Draw(box);
    EXPECT_EQ(Box(scene.Bounds(kRed)), c.image) << c.text;
    EXPECT_EQ(box.PenX, c.penX) << c.text;
  }
}

TEST(TextBoxImages, NearestImagesGiveTheGamesFilterBack) {
  TextBoxGame game = ColourGame();
  game.images = {{"Picture/check.png", testsupport::CheckerImage(8, 8, 1, kRed, kBlue)}};
  game.sampleFilter = 1;
  TextBoxScene scene(game);
  auto blended = [&] {
    int count = 0;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 40; ++x) {
        uint32_t p = scene.Pixel(x, y);
        if (p != kRed && p != kBlue && p != kBlack) ++count;
      }
    }
    return count;
  };
  for (const char* text : {"\\imgS[Picture/check.png]", "\\img[Picture/check.png]"}) {
    TextBox box;
    box.ShowAtOnce = 1;
    box.SourceText = Codes(text);
    kit::SetSampleFilter(1);
    scene.Draw(box, 0.0, 3.0, 3.0);
    EXPECT_EQ(blended() == 0, text[4] == 'S') << text;
    EXPECT_EQ(kit::GetSampleFilter(), 1) << text;
  }
}

}  // namespace

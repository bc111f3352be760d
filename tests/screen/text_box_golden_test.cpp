// The text box as the player sees it: whole boxes compared with golden images, with the key
// pixels checked where they are unambiguous (the inside of a "■" is exactly the text colour;
// solid icons land on exactly the rectangle of their formulas).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "screen/font_set.h"
#include "screen/text_box.h"
#include "screen/text_codes.h"
#include "tests/platform/render_test_support.h"
#include "tests/support/image_writer.h"
#include "tests/support/text_box_fixture.h"

namespace {

using testsupport::SystemDbColour;
using testsupport::TextBoxGame;
using testsupport::TextBoxScene;

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kYellow = 0xFFFFFF00u;

std::string Codes(const std::string& text) { return ExpandTextCodes(text, 0, 0, 0, false); }

TextBoxGame Game() {
  TextBoxGame game;
  game.width = 200;
  game.height = 120;
  game.colours = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
  game.colours.resize(14, SystemDbColour{128, 128, 128});
  game.colours[13] = {255, 255, 0};
  game.images = {{"BasicData/icon1.png", testsupport::SolidImage(16, 16, kRed)},
                 {"BasicData/icon2.png", testsupport::CheckerImage(8, 8, 2, kGreen, kBlue)}};
  return game;
}

TextBox ShownBox(const std::string& written, float x, float y) {
  TextBox box;
  box.OriginX = x;
  box.OriginY = y;
  box.ShowAtOnce = 1;
  box.SourceText = Codes(written);
  return box;
}

TEST(TextBoxGolden, LinesWithColoursEdgeShadowAndAlignment) {
  TextBoxGame game = Game();
  game.textShadow = 2;
  TextBoxScene scene(game);
  TextBox box =
      ShownBox("\\c[1]■\\c[0]Text box\n\\E\\cE[3]<C>\\c[2]■edge\\N\n<R>\\cS[4]■shadow", 8, 8);
  scene.Draw(box, 0.0, 1.0, 1.0, 0xFF203040u);
  // The first line is the widest: the red square starts it; the last line ends at its right.
  EXPECT_EQ(scene.Pixel(8 + 10, 8 + 10), kRed);
  EXPECT_EQ(scene.Pixel(8 + 10 + 2, 8 + 10 + 2), kRed);  // its shadow lies under the square
  int shortfall = box.MaxLineWidthPx - box.LineWidthsPx[1];
  EXPECT_EQ(scene.Pixel(8 + shortfall / 2 + 10, 8 + 20 + 10), kGreen);
  // The colour goes on into the next lines.
  EXPECT_EQ(scene.Pixel(8 + (box.MaxLineWidthPx - box.LineWidthsPx[2]) + 10, 8 + 40 + 10), kGreen);
  EXPECT_TRUE(rendertest::MatchesGolden(scene.Screen(), "text_box_lines"));
}

TEST(TextBoxGolden, RubyOverItsBase) {
  TextBoxScene scene(Game());
  TextBox box = ShownBox("\\r[■■■,■■■]と\\r[字,じじじじじじ]", 20, 40);
  scene.Draw(box);
  // The reading's middle square: in the middle of the base's middle share, 10 above the line.
  EXPECT_EQ(scene.Pixel(20 + 20 + 10, 40 - 10 + 5), kYellow);
  EXPECT_TRUE(rendertest::MatchesGolden(scene.Screen(), "text_box_ruby"));
}

TEST(TextBoxGolden, IconsAtTheirSizesAndSampling) {
  TextBoxScene scene(Game());
  TextBox box = ShownBox("A\\i[1]\\isize[50]\\i[1]\\isize[100]\\i[2]\\iS[2]", 4, 4);
  scene.Draw(box, 0.0, 2.0, 2.0);
  // At zoom 2: "A" is 10 pixels, the icon 16 units, so the first icon spans x 24..56 from 4.
  EXPECT_EQ(scene.Pixel(4 + 20, 4 + 8), kRed);
  EXPECT_EQ(scene.Pixel(4 + 20 + 31, 4 + 39), kRed);
  EXPECT_TRUE(rendertest::MatchesGolden(scene.Screen(), "text_box_icons"));
}

TEST(TextBoxGolden, RotatedAndZoomedAsAStringPicture) {
  TextBoxGame game = Game();
  game.textShadow = 1;
  TextBoxScene scene(game);
  TextBox box = ShownBox("\\c[1]■\\c[0]Turn\n\\i[1]\\c[3]■", 60, 20);
  scene.Draw(box, M_PI / 6, 1.5, 1.0);
  EXPECT_TRUE(rendertest::MatchesGolden(scene.Screen(), "text_box_rotated"));
}

TEST(TextBoxGolden, DoubleRenderScaleAtMagnificationTwo) {
  TextBoxGame game = Game();
  game.magnification = 2;
  game.width = 120;
  game.height = 60;
  game.settingsBytes = {{14, 2}};
  TextBoxScene scene(game);
  TextBox box = ShownBox("\\c[2]■\\c[0]Big\\i[1]", 6, 6);
  scene.Draw(box);
  // The square's cell is 40 pixels: laid out at 20, drawn twice as large. The icon's 16 units
  // become 32 pixels on the bottom of the line: y from 6 + 8 to 6 + 40.
  EXPECT_EQ(scene.Pixel(6 + 20, 6 + 20), kGreen);
  int iconLeft = 6 + 2 * (box.PenX - 16);
  EXPECT_EQ(scene.Pixel(iconLeft, 6 + 8), kRed);
  EXPECT_EQ(scene.Pixel(iconLeft + 31, 6 + 39), kRed);
  EXPECT_NE(scene.Pixel(iconLeft + 32, 6 + 39), kRed);
  EXPECT_NE(scene.Pixel(iconLeft, 6 + 7), kRed);
  EXPECT_TRUE(rendertest::MatchesGolden(scene.Screen(), "text_box_render_scale_200"));
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <utility>

#include "platform/draw.h"
#include "platform/font.h"
#include "platform/handles.h"
#include "tests/platform/render_test_support.h"
#include "tests/support/test_paths.h"

namespace {

using namespace rendertest;

class RenderFont : public RenderTest {
 protected:
  void TearDown() override {
    kit::DeleteAllFonts();
    RenderTest::TearDown();
  }
};

constexpr const char* kIpaGothicFile = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

TEST_F(RenderFont, FaceNamesMapThroughOneTable) {
  struct Case { const char* face; const char* family; };
  for (Case c : {Case{"ＭＳ ゴシック", "IPAGothic"}, Case{"MS Gothic", "IPAGothic"},
                 Case{"ms gothic", "IPAGothic"}, Case{"Meiryo", "IPAGothic"},
                 Case{"MS UI Gothic", "IPAPGothic"}, Case{"ＭＳ 明朝", "IPAMincho"},
                 Case{"MS Mincho", "IPAMincho"}, Case{"Arial", "DejaVu Sans"},
                 Case{"Times New Roman", "DejaVu Serif"}, Case{"DejaVu Sans Mono", "DejaVu Sans Mono"},
                 Case{"No Such Face", "IPAGothic"}, Case{"", "IPAGothic"},
                 // Korean and Chinese faces: a family that covers their script (scripts/setup
                 // installs WenQuanYi Micro Hei, which covers all three).
                 Case{"Malgun Gothic", "WenQuanYi Micro Hei"}, Case{"Batang", "WenQuanYi Micro Hei"},
                 Case{"PMingLiu", "WenQuanYi Micro Hei"}, Case{"SimSun", "WenQuanYi Micro Hei"},
                 Case{"Microsoft YaHei", "WenQuanYi Micro Hei"}}) {
    EXPECT_EQ(kit::ResolveFontFace(c.face), c.family) << c.face;
  }
  EXPECT_GT(kit::CountInstalledFonts("Meiryo"), 0);
  EXPECT_GT(kit::CountInstalledFonts("IPAMincho"), 0);
  EXPECT_EQ(kit::CountInstalledFonts("No Such Face"), 0);
  EXPECT_EQ(kit::CountInstalledFonts(""), 0);
}

TEST_F(RenderFont, PrivateFontsAreAddedAndRemovedByTheSameFile) {
  if (!std::filesystem::exists(kIpaGothicFile)) GTEST_SKIP() << kIpaGothicFile << " is missing";
  std::string folder = testsupport::MakeScratchFolder("render_font");
  std::string copy = folder + "/Game.ttf";
  std::filesystem::copy_file(kIpaGothicFile, copy);
  int before = kit::CountInstalledFonts("IPAGothic");
  ASSERT_GE(kit::AddPrivateFont(copy), 1);
  EXPECT_EQ(kit::CountInstalledFonts("IPAGothic"), before + 1);
  // Removed through another spelling of the same path.
  EXPECT_TRUE(kit::RemovePrivateFont(folder + "/./Game.ttf"));
  EXPECT_EQ(kit::CountInstalledFonts("IPAGothic"), before);
  EXPECT_FALSE(kit::RemovePrivateFont(copy));
  EXPECT_EQ(kit::AddPrivateFont(folder + "/missing.ttf"), 0);
  testsupport::RemoveScratchFolder(folder);
}

TEST_F(RenderFont, WidthsAreSumsOfAdvances) {
  int font = kit::CreateFontHandle("ＭＳ ゴシック", 16, 5, kit::kFontTypeSmooth);
  ASSERT_NE(font, -1);
  int a = kit::GetTextWidthWithFont("A", -1, font);
  EXPECT_GT(a, 0);
  EXPECT_EQ(kit::GetTextWidthWithFont("AA", -1, font), 2 * a);
  EXPECT_EQ(kit::GetTextWidthWithFont("AAAA", 2, font), 2 * a);
  EXPECT_EQ(kit::GetTextWidthWithFont("あ", -1, font), 16);  // full width: one em
  EXPECT_EQ(kit::GetTextWidthWithFont("A", -1, 4242), -1);
  // Broken UTF-8 is measured and drawn without trouble.
  EXPECT_GE(kit::GetTextWidthWithFont("\xE3\x81", -1, font), 0);
  EXPECT_EQ(kit::DrawTextWithFont(0, 0, "\xFF\xE3\x81", kit::MakeColorCode(255, 255, 255), font), 0);
}

TEST_F(RenderFont, CharacterByteCounts) {
  struct Case { int codePage; const char* text; int count; };
  for (Case c : {Case{65001, "A", 1}, Case{65001, "\xC3\xA9", 2}, Case{65001, "あ", 3},
                 Case{65001, "\xF0\x9F\x98\x80", 4}, Case{65001, "\x80", 1}, Case{65001, "\xFF", 1},
                 Case{65001, "", 1}, Case{932, "\x82\xA0", 2}, Case{932, "\xB1", 1},
                 Case{949, "\xB0\xA1", 2}, Case{1252, "\xE9", 1}}) {
    EXPECT_EQ(kit::GetCharByteCount(c.codePage, c.text), c.count) << c.codePage << " " << c.text;
  }
}

TEST_F(RenderFont, FontHandlesFollowTheKitRules) {
  EXPECT_EQ(kit::CreateFontHandle("MS Gothic", 0, 5, 34), -1);
  EXPECT_EQ(kit::CreateFontHandle("MS Gothic", 100000, 5, 34), -1);
  int font = kit::CreateFontHandle("Unknown Face", 12, 5, 35, -1, 2);
  ASSERT_NE(font, -1);
  EXPECT_EQ(kit::GetFontRenderFlag(font), 1);
  EXPECT_TRUE(kit::IsFontHandleValid(font));
  EXPECT_EQ(kit::GetFontSize(font), 12);
  EXPECT_TRUE(kit::CloseKitHandle(font));
  EXPECT_FALSE(kit::IsFontHandleValid(font));
  EXPECT_EQ(kit::GetFontRenderFlag(font), 0);
  EXPECT_EQ(kit::DrawTextWithFont(0, 0, "A", 0xFFFFFFFFu, font), -1);
  int other = kit::CreateFontHandle("Arial", 12, 5, 0);
  kit::DeleteAllFonts();
  EXPECT_EQ(kit::DeleteFontHandle(other), -1);
}

// The ink of a drawn text: the bounding box of pixels that are not black.
struct Box { int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1; };
Box InkBox(const kit::Surface& s) {
  Box b;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      if ((s.Row(y)[x] & 0xFFFFFF) != 0) {
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
      }
  return b;
}

TEST_F(RenderFont, PlainTextInIpaGothic) {
  int font = kit::CreateFontHandle("ＭＳ ゴシック", 16, 5, kit::kFontTypeSmooth);
  int canvas = Canvas(72, 20, Argb(255, 0, 0, 0));
  const uint32_t white = kit::MakeColorCode(255, 255, 255);
  ASSERT_EQ(kit::DrawTextWithFont(2, 2, "あいAg■", white, font), 0);
  kit::Surface r = ReadTarget(canvas);
  int square = 2 + kit::GetTextWidthWithFont("あいAg", -1, font);
  // The middle of the square glyph is fully covered: the text colour itself.
  EXPECT_EQ(r.Row(2 + 8)[square + 8], white);
  Box ink = InkBox(r);
  EXPECT_GE(ink.x0, 2);
  EXPECT_LT(ink.x1, square + 16);
  EXPECT_TRUE(MatchesGolden(r, "text_plain_ipagothic"));

  // The same text at half opacity: the square's middle is half white.
  int faded = Canvas(72, 20, Argb(255, 0, 0, 0));
  kit::SetBlendMode(1, 128);
  kit::DrawTextWithFont(2, 2, "あいAg■", white, font);
  EXPECT_PIXEL_NEAR(PixelAt(faded, square + 8, 10), Argb(255, 128, 128, 128), 1);
}

TEST_F(RenderFont, PlainTypesHaveTwoLevels) {
  int font = kit::CreateFontHandle("MS Gothic", 16, 5, kit::kFontTypePlain);
  int canvas = Canvas(48, 20, Argb(255, 0, 0, 0));
  kit::DrawTextWithFont(0, 0, "あAg", kit::MakeColorCode(255, 255, 255), font);
  kit::Surface r = ReadTarget(canvas);
  int ink = 0;
  for (uint32_t p : r.pixels) {
    ASSERT_TRUE(p == 0xFF000000u || p == 0xFFFFFFFFu) << Hex(p);
    ink += p == 0xFFFFFFFFu;
  }
  EXPECT_GT(ink, 20);
}

TEST_F(RenderFont, EdgedTextInIpaGothic) {
  const uint32_t red = kit::MakeColorCode(255, 0, 0), blue = kit::MakeColorCode(0, 0, 255);
  int plainFont = kit::CreateFontHandle("MS Gothic", 16, 5, kit::kFontTypeSmooth);
  int edgedFont = kit::CreateFontHandle("MS Gothic", 16, 5, kit::kFontTypeSmoothEdge, -1, 2);
  int plain = Canvas(76, 24, Argb(255, 0, 0, 0));
  kit::DrawTextWithFont(4, 4, "あいAg■", red, plainFont);
  int edged = Canvas(76, 24, Argb(255, 0, 0, 0));
  ASSERT_EQ(kit::DrawTextWithFont(4, 4, "あいAg■", red, edgedFont, blue), 0);
  kit::Surface r = ReadTarget(edged);
  // The edge is the glyph's coverage spread by the edge width: the ink grows by 2 on each side.
  Box a = InkBox(ReadTarget(plain)), b = InkBox(r);
  EXPECT_EQ(b.x0, a.x0 - 2);
  EXPECT_EQ(b.y0, a.y0 - 2);
  EXPECT_EQ(b.x1, a.x1 + 2);
  EXPECT_EQ(b.y1, a.y1 + 2);
  // Text over edge: every pixel is text coverage c in red plus edge e (1 - c) in blue.
  for (uint32_t p : r.pixels) {
    ASSERT_EQ(G(p), 0) << Hex(p);
    ASSERT_LE(R(p) + B(p), 256) << Hex(p);
  }
  int square = 4 + kit::GetTextWidthWithFont("あいAg", -1, edgedFont);
  EXPECT_EQ(r.Row(4 + 8)[square + 8], Argb(255, 255, 0, 0));
  // Just outside the square's ink on its left: edge colour.
  Box squareInk;
  for (int x = square; x < square + 16 && squareInk.x0 == (1 << 30); ++x)
    if (R(r.Row(12)[x]) == 255) squareInk.x0 = x;
  EXPECT_EQ(r.Row(12)[squareInk.x0 - 2], Argb(255, 0, 0, 255));
  EXPECT_TRUE(MatchesGolden(r, "text_edge_ipagothic"));
}

TEST_F(RenderFont, ThickerFontsCarryMoreInk) {
  auto inkOf = [&](int thickness) {
    int font = kit::CreateFontHandle("MS Gothic", 16, thickness, kit::kFontTypeSmooth);
    int canvas = Canvas(64, 20, Argb(255, 0, 0, 0));
    kit::DrawTextWithFont(0, 0, "あいA", kit::MakeColorCode(255, 255, 255), font);
    long sum = 0;
    for (uint32_t p : ReadTarget(canvas).pixels) sum += G(p);
    return sum;
  };
  EXPECT_GT(inkOf(9), inkOf(5) * 11 / 10);
  EXPECT_EQ(inkOf(0), inkOf(5));
}

TEST_F(RenderFont, ScaledAndRotatedText) {
  int font = kit::CreateFontHandle("MS Gothic", 16, 5, kit::kFontTypeSmooth);
  const uint32_t white = kit::MakeColorCode(255, 255, 255);
  int scaled = Canvas(40, 40, Argb(255, 0, 0, 0));
  ASSERT_EQ(kit::DrawTextScaled(2.0f, 2.0f, 2.0, 2.0, "■", white, font), 0);
  // The square's middle (8, 8) of the cell lands at 2 + 2 x 8 = 18.
  EXPECT_EQ(PixelAt(scaled, 18, 18), white);
  EXPECT_EQ(PixelAt(scaled, 38, 38), Argb(255, 0, 0, 0));

  int turned = Canvas(40, 40, Argb(255, 0, 0, 0));
  ASSERT_EQ(kit::DrawTextRotated(20, 4, 1.0, 1.0, 0.0, 0.0, 3.14159265358979 / 2, white, font, 0, 0, "■A"), 0);
  // A quarter turn clockwise takes text point (8, 8) to (20 - 8, 4 + 8).
  EXPECT_EQ(PixelAt(turned, 12, 12), white);
  // The text runs downward: the "A" lies below the square, nothing to its right.
  Box ink = InkBox(ReadTarget(turned));
  EXPECT_LE(ink.x1, 20);
  EXPECT_GT(ink.y1, 20);
}

TEST_F(RenderFont, DefaultFontDrawsPlainText) {
  kit::SetDefaultFontName("Meiryo");
  kit::SetDefaultFontSize(14);
  kit::SetDefaultFontType(2);
  kit::SetDefaultFontThickness(5);
  EXPECT_EQ(kit::GetTextWidthPlain("あ"), 14);
  ASSERT_EQ(kit::DrawTextPlain(0, 0, "■", kit::MakeColorCode(0, 255, 0)), 0);
  EXPECT_EQ(kit::BackBuffer().Row(7)[7], Argb(255, 0, 255, 0));
}

// Settings given again, or a caller moving between a few of them in every frame (a notice's size
// and then the game's), make each default font once: later frames look up no installed face,
// and the text is drawn as with a font made afresh.
TEST_F(RenderFont, TheDefaultFontIsMadeOncePerSettings) {
  kit::SetDefaultFontName("Meiryo");
  kit::SetDefaultFontType(2);
  auto frame = [] {
    kit::SetDefaultFontSize(14);
    kit::SetDefaultFontThickness(5);
    const int narrow = kit::GetTextWidthPlain("Ab");
    kit::SetDefaultFontSize(20);
    return std::make_pair(narrow, kit::GetTextWidthPlain("Ab"));
  };
  const auto first = frame();
  const int64_t lookups = kit::GetFontLookupCount();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(frame(), first);
  EXPECT_EQ(kit::GetFontLookupCount(), lookups);
  EXPECT_LT(first.first, first.second);
  // A new face is looked up once more.
  kit::SetDefaultFontName("Arial");
  kit::GetTextWidthPlain("Ab");
  EXPECT_GT(kit::GetFontLookupCount(), lookups);
}

}  // namespace

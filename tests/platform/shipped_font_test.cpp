// Fonts a game ships, registered for the process and named as a game names them: each glyph the
// face holds is drawn as FreeType renders the same file at the same size, whatever the kind of
// face (outlines of either kind, a collection, a symbol map, strikes only or beside outlines) and
// whatever name it has (a Windows face name, a family the system has too, a full or PostScript
// name); a face whose glyphs cannot be loaded draws another face's, never nothing.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/draw.h"
#include "platform/font.h"
#include "tests/platform/render_test_support.h"
#include "tests/support/font_files.h"
#include "tests/support/test_paths.h"

namespace {

using namespace rendertest;
using testsupport::FontKind;

// A glyph's coverage cut to its ink: the smallest box holding every pixel that is not 0.
struct Ink {
  int width = 0, height = 0;
  std::vector<int> values;
};

Ink InkOf(const std::vector<int>& pixels, int width, int height) {
  int x0 = width, y0 = height, x1 = -1, y1 = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (pixels[y * width + x] != 0) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  Ink ink;
  if (x1 < 0) return ink;
  ink.width = x1 - x0 + 1, ink.height = y1 - y0 + 1;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) ink.values.push_back(pixels[y * width + x]);
  return ink;
}

// How the reference renders: outlines smoothed, outlines or the strike of the size two-level,
// or the strike of a face of strikes only at the pixel size given.
enum class Reference { Smooth, Plain, Strike };

// FreeType's own rendering of a character of a face of a file, with its advance in pixels;
// false when FreeType cannot give the glyph.
bool RenderReference(const std::string& file, int index, int size, Reference how, char code,
                     Ink& ink, int& advance) {
  FT_Library library;
  if (FT_Init_FreeType(&library) != 0) return false;
  FT_Face face;
  bool ok = FT_New_Face(library, file.c_str(), index, &face) == 0;
  if (ok) {
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
      FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL);
    }
    FT_UInt glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
    if (glyph == 0) glyph = FT_Get_Char_Index(face, 0xF000 + static_cast<FT_ULong>(code));
    if (how == Reference::Strike) {
      ok = false;
      for (int i = 0; i < face->num_fixed_sizes && !ok; ++i) {
        if (face->available_sizes[i].y_ppem >> 6 == size) ok = FT_Select_Size(face, i) == 0;
      }
    } else {
      ok = FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) == 0;
    }
    FT_Int32 flags = how == Reference::Smooth ? FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL
                                              : FT_LOAD_TARGET_MONO;
    ok = ok && glyph != 0 && FT_Load_Glyph(face, glyph, flags) == 0 &&
         FT_Render_Glyph(face->glyph, how == Reference::Smooth ? FT_RENDER_MODE_NORMAL
                                                               : FT_RENDER_MODE_MONO) == 0;
    if (ok) {
      const FT_Bitmap& bitmap = face->glyph->bitmap;
      std::vector<int> pixels(bitmap.width * bitmap.rows);
      for (unsigned y = 0; y < bitmap.rows; ++y) {
        const uint8_t* row = bitmap.buffer + static_cast<long>(y) * bitmap.pitch;
        for (unsigned x = 0; x < bitmap.width; ++x) {
          pixels[y * bitmap.width + x] = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                             ? ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255
                                             : row[x];
        }
      }
      ink = InkOf(pixels, static_cast<int>(bitmap.width), static_cast<int>(bitmap.rows));
      advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return ok;
}

bool SameInk(const Ink& a, const Ink& b) {
  if (a.width != b.width || a.height != b.height) return false;
  for (std::size_t i = 0; i < a.values.size(); ++i)
    if (std::abs(a.values[i] - b.values[i]) > 1) return false;
  return true;
}

struct ShippedFont {
  FontKind kind;
  const char* file;
  const char* family;
  const char* style = "Regular";
};

// The fonts of the table, each in the game folder under its own file name.
const ShippedFont kShipped[] = {
    {FontKind::TrueType, "Plain.ttf", "Kuvo Plain"},
    {FontKind::Collection, "Pair.ttc", "Kuvo Pair"},
    {FontKind::Cff, "Cubic.ttf", "Kuvo Cubic"},
    {FontKind::Symbol, "Signs.ttf", "Kuvo Signs"},
    {FontKind::BitmapOnly, "Pixel.ttf", "Kuvo Pixel"},
    {FontKind::Strikes, "Boxes.ttf", "Kuvo Boxes"},
    {FontKind::TrueType, "Own DejaVu.ttf", "DejaVu Sans"},
    {FontKind::TrueType, "Own Arial.ttf", "Arial"},
    {FontKind::TrueType, "Own Gothic.ttf", "MS Gothic"},
    {FontKind::DamagedOffsets, "Broken.ttf", "Kuvo Broken"},
    // Families whose regular face lacks the letters, beside a bold face that fontconfig sorts
    // first for them: symbol-mapped, or of one strike far above the sizes of text.
    {FontKind::WithoutLetters, "Gap.ttf", "Kuvo Gap"},
    {FontKind::Symbol, "Gap Bold.ttf", "Kuvo Gap", "Bold"},
    {FontKind::WithoutLetters, "Hole.ttf", "Kuvo Hole"},
    {FontKind::LargeStrikeOnly, "Hole Bold.ttf", "Kuvo Hole", "Bold"},
};

class ShippedFonts : public RenderTest {
 protected:
  static void SetUpTestSuite() {
    folder_ = testsupport::MakeScratchFolder("shipped_fonts");
    for (const ShippedFont& font : kShipped) {
      std::string error;
      ASSERT_TRUE(testsupport::WriteFontFile(font.kind, folder_ + "/" + font.file, font.family,
                                             font.style, &error))
          << error;
      ASSERT_GE(kit::AddPrivateFont(folder_ + "/" + font.file), 1) << font.file;
    }
  }
  static void TearDownTestSuite() {
    for (const ShippedFont& font : kShipped) kit::RemovePrivateFont(folder_ + "/" + font.file);
    testsupport::RemoveScratchFolder(folder_);
  }
  void TearDown() override {
    kit::DeleteAllFonts();
    RenderTest::TearDown();
  }
  // A character drawn in white on black with a font at (16, 16) of a square canvas, as its ink.
  Ink DrawnInk(int font, char code, int size = 96) {
    int canvas = Canvas(size, size, Argb(255, 0, 0, 0));
    const std::string text(1, code);
    EXPECT_EQ(kit::DrawTextWithFont(16, 16, text, kit::MakeColorCode(255, 255, 255), font), 0);
    kit::Surface drawn = ReadTarget(canvas);
    std::vector<int> pixels(size * size);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) pixels[y * size + x] = drawn.Row(y)[x] & 0xFF;
    return InkOf(pixels, size, size);
  }
  static std::string File(const char* name) { return folder_ + "/" + name; }

  static std::string folder_;
};
std::string ShippedFonts::folder_;

TEST_F(ShippedFonts, EveryGlyphAFaceHoldsIsTheFacesOwn) {
  struct Case {
    const char* face;  // as the game names it
    const char* file;
    int index;
    int size;
    int type;
    Reference how;
    int strike;  // the pixel size of the strike drawn, for Reference::Strike
  };
  const Case cases[] = {
      {"Kuvo Plain", "Plain.ttf", 0, 16, kit::kFontTypeSmooth, Reference::Smooth, 0},
      {"kuvo plain", "Plain.ttf", 0, 23, kit::kFontTypePlain, Reference::Plain, 0},
      {"Kuvo Plain Book", "Plain.ttf", 0, 18, kit::kFontTypeSmooth, Reference::Smooth, 0},
      {"KuvoPlainBook", "Plain.ttf", 0, 18, kit::kFontTypeSmooth, Reference::Smooth, 0},
      {"Kuvo Pair", "Pair.ttc", 1, 20, kit::kFontTypeSmooth, Reference::Smooth, 0},
      {"Kuvo Pair Other", "Pair.ttc", 0, 20, kit::kFontTypeSmooth, Reference::Smooth, 0},
      {"Kuvo Cubic", "Cubic.ttf", 0, 17, kit::kFontTypeSmooth, Reference::Smooth, 0},
      {"Kuvo Signs", "Signs.ttf", 0, 16, kit::kFontTypeSmooth, Reference::Smooth, 0},
      {"Kuvo Signs", "Signs.ttf", 0, 16, kit::kFontTypePlain, Reference::Plain, 0},
      // Strikes only: each size draws its strike, a size between or beyond them the nearest
      // (the smaller of two as near), in either rendering.
      {"Kuvo Pixel", "Pixel.ttf", 0, 12, kit::kFontTypeSmooth, Reference::Strike, 12},
      {"Kuvo Pixel", "Pixel.ttf", 0, 16, kit::kFontTypePlain, Reference::Strike, 16},
      {"Kuvo Pixel", "Pixel.ttf", 0, 14, kit::kFontTypeSmooth, Reference::Strike, 12},
      {"Kuvo Pixel", "Pixel.ttf", 0, 15, kit::kFontTypePlain, Reference::Strike, 16},
      {"Kuvo Pixel", "Pixel.ttf", 0, 40, kit::kFontTypeSmooth, Reference::Strike, 16},
      {"Kuvo Pixel", "Pixel.ttf", 0, 6, kit::kFontTypeSmooth, Reference::Strike, 12},
      // Outlines with a strike: two-level text at the strike's size draws the strike, smoothed
      // text and other sizes the outlines.
      {"Kuvo Boxes", "Boxes.ttf", 0, 16, kit::kFontTypePlain, Reference::Plain, 0},
      {"Kuvo Boxes", "Boxes.ttf", 0, 16, kit::kFontTypeSmooth, Reference::Smooth, 0},
      {"Kuvo Boxes", "Boxes.ttf", 0, 20, kit::kFontTypePlain, Reference::Plain, 0},
      // The game's own face before the system's of the family and before the stand-in table.
      {"DejaVu Sans", "Own DejaVu.ttf", 0, 16, kit::kFontTypeSmooth, Reference::Smooth, 0},
      {"Arial", "Own Arial.ttf", 0, 16, kit::kFontTypeSmooth, Reference::Smooth, 0},
      {"MS Gothic", "Own Gothic.ttf", 0, 16, kit::kFontTypeSmooth, Reference::Smooth, 0},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.face) + " at " + std::to_string(c.size) + " type " +
                              std::to_string(c.type);
    int font = kit::CreateFontHandle(c.face, c.size, 5, c.type);
    ASSERT_NE(font, -1) << label;
    for (const char* p = testsupport::kFontCharacters; *p; ++p) {
      Ink expected;
      int advance = 0;
      ASSERT_TRUE(RenderReference(File(c.file), c.index,
                                  c.how == Reference::Strike ? c.strike : c.size, c.how, *p,
                                  expected, advance))
          << label << " " << *p;
      ASSERT_GT(expected.width, 0) << label << " " << *p;
      EXPECT_TRUE(SameInk(DrawnInk(font, *p), expected)) << label << " " << *p;
      EXPECT_EQ(kit::GetTextWidthWithFont(std::string(1, *p).c_str(), -1, font), advance)
          << label << " " << *p;
    }
  }
  // The names the game gives count as installed, also where the stand-in table has them.
  for (const char* face : {"Kuvo Plain", "Kuvo Plain Book", "KuvoPlainBook", "Kuvo Pixel",
                           "Arial", "MS Gothic"}) {
    EXPECT_GE(kit::CountInstalledFonts(face), 1) << face;
    EXPECT_EQ(kit::ResolveFontFace(face), face);
  }
}

// A face whose glyph offsets are damaged: FreeType cannot load its characters, and each is drawn
// from a face that holds it, with that face's advance.
TEST_F(ShippedFonts, GlyphsThatFailToLoadComeFromAnotherFace) {
  for (int type : {kit::kFontTypeSmooth, kit::kFontTypePlainEdge}) {
    int font = kit::CreateFontHandle("Kuvo Broken", 16, 5, type);
    ASSERT_NE(font, -1);
    for (const char* p = testsupport::kFontCharacters; *p; ++p) {
      Ink ink;
      int advance = 0;
      EXPECT_FALSE(RenderReference(File("Broken.ttf"), 0, 16, Reference::Smooth, *p, ink, advance))
          << "the fixture's " << *p << " loads";
      EXPECT_GT(DrawnInk(font, *p).width, 0) << *p;
      EXPECT_GT(kit::GetTextWidthWithFont(std::string(1, *p).c_str(), -1, font), 0) << *p;
    }
    EXPECT_GT(kit::GetTextWidthWithFont(" ", -1, font), 0);
  }
}

// A face that fontconfig sorts first for the letters a face lacks serves them only as text of
// that face would look: a symbol-mapped face (whose map fontconfig mirrors onto the letters)
// never, a face of strikes only where it has one near the size. Named for themselves, both still
// draw their own glyphs: the symbols, and the nearest strike at any size.
TEST_F(ShippedFonts, FallbackFacesServeOnlyTextThatLooksAsAsked) {
  struct Case {
    const char* face;
    int size;
    const char* bold;  // the file of the family's bold face
    bool boldDrawn;    // the letters are its glyphs; else another face's, within the size
    Reference how;     // how the bold face renders them,
    int boldSize;      // and at which pixel size
  };
  const Case cases[] = {
      {"Kuvo Gap", 16, "Gap Bold.ttf", false, Reference::Smooth, 16},
      {"Kuvo Gap Bold", 16, "Gap Bold.ttf", true, Reference::Smooth, 16},
      {"Kuvo Hole", 16, "Hole Bold.ttf", false, Reference::Strike, 109},
      {"Kuvo Hole", 100, "Hole Bold.ttf", true, Reference::Strike, 109},
      {"Kuvo Hole Bold", 16, "Hole Bold.ttf", true, Reference::Strike, 109},
  };
  const int canvas = 192;
  for (const Case& c : cases) {
    const std::string label = std::string(c.face) + " at " + std::to_string(c.size);
    int font = kit::CreateFontHandle(c.face, c.size, 5, kit::kFontTypeSmooth);
    ASSERT_NE(font, -1) << label;
    for (const char* p = "ABab"; *p; ++p) {
      Ink reference;
      int advance = 0;
      ASSERT_TRUE(RenderReference(File(c.bold), 0, c.boldSize, c.how, *p, reference, advance))
          << label << " " << *p;
      Ink drawn = DrawnInk(font, *p, canvas);
      int width = kit::GetTextWidthWithFont(std::string(1, *p).c_str(), -1, font);
      if (c.boldDrawn) {
        EXPECT_TRUE(SameInk(drawn, reference)) << label << " " << *p;
        EXPECT_EQ(width, advance) << label << " " << *p;
      } else {
        EXPECT_GT(drawn.width, 0) << label << " " << *p;
        EXPECT_FALSE(SameInk(drawn, reference)) << label << " " << *p;
        EXPECT_LE(drawn.height, c.size) << label << " " << *p;
        EXPECT_LE(width, c.size) << label << " " << *p;
      }
    }
  }
}

}  // namespace

// The font set: the fallback face by character set, the font cache and its limits, the failure
// path of font creation and the faces a game asks for.
#include "screen/font_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/draw.h"
#include "platform/font.h"
#include "platform/image.h"
#include "platform/surface.h"
#include "state/system_state.h"
#include "tests/support/text_box_fixture.h"
#include "tests/support/text_code_support.h"

namespace {

using testsupport::TextBoxGame;
using testsupport::TextBoxScene;

// Installed faces answered from a made-up set.
void InstallFaces(const std::set<std::string>& faces) {
  // The set is captured by copy, since callers pass temporaries and the function is called later.
  // Only the face counts; the second argument is ignored.
  TheFontSet.CountInstalled = [faces](std::string_view face, int) {
    return faces.count(std::string(face)) ? 1 : 0;
  };
}

TEST(FontSet, TheFallbackFaceFollowsTheCharacterSetAndTheInstalledFaces) {
  struct Case {
    // Stored in a signed byte, which is why negative values are tried. 105 counts as 5, while 8
    // has no list of faces.
    int characterSet;
    std::set<std::string> installed;
    const char* fallback;
  };
  const Case cases[] = {
      {0, {"Meiryo"}, "Meiryo"},
      {0, {}, "MS UI Gothic"},  // the last is taken untested
      {1, {"MS UI Gothic"}, "MS UI Gothic"},
      {-3, {"Meiryo"}, "Meiryo"},  // a negative byte takes the first list
      {-100, {}, "MS UI Gothic"},
      {2, {"Gulim"}, "Gulim"},
      {2, {}, "Malgun Gothic"},
      {3, {"新細明體"}, "新細明體"},
      {4, {"SimSun", "KaiTi"}, "KaiTi"},
      {4, {}, "Microsoft YaHei"},
      {5, {"Times New Roman"}, "Times New Roman"},
      {6, {"MS Serif"}, "MS Serif"},
      {7, {}, "Arial"},
      {8, {"Meiryo"}, "kept"},    // no list: the face stays
      {105, {"Arial"}, "Arial"},  // the remainder by 100
  };
  // One scene serves all cases, so what a case leaves behind is still there for the next.
  TextBoxScene scene(TextBoxGame{});
  for (const Case& c : cases) {
    TheBasicData.SettingsBytes[BasicData::kByteCharacterSet] = static_cast<int8_t>(c.characterSet);
    InstallFaces(c.installed);
    // A marker put back before each case. For a character set without a list it has to survive;
    // otherwise the face of the case before would be seen and prove nothing.
    TheFontSet.FallbackFace = "kept";
    CreateGameFonts();
    EXPECT_EQ(TheFontSet.FallbackFace, c.fallback) << "character set " << c.characterSet;
    // The text entry face follows the fallback, even when that was left as it stood.
    EXPECT_EQ(TheSystemState.TextEntryFontFace, c.fallback);
  }
}

TEST(FontSet, EmptyGameFacesBecomeTheFallback) {
  TextBoxGame game;
  // Only slot 1 names a face; it must be kept as given although InstallFaces answers that nothing
  // is installed.
  game.faces = {"", "IPAMincho", "", ""};
  TextBoxScene scene(game);
  InstallFaces({});
  CreateGameFonts();
  EXPECT_EQ(TheFontSet.FaceNames, (std::vector<std::string>{"MS UI Gothic", "IPAMincho",
                                                            "MS UI Gothic", "MS UI Gothic"}));
  EXPECT_EQ(TheFontSet.CharacterSetBySlot, (std::vector<int>{7, 7, 7, 7}));
  EXPECT_EQ(TheFontSet.TextCodePage, 65001);
}

TEST(FontSet, TheRenderingModeSetsTypesGroupAndScale) {
  struct Case {
    int mode;
    int plain, edged, group, scale;
  };
  for (const Case& c : {Case{0, 34, 35, 1, 100}, Case{1, 0, 1, 0, 100}, Case{2, 0, 1, 0, 200},
                        Case{7, 0, 1, 0, 100}}) {
    TextBoxGame game;
    // Mode 7 sets nothing itself, so its result rests on what was there before. Its scene
    // therefore starts in mode 1, and the byte is changed to 7 only afterwards.
    game.settingsBytes = {{14, c.mode == 7 ? 1 : 0}};
    TextBoxScene scene(game);
    TheBasicData.SettingsBytes[14] = static_cast<int8_t>(c.mode);
    CreateGameFonts();  // mode 7 changes none of the three: they stay as mode 1 left them
    EXPECT_EQ(TheFontSet.DefaultTypePlain, c.plain) << "mode " << c.mode;
    EXPECT_EQ(TheFontSet.DefaultTypeEdged, c.edged) << "mode " << c.mode;
    EXPECT_EQ(TheFontSet.DefaultGroup, c.group) << "mode " << c.mode;
    EXPECT_EQ(TheFontSet.RenderScale, c.scale) << "mode " << c.mode;
  }
}

TEST(FontSet, TheCacheGrowsToTheSizeAndAClearEmptiesIt) {
  TextBoxScene scene(TextBoxGame{});
  // A list starts with 500 places, sizes 0 to 499. Size 500 is the first that does not fit and
  // makes it grow to 501.
  int font = TheFontSet.GetFont(0, 500, 5, 0, 0);
  EXPECT_GT(font, 0);
  int huge = TheFontSet.GetFont(1, 600, 5, 2, 1);  // beyond the kit's sizes: its largest
  EXPECT_GT(huge, 0);
  EXPECT_EQ(kit::GetFontSize(huge), 512);
  // The font is stored under the size it was cut to, 512, not under the 600 asked for, so the list
  // ends at 513 places. The list is chosen by the first, fourth and fifth arguments of GetFont.
  EXPECT_EQ(TheFontSet.FontHandleCache[FontSet::CacheListIndex(1, 2, 1)].size(), 513u);
  EXPECT_EQ(TheFontSet.GetFont(0, 500, 5, 0, 0), font);  // cached
  EXPECT_EQ(TheFontSet.FontHandleCache[0].size(), 501u);
  // Sizes below 1 are raised to 1 and share that font.
  EXPECT_EQ(TheFontSet.GetFont(0, -5, 5, 0, 0), TheFontSet.GetFont(0, 1, 5, 0, 0));
  TheFontSet.ClearCache();
  EXPECT_EQ(TheFontSet.CreatedCount, 0);
  ASSERT_EQ(TheFontSet.FontHandleCache.size(), 100u);
  // Clearing brings the grown lists back to 500 places, and the fonts themselves are released, as
  // the last check shows.
  for (const auto& list : TheFontSet.FontHandleCache) EXPECT_EQ(list.size(), 500u);
  EXPECT_FALSE(kit::IsFontHandleValid(font));
}

TEST(FontSet, MoreThanAHundredCreationsClearTheCacheFirst) {
  TextBoxScene scene(TextBoxGame{});
  int creations = 0;
  TheFontSet.CreateFont = [&](std::string_view, int size, int, int, int, int) {
    ++creations;
    // The made-up handle carries its size, so a wrong cache entry would show in the number.
    return 1000 + size;
  };
  // Sets the count to 0 after the creating function is replaced, so only the creations below are
  // counted.
  TheFontSet.ClearCache();
  // The limit is tested before a font is made: at the 101st request the count is 100, not yet
  // over, so the count can reach 101.
  for (int size = 1; size <= 101; ++size) TheFontSet.GetFont(0, size, 5, 0, 0);
  EXPECT_EQ(TheFontSet.CreatedCount, 101);
  EXPECT_EQ(creations, 101);
  EXPECT_EQ(TheFontSet.GetFont(0, 50, 5, 0, 0), 1050);  // cached, but the cache goes first
  // The count of 101 was over the limit, so the cache was emptied before the lookup and size 50
  // had to be made again, leaving a count of 1.
  EXPECT_EQ(creations, 102);
  EXPECT_EQ(TheFontSet.CreatedCount, 1);
  EXPECT_EQ(TheFontSet.GetFont(0, 50, 5, 0, 0), 1050);
  EXPECT_EQ(creations, 102);
}

TEST(FontSet, AFontThatCannotBeMadeIsReportedAndItsSlotFallsBack) {
  TextBoxGame game;
  game.faces = {"Broken Face", "", "", ""};
  TextBoxScene scene(game);
  std::vector<std::string> tried;
  // Records each face in the order it is tried, and fails only for the broken one.
  TheFontSet.CreateFont = [&](std::string_view face, int, int, int, int, int) {
    tried.emplace_back(face);
    return face == "Broken Face" ? -1 : 77;
  };
  testsupport::ReportRecorder reports;
  // The broken face is tried twice before the fallback is used, and the caller still gets a usable
  // handle.
  EXPECT_EQ(TheFontSet.GetFont(0, 20, 5, 0, 0), 77);
  EXPECT_EQ(tried,
            (std::vector<std::string>{"Broken Face", "Broken Face", TheFontSet.FallbackFace}));
  ASSERT_EQ(reports.reports.size(), 1u);
  EXPECT_EQ(reports.reports[0].line1, "Broken Face");
  EXPECT_EQ(reports.reports[0].line2, "This font was not generable.");
  EXPECT_EQ(reports.reports[0].line3, "");
  // The slot keeps the fallback from now on, so later sizes do not run into the broken face again.
  EXPECT_EQ(TheFontSet.FaceNames[0], TheFontSet.FallbackFace);

  // When even the fallback fails, nothing is stored: the next request tries again.
  TheFontSet.CreateFont = [&](std::string_view, int, int, int, int, int) { return -1; };
  EXPECT_EQ(TheFontSet.GetFont(1, 20, 5, 0, 0), -1);
  // A 0 in the cache means not made yet. Storing the -1 would hand out the failure for good.
  EXPECT_EQ(TheFontSet.FontHandleCache[FontSet::CacheListIndex(1, 0, 0)][20], 0);
}

TEST(FontSet, RequestedFacesSetTheOverrideFlags) {
  TextBoxGame game;
  game.faces = {"Game Face", "", "", ""};
  TextBoxScene scene(game);
  InstallFaces({"Installed Face"});
  CreateGameFonts();
  struct Case {
    // Slots 0 to 3 are the game's faces; slot 4 is the face of the text entry.
    int slot;
    const char* name;
    // 1 when the requested face is installed, -1 when it is missing and another is used, 0 when
    // the name is empty.
    int flag;
    const char* face;
  };
  const Case cases[] = {
      {0, "Installed Face", 1, "Installed Face"},
      {0, "Missing Face", -1, "Game Face"},     // the game's own face
      {1, "Missing Face", -1, "MS UI Gothic"},  // no game face: the fallback
      {2, "", 0, "MS UI Gothic"},
      {4, "Installed Face", 1, "Installed Face"},
      {4, "Missing Face", -1, "MS UI Gothic"},
  };
  for (const Case& c : cases) {
    // Makes a font first, so that the count of 0 checked at the end can only come from the cache
    // being cleared.
    TheFontSet.GetFont(0, 20, 5, 0, 0);
    EXPECT_TRUE(TheFontSet.SetFaceName(c.slot, c.name));
    // The requested name is stored as given, even when the face is missing and another one is
    // used.
    EXPECT_EQ(TheSystemState.FontFaceOverrides[c.slot], c.name);
    EXPECT_EQ(TheSystemState.FontOverrideFlags[c.slot], c.flag) << c.slot << " " << c.name;
    std::string face = c.slot < 4 ? TheFontSet.FaceNames[c.slot] : TheSystemState.TextEntryFontFace;
    EXPECT_EQ(face, c.face) << c.slot << " " << c.name;
    EXPECT_EQ(TheFontSet.CreatedCount, 0);  // the cache was cleared
  }
}

// The coverage a text leaves on a black square, white on black.
std::vector<uint32_t> DrawnPixels(const std::string& text, int font) {
  const int canvas = kit::CreateRenderTarget(40, 40, 0);
  kit::SetDrawTargetImage(canvas);
  // Painted black each time, so two pictures of the same shape are equal pixel by pixel.
  kit::DrawRectangle(0, 0, 40, 40, kit::MakeColorCode(0, 0, 0), 1);
  kit::DrawTextWithFont(4, 4, text, kit::MakeColorCode(255, 255, 255), font);
  // Drawing goes back to the back buffer before the canvas is read and deleted, so no deleted
  // image stays the target.
  kit::SetDrawTargetImage(kit::kBackBuffer);
  kit::Surface pixels;
  kit::ReadImagePixels(canvas, pixels);
  kit::DeleteImage(canvas);
  return pixels.pixels;
}

// A Korean, a Traditional and a Simplified Chinese game draw their own script in the face their
// character set chooses from the installed fonts: no character draws the missing-glyph shape
// (that of an unassigned code point) and none draws nothing.
TEST(FontSet, KoreanAndChineseGamesDrawTheirScriptWithoutMissingGlyphs) {
  struct Case {
    int characterSet;
    const char* text;
  };
  const Case cases[] = {
      {2, "안녕하세요반갑습니다한국어"},
      {3, "繁體中文遊戲說話開門關閉"},
      {4, "简体中文游戏说话开门关闭"},
  };
  TextBoxScene scene(TextBoxGame{});
  for (const Case& c : cases) {
    TheBasicData.SettingsBytes[BasicData::kByteCharacterSet] = static_cast<int8_t>(c.characterSet);
    // InstallFaces is not called here: the face has to come from the fonts that are really there,
    // as its glyphs are drawn.
    CreateGameFonts();
    const int font = TheFontSet.GetFont(0, 24, 5, 0, 1);
    ASSERT_GT(font, 0) << TheFontSet.FallbackFace;
    // Both references are drawn with the same font as the text, because the shape of a missing
    // glyph belongs to the font.
    const std::vector<uint32_t> missing = DrawnPixels("\u0378", font);
    const std::vector<uint32_t> blank = DrawnPixels(" ", font);
    const std::string text = c.text;
    // The characters of these texts take three bytes each in UTF-8, so the loop steps by three. A
    // text with characters of another length would be cut in the middle.
    for (std::size_t i = 0; i < text.size(); i += 3) {
      const std::string character = text.substr(i, 3);
      const std::vector<uint32_t> drawn = DrawnPixels(character, font);
      EXPECT_NE(drawn, missing) << character << " in " << TheFontSet.FallbackFace << " ("
                                << kit::ResolveFontFace(TheFontSet.FallbackFace) << ")";
      EXPECT_NE(drawn, blank) << character;
    }
  }
}

}  // namespace

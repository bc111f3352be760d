#include "map/character_sprite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/error_report.h"
#include "data/basic_data.h"
#include "data/database.h"
#include "map/current_map.h"
#include "map/game_player.h"
#include "platform/draw.h"
#include "screen/image_cache.h"
#include "state/engine_state.h"
#include "state/system_state.h"
#include "tests/platform/render_test_support.h"
#include "tests/screen/screen_test_fixture.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/recording_reporter.h"

namespace {

using testsupport::FrameColour;

using testsupport::RecordingReporter;

TEST(SpriteFrameChoice, DirectionPatternLayoutAndMovement) {
  struct Case {
    const char* what;
    int32_t layout;
    bool eight, moving;
    int32_t direction, pattern, columns, drawMode;
    int32_t frame;
  } cases[] = {
      {"plain, down", 0, false, false, 2, 1, 3, 0, 2},
      {"plain, up", 0, false, true, 8, 2, 3, 0, 12},
      {"plain 8, right", 0, true, false, 6, 0, 6, 0, 13},
      {"plain 8, down-right: right half", 0, true, false, 3, 1, 6, 0, 11},
      {"plain 8, up-right", 0, true, false, 9, 2, 6, 0, 24},
      {"T standing: the first column", 1, false, false, 4, 2, 4, 0, 5},
      {"T moving: column p + 1", 1, false, true, 4, 1, 4, 0, 7},
      {"T 8 moving, up-left", 1, true, true, 7, 0, 8, 0, 22},
      {"TX moving: the right half", 2, false, true, 2, 1, 6, 0, 5},
      {"TX standing", 2, false, false, 2, 1, 6, 0, 2},
      {"TX 8 moving, even: patterns on", 2, true, true, 4, 0, 12, 0, 16},
      {"TX 8 moving, diagonal: a quarter on", 2, true, true, 1, 1, 12, 0, 11},
      {"a draw mode inside the sheet replaces the frame", 0, false, false, 2, 0, 3, 5, 5},
      {"a draw mode past the sheet is ignored", 0, false, false, 2, 0, 3, 13, 1},
      {"a single image", -1, false, true, 8, 2, 1, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpriteSource source;
    source.SheetLayout = c.layout;
    source.EightDirections = c.eight;
    source.Moving = c.moving;
    source.Direction = c.direction;
    source.Pattern = c.pattern;
    source.DrawModeValue = c.drawMode;
    EXPECT_EQ(ChooseSpriteFrames(source, c.columns, 3, 3, 13).Frame, c.frame);
  }
  SpriteSource diagonal;
  diagonal.EightDirections = true;
  diagonal.Direction = 3;
  EXPECT_EQ(ChooseSpriteFrames(diagonal, 6, 6, 3, 25).ShadowFrame, 10);
  SpriteSource up;
  up.Direction = 8;
  up.Pattern = 1;
  EXPECT_EQ(ChooseSpriteFrames(up, 3, 3, 3, 13).ShadowFrame, 11);
}

TEST(SpriteShadow, ShrinksAsTheCharacterRises) {
  struct Case {
    int32_t heightOffset;
    ShadowRect expected;
  } cases[] = {
      {-5, {40, 94, 60, 100}}, {0, {40, 94, 60, 100}}, {8, {42, 95, 58, 99}}, {100, {48, 99, 52, 95}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heightOffset);
    const ShadowRect r = ShadowRectangle(50, 100, 10, 6, c.heightOffset);
    EXPECT_EQ(std::vector<int32_t>({r.X1, r.Y1, r.X2, r.Y2}),
              std::vector<int32_t>({c.expected.X1, c.expected.Y1, c.expected.X2, c.expected.Y2}));
  }
}

// A 64 x 48 screen; "hero.png" a plain sheet of 3 x 4 frames of 16 x 24, frame n (from 1) of
// colour FrameColour(n - 1); "base.png" a tileset; "shadow.png" a 3 x 4 shadow sheet of 8 x 4.
class CharacterSpriteTest : public ScreenKitTest {
 protected:
  void SetUp() override {
    ScreenKitTest::SetUp();
    StartKit(64, 48);
    savedBytes_ = TheBasicData.SettingsBytes;
    TheBasicData.SettingsBytes.assign(40, 0);
    TheBasicData.SettingsBytes[7] = 3;
    TheBasicData.SettingsBytes[5] = 1;
    ASSERT_TRUE(testsupport::WritePng(GameFolderPath + "hero.png",
                                      testsupport::FrameSheet(16, 24, 3, 4)));
    ASSERT_TRUE(testsupport::WritePng(GameFolderPath + "base.png",
                                      testsupport::BaseTilesetSheet(16, 2)));
    ASSERT_TRUE(testsupport::WritePng(GameFolderPath + "shadow.png",
                                      testsupport::FrameSheet(8, 4, 3, 4, 200)));
    testsupport::SystemDbContents contents;
    contents.shadows = {"shadow.png"};
    SystemDb = testsupport::BuildSystemDb(contents);
    ImageCache::Clear();
    TheMap = CurrentMap();
    TheMap.BaseChipImage = "base.png";
    TheSystemState = SystemState();
    TheEngineState = EngineState();
    ChipSize = 16;
  }
  void TearDown() override {
    TheBasicData.SettingsBytes = savedBytes_;
    TheMap = CurrentMap();
    TheSystemState = SystemState();
    TheEngineState = EngineState();
    ImageCache::Clear();
    ScreenKitTest::TearDown();
  }

  // A hero facing down at (20, 40), its frame covering x 12..28, y 16..40.
  static SpriteSource Hero() {
    SpriteSource source;
    source.GraphicName = "hero.png";
    source.ScreenX = 20;
    source.ScreenY = 40;
    source.ScreenBaseY = 40;
    return source;
  }
  static void Clear() {
    kit::SetDrawTargetImage(kit::kBackBuffer);
    kit::SetBlendMode(0, 255);
    kit::ClearDrawScreen();
  }
  static uint32_t Pixel(int x, int y) { return rendertest::PixelAt(kit::kBackBuffer, x, y); }
  static uint32_t Scaled(uint32_t colour, int opacity) {
    return rendertest::Argb(255, rendertest::R(colour) * opacity / 255,
                            rendertest::G(colour) * opacity / 255, rendertest::B(colour) * opacity / 255);
  }

  std::vector<int8_t> savedBytes_;
};

TEST_F(CharacterSpriteTest, AnEmptyGraphicNameDrawsNothing) {
  CharacterSprite sprite;
  SpriteSource source = Hero();
  source.GraphicName.clear();
  Clear();
  sprite.DrawFrom(source);
  EXPECT_EQ(sprite.Image, -1);
  EXPECT_EQ(sprite.ShadowImage, -1);
  EXPECT_PIXEL_NEAR(Pixel(20, 30), 0xFF000000u, 0);
}

TEST_F(CharacterSpriteTest, ATileGraphicShowsItsChipWhateverTheDirection) {
  CharacterSprite sprite;
  SpriteSource source = Hero();
  source.GraphicName.clear();
  source.GraphicNumber = 5;
  source.Direction = 8;
  source.Pattern = 2;
  Clear();
  sprite.DrawFrom(source);
  EXPECT_EQ(sprite.Frame, 6);
  EXPECT_PIXEL_NEAR(Pixel(20, 32), FrameColour(5), 0);
}

TEST_F(CharacterSpriteTest, OpacityBlendAndShadow) {
  struct Case {
    int32_t opacity;
    int blendMode;  // after the draw
  } cases[] = {{255, 0}, {254, 1}, {128, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opacity);
    CharacterSprite sprite;
    SpriteSource source = Hero();
    source.Opacity = c.opacity;
    source.Pattern = 1;
    Clear();
    sprite.DrawFrom(source);
    int mode = -1, parameter = 0;
    kit::GetBlendMode(&mode, &parameter);
    EXPECT_EQ(mode, c.blendMode);
    EXPECT_PIXEL_NEAR(Pixel(20, 24), Scaled(FrameColour(1), c.opacity), 2);
  }
  CharacterSprite sprite;
  SpriteSource source = Hero();
  source.ShadowNumber = 0;
  source.ScreenX = 40;
  source.ScreenY = source.ScreenBaseY = 20;
  Clear();
  sprite.DrawFrom(source);
  ASSERT_NE(sprite.ShadowImage, -1);
  // The shadow (4 x 4 frames, half width 4) sits on the foot line, under the frame's bottom rows;
  // the sprite's frame covers it, but not the pixel below the foot line.
  EXPECT_EQ(sprite.ShadowFrame, 1);
  EXPECT_PIXEL_NEAR(Pixel(40, 10), FrameColour(0), 0);
  EXPECT_PIXEL_NEAR(Pixel(40, 21), 0xFF000000u, 0);
}

TEST_F(CharacterSpriteTest, InABushTheBottomRowsAreFaint) {
  CharacterSprite sprite;
  SpriteSource source = Hero();
  source.InBush = true;
  Clear();
  sprite.DrawFrom(source);
  EXPECT_PIXEL_NEAR(Pixel(20, 20), FrameColour(0), 1) << "the upper band at full opacity";
  EXPECT_PIXEL_NEAR(Pixel(20, 36), Scaled(FrameColour(0), 255 / 3), 2) << "the bottom 8 rows";
  source.HeightOffset = 1;
  Clear();
  sprite.DrawFrom(source);
  EXPECT_PIXEL_NEAR(Pixel(20, 36), FrameColour(0), 0) << "raised out of the bush";
}

TEST_F(CharacterSpriteTest, ColourChangeDarkensAndFlashBrightens) {
  CharacterSprite sprite;
  SpriteSource source = Hero();
  source.ColorTarget = {0, 100, 100};
  source.ColorFramesLeft = source.ColorFrames = 10;
  Clear();
  sprite.DrawFrom(source);
  const uint32_t colour = FrameColour(0);
  EXPECT_PIXEL_NEAR(Pixel(20, 30), rendertest::Argb(255, 0, rendertest::G(colour), rendertest::B(colour)), 2);

  source = Hero();
  source.FlashOn = true;
  source.FlashMode = 1;
  source.FlashCycle = 10;
  source.FlashPhase = 0;
  source.FlashColor = {200, 100, 100};
  Clear();
  sprite.DrawFrom(source);
  // The frame again, additively, its red at full brightness, the other channels at none.
  EXPECT_PIXEL_NEAR(Pixel(20, 30),
                    rendertest::Argb(255, std::min(255, 2 * rendertest::R(colour)),
                                     rendertest::G(colour), rendertest::B(colour)),
                    2);
  int red = 0, green = 0, blue = 0;
  kit::GetDrawColourScale(&red, &green, &blue);
  EXPECT_EQ(std::vector<int>({red, green, blue}), std::vector<int>({255, 255, 255}))
      << "the tone's brightness is back after the sprite";
}

// The sprite's looks over a grey ground, one panel each (left to right): opacity 128, the three
// blend types, in a bush, raised above its shadow, under a colour change and under a flash.
TEST_F(CharacterSpriteTest, SpriteLooksMatchTheirGolden) {
  constexpr int kGround = 96;
  const uint32_t ground = rendertest::Argb(255, kGround, kGround, kGround);
  struct Panel {
    const char* name;
    void (*set)(SpriteSource&);
  } panels[] = {
      {"opacity 128", [](SpriteSource& s) { s.Opacity = 128; }},
      {"additive", [](SpriteSource& s) { s.BlendMode = 1; }},
      {"subtractive", [](SpriteSource& s) { s.BlendMode = 2; }},
      {"multiplicative", [](SpriteSource& s) { s.BlendMode = 3; }},
      {"bush", [](SpriteSource& s) { s.InBush = true; }},
      {"shadow",
       [](SpriteSource& s) {
         s.ShadowNumber = 0;
         s.ScreenY = 30;  // the frame ends 10 rows above the foot line at 40
       }},
      {"colour change",
       [](SpriteSource& s) {
         s.ColorTarget = {0, 100, 100};
         s.ColorFramesLeft = s.ColorFrames = 10;
       }},
      {"flash",
       [](SpriteSource& s) {
         s.FlashOn = true;
         s.FlashMode = 1;
         s.FlashCycle = 10;
         s.FlashColor = {200, 100, 100};
       }},
  };
  constexpr int kPanels = sizeof(panels) / sizeof(panels[0]);
  kit::Surface joined(64 * kPanels, 48);
  std::vector<int32_t> frames;
  int32_t shadowFrame = 0;
  for (int i = 0; i < kPanels; ++i) {
    CharacterSprite sprite;
    SpriteSource source = Hero();
    source.Pattern = 1;
    panels[i].set(source);
    Clear();
    kit::DrawRectangle(0, 0, 64, 48, ground, 1);
    sprite.DrawFrom(source);
    kit::SetBlendMode(0, 255);
    kit::SetDrawColourScale(255, 255, 255);
    frames.push_back(sprite.Frame);
    if (sprite.ShadowImage != -1) shadowFrame = sprite.ShadowFrame;
    const kit::Surface screen = kit::BackBuffer();
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 64; ++x) joined.Row(y)[64 * i + x] = screen.Row(y)[x];
    }
  }
  EXPECT_TRUE(rendertest::MatchesGolden(joined, "character_sprite_looks"));

  // Key pixels from the blend formulas, channel by channel over the ground g.
  auto mix = [](uint32_t colour, int (*f)(int s, int g)) {
    return rendertest::Argb(255, f(rendertest::R(colour), kGround),
                            f(rendertest::G(colour), kGround), f(rendertest::B(colour), kGround));
  };
  auto at = [&joined](int panel, int x, int y) { return joined.Row(y)[64 * panel + x]; };
  const uint32_t body = FrameColour(frames[0] - 1);
  for (int32_t frame : frames) EXPECT_EQ(frame, frames[0]);
  EXPECT_PIXEL_NEAR(at(0, 20, 24),
                    mix(body, [](int s, int g) { return (s * 128 + g * 127) / 255; }), 2);
  EXPECT_PIXEL_NEAR(at(1, 20, 24), mix(body, [](int s, int g) { return std::min(255, s + g); }), 2);
  EXPECT_PIXEL_NEAR(at(2, 20, 24), mix(body, [](int s, int g) { return std::max(0, g - s); }), 2);
  EXPECT_PIXEL_NEAR(at(3, 20, 24), mix(body, [](int s, int g) { return s * g / 255; }), 2);
  // The bush: the upper rows in full, the bottom chip / 2 rows at a third of the opacity.
  EXPECT_PIXEL_NEAR(at(4, 20, 24), body, 1);
  EXPECT_PIXEL_NEAR(at(4, 20, 36), mix(body, [](int s, int g) { return (s * 85 + g * 170) / 255; }),
                    2);
  // The shadow's frame (8 x 4) on the foot line, the ground between it and the frame.
  ASSERT_GE(shadowFrame, 1);
  EXPECT_PIXEL_NEAR(at(5, 20, 24), body, 0);
  EXPECT_PIXEL_NEAR(at(5, 20, 33), ground, 0);
  EXPECT_PIXEL_NEAR(at(5, 18, 38), FrameColour(200 + shadowFrame - 1), 0);
  EXPECT_PIXEL_NEAR(at(5, 20, 41), ground, 0);
  EXPECT_PIXEL_NEAR(at(5, 14, 38), ground, 0);
  // Red taken out by the change; red added once more by the flash.
  EXPECT_PIXEL_NEAR(at(6, 20, 24),
                    rendertest::Argb(255, 0, rendertest::G(body), rendertest::B(body)), 2);
  EXPECT_PIXEL_NEAR(at(7, 20, 24),
                    rendertest::Argb(255, std::min(255, 2 * rendertest::R(body)),
                                     rendertest::G(body), rendertest::B(body)),
                    2);
  // Outside the frame the ground is untouched in every panel.
  for (int i = 0; i < kPanels; ++i) EXPECT_PIXEL_NEAR(at(i, 40, 24), ground, 0) << panels[i].name;
}

TEST_F(CharacterSpriteTest, ASpriteReadsItsCharacterByRoleAndWritesBackItsFrameSize) {
  TheHero = Game_Player();
  TheHero.GraphicName = "hero.png";
  TheHero.ColorTarget = 200 * 65536 + 100 * 256 + 0;
  const SpriteSource source = ReadSpriteSource(TheHero);
  EXPECT_EQ(source.ColorTarget, (std::array<int32_t, 3>{200, 100, 0}));
  EXPECT_EQ(source.GraphicName, "hero.png");
  CharacterSprite sprite({SpriteOwner::Hero, 0});
  sprite.Draw();
  EXPECT_EQ(TheHero.FrameWidth, 16);
  EXPECT_EQ(TheHero.FrameHeight, 24);
  EXPECT_EQ(static_cast<CharacterSprite*>(TheHero.SpriteRef), &sprite);
  // An event sprite whose event is gone after a map load draws nothing and touches nothing.
  CharacterSprite gone({SpriteOwner::Event, 3});
  gone.Draw();
  EXPECT_EQ(gone.Image, -1);
  TheHero = Game_Player();
}

// The hero's own fields, read at the draw: facing and pattern pick the frame, the draw-mode value
// replaces it, the opacity change is an offset that stays after its frames ran out, and the blend
// type chooses the mode.
TEST_F(CharacterSpriteTest, TheHerosFieldsChooseFrameOpacityAndBlend) {
  struct Case {
    const char* name;
    int16_t direction, pattern;
    int32_t drawMode;
    int32_t opacityTarget, opacityFramesLeft;
    int16_t blend;
    int32_t frame, opacity;
    int mode;
  } cases[] = {
      {"facing left, pattern 2", 4, 2, 0, 0, 0, 0, 6, 255, 0},
      {"facing up, pattern 0", 8, 0, 0, 0, 0, 0, 10, 255, 0},
      {"draw-mode value", 8, 0, 2, 0, 0, 0, 2, 255, 0},
      {"finished opacity change", 2, 1, 0, -55, 0, 0, 2, 200, 1},
      {"opacity change halfway", 2, 1, 0, -100, 5, 0, 2, 205, 1},
      {"additive", 2, 1, 0, 0, 0, 1, 2, 255, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TheHero = Game_Player();
    TheHero.GraphicName = "hero.png";
    TheHero.Direction = c.direction;
    TheHero.Pattern = c.pattern;
    TheHero.DrawModeValue = c.drawMode;
    TheHero.OpacityTarget = c.opacityTarget;
    TheHero.OpacityStart = 0;
    TheHero.OpacityFramesLeft = c.opacityFramesLeft;
    TheHero.OpacityFrames = 10;
    TheHero.BlendMode = c.blend;
    CharacterSprite sprite({SpriteOwner::Hero, 0});
    Clear();
    sprite.Draw();
    EXPECT_EQ(sprite.Frame, c.frame);
    EXPECT_EQ(sprite.Opacity, c.opacity);
    int mode = -1, parameter = 0;
    kit::GetBlendMode(&mode, &parameter);
    EXPECT_EQ(mode, c.mode);
    EXPECT_PIXEL_NEAR(Pixel(sprite.ScreenX, sprite.ScreenY - 8), Scaled(FrameColour(c.frame - 1), c.opacity), 2);
  }
  TheHero = Game_Player();
}

// Overlay chips: drawn over the frame with the frame's index, in the bush bands too; one whose
// sheet is not the base's size is reported and still drawn; a missing one is skipped.
TEST_F(CharacterSpriteTest, OverlayChipsAreDrawnOverTheFrame) {
  RecordingReporter reporter;
  InstallErrorReporter(&reporter);
  // 8 x 12 frames over the hero's 16 x 24: the centre columns only, in colours from 50.
  ASSERT_TRUE(testsupport::WritePng(GameFolderPath + "cap.png", testsupport::FrameSheet(8, 12, 3, 4, 50)));
  TheHero = Game_Player();
  TheHero.GraphicName = "hero.png";
  TheHero.Direction = 4;
  TheHero.Pattern = 2;
  TheHero.SubGraphics = {"cap.png", "missing.png"};
  TheHero.SubGraphicsChanged = 1;
  CharacterSprite sprite({SpriteOwner::Hero, 0});
  Clear();
  sprite.Draw();
  ASSERT_EQ(sprite.Frame, 6);
  EXPECT_NE(sprite.OverlayImages[0], -1);
  EXPECT_EQ(sprite.OverlayImages[1], -1);
  EXPECT_PIXEL_NEAR(Pixel(sprite.ScreenX, sprite.ScreenY - 4), FrameColour(50 + 5), 0);
  EXPECT_PIXEL_NEAR(Pixel(sprite.ScreenX - 6, sprite.ScreenY - 4), FrameColour(5), 0) << "the base beside it";
  // The missing file is reported by the loader; the size once, with both sizes.
  const auto sizeReports = std::count_if(reporter.reports.begin(), reporter.reports.end(), [](const auto& r) {
    return r[0].find("24") != std::string::npos && r[0].find("48 x 96") != std::string::npos;
  });
  EXPECT_EQ(sizeReports, 1);
  // Refreshed only while marked changed: a new name waits for the mark.
  TheHero.SubGraphics = {"", "missing.png"};
  TheHero.SubGraphicsChanged = 0;
  sprite.Draw();
  EXPECT_NE(sprite.OverlayImages[0], -1);
  TheHero.SubGraphicsChanged = 1;
  Clear();
  sprite.Draw();
  EXPECT_EQ(sprite.OverlayImages[0], -1);
  EXPECT_PIXEL_NEAR(Pixel(sprite.ScreenX, sprite.ScreenY - 4), FrameColour(5), 0);
  InstallErrorReporter(nullptr);
  TheHero = Game_Player();
}

// In a bush the overlay chips take the two bands like the frame: full above, faint in the
// bottom half-chip rows.
TEST_F(CharacterSpriteTest, OverlayChipsInABushShareTheFaintBottomBand) {
  ASSERT_TRUE(testsupport::WritePng(GameFolderPath + "cap.png", testsupport::FrameSheet(16, 24, 3, 4, 50)));
  CharacterSprite sprite;
  SpriteSource source = Hero();
  source.InBush = true;
  source.SubGraphics = {"cap.png"};
  source.SubGraphicsChanged = true;
  Clear();
  sprite.DrawFrom(source);
  const uint32_t cap = FrameColour(50);
  EXPECT_PIXEL_NEAR(Pixel(20, 20), cap, 1) << "above the bush: the overlay in full";
  // The bottom 8 rows: the frame at a third over black, then the overlay at a third over that.
  const int faint = 255 / 3;
  const uint32_t base = Scaled(FrameColour(0), faint);
  auto mix = [&](int over, int under) { return over * faint / 255 + under * (255 - faint) / 255; };
  EXPECT_PIXEL_NEAR(Pixel(20, 36),
                    rendertest::Argb(255, mix(rendertest::R(cap), rendertest::R(base)),
                                     mix(rendertest::G(cap), rendertest::G(base)),
                                     mix(rendertest::B(cap), rendertest::B(base))),
                    3);
}

// The layout values the variable operation reads: columns, rows and the frame shown.
TEST_F(CharacterSpriteTest, LayoutValuesFollowTheLoadedChips) {
  ASSERT_TRUE(testsupport::WritePng(GameFolderPath + "$statue.png", testsupport::FlatImage(20, 30, 0xFF808080u)));
  ASSERT_TRUE(testsupport::WritePng(GameFolderPath + "T_hero.png", testsupport::FrameSheet(16, 24, 4, 4)));
  struct Case {
    const char* what;
    const char* name;
    int32_t graphicNumber, layout;
    bool eight;
    int32_t direction, pattern;
    int32_t columns, rows, frame;
  } cases[] = {
      {"plain sheet, four directions", "hero.png", -1, 0, false, 4, 2, 3, 4, 6},
      {"plain sheet, eight directions", "hero.png", -1, 0, true, 6, 0, 6, 4, 13},
      {"\"T\" sheet standing", "T_hero.png", -1, 1, false, 4, 2, 4, 4, 5},
      {"single image", "$statue.png", -1, -1, false, 8, 2, 1, 1, 1},
      {"tile graphic", "", 5, 0, false, 2, 0, 1, 1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CharacterSprite sprite;
    SpriteSource source = Hero();
    source.GraphicName = c.name;
    source.GraphicNumber = c.graphicNumber;
    source.SheetLayout = c.layout;
    source.EightDirections = c.eight;
    source.Direction = c.direction;
    source.Pattern = c.pattern;
    Clear();
    sprite.DrawFrom(source);
    EXPECT_EQ(sprite.GetLayoutValue(0), c.columns);
    EXPECT_EQ(sprite.GetLayoutValue(1), c.rows);
    EXPECT_EQ(sprite.GetLayoutValue(2), c.frame);
    EXPECT_EQ(sprite.GetLayoutValue(3), 0);
  }
}

}  // namespace

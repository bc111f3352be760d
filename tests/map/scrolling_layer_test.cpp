#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error_report.h"
#include "base/process_globals.h"
#include "data/database.h"
#include "map/current_map.h"
#include "map/fog_layer.h"
#include "map/panorama_layer.h"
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

// A 64 x 48 screen; "sky.png" is 100 x 80 in 10 x 10 blocks, block (column, row) of colour
// FrameColour(row x 10 + column); "small.png" is 32 x 32.
class ScrollingLayerTest : public ScreenKitTest {
 protected:
  void SetUp() override {
    ScreenKitTest::SetUp();
    StartKit(64, 48);
    InstallErrorReporter(&reporter_);
    ASSERT_TRUE(testsupport::WritePng(GameFolderPath + "sky.png",
                                      testsupport::FrameSheet(10, 10, 10, 8)));
    ASSERT_TRUE(testsupport::WritePng(GameFolderPath + "small.png",
                                      testsupport::FrameSheet(8, 8, 4, 4)));
    ImageCache::Clear();
    TheMap = CurrentMap();
    TheSystemState = SystemState();
    TheEngineState = EngineState();
  }
  void TearDown() override {
    TheMap = CurrentMap();
    TheSystemState = SystemState();
    TheEngineState = EngineState();
    ImageCache::Clear();
    kit::SetBlendMode(0, 255);
    InstallErrorReporter(nullptr);
    ScreenKitTest::TearDown();
  }

  // Loads a layer from its text form.
  template <typename Layer>
  static void LoadText(Layer& layer, std::string& text, const std::string& value) {
    text = value;
    layer.LoadFromText();
  }
  static uint32_t Pixel(int x, int y) { return rendertest::PixelAt(kit::kBackBuffer, x, y); }
  static void ClearScreen(uint32_t colour) {
    kit::SetDrawTargetImage(kit::kBackBuffer);
    kit::SetBlendMode(0, 255);
    kit::DrawRectangle(0, 0, 64, 48, colour, 1);
  }

  RecordingReporter reporter_;
};

TEST_F(ScrollingLayerTest, ScrollArithmetic) {
  struct Case {
    const char* what;
    bool fog;
    int32_t speed, frameUnit, divisor, mapScrollPixels, frames;
    int32_t drawX;  // eighths of a pixel
  } cases[] = {
      {"speed 8 moves a pixel a frame", false, 8, 1, 0, 0, 3, 24},
      {"two frames a pass: two pixels", false, 8, 2, 0, 0, 3, 48},
      {"the fog divides by the unit", true, 8, 2, 0, 0, 3, 12},
      {"backwards wraps at the width", false, -8, 1, 0, 0, 1, 792},
      {"divisor 2: half the map scroll, opposite", false, 0, 1, 2, 16, 1, 800 - 64},
      {"divisor 0: fixed to the screen", false, 0, 1, 0, 16, 1, 0},
      {"fog parallax", true, 0, 1, 2, 16, 1, 800 - 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameUnit = c.frameUnit;
    TheMap.ScrollX = c.mapScrollPixels * 4;
    PanoramaLayer panorama;
    FogLayer fog;
    ScrollingLayer& layer = c.fog ? static_cast<ScrollingLayer&>(fog) : panorama;
    std::string& text = c.fog ? TheSystemState.FogFile : TheSystemState.PanoramaFile;
    LoadText(layer, text, "sky.png");
    ASSERT_EQ(layer.Number, -2);
    (c.fog ? TheSystemState.FogScrollX : TheSystemState.PanoramaScrollX) = c.speed;
    (c.fog ? TheSystemState.FogScrollDivisor : TheSystemState.PanoramaScrollDivisor) = c.divisor;
    for (int i = 0; i < c.frames; ++i) layer.Scroll();
    EXPECT_EQ(layer.DrawX, c.drawX);
    EXPECT_LT(layer.ScrollX, 2 * 800) << "the accumulator stays small";
  }
  FrameUnit = 1;
}

// A layer loaded while the map is scrolled far (a transfer deep into a map with parallax): the
// parallax outruns the accumulator for a few frames, and the offset still lies within the image,
// so the image covers the screen from the first frame on.
TEST_F(ScrollingLayerTest, AFarParallaxKeepsTheOffsetWithinTheImage) {
  PanoramaLayer panorama;
  LoadText(panorama, TheSystemState.PanoramaFile, "sky.png");
  TheSystemState.PanoramaScrollDivisor = 1;
  TheMap.ScrollX = 250 * 4;  // parallax -2000 eighths: 800 + 800 - 2000 = -400
  TheMap.ScrollY = 200 * 4;  // -1600: 640 + 640 - 1600 = -320
  panorama.Scroll();
  EXPECT_EQ(panorama.DrawX, 400);
  EXPECT_EQ(panorama.DrawY, 320);
  EXPECT_EQ(panorama.ScrollX, 800) << "the accumulator catches up by the width each frame";
  ClearScreen(0xFF000000u);
  panorama.Draw();
  EXPECT_PIXEL_NEAR(Pixel(55, 45), FrameColour(0), 0);   // the image's top-left at (50, 40)
  EXPECT_PIXEL_NEAR(Pixel(5, 5), FrameColour(45), 0);    // its part right of and below (50, 40)
  EXPECT_PIXEL_NEAR(Pixel(63, 5), FrameColour(41), 0);
  EXPECT_PIXEL_NEAR(Pixel(5, 47), FrameColour(5), 0);
}

TEST_F(ScrollingLayerTest, TheTextFormSetsTheFileAndTheSettingsItHolds) {
  struct Case {
    const char* text;
    int32_t speedX, speedY, divisor;
  } cases[] = {
      {"sky.png\r\n4\r\n-2\r\n5000", 4, -2, 999},
      {"sky.png\n1\n2\n-5000", 1, 2, -999},
      {"sky.png", 7, 7, 7},  // one line: the file alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TheSystemState.PanoramaScrollX = TheSystemState.PanoramaScrollY = 7;
    TheSystemState.PanoramaScrollDivisor = 7;
    TheEngineState.PanoramaReloadPending = 1;
    PanoramaLayer layer;
    TheSystemState.PanoramaNumber = -1;
    TheSystemState.PanoramaFile = c.text;
    layer.Draw();
    EXPECT_EQ(TheEngineState.PanoramaReloadPending, 0);
    EXPECT_EQ(layer.Width, 100);
    EXPECT_EQ(layer.Number, -2);
    EXPECT_EQ(TheSystemState.PanoramaScrollX, c.speedX);
    EXPECT_EQ(TheSystemState.PanoramaScrollY, c.speedY);
    EXPECT_EQ(TheSystemState.PanoramaScrollDivisor, c.divisor);
  }
  EXPECT_TRUE(reporter_.reports.empty());
}

TEST_F(ScrollingLayerTest, NumberedImagesComeFromTheSystemDb) {
  testsupport::SystemDbContents contents;
  contents.panoramas = {{"sky.png", 3, 5, 4}, {"none.png", 0, 0, 0}};
  SystemDb = testsupport::BuildSystemDb(contents);
  TheSystemState.PanoramaNumber = 0;
  PanoramaLayer panorama;
  panorama.Draw();
  EXPECT_EQ(panorama.Number, 0);
  EXPECT_EQ(panorama.Width, 100);
  EXPECT_EQ(TheSystemState.PanoramaFile, "sky.png");
  EXPECT_EQ(TheSystemState.PanoramaScrollDivisor, 4);
  EXPECT_EQ(panorama.DrawX, 3) << "the load scrolls once";

  // A type of three fields leaves the divisor as it was.
  std::vector<testsupport::DbTypeBuilder> types(14);
  types[13].Text("file").Number("x").Number("y").Row("fog", {std::string("sky.png"), 2, 6});
  SystemDb = testsupport::BuildDatabase(types, kSystemDbKind);
  TheSystemState.FogScrollDivisor = 9;
  TheSystemState.FogNumber = 0;
  FogLayer fog;
  fog.Draw();
  EXPECT_EQ(TheSystemState.FogScrollX, 2);
  EXPECT_EQ(TheSystemState.FogScrollY, 6);
  EXPECT_EQ(TheSystemState.FogScrollDivisor, 9);
  EXPECT_TRUE(reporter_.reports.empty());
}

TEST_F(ScrollingLayerTest, MissingAndSmallImagesAreReported) {
  testsupport::SystemDbContents contents;
  contents.panoramas = {{"none.png", 0, 0, 0}};
  SystemDb = testsupport::BuildSystemDb(contents);
  TheSystemState.PanoramaNumber = 0;
  PanoramaLayer panorama;
  panorama.Draw();
  ASSERT_GE(reporter_.reports.size(), 2u);
  // The graphic list's own report, then the layer's.
  EXPECT_EQ(reporter_.reports[1], (std::vector<std::string>{
                                      "Changed to panorama image 0, but the image does not exist!",
                                      "none.png", ""}));
  EXPECT_EQ(panorama.Number, 0);
  EXPECT_EQ(panorama.Image, -1);
  EXPECT_EQ(TheSystemState.PanoramaFile, "");

  reporter_.reports.clear();
  FogLayer fog;
  TheSystemState.FogFile = "gone.png";
  TheEngineState.FogReloadPending = 1;
  fog.Draw();
  ASSERT_EQ(reporter_.reports.size(), 2u);
  EXPECT_EQ(reporter_.reports[1],
            (std::vector<std::string>{
                "The fog image was changed, but the following image does not exist!", "gone.png",
                ""}));

  reporter_.reports.clear();
  TheSystemState.FogFile = "small.png";
  TheEngineState.FogReloadPending = 1;
  ClearScreen(0xFF000000u);
  fog.Draw();
  ASSERT_EQ(reporter_.reports.size(), 1u);
  EXPECT_EQ(reporter_.reports[0],
            (std::vector<std::string>{
                "The changed fog image is smaller than one screen! > W32 H32 (required 64x48 or "
                "more)",
                "It will not be shown correctly. Please enlarge the image to at least one screen",
                "small.png"}));
  EXPECT_EQ(TheSystemState.FogNumber, -2);
  // Drawn anyway, once, not repeated past its size.
  EXPECT_PIXEL_NEAR(Pixel(4, 4), FrameColour(0), 0);
  EXPECT_PIXEL_NEAR(Pixel(40, 4), 0xFF000000u, 0);
}

// The game replaces the layer's file: by one of another size, the layer is measured again as at
// its first load; by one of the same size, it goes on scrolling; a file that was missing is
// loaded once it is there.
TEST_F(ScrollingLayerTest, AReplacedImageOfAnotherSizeIsMeasuredAgain) {
  PanoramaLayer panorama;
  TheSystemState.PanoramaNumber = -2;
  TheSystemState.PanoramaFile = "sky.png";
  TheEngineState.PanoramaReloadPending = 1;
  panorama.Draw();
  ASSERT_EQ(panorama.Width, 100);
  panorama.ScrollX = 40;
  ASSERT_TRUE(testsupport::WritePng(GameFolderPath + "sky.png", testsupport::FrameSheet(10, 10, 10, 8, 100)));
  ImageCache::FileChanged(GameFolderPath + "sky.png");
  panorama.Draw();
  EXPECT_EQ(panorama.ScrollX, 40) << "a change of the same size goes on";
  ASSERT_TRUE(testsupport::WritePng(GameFolderPath + "sky.png", testsupport::FrameSheet(16, 12, 10, 8)));
  ImageCache::FileChanged(GameFolderPath + "sky.png");
  panorama.Draw();
  EXPECT_EQ(panorama.Width, 160);
  EXPECT_EQ(panorama.Height, 96);

  TheSystemState.PanoramaFile = "later.png";
  TheEngineState.PanoramaReloadPending = 1;
  panorama.Draw();
  EXPECT_EQ(panorama.Image, -1);
  ASSERT_TRUE(testsupport::WritePng(GameFolderPath + "later.png", testsupport::FrameSheet(10, 10, 10, 8)));
  ImageCache::FileChanged(GameFolderPath + "later.png");
  panorama.Draw();
  EXPECT_NE(panorama.Image, -1);
  EXPECT_EQ(panorama.Width, 100);
}

TEST_F(ScrollingLayerTest, ThePanoramaIsDrawnInFourWrappedPieces) {
  PanoramaLayer panorama;
  TheSystemState.PanoramaNumber = -2;
  TheSystemState.PanoramaFile = "sky.png";
  TheEngineState.PanoramaReloadPending = 1;
  panorama.Draw();
  panorama.DrawX = 30 * 8;
  panorama.DrawY = 20 * 8;
  ClearScreen(0xFF000000u);
  panorama.Draw();
  struct Case {
    int x, y, block;
  } cases[] = {
      {35, 25, 0},   // the image's top-left at the offset
      {5, 5, 67},    // its bottom-right corner wrapped to the screen's top-left
      {5, 25, 7},    // its right edge left of the offset
      {35, 5, 60},   // its bottom edge above the offset
      {63, 47, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_PIXEL_NEAR(Pixel(c.x, c.y), FrameColour(c.block), 0);
  }
}

TEST_F(ScrollingLayerTest, UnderZoomThePiecesAreStretchedAndHalfPixelsRoundUp) {
  PanoramaLayer panorama;
  TheSystemState.PanoramaNumber = -2;
  TheSystemState.PanoramaFile = "sky.png";
  TheEngineState.PanoramaReloadPending = 1;
  panorama.Draw();
  TheMap.ZoomPercent = 200;
  panorama.DrawX = 5;
  panorama.DrawY = 3;
  ClearScreen(0xFF000000u);
  panorama.Draw();
  EXPECT_EQ(panorama.DrawX, 8);
  EXPECT_EQ(panorama.DrawY, 3);
  // Offset one pixel right, then everything doubled about the centre (0, 0).
  EXPECT_PIXEL_NEAR(Pixel(10, 2), FrameColour(0), 0);
  EXPECT_PIXEL_NEAR(Pixel(24, 2), FrameColour(1), 0);
  EXPECT_PIXEL_NEAR(Pixel(10, 21), FrameColour(10), 0);
  EXPECT_PIXEL_NEAR(Pixel(0, 2), FrameColour(9), 0) << "the wrapped column";
}

// At magnification 2 and zoom 50 the pieces are stretched about the zoom centre, as the tiles and
// the sprites are: a product of 100 is no unscaled draw. Each corner c goes to 2c - (c - centre),
// so the image lies at the centre (20, 10) at its own size.
TEST_F(ScrollingLayerTest, AtMagnificationTwoAndZoomFiftyThePiecesAreStillScaled) {
  PanoramaLayer panorama;
  TheSystemState.PanoramaNumber = -2;
  TheSystemState.PanoramaFile = "sky.png";
  TheEngineState.PanoramaReloadPending = 1;
  panorama.Draw();
  Magnification = 2;
  TheMap.ZoomPercent = 50;
  TheMap.ZoomX = 20;
  TheMap.ZoomY = 10;
  panorama.DrawX = panorama.DrawY = 0;
  ClearScreen(0xFF000000u);
  panorama.Draw();
  Magnification = 1;
  EXPECT_PIXEL_NEAR(Pixel(25, 15), FrameColour(0), 0);
  EXPECT_PIXEL_NEAR(Pixel(37, 27), FrameColour(11), 0);
  EXPECT_PIXEL_NEAR(Pixel(5, 5), 0xFF000000u, 0) << "nothing left of and above the centre";
}

TEST_F(ScrollingLayerTest, FogBlendTypesOverAKnownColour) {
  ASSERT_TRUE(testsupport::WritePng(GameFolderPath + "mist.png",
                                    testsupport::FlatImage(64, 48, 0xFF604020u)));
  constexpr uint32_t kGround = 0xFF8040C0u;
  struct Case {
    int32_t type, opacity;
    uint32_t expected;
  } cases[] = {
      {0, 128, rendertest::Argb(255, (0x80 * 127 + 0x60 * 128) / 255, (0x40 * 127 + 0x40 * 128) / 255,
                                (0xC0 * 127 + 0x20 * 128) / 255)},
      {1, 255, 0xFFE080E0u},
      {2, 255, 0xFF2000A0u},
      {3, 255, rendertest::Argb(255, 0x80 * 0x60 / 255, 0x40 * 0x40 / 255, 0xC0 * 0x20 / 255)},
  };
  FogLayer fog;
  TheSystemState.FogNumber = -2;
  TheSystemState.FogFile = "mist.png";
  TheEngineState.FogReloadPending = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    TheSystemState.FogBlend = c.type;
    TheSystemState.FogOpacity = c.opacity;
    ClearScreen(kGround);
    fog.Draw();
    EXPECT_PIXEL_NEAR(Pixel(20, 20), c.expected, 2);
  }
}

}  // namespace

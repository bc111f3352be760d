// One drawn frame of the scene: the tone around the map and the flash over it, and the frames
// that a prepared or a frozen screen leaves alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "base/game_folders.h"
#include "base/process_globals.h"
#include "map/current_map.h"
#include "map/tile_map_view.h"
#include "platform/draw.h"
#include "platform/os.h"
#include "screen/image_cache.h"
#include "shell/main/map_scene.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "state/system_state.h"
#include "tests/platform/render_test_support.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/harness.h"
#include "tests/support/test_paths.h"

namespace {

using rendertest::Argb;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
const int kBackground[3] = {50, 100, 150};

class MapSceneFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStartUpState();
    kit_ = std::make_unique<testsupport::HeadlessKit>(kWidth, kHeight);
    ScreenWidth = kWidth;
    ScreenHeight = kHeight;
    TheEngineState.EngineMode = 1;
    TheMap.MapId = 0;  // a map counts as loaded; it draws nothing of its own
    kit::SetDrawTargetImage(kit::kBackBuffer);
    kit::BackBuffer().Resize(kWidth, kHeight, Argb(255, kBackground[0], kBackground[1], kBackground[2]));
  }
  void TearDown() override {
    kit_.reset();
    ResetStartUpState();
  }
  uint32_t Pixel(int x, int y) { return kit::BackBuffer().Row(y)[x]; }

  std::unique_ptr<testsupport::HeadlessKit> kit_;
};

TEST_F(MapSceneFrameTest, ToneAroundTheMapAndTheFlashOverItFollowTheFormula) {
  MapScene scene;
  scene.DrawMark = 1;
  TheSystemState.ToneNow = {100, -50, 0};
  // The frame's update takes the countdown to 9 of 10: opacity 255 * 9 / 10 = 229.
  TheSystemState.StartFlash(255, -255, 127, 9);
  scene.UpdateFrame();
  EXPECT_EQ(scene.FrameDrawn, 1);
  constexpr int kOpacity = 229;
  const int flash[3] = {255, 0, 255};
  // The frame starts from black, whatever the screen held: brightening adds 100 to red over
  // what was drawn; darkening scales only the map's draws.
  int expected[3] = {100, 0, 0};
  for (int c = 0; c < 3; ++c) expected[c] = (flash[c] * kOpacity + expected[c] * (255 - kOpacity)) / 255;
  for (auto [x, y] : {std::pair{0, 0}, std::pair{kWidth / 2, kHeight / 2}, std::pair{kWidth - 1, kHeight - 1}}) {
    EXPECT_PIXEL_NEAR(Pixel(x, y), Argb(255, expected[0], expected[1], expected[2]), 2) << x << ", " << y;
  }
}

TEST_F(MapSceneFrameTest, PreparedScreenDrawsNothingAndFrozenScreenOnlyTheTransition) {
  struct Case {
    uint8_t prepared, frozen, drawn;
  };
  for (const Case& c : {Case{1, 0, 0}, Case{0, 1, 1}}) {
    SCOPED_TRACE(static_cast<int>(c.prepared));
    MapScene scene;
    scene.DrawMark = 1;
    TheSystemState.ToneNow = {100, 0, 0};
    TheSystemState.StartFlash(255, 255, 255, 9);
    TheEngineState.TransitionPrepared = c.prepared;
    TheEngineState.TransitionRecapture = c.frozen;
    scene.UpdateFrame();
    EXPECT_EQ(scene.FrameDrawn, c.drawn);
    // Neither the tone nor the flash reached the screen: a prepared screen keeps what it showed,
    // a frozen one is drawn from black with nothing but the transition (none runs).
    const int shade = c.drawn ? 0 : 1;
    EXPECT_PIXEL_NEAR(Pixel(kWidth / 2, kHeight / 2),
                      Argb(255, kBackground[0] * shade, kBackground[1] * shade, kBackground[2] * shade), 0);
  }
}

// Zoomed in toward the bottom, the view's first row is 0: the draw order keeps its own margin of
// rows above the screen and leaves the view's range to the later tile passes as pass 0 found it.
TEST_F(MapSceneFrameTest, TheDrawOrdersUpperMarginLeavesTheViewsRangeAlone) {
  ChipSize = 16;
  TheMap.MapData.Header.Width = 4;
  TheMap.MapData.Header.Height = 3;
  TheMap.MapData.ResizeLayers(4, 3);
  TheSystemState.MapViewOption = 1;
  TheMap.ZoomPercent = 200;
  TheMap.ZoomX = kWidth / 2;
  TheMap.ZoomY = kHeight;
  const TileViewRange expected = TileMapView::ComputeRange();
  ASSERT_GE(expected.FirstRow, 0);
  MapScene scene;
  scene.DrawMap();
  EXPECT_EQ(TheEngineState.TileViewCache[kTileViewFirstRow], expected.FirstRow);
  EXPECT_EQ(TheEngineState.ZoomedUpperMargin, -1);
  // Zoomed out, the rows above the screen reach the margin.
  TheMap.ZoomPercent = 50;
  const TileViewRange wide = TileMapView::ComputeRange();
  ASSERT_LT(wide.FirstRow, -1);
  scene.DrawMap();
  EXPECT_EQ(TheEngineState.TileViewCache[kTileViewFirstRow], wide.FirstRow);
  EXPECT_EQ(TheEngineState.ZoomedUpperMargin, wide.FirstRow);
}

// A vertical map shake moves every tile pass with it, from the top of the scroll and from its
// bottom, down and up: a map of 4 x 5 chips of 16 pixels on a screen of 4 x 3 shows in each row
// a tile below the characters (column 0), one among them (column 1, drawn between the character
// rows) and one above them (column 2); where the shaken map leaves the screen uncovered, the
// background stays.
TEST_F(MapSceneFrameTest, AVerticalShakeMovesTheThreeTilePassesAtTheEndsOfTheScroll) {
  constexpr int kChip = 16, kRows = 5;
  const std::string folder = testsupport::MakeScratchFolder("scene_shake");
  GameFolderPath = folder + "Data/";
  ASSERT_TRUE(kit::os::CreateFolder(GameFolderPath));
  ASSERT_TRUE(
      testsupport::WritePng(GameFolderPath + "base.png", testsupport::BaseTilesetSheet(kChip, 4)));
  ChipSize = kChip;
  ImageCache::Clear();
  TheMap.MapData.Header.Width = 4;
  TheMap.MapData.Header.Height = kRows;
  TheMap.MapData.ResizeLayers(4, kRows);
  TheMap.BaseChipImage = "base.png";
  TheMap.TileFlags.assign(32 + 8 * 4, 0);
  constexpr int32_t kEmptyAutotile = 100000;
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < 4; ++x) {
      TheMap.MapData.Layers[0][x][y] = y;
      TheMap.MapData.Layers[1][x][y] = x == 1 ? 8 + y : kEmptyAutotile;
      TheMap.MapData.Layers[2][x][y] = x == 2 ? 16 + y : kEmptyAutotile;
    }
    TheMap.TileFlags[32 + 8 + y] = 0x100;  // among the characters
    TheMap.TileFlags[32 + 16 + y] = 0x10;  // above them
  }
  const uint32_t background = Argb(255, kBackground[0], kBackground[1], kBackground[2]);
  struct Case {
    int32_t scroll, shake;
  };
  const int32_t bottom = kRows * kChip - kHeight;
  for (const Case& c : {Case{0, 5}, Case{0, -5}, Case{bottom, 5}, Case{bottom, -5}, Case{0, 0}}) {
    SCOPED_TRACE(::testing::Message() << "scroll " << c.scroll << ", shake " << c.shake);
    kit::BackBuffer().Resize(kWidth, kHeight, background);
    TheMap.ScrollY = 4 * c.scroll;
    TheMap.ShakeOffsetY = c.shake;
    MapScene scene;
    scene.ViewScrollY = TheMap.ScrollY / 4;  // as the frame's update hands it over
    scene.DrawMap();
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
      const int32_t mapY = y + c.scroll - c.shake;
      for (int column = 0; column < 3; ++column) {
        uint32_t expected = background;
        if (mapY >= 0 && mapY < kRows * kChip) {
          expected = testsupport::FrameColour(8 * column + mapY / kChip);
        }
        const uint32_t seen = Pixel(column * kChip + kChip / 2, y);
        if (seen != expected && wrong++ == 0) {
          ADD_FAILURE() << "column " << column << ", y " << y << ": " << rendertest::Hex(seen)
                        << ", expected " << rendertest::Hex(expected);
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  ImageCache::Clear();
  testsupport::RemoveScratchFolder(folder);
}

}  // namespace

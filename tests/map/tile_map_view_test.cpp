#include "map/tile_map_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/error_report.h"
#include "data/database.h"
#include "map/current_map.h"
#include "map/game_character.h"
#include "platform/draw.h"
#include "screen/image_cache.h"
#include "state/engine_state.h"
#include "state/system_state.h"
#include "tests/platform/render_test_support.h"
#include "tests/screen/screen_test_fixture.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/recording_reporter.h"

namespace {

using testsupport::FrameColour;

constexpr int kChip = 16;
constexpr int kAutotileColours = 100;
constexpr int32_t kEmpty = 100000;

using testsupport::RecordingReporter;

// A 64 x 48 screen of 4 x 3 chips of 16 pixels, a base tileset of 8 x 4 chips ("base.png"), an
// autotile of 3 frames as kind 2 ("water.png") and one of 1 frame as kind 3 ("path.png"), and a
// fresh 4 x 3 map of empty cells using them.
class TileViewTest : public ScreenKitTest {
 protected:
  void SetUp() override {
    ScreenKitTest::SetUp();
    StartKit(64, 48);
    ChipSize = kChip;
    InstallErrorReporter(&reporter_);
    Write("base.png", testsupport::BaseTilesetSheet(kChip, 4));
    Write("water.png", testsupport::AutotileSheet(kChip, 3, kAutotileColours));
    Write("path.png", testsupport::AutotileSheet(kChip, 1, 300));
    ImageCache::Clear();
    TheMap = CurrentMap();
    TheMap.MapData.Header.Width = 4;
    TheMap.MapData.Header.Height = 3;
    TheMap.MapData.ResizeLayers(4, 3);
    TheMap.BaseChipImage = "base.png";
    TheMap.AutotileImages[0] = "water.png";
    TheMap.AutotileImages[1] = "path.png";
    TheMap.TileFlags.assign(32 + 8 * 4, 0);
    TheSystemState = SystemState();
    TheSystemState.TileViewRowMode = 0;
    TheEngineState = EngineState();
  }
  void TearDown() override {
    TheMap = CurrentMap();
    TheSystemState = SystemState();
    TheEngineState = EngineState();
    ImageCache::Clear();
    InstallErrorReporter(nullptr);
    ScreenKitTest::TearDown();
  }

  void Write(const std::string& name, const kit::Surface& pixels) {
    ASSERT_TRUE(testsupport::WritePng(GameFolderPath + name, pixels));
  }
  static void SetTile(int layer, int x, int y, int32_t value) {
    TheMap.MapData.Layers[layer][x][y] = value;
  }
  static void SetFlag(int32_t plainTile, int32_t flag) { TheMap.TileFlags[32 + plainTile] = flag; }

  // A frame from a black screen: the passes in the scene's order, pass 1 for every map row.
  static void DrawFrame(TileMapView& view, int lastPass = 2, int32_t upToRow = 99) {
    kit::SetDrawTargetImage(kit::kBackBuffer);
    kit::ClearDrawScreen();
    TheEngineState.TileViewCache[0] = kNoTileViewValue;
    view.ScrollX = TheMap.ScrollX / 4;
    view.ScrollY = TheMap.ScrollY / 4;
    view.Draw(0, -1);
    for (int32_t row = 0; lastPass >= 1 && row < TheMap.Height() && row <= upToRow; ++row) {
      view.Draw(1, row);
    }
    if (lastPass >= 2) view.Draw(2, -1);
  }
  static uint32_t Pixel(int x, int y) { return rendertest::PixelAt(kit::kBackBuffer, x, y); }
  // The inside of a cell (away from the marked corner).
  static uint32_t CellPixel(int cx, int cy) { return Pixel(cx * kChip + 8, cy * kChip + 8); }

  RecordingReporter reporter_;
};

TEST_F(TileViewTest, DrawLayersComeFromTheFlagsAndTheFlagListCoversTheBaseImage) {
  Write("tall.png", testsupport::BaseTilesetSheet(kChip, 10));
  TheMap.BaseChipImage = "tall.png";
  TheMap.TileFlags = std::vector<int32_t>(40, 0);
  TheMap.TileFlags[33] = 0x10;
  TheMap.TileFlags[34] = 0x100;
  TheMap.TileFlags[35] = 0x110;
  TheMap.TileFlags[36] = 0x200;
  TileMapView view;
  // 10 rows of 8 chips: the last chip, tile 79, has its flag entry at index 111.
  EXPECT_EQ(TheMap.TileFlags.size(), 112u);
  ASSERT_GE(view.DrawLayers.size(), 112u);
  const std::vector<uint8_t> expected = {0, 2, 1, 2, 0};
  EXPECT_EQ(std::vector<uint8_t>(view.DrawLayers.begin() + 32, view.DrawLayers.begin() + 37),
            expected);
  EXPECT_TRUE(reporter_.reports.empty());
}

TEST_F(TileViewTest, BadTilesetSizesAreReportedAndDrawingGoesOn) {
  Write("narrow.png", testsupport::FrameSheet(kChip, kChip, 7, 2));
  Write("thin.png", testsupport::FrameSheet(kChip / 2, kChip / 2, 1, 8));
  TheMap.BaseChipImage = "narrow.png";
  TheMap.AutotileImages[0] = "thin.png";
  SetTile(0, 0, 0, 3);
  SetTile(1, 1, 0, 2 * 100000 + 1111);
  TileMapView view;
  ASSERT_EQ(reporter_.reports.size(), 2u);
  EXPECT_EQ(reporter_.reports[0],
            (std::vector<std::string>{
                "The width of the basic tileset is not 128 pixels! => width 112 pixels",
                "Please select a proper tile file in \"Tileset Settings\"",
                "This may cause a forced shutdown."}));
  EXPECT_EQ(reporter_.reports[1][0],
            "Autotile \"thin.png\" is smaller than the standard size! => W8 x H64 pixels "
            "(standard 16 x 80)");
  EXPECT_EQ(view.AutotileFrameCounts[0], 0);
  DrawFrame(view);
  EXPECT_PIXEL_NEAR(CellPixel(0, 0), FrameColour(3), 0);
  // An autotile narrower than a chip has no frames: its cell stays empty.
  EXPECT_PIXEL_NEAR(CellPixel(1, 0), 0xFF000000u, 0);
  EXPECT_EQ(view.QueryTile(1, 0, 2, 0, 1, false), 1);
}

TEST_F(TileViewTest, AnUpperTileOnALowerLayerHoldsTheCellBackUntilItsPass) {
  SetFlag(2, 0x10);   // above the characters
  SetFlag(4, 0x100);  // among the characters
  SetTile(0, 1, 1, 2);
  SetTile(1, 1, 1, 3);  // a plain tile over it, drawn after it
  SetTile(0, 2, 1, 1);
  SetTile(1, 2, 1, 3);
  SetTile(0, 0, 2, 4);
  TileMapView view;

  DrawFrame(view, 0);
  EXPECT_PIXEL_NEAR(CellPixel(1, 1), 0xFF000000u, 0) << "held back with its upper layers";
  EXPECT_PIXEL_NEAR(CellPixel(2, 1), FrameColour(3), 0);
  EXPECT_PIXEL_NEAR(CellPixel(0, 2), 0xFF000000u, 0);

  DrawFrame(view, 1, 1);
  EXPECT_PIXEL_NEAR(CellPixel(0, 2), 0xFF000000u, 0) << "not in the pass of another row";
  DrawFrame(view, 1, 2);
  EXPECT_PIXEL_NEAR(CellPixel(0, 2), FrameColour(4), 0);
  EXPECT_PIXEL_NEAR(CellPixel(1, 1), 0xFF000000u, 0);

  DrawFrame(view, 2);
  EXPECT_PIXEL_NEAR(CellPixel(1, 1), FrameColour(3), 0) << "layer 1 over layer 0";
  EXPECT_PIXEL_NEAR(CellPixel(2, 1), FrameColour(3), 0);
}

TEST_F(TileViewTest, AutotileQuartersFollowTheCornerDigitsAndTheAnimation) {
  SetTile(0, 0, 0, 2 * 100000 + 1234);
  SetTile(0, 1, 0, 3 * 100000 + 4321);
  TileMapView view;
  struct Case {
    int32_t mapFrame;
    int32_t animation;             // frame shown, from 1
    std::array<int32_t, 4> water;  // half-chip frame of each quarter, from 1
  } cases[] = {
      {0, 1, {13, 26, 43, 56}},  {19, 1, {13, 26, 43, 56}}, {20, 2, {15, 28, 45, 58}},
      {40, 3, {17, 30, 47, 60}}, {60, 1, {13, 26, 43, 56}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mapFrame);
    TheMap.FrameCounter = c.mapFrame;
    DrawFrame(view);
    for (int q = 0; q < 4; ++q) {
      const int x = (q % 2) * 8 + 4, y = (q / 2) * 8 + 4;
      EXPECT_PIXEL_NEAR(Pixel(x, y), FrameColour(kAutotileColours + c.water[q] - 1), 0) << q;
      EXPECT_EQ(view.QueryTile(3, 0, q % 2, q / 2, 0, true), c.water[q]) << q;
    }
    EXPECT_EQ(view.QueryTile(1, 0, 0, 0, 0, false), c.animation);
    // One frame: digits 4, 3, 2, 1 over 2 columns.
    const std::array<int32_t, 4> path = {17, 14, 11, 8};
    for (int q = 0; q < 4; ++q) {
      EXPECT_PIXEL_NEAR(Pixel(16 + (q % 2) * 8 + 4, (q / 2) * 8 + 4), FrameColour(300 + path[q] - 1),
                        0)
          << q;
    }
  }
}

TEST_F(TileViewTest, TileQueries) {
  SetTile(1, 2, 1, 2 * 100000 + 1204);
  TileMapView view;
  TheMap.FrameCounter = 25;
  DrawFrame(view);
  struct Case {
    int32_t code, x, y;
    bool quarter;
    int32_t expected;
  } cases[] = {
      {0, 4, 2, false, 2315}, {0, 5, 2, true, 3},   {0, 5, 3, true, 5}, {1, 4, 2, false, 2},
      {2, 4, 2, false, 3},    {3, 4, 2, false, -1}, {3, 5, 3, true, 58}, {4, 4, 2, false, 60},
      {5, 4, 2, false, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " " << c.x << "," << c.y << " " << c.quarter);
    EXPECT_EQ(view.QueryTile(c.code, 77, c.x, c.y, 1, c.quarter), c.expected);
  }
}

// Half-cell positions one step past either end of the map read the cell at the other end, with
// the quarter of that cell (as every tile lookup wraps, looping map or not): the tile left of
// and above the top-left corner is the bottom-right quarter of the last cell.
TEST_F(TileViewTest, TileQueriesPastTheMapsEdgesWrapIntoIt) {
  SetTile(0, 3, 2, 2 * 100000 + 1234);
  SetTile(0, 0, 0, 2 * 100000 + 4321);
  SetTile(0, 3, 0, 2 * 100000 + 2222);
  SetTile(0, 0, 2, 2 * 100000 + 3333);
  TileMapView view;
  TheMap.FrameCounter = 25;
  DrawFrame(view);
  struct Edge {
    int32_t x, y, wrappedX, wrappedY;
  } edges[] = {{-1, -1, 7, 5}, {-1, 0, 7, 0}, {0, -1, 0, 5},  {8, 6, 0, 0},
               {8, 5, 0, 5},   {7, 6, 7, 0},  {-2, -2, 6, 4}, {-9, -7, 7, 5}};
  for (uint8_t loops : {0, 1}) {
    TheMap.LoopX = TheMap.LoopY = loops;
    for (const Edge& e : edges) {
      for (int32_t code = 0; code <= 4; ++code) {
        for (bool quarter : {false, true}) {
          SCOPED_TRACE(testing::Message() << "loop " << int{loops} << " (" << e.x << ", " << e.y
                                          << ") code " << code << " quarter " << quarter);
          EXPECT_EQ(view.QueryTile(code, 0, e.x, e.y, 0, quarter),
                    view.QueryTile(code, 0, e.wrappedX, e.wrappedY, 0, quarter));
        }
      }
    }
    // The bottom-right quarter of 1234: digit 4.
    EXPECT_EQ(view.QueryTile(0, 0, -1, -1, 0, true), 5);
    EXPECT_EQ(view.QueryTile(0, 0, -1, -1, 0, false), 2345);
    EXPECT_EQ(view.QueryTile(3, 0, -1, -1, 0, true), 2 * 1 + 2 * 3 * (2 * 4 + 1) + 2);
  }
}

TEST_F(TileViewTest, VisibleRangeRules) {
  struct Case {
    int rowMode, zoom, centreX, centreY;
    TileViewRange expected;
  } cases[] = {
      // The plain rule: a row or column more when the 32-pixel margin reaches past it.
      {0, 100, 0, 0, {-1, 42, -1, 32, 1, 2}},
      {1, 100, 0, 0, {-1, 43, -1, 33, 1, 2}},
      {1, 50, 320, 240, {-22, 69, -17, 54, 22, 17}},
      // Far out: cut to 150 cells about the middle, then to 149.
      {1, 10, 0, 0, {135, 284, 85, 234, 1, 2}},
  };
  ScreenWidth = 640;
  ScreenHeight = 480;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rowMode << " zoom " << c.zoom);
    TheSystemState.TileViewRowMode = c.rowMode;
    TheMap.ZoomPercent = c.zoom;
    TheMap.ZoomX = c.centreX;
    TheMap.ZoomY = c.centreY;
    const TileViewRange r = TileMapView::ComputeRange();
    const TileViewRange& e = c.expected;
    EXPECT_EQ(std::vector<int32_t>({r.FirstColumn, r.ColumnEnd, r.FirstRow, r.RowEnd,
                                    r.ColumnOffset, r.RowOffset}),
              std::vector<int32_t>({e.FirstColumn, e.ColumnEnd, e.FirstRow, e.RowEnd,
                                    e.ColumnOffset, e.RowOffset}));
  }
}

// The range a frame's first pass computes is the one characters read for the lowest screen line
// they may take, in pixels: a zoomed-out view starts rows above the screen.
TEST_F(TileViewTest, CharactersReadTheFirstVisibleRowTheViewStores) {
  TheSystemState.TileViewRowMode = 1;
  TheMap.ZoomPercent = 50;
  TheMap.ZoomX = ScreenWidth / 2;
  TheMap.ZoomY = ScreenHeight / 2;
  TileMapView view;
  DrawFrame(view, 0);
  const int32_t firstRow = TileMapView::ComputeRange().FirstRow;
  ASSERT_LT(firstRow, -1);
  EXPECT_EQ(TheEngineState.TileViewCache[kTileViewFirstRow], firstRow);
  Game_Character character;
  int32_t limit = 0;
  character.ScreenY(false, &limit);
  EXPECT_EQ(limit, kChip * (firstRow + 1));
}

TEST_F(TileViewTest, ALoopingMapShowsItsLeftEdgeRightOfItsRightEdge) {
  TheMap.MapData.Header.Width = 3;
  TheMap.MapData.ResizeLayers(3, 3);
  SetTile(0, 0, 0, 5);
  SetTile(0, 2, 0, 6);
  TileMapView view;
  DrawFrame(view);
  EXPECT_PIXEL_NEAR(CellPixel(3, 0), 0xFF000000u, 0);
  TheMap.LoopX = 1;
  DrawFrame(view);
  EXPECT_PIXEL_NEAR(CellPixel(2, 0), FrameColour(6), 0);
  EXPECT_PIXEL_NEAR(CellPixel(3, 0), FrameColour(5), 0);
  // Scrolled half a chip to the left of the map's start: the right edge shows on the left.
  TheMap.ScrollX = -8 * 4;
  DrawFrame(view);
  EXPECT_PIXEL_NEAR(Pixel(4, 8), FrameColour(6), 0);
  EXPECT_PIXEL_NEAR(Pixel(12, 8), FrameColour(5), 0);
}

TEST_F(TileViewTest, ZoomAndMagnificationMoveTheChipCorners) {
  SetTile(0, 0, 0, 1);
  SetTile(0, 1, 0, 2);
  SetTile(0, 0, 1, 9);
  TileMapView view;
  struct Case {
    int magnification, zoom, centreX, centreY;
    int x, y;
    int tile;
  } cases[] = {
      {1, 200, 0, 0, 31, 31, 1},   // cell (0, 0) covers 0..32
      {1, 200, 0, 0, 33, 10, 2},
      {1, 200, 0, 0, 10, 33, 9},
      {2, 100, 0, 0, 31, 31, 1},   // the window at magnification 2
      {2, 100, 0, 0, 33, 2, 2},
      {1, 50, 32, 24, 17, 13, 1},  // 0..16 becomes 16..24 across, 12..20 down
      {1, 50, 32, 24, 25, 13, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x" << c.magnification << " zoom " << c.zoom << " at "
                                    << c.x << "," << c.y);
    Magnification = c.magnification;
    TheMap.ZoomPercent = c.zoom;
    TheMap.ZoomX = c.centreX;
    TheMap.ZoomY = c.centreY;
    DrawFrame(view);
    EXPECT_PIXEL_NEAR(Pixel(c.x, c.y), FrameColour(c.tile), 0);
  }
  Magnification = 1;
}

// Zoom 50 and 200 about the point (16, 12) at magnification 2 (left and right panel): every cell
// holds its own tile, and each lands where the zoom moves its corners.
TEST_F(TileViewTest, ZoomedMapAtMagnificationTwoMatchesItsGolden) {
  auto tileOf = [](int cx, int cy) { return 1 + cx + 4 * cy; };
  for (int cy = 0; cy < 3; ++cy) {
    for (int cx = 0; cx < 4; ++cx) SetTile(0, cx, cy, tileOf(cx, cy));
  }
  constexpr int kCentreX = 16, kCentreY = 12;
  Magnification = 2;
  TheMap.ZoomX = kCentreX;
  TheMap.ZoomY = kCentreY;
  TileMapView view;
  std::vector<kit::Surface> panels;
  for (int32_t zoom : {50, 200}) {
    TheMap.ZoomPercent = zoom;
    DrawFrame(view);
    panels.push_back(kit::BackBuffer());
  }
  Magnification = 1;
  TheMap.ZoomPercent = 100;
  kit::Surface joined(128, 48);
  for (int i = 0; i < 2; ++i) {
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 64; ++x)
        joined.Row(y)[64 * i + x] = panels[static_cast<std::size_t>(i)].Row(y)[x];
    }
  }
  EXPECT_TRUE(rendertest::MatchesGolden(joined, "map_view_zoom_magnified"));
  // A map point p shows at 2p + (2p - 2c) x (zoom - 100) / 100 on the window.
  auto corner = [](int p, int centre, int zoom) {
    return 2 * p + (2 * p - 2 * centre) * (zoom - 100) / 100;
  };
  for (int i = 0; i < 2; ++i) {
    const int zoom = i == 0 ? 50 : 200;
    SCOPED_TRACE(zoom);
    const kit::Surface& screen = panels[static_cast<std::size_t>(i)];
    int checked = 0;
    for (int cy = 0; cy < 3; ++cy) {
      for (int cx = 0; cx < 4; ++cx) {
        const int x1 = std::max(0, corner(cx * kChip, kCentreX, zoom));
        const int x2 = std::min(64, corner((cx + 1) * kChip, kCentreX, zoom));
        const int y1 = std::max(0, corner(cy * kChip, kCentreY, zoom));
        const int y2 = std::min(48, corner((cy + 1) * kChip, kCentreY, zoom));
        if (x2 - x1 < 4 || y2 - y1 < 4) continue;
        EXPECT_PIXEL_NEAR(screen.Row((y1 + y2) / 2)[(x1 + x2) / 2], FrameColour(tileOf(cx, cy)), 0)
            << cx << ", " << cy;
        ++checked;
      }
    }
    EXPECT_EQ(checked, zoom == 50 ? 9 : 4);
    // Left of and above the zoomed-out map nothing is drawn.
    if (zoom == 50) EXPECT_PIXEL_NEAR(screen.Row(6)[8], 0xFF000000u, 0);
  }
}

TEST_F(TileViewTest, ANegativeTileIsReportedAndEndsTheGame) {
  std::vector<int> codes;
  DbExitProcess = [&codes](int code) { codes.push_back(code); };
  SetTile(2, 3, 2, -5);
  TileMapView view;
  DrawFrame(view, 0);
  DbExitProcess = ShutdownAndExit;
  EXPECT_EQ(codes, std::vector<int>{1});
  ASSERT_FALSE(reporter_.reports.empty());
  EXPECT_EQ(reporter_.reports[0],
            (std::vector<std::string>{
                "[Error]",
                "The map is shown with a tile number that does not exist. Please overwrite that "
                "place with a chip in use",
                "  =>  Tile ID -5  position (layer 3 X:3 Y:2)"}));
}

// Image-chip mode: entry 35 shows plain tile 2 (a 2-frame "tree.png" of 16 x 32, raised by a
// chip, one frame every 10 map frames), entry 2 autotile kind 2 ("pond.png"), entry 33 plain
// tile 0 ("chip.png").
class ImageChipTest : public TileViewTest {
 protected:
  void SetUp() override {
    TileViewTest::SetUp();
    Write("tree.png", testsupport::FrameSheet(kChip, 2 * kChip, 2, 1, 400));
    Write("pond.png", testsupport::FrameSheet(kChip, kChip, 1, 1, 420));
    Write("chip.png", testsupport::FrameSheet(kChip, kChip, 1, 1, 430));
    TheSystemState.TileViewMode = 1;
    SetImageChip(35, "tree.png", 2, 10, 0, -kChip);
    SetImageChip(2, "pond.png", 1, 1);
    SetImageChip(33, "chip.png", 1, 1);
  }
  static void SetImageChip(std::size_t entry, const std::string& name, int32_t frames,
                           int32_t period, int32_t x = 0, int32_t y = 0) {
    SystemState& s = TheSystemState;
    const std::size_t size = std::max(entry + 1, s.TileViewImageFiles.size());
    s.TileViewImageFiles.resize(size);
    s.TileViewFrameCounts.resize(size, 0);
    s.TileViewPeriods.resize(size, 0);
    s.TileViewOffsetsX.resize(size, 0);
    s.TileViewOffsetsY.resize(size, 0);
    s.TileViewImageFiles[entry] = name;
    s.TileViewFrameCounts[entry] = frames;
    s.TileViewPeriods[entry] = period;
    s.TileViewOffsetsX[entry] = x;
    s.TileViewOffsetsY[entry] = y;
  }
};

TEST_F(ImageChipTest, TilesShowTheirListImagesAnimatedAtTheirOffsets) {
  SetTile(0, 1, 1, 2);
  SetTile(0, 2, 1, 2 * 100000 + 1234);
  SetTile(0, 3, 1, 3);        // past the list
  SetTile(1, 0, 0, 104444);   // empty
  SetTile(0, 0, 2, -4);       // no chip has a negative number
  TileMapView view;
  EXPECT_EQ(TheSystemState.TileViewFrameSizes[35], kChip * 10000 + 2 * kChip);
  struct Case {
    int32_t frameCounter;
    int treeColour;
  } cases[] = {{0, 400}, {9, 400}, {10, 401}, {25, 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frameCounter);
    TheMap.FrameCounter = c.frameCounter;
    DrawFrame(view);
    EXPECT_PIXEL_NEAR(CellPixel(1, 0), FrameColour(c.treeColour), 0) << "raised by a chip";
    EXPECT_PIXEL_NEAR(CellPixel(1, 1), FrameColour(c.treeColour), 0);
    EXPECT_PIXEL_NEAR(CellPixel(2, 1), FrameColour(420), 0);
    EXPECT_PIXEL_NEAR(CellPixel(3, 1), 0xFF000000u, 0);
    EXPECT_PIXEL_NEAR(CellPixel(0, 0), 0xFF000000u, 0);
    EXPECT_PIXEL_NEAR(CellPixel(0, 2), 0xFF000000u, 0);
  }
  EXPECT_TRUE(reporter_.reports.empty());

  // Zoomed 200 % about (32, 24): the tree's corners (16, 0) and (32, 32) move to (0, -24) and
  // (32, 40).
  TheMap.FrameCounter = 0;
  TheMap.ZoomPercent = 200;
  TheMap.ZoomX = 32;
  TheMap.ZoomY = 24;
  DrawFrame(view);
  EXPECT_PIXEL_NEAR(Pixel(1, 38), FrameColour(400), 0);
  EXPECT_PIXEL_NEAR(Pixel(30, 1), FrameColour(400), 0);
  EXPECT_PIXEL_NEAR(Pixel(1, 41), 0xFF000000u, 0);
}

// The chip setting writes the flag of tile-flag index n, whose image is entry n + 1: a tile above
// the characters waits for the last pass and holds back the layers over it.
TEST_F(ImageChipTest, AChipsFlagChoosesThePassOfItsImage) {
  SetFlag(2, 0x10);
  SetTile(0, 1, 1, 2);
  SetTile(1, 1, 1, 0);
  SetTile(0, 2, 1, 0);
  TileMapView view;
  DrawFrame(view, 1);
  EXPECT_PIXEL_NEAR(CellPixel(1, 1), 0xFF000000u, 0) << "held back with the layer over it";
  EXPECT_PIXEL_NEAR(CellPixel(2, 1), FrameColour(430), 0);
  DrawFrame(view, 2);
  EXPECT_PIXEL_NEAR(CellPixel(1, 1), FrameColour(430), 0) << "layer 1 over the tree";
  EXPECT_PIXEL_NEAR(CellPixel(1, 0), FrameColour(400), 0);
}

// The mode switched on after the view was built (its tileset reload ran in the tileset mode):
// the list's images load at the first draw.
TEST_F(ImageChipTest, ModeSwitchedOnLaterLoadsTheListAtTheFirstDraw) {
  SetTile(0, 2, 1, 0);
  TheSystemState.TileViewMode = 0;
  TileMapView view;
  EXPECT_TRUE(view.ImageFrames.empty());
  TheSystemState.TileViewMode = 1;
  DrawFrame(view);
  EXPECT_PIXEL_NEAR(CellPixel(2, 1), FrameColour(430), 0);
}

// A frame count or period of 0 (a list restored from older data) holds the first frame.
TEST_F(ImageChipTest, AZeroPeriodOrFrameCountShowsTheFirstFrame) {
  struct Case {
    int32_t frames, period;
  } cases[] = {{2, 0}, {0, 10}, {0, 0}};
  SetTile(0, 1, 1, 2);
  TheMap.FrameCounter = 15;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames, period " << c.period);
    ImageCache::Clear();
    SetImageChip(35, "tree.png", c.frames, c.period, 0, -kChip);
    TileMapView view;
    DrawFrame(view);
    EXPECT_PIXEL_NEAR(CellPixel(1, 1), FrameColour(400), 0);
  }
}

// Each visible row jumps between the cells that hold tiles; the links follow the scroll, the
// looping wrap and a rebuild request of the chip commands.
TEST_F(ImageChipTest, TheRowLinksFollowScrollWrapAndRebuildRequests) {
  SetTile(0, 3, 1, 0);
  SetTile(2, 0, 2, 0);
  TileMapView view;
  DrawFrame(view);
  EXPECT_PIXEL_NEAR(CellPixel(3, 1), FrameColour(430), 0);
  EXPECT_PIXEL_NEAR(CellPixel(0, 2), FrameColour(430), 0);
  TheMap.ScrollX = kChip * 4;
  DrawFrame(view);
  EXPECT_PIXEL_NEAR(CellPixel(2, 1), FrameColour(430), 0);
  EXPECT_PIXEL_NEAR(CellPixel(3, 1), 0xFF000000u, 0);
  TheMap.LoopX = 1;
  TheMap.ScrollX = -kChip * 4;
  DrawFrame(view);
  EXPECT_PIXEL_NEAR(CellPixel(0, 1), FrameColour(430), 0) << "the right edge left of the start";
  EXPECT_PIXEL_NEAR(CellPixel(1, 2), FrameColour(430), 0);

  SetTile(1, 2, 0, 0);
  TheEngineState.TilesetCommandFlag = 1;
  DrawFrame(view);
  EXPECT_PIXEL_NEAR(CellPixel(3, 0), FrameColour(430), 0);
  EXPECT_EQ(TheEngineState.TilesetCommandFlag, 0);
}

}  // namespace

// The map view's parts drawn together in the scene's order, against a golden image.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "base/error_report.h"
#include "data/basic_data.h"
#include "map/character_sprite.h"
#include "map/current_map.h"
#include "map/fog_layer.h"
#include "map/panorama_layer.h"
#include "map/tile_map_view.h"
#include "platform/draw.h"
#include "screen/image_cache.h"
#include "state/engine_state.h"
#include "state/system_state.h"
#include "tests/platform/render_test_support.h"
#include "tests/screen/screen_test_fixture.h"
#include "tests/support/chip_image_writer.h"

namespace {

using testsupport::FrameColour;

// Plain tiles 8 and up have a transparent left half, so what lies below shows through.
kit::Surface HoledTileset() {
  kit::Surface sheet = testsupport::BaseTilesetSheet(16, 2);
  for (int y = 16; y < 32; ++y) {
    for (int x = 0; x < sheet.width; ++x) {
      if (x % 16 < 8) sheet.Row(y)[x] = 0;
    }
  }
  return sheet;
}

class MapViewGoldenTest : public ScreenKitTest {
 protected:
  void SetUp() override {
    ScreenKitTest::SetUp();
    StartKit(64, 48);
    ChipSize = 16;
    savedBytes_ = TheBasicData.SettingsBytes;
    TheBasicData.SettingsBytes.assign(40, 0);
    TheBasicData.SettingsBytes[7] = 3;
    ASSERT_TRUE(testsupport::WritePng(GameFolderPath + "base.png", HoledTileset()));
    ASSERT_TRUE(testsupport::WritePng(GameFolderPath + "water.png",
                                      testsupport::AutotileSheet(16, 3, 100)));
    ASSERT_TRUE(testsupport::WritePng(GameFolderPath + "sky.png",
                                      testsupport::FrameSheet(8, 8, 10, 8, 300)));
    ASSERT_TRUE(testsupport::WritePng(GameFolderPath + "mist.png",
                                      testsupport::FlatImage(64, 48, 0xFFFFFFFFu)));
    ASSERT_TRUE(testsupport::WritePng(GameFolderPath + "hero.png",
                                      testsupport::FrameSheet(16, 24, 3, 4, 400)));
    ImageCache::Clear();
    TheMap = CurrentMap();
    TheMap.MapData.Header.Width = 4;
    TheMap.MapData.Header.Height = 3;
    TheMap.MapData.ResizeLayers(4, 3);
    TheMap.BaseChipImage = "base.png";
    TheMap.AutotileImages[0] = "water.png";
    TheMap.TileFlags.assign(32 + 16, 0);
    TheMap.TileFlags[32 + 9] = 0x100;  // among the characters
    TheMap.TileFlags[32 + 10] = 0x10;  // above them
    auto& layers = TheMap.MapData.Layers;
    layers[0][0][0] = 2 * 100000 + 0;  // water
    layers[0][1][0] = 8;               // holed: the panorama shows on its left half
    layers[0][2][1] = 3;
    layers[0][1][1] = 10;              // above the characters, on layer 0
    layers[1][1][1] = 1;               // held back with it until the last pass
    layers[0][1][2] = 2;
    layers[1][1][2] = 9;               // among the characters, in front of the hero's upper row
    TheSystemState = SystemState();
    TheSystemState.TileViewRowMode = 0;
    TheSystemState.PanoramaFile = "sky.png";
    TheSystemState.FogFile = "mist.png";
    TheSystemState.FogOpacity = 64;
    TheEngineState = EngineState();
    TheEngineState.PanoramaReloadPending = 1;
    TheEngineState.FogReloadPending = 1;
  }
  void TearDown() override {
    TheBasicData.SettingsBytes = savedBytes_;
    TheMap = CurrentMap();
    TheSystemState = SystemState();
    TheEngineState = EngineState();
    ImageCache::Clear();
    ScreenKitTest::TearDown();
  }
  std::vector<int8_t> savedBytes_;
};

TEST_F(MapViewGoldenTest, PanoramaTilesSpriteBetweenRowsAndFog) {
  TileMapView view;
  PanoramaLayer panorama;
  FogLayer fog;
  CharacterSprite hero;
  SpriteSource source;
  source.GraphicName = "hero.png";
  source.ScreenX = 24;  // over cells 1 (x 16..32), its feet on row 1's bottom
  source.ScreenY = source.ScreenBaseY = 32;
  TheMap.FrameCounter = 20;

  kit::SetDrawTargetImage(kit::kBackBuffer);
  kit::ClearDrawScreen();
  panorama.Draw();
  TheEngineState.TileViewCache[0] = kNoTileViewValue;
  view.Draw(0, -1);
  view.Draw(1, 0);
  view.Draw(1, 1);
  hero.DrawFrom(source);  // its feet stand in row 1: after that row, before row 2
  view.Draw(1, 2);
  view.Draw(2, -1);
  fog.Draw();
  kit::SetBlendMode(0, 255);

  const kit::Surface screen = kit::BackBuffer();
  EXPECT_TRUE(rendertest::MatchesGolden(screen, "map_view_scene"));
  auto fogged = [](uint32_t colour) {
    auto mix = [](int c) { return (c * 191 + 255 * 64) / 255; };
    return rendertest::Argb(255, mix(rendertest::R(colour)), mix(rendertest::G(colour)),
                            mix(rendertest::B(colour)));
  };
  auto at = [&screen](int x, int y) { return screen.Row(y)[x]; };
  // The panorama where the holed tile leaves it uncovered (sky block (2, 0)).
  EXPECT_PIXEL_NEAR(at(20, 4), fogged(FrameColour(302)), 2);
  // The water at animation frame 1: quarter 0 is half-chip frame 3.
  EXPECT_PIXEL_NEAR(at(4, 4), fogged(FrameColour(100 + 2)), 2);
  // The hero over the lower layer of the cell above its feet.
  EXPECT_PIXEL_NEAR(at(20, 12), fogged(FrameColour(400)), 2);
  // Its lower half hidden by the cell whose layer-0 tile is above the characters: that tile and
  // the plain tile over it, both drawn in the last pass.
  EXPECT_PIXEL_NEAR(at(20, 24), fogged(FrameColour(1)), 2);
  EXPECT_PIXEL_NEAR(at(40, 20), fogged(FrameColour(3)), 2);
}

// Panels drawn one after the other, side by side in one image.
kit::Surface SideBySide(const std::vector<kit::Surface>& panels) {
  int width = 0;
  for (const kit::Surface& panel : panels) width += panel.width;
  kit::Surface joined(width, panels.empty() ? 0 : panels[0].height);
  int left = 0;
  for (const kit::Surface& panel : panels) {
    for (int y = 0; y < panel.height; ++y) {
      for (int x = 0; x < panel.width; ++x) joined.Row(y)[left + x] = panel.Row(y)[x];
    }
    left += panel.width;
  }
  return joined;
}

// The tile passes alone into a cleared screen; what they left.
kit::Surface DrawTiles(TileMapView& view, int32_t scrollX = 0) {
  kit::SetDrawTargetImage(kit::kBackBuffer);
  kit::SetBlendMode(0, 255);
  kit::ClearDrawScreen();
  TheEngineState.TileViewCache[0] = kNoTileViewValue;
  view.ScrollX = scrollX;
  view.ScrollY = 0;
  view.Draw(0, -1);
  for (int32_t row = 0; row < TheMap.Height(); ++row) view.Draw(1, row);
  view.Draw(2, -1);
  return kit::BackBuffer();
}

void FillLayer0(int32_t tile) {
  for (auto& column : TheMap.MapData.Layers[0]) column.assign(column.size(), tile);
  for (int layer = 1; layer < 3; ++layer) {
    for (auto& column : TheMap.MapData.Layers[static_cast<std::size_t>(layer)]) {
      column.assign(column.size(), 100000);
    }
  }
}

// A 3-frame water autotile at map frames 0, 20 and 40 (left to right), in three cells of the
// corner codes 0000, 1234 and 4444: every quarter steps through its animation column.
TEST_F(MapViewGoldenTest, AutotileFramesAdvanceEveryTwentyMapFrames) {
  FillLayer0(3);
  auto& layer = TheMap.MapData.Layers[0];
  layer[0][0] = 2 * 100000 + 0;
  layer[1][0] = 2 * 100000 + 1234;
  layer[2][0] = 2 * 100000 + 4444;
  TileMapView view;
  std::vector<kit::Surface> panels;
  for (int32_t frame : {0, 20, 40}) {
    TheMap.FrameCounter = frame;
    panels.push_back(DrawTiles(view));
  }
  const kit::Surface joined = SideBySide(panels);
  EXPECT_TRUE(rendertest::MatchesGolden(joined, "map_view_autotile_frames"));
  // Half-chip frame n of the sheet has colour 100 + n - 1; with m = 3 frames and animation frame
  // a, quarter q of corner digit d shows 2a + 2m x (2d + q / 2) + q % 2 + 1.
  auto expected = [](int a, int digit, int q) {
    return FrameColour(100 + 2 * a + 6 * (2 * digit + q / 2) + q % 2);
  };
  for (int a = 0; a < 3; ++a) {
    SCOPED_TRACE(a);
    auto at = [&](int cell, int q) {
      return joined.Row(4 + (q / 2) * 8)[a * 64 + cell * 16 + 4 + (q % 2) * 8];
    };
    for (int q = 0; q < 4; ++q) {
      EXPECT_PIXEL_NEAR(at(0, q), expected(a, 0, q), 0);
      EXPECT_PIXEL_NEAR(at(1, q), expected(a, q + 1, q), 0);
      EXPECT_PIXEL_NEAR(at(2, q), expected(a, 4, q), 0);
    }
  }
}

// A map three cells wide that loops, scrolled half a chip left of its start: its last column
// shows again left of its first, and its first again right of its last.
TEST_F(MapViewGoldenTest, ALoopingMapRepeatsAcrossItsEdge) {
  TheMap.MapData.Header.Width = 3;
  TheMap.MapData.ResizeLayers(3, 3);
  FillLayer0(3);
  for (int y = 0; y < 3; ++y) {
    TheMap.MapData.Layers[0][0][static_cast<std::size_t>(y)] = 5;
    TheMap.MapData.Layers[0][1][static_cast<std::size_t>(y)] = 6;
    TheMap.MapData.Layers[0][2][static_cast<std::size_t>(y)] = 7;
  }
  TheMap.LoopX = 1;
  TileMapView view;
  const kit::Surface screen = DrawTiles(view, -8);
  EXPECT_TRUE(rendertest::MatchesGolden(screen, "map_view_looping_edge"));
  // Column c of the screen starts at 16c - 8 and shows map column (c - 1) mod 3.
  EXPECT_PIXEL_NEAR(screen.Row(8)[4], FrameColour(7), 0);
  EXPECT_PIXEL_NEAR(screen.Row(8)[12], FrameColour(5), 0);
  EXPECT_PIXEL_NEAR(screen.Row(8)[44], FrameColour(7), 0);
  EXPECT_PIXEL_NEAR(screen.Row(8)[60], FrameColour(5), 0);
}

// The panorama (80 x 64, blocks of 8 x 8 in colours from 300) drawn at an offset of 20, 12: four
// pieces, the image's origin at the offset and its far corner wrapped to the screen's.
TEST_F(MapViewGoldenTest, APanoramaAtAnOffsetWrapsInFourPieces) {
  PanoramaLayer panorama;
  kit::SetDrawTargetImage(kit::kBackBuffer);
  kit::ClearDrawScreen();
  panorama.Draw();
  ASSERT_EQ(panorama.Width, 80);
  panorama.DrawX = 20 * 8;
  panorama.DrawY = 12 * 8;
  kit::ClearDrawScreen();
  panorama.Draw();
  kit::SetBlendMode(0, 255);
  const kit::Surface screen = kit::BackBuffer();
  EXPECT_TRUE(rendertest::MatchesGolden(screen, "map_view_panorama_wrapped"));
  // Screen (x, y) shows image ((x - 20) mod 80, (y - 12) mod 64), block (ix / 8, iy / 8).
  auto block = [](int x, int y) {
    const int ix = ((x - 20) % 80 + 80) % 80, iy = ((y - 12) % 64 + 64) % 64;
    return FrameColour(300 + (iy / 8) * 10 + ix / 8);
  };
  for (auto [x, y] : {std::pair{24, 16}, std::pair{5, 5}, std::pair{5, 21}, std::pair{30, 5},
                      std::pair{61, 45}}) {
    EXPECT_PIXEL_NEAR(screen.Row(y)[x], block(x, y), 0) << x << ", " << y;
  }
}

// A flat fog at opacity 128 over tile 3 in its four blend types (left to right): alpha,
// additive, subtractive and multiplicative.
TEST_F(MapViewGoldenTest, TheFogBlendsInItsFourTypes) {
  constexpr uint32_t kMist = 0xFF4080C0u;
  constexpr int kOpacity = 128;
  ASSERT_TRUE(testsupport::WritePng(GameFolderPath + "tint.png", testsupport::FlatImage(64, 48, kMist)));
  TheSystemState.FogFile = "tint.png";
  TheSystemState.FogOpacity = kOpacity;
  FillLayer0(3);
  TileMapView view;
  std::vector<kit::Surface> panels;
  for (int32_t type = 0; type < 4; ++type) {
    FogLayer fog;
    TheEngineState.FogReloadPending = 1;
    TheSystemState.FogBlend = type;
    DrawTiles(view);
    fog.Draw();
    kit::SetBlendMode(0, 255);
    panels.push_back(kit::BackBuffer());
  }
  const kit::Surface joined = SideBySide(panels);
  EXPECT_TRUE(rendertest::MatchesGolden(joined, "map_view_fog_blends"));
  const uint32_t tile = FrameColour(3);
  auto channels = [](uint32_t c) {
    return std::array<int, 3>{rendertest::R(c), rendertest::G(c), rendertest::B(c)};
  };
  const std::array<int, 3> d = channels(tile), f = channels(kMist);
  std::array<std::array<int, 3>, 4> expected{};
  for (int c = 0; c < 3; ++c) {
    const int s = f[c] * kOpacity / 255;
    expected[0][c] = s + d[c] * (255 - kOpacity) / 255;
    expected[1][c] = std::min(255, d[c] + s);
    expected[2][c] = std::max(0, d[c] - s);
    expected[3][c] = d[c] * (255 - kOpacity + s) / 255;
  }
  for (int type = 0; type < 4; ++type) {
    SCOPED_TRACE(type);
    const std::array<int, 3>& e = expected[static_cast<std::size_t>(type)];
    EXPECT_PIXEL_NEAR(joined.Row(24)[type * 64 + 24], rendertest::Argb(255, e[0], e[1], e[2]), 2);
  }
}

}  // namespace

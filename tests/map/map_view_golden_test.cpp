// The map view's parts drawn together in the scene's order, against a golden image.
#include <gtest/gtest.h>

#include <string>

#include "base/error_report.h"
#include "data/basic_data.h"
#include "map/character_sprite.h"
#include "map/current_map.h"
#include "map/fog_layer.h"
#include "map/panorama_layer.h"
#include "map/tile_map_view.h"
#include "platform/draw.h"
#include "screen/engine_state.h"
#include "screen/image_cache.h"
#include "screen/system_state.h"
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

}  // namespace

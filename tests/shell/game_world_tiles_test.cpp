// The running game's side of the chip commands: the current map's tiles handed out, and a
// tileset of the map's list made current with its images, flags and tags.
#include <gtest/gtest.h>

#include "map/current_map.h"
#include "shell/main/game_world.h"

namespace {

class GameWorldTilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TheMap.MoveAssign(CurrentMap());
    Tileset other;
    other.Name = "Cave";
    for (std::size_t slot = 0; slot < other.ImageNames.size(); ++slot) {
      other.ImageNames[slot] = "cave" + std::to_string(slot) + ".png";
    }
    other.Flags = {5, 6, 7};
    other.Tags = {1, 2, 3};
    TheMap.TilesetList.Tilesets = {Tileset(), other};
    TheMap.TileFlags = {9};
    TheMap.InitialTileFlags = {9};
  }
  void TearDown() override { TheMap.MoveAssign(CurrentMap()); }
};

TEST_F(GameWorldTilesTest, SwitchCopiesTheTilesetRecordOfTheList) {
  GameWorld world;
  ASSERT_TRUE(world.SwitchTileset(1));
  EXPECT_EQ(TheMap.Tileset.Name, "Cave");
  EXPECT_EQ(TheMap.BaseChipImage, "cave0.png");
  EXPECT_EQ(TheMap.AutotileImages[0], "cave1.png");
  EXPECT_EQ(TheMap.AutotileImages[30], "cave31.png");
  EXPECT_EQ(TheMap.TileFlags, (std::vector<int32_t>{5, 6, 7}));
  EXPECT_EQ(TheMap.InitialTileFlags, (std::vector<int32_t>{5, 6, 7}));
  EXPECT_EQ(TheMap.TileTags, (std::vector<uint8_t>{1, 2, 3}));
  // A later change of the list leaves the map's copy alone.
  TheMap.TilesetList.Tilesets[1].Flags[0] = 100;
  EXPECT_EQ(TheMap.TileFlags[0], 5);

  for (int32_t missing : {-1, 2}) {
    EXPECT_FALSE(world.SwitchTileset(missing));
  }
  EXPECT_EQ(TheMap.Tileset.Name, "Cave");
}

TEST_F(GameWorldTilesTest, TilesOfTheLoadedMapOnly) {
  GameWorld world;
  MapTileAccess tiles;
  TheMap.MapId = -1;
  EXPECT_FALSE(world.MapTiles(tiles));
  TheMap.MapId = 3;
  TheMap.MapData.ResizeLayers(4, 2);
  ASSERT_TRUE(world.MapTiles(tiles));
  EXPECT_EQ(tiles.Width, TheMap.Width());
  EXPECT_EQ(tiles.Height, TheMap.Height());
  EXPECT_EQ(tiles.Layers, &TheMap.MapData.Layers);
  EXPECT_EQ(tiles.TileFlags, &TheMap.TileFlags);
}

}  // namespace

// The variable operation plus and the string operation read the running game through its world:
// a small map in memory with tiles, tags, flags and events, the tile view, the characters' pages
// and sprites, the tileset list and the pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/process_globals.h"
#include "data/basic_data.h"
#include "interpreter/variable_store.h"
#include "map/character_sprite.h"
#include "map/current_map.h"
#include "map/game_player.h"
#include "map/tile_map_view.h"
#include "screen/picture_table.h"
#include "shell/main/game_world.h"
#include "state/engine_state.h"
#include "state/input_state.h"
#include "state/system_state.h"
#include "tests/support/command_layouts.h"
#include "tests/support/interpreter_harness.h"

namespace {

using testsupport::EventScript;
using testsupport::StringOp;
using testsupport::StringSource;

constexpr int32_t V0 = 2000000;
constexpr int32_t S0 = 3000000;
constexpr int32_t kHalfCells = 0x20;
constexpr int32_t kEmpty = 100000;  // an autotile of kind 1: no tile
// Tile indices of the cell (3, 2): a base tile on layer 1, an autotile of kind 3 on layer 2,
// and on layer 3 a base tile that lets the layer below decide passage.
constexpr int32_t kBaseTile = 5;
constexpr int32_t kBaseIndex = kBaseTile + 32;
constexpr int32_t kAutotile = 300000 + 1234;
constexpr int32_t kAutotileIndex = 2;
constexpr int32_t kBridgeIndex = 1 + 32;

int32_t PlusFlags(int source, int query = 0, int32_t bits = 0) {
  return bits | (source << 12) | (query << 16);
}

MapEvent Event(int32_t id, const std::string& name, int32_t x, int32_t y) {
  MapEvent event;
  event.Id = id;
  event.Name = name;
  event.X = x;
  event.Y = y;
  return event;
}

class GameWorldVariablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetInterpreterWorld(&TheGameWorld());
    harness.SizeNumericBank(0, 10);
    savedSettings16_ = TheBasicData.Settings16;
    savedHero_ = TheHero;
    savedChipSize_ = ChipSize;
    ChipSize = 32;
    SetDataVersion(220);
    TheMap.MoveAssign(CurrentMap());
    TheMap.MapId = 2;
    MapData& data = TheMap.MapData;
    data.Header.Width = 20;
    data.Header.Height = 15;
    data.Header.TilesetNumber = 4;
    data.ResizeLayers(20, 15);
    data.Layers[0][3][2] = kBaseTile;
    data.Layers[1][3][2] = kAutotile;
    data.Layers[2][3][2] = kBridgeIndex - 32;
    data.Layers[2][4][2] = 100;  // an index beyond the flag table
    TheMap.TileFlags.assign(40, 0);
    TheMap.TileFlags[kBridgeIndex] = 0x200;
    TheMap.TileFlags[kBaseIndex] = (1 << 6) | (2 << 8) | (1 << 4);
    TheMap.TileFlags[kAutotileIndex] = 0xF;  // solid
    TheMap.TileTags.assign(40, 0);
    TheMap.TileTags[kBaseIndex] = 7;
    TheMap.TileTags[kAutotileIndex] = 9;
    // The map's events in ID order, as a load sorts them.
    data.Events = {Event(4, "Guard", 5, 2), Event(6, "Door", 3, 2)};
    for (const MapEvent& event : data.Events) TheMap.Events.emplace_back(2, event);
    Guard().GraphicName = "Guard.png";
    Guard().PassThrough = 0;
  }
  void TearDown() override {
    SetInterpreterWorld(&harness.world);
    TheMap.MoveAssign(CurrentMap());
    TheEngineState = EngineState();
    TheInputState = InputState();
    ThePictureTable.Clear(0);
    TheBasicData.Settings16 = savedSettings16_;
    TheHero = savedHero_;
    ChipSize = savedChipSize_;
  }
  static Game_Event& Guard() { return TheMap.Events[0]; }
  static Game_Event& Door() { return TheMap.Events[1]; }
  void SetDataVersion(int version) {
    TheBasicData.Settings16.resize(BasicData::kSetting16DataVersion + 1);
    TheBasicData.Settings16[BasicData::kSetting16DataVersion] = static_cast<int16_t>(version);
  }
  void Run(const EventScript& script) {
    harness.Main().StartCommands(script.AsRead(), -1, -1);
    harness.RunFrame();
  }
  // One 124 into V0.
  int32_t Read(int32_t flags, int32_t a3, int32_t a4 = 0) {
    harness.SetVar(V0, -12345);
    Run(EventScript().Command(command_code::kVariableOperationPlus, {V0, flags, a3, a4}));
    return harness.Var(V0);
  }
  // One query of the string operation into S0.
  std::string Query(const std::string& text) {
    TheVariableStore.SetString(S0, "<unchanged>");
    Run(EventScript().StringOperation(S0, StringSource::Literal, StringOp::Query, 0, text));
    return harness.Str(S0);
  }

  testsupport::InterpreterHarness harness;

 private:
  std::vector<int16_t> savedSettings16_;
  Game_Player savedHero_;
  int savedChipSize_ = 0;
};

TEST_F(GameWorldVariablesTest, PositionQueriesReadTheMapsTilesTagsFlagsAndEvents) {
  struct Case {
    int32_t query, x, y, flags, expected;
  } cases[] = {
      {0, 3, 2, 0, 9},           // the top layer's tag under the cell
      {1, 3, 2, 0, 6},           // the event standing there
      {1, 7, 7, 0, -1},
      {1, 10, 4, kHalfCells, 4}, // half cells: the exact position
      {1, 10, 5, kHalfCells, -1},
      {2, 3, 2, 0, 1},           // the solid autotile of layer 2 below the bridge
      {2, 5, 2, 0, 0},
      {3, 5, 2, 0, 1},           // open, but the guard stands there
      {4, 3, 2, 0, kBridgeIndex - 16},  // an older game numbers base tiles from 16
      {5, 3, 2, 0, kBaseIndex - 16},
      {6, 3, 2, 0, kAutotileIndex},
      {7, 3, 2, 0, kBridgeIndex - 16},
      {7, 5, 2, 0, 0},
      {8, 3, 2, 0, 7},           // layer 1's tag
      {9, 3, 2, 0, 9},
      {17, 3, 2, 0, (1 << 3) | (2 << 1) | 1},
      {18, 3, 2, 0, 0},
      {19, 4, 2, 0, -1},         // beyond the flag table
      {11, 3, 2, 0, -1},         // no tile view
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(PlusFlags(2, c.query, c.flags), c.x, c.y), c.expected) << "query " << c.query;
  }

  // The scene's tile view answers the autotile queries for the top autotile.
  TileMapView view;
  view.AutotileFrameCounts[1] = 3;  // kind 3
  TheEngineState.TileView = &view;
  EXPECT_EQ(Read(PlusFlags(2, 11), 3, 2), 1234 + 1111);
  EXPECT_EQ(Read(PlusFlags(2, 11, kHalfCells), 7, 5), 4 + 1);  // the bottom-right quarter
  EXPECT_EQ(Read(PlusFlags(2, 13), 3, 2), 3);
  EXPECT_EQ(Read(PlusFlags(2, 16), 3, 2), kAutotileIndex);
  // Left of the first column lies the right half of the last column's autotile.
  TheMap.MapData.Layers[2][19][0] = 300000 + 4321;
  EXPECT_EQ(Read(PlusFlags(2, 11, kHalfCells), -1, 0), 3 + 1);
}

TEST_F(GameWorldVariablesTest, OtherItemsReadTheTilesetNumberTheEventsAndTheEventUnderTheMouse) {
  EXPECT_EQ(Read(PlusFlags(3), 25), 4);
  EXPECT_EQ(Read(PlusFlags(3), 26), 2);
  // The guard stands at half cells (10, 4): the lower half row of its cell is the pointer's.
  const int32_t half = ChipSize / 2;
  TheMap.ScrollX = 4 * 4 * half;  // four half cells
  TheInputState.MouseX = 6 * half + 1;
  TheInputState.MouseY = 5 * half + 1;
  EXPECT_EQ(Read(PlusFlags(3), 13), 4);
  TheInputState.MouseY = 4 * half + 1;  // the upper half row
  EXPECT_EQ(Read(PlusFlags(3), 13), -1);
  Guard().TwoRows = 1;
  EXPECT_EQ(Read(PlusFlags(3), 13), 4);
  // A pointer left of the scroll wraps round to the map's last columns.
  TheMap.ScrollX = 0;
  Guard().X = 38;
  TheInputState.MouseX = -1;
  EXPECT_EQ(Read(PlusFlags(3), 13), 4);
}

TEST_F(GameWorldVariablesTest, CharacterPropertiesReadPagesAnimationAndSprites) {
  SetDataVersion(250);
  Game_Event& door = Door();
  ASSERT_EQ(door.PageIndex, 0);
  door.Definition.Pages[0].ByteList = {1, 5, 6};
  door.SheetLayout = 2;
  door.Pattern = 1;
  door.SteppingAnimation = 1;
  TheBasicData.SettingsBytes.resize(BasicData::kSettingsByteCount);
  TheBasicData.SettingsBytes[7] = 2;
  struct Case {
    int32_t character, property, expected;
  } cases[] = {
      {6, 12, 1}, {6, 13, 0}, {6, 14, 5}, {6, 15, 6},
      {6, 16, 3},        // "TX" sheet, animated: the pattern and the extra patterns
      {6, 17, 0},
      {-2, 12, 0}, {-2, 13, 0}, {-2, 14, 0},
      {6, 18, 0}, {6, 21, 0},  // no sprite yet
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(PlusFlags(1), c.character, c.property), c.expected)
        << c.character << " property " << c.property;
  }
  door.RouteRunning = 1;
  EXPECT_EQ(Read(PlusFlags(1), 6, 17), 1);

  // The sprite brings its chips up to date before it answers.
  door.GraphicNumber = 3;
  CharacterSprite sprite({SpriteOwner::Event, 1});
  sprite.LoadChips();
  EXPECT_EQ(Read(PlusFlags(1), 6, 18), 1);
  EXPECT_EQ(Read(PlusFlags(1), 6, 19), 1);
  EXPECT_EQ(Read(PlusFlags(1), 6, 20), 4);  // tile 3 is frame 4
  EXPECT_EQ(Read(PlusFlags(1), 6, 21), ChipSize);
  door.GraphicNumber = -1;
  door.GraphicName.clear();
  EXPECT_EQ(Read(PlusFlags(1), 6, 19), 4);

  // Without an active page (an erased event keeps none through every refresh): the page reads
  // -1 from data version 2.30, 0 before.
  door.Erased = 1;
  door.Refresh();
  ASSERT_EQ(door.PageIndex, -1);
  EXPECT_EQ(Read(PlusFlags(1), 6, 12), 0);
  EXPECT_EQ(Read(PlusFlags(1), 6, 13), -1);
  EXPECT_EQ(Read(PlusFlags(1), 6, 16), 0);
  EXPECT_EQ(Read(PlusFlags(1), 6, 17), 0);
  SetDataVersion(220);
  EXPECT_EQ(Read(PlusFlags(1), 6, 13), 0);
}

TEST_F(GameWorldVariablesTest, StringQueriesReadEventNamesGraphicsTilesetsAndPictures) {
  Tileset cave;
  cave.ImageNames[0] = "MapChip/Cave.png";
  TheMap.TilesetList.Tilesets = {Tileset(), cave};
  Guard().SubGraphics = {"Hat.png", "Cape.png"};
  Door().GraphicNumber = 5;
  Picture sun;
  sun.Number = 3;
  sun.SourceName = "Picture/Sun.png";
  ThePictureTable.Pictures().push_back(sun);
  ThePictureTable.RebuildIndex();
  // A second event of the same name: the later one answers to the name.
  TheMap.Events.emplace_back(2, Event(8, "Door", 9, 9));
  struct Case {
    const char* query;
    const char* expected;
  } cases[] = {
      {"<<GET_MAPEVENT_ID_FROM_NAME>>Guard", "4"},
      {"<<GET_MAPEVENT_ID_FROM_NAME>>Door", "8"},
      {"<<GET_MAPEVENT_ID_FROM_NAME>>Nobody", "-1"},
      {"<<GET_MAPEVENT_NAME_FROM_ID>>6", "Door"},
      {"<<GET_MAPEVENT_NAME_FROM_ID>>9", "<<NotFound>>"},
      {"<<GET_TILE_FILENAME>>1", "MapChip/Cave.png"},
      {"<<GET_TILE_FILENAME>>2", "<<NotFound>>"},
      {"<<GET_MAPEV_FILENAME>>4", "Guard.png\nHat.png\nCape.png"},
      {"<<GET_MAPEV_FILENAME>>6", "<TILE>37"},
      {"<<GET_MAPEV_FILENAME>>7", "<<NotFound>>"},
      {"<<GET_FILENAME_FROM_PICTURE>>3", "Picture/Sun.png"},
      {"<<GET_FILENAME_FROM_PICTURE>>4", "<<NotFound>>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Query(c.query), c.expected) << c.query;
}

// Escape pressed in the poll ends an entry that may be cancelled; the destination keeps its text.
TEST_F(GameWorldVariablesTest, EscapeOfThePollCancelsAKeyboardEntry) {
  TheVariableStore.SetString(S0, "Before");
  Run(EventScript().StringOperation(S0, StringSource::Keyboard, StringOp::Append, 8, "", "",
                                    testsupport::string_flag::kCancelAllowed));
  ASSERT_NE(harness.Main().TextInputHandle, 0);
  EXPECT_EQ(harness.Str(S0), "");
  harness.RunFrame();
  EXPECT_NE(harness.Main().TextInputHandle, 0) << "still typing";
  TheInputState.EscapePressed = 1;
  harness.RunFrame();
  EXPECT_EQ(harness.Main().TextInputHandle, 0);
  EXPECT_EQ(harness.Str(S0), "Before");
  EXPECT_EQ(TheSystemState.TextEntryState, -1);
}

}  // namespace

// The chip commands: autotile corner codes, overwritten rectangles with their repaired ring, cuts
// at the map edge, chip flags changed and put back, the tileset switch's requests, and the
// autonomous-movement switch.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "data/basic_data.h"
#include "data/common_event.h"
#include "interpreter/tile_numbers.h"
#include "state/engine_state.h"
#include "state/system_state.h"
#include "tests/support/command_layouts.h"
#include "tests/support/interpreter_harness.h"

namespace {

using testsupport::EventScript;

constexpr int32_t V0 = 2000000;
constexpr int32_t kKind3 = 300000;
constexpr int32_t kFlagCount = 100;

TEST(AutotileCodeTest, CornerCodesFromTheNeighbourhood) {
  struct Corner {
    bool vertical, horizontal, diagonal;
    int32_t code;
  } corners[] = {{false, false, false, 0}, {false, false, true, 0}, {true, false, false, 1},
                 {true, false, true, 1},   {false, true, false, 2}, {false, true, true, 2},
                 {true, true, false, 3},   {true, true, true, 4}};
  for (const Corner& c : corners) {
    EXPECT_EQ(AutotileCornerCode(c.vertical, c.horizontal, c.diagonal), c.code);
  }
  struct Case {
    bool same[9];
    int32_t code;
  } cases[] = {
      {{1, 1, 1, 1, 0, 1, 1, 1, 1}, 4444},  // surrounded (the middle is not read)
      {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 0},     // alone
      {{0, 1, 0, 0, 0, 0, 0, 0, 0}, 1100},  // only the top
      {{0, 0, 0, 1, 0, 0, 0, 0, 0}, 2020},  // only the left
      {{1, 1, 0, 1, 0, 0, 0, 0, 0}, 4120},  // top, left and top-left
      {{1, 1, 1, 1, 0, 1, 1, 1, 0}, 4443},  // all but the bottom-right
  };
  for (const Case& c : cases) EXPECT_EQ(AutotileCode(c.same), c.code);
}

class ChipCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.SizeNumericBank(0, 10);
    harness.world.TileFlags.assign(kFlagCount, 0);
    harness.world.InitialTileFlags.assign(kFlagCount, 0);
    for (int32_t i = 0; i < kFlagCount; ++i) harness.world.InitialTileFlags[i] = i;
    // Tile numbers of variables count the base sheet's chips from 16 on.
    savedUtf8_ = TheBasicData.Utf8Flag;
    TheBasicData.Utf8Flag = 0;
  }
  void TearDown() override { TheBasicData.Utf8Flag = savedUtf8_; }
  void Run(EventScript& script) {
    harness.SetCommonEvents({script.AsRead()});
    for (const auto& [number, value] : variables) harness.SetVar(number, value);
    harness.Main().StartCommonEventCommands(0, -1);
    harness.RunFrames(8);
  }
  int32_t& At(int layer, int32_t x, int32_t y) { return harness.world.Layers[layer][x][y]; }

  testsupport::InterpreterHarness harness;
  decltype(TheBasicData.Utf8Flag) savedUtf8_{};
  // Set after the store is rebuilt for each run.
  std::map<int32_t, int32_t> variables;
};

TEST_F(ChipCommandTest, OneCellOverwriteRepairsItsNeighbourhoodOnly) {
  // A field of autotile kind 3 on layer 1; the chip at (2, 2) is an autotile of kind 5 (chip 4),
  // the empty tile (chip 0), or plain chips (chip 10; a variable holding tile number 18).
  struct Case {
    int32_t chip, variable, centre;
  } cases[] = {{4, 0, 500000}, {0, 0, 104444}, {10, 0, 2}, {V0, 18, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip);
    harness.world.MakeTileMap(5, 5, kKind3 + 4444);
    At(0, 4, 4) = kKind3;  // outside the ring: keeps its wrong code
    variables[V0] = c.variable;
    EventScript script;
    script.OverwriteChips(1, 2, 2, 1, 1, c.chip);
    Run(script);
    EXPECT_EQ(At(0, 2, 2), c.centre);
    const int32_t ring[3][3] = {{304443, 304422, 304434},
                                {304141, c.centre, 301414},
                                {304344, 302244, 303444}};
    for (int32_t y = 1; y <= 3; ++y) {
      for (int32_t x = 1; x <= 3; ++x) {
        if (x == 2 && y == 2) continue;
        EXPECT_EQ(At(0, x, y), ring[y - 1][x - 1]) << x << "," << y;
      }
    }
    EXPECT_EQ(At(0, 4, 4), kKind3);
    EXPECT_EQ(At(0, 0, 0), kKind3 + 4444);
    EXPECT_EQ(At(1, 2, 2), kKind3 + 4444);
  }
}

TEST_F(ChipCommandTest, MapEdgesCountAsTheSameKind) {
  harness.world.MakeTileMap(3, 3, kKind3);
  TheSystemState.TileViewMode = 1;
  TheEngineState.TilesetCommandFlag = 0;
  EventScript script;
  script.OverwriteChips(1, 1, 1, 1, 1, 2);  // kind 3 itself
  Run(script);
  for (int32_t x = 0; x < 3; ++x) {
    for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(At(0, x, y), kKind3 + 4444) << x << "," << y;
  }
  EXPECT_EQ(TheEngineState.TilesetCommandFlag, 1);
}

TEST_F(ChipCommandTest, RectanglesAreCutAtTheEdgeAndTheirInsideIsLeft) {
  harness.world.MakeTileMap(6, 6, kKind3);
  EventScript script;
  // A kind-3 block from (1, 1) reaching past the edge: cut to 5 x 5.
  script.OverwriteChips(2, 1, 1, 9, 9, 2);
  Run(script);
  EXPECT_EQ(At(1, 0, 0), kKind3 + 4444);  // ring (edges and the block count as the same kind)
  EXPECT_EQ(At(1, 5, 5), kKind3 + 4444);  // the block's last cell, at the map corner
  EXPECT_EQ(At(1, 1, 1), kKind3 + 4444);
  EXPECT_EQ(At(1, 3, 3), kKind3 + 4444);
  EXPECT_EQ(At(0, 1, 1), kKind3);

  // Starts outside the map, wrong layers, a chip beyond the flags: nothing changes.
  harness.world.MakeTileMap(4, 4, kKind3);
  EventScript nothing;
  nothing.OverwriteChips(1, 4, 0, 1, 1, 10)
      .OverwriteChips(1, 0, -1, 2, 2, 10)
      .OverwriteChips(1, -1, 0, 2, 2, 10)
      .OverwriteChips(0, 0, 0, 2, 2, 10)
      .OverwriteChips(4, 0, 0, 2, 2, 10)
      .OverwriteChips(1, 0, 0, 2, 2, 90);
  Run(nothing);
  for (int layer = 0; layer < 3; ++layer) {
    for (int32_t x = 0; x < 4; ++x) {
      for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(At(layer, x, y), kKind3);
    }
  }
}

TEST_F(ChipCommandTest, ChipFlagsChangeAndComeBack) {
  harness.world.HasTileMap = true;
  harness.world.TileFlags = harness.world.InitialTileFlags;
  variables[V0] = 18;
  EventScript script;
  script.ChipSetting(10, 77).ChipSetting(V0, 55).ChipSetting(3, 9).ChipSetting(90, 1);
  Run(script);
  EXPECT_EQ(harness.world.TileFlags[34], 55);  // chip 10 and tile 18 are both index 34
  EXPECT_EQ(harness.world.TileFlags[3], 9);
  EXPECT_EQ(harness.world.TileFlags.size(), static_cast<std::size_t>(kFlagCount));
  EXPECT_EQ(TheEngineState.TilesetReloadPending, 1);

  TheEngineState.TilesetReloadPending = 0;
  EventScript restore;
  restore.ChipSetting(EventScript::kRestoreAllChipFlags);
  Run(restore);
  EXPECT_EQ(harness.world.TileFlags, harness.world.InitialTileFlags);
  EXPECT_EQ(TheEngineState.TilesetReloadPending, 1);
}

TEST_F(ChipCommandTest, TilesetSwitchSetsItsRequestsOnlyForATilesetOfTheList) {
  harness.world.TilesetCount = 3;
  TheSystemState.TileViewMode = 1;
  TheEngineState.TilesetCommandFlag = 0;
  variables[V0] = 2;
  EventScript script;
  script.SwitchTileset(V0);
  Run(script);
  EXPECT_EQ(harness.world.TilesetSwitches, std::vector<int32_t>{2});
  EXPECT_EQ(TheEngineState.TilesetReloadPending, 1);
  EXPECT_EQ(TheEngineState.StringVariablesChanged, 1);
  EXPECT_EQ(TheEngineState.TilesetCommandFlag, 1);

  TheEngineState.TilesetReloadPending = 0;
  TheEngineState.StringVariablesChanged = 0;
  EventScript missing;
  missing.SwitchTileset(3);
  Run(missing);
  EXPECT_EQ(TheEngineState.TilesetReloadPending, 0);
  EXPECT_EQ(TheEngineState.StringVariablesChanged, 0);
}

TEST_F(ChipCommandTest, AutonomousMovesDuringEvents) {
  EventScript allow;
  allow.Command(command_code::kAllowAutonomousMoves);
  Run(allow);
  EXPECT_EQ(TheSystemState.AutonomousMovesAllowed, 1);
  EventScript halt;
  halt.Command(command_code::kHaltAutonomousMoves);
  Run(halt);
  EXPECT_EQ(TheSystemState.AutonomousMovesAllowed, 0);
}

}  // namespace

/*
 * Runs the extended variable operation, which reads values of the map, the characters, the input
 * and the engine into variables, and compares what it stores. A scripted world holds tiles, tags,
 * flags and blocked places in tables keyed by half cells, so a test fills in just the spots it
 * asks about. The source, the assignment kind and the position query travel packed in one flag
 * word. Other values come from global state, which the fixture resets after each of its tests.
 * Where a normal frame would disturb the state being read, the handler is called directly or a
 * second interpreter observes the main one. The last test covers the conversion of tile numbers
 * between old and newer data.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "base/process_globals.h"
#include "data/basic_data.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/main_interpreter.h"
#include "interpreter/tile_numbers.h"
#include "state/engine_state.h"
#include "state/input_state.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"
#include "tests/support/command_layouts.h"
#include "tests/support/interpreter_harness.h"

namespace {

using testsupport::EventScript;

constexpr int32_t V0 = 2000000;
constexpr int32_t V1 = 2000001;
// Reached in the indirect test through the plain value 7 held by V0.
constexpr int32_t V7 = 2000007;

// A 20 x 15 map: tiles, tags and flags by (layer, half X, half Y), passability by half cell.
class MapWorld : public testsupport::FakeWorld {
 public:
  // The size is in whole cells. Half-cell positions run to twice that, 0 to 39 across and 0 to 29
  // down.
  int32_t Width = 20, Height = 15;
  std::map<std::tuple<int, int32_t, int32_t>, int32_t> Tiles, Tags, Autotiles;
  std::map<std::tuple<int, int32_t, int32_t>, uint32_t> Flags;
  std::map<std::pair<int32_t, int32_t>, int> Blocked, Occupied;
  std::map<int32_t, int32_t> Properties;  // character properties the world answers
  // A negative value makes QueryTile answer -1, as for a place with no result.
  int32_t QueryAnswer = -1;

  int32_t MapWidth() override { return Width; }
  int32_t MapHeight() override { return Height; }
  int32_t MapTilesetNumber() override { return 4; }
  // The position is part of the answer, so a swapped or undoubled coordinate shows: half cell (4,
  // 6) gives 100 + 40 + 6 = 146.
  int32_t TileTagAt(int32_t x, int32_t y) override { return 100 + x * 10 + y; }
  int32_t TileIndexAt(int layer, int32_t x, int32_t y) override {
    // A place without an entry reads as 0, that is, no tile. Looking it up with find doesn't add
    // an entry to the table.
    auto it = Tiles.find({layer, x, y});
    return it == Tiles.end() ? 0 : it->second;
  }
  int32_t LayerTileTagAt(int layer, int32_t x, int32_t y) override {
    auto it = Tags.find({layer, x, y});
    return it == Tags.end() ? 0 : it->second;
  }
  bool TileFlagsAt(int layer, int32_t x, int32_t y, uint32_t& flags) override {
    // Returning false sets a place without flags apart from one whose flags are 0.
    auto it = Flags.find({layer, x, y});
    if (it == Flags.end()) return false;
    flags = it->second;
    return true;
  }
  int32_t AutotileKindAt(int layer, int32_t x, int32_t y) override {
    auto it = Autotiles.find({layer, x, y});
    return it == Autotiles.end() ? 0 : it->second;
  }
  // An entry's presence marks the place as blocked; the value stored with it isn't read.
  int IsPassable(int32_t x, int32_t y) override { return Blocked.count({x, y}) ? 0 : 1; }
  int IsHalfCellPassable(int32_t x, int32_t y) override { return IsPassable(x, y); }
  int IsCellFreeOfEvents(int32_t x, int32_t y) override { return Occupied.count({x, y}) ? 0 : 1; }
  int32_t QueryTile(int32_t code, int layer, int32_t, int32_t, bool) override {
    // Code and layer are part of the answer, so the expected number shows which ones the command
    // passed: code 1 on layer 0 with QueryAnswer 50 gives 60.
    return QueryAnswer < 0 ? -1 : QueryAnswer + code * 10 + layer;
  }
  int32_t CharacterProperty(CharacterAccess&, bool isEvent, int32_t property) override {
    // Events get 1000 added, so the result shows whether the command asked about an event or a
    // party member.
    return Properties.count(property) ? Properties[property] + (isEvent ? 1000 : 0) : 0;
  }
  int32_t MapEventUnderMouse() override { return 7; }
  int32_t PictureValue(int32_t picture, int32_t property) override {
    return picture * 100 + property;
  }
};

// Flag word of a 124: source, assignment kind, position query and the other bits.
int32_t Flags(int source, int assign = 0, int query = 0, int32_t bits = 0) {
  // The kind starts at bit 8, the source at bit 12 and the query at bit 16: Flags(2, 0, 4) is
  // 0x42000. Of the low bits the tests use 0x1 to limit the result, 0x10 for an indirect
  // destination and 0x20 for positions in half cells.
  return bits | (assign << 8) | (source << 12) | (query << 16);
}
constexpr int32_t kHalfCells = 0x20;

class VariableOperationPlusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The harness brings its own world, and this one replaces it for the test. TearDown puts the
    // harness's world back before either object is destroyed.
    SetInterpreterWorld(&world);
    harness.SizeNumericBank(0, 100);
    savedSettings16_ = TheBasicData.Settings16;
    savedBytes_ = TheBasicData.SettingsBytes;
    // This global remembers that the warning was shown. Left set by an earlier test, it would
    // suppress the one report that a later test expects.
    OffMapWarningShown = false;
  }
  void TearDown() override {
    SetInterpreterWorld(&harness.world);
    TheBasicData.Settings16 = savedSettings16_;
    TheBasicData.SettingsBytes = savedBytes_;
    TestPlayFlag = 0;
    OffMapWarningShown = false;
    TheEngineState = EngineState();
    TheInputState = InputState();
  }
  void SetDataVersion(int version) {
    // The vector is made just long enough for the version's index, since it may be shorter or
    // empty at this point.
    TheBasicData.Settings16.resize(BasicData::kSetting16DataVersion + 1);
    TheBasicData.Settings16[BasicData::kSetting16DataVersion] = static_cast<int16_t>(version);
  }
  // Runs one 124 into V0 and gives V0.
  int32_t Read(int32_t flags, int32_t a3, int32_t a4 = 0) {
    // Starting from 0 makes a command that writes nothing return 0 here, and gives the arithmetic
    // kinds a known left side.
    harness.SetVar(V0, 0);
    harness.Main().StartCommands(EventScript().Command(command_code::kVariableOperationPlus, {V0, flags, a3, a4}).AsRead(), -1, -1);
    harness.RunFrame();
    return harness.Var(V0);
  }

  MapWorld world;
  testsupport::InterpreterHarness harness;

 private:
  std::vector<int16_t> savedSettings16_;
  std::vector<int8_t> savedBytes_;
};

TEST_F(VariableOperationPlusTest, CharacterProperties) {
  testsupport::FakeCharacter& event = world.AddEventCharacter(5);
  // Positions may lie beyond the map's edge and are wrapped when read. In half cells -1 becomes
  // (-1 + 40) mod 40 = 39, while in whole cells the division comes first and gives 0.
  event.HalfX = -1;
  event.HalfY = 3;
  event.HeightValue = 12;
  event.DirectionValue = 8;
  // The leader's 41 wraps to half cell 41 mod 40 = 1, and to cell 20 mod 20 = 0.
  world.Party[0].HalfX = 41;
  world.Party[0].Shadows = {3};
  // With two members, -2 is the leader and -3 the one follower. -4 and below find nobody and give
  // -1.
  world.Party.resize(2);
  world.Party[1].HalfY = -2;
  // Properties that the command doesn't work out itself are passed to the world. Number 12 is
  // passed on for events only: the leader gets 0 although the table has a 3.
  world.Properties = {{6, 1}, {9, 2}, {12, 3}, {16, 4}, {22, 5}};
  struct Case {
    int32_t character, property, expected;
  } cases[] = {
      {5, 0, 0},      // (-1 / 2 + 20) mod 20
      {5, 1, 1},      {5, 2, 39}, {5, 3, 3},   {5, 4, 12},   {5, 5, 8},
      {5, 8, -1},     // an empty shadow list
      {-2, 8, 3},     {-2, 0, 0}, {-2, 2, 1},  {-3, 3, 28},
      {5, 10, 5},     {-2, 10, -2}, {-3, 10, -3},
      {5, 6, 1001},   {-2, 6, 1}, {5, 9, 1002}, {5, 12, 1003}, {-2, 12, 0}, {5, 16, 1004},
      {5, 22, 1005},  {5, 23, 0},
      {9, 0, -1},     // no such event
      {-4, 0, -1},    // no second follower
      {-8, 10, -1},   // beyond the party
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.character << " property " << c.property);
    EXPECT_EQ(Read(Flags(1), c.character, c.property), c.expected);
  }
  // -1 is the running event.
  harness.Main().StartCommands(EventScript().Command(command_code::kVariableOperationPlus, {V0, Flags(1), -1, 10}).AsRead(), 5, -1);
  harness.RunFrame();
  EXPECT_EQ(harness.Var(V0), 5);
}

TEST_F(VariableOperationPlusTest, AMapWithoutCellsGivesZeroPositions) {
  testsupport::FakeCharacter& event = world.AddEventCharacter(5);
  event.HalfX = 7;
  ChipSize = 16;
  // Wrapping divides by the map's size, so an empty map has to be caught first and gives 0.
  world.Width = world.Height = 0;
  for (int32_t property : {0, 1, 2, 3, 11}) EXPECT_EQ(Read(Flags(1), 5, property), 0);
  // With a width of 4 and no height, the horizontal position works again, 7 mod 8 = 7. The
  // vertical ones and the on-screen test still give 0.
  world.Width = 4;
  for (int32_t property : {1, 3, 11}) EXPECT_EQ(Read(Flags(1), 5, property), 0);
  EXPECT_EQ(Read(Flags(1), 5, 2), 7);
}

TEST_F(VariableOperationPlusTest, OnScreenTestUsesTheWrappedScreenPosition) {
  world.AddEventCharacter(5);
  world.Width = 40;  // 640 x 480 pixels, wider than the screen
  world.Height = 30;
  ChipSize = 16;
  Magnification = 1;
  ScreenWidth = 320;
  ScreenHeight = 240;
  struct Case {
    // A character counts as visible a little beyond the edges: on the left down to -15, on the
    // right below 320 + 16 = 336 and at the bottom below 240 + 2 * 16 = 272.
    int32_t x, y, expected;
  } cases[] = {{0, 0, 1}, {335, 0, 1}, {336, 0, 0}, {-15, 0, 1}, {-16, 0, 0}, {0, 271, 1},
               {0, 272, 0}, {500, 0, 0}, {650, 0, 1}};  // 650 wraps to 10
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    // Properties 6 and 7 are the screen position. The world adds 1000 for an event, so 1000 is
    // taken off here and the command sees exactly x and y.
    world.Properties = {{6, c.x - 1000}, {7, c.y - 1000}};
    EXPECT_EQ(Read(Flags(1), 5, 11), c.expected);
  }
}

TEST_F(VariableOperationPlusTest, AssignmentKindsIndirectionAndLimit) {
  harness.Main().StartCommands(EventScript()
                                   .Command(command_code::kVariableOperationPlus, {V1, Flags(3, 0), 26})  // 0 events: V1 = 0
                                   .Command(command_code::kVariableOperationPlus, {V1, Flags(3, 1), 15})  // += width 20
                                   .Command(command_code::kVariableOperationPlus, {V1, Flags(3, 4), 26})  // /= 0 leaves it
                                   .Command(command_code::kVariableOperationPlus, {V1, Flags(3, 3), 15})  // x= 20
                                   .Command(command_code::kVariableOperationPlus, {V1, Flags(3, 5), 16})  // mod= 15
                                   .Command(command_code::kVariableOperationPlus, {V1, Flags(3, 9), 15})  // stores nothing
                                   .AsRead(),
                               -1, -1);
  harness.RunFrame();
  // V1 goes 0, 20, 20, 400, 10 and stays at 10: dividing by zero and the unknown kind 9 both leave
  // it as it was.
  EXPECT_EQ(harness.Var(V1), 400 % 15);

  // An indirect destination below the variables names a normal variable.
  harness.SetVar(V0, 7);
  harness.Main().StartCommands(
      EventScript().Command(command_code::kVariableOperationPlus, {V0, Flags(3, 0, 0, 0x10), 15}).AsRead(), -1, -1);
  harness.RunFrame();
  EXPECT_EQ(harness.Var(V7), 20);
  EXPECT_EQ(harness.Var(V0), 7);

  TheInputState.MouseX = 5000000;
  // Bit 0x1 limits the stored value to 999999.
  EXPECT_EQ(Read(Flags(3, 0, 0, 0x1), 20), 999999);
  TheInputState.MouseX = -5000000;
  // Kind 8 stores the value without its sign. With bit 0x1 not set, no limit applies.
  EXPECT_EQ(Read(Flags(3, 8), 20), 5000000);
  EXPECT_EQ(Read(Flags(5), 20), 0);  // no such source: nothing written
}

TEST_F(VariableOperationPlusTest, PositionQueries) {
  SetDataVersion(100);
  // The keys are layer, half X and half Y, so cell (2, 3) is found at (4, 6). The version set
  // above makes the old tile numbering apply: 50 is answered as 34, 40 as 24, and 20 as -1.
  world.Tiles = {{{0, 4, 6}, 40}, {{1, 4, 6}, 50}, {{1, 5, 6}, 7}, {{0, 6, 6}, 20}};
  // The tag query for cell (2, 3) looks at the cell's lower row, half Y 7, and takes the higher of
  // the tags 6 and 2.
  world.Tags = {{{1, 4, 7}, 6}, {{1, 5, 7}, 2}, {{1, 5, 6}, 8}};
  world.Flags = {{{0, 4, 6}, 0x2D0u}};  // bits 4, 6, 7 and 9
  world.Blocked = {{{4, 6}, 1}, {{6, 5}, 1}};
  world.Occupied = {{{6, 6}, 1}};
  // Half cells 4 and 5 both belong to cell 2, so a whole-cell query meets both events while a
  // half-cell query meets just one.
  world.AddEventCharacter(3).HalfX = 5;
  world.AddEventCharacter(4).HalfX = 4;
  for (auto& [id, character] : world.EventCharacters) character.HalfY = 7;
  world.Events = {{3}, {4}};
  // An event being erased no longer counts as standing there, so half cell (5, 7) gives -1
  // although event 3 is on it.
  world.Events[0].BeingErased = true;
  struct Case {
    int query;
    int32_t x, y, bits, expected;
  } cases[] = {
      {0, 2, 3, 0, 100 + 4 * 10 + 6},  // the map's tag at the doubled position
      {0, 5, 6, kHalfCells, 8},        // old data: the top layer with a tile at the half cell
      {1, 2, 3, 0, 4},                 // the erased event 3 is skipped
      {1, 5, 7, kHalfCells, -1},
      {1, 4, 7, kHalfCells, 4},
      {2, 2, 3, 0, 1},  {2, 3, 3, 0, 0},   {2, 6, 5, kHalfCells, 1},
      {3, 3, 3, 0, 1},  {3, 4, 3, 0, 0},
      {4, 2, 3, 0, 34},                // layer 2 is the top layer with a tile
      {5, 2, 3, 0, 24},                // index 40 of an old game is tile number 24
      {6, 2, 3, 0, 34},
      {5, 3, 3, 0, -1},                // an autotile slot index
      {7, 2, 3, 0, 0},
      {9, 2, 3, 0, 6},                 // the right half has the lower tag: the left one
      {9, 5, 7, kHalfCells, 2},
      {17, 2, 3, 0, (3 << 3) | (2 << 1) | 1},
      {18, 2, 3, 0, -1},
      {11, 2, 3, 0, -1},               // no autotile
      {20, 2, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "query " << c.query << " at " << c.x << "," << c.y);
    harness.Main().StartCommands(
        EventScript().Command(command_code::kVariableOperationPlus, {V0, Flags(2, 0, c.query, c.bits), c.x, c.y}).AsRead(), -1, -1);
    harness.RunFrame();
    EXPECT_EQ(harness.Var(V0), c.expected);
  }

  world.Autotiles = {{{0, 4, 6}, 3}, {{2, 4, 6}, 40}};
  world.QueryAnswer = 50;
  EXPECT_EQ(Read(Flags(2, 0, 12), 2, 3), 50 + 10 + 0);  // layer 3's kind is no autotile
  // Code 5 on layer 0 gives 50 + 50 = 100, which is then converted like other tile numbers of old
  // data, to 84.
  EXPECT_EQ(Read(Flags(2, 0, 16), 2, 3), ConvertTileNumber(50 + 50, -1));
  EXPECT_TRUE(world.Reports.empty());
}

TEST_F(VariableOperationPlusTest, OffMapWarningIsShownOnceInTestPlay) {
  TestPlayFlag = 1;
  // The warning starts with version 230, so the same kind of position stays silent at 229.
  SetDataVersion(229);
  Read(Flags(2, 0, 2), 20, 0);
  EXPECT_TRUE(world.Reports.empty());
  SetDataVersion(230);
  // The last cell (19, 14) and the last half cell (39, 29) still lie on the map and must not use
  // up the single warning.
  Read(Flags(2, 0, 2), 19, 14);
  Read(Flags(2, 0, 2, kHalfCells), 39, 29);
  EXPECT_TRUE(world.Reports.empty());
  // Two positions off the map in one script lead to one report. The third command shows that the
  // script isn't stopped.
  harness.Main().StartCommands(EventScript()
                                   .Command(command_code::kVariableOperationPlus, {V0, Flags(2, 0, 2, kHalfCells), 40, -1})
                                   .Command(command_code::kVariableOperationPlus, {V1, Flags(2, 0, 2), -1, 0})
                                   .Command(command_code::kVariableOperationPlus, {V7, Flags(3), 15})
                                   .AsRead(),
                               -1, -1);
  harness.RunFrame();
  ASSERT_EQ(world.Reports.size(), 1u);
  EXPECT_EQ(world.Reports[0].line1,
            "【変数操作+】ﾃｽﾄﾌﾟﾚｲ専用ｴﾗｰ：指定した「位置」は画面外です (動作は可、このｴﾗｰは1度だけ表示されます)");
  // The limit is given in half cells, 2 * 20 and 2 * 15, to match the position that was asked for.
  EXPECT_EQ(world.Reports[0].line2, "指定した位置 X 40 Y -1  （マップ限界 X 40  Y 30）");
  EXPECT_EQ(world.Reports[0].line3.rfind("処理地点:【", 0), 0u);
  EXPECT_EQ(harness.Var(V7), 20);  // the command went on
}

TEST_F(VariableOperationPlusTest, OtherItemsAndPictures) {
  TheBasicData.SettingsBytes.assign(BasicData::kSettingsByteCount, 0);
  // Item 7 reads 2 for the left button, which was just pressed. Item 8 reads 1 for the right
  // button, which is held but not newly pressed, and item 9 reads 0.
  TheInputState.MouseLeftPressed = 1;
  TheInputState.MouseLeftHeld = 1;
  TheInputState.MouseRightHeld = 1;
  TheInputState.MouseWheel = -3;
  TheInputState.MouseMoveY = 4;
  TheInputState.MouseY = 77;
  world.Events = {{1}, {2}, {3}};
  struct Case {
    int32_t item, expected;
  } cases[] = {{0, 1},  {1, -1}, {2, -1}, {3, 0},  {5, 0},  {7, 2},  {8, 1},  {9, 0},
               {10, -3}, {12, 4}, {13, 7}, {14, -1}, {15, 20}, {16, 15}, {17, -1}, {18, -1},
               {19, 0}, {21, 77}, {24, 1}, {25, 4},  {26, 3}, {27, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(Read(Flags(3), c.item), c.expected);
  }
  EXPECT_GT(Read(Flags(3), 22), 0);  // this process uses some memory
  EXPECT_GT(Read(Flags(3), 23), 0);

  // A pending transfer holds the frame loop, so the handler is called directly.
  TheEngineState.TransferPending = 1;
  // While a transfer is pending, item 0 gives the map being entered, 9, where the table above gave
  // 1.
  TheEngineState.TransferMap = 9;
  harness.Main().StartCommands(EventScript().Command(command_code::kVariableOperationPlus, {V0, Flags(3), 0}).AsRead(), -1, -1);
  // The handler reads its arguments from the command at Line. The execution loop would normally
  // have set that.
  harness.Main().Line = 0;
  harness.Main().CmdVariableOperationPlus();
  EXPECT_EQ(harness.Var(V0), 9);
  // Cleared at once, because the reads that follow need the frame loop to run their commands.
  TheEngineState.TransferPending = 0;

  TheBasicData.SettingsBytes[BasicData::kByteCharacterSet] = 103;
  EXPECT_EQ(Read(Flags(3), 24), 5);
  TheBasicData.SettingsBytes[BasicData::kByteCharacterSet] = 11;  // beyond the table
  EXPECT_EQ(Read(Flags(3), 24), 0);

  harness.SetVar(V1, 6);
  // The first argument is a variable here, not a plain number: V1 holds 6, so the world is asked
  // for property 3 of picture 6 and answers 603.
  EXPECT_EQ(Read(Flags(4), V1, 3), 603);
}

TEST_F(VariableOperationPlusTest, WhatTheMainInterpreterRuns) {
  harness.SetCommonEvents({{}, {}, EventScript().Wait(5).AsRead()});
  EventInterpreter& main = TheMainInterpreter;
  main.StartCommands(EventScript().Comment("a").Wait(5).AsRead(), 8, -1);
  // Places the main interpreter on its Wait by hand, so the expected line is known without running
  // a frame.
  main.Line = 1;
  // A second interpreter does the reading. Were the main one to run the command itself, its own
  // script would replace the one being observed.
  EventInterpreter observer;
  observer.Begin(false);
  observer.StartCommands(EventScript()
                             .Command(command_code::kVariableOperationPlus, {V0, Flags(3), 18})
                             .Command(command_code::kVariableOperationPlus, {V1, Flags(3), 19})
                             .AsRead(),
                         -1, -1);
  // Executed directly rather than through a frame, so the main interpreter doesn't advance in the
  // meantime.
  observer.ExecuteCommands();
  EXPECT_EQ(harness.Var(V0), 8);
  EXPECT_EQ(harness.Var(V1), 1);

  EventInterpreter* child = main.StartChildCommonEvent(2);
  ASSERT_NE(child, nullptr);
  // With a child running, the child is what gets reported: 500000 plus its common event number 2,
  // and its line instead of the parent's.
  child->Line = 0;
  // Starting its own commands again takes the observer back to the first line, since it has
  // already run to the end.
  observer.StartCommands(observer.OwnCommands, -1, -1);
  observer.ExecuteCommands();
  EXPECT_EQ(harness.Var(V0), 500002);
  EXPECT_EQ(harness.Var(V1), 0);
}

TEST(TileNumbers, ConvertBothWaysInOldGames) {
  // This test has no fixture, so it saves and restores the global settings itself.
  std::vector<int16_t> saved = TheBasicData.Settings16;
  TheBasicData.Settings16.assign(BasicData::kSetting16Count, 0);
  TheBasicData.Settings16[BasicData::kSetting16DataVersion] = 200;
  struct Case {
    // Going up adds 16 to numbers from 16 on. Going down takes 16 off from 32 on, and 16 to 31
    // have no counterpart and give -1. Numbers below 16 stay the same, as does any of these with
    // direction 0.
    int32_t n, up, down;
  } cases[] = {{3, 3, 3}, {16, 32, -1}, {31, 47, -1}, {32, 48, 16}};
  for (const Case& c : cases) {
    EXPECT_EQ(ConvertTileNumber(c.n, 1), c.up);
    EXPECT_EQ(ConvertTileNumber(c.n, -1), c.down);
    EXPECT_EQ(ConvertTileNumber(c.n, 0), c.n);
  }
  int savedUtf8 = TheBasicData.Utf8Flag;
  TheBasicData.Utf8Flag = 1;
  TheBasicData.Settings16[BasicData::kSetting16DataVersion] = 230;
  // With UTF-8 data of version 230 no conversion takes place; the old rule would have given 24.
  EXPECT_EQ(ConvertTileNumber(40, -1), 40);
  TheBasicData.Utf8Flag = savedUtf8;
  TheBasicData.Settings16 = saved;
}

}  // namespace

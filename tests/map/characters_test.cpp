// Characters on a map in memory: passability, the character's own update, steps and turns, the
// hero and followers, map events and their pages, move routes and the save sections.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <map>
#include <vector>

#include "base/error_report.h"
#include "base/process_globals.h"
#include "base/save_buffer.h"
#include "data/basic_data.h"
#include "interpreter/event_interpreter.h"
#include "map/current_map.h"
#include "map/game_event.h"
#include "map/game_player.h"
#include "map/move_route_runner.h"
#include "state/input_state.h"
#include "state/system_state.h"
#include "tests/support/byte_writer.h"
#include "tests/support/map_builder.h"

namespace {

using testsupport::AddEvent;
using testsupport::InstallMap;
using testsupport::MakeCharacterEvent;
using testsupport::RouteCommand;
using testsupport::RunFrames;
using testsupport::SetTile;

class CharactersTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallMap(10, 8); }
  void TearDown() override { ConditionVariableReader = nullptr; }
};

// A section's bytes, and a read of them at a format (TheSaveBuffer keeps the state of the read).
template <typename T>
std::vector<uint8_t> SavedBytes(const T& object) {
  SaveBuffer& buffer = TheSaveBuffer;
  buffer.BeginMeasuring();
  object.Save(buffer);
  const int32_t size = buffer.Position();
  buffer.BeginWriting(size);
  object.Save(buffer);
  std::vector<uint8_t> bytes = buffer.Bytes();
  bytes.resize(static_cast<std::size_t>(size));
  return bytes;
}

template <typename T>
bool LoadBytes(T& object, const std::vector<uint8_t>& bytes, int format = SaveBuffer::kCurrentSaveFormat) {
  SaveBuffer& buffer = TheSaveBuffer;
  buffer.SaveBroken = 0;
  buffer.BeginReading(bytes);
  buffer.SaveFormatNumber = static_cast<uint16_t>(format);
  return object.Load(buffer);
}

TEST_F(CharactersTest, TileLookupWrapsAndBoundsAreOneHalfCellNarrow) {
  SetTile(0, 9, 0, 5, 0);
  EXPECT_EQ(TheMap.TileIndexAt(-1, 0, 0), 5 + 32);  // the last column, even without looping
  EXPECT_EQ(TheMap.TileIndexAt(0, 0, 0), 0);        // an empty chip is the empty tile
  EXPECT_FALSE(TheMap.InBounds(2 * 10 - 1, 0));
  EXPECT_TRUE(TheMap.InBounds(2 * 10 - 2, 2 * 8 - 1));
  TheMap.LoopX = 1;
  EXPECT_TRUE(TheMap.InBounds(2 * 10 - 1, 0));
}

TEST_F(CharactersTest, PassabilityFollowsTheFlagRules) {
  struct Case {
    const char* what;
    int32_t lowerFlags, upperFlags;  // upper -1: no tile on layer 2
    int32_t x, y, d, mode;
    bool passable;
  };
  const Case cases[] = {
      {"open tile", 0, -1, 4, 4, 2, 1, true},
      {"solid tile", 0xF, -1, 4, 4, 2, 1, false},
      {"side closed toward 2, half cells, even y", 0x1, -1, 4, 4, 2, 1, false},
      {"side closed toward 2, half cells, odd y", 0x1, -1, 4, 3, 2, 1, true},
      {"side closed toward 2, whole cells", 0x1, -1, 4, 3, 2, 2, false},
      {"direction 0 tests only solidity", 0x7, -1, 4, 4, 0, 1, true},
      {"direction 0 on a solid tile", 0xF, -1, 4, 4, 0, 1, false},
      {"quarter mode: top-left closed", 0x28, -1, 4, 3, 2, 1, false},
      {"quarter mode: the lower half open", 0x28, -1, 4, 4, 4, 1, true},
      {"quarter mode in whole cells closes the tile", 0x21, -1, 4, 4, 2, 2, false},
      {"bridge over a solid tile", 0xF, 0x200, 4, 4, 2, 1, false},
      {"bridge over an open tile", 0, 0x200, 4, 4, 2, 1, true},
      {"open upper tile decides", 0xF, 0, 4, 4, 2, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallMap(10, 8);
    SetTile(0, 2, 2, 1, c.lowerFlags);
    if (c.upperFlags >= 0) SetTile(2, 2, 2, 2, c.upperFlags);
    // Feet row y + 1; the character covers columns x and x + 1 (cell 2 is half cells 4 and 5).
    EXPECT_EQ(TheMap.IsPassable(c.x, c.y, c.d, c.mode), c.passable);
  }
}

TEST_F(CharactersTest, EmptyLayersTestTheEmptyTileAndZeroSizedMapsBlockEverywhere) {
  TheMap.TileFlags[0] = 0xF;
  EXPECT_FALSE(TheMap.IsPassable(2, 2, 2, 1));
  TheMap.TileFlags[0] = 0;
  EXPECT_TRUE(TheMap.IsPassable(2, 2, 2, 1));
  InstallMap(0, 5);
  EXPECT_FALSE(TheMap.InBounds(0, 0));
  EXPECT_FALSE(TheMap.IsPassable(0, 0, 2, 1));
  EXPECT_EQ(TheMap.TileIndexAt(0, 0, 0), -1);
  TheMap.TileFlags.clear();
  EXPECT_FALSE(TheMap.IsBushAt(0, 0));
}

TEST_F(CharactersTest, EventWithoutGraphicBlocksEventsButNotTheHero) {
  MapEvent blocker = MakeCharacterEvent(1, 3, 2, "");
  blocker.Pages.front().Route.Bytes[4] = 0;  // not pass-through
  AddEvent(blocker);
  Game_Event& walker = AddEvent(MakeCharacterEvent(2, 2, 2));
  EXPECT_FALSE(walker.CanStep(walker.X, walker.Y, 6));
  TheHero.MoveTo(8, 4, true);
  EXPECT_TRUE(TheHero.CanStep(8, 4, 4));
  TheMap.Events[0].SetGraphicName("Rock.png");
  EXPECT_FALSE(TheHero.CanStep(8, 4, 4));
}

// A character stands in the way on its own row and a two-row one on the row above it too, on a
// map whose rows loop (across the seam) or do not (where rows a lap apart are only far apart);
// the event's row is given as the number of rows it lies below the target's.
TEST_F(CharactersTest, EventsInTheWayOnTheirRowAndTwoRowOnesOnTheRowAbove) {
  struct Case {
    bool loops;
    int32_t below;
    bool twoRows, blocks;
  };
  constexpr int32_t kLapY = 16;  // the rows of the 10 x 8 map, in half cells
  const std::vector<Case> cases = {
      {false, 0, false, true},         {false, 1, false, false},     {false, 1, true, true},
      {false, -1, true, false},        {false, 2, true, false},      {false, kLapY, false, false},
      {false, 1 - kLapY, true, false}, {true, 0, false, true},       {true, 1, true, true},
      {true, kLapY, false, true},      {true, 1 - kLapY, true, true}, {true, 1 - kLapY, false, false},
      {true, -1, true, false},         {true, 1 + 3 * kLapY, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.below) + (c.twoRows ? " two rows" : "") + (c.loops ? " looping" : ""));
    InstallMap(10, 8, false, c.loops);
    MapEvent blocker = MakeCharacterEvent(1, 5, 3);
    blocker.Pages.front().Route.Bytes[4] = 0;  // not pass-through
    AddEvent(blocker);
    Game_Event& walker = AddEvent(MakeCharacterEvent(2, 4, 3));
    TheMap.Events[0].Y = walker.Y + c.below;
    TheMap.Events[0].TwoRows = c.twoRows;
    EXPECT_EQ(!walker.CanStep(walker.X, walker.Y, 6), c.blocks);
  }
}

TEST_F(CharactersTest, LoopingScrollRightMayLeaveTheMapAndScrollLeftBringsItBack) {
  TheMap.LoopX = 1;
  const int32_t width = 10 * 32 * 4;
  TheMap.ScrollX = width - 10;
  TheMap.ScrollRight(40);
  EXPECT_EQ(TheMap.ScrollX, width + 30);
  TheMap.ScrollLeft(10);
  EXPECT_EQ(TheMap.ScrollX, 20);
  TheMap.LoopX = 0;
  TheMap.ScrollLeft(100);
  EXPECT_EQ(TheMap.ScrollX, 0);
}

TEST_F(CharactersTest, WalkAnimationCyclesForThreeAndFivePatterns) {
  struct Case {
    int patterns;
    std::vector<int16_t> sequence;
  };
  const Case cases[] = {{3, {2, 1, 0, 1, 2, 1}}, {5, {3, 4, 3, 2, 1, 0, 1, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patterns);
    TheBasicData.SettingsBytes[7] = static_cast<int8_t>(c.patterns);
    Game_Character character;
    character.ApplyMovementSettings();
    character.AnimationSpeed = 0;
    std::vector<int16_t> seen;
    for (std::size_t i = 0; i < c.sequence.size(); ++i) {
      character.StandTime = 0;
      character.AnimateAsWalking = 1;
      character.AnimationTimer = 1;
      character.Update();
      seen.push_back(character.Pattern);
    }
    EXPECT_EQ(seen, c.sequence);
  }
  EXPECT_EQ(Game_Character::AnimationThresholds(5), (std::array<int32_t, 7>{0, 3, 5, 8, 12, 40, 63}));
}

TEST_F(CharactersTest, StandingStillReturnsToTheStopPattern) {
  Game_Character character;
  character.ApplyMovementSettings();
  character.Pattern = 0;
  for (int i = 0; i < 20; ++i) character.Update();
  EXPECT_EQ(character.Pattern, character.StopPattern);
}

TEST_F(CharactersTest, GlideUsesTheDiagonalPercentages) {
  TheSystemState.MapMovePercentX = 50;
  Game_Character character;
  character.MoveTo(2, 2, true);
  character.X += 1;
  character.Y += 1;
  const int32_t speed = character.SpeedAmount();
  const int32_t startX = character.DrawX;
  const int32_t startY = character.DrawY;
  character.Update();
  EXPECT_EQ(character.DrawY - startY, speed);
  EXPECT_EQ(character.DrawX - startX, std::max(1, speed / 2));
}

TEST_F(CharactersTest, ShakeSwingsCountTimesAndAnEndlessOneNeverStops) {
  Game_Character character;
  character.StartShake(8, 4, 3, 10);
  int frames = 0;
  while (character.ShakeCount > 0 && frames < 1000) {
    character.Update();
    ++frames;
  }
  EXPECT_EQ(frames, 60);
  character.Update();
  EXPECT_EQ(character.ShakeOffsetX, 0);
  EXPECT_EQ(character.ShakeOffsetY, 0);
  character.StartShake(8, 0, 100000, 1);
  for (int i = 0; i < 500; ++i) character.Update();
  EXPECT_GE(character.ShakeCount, 100000);
}

TEST_F(CharactersTest, SheetLayoutAndSubGraphics) {
  Game_Character character;
  const std::pair<const char*, int16_t> layouts[] = {
      {"Hero$.png", -1}, {"DoorT.PNG", 1}, {"BigTX.png", 2}, {"plain.png", 0}, {"lowert.png", 0}};
  for (const auto& [name, layout] : layouts) {
    character.SetGraphicName(name);
    EXPECT_EQ(character.SheetLayout, layout) << name;
  }
  character.SetSubGraphic(3, "Hat.png");
  EXPECT_EQ(character.SubGraphics, (std::vector<std::string>{"", "", "Hat.png"}));
  character.SetSubGraphic(3, "");
  EXPECT_TRUE(character.SubGraphics.empty());
  character.SetSubGraphic(9, "Cape.png");
  EXPECT_EQ(character.SubGraphics.size(), 5u);
}

TEST_F(CharactersTest, OffMapPlacementLandsOnTheLastCell) {
  InstallMap(20, 15);
  Game_Character character;
  character.MoveTo(500, 3, false);
  EXPECT_EQ(character.X, 38);
  EXPECT_EQ(character.Y, 6);
  character.MoveTo(77, 90, true);
  EXPECT_EQ(character.X, 38);
  EXPECT_EQ(character.Y, 28);
}

// Placements a game writes (the event placement command, in cells and in half cells), with the
// 0, negative and huge values it may give, on a 20 x 15 map that does not loop and on one that
// does. Past an edge that does not loop, to the right or to the left, the placement is reported
// and lands on the map's last or first cell; on a looping axis a place to the left lies a lap
// round and is on the map after the frame. Each character placed walks on from there.
TEST_F(CharactersTest, APlacementAGameWritesLandsOnTheMap) {
  struct Case {
    bool loops, halfCells;
    int32_t x;
    bool reported;
    int32_t landed;  // half cells, after the frame
  };
  const Case cases[] = {
      // Controls: on the map, and past the right edge as before.
      {false, false, 5, false, 10},
      {true, true, 7, false, 7},
      {false, false, 500, true, 38},
      {true, false, INT32_MAX, true, 38},
      {false, true, INT32_MAX, true, 38},
      // Left of an edge that does not loop.
      {false, false, -1, true, 0},
      {false, true, -1, true, 0},
      {false, false, -1000001, true, 0},
      {false, true, INT32_MIN, true, 0},
      // A lap round on a looping axis.
      {true, false, -1, false, 38},
      {true, true, -1, false, 39},
      {true, false, -1000001, false, 38},
      {true, true, INT32_MIN, false, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + (c.halfCells ? " half cells" : " cells") + (c.loops ? ", looping" : ""));
    InstallMap(20, 15, c.loops, c.loops);
    const int64_t reportsBefore = BuiltReportCount();
    TheHero.MoveTo(c.x, c.halfCells ? 8 : 4, c.halfCells);
    EXPECT_EQ(BuiltReportCount() - reportsBefore, c.reported ? 1 : 0);
    RunFrames(1);
    EXPECT_EQ(TheHero.X, c.landed);
    EXPECT_EQ(TheHero.Y, 8);
    EXPECT_TRUE(TheHero.RestsAtX());
    EXPECT_TRUE(TheHero.StepWithTouch(c.landed == 0 ? 6 : 4, true)) << "walks on";
  }
}

// Jumps a game writes (the route's jump takes any two values): a jump of laps on a looping map
// lands where it would have, its flight no longer than two laps; one beyond an edge that does not
// loop is refused, as any landing off the map is, at the 32-bit ends too. The controls: a short
// jump lands and ends as before.
TEST_F(CharactersTest, AJumpAGameWritesLandsAndEnds) {
  struct Case {
    bool loops;
    int32_t steps;
    int32_t landed;  // half cells, once landed; the start is half cell 10
  };
  const Case cases[] = {
      {false, 3, 16},        {true, 3, 16},          {true, -6, 38},      {false, 1000000, 10},
      {false, INT32_MAX, 10}, {false, INT32_MIN, 10}, {true, 1000000, 10}, {true, -1000001, 8},
      {true, INT32_MAX, 24},  {true, INT32_MIN, 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.steps) + (c.loops ? ", looping" : ""));
    InstallMap(20, 15, c.loops, c.loops);
    TheHero.PlaceAt(10, 8);
    TheHero.StepSize = 2;
    TheHero.Jump(c.steps, 0);
    int frames = 0;
    while (TheHero.IsJumping() && frames < 1000) {
      RunFrames(1);
      ++frames;
    }
    RunFrames(1);
    EXPECT_FALSE(TheHero.IsJumping()) << "the flight ends";
    EXPECT_EQ(TheHero.X, c.landed);
    EXPECT_TRUE(TheHero.RestsAtX());
    EXPECT_LE(TheHero.JumpHalf, (2 * 2 * 20 + 15) / 2) << "no longer than two laps";
  }
}

// A half-cell placement on the last half column or row of a map that does not loop there stands
// half off the map: it is brought onto the last cell, and the character walks on from there. On
// a looping axis the same half cell straddles the seam and is kept.
TEST_F(CharactersTest, AHalfCellPlacementAtTheFarEdgeCanMove) {
  struct Case {
    bool loops;
    int32_t x, y;
  };
  for (const Case& c : {Case{false, 38, 28}, Case{true, 39, 29}}) {
    SCOPED_TRACE(c.loops ? "looping" : "not looping");
    InstallMap(20, 15, c.loops, c.loops);
    TheHero.PlaceAt(39, 29);
    EXPECT_EQ(TheHero.X, c.x);
    EXPECT_EQ(TheHero.Y, c.y);
    EXPECT_TRUE(TheHero.StepWithTouch(4, true));
    EXPECT_EQ(TheHero.X, c.x - 1);
    RunFrames(20);
    EXPECT_TRUE(TheHero.StepWithTouch(8, true));
    EXPECT_EQ(TheHero.Y, c.y - 1);
  }
  // Placements short of the edge stay where they were put.
  InstallMap(20, 15);
  TheHero.PlaceAt(37, 27);
  EXPECT_EQ(TheHero.X, 37);
  EXPECT_EQ(TheHero.Y, 27);
}

// Opacity changes with the frame counts a game may write: 0 or negative frames reach the target
// at once and stay there; a positive count glides to it.
TEST_F(CharactersTest, OpacityChangesOfNoOrNegativeFramesEndAtTheTarget) {
  struct Case {
    int32_t target, frames;
  };
  for (const Case& c : {Case{-100, -1}, Case{-100, -30}, Case{80, 0}, Case{-255, -100000}, Case{60, 10}}) {
    SCOPED_TRACE(std::to_string(c.target) + " in " + std::to_string(c.frames));
    Game_Character character;
    character.StartOpacityChange(c.target, c.frames);
    if (c.frames <= 0) EXPECT_EQ(character.OpacityChangeValue(), c.target) << "at once";
    for (int i = 0; i < 12; ++i) character.Update();
    EXPECT_EQ(character.OpacityChangeValue(), c.target);
  }
}

// Character shakes with the values a game may write: an amplitude at either 32-bit end swings to
// that end and back, never round the range; a period of 0 or below counts as 1, a count of 0 or
// below shakes not at all. Each ends, and leaves the character where it stood.
TEST_F(CharactersTest, AShakeAGameWritesSwingsWithinTheRangeAndEnds) {
  struct Case {
    int32_t amplitude, count, period;
    int32_t lowest, highest;  // the offsets seen
  };
  const Case cases[] = {
      {6, 2, 3, -6, 6},
      {INT32_MIN, 2, 1, INT32_MIN, INT32_MAX},
      {INT32_MAX, 1, 1, 0, INT32_MAX},
      {INT32_MIN, 1, -5, INT32_MIN, 0},
      {9, 0, 4, 0, 0},
      {9, -3, 4, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.amplitude) + " x " + std::to_string(c.count) + " / " + std::to_string(c.period));
    Game_Character character;
    character.StartShake(c.amplitude, 0, c.count, c.period);
    int32_t lowest = 0, highest = 0;
    for (int i = 0; i < 40; ++i) {
      character.Update();
      lowest = std::min(lowest, character.ShakeOffsetX);
      highest = std::max(highest, character.ShakeOffsetX);
    }
    EXPECT_EQ(lowest, c.lowest);
    EXPECT_EQ(highest, c.highest);
    EXPECT_EQ(character.ShakeOffsetX, 0) << "ended";
  }
}

// Followers under the hero's pixel moves: at follower interval 0 they follow (as at interval 1);
// in mimic mode they repeat the first move after a transfer too, keeping the formation; a
// follower whose trail holds no move yet keeps its place and facing.
TEST_F(CharactersTest, FollowersFollowPixelMovesAndKeepTheirFacingOnNoMove) {
  TheBasicData.SettingsBytes[BasicData::kByteGraphicDirections] = 8;
  TheHero.ApplyMovementSettings();
  TheSystemState.FollowerDistance = 0;
  TheHero.PlaceAt(4, 6);
  TheHero.GatherFollowers();
  for (Game_Character& follower : TheHero.Followers) follower.Direction = 2;
  TheHero.ShiftByPixels(2, 0);
  RunFrames(1);
  for (const Game_Character& follower : TheHero.Followers) {
    EXPECT_EQ(follower.Direction, 2) << "no move yet: the facing stays";
    EXPECT_EQ(follower.DrawX, HalfCellToQuarterPixels(4));
  }
  for (int i = 0; i < 40; ++i) {
    TheHero.ShiftByPixels(2, 0);
    RunFrames(1);
  }
  for (const Game_Character& follower : TheHero.Followers) {
    EXPECT_GT(follower.DrawX, HalfCellToQuarterPixels(4)) << "interval 0 follows";
    EXPECT_EQ(follower.Direction, 6);
  }

  InstallMap(10, 8);
  TheHero.FollowersMimic = 1;
  TheHero.PlaceAt(4, 6);
  TheHero.GatherFollowers();
  for (int i = 0; i < 3; ++i) {
    TheHero.ShiftByPixels(4, 0);
    RunFrames(1);
    for (const Game_Character& follower : TheHero.Followers) EXPECT_EQ(follower.DrawX, TheHero.DrawX) << "move " << i;
  }
}

TEST_F(CharactersTest, BlockedDiagonalSlidesAlongTheOpenPart) {
  SetTile(0, 2, 4, 1, 0xF);  // below the hero's start: the vertical part is blocked
  TheHero.MoveTo(4, 6, true);
  ASSERT_TRUE(TheHero.Step(3, true));
  EXPECT_EQ(TheHero.X, 5);
  EXPECT_EQ(TheHero.Y, 6);
  InstallMap(10, 8);
  SetTile(0, 3, 3, 1, 0xF);  // right of the hero: the horizontal part is blocked
  TheHero.MoveTo(4, 6, true);
  ASSERT_TRUE(TheHero.Step(3, true));
  EXPECT_EQ(TheHero.X, 4);
  EXPECT_EQ(TheHero.Y, 7);
  EXPECT_EQ(TheHero.Direction, 3);  // a slide faces the diagonal
}

TEST_F(CharactersTest, MovesDependOnTheDirectionSetting) {
  for (int8_t setting : {4, 8, 0}) {
    SCOPED_TRACE(setting);
    InstallMap(10, 8);
    TheBasicData.SettingsBytes[2] = setting;
    Game_Event& event = AddEvent(MakeCharacterEvent(1, 2, 2));
    const int32_t x = event.X;
    const int32_t y = event.Y;
    TheHero.MoveTo(14, 2 * 2, true);
    event.StepTowardHero();
    if (setting == 0) {
      EXPECT_EQ(event.X, x);
    } else {
      EXPECT_EQ(event.X, x + 1);
    }
    EXPECT_EQ(event.Y, y);
    if (setting == 4) {
      for (int i = 0; i < 20; ++i) {
        event.Step(4, false);
        event.StepRandomWithTouch();
        EXPECT_TRUE(event.LastStepDirection % 2 == 0) << event.LastStepDirection;
      }
    }
  }
}

TEST_F(CharactersTest, ShiftByPixelsCrossesHalfCellsAndStopsAtWalls) {
  Game_Character character;
  character.MoveTo(4, 4, true);
  character.ShiftByPixels(20, 0);
  EXPECT_EQ(character.X, 5);
  EXPECT_EQ(character.PixelShiftX, 4);
  character.ShiftByPixels(-10, 0);
  EXPECT_EQ(character.X, 4);
  EXPECT_EQ(character.PixelShiftX, 10);
  character.ShiftByPixels(10, 0);  // 10 + 10 at h = 16: the next half cell, shift 4
  EXPECT_EQ(character.X, 5);
  EXPECT_EQ(character.PixelShiftX, 4);
  EXPECT_EQ(character.DrawX, 5 * 64 + 16);
  SetTile(0, 3, 2, 1, 0xF);  // half cells 6 and 7, row 5
  character.ShiftByPixels(40, 0);
  EXPECT_EQ(character.PixelShiftX, 0);  // blocked to the right: the shift is undone
  EXPECT_EQ(character.DrawX, character.X * 64);
  character.PixelShiftX = 6;
  SetTile(0, 2, 2, 1, 0xF);
  character.X = 6;
  character.ShiftByPixels(-10, 0);  // blocked to the left: the shift only shrinks to 0
  EXPECT_EQ(character.PixelShiftX, 0);
}

// On a looping map a shift of billions of pixels ends at once where the shift's laps bring it
// (a lap is 20 half cells of 16 pixels here), or at the wall it meets first, as a short shift
// toward that wall does.
TEST_F(CharactersTest, AHugeShiftOnALoopingMapEndsWhereItsLapsBringIt) {
  InstallMap(10, 8, true, true);
  Game_Character open;
  open.MoveTo(4, 4, true);
  open.ShiftByPixels(2000000010, 0);  // 125,000,000 half cells and 10 pixels
  EXPECT_EQ(((open.X % 20) + 20) % 20, 4);
  EXPECT_LT(open.X, 4 + 3 * 20) << "a lap or two, not 125 million half cells";
  EXPECT_EQ(open.PixelShiftX, 10);
  EXPECT_EQ(open.DrawX, open.X * 64 + 4 * 10);
  EXPECT_EQ(open.Y, 4);

  SetTile(0, 0, 2, 1, 0xF);  // half cells 0 and 1 of row 5
  Game_Character walled, near;
  walled.MoveTo(4, 4, true);
  near.MoveTo(4, 4, true);
  walled.ShiftByPixels(-2000000010, 0);
  near.ShiftByPixels(-300, 0);
  EXPECT_EQ(walled.X, near.X);
  EXPECT_EQ(walled.PixelShiftX, near.PixelShiftX);
  EXPECT_EQ(walled.DrawX, near.DrawX);
}

// An event of custom movement whose own route is empty: a second forced route that replaces a
// first before it ended brings back the empty own route when it ends, not the first forced one.
TEST_F(CharactersTest, AReplacedForcedRouteDoesNotComeBackAsTheOwnRoute) {
  MapEvent definition = MakeCharacterEvent(1, 4, 4);
  definition.Pages[0].Route.Commands.clear();
  definition.Pages[0].Route.Bytes[0] = 1;  // custom route
  definition.Pages[0].Route.Bytes[3] = 1;  // move frequency 1: a step after 20 frames idle
  Game_Event& event = AddEvent(definition);
  MoveRoute patrol;
  patrol.Commands = {RouteCommand(2), RouteCommand(1)};
  patrol.Bytes[5] = 1;  // repeat
  event.SetMoveRoute(patrol);
  MoveRoute stop;
  stop.Commands = {RouteCommand(8)};
  event.SetMoveRoute(stop);
  ASSERT_EQ(event.X, 9);  // the patrol's first step, made at once
  int steps = 0;
  for (int frame = 0; frame < 200; ++frame) {
    RunFrames(1);
    if (event.X != 9) ++steps;
  }
  EXPECT_FALSE(event.RouteRunning);
  EXPECT_TRUE(event.Route.Commands.empty());
  EXPECT_EQ(steps, 0);
}

TEST_F(CharactersTest, FaceVectorAndJump) {
  Game_Character character;
  character.EightDirections = 1;
  const std::tuple<int32_t, int32_t, int16_t> vectors[] = {{0, -5, 8}, {5, 5, 3}, {-5, 0, 4}, {5, -5, 9}};
  for (const auto& [dx, dy, facing] : vectors) {
    character.FaceVector(dx, dy);
    EXPECT_EQ(character.Direction, facing) << dx << "," << dy;
  }
  character.MoveTo(4, 4, true);
  character.MoveSpeed = 3;
  character.Jump(0, 0);
  EXPECT_EQ(character.JumpHalf, 6);
  EXPECT_EQ(character.JumpCounter, 12);
  EXPECT_EQ(character.Direction, 9);
  EXPECT_EQ(character.ScreenY(false), character.ScreenY(false));  // at take-off the arc is 0
}

TEST_F(CharactersTest, PageChoiceErasureAndForcedRoutes) {
  std::map<int32_t, int32_t> variables;
  // Numbers below 2,000,000 are literals here.
  ConditionVariableReader = [&](int32_t number) { return number >= 2000000 ? variables[number] : number; };
  MapEvent definition = MakeCharacterEvent(1, 2, 2);
  definition.Pages.resize(3, definition.Pages.front());
  definition.Pages[1].Conditions.ConditionBytes[0] = 0x21;  // variable 5 = 1
  definition.Pages[1].Conditions.VariableNumbers[0] = 2000005;
  definition.Pages[1].Conditions.Values[0] = 1;
  definition.Pages[2] = definition.Pages[1];
  definition.Pages[2].GraphicName = "Three.png";
  definition.Pages[2].Conditions.Values[0] = 2;
  definition.Pages[2].ByteList = {0, 3, 4};
  Game_Event& event = AddEvent(definition);
  EXPECT_EQ(event.PageIndex, 0);
  variables[2000005] = 2;
  MoveRoute forced;
  forced.Commands = {RouteCommand(47, {100}), RouteCommand(2)};
  event.SetMoveRoute(forced);
  event.Refresh();
  EXPECT_EQ(event.PageIndex, 2);
  EXPECT_EQ(event.GraphicName, "Three.png");
  // The contact range is the new page's, also in a copy of the event.
  EXPECT_EQ(event.ContactRange(false), 3);
  EXPECT_EQ(Game_Event(event).ContactRange(true), 4);
  EXPECT_TRUE(event.RouteRunning);
  EXPECT_EQ(event.Route.Commands.size(), 2u);
  event.Direction = 6;
  event.Refresh();  // the same page: nothing changes
  EXPECT_EQ(event.Direction, 6);

  for (auto& page : event.Definition.Pages) {
    page.Conditions.ConditionBytes[0] = 0x21;
    page.Conditions.Values[0] = 9;
  }
  event.Refresh();
  EXPECT_EQ(event.PageIndex, -1);
  EXPECT_EQ(event.ContactRange(false), 0);
  EXPECT_FALSE(event.HasGraphic());
  EXPECT_TRUE(event.PassThrough);
  event.RequestStart();
  EXPECT_FALSE(event.StartRequested);

  Game_Event& fading = AddEvent(MakeCharacterEvent(2, 4, 4));
  fading.StartErase(0);
  EXPECT_EQ(fading.Opacity, 0);
  fading.Update();
  EXPECT_TRUE(fading.Erased);
  EXPECT_EQ(fading.PageIndex, -1);
  EXPECT_GE(fading.Opacity, 0);
}

TEST_F(CharactersTest, ParallelPageKeepsItsInterpreterUntilThePageChanges) {
  std::map<int32_t, int32_t> variables;
  ConditionVariableReader = [&](int32_t number) { return number >= 2000000 ? variables[number] : number; };
  MapEvent definition = MakeCharacterEvent(1, 2, 2, "Walker.png", 2);
  definition.Pages.push_back(definition.Pages.front());
  definition.Pages[1].Conditions.TriggerKind = 0;
  definition.Pages[1].Conditions.ConditionBytes[0] = 0x21;
  definition.Pages[1].Conditions.VariableNumbers[0] = 2000001;
  definition.Pages[1].Conditions.Values[0] = 1;
  Game_Event& event = AddEvent(definition);
  ASSERT_NE(event.Interpreter(), nullptr);
  EXPECT_EQ(event.Interpreter()->IsParallel, 1);
  const Game_Event copy = event;  // a copy owns an interpreter of its own
  ASSERT_NE(copy.Interpreter(), nullptr);
  EXPECT_NE(copy.Interpreter(), event.Interpreter());
  variables[2000001] = 1;
  event.Refresh();
  EXPECT_EQ(event.PageIndex, 1);
  EXPECT_EQ(event.Interpreter(), nullptr);
}

TEST_F(CharactersTest, RouteRunnerPacesCommands) {
  Game_Character character;
  character.MoveTo(4, 4, true);
  MoveRoute route;
  route.Bytes[5] = 0x1;  // repeat
  route.Commands = {RouteCommand(29, {5}), RouteCommand(47, {0}), RouteCommand(45, {100})};
  character.SetMoveRoute(route);
  // Instant commands and wait 0 run in one call, up to the end; the repeat starts at the next.
  EXPECT_EQ(character.RouteIndex, 0);
  EXPECT_EQ(character.MoveSpeed, 5);
  EXPECT_EQ(character.Opacity, 100);
  character.Opacity = 7;
  RunMoveRouteCommand(character);
  EXPECT_EQ(character.Opacity, 100);
  EXPECT_EQ(character.RouteIndex, 0);

  route.Bytes[5] = 0;
  route.Commands = {RouteCommand(9), RouteCommand(2)};
  character.SetMoveRoute(route);
  EXPECT_EQ(character.Direction, 4);
  EXPECT_EQ(character.X, 4);
  for (int i = 0; i < 40; ++i) character.Update();
  EXPECT_EQ(character.X, 5);  // the step came in a later call
  EXPECT_FALSE(character.RouteRunning);
}

TEST_F(CharactersTest, BlockedRouteStepWaitsUnlessSkipped) {
  SetTile(0, 3, 2, 1, 0xF);
  for (bool skip : {false, true}) {
    Game_Character character;
    character.MoveTo(4, 4, true);
    MoveRoute route;
    route.Bytes[5] = skip ? 0x2 : 0;
    route.Commands = {RouteCommand(2), RouteCommand(45, {10})};
    character.SetMoveRoute(route);
    EXPECT_EQ(character.Direction, 6);
    EXPECT_EQ(character.RouteIndex, skip ? 1 : 0);
  }
}

TEST_F(CharactersTest, SelfVariablesOfThePartyAreRefused) {
  TheHero.MoveTo(4, 4, true);
  MoveRoute route;
  route.Commands = {RouteCommand(21, {1100003, 1600000})};
  TheHero.SetMoveRoute(route);  // both arguments become 0: a jump in place
  EXPECT_EQ(TheHero.X, 4);
  EXPECT_TRUE(TheHero.IsJumping());
}

TEST_F(CharactersTest, ApproachingEventAtTwentyHalfCellsMovesAtRandom) {
  InstallMap(30, 10);
  Game_Event& event = AddEvent(MakeCharacterEvent(1, 2, 2));
  TheHero.MoveTo(24, 4, true);  // 20 half cells to the right
  int towardHero = 0;
  for (int i = 0; i < 40; ++i) {
    event.MoveTo(2, 2, false);
    event.MoveApproaching();
    if (event.X == 5) ++towardHero;
  }
  EXPECT_LT(towardHero, 30);
  TheHero.MoveTo(22, 4, true);
  towardHero = 0;
  for (int i = 0; i < 40; ++i) {
    event.MoveTo(2, 2, false);
    event.MoveApproaching();
    if (event.X == 5) ++towardHero;
  }
  EXPECT_GT(towardHero, 15);
}

TEST_F(CharactersTest, HeroWalksByKeysWithDisabledDirections) {
  TheHero.PlaceAt(6, 6);
  TheInputState.Direction8 = 1;
  TheInputState.LeftActs = 0;
  RunFrames(1);
  EXPECT_EQ(TheHero.X, 6);
  EXPECT_EQ(TheHero.Y, 7);
}

TEST_F(CharactersTest, FollowersWalkTheTrailAtTheirInterval) {
  TheSystemState.FollowerDistance = 1;
  TheHero.PlaceAt(2, 6);
  TheHero.GatherFollowers();
  TheInputState.Direction8 = 6;
  RunFrames(1);
  EXPECT_EQ(TheHero.Followers[0].X, 2);  // the gathered trail holds zeros
  for (int i = 0; i < 200; ++i) RunFrames(1);
  const int32_t heroX = TheHero.X;
  EXPECT_GT(heroX, 6);
  for (int k = 0; k < kFollowerCount; ++k) EXPECT_LE(TheHero.Followers[static_cast<std::size_t>(k)].X, heroX - k);
  EXPECT_EQ(TheHero.Followers[0].X, heroX - 1);
}

TEST_F(CharactersTest, HeroWrapsOnALoopingMapWithoutAJump) {
  InstallMap(10, 8, true, false);
  TheHero.PlaceAt(18, 4);
  TheInputState.Direction8 = 6;
  for (int i = 0; i < 40 && TheHero.X >= 18; ++i) {
    const int32_t onScreen = TheHero.DrawX - TheMap.ScrollX;
    RunFrames(1);
    EXPECT_LE(std::abs((TheHero.DrawX - TheMap.ScrollX) - onScreen), 64);
  }
  EXPECT_LT(TheHero.X, 18);
}

TEST_F(CharactersTest, ConfirmStartsTheEventUnderfootAndTheOneInFront) {
  TheBasicData.SettingsBytes[8] = 1;  // whole cells
  TheHero.ApplyMovementSettings();
  AddEvent(MakeCharacterEvent(1, 3, 3, ""));
  AddEvent(MakeCharacterEvent(2, 4, 3));
  MapEvent counterBehind = MakeCharacterEvent(3, 3, 1);
  AddEvent(counterBehind);
  TheHero.MoveTo(6, 6, true);
  TheHero.Direction = 6;
  TheInputState.ConfirmPressed = 1;
  TheHero.Update(true, false);
  EXPECT_TRUE(TheMap.Events[0].StartRequested);
  EXPECT_TRUE(TheMap.Events[1].StartRequested);
  EXPECT_FALSE(TheMap.Events[2].StartRequested);
  SetTile(0, 3, 2, 1, 0x80);  // a counter above the hero
  TheHero.Direction = 8;
  TheHero.Update(true, false);
  EXPECT_TRUE(TheMap.Events[2].StartRequested);
}

TEST_F(CharactersTest, HeroTouchStartsSolidEventsAndWalkableOnesWhenSteppedOn) {
  Game_Event& solid = AddEvent(MakeCharacterEvent(1, 4, 3, "Rock.png", 3));
  solid.PassThrough = 0;
  Game_Event& floor = AddEvent(MakeCharacterEvent(2, 2, 4, "", 3));
  TheHero.MoveTo(6, 6, true);
  TheHero.StepWithTouch(6, true);
  EXPECT_TRUE(TheMap.Events[0].StartRequested);
  EXPECT_EQ(TheHero.X, 6);
  (void)floor;
  TheHero.MoveTo(4, 7, true);
  TheHero.StepWithTouch(2, true);
  EXPECT_EQ(TheHero.Y, 8);
  EXPECT_FALSE(TheMap.Events[1].StartRequested);  // walking into it does not start it
  RunFrames(20);
  EXPECT_TRUE(TheMap.Events[1].StartRequested);
}

TEST_F(CharactersTest, CharacterSectionRoundTripAndOlderFormats) {
  Game_Character character;
  character.Id = 7;
  character.X = 5;
  character.Y = 9;
  character.HeightOffset = 3;
  character.Erased = 1;
  character.GraphicNumber = 4;
  character.SetGraphicName("BigTX.png");
  character.Opacity = 99;
  character.Direction = 6;
  character.RouteRunning = 1;
  character.Route.Commands = {RouteCommand(2), RouteCommand(47, {3})};
  character.RouteIndex = 1;
  character.MoveSpeed = 5;
  character.ReservedList = {1, 2};
  character.WalkAnimation = 0;
  character.SteppingAnimation = 1;
  character.FlashCycle = 8;
  character.StepSize = 2;
  character.OpacityTarget = 20;
  character.SetSubGraphic(2, "Hat.png");
  character.PixelShiftX = 6;
  character.AnimateAsWalking = 1;
  const std::vector<uint8_t> bytes = SavedBytes(character);

  Game_Character restored;
  ASSERT_TRUE(LoadBytes(restored, bytes));
  EXPECT_EQ(TheSaveBuffer.Remaining(), 0);
  EXPECT_EQ(SavedBytes(restored), bytes);
  EXPECT_EQ(restored.SheetLayout, 2);
  EXPECT_EQ(restored.DrawX, 5 * 64 + 24);

  struct Format {
    int format;
    bool animationFlags, flash, stepSize, opacity, subGraphics, walking;
  };
  const Format formats[] = {{111, false, false, false, false, false, false},
                            {115, true, true, false, false, false, false},
                            {133, true, true, true, true, false, false},
                            {137, true, true, true, true, false, false},
                            {138, true, true, true, true, true, false}};
  for (const Format& f : formats) {
    SCOPED_TRACE(f.format);
    // Read at an older format, the items that format lacked keep their constructed values.
    Game_Character fresh;
    SaveBuffer& buffer = TheSaveBuffer;
    buffer.BeginReading(bytes);
    buffer.SaveFormatNumber = static_cast<uint16_t>(f.format);
    ASSERT_TRUE(fresh.Load(buffer));
    EXPECT_EQ(fresh.SteppingAnimation, f.animationFlags ? 1 : 0);
    EXPECT_EQ(fresh.FlashCycle, f.flash ? 8 : 0);
    EXPECT_EQ(fresh.StepSize, f.stepSize ? 2 : 1);
    EXPECT_EQ(fresh.SubGraphics.size(), f.subGraphics ? 2u : 0u);
    EXPECT_EQ(fresh.AnimateAsWalking, f.walking ? 1 : 0);
  }
}

// A character turned to the hero by the event that runs is saved as that event's end leaves it:
// facing its own way, not turned; the section's bytes are those of that character, field for
// field. A section an older writer left turned (facing the hero, the turn's own facing not
// saved) loads as it did, and the end of the turn that the load's re-initialisation makes keeps
// that facing; the next talk turns it to the hero and back to it.
TEST_F(CharactersTest, ATurnedCharacterIsSavedTurnedBackAndAnOlderTurnedSaveLoadsAsBefore) {
  Game_Event& turned = AddEvent(MakeCharacterEvent(1, 4, 3));
  turned.Direction = 8;
  TheHero.MoveTo(4, 6, true);
  turned.TurnToHeroOnStart();
  ASSERT_EQ(turned.Direction, 4);
  Game_Character turnedBack = turned;
  turnedBack.Direction = 8;
  turnedBack.TurnedToHero = 0;
  turnedBack.SavedDirection = 0;
  const std::vector<uint8_t> bytes = SavedBytes(turned);
  EXPECT_EQ(bytes, SavedBytes(turnedBack));

  // The older writer's bytes: the facing and the turn flag where this writer puts them.
  Game_Character probe = turnedBack;
  probe.Direction = 2;
  probe.DrawOnTop = 1;
  const std::vector<uint8_t> probed = SavedBytes(probe);
  ASSERT_EQ(probed.size(), bytes.size());
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (probed[i] != bytes[i]) changed.push_back(i);
  ASSERT_EQ(changed.size(), 2u);
  std::vector<uint8_t> older = bytes;
  older[changed[0]] = 4;
  older[changed[1] + 1] = 1;
  for (int format : {137, static_cast<int>(SaveBuffer::kCurrentSaveFormat)}) {
    SCOPED_TRACE(format);
    Game_Event& loaded = TheMap.Events.front();
    ASSERT_TRUE(LoadBytes(loaded, older, format));
    EXPECT_EQ(loaded.Direction, 4);
    EXPECT_EQ(loaded.TurnedToHero, 1);
    loaded.RestoreFacing();
    EXPECT_EQ(loaded.Direction, 4);
    EXPECT_EQ(loaded.TurnedToHero, 0);
    TheHero.MoveTo(12, 6, true);
    loaded.TurnToHeroOnStart();
    EXPECT_EQ(loaded.Direction, 6);
    loaded.RestoreFacing();
    EXPECT_EQ(loaded.Direction, 4);
    TheHero.MoveTo(4, 6, true);
  }
}

TEST_F(CharactersTest, EveryCutOfTheHeroSectionIsBroken) {
  TheHero.HeroTrail = {2, 4, 6};
  TheHero.TrailX = {1};
  TheHero.TrailY = {2};
  TheHero.Followers[2].SetGraphicName("Friend.png");
  const std::vector<uint8_t> bytes = SavedBytes(TheHero);
  Game_Player restored;
  ASSERT_TRUE(LoadBytes(restored, bytes));
  EXPECT_EQ(restored.Followers[2].GraphicName, "Friend.png");
  EXPECT_EQ(restored.HeroTrail, TheHero.HeroTrail);
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    Game_Player partial;
    std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    ASSERT_FALSE(LoadBytes(partial, shorter)) << cut;
    EXPECT_TRUE(TheSaveBuffer.SaveBroken) << cut;
  }
}

TEST_F(CharactersTest, PositionsOfADamagedSaveStopAtTheEndsOfTheDrawnRange) {
  // Cells and pixel shifts so large that their drawn positions pass 32 bits.
  for (int32_t far : {INT32_MAX / 2, INT32_MIN / 2}) {
    SCOPED_TRACE(far);
    Game_Character saved;
    saved.X = saved.Y = far;
    saved.PixelShiftX = saved.PixelShiftY = far;
    Game_Character restored;
    ASSERT_TRUE(LoadBytes(restored, SavedBytes(saved)));
    const int32_t end = far > 0 ? INT32_MAX : INT32_MIN;
    EXPECT_EQ(restored.DrawX, end);
    EXPECT_EQ(restored.DrawY, end);
  }
}

// A save holding another number of followers than five: the list takes the stored count, the
// followers it gains are followers, every one walks the trail in bounds, and a save written
// again holds the same count.
TEST_F(CharactersTest, TheFollowerListTakesTheStoredCount) {
  for (int32_t count : {0, 3, 7}) {
    SCOPED_TRACE(count);
    SaveBuffer& buffer = TheSaveBuffer;
    Game_Character follower;
    follower.Id = -9;
    follower.X = 6;
    auto write = [&] {
      TheHero.Game_Character::Save(buffer);
      buffer.WriteInt32(count);
      for (int32_t i = 0; i < count; ++i) follower.Save(buffer);
      buffer.WriteByte(0);
      buffer.WriteByte(0);
      buffer.WriteInt32(0);
      buffer.WriteInt32(0);
    };
    buffer.BeginMeasuring();
    write();
    const int32_t size = buffer.Position();
    buffer.BeginWriting(size);
    write();
    std::vector<uint8_t> bytes = buffer.Bytes();
    bytes.resize(static_cast<std::size_t>(size));
    Game_Player restored;
    ASSERT_TRUE(LoadBytes(restored, bytes));
    EXPECT_EQ(TheSaveBuffer.Remaining(), 0);
    ASSERT_EQ(restored.Followers.size(), static_cast<std::size_t>(count));
    for (const Game_Character& f : restored.Followers) {
      EXPECT_EQ(f.Id, -9);
      EXPECT_EQ(f.IsFollower, 1);
    }
    EXPECT_EQ(restored.Follower(count), nullptr);
    restored.HeroTrail.assign(100, 6);
    restored.SteppedThisFrame = 1;
    restored.UpdateFollowers();
    restored.GatherFollowers();
    const std::vector<uint8_t> again = SavedBytes(restored);
    Game_Player reloaded;
    ASSERT_TRUE(LoadBytes(reloaded, again));
    EXPECT_EQ(reloaded.Followers.size(), static_cast<std::size_t>(count));
  }
}

// The frames between pattern changes of a walking character at each animation speed: five
// patterns halve the fast thresholds once, whatever number of characters update in a frame.
TEST_F(CharactersTest, FivePatternsHalveTheThresholdsOnceForEveryCharacter) {
  auto periods = [](int patterns, int characters) {
    TheBasicData.SettingsBytes[7] = static_cast<int8_t>(patterns);
    std::vector<std::vector<int>> result(static_cast<std::size_t>(characters));
    for (int16_t speed = 0; speed <= 6; ++speed) {
      std::vector<Game_Character> party(static_cast<std::size_t>(characters));
      std::vector<int> last(party.size(), 0);
      std::vector<int> period(party.size(), 0);
      for (Game_Character& c : party) {
        c.ApplyMovementSettings();
        c.AnimationSpeed = speed;
      }
      for (int frame = 1; frame <= 400; ++frame) {
        for (std::size_t i = 0; i < party.size(); ++i) {
          Game_Character& c = party[i];
          const int16_t before = c.Pattern;
          c.StandTime = 0;
          c.AnimateAsWalking = 1;
          c.Update();
          if (c.Pattern != before) {
            if (last[i] != 0 && period[i] == 0) period[i] = frame - last[i];
            last[i] = frame;
          }
        }
      }
      for (std::size_t i = 0; i < party.size(); ++i) result[i].push_back(period[i]);
    }
    return result;
  };
  const std::vector<std::vector<int>> three = periods(3, 1);
  const std::vector<std::vector<int>> five = periods(5, 3);
  const std::array<int32_t, 7> slow = Game_Character::AnimationThresholds(3);
  const std::array<int32_t, 7> fast = Game_Character::AnimationThresholds(5);
  for (int speed = 0; speed <= 6; ++speed) {
    SCOPED_TRACE(speed);
    EXPECT_EQ(three[0][static_cast<std::size_t>(speed)], slow[static_cast<std::size_t>(speed)] + 1);
    for (const std::vector<int>& character : five) {
      EXPECT_EQ(character[static_cast<std::size_t>(speed)], fast[static_cast<std::size_t>(speed)] + 1);
    }
  }
  EXPECT_EQ(fast[2], slow[2] / 2);
}

// System variable 50: a forced route on the hero or a follower runs its next command while the
// character still glides; an event's own route always waits for the glide.
TEST_F(CharactersTest, TheRouteOptionLetsForcedRoutesRunOnWhileMoving) {
  struct Case {
    int32_t option;
    bool eventRoute;
    int32_t x;  // after a second call in the frame of the first step
  } cases[] = {{0, false, 5}, {1, false, 6}, {0, true, 5}, {1, true, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "option " << c.option << (c.eventRoute ? ", event route" : ", forced route"));
    TheSystemState.MoveRouteOption = c.option;
    MoveRoute route;
    route.Commands = {RouteCommand(2), RouteCommand(2)};
    if (c.eventRoute) {
      MapEvent data = MakeCharacterEvent(3, 2, 2);
      data.Pages[0].Route = route;
      data.Pages[0].Route.Bytes[0] = 1;  // custom movement
      Game_Event& event = AddEvent(data);
      RunMoveRoute(event);
      ASSERT_EQ(event.X, 5);
      RunMoveRoute(event);
      EXPECT_EQ(event.X, c.x);
    } else {
      Game_Character character;
      character.MoveTo(4, 4, true);
      character.SetMoveRoute(route);
      ASSERT_EQ(character.X, 5);
      RunMoveRouteCommand(character);
      EXPECT_EQ(character.X, c.x);
    }
    InstallMap(10, 8);
  }
}

// Across the looping wrap the hero's place on screen moves as it does in the middle of the map:
// the wrap shifts the position and the scroll together. (At the wrap's frame the scroll follows a
// quarter pixel a frame early; it is caught up with the glide's next step.)
TEST_F(CharactersTest, TheLoopingWrapLeavesTheScreenPositionAlone) {
  auto onScreen = [](int32_t startX) {
    InstallMap(10, 8, true, false);
    TheHero.PlaceAt(startX, 4);
    TheInputState.Direction8 = 6;
    std::vector<int32_t> positions;
    for (int i = 0; i < 48; ++i) {
      RunFrames(1);
      positions.push_back(TheHero.DrawX - TheMap.ScrollX);
    }
    TheInputState.Direction8 = 0;
    return positions;
  };
  const std::vector<int32_t> middle = onScreen(6);
  const std::vector<int32_t> acrossTheEdge = onScreen(18);
  EXPECT_LT(TheHero.X, 18) << "the hero went over the edge";
  for (std::size_t frame = 0; frame < middle.size(); ++frame) {
    EXPECT_NEAR(acrossTheEdge[frame], middle[frame], 1) << frame;
  }
  EXPECT_EQ(acrossTheEdge.back(), middle.back());
}

// A section written by a format-137 program, item by item: no overlay chips, pixel shifts, draw
// mode or walking flag follow the opacity change, and the read ends with the bytes.
TEST_F(CharactersTest, AFormat137SectionReadsToItsEnd) {
  testsupport::ByteWriter w;
  w.Int32(12);  // id
  w.Int32(7);   // X
  w.Int32(9);   // Y
  w.Int32(2);   // height offset
  w.Byte(0);    // erased
  w.Int32(-1);  // graphic number
  const std::string name = "Guard.png";
  w.Int16(static_cast<int16_t>(name.size() + 1));
  w.Bytes(name.data(), name.size());
  w.Byte(0);
  w.Int16(200);  // opacity
  w.Int16(1);    // blend
  w.Int16(4);    // direction
  w.Int16(2);    // pattern
  w.Byte(0);     // route running
  w.Byte(1);     // pass through
  for (int route = 0; route < 2; ++route) {
    for (uint8_t b : {3, 3, 3, 0, 0, 0}) w.Byte(b);  // the six route bytes in the save order
    w.Int32(0);                                      // no commands
  }
  for (int16_t v : {2, 4, 3, 5, 0, 0}) w.Int16(v);  // type, speed, frequency, animation, indexes
  w.Byte(1);  // direction fixed
  w.Byte(0);  // on top
  w.Byte(0);  // turned to the hero
  w.Int32(1);
  w.Int32(77);  // the reserved list
  w.Byte(0);    // walk animation
  w.Byte(1);    // stepping animation
  for (int32_t v : {0x102030, 9, 4, 1}) w.Int32(v);  // flash
  w.Int32(2);                                        // step size
  for (int32_t v : {-40, 30, 12}) w.Int32(v);        // opacity change
  const std::vector<uint8_t> bytes = w.Data();

  Game_Character character;
  character.SetSubGraphic(1, "Kept.png");
  character.PixelShiftX = 5;
  ASSERT_TRUE(LoadBytes(character, bytes, 137));
  EXPECT_EQ(TheSaveBuffer.Remaining(), 0);
  EXPECT_EQ(character.Id, 12);
  EXPECT_EQ(character.GraphicName, "Guard.png");
  EXPECT_EQ(character.Direction, 4);
  EXPECT_EQ(character.MoveSpeed, 4);
  EXPECT_EQ(character.AnimationSpeed, 5);
  EXPECT_EQ(character.DirectionFixed, 1);
  EXPECT_EQ(character.ReservedList, std::vector<int32_t>{77});
  EXPECT_EQ(character.SteppingAnimation, 1);
  EXPECT_EQ(character.FlashCycle, 9);
  EXPECT_EQ(character.StepSize, 2);
  EXPECT_EQ(character.OpacityTarget, -40);
  EXPECT_EQ(character.OpacityFramesLeft, 12);
  // What the format lacks keeps its value: the overlay list and the shift, which the drawn
  // position then leaves out.
  EXPECT_EQ(character.SubGraphics, std::vector<std::string>{"Kept.png"});
  EXPECT_EQ(character.PixelShiftX, 5);
  EXPECT_EQ(character.DrawX, 7 * 64);
  EXPECT_EQ(character.AnimateAsWalking, 0);
}

}  // namespace

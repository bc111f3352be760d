// The map in the running game, played with keys: the hero walks under the arrow keys, steps on
// an event that starts by touch, an event on its route walks into the hero and starts by its own
// touch, and the frame shows the hero's sheet at its cell and the fog over the tiles.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "data/basic_data.h"
#include "map/game_player.h"
#include "platform/headless/headless.h"
#include "shell/main/start_up.h"
#include "tests/shell/map_images_fixture.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/harness.h"
#include "tests/support/map_writer.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;
using testsupport::FrameColour;

constexpr int32_t V0 = 2000000;  // steps on the touch plate
constexpr int32_t V1 = 2000001;  // the walker met the hero
constexpr int32_t V2 = 2000002;  // the set-up ran
constexpr int32_t kFogNumber = 9000061;
constexpr int32_t kFogOpacity = 9000065;
constexpr int kRightArrow = 205;
constexpr int kChip = shelltest::kMapChip;
using shelltest::kFogColour;
using shelltest::kFogSize;
constexpr int kFogOpacityValue = 128;

class MapWalkTest : public shelltest::ShellTest {};

// A 20 x 15 map of tile 0; the hero (a 3 x 4 sheet of 32 x 32 frames, colours from 200) starts
// at cell (4, 7) and steps in half cells; a touch plate without graphic at (7, 7); a walker at
// (16, 3) whose route waits 200 frames, goes four whole cells down and then left along row 7,
// starting by event touch.
testsupport::TinyGame WalkGame() {
  testsupport::TinyGame game;
  game.gameDat.texts[7] = "CharaChip/Hero.png";
  game.tilesets[0].ImageNames[0] = "MapChip/Base.png";
  MapData& map = game.AddMap(20, 15);
  EventPage plate = testsupport::MakeEventPage(
      EventScript().VariableOperation(V0, 1, 0, testsupport::Assign::Add).Finish(), 3);
  map.Events.push_back(testsupport::MakeMapEvent(0, "Plate", 7, 7, {plate}));
  EventPage walker = testsupport::MakeEventPage(
      EventScript().VariableOperation(V1, 1, 0, testsupport::Assign::Add).Finish(), 4);
  walker.GraphicName = "CharaChip/Walker.png";
  // Whole cells, after a wait that lets the hero's walk end first.
  std::vector<MoveRouteCommand> route = {testsupport::MakeRouteCommand(49),
                                         testsupport::MakeRouteCommand(47, {200})};
  for (int i = 0; i < 4; ++i) route.push_back(testsupport::MakeRouteCommand(0));  // down
  for (int i = 0; i < 12; ++i) route.push_back(testsupport::MakeRouteCommand(1));  // left
  // A custom route at speed 4, every frame, skipping blocked steps.
  walker.Route = testsupport::MakeMoveRoute(route, {1, 3, 4, 0, 0, 0x2});
  map.Events.push_back(testsupport::MakeMapEvent(1, "Walker", 16, 3, {walker}));
  game.system.startMap = 0;
  game.system.startX = 4;
  game.system.startY = 7;
  game.system.panoramas = {{"Picture/Fog.png", 0, 0, 0}};
  game.commonEvents.push_back(
      testsupport::MakeQueuedCommonEvent("Set up", EventScript()
          .VariableOperation(kFogOpacity, kFogOpacityValue, 0)
          .VariableOperation(kFogNumber, 0, 0)
          .VariableOperation(V2, 1, 0)
          .Finish(), V2, 0));
  return game;
}

uint32_t Channel(uint32_t colour, int shift) { return (colour >> shift) & 0xFFu; }

TEST_F(MapWalkTest, TheHeroWalksTouchesAndIsMetWhileTheFogLiesOverTheTiles) {
  testsupport::TinyGame game = WalkGame();
  ASSERT_TRUE(game.Write(folder));
  ASSERT_TRUE(shelltest::WriteMapImages(folder + "Data/"));

  // Right held from frame 100 to frame 180; the hero's half-cell position kept at fixed frames.
  struct Sample {
    int frame;
    int32_t x, y;
  };
  std::vector<Sample> samples;
  kit::headless::SetPresentHook([&samples](int presented) {
    if (presented == 100) kit::headless::SetKey(kRightArrow, true);
    if (presented == 180) kit::headless::SetKey(kRightArrow, false);
    if (presented == 99 || presented == 200 || presented == 399) {
      samples.push_back({presented, TheHero.X, TheHero.Y});
      samples.push_back({presented, TheMap.Events[1].X, TheMap.Events[1].Y});
    }
  });
  kit::headless::SetFrameLimit(400);
  EXPECT_EQ(RunGame("", folder), 0);

  // Hero and walker at frames 99, 200 and 399.
  ASSERT_EQ(samples.size(), 6u);
  EXPECT_EQ(samples[0].x, 8) << "standing before the key";
  EXPECT_EQ(samples[0].y, 14);
  EXPECT_GE(samples[2].x, 16) << "walked right over the plate";
  EXPECT_EQ(samples[2].y, 14);
  EXPECT_EQ(samples[4].x, samples[2].x) << "stands after the key";
  EXPECT_EQ(TheVariableStore.GetInt(V0), 1) << "the plate started once";
  EXPECT_EQ(samples[3].x, 32) << "the walker waits";
  EXPECT_EQ(samples[5].y, 14) << "the walker came down to the hero's row";
  EXPECT_EQ(samples[5].x, samples[4].x + 2) << "and left up to the hero's side";
  EXPECT_GE(TheVariableStore.GetInt(V1), 1) << "walking into the hero started it";

  const kit::Surface& frame = kit::headless::PresentedFrame();
  ASSERT_EQ(frame.width, 640);
  auto at = [&frame](int x, int y) { return frame.Row(y)[x] | 0xFF000000u; };
  // The hero's frame covers its cell (half cells of kChip / 2); facing right it is one of the
  // third row's frames 6 to 8.
  const int heroX = samples[4].x * kChip / 2 + kChip / 2;
  const int heroY = samples[4].y * kChip / 2 + kChip / 2;
  const uint32_t hero = at(heroX, heroY);
  EXPECT_TRUE(hero == FrameColour(206) || hero == FrameColour(207) || hero == FrameColour(208))
      << std::hex << hero << " at " << std::dec << heroX << ", " << heroY;
  // Under the fog: tile 0 mixed with the fog's blue at half opacity; beside it the plain tile.
  const uint32_t tile = FrameColour(0);
  const uint32_t fogged = at(kChip + 8, kChip + 8);
  for (int shift : {0, 8, 16}) {
    const int expected = (static_cast<int>(Channel(kFogColour, shift)) * kFogOpacityValue +
                          static_cast<int>(Channel(tile, shift)) * (255 - kFogOpacityValue)) /
                         255;
    EXPECT_NEAR(static_cast<int>(Channel(fogged, shift)), expected, 2) << "channel at bit " << shift;
  }
  EXPECT_EQ(at(kFogSize + kChip + 8, kChip + 8), tile) << "where the fog is clear";
  EXPECT_FALSE(std::filesystem::exists(folder + "Game_ErrorLog.txt") &&
               std::filesystem::file_size(folder + "Game_ErrorLog.txt") > 0);
  ShutdownGame();
}

// A forced route that waits, given by the Move Route command to a random walker and to an event
// on its own custom route: the walker goes on walking at random while the route waits; the
// other's own route is set aside until the forced one ends, and then walks again.
TEST_F(MapWalkTest, AForcedRouteLeavesRandomMovesGoingAndSetsTheOwnRouteAside) {
  constexpr int32_t kWait = 240;
  testsupport::TinyGame game;
  MapData& map = game.AddMap(20, 15);
  EventPage wanderer = testsupport::MakeEventPage(EventScript().Finish());
  // Random moves at speed 4, whenever it stands.
  wanderer.Route = testsupport::MakeMoveRoute({}, {2, 3, 4, 0, 0, 0});
  map.Events.push_back(testsupport::MakeMapEvent(0, "Wanderer", 10, 7, {wanderer}));
  EventPage pacer = testsupport::MakeEventPage(EventScript().Finish());
  pacer.Route = testsupport::MakeMoveRoute(
      {testsupport::MakeRouteCommand(2), testsupport::MakeRouteCommand(1)}, {1, 3, 4, 0, 0, 0x3});
  map.Events.push_back(testsupport::MakeMapEvent(1, "Pacer", 10, 3, {pacer}));
  game.system.startX = 2;
  game.system.startY = 12;
  const MoveRoute wait = testsupport::MakeMoveRoute({testsupport::MakeRouteCommand(47, {kWait})});
  EventScript routes;
  routes.AddWithRoute(command_code::kMoveRoute, {0}, wait);
  routes.AddWithRoute(command_code::kMoveRoute, {1}, wait);
  routes.VariableOperation(V2, 1, 0);
  CommonEvent start = testsupport::MakeCommonEvent("Routes", routes.Finish(), 0x21);
  start.ConditionVariable = V2;
  start.ConditionValue = 0;
  game.commonEvents.push_back(start);
  ASSERT_TRUE(game.Write(folder));

  struct Seen {
    int32_t x, y;
    bool forced;
  };
  std::vector<Seen> wanderers, pacers;
  kit::headless::SetPresentHook([&](int) {
    if (TheMap.MapId < 0 || TheMap.Events.size() < 2 || TheVariableStore.GetInt(V2) != 1) return;
    const Game_Event& w = TheMap.Events[0];
    const Game_Event& p = TheMap.Events[1];
    wanderers.push_back({w.X, w.Y, w.RouteRunning != 0});
    pacers.push_back({p.X, p.Y, p.RouteRunning != 0});
  });
  kit::headless::SetFrameLimit(kWait + 120);
  EXPECT_EQ(RunGame("", folder), 0);
  ShutdownGame();
  kit::headless::SetPresentHook(nullptr);

  ASSERT_GT(wanderers.size(), static_cast<std::size_t>(kWait));
  ASSERT_TRUE(wanderers.front().forced && pacers.front().forced);
  int wandererMoves = 0, pacerMovesForced = 0, pacerMovesAfter = 0;
  for (std::size_t i = 1; i < wanderers.size(); ++i) {
    const bool wMoved =
        wanderers[i].x != wanderers[i - 1].x || wanderers[i].y != wanderers[i - 1].y;
    if (wMoved && wanderers[i].forced) ++wandererMoves;
    const bool pMoved = pacers[i].x != pacers[i - 1].x;
    if (pMoved) ++(pacers[i].forced ? pacerMovesForced : pacerMovesAfter);
  }
  EXPECT_GT(wandererMoves, 2) << "the random walker walks while its forced route waits";
  EXPECT_EQ(pacerMovesForced, 0) << "the own route stays set aside";
  EXPECT_FALSE(pacers.back().forced);
  EXPECT_GT(pacerMovesAfter, 0) << "the own route comes back when the forced one ends";
}

}  // namespace

namespace {

// Commands that hold a character while they read operands that name other characters: a move
// route whose arguments read four properties of another event, and a graphic change whose text
// reads the party's four first graphic names. Each lands on the character the command names.
TEST_F(MapWalkTest, ACommandHoldingACharacterKeepsItWhileItReadsOtherCharacters) {
  using command_code::kMoveRoute;
  using command_code::kEffect;
  constexpr int32_t kSecondEventX = 9100020;
  constexpr int32_t kHeight = 58;
  testsupport::TinyGame game;
  ASSERT_GE(game.gameDat.settings16[BasicData::kSetting16DataVersion], 230);
  game.gameDat.texts[7] = "CharaChip/Hero.png";
  game.tilesets[0].ImageNames[0] = "MapChip/Base.png";
  MapData& map = game.AddMap(20, 15);
  map.Events.push_back(testsupport::MakeMapEvent(
      1, "Held", 3, 3, {testsupport::MakeEventPage(EventScript().Finish())}));
  map.Events.push_back(testsupport::MakeMapEvent(
      2, "Read", 5, 6, {testsupport::MakeEventPage(EventScript().Finish())}));
  std::vector<MoveRouteCommand> route;
  for (int32_t property = 0; property < 4; ++property) {
    route.push_back(testsupport::MakeRouteCommand(kHeight, {kSecondEventX + property}));
  }
  EventScript script;
  script.AddWithRoute(kMoveRoute, {1}, testsupport::MakeMoveRoute(route));
  script.Command(kEffect, {testsupport::EffectWord(1, 50), 0, 1, 0, 0, 0, 0},
                 {"\\sysS[10]\\sysS[11]\\sysS[12]\\sysS[13]"});
  script.VariableOperation(V2, 1, 0);
  game.commonEvents.push_back(
      testsupport::MakeQueuedCommonEvent("Start", script.Finish(), V2, 0));
  ASSERT_TRUE(game.Write(folder));
  ASSERT_TRUE(shelltest::WriteMapImages(folder + "Data/"));

  kit::headless::SetFrameLimit(60);
  EXPECT_EQ(RunGame("", folder), 0);
  EXPECT_EQ(TheVariableStore.GetInt(V2), 1);
  ASSERT_EQ(TheMap.Events.size(), 2u);
  const Game_Event& held = TheMap.Events[0];
  const Game_Event& read = TheMap.Events[1];
  // The route ran on the held event: its last height is the other event's half-cell Y.
  EXPECT_EQ(held.HeightOffset, 12);
  EXPECT_EQ(read.HeightOffset, 0);
  EXPECT_EQ(held.GraphicName, "CharaChip/Hero.png");
  EXPECT_EQ(read.GraphicName, "");
  for (const Game_Character& follower : TheHero.Followers) EXPECT_EQ(follower.GraphicName, "");
  ShutdownGame();
}

}  // namespace

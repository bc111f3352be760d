// The command families whose join with the running game no other running-game test goes
// through, each in a tiny game with its own event commands: calls and reservations of the map's
// events, the call by name and the tileset switch; move routes with their waits and the
// autonomous movement during events; the variables read from and written into a save file; the
// commands that close the message and choice windows; and the return to the title.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "platform/headless/headless.h"
#include "shell/loading_screen.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/harness.h"
#include "tests/support/map_writer.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::Assign;
using testsupport::EventScript;

constexpr int32_t V0 = 2000000, V1 = 2000001, V2 = 2000002, V3 = 2000003, V4 = 2000004,
                  V5 = 2000005, V6 = 2000006;
constexpr int32_t kDone = 2000009;
constexpr int kFrameLimit = 300;
// The route option that makes the command wait until the route has run.
constexpr uint8_t kWaitForRoute = 0x4;
constexpr int32_t kStepDown = 0, kStepRight = 2, kStepLeft = 1;

// A start event that runs once: the script, then kDone set.
CommonEvent RunsOnce(EventScript& script) {
  return testsupport::MakeCommonEventWhile("Start", script.VariableOperation(kDone, 1, 0).Finish(),
                                           0x21, kDone, 0);
}

// A map event without graphic at (x, y) whose one page adds 1 to the variable.
MapEvent Counter(int32_t id, int32_t x, int32_t y, int32_t variable) {
  EventPage page = testsupport::MakeEventPage(
      EventScript().VariableOperation(variable, 1, 0, Assign::Add).Finish(), 0);
  return testsupport::MakeMapEvent(id, "Counter", x, y, {page});
}

class CommandFamiliesGameTest : public shelltest::ShellTest {
 protected:
  void TearDown() override {
    SetStartupImageObserver(nullptr);
    ShellTest::TearDown();
  }
  // Runs the game to the frame limit; the hook sees every present of the running game, counted.
  void Run(const testsupport::TinyGame& game, std::function<void(int frame)> watch = nullptr) {
    ASSERT_TRUE(game.Write(folder));
    auto frames = std::make_shared<int>(0);
    kit::headless::SetPresentHook([watch, frames](int) {
      if (TheEngineState.EngineMode != 1) return;
      ++*frames;
      if (watch) watch(*frames);
    });
    kit::headless::SetFrameLimit(kFrameLimit);
    ASSERT_EQ(RunGame("", folder), 0);
  }
  static int32_t Var(int32_t number) { return TheVariableStore.GetInt(number); }
};

// 210 runs a map event's page (page 0, then the active page) as a child of the caller, 211 makes
// the event start once the caller has ended, 300 calls a common event by its name, and 241 makes
// the map's second tileset current.
TEST_F(CommandFamiliesGameTest, CallsReachTheMapsEventsAndTheCommonEventsByName) {
  testsupport::TinyGame game;
  game.tilesets.push_back(game.tilesets[0]);
  game.tilesets[1].ImageNames[0] = "MapChip/Second.png";
  game.AddMap(20, 15).Events.push_back(Counter(1, 6, 6, V0));
  EventScript script;
  script.CallMapEvent(1, 0).VariableOperation(V1, V0, 0, Assign::Set, testsupport::Calc::Add,
                                              false);
  script.CallMapEvent(1, -1).ReserveEvent(1).VariableOperation(V2, V0, 0, Assign::Set,
                                                               testsupport::Calc::Add, false);
  script.CallByName("Named");
  script.SwitchTileset(1);
  game.commonEvents.push_back(RunsOnce(script));
  game.commonEvents.push_back(
      testsupport::MakeCommonEvent("Named", EventScript().VariableOperation(V3, 5, 0).Finish(), 0));
  std::string tilesetImage;
  {
    testsupport::HeadlessKit writer;
    std::filesystem::create_directories(folder + "Data/MapChip");
    ASSERT_TRUE(testsupport::WritePng(folder + "Data/MapChip/Second.png",
                                      testsupport::BaseTilesetSheet(32, 8)));
  }
  Run(game, [&](int frame) {
    if (frame == 30) tilesetImage = TheMap.BaseChipImage;
  });
  EXPECT_EQ(Var(kDone), 1);
  EXPECT_EQ(Var(V1), 1) << "page 0 ran inside the caller";
  EXPECT_EQ(Var(V2), 2) << "the active page ran inside the caller, the reservation not yet";
  EXPECT_EQ(Var(V0), 3) << "the reserved event ran after the caller";
  EXPECT_EQ(Var(V3), 5);
  EXPECT_EQ(tilesetImage, "MapChip/Second.png");
  ShutdownGame();
}

// 201 with the wait option holds the event until the route has run; 202 waits for a route
// started without it. The routes step in half cells, from half cell 4 down to 6, then to 7; the
// drawn position (quarter pixels, 64 a half cell) arrives there after the step has begun. Events
// move on their own only while 230 allows it during an event.
TEST_F(CommandFamiliesGameTest, RoutesWaitForTheMapsEventsWhichMoveOnTheirOwnOnlyWhenAllowed) {
  testsupport::TinyGame game;
  MapData& map = game.AddMap(20, 15);
  map.Events.push_back(Counter(1, 4, 2, V6));
  // Event 2 walks right and left for ever, every frame, at its fastest.
  EventPage pacing = testsupport::MakeEventPage(EventScript().Finish(), 0);
  pacing.Route = testsupport::MakeMoveRoute(
      {testsupport::MakeRouteCommand(kStepRight), testsupport::MakeRouteCommand(kStepLeft)},
      {1, 3, 6, 0, 0, 0x3});
  map.Events.push_back(testsupport::MakeMapEvent(2, "Pacer", 10, 10, {pacing}));
  EventScript script;
  script.Wait(20).VariableOperation(V4, 1, 0);  // frames 1 - 20: moves halted
  script.Command(command_code::kAllowAutonomousMoves).Wait(20).Command(command_code::kHaltAutonomousMoves).VariableOperation(V4, 2, 0);
  script.AddWithRoute(command_code::kMoveRoute, {1},
                      testsupport::MakeMoveRoute({testsupport::MakeRouteCommand(kStepDown),
                                                  testsupport::MakeRouteCommand(kStepDown)},
                                                 {0, 3, 3, 3, 0, kWaitForRoute}));
  script.VariableOperation(V1, 1, 0);
  script.AddWithRoute(
      201, {1},
      testsupport::MakeMoveRoute({testsupport::MakeRouteCommand(kStepDown)}, {0, 3, 3, 3, 0, 0}));
  script.VariableOperation(V2, 1, 0).WaitForMoves().VariableOperation(V3, 1, 0);
  game.commonEvents.push_back(RunsOnce(script));

  struct Sample {
    int32_t stage, pacerX, walkerDrawnY, afterFirst, afterSecond, afterWait;
  };
  std::vector<Sample> samples;
  Run(game, [&](int) {
    if (TheMap.Events.size() < 2) return;
    samples.push_back(
        {Var(V4), TheMap.Events[1].X, TheMap.Events[0].DrawY, Var(V1), Var(V2), Var(V3)});
  });
  ASSERT_EQ(Var(kDone), 1);
  ASSERT_FALSE(samples.empty());
  // The pacer may take its first step in the first frame, before the start event runs.
  const int32_t haltedX = samples.size() > 2 ? samples[2].pacerX : -1;
  bool movedWhileHalted = false, movedWhileAllowed = false;
  for (std::size_t i = 2; i < samples.size(); ++i) {
    const Sample& s = samples[i];
    movedWhileHalted |= s.stage == 0 && s.pacerX != haltedX;
    movedWhileAllowed |= s.stage == 1 && s.pacerX != haltedX;
  }
  for (const Sample& s : samples) {
    // The commands after each route run only once the route (or every route) has ended.
    if (s.afterFirst == 1) {
      EXPECT_GE(s.walkerDrawnY, 6 * 64) << "the first route had not ended";
    }
    if (s.afterWait == 1) {
      EXPECT_EQ(s.walkerDrawnY, 7 * 64) << "the wait ended before the route";
    }
  }
  EXPECT_FALSE(movedWhileHalted);
  EXPECT_TRUE(movedWhileAllowed);
  EXPECT_EQ(TheMap.Events[0].Y, 7);
  // The second route was still running when the command after it ran.
  bool secondRan = false;
  for (const Sample& s : samples)
    secondRan |= s.afterSecond == 1 && s.afterWait == 0 && s.walkerDrawnY < 7 * 64;
  EXPECT_TRUE(secondRan);
  ShutdownGame();
}

// 222 writes a value into the save of slot 2 and 221 reads it back, and another variable as the
// save holds it, not as the running game does.
TEST_F(CommandFamiliesGameTest, SavedVariablesAreReadFromAndWrittenIntoTheSave) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Counters").Number("value").Row("first"));
  EventScript script;
  script.VariableOperation(V0, 5, 0).Command(command_code::kSaveLoad, {0, 2}).VariableOperation(V0, 9, 0);
  script.VariableOperation(V1, 77, 0).Command(command_code::kSaveVariable, {V1, 2, V5});
  script.Command(command_code::kLoadVariable, {V2, 2, V5}).Command(command_code::kLoadVariable, {V3, 2, V0});
  game.commonEvents.push_back(RunsOnce(script));
  Run(game);
  ASSERT_EQ(Var(kDone), 1);
  EXPECT_EQ(Var(V2), 77) << "the value written into the save";
  EXPECT_EQ(Var(V3), 5) << "the value the save holds";
  EXPECT_EQ(Var(V5), 0) << "the running game's own variable stays";
  ShutdownGame();
}

// 105 and 104 from a parallel event close the message and the choice window that the start
// event waits on, with no key pressed.
TEST_F(CommandFamiliesGameTest, CloseCommandsReleaseTheEventWaitingOnAWindow) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  EventScript script;
  script.VariableOperation(V0, 1, 0).Message("Waiting").VariableOperation(V0, 2, 0);
  script.Choices({"Yes", "No"}).EndBranch().VariableOperation(V0, 3, 0);
  game.commonEvents.push_back(RunsOnce(script));
  CommonEvent closer = testsupport::MakeCommonEvent(
      "Closer", EventScript().Wait(20).CloseMessage().Wait(20).CloseChoices().Finish(), 0x23);
  game.commonEvents.push_back(closer);
  std::vector<int32_t> stages;
  Run(game, [&](int frame) {
    if (frame % 10 == 0) stages.push_back(Var(V0));
  });
  EXPECT_EQ(Var(V0), 3);
  EXPECT_EQ(Var(kDone), 1);
  // The event waited on each window for a while.
  EXPECT_NE(std::find(stages.begin(), stages.end(), 1), stages.end());
  EXPECT_NE(std::find(stages.begin(), stages.end(), 2), stages.end());
  ShutdownGame();
}

// A map event that waits on the message window, and then on the choice window, is destroyed by
// a transfer to another map that a parallel event makes; the windows then close with nobody
// left to release, and the new map's events run on.
TEST_F(CommandFamiliesGameTest, WindowsOutliveTheMapEventThatWaitsOnThem) {
  for (bool choices : {false, true}) {
    SCOPED_TRACE(choices);
    testsupport::TinyGame game;
    EventScript waiter;
    waiter.VariableOperation(V0, 1, 0);
    if (choices) {
      waiter.Choices({"Yes", "No"}).EndBranch();
    } else {
      waiter.Message("Waiting");
    }
    waiter.VariableOperation(V1, 1, 0);
    // A parallel map event: it waits in an interpreter of its own, which the map change ends.
    game.AddMap(20, 15).Events.push_back(testsupport::MakeMapEvent(
        0, "Waiter", 3, 3, {testsupport::MakeEventPage(waiter.Finish(), 2)}));
    game.AddMap(20, 15).Events.push_back(Counter(0, 5, 5, V2));
    EventScript mover;
    mover.Wait(20).Command(command_code::kMove, {-1, 0, 0, 1, testsupport::MoveOptions(false)}).Wait(20);
    if (choices) {
      mover.CloseChoices();
    } else {
      mover.CloseMessage();
    }
    // The parallel event runs once within the frames the game is given.
    mover.Wait(10).CallMapEvent(0, 0).Wait(10).VariableOperation(kDone, 1, 0).Wait(kFrameLimit);
    game.commonEvents.push_back(testsupport::MakeCommonEvent("Mover", mover.Finish(), 0x23));
    Run(game);
    EXPECT_EQ(Var(kDone), 1);
    EXPECT_EQ(TheMap.MapId, 1);
    EXPECT_EQ(Var(V0), 1);
    EXPECT_EQ(Var(V1), 0) << "the destroyed event went on";
    EXPECT_EQ(Var(V2), 1) << "the new map's event runs";
    EXPECT_EQ(TheEngineState.WindowOpen, 0);
    ShutdownGame();
  }
}

// 174 goes back to the title: the restart point runs again and the game starts anew.
TEST_F(CommandFamiliesGameTest, ReturnToTitleRunsTheRestartPoint) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  EventScript script;
  script.Wait(30).ReturnToTitle();
  game.commonEvents.push_back(RunsOnce(script));
  int loadingScreens = 0;
  SetStartupImageObserver([&](int value) { loadingScreens += value == -1000 ? 1 : 0; });
  Run(game);
  // The first start's loading screen, that of the first restart point, and one per return.
  EXPECT_GE(loadingScreens, 3);
  EXPECT_EQ(TheEngineState.EngineMode, 1);
  ShutdownGame();
}

}  // namespace

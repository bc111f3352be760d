/*
 * Runs the move and move-route commands through the interpreter against fake characters and checks
 * who is moved and how. Placements and routes show up in the characters' recorded Calls and
 * Routes, while moving the hero to a cell shows up as a transfer request in TheEngineState, which
 * the tests clear by hand in place of a scene. Many scripts end in a command that sets a "done"
 * variable, which tells whether the interpreter went on within the frame. The engine state, system
 * state and basic data are globals, so the tests set the parts they depend on themselves.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data/basic_data.h"
#include "data/database.h"
#include "state/engine_state.h"
#include "state/system_state.h"
#include "tests/support/command_layouts.h"
#include "tests/support/database_writer.h"
#include "tests/support/harness.h"
#include "tests/support/interpreter_harness.h"

namespace {

using testsupport::EventScript;
using testsupport::MoveOptions;

using command_code::kMove;
using command_code::kMoveRoute;
constexpr int32_t kOwnEvent = 5;
constexpr int32_t kOtherEvent = 7;
// Set to 1 by the command that Run appends. The cases keep their own operands in 1000001 and up,
// so the two don't mix.
constexpr int32_t kDone = 1000000;

// The move and move-route commands against the fake map: the hero and two followers, the
// running map event 5 and event 7; map 1 is current.
class MoveCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Index 0 is the hero, 1 and 2 the followers. The hero's direction 8 must come back as the
    // transfer's direction.
    world().Party.resize(3);
    world().Party[0].DirectionValue = 8;
    world().AddEventCharacter(kOwnEvent);
    world().AddEventCharacter(kOtherEvent);
    world().Events.push_back({kOwnEvent});
    world().Events.push_back({kOtherEvent});
    testsupport::SystemDbContents contents;
    // Each position is map, x and y. The second holds variable numbers for its map and x, so that
    // reading a position has to resolve them as operands.
    contents.positions = {{4, 10, 11}, {1000010, 1000011, 6}};
    SystemDb = testsupport::BuildSystemDb(contents);
    savedVersion_ = TheBasicData.Settings16;
  }
  void TearDown() override { TheBasicData.Settings16 = savedVersion_; }

  testsupport::FakeWorld& world() { return harness.world; }
  // Only for ids that SetUp added, since the character looked up is dereferenced directly.
  testsupport::FakeCharacter& Event(int32_t id) {
    return *static_cast<testsupport::FakeCharacter*>(world().MapEventCharacter(id));
  }
  // Runs the script as map event 5 for one frame, with "done" set after it.
  void Run(EventScript script) {
    // The script is taken by value, so the appended command doesn't reach the caller's copy. The
    // variable is zeroed first because it keeps the 1 of an earlier run.
    harness.SetVar(kDone, 0);
    testsupport::Set(script, kDone, 1);
    harness.Main().StartCommands(script.AsRead(), kOwnEvent, -1);
    harness.RunFrame();
  }
  static void SetDataVersion(int version) {
    // The list grows only when it is too short to hold the version's index; its other settings
    // keep their values.
    if (TheBasicData.Settings16.size() <= BasicData::kSetting16DataVersion)
      TheBasicData.Settings16.resize(BasicData::kSetting16DataVersion + 1);
    TheBasicData.Settings16[BasicData::kSetting16DataVersion] = static_cast<int16_t>(version);
  }

  // The transition option captures the screen.
  testsupport::HeadlessKit kit_{16, 8};
  testsupport::InterpreterHarness harness;
  std::vector<int16_t> savedVersion_;
};

// What -1 and -2 mean depends on where they come from. Written in the command, -1 is the hero and
// -2 the running event; held in a variable, -2 is the hero and -1 the running event. Transfers
// count in half cells, so cell (3, 4) becomes (6, 8) unless the half-cell option is set, and then
// it stays (3, 4). An event or follower gets its figures undoubled, with the option as the last
// figure of MoveTo.
TEST_F(MoveCommandTest, CharacterValuesPlaceOrTransfer) {
  struct Case {
    const char* label;
    std::vector<int32_t> arguments;  // after the code
    std::vector<std::string> ownEvent, otherEvent, follower;
    bool transfer;
    int32_t map, x, y;
  };
  const Case cases[] = {
      {"stored -2 places the own event", {-2, 3, 4, 9}, {"MoveTo 3 4 0"}, {}, {}, false},
      {"a variable holding -2 transfers the hero on this map", {1000001, 3, 4, 9}, {}, {}, {},
       true, 1, 6, 8},
      {"stored -1 transfers to argument 4", {-1, 3, 4, 9}, {}, {}, {}, true, 9, 6, 8},
      {"argument 4 of -1 is this map", {-1, 3, 4, -1}, {}, {}, {}, true, 1, 6, 8},
      {"half cells", {-1, 3, 4, 9, MoveOptions(true)}, {}, {}, {}, true, 9, 3, 4},
      {"a named position", {-10001, 1, 0, 0}, {}, {}, {}, true, 4, 20, 22},
      {"a named position's cells are operands", {-10001, 2, 0, 0}, {}, {}, {}, true, 2, 24, 12},
      {"an event by ID, in half cells", {kOtherEvent, 1, 2, 0, MoveOptions(true)}, {},
       {"MoveTo 1 2 1"}, {}, false},
      {"a variable holding -1 places the own event", {1000002, 8, 9}, {"MoveTo 8 9 0"}, {}, {},
       false},
      {"the first follower", {-3, 2, 2}, {}, {}, {"MoveTo 2 2 0"}, false},
      {"-1000 names nobody", {1000003, 1, 1}, {}, {}, {}, false},
      {"below the party names nobody", {-8, 1, 1}, {}, {}, {}, false},
      {"an unknown event", {99, 1, 1}, {}, {}, {}, false},
      {"a variable holding a variable's number names the character held in the second",
       {1000004, 1, 1}, {}, {"MoveTo 1 1 0"}, {}, false},
  };
  harness.SetVar(1000001, -2);
  harness.SetVar(1000002, -1);
  harness.SetVar(1000003, -1000);
  // Two steps of lookup: 1000004 holds 1000005, which holds 7, so event 7 is placed.
  harness.SetVar(1000004, 1000005);
  harness.SetVar(1000005, kOtherEvent);
  harness.SetVar(1000010, 2);
  // Operands of the second named position: map 2 and x 12, which with its fixed y of 6 gives (24,
  // 12) in half cells.
  harness.SetVar(1000011, 12);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TheEngineState.TransferPending = 0;
    // No case expects -99, so a value left from the case before can't pass for a new one.
    TheEngineState.TransferMap = TheEngineState.TransferX = TheEngineState.TransferY = -99;
    Event(kOwnEvent).Calls.clear();
    Event(kOtherEvent).Calls.clear();
    world().Party[1].Calls.clear();
    Run(EventScript().Command(kMove, c.arguments));
    EXPECT_EQ(Event(kOwnEvent).Calls, c.ownEvent);
    EXPECT_EQ(Event(kOtherEvent).Calls, c.otherEvent);
    EXPECT_EQ(world().Party[1].Calls, c.follower);
    EXPECT_EQ(TheEngineState.TransferPending, c.transfer ? 1 : 0);
    if (c.transfer) {
      EXPECT_EQ(TheEngineState.TransferMap, c.map);
      EXPECT_EQ(TheEngineState.TransferX, c.x);
      EXPECT_EQ(TheEngineState.TransferY, c.y);
      EXPECT_EQ(TheEngineState.TransferDirection, 8);
      // The transfer gives the scene a frame before the next command.
      EXPECT_EQ(harness.Var(kDone), 0);
    } else {
      EXPECT_EQ(harness.Var(kDone), 1);
    }
  }
}

// A second transfer must not overwrite one the scene hasn't carried out. The command stays on its
// line and is tried again each frame until no transfer is pending and no transition runs.
TEST_F(MoveCommandTest, TransferWaitsForThePendingOneAndForARunningTransition) {
  TheEngineState.TransferPending = 1;
  TheEngineState.TransferMap = 3;
  Run(EventScript().Command(kMove, {-1, 1, 1, 9}));
  // A further frame shows that the command is really held, since even a transfer that goes through
  // keeps the next command back for a frame.
  harness.RunFrame();
  EXPECT_EQ(TheEngineState.TransferMap, 3);
  EXPECT_EQ(harness.Var(kDone), 0);

  // The scene carried out the first; a transition starts meanwhile.
  TheEngineState.TransferPending = 0;
  TheEngineState.TransitionRunning = 1;
  harness.RunFrame();
  EXPECT_EQ(TheEngineState.TransferMap, 3);
  TheEngineState.TransitionRunning = 0;
  harness.RunFrame();
  EXPECT_EQ(TheEngineState.TransferMap, 9);
  // Clearing the request plays the scene's part, after which the interpreter reaches the command
  // behind the transfer.
  TheEngineState.TransferPending = 0;
  harness.RunFrames(2);
  EXPECT_EQ(harness.Var(kDone), 1);
}

// Option 1 starts the transition, 2 also asks for a second capture and 3 does nothing. An open
// window keeps it from starting, though the transfer command is the same.
TEST_F(MoveCommandTest, TransitionOptionStartsTheSetUpTransition) {
  struct Case {
    const char* label;
    std::vector<int32_t> arguments;
    uint8_t windowOpen;
    uint8_t running, recapture;
  };
  const Case cases[] = {
      {"after a transfer", {-1, 1, 1, 2, MoveOptions(false, 1)}, 0, 1, 0},
      {"in two phases", {-1, 1, 1, 2, MoveOptions(false, 2)}, 0, 1, 1},
      {"after a placement", {kOtherEvent, 1, 1, 0, MoveOptions(false, 2)}, 0, 1, 1},
      {"not while a window is open", {-1, 1, 1, 2, MoveOptions(false, 2)}, 1, 0, 0},
      {"other values start nothing", {-1, 1, 1, 2, MoveOptions(false, 3)}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TheEngineState = EngineState();
    TheEngineState.EngineMode = 1;
    TheEngineState.CreateTransitionBuffers();
    // Each case starts from a fresh state and so needs its transition set up anew. The 6 given
    // here is what the countdown must show once the command has started it.
    TheEngineState.LoadTransitionImage(-1, 6, 0);
    TheEngineState.WindowOpen = c.windowOpen;
    Run(EventScript().Command(kMove, c.arguments));
    EXPECT_EQ(TheEngineState.TransitionRunning, c.running);
    EXPECT_EQ(TheEngineState.TransitionRecapture, c.recapture);
    if (c.running) EXPECT_EQ(TheEngineState.TransitionCountdown, 6);
  }
  // A placement while a transition runs leaves it as it is (no second phase).
  TheEngineState = EngineState();
  TheEngineState.EngineMode = 1;
  TheEngineState.TransitionRunning = 1;
  Run(EventScript().Command(kMove, {kOtherEvent, 1, 1, 0, MoveOptions(false, 2)}));
  EXPECT_EQ(TheEngineState.TransitionRecapture, 0);
}

// From data version 230 on, variable numbers in a route's arguments are replaced by their values
// when the route is installed; 229 still hands over 1000004 itself. The plain argument 2 is the
// same in both.
TEST_F(MoveCommandTest, MoveRouteInstallsTheRouteResolvedByDataVersion) {
  MoveRoute route = testsupport::MakeMoveRoute({testsupport::MakeRouteCommand(3, {1000004, 2})},
                                               {0, 3, 3, 3, 3, 2 | 4});
  harness.SetVar(1000004, 77);
  // Event 7 counts as still on its route, so the interpreter's wait for it can be seen after the
  // frame.
  world().RoutesRunningFor.insert(kOtherEvent);
  struct Case {
    int version;
    int32_t expected;
  };
  // 229 runs second on purpose of the check: it would find 77 if the first pass had changed the
  // shared route and not a copy.
  for (const Case& c : {Case{230, 77}, Case{229, 1000004}}) {
    SCOPED_TRACE(c.version);
    SetDataVersion(c.version);
    Event(kOtherEvent).Routes.clear();
    // Reset so that the second pass neither starts out waiting nor passes on the first one's
    // value.
    harness.Main().WaitCharacter = kNoWaitCharacter;
    harness.Main().StartCommands(
        testsupport::CommandListBuilder().AddWithRoute(kMoveRoute, {kOtherEvent}, route).AsRead(),
        kOwnEvent, -1);
    harness.RunFrame();
    ASSERT_EQ(Event(kOtherEvent).Routes.size(), 1u);
    EXPECT_EQ(Event(kOtherEvent).Routes[0].Commands[0].Arguments,
              (std::vector<int32_t>{c.expected, 2}));
    EXPECT_EQ(harness.Main().WaitCharacter, kOtherEvent);
  }
}

TEST_F(MoveCommandTest, MoveRouteWaitOptionForcedStepAndMissingParts) {
  MoveRoute route = testsupport::MakeMoveRoute({testsupport::MakeRouteCommand(1)});
  // No wait bit: the interpreter goes on; system variable 50 runs a step at once.
  TheSystemState.MoveRouteOption = 1;
  harness.Main().StartCommands(
      testsupport::CommandListBuilder().AddWithRoute(kMoveRoute, {1000005}, route).AsRead(),
      kOwnEvent, -1);
  // Setting the variable after StartCommands is in time, because the operand is read only when the
  // frame runs the command. Its -2 names the hero, as in the move command.
  harness.SetVar(1000005, -2);
  harness.RunFrame();
  // The order matters: the route has to be installed before its first step can run.
  EXPECT_EQ(world().Party[0].Calls, (std::vector<std::string>{"SetMoveRoute", "RunMoveRouteCommand"}));
  EXPECT_EQ(harness.Main().WaitCharacter, kNoWaitCharacter);

  // A command without its route, and one for nobody, do nothing.
  TheSystemState.MoveRouteOption = 0;
  world().Party[0].Calls.clear();
  Run(EventScript().Command(kMoveRoute, {-2}));
  // -9 lies beyond the party of three, so the route finds no character.
  harness.Main().StartCommands(
      testsupport::CommandListBuilder().AddWithRoute(kMoveRoute, {-9}, route).AsRead(), kOwnEvent,
      -1);
  harness.RunFrame();
  EXPECT_TRUE(world().Party[0].Calls.empty());
  // The 1 comes from the Run call above; the list started after it has no such command.
  EXPECT_EQ(harness.Var(kDone), 1);
}

}  // namespace

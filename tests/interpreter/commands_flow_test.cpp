// Conditions, branches, loops and the commands that end, erase, wait and freeze.
#include <gtest/gtest.h>

#include "interpreter/event_interpreter.h"
#include "interpreter/variable_store.h"
#include "state/engine_state.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"
#include "tests/support/command_layouts.h"
#include "tests/support/interpreter_harness.h"

namespace {

using testsupport::Assign;
using testsupport::Calc;
using testsupport::Compare;
using testsupport::Condition;
using testsupport::EventScript;
using testsupport::StringTest;

// Numeric variables 0, 1, 2 and 9 of the bank sized in SetUp(); S0 is the first of the string
// variables, which have their own number range.
constexpr int32_t V0 = 2000000;
constexpr int32_t V1 = 2000001;
constexpr int32_t V2 = 2000002;
constexpr int32_t V9 = 2000009;
constexpr int32_t S0 = 3000000;

using testsupport::AddOne;
using testsupport::Set;

// Runs hand-built command lists on the main interpreter and judges them by the variables they
// leave behind and by whether the interpreter is still running.
class FlowTest : public ::testing::Test {
 protected:
  void SetUp() override { harness.SizeNumericBank(0, 100); }
  // Runs a list as the main interpreter's event for up to frames frames.
  void Run(const EventScript& script, int frames = 1) {
    // The first -1 means the list belongs to no map event; the test that erases its own event
    // passes an event number there instead.
    harness.Main().StartCommands(script.AsRead(), -1, -1);
    harness.RunFrames(frames);
  }
  EventInterpreter& Main() { return harness.Main(); }

  testsupport::InterpreterHarness harness;
};

// A condition group whose branches 0 to 3 each store their number in V9.
EventScript ConditionGroup(const std::vector<Condition>& conditions) {
  EventScript script;
  // A value no branch stores, so a group that skips all its branches shows up as -1.
  Set(script, V9, -1);
  script.VariableCondition(conditions);
  for (int32_t branch = 0; branch <= 3; ++branch) {
    script.Case(branch);
    Set(script, V9, branch);
    script.Unnest();
  }
  script.Add(command_code::kBranchEnd);
  return script;
}

TEST_F(FlowTest, TheFirstConditionThatHoldsChoosesItsBranch) {
  harness.SetVar(V0, 7);
  // In the first row 7 is not equal to 1 and not greater than 9, but equals 7, so branch 3 runs.
  // In the last row the false has the right side read as a variable, 7 against 7; as a plain
  // number it would be 2000000 and branch 0 would run.
  struct Case {
    const char* name;
    std::vector<Condition> conditions;
    int32_t branch;
  } cases[] = {
      {"only the third holds",
       {{V0, 1, Compare::Equal}, {V0, 9, Compare::Greater}, {V0, 7, Compare::Equal}},
       3},
      {"none holds: the case of 0", {{V0, 8, Compare::Equal}, {V0, 7, Compare::Less}}, 0},
      {"no conditions", {}, 0},
      {"a variable on the right", {{V0, V0, Compare::Equal, false}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run(ConditionGroup(c.conditions));
    EXPECT_EQ(harness.Var(V9), c.branch);
    EXPECT_FALSE(Main().IsRunning());
  }
}

TEST_F(FlowTest, ComparisonKinds) {
  // Kinds 0 to 5 are >, >=, ==, <=, < and !=. Kind 6 asks whether every bit of the right side is
  // set on the left: 7 & 5 is 5 and holds, 6 & 5 is 4 and does not, and a right side of 0 holds
  // for any left value. Kinds 7 and 15 never hold.
  struct Case {
    int32_t kind, left, right;
    bool holds;
  } cases[] = {
      {0, 5, 4, true},  {0, 4, 4, false}, {1, 4, 4, true},  {2, 4, 4, true},   {3, 5, 4, false},
      {4, 3, 4, true},  {5, 3, 4, true},  {5, 4, 4, false}, {6, 0x7, 0x5, true}, {6, 0x6, 0x5, false},
      {6, 12345, 0, true}, {6, 0, 0, true}, {7, 1, 1, false}, {15, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " " << c.left << " " << c.right);
    harness.SetVar(V0, c.left);
    Run(ConditionGroup({{V0, c.right, static_cast<Compare>(c.kind)}}));
    EXPECT_EQ(harness.Var(V9), c.holds ? 1 : 0);
  }
}

TEST_F(FlowTest, StringConditions) {
  TheVariableStore.SetString(S0, "hello world");
  TheVariableStore.SetString(S0 + 1, "world");
  // Kind 0 is equal, 1 not equal, 2 contains, 3 starts with, and 4 does not hold even for equal
  // text. The row with S0 + 1 takes its right side from that variable, so it looks for "world".
  struct Case {
    StringTest test;
    bool holds;
  } cases[] = {
      {{S0, 0, "hello world"}, true}, {{S0, 0, "hello"}, false}, {{S0, 1, "hello"}, true},
      {{S0, 2, "o w"}, true},         {{S0, 2, "xyz"}, false},   {{S0, 3, "hello"}, true},
      {{S0, 3, "world"}, false},      {{S0, 2, "", S0 + 1}, true}, {{S0, 4, "hello world"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.test.Right);
    EventScript script;
    Set(script, V9, 0);
    // The first condition fails on purpose, which puts the tested one in second place and makes
    // Case(2) its branch. With no else case, V9 keeps its 0 when neither holds.
    script.StringCondition({{S0, 0, "never"}, c.test}).Case(2);
    Set(script, V9, 1);
    script.EndBranch();
    Run(script);
    EXPECT_EQ(harness.Var(V9), c.holds ? 1 : 0);
  }
}

TEST_F(FlowTest, ElseCaseRunsWhenNoConditionHolds) {
  for (int32_t value : {1, 2}) {
    harness.SetVar(V0, value);
    EventScript script;
    script.VariableCondition({{V0, 1, Compare::Equal}}).Case(1);
    Set(script, V9, 10);
    script.Unnest();
    script.ElseCase();
    Set(script, V9, 20);
    script.EndBranch();
    Run(script);
    EXPECT_EQ(harness.Var(V9), value == 1 ? 10 : 20);
  }
}

TEST_F(FlowTest, CountedLoopsRunTheirBodyCountTimes) {
  struct Case {
    // A count of 0 or less skips the body. The lowest value is written as a subtraction because
    // 2147483648 does not fit an int literal.
    int32_t count, passes;
  } cases[] = {{3, 3}, {1, 1}, {0, 0}, {-1, 0}, {-2147483647 - 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    harness.SetVar(V0, 0);
    harness.SetVar(V1, c.count);
    EventScript script;
    script.LoopCount(V1);
    AddOne(script, V0);
    script.EndLoop();
    // Shows that the list goes on behind the loop, also when the body was skipped.
    Set(script, V2, 1);
    Run(script);
    EXPECT_EQ(harness.Var(V0), c.passes);
    EXPECT_EQ(harness.Var(V2), 1);
    EXPECT_FALSE(Main().IsRunning());
  }
}

TEST_F(FlowTest, ContinueInTheLastPassLeavesTheLoop) {
  EventScript script;
  script.LoopCount(3);
  AddOne(script, V0);
  // In the third pass there is no next pass to go to, so this has to act like the loop's end and
  // take the loop off both stacks. V1 behind it is never raised.
  script.ContinueLoop();
  AddOne(script, V1);
  script.EndLoop();
  Set(script, V2, 1);
  // Keeps the event alive at the end of the frame, so the empty stacks checked below come from
  // leaving the loop and not from the event ending.
  script.Wait(1);
  Run(script);
  EXPECT_EQ(harness.Var(V0), 3);
  EXPECT_EQ(harness.Var(V1), 0);
  EXPECT_EQ(harness.Var(V2), 1);
  EXPECT_TRUE(Main().LoopIndents.empty());
  EXPECT_TRUE(Main().LoopCounts.empty());
}

TEST_F(FlowTest, BreakLeavesTheInnermostLoop) {
  EventScript script;
  script.LoopCount(2);
  script.Loop();
  AddOne(script, V0);
  // Ends the endless inner loop once per outer pass, giving 2 and 2. If it left both loops, V0
  // would be 1 and V1 would be 0.
  script.BreakLoop();
  script.EndLoop();
  AddOne(script, V1);
  script.EndLoop();
  Run(script);
  EXPECT_EQ(harness.Var(V0), 2);
  EXPECT_EQ(harness.Var(V1), 2);
}

// Lists that a proper editor layout would not contain. Each must come to an end within three
// frames, whatever its searches and stack operations run into.
TEST_F(FlowTest, MalformedListsEndWithoutACrash) {
  struct Case {
    const char* name;
    EventScript script;
  };
  std::vector<Case> cases;
  {
    EventScript s;  // a branch without its end
    s.VariableCondition({{V0, 1, Compare::Equal}}).Case(1);
    AddOne(s, V1);
    cases.push_back({"branch without end", s});
  }
  {
    EventScript s;  // cases after the last command at their indent
    s.VariableCondition({{V0, 0, Compare::Equal}}).Case(2).Case(1);
    cases.push_back({"nested cases without end", s});
  }
  {
    EventScript s;
    // The end stands two levels deep, with no loop open at any level.
    s.Nest().Nest().Add(command_code::kBlockEnd).Unnest().Unnest();
    cases.push_back({"loop end without its start", s});
  }
  {
    EventScript s;
    s.BreakLoop().ContinueLoop().Add(command_code::kBlockEnd);
    cases.push_back({"break, continue and loop end outside a loop", s});
  }
  {
    EventScript s;  // a loop whose end never comes
    s.Loop().BreakLoop();
    cases.push_back({"break without a loop end", s});
  }
  {
    // The jump leaves a loop whose start sits in a branch never taken: its pop finds the
    // stacks empty.
    EventScript s;
    // V1 starts at 0, so the loop is skipped and V1 becomes 1; the jump back then crosses it. On
    // the second round V1 is 2 and the abort ends the list, so the jump runs only once.
    s.Label("a").VariableCondition({{V1, 99, Compare::Equal}}).Case(1).Loop();
    s.Unnest();
    s.Unnest();
    s.Add(command_code::kBranchEnd);
    AddOne(s, V1);
    s.VariableCondition({{V1, 2, Compare::GreaterOrEqual}}).Case(1).AbortEvent().EndBranch();
    s.JumpToLabel("a");
    cases.push_back({"jump that pops more loops than are open", s});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run(c.script, 3);
    EXPECT_FALSE(Main().IsRunning());
  }
}

TEST_F(FlowTest, ErasingAnotherEventCostsOneFrame) {
  harness.world.Events.push_back({5, false, false, 0, {}});
  EventScript script;
  script.EraseEvent(5, 12);
  Set(script, V0, 1);
  Run(script);
  EXPECT_EQ(harness.world.Events[0].EraseFrames, 12);
  // The erase has already reached the world in this frame, but the next command waits for the
  // following one.
  EXPECT_EQ(harness.Var(V0), 0);
  harness.RunFrame();
  EXPECT_EQ(harness.Var(V0), 1);
}

TEST_F(FlowTest, ErasingTheOwnEventPicksTheNextEventAtOnce) {
  auto& events = harness.world.Events;
  events.push_back({3, false, false, 0, {}});
  // The wait keeps this event from finishing, so its number can still be read after the frame.
  events.push_back({4, true, false, 1, EventScript().Wait(5).AsRead()});
  // Event -1 is the list's own event, here 3, and the negative fade time of -7 arrives as 0. The
  // command behind the erase belongs to the erased event and is left behind.
  harness.Main().StartCommands(EventScript().EraseEvent(-1, -7).Command(command_code::kVariableOperation).AsRead(), 3, -1);
  harness.RunFrame();
  EXPECT_EQ(events[0].EraseFrames, 0);
  EXPECT_TRUE(events[0].FacingRestored);
  EXPECT_EQ(Main().EventId, 4);
  // The new list starts from its first command, not from the line the old one had reached.
  EXPECT_EQ(Main().Line, 0);
}

// The refused erase is reported once; the event goes on with its next command in the next frame.
TEST_F(FlowTest, ACommonEventCannotEraseItselfAndGoesOnAfterTheReport) {
  EventScript script;
  script.EraseEvent(-1);
  Set(script, V0, 1);
  harness.SetCommonEvents({script.AsRead()});
  // Started as a common event, so the -1 in the script has no map event to stand for.
  Main().StartCommonEventCommands(0, -1);
  harness.RunFrame();
  ASSERT_EQ(harness.world.Reports.size(), 1u);
  EXPECT_EQ(harness.world.Reports[0].line1,
            "【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。");
  EXPECT_EQ(harness.Var(V0), 0);
  harness.RunFrames(2);
  EXPECT_EQ(harness.world.Reports.size(), 1u);
  EXPECT_EQ(harness.Var(V0), 1);
  EXPECT_FALSE(Main().IsRunning());
}

TEST_F(FlowTest, EndingCommands) {
  Run(EventScript().ReturnToTitle());
  EXPECT_EQ(TheEngineState.EngineMode, 0);
  EXPECT_EQ(TheSystemState.StartKind, 2);
  EXPECT_FALSE(Main().IsRunning());

  // The previous step changed the mode, so it is set back before each of the next two.
  TheEngineState.EngineMode = 1;
  EventScript endGame;
  endGame.EndGame();
  Set(endGame, V0, 1);
  Run(endGame);
  EXPECT_EQ(TheEngineState.EngineMode, -1);
  EXPECT_EQ(harness.world.GameEnds, 1);
  // V0 stays 0 through both remaining steps: neither ending the game nor aborting lets the command
  // behind it run.
  EXPECT_EQ(harness.Var(V0), 0);

  TheEngineState.EngineMode = 1;
  EventScript abort;
  abort.AbortEvent();
  Set(abort, V0, 1);
  Run(abort);
  EXPECT_EQ(harness.Var(V0), 0);
  EXPECT_FALSE(Main().IsRunning());
}

TEST_F(FlowTest, FreezeAndResumeTheScreen) {
  // The freeze is kept in the system state, not in the list, so a separate list can lift it.
  Run(EventScript().FreezeScreen().Wait(1));
  EXPECT_EQ(TheSystemState.ScreenLive, 0);
  Run(EventScript().ResumeScreen());
  EXPECT_EQ(TheSystemState.ScreenLive, 1);
}

TEST_F(FlowTest, WaitsOfZeroOrLessGoOnInTheSameFrame) {
  for (int32_t frames : {0, -5}) {
    EventScript script;
    script.Wait(frames);
    // Stores -1, then -6: two different values, so the first round's result cannot pass for the
    // second's.
    Set(script, V0, frames - 1);
    Run(script);
    EXPECT_EQ(harness.Var(V0), frames - 1);
  }
  EventScript script;
  // Holds the first two frames; the third stores 99.
  script.Wait(2);
  Set(script, V0, 99);
  Run(script, 2);
  EXPECT_NE(harness.Var(V0), 99);
  harness.RunFrame();
  EXPECT_EQ(harness.Var(V0), 99);
}

TEST_F(FlowTest, WaitForMovesHoldsUntilEveryRouteEnded) {
  // The test world's answer to whether routes are still running. The interpreter asks again in
  // later frames, so changing it is enough to let the event go on.
  harness.world.MovesRunning = true;
  EventScript script;
  script.WaitForMoves();
  Set(script, V0, 1);
  Run(script, 2);
  EXPECT_EQ(harness.Var(V0), 0);
  harness.world.MovesRunning = false;
  harness.RunFrame();
  EXPECT_EQ(harness.Var(V0), 1);
}

}  // namespace

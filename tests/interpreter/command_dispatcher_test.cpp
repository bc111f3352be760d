/*
 * Checks how an interpreter walks a list of event commands and when one call to ExecuteCommands
 * ends. Tests build a list with EventScript, start it on the harness's main interpreter, call
 * ExecuteCommands themselves and then compare Line, IsRunning, the variables and the reports. The
 * frame counter, the pending reinitialisation flag, the test play flag and the command table are
 * global, so the order of setting and restoring them matters. Several tests put their own handlers
 * into the table through SetCommandEntry to steer the run from inside a command.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/command_table.h"
#include "interpreter/event_interpreter.h"
#include "state/engine_state.h"
#include "state/interpreter_globals.h"
#include "tests/support/command_layouts.h"
#include "tests/support/interpreter_harness.h"
#include "tests/support/interpreter_test_handlers.h"

namespace {

using testsupport::EventScript;

constexpr int32_t V0 = 2000000;
constexpr int32_t V1 = 2000001;

class CommandDispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    interpreter_test::Install();
    harness.SizeNumericBank(0, 100);
    // The counter is global and outlives a test. The budget test leaves it at the limit, and from
    // there ExecuteCommands would run nothing in a later test.
    TheEngineState.CommandsThisFrame = 0;
  }

  EventInterpreter& Main() { return harness.Main(); }

  testsupport::InterpreterHarness harness;
};

TEST_F(CommandDispatcherTest, AListOfOnlyTheEndMarkEndsAtTheFirstCall) {
  Main().StartCommands(EventScript().AsRead(), -1, -1);
  EXPECT_TRUE(Main().ExecuteCommands());
  EXPECT_FALSE(Main().IsRunning());
  // Line counts from 0, so -1 is the place before the first command.
  EXPECT_EQ(Main().Line, -1);
  EXPECT_EQ(TheEngineState.CommandsThisFrame, 0);  // the end mark is not counted
}

TEST_F(CommandDispatcherTest, EmptyListsAndVanishedListsEndLikeTheEndMark) {
  // This list lacks even the end mark, so the dispatcher has to notice that it is empty before
  // reading a command from it.
  Main().StartCommands({}, -1, -1);
  EXPECT_TRUE(Main().ExecuteCommands());
  EXPECT_FALSE(Main().IsRunning());
  // A common event's list that is gone from the table.
  harness.SetCommonEvents({EventScript().Wait(3).AsRead()});
  Main().StartCommonEventCommands(0, -1);
  ASSERT_TRUE(Main().IsRunning());
  harness.SetCommonEvents({});
  // With the table empty, index 5 names no common event. The interpreter still counts as running
  // at this point, and the call has to end it without reaching for a list.
  Main().Commands.Index = 5;
  EXPECT_TRUE(Main().ExecuteCommands());
  EXPECT_FALSE(Main().IsRunning());
}

TEST_F(CommandDispatcherTest, AHandlerThatSetsTheLineToFourRunsCommandFiveNext) {
  Main().StartCommands(EventScript()
                           .Command(command_code::kJumpToLabel, {V1, 1, 4})  // V1 is 0: jump to line 4, so 5 runs next
                           .VariableOperation(V0, 1, 0)
                           .VariableOperation(V0, 2, 0)
                           .VariableOperation(V0, 3, 0)
                           .VariableOperation(V0, 4, 0)
                           .VariableOperation(V1, 5, 0)
                           .AsRead(),
                       -1, -1);
  // JumpWhileBelow sets Line to argument 3 - 1 = 3: the next command is line 4.
  EXPECT_TRUE(Main().ExecuteCommands());
  EXPECT_EQ(harness.Var(V0), 4);
  EXPECT_EQ(harness.Var(V1), 5);
}

// An entry set over a code whose built handler keeps the list (a branch end here) may start
// another list: the dispatcher goes on in that one, not in the common event it held, whose next
// lines would set V0.
TEST_F(CommandDispatcherTest, AHandlerSetOverAListKeepingCodeMayStartAnotherList) {
  harness.SetCommonEvents({EventScript()
                               .Command(command_code::kBranchEnd)
                               .VariableOperation(V0, 1, 0)
                               .VariableOperation(V0, 2, 0)
                               .AsRead()});
  // The entry replaces the built handler in the global table. The kind kContinue together with the
  // returned true keeps the same ExecuteCommands call going, so the new list runs without a second
  // call.
  ASSERT_TRUE(SetCommandEntry(command_code::kBranchEnd, {CommandKind::kContinue, [](EventInterpreter& interpreter) {
                                      interpreter.StartCommands(
                                          EventScript().Comment("first").VariableOperation(V1, 7, 0).AsRead(),
                                          -1, -1);
                                      return true;
                                    }}));
  Main().StartCommonEventCommands(0, -1);
  EXPECT_TRUE(Main().ExecuteCommands());
  EXPECT_EQ(harness.Var(V0), 0);
  EXPECT_EQ(harness.Var(V1), 7);
  EXPECT_FALSE(Main().IsRunning());
}

// A loop end remembers where its walk back went; a handler in the loop that starts a list of the
// same length reuses the storage, so the new list's loop end sits where the old one did. The
// new loop must go back to its own start (line 1), not to the old one's (line 0): two passes
// give V1 = 20.
TEST_F(CommandDispatcherTest, ALoopEndOfANewListInTheOldOnesPlaceGoesBackToItsOwnStart) {
  ASSERT_TRUE(SetCommandEntry(command_code::kSound, {CommandKind::kContinue, [](EventInterpreter& interpreter) {
                                      // On the first pass V0 is 1 and the handler does nothing, so
                                      // the old loop end walks back once and has a target to
                                      // remember. The new list starts on the second pass, when V0
                                      // is 2.
                                      if (interpreter.ResolveInt(V0) != 2) return true;
                                      interpreter.StartCommands(
                                          EventScript()
                                              .Comment("new")
                                              .LoopCount(2)
                                              .VariableOperation(V1, 10, 0, testsupport::Assign::Add)
                                              .EndLoop()
                                              .AsRead(),
                                          -1, -1);
                                      return true;
                                    }}));
  Main().StartCommands(EventScript()
                           .Loop()
                           .VariableOperation(V0, 1, 0, testsupport::Assign::Add)
                           .Command(command_code::kSound)
                           .EndLoop()
                           .AsRead(),
                       -1, -1);
  // Kept to compare after the run. In other storage the new loop end would not sit where the old
  // one was, and the test would prove nothing.
  const EventCommand* before = Main().OwnCommands.data();
  ASSERT_EQ(Main().OwnCommands.size(), 5u);
  EXPECT_TRUE(Main().ExecuteCommands());
  ASSERT_EQ(Main().OwnCommands.data(), before);  // the storage was reused, as the case needs
  EXPECT_EQ(harness.Var(V0), 2);
  EXPECT_EQ(harness.Var(V1), 20);
  EXPECT_FALSE(Main().IsRunning());
}

TEST_F(CommandDispatcherTest, CodesWithoutAHandlerArePassedOverAndCounted) {
  Main().StartCommands(EventScript()
                           .Command(0)
                           .Comment("note")
                           .Command(555)
                           .Command(123456)
                           .Command(-7)
                           .Command(command_code::kLabel, {}, {"label"})
                           .Command(111007)
                           .VariableOperation(V0, 9, 0)
                           .AsRead(),
                       -1, -1);
  EXPECT_TRUE(Main().ExecuteCommands());
  EXPECT_EQ(harness.Var(V0), 9);
  // All seven commands without an effect count, the comment and the label among them, and the
  // variable operation makes eight.
  EXPECT_EQ(TheEngineState.CommandsThisFrame, 8);
  EXPECT_TRUE(harness.world.Reports.empty());
}

TEST_F(CommandDispatcherTest, ReturnHandlersEndTheCallWithTheirResult) {
  Main().StartCommands(
      EventScript().VariableOperation(V0, 1, 0).Command(command_code::kShowMessage, {2, V1}).VariableOperation(V0, 2, 0).AsRead(),
      -1, -1);
  EXPECT_FALSE(Main().ExecuteCommands());  // holds: the same line runs again
  // Line reads 1 after both calls, so the returned value is what tells a held command from a
  // finished one.
  EXPECT_EQ(Main().Line, 1);
  EXPECT_EQ(harness.Var(V0), 1);
  EXPECT_EQ(TheEngineState.CommandsThisFrame, 1);  // return handlers are counted by the frame loop
  EXPECT_TRUE(Main().ExecuteCommands());
  EXPECT_EQ(Main().Line, 1);
  EXPECT_EQ(harness.Var(V0), 1);
}

TEST_F(CommandDispatcherTest, TheBudgetStopsTheCallAtFiveMillionCommands) {
  Main().StartCommands(EventScript()
                           .VariableOperation(V0, 1, 0, testsupport::Assign::Add)
                           .Command(command_code::kJumpToLabel, {V0, 2000000000, 0})
                           .AsRead(),
                       -1, -1);
  TheEngineState.CommandsThisFrame = 1000;
  EXPECT_TRUE(Main().ExecuteCommands());
  EXPECT_EQ(TheEngineState.CommandsThisFrame, kRunawayCommandLimit);
  // With 1000 commands already counted, 4,999,000 are left. Each pass takes two, so V0 ends at
  // 2,499,500.
  EXPECT_EQ(harness.Var(V0), (kRunawayCommandLimit - 1000) / 2);
  // Spent: the next call returns at once without running anything.
  int32_t line = Main().Line;
  EXPECT_TRUE(Main().ExecuteCommands());
  // The refused call leaves Line one lower, while the unchanged V0 shows that no command ran.
  EXPECT_EQ(Main().Line, line - 1);
  EXPECT_EQ(harness.Var(V0), (kRunawayCommandLimit - 1000) / 2);
}

TEST_F(CommandDispatcherTest, APendingReinitialisationStopsBeforeTheNextCommand) {
  Main().StartCommands(EventScript().VariableOperation(V0, 1, 0).AsRead(), -1, -1);
  TheEngineState.ReinitPending = 1;
  EXPECT_TRUE(Main().ExecuteCommands());
  EXPECT_EQ(harness.Var(V0), 0);
  // The list is held, not ended: the interpreter still counts as running although its only command
  // was not reached.
  EXPECT_TRUE(Main().IsRunning());
  // The flag is global, and a later test would stop before its first command if it stayed set.
  TheEngineState.ReinitPending = 0;
}

TEST_F(CommandDispatcherTest, StopEventEndsTheCall) {
  Main().StartCommands(EventScript().StopEvent().VariableOperation(V0, 1, 0).AsRead(), -1, -1);
  EXPECT_TRUE(Main().ExecuteCommands());
  EXPECT_EQ(harness.Var(V0), 0);
  // Line stays on the stop command itself.
  EXPECT_EQ(Main().Line, 0);
}

TEST_F(CommandDispatcherTest, EveryCodeOfTheTableHasItsKind) {
  // Takes out the entries that SetUp and other tests have set, so that the built table is what
  // gets compared.
  RestoreCommandTable();
  // Many cases sit on both sides of an edge, such as 499 and 500, 1002 and 1003, or 210041 and
  // 210042. The codes -2 and 2147483647 check that a lookup far outside the table gives kSkip.
  struct Case {
    int32_t code;
    CommandKind kind;
  } cases[] = {
      {-1, CommandKind::kEndOfList}, {0, CommandKind::kSkip},       {103, CommandKind::kSkip},
      {212, CommandKind::kSkip},     {101, CommandKind::kReturn},   {106, CommandKind::kContinue},
      {121, CommandKind::kContinue}, {122, CommandKind::kReturn},   {175, CommandKind::kReturn},
      {180, CommandKind::kReturn},   {210, CommandKind::kReturn},   {213, CommandKind::kContinue},
      {250, CommandKind::kContinue}, {290, CommandKind::kReturn},   {300, CommandKind::kReturn},
      {401, CommandKind::kContinue}, {499, CommandKind::kContinue}, {500, CommandKind::kSkip},
      {1000, CommandKind::kContinue}, {1001, CommandKind::kContinue}, {1002, CommandKind::kStop},
      {1003, CommandKind::kSkip},    {10001, CommandKind::kReturn}, {103000, CommandKind::kSkip},
      {111006, CommandKind::kContinue}, {111007, CommandKind::kSkip}, {210041, CommandKind::kContinue},
      {210042, CommandKind::kSkip},  {250099, CommandKind::kSkip},  {498001, CommandKind::kContinue},
      {-2, CommandKind::kSkip},      {2147483647, CommandKind::kSkip},
  };
  for (const Case& item : cases) {
    EXPECT_EQ(LookupCommand(item.code).Kind, item.kind) << item.code;
  }
  // An entry for 555 without a handler is refused, which is why the other tests assert the result
  // of SetCommandEntry.
  EXPECT_FALSE(SetCommandEntry(555, {CommandKind::kContinue, nullptr}));
}

TEST_F(CommandDispatcherTest, CommandsStillToComeAreReportedOnceInTestPlay) {
  // Two codes of the table standing for ones whose handler is still to come.
  auto notBuilt = [](EventInterpreter& interpreter) { return interpreter.CmdNotBuilt(); };
  ASSERT_TRUE(SetCommandEntry(command_code::kPicture, {CommandKind::kContinue, notBuilt}));
  ASSERT_TRUE(SetCommandEntry(command_code::kSound, {CommandKind::kContinue, notBuilt}));
  ResetNotBuiltReports();  // as at the start of a run
  Main().StartCommands(EventScript().Command(command_code::kPicture).Command(command_code::kPicture).Command(command_code::kSound).AsRead(), -1, -1);
  EXPECT_TRUE(Main().ExecuteCommands());
  EXPECT_TRUE(harness.world.Reports.empty());  // not in normal play

  TestPlayFlag = 1;
  Main().StartCommands(EventScript().Command(command_code::kPicture).Command(command_code::kPicture).Command(command_code::kSound).AsRead(), -1, -1);
  // The list may need several calls to finish. The bound of ten keeps a list that never ends from
  // hanging the test.
  int32_t runs = 0;
  while (Main().IsRunning() && runs++ < 10) Main().ExecuteCommands();
  // Flag and table are put back before the assertion below, because a failed ASSERT leaves the
  // test at once.
  TestPlayFlag = 0;
  RestoreCommandTable();
  // Three commands give two reports, since the second picture command repeats a code already
  // reported.
  ASSERT_EQ(harness.world.Reports.size(), 2u);
  EXPECT_NE(harness.world.Reports[0].line1.find("150"), std::string::npos);
  EXPECT_NE(harness.world.Reports[1].line1.find("140"), std::string::npos);
  EXPECT_FALSE(Main().IsRunning());
}

}  // namespace

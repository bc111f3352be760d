/*
 * Drives event interpreters frame by frame and checks which commands run in which frame. A test
 * hands a script to an interpreter, lets the harness run frames, then looks at variables, the
 * interpreter's wait fields and what the simulated world recorded. The covered paths are waits,
 * child interpreters for called common events, the limit on commands in a frame, stop requests and
 * the choice of the next event. Much of the state is global, such as TheEngineState and
 * TheSystemState, and tests set it directly to bring about a situation. The later tests cover text
 * entry, copying and moving interpreters, choices, move routes and the watch log.
 */
#include "interpreter/event_interpreter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/load_buffer.h"
#include "data/common_event.h"
#include "data/database.h"
#include "interpreter/main_interpreter.h"
#include "interpreter/variable_store.h"
#include "platform/time.h"
#include "state/engine_state.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"
#include "tests/support/command_layouts.h"
#include "tests/support/interpreter_harness.h"
#include "tests/support/interpreter_test_handlers.h"

namespace {

using testsupport::EventScript;

constexpr int32_t V0 = 2000000;
constexpr int32_t V1 = 2000001;
constexpr int32_t V2 = 2000002;
constexpr int32_t V10 = 2000010;

class EventInterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handlers installed here give some commands simple behaviour that the tests can steer
    // through the arguments.
    interpreter_test::Install();
    harness.SizeNumericBank(0, 100);
  }

  EventInterpreter& Main() { return harness.Main(); }
  int32_t Var(int32_t number) { return harness.Var(number); }

  testsupport::InterpreterHarness harness;
};

TEST_F(EventInterpreterTest, ACommandThatWaitsRunsAgainNextFrame) {
  // The message command here takes a number of frames and a counter: it adds 1 to V10 at each run
  // and holds its line until the third.
  Main().StartCommands(EventScript().Command(command_code::kShowMessage, {3, V10}).VariableOperation(V0, 1, 0).AsRead(),
                       -1, -1);
  for (int frame = 1; frame <= 2; ++frame) {
    harness.RunFrame();
    EXPECT_EQ(Var(V10), frame);
    EXPECT_EQ(Main().Line, 0);
    EXPECT_EQ(Var(V0), 0);
  }
  harness.RunFrame();
  EXPECT_EQ(Var(V10), 3);
  EXPECT_EQ(Var(V0), 1);  // the next command ran in the same frame
  EXPECT_FALSE(Main().IsRunning());
}

TEST_F(EventInterpreterTest, WaitHoldsForItsFramesAndZeroDoesNotWait) {
  // Waits of 0 and -3 let the script go on in the same frame. Wait(2) uses up one count in its own
  // frame and one in the next, so V2 is written in the third.
  Main().StartCommands(EventScript()
                           .Wait(0)
                           .VariableOperation(V0, 1, 0)
                           .Wait(-3)
                           .VariableOperation(V1, 1, 0)
                           .Wait(2)
                           .VariableOperation(V2, 1, 0)
                           .AsRead(),
                       -1, -1);
  harness.RunFrame();
  EXPECT_EQ(Var(V0), 1);
  EXPECT_EQ(Var(V1), 1);
  EXPECT_EQ(Var(V2), 0);
  harness.RunFrame();
  EXPECT_EQ(Var(V2), 0);
  harness.RunFrame();
  EXPECT_EQ(Var(V2), 1);

  // The wait counts down by the frame unit.
  FrameUnit = 2;
  Main().StartCommands(EventScript().Wait(3).VariableOperation(V2, 5, 0).AsRead(), -1, -1);
  harness.RunFrames(2);
  EXPECT_EQ(Var(V2), 1);
  harness.RunFrame();
  EXPECT_EQ(Var(V2), 5);
}

TEST_F(EventInterpreterTest, CalledCommonEventRunsAsAChildAndHandsBackItsValue) {
  harness.SetCommonEvents({
      EventScript().VariableOperation(V0, 5, 0).Wait(1).VariableOperation(1600001, 42, 0).AsRead(),
      EventScript().CallCommonEvent(0).AsRead(),
  });
  harness.SizeNumericBank(0, 100);
  // 500000 plus an index selects the common event, V1 receives the result, and 15000001 is the
  // self variable that supplies it: slot 1 of common event 0. The called script writes the same
  // slot as 1600001.
  Main().StartCommands(
      EventScript().Command(command_code::kCallCommonEvent, {500000, V1, 15000001}).VariableOperation(V2, 7, 0).AsRead(), -1,
      -1);

  harness.RunFrame();
  ASSERT_EQ(Main().Children.size(), 1u);
  EventInterpreter& child = Main().Children.back();
  EXPECT_EQ(child.CallDepth, 1);
  EXPECT_EQ(child.CommonEventId, 0);
  // A child of the main interpreter counts as main too.
  EXPECT_TRUE(child.IsMain);
  EXPECT_EQ(child.ParentInterpreter(), &Main());
  EXPECT_EQ(Var(V0), 5);
  EXPECT_EQ(Var(V2), 0);  // the caller waits for its child

  // The position text describes the interpreter registered here by its handle. It names the child
  // first and its caller after the arrow.
  TheEngineState.RunningInterpreter = child.Handle();
  EXPECT_EQ(CurrentPositionText(), "処理地点:【コモンEv 0 行 2 】       <=[  line0 ]");

  // The wait of one frame was counted down in the frame of the wait command.
  harness.RunFrame();
  // The child's end, the copy of 42 into V1 and the caller's next command all fall in the same
  // frame.
  EXPECT_TRUE(Main().Children.empty());
  EXPECT_EQ(Var(V1), 42);
  EXPECT_EQ(Var(V2), 7);
  EXPECT_FALSE(Main().IsRunning());
}

TEST_F(EventInterpreterTest, StringSelfVariableComesBackAsAString) {
  harness.SetCommonEvents({EventScript().AsRead(), EventScript().AsRead()});
  // Self variables are spaced 100 to a common event, so 15000105 is slot 5 of event 1, a string
  // slot. The empty event ends at once, and the call hands the text back within one frame.
  TheVariableStore.SetString(15000105, "back");
  Main().StartCommands(EventScript().Command(command_code::kCallCommonEvent, {500001, 3000000, 15000105}).AsRead(), -1, -1);
  harness.RunFrame();
  EXPECT_TRUE(Main().Children.empty());
  EXPECT_EQ(harness.Str(3000000), "back");
}

TEST_F(EventInterpreterTest, ChildrenNestAndOnlyTheDeepestRuns) {
  harness.SetCommonEvents({
      EventScript().Wait(5).AsRead(),
      EventScript().CallCommonEvent(0).VariableOperation(V0, 1, 0, testsupport::Assign::Add).AsRead(),
  });
  harness.SizeNumericBank(0, 100);
  // The list is started for map event 4, a number the nested interpreters must inherit.
  Main().StartCommands(EventScript().CallCommonEvent(1).AsRead(), 4, -1);
  // Both calls are made within this one frame, down to the Wait(5) of the deepest interpreter.
  harness.RunFrame();
  ASSERT_EQ(Main().Children.size(), 1u);
  EventInterpreter& middle = Main().Children.back();
  ASSERT_EQ(middle.Children.size(), 1u);
  const EventInterpreter& deepest = middle.Children.back();
  EXPECT_EQ(deepest.CallDepth, 2);
  EXPECT_EQ(deepest.EventId, 4);  // this-event numbers keep meaning the calling map event
  EXPECT_EQ(deepest.ParentInterpreter(), &middle);
  // The wait used one count in the frame of its command and needs four frames more. In the fifth
  // the deepest interpreter ends, the middle one adds its 1 and the whole chain unwinds. V0 would
  // be set earlier if a caller ran beside its child.
  harness.RunFrames(5);
  EXPECT_EQ(Var(V0), 1);
  EXPECT_TRUE(Main().Children.empty());
}

// 3,000,000 passes of two commands: 6,000,000 commands in all.
TEST_F(EventInterpreterTest, RunawayGuardReportsWaitsThreeFramesAndGoesOn) {
  // The jump goes back to the first command while V0 is below 3000000, so a pass costs two
  // commands.
  Main().StartCommands(EventScript()
                           .VariableOperation(V0, 1, 0, testsupport::Assign::Add)
                           .Command(command_code::kJumpToLabel, {V0, 3000000, 0})
                           .VariableOperation(V1, 1, 0)
                           .AsRead(),
                       -1, -1);
  TheEngineState.CommandsThisFrame = 0;
  // A start time 20 ms in the past makes the frame exceed 16 ms, which adds the line about the
  // processing time to the report.
  TheEngineState.FrameStartTimes[0] = kit::GetNowMicroseconds() - 20000;
  Main().UpdateFrame();

  ASSERT_EQ(harness.world.Reports.size(), 1u);
  const testsupport::RecordedReport& report = harness.world.Reports[0];
  EXPECT_EQ(report.line1, "1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります");
  EXPECT_EQ(report.line2.rfind("1フレームの処理時間が ", 0), 0u) << report.line2;
  EXPECT_NE(report.line2.find("16ms以下"), std::string::npos);
  EXPECT_EQ(report.line3.rfind("処理地点:【行 ", 0), 0u) << report.line3;
  // The limit of 5,000,000 commands at two a pass is reached after 2,500,000 passes.
  EXPECT_EQ(Var(V0), 2500000);
  EXPECT_LT(harness.FrameCommandCount(), 5);  // the count starts again after the report
  EXPECT_EQ(Main().WaitFrames, 2);           // three frames, the report's frame the first

  harness.RunFrames(2);
  EXPECT_EQ(Var(V0), 2500000);
  harness.RunFrame();
  // The remaining 500,000 passes cost 1,000,000 commands, well below the limit, so the script
  // finishes in this frame without a second report.
  EXPECT_EQ(Var(V0), 3000000);  // no command lost or run twice
  EXPECT_EQ(Var(V1), 1);
  EXPECT_EQ(harness.world.Reports.size(), 1u);
  EXPECT_FALSE(Main().IsRunning());
}

TEST_F(EventInterpreterTest, RunawayGuardCountsEveryInterpreterOfTheFrame) {
  // The main interpreter runs 3,000,000 commands and ends; a parallel one then passes the
  // limit of the frame and is the one that reports and waits.
  EventInterpreter parallel;
  parallel.Begin(false);
  Main().StartCommands(EventScript()
                           .VariableOperation(V0, 1, 0, testsupport::Assign::Add)
                           .Command(command_code::kJumpToLabel, {V0, 1500000, 0})
                           .AsRead(),
                       -1, -1);
  // The bound is far beyond what one frame allows, so the limit and not the loop's own condition
  // stops this script.
  parallel.StartCommands(EventScript()
                             .VariableOperation(V1, 1, 0, testsupport::Assign::Add)
                             .Command(command_code::kJumpToLabel, {V1, 2000000000, 0})
                             .AsRead(),
                         -1, -1);
  // With a frame that has just begun, the report leaves its line about the processing time empty.
  TheEngineState.FrameStartTimes[0] = kit::GetNowMicroseconds();
  harness.RunFrame({&parallel});
  ASSERT_EQ(harness.world.Reports.size(), 1u);
  EXPECT_EQ(harness.world.Reports[0].line2, "");
  EXPECT_EQ(Main().WaitFrames, 0);
  EXPECT_FALSE(Main().IsRunning());
  EXPECT_EQ(parallel.WaitFrames, 2);
  // The main interpreter's 1,500,000 passes use 3,000,000 commands. The 2,000,000 left make about
  // 1,000,000 passes here, and the tolerance leaves the exact split at the limit open.
  EXPECT_NEAR(Var(V1), 1000000, 2);
}

TEST_F(EventInterpreterTest, StopRequestEndsTheEventItsChildrenAndItsWaits) {
  harness.SetCommonEvents({EventScript().StopEvent().VariableOperation(V0, 1, 0).AsRead()});
  harness.SizeNumericBank(0, 100);
  // Map event 3 must exist in the world for the end of the event to be able to restore its facing.
  harness.world.Events.push_back({3, false, false, 0, {}});
  Main().StartCommands(
      EventScript().CallCommonEvent(0).VariableOperation(V1, 1, 0).AsRead(), 3, -1);
  harness.RunFrame();
  // The child asked for the stop and halted; the main interpreter ends the whole event at its
  // next pass.
  EXPECT_EQ(TheSystemState.StopRequest, 1);
  EXPECT_EQ(Main().Children.size(), 1u);
  harness.RunFrame();
  EXPECT_EQ(TheSystemState.StopRequest, 0);
  EXPECT_TRUE(Main().Children.empty());
  EXPECT_FALSE(Main().IsRunning());
  EXPECT_EQ(Var(V0), 0);
  EXPECT_EQ(Var(V1), 0);
  EXPECT_TRUE(harness.world.Events[0].FacingRestored);
  EXPECT_EQ(Main().EventId, -1);

  // A stop while the event waits on a window and for moves: windows closed, the branch slots
  // below the command's indent released, every wait cleared.
  Main().StartCommands(EventScript().Case(1).Case(1).Wait(1).AsRead(), -1, -1);
  // The interpreter is placed on the wait by hand and its wait fields are set directly, so one
  // stop meets all of them together.
  Main().Line = 2;
  Main().WaitingForWindow = true;
  Main().WaitingForMoves = true;
  Main().WaitFrames = 30;
  Main().DownloadWait = 1;
  Main().BranchSlots[0] = Main().BranchSlots[1] = Main().BranchSlots[2] = 7;
  harness.world.MovesRunning = true;
  TheSystemState.StopRequest = 1;
  harness.RunFrame();
  EXPECT_EQ(harness.world.MessageWindowCloses, 1);
  EXPECT_EQ(harness.world.ChoiceWindowCloses, 1);
  EXPECT_EQ(Main().BranchSlots[0], kNoPendingBranch);
  EXPECT_EQ(Main().BranchSlots[1], kNoPendingBranch);
  EXPECT_EQ(Main().BranchSlots[2], 7);
  EXPECT_FALSE(harness.world.MovesRunning);
  EXPECT_EQ(Main().WaitFrames, 0);
  EXPECT_EQ(Main().DownloadWait, 0);
  EXPECT_FALSE(Main().IsRunning());

  // A stop while a two-phase transition holds the event cancels the transition.
  Main().StartCommands(EventScript().Wait(1).AsRead(), -1, -1);
  // The pending second phase is what makes this transition hold the event, and so what lets the
  // stop cancel it.
  TheEngineState.TransitionRunning = TheEngineState.TransitionRecapture = 1;
  TheSystemState.StopRequest = 1;
  harness.RunFrame();
  EXPECT_EQ(TheEngineState.TransitionRunning, 0);
  EXPECT_EQ(TheEngineState.TransitionRecapture, 0);
  EXPECT_FALSE(Main().IsRunning());
}

TEST_F(EventInterpreterTest, WaitsAndTheStopReadTheCommandThatSetThem) {
  // A move route with the wait for character 7, then another command: the frame loop has moved
  // on to that command, and the gate still asks about 7.
  harness.world.RoutesRunningFor = {7};
  Main().StartCommands(EventScript().Command(command_code::kMoveRoute, {7}).VariableOperation(V0, 1, 0).AsRead(), -1,
                       -1);
  harness.RunFrames(3);
  EXPECT_EQ(Var(V0), 0);
  EXPECT_EQ(Main().WaitCharacter, 7);
  // The route is asked about once in each of the three frames, the command's own included, and
  // with the stored character 7 each time.
  EXPECT_EQ(harness.world.RouteQueries, std::vector<int32_t>(3, 7));
  harness.world.RoutesRunningFor.clear();
  harness.RunFrame();
  EXPECT_EQ(Var(V0), 1);
  // Once the route has ended the stored character is cleared, so later frames have nothing to ask
  // about.
  EXPECT_EQ(Main().WaitCharacter, kNoWaitCharacter);

  // A stop request while a message at indent 2 holds the window: the slots below indent 2 are
  // released, though the line is already the next command's, at indent 0.
  std::vector<EventCommand> list = EventScript().Command(command_code::kShowChoices).VariableOperation(V1, 1, 0).AsRead();
  // The indents are set by hand to differ, so that the slots show which command's indent the stop
  // used. With the indent 0 of the current line, no slot would be released.
  list[0].Indent = 2;
  list[1].Indent = 0;
  Main().StartCommands(list, -1, -1);
  harness.RunFrame();
  ASSERT_TRUE(Main().WaitingForWindow);
  ASSERT_EQ(Main().Line, 1);
  Main().BranchSlots[0] = Main().BranchSlots[1] = Main().BranchSlots[2] = 7;
  TheSystemState.StopRequest = 1;
  harness.RunFrame();
  EXPECT_EQ(Main().BranchSlots[0], kNoPendingBranch);
  EXPECT_EQ(Main().BranchSlots[1], kNoPendingBranch);
  EXPECT_EQ(Main().BranchSlots[2], 7);
  EXPECT_EQ(Var(V1), 0);
}

TEST_F(EventInterpreterTest, TransitionWithASecondPhaseHoldsTheEventsAndAStopCancelsIt) {
  // Running, without the hold option but with its second phase still to come.
  TheEngineState.TransitionRunning = 1;
  // A running transition holds the events if either the hold option or the second phase is set.
  // Here the second phase stands alone.
  TheEngineState.TransitionHoldsEvents = 0;
  TheEngineState.TransitionRecapture = 1;
  Main().StartCommands(EventScript().VariableOperation(V0, 1, 0).AsRead(), -1, -1);
  harness.RunFrames(2);
  EXPECT_EQ(Var(V0), 0);
  EXPECT_TRUE(Main().IsRunning());
  TheSystemState.StopRequest = 1;
  harness.RunFrame();
  EXPECT_EQ(TheEngineState.TransitionRunning, 0);
  EXPECT_FALSE(Main().IsRunning());
  TheEngineState.TransitionRunning = 1;
  // Neither the hold option nor a second phase: the transition does not hold, and a stop
  // leaves it running.
  TheEngineState.TransitionRecapture = 0;
  Main().StartCommands(EventScript().VariableOperation(V0, 1, 0).AsRead(), -1, -1);
  harness.RunFrame();
  EXPECT_EQ(Var(V0), 1);
  // A long wait keeps an event active, so that there is something for the stop to end while the
  // transition runs on.
  Main().StartCommands(EventScript().Wait(10).AsRead(), -1, -1);
  harness.RunFrame();
  TheSystemState.StopRequest = 1;
  harness.RunFrame();
  EXPECT_EQ(TheEngineState.TransitionRunning, 1);
  TheEngineState.TransitionRunning = 0;
}

TEST_F(EventInterpreterTest, StopEventCommandAsksOnlyWhileTheMainInterpreterRuns) {
  EventInterpreter parallel;
  parallel.Begin(false);
  parallel.StartCommands(EventScript().StopEvent().AsRead(), -1, -1);
  // The main interpreter has nothing to run here, so the parallel one's stop command raises no
  // request.
  harness.RunFrame({&parallel});
  EXPECT_EQ(TheSystemState.StopRequest, 0);

  // A parallel interpreter may stop the main interpreter's event.
  Main().StartCommands(EventScript().Wait(10).VariableOperation(V0, 1, 0).AsRead(), -1, -1);
  parallel.StartCommands(EventScript().StopEvent().AsRead(), -1, -1);
  // The main interpreter takes its turn before the parallel one, so the request raised in this
  // frame takes effect in the next.
  harness.RunFrame({&parallel});
  EXPECT_EQ(TheSystemState.StopRequest, 1);
  EXPECT_TRUE(Main().IsRunning());
  harness.RunFrame();
  EXPECT_FALSE(Main().IsRunning());
  EXPECT_EQ(Var(V0), 0);
}

TEST_F(EventInterpreterTest, NextEventIsTheReservationThenAMapEventThenAQueuedCommonEvent) {
  using testsupport::Assign;
  harness.SetCommonEvents({
      EventScript().VariableOperation(V0, 1, 0, Assign::Add).Wait(1).AsRead(),
      EventScript().VariableOperation(V1, 1, 0, Assign::Add).Wait(1).AsRead(),
  });
  harness.SizeNumericBank(0, 100);
  harness.SetCommonEventCondition(1, 0x21, V10, 0);  // start kind 1, runs while V10 = 0
  // Begin collects the common events of start kind 1 into the queue, so the condition has to be
  // set before it.
  Main().Begin(true);
  ASSERT_EQ(Main().QueuedCommonEvents, std::vector<int32_t>{1});
  auto& events = harness.world.Events;
  // Event 4 asks to start but is being erased, so it must be passed over. The others end in
  // Wait(1), which keeps them current until the end of their frame and puts the next choice into
  // the following one.
  events.push_back({4, true, true, 0, EventScript().VariableOperation(V2, 40, 0).AsRead()});
  events.push_back({5, true, false, 0, EventScript().VariableOperation(V2, 50, 0).Wait(1).AsRead()});
  events.push_back({6, true, false, 1, EventScript().VariableOperation(V2, 60, 0).Wait(1).AsRead()});

  // An event is running: the reservation waits until the interpreter is idle, then runs before
  // any map event.
  Main().StartCommands(EventScript().Wait(1).AsRead(), -1, -1);
  // The reservation is made while a list is still running. The first frame is spent on its wait,
  // and in the second the idle interpreter takes common event 0.
  TheEngineState.ReservedCommonEvent = 0;
  harness.RunFrame();
  EXPECT_EQ(Var(V0), 0);
  harness.RunFrame();
  EXPECT_EQ(Var(V0), 1);
  EXPECT_EQ(Main().CommonEventId, 0);
  EXPECT_EQ(TheEngineState.ReservedCommonEvent, -1);
  EXPECT_EQ(Var(V2), 0);

  // Then the first requested map event that is not being erased: event 5.
  harness.RunFrame();
  EXPECT_EQ(Var(V2), 50);
  EXPECT_EQ(Main().EventId, 5);
  // Starting event 5, whose trigger kind is 0, uses up its request and turns it to the hero.
  EXPECT_FALSE(events[1].StartRequested);
  EXPECT_TRUE(events[1].TurnedToHero);
  EXPECT_TRUE(events[0].StartRequested);
  // Then event 6, whose trigger kind 1 keeps its request and its facing.
  harness.RunFrame();
  EXPECT_EQ(Var(V2), 60);
  EXPECT_TRUE(events[2].StartRequested);
  EXPECT_FALSE(events[2].TurnedToHero);
  // Since event 6 keeps its request it would start again at each idle pass, and the queued common
  // event would not get its turn.
  events[2].StartRequested = false;

  // With nothing else to run, the queued common event runs at every idle pass while its
  // condition holds.
  harness.RunFrames(3);
  EXPECT_EQ(Var(V1), 3);
  // The condition asks for V10 equal to 0, so -1 ends the repetition.
  harness.SetVar(V10, -1);
  harness.RunFrames(2);
  EXPECT_EQ(Var(V1), 3);
  EXPECT_FALSE(Main().IsRunning());
}

TEST_F(EventInterpreterTest, AReservationBeyondTheTableIsDropped) {
  harness.SetCommonEvents({EventScript().VariableOperation(V0, 1, 0).AsRead()});
  harness.SizeNumericBank(0, 100);
  // The table holds a single common event. Index 7 is cleared to -1 instead of staying reserved
  // for a later frame.
  TheEngineState.ReservedCommonEvent = 7;
  harness.RunFrame();
  EXPECT_EQ(TheEngineState.ReservedCommonEvent, -1);
  EXPECT_FALSE(Main().IsRunning());
  EXPECT_EQ(Var(V0), 0);
}

TEST_F(EventInterpreterTest, GatesHoldTheInterpreterInOrder) {
  // The same one-command script waits behind all the gates. It adds to V0, so a gate that failed
  // to hold would show at once.
  Main().StartCommands(EventScript().VariableOperation(V0, 1, 0, testsupport::Assign::Add).AsRead(),
                       -1, -1);
  struct Gate {
    const char* name;
    // The lambdas capture nothing, which lets them convert to plain function pointers; this is why
    // the harness is passed in as an argument.
    void (*hold)(testsupport::InterpreterHarness&);
    void (*release)(testsupport::InterpreterHarness&);
  } gates[] = {
      {"download", [](auto& h) { h.Main().DownloadWait = 1; },
       [](auto& h) { h.Main().DownloadWait = 0; }},
      {"window", [](auto& h) { h.Main().WaitingForWindow = true; },
       [](auto& h) { h.Main().WaitingForWindow = false; }},
      {"transition",
       [](auto&) { TheEngineState.TransitionRunning = TheEngineState.TransitionHoldsEvents = 1; },
       [](auto&) { TheEngineState.TransitionRunning = 0; }},
      {"two-phase transition",
       [](auto&) {
         // The earlier transition case leaves the hold option at 1. It is cleared so that the
         // second phase alone does the holding.
         TheEngineState.TransitionHoldsEvents = 0;
         TheEngineState.TransitionRunning = TheEngineState.TransitionRecapture = 1;
       },
       [](auto&) { TheEngineState.TransitionRunning = TheEngineState.TransitionRecapture = 0; }},
      {"moves",
       [](auto& h) {
         // This gate needs both the interpreter's wait and a running move in the world. The
         // release ends just the move, and the interpreter must clear its own flag, as checked
         // after the loop.
         h.Main().WaitingForMoves = true;
         h.world.MovesRunning = true;
       },
       [](auto& h) { h.world.MovesRunning = false; }},
      {"scroll",
       [](auto& h) {
         h.Main().WaitScroll = true;
         h.world.Scrolling = true;
       },
       [](auto& h) { h.world.Scrolling = false; }},
      {"transfer to another map",
       [](auto& h) {
         TheEngineState.TransferPending = 1;
         // The target has to differ from the current map, as this gate is about leaving it.
         TheEngineState.TransferMap = h.world.MapId + 1;
       },
       [](auto&) { TheEngineState.TransferPending = 0; }},
      {"restart", [](auto&) { TheEngineState.EngineMode = 0; },
       [](auto&) { TheEngineState.EngineMode = 1; }},
  };
  for (const Gate& gate : gates) {
    gate.hold(harness);
    harness.RunFrames(2);
    EXPECT_EQ(Var(V0), 0) << gate.name;
    EXPECT_TRUE(Main().IsRunning()) << gate.name;
    // The next gate closes before another frame runs, so the script stays unstarted until the
    // single frame after the loop.
    gate.release(harness);
  }
  harness.RunFrame();
  EXPECT_EQ(Var(V0), 1);
  EXPECT_FALSE(Main().WaitingForMoves);
  EXPECT_FALSE(Main().WaitScroll);
}

TEST_F(EventInterpreterTest, ReadsOfMissingDatabasePartsAreReportedAfterTheCommand) {
  // The User DB has no types: the read reports itself and marks the access error, which the
  // frame loop reports once more with the event's position.
  Main().StartCommands(
      EventScript().VariableOperation(V0, 1000000000, 0, testsupport::Assign::Set,
                                      testsupport::Calc::Add, false)
          .Wait(1)
          .AsRead(),
      3, -1);
  harness.RunFrame();
  ASSERT_EQ(harness.world.Reports.size(), 2u);
  EXPECT_EQ(harness.world.Reports[1].line1,
            "Ev3 Common-1 Line1 DBの存在しない部分を読みに行こうとしました");
  EXPECT_EQ(DbAccessErrorFlag, 0);
}

TEST_F(EventInterpreterTest, LoadedGameEndsTheFrameAtOnce) {
  Main().StartCommands(EventScript().VariableOperation(V0, 1, 0).AsRead(), -1, -1);
  // The flag is raised before the frame, which then ends without counting a single command. It is
  // a global, so the test lowers it again itself.
  SaveLoadedFlag = true;
  harness.RunFrame();
  SaveLoadedFlag = false;
  EXPECT_EQ(Var(V0), 0);
  EXPECT_EQ(harness.FrameCommandCount(), 0);
}

TEST_F(EventInterpreterTest, TextEntryEndsWithTheTypedTextEscaped) {
  Main().StartCommands(EventScript().VariableOperation(V0, 1, 0).AsRead(), -1, -1);
  // An entry is set up by hand as if a command had opened it: the handle of the input, the string
  // variable that will receive the text, and the global active mark.
  Main().TextInputHandle = 77;
  Main().TextInputTarget = 3000001;
  TextEntryActive = 1;
  // State 0 means that typing goes on and holds the script; state 1 means that the text is
  // complete.
  harness.world.EntryState = 0;
  harness.RunFrame();
  EXPECT_EQ(Var(V0), 0);  // still typing
  harness.world.EntryState = 1;
  harness.world.EntryText = std::string("a\\b\x01");
  harness.RunFrame();
  // The backslash becomes the three bytes 1, 2, 1, and the byte 1 that was typed is dropped. The
  // literal is split before the b because b is a hex digit and would otherwise be read as part of
  // the escape.
  EXPECT_EQ(harness.Str(3000001), std::string("a\x01\x02\x01" "b"));
  EXPECT_EQ(TheSystemState.TextEntryState, 0);
  EXPECT_EQ(TextEntryActive, 0);
  EXPECT_EQ(Main().TextInputHandle, 0);
  EXPECT_EQ(harness.world.DeletedEntries, std::vector<int32_t>{77});
  EXPECT_EQ(Var(V0), 1);  // the interpreter went on in the same frame

  // Escape cancels: the target gets back the text kept for it.
  Main().TextInputHandle = 78;
  Main().TextInputText = "kept";
  // Cancelling writes back TextInputText instead of what was typed, and leaves -1 as the entry
  // state where a finished entry leaves 0.
  harness.world.Escape = true;
  harness.RunFrame();
  EXPECT_EQ(harness.Str(3000001), "kept");
  EXPECT_EQ(TheSystemState.TextEntryState, -1);
}

TEST_F(EventInterpreterTest, CopiesHaveTheirOwnIdentityAndNoTextEntry) {
  harness.SetCommonEvents({EventScript().Wait(9).AsRead()});
  EventInterpreter original;
  original.StartCommands(EventScript().Wait(1).AsRead(), 2, -1);
  original.StartChildCommonEvent(0);
  original.TextInputHandle = 55;
  original.TextInputTarget = 3000002;
  original.TextInputText = "typed";
  {
    // The text entry stays with the original. The copy therefore starts without one, and its
    // destruction at the end of this block must delete nothing.
    EventInterpreter copy = original;
    EXPECT_NE(copy.Handle(), original.Handle());
    EXPECT_EQ(FindInterpreter(copy.Handle()), &copy);
    EXPECT_EQ(copy.TextInputHandle, 0);
    ASSERT_EQ(copy.Children.size(), 1u);
    // Children are copied with their interpreter and must point to their new parent, not to the
    // one they were copied from.
    EXPECT_EQ(copy.Children.back().ParentInterpreter(), &copy);
    EXPECT_EQ(original.Children.back().ParentInterpreter(), &original);
    EXPECT_EQ(copy.CommandList()->size(), original.CommandList()->size());
    // The command list is duplicated as well, so the copy does not depend on the original's
    // lifetime.
    EXPECT_NE(copy.CommandList(), original.CommandList());
  }
  EXPECT_TRUE(harness.world.DeletedEntries.empty());

  // Assignment keeps the target's identity; a move hands the identity over.
  EventInterpreter target;
  InterpreterHandle targetHandle = target.Handle();
  target = original;
  EXPECT_EQ(target.Handle(), targetHandle);
  EXPECT_EQ(target.Children.back().ParentInterpreter(), &target);
  InterpreterHandle originalHandle = original.Handle();
  // A move passes on the handle and the text entry, so a lookup by the old handle must find the
  // new address and the children must follow it.
  auto moved = std::make_unique<EventInterpreter>(std::move(original));
  EXPECT_EQ(moved->Handle(), originalHandle);
  EXPECT_EQ(FindInterpreter(originalHandle), moved.get());
  EXPECT_EQ(moved->Children.back().ParentInterpreter(), moved.get());

  // The interpreter that holds the entry ends it as cancelled when it goes.
  moved.reset();
  EXPECT_EQ(FindInterpreter(originalHandle), nullptr);
  // The entry is deleted once, by the interpreter that received it in the move.
  EXPECT_EQ(harness.world.DeletedEntries, std::vector<int32_t>{55});
  EXPECT_EQ(harness.Str(3000002), "typed");
  EXPECT_EQ(TheSystemState.TextEntryState, -1);
}

TEST_F(EventInterpreterTest, ChoicesThatAreAllEmptyDeliverTheCancelFieldAtOnce) {
  EventCommand choices;
  // The cancel field is the second hex digit of the option word, 3 here. With no text to show it
  // goes straight into the branch slot of the command's indent, and the false result says there is
  // no window to wait for.
  choices.IntArgs = {102, 2 | (3 << 4)};
  choices.StringArgs = {"", ""};
  choices.Indent = 1;
  EXPECT_FALSE(Main().OpenChoices(choices));
  EXPECT_EQ(Main().BranchSlots[1], 3);
  EXPECT_FALSE(Main().WaitingForWindow);
  EXPECT_EQ(TheEngineState.ChoiceCloseRequested, 1);
  EXPECT_EQ(TheEngineState.ChoiceText, "");

  choices.StringArgs = {"yes", "no"};
  EXPECT_TRUE(Main().OpenChoices(choices));
  EXPECT_TRUE(Main().WaitingForWindow);
  EXPECT_EQ(TheEngineState.ChoiceCount, 2);
  EXPECT_EQ(TheEngineState.ChoiceCancelRow, 1);
  // Each row is followed by a line break, the last one included.
  EXPECT_EQ(TheEngineState.ChoiceText, "yes\nno\n");
  EXPECT_EQ(TheEngineState.ChoiceRowTexts[1], "no");
  // The interpreter's handle and the indent are recorded together, so that an answer can be
  // matched to its branch slot.
  EXPECT_EQ(TheEngineState.ChoiceOwner, Main().Handle());
  EXPECT_EQ(TheEngineState.ChoiceOwnerIndent, 1);
}

TEST_F(EventInterpreterTest, MoveRoutesResolveTheirArgumentsForTheirCharacter) {
  harness.SizeNumericBank(0, 100);
  harness.SetVar(V1, 9);
  // V1 holds 9. Command 1 has its variable number replaced by that value, while the small number 7
  // stays as it is. Command 28 keeps its first argument as a variable number and has just the
  // second one read.
  MoveRoute route = testsupport::MakeMoveRoute({testsupport::MakeRouteCommand(1, {V1, 7}),
                                                testsupport::MakeRouteCommand(28, {V1, V1})});
  MoveRoute resolved = Main().ResolveMoveRoute(route);
  EXPECT_EQ(resolved.Commands[0].Arguments, (std::vector<int32_t>{9, 7}));
  EXPECT_EQ(resolved.Commands[1].Arguments, (std::vector<int32_t>{V1, 9}));
  EXPECT_EQ(resolved.Bytes, route.Bytes);
}

TEST_F(EventInterpreterTest, WatchedWritesAreLoggedToTheDebugWindow) {
  DebugWindowOpen = 1;
  // A write is logged while the debug window is open and its number is in this set, so the write
  // to V0 leaves the text empty.
  ValWatchSet = {V1};
  DebugWindowText.clear();
  // Selects the character set in which the log text is expected below.
  CharacterSetIndex = 1;
  RunningCommonEventId = 3;
  // With no map event running, the position is given by the common event and line, here 3/8.
  RunningMapEventId = -1;
  RunningLine = 8;
  Main().AssignInt(V0, 1);
  EXPECT_EQ(DebugWindowText, "");
  Main().AssignInt(V1, 12);
  // "ｺﾓﾝ" in the legacy code page of Japanese games.
  EXPECT_EQ(DebugWindowText,
            std::string("# ValWatch=>  2000001 = 12\r\n     -->[\xba\xd3\xdd" "3/8\x8d\x73]\r\n"));
  EXPECT_EQ(DebugWindowRefresh, 1);
  // These are globals, so the window and the watch set are put back for the tests that follow.
  DebugWindowOpen = 0;
  ValWatchSet.clear();
  DebugWindowText.clear();
  DebugWindowRefresh = 0;
}

}  // namespace

// Calls of common events and map-event pages, reservations, label jumps and ".common" files.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/game_folders.h"
#include "data/common_event.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/event_optimizer.h"
#include "interpreter/main_interpreter.h"
#include "interpreter/variable_store.h"
#include "state/engine_state.h"
#include "state/interpreter_globals.h"
#include "tests/support/byte_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/interpreter_harness.h"
#include "tests/support/test_paths.h"

namespace {

using testsupport::Assign;
using testsupport::CallArguments;
using testsupport::CallString;
using testsupport::Calc;
using testsupport::Compare;
using testsupport::EventScript;

constexpr int32_t V0 = 2000000;
constexpr int32_t V1 = 2000001;
constexpr int32_t V2 = 2000002;
constexpr int32_t V4 = 2000004;
constexpr int32_t V9 = 2000009;
constexpr int32_t S0 = 3000000;
// Operands from 1600000 on are the self variables of the common event whose list is running, so
// the same number reaches another slot in each event.
constexpr int32_t Self0 = 1600000;

using testsupport::AddOne;
using testsupport::Set;
// A common event that only adds 1 to a variable.
std::vector<EventCommand> Counter(int32_t variable) {
  EventScript script;
  AddOne(script, variable);
  return script.AsRead();
}

class CallTest : public ::testing::Test {
 protected:
  void SetUp() override { harness.SizeNumericBank(0, 100); }
  // One frame is enough for a list without waits. A list that waits stays in progress after it, so
  // its state can be looked at.
  void RunCommon(int32_t number, int frames = 1) {
    Main().StartCommonEventCommands(number, -1);
    harness.RunFrames(frames);
  }
  EventInterpreter& Main() { return harness.Main(); }
  std::vector<testsupport::RecordedReport>& Reports() { return harness.world.Reports; }

  testsupport::InterpreterHarness harness;
};

// Operand 600100 is the caller itself, here event 7, so 600099 means 6. Operand 600000 would be
// -93 and is raised to 0, and 600200 would be 107 and is lowered to 7. Numbers from 500000 on are
// absolute: 500003 is event 3.
TEST_F(CallTest, RelativeNumbersCountFromTheCallerAndAreClamped) {
  struct Case {
    int32_t operand;
    int32_t called;
  } cases[] = {{600100, 7}, {600099, 6}, {600000, 0}, {600200, 7}, {500003, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operand);
    std::vector<std::vector<EventCommand>> lists;
    // Each event counts in a variable of its own, so the variable that changed tells which event
    // was called.
    for (int32_t i = 0; i < 7; ++i) lists.push_back(Counter(V0 + i));
    // Common event 7 calls once; called again by itself it finds V9 set and only counts.
    EventScript seven;
    AddOne(seven, V0 + 7);
    // The guard in V9 keeps event 7 from calling itself without end in the two cases where the
    // operand leads back to it.
    seven.VariableCondition({{V9, 0, Compare::Equal}}).Case(1);
    Set(seven, V9, 1);
    seven.Call(c.operand).EndBranch();
    lists.push_back(seven.AsRead());
    harness.SetCommonEvents(lists);
    RunCommon(7);
    for (int32_t i = 0; i < 8; ++i) {
      // Event 7 always counts once for being started. When it is also the one called, its variable
      // reaches 2.
      int32_t expected = (i == c.called ? 1 : 0) + (i == 7 ? 1 : 0);
      EXPECT_EQ(harness.Var(V0 + i), expected) << i;
    }
  }
}

TEST_F(CallTest, ArgumentsAndTheReturnValue) {
  // The callee adds its two number arguments into self variable 2, its return slot.
  EventScript callee;
  callee.VariableOperationWord(Self0 + 2, Self0, Self0 + 1, Assign::Set, Calc::Add, 0);
  harness.SetCommonEvents({{}, callee.AsRead()});
  // When the callee ends, this self variable is copied to the return target that the call names,
  // here V1.
  CommonEvents[1].ReturnSlot = 2;
  TheVariableStore.SetString(S0, "from a variable");
  harness.SetVar(V4, 9);
  // Number V4 and string S0 are passed by their values, so the callee finds 9 and the text in its
  // self variables, not the operand numbers.
  CallArguments arguments{{5, V4}, {CallString{"literal"}, CallString{"", S0}}, V1};
  Main().StartCommands(EventScript().Call(500001, arguments).AsRead(), -1, -1);
  harness.RunFrame();
  // Seen from outside, a self variable is 15000000 + event * 100 + slot, so event 1 starts at
  // 15000100. Number arguments fill the slots from 0 and strings the slots from 5.
  EXPECT_EQ(harness.Var(15000100), 5);
  EXPECT_EQ(harness.Var(15000101), 9);
  EXPECT_EQ(harness.Str(15000105), "literal");
  EXPECT_EQ(harness.Str(15000106), "from a variable");
  // The callee's sum is 5 + 9 = 14.
  EXPECT_EQ(harness.Var(V1), 14);
  EXPECT_FALSE(Main().IsRunning());
}

TEST_F(CallTest, StringSlotsAreCountedEvenWhenLiteral) {
  // The return target follows both string slots although the first string is a literal.
  EventScript callee;
  Set(callee, Self0 + 3, 77);
  harness.SetCommonEvents({callee.AsRead()});
  CommonEvents[0].ReturnSlot = 3;
  CallArguments arguments{{}, {CallString{"a"}, CallString{"b"}}, V2};
  Main().StartCommands(EventScript().Call(500000, arguments).AsRead(), -1, -1);
  harness.RunFrame();
  EXPECT_EQ(harness.Var(V2), 77);
}

TEST_F(CallTest, SelfCallStopsAtDepth501AndTheEventGoesOn) {
  EventScript recursive;
  AddOne(recursive, V0);
  recursive.Call(500000);
  AddOne(recursive, V1);
  harness.SetCommonEvents({recursive.AsRead()});
  RunCommon(0);
  // The started list and 501 nested calls make 502 runs. The deepest one has its call refused,
  // which gives the single report.
  EXPECT_EQ(harness.Var(V0), 502);
  // Every level also reaches the line after its call, the refused one included, so the second
  // count matches the first.
  EXPECT_EQ(harness.Var(V1), 502);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].line2, "コモンイベント 0 []");
  EXPECT_FALSE(Main().IsRunning());
}

TEST_F(CallTest, ACallByNameStopsAtDepth501Too) {
  EventScript recursive;
  AddOne(recursive, V0);
  recursive.CallByName("self");
  harness.SetCommonEvents({recursive.AsRead()});
  CommonEvents[0].Name = "self";
  // A call by name looks in CommonEventIndexByName, so the index has to be built again after the
  // name is set.
  RebuildCommonEventIndexByName();
  RunCommon(0);
  // The map is global. It is cleared before the assertions, since a failed ASSERT would skip
  // anything after it.
  CommonEventIndexByName.clear();
  EXPECT_EQ(harness.Var(V0), 502);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].line1,
            "コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。");
}

TEST_F(CallTest, AReturnIntoTheOwnEventWithoutOneIsReportedAndTheCallStillRuns) {
  harness.SetCommonEvents({Counter(V0)});
  CommonEvents[0].ReturnSlot = 0;
  // The return target 1100001 is a self variable of the calling map event. The first -1 says that
  // the list belongs to no map event, so there is nowhere to store the value.
  Main().StartCommands(EventScript().Call(500000, CallArguments{{}, {}, 1100001}).AsRead(), -1, -1);
  harness.RunFrame();
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].line1,
            "マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => 1100001");
  EXPECT_EQ(harness.Var(V0), 1);
}

TEST_F(CallTest, ErrorPathsReportAndDoNothing) {
  harness.SetCommonEvents({Counter(V0)});
  TestPlayFlag = 1;
  Main().StartCommands(
      EventScript().Call(500005).CallMapEvent(8, 0).CallByName("nobody").AsRead(), -1, -1);
  harness.RunFrame();
  TestPlayFlag = 0;
  // Three calls fail but only two report: a name that is not found is passed over silently, even
  // in test play.
  ASSERT_EQ(Reports().size(), 2u);
  EXPECT_EQ(Reports()[0].line2, "存在しないコモンEv5を呼び出そうとしました");
  // Page 0 of the call is printed as page 1, since the message counts pages from one.
  EXPECT_EQ(Reports()[1].line2, "存在しないマップEv8,ページ1を呼び出そうとしました");
  EXPECT_EQ(harness.Var(V0), 0);
  EXPECT_FALSE(Main().IsRunning());
}

TEST_F(CallTest, TheMapEventFormRunsAPageAsAChild) {
  testsupport::FakeMapEvent event;
  event.Id = 3;
  event.Commands = Counter(V0);
  event.Pages = {Counter(V1), Counter(V2)};
  harness.world.Events.push_back(event);
  // The list runs as map event 3, so the call with -1, -1 means that event's own running commands,
  // which count in V0. Pages count from 0, so page 1 is the second one and counts in V2.
  Main().StartCommands(EventScript().CallMapEvent(-1, -1).CallMapEvent(3, 1).AsRead(), 3, -1);
  harness.RunFrame();
  EXPECT_EQ(harness.Var(V0), 1);
  EXPECT_EQ(harness.Var(V1), 0);
  EXPECT_EQ(harness.Var(V2), 1);
  EXPECT_FALSE(Main().IsRunning());
}

TEST_F(CallTest, AReservationStartsAfterTheRunningEvent) {
  EventScript first;
  // The wait separates the reservation from the write to V0. A reserved event that started at once
  // would still read V0 as 0 and leave 10 in V1, not 11.
  first.ReserveEvent(500001).Wait(2);
  Set(first, V0, 1);
  // The reserved event copies V0 into V1: it sees the first event's last write.
  EventScript second;
  second.VariableOperationWord(V1, V0, 10, Assign::Set, Calc::Add, 0);
  harness.SetCommonEvents({first.AsRead(), second.AsRead()});
  RunCommon(0, 6);
  EXPECT_EQ(harness.Var(V1), 11);

  testsupport::FakeMapEvent event;
  event.Id = 4;
  event.Pages = {{}, {}};
  harness.world.Events.push_back(event);
  // The idle main interpreter picks a requested event at once and turns it to the hero.
  Main().StartCommands(EventScript().ReserveEvent(4, 2).AsRead(), -1, -1);
  harness.RunFrame();
  EXPECT_FALSE(harness.world.Events[0].TurnedToHero);
  // Only the second argument differs from the request above: with 2 the event is not turned, with
  // 1 it is.
  Main().StartCommands(EventScript().ReserveEvent(4, 1).AsRead(), -1, -1);
  harness.RunFrame();
  EXPECT_TRUE(harness.world.Events[0].TurnedToHero);
}

TEST_F(CallTest, LabelJumpsRepairTheLoopStacks) {
  // Backward out of a plain loop three times: each jump pops the loop it leaves.
  EventScript backward;
  backward.Label("top");
  AddOne(backward, V0);
  // V0 is 1 and 2 when the loop is left by the jump, and 3 when the break ends it. An entry left
  // behind by a jump would still be on the stacks after the break.
  backward.Loop().VariableCondition({{V0, 3, Compare::GreaterOrEqual}}).Case(1).BreakLoop();
  backward.EndBranch();
  backward.JumpToLabel("top").EndLoop().Wait(1);
  // Forward into a counted loop: entered with count 0, the body runs once.
  EventScript forward;
  forward.JumpToLabel("in").LoopCount(5).Label("in");
  AddOne(forward, V1);
  forward.Wait(1).EndLoop().Wait(1);
  // The optimiser replaces commands by prepared ones, so jumps and loop stacks are checked on the
  // plain lists and on the prepared ones.
  for (bool optimised : {false, true}) {
    SCOPED_TRACE(optimised);
    harness.SetCommonEvents({backward.AsRead(), forward.AsRead()});
    if (optimised) TheVariableStore.EventOptimizer();
    RunCommon(0);
    EXPECT_EQ(harness.Var(V0), 3);
    // The list is halted at its last wait here and still running, so the empty stacks come from
    // the jumps and the break, not from the end of the event.
    EXPECT_TRUE(Main().LoopIndents.empty());
    EXPECT_TRUE(Main().LoopCounts.empty());
    RunCommon(1);
    // The jump skipped LoopCount(5), so the loop was entered for the label's sake at indent 0 with
    // nothing left to count. The list now stands at the wait inside the body.
    EXPECT_EQ(Main().LoopIndents, std::vector<int32_t>{0});
    EXPECT_EQ(Main().LoopCounts, std::vector<int32_t>{0});
    // These frames pass the first wait and the loop end, which drops the entry instead of going
    // back.
    harness.RunFrames(2);
    EXPECT_EQ(harness.Var(V1), 1);
    EXPECT_TRUE(Main().LoopCounts.empty());
  }
}

TEST_F(CallTest, AJumpToAMissingLabelGoesOn) {
  EventScript script;
  script.JumpToLabel("nowhere");
  Set(script, V0, 1);
  Main().StartCommands(script.AsRead(), -1, -1);
  harness.RunFrame();
  EXPECT_EQ(harness.Var(V0), 1);
}

class CommonFileCallTest : public CallTest {
 protected:
  void SetUp() override {
    CallTest::SetUp();
    folder_ = testsupport::MakeScratchFolder("calls");
    savedFolder_ = GameFolderPath;
    GameFolderPath = folder_;
    // Relative names are read from the working folder, the game's folder while a game runs.
    savedWorkingFolder_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    CommonEventIndexByName.clear();
    CommonFileIndexByName.clear();
  }
  // The working folder is left before the scratch folder is removed, so the process does not stand
  // in a folder that is going away.
  void TearDown() override {
    GameFolderPath = savedFolder_;
    std::filesystem::current_path(savedWorkingFolder_);
    CommonEventIndexByName.clear();
    CommonFileIndexByName.clear();
    testsupport::RemoveScratchFolder(folder_);
  }
  // A failed ASSERT here returns only from this helper; the calling test goes on and fails at its
  // own checks.
  void PutCommonFile(const std::string& name, const std::vector<CommonEvent>& events) {
    ASSERT_TRUE(testsupport::WriteFixtureFile(folder_ + name, testsupport::WriteCommonFile(events)));
  }
  std::string folder_;
  std::string savedFolder_;
  std::filesystem::path savedWorkingFolder_;
};

TEST_F(CommonFileCallTest, ACommonFileIsReadOnceAndTheOptimiserRunsEachTime) {
  EventScript added;
  added.VariableOperationWord(V0, 1, 0, Assign::Add, Calc::Add, 0);
  PutCommonFile("extra.common",
                {testsupport::MakeCommonEvent("extra", EventScript(added).Finish())});
  // The table starts with one event, so the event read from the file is appended as number 1.
  harness.SetCommonEvents({Counter(V1)});
  Main().StartCommands(EventScript().CallByName("extra.common").AsRead(), -1, -1);
  harness.RunFrame();
  EXPECT_EQ(CommonEvents.Count(), 2);
  EXPECT_EQ(harness.Var(V0), 1);
  // Reading with [] gives 0 for a name that is not there, so comparing with 1 also proves that the
  // name was entered.
  EXPECT_EQ(CommonFileIndexByName["extra.common"], 1);
  EXPECT_EQ(CommonEventIndexByName["extra"], 1);
  // The self variables must grow with the table, one row for each event.
  EXPECT_EQ(TheVariableStore.CommonSelfNumbers.size(), 2u);
  // The run number changes each time the lists are prepared, which lets the second call be told
  // from the first.
  uint32_t firstRun = CurrentOptimizerRun;
  EXPECT_EQ(CommonEvents[1].Commands[0].Code(), 210010);

  // The file is gone: the second call uses the table and still prepares the lists again.
  std::filesystem::remove(folder_ + "extra.common");
  Main().StartCommands(EventScript().CallByName("extra.common").CallByName("extra").AsRead(), -1,
                       -1);
  harness.RunFrame();
  EXPECT_EQ(CommonEvents.Count(), 2);
  // One run came from the first frame and two from this one, by file name and by event name.
  EXPECT_EQ(harness.Var(V0), 3);
  EXPECT_NE(CurrentOptimizerRun, firstRun);
  EXPECT_TRUE(IsPrepared(CommonEvents[1].Commands[0]));
}

TEST_F(CommonFileCallTest, CommonFilesAreRefusedOutsideTheMainInterpreterAndOutsideTheFolder) {
  harness.SetCommonEvents({EventScript().CallByName("extra.common").AsRead()});
  EventInterpreter parallel;
  // An interpreter begun with false is not the main one. RunFrame is given it so that it runs in
  // the frame too.
  parallel.Begin(false);
  parallel.StartCommonEventCommands(0, -1);
  harness.RunFrame({&parallel});
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].line1, "【エラー】並列イベント中では.commonファイルの読み込みはできません。");

  Main().StartCommands(EventScript().CallByName("../outside.common").AsRead(), -1, -1);
  harness.RunFrame();
  // Nothing was appended: the table still holds only the event set at the top.
  EXPECT_EQ(CommonEvents.Count(), 1);
  EXPECT_FALSE(Main().IsRunning());
}

}  // namespace

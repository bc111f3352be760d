// A game's event structure through the real start-up: an autorun common event with loops,
// conditions, a call with arguments and a return value and label jumps leaves known values, the
// same with the common events prepared (as shipped) and as loaded (test play with a value
// watch); a reserved common event runs once the autorun event has ended; a map event's loops go
// on across waits and an erase; and the end-game command ends the process in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/message_catalog.h"
#include "data/common_event.h"
#include "interpreter/variable_store.h"
#include "platform/headless/headless.h"
#include "shell/main/start_up.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/map_writer.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::Assign;
using testsupport::Calc;
using testsupport::CallArguments;
using testsupport::Compare;
using testsupport::EventScript;
using testsupport::Set;

constexpr int32_t kVar = 2000000;
constexpr int32_t kRanOnce = kVar + 2;
constexpr int32_t kSelf0 = 1600000;
// Start kind 1 (autorun) while its condition holds.
constexpr uint8_t kAutorun = 0x21;
constexpr const char* kOptimiserOffNotice =
    "* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。";

// V10 counts five passes, skipping the sum at 3 (V11 = 1 + 2 + 4 + 5); an endless loop ends at
// V12 = 4; common event 1 adds its two arguments into its return slot (V13 = 12 + 30); only
// the second of two conditions holds (V14 = 2); a jump from inside a loop passes over V15 (V17
// counts the one pass), and V16 is set after the label. Common event 2, reserved before V16 is set,
// copies it only once this event has ended (V19 = 7) and counts its one run in V18.
std::vector<EventCommand> MainScript() {
  EventScript script;
  Set(script, kVar + 10, 0);
  script.LoopCount(5);
  script.VariableOperation(kVar + 10, 1, 0, Assign::Add);
  script.VariableCondition({{kVar + 10, 3, Compare::Equal}}).Case(1).ContinueLoop().EndBranch();
  script.VariableOperationWord(kVar + 11, kVar + 10, 0, Assign::Add, Calc::Add, 0);
  script.EndLoop();
  script.Loop();
  script.VariableOperation(kVar + 12, 1, 0, Assign::Add);
  script.VariableCondition({{kVar + 12, 4, Compare::GreaterOrEqual}}).Case(1).BreakLoop().EndBranch();
  script.EndLoop();
  script.Call(500001, CallArguments{{kVar + 11, 30}, {}, kVar + 13});
  script.VariableCondition({{kVar + 13, 50, Compare::Greater}, {kVar + 13, 40, Compare::Greater}});
  script.Case(1);
  Set(script, kVar + 14, 1);
  script.Unnest();
  script.Case(2);
  Set(script, kVar + 14, 2);
  script.Unnest();
  script.ElseCase();
  Set(script, kVar + 14, 3);
  script.EndBranch();
  script.Loop();
  script.VariableOperation(kVar + 17, 1, 0, Assign::Add);
  script.JumpToLabel("past");
  script.EndLoop();
  Set(script, kVar + 15, 99);
  script.Label("past");
  script.ReserveEvent(500002);
  Set(script, kVar + 16, 7);
  Set(script, kRanOnce, 1);
  return script.Finish();
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

testsupport::TinyGame FlowGame() {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  CommonEvent main = testsupport::MakeCommonEvent("Main", MainScript(), kAutorun);
  main.ConditionVariable = kRanOnce;
  main.ConditionValue = 0;
  game.commonEvents.push_back(main);
  EventScript add;
  add.VariableOperationWord(kSelf0 + 2, kSelf0, kSelf0 + 1, Assign::Set, Calc::Add, 0);
  CommonEvent callee = testsupport::MakeCommonEvent("Add", add.Finish());
  callee.ReturnSlot = 2;
  game.commonEvents.push_back(callee);
  EventScript reserved;
  reserved.VariableOperation(kVar + 18, 1, 0, Assign::Add);
  reserved.VariableOperation(kVar + 19, kVar + 16, 0, Assign::Set, Calc::Add, false);
  game.commonEvents.push_back(testsupport::MakeCommonEvent("Reserved", reserved.Finish()));
  return game;
}

// An autorun event with the script on the map's third row.
void AddAutorunEvent(MapData& map, int32_t id, const std::string& name, int32_t x,
                     EventScript& script) {
  constexpr uint8_t kMapAutorun = 1;
  map.Events.push_back(testsupport::MakeMapEvent(
      id, name, x, 2, {testsupport::MakeEventPage(script.Finish(), kMapAutorun)}));
}

class FlowGameTest : public shelltest::ShellTest {};

TEST_F(FlowGameTest, StructuredEventLeavesItsValuesPreparedAndAsLoaded) {
  struct Case {
    const char* name;
    const char* commandLine;
    bool prepared;
  };
  for (const Case& c : {Case{"as shipped", "", true}, Case{"test play with a value watch", "Test_Of_Main", false}}) {
    SCOPED_TRACE(c.name);
    testsupport::TinyGame game = FlowGame();
    // A common event that never runs asks for the value watch: the lists stay as loaded.
    game.commonEvents.push_back(testsupport::MakeCommonEvent(
        "Watch", EventScript().Command(command_code::kDebugText, {}, {"ValWatch:ON=2000011"}).Finish()));
    ASSERT_TRUE(game.Write(folder));
    kit::headless::SetFrameLimit(120);
    EXPECT_EQ(RunGame(c.commandLine, folder), 0);
    ASSERT_GE(CommonEvents.Count(), 2);
    EXPECT_EQ(CommonEvents[0].Commands[0].Code() != 121, c.prepared);
    const std::vector<int32_t> expected{5, 12, 4, 42, 2, 0, 7, 1, 1, 7};
    std::vector<int32_t> values;
    for (int32_t n : {10, 11, 12, 13, 14, 15, 16, 17, 18, 19})
      values.push_back(TheVariableStore.GetInt(kVar + n));
    EXPECT_EQ(values, expected) << ReadText(folder + "Game_ErrorLog.txt");
    EXPECT_EQ(TheVariableStore.GetInt(kRanOnce), 1);
    // Only the run that keeps the lists as loaded tells the player so in the title.
    const std::vector<std::string>& titles = kit::headless::ShownWindowTitles();
    const bool noticed = std::find(titles.begin(), titles.end(),
                                   GetLocalizedText(kOptimiserOffNotice)) != titles.end();
    EXPECT_EQ(noticed, !c.prepared);
    ShutdownGame();
    kit::ShutdownKit();
    kit::headless::Reset();
    ResetStartUpState();
  }
}

// A jump by a plain name to labels named with text codes, the values set after the lists were
// prepared: the label whose name reads as the jump's now is the one taken, in a common event as
// on a map page. A label with a code comes first, a plain one of the jump's name after it. Only a
// jump whose search meets plain names alone is prepared.
TEST_F(FlowGameTest, ALabelNamedWithCodesIsTheOneItsNameReadsAsAtTheJump) {
  constexpr int32_t kValue = kVar + 1;
  constexpr int32_t kText = 3000001;
  constexpr int32_t kFirstOfText = 3000002;
  constexpr int32_t kCommonReached = kVar + 3;
  constexpr int32_t kPageReached = kVar + 4;
  constexpr int32_t kCommonDone = kVar + 5;
  struct Case {
    const char* label;
    int32_t commonReached;  // 1: the label with codes, 2: the plain one after it
    int32_t pageReached;
    bool prepared;
  };
  const Case cases[] = {
      {"L2", 1, 1, true},
      {"L\\v[1]", 1, 1, false},
      {"\\s[1]", 1, 1, false},
      {"L\\cself[0]", 1, 2, false},  // a map page has no common self variables: "L0"
      {"\\s[2]\\v[1]", 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto script = [&](int32_t reached, bool common) {
      EventScript jump;
      Set(jump, kValue, 2);
      jump.StringOperation(kText, testsupport::StringSource::Literal, testsupport::StringOp::Assign,
                           0, "L2")
          .StringOperation(kFirstOfText, testsupport::StringSource::Literal,
                           testsupport::StringOp::Assign, 0, "L");
      if (common) Set(jump, kSelf0, 2);
      jump.JumpToLabel("L2").Label(c.label);
      Set(jump, reached, 1);
      jump.JumpToLabel("End").Label("L2");
      Set(jump, reached, 2);
      jump.Label("End");
      return jump;
    };
    testsupport::TinyGame game;
    MapData& map = game.AddMap(20, 15);
    EventScript common = script(kCommonReached, true);
    Set(common, kCommonDone, 1);
    game.commonEvents.push_back(
        testsupport::MakeCommonEventWhile("Jump", common.Finish(), kAutorun, kCommonDone, 0));
    EventScript page = script(kPageReached, false);
    page.EraseEvent(-1);
    AddAutorunEvent(map, 1, "Jump", 2, page);
    ASSERT_TRUE(game.Write(folder));
    kit::headless::SetFrameLimit(60);
    EXPECT_EQ(RunGame("", folder), 0);
    EXPECT_EQ(TheVariableStore.GetInt(kCommonReached), c.commonReached);
    EXPECT_EQ(TheVariableStore.GetInt(kPageReached), c.pageReached);
    const std::vector<EventCommand>& commands = CommonEvents[0].Commands;
    const auto jump = std::find_if(
        commands.begin(), commands.end(),
        [](const EventCommand& command) { return command.Code() == command_code::kJumpToLabel; });
    ASSERT_NE(jump, commands.end());
    EXPECT_EQ(!jump->JumpData.empty(), c.prepared);
    EXPECT_EQ(ReadText(folder + "Game_ErrorLog.txt"), "");
    ShutdownGame();
    kit::ShutdownKit();
    kit::headless::Reset();
    ResetStartUpState();
  }
}

// The end-game command ends the process with code 0 through the orderly end; a game that went
// on would come back from RunGame at the frame limit instead.
TEST_F(FlowGameTest, EndGameCommandEndsTheProcess) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.commonEvents.push_back(testsupport::MakeCommonEvent(
      "End", EventScript().VariableOperation(kVar, 1, 0, Assign::Add).EndGame().Finish(), kAutorun));
  ASSERT_TRUE(game.Write(folder));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        kit::headless::SetFrameLimit(100);
        RunGame("", folder);
        ShutdownGame();
        testsupport::RemoveScratchFolder(folder);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

// Through the map's real events: an autorun event that erases itself stops there and the next
// one starts; that one erases a third before it can run, then itself; a stop from a called
// common event ends the caller too.
TEST_F(FlowGameTest, EraseAndStopEndTheMapsEventsAndTheirCallers) {
  testsupport::TinyGame game;
  MapData& map = game.AddMap(20, 15);
  EventScript first;
  first.VariableOperation(kVar + 20, 1, 0, Assign::Add).EraseEvent(-1);
  Set(first, kVar + 21, 1);
  EventScript second;
  second.VariableOperation(kVar + 22, 1, 0, Assign::Add).EraseEvent(3);
  Set(second, kVar + 23, 1);
  second.EraseEvent(-1);
  Set(second, kVar + 24, 1);
  EventScript third;
  third.VariableOperation(kVar + 25, 1, 0, Assign::Add);
  AddAutorunEvent(map, 1, "First", 2, first);
  AddAutorunEvent(map, 2, "Second", 4, second);
  AddAutorunEvent(map, 3, "Third", 6, third);
  // Runs once the map's events have ended: its call stops, and neither goes on.
  EventScript caller;
  Set(caller, kVar + 30, 1);
  caller.CallCommonEvent(1);
  Set(caller, kVar + 31, 1);
  game.commonEvents.push_back(
      testsupport::MakeCommonEventWhile("Caller", caller.Finish(), kAutorun, kVar + 30, 0));
  EventScript callee;
  callee.StopEvent();
  Set(callee, kVar + 32, 1);
  game.commonEvents.push_back(testsupport::MakeCommonEvent("Stopper", callee.Finish()));
  ASSERT_TRUE(game.Write(folder));
  kit::headless::SetFrameLimit(60);
  EXPECT_EQ(RunGame("", folder), 0);
  const std::vector<int32_t> expected{1, 0, 1, 1, 0, 0, 1, 0, 0};
  std::vector<int32_t> values;
  for (int32_t n : {20, 21, 22, 23, 24, 25, 30, 31, 32})
    values.push_back(TheVariableStore.GetInt(kVar + n));
  EXPECT_EQ(values, expected) << ReadText(folder + "Game_ErrorLog.txt");
  ShutdownGame();
}

// A map event's loops run on the plain path and across frames: each pass of the inner loop
// waits a frame, each pass of the outer one erases another event. Three outer passes (V41),
// each ending its inner loop at twice its number (V42 = 6), then the line after the loops (V43);
// the erased event never runs (V44).
TEST_F(FlowGameTest, MapEventLoopsGoOnAcrossWaitsAndAnErase) {
  testsupport::TinyGame game;
  MapData& map = game.AddMap(20, 15);
  EventScript looping;
  looping.LoopCount(3);
  looping.VariableOperation(kVar + 41, 1, 0, Assign::Add);
  looping.VariableOperationWord(kVar + 45, kVar + 41, 2, Assign::Set, Calc::Multiply, 0);
  looping.Loop();
  looping.VariableOperation(kVar + 42, 1, 0, Assign::Add);
  looping.Wait(1);
  looping.VariableCondition({{kVar + 42, kVar + 45, Compare::GreaterOrEqual, false}})
      .Case(1)
      .BreakLoop()
      .EndBranch();
  looping.EndLoop();
  looping.EraseEvent(2);
  looping.EndLoop();
  Set(looping, kVar + 43, 1);
  looping.EraseEvent(-1);
  EventScript erased;
  erased.VariableOperation(kVar + 44, 1, 0, Assign::Add);
  AddAutorunEvent(map, 1, "Looping", 2, looping);
  AddAutorunEvent(map, 2, "Erased", 4, erased);
  ASSERT_TRUE(game.Write(folder));
  kit::headless::SetFrameLimit(60);
  EXPECT_EQ(RunGame("", folder), 0);
  std::vector<int32_t> values;
  for (int32_t n : {41, 42, 43, 44}) values.push_back(TheVariableStore.GetInt(kVar + n));
  EXPECT_EQ(values, (std::vector<int32_t>{3, 6, 1, 0})) << ReadText(folder + "Game_ErrorLog.txt");
  ShutdownGame();
}

// As a player starts it, without a frame limit: the built program runs the structured event and
// then ends by the game's own end-game command, with code 0 and no error log.
TEST_F(FlowGameTest, BuiltProgramEndsByTheGamesOwnEndGameCommand) {
  const std::filesystem::path program = std::filesystem::path(KUVO_BINARY_DIR) / "Game";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "the program is not built";
  testsupport::TinyGame game = FlowGame();
  CommonEvent end = testsupport::MakeCommonEvent("End", EventScript().EndGame().Finish(), kAutorun);
  end.ConditionVariable = kRanOnce;
  end.ConditionValue = 1;
  game.commonEvents.push_back(end);
  ASSERT_TRUE(game.Write(folder));
  std::filesystem::copy_file(program, std::filesystem::path(folder) / "Game");
  testsupport::ChildOptions options;
  options.folder = folder;
  options.unset = {"KUVO_HEADLESS_FRAMES"};
  options.set = {{"KUVO_HEADLESS", "1"}};
  const testsupport::ChildRun run = testsupport::RunChild({"./Game"}, options);
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder) / "Game_ErrorLog.txt"));
}

}  // namespace

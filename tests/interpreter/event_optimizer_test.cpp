// The event optimiser: the codes, jump data and operand cells it leaves, its re-runs, the
// compiled operations against their source commands, and stale prepared data.
#include "interpreter/event_optimizer.h"

#include <gtest/gtest.h>

#include "data/common_event.h"
#include "interpreter/variable_store.h"
#include "platform/window.h"
#include "state/engine_state.h"
#include "state/interpreter_globals.h"
#include "tests/support/command_layouts.h"
#include "tests/support/differential_run.h"
#include "tests/support/interpreter_harness.h"

namespace {

using testsupport::Assign;
using testsupport::CallArguments;
using testsupport::Calc;
using testsupport::Compare;
using testsupport::EventScript;

// The numbers name cells directly: 2000000 + n is entry n of the numeric bank the fixture sizes,
// which is why the differential tests read 2000012 back as Numbers[12].
constexpr int32_t V0 = 2000000;
constexpr int32_t V1 = 2000001;
constexpr int32_t V2 = 2000002;
constexpr int32_t V3 = 2000003;
// Start of a common event's own variables. The callee in the differential scripts takes its call
// arguments from here on, the first at Self0 and the second at Self0 + 1.
constexpr int32_t Self0 = 1600000;

using testsupport::AddOne;
using testsupport::Set;

// GoogleTest builds a new fixture for each TEST_F, so every test starts with its own harness. The
// engine globals the tests touch, such as TestPlayFlag, are outside it and have to be set back by
// hand.
class OptimizerTest : public ::testing::Test {
 protected:
  // A hundred entries make 2000000 to 2000099 resolvable. The row with a missing cell depends on
  // this limit, since 2999999 lies far outside it.
  void SetUp() override { harness.SizeNumericBank(0, 100); }
  // Sets common event 0 to the script, optimises and gives back its list.
  std::vector<EventCommand>& Optimise(const EventScript& script) {
    // The reference handed back is the live global list, not a copy. A later call changes what it
    // shows, so results of one run have to be checked, or copied, before the next.
    harness.SetCommonEvents({script.AsRead()});
    TheVariableStore.EventOptimizer();
    return CommonEvents[0].Commands;
  }
  // The result includes the -1 that closes a list, so the expected vectors end with it and also
  // prove that no command was added or dropped.
  static std::vector<int32_t> Codes(const std::vector<EventCommand>& list) {
    std::vector<int32_t> codes;
    for (const EventCommand& command : list) codes.push_back(command.Code());
    return codes;
  }
  // Gives the address of a variable's storage. Tests compare these addresses, so two variables
  // that both hold 0 are still told apart.
  int32_t* Cell(int32_t number) { return TheVariableStore.ResolveIntCell(number, 0); }

  testsupport::InterpreterHarness harness;
};

TEST_F(OptimizerTest, CommentRunsAndDebugTexts) {
  EventScript script;
  script.Comment("a").Comment("b").Comment("c");
  Set(script, V0, 1);
  script.Comment("single");
  Set(script, V0, 2);
  script.Command(command_code::kDebugText, {}, {"MessageBox:hello"}).Comment("after the box").Comment("two");
  script.Command(command_code::kDebugText, {}, {"debug"});
  Set(script, V0, 3);
  std::vector<EventCommand>& list = Optimise(script);
  EXPECT_EQ(Codes(list), (std::vector<int32_t>{103000, 103, 103, 210000, 103, 210000, 106, 103000,
                                                103, 103, 210000, -1}));
  EXPECT_EQ(list[0].JumpData, std::vector<int32_t>{2});
  EXPECT_EQ(list[7].JumpData, std::vector<int32_t>{9});

  // In test play debug texts are no comments and stay.
  TestPlayFlag = 1;
  std::vector<EventCommand>& testPlay = Optimise(script);
  TestPlayFlag = 0;
  EXPECT_EQ(testPlay[6].Code(), 106);
  EXPECT_EQ(testPlay[7].Code(), 103000);
  EXPECT_EQ(testPlay[7].JumpData, std::vector<int32_t>{8});
  EXPECT_EQ(testPlay[9].Code(), 106);

  harness.Main().StartCommonEventCommands(0, -1);
  // The three assignments write 1, 2 and 3 in turn. Ending with 3 shows that the jumps over
  // comments do not carry the run past the last assignment.
  harness.RunFrame();
  EXPECT_EQ(harness.Var(V0), 3);
}

// Each row is one operation of the shape V0 assign (left calc right). In the compiled rows the
// tens digit follows the assignment and the units digit the calculation: add with add gives
// 210010, multiply with multiply 210032, divide with subtract 210041. Form 1 alone does not mean a
// compiled code: a division whose divisor is 0 or depends on a variable keeps 121 yet still gets
// its cells.
TEST_F(OptimizerTest, VariableOperationForms) {
  struct Case {
    const char* name;
    Assign assign;
    Calc calc;
    int32_t left, right, flags;
    int32_t code;
    int32_t form;  // JumpData[0]; -1 no jump data at all
  } cases[] = {
      {"3 + 4 added", Assign::Add, Calc::Add, 3, 4, 0, 210010, 1},
      {"a single operand", Assign::Set, Calc::Add, V1, 0, 0, 210000, 2},
      {"times a variable", Assign::Multiply, Calc::Multiply, V1, V2, 0, 210032, 1},
      {"the value limit keeps the source", Assign::Add, Calc::Add, 3, 4, 0x1, 121, -1},
      {"literal bits keep the source", Assign::Add, Calc::Add, 3, 4, 0xC, 121, -1},
      {"divided by 5 - 5 is not compiled", Assign::Divide, Calc::Subtract, 5, 5, 0, 121, 1},
      {"divided by 6 - 5", Assign::Divide, Calc::Subtract, 6, 5, 0, 210041, 1},
      {"divided by 2 + 3", Assign::Divide, Calc::Add, 2, 3, 0, 210040, 1},
      {"divided by a variable", Assign::Divide, Calc::Add, V1, 3, 0, 121, 1},
      {"modulo", Assign::Modulo, Calc::Add, 2, 3, 0, 121, 1},
      {"a string operand", Assign::Set, Calc::Add, 3000000, 0, 0, 121, -1},
      {"a missing cell", Assign::Set, Calc::Add, 2999999, 0, 0, 121, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventScript script;
    script.VariableOperationWord(V0, c.left, c.right, c.assign, c.calc, c.flags);
    std::vector<EventCommand>& list = Optimise(script);
    const EventCommand& command = list[0];
    EXPECT_EQ(command.Code(), c.code);
    // Here the optimiser must leave no trace at all, which differs from form 0, where jump data
    // exists but marks an operand that could not be resolved.
    if (c.form < 0) {
      EXPECT_TRUE(command.JumpData.empty());
      continue;
    }
    ASSERT_EQ(command.JumpData.size(), 8u);
    EXPECT_EQ(command.JumpData[0], c.form);
    // With a missing cell only the size and the form are fixed; the remaining entries and the
    // cells are not part of what is checked.
    if (c.form == 0) continue;
    EXPECT_EQ(command.JumpData[1], static_cast<int32_t>(c.assign));
    EXPECT_EQ(command.JumpData[2], static_cast<int32_t>(c.calc));
    ASSERT_EQ(command.OperandCells.size(), 3u);
    // Cell 0 is the destination, cells 1 and 2 the operands. A number below 1000000 is a literal,
    // and its cell is the command's own argument, index 2 for the left and 3 for the right, so a
    // compiled operation reads literals and variables in the same way through a pointer.
    EXPECT_EQ(command.OperandCells[0], Cell(V0));
    EXPECT_EQ(command.OperandCells[1],
              c.left < 1000000 ? &command.IntArgs[2] : Cell(c.left));
    EXPECT_EQ(command.OperandCells[2],
              c.right < 1000000 ? &command.IntArgs[3] : Cell(c.right));
  }
}

// Only a count written as a literal gives 179000; the count held in V1 stays 179, though its end
// is still linked back to it. A break holds the line of its loop's end, a continue the start and
// the end, and a loop end the line of its start. Outside any loop both keep their plain codes.
TEST_F(OptimizerTest, LoopsBreaksAndContinues) {
  EventScript script;
  script.Loop();                      // 0
  script.BreakLoop().ContinueLoop();  // 1, 2
  script.LoopCount(0);                // 3
  AddOne(script, V0);                 // 4
  script.EndLoop();                   // 5
  script.EndLoop();                   // 6
  script.LoopCount(V1);               // 7
  script.EndLoop();                   // 8
  script.ContinueLoop().BreakLoop();  // 9, 10: outside any loop
  std::vector<EventCommand>& list = Optimise(script);
  EXPECT_EQ(Codes(list), (std::vector<int32_t>{170, 171000, 176000, 179000, 210010, 498001, 498000,
                                                179, 498001, 176, 171, -1}));
  EXPECT_EQ(list[1].JumpData, std::vector<int32_t>{6});
  EXPECT_EQ(list[2].JumpData, (std::vector<int32_t>{0, 6}));
  EXPECT_EQ(list[3].JumpData, std::vector<int32_t>{5});
  EXPECT_EQ(list[5].JumpData, std::vector<int32_t>{3});
  EXPECT_EQ(list[6].JumpData, std::vector<int32_t>{0});
  EXPECT_EQ(list[8].JumpData, std::vector<int32_t>{7});
  EXPECT_TRUE(list[9].JumpData.empty());

  harness.Main().StartCommonEventCommands(0, -1);
  harness.RunFrame();
  EXPECT_EQ(harness.Var(V0), 0);
  EXPECT_FALSE(harness.Main().IsRunning());
}

// Jump data of a condition, by index: 1 is the number of conditions, 2 to 5 their comparisons, 6
// to 9 the lines of the cases, 10 the line of the else case. Entries for a case that does not
// exist hold the line of the branch end, so a jump through them leaves the branch. A single
// condition also gets its comparison into the code, 111003 for the 3 in entry 2, while a group of
// two stays 111.
TEST_F(OptimizerTest, ConditionGroupsAndCases) {
  EventScript script;
  script.VariableCondition({{V0, 3, Compare::LessOrEqual}});  // 0
  script.Case(1);                                              // 1
  Set(script, V1, 1);                                          // 2
  script.Unnest();
  script.ElseCase();                                           // 3
  Set(script, V1, 2);                                          // 4
  script.EndBranch();                                          // 5
  script.VariableCondition({{V0, 1, Compare::Equal}, {V0, V2, Compare::Less, false}});  // 6
  script.Case(1).Unnest();                                     // 7
  script.Case(2).Unnest();                                     // 8
  script.Add(command_code::kBranchEnd);                                             // 9
  script.Command(command_code::kShowChoices).Case(0).Unnest();                        // 10, 11: a choice's case
  script.Add(command_code::kBranchEnd);                                             // 12
  std::vector<EventCommand>& list = Optimise(script);
  EXPECT_EQ(Codes(list),
            (std::vector<int32_t>{111003, 401, 210000, 420000, 210000, 499, 111, 401, 401, 499,
                                  102, 401, 499, -1}));
  EXPECT_EQ(list[0].JumpData, (std::vector<int32_t>{1, 1, 3, 0, 0, 0, 1, 5, 5, 5, 3, 0}));
  // Cells come in pairs, left side then right side, one pair for each condition. The literal 3 is
  // read from argument 3 of the command itself.
  EXPECT_EQ(list[0].OperandCells, (std::vector<int32_t*>{Cell(V0), &list[0].IntArgs[3]}));
  EXPECT_EQ(list[1].JumpData, (std::vector<int32_t>{2, 5}));
  EXPECT_EQ(list[3].JumpData, (std::vector<int32_t>{1, 5}));
  EXPECT_EQ(list[6].JumpData, (std::vector<int32_t>{1, 2, 2, 4, 0, 0, 7, 8, 9, 9, 9, 0}));
  EXPECT_EQ(list[6].OperandCells,
            (std::vector<int32_t*>{Cell(V0), &list[6].IntArgs[3], Cell(V0), Cell(V2)}));
  EXPECT_EQ(list[11].JumpData, (std::vector<int32_t>{1, 12}));
}

TEST_F(OptimizerTest, FiveCasesFillTheElseEntryAndSixAreNotPrepared) {
  for (int cases : {5, 6}) {
    SCOPED_TRACE(cases);
    EventScript script;
    script.VariableCondition({{V0, 1, Compare::Equal}, {V0, 2, Compare::Equal}});
    for (int i = 1; i <= cases; ++i) script.Case(i).Unnest();
    script.Add(command_code::kBranchEnd);
    std::vector<EventCommand>& list = Optimise(script);
    if (cases == 6) {
      EXPECT_TRUE(list[0].JumpData.empty());
      EXPECT_EQ(list[1].JumpData, (std::vector<int32_t>{1, 2}));
      continue;
    }
    EXPECT_EQ(list[0].JumpData, (std::vector<int32_t>{1, 2, 2, 2, 0, 0, 1, 2, 3, 4, 6, 0}));
    EXPECT_EQ(list[5].JumpData, (std::vector<int32_t>{2, 6}));
  }
}

// Entry 1 is the label's line, 0 for "back" and 7 for "ahead". Entry 2 counts the pairs behind it,
// so the lengths are 3 + 2 * 1 = 5 and 3 + 2 * 2 = 7; the jump that also enters a loop needs the
// second pair.
TEST_F(OptimizerTest, LabelJumpsArePreparedFromOneScan) {
  EventScript script;
  script.Label("back");            // 0
  script.Loop();                   // 1
  script.JumpToLabel("back");      // 2: leaves the loop
  script.JumpToLabel("ahead");     // 3: leaves it, enters the counted one
  script.JumpToLabel("\\v[1]");    // 4: a name with text codes is searched when it runs
  script.EndLoop();                // 5
  script.LoopCount(3);             // 6
  script.Label("ahead");           // 7
  script.EndLoop();                // 8
  std::vector<EventCommand>& list = Optimise(script);
  EXPECT_EQ(list[2].JumpData, (std::vector<int32_t>{1, 0, 1, -1, -1}));
  EXPECT_EQ(list[3].JumpData, (std::vector<int32_t>{1, 7, 2, -1, -1, 0, 0}));
  EXPECT_TRUE(list[4].JumpData.empty());
}

TEST_F(OptimizerTest, ASecondRunGivesWhatTheFirstGave) {
  EventScript script;
  script.Comment("a").Comment("b");
  script.Loop().VariableCondition({{V0, 10, Compare::GreaterOrEqual}}).Case(1).BreakLoop();
  script.EndBranch();
  script.VariableOperationWord(V0, 1, 0, Assign::Add, Calc::Add, 0);
  script.VariableOperationWord(V1, V0, 2, Assign::Divide, Calc::Add, 0);
  script.ContinueLoop().EndLoop().JumpToLabel("x").Label("x");
  Optimise(script);
  // This has to be a copy, because the next run works on the same global list that already holds
  // compiled codes.
  std::vector<EventCommand> once = CommonEvents[0].Commands;
  TheVariableStore.EventOptimizer();
  const std::vector<EventCommand>& twice = CommonEvents[0].Commands;
  ASSERT_EQ(once.size(), twice.size());
  for (std::size_t line = 0; line < once.size(); ++line) {
    SCOPED_TRACE(line);
    // Argument 0 is the command's code, so comparing the arguments also shows that no compiled
    // code was compiled again into another one.
    EXPECT_EQ(once[line].IntArgs, twice[line].IntArgs);
    EXPECT_EQ(once[line].JumpData, twice[line].JumpData);
    // The copy's literal cells point at its own arguments: compare by what they name.
    ASSERT_EQ(once[line].OperandCells.size(), twice[line].OperandCells.size());
    // Nothing runs between the two passes, so the variables still hold the same values and
    // comparing through the pointers is meaningful.
    for (std::size_t k = 0; k < once[line].OperandCells.size(); ++k) {
      EXPECT_EQ(*once[line].OperandCells[k], *twice[line].OperandCells[k]);
    }
    // A command either carries data of the latest run or has run number 0. Any other number would
    // be data left over from the first run.
    EXPECT_TRUE(IsPrepared(twice[line]) || twice[line].PreparedRun == 0);
  }
}

// The watch text is in the second common event, while the checks look at the first: one such text
// in test play turns the optimiser off for all lists. Otherwise the two comments would start with
// 103000.
TEST_F(OptimizerTest, ValWatchInTestPlayLeavesEveryListAsLoaded) {
  EventScript watched;
  watched.Comment("a").Comment("b");
  AddOne(watched, V0);
  EventScript other;
  other.Command(command_code::kDebugText, {}, {"ValWatch:ON=2000000"});
  harness.SetCommonEvents({watched.AsRead(), other.AsRead()});
  TestPlayFlag = 1;
  TheVariableStore.EventOptimizer();
  TestPlayFlag = 0;
  EXPECT_EQ(Codes(CommonEvents[0].Commands), (std::vector<int32_t>{103, 103, 121, -1}));
  for (const EventCommand& command : CommonEvents[0].Commands) {
    EXPECT_TRUE(command.JumpData.empty());
    EXPECT_FALSE(IsPrepared(command));
  }
  // The title tells the user that the game starts with the common event speed-up off because
  // ValWatch is in use.
  EXPECT_EQ(kit::GetWindowTitle(),
            "* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。");
}

// Three passes add 2 + 3 each, so V0 goes 5, 10, 15. Only 15 is greater than 10, so the case adds
// to V1 once. Both halves expect this 15 and 1, whichever way the compiled codes have lost their
// data.
TEST_F(OptimizerTest, StaleCompiledCodesRunAsTheirSource) {
  EventScript script;
  script.LoopCount(3);
  script.VariableOperationWord(V0, 2, 3, Assign::Add, Calc::Add, 0);
  script.VariableCondition({{V0, 10, Compare::Greater}}).Case(1);
  AddOne(script, V1);
  script.EndBranch().EndLoop();
  Optimise(script);
  // A copy made now, then a new run: the copy's prepared data is not current any more.
  std::vector<EventCommand> copy = CommonEvents[0].Commands;
  EXPECT_EQ(copy[1].Code(), 210010);
  // The new run makes the data in the copy out of date although nothing in the copy changed. Its
  // codes stay compiled, so the handlers must notice this and fall back on the source arguments.
  TheVariableStore.EventOptimizer();
  EXPECT_FALSE(IsPrepared(copy[1]));
  harness.Main().StartCommands(copy, -1, -1);
  harness.RunFrame();
  EXPECT_EQ(harness.Var(V0), 15);
  EXPECT_EQ(harness.Var(V1), 1);

  // Compiled codes as a data file would hold them, with no prepared data at all.
  harness.SetVar(V0, 0);
  harness.SetVar(V1, 0);
  std::vector<EventCommand> read = script.AsRead();
  read[0].IntArgs[0] = 179000;
  read[1].IntArgs[0] = 210010;
  read[2].IntArgs[0] = 111000;
  read[3].IntArgs[0] = 420000;
  read[6].IntArgs[0] = 498001;
  // The inserted command moves the rest down by one line, which is why the codes above are set
  // first, with the unshifted indexes.
  read.insert(read.begin(), EventCommand(read[0]));
  // A comment run with no line to jump to. It has to go on to the next command for the loop to
  // give the same totals.
  read[0].IntArgs = {103000};
  harness.Main().StartCommands(read, -1, -1);
  harness.RunFrame();
  EXPECT_EQ(harness.Var(V0), 15);
  EXPECT_EQ(harness.Var(V1), 1);
}

// A case command without its argument, prepared: the compiled jump reads it as the plain handler
// does (0), not whatever lies past the arguments. The stale value left in the argument storage
// stands for what a read past the end would find.
TEST_F(OptimizerTest, ACompiledCaseWithoutItsArgumentReadsItAsZero) {
  EventScript script;
  script.Command(command_code::kVariableOperation, {V1, 1, 0});
  script.Command(command_code::kCaseStartSecond);
  script.Nest();
  AddOne(script, V0);
  script.Unnest();
  script.Add(command_code::kBranchEnd);
  script.Command(command_code::kClearDebugText);
  std::vector<EventCommand>& list = Optimise(script);
  ASSERT_EQ(list[1].Code(), 420000);
  ASSERT_EQ(list[1].IntArgs.size(), 1u);
  // Removing the element brings the size back to 1 but keeps the storage, so the 5 remains just
  // behind the valid arguments.
  list[1].IntArgs.push_back(5);
  list[1].IntArgs.pop_back();
  harness.Main().StartCommonEventCommands(0, -1);
  harness.RunFrame();
  // The addition stands inside the case, so 1 shows that the case was entered with its argument
  // taken as 0.
  EXPECT_EQ(harness.Var(V0), 1);
  EXPECT_FALSE(harness.Main().IsRunning());
}

// A loop of compiled operations only: the frame's budget and a pending re-initialisation stop
// it as they stop a plain run, and the next call goes on from the command after the last one run.
TEST_F(OptimizerTest, CompiledOperationsStopAtTheBudgetAndAtAPendingReinitialisation) {
  EventScript script;
  script.Loop();
  AddOne(script, V0);
  script.EndLoop();
  std::vector<EventCommand>& list = Optimise(script);
  ASSERT_EQ(Codes(list), (std::vector<int32_t>{170, 210010, 498000, -1}));
  EventInterpreter& main = harness.Main();
  main.StartCommonEventCommands(0, -1);
  // As the frame loop calls the dispatcher: the line goes on by one after a call that ends.
  auto execute = [&main] {
    EXPECT_TRUE(main.ExecuteCommands());
    ++main.Line;
  };
  TheEngineState.CommandsThisFrame = 1000;
  execute();
  // The counter ends exactly on the limit: compiled operations count one by one and do not
  // overshoot it.
  EXPECT_EQ(TheEngineState.CommandsThisFrame, kRunawayCommandLimit);
  // The loop start, then additions and loop ends in turn, an addition the last one run.
  const int32_t additions = (kRunawayCommandLimit - 1000) / 2;
  EXPECT_EQ(harness.Var(V0), additions);
  EXPECT_EQ(main.Line, 2);
  execute();  // spent: nothing runs
  EXPECT_EQ(harness.Var(V0), additions);
  EXPECT_EQ(main.Line, 2);

  TheEngineState.CommandsThisFrame = 0;
  // The budget is full again here, so the pending flag alone must stop the call before its first
  // command.
  TheEngineState.ReinitPending = 1;
  execute();
  // Set back before the last call, which would otherwise stop in the same way; the flag is global
  // and outlives the test.
  TheEngineState.ReinitPending = 0;
  EXPECT_EQ(harness.Var(V0), additions);
  EXPECT_EQ(TheEngineState.CommandsThisFrame, 0);
  EXPECT_EQ(main.Line, 2);

  // Three commands more: a loop end, an addition and a loop end.
  TheEngineState.CommandsThisFrame = kRunawayCommandLimit - 3;
  execute();
  EXPECT_EQ(harness.Var(V0), additions + 1);
  EXPECT_EQ(main.Line, 1);
  EXPECT_TRUE(main.IsRunning());
}

// Scripts of loops, branches, calls and variable operations that the differential run computes
// plain and optimised.
std::vector<std::vector<EventCommand>> DifferentialScripts() {
  EventScript main;
  Set(main, V0, 0);
  main.Comment("count up").Comment("and branch");
  main.Loop();
  // V0 is the pass counter and decides every branch below. The three operations after this one
  // cover a product, a subtraction and a division by the constant 1000 - 7 = 993.
  main.VariableOperationWord(V0, 1, 0, Assign::Add, Calc::Add, 0);
  main.VariableOperationWord(V1, V0, 7, Assign::Set, Calc::Multiply, 0);
  main.VariableOperationWord(V2, V1, 3, Assign::Subtract, Calc::Subtract, 0);
  main.VariableOperationWord(V3, 1000, 7, Assign::Divide, Calc::Subtract, 0);
  // True when the two lowest bits of V0 are both set, so on passes 3, 7, 11 and so on. Those
  // passes make the call, the others add V0 to 2000011.
  main.VariableCondition({{V0, 3, Compare::AllBits}}).Case(1);
  main.Call(500001, CallArguments{{V0, 5}, {}, 2000010});
  main.Unnest();
  main.ElseCase();
  main.VariableOperationWord(2000011, V0, 0, Assign::Add, Calc::Add, 0);
  main.EndBranch();
  // The first condition that holds picks the case. Up to 49 the pass ends with the continue, from
  // 50 to 59 the counted loop runs, from 60 to 69 no case applies, and at 70 the jump leaves the
  // loop.
  main.VariableCondition({{V0, 50, Compare::Less}, {V0, 60, Compare::Less}, {V0, 70, Compare::Equal}});
  main.Case(1).ContinueLoop().Unnest();
  main.Case(2);
  main.LoopCount(V0);
  // Runs V0 times on each of the passes 50 to 59, which makes 50 + 51 + ... + 59 = 545 in total.
  main.VariableOperationWord(2000012, 1, 0, Assign::Add, Calc::Add, 0);
  main.EndLoop();
  main.Unnest();
  main.Case(3).JumpToLabel("out").Unnest();
  main.Add(command_code::kBranchEnd);
  // Reached from pass 50 on. A count of 0 must skip the body, so 2000013 has to stay 0.
  main.LoopCount(0).VariableOperationWord(2000013, 1, 0, Assign::Add, Calc::Add, 0).EndLoop();
  main.EndLoop();
  main.Label("out");
  main.VariableOperationWord(2000014, V0, V2, Assign::Set, Calc::Add, 0);

  EventScript callee;
  // Multiplies the two call arguments: on pass 3 that is 3 * 5 = 15, which the next line adds to
  // 2000015.
  callee.VariableOperationWord(Self0 + 2, Self0, Self0 + 1, Assign::Set, Calc::Multiply, 0);
  callee.VariableOperationWord(2000015, Self0 + 2, 0, Assign::Add, Calc::Add, 0);
  return {main.AsRead(), callee.AsRead()};
}

TEST(OptimizerDifferentialTest, PlainAndOptimisedRunsLeaveEqualVariables) {
  std::vector<std::vector<EventCommand>> lists = DifferentialScripts();
  testsupport::DifferentialOutcome outcome = testsupport::RunPlainAndOptimised(lists, 100, 50);
  EXPECT_TRUE(outcome.Plain.Ended);
  EXPECT_TRUE(outcome.Optimised.Ended);
  EXPECT_EQ(outcome.Plain.Numbers, outcome.Optimised.Numbers);
  // Guards the fixed indexes below, and makes sure that entry 15, written by the callee, was part
  // of the comparison.
  ASSERT_GT(outcome.Plain.Numbers.size(), 15u);
  EXPECT_EQ(outcome.Plain.Numbers[0], 70);
  EXPECT_GT(outcome.Plain.Numbers[12], 0);
  EXPECT_EQ(outcome.Plain.Numbers[13], 0);
  // The compiled forms jump past what the plain run dispatches.
  EXPECT_LT(outcome.Optimised.Commands, outcome.Plain.Commands);
}

// Equal results of both runs could still be equally wrong, so the values are also checked against
// ones worked out here.
TEST(OptimizerDifferentialTest, CompiledDivisionsGiveWhatTheSourceGives) {
  struct Case {
    int32_t left, right;
  } cases[] = {{17, 5}, {-17, 5}, {17, -5}, {-17, -5}, {9, 0}, {-9, 0}, {7, -1},
               {INT32_MIN, -1}, {INT32_MIN, 7}, {999999, 1000}, {0, 3}};
  EventScript script;
  int32_t destination = 2000020;
  std::vector<int32_t> expected;
  for (const Case& c : cases) {
    for (Calc calc : {Calc::Divide, Calc::Modulo}) {
      const bool divide = calc == Calc::Divide;
      // Dividing by 0 gives the left operand, and its remainder is 0. A divisor of -1 is handled
      // apart and in 64 bits, because INT32_MIN / -1 overflows in C++: 2147483648 is cut back to
      // 32 bits and becomes INT32_MIN again. Other divisions round towards zero, so -17 by 5 gives
      // -3 and remainder -2.
      int64_t r = c.right == 0 ? (divide ? c.left : 0)
                  : c.right == -1 ? (divide ? -int64_t{c.left} : 0)
                  : (divide ? c.left / c.right : c.left % c.right);
      // Destinations rise in step with the expected values, so expected[i] belongs to entry 20 +
      // i. Eleven pairs with two results each end at entry 41, well below the 60 used next.
      script.VariableOperationWord(destination++, c.left, c.right, Assign::Set, calc, 0);
      expected.push_back(static_cast<int32_t>(static_cast<uint32_t>(r)));
    }
  }
  // The other assignments, and a divisor read from a variable that holds 0.
  Set(script, V1, 0);
  // The old value 5 has to take part in the result: 5 + 17 / 5 = 8, 5 - 17 % 5 = 3 and 5 * (-17 /
  // 5) = -15.
  Set(script, 2000060, 5);
  script.VariableOperationWord(2000060, 17, 5, Assign::Add, Calc::Divide, 0);
  Set(script, 2000061, 5);
  script.VariableOperationWord(2000061, 17, 5, Assign::Subtract, Calc::Modulo, 0);
  Set(script, 2000062, 5);
  script.VariableOperationWord(2000062, -17, 5, Assign::Multiply, Calc::Divide, 0);
  script.VariableOperationWord(2000063, 23, V1, Assign::Set, Calc::Divide, 0);
  script.VariableOperationWord(2000064, 23, V1, Assign::Set, Calc::Modulo, 0);
  testsupport::DifferentialOutcome outcome = testsupport::RunPlainAndOptimised({script.AsRead()}, 100, 5);
  ASSERT_TRUE(outcome.Plain.Ended);
  ASSERT_TRUE(outcome.Optimised.Ended);
  EXPECT_EQ(outcome.Plain.Numbers, outcome.Optimised.Numbers);
  // Entry 64 is the highest index read below, so at least 65 entries are needed.
  ASSERT_EQ(outcome.Optimised.Numbers.size() >= 65, true);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(outcome.Optimised.Numbers[20 + i], expected[i]) << i;
  }
  EXPECT_EQ(outcome.Optimised.Numbers[60], 8);
  EXPECT_EQ(outcome.Optimised.Numbers[61], 3);
  EXPECT_EQ(outcome.Optimised.Numbers[62], -15);
  EXPECT_EQ(outcome.Optimised.Numbers[63], 23);
  EXPECT_EQ(outcome.Optimised.Numbers[64], 0);
}

}  // namespace

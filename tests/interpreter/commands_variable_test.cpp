/*
 * Checks how the variable-operation command computes, limits and stores values. A typical test
 * fills numeric or string variables, runs a built script through the harness's main interpreter
 * for one frame, then reads the destination and the recorded reports. The command is tried in two
 * forms: decoded from its arguments, and with a prepared table of cell pointers attached to the
 * list entry. The two forms overflow differently. The variable store, the Variable DB and the
 * random generator are globals, so a test sets the parts it depends on before it runs. The last
 * test calls the text-to-integer conversion directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/error_report.h"
#include "catalogue/message_catalog.h"
#include "data/database.h"
#include "interpreter/engine_arithmetic.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/variable_store.h"
#include "state/engine_random.h"
#include "tests/support/command_layouts.h"
#include "tests/support/database_writer.h"
#include "tests/support/interpreter_harness.h"

namespace {

using testsupport::Assign;
using testsupport::Calc;
using testsupport::EventScript;
namespace flag = testsupport::variable_flag;

// Numbers from 2000000 address numeric variables and numbers from 3000000 string variables, so the
// number alone decides whether a destination takes a value or text.
constexpr int32_t V0 = 2000000;
constexpr int32_t V1 = 2000001;
constexpr int32_t V2 = 2000002;
constexpr int32_t V5 = 2000005;
constexpr int32_t V6 = 2000006;
constexpr int32_t S0 = 3000000;
constexpr int32_t S1 = 3000001;
constexpr int32_t S2 = 3000002;
// With these two flags X and Y are plain numbers. Without them an operand such as 2000001 names
// the variable to read.
constexpr int32_t kLiterals = flag::kLeftLiteral | flag::kRightLiteral;
// Written as a subtraction because 2147483648 does not fit a 32-bit int before the minus sign is
// applied to it.
constexpr int32_t kMin = -2147483647 - 1;

class VariableOperationTest : public ::testing::Test {
 protected:
  // The V constants point into numeric bank 0, which needs its cells before a script writes to
  // them or Cell takes their address.
  void SetUp() override { harness.SizeNumericBank(0, 100); }

  // Runs the script in one frame of the main interpreter.
  void Run(const EventScript& script) {
    // The two -1 arguments mean that the list belongs to neither a map event nor a common event.
    harness.Main().StartCommands(script.AsRead(), -1, -1);
    harness.RunFrame();
  }
  // Runs one 121 whose list has been prepared by hand.
  void RunPrepared(int32_t form, Assign assign, Calc calc, std::vector<int32_t*> cells) {
    // The arguments here are mere filler with zero operands; the calculation under test comes from
    // the prepared data attached next.
    std::vector<EventCommand> list = EventScript().Command(command_code::kVariableOperation, {V0, 0, 0, 0}).AsRead();
    // The cells are given in the order destination, X, Y, or destination and single operand. They
    // point at the caller's locals, which stay valid because the frame runs before this method
    // returns.
    testsupport::PrepareVariableOperation(list[0], form, assign, calc, std::move(cells));
    harness.Main().StartCommands(list, -1, -1);
    harness.RunFrame();
  }
  // Gives the address inside the variable store, so that what a prepared command writes through
  // the pointer is seen by harness.Var.
  int32_t* Cell(int32_t number) { return TheVariableStore.ResolveIntCell(number, -1); }
  std::vector<testsupport::RecordedReport>& Reports() { return harness.world.Reports; }

  testsupport::InterpreterHarness harness;
};

// One calculation and assignment from D, X and Y, with what the source form and a prepared
// table store.
struct ArithmeticCase {
  const char* name;
  Assign assign;
  Calc calc;
  int32_t d, x, y;
  // The two results differ where a sum or product passes 2000000000 in size, and in one angle that
  // falls between two whole tenths of a degree.
  int32_t source, prepared;
};

// The source form limits sums and products to 2000000000 either way, while the prepared form keeps
// the low 32 bits: 1500000000 + 1500000000 = 3000000000, less 4294967296, is -1294967296. The
// limit is not put on a quotient, so the smallest integer divided by -1 stays as it is in both
// forms. Angles are in tenths of a degree, sines and cosines in thousandths. The angle of (-100,
// -1) is about 1805.7 tenths, which the source form rounds to 1806 and the prepared form cuts to
// 1805.
const ArithmeticCase kArithmetic[] = {
    {"add", Assign::Set, Calc::Add, 0, 3, 4, 7, 7},
    {"add clamps or wraps", Assign::Set, Calc::Add, 0, 1500000000, 1500000000, 2000000000,
     -1294967296},
    {"subtract", Assign::Set, Calc::Subtract, 0, 3, 10, -7, -7},
    {"multiply clamps or wraps", Assign::Set, Calc::Multiply, 0, -100000, 100000, -2000000000,
     -1410065408},
    {"divide truncates", Assign::Set, Calc::Divide, 0, -7, 2, -3, -3},
    {"divide by 0 gives X", Assign::Set, Calc::Divide, 0, 9, 0, 9, 9},
    {"smallest by -1 does not trap", Assign::Set, Calc::Divide, 0, kMin, -1, kMin, kMin},
    {"remainder", Assign::Set, Calc::Modulo, 0, -7, 3, -1, -1},
    {"remainder by 0 gives 0", Assign::Set, Calc::Modulo, 5, 9, 0, 0, 0},
    {"smallest mod -1", Assign::Set, Calc::Modulo, 5, kMin, -1, 0, 0},
    {"and", Assign::Set, Calc::And, 0, 12, 10, 8, 8},
    {"add to", Assign::Add, Calc::Add, 10, 3, 4, 17, 17},
    {"add to clamps or wraps", Assign::Add, Calc::Add, 1500000000, 1500000000, 0, 2000000000,
     -1294967296},
    {"subtract from", Assign::Subtract, Calc::Add, 10, 3, 4, 3, 3},
    {"multiply by", Assign::Multiply, Calc::Add, 10, 3, 4, 70, 70},
    {"multiply by clamps", Assign::Multiply, Calc::Add, -1000000, 5000, 0, -2000000000,
     -705032704},
    {"divide by", Assign::Divide, Calc::Add, 70, 3, 4, 10, 10},
    {"divide by 0 leaves D", Assign::Divide, Calc::Add, 70, 0, 0, 70, 70},
    {"modulo by", Assign::Modulo, Calc::Add, 71, 3, 4, 1, 1},
    {"modulo by 0 gives 0", Assign::Modulo, Calc::Add, 71, 0, 0, 0, 0},
    {"at least", Assign::AtLeast, Calc::Add, 5, 9, 0, 9, 9},
    {"at least keeps D", Assign::AtLeast, Calc::Add, 50, 9, 0, 50, 50},
    {"at most", Assign::AtMost, Calc::Add, 5, 9, 0, 5, 5},
    {"absolute", Assign::Absolute, Calc::Subtract, 0, 3, 10, 7, 7},
    {"angle straight up", Assign::Angle, Calc::Add, 0, 0, 100, 900, 900},
    {"angle straight back", Assign::Angle, Calc::Add, 0, -100, 0, 1800, 1800},
    {"angle of the two formulas", Assign::Angle, Calc::Add, 0, -100, -1, 1806, 1805},
    {"sine at 0", Assign::Sine, Calc::Add, 7, 0, 0, 0, 0},
    {"sine at 900", Assign::Sine, Calc::Add, 7, 900, 0, 1000, 1000},
    {"sine at 1800", Assign::Sine, Calc::Add, 7, 1800, 0, 0, 0},
    {"cosine at 0", Assign::Cosine, Calc::Add, 7, 0, 0, 1000, 1000},
    {"cosine at 900", Assign::Cosine, Calc::Add, 7, 900, 0, 0, 0},
    {"cosine at 1800", Assign::Cosine, Calc::Add, 7, 1800, 0, -1000, -1000},
};

TEST_F(VariableOperationTest, EveryKindInTheSourceFormAndInAPreparedTable) {
  for (const ArithmeticCase& c : kArithmetic) {
    SCOPED_TRACE(c.name);
    // Compound kinds such as Add read the old destination, so D is loaded again before either form
    // runs; the first run has already overwritten it.
    harness.SetVar(V0, c.d);
    Run(EventScript().VariableOperationWord(V0, c.x, c.y, c.assign, c.calc, kLiterals));
    EXPECT_EQ(harness.Var(V0), c.source);

    // The prepared table takes pointers to non-const integers, and the case is const, so the
    // operands are copied into locals.
    int32_t x = c.x, y = c.y;
    harness.SetVar(V0, c.d);
    RunPrepared(testsupport::kPreparedCalculation, c.assign, c.calc, {Cell(V0), &x, &y});
    EXPECT_EQ(harness.Var(V0), c.prepared);
  }
  // Overflow, division by zero and remainder by zero are settled without a report in both forms.
  EXPECT_TRUE(Reports().empty());
}

TEST_F(VariableOperationTest, PreparedSingleOperandForm) {
  // This form applies one operand S to D with no calculation of X and Y before it. Results wrap
  // here too: 2000000000 + 2000000000 = 4000000000, less 4294967296, is -294967296. The absolute
  // value of the smallest integer stays negative because 2147483648 does not fit. An angle takes S
  // as the horizontal part with nothing vertical, so -3 points straight back at 1800.
  struct Case {
    Assign assign;
    int32_t d, s, expected;
  } cases[] = {
      {Assign::Set, 1, 5, 5},           {Assign::Add, 2000000000, 2000000000, -294967296},
      {Assign::Divide, 9, 0, 9},        {Assign::Modulo, 9, 0, 0},
      {Assign::Absolute, 0, kMin, kMin}, {Assign::Angle, 0, -3, 1800},
      {Assign::Sine, 0, 900, 1000},     {Assign::Cosine, 0, 1800, -1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.assign));
    int32_t s = c.s;
    harness.SetVar(V0, c.d);
    // The calculation kind merely fills the parameter, as there is no second operand to combine.
    RunPrepared(testsupport::kPreparedSingle, c.assign, Calc::Add, {Cell(V0), &s});
    EXPECT_EQ(harness.Var(V0), c.expected);
  }
}

TEST_F(VariableOperationTest, OnlyTheSourceFormRequestsARefreshAndLimitsTheValue) {
  // The handler is called outside a frame: the frame loop makes a request of its own.
  int32_t x = 1000000, y = 0;
  // One list entry carries both the source arguments, with the value limit set, and prepared data.
  // The same entry can then be run in either form.
  std::vector<EventCommand> list =
      EventScript()
          .VariableOperationWord(V0, 1000000, 0, Assign::Set, Calc::Add,
                                 kLiterals | flag::kValueLimit)
          .AsRead();
  testsupport::PrepareVariableOperation(list[0], testsupport::kPreparedCalculation, Assign::Set,
                                        Calc::Add, {Cell(V0), &x, &y});
  harness.Main().StartCommands(list, -1, -1);
  // The handler takes no argument, so the interpreter's line has to name the command before a
  // direct call.
  harness.Main().Line = 0;
  harness.Main().CmdVariableOperation();
  EXPECT_FALSE(harness.world.RefreshRequested);
  // The limit flag stands in the arguments, which the prepared form does not consult, so 1000000
  // is stored whole.
  EXPECT_EQ(harness.Var(V0), 1000000);

  // JumpData holds the prepared table. Once it is empty the handler goes back to decoding the
  // arguments, and the same command now asks for a refresh and cuts 1000000 to 999999.
  list[0].JumpData.clear();
  harness.Main().StartCommands(list, -1, -1);
  harness.Main().Line = 0;
  harness.Main().CmdVariableOperation();
  EXPECT_TRUE(harness.world.RefreshRequested);
  EXPECT_EQ(harness.Var(V0), 999999);

  // The limit is symmetric, -5000000 becoming -999999, and it belongs to the command that carries
  // the flag: the next one stores 1000000 unchanged.
  Run(EventScript()
          .VariableOperationWord(V1, -5000000, 0, Assign::Set, Calc::Add,
                                 kLiterals | flag::kValueLimit)
          .VariableOperationWord(V2, 1000000, 0, Assign::Set, Calc::Add, kLiterals));
  EXPECT_EQ(harness.Var(V1), -999999);
  EXPECT_EQ(harness.Var(V2), 1000000);
}

TEST_F(VariableOperationTest, AssignmentKindsBeyondElevenWriteNothing) {
  harness.SetVar(V0, 42);
  // The assignment kind starts at bit 8 of the last argument. The kinds run from 0 to 11, so 12 is
  // the first value without a meaning; storing either operand or their sum would have replaced 42.
  std::vector<EventCommand> list = EventScript().Command(command_code::kVariableOperation, {V0, 1, 2, kLiterals | (12 << 8)}).AsRead();
  harness.Main().StartCommands(list, -1, -1);
  harness.RunFrame();
  EXPECT_EQ(harness.Var(V0), 42);
}

// With the real flag the calculation keeps its fraction and the stored result is cut towards zero:
// 10 * (5 / 2) is 25, where integer division would give 20. A divisor of 1 / 4 stays usable and
// turns 10 into 40. The remainder is the exception that works on integers: 11 / 2 is cut to 5, and
// 17 modulo 5 is 2. The sine of 150.5 tenths gives 259, while 150 would give 258.
TEST_F(VariableOperationTest, RealArithmetic) {
  struct Case {
    const char* name;
    Assign assign;
    Calc calc;
    int32_t d, x, y, expected;
  } cases[] = {
      {"fraction kept until the end", Assign::Multiply, Calc::Divide, 10, 5, 2, 25},
      {"sum of fractions", Assign::Add, Calc::Divide, 1, 3, 2, 2},
      {"divide by a fraction", Assign::Divide, Calc::Divide, 10, 1, 4, 40},
      {"product at the bound", Assign::Set, Calc::Multiply, 0, 100000, 100000, 2000000000},
      {"product at the lower bound", Assign::Set, Calc::Multiply, 0, -100000, 100000,
       -2000000000},
      {"multiply by at the bound", Assign::Multiply, Calc::Add, 1000000, 3000, 0, 2000000000},
      {"multiply by the widest product", Assign::Multiply, Calc::Add, kMin, kMin, kMin,
       2000000000},
      {"absolute of a negative fraction", Assign::Absolute, Calc::Divide, 0, -5, 2, 2},
      {"modulo of integers", Assign::Modulo, Calc::Divide, 17, 11, 2, 2},
      {"random gives 0", Assign::Set, Calc::Random, 9, 5, 7, 0},
      {"sum clamped", Assign::Set, Calc::Add, 0, 2000000000, 2000000000, 2000000000},
      {"sine of a fraction", Assign::Sine, Calc::Divide, 0, 301, 2, 259},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness.SetVar(V0, c.d);
    Run(EventScript().VariableOperationWord(V0, c.x, c.y, c.assign, c.calc,
                                            kLiterals | flag::kReal));
    EXPECT_EQ(harness.Var(V0), c.expected);
  }
}

TEST_F(VariableOperationTest, ARangeReadsItsOperandsAgainForEachDestination) {
  // The expected values are drawn first from a known seed. Random over 1 to 1000000 is the next
  // draw modulo 1000000, plus 1.
  EngineRandom::Next(EngineRandom::kSetSeed, 777);
  std::vector<int32_t> expected;
  for (int i = 0; i < 3; ++i) {
    expected.push_back(static_cast<int32_t>(EngineRandom::Next() % 1000000u) + 1);
  }
  // Seeding again puts the generator back to the same start, so the command must make the same
  // three draws in the same order.
  EngineRandom::Next(EngineRandom::kSetSeed, 777);
  harness.SetVar(V5, 99);
  // The extra argument counts the destinations after the first, so 2 covers V0, V1 and V2. Had the
  // operands been evaluated once for the whole range, all three would hold the same number.
  Run(EventScript().VariableOperationWord(V0, 1, 1000000, Assign::Set, Calc::Random, kLiterals |
                                              flag::kRange, {2}));
  EXPECT_EQ(harness.Var(V0), expected[0]);
  EXPECT_EQ(harness.Var(V1), expected[1]);
  EXPECT_EQ(harness.Var(V2), expected[2]);
  EXPECT_NE(harness.Var(V0), harness.Var(V1));
  EXPECT_EQ(harness.Var(2000003), 0);

  // Common event 0's self variables: slot 4 is a number, slots 5 and 6 are strings.
  harness.SetCommonEvents({{}});
  // The range covers slots 4, 5 and 6. The string slots are passed over without a report, unlike a
  // single string destination, which is reported when it is given a number.
  Run(EventScript().VariableOperationWord(15000004, 7, 0, Assign::Set, Calc::Add,
                                          kLiterals | flag::kRange, {2}));
  EXPECT_EQ(TheVariableStore.GetInt(15000004), 7);
  EXPECT_EQ(TheVariableStore.GetString(15000005), "");
  EXPECT_EQ(TheVariableStore.GetInt(15000007), 0);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(VariableOperationTest, IndirectionAndStringOperands) {
  harness.SetVar(V0, V5);  // the destination names V5
  harness.SetVar(V5, 10);
  harness.SetVar(V1, V6);  // X names V6
  harness.SetVar(V6, 30);
  TheVariableStore.SetString(S0, "123abc");
  // V0 holds the number of V5, so V5 receives the sum and V0 keeps its content. X goes through V1
  // to V6 and gives 30; Y is the string "123abc", whose leading digits give 123. V5 ends at 163.
  Run(EventScript().VariableOperationWord(V0, V1, S0, Assign::Add, Calc::Add,
                                          flag::kDestinationIndirect | flag::kLeftIndirect));
  EXPECT_EQ(harness.Var(V5), 10 + 30 + 123);
  EXPECT_EQ(harness.Var(V0), V5);

  // An indirect operand read as the decimal value of a string variable's text.
  harness.SetVar(V1, S0);
  Run(EventScript().VariableOperationWord(V2, V1, 0, Assign::Set, Calc::Add,
                                          flag::kLeftIndirect | flag::kRightLiteral));
  EXPECT_EQ(harness.Var(V2), 123);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(VariableOperationTest, IndirectionBelowTheVariablesIsReported) {
  struct Case {
    int32_t flags;
    const char* message;
  } cases[] = {
      {flag::kLeftIndirect | flag::kRightLiteral,
       "変数操作エラー：右辺１に999999以下の場所を読み込もうとしました > 5"},
      {flag::kLeftLiteral | flag::kRightIndirect,
       "変数操作エラー：右辺２に999999以下の場所を読み込もうとしました > 6"},
      {flag::kDestinationIndirect | kLiterals,
       "変数操作エラーD：999999以下の場所に格納しようとしました > 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The reports add up across runs, so they are cleared for the count below to concern this case
    // alone.
    Reports().clear();
    harness.SetVar(V0, 7);
    harness.SetVar(V1, 5);
    harness.SetVar(V2, 6);
    // An operand that is indirect in this case is given the variable holding 5 or 6, and otherwise
    // the plain number. The number at the end of the message is the content that was refused as a
    // place.
    Run(EventScript()
            .VariableOperationWord(V0, (c.flags & flag::kLeftIndirect) ? V1 : 5,
                                   (c.flags & flag::kRightIndirect) ? V2 : 6, Assign::Set,
                                   Calc::Add, c.flags)
            .VariableOperation(V6, 1, 0));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].line1, c.message);
    // rfind with position 0 tests for a prefix, since the rest of the line depends on where the
    // script stands.
    EXPECT_EQ(Reports()[0].line2.rfind("処理地点:【", 0), 0u) << Reports()[0].line2;
    EXPECT_EQ(harness.Var(V0), 7);
    EXPECT_EQ(harness.Var(V6), 1);  // the next command ran
  }
}

TEST_F(VariableOperationTest, TheVariableDbDestinationIsBuiltFromItsOperands) {
  // Two rows are needed to tell whether the data operand was resolved: V0 holds 1, so the sum 42
  // must land in row 1 and leave row 0 at 0.
  VariableDb = testsupport::BuildDatabase(
      {testsupport::DbTypeBuilder("t").Number("a").Number("b").Row("r0").Row("r1")},
      kVariableDbKind);
  harness.SetVar(V0, 1);  // the data operand is a variable
  Run(EventScript().VariableOperationWord(testsupport::kVariableDbCellDestination, 40, 2,
                                          Assign::Set, Calc::Add, kLiterals, {0, V0, 1}));
  EXPECT_EQ(VariableDb.GetInt(0, 1, 1), 42);
  EXPECT_EQ(VariableDb.GetInt(0, 0, 1), 0);
  // The database is global, so it is emptied again for the tests that follow.
  VariableDb = Database();
}

TEST_F(VariableOperationTest, AStringDestinationTakesText) {
  TheVariableStore.SetString(S0, "ab");
  TheVariableStore.SetString(S2, "cd");
  TheVariableStore.SetString(S1, "start-");
  // An Add assignment appends the joined operands to the old text. With a calculation other than
  // Add, X alone is taken.
  Run(EventScript()
          .VariableOperationWord(S1, S0, S2, Assign::Add, Calc::Add, 0)
          .VariableOperationWord(3000003, S0, S2, Assign::Set, Calc::Subtract, 0));
  EXPECT_EQ(harness.Str(S1), "start-abcd");
  EXPECT_EQ(harness.Str(3000003), "ab");  // Y only joins a sum

  // An operand with this text counts as empty, so the sum is "cd" alone.
  TheVariableStore.SetString(S0, "<<ERROR>>");
  Run(EventScript().VariableOperationWord(S1, S0, S2, Assign::Set, Calc::Add, 0));
  EXPECT_EQ(harness.Str(S1), "cd");
  EXPECT_TRUE(Reports().empty());

  Run(EventScript().VariableOperationWord(S1, 5, 0, Assign::Set, Calc::Add, kLiterals));
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].line1,
            "エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました");
  EXPECT_EQ(Reports()[0].line2, "格納したい場合は、「右辺の左」にだけ、数値を格納して下さい");
  EXPECT_EQ(Reports()[0].line3.rfind("処理地点:【", 0), 0u);
  EXPECT_EQ(harness.Str(S1), "cd");
}

// A range whose every step reads a cell of the Variable DB that a save written without one
// lacks, run again frame after frame. Whatever the reports reach (here the recorded ones, with
// no reporter installed), a frame builds the first failure's report once and only counts the
// others: its reports and catalogue lookups are as many for 100,000 steps as for 10, and the
// steps it runs stay within the frame's command limit.
TEST_F(VariableOperationTest, ARangeWhoseEveryReadFailsBuildsItsReportOnceAFrame) {
  constexpr int32_t kVariableDbText = 1100000000 + 101;  // type 0, data 1, field 1
  constexpr int32_t kSteps = 100000;
  // A range of kSteps destinations starting at V0 needs far more cells than the fixture gives.
  harness.SizeNumericBank(0, kSteps + 1);
  VariableDb = Database();
  ASSERT_EQ(VariableDb.DbKind, kVariableDbKind);
  struct Frame {
    int64_t builtReports, lookups;
    std::size_t recorded;
    int32_t stepsRun;
  };
  auto frames = [&](int32_t count) {
    const std::vector<EventCommand> list =
        EventScript()
            .VariableOperationWord(V0, kVariableDbText, 1, Assign::Set, Calc::Add,
                                   flag::kRightLiteral | flag::kRange, {count - 1})
            .AsRead();
    std::vector<Frame> seen;
    for (int frame = 0; frame < 3; ++frame) {
      // A failed read counts as 0, and the literal 1 is added to it. A cell that is set to 0 here
      // and holds 1 after the frame therefore marks one step that ran.
      for (int32_t i = 0; i < count; ++i) harness.SetVar(V0 + i, 0);
      Reports().clear();
      // Both counters are running totals, so a frame's share is the difference between two
      // readings.
      const int64_t built = BuiltReportCount();
      const int64_t lookups = CatalogueLookupCount();
      harness.Main().StartCommands(list, -1, -1);
      harness.RunFrame();
      int32_t stepsRun = 0;
      for (int32_t i = 0; i < count; ++i) stepsRun += harness.Var(V0 + i) == 1;
      seen.push_back({BuiltReportCount() - built, CatalogueLookupCount() - lookups,
                      Reports().size(), stepsRun});
      EXPECT_EQ(Reports().at(0).line1, "【DBアクセスエラー】 対象のセーブデータ内に可変DBが存在しません！");
    }
    return seen;
  };
  const std::vector<Frame> few = frames(10);
  const std::vector<Frame> many = frames(kSteps);
  for (std::size_t frame = 0; frame < few.size(); ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(few[frame].stepsRun, 10);
    // The long range may be cut short by the frame's limit, so it has to get well past the short
    // one but need not reach its last step.
    EXPECT_GT(many[frame].stepsRun, 1000);
    // The long range may also pass the frame's limit, whose report is one more.
    EXPECT_LE(many[frame].builtReports, few[frame].builtReports + 1);
    EXPECT_LE(many[frame].recorded, few[frame].recorded + 1);
    EXPECT_LE(many[frame].lookups, few[frame].lookups + 10);
    EXPECT_LE(few[frame].builtReports, 2) << "the range's report and the command's";
  }
}

TEST(EngineArithmetic, TextToIntReadsTheLeadingNumber) {
  using engine_arithmetic::TextToInt;
  // Leading blanks and a sign are accepted and reading stops at the first character that is not a
  // digit. Text without a number gives 0, and values out of range stop at the nearest 32-bit
  // bound.
  EXPECT_EQ(TextToInt("  -42abc"), -42);
  EXPECT_EQ(TextToInt("+7"), 7);
  EXPECT_EQ(TextToInt("abc"), 0);
  EXPECT_EQ(TextToInt(""), 0);
  EXPECT_EQ(TextToInt("99999999999"), 2147483647);
  EXPECT_EQ(TextToInt("-99999999999"), kMin);
}

}  // namespace

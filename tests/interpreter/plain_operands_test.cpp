// The variable operation and the number condition read literals and normal variables straight
// from their cells: what every other read and write does still happens around them.
#include <gtest/gtest.h>

#include <string>

#include "state/interpreter_globals.h"
#include "tests/support/command_layouts.h"
#include "tests/support/interpreter_harness.h"

namespace {

using testsupport::Assign;
using testsupport::Calc;
using testsupport::Compare;
using testsupport::EventScript;

constexpr int32_t V0 = 2000000;
constexpr int32_t V1 = 2000001;
constexpr int32_t V2 = 2000002;
// One past the 100 normal variables the game has.
constexpr int32_t kBeyond = 2000100;

class PlainOperandsTest : public ::testing::Test {
 protected:
  void SetUp() override { harness.SizeNumericBank(0, 100); }
  void TearDown() override {
    DebugWindowOpen = 0;
    ValWatchSet.clear();
    DebugWindowText.clear();
    DebugWindowRefresh = 0;
  }
  void Run(const EventScript& script) {
    harness.Main().StartCommands(script.AsRead(), -1, -1);
    harness.RunFrame();
  }
  int32_t Var(int32_t number) { return harness.Var(number); }

  testsupport::InterpreterHarness harness;
};

// A variable beyond the game's count is reported and left alone as a destination, reads 0 as an
// operand; literals, variables and conditions on them give what they always gave.
TEST_F(PlainOperandsTest, MissingVariablesAreReportedOrReadAsZero) {
  harness.SetVar(V2, 5);
  EventScript script;
  script.VariableOperation(V1, V2, 7, Assign::Set, Calc::Add, false)
      .VariableOperation(kBeyond, 3, 0)
      .VariableOperation(V0, kBeyond, 4, Assign::Set, Calc::Add, false)
      .VariableCondition({{V1, 12, Compare::Equal}, {kBeyond, 0, Compare::Equal}})
      .Case(1);
  script.VariableOperation(V0, 100, 0, Assign::Add);
  script.EndBranch();
  Run(script);
  EXPECT_EQ(Var(V1), 12);
  EXPECT_EQ(Var(V0), 104);
  ASSERT_EQ(harness.world.Reports.size(), 1u);
  EXPECT_EQ(harness.world.Reports[0].line2, "2000100");
}

// A spare bank's variable is a cell of its own bank, apart from the normal variable with the same
// place in bank 0, as destination and as operand.
TEST_F(PlainOperandsTest, SpareBankVariablesAreCellsOfTheirOwnBank) {
  constexpr int32_t kSpare = 2100003;
  harness.SizeNumericBank(1, 10);
  harness.SetVar(V0 + 3, 40);
  EventScript script;
  script.VariableOperation(kSpare, 5, 0)
      .VariableOperation(V1, kSpare, 2, Assign::Set, Calc::Multiply, false)
      .VariableCondition({{kSpare, 5, Compare::Equal}})
      .Case(1);
  script.VariableOperation(V2, 1, 0);
  script.EndBranch();
  Run(script);
  EXPECT_EQ(Var(kSpare), 5);
  EXPECT_EQ(Var(V0 + 3), 40);
  EXPECT_EQ(Var(V1), 10);
  EXPECT_EQ(Var(V2), 1);
  EXPECT_TRUE(harness.world.Reports.empty());
}

// While the debug window watches variables, every write of the operation is logged.
TEST_F(PlainOperandsTest, WatchedWritesAreLogged) {
  DebugWindowOpen = 1;
  ValWatchSet = {V1};
  Run(EventScript().VariableOperation(V1, 3, 4, Assign::Add, Calc::Multiply));
  EXPECT_EQ(Var(V1), 12);
  EXPECT_NE(DebugWindowText.find("2000001 = 12"), std::string::npos) << DebugWindowText;
}

}  // namespace

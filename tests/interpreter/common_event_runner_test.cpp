// Common-event runners: started and stopped by their start kind and condition, restarting their
// list in the frame after it ended.
#include "interpreter/common_event_runner.h"

#include <gtest/gtest.h>

#include "data/common_event.h"
#include "interpreter/event_interpreter.h"
#include "tests/support/command_layouts.h"
#include "tests/support/interpreter_harness.h"
#include "tests/support/interpreter_test_handlers.h"

namespace {

using testsupport::EventScript;

constexpr int32_t V0 = 2000000;
constexpr int32_t V1 = 2000001;

class CommonEventRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    interpreter_test::Install();
    harness.SizeNumericBank(0, 100);
    CommonEvents.Resize(1);
    // Counts its runs in V0 and holds its second line for two frames.
    CommonEvents[0].Commands = EventScript()
                                   .VariableOperation(V0, 1, 0, testsupport::Assign::Add)
                                   .Command(command_code::kShowMessage, {2, V1})
                                   .AsRead();
  }
  void TearDown() override { RestoreCommandTable(); }

  void SetKind(uint8_t conditionByte, int32_t value = 0) {
    CommonEvents[0].ConditionByte = conditionByte;
    CommonEvents[0].ConditionVariable = V1 + 10;
    CommonEvents[0].ConditionValue = value;
  }

  int32_t Var(int32_t number) { return harness.Var(number); }
  testsupport::InterpreterHarness harness;
};

TEST_F(CommonEventRunnerTest, AlwaysParallelRestartsItsListInTheFrameAfterItEnded) {
  SetKind(0x23);
  CommonEventRunner runner(0);
  ASSERT_NE(runner.Interpreter(), nullptr);
  EXPECT_EQ(runner.Interpreter()->IsParallel, 1);
  EXPECT_FALSE(runner.Interpreter()->IsRunning());
  // The first run holds its line in frame 1 and ends in frame 2; from then on the hold's count
  // has passed, so each frame runs the list once.
  const int32_t runsAfterFrame[] = {1, 1, 2, 3};
  for (int32_t runs : runsAfterFrame) {
    runner.Update();
    EXPECT_EQ(Var(V0), runs);
  }
}

TEST_F(CommonEventRunnerTest, ConditionalRunnerStopsAtOnceAndStartsOverWhenItHoldsAgain) {
  SetKind(0x22, 0);  // while V11 == 0
  CommonEventRunner runner(0);
  runner.Update();
  EXPECT_EQ(Var(V0), 1);
  harness.SetVar(V1 + 10, 1);
  runner.Refresh();
  EXPECT_EQ(runner.Interpreter(), nullptr);
  runner.Update();
  harness.SetVar(V1 + 10, 0);
  runner.Refresh();
  ASSERT_NE(runner.Interpreter(), nullptr);
  EXPECT_FALSE(runner.Interpreter()->IsRunning());  // from its first line again
  runner.Update();
  EXPECT_EQ(Var(V0), 2);
  // A refresh while it runs keeps the interpreter where it is.
  const EventInterpreter* running = runner.Interpreter();
  runner.Refresh();
  EXPECT_EQ(runner.Interpreter(), running);
}

TEST_F(CommonEventRunnerTest, OtherKindsAndComparisonsSevenAndAboveNeverRun) {
  for (uint8_t conditionByte : {uint8_t{0x20}, uint8_t{0x21}, uint8_t{0x72}, uint8_t{0xF2}}) {
    SCOPED_TRACE(static_cast<int>(conditionByte));
    SetKind(conditionByte, 0);
    CommonEventRunner runner(0);
    EXPECT_EQ(runner.Interpreter(), nullptr);
    runner.Update();
    EXPECT_EQ(Var(V0), 0);
  }
  // A runner whose event changed to another kind stops at the next refresh.
  SetKind(0x23);
  CommonEventRunner runner(0);
  SetKind(0x20);
  runner.Refresh();
  EXPECT_EQ(runner.Interpreter(), nullptr);
  EXPECT_EQ(CommonEventRunner(5).Interpreter(), nullptr);  // beyond the table
}

TEST_F(CommonEventRunnerTest, CopyHoldsItsOwnInterpreter) {
  SetKind(0x23);
  CommonEventRunner runner(0);
  runner.Update();
  CommonEventRunner copy = runner;
  ASSERT_NE(copy.Interpreter(), nullptr);
  EXPECT_NE(copy.Interpreter(), runner.Interpreter());
  EXPECT_EQ(copy.Interpreter()->Line, runner.Interpreter()->Line);
}

}  // namespace

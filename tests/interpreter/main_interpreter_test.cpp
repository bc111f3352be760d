#include "interpreter/main_interpreter.h"

#include <gtest/gtest.h>

#include <vector>

// A restart hands the main interpreter a fresh start in its own place: whoever names it by its
// handle (a window it waits on, a child it called) still finds it there.
TEST(MainInterpreterTest, ResetBeginsAFreshInterpreterUnderTheSameHandle) {
  TheMainInterpreter.Line = 12;
  TheMainInterpreter.WaitingForWindow = true;
  TheMainInterpreter.BranchSlots[4] = 3;
  TheMainInterpreter.QueuedCommonEvents = {4, 9};
  const InterpreterHandle handle = TheMainInterpreter.Handle();

  ResetMainInterpreter();

  EXPECT_EQ(TheMainInterpreter.Handle(), handle);
  EXPECT_EQ(FindInterpreter(handle), &TheMainInterpreter);
  EXPECT_TRUE(TheMainInterpreter.IsMain);
  EXPECT_FALSE(TheMainInterpreter.IsRunning());
  EXPECT_FALSE(TheMainInterpreter.WaitingForWindow);
  EXPECT_EQ(TheMainInterpreter.BranchSlots[4], 0);
  EXPECT_TRUE(TheMainInterpreter.QueuedCommonEvents.empty());
}

/*
 * Each run builds its own harness, loads the lists, optimises them if asked, starts common event 0
 * and steps frames until it ends or the limit is reached. The numbers are copied out of
 * TheVariableStore while that harness still lives.
 */
#include "tests/support/differential_run.h"

#include "interpreter/variable_store.h"
#include "state/engine_state.h"
#include "tests/support/interpreter_harness.h"

namespace testsupport {

namespace {

RunVariables RunOnce(const std::vector<std::vector<EventCommand>>& lists, int32_t numericVariables,
                     int maxFrames, bool optimise) {
  InterpreterHarness harness;
  harness.SizeNumericBank(0, numericVariables);
  harness.SetCommonEvents(lists);
  // It is handed no lists, so it comes after SetCommonEvents has put them in place and before the
  // event starts.
  if (optimise) TheVariableStore.EventOptimizer();
  RunVariables result;
  harness.Main().StartCommonEventCommands(0, -1);
  while (harness.Main().IsRunning() && result.Frames < maxFrames) {
    harness.RunFrame();
    result.Commands += harness.FrameCommandCount();
    ++result.Frames;
  }
  // A run cut off by maxFrames leaves this false, and its numbers are those of an unfinished
  // event.
  result.Ended = !harness.Main().IsRunning();
  result.Numbers = TheVariableStore.NumericBanks[0];
  for (const std::vector<int32_t>& self : TheVariableStore.CommonSelfNumbers) {
    result.Numbers.insert(result.Numbers.end(), self.begin(), self.end());
  }
  return result;
}

}  // namespace

DifferentialOutcome RunPlainAndOptimised(const std::vector<std::vector<EventCommand>>& lists,
                                         int32_t numericVariables, int maxFrames) {
  DifferentialOutcome outcome;
  outcome.Plain = RunOnce(lists, numericVariables, maxFrames, false);
  outcome.Optimised = RunOnce(lists, numericVariables, maxFrames, true);
  return outcome;
}

}  // namespace testsupport

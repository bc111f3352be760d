// Commands per second of the dispatcher, plain and after the event optimiser: a common event
// loops 1,000,000 times over three variable operations and a conditional break, written as the
// editor writes it (small literals as plain operands), run frame by frame by the main
// interpreter as a game would. Both figures divide the same count, the commands the plain
// dispatcher runs for the event (7 per pass), by each run's processor time; printed as the best
// and the median of five runs, the last lines the median runs. Then the frame of a range whose
// every step fails: 100,000 destinations set from a cell of the Variable DB that a save written
// without one lacks, run again frame after frame; its processor time a frame, best and median of
// the frames (the target: a few milliseconds, a frame's share of 16 ms).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "bench/bench_figures.h"
#include "data/database.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/variable_store.h"
#include "tests/support/command_layouts.h"
#include "tests/support/interpreter_harness.h"

namespace {

using testsupport::Assign;
using testsupport::Calc;
using testsupport::Compare;
using testsupport::EventScript;

constexpr int32_t kIterations = 1000000;
constexpr int kRepeats = 5;
constexpr int kMaxFrames = 1000;
constexpr int32_t V0 = 2000000;
constexpr int32_t V1 = 2000001;
constexpr int32_t V2 = 2000002;

std::vector<EventCommand> LoopScript() {
  EventScript script;
  script.VariableOperationWord(V0, 0, 0, Assign::Set, Calc::Add, 0)
      .Loop()
      .VariableOperationWord(V0, 1, 0, Assign::Add, Calc::Add, 0)
      .VariableOperationWord(V1, V0, 3, Assign::Set, Calc::Multiply, 0)
      .VariableOperationWord(V2, V1, 7, Assign::Set, Calc::Modulo, 0)
      .VariableCondition({{V0, kIterations, Compare::GreaterOrEqual, true}})
      .Case(1)
      .BreakLoop()
      .EndBranch()
      .EndLoop();
  return script.AsRead();
}

struct Run {
  double seconds = 0;
  int64_t dispatched = 0;
  int frames = 0;
  std::vector<int32_t> variables;
};

bool RunOnce(testsupport::InterpreterHarness& harness, Run& run) {
  harness.Main().StartCommonEventCommands(0, -1);
  // Processor time, not wall time, so that other work on the machine does not count.
  std::clock_t start = std::clock();
  while (harness.Main().IsRunning() && run.frames < kMaxFrames) {
    std::size_t reports = harness.world.Reports.size();
    harness.RunFrame();
    // The runaway guard reports and restarts the frame's count once the event passes the
    // frame's budget: what it dropped is the budget and the call that passed it.
    run.dispatched += harness.FrameCommandCount() +
                      static_cast<int64_t>(harness.world.Reports.size() - reports) *
                          (kRunawayCommandLimit + 1);
    ++run.frames;
  }
  run.seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  run.variables = {harness.Var(V0), harness.Var(V1), harness.Var(V2)};
  return !harness.Main().IsRunning() && harness.Var(V0) == kIterations;
}

// Five runs of one form; the median run time, and the runs' dispatched count and variables, and
// every run's time.
bool Measure(bool optimise, const char* name, Run& median, std::vector<double>& seconds) {
  testsupport::InterpreterHarness harness;
  harness.SizeNumericBank(0, 100);
  harness.SetCommonEvents({LoopScript()});
  if (optimise) TheVariableStore.EventOptimizer();
  std::vector<Run> runs;
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    Run run;
    if (!RunOnce(harness, run)) {
      std::fprintf(stderr, "%s: the loop did not finish: V0 = %d\n", name, harness.Var(V0));
      return false;
    }
    std::printf("%s run %d: %lld commands dispatched in %d frames, %.1f ms\n", name, repeat + 1,
                static_cast<long long>(run.dispatched), run.frames, run.seconds * 1000);
    runs.push_back(run);
    seconds.push_back(run.seconds);
  }
  std::sort(runs.begin(), runs.end(),
            [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  median = runs[runs.size() / 2];
  return true;
}

constexpr int32_t kFailingSteps = 100000;
constexpr int kFailingFrames = 31;

// The processor milliseconds of each frame of the failing range; false when a frame made more
// than its few reports.
bool MeasureFailingRange(std::vector<double>& milliseconds) {
  constexpr int32_t kVariableDbText = 1100000000 + 101;  // type 0, data 1, field 1
  testsupport::InterpreterHarness harness;
  harness.SizeNumericBank(0, kFailingSteps + 1);
  VariableDb = Database();
  VariableDb.DbKind = kVariableDbKind;
  const std::vector<EventCommand> list =
      EventScript()
          .VariableOperationWord(V0, kVariableDbText, 1, Assign::Set, Calc::Add,
                                 testsupport::variable_flag::kRightLiteral |
                                     testsupport::variable_flag::kRange,
                                 {kFailingSteps - 1})
          .AsRead();
  for (int frame = 0; frame < kFailingFrames; ++frame) {
    harness.world.Reports.clear();
    harness.Main().StartCommands(list, -1, -1);
    std::clock_t start = std::clock();
    harness.RunFrame();
    milliseconds.push_back(static_cast<double>(std::clock() - start) * 1000 / CLOCKS_PER_SEC);
    if (harness.world.Reports.size() > 3) {
      std::fprintf(stderr, "failing range: %zu reports in a frame\n", harness.world.Reports.size());
      return false;
    }
  }
  return true;
}

}  // namespace

int main() {
  Run plain, optimised;
  std::vector<double> plainSeconds, optimisedSeconds;
  if (!Measure(false, "plain", plain, plainSeconds) ||
      !Measure(true, "optimised", optimised, optimisedSeconds)) {
    return 1;
  }
  if (plain.variables != optimised.variables) {
    std::fprintf(stderr, "the runs differ: V0 %d/%d V1 %d/%d V2 %d/%d\n", plain.variables[0],
                 optimised.variables[0], plain.variables[1], optimised.variables[1],
                 plain.variables[2], optimised.variables[2]);
    return 1;
  }
  // The frame loop counts each dispatcher call besides the commands; the event's own count is
  // the plain dispatcher's, the same for both rates.
  double commands = static_cast<double>(plain.dispatched);
  std::printf("per pass: plain %.2f, optimised %.2f dispatched commands\n",
              static_cast<double>(plain.dispatched) / kIterations,
              static_cast<double>(optimised.dispatched) / kIterations);
  auto rates = [&](const std::vector<double>& seconds) {
    std::vector<double> out;
    for (double s : seconds) out.push_back(commands / s / 1e6);
    return out;
  };
  std::vector<double> failingFrames;
  if (!MeasureFailingRange(failingFrames)) return 1;
  using benchfigures::Better;
  benchfigures::PrintBestAndMedian("plain_mcmds", rates(plainSeconds), "Mcmd/s", 1, Better::Higher);
  benchfigures::PrintBestAndMedian("optimised_mcmds", rates(optimisedSeconds), "Mcmd/s", 1,
                                   Better::Higher);
  benchfigures::PrintBestAndMedian("failing_range_frame_ms", failingFrames, "ms", 2);
  std::printf("RESULT plain_mcmds %.1f Mcmd/s\n", commands / plain.seconds / 1e6);
  std::printf("RESULT optimised_mcmds %.1f Mcmd/s\n", commands / optimised.seconds / 1e6);
  std::printf("RESULT failing_range_frame_ms %.2f ms\n", benchfigures::Median(failingFrames));
  return 0;
}

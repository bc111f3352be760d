// Commands per second of the plain dispatcher: a common event loops 1,000,000 times over three
// variable operations and a conditional branch, run frame by frame by the main interpreter as a
// game would. The loop, branch and variable-operation handlers here cover only the forms this
// script uses (integer arithmetic on literal and variable operands; conditions compared by
// kind; endless loops with break), written as the command table expects real handlers to be.
#include <algorithm>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "interpreter/command_table.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/interpreter_world.h"
#include "tests/support/command_layouts.h"
#include "tests/support/interpreter_harness.h"

namespace {

using testsupport::Assign;
using testsupport::Calc;
using testsupport::Compare;
using testsupport::EventScript;

constexpr int32_t kIterations = 1000000;
constexpr int kRepeats = 5;
constexpr int32_t V0 = 2000000;
constexpr int32_t V1 = 2000001;
constexpr int32_t V2 = 2000002;

int64_t commandsRun = 0;

int64_t Clamped(int64_t value) {
  return std::clamp<int64_t>(value, -2000000000, 2000000000);
}

int64_t Divisor(int64_t value) { return value == 0 ? 1 : value; }

// 121 in its integer source form without indirection or ranges.
bool VariableOperation(EventInterpreter& interpreter) {
  ++commandsRun;
  int32_t destination = interpreter.IntArgument(1);
  int32_t flags = interpreter.IntArgument(4);
  int64_t x = (flags & 0x4) ? interpreter.IntArgument(2)
                            : interpreter.ResolveInt(interpreter.IntArgument(2));
  int64_t y = (flags & 0x8) ? interpreter.IntArgument(3)
                            : interpreter.ResolveInt(interpreter.IntArgument(3));
  int64_t d = interpreter.ResolveInt(destination);
  TheInterpreterWorld().RequestMapRefresh();
  int64_t r = 0;
  switch ((flags >> 12) & 0xF) {
    case 0: r = Clamped(x + y); break;
    case 1: r = Clamped(x - y); break;
    case 2: r = Clamped(x * y); break;
    case 3: r = x / Divisor(y); break;
    case 4: r = x % Divisor(y); break;
    case 5: r = x & y; break;
    default: return true;
  }
  switch ((flags >> 8) & 0xF) {
    case 0: break;
    case 1: r = Clamped(d + r); break;
    case 2: r = Clamped(d - r); break;
    case 3: r = Clamped(d * r); break;
    case 4: r = d / Divisor(r); break;
    case 5: r = d % Divisor(r); break;
    default: return true;
  }
  if (flags & 0x1) r = std::clamp<int64_t>(r, -999999, 999999);
  interpreter.AssignInt(destination, static_cast<int32_t>(r));
  return true;
}

bool Holds(int kind, int32_t left, int32_t right) {
  switch (kind) {
    case 0: return left > right;
    case 1: return left >= right;
    case 2: return left == right;
    case 3: return left <= right;
    case 4: return left < right;
    case 5: return left != right;
    case 6: return (left & right) == right;
    default: return false;
  }
}

// 111 in its source form.
bool VariableCondition(EventInterpreter& interpreter) {
  ++commandsRun;
  int count = interpreter.IntArgument(1) & 0xF;
  int32_t result = 0;
  for (int i = 1; i <= count; ++i) {
    int32_t left = interpreter.ResolveInt(interpreter.IntArgument(3 * i - 1));
    int32_t flags = interpreter.IntArgument(3 * i + 1);
    int32_t right = (flags & 0x10) ? interpreter.IntArgument(3 * i)
                                   : interpreter.ResolveInt(interpreter.IntArgument(3 * i));
    if (Holds(flags & 0xF, left, right)) {
      result = i;
      break;
    }
  }
  interpreter.BranchSlots[interpreter.CurrentCommand().Indent] = result;
  return true;
}

void SkipToSameIndent(EventInterpreter& interpreter) {
  const std::vector<EventCommand>& list = *interpreter.CommandList();
  uint8_t indent = interpreter.CurrentCommand().Indent;
  while (static_cast<std::size_t>(interpreter.Line) + 1 < list.size() &&
         list[interpreter.Line + 1].Indent != indent) {
    ++interpreter.Line;
  }
}

// 401 without a prepared jump.
bool CaseStart(EventInterpreter& interpreter) {
  ++commandsRun;
  int32_t& slot = interpreter.BranchSlots[interpreter.CurrentCommand().Indent];
  if (slot == interpreter.IntArgument(1)) {
    slot = kNoPendingBranch;
  } else {
    SkipToSameIndent(interpreter);
  }
  return true;
}

bool BranchEnd(EventInterpreter& interpreter) {
  ++commandsRun;
  interpreter.BranchSlots[interpreter.CurrentCommand().Indent] = kNoPendingBranch;
  return true;
}

bool LoopStart(EventInterpreter& interpreter) {
  ++commandsRun;
  interpreter.LoopIndents.push_back(interpreter.CurrentCommand().Indent);
  interpreter.LoopCounts.push_back(kEndlessLoopCount);
  return true;
}

bool BlockEnd(EventInterpreter& interpreter) {
  ++commandsRun;
  if (interpreter.LoopCounts.empty()) return true;
  if (interpreter.LoopCounts.back() <= 0) {
    interpreter.LoopIndents.pop_back();
    interpreter.LoopCounts.pop_back();
    return true;
  }
  --interpreter.LoopCounts.back();
  const std::vector<EventCommand>& list = *interpreter.CommandList();
  uint8_t indent = interpreter.CurrentCommand().Indent;
  do {
    --interpreter.Line;
  } while (interpreter.Line > 0 && list[interpreter.Line].Indent != indent);
  return true;
}

bool BreakLoop(EventInterpreter& interpreter) {
  ++commandsRun;
  if (interpreter.LoopIndents.empty()) return true;
  const std::vector<EventCommand>& list = *interpreter.CommandList();
  int32_t indent = interpreter.LoopIndents.back();
  for (std::size_t line = static_cast<std::size_t>(interpreter.Line) + 1; line + 1 < list.size();
       ++line) {
    int32_t code = list[line].Code();
    if ((code == 498 || (code >= 498000 && code <= 498999)) && list[line].Indent == indent) {
      interpreter.Line = static_cast<int32_t>(line);
      interpreter.LoopIndents.pop_back();
      if (!interpreter.LoopCounts.empty()) interpreter.LoopCounts.pop_back();
      return true;
    }
  }
  return true;
}

void InstallHandlers() {
  SetCommandEntry(121, {CommandKind::kContinue, &VariableOperation});
  SetCommandEntry(111, {CommandKind::kContinue, &VariableCondition});
  SetCommandEntry(401, {CommandKind::kContinue, &CaseStart});
  SetCommandEntry(499, {CommandKind::kContinue, &BranchEnd});
  SetCommandEntry(170, {CommandKind::kContinue, &LoopStart});
  SetCommandEntry(498, {CommandKind::kContinue, &BlockEnd});
  SetCommandEntry(171, {CommandKind::kContinue, &BreakLoop});
}

std::vector<EventCommand> LoopScript() {
  EventScript script;
  script.VariableOperation(V0, 0, 0)
      .Loop()
      .VariableOperation(V0, 1, 0, Assign::Add)
      .VariableOperation(V1, V0, 3, Assign::Set, Calc::Multiply, false, true)
      .VariableOperation(V2, V1, 7, Assign::Set, Calc::Modulo, false, true)
      .VariableCondition({{V0, kIterations, Compare::GreaterOrEqual, true}})
      .Case(1)
      .BreakLoop()
      .EndBranch()
      .EndLoop();
  return script.AsRead();
}

}  // namespace

int main() {
  testsupport::InterpreterHarness harness;
  InstallHandlers();
  harness.SetCommonEvents({LoopScript()});
  harness.SizeNumericBank(0, 100);

  std::vector<double> rates;
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    commandsRun = 0;
    harness.Main().StartCommonEventCommands(0, -1);
    int frames = 0;
    // Processor time, not wall time, so that other work on the machine does not count.
    std::clock_t start = std::clock();
    while (harness.Main().IsRunning() && frames < 1000) {
      harness.RunFrame();
      ++frames;
    }
    double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    if (harness.Var(V0) != kIterations || harness.Main().IsRunning()) {
      std::fprintf(stderr, "the loop did not finish: V0 = %d\n", harness.Var(V0));
      return 1;
    }
    double rate = static_cast<double>(commandsRun) / seconds / 1e6;
    std::printf("run %d: %lld commands in %d frames, %.1f ms, %.1f Mcmd/s\n", repeat + 1,
                static_cast<long long>(commandsRun), frames, seconds * 1000, rate);
    rates.push_back(rate);
  }
  std::sort(rates.begin(), rates.end());
  std::printf("RESULT plain_mcmds %.1f Mcmd/s\n", rates[rates.size() / 2]);
  return 0;
}

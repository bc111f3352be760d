// The dispatcher: runs the interpreter's list from the current line until a command waits, the
// list ends, the frame's command budget is spent or a re-initialisation is pending.
#include <set>

#include "catalogue/format_text.h"
#include "interpreter/command_table.h"
#include "interpreter/engine_arithmetic.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/event_optimizer.h"
#include "interpreter/interpreter_globals.h"
#include "interpreter/interpreter_world.h"
#include "screen/engine_state.h"

namespace {

using engine_arithmetic::WrapAdd;
using engine_arithmetic::WrapMultiply;
using engine_arithmetic::WrapSubtract;

// A zero divisor leaves the value (the optimiser compiles only nonzero constant divisors).
int32_t DivideUnlessZero(int32_t a, int32_t b) {
  return b == 0 ? a : engine_arithmetic::WrapDivide(a, b);
}

bool Holds(int32_t kind, int32_t left, int32_t right) {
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

int32_t Calculate(int32_t kind, int32_t left, int32_t right) {
  switch (kind) {
    case 0: return WrapAdd(left, right);
    case 1: return WrapSubtract(left, right);
    default: return WrapMultiply(left, right);
  }
}

}  // namespace

// The compiled operations touch only prepared data: jump lines, operand cells and the loop
// stacks. They set line as the dispatcher's loop expects: execution goes on at line + 1.
static inline void PopLoop(std::vector<int32_t>& indents, std::vector<int32_t>& counts) {
  if (!indents.empty()) indents.pop_back();
  if (!counts.empty()) counts.pop_back();
}

bool EventInterpreter::ExecuteCommands() {
  EngineState& engine = TheEngineState;
  --Line;
  if (engine.CommandsThisFrame >= kRunawayCommandLimit) return true;
  const uint32_t run = CurrentOptimizerRun;
  for (;;) {
    // The list is taken again after every handler: a handler may end it or start another.
    const std::vector<EventCommand>* list = CommandList();
    const EventCommand* commands = list ? list->data() : nullptr;
    const int32_t size = list ? static_cast<int32_t>(list->size()) : 0;
    int32_t line = Line;
    int32_t count = engine.CommandsThisFrame;
    const EventCommand* command = nullptr;
    const CommandTableEntry* entry = nullptr;
    for (;;) {
      if (engine.ReinitPending) {
        Line = line;
        engine.CommandsThisFrame = count;
        currentCommand_ = nullptr;
        return true;
      }
      ++line;
      // Every list read from a file ends with the end mark, but an empty one has none, and a
      // list whose owner dropped it has no commands at all: both end like the end mark.
      if (line < 0 || line >= size) {
        command = nullptr;
        break;
      }
      command = &commands[line];
      if (command->PreparedOp == kOpHandler || command->PreparedRun != run) {
        entry = &LookupCommand(command->Code());
        if (entry->Kind != CommandKind::kSkip) break;
        if (++count >= kRunawayCommandLimit) {
          Line = line;
          engine.CommandsThisFrame = count;
          return true;
        }
        continue;
      }
      const std::vector<int32_t>& jump = command->JumpData;
      int32_t* const* cells = command->OperandCells.data();
      int32_t op = command->PreparedOp;
      if (op >= kOpCalculation && op <= kOpCalculationLast) {
        int32_t form = op - kOpCalculation;
        int32_t value = Calculate(form % 3, *cells[1], *cells[2]);
        int32_t& target = *cells[0];
        switch (form / 3) {
          case 0: target = value; break;
          case 1: target = WrapAdd(target, value); break;
          case 2: target = WrapSubtract(target, value); break;
          default: target = WrapMultiply(target, value); break;
        }
      } else if (op >= kOpCondition && op <= kOpConditionLast) {
        BranchSlots[command->Indent] = kNoPendingBranch;
        line = Holds(op - kOpCondition, *cells[0], *cells[1]) ? jump[kConditionCaseLines]
                                                               : jump[kConditionElseLine];
      } else {
        switch (op) {
          case kOpCommentRun:
          case kOpSkipLoop:
          case kOpLoopEnd:
            line = jump[0];
            break;
          case kOpBreakLoop:
            line = jump[0];
            PopLoop(LoopIndents, LoopCounts);
            break;
          case kOpContinueLoop:
            if (!LoopCounts.empty() && LoopCounts.back() > 0) {
              --LoopCounts.back();
              line = jump[0];
            } else {
              line = jump[1];
              PopLoop(LoopIndents, LoopCounts);
            }
            break;
          case kOpCountedLoopEnd:
            if (LoopCounts.empty() || LoopCounts.back() <= 0) {
              PopLoop(LoopIndents, LoopCounts);
            } else {
              --LoopCounts.back();
              line = jump[0];
            }
            break;
          case kOpCaseJump: {
            int32_t& slot = BranchSlots[command->Indent];
            if (slot == command->IntArgs[1]) {
              slot = kNoPendingBranch;
            } else {
              line = jump[1] - 1;
            }
            break;
          }
          case kOpDivideBySum:
            *cells[0] = DivideUnlessZero(*cells[0], WrapAdd(*cells[1], *cells[2]));
            break;
          case kOpDivideByDifference:
            *cells[0] = DivideUnlessZero(*cells[0], WrapSubtract(*cells[1], *cells[2]));
            break;
          default:
            break;
        }
      }
      if (++count >= kRunawayCommandLimit) {
        Line = line;
        engine.CommandsThisFrame = count;
        return true;
      }
    }
    // What follows may report or run a handler: the position and the count are written back.
    Line = line;
    RunningLine = line;
    engine.CommandsThisFrame = count;
    if (!command) {
      currentCommand_ = nullptr;
      EndEvent();
      return true;
    }
    currentCommand_ = command;
    switch (entry->Kind) {
      case CommandKind::kEndOfList:
        currentCommand_ = nullptr;
        EndEvent();
        return true;
      case CommandKind::kReturn: {
        bool advance = entry->Handler(*this);
        currentCommand_ = nullptr;
        return advance;
      }
      case CommandKind::kStop:
        entry->Handler(*this);
        currentCommand_ = nullptr;
        return true;
      case CommandKind::kContinue:
        entry->Handler(*this);
        break;
      case CommandKind::kSkip:
        break;
    }
    currentCommand_ = nullptr;
    if (++engine.CommandsThisFrame >= kRunawayCommandLimit) {
      currentCommand_ = nullptr;
      return true;
    }
  }
}

// Commands whose handlers are not part of this runtime yet: reported once per code in test
// play, so that a game using one keeps running.
bool EventInterpreter::CmdNotBuilt() {
  static std::set<int32_t> reported;
  int32_t code = CurrentCommand().Code();
  if (TestPlayFlag && reported.insert(code).second) {
    ReportEventError(FormatText("Event command %d is not available in this runtime yet; it is skipped.",
                                code),
                     CurrentPositionText());
  }
  return true;
}

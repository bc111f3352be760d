// The dispatcher: runs the interpreter's list from the current line until a command waits, the
// list ends, the frame's command budget is spent or a re-initialisation is pending.
#include <cstddef>
#include <iterator>
#include <set>

#include "catalogue/format_text.h"
#include "interpreter/command_table.h"
#include "interpreter/engine_arithmetic.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/event_optimizer.h"
#include "interpreter/interpreter_world.h"
#include "state/engine_state.h"
#include "state/interpreter_globals.h"

namespace {

using engine_arithmetic::WrapAdd;
using engine_arithmetic::WrapMultiply;
using engine_arithmetic::WrapSubtract;

// A zero divisor leaves the value (the optimiser compiles only nonzero constant divisors).
int32_t DivideUnlessZero(int32_t a, int32_t b) {
  return b == 0 ? a : engine_arithmetic::WrapDivide(a, b);
}

template <int Kind>
bool Holds(int32_t left, int32_t right) {
  if constexpr (Kind == 0) return left > right;
  if constexpr (Kind == 1) return left >= right;
  if constexpr (Kind == 2) return left == right;
  if constexpr (Kind == 3) return left <= right;
  if constexpr (Kind == 4) return left < right;
  if constexpr (Kind == 5) return left != right;
  return (left & right) == right;
}

// Calculation kinds 0 to 2: +, -, x.
template <int Kind>
int32_t Calculate(int32_t left, int32_t right) {
  if constexpr (Kind == 0) return WrapAdd(left, right);
  if constexpr (Kind == 1) return WrapSubtract(left, right);
  return WrapMultiply(left, right);
}

// Calculation kinds 3 and 4 of the prepared variable operation: / and %, a 0 divisor giving X
// and 0.
template <int Kind>
int32_t Divide(int32_t left, int32_t right) {
  if constexpr (Kind == 3) return right == 0 ? left : engine_arithmetic::WrapDivide(left, right);
  return right == 0 ? 0 : engine_arithmetic::WrapRemainder(left, right);
}

// Assignment kinds 0 to 3: =, +=, -=, x=.
template <int Kind>
void Assign(int32_t& target, int32_t value) {
  if constexpr (Kind == 0) target = value;
  if constexpr (Kind == 1) target = WrapAdd(target, value);
  if constexpr (Kind == 2) target = WrapSubtract(target, value);
  if constexpr (Kind == 3) target = WrapMultiply(target, value);
}

}  // namespace

// Every compiled operation with the label of its code in the dispatcher's loop, in the order
// of CompiledOperation: the loop's jump table is made from this list, and the check below holds
// each row's operation to the row's place.
#define KUVO_COMPILED_OPERATIONS(X) \
  X(kOpHandler, handler) \
  X(kOpCommentRun, comment_run) \
  X(kOpCondition + 0, condition_0) X(kOpCondition + 1, condition_1) \
  X(kOpCondition + 2, condition_2) X(kOpCondition + 3, condition_3) \
  X(kOpCondition + 4, condition_4) X(kOpCondition + 5, condition_5) \
  X(kOpCondition + 6, condition_6) \
  X(kOpBreakLoop, break_loop) \
  X(kOpContinueLoop, continue_loop) \
  X(kOpSkipLoop, skip_loop) \
  X(kOpLoopEnd, loop_end) \
  X(kOpCountedLoopEnd, counted_loop_end) \
  X(kOpCaseJump, case_jump) \
  X(kOpCalculation + 0, calculation_0_0) X(kOpCalculation + 1, calculation_0_1) \
  X(kOpCalculation + 2, calculation_0_2) X(kOpCalculation + 3, calculation_1_0) \
  X(kOpCalculation + 4, calculation_1_1) X(kOpCalculation + 5, calculation_1_2) \
  X(kOpCalculation + 6, calculation_2_0) X(kOpCalculation + 7, calculation_2_1) \
  X(kOpCalculation + 8, calculation_2_2) X(kOpCalculation + 9, calculation_3_0) \
  X(kOpCalculation + 10, calculation_3_1) X(kOpCalculation + 11, calculation_3_2) \
  X(kOpDivideBySum, divide_by_sum) \
  X(kOpDivideByDifference, divide_by_difference) \
  X(kOpDatabaseWrite, database_operation) \
  X(kOpDatabaseRead, database_operation) \
  X(kOpDivision + 0, division_0_3) X(kOpDivision + 1, division_0_4) \
  X(kOpDivision + 2, division_1_3) X(kOpDivision + 3, division_1_4) \
  X(kOpDivision + 4, division_2_3) X(kOpDivision + 5, division_2_4) \
  X(kOpDivision + 6, division_3_3) X(kOpDivision + 7, division_3_4)

namespace {

#define KUVO_OPERATION_NUMBER(operation, label) static_cast<int32_t>(operation),
constexpr int32_t kListedOperations[] = {KUVO_COMPILED_OPERATIONS(KUVO_OPERATION_NUMBER)};
#undef KUVO_OPERATION_NUMBER

constexpr bool EveryOperationInItsPlace() {
  for (std::size_t i = 0; i < std::size(kListedOperations); ++i) {
    if (kListedOperations[i] != static_cast<int32_t>(i)) return false;
  }
  return std::size(kListedOperations) == static_cast<std::size_t>(kOpDivisionLast) + 1;
}
static_assert(EveryOperationInItsPlace(),
              "each compiled operation's code must sit at its number in the jump table");

}  // namespace

// The compiled operations touch only prepared data: jump lines, operand cells and the loop
// stacks. They set line as the dispatcher's loop expects: execution goes on at line + 1.
static inline void PopLoop(std::vector<int32_t>& indents, std::vector<int32_t>& counts) {
  if (!indents.empty()) indents.pop_back();
  if (!counts.empty()) counts.pop_back();
}

// The loop's order, for every way through it: the line and the frame's command count live in
// the locals line and count from the loop's head, where they are read from Line and
// engine.CommandsThisFrame, until they are written back. Every way out of the walk from command
// to command writes both back (KUVO_WRITE_BACK). Whatever may report or look at the event's
// position (a handler, a prepared database operation, the end of the event) comes after
// KUVO_WRITE_BACK_RUNNING, which also sets the running line that reports show; the current
// command is set just before it runs and cleared as it returns. From there on the members are
// the truth: a handler changes them, and the loop's head reads them again.
bool EventInterpreter::ExecuteCommands() {
  EngineState& engine = TheEngineState;
#define KUVO_WRITE_BACK() \
  do { \
    Line = line; \
    engine.CommandsThisFrame = count; \
  } while (false)
#define KUVO_WRITE_BACK_RUNNING() \
  do { \
    KUVO_WRITE_BACK(); \
    RunningLine = line; \
  } while (false)
  --Line;
  if (engine.CommandsThisFrame >= kRunawayCommandLimit) return true;
  const EventCommand* commands = nullptr;
  int32_t size = 0;
  bool takeList = true;
  for (;;) {
    // Taken again after every handler: a handler may retire what was prepared.
    const uint32_t run = CurrentOptimizerRun;
    // The list is taken again after every handler that may end it or start another.
    if (takeList) {
      const std::vector<EventCommand>* list = CommandList();
      commands = list ? list->data() : nullptr;
      size = list ? static_cast<int32_t>(list->size()) : 0;
      // The walks remembered so far may belong to a list that is gone or changed.
      loopBack_ = WalkMemo();
      skipAhead_ = WalkMemo();
    }
    int32_t line = Line;
    int32_t count = engine.CommandsThisFrame;
    const EventCommand* command = nullptr;
    const CommandTableEntry* entry = nullptr;
    const int32_t* jump = nullptr;
    int32_t* const* cells = nullptr;
    uint32_t op = kOpHandler;
    // The code of each compiled operation by its number. Each operation's code takes the next
    // command itself and jumps to that command's code through this table, not back through a
    // loop head and a switch. Entry 0, the handler, is only there for the numbering: the tests
    // before the jump send every command that runs its handler there.
#define KUVO_OPERATION_CODE(operation, label) &&label,
    static void* const kOperationCode[] = {KUVO_COMPILED_OPERATIONS(KUVO_OPERATION_CODE)};
#undef KUVO_OPERATION_CODE
    static_assert(std::size(kOperationCode) == kOpDivisionLast + 1);
    // Takes the command after line: stops at a pending re-initialisation and at the list's end,
    // sends a command that runs its handler (not prepared, which a command of a list the
    // optimiser left alone finds by one test, or prepared by an earlier run, or holding an
    // operation this dispatcher does not know) to the handler, and jumps to the compiled
    // operation of every other. Every list read from a file ends with the end mark,
    // but an empty one has none, and a list whose owner dropped it has no commands at all: both
    // end like the end mark.
#define KUVO_TAKE_NEXT_COMMAND() \
  do { \
    if (engine.ReinitPending) goto reinit_pending; \
    ++line; \
    if (static_cast<uint32_t>(line) >= static_cast<uint32_t>(size)) goto list_end; \
    command = &commands[line]; \
    op = static_cast<uint32_t>(command->PreparedOp); \
    if (op == kOpHandler) goto handler; \
    if (op > static_cast<uint32_t>(kOpDivisionLast) || command->PreparedRun != run) { \
      goto handler; \
    } \
    jump = command->JumpData.data(); \
    cells = command->OperandCells.data(); \
    goto *kOperationCode[op]; \
  } while (false)
    // Counts the command just run against the frame's budget, then takes the next one.
#define KUVO_NEXT_COMMAND() \
  do { \
    if (++count >= kRunawayCommandLimit) goto budget_spent; \
    KUVO_TAKE_NEXT_COMMAND(); \
  } while (false)
    KUVO_TAKE_NEXT_COMMAND();
#define KUVO_CALCULATION(assign, calc) \
  calculation_##assign##_##calc: \
    Assign<assign>(*cells[0], Calculate<calc>(*cells[1], *cells[2])); \
    KUVO_NEXT_COMMAND();
    KUVO_CALCULATION(0, 0) KUVO_CALCULATION(0, 1) KUVO_CALCULATION(0, 2)
    KUVO_CALCULATION(1, 0) KUVO_CALCULATION(1, 1) KUVO_CALCULATION(1, 2)
    KUVO_CALCULATION(2, 0) KUVO_CALCULATION(2, 1) KUVO_CALCULATION(2, 2)
    KUVO_CALCULATION(3, 0) KUVO_CALCULATION(3, 1) KUVO_CALCULATION(3, 2)
#undef KUVO_CALCULATION
#define KUVO_DIVISION(assign, calc) \
  division_##assign##_##calc: \
    Assign<assign>(*cells[0], Divide<calc>(*cells[1], *cells[2])); \
    KUVO_NEXT_COMMAND();
    KUVO_DIVISION(0, 3) KUVO_DIVISION(0, 4) KUVO_DIVISION(1, 3) KUVO_DIVISION(1, 4)
    KUVO_DIVISION(2, 3) KUVO_DIVISION(2, 4) KUVO_DIVISION(3, 3) KUVO_DIVISION(3, 4)
#undef KUVO_DIVISION
#define KUVO_CONDITION(kind) \
  condition_##kind: \
    BranchSlots[command->Indent] = kNoPendingBranch; \
    line = Holds<kind>(*cells[0], *cells[1]) ? jump[kConditionCaseLines] \
                                             : jump[kConditionElseLine]; \
    KUVO_NEXT_COMMAND();
    KUVO_CONDITION(0) KUVO_CONDITION(1) KUVO_CONDITION(2) KUVO_CONDITION(3)
    KUVO_CONDITION(4) KUVO_CONDITION(5) KUVO_CONDITION(6)
#undef KUVO_CONDITION
  comment_run:
  skip_loop:
  loop_end:
    line = jump[0];
    KUVO_NEXT_COMMAND();
  break_loop:
    line = jump[0];
    PopLoop(LoopIndents, LoopCounts);
    KUVO_NEXT_COMMAND();
  continue_loop:
    if (!LoopCounts.empty() && LoopCounts.back() > 0) {
      --LoopCounts.back();
      line = jump[0];
    } else {
      line = jump[1];
      PopLoop(LoopIndents, LoopCounts);
    }
    KUVO_NEXT_COMMAND();
  counted_loop_end:
    if (LoopCounts.empty() || LoopCounts.back() <= 0) {
      PopLoop(LoopIndents, LoopCounts);
    } else {
      --LoopCounts.back();
      line = jump[0];
    }
    KUVO_NEXT_COMMAND();
  case_jump: {
    int32_t& slot = BranchSlots[command->Indent];
    // A case read without its argument compares with 0, as the plain handler does.
    const int32_t branch = command->IntArgs.size() > 1 ? command->IntArgs[1] : 0;
    if (slot == branch) {
      slot = kNoPendingBranch;
    } else {
      line = jump[1] - 1;
    }
    KUVO_NEXT_COMMAND();
  }
  database_operation:
    KUVO_WRITE_BACK_RUNNING();
    currentCommand_ = command;
    RunPreparedDatabaseOperation(*command);
    currentCommand_ = nullptr;
    KUVO_NEXT_COMMAND();
  divide_by_sum:
    *cells[0] = DivideUnlessZero(*cells[0], WrapAdd(*cells[1], *cells[2]));
    KUVO_NEXT_COMMAND();
  divide_by_difference:
    *cells[0] = DivideUnlessZero(*cells[0], WrapSubtract(*cells[1], *cells[2]));
    KUVO_NEXT_COMMAND();
  handler:
    // A current operation this dispatcher does not know does nothing but count.
    if (op != kOpHandler && command->PreparedRun == run) KUVO_NEXT_COMMAND();
    entry = &LookupCommand(command->Code());
    if (entry->Kind == CommandKind::kSkip) KUVO_NEXT_COMMAND();
    goto run_handler;
#undef KUVO_NEXT_COMMAND
#undef KUVO_TAKE_NEXT_COMMAND
  budget_spent:
    KUVO_WRITE_BACK();
    return true;
  reinit_pending:
    KUVO_WRITE_BACK();
    currentCommand_ = nullptr;
    return true;
  list_end:
    command = nullptr;
  run_handler:
    KUVO_WRITE_BACK_RUNNING();
    if (!command) {
      currentCommand_ = nullptr;
      EndEvent();
      return true;
    }
    currentCommand_ = command;
    dispatchedLine_ = line;
    if (entry->Kind == CommandKind::kContinue) {
      takeList = !entry->KeepsList;
      entry->Handler(*this);
      currentCommand_ = nullptr;
      if (++engine.CommandsThisFrame >= kRunawayCommandLimit) return true;
      continue;
    }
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
      case CommandKind::kSkip:
        // Run above and counted by the walk: neither comes here.
        break;
    }
    currentCommand_ = nullptr;
    return true;
  }
#undef KUVO_WRITE_BACK_RUNNING
#undef KUVO_WRITE_BACK
}

// Commands whose handlers are not part of this runtime yet: reported once per code in test
// play, so that a game using one keeps running.
namespace {

// The codes without a handler reported so far in this run.
std::set<int32_t>& ReportedNotBuilt() {
  static std::set<int32_t> reported;
  return reported;
}

}  // namespace

void ResetNotBuiltReports() { ReportedNotBuilt().clear(); }

bool EventInterpreter::CmdNotBuilt() {
  int32_t code = CurrentCommand().Code();
  if (TestPlayFlag && ReportedNotBuilt().insert(code).second) {
    ReportEventError(FormatText("Event command %d is not available in this runtime yet; it is skipped.",
                                code),
                     CurrentPositionText());
  }
  return true;
}

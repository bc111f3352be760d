// Flow commands: conditions and their case branches, loops with break and continue, and the
// commands that end, erase, wait, freeze or stop. The structure of a script comes from the
// indent of its commands: a condition is followed by case commands at its indent, each opening a
// branch one level deeper, and a branch end closes the group; a loop is a start, a deeper body
// and an end at the start's indent.
#include <algorithm>
#include <climits>
#include <string_view>

#include "base/process_globals.h"
#include "base/utilities.h"
#include "catalogue/message_catalog.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/event_optimizer.h"
#include "interpreter/interpreter_world.h"
#include "interpreter/main_interpreter.h"
#include "interpreter/plain_operands.h"
#include "screen/screen_filters.h"
#include "state/engine_state.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"

namespace {

const char* Text(std::string_view key) { return GetLocalizedText(key); }

// The codes of loop ends in source and compiled form.
bool IsLoopEnd(int32_t code) {
  return code == command_code::kBlockEnd ||
         (code >= command_code::kPreparedLoopEnd && code <= command_code::kPreparedLoopEnd + 999);
}

// Kinds 7 to 15 never hold.
bool Compare(int32_t kind, int32_t left, int32_t right) {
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

// An erase operand of this or less names the interpreter's own event.
constexpr int32_t kOwnEventOperand = -1;

// Where a loop goes back to from line: the nearest line before it (within the list) whose
// command has the indent, or line 0 when none has; a line at or before 0 stays where it is. The
// walk runs at every pass of a loop, so it steps through the commands with nothing else to test.
int32_t PreviousLineAtIndent(const std::vector<EventCommand>& list, int32_t line, int32_t indent) {
  if (line <= 0) return line;
  if (list.empty()) return 0;
  const EventCommand* const first = list.data();
  const EventCommand* command =
      first + std::min(static_cast<std::size_t>(line), list.size());
  while (--command != first) {
    if (command->Indent == indent) break;
  }
  return static_cast<int32_t>(command - first);
}

}  // namespace

void EventInterpreter::EndEvent() {
  Commands = CommandListRef();
  currentCommand_ = nullptr;
  dispatchedLine_ = -1;
  Line = -1;
  // Both stacks go: they are pushed and popped together.
  LoopIndents.clear();
  LoopCounts.clear();
  if (TheEngineState.ReinitPending) return;
  if (IsMain && CallDepth == 0 && EventId >= 0) {
    InterpreterWorld& world = TheInterpreterWorld();
    int index = world.FindMapEventIndex(EventId);
    if (index >= 0) {
      if (index < world.MapEventCount()) world.RestoreMapEventFacing(index);
      EventId = -1;
    }
  }
}

bool EventInterpreter::SkipToSameIndent() {
  if (RecalledWalk(skipAhead_)) return true;
  const std::vector<EventCommand>* list = CommandList();
  if (!list || Line < 0 || static_cast<std::size_t>(Line) >= list->size()) return true;
  const uint8_t indent = CurrentCommand().Indent;
  // The end mark stops the walk: it runs next whatever its indent.
  const EventCommand* const first = list->data();
  const EventCommand* const end = first + list->size();
  const EventCommand* next = first + Line + 1;
  while (next < end && next->Indent != indent && next->Code() != kCommandListEndCode) ++next;
  const int32_t from = Line;
  Line = static_cast<int32_t>(next - first) - 1;
  RememberWalk(skipAhead_, from);
  return true;
}

void EventInterpreter::ContinueLoop() {
  if (LoopIndents.empty() || LoopCounts.empty()) return;
  const std::vector<EventCommand>* list = CommandList();
  if (!list) return;
  --LoopCounts.back();
  Line = PreviousLineAtIndent(*list, Line, LoopIndents.back());
}

void EventInterpreter::BreakLoop() {
  if (LoopIndents.empty()) return;
  const std::vector<EventCommand>* list = CommandList();
  if (!list || list->empty()) return;
  int32_t indent = LoopIndents.back();
  for (std::size_t line = static_cast<std::size_t>(Line < 0 ? 0 : Line + 1);
       line + 1 < list->size(); ++line) {
    const EventCommand& command = (*list)[line];
    if (IsLoopEnd(command.Code()) && command.Indent == indent) {
      Line = static_cast<int32_t>(line);
      LoopIndents.pop_back();
      if (!LoopCounts.empty()) LoopCounts.pop_back();
      return;
    }
  }
}

// ---- conditions and branches ----

bool EventInterpreter::CmdVariableCondition() {
  const EventCommand& command = CurrentCommand();
  int32_t& slot = BranchSlots[command.Indent];
  const std::vector<int32_t>& table = command.JumpData;
  if (IsPrepared(command) && table.size() >= kConditionTableSize) {
    slot = kNoPendingBranch;
    int32_t count = table[kConditionCount];
    if (count > kMaxPreparedConditions ||
        command.OperandCells.size() < 2 * static_cast<std::size_t>(count)) {
      count = 0;
    }
    for (int32_t k = 0; k < count; ++k) {
      int32_t left = *command.OperandCells[2 * k];
      int32_t right = *command.OperandCells[2 * k + 1];
      if (Compare(table[kConditionKinds + k], left, right)) {
        Line = table[kConditionCaseLines + k];
        return true;
      }
    }
    Line = table[kConditionElseLine];
    return true;
  }
  // Reading an operand never changes the command's arguments: taken once.
  const int32_t* const arguments = command.IntArgs.data();
  const std::size_t argumentCount = command.IntArgs.size();
  auto argument = [arguments, argumentCount](int index) {
    return static_cast<std::size_t>(index) < argumentCount ? arguments[index] : 0;
  };
  auto value = [this](int32_t number) {
    int32_t plain = 0;
    return ReadPlainOperand(number, plain) ? plain : ResolveInt(number);
  };
  int32_t count = argument(1) & 0xF;
  int32_t result = 0;
  for (int32_t i = 1; i <= count; ++i) {
    int32_t left = value(argument(3 * i - 1));
    int32_t flags = argument(3 * i + 1);
    int32_t right = (flags & 0x10) ? argument(3 * i) : value(argument(3 * i));
    if (Compare(flags & 0xF, left, right)) {
      result = i;
      break;
    }
  }
  slot = result;
  return true;
}

bool EventInterpreter::CmdStringCondition() {
  int32_t count = IntArgument(1) & 0xF;
  int32_t result = 0;
  InterpreterWorld& world = TheInterpreterWorld();
  for (int32_t i = 0; i < count; ++i) {
    uint32_t word = static_cast<uint32_t>(IntArgument(2 + i));
    std::string left = ResolveString(static_cast<int32_t>(word & 0xFFFFFF));
    std::string right = ((word >> 24) & 0xF) != 0 ? ResolveString(IntArgument(2 + count + i))
                                                  : StringArgument(i);
    right = world.ExpandTextCodes(right, EventId, CommonEventId, MapId, false);
    bool holds = false;
    switch (word >> 28) {
      case 0: holds = left == right; break;
      case 1: holds = left != right; break;
      case 2: holds = FindSkippingEscapes(left, right, 0) >= 0; break;
      case 3: holds = FindSkippingEscapes(left, right, 0) == 0; break;
      default: break;
    }
    if (holds) {
      result = i + 1;
      break;
    }
  }
  BranchSlots[CurrentCommand().Indent] = result;
  return true;
}

bool EventInterpreter::CmdCaseStart() {
  const EventCommand& command = CurrentCommand();
  bool prepared = IsPrepared(command) && command.JumpData.size() >= 2;
  if (prepared && command.JumpData[0] == kCaseInPreparedGroup) {
    // The previous branch's body ends here: its group's branch end runs next.
    Line = command.JumpData[1] - 1;
    return true;
  }
  int32_t& slot = BranchSlots[command.Indent];
  if (slot == IntArgument(1)) {
    slot = kNoPendingBranch;
  } else if (prepared && command.JumpData[0] == kCaseWithNextLine) {
    Line = command.JumpData[1] - 1;
  } else {
    SkipToSameIndent();
  }
  return true;
}

bool EventInterpreter::CmdCaseElse() {
  int32_t& slot = BranchSlots[CurrentCommand().Indent];
  if (slot == IntArgument(1)) {
    slot = kNoPendingBranch;
  } else {
    SkipToSameIndent();
  }
  return true;
}

bool EventInterpreter::CmdBranchEnd() {
  BranchSlots[CurrentCommand().Indent] = kNoPendingBranch;
  return true;
}

// ---- loops ----

bool EventInterpreter::CmdLoopStart() {
  LoopIndents.push_back(CurrentCommand().Indent);
  LoopCounts.push_back(kEndlessLoopCount);
  return true;
}

bool EventInterpreter::CmdLoopCount() {
  LoopIndents.push_back(CurrentCommand().Indent);
  // The count is read once: a random count draws one number, which both skips the body (0) and
  // counts its passes.
  const int32_t count = ResolveInt(IntArgument(1));
  int64_t passesAfterThis = static_cast<int64_t>(count) - 1;
  LoopCounts.push_back(static_cast<int32_t>(passesAfterThis < INT32_MIN ? INT32_MIN
                                                                         : passesAfterThis));
  if (count <= 0) BreakLoop();
  return true;
}

bool EventInterpreter::CmdBlockEnd() {
  // A loop end with no loop open belongs to no loop: it does nothing.
  if (LoopCounts.empty() || LoopIndents.empty()) return true;
  if (LoopCounts.back() <= 0) {
    LoopIndents.pop_back();
    LoopCounts.pop_back();
    return true;
  }
  // A remembered walk was made in this list, which is there still.
  if (RecalledWalk(loopBack_)) {
    --LoopCounts.back();
    return true;
  }
  const std::vector<EventCommand>* list = CommandList();
  if (!list) return true;
  --LoopCounts.back();
  const int32_t from = Line;
  Line = PreviousLineAtIndent(*list, Line, CurrentCommand().Indent);
  RememberWalk(loopBack_, from);
  return true;
}

bool EventInterpreter::CmdBreakLoop() {
  BreakLoop();
  return true;
}

bool EventInterpreter::CmdContinueLoop() {
  if (!LoopCounts.empty() && LoopCounts.back() <= 0) {
    BreakLoop();
  } else {
    ContinueLoop();
  }
  return true;
}

// ---- ending, erasing and waiting ----

bool EventInterpreter::CmdAbortEvent() {
  EndEvent();
  return true;
}

bool EventInterpreter::CmdEraseEvent() {
  InterpreterWorld& world = TheInterpreterWorld();
  int32_t raw = IntArgument(1);
  int32_t target = ResolveInt(raw);
  // The frames are read once: a random or changing operand gives one value.
  auto fadeFrames = [this] { return std::max(ResolveInt(IntArgument(2)), 0); };
  if (raw <= kOwnEventOperand) {
    if (EventId == -1) {
      if (CommonEventId >= 0) {
        ReportEventError(Text("【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。"),
                         CurrentPositionText());
      }
      // The event goes on with its next command in the next frame: staying on this one would
      // repeat the report in every frame and never let the event go on.
      ++Line;
      return false;
    }
    if (MapId != world.CurrentMapId()) {
      EndEvent();
      return false;
    }
    int32_t frames = fadeFrames();
    int index = world.FindMapEventIndex(EventId);
    if (index >= 0) world.StartMapEventErase(index, frames);
    bool pickNext = IsMain && CallDepth == 0;
    EndEvent();
    if (pickNext) PickNextEvent();
    return false;
  }
  int index = world.FindMapEventIndex(target);
  if (index >= 0) world.StartMapEventErase(index, fadeFrames());
  ++Line;
  return false;
}

bool EventInterpreter::CmdReturnToTitle() {
  TheEngineState.EngineMode = 0;
  TheSystemState.StartKind = 2;
  EndEvent();
  return true;
}

bool EventInterpreter::CmdEndGame() {
  TheEngineState.EngineMode = -1;
  EndEvent();
  TheInterpreterWorld().EndGame();
  return false;
}

bool EventInterpreter::CmdFreezeScreen() {
  FreezeScreen(TheSystemState, TheEngineState);
  return true;
}

bool EventInterpreter::CmdResumeScreen() {
  TheSystemState.ScreenLive = 1;
  return true;
}

bool EventInterpreter::CmdWait() {
  // The frames are read once: a random or changing operand gives one value.
  WaitFrames = std::max(ResolveInt(IntArgument(1)), 0);
  return true;
}

bool EventInterpreter::CmdWaitForMoves() {
  WaitingForMoves = true;
  return true;
}

bool EventInterpreter::CmdStopEvent() {
  if (TheMainInterpreter.IsRunning()) TheSystemState.StopRequest = 1;
  return true;
}

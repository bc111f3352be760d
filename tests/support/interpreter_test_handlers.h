// Stand-in handlers for the frame-loop and dispatcher tests: the smallest commands that set and
// add to variables, jump back, call a common event and hold a line for some frames, installed
// in the command table for the length of a test.
#pragma once

#include <cstdint>

#include "interpreter/command_table.h"
#include "interpreter/event_interpreter.h"

namespace interpreter_test {

// 121 with the variable operation's layout: destination, left operand, and assignment kind 0
// (set) or 1 (add); the left operand is a literal when flag bit 2 is set.
inline bool SetOrAdd(EventInterpreter& interpreter) {
  int32_t flags = interpreter.IntArgument(4);
  int32_t value = (flags & 0x4) ? interpreter.IntArgument(2)
                                : interpreter.ResolveInt(interpreter.IntArgument(2));
  int32_t destination = interpreter.IntArgument(1);
  if (((flags >> 8) & 0xF) == 1) value += interpreter.ResolveInt(destination);
  interpreter.AssignInt(destination, value);
  return true;
}

// 213: while variable argument 1 is below argument 2, go on at line argument 3.
inline bool JumpWhileBelow(EventInterpreter& interpreter) {
  if (interpreter.ResolveInt(interpreter.IntArgument(1)) < interpreter.IntArgument(2)) {
    interpreter.Line = interpreter.IntArgument(3) - 1;
  }
  return true;
}

// 210: calls common event argument 1 - 500,000 as a child; with argument 2 set, the child's
// variable argument 3 is copied into variable argument 2 when it ends.
inline bool CallChild(EventInterpreter& interpreter) {
  if (interpreter.StartChildCommonEvent(interpreter.IntArgument(1) - 500000) &&
      interpreter.IntArgument(2) != 0) {
    interpreter.ReturnTarget = interpreter.IntArgument(2);
    interpreter.ReturnSource = interpreter.IntArgument(3);
  }
  return true;
}

// 101: holds its line (returns false) until it has run argument 1 times; counts its runs in
// variable argument 2.
inline bool HoldFor(EventInterpreter& interpreter) {
  int32_t counter = interpreter.IntArgument(2);
  int32_t runs = interpreter.ResolveInt(counter) + 1;
  interpreter.AssignInt(counter, runs);
  return runs >= interpreter.IntArgument(1);
}

// 201: a move route with the wait option for the character of argument 1 (the route itself is
// not run here).
inline bool RouteAndWait(EventInterpreter& interpreter) {
  interpreter.WaitCharacter = interpreter.IntArgument(1);
  return true;
}

// 102: opens a window that holds the interpreter, as a message does, and goes on to the next line.
inline bool OpenWindow(EventInterpreter& interpreter) {
  interpreter.WaitingForWindow = true;
  return true;
}

inline void Install() {
  SetCommandEntry(command_code::kMoveRoute, {CommandKind::kReturn, &RouteAndWait});
  SetCommandEntry(command_code::kShowChoices, {CommandKind::kReturn, &OpenWindow});
  SetCommandEntry(command_code::kVariableOperation, {CommandKind::kContinue, &SetOrAdd});
  SetCommandEntry(command_code::kJumpToLabel, {CommandKind::kContinue, &JumpWhileBelow});
  SetCommandEntry(command_code::kCallCommonEvent, {CommandKind::kReturn, &CallChild});
  SetCommandEntry(command_code::kShowMessage, {CommandKind::kReturn, &HoldFor});
}

}  // namespace interpreter_test

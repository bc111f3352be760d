// The table of live interpreters behind InterpreterHandle: each interpreter enters itself when it
// is built and leaves when it is destroyed; a move hands the entry to the new address.
#pragma once

#include "interpreter/event_interpreter.h"

namespace interpreter_registry {

// A fresh handle for interpreter, entered in the table.
InterpreterHandle Enter(EventInterpreter* interpreter);
// Points an existing handle at a new address.
void Move(InterpreterHandle handle, EventInterpreter* interpreter);
void Leave(InterpreterHandle handle);

}  // namespace interpreter_registry

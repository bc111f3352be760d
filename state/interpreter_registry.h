// The table of live interpreters behind InterpreterHandle, the number by which the shared
// records name an event interpreter without knowing the interpreter itself. Each interpreter
// enters itself when it is built and leaves when it is destroyed; a move hands the entry to the
// new address.
#pragma once

#include <cstdint>

class EventInterpreter;

// Identity of a live interpreter. 0 names nobody; a number is never handed out twice in one
// process. A copy gets an identity of its own; a move-constructed interpreter takes the
// identity of its source (which gets a new one); assignment keeps the target's identity, so a
// handle keeps naming the same place (the main interpreter, say) when a saved game is restored
// into it.
using InterpreterHandle = int64_t;

// The live interpreter of a handle; nullptr when it has been destroyed or the handle is 0.
EventInterpreter* FindInterpreter(InterpreterHandle handle);

namespace interpreter_registry {

// A fresh handle for interpreter, entered in the table.
InterpreterHandle Enter(EventInterpreter* interpreter);
// Points an existing handle at a new address.
void Move(InterpreterHandle handle, EventInterpreter* interpreter);
void Leave(InterpreterHandle handle);

}  // namespace interpreter_registry

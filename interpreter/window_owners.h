// Who waits on the message and choice windows: the engine state names the waiting interpreters
// by handle; these calls set them and let them run again when the window is done.
#pragma once

#include <cstdint>

class EngineState;
class EventInterpreter;

// Records who waits on the message window (kind 1 and an interpreter, or -1 and nullptr).
void SetMessageOwner(EngineState& engine, int32_t kind, const EventInterpreter* owner);
// Lets the interpreter waiting on the message window run again.
void ReleaseMessageOwner(EngineState& engine);
// Records who waits on the choice window and the indent whose branch slot gets the result.
void SetChoiceOwner(EngineState& engine, int32_t indent, const EventInterpreter* owner);
// Hands the choice result to the waiting interpreter and lets it run again.
void DeliverChoiceResult(EngineState& engine, int32_t value);

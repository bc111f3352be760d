// The main interpreter: runs the ordinary events (action, touch and autorun pages) one at a time
// and picks the next one itself. A restart and a load into the game give it a fresh start.
#pragma once

#include "interpreter/event_interpreter.h"

extern EventInterpreter TheMainInterpreter;

// A fresh main interpreter, begun, in the place of the running one (its handle stays).
void ResetMainInterpreter();

#include "interpreter/event_interpreter.h"

// Least body: the text entry's drawing fills it in (no box is drawn yet).
void EventInterpreter::DrawTextEntry() {}

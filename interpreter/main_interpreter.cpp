/*
 * Begins a new interpreter completely before moving it over the global one.
 */
#include "interpreter/main_interpreter.h"

EventInterpreter TheMainInterpreter;

void ResetMainInterpreter() {
  EventInterpreter fresh;
  fresh.Begin(true);
  TheMainInterpreter = std::move(fresh);
}

#include "interpreter/event_optimizer.h"

// Least body: the optimiser's own work fills it in (commands run in their source form).
void EventOptimizer(VariableStore& store) { (void)store; }

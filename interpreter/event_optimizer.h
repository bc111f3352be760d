// The event optimiser: prepares the common events' commands once so that they run faster. It
// resolves variable cells through the store it is given.
#pragma once

class VariableStore;

void EventOptimizer(VariableStore& store);

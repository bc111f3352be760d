// Runs the same common events twice, plain and after the event optimiser, each time in a fresh
// harness from the same seed, and gives back every number variable of both runs, so a test can
// show that the compiled forms compute what the source commands compute.
#pragma once

#include <cstdint>
#include <vector>

#include "data/event_command.h"

namespace testsupport {

struct RunVariables {
  // Bank 0 of the numeric variables, then every common event's self variables in table order.
  std::vector<int32_t> Numbers;
  // Commands the dispatcher counted, frames run, and whether the event ended.
  int64_t Commands = 0;
  int Frames = 0;
  bool Ended = false;
};

struct DifferentialOutcome {
  RunVariables Plain;
  RunVariables Optimised;
};

// Common event 0 runs as the main interpreter's event (by its list in place) until it ends or
// maxFrames have run; numericVariables sizes bank 0.
DifferentialOutcome RunPlainAndOptimised(const std::vector<std::vector<EventCommand>>& lists,
                                         int32_t numericVariables = 100, int maxFrames = 1000);

}  // namespace testsupport

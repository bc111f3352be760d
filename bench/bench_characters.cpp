// Frame time of the characters: a 128 x 128 map with 400 events with graphics (150 random walkers
// and 100 approachers at frequency 1, 100 on repeating 12-command routes with a jump, a wait and a
// variable add, 50 parallel pages running a short script of variable operations and a condition
// that waits a frame; half of them with event touch and contact ranges) and the hero
// walking a scripted loop. The figure is the map update plus both hero passes, mean per frame
// over 3000 frames after 300 warm-up frames: the best and the median of five runs, the last line
// the median.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_figures.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/game_player.h"
#include "state/engine_state.h"
#include "state/input_state.h"
#include "tests/support/command_layouts.h"
#include "tests/support/map_builder.h"

namespace {

using testsupport::Assign;
using testsupport::Calc;
using testsupport::Compare;
using testsupport::RouteCommand;

constexpr int kWarmUpFrames = 300;
constexpr int kMeasuredFrames = 3000;
constexpr int kRuns = 5;
// Normal variables of the parallel scripts: a counter per script, a scratch product and the
// number of counter wraps, which shows the scripts ran.
constexpr int32_t kCounterFirst = variable_number::kNumericFirst + 20;
constexpr int32_t kScratch = variable_number::kNumericFirst + 80;
constexpr int32_t kWraps = variable_number::kNumericFirst + 90;
constexpr int32_t kVariableCount = 100;

MoveRoute RepeatingRoute() {
  MoveRoute route;
  route.Bytes = {1, 2, 3, 1, 0x2, 0x3};
  route.Commands = {RouteCommand(2),  RouteCommand(2),  RouteCommand(1),  RouteCommand(1),
                    RouteCommand(21, {1, 0}), RouteCommand(47, {2}), RouteCommand(55, {2000010, 1}),
                    RouteCommand(3),  RouteCommand(3),  RouteCommand(0),  RouteCommand(0),
                    RouteCommand(21, {-1, 0})};
  return route;
}

// A parallel page's script: counts up, works out a product, wraps its counter at 30 under a
// condition, then waits a frame.
std::vector<EventCommand> ParallelScript(int32_t k) {
  const int32_t counter = kCounterFirst + k;
  testsupport::EventScript script;
  script.VariableOperation(counter, 1, 0, Assign::Add)
      .VariableOperation(kScratch, counter, 3, Assign::Set, Calc::Multiply, false, true)
      .VariableCondition({{counter, 30, Compare::GreaterOrEqual}})
      .Case(1)
      .VariableOperation(counter, 0, 0)
      .VariableOperation(kWraps, 1, 0, Assign::Add)
      .EndBranch()
      .Wait(1);
  return script.AsRead();
}

void BuildMap() {
  testsupport::InstallMap(128, 128);
  TheEngineState.EngineMode = 1;  // on the map: the events' scripts run
  TheVariableStore.NumericBanks.resize(kNumericBankCount);
  TheVariableStore.NumericBanks[0].assign(kVariableCount, 0);
  for (int32_t i = 0; i < 400; ++i) {
    MapEvent event = testsupport::MakeCharacterEvent(i, 4 + (i * 7) % 120, 4 + (i * 13) % 120, "Walker.png",
                                                     i % 2 == 0 ? 4 : 0);
    EventPage& page = event.Pages.front();
    if (i % 2 == 0) page.ByteList = {0, 1, 1};
    uint8_t type = 2;
    if (i >= 150 && i < 250) type = 3;
    if (i >= 250 && i < 350) {
      type = 1;
      page.Route = RepeatingRoute();
    }
    if (i >= 350) {
      type = 0;
      page.Conditions.TriggerKind = 2;
      page.Commands = ParallelScript(i - 350);
    }
    page.Route.Bytes[0] = type;
    page.Route.Bytes[3] = 1;  // frequency 1
    testsupport::AddEvent(event);
  }
  TheHero.PlaceAt(128, 128);
}

double RunOnce() {
  BuildMap();
  static constexpr int32_t kLoop[] = {6, 2, 4, 8};
  auto frame = [](int n) {
    TheInputState.Direction8 = kLoop[(n / 60) % 4];
    testsupport::RunFrames(1);
  };
  for (int n = 0; n < kWarmUpFrames; ++n) frame(n);
  const auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < kMeasuredFrames; ++n) frame(kWarmUpFrames + n);
  const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
  // 50 scripts counting every few frames wrap their counters many times over.
  if (TheVariableStore.GetInt(kWraps) < 100) {
    std::fprintf(stderr, "the parallel scripts did not run (%d wraps)\n",
                 TheVariableStore.GetInt(kWraps));
    std::exit(1);
  }
  return elapsed.count() / kMeasuredFrames;
}

}  // namespace

int main() {
  std::vector<double> runs;
  for (int run = 0; run < kRuns; ++run) runs.push_back(RunOnce());
  benchfigures::PrintBestAndMedian("map_update_us", runs, "us", 1);
  std::sort(runs.begin(), runs.end());
  std::printf("RESULT map_update_us %.1f us\n", runs[kRuns / 2]);
  return 0;
}

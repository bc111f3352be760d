#include "state/engine_random.h"

#include <chrono>

namespace {

// Multiplier and modulus of the minimal-standard generator; results above the ceiling are drawn
// again.
constexpr uint64_t kMultiplier = 16807;
constexpr uint64_t kModulus = 2147483647;
constexpr uint32_t kCeiling = 2000000000;

uint32_t seed = 0;
bool seeded = false;
std::function<uint32_t()> tickSource;

// Zero is the generator's fixed point: a seed of 0 would draw 0 for ever. A tick count that reads
// 0 (a test clock, or the first millisecond after boot) therefore gives 1.
uint32_t TickSeed() {
  uint32_t tick = EngineRandom::TickCount();
  return tick == 0 ? 1 : tick;
}

}  // namespace

uint32_t EngineRandom::TickCount() {
  if (tickSource) return tickSource();
  // The steady clock counts from system start on Linux.
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void EngineRandom::SetTickSource(std::function<uint32_t()> source) { tickSource = std::move(source); }

uint32_t EngineRandom::Next(int mode, uint32_t value) {
  if (!seeded) {
    seed = TickSeed();
    seeded = true;
  }
  uint32_t result = 0;
  switch (mode) {
    case kDraw:
      do {
        seed = static_cast<uint32_t>((static_cast<uint64_t>(seed) * kMultiplier) % kModulus);
      } while (seed > kCeiling);
      result = seed;
      break;
    case kSetSeed:
      seed = value;
      result = seed;
      break;
    default:
      result = seed;
      break;
  }
  if (result == 0) {
    seed = TickSeed();
    result = seed;
  }
  return result;
}

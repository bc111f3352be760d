// The engine's one source of random numbers: random operands and commands of events, random
// movement of characters. Its seed is saved with the variable store, so a replay that starts from
// the same seed draws the same numbers.
#pragma once

#include <cstdint>
#include <functional>

class EngineRandom {
 public:
  enum Mode : int { kDraw = 0, kReadSeed = 1, kSetSeed = 2 };

  // kDraw draws the next number and returns it; kReadSeed returns the seed; kSetSeed makes value
  // the seed and returns it. Whenever the value to return would be 0, the seed is taken from the
  // tick count instead and returned. The first call of the process seeds from the tick count.
  // Callers reduce a drawn number to their range by an unsigned remainder.
  static uint32_t Next(int mode = kDraw, uint32_t value = 0);

  // The tick count: milliseconds since the system started, truncated to 32 bits. A test may
  // install its own source; an empty function restores the system's.
  static void SetTickSource(std::function<uint32_t()> source);
  static uint32_t TickCount();
};

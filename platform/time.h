// Clocks and sleeps. Both clocks are monotonic and count from the first clock read of the process;
// headless runs use a manual clock that only sleeps, pumps and the test move on.
#pragma once

#include <cstdint>

namespace kit {

// Milliseconds on the monotonic clock (wraps after about 24 days).
int GetNowMilliseconds();
// Microseconds on the same clock.
int64_t GetNowMicroseconds();
// Sleeps about ms milliseconds, then busy-waits the last few, so the wake-up is precise. ms of 0
// or below returns at once. Headless: the manual clock moves on by ms at once.
void SleepMilliseconds(int ms);

// The local calendar time.
struct LocalTime {
  int year = 0;
  int month = 0;   // 1..12
  int day = 0;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;
  int second = 0;
  int weekday = 0;  // 0 Sunday .. 6 Saturday
  int millisecond = 0;
};
LocalTime GetLocalTime();

}  // namespace kit

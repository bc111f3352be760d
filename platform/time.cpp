#include "platform/time.h"

#include <chrono>
#include <ctime>

#include "platform/backend.h"

namespace kit {
namespace {

// The last milliseconds of a sleep are spent spinning on the clock: the system's sleep may wake
// late by about a timer tick, the spin does not.
constexpr int kSpinMilliseconds = 4;

}  // namespace

int64_t GetNowMicroseconds() { return backend::Current().NowMicroseconds(); }

int GetNowMilliseconds() {
  // Wraps like a 32-bit tick count instead of overflowing.
  return static_cast<int>(static_cast<uint32_t>(GetNowMicroseconds() / 1000));
}

void SleepMilliseconds(int ms) {
  if (ms <= 0) return;
  backend::Backend& back = backend::Current();
  if (back.IsHeadless()) {
    back.SleepMicroseconds(static_cast<int64_t>(ms) * 1000);
    return;
  }
  int64_t wakeUp = back.NowMicroseconds() + static_cast<int64_t>(ms) * 1000;
  if (ms > kSpinMilliseconds) back.SleepMicroseconds(static_cast<int64_t>(ms - kSpinMilliseconds) * 1000);
  while (back.NowMicroseconds() < wakeUp) {
  }
}

LocalTime GetLocalTime() {
  LocalTime fixed;
  if (backend::Current().FixedLocalTime(fixed)) return fixed;
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm parts{};
  localtime_r(&seconds, &parts);
  LocalTime local;
  local.year = parts.tm_year + 1900;
  local.month = parts.tm_mon + 1;
  local.day = parts.tm_mday;
  local.hour = parts.tm_hour;
  local.minute = parts.tm_min;
  local.second = parts.tm_sec;
  local.weekday = parts.tm_wday;
  local.millisecond = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return local;
}

}  // namespace kit

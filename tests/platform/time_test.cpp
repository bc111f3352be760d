/*
 * Checks the headless kit's simulated clock and the ranges of the local time's fields. The clock
 * moves by sleeps, by AdvanceClock and by a fixed cost per pump, so elapsed time can be compared
 * exactly.
 */
#include "platform/time.h"

#include <gtest/gtest.h>

#include "platform/events.h"
#include "platform/headless/headless.h"
#include "tests/support/harness.h"

namespace {

TEST(HeadlessClock, SleepsAdvanceTheClockAtOnceByExactlyTheirLength) {
  testsupport::HeadlessKit kit;
  int64_t start = kit::GetNowMicroseconds();
  int startMs = kit::GetNowMilliseconds();
  kit::SleepMilliseconds(17);
  EXPECT_EQ(kit::GetNowMicroseconds() - start, 17000);
  EXPECT_EQ(kit::GetNowMilliseconds() - startMs, 17);
  kit::SleepMilliseconds(0);
  // A negative length must not turn the clock back.
  kit::SleepMilliseconds(-5);
  EXPECT_EQ(kit::GetNowMicroseconds() - start, 17000);
}

TEST(HeadlessClock, MovesOnlyWhenTheTestPumpsOrAdvancesIt) {
  testsupport::HeadlessKit kit;
  int64_t start = kit.NowMicroseconds();
  EXPECT_EQ(kit::GetNowMicroseconds(), start);  // reading it does not move it
  kit.AdvanceClock(1500);
  EXPECT_EQ(kit.NowMicroseconds() - start, 1500000);
  // A pump costs a little time, so a loop that pumps until a moment has passed does end.
  kit.Pump();
  EXPECT_EQ(kit.NowMicroseconds() - start, 1500000 + kit::headless::kPumpMicroseconds);
  // The cap makes a clock that stands still fail the test instead of hanging it.
  int pumps = 0;
  int64_t until = kit.NowMicroseconds() + 16650;
  while (kit::GetNowMicroseconds() <= until && pumps < 1000) {
    kit::PumpWindowMessages();
    ++pumps;
  }
  EXPECT_LT(pumps, 1000);
}

TEST(HeadlessClock, ResetStartsTheClockAgain) {
  {
    // The inner scope ends this kit before the next one starts, so five seconds left on the clock
    // would show.
    testsupport::HeadlessKit kit;
    kit.AdvanceClock(5000);
  }
  testsupport::HeadlessKit kit;
  EXPECT_EQ(kit.NowMicroseconds(), 0);
}

TEST(LocalTime, FieldsAreInTheirRanges) {
  kit::LocalTime now = kit::GetLocalTime();
  // A year counted from 1900, as in the C library's tm, would read 124 for 2024 and fail.
  EXPECT_GE(now.year, 2024);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
  EXPECT_TRUE(now.day >= 1 && now.day <= 31);
  EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
  EXPECT_TRUE(now.minute >= 0 && now.minute <= 59);
  // 60 allows for a leap second.
  EXPECT_TRUE(now.second >= 0 && now.second <= 60);
  EXPECT_TRUE(now.weekday >= 0 && now.weekday <= 6);
}

}  // namespace

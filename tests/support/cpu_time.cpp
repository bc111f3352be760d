/*
 * Reads the calling thread's CPU clock and joins seconds and nanoseconds into one double.
 */
#include "tests/support/cpu_time.h"

#include <time.h>

namespace testsupport {

double ThreadCpuSeconds() {
  timespec time{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

}  // namespace testsupport

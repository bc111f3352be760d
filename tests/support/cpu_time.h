// The processor time the calling thread has used: for the tests that bound how long a piece of
// work takes, which a machine busy with other work must not fail (the wall clock runs on while
// the thread waits for a processor; this clock does not).
#pragma once

namespace testsupport {

// Seconds of processor time used by the calling thread so far.
double ThreadCpuSeconds();

}  // namespace testsupport

// Whole laps of a looping map's axis: the one place where a position, a scroll or a distance is
// moved by whole map sizes (lap, in the unit of the value; a lap of 0 or less moves nothing).
#pragma once

#include <cstdint>

// value raised by whole laps until it is at least floor ("add the lap while below"), in one step.
int64_t RaiseByLaps(int64_t value, int64_t floor, int64_t lap);
// value lowered by whole laps until it is at most ceiling ("take the lap off while above").
int64_t LowerByLaps(int64_t value, int64_t ceiling, int64_t lap);
// value moved by whole laps into 0 .. lap - 1.
int64_t IntoFirstLap(int64_t value, int64_t lap);
// Of value and the values whole laps from it, the one nearest to target: a difference taken the
// short way round is NearestByLaps(difference, 0, lap). On a tie the lower one.
int64_t NearestByLaps(int64_t value, int64_t target, int64_t lap);

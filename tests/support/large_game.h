// The large generated game data of the benchmarks: a map of 500 x 500 cells with 1,000 events,
// 2,000 common events and a User DB of 100 types x 1,000 entries x 50 fields (30 numbers, 20
// texts), each script a mix of messages, variable operations, conditions, calls and routes.
#pragma once

#include <vector>

#include "data/common_event.h"
#include "data/map_data.h"
#include "tests/support/database_writer.h"

namespace testsupport {

inline constexpr int kLargeMapSide = 500;
inline constexpr int kLargeMapEvents = 1000;
inline constexpr int kLargeCommonEvents = 2000;
inline constexpr int kLargeDbTypes = 100;
inline constexpr int kLargeDbEntries = 1000;

std::vector<DbTypeBuilder> LargeUserDbTypes();
MapData LargeMap();
std::vector<CommonEvent> LargeCommonEvents();

}  // namespace testsupport

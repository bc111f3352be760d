// The figures of a benchmark: each one measured in several rounds within the run, printed as the
// round of its best value and the median round, so that a round another program disturbed on a
// busy machine shows as such instead of moving the figure. Each benchmark prints these lines
// first, then its figures as before ("RESULT <figure> <value> <unit>"), one a line, last.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace benchfigures {

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The best round: the least time, or the most work done per second.
enum class Better { Lower, Higher };
inline double Best(const std::vector<double>& values, Better better = Better::Lower) {
  if (values.empty()) return 0;
  return better == Better::Lower ? *std::min_element(values.begin(), values.end())
                                 : *std::max_element(values.begin(), values.end());
}

// "RESULT <name>_best <value> <unit>" and "RESULT <name>_median <value> <unit>", the value with
// `decimals` decimals.
inline void PrintBestAndMedian(const std::string& name, const std::vector<double>& rounds,
                               const char* unit, int decimals, Better better = Better::Lower) {
  std::printf("RESULT %s_best %.*f %s\n", name.c_str(), decimals, Best(rounds, better), unit);
  std::printf("RESULT %s_median %.*f %s\n", name.c_str(), decimals, Median(rounds), unit);
}

}  // namespace benchfigures

// An error reporter for tests: it keeps every report's three lines, in order, and is never
// silent.
#pragma once

#include <string>
#include <vector>

#include "base/error_report.h"

namespace testsupport {

class RecordingReporter : public ErrorReporter {
 public:
  void Report(bool, const std::string& line1, const std::string& line2,
              const std::string& line3) override {
    reports.push_back({line1, line2, line3});
  }
  bool Silent() const override { return false; }
  std::vector<std::vector<std::string>> reports;
};

}  // namespace testsupport

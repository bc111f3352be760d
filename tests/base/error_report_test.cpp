#include "base/error_report.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

class RecordingReporter : public ErrorReporter {
 public:
  void Report(bool writePendingSaves, const std::string& line1, const std::string& line2,
              const std::string& line3) override {
    reports.push_back((writePendingSaves ? "+" : "-") + line1 + "|" + line2 + "|" + line3);
  }
  bool Silent() const override { return silent; }
  std::vector<std::string> reports;
  bool silent = false;
};

class FixedPosition : public EventPositionSource {
 public:
  std::string PositionText() const override { return "at line 3"; }
};

TEST(ErrorReportTest, ReportsGoThroughTheInstalledReporterAndTheDefaultIsSilent) {
  EXPECT_TRUE(ErrorReportsSilent());
  TestPlayError(true, "nobody listens");  // the default does nothing

  RecordingReporter reporter;
  InstallErrorReporter(&reporter);
  TestPlayError(true, "a", "b");
  TestPlayError(false, "c", "d", "e");
  EXPECT_FALSE(ErrorReportsSilent());
  reporter.silent = true;
  EXPECT_TRUE(ErrorReportsSilent());
  InstallErrorReporter(nullptr);
  TestPlayError(true, "after");
  EXPECT_EQ(reporter.reports, (std::vector<std::string>{"+a|b|", "-c|d|e"}));
}

TEST(ErrorReportTest, PositionComesFromTheInstalledSourceElseNoEventRunning) {
  EXPECT_EQ(RunningEventPosition(), "");
  FixedPosition source;
  InstallEventPositionSource(&source);
  EXPECT_EQ(RunningEventPosition(), "at line 3");
  InstallEventPositionSource(nullptr);
  EXPECT_EQ(RunningEventPosition(), "");
}

}  // namespace

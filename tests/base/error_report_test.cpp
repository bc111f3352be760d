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
  void LogHeldBack(const std::string& line1, int64_t count) override {
    heldBack.push_back(line1 + " x" + std::to_string(count));
  }
  std::vector<std::string> reports, heldBack;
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

// A single-report scope makes its first report, whatever it reaches (the installed reporter, or a
// stand-in sink with a silent reporter installed), and only counts the rest: once its report is
// made, callers are told not to build theirs, and the count is logged under the first line.
TEST(ErrorReportTest, AScopeMakesItsFirstReportWhateverItReachesAndCountsTheRest) {
  for (bool standIn : {false, true}) {
    SCOPED_TRACE(standIn ? "a stand-in sink" : "the installed reporter");
    RecordingReporter reporter;
    reporter.silent = standIn;
    InstallErrorReporter(&reporter);
    std::vector<std::string> sunk;
    auto report = [&](const std::string& line1) {
      if (standIn) {
        ReportThroughScope(line1, [&] { sunk.push_back(line1); });
      } else {
        TestPlayError(true, line1);
      }
    };
    const int64_t built = BuiltReportCount();
    {
      SingleReportScope scope;
      EXPECT_FALSE(ReportIsOnlyCounted());
      report("first");
      EXPECT_TRUE(ReportIsOnlyCounted());
      report("second");
      CountHeldBackReport();
      EXPECT_EQ(scope.ReportCount(), 3);
    }
    EXPECT_FALSE(ReportIsOnlyCounted());
    EXPECT_EQ(BuiltReportCount() - built, 2) << "the counted one was not built";
    if (standIn) {
      EXPECT_EQ(sunk, (std::vector<std::string>{"first"}));
      EXPECT_TRUE(reporter.heldBack.empty()) << "a silent reporter logs nothing";
    } else {
      EXPECT_EQ(reporter.reports, (std::vector<std::string>{"+first||"}));
      EXPECT_EQ(reporter.heldBack, (std::vector<std::string>{"second x2"}));
    }
    // A report handed on through the gate is not gated again by TestPlayError.
    reporter.reports.clear();
    reporter.silent = false;
    {
      SingleReportScope scope;
      ReportThroughScope("through", [] { TestPlayError(false, "through"); });
      EXPECT_EQ(scope.ReportCount(), 1);
    }
    EXPECT_EQ(reporter.reports, (std::vector<std::string>{"-through||"}));
    InstallErrorReporter(nullptr);
  }
}

}  // namespace

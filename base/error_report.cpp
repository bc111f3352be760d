#include "base/error_report.h"

namespace {

class SilentReporter : public ErrorReporter {
 public:
  void Report(bool, const std::string&, const std::string&, const std::string&) override {}
  bool Silent() const override { return true; }
};

class NoEventRunning : public EventPositionSource {
 public:
  std::string PositionText() const override { return std::string(); }
};

SilentReporter& DefaultReporter() {
  static SilentReporter reporter;
  return reporter;
}

const NoEventRunning& DefaultPosition() {
  static const NoEventRunning source;
  return source;
}

ErrorReporter* installedReporter = nullptr;
const EventPositionSource* installedPosition = nullptr;

}  // namespace

void InstallErrorReporter(ErrorReporter* reporter) { installedReporter = reporter; }

ErrorReporter& TheErrorReporter() {
  return installedReporter ? *installedReporter : DefaultReporter();
}

void TestPlayError(bool writePendingSaves, const std::string& line1, const std::string& line2,
                   const std::string& line3) {
  TheErrorReporter().Report(writePendingSaves, line1, line2, line3);
}

bool ErrorReportsSilent() { return TheErrorReporter().Silent(); }

void InstallEventPositionSource(const EventPositionSource* source) { installedPosition = source; }

std::string RunningEventPosition() {
  return installedPosition ? installedPosition->PositionText() : DefaultPosition().PositionText();
}

#include "base/error_report.h"

#include <functional>
#include <map>
#include <utility>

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

// The kinds of report made in this frame, with how many of each were held back. Past this many
// kinds a frame's further new kinds are still made but no longer remembered, so that a frame of
// ever different reports cannot grow the table without end.
constexpr std::size_t kRememberedKindsPerFrame = 256;

struct HeldBack {
  std::string line1;
  int64_t count = 0;
};

bool inFrame = false;
std::map<std::string, HeldBack> frameKinds;

// The open single-report scopes: depth, the first report's first line once it was made, and
// what came after.
int singleReportDepth = 0;
bool singleReportMade = false;
std::string singleReportLine1;
int64_t singleReportCount = 0;
HeldBack singleHeldBack;
int64_t builtReports = 0;

std::string KindKey(const std::string& line1, const std::string& line2, const std::string& line3) {
  std::string key;
  key.reserve(line1.size() + line2.size() + line3.size() + 2);
  key.append(line1).push_back('\n');
  key.append(line2).push_back('\n');
  key.append(line3);
  return key;
}

}  // namespace

void InstallErrorReporter(ErrorReporter* reporter) { installedReporter = reporter; }

ErrorReporter& TheErrorReporter() {
  return installedReporter ? *installedReporter : DefaultReporter();
}

namespace {

// Reports being handed to their sink by ReportThroughScope: the scope's gate is behind them.
int gatesPassed = 0;

// The scope's gate: true when the report is held back and counted.
bool HeldBackByScope(const std::string& line1) {
  ++builtReports;
  if (singleReportDepth == 0) return false;
  ++singleReportCount;
  if (singleReportMade) {
    if (singleHeldBack.count++ == 0) singleHeldBack.line1 = line1;
    return true;
  }
  singleReportMade = true;
  singleReportLine1 = line1;
  return false;
}

}  // namespace

void TestPlayError(bool writePendingSaves, const std::string& line1, const std::string& line2,
                   const std::string& line3) {
  if (gatesPassed == 0 && HeldBackByScope(line1)) return;
  ErrorReporter& reporter = TheErrorReporter();
  if (reporter.Silent()) return;
  if (inFrame) {
    std::string key = KindKey(line1, line2, line3);
    auto found = frameKinds.find(key);
    if (found != frameKinds.end()) {
      if (found->second.count++ == 0) found->second.line1 = line1;
      return;
    }
    if (frameKinds.size() < kRememberedKindsPerFrame) frameKinds.emplace(std::move(key), HeldBack());
  }
  reporter.Report(writePendingSaves, line1, line2, line3);
}

void ReportThroughScope(const std::string& line1, const std::function<void()>& sink) {
  if (HeldBackByScope(line1)) return;
  ++gatesPassed;
  sink();
  --gatesPassed;
}

bool ReportIsOnlyCounted() { return singleReportDepth > 0 && singleReportMade; }

int64_t BuiltReportCount() { return builtReports; }

void CountHeldBackReport() {
  if (!ReportIsOnlyCounted()) return;
  ++singleReportCount;
  ++singleHeldBack.count;
}

void BeginErrorReportFrame() {
  frameKinds.clear();
  inFrame = true;
}

void EndErrorReportFrame() {
  inFrame = false;
  for (const auto& [key, held] : frameKinds) {
    if (held.count > 0) TheErrorReporter().LogHeldBack(held.line1, held.count);
  }
  frameKinds.clear();
}

SingleReportScope::SingleReportScope() {
  if (singleReportDepth++ == 0) {
    singleReportMade = false;
    singleReportLine1.clear();
    singleReportCount = 0;
    singleHeldBack = HeldBack();
  }
}

int64_t SingleReportScope::ReportCount() const { return singleReportCount; }

SingleReportScope::~SingleReportScope() {
  if (--singleReportDepth > 0) return;
  // Reports only counted leave no first line of their own: they are logged under the one made.
  if (singleHeldBack.count > 0 && !TheErrorReporter().Silent()) {
    TheErrorReporter().LogHeldBack(
        singleHeldBack.line1.empty() ? singleReportLine1 : singleHeldBack.line1,
        singleHeldBack.count);
  }
  singleHeldBack = HeldBack();
  singleReportLine1.clear();
}

bool ErrorReportsSilent() { return TheErrorReporter().Silent(); }

void InstallEventPositionSource(const EventPositionSource* source) { installedPosition = source; }

std::string RunningEventPosition() {
  return installedPosition ? installedPosition->PositionText() : DefaultPosition().PositionText();
}

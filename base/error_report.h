// The run-time error report: up to three lines of text, appended to the error log, shown to the
// player and waited on. Every subsystem reports through here; the application shell installs the
// reporter that logs, draws and waits, and the interpreter installs the source of the running
// event's position.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// What a report does once it is made. Installed once at start-up.
class ErrorReporter {
 public:
  virtual ~ErrorReporter() = default;
  // The report. writePendingSaves asks for the save files marked for writing to be written first.
  virtual void Report(bool writePendingSaves, const std::string& line1, const std::string& line2,
                      const std::string& line3) = 0;
  // True while reports are silent: a restart loading the data, before and after the game runs.
  virtual bool Silent() const = 0;
  // Writes to the log only (nothing shown, no wait) that the report whose first line is given
  // was made count more times and held back.
  virtual void LogHeldBack(const std::string& line1, int64_t count) {
    (void)line1;
    (void)count;
  }
};

// Installs the reporter; nullptr puts back the default, which is always silent and does nothing
// (tests and tools that install none).
void InstallErrorReporter(ErrorReporter* reporter);
ErrorReporter& TheErrorReporter();

// The report, through the installed reporter.
void TestPlayError(bool writePendingSaves, const std::string& line1, const std::string& line2 = "",
                   const std::string& line3 = "");
// True while the installed reporter is silent.
bool ErrorReportsSilent();

// What one frame may report: between these two calls, the first report of each kind (the same
// three lines) is made; the same report again is held back and counted, and the count is logged
// once when the frame ends. Outside a frame every report is made.
void BeginErrorReportFrame();
void EndErrorReportFrame();

// While one lives, only its first report is made; the ones after it are held back and their
// count logged when it ends. A command whose every step may fail the same way (a range of
// destinations) reports once through it. The reports of event commands and of the databases
// pass its gate before they reach their sink, whatever the sink is (the installed reporter, a
// silent one or a stand-in), so that the steps after the first failure cost a count each.
class SingleReportScope {
 public:
  SingleReportScope();
  ~SingleReportScope();
  SingleReportScope(const SingleReportScope&) = delete;
  SingleReportScope& operator=(const SingleReportScope&) = delete;
  // The reports asked for while it lives, made or held back.
  int64_t ReportCount() const;
};

// The gate of the single-report scope, for a report whose lines are built, before its sink (the
// installed reporter, a silent one or a stand-in): the report is held back and counted when a
// scope lives whose report was made, else handed to sink, through which TestPlayError does not
// gate it again. TestPlayError called on its own passes the same gate.
void ReportThroughScope(const std::string& line1, const std::function<void()>& sink);

// True when a report asked for now would only be counted: a single-report scope lives whose
// report was made. A caller whose report takes work to build (formatted lines, the event's
// position) counts it with CountHeldBackReport instead, as the report would have been.
bool ReportIsOnlyCounted();
void CountHeldBackReport();

// Reports whose lines were built and handed to the gate since the process started, made or held
// back; the ones only counted are not among them. What the reports of a piece of work cost.
int64_t BuiltReportCount();

// Where the running event stands, for the third line of reports.
class EventPositionSource {
 public:
  virtual ~EventPositionSource() = default;
  virtual std::string PositionText() const = 0;
};

// Installs the source; nullptr puts back the default of no event running (an empty text).
void InstallEventPositionSource(const EventPositionSource* source);
// The running event's position text.
std::string RunningEventPosition();

// The run-time error report: up to three lines of text, appended to the error log, shown to the
// player and waited on. Every subsystem reports through here; the application shell installs the
// reporter that logs, draws and waits, and the interpreter installs the source of the running
// event's position.
#pragma once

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

// The presents of the running game's error reports, told from the game's own: a report writes
// its lines into the error log before it shows them, so a present that follows a new entry of
// the log is a report's. A test's present hook confirms the report there (the confirm key held
// for that present, released at the next), so that the game goes on.
#pragma once

#include <filesystem>
#include <system_error>

#include "platform/headless/headless.h"
#include "shell/error_reporter.h"

namespace shelltest {

class ReportPresents {
 public:
  // Call once per present: true when it shows a report, which the player then confirms.
  bool ConfirmIfReport() {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(ErrorLogPath(), error);
    const bool report = !error && size != logSize_;
    if (!error) logSize_ = size;
    kit::headless::SetKey(kConfirmKey, report);
    return report;
  }

 private:
  static constexpr int kConfirmKey = 44;  // Z
  std::uintmax_t logSize_ = 0;
};

}  // namespace shelltest

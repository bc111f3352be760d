// Helpers of the text-code tests: a recorder of the error reports that code makes through
// TestPlayError, and a writer of texts in the older escape form (0x01, the older code, its
// parameter bytes, no length byte) in a code page, as older save files hold them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/error_report.h"

namespace testsupport {

// Installs itself as the error reporter while it lives and puts the default back after. Each
// report is kept as its three lines.
class ReportRecorder : public ErrorReporter {
 public:
  struct Entry {
    bool writePendingSaves;
    std::string line1, line2, line3;
  };
  ReportRecorder();
  ~ReportRecorder() override;
  ReportRecorder(const ReportRecorder&) = delete;
  ReportRecorder& operator=(const ReportRecorder&) = delete;

  void Report(bool writePendingSaves, const std::string& line1, const std::string& line2,
              const std::string& line3) override;
  bool Silent() const override { return silent; }

  std::vector<Entry> reports;
  // While set, reports are silent (they are not recorded either).
  bool silent = false;
};

// Builds a text of the older escape form; plain text is converted to the locale's code page.
class LegacyTextWriter {
 public:
  explicit LegacyTextWriter(std::string locale) : locale_(std::move(locale)) {}
  LegacyTextWriter& Text(const std::string& utf8);
  LegacyTextWriter& Escape(uint8_t olderCode, std::initializer_list<uint8_t> parameters = {});
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string locale_;
  std::string bytes_;
};

}  // namespace testsupport

/*
 * Records error reports in a list, and builds byte strings from converted text and escape codes in
 * the order of the calls.
 */
#include "tests/support/text_code_support.h"

#include "base/text_conversions.h"

namespace testsupport {

ReportRecorder::ReportRecorder() { InstallErrorReporter(this); }

// This does not bring back a recorder installed earlier, so two recorders should not overlap.
ReportRecorder::~ReportRecorder() { InstallErrorReporter(nullptr); }

void ReportRecorder::Report(bool writePendingSaves, const std::string& line1,
                            const std::string& line2, const std::string& line3) {
  if (silent) return;
  reports.push_back({writePendingSaves, line1, line2, line3});
}

LegacyTextWriter& LegacyTextWriter::Text(const std::string& utf8) {
  bytes_ += Utf8ToLocale(locale_, utf8);
  return *this;
}

// Escape(0x05, {2}) appends the bytes 01 05 02.
LegacyTextWriter& LegacyTextWriter::Escape(uint8_t olderCode,
                                           std::initializer_list<uint8_t> parameters) {
  bytes_.push_back(0x01);
  bytes_.push_back(static_cast<char>(olderCode));
  for (uint8_t parameter : parameters) bytes_.push_back(static_cast<char>(parameter));
  return *this;
}

}  // namespace testsupport

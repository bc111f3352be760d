// Writes common-event records, "CommonEvent.dat" (with its data-file header, plain, scrambled or
// extended) and ".common" files (a magic and the records, no header).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/common_event.h"
#include "tests/support/byte_writer.h"

namespace testsupport {

// Where a record stops: each later section is written only when the record goes on to it.
enum class CommonEventSections {
  ByteList,       // ends with 0x8E after the byte list (and its text)
  Arguments,      // ends with 0x8F after the argument settings
  TextTable,      // ends with 0x90 after the table of 100 texts
  LaterText,      // ends with 0x91 after the first later text
  Full            // every section, ending with 0x92
};

// One record (the lead byte, the fields and the sections up to the given end). The command list
// is written as the record holds it: give it a finished list.
void WriteCommonEventRecord(ByteWriter& writer, const CommonEvent& event,
                            CommonEventSections sections = CommonEventSections::Full);

struct CommonEventFileOptions {
  bool utf8 = true;
  int characterSet = 1;  // the legacy code page's entry when not UTF-8
  DataFileProtection protection;
  uint8_t versionByte = 0x90;
  uint8_t closingByte = 0x90;
  CommonEventSections sections = CommonEventSections::Full;
};

std::vector<uint8_t> WriteCommonEventDat(const std::vector<CommonEvent>& events,
                                         const CommonEventFileOptions& options = {});
// A ".common" file; its magic tells UTF-8 or the legacy code page.
std::vector<uint8_t> WriteCommonFile(const std::vector<CommonEvent>& events,
                                     const CommonEventFileOptions& options = {});

// A common event with a name, a condition and a finished command list.
CommonEvent MakeCommonEvent(const std::string& name, std::vector<EventCommand> commands,
                            uint8_t conditionByte = 0x20);
// The same, starting (by the condition byte's start kind) while the variable holds the value.
CommonEvent MakeCommonEventWhile(const std::string& name, std::vector<EventCommand> commands,
                                 uint8_t conditionByte, int32_t variable, int32_t value);
// Queued at the start of a game (start kind 1) while the variable equals the value.
CommonEvent MakeQueuedCommonEvent(const std::string& name, std::vector<EventCommand> commands,
                                  int32_t conditionVariable, int32_t conditionValue);

}  // namespace testsupport

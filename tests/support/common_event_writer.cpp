/*
 * Serialises common events into a ByteWriter strictly front to back, so the order of the calls is
 * the file format. Both file writers hand their events to WriteRecords, which puts a count before
 * the records; they differ in what surrounds that block, a header, version byte and closing byte
 * for one, a magic number for the other. The Make functions only build events in memory, for the
 * writers to take later.
 */
#include "tests/support/common_event_writer.h"

#include "tests/support/command_list_builder.h"

namespace testsupport {

namespace {

// The count goes first, so an empty list still leaves a 0 in the file.
void WriteStrings(ByteWriter& writer, const std::vector<std::string>& texts) {
  writer.Int32(static_cast<int32_t>(texts.size()));
  for (const auto& text : texts) writer.String(text);
}

void WriteInts(ByteWriter& writer, const std::vector<int32_t>& values) {
  writer.Int32(static_cast<int32_t>(values.size()));
  for (int32_t value : values) writer.Int32(value);
}

void WriteRecords(ByteWriter& writer, const std::vector<CommonEvent>& events,
                  CommonEventSections sections) {
  writer.Int32(static_cast<int32_t>(events.size()));
  for (const auto& event : events) WriteCommonEventRecord(writer, event, sections);
}

}  // namespace

void WriteCommonEventRecord(ByteWriter& writer, const CommonEvent& event,
                            CommonEventSections sections) {
  writer.Byte(1);
  writer.Int32(event.Number);
  writer.Byte(event.ConditionByte);
  writer.Int32(event.ConditionVariable);
  writer.Int32(event.ConditionValue);
  writer.Byte(event.SettingBytes[0]);
  writer.Byte(event.SettingBytes[1]);
  writer.String(event.Name);
  writer.Int32(static_cast<int32_t>(event.Commands.size()));
  // WriteCommands puts out no count of its own, which is why the line above has to.
  WriteCommands(writer, event.Commands);
  writer.Int32(static_cast<int32_t>(event.ByteList.size()));
  writer.Bytes(event.ByteList.data(), event.ByteList.size());
  // The text exists in the file only beside a non-empty list; a ByteListText set with an empty
  // ByteList is dropped.
  if (!event.ByteList.empty()) writer.String(event.ByteListText);
  // A mark byte after each section tells whether the record ends or goes on, and its meaning
  // depends on the position: 0x90 means "go on" here and after the arguments, but "end" after the
  // text table. A Full record carries 0x90, 0x90, 0x91, 0x92, 0x92; one that stops at TextTable
  // carries 0x90 three times.
  if (sections == CommonEventSections::ByteList) {
    writer.Byte(0x8E);
    return;
  }
  writer.Byte(0x90);
  WriteStrings(writer, event.ArgumentTexts);
  writer.Int32(static_cast<int32_t>(event.ArgumentBytes.size()));
  writer.Bytes(event.ArgumentBytes.data(), event.ArgumentBytes.size());
  // An outer count, then lists with their own counts: lists of 2 and 0 texts give 2, 2, text,
  // text, 0.
  writer.Int32(static_cast<int32_t>(event.ArgumentTextLists.size()));
  for (const auto& list : event.ArgumentTextLists) WriteStrings(writer, list);
  writer.Int32(static_cast<int32_t>(event.ArgumentIntLists.size()));
  for (const auto& list : event.ArgumentIntLists) WriteInts(writer, list);
  WriteInts(writer, event.ArgumentInts);
  if (sections == CommonEventSections::Arguments) {
    writer.Byte(0x8F);
    return;
  }
  writer.Byte(0x90);
  writer.Int32(event.TableInt);
  // The table has no count in the file, so exactly kTextTableSize texts must go out: a shorter
  // table is padded with empty texts and entries past the size are left out.
  for (int i = 0; i < CommonEvent::kTextTableSize; ++i) {
    writer.String(static_cast<std::size_t>(i) < event.TextTable.size()
                      ? event.TextTable[static_cast<std::size_t>(i)]
                      : std::string());
  }
  if (sections == CommonEventSections::TextTable) {
    writer.Byte(0x90);
    return;
  }
  writer.Byte(0x91);
  writer.String(event.LaterText);
  if (sections == CommonEventSections::LaterText) {
    writer.Byte(0x91);
    return;
  }
  writer.Byte(0x92);
  writer.String(event.FinalText);
  writer.Int32(event.ReturnSlot);
  writer.Byte(0x92);
}

std::vector<uint8_t> WriteCommonEventDat(const std::vector<CommonEvent>& events,
                                         const CommonEventFileOptions& options) {
  ByteWriter writer(options.utf8 ? -1 : options.characterSet);
  BeginDataFile(writer, options.protection);
  writer.Byte(options.versionByte);
  WriteRecords(writer, events, options.sections);
  writer.Byte(options.closingByte);
  // Must follow the closing byte, because it is handed the whole buffer, which is then returned.
  FinishDataFile(writer.Data(), kDataFileHeaderRoles, 'C', options.utf8, options.protection);
  return writer.Data();
}

// Uses only utf8, characterSet and sections of the options; protection and the version and closing
// bytes have no place in this form.
std::vector<uint8_t> WriteCommonFile(const std::vector<CommonEvent>& events,
                                     const CommonEventFileOptions& options) {
  ByteWriter writer(options.utf8 ? -1 : options.characterSet);
  writer.Int32(options.utf8 ? kCommonFileMagicUtf8 : kCommonFileMagicLegacy);
  WriteRecords(writer, events, options.sections);
  return writer.Data();
}

CommonEvent MakeCommonEvent(const std::string& name, std::vector<EventCommand> commands,
                            uint8_t conditionByte) {
  // Fields not set here, Number among them, keep the defaults of CommonEvent.
  CommonEvent event;
  event.Name = name;
  event.Commands = std::move(commands);
  event.ConditionByte = conditionByte;
  return event;
}

CommonEvent MakeCommonEventWhile(const std::string& name, std::vector<EventCommand> commands,
                                 uint8_t conditionByte, int32_t variable, int32_t value) {
  CommonEvent event = MakeCommonEvent(name, std::move(commands), conditionByte);
  event.ConditionVariable = variable;
  event.ConditionValue = value;
  return event;
}

CommonEvent MakeQueuedCommonEvent(const std::string& name, std::vector<EventCommand> commands,
                                  int32_t conditionVariable, int32_t conditionValue) {
  // 0x21 is MakeCommonEvent's default 0x20 with start kind 1 added.
  return MakeCommonEventWhile(name, std::move(commands), 0x21, conditionVariable, conditionValue);
}

}  // namespace testsupport

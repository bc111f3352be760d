/*
 * Fills the global table of common events, either from the game's own data file or by placing the
 * records of a ".common" file from a chosen slot on. Both loaders put the file in the shared
 * TheLoadBuffer, check its opening bytes and record count, size the table, and then call
 * ReadCommonEvent for one record after another, each read going on from where the buffer stands.
 * Records carry no length of their own, so after a refused one the place of the next is unknown.
 * Neither loader touches the two name maps; RebuildCommonEventIndexByName has to run afterwards
 * for names to match the table.
 */
#include "data/common_event.h"

#include <algorithm>

#include "base/game_folders.h"
#include "base/load_buffer.h"
#include "base/utilities.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/data_file_header.h"
#include "data/map_data.h"
#include "platform/heap.h"
#include "platform/os.h"

CommonEventList CommonEvents;
std::map<std::string, int32_t> CommonEventIndexByName;
std::map<std::string, int32_t> CommonFileIndexByName;

void RebuildCommonEventIndexByName() {
  CommonEventIndexByName.clear();
  for (int32_t index = 0; index < CommonEvents.Count(); ++index) {
    const std::string& name = CommonEvents[static_cast<std::size_t>(index)].Name;
    if (!name.empty()) CommonEventIndexByName[name] = index;
  }
}

namespace {

// String buffers of a record: most strings, the table of 100 texts, the two later texts.
constexpr int32_t kRecordStringBuffer = 512;
constexpr int32_t kTableStringBuffer = 256;
constexpr int32_t kLongStringBuffer = 2048;
// The smallest record that ends (through the short section byte): used to test record counts
// against the bytes that remain before the table grows.
constexpr int64_t kMinRecordBytes = 29;
// About what the read commands take in memory per byte of the file (each command's argument
// lists and strings).
constexpr uint64_t kHeapBytesPerFileByte = 7;

constexpr uint8_t kFileVersions[] = {0x8F, 0x90, 0xC9};
constexpr uint8_t kClosingBytes[] = {0x8F, 0x90};

const char* const kMissingMessage = "コモンイベントデータの読み込みに失敗しました";
const char* const kBrokenMessage = "コモンイベントファイル \"%s\"が破損しています。";
const char* const kSectionMessage =
    "コモンイベントファイルの読み込みに失敗しました。\r\nデータのバージョンが違う可能性があります、"
    "最新ツールでロードしてください。";

void ShowSectionMessage() {
  kit::os::MessageBox(GetLocalizedText(kSectionMessage), GetLocalizedText("読み込み失敗"),
                      kit::os::kBoxOk);
}

void ShowBrokenMessage(const std::string& path) {
  kit::os::MessageBox(FormatText(GetLocalizedText(kBrokenMessage), path.c_str()), "Error",
                      kit::os::kBoxOk);
}

int32_t ReadCount() {
  int32_t count = TheLoadBuffer.ReadInt32();
  // A negative count is stopped here because it would become a huge size once cast to size_t.
  if (count < 0) throw DataReadError{};
  return count;
}

template <typename T>
void GrowTo(std::vector<T>& list, int32_t count) {
  if (static_cast<int32_t>(list.size()) < count) list.resize(static_cast<std::size_t>(count));
}

void ReadStrings(std::vector<std::string>& list, int32_t bufferSize) {
  int32_t count = ReadCount();
  // A string takes at least four bytes, so a count of 1000000 with 2000 bytes left fails here,
  // before the list is grown for it.
  TheLoadBuffer.Require(static_cast<int64_t>(count) * 4);
  GrowTo(list, count);
  for (int32_t i = 0; i < count; ++i) {
    list[static_cast<std::size_t>(i)] = TheLoadBuffer.ReadString(bufferSize);
  }
}

void ReadInts(std::vector<int32_t>& list) {
  int32_t count = ReadCount();
  TheLoadBuffer.Require(static_cast<int64_t>(count) * 4);
  GrowTo(list, count);
  for (int32_t i = 0; i < count; ++i) list[static_cast<std::size_t>(i)] = TheLoadBuffer.ReadInt32();
}

void ReadByteList(std::vector<uint8_t>& list) {
  int32_t count = ReadCount();
  TheLoadBuffer.Require(count);
  GrowTo(list, count);
  TheLoadBuffer.ReadBytes(list.data(), count);
}

void ReadArgumentSettings(CommonEvent& event) {
  ReadStrings(event.ArgumentTexts, kRecordStringBuffer);
  ReadByteList(event.ArgumentBytes);
  int32_t textLists = ReadCount();
  TheLoadBuffer.Require(static_cast<int64_t>(textLists) * 4);
  GrowTo(event.ArgumentTextLists, textLists);
  for (int32_t i = 0; i < textLists; ++i) {
    ReadStrings(event.ArgumentTextLists[static_cast<std::size_t>(i)], kRecordStringBuffer);
  }
  int32_t intLists = ReadCount();
  TheLoadBuffer.Require(static_cast<int64_t>(intLists) * 4);
  GrowTo(event.ArgumentIntLists, intLists);
  for (int32_t i = 0; i < intLists; ++i) {
    ReadInts(event.ArgumentIntLists[static_cast<std::size_t>(i)]);
  }
  ReadInts(event.ArgumentInts);
}

// What a section byte of a record asks for.
enum class Section { Refuse, End, GoOn, Unknown };

// The caller passes the two values because they move up by one at each step: 0x90 means go on
// after the argument settings but end after the text table. Zero refuses the record at each step.
Section ClassifySection(uint8_t value, uint8_t endValue, uint8_t goOnValue) {
  if (value == 0) return Section::Refuse;
  if (value == endValue) return Section::End;
  if (value == goOnValue) return Section::GoOn;
  return Section::Unknown;
}

// The record body; false when refused. Throws DataReadError when it does not fit.
bool ReadRecord(CommonEvent& event) {
  LoadBuffer& buffer = TheLoadBuffer;
  event.ResetArgumentSettings();
  if (buffer.ReadByte() == 0) return false;
  // A record read again (a data update) starts from the defaults, so that one that now ends
  // early keeps nothing of the previous read; its command list keeps its place.
  std::vector<EventCommand> commands = std::move(event.Commands);
  event = CommonEvent();
  event.Commands = std::move(commands);
  event.Number = buffer.ReadInt32();
  event.ConditionByte = buffer.ReadByte();
  event.ConditionVariable = buffer.ReadInt32();
  event.ConditionValue = buffer.ReadInt32();
  event.SettingBytes[0] = buffer.ReadByte();
  event.SettingBytes[1] = buffer.ReadByte();
  event.Name = buffer.ReadString(kRecordStringBuffer);
  ReadCommandList(event.Commands, ReadCount());
  int32_t byteCount = ReadCount();
  buffer.Require(byteCount);
  GrowTo(event.ByteList, byteCount);
  buffer.ReadBytes(event.ByteList.data(), byteCount);
  // Tests the count from the file, not the list's size: the default list already holds one byte,
  // and reading a text that is not there would put all later reads out of step.
  if (byteCount >= 1) event.ByteListText = buffer.ReadString(kRecordStringBuffer);

  uint8_t section = buffer.ReadByte();
  if (section == 0) return false;
  if (section == 0x8E) return true;
  // An unexpected byte here is reported, but the argument settings are still read. At the later
  // steps such a byte ends the record, which then counts as read.
  if (section != 0x8F && section != 0x90) ShowSectionMessage();
  ReadArgumentSettings(event);

  switch (ClassifySection(buffer.ReadByte(), 0x8F, 0x90)) {
    case Section::Refuse: return false;
    case Section::End: return true;
    case Section::Unknown: ShowSectionMessage(); return true;
    case Section::GoOn: break;
  }
  event.TableInt = buffer.ReadInt32();
  // The file gives no count for this table: all 100 texts are expected, so at least 400 bytes must
  // be left.
  buffer.Require(int64_t{CommonEvent::kTextTableSize} * 4);
  for (auto& text : event.TextTable) text = buffer.ReadString(kTableStringBuffer);

  switch (ClassifySection(buffer.ReadByte(), 0x90, 0x91)) {
    case Section::Refuse: return false;
    case Section::End: return true;
    case Section::Unknown: ShowSectionMessage(); return true;
    case Section::GoOn: break;
  }
  event.LaterText = buffer.ReadString(kLongStringBuffer);

  switch (ClassifySection(buffer.ReadByte(), 0x91, 0x92)) {
    case Section::Refuse: return false;
    case Section::End: return true;
    case Section::Unknown: ShowSectionMessage(); return true;
    case Section::GoOn: break;
  }
  event.FinalText = buffer.ReadString(kLongStringBuffer);
  event.ReturnSlot = buffer.ReadInt32();
  if (buffer.ReadByte() != 0x92) ShowSectionMessage();
  return true;
}

template <std::size_t N>
bool IsOneOf(uint8_t value, const uint8_t (&values)[N]) {
  for (uint8_t candidate : values) {
    if (candidate == value) return true;
  }
  return false;
}

int32_t RemapCommonSelfVariable(int32_t number, int32_t commonEventNumber) {
  if (number >= 1600000 && number <= 1699999) {
    // Only the last two digits of the number count, and the event's own number selects the block
    // of 100: 1600007 in event 12 becomes 15000000 + 1200 + 7 = 15001207.
    return 15000000 + 100 * commonEventNumber + number % 100;
  }
  return number;
}

}  // namespace

CommonEvent::CommonEvent() : Commands(1), TextTable(kTextTableSize) { ResetArgumentSettings(); }

void CommonEvent::ResetArgumentSettings() {
  ArgumentTexts.assign(kArgumentTextCount, std::string());
  ArgumentBytes.assign(kArgumentByteCount, 0);
  ArgumentTextLists.assign(kArgumentTextListCount, std::vector<std::string>());
  ArgumentIntLists.assign(kArgumentIntListCount, std::vector<int32_t>());
  ArgumentInts.assign(kArgumentIntCount, 0);
}

bool CommonEvent::TestCondition() const {
  int32_t variable = RemapCommonSelfVariable(ConditionVariable, Number);
  // While no reader is installed, a number from 0 to 999999 is taken as the value itself, and any
  // other number gives 0.
  int32_t value = ConditionVariableReader ? ConditionVariableReader(variable)
                                          : (variable >= 0 && variable < 1000000 ? variable : 0);
  return CompareConditionValues(ConditionByte >> 4, value, ConditionValue);
}

CommonEventList::CommonEventList() { EnsureOneEntry(); }

void CommonEventList::Resize(int32_t n) {
  if (n < 0) n = 0;
  // Resizing may move the records, so references and pointers to entries taken before the call
  // must not be used after it.
  Events.resize(static_cast<std::size_t>(n));
  EnsureOneEntry();
  // OwnCount only follows the table down: with 50 own entries, Resize(20) makes it 20, while
  // Resize(80) leaves it at 50.
  OwnCount = std::min(OwnCount, Count());
  for (std::size_t i = 0; i < Events.size(); ++i) Events[i].Number = static_cast<int32_t>(i);
}

void CommonEventList::EnsureOneEntry() {
  if (Events.empty()) {
    Events.emplace_back();
    Events[0].Number = 0;
  }
}

bool ReadCommonEvent(CommonEvent& event) {
  try {
    return ReadRecord(event);
  } catch (const DataReadError&) {
    return false;
  }
}

bool LoadCommonEventFile(const std::string& fileName) {
  LoadBufferRelease release;
  LoadBuffer& buffer = TheLoadBuffer;
  std::string path = DataPrefix + fileName;
  if (!buffer.LoadFileWhole(path)) {
    kit::os::MessageBox(GetLocalizedText(kMissingMessage), GetLocalizedText("読み込みエラー"),
                        kit::os::kBoxOk);
    return false;
  }
  kit::PrepareHeap(kHeapBytesPerFileByte * static_cast<uint64_t>(buffer.Size()));
  try {
    DataFileHeader header = ReadDataFileHeader('C', kDataFileHeaderRoles, path);
    // A refusal says why: the start-up ends the game on it.
    if (!IsOneOf(buffer.ReadByte(), kFileVersions)) {
      ShowSectionMessage();
      return false;
    }
    int32_t count = ReadCount();
    // The smallest record is the opening byte, Number, the condition's byte, variable and value,
    // two setting bytes, an empty name's length, two zero counts and the section byte: 1 + 4 + 1 +
    // 4 + 4 + 2 + 4 + 8 + 1 = 29. A count of 1000 thus needs 29000 bytes left; the product is
    // 64-bit and cannot overflow.
    buffer.Require(count * kMinRecordBytes);
    CommonEvents.Resize(count);
    // Taken from the table and not from count: a file with no records still leaves one default
    // entry, and OwnCount is then 1.
    CommonEvents.OwnCount = CommonEvents.Count();
    for (int32_t i = 0; i < count; ++i) {
      CommonEvent& event = CommonEvents[static_cast<std::size_t>(i)];
      bool read = ReadCommonEvent(event);
      // The index wins over the number stored in the file, also for a refused record.
      // TestCondition relies on it to find the event's own variables.
      event.Number = i;
      if (!read) {
        ShowBrokenMessage(path);
        return false;
      }
    }
    if (!IsOneOf(buffer.ReadByte(), kClosingBytes)) {
      ShowBrokenMessage(path);
      return false;
    }
    if (!CheckDataFileBody(header, fileName)) return false;
  } catch (const DataReadError&) {
    ShowBrokenMessage(path);
    return false;
  }
  return true;
}

int32_t LoadCommonFile(const std::string& path, int32_t firstSlot) {
  int32_t taken = firstSlot;
  return LoadCommonFile(
      path, [firstSlot](int32_t) { return firstSlot; }, taken);
}

int32_t LoadCommonFile(const std::string& path, const std::function<int32_t(int32_t)>& firstSlotFor,
                       int32_t& firstSlot) {
  // The records of a ".common" file run as event scripts: only files inside the game's folders.
  if (!IsSafeRelativePath(path, 0)) return -1;
  LoadBufferRelease release;
  LoadBuffer& buffer = TheLoadBuffer;
  if (!buffer.LoadFileWhole(path)) return -1;
  try {
    int32_t magic = buffer.ReadInt32();
    if (magic != kCommonFileMagicLegacy && magic != kCommonFileMagicUtf8) return -1;
    // Set before the first record is read, since it tells how the strings that follow are encoded.
    StringsAreUtf8 = magic == kCommonFileMagicUtf8;
    int32_t count = ReadCount();
    buffer.Require(count * kMinRecordBytes);
    // Called while the table still has its old size. When the file is turned down before this
    // point, the caller's firstSlot is left as it was.
    firstSlot = firstSlotFor(count);
    if (firstSlot < 0) return -1;
    int64_t needed = static_cast<int64_t>(firstSlot) + count;
    if (needed > INT32_MAX) return -1;
    // The table only grows here, so entries past the last record read are kept. A first slot
    // beyond the end leaves default records in between.
    if (needed > CommonEvents.Count()) CommonEvents.Resize(static_cast<int32_t>(needed));
    for (int32_t i = 0; i < count; ++i) {
      CommonEvent& event = CommonEvents[static_cast<std::size_t>(firstSlot + i)];
      bool read = ReadCommonEvent(event);
      event.Number = firstSlot + i;
      // The bytes after a refused record cannot be read in step: the rest keep their defaults.
      if (!read) break;
    }
    // Counts each slot the file claims, including those from a refused record on.
    return count;
  } catch (const DataReadError&) {
    return -1;
  }
}

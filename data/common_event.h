// Common events: the game's shared scripts, numbered command lists kept in one global table,
// read from "BasicData/CommonEvent.dat" and, for the call-by-name command, from ".common" files.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/event_command.h"

// The magic of ".common" files: strings in the legacy code page, or UTF-8.
inline constexpr int32_t kCommonFileMagicLegacy = 0x030C386C;
inline constexpr int32_t kCommonFileMagicUtf8 = 0x030C386D;

struct CommonEvent {
  static constexpr int kArgumentTextCount = 11;
  static constexpr int kArgumentByteCount = 10;
  static constexpr int kArgumentTextListCount = 10;
  static constexpr int kArgumentIntListCount = 10;
  static constexpr int kArgumentIntCount = 5;
  static constexpr int kTextTableSize = 100;

  CommonEvent();

  int32_t Number = 0;  // always the record's index in its table
  std::string Name;
  // Low four bits: the start kind (1 queued at game start, 2 parallel while the condition holds,
  // 3 parallel always, others only by calls); high four bits: the comparison.
  uint8_t ConditionByte = 0x20;
  int32_t ConditionVariable = 2000000;
  int32_t ConditionValue = 0;
  std::array<uint8_t, 2> SettingBytes{0, 0};
  std::vector<EventCommand> Commands;
  std::vector<uint8_t> ByteList{0};
  std::string ByteListText;  // read only when the byte list is not empty
  std::vector<std::string> ArgumentTexts;
  std::vector<uint8_t> ArgumentBytes;
  std::vector<std::vector<std::string>> ArgumentTextLists;
  std::vector<std::vector<int32_t>> ArgumentIntLists;
  std::vector<int32_t> ArgumentInts;
  std::vector<std::string> TextTable;  // exactly kTextTableSize texts
  int32_t TableInt = 0;
  std::string LaterText;
  // The self variable (0 to 99) that holds the return value; -1 for none.
  int32_t ReturnSlot = -1;
  std::string FinalText;

  int StartKind() const { return ConditionByte & 0x0F; }
  // The argument lists at their default sizes (before a record is read).
  void ResetArgumentSettings();
  // The condition holds (variables read through the variable store).
  bool TestCondition() const;
};

class CommonEventList {
 public:
  CommonEventList();
  // Appends default records or cuts to n (at least one entry stays), then numbers every entry.
  void Resize(int32_t n);
  void EnsureOneEntry();
  int32_t Count() const { return static_cast<int32_t>(Events.size()); }
  CommonEvent& operator[](std::size_t index) { return Events[index]; }
  const CommonEvent& operator[](std::size_t index) const { return Events[index]; }

  std::vector<CommonEvent> Events;
  // The entries "CommonEvent.dat" gave, the table's own; the records of ".common" files come
  // after them.
  int32_t OwnCount = 1;
};

// The global table.
extern CommonEventList CommonEvents;
// Common events by name (a later event of a name replaces an earlier one), and the ".common"
// files already read by path, each to its first slot; emptied and rebuilt at every restart.
extern std::map<std::string, int32_t> CommonEventIndexByName;
extern std::map<std::string, int32_t> CommonFileIndexByName;
// Empties CommonEventIndexByName and fills it from CommonEvents.
void RebuildCommonEventIndexByName();

// Reads DataPrefix + fileName into CommonEvents; false (after its report) when missing or broken.
bool LoadCommonEventFile(const std::string& fileName);
// Reads a ".common" file into CommonEvents from slot firstSlot on; the number of records, or -1
// when the path is refused, the file is missing or its magic is unknown.
int32_t LoadCommonFile(const std::string& path, int32_t firstSlot);
// The same from the slot firstSlotFor gives for the file's record count (a negative one refuses
// the file), which firstSlot receives.
int32_t LoadCommonFile(const std::string& path, const std::function<int32_t(int32_t)>& firstSlotFor,
                       int32_t& firstSlot);
// Reads one record from the load buffer; false when it was refused or did not fit.
bool ReadCommonEvent(CommonEvent& event);

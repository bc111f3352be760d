/*
 * Reads a map file into a MapData and tests the conditions of event pages. LoadMapFile loads the
 * file into TheLoadBuffer, descrambles it when the magic is not readable, and then lets the
 * header, layers, events and pages each read their own part from the shared position, so the order
 * of the reads is the file format. Counts are tested against the remaining bytes before memory is
 * reserved, and a failed test throws DataReadError, which LoadMapFile turns into a message box and
 * false. TestConditions works later, through ConditionVariableReader.
 */
#include "data/map_data.h"

#include <algorithm>
#include <cstring>

#include "base/game_folders.h"
#include "base/load_buffer.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/data_file_header.h"
#include "platform/file.h"
#include "platform/os.h"

namespace {

// Header, event-name and graphic-name strings are held in a buffer of this size while read.
constexpr int32_t kMapStringBuffer = 512;
// Stands where the first chip would be when the file stores no layers.
constexpr int32_t kNoStoredLayers = -1;
// Offsets in the map file's 20-byte header.
constexpr int kMagicOffset = 10;
constexpr int kUtf8MarkerOffset = 16;
constexpr int kCheckByteOffset = 2;
constexpr int kKeyOffsets[3] = {0, 3, 9};
// Smallest stored sizes, to test counts against the bytes that remain before allocating.
constexpr int64_t kMinEventBytes = 30;
constexpr int64_t kMinPageBytes = 69;
// A map that stores no layers still gets width x height chips: its size is bounded by this many
// cells instead of by the file's bytes.
constexpr int64_t kMaxUnstoredMapCells = int64_t{1} << 22;
// Each layer holds a list per column whatever the height, so each side is bounded on its own as
// well (and with it width x height x 12 stays far from overflowing).
constexpr int64_t kMaxMapSide = int64_t{1} << 16;

const char* const kNoFileNameMessage =
    "マップファイル名が設定されていないマップに移動しようとしました。";
const char* const kMissingMessage = "マップファイル %s がありません";
const char* const kBrokenMessage =
    "エラー：マップデータ %s が破損しているか、\r\nマップファイル形式ではありません。";

// Refusing negative counts here keeps the later casts to size_t from turning them into huge sizes.
int32_t ReadCount() {
  int32_t count = TheLoadBuffer.ReadInt32();
  if (count < 0) throw DataReadError{};
  return count;
}

// Reads int32 n and n bytes into list, growing it to n when shorter.
void ReadGrowingByteList(std::vector<uint8_t>& list) {
  // The list never shrinks: with the default three bytes and a count of 1, only the first byte is
  // replaced.
  int32_t count = ReadCount();
  TheLoadBuffer.Require(count);
  if (static_cast<int32_t>(list.size()) < count) list.resize(static_cast<std::size_t>(count));
  TheLoadBuffer.ReadBytes(list.data(), count);
}

void ReportBroken(const std::string& fileName) {
  kit::os::MessageBox(FormatText(GetLocalizedText(kBrokenMessage), fileName.c_str()),
                      GetLocalizedText("マップ移動エラー"), kit::os::kBoxOk);
}

// Turns a self variable's number into the one belonging to this event, keeping the last digit. For
// event 12 and low 1000000, 1000003 becomes 1000000 + 120 + 3 = 1000123; with low 1100000 the same
// number stays as it is. 9190005 becomes 9100125.
int32_t RemapSelfVariable(int32_t number, int32_t low, int32_t eventId) {
  if (number >= low && number <= 1199999) number = 1000000 + 10 * eventId + number % 10;
  if (number >= 9190000 && number <= 9199999) number = 9100000 + 10 * eventId + number % 10;
  return number;
}

}  // namespace

std::function<int32_t(int32_t)> ConditionVariableReader;

bool CompareConditionValues(int kind, int32_t value, int32_t operand) {
  switch (kind) {
    case 0: return value > operand;
    case 1: return value >= operand;
    case 2: return value == operand;
    case 3: return value <= operand;
    case 4: return value < operand;
    case 5: return value != operand;
    // Every bit set in operand must be set in value: 13 with 5 holds (13 & 5 = 5), 13 with 2 does
    // not.
    case 6: return (value & operand) == operand;
    default: return false;
  }
}

namespace {
int32_t ReadConditionVariable(int32_t number) {
  if (ConditionVariableReader) return ConditionVariableReader(number);
  // Without the variable store only literals have a value.
  return number >= 0 && number < 1000000 ? number : 0;
}
}  // namespace

MapHeader::MapHeader() : Text(GetLocalizedText("なし")) {}

void MapHeader::Read() {
  LoadBuffer& buffer = TheLoadBuffer;
  Text = buffer.ReadString(kMapStringBuffer);
  TilesetNumber = buffer.ReadInt32();
  Width = ReadCount();
  Height = ReadCount();
  EventCount = ReadCount();
}

void EventPageConditions::Read() {
  LoadBuffer& buffer = TheLoadBuffer;
  // 1 trigger byte, 4 condition bytes, 4 x 4 bytes of numbers and 4 x 4 of values make 37. Testing
  // them together means a short file throws before any field changes.
  buffer.Require(37);
  TriggerKind = buffer.ReadByte();
  for (auto& condition : ConditionBytes) condition = buffer.ReadByte();
  for (auto& number : VariableNumbers) number = buffer.ReadInt32();
  for (auto& value : Values) value = buffer.ReadInt32();
}

EventPage::EventPage() : Commands(1) {}

void EventPage::ReadHead() {
  LoadBuffer& buffer = TheLoadBuffer;
  GraphicNumber = buffer.ReadInt32();
  GraphicName = buffer.ReadString(kMapStringBuffer);
  InitialFacing = buffer.ReadByte();
  InitialPattern = buffer.ReadByte();
  Opacity = buffer.ReadByte();
  BlendType = buffer.ReadByte();
}

void EventPage::Read() {
  LoadBuffer& buffer = TheLoadBuffer;
  buffer.SkipBytes(1);
  ReadHead();
  Conditions.Read();
  // A route that cannot be read is reported like a file that ends too early.
  if (!Route.Read(0)) throw DataReadError{};
  CommandCount = ReadCount();
  ReadCommandList(Commands, CommandCount);
  ReadGrowingByteList(ByteList);
  buffer.SkipBytes(1);
}

bool EventPage::TestConditions(int32_t eventId) const {
  for (int k = 0; k < 4; ++k) {
    uint8_t condition = Conditions.ConditionBytes[k];
    if ((condition & 1) == 0) return true;
    int32_t value =
        ReadConditionVariable(RemapSelfVariable(Conditions.VariableNumbers[k], 1000000, eventId));
    // The operand is remapped only from 1100000 up, while the variable number above is remapped
    // from 1000000.
    int32_t operand =
        ReadConditionVariable(RemapSelfVariable(Conditions.Values[k], 1100000, eventId));
    // The high four bits choose the comparison: a condition byte of 0x21 is in use and has kind 2,
    // so value must equal operand.
    if (!CompareConditionValues(condition >> 4, value, operand)) return false;
  }
  return true;
}

void MapEvent::ReadHead() {
  LoadBuffer& buffer = TheLoadBuffer;
  buffer.SkipBytes(4);
  Id = buffer.ReadInt32();
  Name = buffer.ReadString(kMapStringBuffer);
  X = buffer.ReadInt32();
  Y = buffer.ReadInt32();
  PageCount = buffer.ReadInt32();
  int32_t count = ReadCount();
  // Tested before the resize, so a broken count throws instead of allocating.
  buffer.Require(count);
  ByteList.resize(static_cast<std::size_t>(count));
  buffer.ReadBytes(ByteList.data(), count);
}

void MapEvent::Read() {
  LoadBuffer& buffer = TheLoadBuffer;
  buffer.SkipBytes(1);
  ReadHead();
  // With a count of 0 or less no page is read, and Pages keeps the default page it was built with.
  if (PageCount > 0) {
    buffer.Require(static_cast<int64_t>(PageCount) * kMinPageBytes);
    // The first page is read into that default page; the others are appended behind it.
    if (Pages.empty()) Pages.emplace_back();
    Pages[0].Read();
    for (int32_t i = 1; i < PageCount; ++i) {
      Pages.emplace_back();
      Pages.back().Read();
    }
  }
  buffer.SkipBytes(1);
}

MapData::MapData() { Clear(); }

int MapData::FindEventIndex(int32_t id) const {
  for (std::size_t i = 0; i < Events.size(); ++i) {
    if (Events[i].Id == id) return static_cast<int>(i);
  }
  return -1;
}

// With the default header, a new map gets three layers of 20 x 15 empty chips.
void MapData::Clear() { ResizeLayers(Header.Width, Header.Height); }

// Old chips are not kept. Negative sides count as 0, and a height of 0 gives columns without
// chips.
void MapData::ResizeLayers(int32_t width, int32_t height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  for (auto& layer : Layers) {
    layer.assign(static_cast<std::size_t>(width),
                 std::vector<int32_t>(static_cast<std::size_t>(height), kEmptyChip));
  }
}

std::string MissingMapFileText(const std::string& fileName) {
  if (fileName.empty()) return GetLocalizedText(kNoFileNameMessage);
  const std::string path = GameFolderPath + fileName;
  if (kit::FileExists(path)) return std::string();
  return FormatText(GetLocalizedText(kMissingMessage), path.c_str());
}

bool LoadMapFile(MapData& map, const std::string& fileName) {
  LoadBufferRelease release;
  LoadBuffer& buffer = TheLoadBuffer;
  std::string path = GameFolderPath + fileName;
  if (fileName.empty() || !buffer.LoadFileWhole(path)) {
    std::string text = fileName.empty()
                           ? std::string(GetLocalizedText(kNoFileNameMessage))
                           : FormatText(GetLocalizedText(kMissingMessage), path.c_str());
    kit::os::MessageBox(text, GetLocalizedText("読み込みエラー"), kit::os::kBoxOkCancel);
    return false;
  }
  // The map is changed only from here on: a missing file leaves it as it was, while a broken one
  // leaves it partly filled.
  map.Header = MapHeader();
  for (auto& layer : map.Layers) layer.clear();
  map.Events.clear();
  try {
    buffer.Require(kMapFileHeaderLength);
    const uint8_t* head = buffer.Data();
    // Copied out before the buffer is handed to DescrambleDataFile, since the keys and the check
    // byte are needed again after the events.
    uint8_t keys[3] = {head[kKeyOffsets[0]], head[kKeyOffsets[1]], head[kKeyOffsets[2]]};
    uint8_t checkByte = head[kCheckByteOffset];
    if (std::memcmp(head + kMagicOffset, "KUVOM", 5) != 0) {
      DescrambleDataFile(buffer.Data(), kMapFileHeaderLength, buffer.Size(), 3, keys, 0, nullptr,
                         path);
    }
    // Must come after descrambling and before the first string, because ReadString goes by this
    // flag.
    StringsAreUtf8 = buffer.Data()[kUtf8MarkerOffset] == 'U';
    buffer.SetPosition(kMapFileHeaderLength);
    buffer.SkipBytes(4);
    uint8_t format = buffer.ReadByte();
    if (format != 'e' && format != 'f') {
      ReportBroken(fileName);
      return false;
    }
    map.Header.Read();
    if (map.Header.Width > kMaxMapSide || map.Header.Height > kMaxMapSide) {
      throw DataReadError{};
    }
    const int64_t cells = static_cast<int64_t>(map.Header.Width) * map.Header.Height;
    const int64_t layerBytes = cells * kMapLayerCount * 4;
    buffer.Require(4);
    int32_t firstLayerValue = 0;
    // Only looks at the value without moving the position: unless it is the mark, it is the first
    // chip and is copied with the rest.
    std::memcpy(&firstLayerValue, buffer.Data() + buffer.Position(), 4);
    bool stored = firstLayerValue != kNoStoredLayers;
    if (stored) {
      // A 20 x 15 map needs 300 x 3 x 4 = 3600 bytes. Passing this test also means layerBytes fits
      // the int32 cast at the skip below.
      buffer.Require(layerBytes);
    } else if (cells > kMaxUnstoredMapCells) {
      throw DataReadError{};
    }
    map.ResizeLayers(map.Header.Width, map.Header.Height);
    if (stored) {
      // Chips lie layer by layer and column by column: in a 20 x 15 map, layer 1, x 2, y 3 is chip
      // 300 + 2 x 15 + 3 = 333, at byte 1332.
      const uint8_t* p = buffer.Data() + buffer.Position();
      for (auto& layer : map.Layers) {
        for (auto& column : layer) {
          if (column.empty()) continue;
          std::memcpy(column.data(), p, column.size() * 4);
          p += column.size() * 4;
        }
      }
      buffer.SkipBytes(static_cast<int32_t>(layerBytes));
    } else {
      buffer.SkipBytes(4);
    }
    // The smallest event has no pages, an empty name and an empty byte list: seven int32 fields
    // and the two skipped bytes make 30.
    buffer.Require(static_cast<int64_t>(map.Header.EventCount) * kMinEventBytes);
    map.Events.reserve(static_cast<std::size_t>(map.Header.EventCount));
    for (int32_t i = 0; i < map.Header.EventCount; ++i) {
      map.Events.emplace_back();
      map.Events.back().Read();
      // Insertion into the sorted run before it: after every event with an ID not above its own.
      auto position = std::upper_bound(
          map.Events.begin(), map.Events.end() - 1, map.Events.back().Id,
          [](int32_t id, const MapEvent& event) { return id < event.Id; });
      // Moves the new event from the end to its place and shifts the later ones back: IDs 1, 4, 7
      // and a new 4 become 1, 4, 4, 7, with the new 4 second of the pair.
      std::rotate(position, map.Events.end() - 1, map.Events.end());
    }
    buffer.SkipBytes(1);
    // The check has to wait until here, as only now does the position give the end of the data. A
    // failure returns false without calling ReportBroken.
    if (keys[0] != 0 || keys[1] != 0 || keys[2] != 0) {
      if (!DescrambleDataFile(buffer.Data(), kMapFileHeaderLength, buffer.Position(), 0, nullptr,
                              1, &checkByte, buffer.LooseSource(), &fileName)) {
        return false;
      }
    }
  } catch (const DataReadError&) {
    ReportBroken(fileName);
    return false;
  }
  return true;
}

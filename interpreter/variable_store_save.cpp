// The variable store's section of a save file.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/save_buffer.h"
#include "data/common_event.h"
#include "interpreter/variable_store.h"
#include "state/engine_random.h"

namespace {

// A bank count above this fails the load without SaveBroken, before any bank is resized.
constexpr int32_t kMaxSavedBanks = 9999;
// Older saves carry 16-bit string lengths.
constexpr uint16_t kFirstFormatWithLongStrings = 111;

void WriteString(SaveBuffer& buffer, const std::string& text) { buffer.WriteString32(text); }

// A count at least 0 (false without SaveBroken otherwise, or above limit) whose items, each at
// least itemSize bytes, fit in the bytes that remain (false with SaveBroken otherwise).
bool ReadCount(SaveBuffer& buffer, int32_t& count, int64_t itemSize, int32_t limit = INT32_MAX) {
  if (!buffer.ReadInt32(count)) return false;
  if (count < 0 || count > limit) return false;
  // The product is taken in 64 bits, since a count near INT32_MAX times 4 would overflow 32. Load
  // resizes its containers only after this check, so a broken count cannot ask for far more memory
  // than the section has bytes for.
  return buffer.Require(static_cast<int64_t>(count) * itemSize);
}

// A byte holds 0 to 255, so neither a negative count nor a limit has to be tested; only the bytes
// that remain can be too few.
bool ReadByteCount(SaveBuffer& buffer, uint8_t& count, int64_t itemSize) {
  if (!buffer.ReadByte(count)) return false;
  return buffer.Require(static_cast<int64_t>(count) * itemSize);
}

bool ReadInts(SaveBuffer& buffer, int32_t* values, int32_t count) {
  // An empty row succeeds without a read, because data() of an empty vector may be null.
  return count <= 0 || buffer.ReadInt32s(values, static_cast<std::size_t>(count));
}

int64_t SmallestString(const SaveBuffer& buffer) {
  // The size of the length field alone, which even an empty text takes up: 2 bytes with 16-bit
  // lengths, 4 with 32-bit ones. Load uses it as the item size when it checks a count of texts.
  return buffer.SaveFormatNumber < kFirstFormatWithLongStrings ? 2 : 4;
}

bool ReadString(SaveBuffer& buffer, std::string& text) {
  bool longLength = buffer.SaveFormatNumber >= kFirstFormatWithLongStrings;
  if (longLength) {
    // A negative length is a broken section of its own kind: the data did not run out.
    int32_t start = buffer.Position();
    int32_t length = 0;
    if (!buffer.ReadInt32(length)) return false;
    if (length < 0) return false;
    // The length was only looked at; ReadString32 reads it again itself, so the position must go
    // back to before it.
    buffer.SetPosition(start);
    if (!buffer.ReadString32(text)) return false;
  } else if (!buffer.ReadString16(text)) {
    return false;
  }
  return true;
}

}  // namespace

// The order is seed, map self variables, banks, strings, common self numbers, common self texts.
// Nothing in the section marks where a part begins, so Load must read the same parts in the same
// order and with the same count widths.
bool VariableStore::Save(SaveBuffer& buffer, std::optional<int32_t> seed) const {
  buffer.WriteInt32(seed ? *seed : static_cast<int32_t>(EngineRandom::Next(EngineRandom::kReadSeed)));
  buffer.WriteInt32(static_cast<int32_t>(MapSelfVariables.size()));
  for (const auto& map : MapSelfVariables) {
    buffer.WriteInt32(static_cast<int32_t>(map.size()));
    for (const auto& event : map) {
      // The count of a row is one byte, so a longer row is cut: of 300 slots the first 255 are
      // written. Casting 300 without the minimum would give 44.
      uint8_t count = static_cast<uint8_t>(std::min<std::size_t>(event.size(), 255));
      buffer.WriteByte(count);
      for (uint8_t i = 0; i < count; ++i) buffer.WriteInt32(event[i]);
    }
  }
  buffer.WriteInt32(static_cast<int32_t>(NumericBanks.size()));
  for (const auto& bank : NumericBanks) {
    buffer.WriteInt32(static_cast<int32_t>(bank.size()));
    buffer.WriteInt32s(bank.data(), bank.size());
  }
  buffer.WriteInt32(static_cast<int32_t>(StringVariables.size()));
  for (const std::string& text : StringVariables) WriteString(buffer, text);
  buffer.WriteInt32(static_cast<int32_t>(CommonSelfNumbers.size()));
  for (const auto& values : CommonSelfNumbers) {
    uint8_t count = static_cast<uint8_t>(std::min<std::size_t>(values.size(), 255));
    buffer.WriteByte(count);
    for (uint8_t i = 0; i < count; ++i) buffer.WriteInt32(values[i]);
  }
  buffer.WriteInt32(static_cast<int32_t>(CommonSelfStrings.size()));
  for (const auto& texts : CommonSelfStrings) {
    uint8_t count = static_cast<uint8_t>(std::min<std::size_t>(texts.size(), 255));
    buffer.WriteByte(count);
    for (uint8_t i = 0; i < count; ++i) WriteString(buffer, texts[i]);
  }
  return true;
}

// Fills the store in place and stops at the first failure, so after false the parts read up to
// then hold saved values and the rest the old ones. A caller that needs the old state whole must
// load into another store.
bool VariableStore::Load(SaveBuffer& buffer, bool restoreSeed, int32_t* seedRead) {
  // Compiled commands point into the live store's containers, about to be resized.
  RetireIfLive();

  int32_t seed = 0;
  if (!buffer.ReadInt32(seed)) return false;
  // The engine takes the seed before the rest of the section is read, so it keeps it even when a
  // later part fails.
  if (restoreSeed) EngineRandom::Next(EngineRandom::kSetSeed, static_cast<uint32_t>(seed));
  if (seedRead != nullptr) *seedRead = seed;

  int32_t mapCount = 0;
  // Each map takes at least the 4 bytes of its event count, and below each event at least its one
  // count byte; these are the smallest item sizes the checks can use.
  if (!ReadCount(buffer, mapCount, 4)) return false;
  MapSelfVariables.resize(static_cast<std::size_t>(mapCount));
  for (auto& map : MapSelfVariables) {
    int32_t eventCount = 0;
    if (!ReadCount(buffer, eventCount, 1)) return false;
    map.resize(static_cast<std::size_t>(eventCount));
    for (auto& event : map) {
      uint8_t count = 0;
      if (!ReadByteCount(buffer, count, 4)) return false;
      event.resize(count);
      if (!ReadInts(buffer, event.data(), count)) return false;
    }
  }

  int32_t bankCount = 0;
  if (!ReadCount(buffer, bankCount, 4, kMaxSavedBanks)) return false;
  NumericBanks.resize(static_cast<std::size_t>(bankCount));
  for (auto& bank : NumericBanks) {
    int32_t count = 0;
    if (!ReadCount(buffer, count, 4)) return false;
    // A bank grows to the saved count but does not shrink to it. With 1000 variables in the store
    // and 800 in the save, 800 are read and the last 200 set to zero below.
    if (bank.size() < static_cast<std::size_t>(count)) bank.resize(static_cast<std::size_t>(count));
    if (!ReadInts(buffer, bank.data(), count)) return false;
    std::fill(bank.begin() + count, bank.end(), 0);
  }

  int32_t stringCount = 0;
  if (!ReadCount(buffer, stringCount, SmallestString(buffer))) return false;
  // As with a bank, the list keeps its greater length, and the texts beyond the saved ones are
  // emptied.
  if (StringVariables.size() < static_cast<std::size_t>(stringCount)) {
    StringVariables.resize(static_cast<std::size_t>(stringCount));
  }
  for (int32_t i = 0; i < stringCount; ++i) {
    if (!ReadString(buffer, StringVariables[static_cast<std::size_t>(i)])) return false;
  }
  for (std::size_t i = static_cast<std::size_t>(stringCount); i < StringVariables.size(); ++i) {
    StringVariables[i].clear();
  }

  // The common events' tables hold one entry per common event the game had, however many (its
  // ".common" files' included): any count the bytes hold is one the writer may have written.
  std::size_t commonEvents = static_cast<std::size_t>(std::max(CommonEvents.Count(), 0));
  int32_t numberCount = 0;
  if (!ReadCount(buffer, numberCount, 1)) return false;
  if (static_cast<std::size_t>(numberCount) < commonEvents) {
    // Cutting to the saved count first makes the second resize build every later row anew. With 50
    // saved rows and 60 common events, rows 50 to 59 get 100 zeros each; growing alone would leave
    // the values of the current play in them.
    CommonSelfNumbers.resize(static_cast<std::size_t>(numberCount));
    CommonSelfNumbers.resize(commonEvents, std::vector<int32_t>(kCommonSelfSlotCount, 0));
  } else {
    CommonSelfNumbers.resize(static_cast<std::size_t>(numberCount));
  }
  for (int32_t i = 0; i < numberCount; ++i) {
    auto& values = CommonSelfNumbers[static_cast<std::size_t>(i)];
    uint8_t count = 0;
    if (!ReadByteCount(buffer, count, 4)) return false;
    values.resize(count);
    if (!ReadInts(buffer, values.data(), count)) return false;
  }

  int32_t textCount = 0;
  if (!ReadCount(buffer, textCount, 1)) return false;
  if (static_cast<std::size_t>(textCount) < commonEvents) {
    // Cut and regrown for the same reason as the numbers, here with five empty texts for each
    // common event the save does not hold.
    CommonSelfStrings.resize(static_cast<std::size_t>(textCount));
    CommonSelfStrings.resize(commonEvents, std::vector<std::string>(kCommonSelfStringCount));
  } else {
    CommonSelfStrings.resize(static_cast<std::size_t>(textCount));
  }
  for (int32_t i = 0; i < textCount; ++i) {
    auto& texts = CommonSelfStrings[static_cast<std::size_t>(i)];
    uint8_t count = 0;
    if (!ReadByteCount(buffer, count, SmallestString(buffer))) return false;
    texts.resize(count);
    for (auto& text : texts) {
      if (!ReadString(buffer, text)) return false;
    }
  }
  return true;
}

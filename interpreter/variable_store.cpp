/*
 * Maps one flat range of numbers onto the interpreter's storage: number banks, strings, self
 * variables, system values, character properties and database cells. The four accesses find the
 * range a number lies in, split its digits into indices and touch the vectors here or pass the
 * number to a helper. PendingMapId redirects a single map self access and is used up by the next
 * GetInt or SetInt. Common self slots are shared by the table's own events and the files in
 * CommonFiles, which move when the table grows into them. ResolveIntCell hands out raw cell
 * pointers, so code that rebuilds or moves the vectors calls RetireIfLive first.
 */
#include "interpreter/variable_store.h"

#include <algorithm>
#include <string_view>

#include "base/error_report.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/common_event.h"
#include "data/database.h"
#include "data/map_data.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/event_optimizer.h"
#include "interpreter/interpreter_world.h"
#include "state/engine_random.h"
#include "state/system_state.h"

using namespace variable_number;

// The tag picks the constructor that does not run Reset. Globals of different source files are
// built in no fixed order, so reading SystemDb or CommonEvents here could meet objects that do not
// exist yet. Until Reset has run, the number banks are empty and read as 0.
VariableStore TheVariableStore{VariableStore::EmptyStoreTag{}};

namespace {

const char* Text(std::string_view key) { return GetLocalizedText(key); }

// String reads return this as an ordinary value for numbers that hold no string; a caller gets no
// other sign of the failure.
const std::string kErrorText = "<<ERROR>>";

// T may itself be a vector, so the same test serves the list of banks and the cells of one bank.
// An empty list has no valid index.
template <class T>
bool InRange(int32_t index, const std::vector<T>& list) {
  return index >= 0 && static_cast<std::size_t>(index) < list.size();
}

// Wrapping 32-bit arithmetic, as the original machine computed it.
int32_t Doubled(int32_t value) {
  // Unsigned overflow wraps by definition, while signed overflow would be undefined: 1,073,741,824
  // doubled gives -2,147,483,648.
  return static_cast<int32_t>(static_cast<uint32_t>(value) * 2u);
}
int32_t Difference(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

void ReportStoreStringIntoNumber(int32_t number, const std::string& value) {
  ReportEventError(
      FormatText(Text("格納先 %d 代入値「%s」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました"),
                 number, value.c_str()),
      CurrentPositionText());
}

void ReportOldCommonSelfRead() {
  ReportEventError(Text("読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"),
                   CurrentPositionText());
}

void ReportOldCommonSelfWrite() {
  ReportEventError(Text("格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません"),
                   CurrentPositionText());
}

// Which database a cell number selects, with its type, data and field; nullptr for the numbers
// between and beyond the three ranges.
struct DatabaseCell {
  Database* Target = nullptr;
  // Tells the range the number lay in, not the object: it stays kVariableDbKind when an override
  // stands in for VariableDb.
  int32_t Kind = kVariableDbKind;
  int32_t Type = 0;
  int32_t Data = 0;
  int32_t Field = 0;
};

DatabaseCell DecodeDatabaseCell(int32_t number, Database* databaseOverride) {
  DatabaseCell cell;
  int32_t base = 0;
  if (number >= kUserDbFirst && number < kUserDbFirst + kDbRangeSize) {
    cell.Target = &UserDb;
    cell.Kind = kUserDbKind;
    base = kUserDbFirst;
  } else if (number >= kVariableDbFirst && number < kVariableDbFirst + kDbRangeSize) {
    // The override replaces the variable database alone; numbers of the user and system ranges
    // ignore it.
    cell.Target = databaseOverride ? databaseOverride : &VariableDb;
    cell.Kind = kVariableDbKind;
    base = kVariableDbFirst;
  } else if (number >= kSystemDbFirst && number < kSystemDbFirst + kDbRangeSize) {
    cell.Target = &SystemDb;
    cell.Kind = kSystemDbKind;
    base = kSystemDbFirst;
  } else {
    return cell;
  }
  // Past its base a number is type x 1,000,000 + data x 100 + field, so base + 3,001,245 is type
  // 3, data 12, field 45. Data and field are cut from the whole number, which needs every base to
  // be a multiple of 1,000,000.
  cell.Type = (number - base) / 1000000;
  cell.Data = (number % 1000000) / 100;
  cell.Field = number % 100;
  return cell;
}

// Raises the type's data count so that the entry exists (types that do not exist are left to
// the cell access, which reports them).
void RaiseDataCount(const DatabaseCell& cell) {
  Database& database = *cell.Target;
  if (cell.Type < 0 || cell.Type >= database.GetTypeCount()) return;
  // The count only rises: data 12 in a type with 5 entries makes it 13, and a smaller index
  // changes nothing.
  if (cell.Data >= database.GetDataCount(cell.Type)) database.ResizeData(cell.Type, cell.Data + 1);
}

// Numbers and strings of a common event share one run of slots. Those in this window live in
// CommonSelfStrings, counted from kCommonSelfStringFirst; the others live in CommonSelfNumbers
// under their own slot number.
bool IsCommonSelfStringSlot(int32_t slot) {
  return slot >= kCommonSelfStringFirst && slot < kCommonSelfStringFirst + kCommonSelfStringCount;
}

}  // namespace

VariableStore::VariableStore() : SystemStateRef(&TheSystemState) { Reset(); }

VariableStore::VariableStore(EmptyStoreTag) : SystemStateRef(&TheSystemState) {}

// Runs when a store is assigned member by member. The mark has no value to copy; its address tells
// whether the target is the live store, whose prepared data must go because the assignment
// replaces the vectors under it.
VariableStore::LiveCellsMark& VariableStore::LiveCellsMark::operator=(const LiveCellsMark&) noexcept {
  if (this == &TheVariableStore.liveCellsMark_) RetirePreparedData();
  return *this;
}

// Stores other than the global one can change their vectors without disturbing the prepared data.
void VariableStore::RetireIfLive() const {
  if (this == &TheVariableStore) RetirePreparedData();
}

// The prepared data is retired before the first vector is cleared, since cell addresses from
// ResolveIntCell would dangle afterwards.
void VariableStore::Reset() {
  RetireIfLive();
  PendingMapId = -1;
  MapSelfVariables.clear();
  NumericBanks.clear();
  StringVariables.clear();
  CommonSelfNumbers.clear();
  CommonSelfStrings.clear();
  CommonFiles.clear();
  GrowCommonSelfVariables();
  NumericBanks.resize(kNumericBankCount);
  // A bank gets as many cells as its name type has data entries: 500 entries give the indices 0 to
  // 499. With fewer than 16 types the banks exist but stay empty, so reads give 0 and writes
  // report an error.
  if (SystemDb.GetTypeCount() >= 16) {
    for (int bank = 0; bank < kNumericBankCount; ++bank) {
      int32_t count = SystemDb.GetDataCount(kVariableNameTypeFirst + bank);
      if (count > 0) NumericBanks[bank].assign(static_cast<std::size_t>(count), 0);
    }
  }
}

void VariableStore::GrowCommonSelfVariables() {
  GrowCommonSelfVariablesTo(static_cast<std::size_t>(std::max(CommonEvents.Count(), 0)));
}

// Only lengthens, so stored values survive. The two tables are tested separately because SetString
// can lengthen the string table alone.
void VariableStore::GrowCommonSelfVariablesTo(std::size_t count) {
  if (CommonSelfNumbers.size() < count) {
    CommonSelfNumbers.resize(count, std::vector<int32_t>(kCommonSelfSlotCount, 0));
  }
  if (CommonSelfStrings.size() < count) {
    CommonSelfStrings.resize(count, std::vector<std::string>(kCommonSelfStringCount));
  }
}

namespace {

using CommonFileTable = std::map<std::string, VariableStore::CommonFileSlots>;

// The end is exclusive and computed in 64 bits, because the sum of two 32-bit values can overflow.
int64_t EndOf(const VariableStore::CommonFileSlots& slots) {
  return int64_t{slots.First} + slots.Count;
}

// The first slot after the table (its own events and every record read into it) and every slot
// the files hold.
int64_t FirstFreeSlot(const CommonFileTable& files) {
  int64_t first = std::max(CommonEvents.Count(), 0);
  for (const auto& [file, slots] : files) first = std::max(first, EndOf(slots));
  return first;
}

}  // namespace

// Proposes a place and changes nothing. A file keeps its start if that lies past the table's own
// events and the wanted length meets no other file; otherwise it goes behind everything. With file
// A at 100, file B at 110 to 114 and the table below, A stays at 100 for 10 records but is sent to
// 115 for 12.
int32_t VariableStore::CommonFileFirstSlot(const std::string& name, int32_t count) const {
  auto held = CommonFiles.find(name);
  if (held != CommonFiles.end()) {
    const CommonFileSlots& own = held->second;
    const int64_t end = int64_t{own.First} + std::max(count, 0);
    bool fits = own.First >= CommonEvents.OwnCount;
    for (const auto& [file, slots] : CommonFiles) {
      // Both ranges exclude their end, so files that merely touch do not collide.
      if (file != name && slots.First < end && EndOf(slots) > own.First) fits = false;
    }
    if (fits && end <= INT32_MAX) return own.First;
  }
  return static_cast<int32_t>(std::min<int64_t>(FirstFreeSlot(CommonFiles), INT32_MAX));
}

// Clears from first up to but not including end. Bounds outside the tables are clipped, so callers
// may pass ranges that reach past them.
void VariableStore::ClearCommonSelfVariables(int64_t first, int64_t end) {
  const int64_t size =
      static_cast<int64_t>(std::min(CommonSelfNumbers.size(), CommonSelfStrings.size()));
  for (int64_t slot = std::max<int64_t>(first, 0); slot < std::min(end, size); ++slot) {
    const std::size_t at = static_cast<std::size_t>(slot);
    // Assigning also restores the full length of the slot, which a move leaves without its cells
    // and SetString may have created shorter.
    CommonSelfNumbers[at].assign(kCommonSelfSlotCount, 0);
    CommonSelfStrings[at].assign(kCommonSelfStringCount, std::string());
  }
}

void VariableStore::MoveCommonSelfVariables(int32_t from, int32_t to, int32_t count) {
  // The tables grow before the move so that every target index exists, also when the range stays
  // where it is.
  GrowCommonSelfVariablesTo(static_cast<std::size_t>(int64_t{to} + count));
  if (from == to) return;
  // The new slots lie after the old ones or before them, never across them.
  for (int32_t i = 0; i < count; ++i) {
    const std::size_t source = static_cast<std::size_t>(int64_t{from} + i);
    const std::size_t target = static_cast<std::size_t>(int64_t{to} + i);
    if (source < CommonSelfNumbers.size())
      CommonSelfNumbers[target] = std::move(CommonSelfNumbers[source]);
    if (source < CommonSelfStrings.size())
      CommonSelfStrings[target] = std::move(CommonSelfStrings[source]);
  }
  // The moved-from vectors have lost their cells, and SetInt drops writes to a vector that is too
  // short, so the old slots get fresh zeros. This wipes the whole old range, hence the two ranges
  // must not overlap.
  ClearCommonSelfVariables(from, int64_t{from} + count);
}

// Gives the file the slots from first on and carries its values along; whether they are free is
// not tested here. Moving 10 records from 100 to 120 with a new count of 12 fills 120 to 129 with
// the old values, zeroes 130 and 131 and clears 100 to 109.
void VariableStore::TakeCommonFileSlots(const std::string& name, int32_t first, int32_t count) {
  RetireIfLive();
  count = std::max(count, 0);
  auto held = CommonFiles.find(name);
  int32_t kept = 0;
  if (held != CommonFiles.end()) {
    const CommonFileSlots old = held->second;
    kept = std::min(old.Count, count);
    // A file that stays in place loses only its tail: shrinking from 10 to 7 records at 100 clears
    // 107 to 109. A file that moved has its complete old range cleared.
    MoveCommonSelfVariables(old.First, first, kept);
    // The slots of records the file no longer has.
    ClearCommonSelfVariables(old.First == first ? int64_t{first} + kept : old.First, EndOf(old));
  }
  GrowCommonSelfVariablesTo(static_cast<std::size_t>(int64_t{first} + count));
  // Slots beyond the carried values may hold leftovers from earlier use, so new records are set to
  // 0 and empty text.
  ClearCommonSelfVariables(int64_t{first} + kept, int64_t{first} + count);
  CommonFiles[name] = {first, count};
}

// Restores the rule that files lie past the table's own events once that table has grown. Files
// that now start inside it are moved out, then leftovers past the table are cleared.
void VariableStore::SettleCommonFiles() {
  RetireIfLive();
  const int32_t table = std::max(CommonEvents.OwnCount, 0);
  for (auto& [name, slots] : CommonFiles) {
    if (slots.First >= table) continue;
    // Worked out anew for every file, because the one moved before now counts as occupied. If the
    // table grew to 100 events, files of 10 and 5 records at 80 and 90 go to 100 and 110.
    const int64_t next = FirstFreeSlot(CommonFiles);
    // A file that would pass the 32-bit range stays where it is.
    if (next + slots.Count > INT32_MAX) continue;
    MoveCommonSelfVariables(slots.First, static_cast<int32_t>(next), slots.Count);
    slots.First = static_cast<int32_t>(next);
  }
  // Slots past the table that no file holds belong to no one.
  std::vector<bool> held(std::max(CommonSelfNumbers.size(), CommonSelfStrings.size()), false);
  for (const auto& [name, slots] : CommonFiles) {
    for (int64_t slot = slots.First;
         slot < EndOf(slots) && slot < static_cast<int64_t>(held.size()); ++slot)
      held[static_cast<std::size_t>(slot)] = true;
  }
  // The slots below the table's end belong to its own events, so the sweep leaves them alone.
  for (std::size_t slot = static_cast<std::size_t>(table); slot < held.size(); ++slot) {
    if (!held[slot])
      ClearCommonSelfVariables(static_cast<int64_t>(slot), static_cast<int64_t>(slot) + 1);
  }
  GrowCommonSelfVariables();
}

// ---- map self variables ----

namespace {

struct MapSelfPlace {
  int32_t Map = -1;
  int32_t Event = 0;
  int32_t Slot = 0;
};

MapSelfPlace DecodeMapSelf(int32_t number, int32_t pendingMapId) {
  MapSelfPlace place;
  // Map is negative when no map was set and none is loaded; both callers test it before indexing.
  place.Map = pendingMapId >= 0 ? pendingMapId : TheInterpreterWorld().CurrentMapId();
  // The last five digits are event x 10 + slot: 30125 is event 3012, slot 5.
  place.Event = (number % 100000) / 10;
  place.Slot = number % 10;
  return place;
}

}  // namespace

// ---- character properties ----

int32_t VariableStore::GetPropertyInt(int32_t number) {
  InterpreterWorld& world = TheInterpreterWorld();
  CharacterAccess* character = nullptr;
  if (number <= kEventPropertyLast) {
    character = world.MapEventCharacter((number - kEventPropertyFirst) / 10);
    if (!character) return 0;
  } else {
    int32_t member = (number - kPartyPropertyFirst) / 10;
    character = world.PartyMember(member);
    // A missing party member reads as -1, but member 0 reads as 0, just as a missing map event
    // does.
    if (!character) return member == 0 ? 0 : -1;
  }
  switch (number % 10) {
    // Positions are kept in half cells, and digits 0 and 1 give whole ones: half cell 7 reads as
    // 3. The division rounds towards zero, so -1 reads as 0.
    case 0: return character->HalfCellX() / 2;
    case 1: return character->HalfCellY() / 2;
    case 2: return character->HalfCellX();
    case 3: return character->HalfCellY();
    case 4: return character->Height();
    case 5: return character->ShadowNumber();
    case 6: return character->Direction();
    case 7: return character->PixelOffsetX();
    case 8: return character->PixelOffsetY();
    default: return 0;
  }
}

// The write counterpart of GetPropertyInt, with the same last digits. Writes to a character that
// does not exist are dropped without a report.
void VariableStore::SetPropertyInt(int32_t number, int32_t value) {
  InterpreterWorld& world = TheInterpreterWorld();
  bool party = number >= kPartyPropertyFirst;
  int32_t member = party ? (number - kPartyPropertyFirst) / 10 : -1;
  CharacterAccess* character = party ? world.PartyMember(member)
                                     : world.MapEventCharacter((number - kEventPropertyFirst) / 10);
  if (!character) return;
  switch (number % 10) {
    case 0: character->SetHalfCellX(Doubled(value)); break;
    case 1: character->SetHalfCellY(Doubled(value)); break;
    case 2: character->SetHalfCellX(value); break;
    case 3: character->SetHalfCellY(value); break;
    case 4: character->SetHeight(value); break;
    case 5:
      // The character takes the low byte only, so 300 becomes 44; for party members the system
      // state is handed the unmasked value.
      character->SetShadowNumber(static_cast<uint8_t>(value & 0xFF));
      if (party) StorePartyShadowNumber(member, value);
      break;
    case 6: {
      // Values outside 1 to 9 are clamped first, so 0 counts as 1. Direction 5 becomes 2 for
      // everyone. Without an eight-direction graphic only 2, 4, 6 and 8 remain: a party member
      // turns 1 and 3 into 2 and 7 and 9 into 8, while a map event turns all four into 2.
      int32_t direction = std::clamp(value, 1, 9);
      bool eight = character->HasEightDirectionGraphic();
      if (direction == 5) {
        direction = 2;
      } else if (!eight && party) {
        if (direction == 1 || direction == 3) direction = 2;
        if (direction == 7 || direction == 9) direction = 8;
      } else if (!eight && (direction % 2) == 1) {
        direction = 2;
      }
      character->SetDirection(direction);
      break;
    }
    // ShiftByPixels is given a distance, so the present offset is subtracted: writing 12 at offset
    // 5 shifts by 7.
    case 7: character->ShiftByPixels(Difference(value, character->PixelOffsetX()), 0); break;
    case 8: character->ShiftByPixels(0, Difference(value, character->PixelOffsetY())); break;
    default: break;
  }
}

// Member 0 has a 16-bit field, in which 70000 becomes 4464. Follower n lies at index n - 1, and
// members beyond the list are ignored.
void VariableStore::StorePartyShadowNumber(int32_t member, int32_t value) {
  if (SystemStateRef == nullptr) return;
  SystemState& system = *SystemStateRef;
  if (member == 0) {
    system.HeroShadow = static_cast<int16_t>(value);
  } else if (member >= 1 && static_cast<std::size_t>(member) <= system.FollowerShadows.size()) {
    system.FollowerShadows[static_cast<std::size_t>(member - 1)] = value;
  }
}

// ---- database cells ----

int32_t VariableStore::GetDatabaseInt(int32_t number, Database* databaseOverride) {
  DatabaseCell cell = DecodeDatabaseCell(number, databaseOverride);
  if (!cell.Target) return 0;
  // Even a read can change the variable database: an entry past the end is created before it is
  // read. An override and the other two databases are read as they are.
  if (cell.Kind == kVariableDbKind && !databaseOverride) RaiseDataCount(cell);
  return cell.Target->GetInt(cell.Type, cell.Data, cell.Field);
}

std::string VariableStore::GetDatabaseString(int32_t number, Database* databaseOverride) {
  DatabaseCell cell = DecodeDatabaseCell(number, databaseOverride);
  if (!cell.Target) return kErrorText;
  if (cell.Kind == kVariableDbKind && !databaseOverride) RaiseDataCount(cell);
  return cell.Target->GetString(cell.Type, cell.Data, cell.Field);
}

void VariableStore::SetDatabaseInt(int32_t number, int32_t value, Database* databaseOverride) {
  DatabaseCell cell = DecodeDatabaseCell(number, databaseOverride);
  if (!cell.Target) {
    ReportEventError(
        FormatText(Text("格納先 %d 代入値 %d  変数処理:エラー、代入できません"), number, value),
        CurrentPositionText());
    return;
  }
  // Unlike a read, a write creates the entry in whichever database was chosen, an override
  // included. The count stays raised even if the field then refuses the value and the error below
  // is reported.
  RaiseDataCount(cell);
  if (cell.Target->SetInt(cell.Type, cell.Data, cell.Field, value)) return;
  const char* message =
      cell.Kind == kUserDbKind
          ? Text("ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました")
      : cell.Kind == kSystemDbKind
          ? Text("システムDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました")
          : Text("可変DBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました");
  std::string line2 = message;
  ReportEventError(FormatText(Text("格納先 %d"), number), line2, CurrentPositionText());
}

void VariableStore::SetDatabaseString(int32_t number, const std::string& value,
                                      Database* databaseOverride) {
  DatabaseCell cell = DecodeDatabaseCell(number, databaseOverride);
  // Numbers outside the three ranges get the same report as SetString gives for numbers that
  // cannot take a string.
  if (!cell.Target) {
    ReportStoreStringIntoNumber(number, value);
    return;
  }
  RaiseDataCount(cell);
  if (cell.Target->SetString(cell.Type, cell.Data, cell.Field, value)) return;
  const char* message =
      cell.Kind == kUserDbKind
          ? Text("ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました")
      : cell.Kind == kSystemDbKind
          ? Text("システムDBの「変数」を格納すべき場所に「文字列」を代入しようとしました")
          : Text("可変DBの「変数」を格納すべき場所に「文字列」を代入しようとしました");
  std::string line2 = message;
  ReportEventError(FormatText(Text("格納先 %d"), number), line2, CurrentPositionText());
}

// ---- the four accesses ----

int32_t VariableStore::GetInt(int32_t number, Database* databaseOverride) {
  int32_t pendingMapId = PendingMapId;
  // Cleared before the first return, so a map set for one access cannot leak into a later one,
  // whatever range this number is in.
  PendingMapId = -1;
  // Small and negative numbers are literals and stand for themselves: 42 reads as 42.
  if (number < kMapSelfFirst) return number;
  if (number >= kNumericFirst && number <= kNumericLast) {
    int32_t bank = (number - kNumericFirst) / kNumericBankSize;
    int32_t index = number % kNumericBankSize;
    if (!InRange(bank, NumericBanks) || !InRange(index, NumericBanks[bank])) return 0;
    return NumericBanks[bank][index];
  }
  // From here the ranges are tested upwards, and an upper limit alone is enough because lower
  // numbers have already returned. A new range must be put in at its place in that order.
  if (number <= kMapSelfLast) {
    MapSelfPlace place = DecodeMapSelf(number, pendingMapId);
    if (!InRange(place.Map, MapSelfVariables)) return 0;
    const auto& events = MapSelfVariables[place.Map];
    if (!InRange(place.Event, events) || !InRange(place.Slot, events[place.Event])) return 0;
    return events[place.Event][place.Slot];
  }
  if (number <= kOldCommonSelfLast) {
    ReportOldCommonSelfRead();
    return 0;
  }
  if (number < kNumericFirst) return 0;
  if (number <= kStringLast) {
    ReportEventError(FormatText(Text("「変数」呼び出し時の呼び出しIDが不適切です => ID %d"), number),
                     CurrentPositionText());
    return -1;
  }
  if (number < kRandomFirst) return 0;
  if (number <= kRandomLast) {
    // The offset is the highest result: kRandomFirst + 5 makes the range 6 and gives 0 to 5.
    uint32_t range = static_cast<uint32_t>(number - kRandomFirst) + 1u;
    return static_cast<int32_t>(EngineRandom::Next(EngineRandom::kDraw) % range);
  }
  if (number <= kSystemVariableLast) return GetSystemVariable(number - kSystemVariableFirst);
  if (number <= kPartyPropertyLast) return GetPropertyInt(number);
  if (number < kCommonSelfFirst) return 0;  // this-event properties, system strings, gaps
  if (number <= kCommonSelfLast) {
    // The last six digits are event x 100 + slot: 1234 is common event 12, slot 34.
    int32_t common = (number % 1000000) / 100;
    int32_t slot = number % 100;
    // A string slot read as a number gives 0 silently, while SetInt reports a write to one.
    if (IsCommonSelfStringSlot(slot) || !InRange(common, CommonSelfNumbers) ||
        !InRange(slot, CommonSelfNumbers[common])) {
      return 0;
    }
    return CommonSelfNumbers[common][slot];
  }
  if (number < kUserDbFirst) return 0;
  return GetDatabaseInt(number, databaseOverride);
}

void VariableStore::SetInt(int32_t number, int32_t value, Database* databaseOverride) {
  int32_t pendingMapId = PendingMapId;
  PendingMapId = -1;
  if (number < kMapSelfFirst) return;
  if (number >= kNumericFirst && number <= kNumericLast) {
    int32_t bank = (number - kNumericFirst) / kNumericBankSize;
    int32_t index = number % kNumericBankSize;
    // Banks never grow on a write, since their length is set in Reset; the report names the size
    // needed, which is the index plus one.
    if (InRange(bank, NumericBanks) && InRange(index, NumericBanks[bank])) {
      NumericBanks[bank][index] = value;
      return;
    }
    // A range of writes past the bank reports once; the writes after that are only counted.
    if (ReportIsOnlyCounted()) {
      CountHeldBackReport();
      return;
    }
    std::string message =
        bank == 0
            ? FormatText(Text("エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを%d個に増やしてください"),
                         index + 1)
            : FormatText(Text("エラー：以下の変数の保存領域が確保されていません、予備変数%dのサイズを%d個に増やしてください"),
                         bank, index + 1);
    ReportEventError(message, std::to_string(number), CurrentPositionText());
    return;
  }
  if (number <= kMapSelfLast) {
    MapSelfPlace place = DecodeMapSelf(number, pendingMapId);
    if (place.Map < 0) return;  // no map is loaded: there is no map to hold the variable
    // Map self variables have no fixed size. A write lengthens the list of maps, the map's events
    // and the event's slots as far as needed, with new slots at 0, and GetInt reads whatever is
    // absent as 0.
    if (MapSelfVariables.size() <= static_cast<std::size_t>(place.Map)) {
      MapSelfVariables.resize(static_cast<std::size_t>(place.Map) + 1);
    }
    auto& events = MapSelfVariables[place.Map];
    if (events.size() <= static_cast<std::size_t>(place.Event)) events.resize(place.Event + 1);
    auto& slots = events[place.Event];
    if (slots.size() <= static_cast<std::size_t>(place.Slot)) slots.resize(place.Slot + 1, 0);
    slots[place.Slot] = value;
    return;
  }
  // These writes vanish without a report, although GetInt does report reads of old self variables
  // and strings.
  if (number <= kStringLast) return;  // old and this-common self variables, strings
  if (number < kRandomFirst) return;
  if (number <= kRandomLast) return;
  if (number <= kSystemVariableLast) {
    SetSystemVariable(number - kSystemVariableFirst, value);
    return;
  }
  if (number <= kPartyPropertyLast) {
    SetPropertyInt(number, value);
    return;
  }
  if (number < kCommonSelfFirst) return;
  if (number <= kCommonSelfLast) {
    int32_t common = (number % 1000000) / 100;
    int32_t slot = number % 100;
    if (IsCommonSelfStringSlot(slot)) {
      ReportEventError(Text("整数をコモンセルフの文字列域に代入しようとしました"),
                       std::to_string(number), CurrentPositionText());
      return;
    }
    // A common event past the table is ignored here, whereas SetString extends its own table.
    if (InRange(common, CommonSelfNumbers) && InRange(slot, CommonSelfNumbers[common])) {
      CommonSelfNumbers[common][slot] = value;
    }
    return;
  }
  if (number < kUserDbFirst) return;
  SetDatabaseInt(number, value, databaseOverride);
}

// Numbers that hold no string give kErrorText, mostly without a report. Numbered strings and
// common self strings that were never written give an empty text instead.
std::string VariableStore::GetString(int32_t number, Database* databaseOverride) {
  if (number < kStringFirst) {
    if (number >= kOldCommonSelfFirst && number <= kOldCommonSelfLast) ReportOldCommonSelfRead();
    return kErrorText;
  }
  if (number <= kStringLast) {
    int32_t index = number - kStringFirst;
    return InRange(index, StringVariables) ? StringVariables[index] : std::string();
  }
  if (number < kEventPropertyFirst) return kErrorText;  // gaps, random numbers, system variables
  if (number <= kPartyPropertyLast) {
    // Digit 9 is the graphic name, the one property that is a text; GetPropertyInt answers 0 for
    // it.
    if (number % 10 != 9) return kErrorText;
    InterpreterWorld& world = TheInterpreterWorld();
    CharacterAccess* character = number <= kEventPropertyLast
                                     ? world.MapEventCharacter((number - kEventPropertyFirst) / 10)
                                     : world.PartyMember((number - kPartyPropertyFirst) / 10);
    return character ? character->GraphicName() : kErrorText;
  }
  if (number < kSystemStringFirst) return kErrorText;
  if (number <= kSystemStringLast) return GetSystemString(number - kSystemStringFirst);
  if (number < kCommonSelfFirst) return kErrorText;
  if (number <= kCommonSelfLast) {
    int32_t common = (number % 1000000) / 100;
    int32_t slot = number % 100;
    if (!IsCommonSelfStringSlot(slot)) return kErrorText;
    int32_t index = slot - kCommonSelfStringFirst;
    if (!InRange(common, CommonSelfStrings) || !InRange(index, CommonSelfStrings[common])) {
      return std::string();
    }
    return CommonSelfStrings[common][index];
  }
  if (number < kUserDbFirst) return kErrorText;
  return GetDatabaseString(number, databaseOverride);
}

void VariableStore::SetString(int32_t number, const std::string& value,
                              Database* databaseOverride) {
  // Strings have no use for the pending map, but it is dropped so that it does not reach the next
  // number access.
  PendingMapId = -1;
  if (number >= kOldCommonSelfFirst && number <= kOldCommonSelfLast) {
    ReportOldCommonSelfWrite();
    return;
  }
  if (number >= kStringFirst && number <= kStringLast) {
    std::size_t index = static_cast<std::size_t>(number - kStringFirst);
    // The list grows to the highest index written, and the strings in between are empty.
    if (StringVariables.size() <= index) StringVariables.resize(index + 1);
    StringVariables[index] = value;
    return;
  }
  if (number >= kEventPropertyFirst && number <= kPartyPropertyLast) {
    if (number % 10 != 9) return;
    InterpreterWorld& world = TheInterpreterWorld();
    CharacterAccess* character = number <= kEventPropertyLast
                                     ? world.MapEventCharacter((number - kEventPropertyFirst) / 10)
                                     : world.PartyMember((number - kPartyPropertyFirst) / 10);
    if (character) character->SetGraphicName(value);
    return;
  }
  if (number >= kSystemStringFirst && number <= kSystemStringLast) {
    SetSystemString(number - kSystemStringFirst, value);
    return;
  }
  if (number >= kCommonSelfFirst && number <= kCommonSelfLast) {
    int32_t common = (number % 1000000) / 100;
    int32_t slot = number % 100;
    if (!IsCommonSelfStringSlot(slot)) {
      ReportEventError(FormatText(Text("格納先 %d"), number),
                       Text("文字列をコモンセルフの整数域に代入しようとしました"),
                       CurrentPositionText());
      return;
    }
    std::size_t index = static_cast<std::size_t>(slot - kCommonSelfStringFirst);
    // Events added here start without cells and get only as many strings as the index needs;
    // GetString tests both lengths for that reason.
    if (CommonSelfStrings.size() <= static_cast<std::size_t>(common)) {
      CommonSelfStrings.resize(static_cast<std::size_t>(common) + 1);
    }
    auto& strings = CommonSelfStrings[common];
    if (strings.size() <= index) strings.resize(index + 1);
    strings[index] = value;
    return;
  }
  if (number >= kUserDbFirst) {
    SetDatabaseString(number, value, databaseOverride);
    return;
  }
  // What arrives here takes no string, such as literals, map self variables, number banks, system
  // variables and gaps.
  ReportStoreStringIntoNumber(number, value);
}

// ---- type test and cell addresses ----

bool IsIntVariable(int32_t number) {
  // Up to this limit the number alone decides, beyond it the field of the database. True does not
  // mean that a variable exists: literals and gaps count as numbers too.
  if (number <= 16000000) {
    if (number >= 1600005 && number <= 1600009) return false;
    if (number >= kStringFirst && number <= kStringLast) return false;
    if (number >= kCommonSelfFirst && number <= kCommonSelfLast &&
        IsCommonSelfStringSlot(number % 100)) {
      return false;
    }
    if (number >= kEventPropertyFirst && number <= kThisEventPropertyLast && number % 10 == 9) {
      return false;
    }
    if (number >= kSystemStringFirst && number <= kSystemStringLast) return false;
    return true;
  }
  DatabaseCell cell = DecodeDatabaseCell(number, nullptr);
  if (!cell.Target) return true;
  return cell.Target->GetFieldKind(cell.Type, cell.Field) == 1;
}

// Tells whether a number can be read without a report or a random draw in the cases tested here. A
// variable database cell needs only an existing type and field, because reading it creates the
// missing data entry; the other databases need the entry as well.
bool ReadsWithoutEffect(int32_t number) {
  if (number >= kOldCommonSelfFirst && number <= kOldCommonSelfLast) return false;
  if (number >= kRandomFirst && number <= kRandomLast) return false;
  DatabaseCell cell = DecodeDatabaseCell(number, nullptr);
  if (!cell.Target) return true;
  const Database& database = *cell.Target;
  // The type is tested first, so the field count is asked only for a type that exists.
  if (cell.Type >= database.GetTypeCount() || cell.Field >= database.GetFieldCount(cell.Type)) {
    return false;
  }
  return cell.Kind == kVariableDbKind || cell.Data < database.GetDataCount(cell.Type);
}

// Gives the address of the cell so that repeated accesses need no decoding. nullptr means there is
// no such cell, as for random numbers, system variables and properties, and the number must go
// through GetInt or SetInt. The address holds only until the storage is rebuilt or moved.
int32_t* VariableStore::ResolveIntCell(int32_t number, int32_t commonEventNumber) {
  if (number >= kNumericFirst && number <= kNumericLast) {
    int32_t bank = (number - kNumericFirst) / kNumericBankSize;
    int32_t index = number % kNumericBankSize;
    if (!InRange(bank, NumericBanks) || !InRange(index, NumericBanks[bank])) return nullptr;
    return &NumericBanks[bank][index];
  }
  // A negative commonEventNumber stands for no common event, and common self numbers then get no
  // address.
  if (commonEventNumber >= 0) {
    int32_t common = -1;
    int32_t slot = -1;
    // The short form takes its event from the argument: with event 7, kThisCommonSelfFirst + 20
    // names the same slot as kCommonSelfFirst + 720.
    if (number >= kThisCommonSelfFirst && number <= kThisCommonSelfFirst + 99) {
      common = commonEventNumber;
      slot = number % 100;
    } else if (number >= kCommonSelfFirst && number <= kCommonSelfLast) {
      common = (number % 1000000) / 100;
      slot = number % 100;
    }
    if (common >= 0) {
      auto& table = TheVariableStore.CommonSelfNumbers;
      if (IsCommonSelfStringSlot(slot) || !InRange(common, table) ||
          !InRange(slot, table[common])) {
        return nullptr;
      }
      return &table[common][slot];
    }
  }
  // Resolved without an override, so the address is one in the global databases; accesses meant
  // for an override cannot use it.
  DatabaseCell cell = DecodeDatabaseCell(number, nullptr);
  if (!cell.Target) return nullptr;
  return cell.Target->GetIntCell(cell.Type, cell.Data, cell.Field);
}

// The lambda names the global store instead of capturing a pointer, so it stays valid through
// Reset and assignment. Conditions read through GetInt and therefore also use up a pending map.
void ConnectVariableStore() {
  ConditionVariableReader = [](int32_t number) { return TheVariableStore.GetInt(number); };
  InstallInterpreterPosition();
}

// The database model: cell access with its reports, names, links and name indexes, and the
// operations that change the number of entries or the field layout of a type.
#include "data/database.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "base/error_report.h"
#include "base/save_buffer.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "platform/window.h"

// All three exist from program start. The free functions with VariableDb in their names work on
// the last one, while the member functions serve whichever database they are called on.
Database SystemDb;
Database UserDb;
Database VariableDb;

// The outer index follows the order in LinkDatabases: 0 is VariableDb, 1 is SystemDb, 2 is UserDb.
// The vectors below then hold one map per type number. The maps are snapshots, so a change to
// names or entries does not reach them until they are rebuilt or shifted.
std::array<DbNameMap, 3> DbTypeIndexByName;
std::array<std::vector<DbNameMap>, 3> DbDataIndexByName;
std::array<std::vector<DbNameMap>, 3> DbFieldIndexByName;

// Raised to 1 by a failed read check and left raised. A caller that wants to test a single access
// has to zero it first.
int32_t DbAccessErrorFlag = 0;
int32_t DatabaseFormatVersion = 0xC1;
bool DbUseSaveBuffer = false;

// Every report of this file ends here through Report, so replacing this function redirects them
// all.
std::function<void(const std::string&, const std::string&, const std::string&)> DbReportError =
    [](const std::string& line1, const std::string& line2, const std::string& line3) {
      TestPlayError(true, line1, line2, line3);
    };
std::function<std::string()> DbLocationText = [] { return RunningEventPosition(); };
std::function<void(int)> DbExitProcess = ShutdownAndExit;

void ShutdownAndExit(int exitCode) {
  // Comes first because std::exit goes on to destroy the static objects; the kit is shut down
  // while they still exist.
  kit::ShutdownKit();
  std::exit(exitCode);
}

namespace {

// Number-cell lists taken out of use; kept so that addresses handed out by GetIntCell stay
// readable until ReleaseRetiredDbCells.
std::vector<std::vector<int32_t>> RetiredCells;

// Sizes a number-cell list. Growing beyond its storage moves the cells to a new block and keeps
// the old one among the retired cells.
void ResizeCells(std::vector<int32_t>& ints, std::size_t count) {
  // Within the capacity a resize does not move the cells, so handed-out addresses stay good
  // without any copy. With a capacity of 0 there is no old block to keep. Example: a full list of
  // 4 cells growing to 6 gets a new block, and the old 4 cells stay readable in RetiredCells.
  if (count > ints.capacity() && ints.capacity() > 0) {
    std::vector<int32_t> grown;
    grown.reserve(count);
    grown.assign(ints.begin(), ints.end());
    grown.resize(count, 0);
    RetiredCells.push_back(std::move(ints));
    ints = std::move(grown);
  } else {
    ints.resize(count, 0);
  }
}

void RetireEntry(DbData& entry) {
  // Moving the vector hands over its block without copying, so cell addresses still point at the
  // same memory. The entry is left without number cells, so callers drop it right afterwards.
  if (entry.Ints.capacity() > 0) RetiredCells.push_back(std::move(entry.Ints));
}

void Report(const std::string& line1, const std::string& line2, const std::string& line3) {
  // The lambda refers to the three lines instead of copying them, so it is valid only while this
  // call lasts.
  ReportThroughScope(line1, [&] { DbReportError(line1, line2, line3); });
}

std::string Text(std::string_view key) { return GetLocalizedText(key); }

const std::string& NoDataText() {
  // The reference stays valid after the return, but the next call on the same thread overwrites
  // the text. It is looked up anew each time, and the callers here copy it into their result.
  static thread_local std::string text;
  text = GetLocalizedText(std::string_view("×NoData"));
  return text;
}

bool InRange(int32_t index, std::size_t size) {
  // Also turns away -1, the number the data-name index holds for a removed entry.
  return index >= 0 && static_cast<std::size_t>(index) < size;
}

}  // namespace

// Swapping with an empty list frees the storage as well as the contents. Afterwards any address
// into a retired list dangles, so call this only when no such address is held; cells still in a
// database are not affected.
void ReleaseRetiredDbCells() { std::vector<std::vector<int32_t>>().swap(RetiredCells); }

int32_t DbType::NumberFieldCount() const {
  return static_cast<int32_t>(std::count_if(FieldCodes.begin(), FieldCodes.end(), IsDbNumberCode));
}

int32_t DbType::StringFieldCount() const {
  return static_cast<int32_t>(std::count_if(FieldCodes.begin(), FieldCodes.end(), IsDbStringCode));
}

Database::Database() {
  // Constructing a Database this way resets these two globals for all databases, so a temporary
  // one made after a load would discard the values that load had set.
  DatabaseFormatVersion = 0xC1;
  DbUseSaveBuffer = false;
}

// ---- counts and kinds ----

int32_t Database::GetTypeCount() const { return static_cast<int32_t>(Types.size()); }

int32_t Database::GetDataCount(int32_t type) const {
  // A type without entries gives -1, just like a type that does not exist, never 0. Callers rely
  // on this: loops that count down from the result minus 1 do not run, and a test such as "count
  // <= position" holds for an empty type.
  if (!InRange(type, Types.size()) || Types[type].DataEntries.empty()) return -1;
  return static_cast<int32_t>(Types[type].DataEntries.size());
}

int32_t Database::GetFieldCount(int32_t type) const {
  // Here a missing type gives 0, unlike the -1 of GetDataCount.
  if (!InRange(type, Types.size())) return 0;
  return static_cast<int32_t>(Types[type].FieldCodes.size());
}

int32_t Database::GetFieldKind(int32_t type, int32_t field) const {
  if (!InRange(type, Types.size()) || !InRange(field, Types[type].FieldCodes.size())) return -1;
  // A field code packs two things: the quotient by kDbCodeKindSize is the kind, and the remainder
  // is the slot in the entry's list of that kind.
  return Types[type].FieldCodes[field] / kDbCodeKindSize;
}

// ---- cells ----

int32_t* Database::IntSlot(int32_t type, int32_t data, int32_t field) {
  // Gives null without a report for a bad number, a field of the other kind or a cell the entry
  // lacks. Callers that want a report run CheckCellAccess first.
  if (!InRange(type, Types.size())) return nullptr;
  DbType& t = Types[type];
  if (!InRange(data, t.DataEntries.size()) || !InRange(field, t.FieldCodes.size())) return nullptr;
  int32_t code = t.FieldCodes[field];
  if (!IsDbNumberCode(code)) return nullptr;
  std::vector<int32_t>& ints = t.DataEntries[data].Ints;
  // The field number is not the cell number, because number and string cells are kept in separate
  // lists and each is counted on its own. The slot is tested against the real list too, as the
  // codes and an entry's cells can be out of step.
  int32_t slot = code % kDbCodeKindSize;
  return InRange(slot, ints.size()) ? &ints[slot] : nullptr;
}

std::string* Database::StringSlot(int32_t type, int32_t data, int32_t field) {
  if (!InRange(type, Types.size())) return nullptr;
  DbType& t = Types[type];
  if (!InRange(data, t.DataEntries.size()) || !InRange(field, t.FieldCodes.size())) return nullptr;
  int32_t code = t.FieldCodes[field];
  if (!IsDbStringCode(code)) return nullptr;
  std::vector<std::string>& strings = t.DataEntries[data].Strings;
  int32_t slot = code % kDbCodeKindSize;
  return InRange(slot, strings.size()) ? &strings[slot] : nullptr;
}

int32_t* Database::GetIntCell(int32_t type, int32_t data, int32_t field) {
  // Null when there is no such number cell. Once the list has been retired by a growth or a
  // removal, the address still reads the old values, but writes through it no longer reach the
  // database.
  return IntSlot(type, data, field);
}

const char* Database::DatabaseName() const {
  switch (DbKind) {
    case kUserDbKind:
      return GetLocalizedText(std::string_view("ユーザDB"));
    case kVariableDbKind:
      return GetLocalizedText(std::string_view("可変DB"));
    case kSystemDbKind:
      return GetLocalizedText(std::string_view("システムDB"));
    default:
      return "Error DB";
  }
}

void Database::ReportMissingVariableDb() const {
  // Set before the early return, so that a report that is only counted still marks the access as
  // failed.
  DbAccessErrorFlag = 1;
  // A range of failing steps reports once: the steps after that are only counted.
  if (ReportIsOnlyCounted()) {
    CountHeldBackReport();
    return;
  }
  Report(
      Text("【DBアクセスエラー】 対象のセーブデータ内に可変DBが存在しません！"),
      Text(
          "※Tips:"
          "「セーブデータへの書き込み」機能で無から作成したセーブデータには可変DBが保存されません"),
      DbLocationText());
}

bool Database::CheckCellAccess(int32_t type, int32_t data, int32_t field, bool* dataMissing) {
  *dataMissing = false;
  // Worked out first because Types[type] may be indexed only when the type exists; the tests below
  // stop early on it.
  const bool typeMissing = !InRange(type, Types.size());
  if (typeMissing || !InRange(data, Types[type].DataEntries.size()) ||
      !InRange(field, Types[type].FieldCodes.size())) {
    // A range of failing steps reports once: the steps after that are only counted, without
    // building the report's lines again.
    if (ReportIsOnlyCounted()) {
      // The flag and dataMissing are set here exactly as on the reporting path, so GetInt falls
      // back to the same default whether the report is written or only counted.
      CountHeldBackReport();
      DbAccessErrorFlag = 1;
      *dataMissing = !typeMissing && !InRange(data, Types[type].DataEntries.size());
      return false;
    }
  }
  // Must come before the type test: in an empty database every type number is missing, and the
  // general message would hide the real cause.
  if (DbKind == kVariableDbKind && Types.empty()) {
    ReportMissingVariableDb();
    return false;
  }
  if (!InRange(type, Types.size())) {
    // Copied before the next text is looked up, so the message does not depend on how long the
    // returned pointer stays valid.
    std::string name = DatabaseName();
    Report(FormatText(GetLocalizedText(std::string_view(
                          "【%s】エラー：存在しないタイプ番号 %d を読みに行っています")),
                      name.c_str(), type),
           DbLocationText(), std::string());
    DbAccessErrorFlag = 1;
    return false;
  }
  const DbType& t = Types[type];
  // Tested before the field, so a call with both numbers wrong is reported as missing data and
  // sets dataMissing. The caller then has to check the field for itself.
  if (!InRange(data, t.DataEntries.size())) {
    std::string name = DatabaseName();
    Report(
        FormatText(GetLocalizedText(std::string_view(
                       "【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています")),
                   name.c_str(), type, data),
        DbLocationText(), std::string());
    DbAccessErrorFlag = 1;
    *dataMissing = true;
    return false;
  }
  if (!InRange(field, t.FieldCodes.size())) {
    std::string name = DatabaseName();
    Report(Text("エラー：存在しない内容番号を読みに行っています"),
           FormatText(
               GetLocalizedText(std::string_view("【%s】タイプ %d データ番号%d 項目%d(Max%d種)")),
               name.c_str(), type, data, field, static_cast<int>(t.FieldCodes.size())),
           DbLocationText());
    DbAccessErrorFlag = 1;
    return false;
  }
  return true;
}

int32_t Database::GetInt(int32_t type, int32_t data, int32_t field) {
  bool dataMissing = false;
  if (!CheckCellAccess(type, data, field, &dataMissing)) {
    // Only a missing entry reads as the field's default; every other failure reads as 0. Example:
    // with 5 entries and a default of 10 for field 2, reading data 7, field 2 gives 10, and data
    // 7, field 99 gives 0. Both still report and raise the error flag.
    if (dataMissing && InRange(type, Definitions.size()) &&
        InRange(field, Definitions[type].FieldDefaults.size())) {
      return Definitions[type].FieldDefaults[field];
    }
    return 0;
  }
  // Null here means a string field or a cell the entry lacks. The numbers passed the check, so
  // this 0 comes without a report.
  int32_t* cell = IntSlot(type, data, field);
  return cell ? *cell : 0;
}

std::string Database::GetString(int32_t type, int32_t data, int32_t field,
                                std::string* destination) {
  bool dataMissing = false;
  // On failure the marker text is returned and destination keeps what it held. Reading a number
  // field gives the same marker, but without a report.
  if (!CheckCellAccess(type, data, field, &dataMissing)) return "<<ERROR>>";
  std::string* cell = StringSlot(type, data, field);
  if (!cell) return "<<ERROR>>";
  if (destination) *destination = *cell;
  return *cell;
}

bool Database::SetInt(int32_t type, int32_t data, int32_t field, int32_t value) {
  // True does not mean that the value was stored: a missing Variable DB has already been reported
  // and is treated as dealt with. False, by contrast, comes without any report and without raising
  // the error flag.
  if (DbKind == kVariableDbKind && Types.empty()) {
    ReportMissingVariableDb();
    return true;
  }
  int32_t* cell = IntSlot(type, data, field);
  if (!cell) return false;
  *cell = value;
  return true;
}

bool Database::SetString(int32_t type, int32_t data, int32_t field, const std::string& value) {
  // Same results as SetInt. A number field gives false, because StringSlot accepts only string
  // codes.
  if (DbKind == kVariableDbKind && Types.empty()) {
    ReportMissingVariableDb();
    return true;
  }
  std::string* cell = StringSlot(type, data, field);
  if (!cell) return false;
  *cell = value;
  return true;
}

// ---- names ----

std::string Database::GetTypeName(int32_t type) const {
  if (InRange(type, Definitions.size())) return Definitions[type].TypeName;
  return NoDataText();
}

std::string Database::GetFieldName(int32_t type, int32_t field) const {
  if (InRange(type, Definitions.size()) && InRange(field, Definitions[type].FieldNames.size())) {
    return Definitions[type].FieldNames[field];
  }
  return NoDataText();
}

std::string Database::GetDataName(int32_t type, int32_t data, int depth) const {
  // Ends circular name references. Example: System type 0 takes its names from User type 0 (mode
  // 20000), which takes them from System type 0 (mode 10000). Each step adds 1 to depth until the
  // limit is passed and this text comes back.
  if (depth > kDbMaxNameDepth) return GetLocalizedText(std::string_view("×LoopError"));
  // The entry needs a slot in this type's own DataNames even when the mode takes the name from
  // elsewhere. That is why the code that adds entries or loads names has to keep the list long
  // enough.
  if (!InRange(type, Definitions.size()) || !InRange(data, Definitions[type].DataNames.size()) ||
      !InRange(type, Types.size())) {
    return NoDataText();
  }
  int32_t mode = Types[type].DataNameMode;
  if (mode == 0) return Definitions[type].DataNames[data];
  // Mode 1: the name is the entry's first string cell, so it changes as soon as that cell is
  // written, while the name index does not.
  if (mode == 1) {
    const std::vector<DbData>& entries = Types[type].DataEntries;
    if (!InRange(data, entries.size()) || entries[data].Strings.empty()) return std::string();
    return entries[data].Strings[0];
  }
  if (mode == 2) {
    // Mode 2: the names come from the nearest lower type that does not itself use mode 2. Example:
    // if types 4 and 5 use mode 2 and type 3 does not, type 5 goes straight to type 3. Without
    // such a type the result is the no-data text.
    int32_t source = type - 1;
    while (source >= 0 && InRange(source, Types.size()) && Types[source].DataNameMode == 2) {
      --source;
    }
    if (source < 0 || !InRange(source, Definitions.size()) ||
        !InRange(data, Definitions[source].DataNames.size())) {
      return NoDataText();
    }
    return GetDataName(source, data, depth + 1);
  }
  if (mode >= 10000 && mode <= 39999) {
    const Database* other = mode < 20000   ? SystemDbLink
                            : mode < 30000 ? UserDbLink
                                           : VariableDbLink;
    if (!other) return std::string();
    // The ten-thousands digit picks the database and the rest is the type number: 20005 is type 5
    // of the User DB. The last test below catches a type that names itself, since a type k with
    // this very mode points back at its own database and number.
    int32_t k = mode % 10000;
    if (!InRange(k, other->Definitions.size()) ||
        !InRange(data, other->Definitions[k].DataNames.size()) ||
        (InRange(k, other->Types.size()) && other->Types[k].DataNameMode == mode)) {
      return NoDataText();
    }
    return other->GetDataName(k, data, depth + 1);
  }
  return std::string();
}

// ---- links and name indexes ----

namespace {

// The Variable DB types whose data-name index differs from the one LinkDatabases built.
std::set<int32_t> correctedDataNameTypes;

// "DnIx".
constexpr int32_t kDataNameIndexTag = 0x78496E44;
// "DnLs": the data names by number of the corrected types, which follow their index.
constexpr int32_t kDataNamesByNumberTag = 0x734C6E44;

// The length of a tagged part at values[at] (tag, count, count values), 0 when none is there.
std::size_t TaggedPartLength(const std::vector<int32_t>& values, std::size_t at, int32_t tag) {
  // Zero stands for an absent part as well as a damaged or cut-off one. Example: a tag, the count
  // 3 and three values give 5. The first test also guarantees that the subtraction in the last
  // line cannot wrap.
  if (values.size() < at + 2 || values[at] != tag || values[at + 1] < 0) return 0;
  const std::size_t length = 2 + static_cast<std::size_t>(values[at + 1]);
  return length <= values.size() - at ? length : 0;
}

}  // namespace

void LinkDatabases() {
  // The indexes are rebuilt from the current names below, so no type differs from them any longer.
  correctedDataNameTypes.clear();
  Database* all[3] = {&VariableDb, &SystemDb, &UserDb};
  // The links must be in place before any name is asked for, because GetDataName follows them into
  // the other databases.
  for (Database* database : all) {
    database->SystemDbLink = &SystemDb;
    database->UserDbLink = &UserDb;
    database->VariableDbLink = &VariableDb;
  }
  for (int index = 0; index < 3; ++index) {
    const Database& database = *all[index];
    int32_t typeCount = database.GetTypeCount();
    DbTypeIndexByName[index].clear();
    DbDataIndexByName[index].assign(static_cast<std::size_t>(typeCount), DbNameMap());
    DbFieldIndexByName[index].assign(static_cast<std::size_t>(typeCount), DbNameMap());
    // Counting down lets the lowest number win when names repeat, since later assignments
    // overwrite earlier ones. Example: "A" at 2 and 5 ends up as 2. The loops over data and fields
    // do the same.
    for (int32_t t = typeCount - 1; t >= 0; --t) {
      DbTypeIndexByName[index][database.GetTypeName(t)] = t;
      DbNameMap& dataMap = DbDataIndexByName[index][t];
      for (int32_t d = database.GetDataCount(t) - 1; d >= 0; --d) {
        dataMap[database.GetDataName(t, d, 0)] = d;
      }
      DbNameMap& fieldMap = DbFieldIndexByName[index][t];
      for (int32_t f = database.GetFieldCount(t) - 1; f >= 0; --f) {
        fieldMap[database.GetFieldName(t, f)] = f;
      }
    }
  }
}

void LinkDatabasesKeepingVariableDbNames() {
  // Must be taken before LinkDatabases, which clears the set of corrected types and replaces their
  // maps. Should the record be refused afterwards, the freshly built indexes stay in place.
  const std::vector<int32_t> corrected = CorrectedDataNameIndexRecord();
  LinkDatabases();
  if (!corrected.empty()) TakeDataNameIndexRecord(corrected);
}

void ShiftDataNameIndex(int database, int32_t type, int32_t position, int32_t delta) {
  if (database < 0 || database > 2 || !InRange(type, DbDataIndexByName[database].size())) return;
  if (delta == 0) return;
  // Only the Variable DB's types are remembered, as the record holds no others.
  if (database == kIndexVariableDb) correctedDataNameTypes.insert(type);
  // One past the last removed number, used only for a negative delta. Example: position 3 and
  // delta -2 give 5, so 3 and 4 become -1, 5 becomes 3, and 2 stays. With delta +2 instead, 3
  // becomes 5. The sum is 64-bit so that it cannot overflow.
  int64_t removedEnd = static_cast<int64_t>(position) - delta;
  for (auto& [name, index] : DbDataIndexByName[database][type]) {
    if (index < position) continue;
    if (delta > 0) {
      index += delta;
    } else {
      // A removed entry's name stays in the map with -1. Later shifts leave it alone, because -1
      // lies below any valid position.
      index = index < removedEnd ? -1 : index + delta;
    }
  }
}

std::vector<int32_t> CorrectedDataNameIndexRecord() {
  std::vector<int32_t> values;
  const std::vector<DbNameMap>& perType = DbDataIndexByName[kIndexVariableDb];
  for (int32_t type : correctedDataNameTypes) {
    if (!InRange(type, perType.size())) continue;
    // The tag goes in with a count of 0 that is filled in at the end, when the length is known.
    // Each type then follows as its number, its name count, and for every name the index and the
    // packed text. Types come in ascending order, as the set is sorted.
    if (values.empty()) values = {kDataNameIndexTag, 0};
    const DbNameMap& names = perType[static_cast<std::size_t>(type)];
    values.push_back(type);
    values.push_back(static_cast<int32_t>(names.size()));
    for (const auto& [name, index] : names) {
      values.push_back(index);
      AppendPackedText(values, name);
    }
  }
  // Nothing was corrected: the result is an empty list, not a bare tag, and callers test for that.
  if (values.empty()) return values;
  // The count leaves out the tag and itself, which is what TaggedPartLength expects.
  values[1] = static_cast<int32_t>(values.size() - 2);
  // The names by number, which a load reads from the definition file in file order otherwise.
  const std::size_t byNumber = values.size();
  values.insert(values.end(), {kDataNamesByNumberTag, 0});
  // The second part stores names in entry order, so a name's place gives its number and no index
  // is written. Unlike the map, it also keeps repeated names.
  for (int32_t type : correctedDataNameTypes) {
    if (!InRange(type, perType.size()) || !InRange(type, VariableDb.Definitions.size())) continue;
    const std::vector<std::string>& names = VariableDb.Definitions[static_cast<std::size_t>(type)].DataNames;
    values.push_back(type);
    values.push_back(static_cast<int32_t>(names.size()));
    for (const std::string& name : names) AppendPackedText(values, name);
  }
  values[byNumber + 1] = static_cast<int32_t>(values.size() - byNumber - 2);
  return values;
}

namespace {

// Reads a record's types (the values after its first two) into indexes; false when the values
// do not make whole types and names.
bool ReadDataNameIndexRecord(const int32_t* values, std::size_t count,
                             std::vector<std::pair<int32_t, DbNameMap>>& types) {
  std::size_t at = 0;
  while (at < count) {
    // The remaining length is tested before each read, so a damaged count ends in false instead of
    // a read past the values. Negative type numbers and name counts are refused too.
    if (count - at < 2 || values[at] < 0 || values[at + 1] < 0) return false;
    const int32_t type = values[at];
    int64_t names = values[at + 1];
    at += 2;
    DbNameMap index;
    for (; names > 0; --names) {
      if (count - at < 2) return false;
      const int32_t data = values[at];
      ++at;
      std::string name;
      if (!ReadPackedText(values, count, at, name)) return false;
      // If a name occurs twice in the record, the last one counts.
      index[std::move(name)] = data;
    }
    types.emplace_back(type, std::move(index));
  }
  return true;
}

// Reads the names by number of a record's types (the values after their tag and count); false
// when the values do not make whole types and names.
bool ReadDataNamesByNumber(const int32_t* values, std::size_t count,
                           std::vector<std::pair<int32_t, std::vector<std::string>>>& types) {
  std::size_t at = 0;
  while (at < count) {
    if (count - at < 2 || values[at] < 0 || values[at + 1] < 0) return false;
    const int32_t type = values[at];
    const std::size_t names = static_cast<std::size_t>(values[at + 1]);
    at += 2;
    // Each name takes at least its length.
    if (names > count - at) return false;
    // The test above also limits this allocation: a damaged count cannot ask for more names than
    // there are values left.
    std::vector<std::string> list(names);
    for (std::string& name : list)
      if (!ReadPackedText(values, count, at, name)) return false;
    types.emplace_back(type, std::move(list));
  }
  return true;
}

}  // namespace

// Tells how many values at the front belong to the record, 0 when it does not start with one.
// Values after it are not counted, so a caller can find where the record ends.
std::size_t DataNameIndexRecordLength(const std::vector<int32_t>& values) {
  const std::size_t index = TaggedPartLength(values, 0, kDataNameIndexTag);
  if (index == 0) return 0;
  // Saves made before the names by number travelled hold the index alone.
  return index + TaggedPartLength(values, index, kDataNamesByNumberTag);
}

// Everything is parsed and checked before the first change, so false leaves the index and the
// names as they were. The list must hold the record and nothing else. Call it after the Variable
// DB is loaded and linked, because LinkDatabases sizes the maps filled here and would overwrite
// them.
bool TakeDataNameIndexRecord(const std::vector<int32_t>& values) {
  if (DataNameIndexRecordLength(values) != values.size()) return false;
  const std::size_t indexLength = TaggedPartLength(values, 0, kDataNameIndexTag);
  std::vector<std::pair<int32_t, DbNameMap>> types;
  if (!ReadDataNameIndexRecord(values.data() + 2, indexLength - 2, types)) return false;
  std::vector<std::pair<int32_t, std::vector<std::string>>> byNumber;
  if (indexLength < values.size() &&
      !ReadDataNamesByNumber(values.data() + indexLength + 2, values.size() - indexLength - 2, byNumber)) {
    return false;
  }
  // Play keeps every index below its type's count (or -1 for a removed entry): a record that
  // says otherwise is not taken.
  for (const auto& [type, index] : types) {
    if (!InRange(type, VariableDb.Types.size())) continue;
    const int32_t count = VariableDb.GetDataCount(type);
    // The max turns the -1 of an empty type into 0. Such a type may then still hold -1 for its
    // removed entries, but no real number. Types the database does not have are passed over, here
    // and below.
    for (const auto& [name, data] : index) {
      if (data < -1 || data >= std::max(count, 0)) return false;
    }
  }
  std::vector<DbNameMap>& perType = DbDataIndexByName[kIndexVariableDb];
  for (auto& [type, index] : types) {
    if (!InRange(type, perType.size())) continue;
    perType[static_cast<std::size_t>(type)] = std::move(index);
    correctedDataNameTypes.insert(type);
  }
  for (auto& [type, names] : byNumber) {
    if (!InRange(type, VariableDb.Definitions.size()) || !InRange(type, VariableDb.Types.size())) continue;
    // Every entry keeps a name slot, as the load gives the entries the file does not name.
    const std::size_t entries = VariableDb.Types[static_cast<std::size_t>(type)].DataEntries.size();
    // Only lengthens the list. Without a slot GetDataName would answer with the no-data text even
    // for a type that takes its names from elsewhere.
    if (names.size() < entries) names.resize(entries);
    VariableDb.Definitions[static_cast<std::size_t>(type)].DataNames = std::move(names);
  }
  return true;
}

// ---- entries and layouts ----

void Database::FillDefaults(int32_t type, int32_t data) {
  // Both numbers must be valid, as they are not tested here. The entry's cells must already have
  // their final size, because this only fills them. String cells are left alone, and a number
  // field without a default becomes 0.
  DbType& t = Types[type];
  DbData& entry = t.DataEntries[data];
  const std::vector<int32_t>* defaults =
      InRange(type, Definitions.size()) ? &Definitions[type].FieldDefaults : nullptr;
  std::size_t limit = std::min(entry.Ints.size() + entry.Strings.size(), t.FieldCodes.size());
  for (std::size_t f = 0; f < limit; ++f) {
    int32_t code = t.FieldCodes[f];
    if (!IsDbNumberCode(code)) continue;
    int32_t slot = code % kDbCodeKindSize;
    if (!InRange(slot, entry.Ints.size())) continue;
    entry.Ints[slot] = (defaults && f < defaults->size()) ? (*defaults)[f] : 0;
  }
}

void Database::ResizeData(int32_t type, int32_t count) {
  if (!InRange(type, Types.size())) {
    Report(FormatText(GetLocalizedText(std::string_view(
                          "このDBにタイプ%dは存在しません、対象DBを間違えていないかご確認下さい")),
                      type),
           DbLocationText(), std::string());
    return;
  }
  DbType& t = Types[type];
  std::size_t old = t.DataEntries.size();
  std::size_t wanted = static_cast<std::size_t>(std::max(count, 0));
  // Only growth is limited, and it is refused without a report, so callers cannot take the new
  // size for granted. A negative count was already turned into 0 and empties the type.
  if (wanted > old && count > kDbMaxGrownEntries) return;
  DbTypeDefinition* definition = InRange(type, Definitions.size()) ? &Definitions[type] : nullptr;
  if (old < wanted) {
    t.DataEntries.resize(wanted);
    if (KeepDefinitions && definition) {
      definition->DataNames.resize(definition->DataNames.size() + (wanted - old));
    }
  } else {
    // Retired before the resize destroys the entries, so that addresses from GetIntCell stay
    // readable.
    for (std::size_t i = wanted; i < old; ++i) RetireEntry(t.DataEntries[i]);
    t.DataEntries.resize(wanted);
    if (KeepDefinitions && definition) definition->DataNames.resize(wanted);
  }
  std::size_t numbers = static_cast<std::size_t>(t.NumberFieldCount());
  std::size_t strings = static_cast<std::size_t>(t.StringFieldCount());
  // Covers the old entries as well as the new ones, which arrive without cells, so that each ends
  // with one cell per field of each kind.
  for (DbData& entry : t.DataEntries) {
    if (entry.Ints.size() != numbers) ResizeCells(entry.Ints, numbers);
    if (entry.Strings.size() != strings) entry.Strings.resize(strings);
  }
  // Has to follow the sizing above, since FillDefaults writes only to cells that exist. Old
  // entries keep their values, and after a shrink the loop does not run.
  for (std::size_t d = old; d < wanted; ++d) FillDefaults(type, static_cast<int32_t>(d));
}

void Database::UpgradeTypeLayout(int32_t type, const std::vector<int32_t>& kinds,
                                 int32_t fieldCount, const std::vector<int32_t>& defaults) {
  if (!InRange(type, Types.size()) || fieldCount < 0) return;
  DbType& t = Types[type];
  std::size_t old = t.FieldCodes.size();
  std::size_t count = static_cast<std::size_t>(fieldCount);
  t.FieldCodes.resize(count, 0);
  if (InRange(type, Definitions.size())) {
    DbTypeDefinition& definition = Definitions[type];
    definition.FieldNames.resize(count);
    definition.FieldTextLists.resize(count);
    definition.FieldNumberLists.resize(count);
    definition.FieldSettingTexts.resize(count);
    definition.FieldDefaults.resize(count, 0);
  }
  // Each kind is numbered on its own, in field order. Example: kinds 1, 2, 1 give the first number
  // code, the first string code and the second number code, so field 2 uses number cell 1. A field
  // with another kind, or beyond the end of kinds, keeps the code it has.
  int32_t nextNumber = kDbNumberCodeBase;
  int32_t nextString = kDbStringCodeBase;
  for (std::size_t f = 0; f < count && f < kinds.size(); ++f) {
    if (kinds[f] == 1) {
      t.FieldCodes[f] = nextNumber++;
    } else if (kinds[f] == 2) {
      t.FieldCodes[f] = nextString++;
    }
  }
  (void)old;
  // Counted only after the new codes are in place, as both counts are derived from them.
  std::size_t numbers = static_cast<std::size_t>(t.NumberFieldCount());
  std::size_t strings = static_cast<std::size_t>(t.StringFieldCount());
  for (DbData& entry : t.DataEntries) {
    // Cells keep their places by kind; every number cell the entry did not have takes the
    // default of its field, wherever the field stands (a number field inserted before a text
    // field gets its default too). A field whose kind changed since the save leaves the cell
    // lists out of step with the codes; every entry keeps exactly one cell per field of each
    // kind.
    const std::size_t had = entry.Ints.size();
    if (had != numbers) ResizeCells(entry.Ints, numbers);
    for (std::size_t f = 0; f < count; ++f) {
      const int32_t code = t.FieldCodes[f];
      if (!IsDbNumberCode(code)) continue;
      const std::size_t cell = static_cast<std::size_t>(code - kDbNumberCodeBase);
      // Example: an entry had 2 number cells and the kinds are now 1, 1, 2, 1. Field 3 uses cell
      // 2, which is new, and takes defaults[3], while cells 0 and 1 keep their values. A field
      // beyond the defaults takes 0.
      if (cell >= had && cell < numbers) entry.Ints[cell] = f < defaults.size() ? defaults[f] : 0;
    }
    if (entry.Strings.size() != strings) entry.Strings.resize(strings);
  }
}

void InitVariableDbData(int32_t type, int32_t data) {
  Database& db = VariableDb;
  if (InRange(type, db.Types.size()) && InRange(data, db.Types[type].DataEntries.size())) {
    DbData& entry = db.Types[type].DataEntries[data];
    // Everything is cleared first, so number fields without a default end at 0 and strings end
    // empty. The defaults are then written on top.
    std::fill(entry.Ints.begin(), entry.Ints.end(), 0);
    for (std::string& text : entry.Strings) text.clear();
    const DbType& t = db.Types[type];
    std::size_t limit = std::min(entry.Ints.size() + entry.Strings.size(), t.FieldCodes.size());
    for (std::size_t f = 0; f < limit; ++f) {
      if (!IsDbNumberCode(t.FieldCodes[f]) || !InRange(type, db.Definitions.size()) ||
          f >= db.Definitions[type].FieldDefaults.size()) {
        continue;
      }
      db.SetInt(type, data, static_cast<int32_t>(f), db.Definitions[type].FieldDefaults[f]);
    }
    return;
  }
  // The two tests are independent, so one call can report both a missing type and a negative data
  // number. A data number past the end of an existing type returns without a report.
  if (type >= db.GetTypeCount()) {
    Report(FormatText(GetLocalizedText(
                          std::string_view("DB初期化:初期化しようとしたタイプ番号%dがありません")),
                      type),
           DbLocationText(), std::string());
  }
  if (data < 0) {
    Report(FormatText(GetLocalizedText(std::string_view(
                          "DB初期化:初期化しようとしたデータ番号 %d はマイナスです")),
                      data),
           DbLocationText(), std::string());
  }
}

// Leaves the name index untouched. A caller that wants lookups by name to keep matching has to
// follow up with ShiftDataNameIndex for the same position and count.
bool InsertVariableDbData(int32_t type, int32_t position, int32_t count) {
  Database& db = VariableDb;
  if (type < 0 || position < 0 || count < 0 || !InRange(type, db.Types.size())) return false;
  // The position counts too: entries up to the position are created first.
  int64_t entries = static_cast<int64_t>(db.Types[type].DataEntries.size());
  // Example: 3 entries, position 10 and count 2 make 12, since the gap up to the position is
  // filled too. The sum is 64-bit so that large arguments cannot overflow past the limit.
  if (std::max<int64_t>(entries, position) + count > kVariableDbMaxEntries) return false;
  // An empty type counts as -1 and so passes for every position. When the size already equals the
  // position, the call adds no entries.
  if (db.GetDataCount(type) <= position) db.ResizeData(type, position);
  DbType& t = db.Types[type];
  // If ResizeData declined to grow the type, the new entries go at the end instead of past it.
  std::size_t at = std::min(static_cast<std::size_t>(position), t.DataEntries.size());
  t.DataEntries.insert(t.DataEntries.begin() + static_cast<std::ptrdiff_t>(at),
                       static_cast<std::size_t>(count), DbData());
  std::size_t numbers = static_cast<std::size_t>(t.NumberFieldCount());
  std::size_t strings = static_cast<std::size_t>(t.StringFieldCount());
  for (std::size_t d = at; d < at + static_cast<std::size_t>(count); ++d) {
    // Inserted entries start without cells; they are sized here because FillDefaults writes only
    // to existing ones.
    t.DataEntries[d].Ints.assign(numbers, 0);
    t.DataEntries[d].Strings.assign(strings, std::string());
  }
  if (InRange(type, db.Definitions.size())) {
    std::vector<std::string>& names = db.Definitions[type].DataNames;
    // The name list can be shorter than the entry list, so its insertion point is limited
    // separately. Names are inserted whatever KeepDefinitions says, unlike in ResizeData.
    std::size_t nameAt = std::min(at, names.size());
    names.insert(names.begin() + static_cast<std::ptrdiff_t>(nameAt),
                 static_cast<std::size_t>(count), std::string());
  }
  for (std::size_t d = at; d < at + static_cast<std::size_t>(count); ++d) {
    db.FillDefaults(type, static_cast<int32_t>(d));
  }
  return true;
}

bool RemoveVariableDbData(int32_t type, int32_t position, int32_t count) {
  Database& db = VariableDb;
  // GetDataCount gives -1 for a missing or empty type, so the last test refuses those as well and
  // the type can be indexed below.
  if (type < 0 || position < 0 || count < 0 || position >= db.GetDataCount(type)) return false;
  DbType& t = db.Types[type];
  std::size_t from = static_cast<std::size_t>(position);
  // A range that reaches past the end is cut there: with 5 entries, position 3 and count 10,
  // entries 3 and 4 go. The sum is 64-bit to avoid overflow. The name index is left to
  // ShiftDataNameIndex, with a negative delta.
  std::size_t to = static_cast<std::size_t>(std::min<int64_t>(
      static_cast<int64_t>(position) + count, static_cast<int64_t>(t.DataEntries.size())));
  // The number cells must be moved out before the erase destroys or overwrites the entries.
  for (std::size_t d = from; d < to; ++d) RetireEntry(t.DataEntries[d]);
  t.DataEntries.erase(t.DataEntries.begin() + static_cast<std::ptrdiff_t>(from),
                      t.DataEntries.begin() + static_cast<std::ptrdiff_t>(to));
  // The names go with their entries, so that names by index and the shifted name index agree.
  if (InRange(type, db.Definitions.size())) {
    std::vector<std::string>& names = db.Definitions[type].DataNames;
    if (from < names.size()) {
      names.erase(names.begin() + static_cast<std::ptrdiff_t>(from),
                  names.begin() + static_cast<std::ptrdiff_t>(std::min(to, names.size())));
    }
  }
  return true;
}

bool CopyVariableDbData(int32_t type, int32_t destination, int32_t source) {
  Database& db = VariableDb;
  if (type < 0 || !InRange(type, db.Types.size()) || destination < 0 ||
      destination >= kVariableDbMaxEntries || source < 0 ||
      !InRange(source, db.Types[type].DataEntries.size())) {
    return false;
  }
  // Entries between the old end and the destination are created as well and get their defaults.
  if (db.GetDataCount(type) <= destination) db.ResizeData(type, destination + 1);
  DbType& t = db.Types[type];
  if (destination == source) return true;
  // Both references are taken only after the resize, which can move the entries to new storage.
  const DbData& from = t.DataEntries[source];
  DbData& to = t.DataEntries[destination];
  if (to.Ints.size() != from.Ints.size()) ResizeCells(to.Ints, from.Ints.size());
  // The values are copied into the destination's own block instead of replacing the vector, so
  // cell addresses handed out for it see the new values, unless ResizeCells had to move the list.
  // The entry's name is not copied, and neither is its place in the name index.
  std::copy(from.Ints.begin(), from.Ints.end(), to.Ints.begin());
  to.Strings = from.Strings;
  return true;
}

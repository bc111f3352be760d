// The database commands: 250 reads a cell, a name or a count of any database into a variable,
// writes a value or a text into a Variable DB cell and resets Variable DB entries; 251 imports
// or exports a range of entries as CSV; 252 inserts, removes and copies Variable DB entries.
// Types, entries and fields may be given by name through the name indexes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/game_folders.h"
#include "base/text_escapes.h"
#include "base/utilities.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/database.h"
#include "interpreter/engine_arithmetic.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/event_optimizer.h"
#include "interpreter/interpreter_world.h"
#include "interpreter/variable_store.h"
#include "platform/os.h"

namespace {

const char* Text(std::string_view key) { return GetLocalizedText(key); }

// Argument 4.
constexpr uint32_t kTypeByName = 0x10000;
constexpr uint32_t kDataByName = 0x20000;
constexpr uint32_t kFieldByName = 0x40000;
// The three name bits lie above the four 4-bit fields that ReadFields takes from the low half of
// the same argument, so a command can carry them beside any source, operation, database and mode.
constexpr uint32_t kAnyName = kTypeByName | kDataByName | kFieldByName;
// Names count only when the command carries this many strings.
constexpr std::size_t kNamedStringCount = 4;
// Positions in the command's string list. The highest is 3, which is why a command with fewer than
// four strings cannot give names.
enum StringArgument { kTextValue = 0, kTypeName = 1, kDataName = 2, kFieldName = 3 };
// Values of Fields::Source. Reading tells only kIndirect from the rest; writing handles all three
// and ignores any other value.
enum ValueSource { kDirect = 0, kIndirect = 1, kTextSource = 2 };

// The literals of arguments 2 and 3 with a meaning of their own.
constexpr int32_t kCountLiteral = -1;
// Looked for only when writing, while -1 and -3 count only when reading.
constexpr int32_t kInitialiseLiteral = -2;
constexpr int32_t kNameLiteral = -3;

// Cell numbers of the three databases.
constexpr int64_t kVariableDbBase = 1100000000;
constexpr int64_t kSystemDbBase = 1300000000;
constexpr int64_t kUserDbBase = 1000000000;
// The System DB's sound lists carry ten entries that the loader adds.
constexpr int32_t kFirstSoundListType = 1;
constexpr int32_t kLastSoundListType = 3;
constexpr int32_t kAddedSoundEntries = 10;

// The folder names are resolved in (the working folder while none is set).
std::string GameFolderOrHere() { return ExeFolder.empty() ? std::string(".") : ExeFolder; }

// Insertion never takes a type beyond this many entries.
constexpr int32_t kInsertLimit = kVariableDbMaxEntries;

// Argument 4 taken apart, lowest four bits first. For example 0x1210 gives source 0, operation 1,
// database index 2 and mode 1. Each command reads Mode its own way: write or read for 250, import
// or export for 251, insert, remove or copy for 252.
struct Fields {
  uint32_t Source, Operation, DatabaseIndex, Mode;
  bool Names;
};

Fields ReadFields(const EventInterpreter& interpreter) {
  uint32_t flags = static_cast<uint32_t>(interpreter.IntArgument(4));
  Fields fields{flags & 0xF, (flags >> 4) & 0xF, (flags >> 8) & 0xF, (flags >> 12) & 0xF, false};
  // With too few strings the name bits are ignored and the numeric operands stand. Code that tests
  // a single name bit must therefore test Names as well, or it would treat an operand as named
  // when no lookup took place.
  fields.Names = (flags & kAnyName) != 0 &&
                 interpreter.CurrentCommand().StringArgs.size() >= kNamedStringCount;
  return fields;
}

// The index comes from a 4-bit field and can be as high as 15, so callers must handle the null
// result before they use the database or index a three-entry table with the same number.
Database* DatabaseAt(uint32_t index) {
  switch (index) {
    case kIndexVariableDb: return &VariableDb;
    case kIndexSystemDb: return &SystemDb;
    case kIndexUserDb: return &UserDb;
    default: return nullptr;
  }
}

// The cell number as the operand encoding sums it; indexes beyond the encoding's ranges alias
// other cells, as the sum wraps.
int32_t CellNumber(int64_t base, int32_t type, int32_t data, int32_t field) {
  // A type spans 1,000,000 numbers and an entry 100. Variable DB type 2, data 15, field 3 gives
  // 1,102,001,503. Field 100 of an entry has the same number as field 0 of the next one, and data
  // 10,000 the same as data 0 of the next type.
  int64_t sum = base + static_cast<int64_t>(type) * 1000000 + static_cast<int64_t>(data) * 100 +
                field;
  // The sum is built in 64 bits, where no operand can overflow it, and then cut to its low 32 bits
  // through unsigned types. User DB type 3000 sums to 4,000,000,000 and comes out as -294,967,296.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(sum)));
}

// target (op) value; false for the operations that write nothing. A divisor of 0 counts as 1.
bool Combine(uint32_t operation, int32_t target, int32_t value, int32_t& result) {
  using namespace engine_arithmetic;
  // Used by division and remainder alone: 7 divided by 0 gives 7, and its remainder is 0. The
  // other operations take the value as it is.
  int32_t divisor = value == 0 ? 1 : value;
  // For operations 8 to 15 the result is left untouched, so a caller may use it only after a true
  // return.
  switch (operation) {
    case 0: result = value; return true;
    case 1: result = WrapAdd(target, value); return true;
    case 2: result = WrapSubtract(target, value); return true;
    case 3: result = WrapMultiply(target, value); return true;
    case 4: result = WrapDivide(target, divisor); return true;
    case 5: result = WrapRemainder(target, divisor); return true;
    case 6: result = std::max(target, value); return true;
    case 7: result = std::min(target, value); return true;
    default: return false;
  }
}

// The two extra lines are passed through because callers fill them differently: a write gives the
// type number and then the position, the others give the position and an empty line.
void ReportNegativeType(const std::string& second, const std::string& third) {
  ReportEventError(Text("DB操作：タイプ番号がマイナスです！"), second, third);
}
void ReportNegativeData(int32_t data) {
  ReportEventError(FormatText(Text("DB操作：データ番号がマイナスです！ => データ %d"), data),
                   CurrentPositionText());
}
void ReportOutsideGameFolder(const std::string& name) {
  ReportEventError(Text("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                   name, CurrentPositionText());
}

// Replaces every "\d[n]" of a field name by the decimal text of n + offset; a marker without
// its "]" is removed.
std::string ExpandFieldNumbers(std::string name, int32_t offset) {
  static constexpr std::string_view kMarker = "\\d[";
  // The search restarts at the front after each change. Each pass takes at least one "[" out of
  // the name and puts none in, so the loop ends even when an erased marker brings the text around
  // it together.
  for (std::size_t at = name.find(kMarker); at != std::string::npos; at = name.find(kMarker)) {
    std::size_t close = name.find(']', at + kMarker.size());
    if (close == std::string::npos) {
      name.erase(at, kMarker.size());
      continue;
    }
    std::string digits = name.substr(at + kMarker.size(), close - at - kMarker.size());
    // Added in 64 bits, so a large number in the name plus the offset cannot overflow. With offset
    // 3, "Item \d[2]" becomes "Item 5".
    int64_t value = static_cast<int64_t>(engine_arithmetic::TextToInt(digits)) + offset;
    name.replace(at, close + 1 - at, std::to_string(value));
  }
  return name;
}

// Replaces the type, data and field (when given) by the entries the names name in the index of
// database; false after reporting a name the index lacks.
bool LookUpNames(const EventInterpreter& interpreter, uint32_t database, int32_t& type,
                        int32_t& data, int32_t* field) {
  // Keeps the index lookups below within the three databases. This refusal is silent, unlike a
  // name that is not found.
  if (database > kIndexUserDb) return false;
  uint32_t flags = static_cast<uint32_t>(interpreter.IntArgument(4));
  // The type must be settled first: the data and field indexes are kept per type, and the lookups
  // below use the type found here.
  if (flags & kTypeByName) {
    const std::string& name = interpreter.StringArgument(kTypeName);
    const DbNameMap& types = DbTypeIndexByName[database];
    auto found = types.find(name);
    if (found == types.end()) {
      ReportEventError(Text("【DB操作】 以下のタイプ名は存在しません"), name,
                       CurrentPositionText());
      return false;
    }
    type = found->second;
  }
  if (flags & kDataByName) {
    const std::string& name = interpreter.StringArgument(kDataName);
    const auto& perType = DbDataIndexByName[database];
    // A type outside the index is not reported here; data then keeps its numeric operand and the
    // later steps deal with the type. The field lookup below is stricter and reports the name as
    // missing in that case.
    if (type >= 0 && static_cast<std::size_t>(type) < perType.size()) {
      auto found = perType[type].find(name);
      if (found == perType[type].end()) {
        ReportEventError(FormatText(Text("【DB操作】 タイプ%d  には以下のデータ名は存在しません"), type),
                         name, CurrentPositionText());
        return false;
      }
      data = found->second;
    }
  }
  // Commands 251 and 252 have no field operand and pass null, so a field bit in their flags has no
  // effect.
  if (field && (flags & kFieldByName)) {
    const std::string& name = interpreter.StringArgument(kFieldName);
    const auto& perType = DbFieldIndexByName[database];
    const DbNameMap* fields =
        type >= 0 && static_cast<std::size_t>(type) < perType.size() ? &perType[type] : nullptr;
    // Without a field map the iterator is only a placeholder. The test that follows checks the map
    // pointer first, so the placeholder is never compared or read.
    auto found = fields ? fields->find(name) : DbNameMap::const_iterator();
    if (!fields || found == fields->end()) {
      ReportEventError(
          FormatText(Text("【DB操作】 タイプ%d データ%d には以下の項目名は存在しません"), type, data),
          name, CurrentPositionText());
      return false;
    }
    *field = found->second;
  }
  return true;
}

// What 250 does once its operands and names are resolved.
class DatabaseOperation {
 public:
  // Built on the stack for one command and dropped after it; it keeps a reference to the
  // interpreter. The three numbers are those left after name lookup, while the -1, -2 and -3 forms
  // are recognised from the raw arguments, which are read again from the command.
  DatabaseOperation(EventInterpreter& interpreter, const Fields& fields, int32_t type,
                    int32_t data, int32_t field)
      : in_(interpreter), fields_(fields), type_(type), data_(data), field_(field) {}

  void Write();
  void Read();

 private:
  // Applied to text typed into the command, to names, and to text read out of a cell. Text that
  // Write copies from another variable is stored without this step.
  std::string Expand(const std::string& text) {
    return TheInterpreterWorld().ExpandTextCodes(text, in_.EventId, in_.CommonEventId, in_.MapId,
                                                 false);
  }
  // Operation 0 writes the text, 1 appends it to the current one; others write nothing.
  void WriteText(int32_t target, const std::string& current, const std::string& text) {
    if (fields_.Operation == 0) in_.AssignString(target, text);
    if (fields_.Operation == 1) in_.AssignString(target, current + text);
  }
  // The caller passes the current value since most operations combine with it. When Combine
  // refuses the operation, nothing is assigned and the target keeps its value.
  void WriteNumber(int32_t target, int32_t current, int32_t value) {
    int32_t result = 0;
    if (Combine(fields_.Operation, current, value, result)) in_.AssignInt(target, result);
  }
  void InitialiseVariableDb();
  // The -3 forms: the name as text into a string target, or, byName, the index the name gave
  // into a number target.
  void ReadName(int32_t target, bool byName, int32_t index, const std::string& name,
                std::string_view numberTargetMessage);
  void ReadCount(int32_t target, const Database& database);
  void ReadCell(int32_t target);

  EventInterpreter& in_;
  Fields fields_;
  int32_t type_, data_, field_;
};

void DatabaseOperation::InitialiseVariableDb() {
  // The data form wins when both literals are given: it resets the whole type, the field form a
  // single entry.
  if (data_ == kInitialiseLiteral) {
    if (type_ < 0 || static_cast<std::size_t>(type_) >= VariableDbLayoutCounts.size()) return;
    int32_t count = VariableDbLayoutCounts[type_];
    // Must be worked out before the resize, which changes the count it compares. A type grown to
    // 12 entries with a layout count of 10 shrinks; one that holds 8 does not. A negative layout
    // count is compared as 0.
    bool shrinks = VariableDb.GetDataCount(type_) > std::max(count, 0);
    VariableDb.ResizeData(type_, count);
    // Compiled commands may hold the addresses of cells of the entries taken away: a later
    // write that grows the type again gives those entries new cells.
    if (shrinks) RetirePreparedDataUntilNextFrame();
    // The count is asked again after the resize, so the loop covers the entries the type really
    // has now.
    for (int32_t d = 0; d < VariableDb.GetDataCount(type_); ++d) InitVariableDbData(type_, d);
  } else if (field_ == kInitialiseLiteral) {
    InitVariableDbData(type_, data_);
  }
}

void DatabaseOperation::Write() {
  // This has to come before the sign checks, which would report the -2 as a negative number. The
  // arguments are compared as written, so a variable that merely holds -2 does not ask for a
  // reset.
  if (in_.IntArgument(2) == kInitialiseLiteral || in_.IntArgument(3) == kInitialiseLiteral) {
    InitialiseVariableDb();
    return;
  }
  std::string location = CurrentPositionText();
  if (type_ < 0) return ReportNegativeType(std::to_string(type_), location);
  if (data_ < 0) return ReportNegativeData(data_);
  if (field_ < 0) {
    ReportEventError(Text("DB操作：内容番号がマイナスです！"), std::to_string(data_), location);
    return;
  }
  // A write goes to the Variable DB whatever database index the flags carry; that index serves
  // only the name lookup before it.
  int32_t cell = CellNumber(kVariableDbBase, type_, data_, field_);
  // Whether the cell holds text or a number follows from its cell number. The source must be of
  // the same kind: nothing is converted, and a mismatch is reported and leaves the cell as it was.
  bool stringCell = !IsIntVariable(cell);
  std::string currentText;
  int32_t current = 0;
  // The old content is read up front because appending and arithmetic build on it. Only the
  // variable that matches the cell's kind is filled.
  if (stringCell) {
    currentText = in_.ResolveString(cell);
  } else {
    current = in_.ResolveInt(cell);
  }
  int32_t operand = in_.IntArgument(5);
  switch (fields_.Source) {
    case kTextSource:
      if (!stringCell) {
        ReportEventError(Text("DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました"),
                         location);
        return;
      }
      WriteText(cell, currentText, Expand(in_.StringArgument(kTextValue)));
      return;
    case kIndirect: {
      // Two steps: the operand resolves to the number of a variable, and that variable supplies
      // the value. If the operand resolves to N, it is N that is tested for text or number and
      // then read.
      int32_t source = in_.ResolveInt(operand);
      bool stringSource = !IsIntVariable(source);
      if (stringCell && stringSource) {
        WriteText(cell, currentText, in_.ResolveString(source));
      } else if (stringCell) {
        ReportEventError(Text("DB書込 ERROR4：文字列を格納すべき場所に変数を代入しようとしました"),
                         location);
      } else if (stringSource) {
        ReportEventError(Text("DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"),
                         FormatText(Text("代入先 %d"), cell), location);
      } else {
        WriteNumber(cell, current, in_.ResolveInt(source));
      }
      return;
    }
    case kDirect: {
      // One step less than the indirect form: the operand as written is tested and then resolved
      // once.
      bool stringSource = !IsIntVariable(operand);
      if (stringCell && stringSource) {
        WriteText(cell, currentText, in_.ResolveString(operand));
      } else if (stringCell) {
        ReportEventError(Text("DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました"),
                         location, std::to_string(cell));
      } else if (stringSource) {
        ReportEventError(Text("DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました"),
                         location);
      } else {
        WriteNumber(cell, current, in_.ResolveInt(operand));
      }
      return;
    }
    default: return;
  }
}

void DatabaseOperation::ReadName(int32_t target, bool byName, int32_t index,
                                 const std::string& name, std::string_view numberTargetMessage) {
  // The two forms need opposite kinds of target: the text form refuses a number target, the index
  // form a text target.
  bool numberTarget = IsIntVariable(target);
  if (!byName) {
    if (numberTarget) {
      ReportEventError(FormatText(Text(numberTargetMessage), target), CurrentPositionText());
      return;
    }
    // The operation still applies to names: 0 replaces the target's text, 1 appends the name to
    // it, and the others leave it alone.
    WriteText(target, in_.ResolveString(target), Expand(name));
    return;
  }
  if (!numberTarget) {
    ReportEventError(Text("DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"),
                     CurrentPositionText());
    return;
  }
  // The index obeys the operation too. With operation 1 and index 4, a target holding 10 becomes
  // 14.
  WriteNumber(target, in_.ResolveInt(target), index);
}

void DatabaseOperation::ReadCount(int32_t target, const Database& database) {
  // -1 marks a type that does not exist, and it stays in place until the check below.
  int32_t value = -1;
  if (in_.IntArgument(2) == kCountLiteral) {
    value = database.GetDataCount(type_);
    // A sound list of 25 entries is reported as 15. The -1 has to be kept out of the subtraction,
    // or it would turn into -11 and pass the check for a missing type.
    if (&database == &SystemDb && type_ >= kFirstSoundListType && type_ <= kLastSoundListType &&
        value != -1) {
      value -= kAddedSoundEntries;
    }
  }
  // Tested last, so the field count is the result when both arguments are -1.
  if (in_.IntArgument(3) == kCountLiteral) value = database.GetFieldCount(type_);
  if (value == -1) {
    // In database-index order. Read has already returned for an index outside the three, so the
    // lookup stays within the table.
    static constexpr std::string_view kNames[] = {"可変DB タイプ%d", "ｼｽﾃﾑDB タイプ%d",
                                                  "ユーザDB タイプ%d"};
    ReportEventError(Text("DB読込 ERROR：読み込もうとしたタイプ番号が存在しません "),
                     FormatText(Text(kNames[fields_.DatabaseIndex]), type_),
                     CurrentPositionText());
    return;
  }
  WriteNumber(target, in_.ResolveInt(target), value);
}

void DatabaseOperation::ReadCell(int32_t target) {
  std::string location = CurrentPositionText();
  if (type_ < 0) return ReportNegativeType(location, std::string());
  if (data_ < 0) return ReportNegativeData(data_);
  if (field_ < 0) {
    ReportEventError(Text("DB操作：内容番号がマイナスです！"), location);
    return;
  }
  static constexpr int64_t kBases[] = {kVariableDbBase, kSystemDbBase, kUserDbBase};
  // The bases follow the same index order as the names in ReadCount and rely on the same earlier
  // check in Read.
  int32_t cell = CellNumber(kBases[fields_.DatabaseIndex], type_, data_, field_);
  bool stringCell = !IsIntVariable(cell);
  bool stringTarget = !IsIntVariable(target);
  if (stringCell && !stringTarget) {
    ReportEventError(
        FormatText(Text("DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (%dを%dに)"),
                   cell, target),
        location);
  } else if (stringCell) {
    // Codes inside the stored text are expanded on the way out, so the target can receive
    // something other than the cell's raw text.
    WriteText(target, in_.ResolveString(target), Expand(in_.ResolveString(cell)));
  } else if (stringTarget) {
    ReportEventError(Text("DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました"),
                     FormatText(Text("代入先 %d 代入元 %d"), target, cell), location);
  } else {
    int32_t value = in_.ResolveInt(cell);
    WriteNumber(target, in_.ResolveInt(target), value);
  }
}

void DatabaseOperation::Read() {
  int32_t target = in_.IntArgument(5);
  // In the indirect form argument 5 leads to the number of the target variable; otherwise it is
  // the target number itself.
  if (fields_.Source == kIndirect) target = in_.ResolveInt(target);
  const Database* database = DatabaseAt(fields_.DatabaseIndex);
  if (!database) return;
  uint32_t flags = static_cast<uint32_t>(in_.IntArgument(4));
  auto named = [&](uint32_t bit) { return fields_.Names && (flags & bit) != 0; };
  int32_t second = in_.IntArgument(2);
  int32_t third = in_.IntArgument(3);
  // The order of these tests matters. Both arguments being -3 asks for the type name and must be
  // tried before either alone, and -3 is tried before -1, so -1 with -3 still reads a name. The
  // literals are compared unresolved: a variable holding -3 ends in ReadCell and is reported as
  // negative.
  if (second == kNameLiteral && third == kNameLiteral) {
    // When the type was given by name its index is what gets written, so the name passed along is
    // left empty and goes unused.
    ReadName(target, named(kTypeByName), type_,
             named(kTypeByName) ? std::string() : database->GetTypeName(type_),
             "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)");
  } else if (third == kNameLiteral) {
    ReadName(target, named(kDataByName), data_, database->GetDataName(type_, data_, 0),
             "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (データ名を%dに)");
  } else if (second == kNameLiteral) {
    // The number added to the markers is argument 3 as resolved, not a field index found by name.
    // With 4 there, a field named "Slot\d[1]" reads as "Slot5".
    ReadName(target, named(kFieldByName), field_,
             ExpandFieldNumbers(database->GetFieldName(type_, field_), in_.ResolveInt(third)),
             "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (項目名を%dに)");
  } else if (second == kCountLiteral || third == kCountLiteral) {
    ReadCount(target, *database);
  } else {
    ReadCell(target);
  }
}

}  // namespace

bool EventInterpreter::CmdDatabase() {
  Fields fields = ReadFields(*this);
  int32_t type = ResolveInt(IntArgument(1));
  int32_t data = ResolveInt(IntArgument(2));
  int32_t field = ResolveInt(IntArgument(3));
  // A failed lookup has been reported by then, except for a database index out of range. The
  // command still returns true, as it does on every path, so the event moves on.
  if (fields.Names && !LookUpNames(*this, fields.DatabaseIndex, type, data, &field)) return true;
  DatabaseOperation operation(*this, fields, type, data, field);
  // Modes other than 0 and 1 do nothing.
  if (fields.Mode == 0) operation.Write();
  if (fields.Mode == 1) operation.Read();
  return true;
}

bool EventInterpreter::CmdDatabaseCsv() {
  Fields fields = ReadFields(*this);
  int32_t type = ResolveInt(IntArgument(1));
  int32_t data = ResolveInt(IntArgument(2));
  Database* database = DatabaseAt(fields.DatabaseIndex);
  if (!database) {
    ReportEventError(Text("DB操作：CSV読み書き　データベース指定がおかしいです"),
                     CurrentPositionText());
    return true;
  }
  if (fields.Names && !LookUpNames(*this, fields.DatabaseIndex, type, data, nullptr)) return true;
  if (type < 0) {
    ReportNegativeType(CurrentPositionText(), std::string());
    return true;
  }
  if (data < 0) {
    ReportNegativeData(data);
    return true;
  }
  int32_t count = ResolveInt(IntArgument(5));
  if (count <= 0) return true;
  std::string name = FileNameOfText(TheInterpreterWorld().ExpandTextCodes(
      StringArgument(0), EventId, CommonEventId, MapId, false));
  // Both checks come before any file or folder is touched. The first judges the name alone, the
  // second where it leads from the game folder; an empty result there counts as outside.
  if (!IsSafeRelativePath(name, 1) || kit::os::ResolveInsideFolder(GameFolderOrHere(), name).empty()) {
    ReportOutsideGameFolder(name);
    return true;
  }
  // Held in 64 bits so that adding data and count below cannot overflow.
  int64_t dataCount = database->GetDataCount(type);
  if (fields.Mode == 0) {
    // Only a range that reaches the end of the type can need more entries. The first ImportCsv
    // call is used for its row count alone. With 10 entries, data 8 and count 5, a result of 4
    // rows gives 12, and the type is resized to 12 before the second call.
    if (static_cast<int64_t>(data) + count >= dataCount) {
      int64_t rows = static_cast<int64_t>(database->ImportCsv(name, type, data, count, false)) + data;
      // Growth beyond what a type may hold is refused by ResizeData.
      if (rows >= dataCount && rows <= INT32_MAX) {
        // Reached only when the needed size is at least the present one, so an import never
        // shortens the type, and only when it fits the cast.
        database->ResizeData(type, static_cast<int32_t>(rows));
      }
    }
    database->ImportCsv(name, type, data, count, true);
  } else if (fields.Mode == 1) {
    // The export stops at the last entry: with 10 entries, data 8 and count 5, two are written.
    if (count >= dataCount - data) count = static_cast<int32_t>(dataCount - data);
    // The folders on the path are made before the export, which runs inside ChangeGameFile. That
    // call gets the full path, while ExportCsv gets the name relative to the game folder.
    CreateDirectoryChain(name, ExeFolder);
    TheInterpreterWorld().ChangeGameFile(
        ExeFolder + name, [&] { return database->ExportCsv(name, type, data, count); });
  }
  return true;
}

bool EventInterpreter::CmdDatabaseInsertData() {
  Fields fields = ReadFields(*this);
  int32_t type = ResolveInt(IntArgument(1));
  int32_t data = ResolveInt(IntArgument(2));
  if (fields.DatabaseIndex != kIndexVariableDb) {
    ReportEventError(Text("DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません"),
                     CurrentPositionText());
    return true;
  }
  if (fields.Names && !LookUpNames(*this, kIndexVariableDb, type, data, nullptr)) return true;
  // The operations refuse negative indexes themselves: the report alone is made here.
  if (type < 0) ReportNegativeType(CurrentPositionText(), std::string());
  if (data < 0) ReportNegativeData(data);
  int32_t count = ResolveInt(IntArgument(5));
  int64_t dataCount = VariableDb.GetDataCount(type);
  switch (fields.Mode) {
    case 0:
      if (count <= 0) return true;
      // Cuts the count to the room left under the limit: with room for 3 entries, a request for 5
      // inserts 3.
      if (count >= kInsertLimit - dataCount) count = static_cast<int32_t>(kInsertLimit - dataCount);
      // The name index is shifted only after a successful insertion and by the same count, so that
      // names keep leading to their entries. After inserting 2 entries at 5, the former entry 7 is
      // entry 9.
      if (InsertVariableDbData(type, data, count)) {
        ShiftDataNameIndex(kIndexVariableDb, type, data, count);
        // Compiled commands hold the addresses of cells that have now moved.
        RetirePreparedDataUntilNextFrame();
      }
      return true;
    case 1:
      if (count <= 0) return true;
      // A removal reaching past the end takes what is there: from 10 entries, data 8 and count 5
      // removes 2. The clipped count is also the one the name index is shifted by.
      if (count >= dataCount - data) count = static_cast<int32_t>(dataCount - data);
      if (RemoveVariableDbData(type, data, count)) {
        ShiftDataNameIndex(kIndexVariableDb, type, data, -count);
        // Removal moves the cells behind the gap too, so addresses held by compiled commands must
        // be given up here as after an insertion.
        RetirePreparedDataUntilNextFrame();
      }
      return true;
    case 2:
      // Unlike the other two modes, a count of 0 or less does not end the command early; a
      // negative one is passed on as 0.
      if (!CopyVariableDbData(type, data, std::max(count, 0))) {
        ReportEventError(Text("「このイベント」のID番号のイベントが見つかりません。"),
                         CurrentPositionText());
      }
      return true;
    default: return true;
  }
}

// The three databases of a game: the System DB (the engine's own tables), the User DB (the
// game's fixed tables) and the Variable DB (tables the game changes while it runs, saved with
// the game). Each is a list of types; a type has fields (number or string) and data entries that
// hold one cell per field. Event commands address cells by type, data and field number, or by
// the names kept in the name indexes that LinkDatabases builds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>


// Field codes are kind x 1000 + slot: 1000..1999 number fields (slot into Ints), 2000..2999
// string fields (slot into Strings). Any other code counts as a field but has no cell.
constexpr int32_t kDbNumberCodeBase = 1000;
constexpr int32_t kDbStringCodeBase = 2000;
constexpr int32_t kDbCodeKindSize = 1000;
// A definition keeps one setting byte per field, so a type has at most this many fields.
constexpr int kDbMaxFields = 100;
// Variable DB types hold at most this many entries through insertion and copying (the operand
// encoding addresses data indexes 0 to 9,999).
constexpr int32_t kVariableDbMaxEntries = 10000;
// ResizeData never grows a type beyond this many entries (ten times what cell numbers can
// address), so that a count taken from a game value cannot exhaust memory.
constexpr int32_t kDbMaxGrownEntries = 100000;
// Name lookups through data-name modes that point at other types stop at this depth.
constexpr int kDbMaxNameDepth = 50;

inline bool IsDbNumberCode(int32_t code) { return code >= 1000 && code <= 1999; }
inline bool IsDbStringCode(int32_t code) { return code >= 2000 && code <= 2999; }

// DbKind values.
enum : int32_t { kUserDbKind = 0, kVariableDbKind = 1, kSystemDbKind = 2 };
// The order of the three databases in the name indexes (and in the database commands' flags).
enum DatabaseIndexOrder : int { kIndexVariableDb = 0, kIndexSystemDb = 1, kIndexUserDb = 2 };

// One data entry: the number cells and string cells by slot.
struct DbData {
  DbData() = default;
  // An entry of numberCount zeros and stringCount empty strings.
  DbData(std::size_t numberCount, std::size_t stringCount) : Ints(numberCount), Strings(stringCount) {}

  std::vector<int32_t> Ints;
  std::vector<std::string> Strings{std::string()};

  // Reads N numbers and S strings from the load buffer, or from the save buffer while
  // DbUseSaveBuffer is set.
  void Read(int32_t numberCount, int32_t stringCount);
};

// One type's values.
struct DbType {
  std::vector<int32_t> FieldCodes{kDbStringCodeBase};
  std::vector<DbData> DataEntries{DbData()};
  int32_t FormatMarker = -2;
  int32_t DataNameMode = 0;

  // Reads a stored type record (load buffer, or save buffer while DbUseSaveBuffer is set).
  void Read();
  // The numbers of number fields and of string fields.
  int32_t NumberFieldCount() const;
  int32_t StringFieldCount() const;
};

// One type's names and editor settings.
struct DbTypeDefinition {
  std::string TypeName;
  std::string TypeMemo;
  std::vector<std::string> DataNames{std::string()};
  std::vector<std::string> FieldNames{std::string()};
  std::array<uint8_t, kDbMaxFields> FieldSettingBytes{};
  std::vector<std::string> FieldSettingTexts{std::string()};
  std::vector<std::vector<std::string>> FieldTextLists{std::vector<std::string>()};
  std::vector<std::vector<int32_t>> FieldNumberLists{std::vector<int32_t>()};
  std::vector<int32_t> FieldDefaults{0};

  // Reads a definition record from the load buffer (the editor settings only when the last value
  // file read was not of version 0xC0).
  void Read();
};

class Database {
 public:
  Database();

  bool KeepDefinitions = true;
  int32_t DbKind = kVariableDbKind;
  Database* SystemDbLink = nullptr;
  Database* UserDbLink = nullptr;
  Database* VariableDbLink = nullptr;
  std::vector<DbType> Types;
  std::vector<DbTypeDefinition> Definitions;
  int8_t ProjectKeyByte = 0;

  // Counts and kinds.
  int32_t GetTypeCount() const;
  // -1 for a missing type and for a type without entries.
  int32_t GetDataCount(int32_t type) const;
  // 0 for a missing type.
  int32_t GetFieldCount(int32_t type) const;
  // 1 number, 2 string (code / 1000); -1 for a missing type or field.
  int32_t GetFieldKind(int32_t type, int32_t field) const;

  // The address of a number cell, nullptr when there is none; nothing is reported. The address
  // stays valid while entries are added or inserted; storage of removed entries is kept until
  // ReleaseRetiredDbCells.
  int32_t* GetIntCell(int32_t type, int32_t data, int32_t field);

  // Cell reads and writes with the access-error reports (see DbAccessErrorFlag).
  int32_t GetInt(int32_t type, int32_t data, int32_t field);
  std::string GetString(int32_t type, int32_t data, int32_t field,
                        std::string* destination = nullptr);
  bool SetInt(int32_t type, int32_t data, int32_t field, int32_t value);
  bool SetString(int32_t type, int32_t data, int32_t field, const std::string& value);

  // Names; "×NoData" (through the catalogue) for places that do not exist.
  std::string GetTypeName(int32_t type) const;
  std::string GetFieldName(int32_t type, int32_t field) const;
  std::string GetDataName(int32_t type, int32_t data, int depth = 0) const;

  // Data entries (any database): sets the number of entries of a type; new entries take the
  // definition's defaults. Growing beyond kDbMaxGrownEntries is refused (nothing changes).
  void ResizeData(int32_t type, int32_t count);
  // Gives the number cells of an existing entry the definition's defaults (string cells are
  // left as they are).
  void FillDefaults(int32_t type, int32_t data);
  // Extends a type to a longer field layout (kinds: 1 number, 2 string, one per field).
  void UpgradeTypeLayout(int32_t type, const std::vector<int32_t>& kinds, int32_t fieldCount,
                         const std::vector<int32_t>& defaults);

  // Files: DataPrefix + name + ".dat" and ".project". False when a version byte is wrong or
  // the file is damaged; a missing file ends the process with code 1 after its message.
  bool Load(const std::string& name, const std::string& optionText = std::string());
  // The save section, over TheSaveBuffer (measuring or writing pass as the buffer says).
  bool Save();
  // Reads a save section into this database; false only when the buffer ends before the type
  // count.
  bool LoadFromSave();

  // CSV files of a range of entries. Paths are relative to the working folder and must pass the
  // path check; .dat and .project files are never written into a "BasicData" folder.
  bool ExportCsv(const std::string& path, int32_t type, int32_t first, int32_t count);
  void BuildCsvText(std::string& text, int32_t type, int32_t first, int32_t count);
  int32_t ImportCsv(const std::string& path, int32_t type, int32_t first, int32_t count,
                    bool store);
  int32_t ParseCsv(std::string_view text, int32_t type, int32_t first, int32_t count, bool store);

 private:
  // The number cell or string cell of a field whose entry exists, nullptr when the code is of
  // the other kind or its slot has no cell.
  int32_t* IntSlot(int32_t type, int32_t data, int32_t field);
  std::string* StringSlot(int32_t type, int32_t data, int32_t field);
  // Index checks shared by the cell reads; false after reporting the access error.
  bool CheckCellAccess(int32_t type, int32_t data, int32_t field, bool* dataMissing);
  const char* DatabaseName() const;
  void ReportMissingVariableDb() const;
};

// The three databases.
extern Database SystemDb;
extern Database UserDb;
extern Database VariableDb;

// The name indexes, in DatabaseIndexOrder; rebuilt by LinkDatabases. A data index of -1 marks a
// name whose entry was removed.
using DbNameMap = std::map<std::string, int32_t, std::less<>>;
extern std::array<DbNameMap, 3> DbTypeIndexByName;
extern std::array<std::vector<DbNameMap>, 3> DbDataIndexByName;
extern std::array<std::vector<DbNameMap>, 3> DbFieldIndexByName;

// Set to 1 by a cell access that reported an error; the interpreter reports and clears it.
extern int32_t DbAccessErrorFlag;

// The version byte of the last value file read (0xC0, 0xC1 or 0xC2).
extern int32_t DatabaseFormatVersion;
// While set, the type and data readers and writers use TheSaveBuffer instead of TheLoadBuffer.
extern bool DbUseSaveBuffer;
// The definition-file key bytes as loaded by LoadAllDatabases (User DB and Variable DB), and
// whether the Variable DB's definition file was scrambled.
extern int8_t UserDbKeyByte;
extern int8_t VariableDbKeyByte;
extern bool VariableDbProjectScrambled;
// The Variable DB layout as loaded: field kinds and defaults per type, data counts per type.
extern std::vector<std::vector<int32_t>> VariableDbLayoutKinds;
extern std::vector<std::vector<int32_t>> VariableDbLayoutValues;
extern std::vector<int32_t> VariableDbLayoutCounts;
// The Variable DB's types as loaded, for the types a save lacks (added by a game update since).
extern std::vector<DbType> VariableDbLoadedTypes;

// What reading the Variable DB section of a save depends on besides its bytes: the key, layout
// and reading facts of the Variable DB file as LoadAllDatabases last loaded it. Equal contexts
// read one section into equal databases.
struct VariableDbSectionContext {
  int8_t KeyByte = 0;
  bool ProjectScrambled = false;
  bool FileFactsKnown = false;
  bool StringsAreUtf8 = false;
  int32_t FormatVersion = 0;
  std::vector<std::vector<int32_t>> LayoutKinds;
  std::vector<std::vector<int32_t>> LayoutValues;

  bool operator==(const VariableDbSectionContext&) const = default;
};
VariableDbSectionContext CurrentVariableDbSectionContext();

// Reloads the System DB and the User DB and, unless keepVariableDb, the Variable DB.
void LoadAllDatabases(bool keepVariableDb);
// The System DB as its files hold it now, which the next LoadAllDatabases reads (the game's data
// may have been updated since it was loaded), read without touching the loaded databases or the
// reading values they were loaded with. A missing file ends the process, as the load does.
Database SystemDbAsItsFilesHoldIt();
// Links the databases to each other and rebuilds the name indexes.
void LinkDatabases();
// The same for a Variable DB that stayed (the data update keeps it): the data names play
// corrected in it stay corrected, and a save carries them on.
void LinkDatabasesKeepingVariableDbNames();
// Corrects one type's data-name index after delta entries were inserted (> 0) or removed (< 0)
// at position; database in DatabaseIndexOrder.
void ShiftDataNameIndex(int database, int32_t type, int32_t position, int32_t delta);

// The Variable DB's data-name index as play corrected it since the last LinkDatabases (by
// ShiftDataNameIndex, or taken from a save), as a tagged list of values a save can carry: the
// tag, the number of values after these two, then per corrected type its number and its name
// count, and per name its data index, its length in bytes and its bytes, four to a value; then,
// tagged and counted the same way, the corrected types' data names by number (per type its
// number and its name count, per name its length and bytes). Empty when no type was corrected.
std::vector<int32_t> CorrectedDataNameIndexRecord();
// The number of values such a record takes at the start of values (0 when they do not start
// with one).
std::size_t DataNameIndexRecordLength(const std::vector<int32_t>& values);
// Puts the corrected indexes of such a record over the ones LinkDatabases built, and its names
// by number over the ones the definition file gave, for the types the Variable DB has (a record
// of older saves holds the indexes alone); false, with nothing changed, when the values are not
// one whole record or name an entry the Variable DB does not have.
bool TakeDataNameIndexRecord(const std::vector<int32_t>& values);

// Variable DB entries (always the global VariableDb).
void InitVariableDbData(int32_t type, int32_t data);
bool InsertVariableDbData(int32_t type, int32_t position, int32_t count);
bool RemoveVariableDbData(int32_t type, int32_t position, int32_t count);
bool CopyVariableDbData(int32_t type, int32_t destination, int32_t source);

// The scramble of definition files written with an extended value-file header, keyed by the
// first byte of the value file's extra block. Its generator is the C runtime's linear
// congruential one: x(0) = the key byte as a signed number widened to 32 bits,
// x(n+1) = x(n) * 214013 + 2531011 (mod 2^32), value(n) = (x(n+1) >> 16) & 0x7FFF; block byte n
// is XORed with the low 8 bits of value(n). The step is its own inverse.
void ScrambleProjectBytes(uint8_t* bytes, std::size_t count, int8_t keyByte);

// Frees the storage of number cells whose entries were removed or whose cell lists were
// regrown. Call it when no cell address handed out by GetIntCell is held any more (the event
// optimiser, before it compiles again).
void ReleaseRetiredDbCells();

// Services of other subsystems that the databases use. Their owners set them at start-up; the
// defaults suit tests.
// The error reporter of the databases' reports (the run-time error report, pending saves
// written first).
extern std::function<void(const std::string& line1, const std::string& line2,
                          const std::string& line3)>
    DbReportError;
// The location line of reports: the running event and line.
extern std::function<std::string()> DbLocationText;
// Ends the process after a missing database file; ShutdownAndExit by default. A test may
// install a hook that records the code and returns; the loader then fails.
extern std::function<void(int exitCode)> DbExitProcess;
// Shuts the kit down and ends the process with the code.
[[noreturn]] void ShutdownAndExit(int exitCode);

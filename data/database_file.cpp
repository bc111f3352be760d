// The database files (".dat" values, ".project" definitions), the loading of the three
// databases with the Variable DB layout kept for save loads, and the database's save section.
#include <algorithm>
#include <bit>
#include <cstring>

#include "base/game_folders.h"
#include "base/load_buffer.h"
#include "base/save_buffer.h"
#include "base/text_conversions.h"
#include "base/text_escapes.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/data_file_header.h"
#include "data/database.h"
#include "platform/heap.h"
#include "platform/os.h"

static_assert(std::endian::native == std::endian::little,
              "cell blocks are copied from little-endian files as they stand");

int8_t UserDbKeyByte = 0;
int8_t VariableDbKeyByte = 0;
bool VariableDbProjectScrambled = false;
std::vector<std::vector<int32_t>> VariableDbLayoutKinds;
std::vector<std::vector<int32_t>> VariableDbLayoutValues;
std::vector<int32_t> VariableDbLayoutCounts;
std::vector<DbType> VariableDbLoadedTypes;

namespace {

constexpr uint8_t kSaveSectionMarker = 111;
// Entries of a type without cells take no bytes in a file; their count is still bounded, across
// all the types of one file (each file's reading starts a new budget).
constexpr int64_t kMaxEntriesWithoutCells = 100000;
int64_t EntriesWithoutCellsLeft = kMaxEntriesWithoutCells;
// The smallest stored type record (a field count of 0 and a data count) and definition record
// (a name, two counts and a memo).
constexpr int64_t kMinTypeRecordBytes = 8;
constexpr int64_t kMinDefinitionRecordBytes = 16;
// About what the cells of a value file take in memory per byte of the file (a text cell's
// string and its block, an entry's two lists).
constexpr uint64_t kHeapBytesPerValueByte = 3;

// What the last Database::Load found, for LoadAllDatabases to record for the Variable DB.
struct LoadFacts {
  bool known = false;
  bool extended = false;
  bool stringsAreUtf8 = false;
  int32_t version = 0xC1;
};
LoadFacts LastLoad;
LoadFacts VariableDbFacts;

bool IsDatabaseVersion(uint8_t version) { return version >= 0xC0 && version <= 0xC2; }

// Reads of the type and data records, from the load buffer or, while DbUseSaveBuffer is set,
// from the save buffer. A read that does not fit throws DataReadError either way.
void RequireBytes(int64_t count) {
  if (DbUseSaveBuffer) {
    if (!TheSaveBuffer.Require(count)) throw DataReadError{};
  } else {
    TheLoadBuffer.Require(count);
  }
}

int32_t ReadInt() {
  if (DbUseSaveBuffer) {
    int32_t value = 0;
    if (!TheSaveBuffer.ReadInt32(value)) throw DataReadError{};
    return value;
  }
  return TheLoadBuffer.ReadInt32();
}

void ReadInts(int32_t* out, int32_t count) {
  if (count <= 0) return;
  if (DbUseSaveBuffer) {
    if (!TheSaveBuffer.ReadBytes(out, count * 4)) throw DataReadError{};
  } else {
    TheLoadBuffer.ReadBytes(out, count * 4);
  }
}

std::string ReadText() {
  if (!DbUseSaveBuffer) return TheLoadBuffer.ReadString();
  std::string text;
  if (!TheSaveBuffer.ReadRawString32(text)) throw DataReadError{};
  return UpgradeSavedText(std::move(text), TheSaveBuffer.SaveFormatNumber,
                          TheSaveBuffer.SaveIsUtf8 != 0);
}

// A count read from a file, checked against the bytes left: each item takes at least
// itemBytes bytes.
int32_t ReadCount(int64_t itemBytes) {
  int32_t count = ReadInt();
  if (count < 0) throw DataReadError{};
  RequireBytes(static_cast<int64_t>(count) * itemBytes);
  return count;
}

// Reads count strings into list[0 .. count-1], list growing as needed up to limit entries;
// strings beyond the limit are read and dropped.
void ReadTextsInto(std::vector<std::string>& list, int32_t count, std::size_t limit) {
  for (int32_t i = 0; i < count; ++i) {
    std::string text = ReadText();
    std::size_t index = static_cast<std::size_t>(i);
    if (index >= limit) continue;
    if (index >= list.size()) list.resize(index + 1);
    list[index] = std::move(text);
  }
}

// Gives every entry of every type exactly one cell per field of each kind (after a read that
// stopped inside a record).
void NormaliseCells(std::vector<DbType>& types) {
  for (DbType& type : types) {
    std::size_t numbers = static_cast<std::size_t>(type.NumberFieldCount());
    std::size_t strings = static_cast<std::size_t>(type.StringFieldCount());
    for (DbData& entry : type.DataEntries) {
      entry.Ints.resize(numbers, 0);
      entry.Strings.resize(strings);
    }
  }
}

void ShowMissingFileBox(const std::string& path) {
  std::string caption = GetLocalizedText(std::string_view("読み込みエラー"));
  std::string text = FormatText(
      GetLocalizedText(std::string_view("データベースファイル読み込みに失敗、強制終了します。\n\r\n"
                                        "\r%s\r\nのファイルがあるか確認してください")),
      path.c_str());
  kit::os::MessageBox(text, caption, kit::os::kBoxOk);
}

// A read that only checks what the files hold: the read that loads the database says what is
// wrong with them.
bool quietChecking = false;

void ShowBrokenFileBox(const std::string& name) {
  if (quietChecking) return;
  std::string text = FormatText(
      GetLocalizedText(std::string_view(
          "データベースファイル\n%sが\n破損しているか、バージョンが古い可能性があります。")),
      name.c_str());
  kit::os::MessageBox(text, "MsgBox", kit::os::kBoxOk);
}

// Reads the definition records of a ".project" block already in the load buffer; false when the
// block is damaged (the records read so far are kept).
bool ReadDefinitions(std::vector<DbTypeDefinition>& definitions) {
  definitions.clear();
  try {
    int32_t count = ReadCount(kMinDefinitionRecordBytes);
    definitions.resize(static_cast<std::size_t>(count));
    for (DbTypeDefinition& definition : definitions) definition.Read();
  } catch (const DataReadError&) {
    return false;
  }
  return true;
}

}  // namespace

void ScrambleProjectBytes(uint8_t* bytes, std::size_t count, int8_t keyByte) {
  uint32_t state = static_cast<uint32_t>(static_cast<int32_t>(keyByte));
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 214013u + 2531011u;
    bytes[i] ^= static_cast<uint8_t>((state >> 16) & 0x7FFF);
  }
}

// ---- records ----

void DbData::Read(int32_t numberCount, int32_t stringCount) {
  Ints.resize(static_cast<std::size_t>(numberCount));
  Strings.resize(static_cast<std::size_t>(stringCount));
  ReadInts(Ints.data(), numberCount);
  for (std::string& text : Strings) text = ReadText();
}

void DbType::Read() {
  int32_t lead = ReadInt();
  int32_t fieldCount = lead;
  if (lead < 0) {
    if (lead < -1) DataNameMode = ReadInt();
    FormatMarker = lead;
    fieldCount = ReadInt();
  }
  if (fieldCount < 0) throw DataReadError{};
  RequireBytes(static_cast<int64_t>(fieldCount) * 4);
  FieldCodes.resize(static_cast<std::size_t>(fieldCount));
  ReadInts(FieldCodes.data(), fieldCount);
  int32_t numbers = NumberFieldCount();
  int32_t strings = StringFieldCount();
  int32_t dataCount = ReadInt();
  if (dataCount < 0) throw DataReadError{};
  int64_t entryBytes = 4 * (static_cast<int64_t>(numbers) + strings);
  if (entryBytes > 0) {
    RequireBytes(dataCount * entryBytes);
  } else if (dataCount > EntriesWithoutCellsLeft) {
    throw DataReadError{};
  } else {
    EntriesWithoutCellsLeft -= dataCount;
  }
  // Every entry takes its cells' sizes at once (an entry read in part, or not reached, keeps
  // them for the error path).
  DataEntries.assign(static_cast<std::size_t>(dataCount),
                     DbData(static_cast<std::size_t>(numbers), static_cast<std::size_t>(strings)));
  for (DbData& entry : DataEntries) entry.Read(numbers, strings);
}

void DbTypeDefinition::Read() {
  TypeName = ReadText();
  int32_t fieldCount = ReadCount(4);
  FieldNames.assign(static_cast<std::size_t>(fieldCount), std::string());
  for (std::string& name : FieldNames) name = ReadText();
  std::size_t fields = static_cast<std::size_t>(fieldCount);
  FieldSettingTexts.assign(fields, std::string());
  FieldTextLists.assign(fields, std::vector<std::string>());
  FieldNumberLists.assign(fields, std::vector<int32_t>());
  FieldDefaults.assign(fields, 0);
  int32_t dataCount = ReadCount(4);
  DataNames.assign(static_cast<std::size_t>(dataCount), std::string());
  for (std::string& name : DataNames) name = ReadText();
  TypeMemo = ReadText();
  if (DatabaseFormatVersion == 0xC0) return;

  // Lists longer than the type's fields (or than the 100 setting bytes) are read to keep the
  // records in step, and their extra items dropped.
  int32_t settingCount = ReadCount(1);
  for (int32_t i = 0; i < settingCount; ++i) {
    uint8_t value = TheLoadBuffer.ReadByte();
    if (i < kDbMaxFields) FieldSettingBytes[static_cast<std::size_t>(i)] = value;
  }
  int32_t textCount = ReadCount(4);
  ReadTextsInto(FieldSettingTexts, textCount, fields);
  int32_t listCount = ReadCount(4);
  for (int32_t i = 0; i < listCount; ++i) {
    int32_t items = ReadCount(4);
    std::vector<std::string> list(static_cast<std::size_t>(items));
    for (std::string& text : list) text = ReadText();
    if (static_cast<std::size_t>(i) < fields)
      FieldTextLists[static_cast<std::size_t>(i)] = std::move(list);
  }
  int32_t numberListCount = ReadCount(4);
  for (int32_t i = 0; i < numberListCount; ++i) {
    int32_t items = ReadCount(4);
    std::vector<int32_t> list(static_cast<std::size_t>(items));
    ReadInts(list.data(), items);
    if (static_cast<std::size_t>(i) < fields)
      FieldNumberLists[static_cast<std::size_t>(i)] = std::move(list);
  }
  int32_t defaultCount = ReadCount(4);
  for (int32_t i = 0; i < defaultCount; ++i) {
    int32_t value = ReadInt();
    if (static_cast<std::size_t>(i) < fields) FieldDefaults[static_cast<std::size_t>(i)] = value;
  }
}

// ---- files ----

bool Database::Load(const std::string& name, const std::string& optionText) {
  (void)optionText;
  LastLoad = LoadFacts();
  const std::string valuePath = DataPrefix + name + ".dat";
  if (!TheLoadBuffer.LoadFileWhole(valuePath)) {
    ShowMissingFileBox(valuePath);
    DbExitProcess(1);
    return false;
  }
  kit::PrepareHeap(kHeapBytesPerValueByte * static_cast<uint64_t>(TheLoadBuffer.Size()));
  bool extended = false;
  int8_t keyByte = 0;
  try {
    DataFileHeader header = ReadDataFileHeader('M', kDataFileHeaderRoles, valuePath);
    extended = header.Form == DataFileHeaderForm::Extended;
    if (extended && !header.ExtraBlock.empty()) keyByte = static_cast<int8_t>(header.ExtraBlock[0]);
    DatabaseFormatVersion = 0xC0;
    uint8_t version = TheLoadBuffer.ReadByte();
    if (!IsDatabaseVersion(version)) {
      TheLoadBuffer.Free();
      return false;
    }
    DatabaseFormatVersion = version;
    int32_t typeCount = TheLoadBuffer.ReadInt32();
    if (typeCount < 0) throw DataReadError{};
    TheLoadBuffer.Require(typeCount * kMinTypeRecordBytes);
    Types.assign(static_cast<std::size_t>(typeCount), DbType());
    EntriesWithoutCellsLeft = kMaxEntriesWithoutCells;
    for (DbType& type : Types) type.Read();
    uint8_t closing = TheLoadBuffer.ReadByte();
    if (!IsDatabaseVersion(closing)) {
      ShowBrokenFileBox(name);
      TheLoadBuffer.Free();
      return false;
    }
    if (header.HasKeys() && !CheckDataFileBody(header, valuePath)) {
      TheLoadBuffer.Free();
      return false;
    }
  } catch (const DataReadError&) {
    NormaliseCells(Types);
    ShowBrokenFileBox(name);
    TheLoadBuffer.Free();
    return false;
  }
  TheLoadBuffer.Free();
  LastLoad.known = true;
  LastLoad.extended = extended;
  LastLoad.stringsAreUtf8 = StringsAreUtf8;
  LastLoad.version = DatabaseFormatVersion;

  const std::string definitionPath = DataPrefix + name + ".project";
  if (!TheLoadBuffer.LoadFileWhole(definitionPath)) {
    ShowMissingFileBox(definitionPath);
    DbExitProcess(1);
    return false;
  }
  if (extended) {
    ScrambleProjectBytes(TheLoadBuffer.Data(), static_cast<std::size_t>(TheLoadBuffer.Size()),
                         keyByte);
  }
  bool definitionsRead = ReadDefinitions(Definitions);
  TheLoadBuffer.Free();
  if (!definitionsRead) {
    ShowBrokenFileBox(name);
    return false;
  }
  if (extended) ProjectKeyByte = keyByte;
  return true;
}

// A damaged file is read without its box here: the load's own read shows it.
Database SystemDbAsItsFilesHoldIt() {
  const int32_t version = DatabaseFormatVersion;
  const bool useSaveBuffer = DbUseSaveBuffer;
  const bool stringsAreUtf8 = StringsAreUtf8;
  const LoadFacts facts = LastLoad;
  const int64_t entriesLeft = EntriesWithoutCellsLeft;
  Database read;
  read.DbKind = kSystemDbKind;
  quietChecking = true;
  read.Load("BasicData/SysDataBase");
  quietChecking = false;
  DatabaseFormatVersion = version;
  DbUseSaveBuffer = useSaveBuffer;
  StringsAreUtf8 = stringsAreUtf8;
  LastLoad = facts;
  EntriesWithoutCellsLeft = entriesLeft;
  return read;
}

void LoadAllDatabases(bool keepVariableDb) {
  SystemDb = Database();
  UserDb = Database();
  UserDb.DbKind = kUserDbKind;
  SystemDb.DbKind = kSystemDbKind;
  SystemDb.Load("BasicData/SysDataBase");
  UserDb.Load("BasicData/DataBase");
  UserDbKeyByte = UserDb.ProjectKeyByte;
  // The BGM, BGS and SE lists get ten more entries for the sounds played by file name; a list
  // without entries gets its ten as well.
  for (int32_t type = 1; type <= 3; ++type) {
    SystemDb.ResizeData(type, std::max(SystemDb.GetDataCount(type), 0) + 10);
  }
  if (keepVariableDb) return;
  VariableDb = Database();
  VariableDb.DbKind = kVariableDbKind;
  VariableDb.Load("BasicData/CDataBase");
  VariableDbKeyByte = VariableDb.ProjectKeyByte;
  VariableDbFacts = LastLoad;
  VariableDbProjectScrambled = LastLoad.extended;
  std::size_t typeCount = VariableDb.Types.size();
  VariableDbLoadedTypes = VariableDb.Types;
  VariableDbLayoutKinds.assign(typeCount, std::vector<int32_t>());
  VariableDbLayoutValues.assign(typeCount, std::vector<int32_t>());
  VariableDbLayoutCounts.clear();
  for (std::size_t t = 0; t < typeCount; ++t) {
    const DbType& type = VariableDb.Types[t];
    VariableDbLayoutCounts.push_back(VariableDb.GetDataCount(static_cast<int32_t>(t)));
    for (std::size_t f = 0; f < type.FieldCodes.size(); ++f) {
      VariableDbLayoutKinds[t].push_back(type.FieldCodes[f] / kDbCodeKindSize);
      const DbTypeDefinition* definition =
          t < VariableDb.Definitions.size() ? &VariableDb.Definitions[t] : nullptr;
      VariableDbLayoutValues[t].push_back(
          definition && f < definition->FieldDefaults.size() ? definition->FieldDefaults[f] : 0);
    }
  }
}

// ---- save section ----

VariableDbSectionContext CurrentVariableDbSectionContext() {
  VariableDbSectionContext context;
  context.KeyByte = VariableDbKeyByte;
  context.ProjectScrambled = VariableDbProjectScrambled;
  context.FileFactsKnown = VariableDbFacts.known;
  // Known facts stand in for the reading globals while the definitions are read.
  context.StringsAreUtf8 = VariableDbFacts.known ? VariableDbFacts.stringsAreUtf8 : StringsAreUtf8;
  context.FormatVersion = VariableDbFacts.known ? VariableDbFacts.version : DatabaseFormatVersion;
  context.LayoutKinds = VariableDbLayoutKinds;
  context.LayoutValues = VariableDbLayoutValues;
  return context;
}

bool Database::Save() {
  DbUseSaveBuffer = true;
  SaveBuffer& buffer = TheSaveBuffer;
  buffer.WriteByte(kSaveSectionMarker);
  buffer.WriteInt32(static_cast<int32_t>(Types.size()));
  for (DbType& type : Types) {
    type.FormatMarker = -2;
    buffer.WriteInt32(-2);
    buffer.WriteInt32(type.DataNameMode);
    buffer.WriteInt32(static_cast<int32_t>(type.FieldCodes.size()));
    buffer.WriteBytes(type.FieldCodes.data(), static_cast<int32_t>(type.FieldCodes.size() * 4));
    buffer.WriteInt32(static_cast<int32_t>(type.DataEntries.size()));
    std::size_t numbers = static_cast<std::size_t>(type.NumberFieldCount());
    std::size_t strings = static_cast<std::size_t>(type.StringFieldCount());
    for (DbData& entry : type.DataEntries) {
      if (entry.Ints.size() < numbers) entry.Ints.resize(numbers, 0);
      if (entry.Strings.size() < strings) entry.Strings.resize(strings);
      buffer.WriteBytes(entry.Ints.data(), static_cast<int32_t>(numbers * 4));
      for (std::size_t s = 0; s < strings; ++s) buffer.WriteString32(entry.Strings[s]);
    }
  }
  DbUseSaveBuffer = false;
  return true;
}

bool Database::LoadFromSave() {
  DbUseSaveBuffer = true;
  SaveBuffer& buffer = TheSaveBuffer;
  int32_t typeCount = 0;
  if (!buffer.Skip(1) || !buffer.ReadInt32(typeCount)) {
    buffer.SaveBroken = 1;
    DbUseSaveBuffer = false;
    return false;
  }
  Types.clear();
  if (typeCount < 0 || !buffer.Require(typeCount * kMinTypeRecordBytes)) {
    buffer.SaveBroken = 1;
  } else {
    Types.assign(static_cast<std::size_t>(typeCount), DbType());
    EntriesWithoutCellsLeft = kMaxEntriesWithoutCells;
    try {
      for (DbType& type : Types) type.Read();
    } catch (const DataReadError&) {
      buffer.SaveBroken = 1;
      NormaliseCells(Types);
    }
  }
  DbUseSaveBuffer = false;

  // The definitions come from the game's current Variable DB file, read as it was read at load.
  const std::string definitionPath = DataPrefix + "BasicData/CDataBase.project";
  if (!TheLoadBuffer.LoadFileWhole(definitionPath)) {
    ShowMissingFileBox(definitionPath);
    DbExitProcess(1);
    return false;
  }
  if (VariableDbProjectScrambled) {
    ScrambleProjectBytes(TheLoadBuffer.Data(), static_cast<std::size_t>(TheLoadBuffer.Size()),
                         VariableDbKeyByte);
  }
  int32_t version = DatabaseFormatVersion;
  if (VariableDbFacts.known) {
    StringsAreUtf8 = VariableDbFacts.stringsAreUtf8;
    DatabaseFormatVersion = VariableDbFacts.version;
  }
  ReadDefinitions(Definitions);
  DatabaseFormatVersion = version;
  TheLoadBuffer.Free();

  // A type the game gained after the save (an update of its data) arrives as the data holds it.
  if (!buffer.SaveBroken) {
    for (std::size_t t = Types.size(); t < VariableDbLoadedTypes.size(); ++t)
      Types.push_back(VariableDbLoadedTypes[t]);
  }
  std::size_t fitted = std::min(Types.size(), VariableDbLayoutKinds.size());
  for (std::size_t t = 0; t < fitted; ++t) {
    const std::vector<int32_t>& kinds = VariableDbLayoutKinds[t];
    if (kinds.size() > Types[t].FieldCodes.size()) {
      UpgradeTypeLayout(static_cast<int32_t>(t), kinds, static_cast<int32_t>(kinds.size()),
                        VariableDbLayoutValues[t]);
    }
  }
  // The file names the entries it holds; the entries the game added in play keep a name slot
  // each, as they had before the save, so that a type named by its cells names them too.
  for (std::size_t t = 0; t < Types.size() && t < Definitions.size(); ++t) {
    std::vector<std::string>& names = Definitions[t].DataNames;
    if (names.size() < Types[t].DataEntries.size()) names.resize(Types[t].DataEntries.size());
  }
  return true;
}

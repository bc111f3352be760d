// The database files, loading all three databases, and the Variable DB's save section.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "base/load_buffer.h"
#include "base/save_buffer.h"
#include "base/text_conversions.h"
#include "catalogue/message_catalog.h"
#include "data/database.h"
#include "platform/os.h"
#include "sound/sound_state.h"
#include "state/engine_state.h"
#include "tests/data/data_test_support.h"
#include "tests/support/database_fixture.h"
#include "tests/support/text_code_support.h"

namespace {

using testsupport::BuildDatabase;
using testsupport::BuildDatFile;
using testsupport::BuildProjectFile;
using testsupport::BuildSystemDb;
using testsupport::DbFileOptions;
using testsupport::DbHeaderForm;
using testsupport::DbTypeBuilder;
using testsupport::ExpectSameContents;
using testsupport::WriteBytesFile;

// Writes database files, a .dat with the values and a .project with the definitions, then loads
// them and compares the result with the databases they were built from. The round-trip tests go
// through LoadAllDatabases, which fills the globals SystemDb, UserDb and VariableDb. The failure
// tests load one Database from missing, cut or altered files and look at the recorded message
// boxes and exit codes. The save tests pass VariableDb through the global TheSaveBuffer. Restoring
// fits the saved types to the layout of the last load, so the order of loading, saving and
// restoring matters.
Database MakeUserDb() {
  DbTypeBuilder items("アイテム");
  items.Memo("道具の一覧").Number("価格", 10).Text("名前").Number("重さ", -4).Text("説明");
  items.Row("薬草", {25, std::string("薬草"), 1, std::string("HPを\n回復")});
  items.Row("", {-7, std::string(""), 0, std::string("\"quoted\"")});
  // A row may give fewer cells than the type has fields; here only the first of four is given.
  items.Row("剣", {300});
  DbTypeBuilder byCell("ByCell");
  // The one type with a name mode other than 0, which makes it the one that WithoutNameModes
  // changes in this database.
  byCell.Text("Label").NameMode(1).Row("", {std::string("named by cell")});
  DbTypeBuilder empty("Empty");
  empty.Number("Nothing");
  Database db = BuildDatabase({items, byCell, empty}, kUserDbKind);
  // The first index is the type and the second the field, so with four fields the second has to
  // stay below 4.
  db.Definitions[0].FieldSettingBytes[2] = 7;
  db.Definitions[0].FieldSettingTexts[1] = "setting";
  db.Definitions[0].FieldTextLists[3] = {"a", "b"};
  db.Definitions[0].FieldNumberLists[0] = {1, 2, 3};
  return db;
}

Database MakeVariableDb() {
  DbTypeBuilder party("Party");
  // Level defaults to 1 and Gold to 50. The layout test expects exactly these defaults, and other
  // tests the 3 and 900 of the first row.
  party.Number("Level", 1).Text("Title").Number("Gold", 50);
  party.Row("First", {3, std::string("勇者"), 900}).Row("Second", {4, std::string("Mage")});
  return BuildDatabase({party}, kVariableDbKind);
}

Database MakeSystemDb() {
  testsupport::SystemDbContents contents;
  testsupport::SystemDbMap firstMap;
  firstMap.file = "MapData/Map000.kvmap";
  contents.maps.push_back(firstMap);
  // Twenty entries here, none in the second sound list and one in the third:
  // SoundListsGainTheirByNameEntries counts on 20, 0 and 1.
  for (int i = 0; i < 20; ++i) contents.bgm.push_back({"BGM/" + std::to_string(i) + ".ogg", 80});
  contents.soundEffects.push_back({"SE/Decide.ogg"});
  contents.startMap = 0;
  contents.startX = 5;
  contents.startY = 6;
  contents.variableNames[0] = {"Counter", "Flag"};
  return BuildSystemDb(contents);
}

// The System DB as loaded, with the ten by-name entries of each sound list taken off again.
Database WithoutByNameEntries(Database loaded, const Database& written) {
  // Types 1 to 3 are the sound lists. Entries and names are cut together to the written size, for
  // instance from 30 back to 20. `loaded` is a copy, so the global database keeps its full lists.
  for (int t = 1; t <= 3; ++t) {
    loaded.Types[t].DataEntries.resize(written.Types[t].DataEntries.size());
    loaded.Definitions[t].DataNames.resize(written.Definitions[t].DataNames.size());
  }
  return loaded;
}

// A type record's name mode exists only in records that lead with -2.
Database WithoutNameModes(Database db) {
  for (DbType& type : db.Types) type.DataNameMode = 0;
  return db;
}

class DatabaseFiles : public testsupport::DatabaseFixture {};

struct FormCase {
  const char* label;
  DbFileOptions options;
  // The value for CharacterSetIndex while this case is written and loaded.
  int characterSet = 0;
};

TEST_F(DatabaseFiles, AllThreeDatabasesRoundTripInEveryForm) {
  DbFileOptions plain;
  DbFileOptions leadMarkerOnly;
  // The options lead with -2 unless changed. With any other lead the record has no name mode, and
  // the test then expects 0.
  leadMarkerOnly.typeLead = -1;
  DbFileOptions leadCount;
  leadCount.typeLead = 0;
  DbFileOptions keyedPlain;
  keyedPlain.keys = {1, 0, 9};
  DbFileOptions scrambled;
  scrambled.form = DbHeaderForm::Scrambled;
  scrambled.keys = {3, 0x81, 200};
  DbFileOptions unkeyedScrambled;
  unkeyedScrambled.form = DbHeaderForm::Scrambled;
  DbFileOptions extended;
  extended.form = DbHeaderForm::Extended;
  extended.keys = {11, 22, 33};
  // The first byte of this block comes back as the database's key byte, checked further down.
  extended.extraBlock = {0x9C, 1, 2};
  DbFileOptions extendedNoKey;
  extendedNoKey.form = DbHeaderForm::Extended;
  extendedNoKey.extraBlock = {};
  DbFileOptions legacy;
  legacy.utf8 = false;
  DbFileOptions oldVersion;
  oldVersion.version = 0xC0;
  // The opening and closing version bytes are set apart, and a file that opens with 0xC0 may close
  // with 0xC1.
  oldVersion.closingVersion = 0xC1;
  const FormCase cases[] = {
      {"plain", plain},
      {"lead -1", leadMarkerOnly},
      {"lead is the field count", leadCount},
      {"plain with keys", keyedPlain},
      {"scrambled", scrambled},
      {"scrambled header without keys", unkeyedScrambled},
      {"extended", extended},
      {"extended with an empty block", extendedNoKey},
      {"legacy code page", legacy, 1},
      {"version 0xC0", oldVersion},
  };
  const Database system = MakeSystemDb();
  const Database user = MakeUserDb();
  const Database variable = MakeVariableDb();
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Set anew for every case, so the legacy case's 1 does not carry over into the next one.
    CharacterSetIndex = c.characterSet;
    WriteAllDatabases(system, user, variable, c.options);
    LoadAllDatabases(false);
    bool modes = c.options.typeLead == -2;
    // Files of version 0xC0 are compared without the field settings; what becomes of the defaults
    // is checked separately below.
    bool settings = c.options.version != 0xC0;
    ExpectSameContents(modes ? system : WithoutNameModes(system),
                       WithoutByNameEntries(SystemDb, system), settings);
    ExpectSameContents(modes ? user : WithoutNameModes(user), UserDb, settings);
    // Needs no WithoutNameModes, since the Variable DB sets no name mode.
    ExpectSameContents(variable, VariableDb, settings);
    EXPECT_EQ(SystemDb.DbKind, kSystemDbKind);
    EXPECT_EQ(UserDb.DbKind, kUserDbKind);
    EXPECT_EQ(VariableDb.DbKind, kVariableDbKind);
    // The key is signed: 0x9C is 156 unsigned and is expected as -100. Without a block, or with an
    // empty one, it is 0.
    int8_t key = c.options.form == DbHeaderForm::Extended && !c.options.extraBlock.empty()
                     ? static_cast<int8_t>(c.options.extraBlock[0])
                     : 0;
    EXPECT_EQ(UserDb.ProjectKeyByte, key);
    EXPECT_EQ(UserDbKeyByte, key);
    EXPECT_EQ(DatabaseFormatVersion, c.options.version);
    if (!settings) {
      // The written defaults are 10 and -4 for the two numbers, yet this version loads as four
      // zeros, one for each field.
      EXPECT_EQ(UserDb.Definitions[0].FieldDefaults, std::vector<int32_t>(4, 0));
    }
    EXPECT_TRUE(exitCodes.empty());
    EXPECT_TRUE(kit::os::RecordedMessageBoxes().empty());
  }
}

TEST_F(DatabaseFiles, SoundListsGainTheirByNameEntries) {
  WriteAllDatabases(MakeSystemDb(), MakeUserDb(), MakeVariableDb());
  LoadAllDatabases(false);
  // Twenty written entries plus ten by-name ones. The other two lists give 0 + 10 and 1 + 10.
  EXPECT_EQ(SystemDb.GetDataCount(1), 30);
  EXPECT_EQ(SystemDb.GetDataCount(2), 10) << "an empty list gets its ten entries too";
  EXPECT_EQ(SystemDb.GetDataCount(3), 11);
  // Entries 20 to 29 are the added ones, so 25 lies among them.
  EXPECT_EQ(SystemDb.GetInt(1, 25, 1), 100) << "new entries take the field defaults";
  EXPECT_EQ(SystemDb.GetString(1, 25, 0), "");

  EngineState state;
  // Values that cannot be right, so the checks show that SetSoundListLimits writes all six.
  state.SoundListLimits = {-9, -9, -9};
  state.SoundByNameRing = {4, 4, 4};
  SetSoundListLimits(state);
  // The limits leave out the ten by-name entries: 30, 10 and 11 become 20, 0 and 1.
  EXPECT_EQ(state.SoundListLimits, (std::array<int32_t, 3>{20, 0, 1}));
  EXPECT_EQ(state.SoundByNameRing, (std::array<int32_t, 3>{0, 0, 0}));
}

TEST_F(DatabaseFiles, NewGameKeepsTheVariableDbAndRecordsItsLayoutOtherwise) {
  WriteAllDatabases(MakeSystemDb(), MakeUserDb(), MakeVariableDb());
  LoadAllDatabases(false);
  EXPECT_EQ(VariableDbLayoutCounts, std::vector<int32_t>({2}));
  // Kind 1 is a number and 2 a text, in field order: Level, Title, Gold. The defaults below follow
  // the same order, with 0 for the text.
  EXPECT_EQ(VariableDbLayoutKinds, std::vector<std::vector<int32_t>>({{1, 2, 1}}));
  EXPECT_EQ(VariableDbLayoutValues, std::vector<std::vector<int32_t>>({{1, 0, 50}}));
  // Marks the copy in memory. If loading with true read the file again, the 3 from the file would
  // return, as it does after the load with false.
  VariableDb.SetInt(0, 0, 0, 99);
  LoadAllDatabases(true);
  EXPECT_EQ(VariableDb.GetInt(0, 0, 0), 99);
  LoadAllDatabases(false);
  EXPECT_EQ(VariableDb.GetInt(0, 0, 0), 3);
}

TEST_F(DatabaseFiles, WrongVersionBytes) {
  Database user = MakeUserDb();
  DbFileOptions badOpening;
  badOpening.version = 0xB9;
  WriteDatabase("BasicData/DataBase", user, badOpening);
  Database db;
  EXPECT_FALSE(db.Load("BasicData/DataBase"));
  EXPECT_TRUE(kit::os::RecordedMessageBoxes().empty()) << "a wrong opening byte says nothing";

  DbFileOptions badClosing;
  // Here the opening byte is right, so loading gets as far as the closing one and only then fails,
  // this time with a message.
  badClosing.closingVersion = 0x00;
  WriteDatabase("BasicData/DataBase", user, badClosing);
  EXPECT_FALSE(db.Load("BasicData/DataBase"));
  ASSERT_EQ(kit::os::RecordedMessageBoxes().size(), 1u);
  EXPECT_EQ(kit::os::RecordedMessageBoxes()[0].caption, "MsgBox");
  // This message shows the path as it was given to Load, without a folder or an ending.
  EXPECT_EQ(kit::os::RecordedMessageBoxes()[0].text,
            "データベースファイル\nBasicData/"
            "DataBaseが\n破損しているか、バージョンが古い可能性があります。");
  // A damaged file without keys only makes Load return false; a missing one also asks for the
  // process to end.
  EXPECT_TRUE(exitCodes.empty());
}

TEST_F(DatabaseFiles, MissingFileShowsItsPathAndEnds) {
  const std::string expectedCaption = "読み込みエラー";
  Database db;
  EXPECT_FALSE(db.Load("BasicData/DataBase"));
  ASSERT_EQ(kit::os::RecordedMessageBoxes().size(), 1u);
  EXPECT_EQ(kit::os::RecordedMessageBoxes()[0].caption, expectedCaption);
  // The fixture records the exit code instead of ending the process, which is why Load returns
  // here and the test can go on.
  EXPECT_EQ(exitCodes, std::vector<int>({1}));

  // With the values in place, the definition file is the one missing.
  kit::os::ClearRecordedMessageBoxes();
  // Both records are emptied, so that the checks below count only what the second load adds.
  exitCodes.clear();
  WriteBytesFile(DataFolder() + "BasicData/DataBase.dat", BuildDatFile(MakeUserDb()));
  EXPECT_FALSE(db.Load("BasicData/DataBase"));
  ASSERT_EQ(kit::os::RecordedMessageBoxes().size(), 1u);
  // Unlike the message for a damaged file, this one gives the full path with its ending, so it
  // shows which of the two files is missing.
  EXPECT_EQ(kit::os::RecordedMessageBoxes()[0].text,
            "データベースファイル読み込みに失敗、強制終了します。\n\r\n\r" + DataFolder() +
                "BasicData/DataBase.project\r\nのファイルがあるか確認してください");
  EXPECT_EQ(exitCodes, std::vector<int>({1}));
}

TEST_F(DatabaseFiles, MissingFileEndsTheProcessWithCodeOne) {
  // This style starts the test program afresh for the child instead of going on from a bare fork,
  // which matters when other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        DbExitProcess = ShutdownAndExit;
        Database db;
        db.Load("BasicData/SysDataBase");
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(DatabaseFiles, EveryTruncationOfAValueFileIsRefused) {
  const std::vector<uint8_t> whole = BuildDatFile(MakeUserDb());
  WriteBytesFile(DataFolder() + "BasicData/DataBase.project", BuildProjectFile(MakeUserDb()));
  // Starts at 0: an empty file exists, so it counts as damaged and not as missing, and no exit
  // code is recorded. The full length is left out, as that file would load.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    kit::os::ClearRecordedMessageBoxes();
    WriteBytesFile(DataFolder() + "BasicData/DataBase.dat",
                   std::vector<uint8_t>(whole.begin(), whole.begin() + length));
    Database db;
    db.DbKind = kUserDbKind;
    EXPECT_FALSE(db.Load("BasicData/DataBase"));
    EXPECT_EQ(kit::os::RecordedMessageBoxes().size(), 1u);
    // Reads every cell that the failed load left behind. The values do not matter; the counts the
    // database reports must still match cells that can be read.
    for (int t = 0; t < db.GetTypeCount(); ++t) {
      for (int d = 0; d < db.GetDataCount(t); ++d) {
        for (int f = 0; f < db.GetFieldCount(t); ++f) {
          db.GetInt(t, d, f);
          db.GetString(t, d, f);
        }
      }
    }
  }
  EXPECT_TRUE(exitCodes.empty());
}

TEST_F(DatabaseFiles, EveryTruncationOfADefinitionFileIsRefused) {
  const std::vector<uint8_t> whole = BuildProjectFile(MakeUserDb());
  WriteBytesFile(DataFolder() + "BasicData/DataBase.dat", BuildDatFile(MakeUserDb()));
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    WriteBytesFile(DataFolder() + "BasicData/DataBase.project",
                   std::vector<uint8_t>(whole.begin(), whole.begin() + length));
    Database db;
    EXPECT_FALSE(db.Load("BasicData/DataBase"));
    // Asks for names by the counts in place after the failure, so the getters have to cope with
    // definitions that end early.
    for (int t = 0; t < db.GetTypeCount(); ++t) {
      db.GetTypeName(t);
      for (int f = 0; f < db.GetFieldCount(t); ++f) db.GetFieldName(t, f);
      for (int d = 0; d < db.GetDataCount(t); ++d) db.GetDataName(t, d);
    }
  }
  EXPECT_TRUE(exitCodes.empty());
}

// Overwrites the int32 at offset with value.
void PutInt32(std::vector<uint8_t>& bytes, std::size_t offset, int32_t value) {
  // Lowest byte first. Going through uint32_t gives the shift plain bits to work on, so -5 becomes
  // FB FF FF FF. The vector must already reach four bytes past the offset.
  for (int i = 0; i < 4; ++i)
    bytes[offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

TEST_F(DatabaseFiles, BadCountsAreRefusedWithoutAllocating) {
  // One type with lead -2: type count at 11, lead 15, mode 19, field count 23, one code at 27,
  // the data count at 31. The definition file: count at 0, the type name (one byte, length 1)
  // at 4, the field-name count at 9.
  DbTypeBuilder one("T");
  one.Number("N").Row("r", {5});
  DbTypeBuilder none("Z");
  const Database db = BuildDatabase({one}, kUserDbKind);
  const std::vector<uint8_t> dat = BuildDatFile(db);
  const std::vector<uint8_t> project = BuildProjectFile(db);
  struct Case {
    const char* label;
    bool inValues;
    std::size_t offset;
    int32_t value;
  };
  const Case cases[] = {
      {"type count", true, 11, 0x7FFFFFFF},        {"negative type count", true, 11, -5},
      {"field count", true, 23, 0x40000000},       {"negative field count", true, 23, -3},
      {"data count", true, 31, 0x7FFFFFF0},        {"negative data count", true, 31, -1},
      {"definition count", false, 0, 0x7FFFFFFF},  {"field-name count", false, 9, 0x20000000},
      {"negative field-name count", false, 9, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Starts from the intact bytes each time, so a case differs from a good file in one count
    // only.
    std::vector<uint8_t> values = dat;
    std::vector<uint8_t> definitions = project;
    PutInt32(c.inValues ? values : definitions, c.offset, c.value);
    WriteBytesFile(DataFolder() + "BasicData/DataBase.dat", values);
    WriteBytesFile(DataFolder() + "BasicData/DataBase.project", definitions);
    Database loaded;
    // Reset after the files are written, so that the figure covers Load and not the test's own
    // buffers.
    datatest::ResetLargestAllocation();
    EXPECT_FALSE(loaded.Load("BasicData/DataBase"));
    // Load has to hold a count against the bytes that are left before it makes room. Trusting
    // 0x7FFFFFFF would ask for gigabytes first and notice the short file later.
    EXPECT_LE(datatest::LargestAllocation(), datatest::kAllocationSlack);
  }

  // A type without cells claims two billion entries.
  Database cellLess = BuildDatabase({none}, kUserDbKind);
  cellLess.Types[0].DataEntries.clear();
  std::vector<uint8_t> values = BuildDatFile(cellLess);
  // With no fields there are no field codes, so the data count moves from 31 to 27. Such entries
  // take no bytes in the file, so its length alone cannot show that the count is false.
  PutInt32(values, 27, 2000000000);
  WriteBytesFile(DataFolder() + "BasicData/DataBase.dat", values);
  Database loaded;
  datatest::ResetLargestAllocation();
  EXPECT_FALSE(loaded.Load("BasicData/DataBase"));
  EXPECT_LE(datatest::LargestAllocation(), datatest::kAllocationSlack);
}

TEST_F(DatabaseFiles, EntriesWithoutCellsAreBoundedAcrossTheTypesOfAFile) {
  // Types without cells: lead -2 at 15 + 16 t, the data count at 27 + 16 t. 500 of them with
  // 100,000 entries each would make 50 million entries from a file of 8 KB.
  std::vector<DbTypeBuilder> builders;
  // Each record is four int32 values (lead, mode, field count, data count), which gives the step
  // of 16 bytes and about 8,000 bytes for 500 types.
  for (int t = 0; t < 500; ++t) builders.emplace_back("Z");
  Database cellLess = BuildDatabase(builders, kUserDbKind);
  for (DbType& type : cellLess.Types) type.DataEntries.clear();
  const std::vector<uint8_t> dat = BuildDatFile(cellLess);
  WriteBytesFile(DataFolder() + "BasicData/DataBase.project", BuildProjectFile(cellLess));
  struct Case {
    const char* label;
    int32_t entriesPerType;
    bool loads;
  };
  const Case cases[] = {
      {"within the file's budget", 200, true},
      {"each type within the old limit, the file over its budget", 100000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> values = dat;
    for (std::size_t t = 0; t < 500; ++t) PutInt32(values, 27 + 16 * t, c.entriesPerType);
    WriteBytesFile(DataFolder() + "BasicData/DataBase.dat", values);
    kit::os::ClearRecordedMessageBoxes();
    Database loaded;
    datatest::ResetLargestAllocation();
    EXPECT_EQ(loaded.Load("BasicData/DataBase"), c.loads);
    // The total is checked here because many requests of modest size add up, and none of them
    // would stand out as the largest.
    EXPECT_LE(datatest::TotalAllocation(), 32u * 1024 * 1024);
    ASSERT_EQ(kit::os::RecordedMessageBoxes().size(), c.loads ? 0u : 1u);
    if (!c.loads) {
      EXPECT_NE(kit::os::RecordedMessageBoxes()[0].text.find("破損"), std::string::npos);
    }
  }
  // The budget is the file's: the next file starts afresh.
  std::vector<uint8_t> values = dat;
  // Only the first type gets entries this time. The same 100,000 that failed when every type had
  // them is accepted for one type alone.
  PutInt32(values, 27, 100000);
  WriteBytesFile(DataFolder() + "BasicData/DataBase.dat", values);
  Database loaded;
  EXPECT_TRUE(loaded.Load("BasicData/DataBase"));
  EXPECT_EQ(loaded.Types[0].DataEntries.size(), 100000u);
}

TEST_F(DatabaseFiles, OverlongDefinitionListsAreCutToTheFields) {
  Database db = MakeUserDb();
  // The type has four fields. The lists grow to 9, 12 and 6 items, with the surplus at the end, so
  // cutting them must leave the first four as they were.
  db.Definitions[0].FieldSettingTexts.resize(9, "extra");
  db.Definitions[0].FieldDefaults.resize(12, 3);
  db.Definitions[0].FieldTextLists.resize(6);
  WriteDatabase("BasicData/DataBase", db);
  Database loaded;
  ASSERT_TRUE(loaded.Load("BasicData/DataBase"));
  EXPECT_EQ(loaded.Definitions[0].FieldSettingTexts.size(), 4u);
  EXPECT_EQ(loaded.Definitions[0].FieldDefaults, std::vector<int32_t>({10, 0, -4, 0}));
  EXPECT_EQ(loaded.Definitions[0].FieldTextLists.size(), 4u);
  // The surplus items have to be read past, not just left out. Otherwise the next type's name
  // would be read from the middle of them.
  EXPECT_EQ(loaded.Definitions[1].TypeName, "ByCell") << "the records after it stay in step";
}

TEST_F(DatabaseFiles, AlteredKeyedFileIsRenamedBroken) {
  DbFileOptions keyed;
  keyed.form = DbHeaderForm::Scrambled;
  keyed.keys = {5, 6, 7};
  std::vector<uint8_t> values = BuildDatFile(MakeUserDb(), keyed);
  values[2] ^= 0x5A;  // the check byte
  WriteBytesFile(DataFolder() + "BasicData/DataBase.dat", values);
  WriteBytesFile(DataFolder() + "BasicData/DataBase.project",
                 BuildProjectFile(MakeUserDb(), keyed));
  Database db;
  // A keyed file that fails its check is treated more strictly than the unkeyed one in
  // WrongVersionBytes: an exit code is recorded and the file is moved aside.
  EXPECT_FALSE(db.Load("BasicData/DataBase"));
  EXPECT_EQ(exitCodes, std::vector<int>({1}));
  EXPECT_TRUE(std::filesystem::exists(DataFolder() + "BasicData/DataBase.dat.broken"));
  EXPECT_FALSE(std::filesystem::exists(DataFolder() + "BasicData/DataBase.dat"));
}

// ---- the save section ----

std::vector<uint8_t> SaveSection(Database& db) {
  // Save runs twice: the first pass only finds the length, the second writes into a buffer of that
  // size. Save must therefore produce the same length both times, even if the first call changes
  // the database.
  TheSaveBuffer.BeginMeasuring();
  EXPECT_TRUE(db.Save());
  int32_t measured = TheSaveBuffer.Position();
  TheSaveBuffer.BeginWriting(measured);
  EXPECT_TRUE(db.Save());
  EXPECT_EQ(TheSaveBuffer.Position(), measured) << "both passes agree";
  // Takes only the bytes up to the position, and copies them before Free gives the buffer up.
  std::vector<uint8_t> bytes(TheSaveBuffer.Bytes().begin(),
                             TheSaveBuffer.Bytes().begin() + TheSaveBuffer.Position());
  TheSaveBuffer.Free();
  return bytes;
}

bool RestoreSection(const std::vector<uint8_t>& bytes, Database& into) {
  TheSaveBuffer.BeginReading(bytes);
  // A section holds neither its text encoding nor a format number, so both are set by hand before
  // LoadFromSave needs them.
  TheSaveBuffer.SaveIsUtf8 = 1;
  TheSaveBuffer.SaveFormatNumber = SaveBuffer::kCurrentSaveFormat;
  return into.LoadFromSave();
}

TEST_F(DatabaseFiles, VariableDbSaveSectionRoundTrips) {
  DbFileOptions extended;
  extended.form = DbHeaderForm::Extended;
  extended.extraBlock = {0x41};
  DbFileOptions userKey = extended;
  userKey.extraBlock = {0x17};  // the User DB keyed apart from the Variable DB
  WriteDatabase("BasicData/SysDataBase", MakeSystemDb());
  WriteDatabase("BasicData/DataBase", MakeUserDb(), userKey);
  WriteDatabase("BasicData/CDataBase", MakeVariableDb(), extended);
  LoadAllDatabases(false);
  VariableDb.SetString(0, 1, 1, "改名");
  VariableDb.Types[0].DataNameMode = 1;
  // A marker that Save does not keep: it writes -2 and sets the database itself to -2, as checked
  // below. The later comparison therefore uses the changed VariableDb.
  VariableDb.Types[0].FormatMarker = -7;
  const std::vector<uint8_t> section = SaveSection(VariableDb);
  EXPECT_EQ(section[0], 111);
  EXPECT_EQ(VariableDb.Types[0].FormatMarker, -2);

  Database restored;
  ASSERT_TRUE(RestoreSection(section, restored));
  EXPECT_EQ(TheSaveBuffer.SaveBroken, 0);
  // Nothing left over means that reading took exactly the bytes that saving wrote.
  EXPECT_EQ(TheSaveBuffer.Remaining(), 0);
  ExpectSameContents(VariableDb, restored);
  EXPECT_EQ(restored.GetString(0, 1, 1), "改名");
}

TEST_F(DatabaseFiles, SavedTypesFitTheCurrentLayout) {
  WriteAllDatabases(MakeSystemDb(), MakeUserDb(), MakeVariableDb());
  LoadAllDatabases(false);
  DbTypeBuilder extraType("Extra");
  extraType.Number("A").Row("only", {8});
  // Types and definitions are matched by index, so one of each has to be added.
  VariableDb.Types.push_back(extraType.BuildType());
  VariableDb.Definitions.push_back(extraType.BuildDefinition());
  const std::vector<uint8_t> section = SaveSection(VariableDb);

  // The game is updated: type 0 gains a fourth field, a number with default 7.
  DbTypeBuilder party("Party");
  party.Number("Level", 1).Text("Title").Number("Gold", 50).Number("Luck", 7);
  party.Row("First").Row("Second");
  WriteDatabase("BasicData/CDataBase", BuildDatabase({party}, kVariableDbKind));
  // Loading makes the new file the current layout, which the restore below fits the older section
  // to.
  LoadAllDatabases(false);

  Database restored;
  ASSERT_TRUE(RestoreSection(section, restored));
  // Luck is the third number of the type, so its code is 1002; the text in between counts
  // separately from 2000.
  EXPECT_EQ(restored.Types[0].FieldCodes, std::vector<int32_t>({1000, 2000, 1001, 1002}));
  // The save has no cells for the new field, so both entries take its default.
  EXPECT_EQ(restored.GetInt(0, 0, 3), 7);
  EXPECT_EQ(restored.GetInt(0, 1, 3), 7);
  EXPECT_EQ(restored.GetInt(0, 0, 2), 900) << "saved cells are kept";
  EXPECT_EQ(restored.GetString(0, 0, 1), "勇者");
  ASSERT_EQ(restored.GetTypeCount(), 2) << "a saved type beyond the current ones stays as saved";
  EXPECT_EQ(restored.GetInt(1, 0, 0), 8);

  // The game loses the field again: the save keeps its four fields.
  WriteDatabase("BasicData/CDataBase", MakeVariableDb());
  LoadAllDatabases(false);
  Database again;
  ASSERT_TRUE(RestoreSection(SaveSection(restored), again));
  // Restoring adds the fields a save lacks but does not take away those the current layout has
  // lost.
  EXPECT_EQ(again.GetFieldCount(0), 4);
}

TEST_F(DatabaseFiles, OlderSaveTextsAreUpgradedThenConverted) {
  WriteAllDatabases(MakeSystemDb(), MakeUserDb(), MakeVariableDb());
  LoadAllDatabases(false);
  CharacterSetIndex = 0;
  // Older escapes: edge on before Japanese text, a narrow escape whose byte is a lead byte of
  // code page 932, and older code 31 (the literal backslash).
  testsupport::LegacyTextWriter older(LocaleNames[0]);
  // The byte 0x82 is why the upgrade has to come before the conversion: read as code page 932
  // text, it would pair up with the first byte of the next character and spoil both.
  older.Escape(5).Text("勇者").Escape(7, {0x82}).Text("の剣").Escape(31).Text("v");
  // In the current form the byte after 01 counts itself and what follows: 02 for a code alone, 03
  // for a code and one more byte. Older code 31 becomes code 1.
  const std::string current = std::string("\x01\x02\x05") + "勇者" + "\x01\x03\x07\x82" +
                              "の剣" + "\x01\x02\x01" + "v";
  // Writes the smallest section that holds one text, by hand: the leading byte 111, one type with
  // lead -2 and name mode 0, one field with the text code 2000, and one entry.
  auto readSave = [](const std::string& text, uint16_t format, int utf8) {
    TheSaveBuffer.BeginWriting(0);
    TheSaveBuffer.WriteByte(111);
    TheSaveBuffer.WriteInt32(1);
    TheSaveBuffer.WriteInt32(-2);
    TheSaveBuffer.WriteInt32(0);
    TheSaveBuffer.WriteInt32(1);
    TheSaveBuffer.WriteInt32(2000);
    TheSaveBuffer.WriteInt32(1);
    TheSaveBuffer.WriteString32(text);
    std::vector<uint8_t> bytes(TheSaveBuffer.Bytes().begin(),
                               TheSaveBuffer.Bytes().begin() + TheSaveBuffer.Position());
    TheSaveBuffer.BeginReading(bytes);
    TheSaveBuffer.SaveIsUtf8 = utf8;
    TheSaveBuffer.SaveFormatNumber = format;
    Database restored;
    EXPECT_TRUE(restored.LoadFromSave());
    // Guards the indexing below. If nothing was read, the comparison fails with a readable text
    // instead of touching an empty vector.
    return restored.Types.empty() || restored.Types[0].DataEntries.empty()
               ? std::string("<nothing read>")
               : restored.Types[0].DataEntries[0].Strings[0];
  };
  // Format 124 gets both steps. Format 125 is only converted, and the UTF-8 text further down is
  // only upgraded.
  EXPECT_EQ(readSave(older.Bytes(), 124, 0), current);
  EXPECT_EQ(readSave(older.Bytes(), 125, 0), EscapedLocaleToUtf8(LocaleNames[0], older.Bytes()))
      << "a current-format save reads as before";
  const std::string utf8Older = std::string("\x01\x05") + "勇者" + "\x01\x1F";
  EXPECT_EQ(readSave(utf8Older, 124, 1), std::string("\x01\x02\x05") + "勇者" + "\x01\x02\x01");
}

TEST_F(DatabaseFiles, EveryTruncationOfASaveSectionIsBroken) {
  WriteAllDatabases(MakeSystemDb(), MakeUserDb(), MakeVariableDb());
  LoadAllDatabases(false);
  const std::vector<uint8_t> section = SaveSection(VariableDb);
  for (std::size_t length = 0; length < section.size(); ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    Database restored;
    bool read =
        RestoreSection(std::vector<uint8_t>(section.begin(), section.begin() + length), restored);
    // The leading byte and the four bytes of the type count make 5. From there on LoadFromSave
    // returns true even for a cut section, so a caller has to look at SaveBroken as well.
    EXPECT_EQ(read, length >= 5) << "false only when the type count is missing";
    EXPECT_EQ(TheSaveBuffer.SaveBroken, 1);
    for (int t = 0; t < restored.GetTypeCount(); ++t) {
      for (int d = 0; d < restored.GetDataCount(t); ++d) {
        for (int f = 0; f < restored.GetFieldCount(t); ++f) {
          restored.GetInt(t, d, f);
          restored.GetString(t, d, f);
        }
      }
    }
  }
  std::vector<uint8_t> huge = section;
  // The type count comes right after the leading byte, at offset 1.
  PutInt32(huge, 1, 0x7FFFFFFF);
  Database restored;
  datatest::ResetLargestAllocation();
  RestoreSection(huge, restored);
  // The measured span includes BeginReading, so the limit leaves room for the section itself on
  // top of the slack.
  EXPECT_LE(datatest::LargestAllocation(), huge.size() + datatest::kAllocationSlack);
  EXPECT_EQ(TheSaveBuffer.SaveBroken, 1);
  EXPECT_EQ(restored.GetTypeCount(), 0);
}

TEST_F(DatabaseFiles, SystemDbHelperPlacesTheTablesTheEngineReads) {
  testsupport::SystemDbContents contents;
  contents.maps.push_back({"MapData/Title.kvmap", 2, -1, 0, 3, "", "", "far.png\n1\n2\n3"});
  contents.bgm.push_back({"BGM/Title.ogg", 90, 110, 1500});
  contents.startMap = 0;
  contents.startX = 7;
  contents.startY = 9;
  contents.graphics = {"CharaChip/Hero.png"};
  contents.waitCursor = "SystemFile/Cursor.png";
  contents.waitCursorFrames = 4;
  contents.transitions = {"SystemFile/Fade.png"};
  contents.panoramas.push_back({"Picture/Sky.png", 3, -2, 4});
  contents.variableNames[0] = {"A", "B", "C"};
  contents.variableNames[9] = {"Z"};
  WriteAllDatabases(BuildSystemDb(contents), MakeUserDb(), MakeVariableDb());
  LoadAllDatabases(false);
  ASSERT_EQ(SystemDb.GetTypeCount(), 24);
  EXPECT_EQ(SystemDb.GetString(0, 0, 0), "MapData/Title.kvmap");
  EXPECT_EQ(SystemDb.GetInt(0, 0, 1), 2);
  EXPECT_EQ(SystemDb.GetInt(0, 0, 4), 3);
  EXPECT_EQ(SystemDb.GetString(0, 0, 7), "far.png\n1\n2\n3");
  // The written entries keep their place at the front of the sound lists; the ten by-name ones
  // follow them, so index 0 is still the title music.
  EXPECT_EQ(SystemDb.GetString(1, 0, 0), "BGM/Title.ogg");
  EXPECT_EQ(SystemDb.GetInt(1, 0, 1), 90);
  EXPECT_EQ(SystemDb.GetInt(1, 0, 2), 110);
  EXPECT_EQ(SystemDb.GetInt(1, 0, 3), 1500);
  // Type 7 holds the start position in one entry: map, x and y.
  EXPECT_EQ(SystemDb.GetInt(7, 0, 0), 0);
  EXPECT_EQ(SystemDb.GetInt(7, 0, 1), 7);
  EXPECT_EQ(SystemDb.GetInt(7, 0, 2), 9);
  EXPECT_EQ(SystemDb.GetString(8, 0, 0), "CharaChip/Hero.png");
  EXPECT_EQ(SystemDb.GetString(10, 0, 0), "SystemFile/Cursor.png");
  EXPECT_EQ(SystemDb.GetInt(10, 0, 1), 4);
  EXPECT_EQ(SystemDb.GetDataCount(10), 3);
  EXPECT_EQ(SystemDb.GetString(11, 0, 0), "SystemFile/Fade.png");
  EXPECT_GE(SystemDb.GetDataCount(12), 14) << "the ruby colour is entry 13";
  EXPECT_EQ(SystemDb.GetInt(12, 0, 0), 255);
  EXPECT_EQ(SystemDb.GetString(13, 0, 0), "Picture/Sky.png");
  EXPECT_EQ(SystemDb.GetInt(13, 0, 3), 4);
  // Variable name list n goes to type 14 + n, so list 0 is type 14 and list 9 is type 23, the last
  // of the 24.
  EXPECT_EQ(SystemDb.GetDataCount(14), 3);
  EXPECT_EQ(SystemDb.GetDataName(14, 2), "C");
  EXPECT_EQ(SystemDb.GetDataCount(23), 1);
  // List 1 was not given, and its type reports -1 here, not 0. Code that loops up to the count or
  // compares it has to allow for that.
  EXPECT_EQ(SystemDb.GetDataCount(15), -1);
  EXPECT_TRUE(reports.empty());
}

}  // namespace

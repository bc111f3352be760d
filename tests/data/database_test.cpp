// Cell access, names, links and the name indexes of the databases.
#include "data/database.h"

#include <gtest/gtest.h>

#include "catalogue/message_catalog.h"
#include "tests/support/database_fixture.h"

namespace {

using testsupport::BuildDatabase;
using testsupport::DbTypeBuilder;

// Tests of reading and writing cells, finding names and building the name indexes. A test works on
// a local Database, or assigns the globals and calls LinkDatabases, which sets the links between
// the three databases and fills the indexes from their names. Failed accesses show in the
// fixture's reports and in DbAccessErrorFlag, so tests check these as well as the returned values.
class DatabaseAccess : public testsupport::DatabaseFixture {
 protected:
  // Type 0 "Hero": HP (number, default 5), Name (string), MP (number, default 9); three rows.
  // Type 1 "Empty": one field, no rows.
  static Database MakeUserDb() {
    DbTypeBuilder hero("Hero");
    // The text field between the two numbers makes field index and slot differ: MP is field 2 but
    // number slot 1.
    hero.Number("HP", 5).Text("Name").Number("MP", 9);
    hero.Row("Ann", {10, std::string("Ann"), 1});
    hero.Row("Bob", {20, std::string("Bob"), 2});
    // The repeated name is deliberate: it shows which entry the name index picks.
    hero.Row("Ann", {30, std::string("Second Ann"), 3});
    DbTypeBuilder empty("Empty");
    empty.Number("Value");
    return BuildDatabase({hero, empty}, kUserDbKind);
  }
  // Uses the same localized lookup as the expected texts in other tests, so the comparisons do not
  // depend on the language in use.
  std::string NoData() const { return GetLocalizedText(std::string_view("×NoData")); }
};

TEST_F(DatabaseAccess, CountsAndKinds) {
  Database db = MakeUserDb();
  EXPECT_EQ(db.GetTypeCount(), 2);
  EXPECT_EQ(db.GetDataCount(0), 3);
  EXPECT_EQ(db.GetDataCount(1), -1) << "a type without entries counts like a missing one";
  EXPECT_EQ(db.GetDataCount(2), -1);
  EXPECT_EQ(db.GetDataCount(-1), -1);
  EXPECT_EQ(db.GetFieldCount(0), 3);
  // A missing type has 0 fields, whereas its data count is -1, so callers cannot test both in the
  // same way.
  EXPECT_EQ(db.GetFieldCount(7), 0);
  // Kind 1 is a number and 2 a string; -1 stands for a missing field or type.
  EXPECT_EQ(db.GetFieldKind(0, 0), 1);
  EXPECT_EQ(db.GetFieldKind(0, 1), 2);
  EXPECT_EQ(db.GetFieldKind(0, 3), -1);
  EXPECT_EQ(db.GetFieldKind(5, 0), -1);
}

TEST_F(DatabaseAccess, EveryCellByIndexAndByName) {
  UserDb = MakeUserDb();
  // The indexes are built from the globals as they are now, so UserDb must be filled before this
  // call.
  LinkDatabases();
  const DbNameMap& types = DbTypeIndexByName[kIndexUserDb];
  ASSERT_EQ(types.count("Hero"), 1u);
  int32_t type = types.at("Hero");
  // Field and data indexes are chosen first by database and then by type, as the same name may
  // occur in several types.
  const DbNameMap& fields = DbFieldIndexByName[kIndexUserDb][type];
  const DbNameMap& data = DbDataIndexByName[kIndexUserDb][type];
  ASSERT_EQ(data.at("Bob"), 1);
  EXPECT_EQ(data.at("Ann"), 0) << "a repeated name maps to the lower index";

  for (int32_t d = 0; d < 3; ++d) {
    EXPECT_EQ(UserDb.GetInt(type, d, fields.at("HP")), 10 * (d + 1));
    EXPECT_EQ(UserDb.GetInt(type, d, fields.at("MP")), d + 1);
    EXPECT_TRUE(UserDb.SetInt(type, d, fields.at("HP"), -d));
    EXPECT_TRUE(UserDb.SetInt(type, d, fields.at("MP"), 100 + d));
    EXPECT_TRUE(UserDb.SetString(type, d, fields.at("Name"), std::string("n") + std::to_string(d)));
  }
  // Reading starts only after every row has been written, so a write that landed in another row or
  // slot would have spoiled a value checked here.
  for (int32_t d = 0; d < 3; ++d) {
    EXPECT_EQ(UserDb.GetInt(type, d, 0), -d);
    EXPECT_EQ(UserDb.GetInt(type, d, 2), 100 + d);
    std::string copied;
    EXPECT_EQ(UserDb.GetString(type, d, 1, &copied), std::string("n") + std::to_string(d));
    EXPECT_EQ(copied, std::string("n") + std::to_string(d));
  }
  // The pointer leads to the stored cell itself, so writing through it changes what GetInt
  // returns, with no further call.
  int32_t* cell = UserDb.GetIntCell(type, data.at("Bob"), fields.at("MP"));
  ASSERT_NE(cell, nullptr);
  *cell = 77;
  EXPECT_EQ(UserDb.GetInt(type, 1, 2), 77);
  EXPECT_EQ(UserDb.GetIntCell(type, 1, 1), nullptr) << "a string field has no number cell";
  EXPECT_EQ(UserDb.GetIntCell(type, 3, 0), nullptr);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(DbAccessErrorFlag, 0);
}

TEST_F(DatabaseAccess, MixedFieldCodesUseTheirSlots) {
  Database db;
  db.DbKind = kUserDbKind;
  db.Types.emplace_back();
  // Each code gives a kind and a slot within that kind: 2000 is text 0, 1000 is number 0 and 2001
  // is text 1. Field 2 therefore reads Strings[1], not Strings[2].
  db.Types[0].FieldCodes = {2000, 1000, 2001};
  // A new type already has one entry, so its cells can be filled without adding a row.
  db.Types[0].DataEntries[0].Ints = {42};
  db.Types[0].DataEntries[0].Strings = {"first", "second"};
  EXPECT_EQ(db.GetInt(0, 0, 1), 42);
  EXPECT_EQ(db.GetString(0, 0, 0), "first");
  EXPECT_EQ(db.GetString(0, 0, 2), "second");
}

TEST_F(DatabaseAccess, MissingPlacesReportAndGiveTheirResults) {
  UserDb = MakeUserDb();
  struct Case {
    int32_t type, data, field;
    int32_t intResult;
    const char* label;
  };
  // GetInt falls back on the field's default when the type and field exist but the entry does not.
  // Type 0 has entries 0 to 2, so entry 3 gives 5 for HP and 9 for MP; without a usable field the
  // result is 0.
  const Case cases[] = {
      {2, 0, 0, 0, "missing type"},
      {-1, 0, 0, 0, "negative type"},
      {0, 3, 0, 5, "data at the entry count gives the field's default"},
      {0, 3, 2, 9, "the default of another field"},
      {0, -1, 1, 0, "negative data, string field has no default"},
      {0, 0, 3, 0, "missing field"},
      {1, 0, 0, 0, "type without entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both records are cleared before each read, so every read has to produce its own single
    // report and set the flag itself.
    reports.clear();
    DbAccessErrorFlag = 0;
    EXPECT_EQ(UserDb.GetInt(c.type, c.data, c.field), c.intResult);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(DbAccessErrorFlag, 1);
    reports.clear();
    DbAccessErrorFlag = 0;
    // Text reads have no fallback on a default: each missing place gives this fixed text.
    EXPECT_EQ(UserDb.GetString(c.type, c.data, c.field), "<<ERROR>>");
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(DbAccessErrorFlag, 1);
    EXPECT_FALSE(UserDb.SetInt(c.type, c.data, c.field, 1));
    EXPECT_FALSE(UserDb.SetString(c.type, c.data, c.field, "x"));
  }
}

TEST_F(DatabaseAccess, AccessErrorTextsNameTheDatabaseAndThePlace) {
  UserDb = MakeUserDb();
  SystemDb = MakeUserDb();
  // DbKind picks the database name shown in the message; the contents are the same as in UserDb.
  SystemDb.DbKind = kSystemDbKind;
  // DbLocationText is a global hook whose text is added to each report. It is set to give an empty
  // text again after the three reads, so the place does not appear in later reports.
  DbLocationText = [] { return std::string("here"); };
  UserDb.GetInt(4, 0, 0);
  SystemDb.GetInt(0, 6, 0);
  UserDb.GetString(0, 1, 8);
  DbLocationText = [] { return std::string(); };
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].line1, "【ユーザDB】エラー：存在しないタイプ番号 4 を読みに行っています");
  EXPECT_EQ(reports[0].line2, "here");
  EXPECT_EQ(reports[1].line1,
            "【システムDB】エラー：タイプ 0 に存在しないデータ番号 6 を読みに行っています");
  EXPECT_EQ(reports[2].line1, "エラー：存在しない内容番号を読みに行っています");
  EXPECT_EQ(reports[2].line2, "【ユーザDB】タイプ 0 データ番号1 項目8(Max3種)");
  EXPECT_EQ(reports[2].line3, "here");
}

TEST_F(DatabaseAccess, KindMismatchIsSilent) {
  UserDb = MakeUserDb();
  // The field exists but has the other kind. The caller gets the usual failure result, 0 or the
  // error text, but no report and no flag, unlike a missing place.
  EXPECT_EQ(UserDb.GetInt(0, 0, 1), 0);
  EXPECT_EQ(UserDb.GetString(0, 0, 0), "<<ERROR>>");
  EXPECT_FALSE(UserDb.SetInt(0, 0, 1, 3));
  EXPECT_FALSE(UserDb.SetString(0, 0, 0, "3"));
  // The refused writes left both cells as they were.
  EXPECT_EQ(UserDb.GetString(0, 0, 1), "Ann");
  EXPECT_EQ(UserDb.GetInt(0, 0, 0), 10);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(DbAccessErrorFlag, 0);
}

TEST_F(DatabaseAccess, SlotsBeyondTheCellsAreRefused) {
  // Codes from a damaged file or save: slots past the cells the entry holds.
  Database db;
  db.DbKind = kUserDbKind;
  db.Types.emplace_back();
  // The fields exist, but 1999 means number slot 999 where the entry holds one number, and 2500
  // means text slot 500 where it holds none. The slot must be checked against the entry's cells,
  // as a check of the field index would let it through.
  db.Types[0].FieldCodes = {1000, 1999, 2500};
  db.Types[0].DataEntries[0].Ints = {1};
  db.Types[0].DataEntries[0].Strings = {};
  EXPECT_EQ(db.GetInt(0, 0, 1), 0);
  EXPECT_EQ(db.GetString(0, 0, 2), "<<ERROR>>");
  EXPECT_FALSE(db.SetInt(0, 0, 1, 5));
  EXPECT_FALSE(db.SetString(0, 0, 2, "x"));
  EXPECT_EQ(db.GetIntCell(0, 0, 1), nullptr);
  // A bad code affects only its own field: field 0 still reads its cell.
  EXPECT_EQ(db.GetInt(0, 0, 0), 1);
}

TEST_F(DatabaseAccess, VariableDbWithoutTypesReportsItsTip) {
  Database copy;  // a Variable DB that a save did not hold
  EXPECT_EQ(copy.GetInt(0, 0, 0), 0);
  EXPECT_EQ(copy.GetString(0, 0, 0), "<<ERROR>>");
  // The setters report the missing database but return true, whereas for a missing type, entry or
  // field they return false. A true result is thus no proof that a value was stored.
  EXPECT_TRUE(copy.SetInt(0, 0, 0, 1));
  EXPECT_TRUE(copy.SetString(0, 0, 0, "x"));
  ASSERT_EQ(reports.size(), 4u);
  for (const auto& report : reports) {
    EXPECT_EQ(report.line1,
              GetLocalizedText(std::string_view(
                  "【DBアクセスエラー】 対象のセーブデータ内に可変DBが存在しません！")));
    EXPECT_FALSE(report.line2.empty());
  }
  EXPECT_EQ(DbAccessErrorFlag, 1);
}

TEST_F(DatabaseAccess, TypeAndFieldNames) {
  Database db = MakeUserDb();
  EXPECT_EQ(db.GetTypeName(0), "Hero");
  EXPECT_EQ(db.GetTypeName(2), NoData());
  EXPECT_EQ(db.GetTypeName(-1), NoData());
  EXPECT_EQ(db.GetFieldName(0, 2), "MP");
  EXPECT_EQ(db.GetFieldName(0, 3), NoData());
  EXPECT_EQ(db.GetFieldName(0, -1), NoData());
  EXPECT_EQ(db.GetDataName(0, 1), "Bob");
  EXPECT_EQ(db.GetDataName(0, 3), NoData());
}

TEST_F(DatabaseAccess, DataNameModes) {
  DbTypeBuilder named("Named");
  // Without a NameMode call, the names come from the rows' own names and not from the cells, which
  // hold different texts here to tell the two apart.
  named.Text("Label").Row("zero", {std::string("cell zero")}).Row("one", {std::string("cell one")});
  DbTypeBuilder byCell("ByCell");
  // Mode 1 takes an entry's name from its text cell and not from the row's name. The second row
  // gives no cells, so its text is empty.
  byCell.Text("Label").NameMode(1).Row("", {std::string("first cell")}).Row("", {});
  DbTypeBuilder follow1("Follow1");
  // Mode 2 borrows names from an earlier type. Two such types in a row make the search pass over
  // Follow1 before it reaches ByCell.
  follow1.Number("X").NameMode(2).Row("").Row("");
  DbTypeBuilder follow2("Follow2");
  follow2.Number("X").NameMode(2).Row("").Row("").Row("");
  UserDb = BuildDatabase({named, byCell, follow1, follow2}, kUserDbKind);
  LinkDatabases();

  EXPECT_EQ(UserDb.GetDataName(0, 1), "one");
  EXPECT_EQ(UserDb.GetDataName(1, 0), "first cell");
  EXPECT_EQ(UserDb.GetDataName(1, 1), "") << "an entry without text names nothing";
  // Types 2 and 3 take the names of the nearest earlier type whose mode is not 2: type 1.
  EXPECT_EQ(UserDb.GetDataName(3, 0), "first cell");
  // The borrowing type has three entries, but the range that counts is the source's, which has
  // two.
  EXPECT_EQ(UserDb.GetDataName(3, 2), NoData()) << "type 1 has no third name";

  Database lone = BuildDatabase({follow1}, kUserDbKind);
  EXPECT_EQ(lone.GetDataName(0, 0), NoData()) << "mode 2 on type 0 has no source";
}

TEST_F(DatabaseAccess, DataNamesFromOtherDatabases) {
  DbTypeBuilder sound("Sound");
  sound.Text("File").Row("Battle").Row("Town");
  DbTypeBuilder borrow("Borrow");
  // Mode 10000 takes the names from type 0 of the System DB; 20000, used below, takes them from
  // type 0 of the User DB.
  borrow.Number("X").NameMode(10000).Row("").Row("");
  SystemDb = BuildDatabase({sound}, kSystemDbKind);
  UserDb = BuildDatabase({borrow}, kUserDbKind);
  EXPECT_EQ(UserDb.GetDataName(0, 1), "") << "before the links are set";
  LinkDatabases();
  EXPECT_EQ(UserDb.GetDataName(0, 1), "Town");

  // A System DB type that names its entries by a User DB type that names them by it again.
  SystemDb.Types[0].DataNameMode = 20000;
  // Type 0 of the User DB now asks the System DB, which asks the User DB again. The lookup has to
  // notice the circle and return an error text, or it would never end.
  UserDb.Types[0].DataNameMode = 10000;
  EXPECT_EQ(UserDb.GetDataName(0, 0), GetLocalizedText(std::string_view("×LoopError")));
  // Both types with the same mode: no loop is followed at all.
  UserDb.Types[0].DataNameMode = 20000;
  // This database is not one of the three that LinkDatabases joins, so its link to UserDb is set
  // by hand.
  Database other = BuildDatabase({borrow}, kUserDbKind);
  other.Types[0].DataNameMode = 20000;
  other.UserDbLink = &UserDb;
  EXPECT_EQ(other.GetDataName(0, 0), NoData());
  UserDb.Types[0].DataNameMode = 77;
  EXPECT_EQ(UserDb.GetDataName(0, 0), "") << "an unknown mode names nothing";
}

TEST_F(DatabaseAccess, LinkBuildsTheIndexesOfAllThree) {
  DbTypeBuilder a("Alpha");
  // Two fields and two rows share a name, so both indexes must keep the first: Power at 0 and x at
  // 0, while y stays at 2.
  a.Number("Power").Number("Power").Row("x").Row("x").Row("y");
  DbTypeBuilder b("Alpha");
  b.Text("Word").Row("z");
  VariableDb = BuildDatabase({b}, kVariableDbKind);
  SystemDb = BuildDatabase({a}, kSystemDbKind);
  UserDb = BuildDatabase({a, b}, kUserDbKind);
  // Leaves UserDb with two types but one definition. The indexes must follow the number of types,
  // so the second type still gets its own maps.
  UserDb.Definitions.pop_back();  // a type without its definition
  LinkDatabases();
  // Each database is linked to all three, itself included, so a name lookup can reach any of them
  // from wherever it starts.
  for (Database* db : {&VariableDb, &SystemDb, &UserDb}) {
    EXPECT_EQ(db->SystemDbLink, &SystemDb);
    EXPECT_EQ(db->UserDbLink, &UserDb);
    EXPECT_EQ(db->VariableDbLink, &VariableDb);
  }
  EXPECT_EQ(DbTypeIndexByName[kIndexVariableDb].at("Alpha"), 0);
  EXPECT_EQ(DbDataIndexByName[kIndexVariableDb][0].at("z"), 0);
  EXPECT_EQ(DbFieldIndexByName[kIndexSystemDb][0].at("Power"), 0);
  EXPECT_EQ(DbDataIndexByName[kIndexSystemDb][0].at("x"), 0);
  EXPECT_EQ(DbDataIndexByName[kIndexSystemDb][0].at("y"), 2);
  ASSERT_EQ(DbDataIndexByName[kIndexUserDb].size(), 2u);
  EXPECT_EQ(DbTypeIndexByName[kIndexUserDb].at(NoData()), 1) << "names such as ×NoData count";
  EXPECT_EQ(DbTypeIndexByName[kIndexUserDb].count("Nothing"), 0u);
}

TEST_F(DatabaseAccess, ShiftDataNameIndex) {
  DbTypeBuilder list("List");
  list.Number("X");
  for (int i = 0; i < 8; ++i) list.Row(std::string("e") + std::to_string(i));
  VariableDb = BuildDatabase({list}, kVariableDbKind);
  LinkDatabases();
  DbNameMap& names = DbDataIndexByName[kIndexVariableDb][0];

  // A negative count means entries were removed at the position: the names at 5 and 6 become -1,
  // and e7 closes the gap from 7 to 5. Names before the position are untouched.
  ShiftDataNameIndex(kIndexVariableDb, 0, 5, -2);
  EXPECT_EQ(names.at("e4"), 4);
  EXPECT_EQ(names.at("e5"), -1);
  EXPECT_EQ(names.at("e6"), -1);
  EXPECT_EQ(names.at("e7"), 5);

  // Restores the original numbers, because the shift changed only the index and not the names it
  // is built from.
  LinkDatabases();
  // A positive count makes room: names from 5 on go up by 3, so e5 becomes 8 and e7 becomes 10.
  ShiftDataNameIndex(kIndexVariableDb, 0, 5, 3);
  EXPECT_EQ(names.at("e4"), 4);
  EXPECT_EQ(names.at("e5"), 8);
  EXPECT_EQ(names.at("e7"), 10);

  ShiftDataNameIndex(kIndexVariableDb, 9, 0, 1);  // a missing type changes nothing
  // A database number outside the index is ignored just like a missing type.
  ShiftDataNameIndex(5, 0, 0, 1);
  EXPECT_EQ(names.at("e0"), 0);
}

// The data names play moved travel as a record of values: only the moved types, names of any
// length and bytes, the removed mark; a record cut short, or one that names an entry the Variable
// DB does not have, is not taken.
TEST_F(DatabaseAccess, MovedDataNamesTravelAsARecord) {
  DbTypeBuilder moved("Moved"), kept("Kept");
  moved.Number("X");
  kept.Number("X");
  // Names of different byte lengths, some outside ASCII, have to be packed into 32-bit values and
  // come back exactly.
  for (const char* name : {"a", "Ether", "エーテル", "four"}) moved.Row(name);
  kept.Row("k0").Row("k1");
  VariableDb = BuildDatabase({moved, kept}, kVariableDbKind);
  LinkDatabases();
  EXPECT_TRUE(CorrectedDataNameIndexRecord().empty()) << "nothing moved";
  // The removal and the shift go together, as the removal alone leaves the index unchanged.
  // Afterwards a is -1, Ether 0, エーテル 1 and four 2.
  ASSERT_TRUE(RemoveVariableDbData(0, 0, 1));
  ShiftDataNameIndex(kIndexVariableDb, 0, 0, -1);
  // A copy, because the LinkDatabases calls below rebuild the global index.
  const std::vector<DbNameMap> moves = DbDataIndexByName[kIndexVariableDb];
  const std::vector<int32_t> record = CorrectedDataNameIndexRecord();
  ASSERT_EQ(DataNameIndexRecordLength(record), record.size());

  // Rebuilds the index from the three names left. Their numbers equal the shifted ones, so the
  // difference from moves is the name a, which no longer has a key.
  LinkDatabases();
  ASSERT_NE(DbDataIndexByName[kIndexVariableDb], moves);
  std::vector<int32_t> cut(record.begin(), record.end() - 1);
  // The value at 1 is the length of the index part after the first two values. It is lowered along
  // with the cut, and the record must still be refused.
  cut[1] -= 1;
  EXPECT_FALSE(TakeDataNameIndexRecord(cut));
  std::vector<int32_t> pastTheEnd = record;
  // After the removal only indexes 0 to 2 exist, so 3 names no entry.
  pastTheEnd[4] = 3;  // the first name's index: the type has three entries now
  EXPECT_FALSE(TakeDataNameIndexRecord(pastTheEnd));
  std::vector<int32_t> trailing = record;
  trailing.push_back(0);
  EXPECT_FALSE(TakeDataNameIndexRecord(trailing)) << "a record and more";
  // Refusal must come before anything is stored: after three bad records the index is still the
  // rebuilt one, with no part of them taken.
  EXPECT_NE(DbDataIndexByName[kIndexVariableDb], moves) << "nothing taken";

  // The names by number travel after the index: the definition file's names, in file order,
  // give way to those of play.
  const std::vector<std::string> played = VariableDb.Definitions[0].DataNames;
  // Puts back the four names of the definition file, as after a fresh load, so that taking the
  // record has something to replace.
  VariableDb.Definitions[0].DataNames = {"a", "Ether", "エーテル", "four"};
  EXPECT_TRUE(TakeDataNameIndexRecord(record));
  EXPECT_EQ(DbDataIndexByName[kIndexVariableDb], moves);
  EXPECT_EQ(DbDataIndexByName[kIndexVariableDb][0].at("a"), -1);
  EXPECT_EQ(DbDataIndexByName[kIndexVariableDb][0].at("エーテル"), 1);
  // The list of names is replaced as a whole: four names become the three of play, matching the
  // three entries that exist.
  EXPECT_EQ(VariableDb.Definitions[0].DataNames, played);
  EXPECT_EQ(CorrectedDataNameIndexRecord(), record) << "a load's names are saved again";

  // The record of older saves, the index alone: the names by number stay as the file gives them.
  const std::size_t indexLength = 2 + static_cast<std::size_t>(record[1]);
  ASSERT_LT(indexLength, record.size());
  const std::vector<int32_t> older(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(indexLength));
  EXPECT_EQ(DataNameIndexRecordLength(older), older.size());
  LinkDatabases();
  // Set after LinkDatabases, so the index is not built from these names and the match below has to
  // come from the record.
  VariableDb.Definitions[0].DataNames = {"a", "Ether", "エーテル", "four"};
  EXPECT_TRUE(TakeDataNameIndexRecord(older));
  EXPECT_EQ(DbDataIndexByName[kIndexVariableDb], moves);
  EXPECT_EQ(VariableDb.Definitions[0].DataNames, (std::vector<std::string>{"a", "Ether", "エーテル", "four"}));
}

}  // namespace

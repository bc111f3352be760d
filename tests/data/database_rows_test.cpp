// Changing the number of entries of database types, the Variable DB entry operations and the
// field-layout upgrade.
#include <gtest/gtest.h>

#include "base/save_buffer.h"
#include "data/database.h"
#include "tests/support/database_fixture.h"

namespace {

using testsupport::BuildDatabase;
using testsupport::DbTypeBuilder;

// Each test starts from the same one-type table in the global VariableDb, changes it through
// ResizeData or the free entry functions, then compares column A and the names. A holds 0 to 4 in
// the original entries, so a 7 in ColumnA marks an entry filled with defaults, and names that no
// longer match their numbers show a row moved without its name.
class DatabaseRows : public testsupport::DatabaseFixture {
 protected:
  // Type 0: A (number, default 7), S (string), B (number, default -1); five entries e0..e4
  // whose A holds the entry's number and S its name.
  void SetUp() override {
    DatabaseFixture::SetUp();
    DbTypeBuilder list("List");
    list.Number("A", 7).Text("S").Number("B", -1);
    for (int i = 0; i < 5; ++i) {
      // B starts at 100 + i, so its default of -1 cannot be mistaken for a value of the original
      // rows.
      list.Row(std::string("e") + std::to_string(i),
               {i, std::string("s") + std::to_string(i), 100 + i});
    }
    VariableDb = BuildDatabase({list}, kVariableDbKind);
  }

  std::vector<int32_t> ColumnA() {
    std::vector<int32_t> values;
    // GetDataCount gives -1 for a type without entries, so the loop does not run and the result is
    // an empty list.
    for (int d = 0; d < VariableDb.GetDataCount(0); ++d)
      values.push_back(VariableDb.GetInt(0, d, 0));
    return values;
  }
  // A reference to the live list, so each call sees the latest change. Names are kept in
  // Definitions, apart from the cells in Types, and the two must stay the same length and order.
  std::vector<std::string>& Names() { return VariableDb.Definitions[0].DataNames; }
  std::vector<std::string> SomeNames(std::initializer_list<const char*> names) {
    return std::vector<std::string>(names.begin(), names.end());
  }
};

TEST_F(DatabaseRows, ResizeGrowsWithDefaultsAndShrinksWithNames) {
  // Growing from 5 to 7 adds entries 5 and 6: the numbers take their fields' defaults, the text is
  // empty, and the name list is padded with empty names.
  VariableDb.ResizeData(0, 7);
  EXPECT_EQ(ColumnA(), std::vector<int32_t>({0, 1, 2, 3, 4, 7, 7}));
  EXPECT_EQ(VariableDb.GetInt(0, 6, 2), -1);
  EXPECT_EQ(VariableDb.GetString(0, 6, 1), "");
  EXPECT_EQ(Names(), SomeNames({"e0", "e1", "e2", "e3", "e4", "", ""}));

  VariableDb.ResizeData(0, 2);
  EXPECT_EQ(ColumnA(), std::vector<int32_t>({0, 1}));
  EXPECT_EQ(Names(), SomeNames({"e0", "e1"}));
  // A negative count empties the type rather than being refused, and an empty type counts as -1,
  // not 0.
  VariableDb.ResizeData(0, -4);
  EXPECT_EQ(VariableDb.GetDataCount(0), -1);
  EXPECT_TRUE(reports.empty());

  VariableDb.ResizeData(0, 2000000000);
  EXPECT_EQ(VariableDb.GetDataCount(0), -1) << "a count beyond any table is refused";
  // The largest permitted count is accepted from an empty type. Neither this call nor the refused
  // one before it adds a report, so the two counted below come from the missing types.
  VariableDb.ResizeData(0, kDbMaxGrownEntries);
  EXPECT_EQ(VariableDb.GetDataCount(0), kDbMaxGrownEntries);

  VariableDb.ResizeData(3, 10);
  VariableDb.ResizeData(-1, 10);
  EXPECT_EQ(reports.size(), 2u) << "a type that does not exist is reported";
  EXPECT_EQ(VariableDb.GetTypeCount(), 1);
}

TEST_F(DatabaseRows, InsertGrowsToThePositionFirst) {
  // Position 8 lies past the 5 entries, so three default entries fill 5 to 7 before the two new
  // ones go in: 5 + 3 + 2 = 10.
  EXPECT_TRUE(InsertVariableDbData(0, 8, 2));
  EXPECT_EQ(ColumnA(), std::vector<int32_t>({0, 1, 2, 3, 4, 7, 7, 7, 7, 7}));
  EXPECT_EQ(Names().size(), 10u);
  EXPECT_EQ(Names()[8], "");
  EXPECT_EQ(Names()[9], "");

  // Here the position is inside the list, so nothing is padded: 10 + 2 = 12, and e1 goes from 1 to
  // 3 with its name.
  EXPECT_TRUE(InsertVariableDbData(0, 1, 2));
  EXPECT_EQ(VariableDb.GetDataCount(0), 12);
  EXPECT_EQ(VariableDb.GetInt(0, 3, 0), 1) << "later entries move up";
  EXPECT_EQ(VariableDb.GetInt(0, 1, 0), 7);
  EXPECT_EQ(VariableDb.GetInt(0, 2, 2), -1);
  EXPECT_EQ(Names()[3], "e1");
}

TEST_F(DatabaseRows, InsertRefusesBadArgumentsAndTheEntryLimit) {
  struct Case {
    int32_t type, position, count;
  };
  // Besides missing types and negative values, the table goes just over the limit of 10000: 5 +
  // 9996 = 10001 entries, and 9999 + 5 = 10004 once the list has grown to the position.
  const Case refused[] = {
      {-1, 0, 1},         {1, 0, 1},    {0, -1, 1}, {0, 0, -1},
      {0, 0, 9996},       {0, 9999, 5},  // the position counts against the limit as well
      {0, 2000000000, 1},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(std::to_string(c.position) + " " + std::to_string(c.count));
    EXPECT_FALSE(InsertVariableDbData(c.type, c.position, c.count));
    // The count must still be 5, so the limit has to be checked before the list grows to the
    // position. Otherwise a refused insertion would leave padding behind.
    EXPECT_EQ(VariableDb.GetDataCount(0), 5);
  }
  // 5 + 9995 is exactly 10000, which is still accepted.
  EXPECT_TRUE(InsertVariableDbData(0, 0, 9995));
  EXPECT_EQ(VariableDb.GetDataCount(0), 10000);
}

TEST_F(DatabaseRows, RemoveKeepsNamesWithTheirEntries) {
  EXPECT_TRUE(RemoveVariableDbData(0, 1, 2));
  EXPECT_EQ(ColumnA(), std::vector<int32_t>({0, 3, 4}));
  EXPECT_EQ(Names(), SomeNames({"e0", "e3", "e4"}));

  // Builds the name index from the names now left: e0 at 0, e3 at 1, e4 at 2.
  LinkDatabases();
  EXPECT_TRUE(RemoveVariableDbData(0, 0, 1));
  // Removing entries does not touch the name index, so the caller shifts it with the same position
  // and the negated count. Here e3 goes from 1 to 0 and e4 from 2 to 1.
  ShiftDataNameIndex(kIndexVariableDb, 0, 0, -1);
  const DbNameMap& index = DbDataIndexByName[kIndexVariableDb][0];
  for (const char* name : {"e3", "e4"}) {
    int32_t found = index.at(name);
    EXPECT_EQ(VariableDb.GetDataName(0, found), name) << "name and index agree";
  }
  // A removed name keeps its key in the map, with -1 as the mark that its entry is gone.
  EXPECT_EQ(index.at("e0"), -1);

  // Two entries are left, so only the one at 1 goes. Position plus count would not fit in 32 bits,
  // so the count has to be limited without relying on that sum.
  EXPECT_TRUE(RemoveVariableDbData(0, 1, 0x7FFFFFFF)) << "only as far as the list goes";
  EXPECT_EQ(ColumnA(), std::vector<int32_t>({3}));
  // One entry remains, so position 1 is already past the end. Negative arguments and a missing
  // type are refused too.
  EXPECT_FALSE(RemoveVariableDbData(0, 1, 1));
  EXPECT_FALSE(RemoveVariableDbData(0, -1, 1));
  EXPECT_FALSE(RemoveVariableDbData(0, 0, -1));
  EXPECT_FALSE(RemoveVariableDbData(4, 0, 1));
}

TEST_F(DatabaseRows, CopyGrowsToTheDestination) {
  // The destination comes before the source: entry 1 is copied to 12. The list grows to 13, and
  // entries 5 to 11 get the defaults.
  EXPECT_TRUE(CopyVariableDbData(0, 12, 1));
  EXPECT_EQ(VariableDb.GetDataCount(0), 13);
  EXPECT_EQ(VariableDb.GetInt(0, 12, 0), 1);
  EXPECT_EQ(VariableDb.GetString(0, 12, 1), "s1");
  EXPECT_EQ(VariableDb.GetInt(0, 12, 2), 101);
  EXPECT_EQ(VariableDb.GetInt(0, 11, 0), 7);
  // Destination 9999 brings the list to exactly 10000 entries. Afterwards 10000 is out of range
  // both as a destination and as a source.
  EXPECT_TRUE(CopyVariableDbData(0, 9999, 0));
  EXPECT_FALSE(CopyVariableDbData(0, 10000, 0));
  EXPECT_FALSE(CopyVariableDbData(0, -1, 0));
  EXPECT_FALSE(CopyVariableDbData(0, 0, 10000));
  EXPECT_FALSE(CopyVariableDbData(1, 0, 0));
}

TEST_F(DatabaseRows, InitRestoresTheDefaults) {
  InitVariableDbData(0, 2);
  EXPECT_EQ(VariableDb.GetInt(0, 2, 0), 7);
  EXPECT_EQ(VariableDb.GetString(0, 2, 1), "");
  EXPECT_EQ(VariableDb.GetInt(0, 2, 2), -1);
  EXPECT_EQ(VariableDb.GetInt(0, 3, 0), 3) << "other entries stay";
  EXPECT_TRUE(reports.empty());

  // Not every bad argument is reported: these two are ignored silently, while the calls below add
  // one report for the negative data index and two when the type is missing as well.
  InitVariableDbData(0, 99);
  InitVariableDbData(-1, 0);
  EXPECT_TRUE(reports.empty()) << "a data index beyond the count and a negative type say nothing";
  InitVariableDbData(0, -1);
  EXPECT_EQ(reports.size(), 1u);
  InitVariableDbData(5, -1);
  EXPECT_EQ(reports.size(), 3u) << "a missing type and a negative data index, each reported";
}

TEST_F(DatabaseRows, CellAddressesSurviveInsertionsAndRemovals) {
  // The raw pointer is kept across the changes below. e4 moves from 4 to 7 with the first
  // insertion, and the second takes the list from 8 to 220 entries, so cells that moved with their
  // entries would leave the pointer dangling.
  int32_t* cell = VariableDb.GetIntCell(0, 4, 0);
  ASSERT_NE(cell, nullptr);
  EXPECT_TRUE(InsertVariableDbData(0, 0, 3));
  EXPECT_TRUE(InsertVariableDbData(0, 20, 200));
  *cell = 55;
  EXPECT_EQ(VariableDb.GetInt(0, 7, 0), 55) << "the entry's cells did not move";
  EXPECT_TRUE(RemoveVariableDbData(0, 7, 1));
  EXPECT_EQ(*cell, 55) << "removed cells stay readable until they are released";
  // Ends the time in which removed cells can still be read; cell must not be used after this call.
  ReleaseRetiredDbCells();
}

TEST_F(DatabaseRows, UpgradeTypeLayoutAppendsTheNewFields) {
  Database db = BuildDatabase(
      {DbTypeBuilder("T").Number("N").Text("S").Row("r", {4, std::string("x")})}, kVariableDbKind);
  // Kinds 1 and 2 are number and string, and a code is the kind times 1000 plus the slot among
  // fields of that kind, so {1, 2, 1} gives 1000, 2000, 1001. The added field takes its default of
  // 33, while N keeps 4.
  db.UpgradeTypeLayout(0, {1, 2, 1}, 3, {0, 0, 33});
  EXPECT_EQ(db.Types[0].FieldCodes, std::vector<int32_t>({1000, 2000, 1001}));
  EXPECT_EQ(db.GetInt(0, 0, 2), 33);
  EXPECT_EQ(db.GetInt(0, 0, 0), 4);
  EXPECT_EQ(db.Definitions[0].FieldNames.size(), 3u);

  // The current data changed the kinds of the saved fields: every entry still holds one cell
  // per field of each kind.
  Database changed =
      BuildDatabase({DbTypeBuilder("T").Number("N").Number("M").Row("r", {1, 2})}, kVariableDbKind);
  changed.UpgradeTypeLayout(0, {2, 2, 1}, 3, {0, 0, 5});
  EXPECT_EQ(changed.Types[0].FieldCodes, std::vector<int32_t>({2000, 2001, 1000}));
  // The entry held two numbers and no text. It has to lose one number cell and gain two text
  // cells, or the new codes would point at slots it does not have.
  EXPECT_EQ(changed.Types[0].DataEntries[0].Ints.size(), 1u);
  EXPECT_EQ(changed.Types[0].DataEntries[0].Strings.size(), 2u);
  EXPECT_EQ(changed.GetString(0, 0, 1), "");
}

TEST_F(DatabaseRows, ChangedEntriesAreSavedAndReadBack) {
  testsupport::WriteSystemDb(DataFolder(), {});
  WriteDatabase("BasicData/DataBase", BuildDatabase({DbTypeBuilder("U").Number("N")}));
  WriteDatabase("BasicData/CDataBase", VariableDb);
  LoadAllDatabases(false);
  // Column A goes from 0 1 2 3 4 to 0 7 7 1 2 3 4, loses the 2 at index 4, and then grows to nine
  // entries as entry 0 is copied to 8. Entry 5 is set to 42 and put back to 7 by
  // InitVariableDbData.
  ASSERT_TRUE(InsertVariableDbData(0, 1, 2));
  ASSERT_TRUE(RemoveVariableDbData(0, 4, 1));
  ASSERT_TRUE(CopyVariableDbData(0, 8, 0));
  VariableDb.SetInt(0, 5, 0, 42);
  InitVariableDbData(0, 5);
  const std::vector<int32_t> expected = ColumnA();
  ASSERT_EQ(expected, std::vector<int32_t>({0, 7, 7, 1, 3, 7, 7, 7, 0}));

  // Save runs twice: the measuring pass only advances the position, which then gives the size for
  // the writing pass. Both passes must write the same items.
  TheSaveBuffer.BeginMeasuring();
  VariableDb.Save();
  TheSaveBuffer.BeginWriting(TheSaveBuffer.Position());
  VariableDb.Save();
  std::vector<uint8_t> bytes(TheSaveBuffer.Bytes().begin(),
                             TheSaveBuffer.Bytes().begin() + TheSaveBuffer.Position());
  TheSaveBuffer.BeginReading(bytes);
  Database restored;
  ASSERT_TRUE(restored.LoadFromSave());
  // ColumnA reads the global, so the restored copy has to replace it before the comparison.
  VariableDb = restored;
  EXPECT_EQ(ColumnA(), expected);
  EXPECT_EQ(VariableDb.GetString(0, 8, 1), "s0");
  EXPECT_EQ(VariableDb.GetInt(0, 5, 2), -1);
}

}  // namespace

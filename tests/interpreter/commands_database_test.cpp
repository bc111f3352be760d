// The database commands: cells written and read with every operation, names, counts, entry
// resets, the "\d[" field-name marker, every kind mismatch reported as three lines, CSV import
// and export, and the insertion, removal and copy of Variable DB entries.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/game_folders.h"
#include "data/basic_data.h"
#include "data/common_event.h"
#include "data/database.h"
#include "interpreter/event_optimizer.h"
#include "interpreter/variable_store.h"
#include "platform/file.h"
#include "platform/os.h"
#include "tests/support/command_layouts.h"
#include "tests/support/interpreter_harness.h"
#include "tests/support/test_paths.h"

namespace {

using testsupport::DbFlags;
using testsupport::DbNames;
using testsupport::EventScript;
namespace fs = std::filesystem;

constexpr int32_t V0 = 2000000;
constexpr int32_t V1 = 2000001;
constexpr int32_t S0 = 3000000;
constexpr int32_t S1 = 3000001;
// Values for DbFlags, which takes the value source, the operation, the database and the direction
// in that order.
constexpr int32_t kVariable = 0, kSystem = 1, kUser = 2;
constexpr int32_t kWrite = 0, kRead = 1;
// A direct operand is the value or its variable, an indirect one is a variable holding the number
// of another variable, and a text comes from the command's first string.
constexpr int32_t kDirect = 0, kIndirect = 1, kText = 2;
// Cell numbers of the Variable DB.
int32_t VariableCell(int32_t type, int32_t data, int32_t field) {
  // Data has four digits, so data 10,000 of one type gives the same number as data 0 of the next
  // type. Type 0, data 2, field 1 is 1100000201.
  return 1100000000 + type * 1000000 + data * 100 + field;
}

// A type of two number fields (defaults 11 and 22) and a string field, with count entries.
void AddType(Database& database, const std::string& name, int32_t count) {
  DbType type;
  // Codes from 1000 name slots in Ints and codes from 2000 slots in Strings, so the third field is
  // string slot 0.
  type.FieldCodes = {1000, 1001, 2000};
  type.DataEntries.assign(static_cast<std::size_t>(count), DbData());
  for (int32_t d = 0; d < count; ++d) {
    // Entry d holds 10d and 10d + 1, so a value such as 21 tells that it came from slot 1 of entry
    // 2.
    type.DataEntries[d].Ints = {d * 10, d * 10 + 1};
    type.DataEntries[d].Strings = {"s" + std::to_string(d)};
  }
  database.Types.push_back(type);
  DbTypeDefinition definition;
  definition.TypeName = name;
  definition.FieldNames = {"Count", "Power", "Label"};
  definition.FieldDefaults = {11, 22, 0};
  definition.DataNames.clear();
  for (int32_t d = 0; d < count; ++d) definition.DataNames.push_back("d" + std::to_string(d));
  database.Definitions.push_back(definition);
}

class DatabaseCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.SizeNumericBank(0, 100);
    VariableDb.DbKind = kVariableDbKind;
    SystemDb.DbKind = kSystemDbKind;
    UserDb.DbKind = kUserDbKind;
    // Variable DB types 0 to 4 of 3 entries; type 0's layout count recorded as 2.
    for (int t = 0; t < 5; ++t) AddType(VariableDb, "V" + std::to_string(t), 3);
    // A reset of a whole type goes back to the recorded count. Type 0 has 3 entries but a record
    // of 2, which lets a test tell the two numbers apart.
    VariableDbLayoutCounts = {2, 3, 3, 3, 3};
    // System DB: type 2 a sound list of 20 entries and the ten added at load; type 3 named
    // "Shop", whose name the Variable DB does not know.
    for (int t = 0; t < 4; ++t) AddType(SystemDb, "Sys" + std::to_string(t), t == 2 ? 30 : 3);
    // User DB: type 0 with entries, type 1 without.
    AddType(UserDb, "Items", 3);
    // A type needs a definition even without entries, so that its name can be found while a count
    // of it is refused.
    AddType(UserDb, "Empty", 0);
    UserDb.Types[1].DataEntries.clear();
    UserDb.Types[0].DataEntries[1].Ints = {70, 71};
    UserDb.Types[0].DataEntries[1].Strings = {"Potion"};
    // The fourth field exists only in type 0, whose field count is therefore 4. The marker in its
    // name is replaced when the name is read.
    VariableDb.Definitions[0].FieldNames.push_back("Slot\\d[1]");
    VariableDb.Types[0].FieldCodes.push_back(1002);
    // Runs after all types and field names above are in place. "Shop" then goes into the System DB
    // index alone, by hand, since that type's own name is "Sys3".
    LinkDatabases();
    DbTypeIndexByName[kIndexSystemDb]["Shop"] = 3;
    savedExeFolder_ = ExeFolder;
  }
  // The indexes, the layout counts and ExeFolder are global and would reach the next test.
  void TearDown() override {
    ExeFolder = savedExeFolder_;
    for (auto& names : DbTypeIndexByName) names.clear();
    for (auto& names : DbFieldIndexByName) names.clear();
    for (auto& names : DbDataIndexByName) names.clear();
    VariableDbLayoutCounts.clear();
  }
  // Variables are written after the lists are set and just before the start, so the script begins
  // with exactly these values. The map is not emptied between calls, so a second Run in the same
  // test sets the same values again.
  void Run(EventScript& script) {
    harness.SetCommonEvents({script.AsRead()});
    for (const auto& [number, value] : variables) harness.SetVar(number, value);
    harness.Main().StartCommonEventCommands(0, -1);
    harness.RunFrame();
  }
  // Takes a slot of Ints, not a field number, and the entry must already exist.
  int32_t Cell(Database& database, int32_t type, int32_t data, int32_t slot) {
    return database.Types[type].DataEntries[data].Ints[slot];
  }
  const std::vector<testsupport::RecordedReport>& Reports() { return harness.world.Reports; }

  testsupport::InterpreterHarness harness;
  std::map<int32_t, int32_t> variables;
  std::string savedExeFolder_;
};

TEST_F(DatabaseCommandTest, NumberOperationsOnACellAndOnAReadTarget) {
  // The operations start from 10: 0 sets, 1 adds, 2 subtracts, 3 multiplies, 4 divides, 5 takes
  // the remainder, 6 keeps the larger value and 7 the smaller. Division by 0 leaves 10 and a
  // remainder by 0 gives 0. Numbers beyond 7 change nothing.
  struct Case {
    int32_t operation, value, expected;
  } cases[] = {{0, 7, 7},   {1, 7, 17},  {2, 7, 3},  {3, 7, 70}, {4, 3, 3},  {4, 0, 10},
               {5, 3, 1},   {5, 0, 0},   {6, 50, 50}, {6, 1, 10}, {7, 1, 1}, {7, 50, 10},
               {8, 7, 10},  {15, 7, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "operation " << c.operation << " value " << c.value);
    VariableDb.Types[0].DataEntries[1].Ints[0] = 10;
    EventScript script;
    script.Database(0, 1, 0, DbFlags(kDirect, c.operation, kVariable, kWrite), c.value);
    // The same operation on a variable holding 10, by a User DB cell holding the value.
    script.Database(0, 2, 0, DbFlags(kDirect, c.operation, kUser, kRead), V0);
    variables[V0] = 10;
    // The read takes its operand from data 2, and the write goes to data 1 of another database, so
    // neither half of the script disturbs the other.
    UserDb.Types[0].DataEntries[2].Ints[0] = c.value;
    Run(script);
    EXPECT_EQ(Cell(VariableDb, 0, 1, 0), c.expected);
    EXPECT_EQ(harness.Var(V0), c.expected);
  }
  // 32-bit wrapping, and no trap on the one overflowing division.
  EventScript wrap;
  // The first cell becomes 65536 * 65536 = 4294967296, which wraps to 0. The second divides
  // INT32_MIN by -1; the true result 2147483648 does not fit, and the cell keeps INT32_MIN.
  wrap.Database(0, 0, 0, DbFlags(kDirect, 0, kVariable, kWrite), V0)
      .Database(0, 0, 0, DbFlags(kDirect, 3, kVariable, kWrite), 65536)
      .Database(0, 0, 1, DbFlags(kDirect, 0, kVariable, kWrite), V1)
      .Database(0, 0, 1, DbFlags(kDirect, 4, kVariable, kWrite), -1);
  variables[V0] = 65536;
  variables[V1] = INT32_MIN;
  Run(wrap);
  EXPECT_EQ(Cell(VariableDb, 0, 0, 0), 0);
  EXPECT_EQ(Cell(VariableDb, 0, 0, 1), INT32_MIN);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(DatabaseCommandTest, WritesAlwaysTargetTheVariableDbAndAliasBeyondTheEncoding) {
  EventScript script;
  // Data 10,000 of type 3 is type 4, data 0.
  script.Database(3, 10000, 1, DbFlags(kDirect, 0, kVariable, kWrite), 55);
  // Database field 1: the System DB name index gives type 3, the Variable DB cell is written.
  script.Database(0, 2, 0, DbFlags(kDirect, 0, kSystem, kWrite), 66, "", DbNames{"Shop"});
  // Indirect: V1 holds the number of the variable with the value.
  script.Database(1, 0, 0, DbFlags(kIndirect, 1, kVariable, kWrite), V1);
  variables[V1] = V0;
  variables[V0] = 5;
  Run(script);
  // 3 * 1000000 + 10000 * 100 equals 4 * 1000000, so the write lands in field 1 of type 4, data 0.
  EXPECT_EQ(Cell(VariableDb, 4, 0, 1), 55);
  // Type 3 was not grown to take an entry 10,000.
  EXPECT_EQ(VariableDb.Types[3].DataEntries.size(), 3u);
  EXPECT_EQ(Cell(VariableDb, 3, 2, 0), 66);
  // The System DB only served to find the type number; its own cell keeps the 20 it was filled
  // with.
  EXPECT_EQ(Cell(SystemDb, 3, 2, 0), 20);
  // V1 leads to V0, which holds 5, and operation 1 adds that to the cell's 0.
  EXPECT_EQ(Cell(VariableDb, 1, 0, 0), 5);
  // A write beyond the entries raises the type's count.
  EventScript beyond;
  beyond.Database(2, 7, 1, DbFlags(kDirect, 0, kVariable, kWrite), 9);
  Run(beyond);
  // Writing data 7 needs entries 0 to 7. The new ones in between are filled with the field
  // defaults, which is why entry 6 reads 22.
  ASSERT_EQ(VariableDb.Types[2].DataEntries.size(), 8u);
  EXPECT_EQ(Cell(VariableDb, 2, 7, 1), 9);
  EXPECT_EQ(Cell(VariableDb, 2, 6, 1), 22);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(DatabaseCommandTest, TextsAreWrittenAppendedAndReadByName) {
  EventScript script;
  // Operation 0 replaces the text and operation 1 appends to it. In the reads, names overrule the
  // numbers beside them: "d1" selects data 1 although the number says 0. Where no field name is
  // given, field number 1 stands and 71 is added to V0.
  script.Database(0, 0, 2, DbFlags(kText, 0, kVariable, kWrite), 0, "Sword")
      .Database(0, 0, 2, DbFlags(kText, 1, kVariable, kWrite), 0, "+1")
      .Database(0, 0, 2, DbFlags(kDirect, 0, kUser, kRead), S0, "",
                DbNames{"Items", "d1", "Label"})
      .Database(0, 0, 1, DbFlags(kDirect, 1, kUser, kRead), V0, "", DbNames{"Items", "d1"});
  Run(script);
  EXPECT_EQ(VariableDb.Types[0].DataEntries[0].Strings[0], "Sword+1");
  EXPECT_EQ(harness.Str(S0), "Potion");
  EXPECT_EQ(harness.Var(V0), 71);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(DatabaseCommandTest, NamesCountOnlyWithFourStrings) {
  EventScript script;
  // The name bit with only the text string: the numbers stand.
  script.Command(command_code::kDatabase, {0, 1, 0, DbFlags(kDirect, 0, kVariable, kWrite) | 0x10000, 8}, {"x"});
  Run(script);
  // Bit 0x10000 asks for names, but the command carries one string and not four, so type 0, data
  // 1, field 0 is used as written and its 10 becomes 8.
  EXPECT_EQ(Cell(VariableDb, 0, 1, 0), 8);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(DatabaseCommandTest, InitialisationOfATypeAndOfAnEntry) {
  // Three numbers, since type 0 has a third number field with code 1002.
  VariableDb.Types[0].DataEntries[0].Ints = {5, 6, 7};
  VariableDb.Types[1].DataEntries[1].Ints = {5, 6};
  VariableDb.Types[1].DataEntries[2].Ints = {5, 6};
  EventScript script;
  // Data -2 resets the whole type, and field -2 resets only the entry named by the data number.
  script.Database(0, -2, 0, DbFlags(kDirect, 0, kVariable, kWrite), 0)
      .Database(1, 1, -2, DbFlags(kDirect, 0, kVariable, kWrite), 0);
  Run(script);
  // The type shrinks from 3 entries to its recorded layout count of 2, and the entries left hold
  // the defaults 11 and 22.
  ASSERT_EQ(VariableDb.Types[0].DataEntries.size(), 2u);
  EXPECT_EQ(Cell(VariableDb, 0, 0, 0), 11);
  EXPECT_EQ(Cell(VariableDb, 0, 0, 1), 22);
  EXPECT_EQ(Cell(VariableDb, 1, 1, 0), 11);
  // The neighbour of the entry that was reset keeps its own values.
  EXPECT_EQ(Cell(VariableDb, 1, 2, 0), 5);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(DatabaseCommandTest, CountsNamesAndTheFieldNumberMarker) {
  EventScript script;
  // Here -1 asks for a count and -3 for a name. The System DB type has 30 entries, and the ten
  // added at load are left out of its count.
  script.Database(2, -1, 0, DbFlags(kDirect, 0, kSystem, kRead), V0)      // 20 sounds
      .Database(0, -1, -1, DbFlags(kDirect, 0, kVariable, kRead), V1)    // 4 fields win
      .Database(0, -3, -3, DbFlags(kDirect, 0, kUser, kRead), S0)       // type name
      .Database(0, 1, -3, DbFlags(kDirect, 1, kUser, kRead), S0)        // data name appended
      .Database(0, -3, 3, DbFlags(kDirect, 0, kVariable, kRead), S1)    // "\d[1]" + 3
      .Database(0, -3, 0, DbFlags(kDirect, 0, kUser, kRead), V1 + 1, "", // field index by name
                DbNames{"Items", "", "Label"});
  Run(script);
  EXPECT_EQ(harness.Var(V0), 20);
  EXPECT_EQ(harness.Var(V1), 4);
  // The type name was set first, and the data name was appended by operation 1.
  EXPECT_EQ(harness.Str(S0), "Itemsd1");
  EXPECT_EQ(harness.Str(S1), "Slot4");
  EXPECT_EQ(harness.Var(V1 + 1), 2);
  EXPECT_TRUE(Reports().empty());
  // A marker without its "]" disappears.
  VariableDb.Definitions[0].FieldNames[3] = "A\\d[12";
  EventScript open;
  open.Database(0, -3, 3, DbFlags(kDirect, 0, kVariable, kRead), S1);
  Run(open);
  // Checks only that the opening of the marker is gone; what remains of the name is left open.
  EXPECT_EQ(harness.Str(S1).find("\\d["), std::string::npos);
}

// Every refusal: its three lines, and nothing written.
TEST_F(DatabaseCommandTest, RefusalsReportThreeLinesAndWriteNothing) {
  struct Case {
    const char* name;
    EventScript script;
    // The location text is not compared word for word: "@" only asks that the line is not empty.
    std::string line1, line2, line3;  // "@" stands for the location
  };
  // The source argument chooses between a direct operand, an indirect one and the text. The
  // operation is 0, a plain set, so any write that got through would replace the cell.
  auto write = [](int32_t type, int32_t data, int32_t field, int32_t source, int32_t value,
                  const std::string& text = "") {
    EventScript s;
    s.Database(type, data, field, DbFlags(source, 0, kVariable, kWrite), value, text);
    return s;
  };
  auto read = [](int32_t database, int32_t type, int32_t data, int32_t field, int32_t target) {
    EventScript s;
    s.Database(type, data, field, DbFlags(kDirect, 0, database, kRead), target);
    return s;
  };
  const int32_t stringCell = VariableCell(0, 0, 2);
  std::vector<Case> cases;
  // The second line of this report is the type number itself.
  cases.push_back({"negative type", write(-1, 0, 0, kDirect, 1),
                   "DB操作：タイプ番号がマイナスです！", "-1", "@"});
  // The number is -4 because -2 is the reset of the type and would not be refused.
  cases.push_back({"negative data", write(0, -4, 0, kDirect, 1),
                   "DB操作：データ番号がマイナスです！ => データ -4", "@", ""});
  // The second line here is the data number, 2, not the field number that was refused.
  cases.push_back({"negative field", write(0, 2, -1, kDirect, 1),
                   "DB操作：内容番号がマイナスです！", "2", "@"});
  cases.push_back({"text into a number cell", write(0, 0, 0, kText, 0, "x"),
                   "DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました", "@", ""});
  cases.push_back({"string operand into a number cell", write(0, 0, 0, kDirect, S0),
                   "DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました", "@", ""});
  // The third line is the number of the target cell: type 0, data 0, field 2 gives 1100000002.
  cases.push_back({"number into a string cell", write(0, 0, 2, kDirect, V0),
                   "DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました", "@",
                   std::to_string(stringCell)});
  // V1 is set to the number of S0 before each case, so following it leads to a string.
  cases.push_back({"indirect string into a number cell", write(0, 0, 0, kIndirect, V1),
                   "DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました",
                   "代入先 " + std::to_string(VariableCell(0, 0, 0)), "@"});
  cases.push_back({"string cell into a number", read(kVariable, 0, 0, 2, V0),
                   "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (" +
                       std::to_string(stringCell) + "を" + std::to_string(V0) + "に)",
                   "@", ""});
  // User DB cells count from 1000000000, so type 0, data 1, field 0 is 1000000100.
  cases.push_back({"number cell into a string", read(kUser, 0, 1, 0, S0),
                   "DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました",
                   "代入先 " + std::to_string(S0) + " 代入元 1000000100", "@"});
  // With data and field both -3 the read yields the type's name, a string, which does not go into
  // a number variable.
  cases.push_back({"type name into a number", read(kUser, 0, -3, -3, V0),
                   "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を" +
                       std::to_string(V0) + "に)",
                   "@", ""});
  // The type is defined but has no entries, and it is reported as a type that does not exist
  // instead of giving a count of 0.
  cases.push_back({"count of a type without entries", read(kUser, 1, -1, 0, V0),
                   "DB読込 ERROR：読み込もうとしたタイプ番号が存在しません ", "ユーザDB タイプ1",
                   "@"});
  cases.push_back({"negative type read", read(kUser, -2, 0, 0, V0),
                   "DB操作：タイプ番号がマイナスです！", "@", ""});
  // Field -2 is a reset only when writing; in a read it is just a negative number.
  cases.push_back({"negative field read", read(kUser, 0, 0, -2, V0),
                   "DB操作：内容番号がマイナスです！", "@", ""});
  {
    EventScript s;
    s.Database(0, 0, 0, DbFlags(kDirect, 0, kUser, kRead), V0, "", DbNames{"Nothing"});
    cases.push_back({"unknown type name", s, "【DB操作】 以下のタイプ名は存在しません", "Nothing", "@"});
  }
  {
    EventScript s;
    // The blank first name leaves type number 0 in force, so only the data name is looked up, and
    // the report gives that type.
    s.Database(0, 0, 0, DbFlags(kDirect, 0, kUser, kRead), V0, "", DbNames{"", "zz"});
    cases.push_back({"unknown data name", s, "【DB操作】 タイプ0  には以下のデータ名は存在しません",
                     "zz", "@"});
  }
  {
    EventScript s;
    // Both earlier names are blank, so the report names type 0 and data 1 from the command's
    // numbers.
    s.Database(0, 1, 0, DbFlags(kDirect, 0, kUser, kRead), V0, "", DbNames{"", "", "zz"});
    cases.push_back({"unknown field name", s,
                     "【DB操作】 タイプ0 データ1 には以下の項目名は存在しません", "zz", "@"});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reports pile up in the harness, and each case expects exactly one of its own.
    harness.world.Reports.clear();
    // No case would store 123, so finding it again afterwards shows that V0 was not written.
    variables[V0] = 123;
    variables[V1] = S0;
    Run(c.script);
    ASSERT_EQ(Reports().size(), 1u);
    const testsupport::RecordedReport& report = Reports()[0];
    EXPECT_EQ(report.line1, c.line1);
    if (c.line2 == "@") {
      EXPECT_FALSE(report.line2.empty());
    } else {
      EXPECT_EQ(report.line2, c.line2);
    }
    if (c.line3 == "@") {
      EXPECT_FALSE(report.line3.empty());
    } else {
      EXPECT_EQ(report.line3, c.line3);
    }
    EXPECT_EQ(harness.Var(V0), 123);
    EXPECT_EQ(harness.Str(S0), "");
    // Cell 0, 0, 0 was filled with 0 by the fixture and is the target of several refused writes.
    EXPECT_EQ(Cell(VariableDb, 0, 0, 0), 0);
  }
}

TEST_F(DatabaseCommandTest, InsertRemoveAndCopyEntries) {
  // Inserting 5 into a type of 9,998 entries inserts 2.
  VariableDb.ResizeData(1, 9998);
  EventScript insert;
  // The arguments are type, position, flags and count. The last flag is the mode: 0 inserts, 1
  // removes and 2 copies.
  insert.DatabaseEntries(1, 0, DbFlags(0, 0, kVariable, 0), 5);
  Run(insert);
  // A type holds at most 10,000 entries, so 9,998 + 5 is cut to that.
  EXPECT_EQ(VariableDb.GetDataCount(1), 10000);

  // Removing 10 from position 1 of 3 removes 2; the names of later entries move by the same.
  VariableDb.ResizeData(2, 5);
  // The names are put into the index by hand, since entries made by ResizeData bring none that the
  // test could follow.
  DbDataIndexByName[kIndexVariableDb][2] = {{"first", 0}, {"fourth", 3}, {"fifth", 4}};
  EventScript remove;
  // Only entries 3 and 4 exist from position 3 on, so the count of 10 is cut to 2 and three
  // entries are left.
  remove.DatabaseEntries(2, 3, DbFlags(0, 0, kVariable, 1), 10);
  Run(remove);
  EXPECT_EQ(VariableDb.GetDataCount(2), 3);
  EXPECT_EQ(DbDataIndexByName[kIndexVariableDb][2]["first"], 0);
  // The name of a removed entry stays in the index with -1, which differs from the 0 that [] would
  // give for an erased name.
  EXPECT_EQ(DbDataIndexByName[kIndexVariableDb][2]["fourth"], -1);

  EventScript insertNamed;
  insertNamed.DatabaseEntries(2, 0, DbFlags(0, 0, kVariable, 0), 2);
  Run(insertNamed);
  EXPECT_EQ(VariableDb.GetDataCount(2), 5);
  // Two entries inserted at 0 push the old entry 0 to 2, and its name follows.
  EXPECT_EQ(DbDataIndexByName[kIndexVariableDb][2]["first"], 2);

  // A negative source copies entry 0.
  VariableDb.Types[3].DataEntries[0].Ints = {41, 42};
  EventScript copy;
  // The position is the target, entry 2, and the last argument is the source.
  copy.DatabaseEntries(3, 2, DbFlags(0, 0, kVariable, 2), -5);
  Run(copy);
  EXPECT_EQ(Cell(VariableDb, 3, 2, 0), 41);
  EXPECT_EQ(Cell(VariableDb, 3, 2, 1), 42);
  EXPECT_TRUE(Reports().empty());

  EventScript refused;
  // Each command gives one report and changes nothing: only the Variable DB can be edited this
  // way, and entry 20,000 is past the 10,000 a type can hold.
  refused.DatabaseEntries(0, 0, DbFlags(0, 0, kUser, 0), 1)
      .DatabaseEntries(3, 20000, DbFlags(0, 0, kVariable, 2), 0);
  Run(refused);
  ASSERT_EQ(Reports().size(), 2u);
  EXPECT_EQ(Reports()[0].line1,
            "DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません");
  EXPECT_EQ(Reports()[1].line1, "「このイベント」のID番号のイベントが見つかりません。");
  EXPECT_EQ(UserDb.GetDataCount(0), 3);
}

// Compiled operations hold the addresses of the Variable DB cells they name: after entries are
// inserted or removed they still reach the cell of the index they name, for a write and for a
// condition that reads one, in both directions.
TEST_F(DatabaseCommandTest, CompiledCellsFollowInsertedAndRemovedEntries) {
  using testsupport::Assign;
  using testsupport::Calc;
  using testsupport::Compare;
  struct Case {
    const char* label;
    int32_t mode, position, count;
    // The value entry 6 holds after the change, and where entry 5's old value went.
    int32_t sixth;
  };
  // Entries start as 10 times their index. With two inserted at 0, entry 6 is the old entry 4 and
  // holds 40. With 4, 5 and 6 removed, entry 6 is the old entry 9 and holds 90.
  const Case cases[] = {
      {"two inserted at 0", 0, 0, 2, 40},
      {"three removed at 4", 1, 4, 3, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    VariableDb.ResizeData(0, 12);
    for (int32_t d = 0; d < 12; ++d) VariableDb.Types[0].DataEntries[d].Ints[0] = d * 10;
    harness.SetVar(V1, 0);
    EventScript script;
    // This command comes first in the list, so the cells move after the lists were compiled and
    // before the two compiled commands below it use them.
    script.DatabaseEntries(0, c.position, DbFlags(0, 0, kVariable, c.mode), c.count);
    script.VariableOperationWord(VariableCell(0, 5, 0), 77, 0, Assign::Set, Calc::Add, 0);
    script.VariableCondition({{V0, VariableCell(0, 6, 0), Compare::Equal, false}}).Case(1);
    testsupport::Set(script, V1, 1);
    script.EndBranch();
    harness.SetCommonEvents({script.AsRead()});
    TheVariableStore.EventOptimizer();
    // Without these assertions the test could pass on plain commands, which work out the cell anew
    // and hold no address.
    ASSERT_EQ(CommonEvents[0].Commands[1].Code(), 210000) << "the write is compiled";
    ASSERT_EQ(CommonEvents[0].Commands[2].Code(), 111002) << "the condition is compiled";
    // The condition compares V0 with entry 6, so V1 becomes 1 only if the value read is the one
    // that moved there.
    harness.SetVar(V0, c.sixth);
    harness.Main().StartCommonEventCommands(0, -1);
    harness.RunFrame();
    EXPECT_EQ(Cell(VariableDb, 0, 5, 0), 77);
    EXPECT_EQ(harness.Var(V1), 1) << "the condition read entry 6";
    // Looks for a write that went astray. After the insertion, for example, the old entry 5 sits
    // at index 7 and must not hold 77.
    for (int32_t d = 0; d < VariableDb.GetDataCount(0); ++d) {
      if (d == 5) continue;
      EXPECT_NE(Cell(VariableDb, 0, d, 0), 77) << d;
    }
    // The next frame prepares the lists again, on the cells where they are now.
    EXPECT_FALSE(IsPrepared(CommonEvents[0].Commands[1]));
    // The change of entries left the lists marked as not prepared and a new run pending; this
    // carries it out without waiting for a frame.
    RunPendingOptimizer();
    EXPECT_TRUE(IsPrepared(CommonEvents[0].Commands[1]));
  }
}

class DatabaseCsvTest : public DatabaseCommandTest {
 protected:
  void SetUp() override {
    DatabaseCommandTest::SetUp();
    // The game folder lies one level below the scratch folder, so a name that climbs out with ".."
    // still lands inside the scratch area.
    folder_ = testsupport::MakeScratchFolder("db-csv") + "game/";
    fs::create_directories(folder_);
    savedWorking_ = fs::current_path().string();
    ExeFolder = folder_;
    // File names in the commands are relative, so the working folder has to be the same folder as
    // ExeFolder.
    kit::os::SetWorkingFolder(folder_);
  }
  void TearDown() override {
    kit::os::SetWorkingFolder(savedWorking_);
    DatabaseCommandTest::TearDown();
  }
  std::string ReadFile(const std::string& name) {
    std::vector<uint8_t> bytes;
    return kit::ReadWholeFile(folder_ + name, bytes) ? std::string(bytes.begin(), bytes.end())
                                                     : "<none>";
  }
  std::string folder_;
  std::string savedWorking_;
};

TEST_F(DatabaseCsvTest, ImportGrowsTheTypeAndExportStopsAtTheEntries) {
  // Seven data lines from data 2 with a row count of 10 into a type of 5 entries: 9 entries.
  std::string csv = "Count,Power,Label\n";
  for (int i = 0; i < 7; ++i) csv += std::to_string(100 + i) + "," + std::to_string(i) + ",\"r" +
                                     std::to_string(i) + "\"\n";
  ASSERT_TRUE(kit::os::WriteFileBytes(folder_ + "in.csv", csv.data(), csv.size()));
  VariableDb.ResizeData(1, 5);
  EventScript import;
  import.DatabaseCsv(1, 2, DbFlags(0, 0, kVariable, 0), 10, "in.csv");
  Run(import);
  // The seven rows fill entries 2 to 8. The row count of 10 is only an upper limit and makes no
  // empty entries.
  ASSERT_EQ(VariableDb.GetDataCount(1), 9);
  EXPECT_EQ(Cell(VariableDb, 1, 2, 0), 100);
  // The last row has i = 6, so its number is 106 and its text "r6", read without the quotes.
  EXPECT_EQ(Cell(VariableDb, 1, 8, 0), 106);
  EXPECT_EQ(VariableDb.Types[1].DataEntries[8].Strings[0], "r6");

  // Rows 0 to 9 of a type of 4 entries: the header and 4 rows, into a folder made for it.
  UserDb.ResizeData(0, 4);
  EventScript exportRows;
  exportRows.DatabaseCsv(0, 0, DbFlags(0, 0, kUser, 1), 10, "out/items.csv", DbNames{"Items"});
  Run(exportRows);
  std::string text = ReadFile("out/items.csv");
  std::string expected;
  // The expected text is built for the 4 rows that exist, not for the 10 asked for.
  UserDb.BuildCsvText(expected, 0, 0, 4);
  EXPECT_EQ(text, expected);
  // One line for the header and one for each of the 4 entries, all ended by a line break.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(DatabaseCsvTest, NamesOutsideTheGameFolderAndBadDatabasesAreRefused) {
  fs::create_directories(folder_ + "../outside");
  // "link/x.csv" has no ".." and looks as if it lay inside the folder. It is refused only if the
  // place the link leads to is looked at, not just the name.
  fs::create_symlink(folder_ + "../outside", folder_ + "link");
  for (const char* name : {"//x.csv", "../x.csv", "a/../../x.csv", "/tmp/x.csv", "link/x.csv"}) {
    SCOPED_TRACE(name);
    harness.world.Reports.clear();
    EventScript script;
    // Mode 1 is an export, so a name that got through would leave a file behind.
    script.DatabaseCsv(0, 0, DbFlags(0, 0, kUser, 1), 3, name);
    Run(script);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].line1,
              "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
    EXPECT_EQ(Reports()[0].line2, name);
  }
  // This is where the name through the link would have put its file.
  EXPECT_FALSE(fs::exists(folder_ + "../outside/x.csv"));
  harness.world.Reports.clear();
  EventScript bad;
  // Database 3 is none of the three, and the command is refused before any file is made.
  bad.DatabaseCsv(0, 0, DbFlags(0, 0, 3, 1), 3, "x.csv");
  Run(bad);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].line1, "DB操作：CSV読み書き　データベース指定がおかしいです");
  EXPECT_FALSE(fs::exists(folder_ + "x.csv"));
}

}  // namespace

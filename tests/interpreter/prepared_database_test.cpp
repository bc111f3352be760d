// The compiled database operation: names turned into numbers, the kinds of assignment, reads
// beyond the entries, raises of the data count and the refused ones.
#include <gtest/gtest.h>

#include <map>

#include "data/common_event.h"
#include "data/database.h"
#include "interpreter/event_optimizer.h"
#include "interpreter/variable_store.h"
#include "tests/support/command_layouts.h"
#include "tests/support/interpreter_harness.h"

namespace {

using testsupport::EventScript;

constexpr int32_t V0 = 2000000;
constexpr int32_t V1 = 2000001;

// Argument 4 of the database operation.
int32_t Flags(int32_t assign, int32_t database, int32_t direction, int32_t names = 0) {
  return (assign << 4) | (database << 8) | (direction << 12) | names;
}
constexpr int32_t kUser = 2;
constexpr int32_t kVariable = 0;
constexpr int32_t kWrite = 0;
constexpr int32_t kRead = 1;

// One type: two number fields (defaults 11 and 22) and a string field, two entries.
void FillType(Database& database) {
  DbType type;
  type.FieldCodes = {1000, 1001, 2000};
  type.DataEntries.assign(2, DbData());
  type.DataEntries[0].Ints = {1, 2};
  type.DataEntries[1].Ints = {3, 4};
  database.Types = {type};
  DbTypeDefinition definition;
  definition.TypeName = "Items";
  definition.FieldNames = {"Count", "Power", "Name"};
  definition.FieldDefaults = {11, 22, 0};
  definition.DataNames = {"a", "b"};
  database.Definitions = {definition};
}

class PreparedDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.SizeNumericBank(0, 100);
    FillType(UserDb);
    FillType(VariableDb);
    VariableDb.DbKind = kVariableDbKind;
    UserDb.DbKind = kUserDbKind;
    DbTypeIndexByName[kIndexUserDb] = {{"Items", 0}};
    DbFieldIndexByName[kIndexUserDb] = {DbNameMap{{"Power", 1}}};
    DbDataIndexByName[kIndexUserDb] = {DbNameMap{{"b", 1}}};
  }
  void TearDown() override {
    for (auto& names : DbTypeIndexByName) names.clear();
    for (auto& names : DbFieldIndexByName) names.clear();
    for (auto& names : DbDataIndexByName) names.clear();
  }
  // Runs one 250 prepared by the optimiser as common event 0; its code after preparation.
  int32_t Run(std::vector<int32_t> arguments, std::vector<std::string> strings = {}) {
    harness.SetCommonEvents({EventScript().Command(250, std::move(arguments), strings).AsRead()});
    for (const auto& [number, value] : variables) harness.SetVar(number, value);
    TheVariableStore.EventOptimizer();
    int32_t code = CommonEvents[0].Commands[0].Code();
    harness.Main().StartCommonEventCommands(0, -1);
    harness.RunFrame();
    return code;
  }
  int32_t UserCell(int32_t data, int32_t slot) { return UserDb.Types[0].DataEntries[data].Ints[slot]; }

  testsupport::InterpreterHarness harness;
  // Set before each run (the run rebuilds the variable store).
  std::map<int32_t, int32_t> variables;
};

TEST_F(PreparedDatabaseTest, AssignmentKindsOnTheCell) {
  struct Case {
    int32_t assign, value, expected;
  } cases[] = {{0, 7, 7},  {1, 7, 11}, {2, 7, -3}, {3, 7, 28}, {4, 2, 2}, {4, 0, 4},
               {5, 3, 1},  {5, 0, 1},  {6, 9, 9},  {6, 1, 4},  {7, 1, 1}, {7, 9, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.assign << " " << c.value);
    FillType(UserDb);
    variables[V1] = c.value;
    EXPECT_EQ(Run({0, 1, 1, Flags(c.assign, kUser, kWrite), V1}), 250100);
    EXPECT_EQ(UserCell(1, 1), c.expected);
  }
}

TEST_F(PreparedDatabaseTest, ReadsIntoTheVariableAndBeyondTheEntriesTheDefault) {
  variables[V1] = 100;
  EXPECT_EQ(Run({0, 0, 1, Flags(1, kUser, kRead), V1}), 250101);
  EXPECT_EQ(harness.Var(V1), 102);
  variables[V0] = 5;
  EXPECT_EQ(Run({0, V0, 1, Flags(0, kUser, kRead), V1}), 250101);
  EXPECT_EQ(harness.Var(V1), 22);
  EXPECT_EQ(UserDb.Types[0].DataEntries.size(), 2u);
}

TEST_F(PreparedDatabaseTest, WritesBeyondTheEntriesRaiseTheCountUnlessRefused) {
  variables[V0] = 4;
  variables[V1] = 9;
  Run({0, V0, 0, Flags(0, kVariable, kWrite), V1});
  ASSERT_EQ(VariableDb.Types[0].DataEntries.size(), 5u);
  EXPECT_EQ(VariableDb.Types[0].DataEntries[4].Ints[0], 9);

  for (int32_t data : {kDbMaxGrownEntries, 2147483647}) {
    variables[V0] = data;
    Run({0, V0, 0, Flags(0, kVariable, kWrite), V1});
    EXPECT_EQ(VariableDb.Types[0].DataEntries.size(), 5u);
  }
  variables[V0] = -1;
  Run({0, V0, 0, Flags(0, kVariable, kWrite), V1});
  ASSERT_EQ(harness.world.Reports.size(), 1u);
  EXPECT_EQ(harness.world.Reports[0].line1, "DB操作：データ番号がマイナスです！ => データ -1");
}

TEST_F(PreparedDatabaseTest, NamesBecomeNumbersInTheCommand) {
  variables[V1] = 50;
  int32_t names = 0x10000 | 0x40000;
  EXPECT_EQ(Run({-3, 1, -3, Flags(0, kUser, kWrite, names), V1}, {"", "Items", "", "Power"}),
            250100);
  const EventCommand& command = CommonEvents[0].Commands[0];
  EXPECT_EQ(command.IntArgs[1], 0);
  EXPECT_EQ(command.IntArgs[3], 1);
  EXPECT_EQ(command.IntArgs[4] & 0x70000, 0x10000);
  EXPECT_EQ(command.JumpData, (std::vector<int32_t>{1, 1, 0, 0, 1}));
  EXPECT_EQ(UserCell(1, 1), 50);

  // A name that is not there leaves the command as it was; the Variable DB is never marked in
  // range.
  EXPECT_EQ(Run({-3, 0, 0, Flags(0, kUser, kWrite, 0x10000), V1}, {"", "Nothing"}), 250);
  EXPECT_EQ(Run({0, 0, 0, Flags(0, kVariable, kWrite), V1}), 250100);
  EXPECT_EQ(CommonEvents[0].Commands[0].JumpData[4], 0);
}

}  // namespace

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
    harness.SetCommonEvents({EventScript().Command(command_code::kDatabase, std::move(arguments), strings).AsRead()});
    for (const auto& [number, value] : variables) harness.SetVar(number, value);
    TheVariableStore.EventOptimizer();
    int32_t code = CommonEvents[0].Commands[0].Code();
    harness.Main().StartCommonEventCommands(0, -1);
    harness.RunFrame();
    return code;
  }
  // Runs the same command as loaded, with no preparation.
  void RunSource(std::vector<int32_t> arguments) {
    harness.SetCommonEvents({EventScript().Command(command_code::kDatabase, std::move(arguments)).AsRead()});
    for (const auto& [number, value] : variables) harness.SetVar(number, value);
    harness.Main().StartCommonEventCommands(0, -1);
    harness.RunFrame();
  }
  // Every number cell of both databases, their entry counts and V1.
  std::vector<int32_t> Outcome() {
    std::vector<int32_t> values{harness.Var(V1)};
    for (const Database* database : {&UserDb, &VariableDb}) {
      const std::vector<DbData>& entries = database->Types[0].DataEntries;
      values.push_back(static_cast<int32_t>(entries.size()));
      for (const DbData& entry : entries) values.insert(values.end(), entry.Ints.begin(), entry.Ints.end());
    }
    return values;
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
    FillType(VariableDb);
    variables[V1] = c.value;
    EXPECT_EQ(Run({0, 1, 1, Flags(c.assign, kVariable, kWrite), V1}), 250100);
    EXPECT_EQ(VariableDb.Types[0].DataEntries[1].Ints[1], c.expected);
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

// The command as loaded and as prepared leave the same cells, counts and variable, divisors of 0
// aside: writes and reads in both databases, in and beyond the entries, every assignment kind.
TEST_F(PreparedDatabaseTest, SourceAndPreparedFormsAgree) {
  struct Case {
    int32_t assign, database, direction, data, value;
    // A prepared read beyond a type's entries gives the field's default and does nothing else,
    // as the prepared form is defined to; the source read raises a Variable DB type's count and
    // reports the read beyond a User DB type.
    bool beyondTheEntries = false;
  };
  std::vector<Case> cases;
  for (int32_t assign = 0; assign < 8; ++assign) {
    cases.push_back({assign, kUser, kWrite, 1, 3});
    cases.push_back({assign, kVariable, kWrite, 0, -7});
    cases.push_back({assign, kUser, kRead, 0, 5});
  }
  cases.push_back({0, kVariable, kWrite, 3, 9});  // raises the count to 4
  cases.push_back({1, kUser, kWrite, 4, 9});
  cases.push_back({2, kUser, kRead, 6, 40, true});
  cases.push_back({0, kVariable, kRead, 9, 1, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.assign << " " << c.database << " " << c.direction << " "
                                    << c.data);
    const std::vector<int32_t> arguments{0, V0, 1, Flags(c.assign, c.database, c.direction), V1};
    variables = {{V0, c.data}, {V1, c.value}};
    FillType(UserDb);
    FillType(VariableDb);
    RunSource(arguments);
    const std::vector<int32_t> source = Outcome();
    const std::size_t sourceReports = harness.world.Reports.size();
    FillType(UserDb);
    FillType(VariableDb);
    EXPECT_EQ(Run(arguments), c.direction == kWrite && c.database != kVariable ? 250 : 250100 + c.direction);
    if (c.beyondTheEntries) {
      EXPECT_EQ(harness.Var(V1), source[0]);
    } else {
      EXPECT_EQ(Outcome(), source);
      EXPECT_EQ(harness.world.Reports.size(), sourceReports);
    }
    harness.world.Reports.clear();
  }
}

TEST_F(PreparedDatabaseTest, NamesBecomeNumbersInTheCommand) {
  variables[V1] = 50;
  int32_t names = 0x10000 | 0x40000;
  EXPECT_EQ(Run({-3, 1, -3, Flags(0, kUser, kRead, names), V1}, {"", "Items", "", "Power"}),
            250101);
  const EventCommand& command = CommonEvents[0].Commands[0];
  EXPECT_EQ(command.IntArgs[1], 0);
  EXPECT_EQ(command.IntArgs[3], 1);
  EXPECT_EQ(command.IntArgs[4] & 0x70000, 0x10000);
  EXPECT_EQ(command.JumpData, (std::vector<int32_t>{1, 1, 0, 1, 1}));
  EXPECT_EQ(harness.Var(V1), UserCell(1, 1));

  // A write names its cell by the User DB's names but lands in the Variable DB cell, as the
  // command as loaded does: it keeps its source form, with the names rewritten.
  EXPECT_EQ(Run({-3, 1, -3, Flags(0, kUser, kWrite, names), V1}, {"", "Items", "", "Power"}), 250);
  EXPECT_EQ(CommonEvents[0].Commands[0].IntArgs[3], 1);
  EXPECT_EQ(VariableDb.Types[0].DataEntries[1].Ints[1], 50);
  EXPECT_EQ(UserCell(1, 1), 4);

  // A name that is not there leaves the command as it was; the Variable DB is never marked in
  // range.
  EXPECT_EQ(Run({-3, 0, 0, Flags(0, kUser, kWrite, 0x10000), V1}, {"", "Nothing"}), 250);
  EXPECT_EQ(Run({0, 0, 0, Flags(0, kVariable, kWrite), V1}), 250100);
  EXPECT_EQ(CommonEvents[0].Commands[0].JumpData[4], 0);
}

// A read whose target is a literal has no variable to write: as loaded it writes nothing, and
// it stays that way (it is not compiled onto the command's own argument).
TEST_F(PreparedDatabaseTest, AReadIntoALiteralTargetChangesNothing) {
  for (int32_t target : {0, 5}) {
    SCOPED_TRACE(target);
    FillType(UserDb);
    variables = {{V1, 7}};
    RunSource({0, 0, 1, Flags(0, kUser, kRead), target});
    const std::vector<int32_t> source = Outcome();
    FillType(UserDb);
    for (int run = 0; run < 2; ++run) {
      EXPECT_EQ(Run({0, 0, 1, Flags(0, kUser, kRead), target}), 250);
      EXPECT_EQ(CommonEvents[0].Commands[0].IntArgs[5], target);
      EXPECT_EQ(Outcome(), source);
    }
  }
}

}  // namespace

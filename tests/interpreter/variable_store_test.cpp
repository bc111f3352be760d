/*
 * Checks how a single variable number selects the place that is read or written: a literal, a
 * variable bank, a map or common self variable, a character property, a system value or a database
 * cell. The fixture builds the three databases and the fake world, and the tests then go through
 * the global TheVariableStore, whose bank sizes follow the System DB. Failed accesses are seen
 * through the world's list of reports, which grows during a test, so many checks compare its
 * length before and after. Later tests cover direct cell pointers, the compiled commands that
 * depend on them, and the interpreter's translation of "this event" numbers.
 */
#include "interpreter/variable_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/common_event.h"
#include "base/save_buffer.h"
#include "data/database.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/event_optimizer.h"
#include "state/engine_random.h"
#include "state/system_state.h"
#include "tests/support/database_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/interpreter_harness.h"
#include "tests/support/save_writer.h"

namespace {

using testsupport::DbTypeBuilder;

// A game whose normal variables number 100 and spare variables 1 number 10, with four common
// events, three map events with characters, a hero and one follower, and one type in each
// database holding a number field and a string field.
class VariableStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<DbTypeBuilder> system;
    for (int type = 0; type < 16; ++type) {
      DbTypeBuilder builder("type");
      builder.Number("n").Text("s");
      // The row counts of types 14 and 15 become the sizes of banks 0 and 1: 100 normal variables
      // and 10 spare ones. There is no type 16 or above, so the remaining banks are empty.
      int rows = type == 14 ? 100 : type == 15 ? 10 : 1;
      for (int row = 0; row < rows; ++row) builder.Row("row");
      system.push_back(builder);
    }
    SystemDb = testsupport::BuildDatabase(system, kSystemDbKind);
    UserDb = testsupport::BuildDatabase(
        {DbTypeBuilder("user").Number("n").Text("s").Row("a").Row("b").Row("c")}, kUserDbKind);
    // The number field's default of 7 is what a newly added entry shows in
    // VariableDbReadsRaiseTheDataCount.
    VariableDb = testsupport::BuildDatabase(
        {DbTypeBuilder("variable").Number("n", 7).Text("s").Row("a")}, kVariableDbKind);
    harness.SetCommonEvents({{}, {}, {}, {}});
    for (int32_t id : {3, 5, 7}) harness.world.AddEventCharacter(id);
    // Index 0 is the hero and index 1 the follower, so member 2 is the first one missing.
    harness.world.Party.resize(2);
  }

  VariableStore& Store() { return TheVariableStore; }
  std::size_t ReportCount() const { return harness.world.Reports.size(); }
  // Call this only after a report has been made: back() on an empty vector is undefined.
  const std::string& LastReport() const { return harness.world.Reports.back().line1; }

  testsupport::InterpreterHarness harness;
};

TEST_F(VariableStoreTest, ResetSizesBanksFromTheSystemDatabase) {
  ASSERT_EQ(Store().NumericBanks.size(), 10u);
  EXPECT_EQ(Store().NumericBanks[0].size(), 100u);
  EXPECT_EQ(Store().NumericBanks[1].size(), 10u);
  EXPECT_TRUE(Store().NumericBanks[2].empty());
  ASSERT_EQ(Store().CommonSelfNumbers.size(), 4u);
  EXPECT_EQ(Store().CommonSelfNumbers[3].size(), 100u);
  EXPECT_EQ(Store().CommonSelfStrings[3].size(), 5u);
}

// Every range: what a number write leaves, read back as a number.
TEST_F(VariableStoreTest, NumberWritesAndReadsAcrossTheRanges) {
  // Numbers are a range base plus decimal fields. 1000053 is event 5, slot 3; 9100030 is event 3,
  // property 0; 15000301 is common event 3, slot 1; 1000000100 is type 0, data 1, field 0. A row
  // whose expected value is not 7 is a place that does not keep the write or reads differently.
  struct Case {
    const char* name;
    int32_t number;
    int32_t expected;  // GetInt after SetInt(number, 7)
    std::size_t reports;
  } cases[] = {
      {"negative literal", -5, -5, 0},
      {"largest literal", 999999, 999999, 0},
      {"map self variable", 1000053, 7, 0},
      {"this-common self number (not remapped)", 1600001, 0, 0},
      {"normal variable", 2000005, 7, 0},
      {"normal variable beyond the bank", 2000100, 0, 1},
      {"spare variable 1", 2100003, 7, 0},
      {"spare variable beyond its bank", 2100010, 0, 1},
      {"empty spare bank", 2900000, 0, 1},
      {"string variable read as a number", 3000000, -1, 1},
      {"gap after the strings", 4000000, 0, 0},
      {"random number 0..0", 8000000, 0, 0},
      {"system variable", 9000010, 7, 0},
      {"free system variable", 9000034, -1, 0},
      {"system variable beyond the table", 9000200, -1, 0},
      {"event property: X in cells", 9100030, 7, 0},
      {"party property: precise X", 9180002, 7, 0},
      {"this-event property (not remapped)", 9190000, 0, 0},
      {"system string read as a number", 9900001, 0, 0},
      {"gap before common self", 10000000, 0, 0},
      {"common self number", 15000301, 7, 0},
      {"common self number slot 99", 15000399, 7, 0},
      {"common event beyond the table", 15999901, 0, 0},
      {"gap before the databases", 999999999, 0, 0},
      {"User DB cell", 1000000100, 7, 0},
      {"Variable DB cell", 1100000000, 7, 0},
      {"System DB cell", 1300000000, 7, 0},
      {"between the Variable and System DB", 1200000000, 0, 1},
      {"beyond the System DB", 1400000000, 0, 1},
  };
  for (const Case& item : cases) {
    // Reports pile up over the rows, so each row is judged by the difference. It covers the write
    // and the read together: for 2000100 the write makes the report and the read quietly returns
    // 0.
    std::size_t before = ReportCount();
    Store().SetInt(item.number, 7);
    EXPECT_EQ(Store().GetInt(item.number), item.expected) << item.name;
    EXPECT_EQ(ReportCount() - before, item.reports) << item.name;
  }
  // One of the system variable writes has to land in TheSystemState itself, not in a copy inside
  // the store.
  EXPECT_EQ(TheSystemState.MessageWait, 7);
}

// Every range: what a string write leaves, read back as a string.
TEST_F(VariableStoreTest, StringWritesAndReadsAcrossTheRanges) {
  // "<<ERROR>>" is the text a read returns when the number has no string to give. It can come
  // without a report: 9100049 names event 4, which has no character, and the write and the read
  // both pass silently.
  struct Case {
    const char* name;
    int32_t number;
    std::string expected;  // GetString after SetString(number, "abc")
    std::size_t reports;   // by the write and the read together
  } cases[] = {
      {"literal", 5, "<<ERROR>>", 1},
      {"map self variable", 1000000, "<<ERROR>>", 1},
      {"old common self numbering", 1500000, "<<ERROR>>", 2},
      {"normal variable", 2000000, "<<ERROR>>", 1},
      {"string variable", 3000007, "abc", 0},
      {"random number", 8000010, "<<ERROR>>", 1},
      {"event graphic", 9100039, "abc", 0},
      {"hero graphic", 9180009, "abc", 0},
      {"event X as a string", 9100030, "<<ERROR>>", 0},
      {"missing event's graphic", 9100049, "<<ERROR>>", 0},
      {"system string", 9900026, "abc", 0},
      {"read-only system string", 9900025, "", 0},
      {"common self string", 15000305, "abc", 0},
      {"common self number", 15000310, "<<ERROR>>", 1},
      {"User DB string field", 1000000101, "abc", 0},
      {"User DB number field", 1000000100, "<<ERROR>>", 1},
      {"Variable DB string field", 1100000001, "abc", 0},
      {"System DB string field", 1300000001, "abc", 0},
      {"between the databases", 1250000000, "<<ERROR>>", 1},
  };
  for (const Case& item : cases) {
    std::size_t before = ReportCount();
    Store().SetString(item.number, "abc");
    EXPECT_EQ(Store().GetString(item.number), item.expected) << item.name;
    EXPECT_EQ(ReportCount() - before, item.reports) << item.name;
  }
  EXPECT_EQ(TheSystemState.MessagePrefix, "abc");
}

TEST_F(VariableStoreTest, ReportsNameTheSizeANumericWriteWouldNeed) {
  // The report names the size needed, which is the slot plus one: 2000100 is slot 100 and needs
  // 101 entries, and 2100012 is slot 12 of spare bank 1 and needs 13. The second line carries the
  // variable number.
  Store().SetInt(2000100, 7);
  ASSERT_EQ(ReportCount(), 1u);
  EXPECT_EQ(LastReport(),
            "エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを101個に増やしてください");
  EXPECT_EQ(harness.world.Reports.back().line2, "2000100");
  Store().SetInt(2100012, 7);
  EXPECT_EQ(LastReport(),
            "エラー：以下の変数の保存領域が確保されていません、予備変数1のサイズを13個に増やしてください");
  Store().GetInt(3000000);
  EXPECT_EQ(LastReport(), "「変数」呼び出し時の呼び出しIDが不適切です => ID 3000000");
  // This number lies between the Variable and System DB ranges, so no size would help; the report
  // gives the target and the value instead.
  Store().SetInt(1200000000, 9);
  EXPECT_EQ(LastReport(), "格納先 1200000000 代入値 9  変数処理:エラー、代入できません");
}

TEST_F(VariableStoreTest, StringVariablesGrowOnWrite) {
  // Unlike the numeric banks, string variables are extended by a write: slot 50 makes 51 entries,
  // the gap is filled with empty strings, and a read past the end gives an empty string without an
  // error.
  Store().SetString(3000050, "x");
  EXPECT_EQ(Store().StringVariables.size(), 51u);
  EXPECT_EQ(Store().GetString(3000049), "");
  EXPECT_EQ(Store().GetString(3000051), "");
  EXPECT_EQ(Store().GetString(3000050), "x");
}

TEST_F(VariableStoreTest, MapSelfVariablesFollowThePendingMap) {
  harness.world.MapId = 4;
  // 1,250,000 decodes by its last five digits: event 5,000, slot 0, like 1,050,000.
  Store().SetInt(1250000, 3);
  EXPECT_EQ(Store().GetInt(1050000), 3);
  // Another map's variable, named by the pending map; the read consumes it.
  Store().PendingMapId = 9;
  Store().SetInt(1000012, 8);
  // A pending map serves one number access. The write has already cleared it, so the next read
  // looks in map 4, finds 0, and shows that the 8 went to map 9 alone.
  EXPECT_EQ(Store().PendingMapId, -1);
  EXPECT_EQ(Store().GetInt(1000012), 0);
  Store().PendingMapId = 9;
  EXPECT_EQ(Store().GetInt(1000012), 8);
  // A string read leaves the pending map; a string write clears it.
  Store().PendingMapId = 9;
  Store().GetString(3000000);
  EXPECT_EQ(Store().PendingMapId, 9);
  Store().SetString(3000000, "");
  EXPECT_EQ(Store().PendingMapId, -1);
  // Without a map there is nowhere to keep a map self variable.
  harness.world.MapId = -1;
  Store().SetInt(1000001, 5);
  EXPECT_EQ(Store().GetInt(1000001), 0);
}

TEST_F(VariableStoreTest, CommonSelfStringAndNumberSlotsAreKeptApart) {
  // Slots 5 to 9 of a common event hold strings and the others numbers. 15000305 is slot 5 of
  // event 3, so a number is refused there; 15000310 is slot 10, so a string is refused.
  Store().SetInt(15000305, 1);
  ASSERT_EQ(ReportCount(), 1u);
  EXPECT_EQ(LastReport(), "整数をコモンセルフの文字列域に代入しようとしました");
  EXPECT_EQ(Store().GetInt(15000305), 0);
  Store().SetString(15000310, "t");
  EXPECT_EQ(harness.world.Reports.back().line2, "文字列をコモンセルフの整数域に代入しようとしました");
  // A string self variable of a common event beyond the table grows the string table only.
  Store().SetString(15000906, "far");
  EXPECT_EQ(Store().GetString(15000906), "far");
  EXPECT_EQ(Store().CommonSelfNumbers.size(), 4u);
}

TEST_F(VariableStoreTest, VariableDbReadsRaiseTheDataCount) {
  // The starting count of 1 matters: reading data 5 must raise it to 6, the smallest count that
  // includes that entry.
  ASSERT_EQ(VariableDb.GetDataCount(0), 1);
  EXPECT_EQ(Store().GetInt(1100000500), 7);  // data 5: the new entry's default
  EXPECT_EQ(VariableDb.GetDataCount(0), 6);
  // Writes raise the count in every database.
  Store().SetInt(1000000400, 2);
  EXPECT_EQ(UserDb.GetDataCount(0), 5);
  EXPECT_EQ(Store().GetInt(1000000400), 2);
  // A saved game's Variable DB stands in for the Variable DB range only; reads do not raise it.
  Database saved = VariableDb;
  Store().SetInt(1100000000, 11, &saved);
  EXPECT_EQ(saved.GetInt(0, 0, 0), 11);
  EXPECT_EQ(VariableDb.GetInt(0, 0, 0), 7);
  Store().GetInt(1100000900, &saved);
  EXPECT_EQ(saved.GetDataCount(0), 6);
}

TEST_F(VariableStoreTest, RandomNumbersStayInTheirRange) {
  EngineRandom::Next(EngineRandom::kSetSeed, 1);
  // From seed 1 the draws are 16807 and 282475249: modulo 10 those are 7 and 9.
  EXPECT_EQ(Store().GetInt(8000009), 7);
  EXPECT_EQ(Store().GetInt(8000009), 9);
  // The part after 8,000,000 is the highest result and is included, so 8000006 can give seven
  // different values, 0 to 6.
  for (int draw = 0; draw < 200; ++draw) {
    int32_t value = Store().GetInt(8000006);
    EXPECT_GE(value, 0);
    EXPECT_LE(value, 6);
  }
  EXPECT_EQ(Store().GetInt(8000000), 0);
  // The widest range: 8,999,999 gives 0 .. 999,999.
  int32_t wide = Store().GetInt(8999999);
  EXPECT_GE(wide, 0);
  EXPECT_LE(wide, 999999);
}

TEST_F(VariableStoreTest, CharacterPropertiesReadAndWriteTheCharacter) {
  // The cast reaches the fake's own fields, so the tests can see what a write did to the character
  // and not just what the store reads back.
  auto& event3 = *static_cast<testsupport::FakeCharacter*>(harness.world.MapEventCharacter(3));
  auto& hero = harness.world.Party[0];
  Store().SetInt(9100030, 4);
  // Positions are kept in half cells: writing cell 4 stores 8. Reading divides by two, so -3 gives
  // -1 and not -2.
  EXPECT_EQ(event3.HalfX, 8);
  event3.HalfX = -3;
  EXPECT_EQ(Store().GetInt(9100030), -1);  // truncated toward zero
  // Property 3 is the precise Y in half cells and property 1 the Y in cells, so 11 reads back as
  // 5.
  Store().SetInt(9100033, 11);
  EXPECT_EQ(Store().GetInt(9100031), 5);
  Store().SetInt(9100034, 12);
  EXPECT_EQ(event3.HeightValue, 12);
  Store().SetInt(9100037, 6);
  Store().SetInt(9100038, -2);
  EXPECT_EQ(event3.OffsetX, 6);
  EXPECT_EQ(event3.OffsetY, -2);
  EXPECT_EQ(Store().GetInt(9100037), 6);
  EXPECT_EQ(Store().GetInt(9100039), 0);

  // Shadows: the low byte goes to the character, the whole value to the system state.
  EXPECT_EQ(Store().GetInt(9180005), 0);
  Store().SetInt(9180005, 300);
  // 300 does not fit in a byte: 300 - 256 leaves 44 for the character, while the system state
  // keeps 300.
  EXPECT_EQ(hero.Shadows, std::vector<uint8_t>{44});
  EXPECT_EQ(TheSystemState.HeroShadow, 300);
  // 9180015 is property 5 of party member 1. The hero has a field of his own, so the first
  // follower is entry 0 of FollowerShadows.
  Store().SetInt(9180015, 9);
  EXPECT_EQ(TheSystemState.FollowerShadows[0], 9);

  // Missing characters: nothing is written; a follower beyond the party reads -1.
  Store().SetInt(9100090, 3);
  EXPECT_EQ(Store().GetInt(9100090), 0);
  EXPECT_EQ(Store().GetInt(9180020), -1);
  EXPECT_TRUE(harness.world.Reports.empty());
}

TEST_F(VariableStoreTest, DirectionsFollowTheCharactersGraphic) {
  // Directions use the numeric keypad layout, where 5 is no direction and becomes 2. With eight
  // directions the other digits are kept. With four, a diagonal has to be replaced: 3 becomes 2
  // for both characters, but 7 becomes 2 for an event and 8 for the hero.
  struct Case {
    int32_t number;
    bool eightDirections;
    int32_t value;
    int32_t expected;
  } cases[] = {
      {9100036, false, 7, 2},  {9100036, false, 3, 2},  {9100036, false, 8, 8},
      {9100036, true, 7, 7},   {9100036, true, 5, 2},   {9100036, false, 12, 2},
      {9100036, false, 0, 2},  {9180006, false, 7, 8},  {9180006, false, 3, 2},
      {9180006, false, 5, 2},  {9180006, true, 9, 9},   {9180006, false, 6, 6},
  };
  auto& event3 = *static_cast<testsupport::FakeCharacter*>(harness.world.MapEventCharacter(3));
  auto& hero = harness.world.Party[0];
  for (const Case& item : cases) {
    // Both characters get the same setting because a row may address either the event or the hero.
    event3.EightDirections = hero.EightDirections = item.eightDirections;
    Store().SetInt(item.number, item.value);
    EXPECT_EQ(Store().GetInt(item.number), item.expected)
        << item.number << " <- " << item.value << (item.eightDirections ? " (8)" : "");
  }
}

TEST_F(VariableStoreTest, IsIntVariableTellsNumberPlacesFromStringPlaces) {
  // The answer concerns the kind of place, not whether it exists: 1200000000 belongs to no
  // database and still counts as a number. In the databases the field's type decides, so field 1,
  // a string, is false, and so is field 2, which the type does not have.
  struct Case {
    int32_t number;
    bool isInt;
  } cases[] = {
      {-1, true},          {5, true},           {1600004, true},     {1600005, false},
      {1600009, false},    {1600105, true},     {2000000, true},     {3000000, false},
      {3999999, false},    {9100039, false},    {9190009, false},    {9100038, true},
      {9900000, false},    {15000005, false},   {15000010, true},    {16000001, true},
      {1000000000, true},  {1000000001, false}, {1000000002, false}, {1100000001, false},
      {1300000000, true},  {1200000000, true},
  };
  for (const Case& item : cases) EXPECT_EQ(IsIntVariable(item.number), item.isInt) << item.number;
}

TEST_F(VariableStoreTest, ResolveIntCellPointsAtTheCellThatWritesChange) {
  // The second argument is the common event that 1600000 numbers refer to; -1 means there is none.
  // The pointer leads to the stored number itself, so a later SetInt is visible through it.
  int32_t* variable = Store().ResolveIntCell(2000003, -1);
  ASSERT_NE(variable, nullptr);
  Store().SetInt(2000003, 41);
  EXPECT_EQ(*variable, 41);
  int32_t* ownSelf = Store().ResolveIntCell(1600002, 2);
  ASSERT_NE(ownSelf, nullptr);
  // 1600002 for common event 2 and 15000202 are two names for one cell. The full number carries
  // its own event, so the 0 passed here has no influence.
  EXPECT_EQ(ownSelf, Store().ResolveIntCell(15000202, 0));
  // The null results cover a missing common event, a string slot, a slot beyond the bank, a string
  // variable and a string field. Callers must test for null before using the pointer.
  EXPECT_EQ(Store().ResolveIntCell(1600002, -1), nullptr);
  EXPECT_EQ(Store().ResolveIntCell(1600006, 2), nullptr);
  EXPECT_EQ(Store().ResolveIntCell(2000100, -1), nullptr);
  EXPECT_EQ(Store().ResolveIntCell(3000000, -1), nullptr);
  EXPECT_EQ(Store().ResolveIntCell(1000000001, -1), nullptr);  // a string field
  int32_t* cell = Store().ResolveIntCell(1000000100, -1);
  ASSERT_NE(cell, nullptr);
  Store().SetInt(1000000100, 5);
  EXPECT_EQ(*cell, 5);
}

// Compiled commands point at the live store's cells: a change of the live store (a fresh store
// assigned to it, a save read into it) retires them; stores of snapshots and save files, copied,
// assigned or read, never do.
TEST_F(VariableStoreTest, OnlyAChangeOfTheLiveStoreRetiresCompiledCommands) {
  testsupport::EventScript script;
  testsupport::AddOne(script, 2000003);
  harness.SetCommonEvents({script.AsRead()});
  auto compiled = [] { return IsPrepared(CommonEvents[0].Commands[0]); };
  // Each call saves the live store afresh and returns an unread buffer. Loading uses a buffer up,
  // which is why a new one is made before the live store is read.
  auto section = [] {
    SaveBuffer buffer;
    buffer.BeginReading(testsupport::SectionBytes([](SaveBuffer& out) { TheVariableStore.Save(out); }));
    buffer.SaveFormatNumber = 139;
    buffer.SaveIsUtf8 = 1;
    return buffer;
  };
  Store().EventOptimizer();
  ASSERT_TRUE(compiled());
  // Copying, loading, assigning and replacing are all done on stores other than TheVariableStore,
  // whose cells stay where they are, so the command must still be compiled.
  VariableStore snapshot = Store();
  SaveBuffer read = section();
  ASSERT_TRUE(snapshot.Load(read, false));
  VariableStore other;
  other = snapshot;
  other = VariableStore();
  EXPECT_TRUE(compiled());

  read = section();
  ASSERT_TRUE(Store().Load(read, false));
  EXPECT_FALSE(compiled());
  // The load has just retired the command. It has to be compiled again, or the last check would
  // pass without the assignment having done anything.
  Store().EventOptimizer();
  ASSERT_TRUE(compiled());
  TheVariableStore = VariableStore();
  EXPECT_FALSE(compiled());
}

// The interpreter's remaps of the numbers that mean this event and this common event.
TEST_F(VariableStoreTest, InterpreterRemapsThisEventNumbers) {
  EventInterpreter interpreter;
  // These three fields give the short numbers their meaning: 1100003 becomes event 5, slot 3, or
  // 1000053; 1600004 becomes common event 2, slot 4, or 15000204; 9190002 becomes property 2 of
  // event 5.
  interpreter.MapId = 6;
  interpreter.EventId = 5;
  interpreter.CommonEventId = 2;
  interpreter.AssignInt(1100003, 31);
  // The direct read has to name map 6 itself, because the store would otherwise use the world's
  // current map and not the interpreter's.
  Store().PendingMapId = 6;
  EXPECT_EQ(Store().GetInt(1000053), 31);
  EXPECT_EQ(interpreter.ResolveInt(1100003), 31);
  interpreter.AssignInt(1600004, 32);
  EXPECT_EQ(Store().GetInt(15000204), 32);
  interpreter.AssignString(1600006, "own");
  EXPECT_EQ(Store().GetString(15000206), "own");
  EXPECT_EQ(interpreter.ResolveString(1600006), "own");
  // The interpreter must not leave a pending map behind, or the next plain access would go to the
  // wrong map.
  EXPECT_EQ(Store().PendingMapId, -1);
  interpreter.AssignInt(9190002, 9);
  EXPECT_EQ(harness.world.MapEventCharacter(5)->HalfCellX(), 9);
  EXPECT_EQ(interpreter.ResolveInt(9190002), 9);
  EXPECT_TRUE(harness.world.Reports.empty());

  // Without a map event the own self variables cannot be written.
  interpreter.EventId = -1;
  interpreter.AssignInt(1100000, 1);
  ASSERT_EQ(harness.world.Reports.size(), 1u);
  EXPECT_EQ(harness.world.Reports[0].line1,
            "マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => 1100000");
}

}  // namespace

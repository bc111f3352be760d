// The self variables of ".common" files across a save and a load, through the real game: two
// files called in one order write their own values; after the load, in play or in a fresh
// process, called in the other order, each reads back its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "interpreter/command_table.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "platform/headless/headless.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/audio_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

using command_code::kSaveLoad;
using testsupport::Assign;
using testsupport::Calc;
using testsupport::EventScript;

constexpr int32_t kStage = 2000000;
constexpr int32_t kReadA = 2000001;
constexpr int32_t kReadB = 2000002;
constexpr int32_t kOwnSelf = 1600000;

// A ".common" file of one record: the value its self variable 0 holds goes to read, then the
// self variable becomes mark.
std::vector<uint8_t> MarkingFile(int32_t read, int32_t mark) {
  EventScript script;
  script.VariableOperation(read, kOwnSelf, 0, Assign::Set, Calc::Add, false)
      .VariableOperation(kOwnSelf, mark, 0);
  return testsupport::WriteCommonFile(
      {testsupport::MakeCommonEvent("Marking", script.Finish(), 0)});
}

class CommonFileSlotsGameTest : public shelltest::GameRunTest {
 protected:
  // The game: firstPart runs at stage 0; stage 2 loads slot 1; stage 3 calls B then A and moves
  // to stage 4.
  void Write(EventScript& firstPart) {
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    game.variableTypes.push_back(
        testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}));
    EventScript again;
    again.CallByName("B.common").CallByName("A.common").VariableOperation(kStage, 4, 0);
    game.commonEvents = {
        testsupport::MakeCommonEventWhile("First", firstPart.Finish(), 0x21, kStage, 0),
        testsupport::MakeCommonEventWhile("Load", EventScript().Command(kSaveLoad, {1, 1}).Finish(),
                                          0x21, kStage, 2),
        testsupport::MakeCommonEventWhile("Again", again.Finish(), 0x21, kStage, 3),
    };
    ASSERT_TRUE(game.Write(folder));
    ASSERT_TRUE(testsupport::WriteBytes(folder + "A.common", MarkingFile(kReadA, 111)));
    ASSERT_TRUE(testsupport::WriteBytes(folder + "B.common", MarkingFile(kReadB, 222)));
  }

  // Runs the game: at stage 1 the hook asks for the load (loadFirst) or for the calls again; at
  // stage 4 it takes the reads and ends the game.
  std::vector<int32_t> Run(bool loadFirst) {
    AsAFreshProcess();
    RestoreCommandTable();
    std::vector<int32_t> reads;
    bool loadAsked = false;
    int presented = 0;
    kit::headless::SetPresentHook([&](int) {
      if (TheEngineState.EngineMode != 1 || TheMap.MapId < 0) return;
      const int32_t stage = TheVariableStore.GetInt(kStage);
      if (stage == 1) {
        TheVariableStore.SetInt(kStage, loadFirst && !loadAsked ? 2 : 3);
        loadAsked = loadAsked || loadFirst;
      } else if (stage == 4) {
        reads = {TheVariableStore.GetInt(kReadA), TheVariableStore.GetInt(kReadB)};
        TheEngineState.EngineMode = -1;
      }
      if (++presented > 200) TheEngineState.EngineMode = -1;
    });
    kit::headless::SetFrameLimit(300);
    EXPECT_EQ(RunGame("", folder), 0);
    kit::headless::SetPresentHook(nullptr);
    const std::string log = testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt");
    EXPECT_TRUE(log.empty()) << log;
    ShutdownGame();
    return reads;
  }
};

TEST_F(CommonFileSlotsGameTest, EachFileReadsItsOwnSelfVariablesAfterALoadInTheOtherOrder) {
  // A then B, each marking its self variable; saved; loaded in play.
  EventScript first;
  first.Wait(5)
      .CallByName("A.common")
      .CallByName("B.common")
      .VariableOperation(kStage, 1, 0)
      .Command(kSaveLoad, {0, 1});
  ASSERT_NO_FATAL_FAILURE(Write(first));
  EXPECT_EQ(Run(true), (std::vector<int32_t>{111, 222})) << "loaded in play";

  // A fresh process loads the same save and calls them in the other order.
  EventScript load;
  load.Wait(2).Command(kSaveLoad, {1, 1});
  ASSERT_NO_FATAL_FAILURE(Write(load));
  EXPECT_EQ(Run(false), (std::vector<int32_t>{111, 222})) << "in a fresh process";
}

// A game with more than 10,000 common events, its own or 10,000 and a ".common" file's: the save
// it writes loads (the variable set after the save goes back), and the file keeps its name.
TEST_F(CommonFileSlotsGameTest, ASaveOfMoreThanTenThousandCommonEventsLoads) {
  constexpr int32_t kAfterSave = 2000003;
  for (const bool withFile : {false, true}) {
    SCOPED_TRACE(withFile ? "10,000 and one from a file" : "10,001 of its own");
    AsAFreshProcess();
    RestoreCommandTable();
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    game.variableTypes.push_back(
        testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}));
    EventScript first;
    first.Wait(5);
    if (withFile) first.CallByName("A.common");
    first.VariableOperation(kStage, 1, 0).Command(kSaveLoad, {0, 1});
    game.commonEvents = {
        testsupport::MakeCommonEventWhile("First", first.Finish(), 0x21, kStage, 0),
        testsupport::MakeCommonEventWhile("Load", EventScript().Command(kSaveLoad, {1, 1}).Finish(),
                                          0x21, kStage, 2),
    };
    game.commonEvents.resize(withFile ? 10000 : 10001,
                             testsupport::MakeCommonEvent("", EventScript().Finish(), 0));
    ASSERT_TRUE(game.Write(folder));
    ASSERT_TRUE(testsupport::WriteBytes(folder + "A.common", MarkingFile(kReadA, 111)));
    std::filesystem::remove_all(folder + "Save");

    int loads = 0;
    int32_t afterLoad = -1;
    int presented = 0;
    kit::headless::SetPresentHook([&](int) {
      if (TheEngineState.EngineMode != 1 || TheMap.MapId < 0) return;
      if (TheVariableStore.GetInt(kStage) == 1) {
        if (loads++ == 0) {
          TheVariableStore.SetInt(kAfterSave, 5);
          TheVariableStore.SetInt(kStage, 2);
        } else {
          afterLoad = TheVariableStore.GetInt(kAfterSave);
          TheEngineState.EngineMode = -1;
        }
      }
      if (++presented > 200) TheEngineState.EngineMode = -1;
    });
    kit::headless::SetFrameLimit(300);
    EXPECT_EQ(RunGame("", folder), 0);
    kit::headless::SetPresentHook(nullptr);
    const std::string log = testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt");
    ShutdownGame();
    EXPECT_TRUE(log.empty()) << log;
    EXPECT_EQ(afterLoad, 0) << "the save loaded";
    EXPECT_TRUE(std::filesystem::exists(folder + "Save/SaveData01.sav"));
    for (const auto& entry : std::filesystem::directory_iterator(folder + "Save"))
      EXPECT_EQ(entry.path().filename().string().find("broken"), std::string::npos) << entry.path();
  }
}

// ---- the files and the table as the data changes ----

constexpr int32_t kReadExtra = 2000004;
constexpr int32_t kExtraRuns = 2000005;
constexpr int32_t kReadNew = 2000006;
constexpr int32_t kReadC = 2000007;
constexpr int kF11ScanCode = 87;
constexpr int kConfirmKey = 44;

// A record beside a file's first: it counts its runs, and reads its self variable 0 into
// kReadExtra before marking it 333.
CommonEvent ExtraRecord(const std::string& name) {
  EventScript script;
  script.VariableOperation(kExtraRuns, 1, 0, Assign::Add)
      .VariableOperation(kReadExtra, kOwnSelf, 0, Assign::Set, Calc::Add, false)
      .VariableOperation(kOwnSelf, 333, 0);
  return testsupport::MakeCommonEvent(name, script.Finish(), 0);
}

// A file whose first record marks as MarkingFile's does, followed by extra records named
// prefix2, prefix3...
std::vector<uint8_t> GrownFile(int32_t read, int32_t mark, int records, const std::string& prefix) {
  EventScript script;
  script.VariableOperation(read, kOwnSelf, 0, Assign::Set, Calc::Add, false)
      .VariableOperation(kOwnSelf, mark, 0);
  std::vector<CommonEvent> events = {
      testsupport::MakeCommonEvent(prefix + "1", script.Finish(), 0)};
  for (int i = 2; i <= records; ++i) events.push_back(ExtraRecord(prefix + std::to_string(i)));
  return testsupport::WriteCommonFile(events);
}

// What the game does when it first reaches stage 1: loads slot 1 (stage 2), makes the calls of
// stage 3 at once or after the data update of test play, or ends.
enum class Next { kLoad, kCalls, kDataUpdate, kEnd };

class CommonFilesAsTheDataChangesGameTest : public shelltest::GameRunTest {
 protected:
  // The game: first runs at stage 0 and must move to stage 1; stage 2 loads slot 1; again runs at
  // stage 3, then stage 4 ends the run. extra common events follow these three.
  void Write(EventScript& first, EventScript& again, const std::vector<CommonEvent>& extra = {}) {
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    game.variableTypes.push_back(
        testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}));
    again.VariableOperation(kStage, 4, 0);
    game.commonEvents = {
        testsupport::MakeCommonEventWhile("First", first.Finish(), 0x21, kStage, 0),
        testsupport::MakeCommonEventWhile("Load", EventScript().Command(kSaveLoad, {1, 1}).Finish(),
                                          0x21, kStage, 2),
        testsupport::MakeCommonEventWhile("Again", again.Finish(), 0x21, kStage, 3),
    };
    game.commonEvents.insert(game.commonEvents.end(), extra.begin(), extra.end());
    ASSERT_TRUE(game.Write(folder));
  }
  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(testsupport::WriteBytes(folder + name, bytes));
  }

  // Runs the game in a fresh process. At the first arrival at stage 1, change runs (the data
  // changed) and the game goes on as next says; a later arrival (the load brought stage 1 back)
  // goes to the calls. At stage 4 the reads of the variables are taken.
  std::vector<int32_t> Run(Next next, const std::function<void()>& change = nullptr,
                           const std::function<void()>& atStage0 = nullptr) {
    AsAFreshProcess();
    RestoreCommandTable();
    std::vector<int32_t> reads;
    int arrivals = 0;
    int32_t previous = -1;
    int updateAt = -1;
    int presented = 0;
    kit::headless::SetPresentHook([&](int) {
      ++presented;
      if (TheEngineState.EngineMode != 1 || TheMap.MapId < 0) return;
      const int32_t stage = TheVariableStore.GetInt(kStage);
      if (stage == 0 && atStage0) atStage0();
      if (stage == 1 && updateAt >= 0 && presented >= updateAt + 3) {
        kit::headless::SetKey(kF11ScanCode, false);
        updateAt = -1;
        TheVariableStore.SetInt(kStage, 3);
      } else if (stage == 1 && stage != previous && arrivals++ == 0) {
        if (change) change();
        switch (next) {
          case Next::kLoad:
            TheVariableStore.SetInt(kStage, 2);
            break;
          case Next::kCalls:
            TheVariableStore.SetInt(kStage, 3);
            break;
          case Next::kDataUpdate:
            kit::headless::SetKey(kF11ScanCode, true);
            updateAt = presented;
            break;
          case Next::kEnd:
            TheEngineState.EngineMode = -1;
            break;
        }
      } else if (stage == 1 && stage != previous) {
        TheVariableStore.SetInt(kStage, 3);
      } else if (stage == 4) {
        for (int32_t variable : {kReadA, kReadB, kReadExtra, kExtraRuns, kReadNew, kReadC})
          reads.push_back(TheVariableStore.GetInt(variable));
        TheEngineState.EngineMode = -1;
      }
      previous = TheVariableStore.GetInt(kStage);
      if (presented > 300) TheEngineState.EngineMode = -1;
    });
    kit::headless::SetFrameLimit(400);
    // Test play's report of a ".common" file waits for the player, who holds the confirm key.
    const bool testPlay = next == Next::kDataUpdate;
    if (testPlay) kit::headless::SetKey(kConfirmKey, true);
    EXPECT_EQ(RunGame(testPlay ? "Test_Of_Main" : "", folder), 0);
    kit::headless::SetPresentHook(nullptr);
    kit::headless::SetKey(kF11ScanCode, false);
    kit::headless::SetKey(kConfirmKey, false);
    // Test play says that ".common" files are no longer supported; nothing else is reported.
    if (!testPlay) {
      const std::string log = testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt");
      EXPECT_TRUE(log.empty()) << log;
    }
    ShutdownGame();
    return reads;
  }
};

// A.common and B.common read in this order, then one of them rewritten with more records (or as
// it was), and the game loaded in play, in a fresh process, or updated with F11 in test play
// without a save. Calls of B, A, B and of the rewritten file's second record by its name: B runs
// its own record each time and reads its own self variable, A too, and a new record reads 0.
TEST_F(CommonFilesAsTheDataChangesGameTest, AFileThatGainedRecordsTakesNoOtherFilesSlots) {
  struct Case {
    const char* label;
    const char* file;
    int records;
  };
  const Case cases[] = {
      {"A as it was", "A", 1},
      {"A with two", "A", 2},
      {"A with five", "A", 5},
      {"B with three", "B", 3},
  };
  struct Way {
    const char* label;
    Next next;
    bool freshProcess;
  };
  const Way ways[] = {{"loaded in play", Next::kLoad, false},
                      {"loaded in a fresh process", Next::kEnd, true},
                      {"F11 in test play", Next::kDataUpdate, false}};
  for (const Case& c : cases) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(c.label) + ", " + way.label);
      const bool save = way.next != Next::kDataUpdate;
      EventScript first;
      first.Wait(5).CallByName("A.common").CallByName("B.common").VariableOperation(kStage, 1, 0);
      if (save) first.Command(kSaveLoad, {0, 1});
      EventScript again;
      again.CallByName("B.common")
          .CallByName("A.common")
          .VariableOperation(kReadB, -1, 0)
          .CallByName("B.common")
          .CallByName(std::string(c.file) + "2");
      ASSERT_NO_FATAL_FAILURE(Write(first, again));
      ASSERT_NO_FATAL_FAILURE(WriteFile("A.common", GrownFile(kReadA, 111, 1, "A")));
      ASSERT_NO_FATAL_FAILURE(WriteFile("B.common", GrownFile(kReadB, 222, 1, "B")));
      std::filesystem::remove_all(folder + "Save");
      const int32_t read = std::string(c.file) == "A" ? kReadA : kReadB;
      const int32_t mark = std::string(c.file) == "A" ? 111 : 222;
      const auto rewrite = [&] {
        WriteFile(std::string(c.file) + ".common", GrownFile(read, mark, c.records, c.file));
      };
      std::vector<int32_t> reads = Run(way.next, rewrite);
      if (way.freshProcess) {
        EventScript load;
        load.Wait(2).Command(kSaveLoad, {1, 1});
        ASSERT_NO_FATAL_FAILURE(Write(load, again));
        reads = Run(Next::kCalls);
      }
      ASSERT_EQ(reads.size(), 6u);
      EXPECT_EQ(reads[0], 111) << "A read its own self variable";
      EXPECT_EQ(reads[1], 222) << "B's second call ran B's record, which read its own";
      EXPECT_EQ(reads[3], c.records > 1 ? 1 : 0)
          << "the new record ran only when called by its name";
      EXPECT_EQ(reads[2], 0) << "a new record's self variable";
    }
  }
}

// A save whose record of the files' slots names slots far past the self variables it holds: the
// load refuses the record, and the files take fresh slots.
TEST_F(CommonFilesAsTheDataChangesGameTest, ASavedSlotPastTheSavesTablesIsRefused) {
  struct Case {
    const char* label;
    VariableStore::CommonFileSlots damaged;
  };
  const Case cases[] = {{"first slot 2,000,000,000", {2000000000, 1}},
                        {"a count past the tables", {3, 1000}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EventScript first;
    first.Wait(5)
        .CallByName("A.common")
        .CallByName("B.common")
        .Wait(3)
        .VariableOperation(kStage, 1, 0)
        .Command(kSaveLoad, {0, 1})
        .VariableOperation(kStage, 2, 0);
    EventScript again;
    again.CallByName("B.common").CallByName("A.common");
    ASSERT_NO_FATAL_FAILURE(Write(first, again));
    ASSERT_NO_FATAL_FAILURE(WriteFile("A.common", GrownFile(kReadA, 111, 1, "A")));
    ASSERT_NO_FATAL_FAILURE(WriteFile("B.common", GrownFile(kReadB, 222, 1, "B")));
    std::filesystem::remove_all(folder + "Save");
    // The play's record is damaged before the save writes it; the event then loads the save,
    // and the load's stage goes on to the calls.
    const std::vector<int32_t> reads = Run(Next::kCalls, nullptr, [&] {
      if (TheVariableStore.CommonFiles.count("A.common") != 0)
        TheVariableStore.CommonFiles["A.common"] = c.damaged;
    });
    ASSERT_EQ(reads.size(), 6u);
    EXPECT_EQ(reads[0], 0) << "A in fresh slots";
    EXPECT_EQ(reads[1], 0) << "B in fresh slots";
    EXPECT_LT(CommonEvents.Count(), 100);
  }
}

// Updates of the data between a save and its load in a fresh process: a common event added to
// the table where a file's slot was, a record removed from the last file read, and the table's
// last event removed. Every slot's self variables are its owner's: a new owner reads 0, a file
// that moved reads its own.
TEST_F(CommonFilesAsTheDataChangesGameTest, EverySlotsSelfVariablesAreItsOwnersAfterAnUpdate) {
  const CommonEvent newEvent = testsupport::MakeCommonEvent(
      "New",
      EventScript()
          .VariableOperation(kReadNew, kOwnSelf, 0, Assign::Set, Calc::Add, false)
          .VariableOperation(kOwnSelf, 444, 0)
          .Finish(),
      0);
  const CommonEvent last = testsupport::MakeCommonEvent(
      "Last", EventScript().VariableOperation(kOwnSelf, 555, 0).Finish(), 0);
  const std::vector<uint8_t> cFile = GrownFile(kReadC, 666, 1, "C");

  struct Read {
    std::size_t variable;  // index into Run's reads
    int32_t value;
    const char* what;
  };
  struct Update {
    const char* label;
    std::vector<std::string> callsBeforeSave;          // by name, or "#n" for common event n
    std::vector<CommonEvent> tableBefore, tableAfter;  // after First, Load and Again
    std::map<std::string, std::vector<uint8_t>> filesBefore, filesAfter;
    std::vector<std::string> callsAfterLoad;
    std::vector<Read> reads;
  };
  const Update updates[] = {
      {"a common event added where A's slot was",
       {"A.common", "B.common"},
       {},
       {newEvent},
       {{"A.common", GrownFile(kReadA, 111, 1, "A")}, {"B.common", GrownFile(kReadB, 222, 1, "B")}},
       {},
       {"New", "A.common", "B.common"},
       {{4, 0, "the new event"}, {0, 111, "A, moved"}, {1, 222, "B"}}},
      {"a record removed from A, read after B",
       {"B.common", "A.common", "A2"},
       {},
       {},
       {{"A.common", GrownFile(kReadA, 111, 2, "A")},
        {"B.common", GrownFile(kReadB, 222, 1, "B")},
        {"C.common", cFile}},
       {{"A.common", GrownFile(kReadA, 111, 1, "A")}},
       {"A.common", "C.common", "B.common"},
       {{0, 111, "A"}, {5, 0, "C, read for the first time, in the slot A gave up"}, {1, 222, "B"}}},
      {"the table's last event removed",
       {"#3"},
       {last},
       {},
       {{"C.common", cFile}},
       {},
       {"C.common"},
       {{5, 0, "C, read for the first time, in the slot the table gave up"}}},
  };
  for (const Update& update : updates) {
    SCOPED_TRACE(update.label);
    EventScript first, none;
    first.Wait(5);
    for (const std::string& call : update.callsBeforeSave) {
      if (call[0] == '#')
        first.CallCommonEvent(std::stoi(call.substr(1)));
      else
        first.CallByName(call);
    }
    first.VariableOperation(kStage, 1, 0).Command(kSaveLoad, {0, 1});
    ASSERT_NO_FATAL_FAILURE(Write(first, none, update.tableBefore));
    for (const auto& [name, bytes] : update.filesBefore)
      ASSERT_NO_FATAL_FAILURE(WriteFile(name, bytes));
    std::filesystem::remove_all(folder + "Save");
    Run(Next::kEnd);

    EventScript load, calls;
    load.Wait(2).Command(kSaveLoad, {1, 1});
    for (const std::string& call : update.callsAfterLoad) calls.CallByName(call);
    ASSERT_NO_FATAL_FAILURE(Write(load, calls, update.tableAfter));
    for (const auto& [name, bytes] : update.filesAfter)
      ASSERT_NO_FATAL_FAILURE(WriteFile(name, bytes));
    const std::vector<int32_t> reads = Run(Next::kCalls);
    ASSERT_EQ(reads.size(), 6u);
    for (const Read& read : update.reads) EXPECT_EQ(reads[read.variable], read.value) << read.what;
  }
}

}  // namespace

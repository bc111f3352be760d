// Saves and loads through the game's own save, load and save-variable commands where they meet
// what lies outside the save file: a save or a write that the disk refuses, a slot another
// program replaced or deleted, a slot the player made read-only, a save whose values this game
// has no place for, a map file gone or resized since the save, a game without Variable DB types,
// and the Variable DB's data names after entries were inserted or removed.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/database.h"
#include "map/game_state_snapshot.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/save_file.h"
#include "map/save_file_cache.h"
#include "platform/headless/headless.h"
#include "platform/os.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "state/system_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/map_writer.h"
#include "tests/support/save_load_comparison.h"
#include "tests/support/save_writer.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::DbFlags;
using testsupport::DbNames;
using testsupport::EventScript;

constexpr int32_t kStage = 2000000;
constexpr int32_t V1 = 2000001;
constexpr int32_t V2 = 2000002;
constexpr int32_t V3 = 2000003;
using command_code::kSaveLoad;
constexpr int32_t kReadSaved = command_code::kLoadVariable, kWriteSaved = command_code::kSaveVariable;
constexpr int32_t kLayersNotSaved = 9000127;
constexpr int32_t kVariableDb = 0;
constexpr int32_t kWrite = 0, kRead = 1;
constexpr int32_t kInsert = 0, kRemove = 1;
// Held down through every run: it answers the reports a failed save or load shows.
constexpr int kConfirmKey = 44;
constexpr int kFrameLimit = 400;

// An autorun common event that runs while the stage holds value and moves it on to next. (A save
// holds the stage its script set before the save command; a load that succeeds brings the
// saved one, and the commands after it do not run.)
CommonEvent AtStage(const std::string& name, EventScript script, int32_t value, int32_t next) {
  script.VariableOperation(kStage, next, 0);
  CommonEvent event = testsupport::MakeCommonEvent(name, script.Finish(), 0x21);
  event.ConditionVariable = kStage;
  event.ConditionValue = value;
  return event;
}

// The game most cases play: one 20 x 15 map and a Variable DB type with one entry.
testsupport::TinyGame PartyGame() {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}));
  return game;
}

// A Variable DB type of three named entries, Ether the second; and the event that reads Ether's
// count into V3 and writes 50 into it, both by its name.
testsupport::DbTypeBuilder BagOfThree() {
  return testsupport::DbTypeBuilder("Bag")
      .Number("Count")
      .Row("Tent", {1})
      .Row("Ether", {2})
      .Row("Elixir", {3});
}
const DbNames kEther{"Bag", "Ether", "Count"};
CommonEvent EtherByName(int32_t value, int32_t next) {
  return AtStage("By name",
                 EventScript()
                     .Database(0, 0, 0, DbFlags(0, 0, kVariableDb, kRead), V3, "", kEther)
                     .Database(0, 0, 0, DbFlags(0, 0, kVariableDb, kWrite), 50, "", kEther),
                 value, next);
}

// Runs the game: steps[{stage, k}] runs at the present that shows the stage at that value for
// the k-th time (counting from 0), and the run ends a few presents after the stage reaches last.
// Returns the presents the game showed.
struct StageRun {
  std::map<std::pair<int32_t, int>, std::function<void()>> steps;
  // Runs at every present of the map, with the stage it shows, after the steps.
  std::function<void(int32_t)> eachPresent;
  int32_t last = -1;
  // "Test_Of_Main" plays in test play.
  std::string commandLine;

  int Run(const std::string& folder) {
    std::map<int32_t, int> seen;
    int shown = 0;
    bool ending = false;
    int32_t previous = -1;
    kit::headless::SetKey(kConfirmKey, true);
    kit::headless::SetPresentHook([&](int presented) {
      kit::headless::SetKey(kConfirmKey, true);
      shown = presented;
      if (TheMap.MapId < 0) return;
      const int32_t stage = TheVariableStore.GetInt(kStage);
      // Each arrival at a stage counts once.
      if (stage != previous) {
        previous = stage;
        const int arrival = seen[stage]++;
        auto step = steps.find({stage, arrival});
        if (step != steps.end()) step->second();
        // A stage the step set counts as shown: a load in the next frame may bring the saved
        // stage back before a present shows the new one.
        const int32_t set = TheVariableStore.GetInt(kStage);
        if (set != stage) {
          previous = set;
          ++seen[set];
        }
      }
      if (eachPresent) eachPresent(TheVariableStore.GetInt(kStage));
      if (stage == last && !ending) {
        ending = true;
        kit::headless::SetFrameLimit(presented + 5);
      }
    });
    kit::headless::SetFrameLimit(kFrameLimit);
    EXPECT_EQ(RunGame(commandLine, folder), 0);
    kit::headless::SetPresentHook(nullptr);
    return shown;
  }
};

class SaveIntegrityGameTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    RestoreCommandTable();
  }
  void TearDown() override {
    SetSaveFreeSpaceQuery(nullptr);
    SetSaveFileWriter(nullptr);
    ShellTest::TearDown();
  }

  std::string SavePath(int slot) const { return folder + "Save/SaveData0" + std::to_string(slot) + ".sav"; }
  std::string ErrorLog() const { return testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt"); }

  // Another program puts the bytes of one slot's file in place of another's, as a sync or backup
  // tool does: a new file beside it, renamed over it.
  void ReplaceOutside(int from, int to) const {
    const std::string temporary = SavePath(to) + ".other";
    std::filesystem::copy_file(SavePath(from), temporary, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(temporary, SavePath(to));
  }
};

// A slot the game read is read again once another program replaced or deleted its file: a read
// gives the values the file holds now (0 once it is gone, and the read does not bring the file
// back), and a write still waiting for its flush when the file is replaced is written on top of
// what the file holds now, not with the game's old copy of the slot.
TEST_F(SaveIntegrityGameTest, ASlotAnotherProgramReplacedOrDeletedIsReadAgain) {
  testsupport::TinyGame game = PartyGame();
  game.commonEvents = {
      // Slot 2 holds V1 = 7, slot 1 V1 = 1.
      AtStage("Save",
              EventScript().VariableOperation(V1, 7, 0).Command(kSaveLoad, {0, 2}).VariableOperation(V1, 1, 0)
                  .VariableOperation(kStage, 1, 0).Command(kSaveLoad, {0, 1}),
              0, 1),
      AtStage("Read", EventScript().Command(kReadSaved, {V3, 1, V1}), 2, 3),
      AtStage("Read replaced", EventScript().Command(kReadSaved, {V3, 1, V1}), 4, 5),
      AtStage("Read deleted", EventScript().Command(kReadSaved, {V3, 1, V1}), 6, 7),
      AtStage("Write", EventScript().Command(kWriteSaved, {9, 1, V2}), 8, 9),
  };
  ASSERT_TRUE(game.Write(folder));
  bool refuseWrites = false;
  SetSaveFileWriter([&refuseWrites](const std::string& path, const void* bytes, std::size_t size) {
    return !refuseWrites && kit::os::WriteFileAtomically(path, bytes, size);
  });

  std::vector<int32_t> reads;
  bool deletedStayedDeleted = false;
  StageRun run;
  run.steps[{1, 0}] = [&] { TheVariableStore.SetInt(kStage, 2); };
  run.steps[{3, 0}] = [&] {
    reads.push_back(TheVariableStore.GetInt(V3));
    ReplaceOutside(2, 1);
    TheVariableStore.SetInt(kStage, 4);
  };
  run.steps[{5, 0}] = [&] {
    reads.push_back(TheVariableStore.GetInt(V3));
    std::filesystem::remove(SavePath(1));
    TheVariableStore.SetInt(kStage, 6);
  };
  run.steps[{7, 0}] = [&] {
    reads.push_back(TheVariableStore.GetInt(V3));
    deletedStayedDeleted = !kit::os::PathExists(SavePath(1));
    // The write's flush at the end of its frame fails; the other program puts its save back
    // before the next one.
    refuseWrites = true;
    TheVariableStore.SetInt(kStage, 8);
  };
  run.steps[{9, 0}] = [&] {
    EXPECT_EQ(SaveCache.PendingWrites.count(SavePath(1)), 1u) << "the write waits for its next try";
    ReplaceOutside(2, 1);
    refuseWrites = false;
    TheVariableStore.SetInt(kStage, 10);
  };
  run.last = 10;
  run.Run(folder);
  EXPECT_EQ(reads, (std::vector<int32_t>{1, 7, 0})) << "as read, replaced, deleted";
  EXPECT_TRUE(deletedStayedDeleted);
  // The file as the next run's reads find it: the other program's save with the game's write.
  SaveCache.MoveAssign(SaveFileCache());
  EXPECT_EQ(ReadSavedInt(1, V1, "Save/SaveData"), 7);
  EXPECT_EQ(ReadSavedInt(1, V2, "Save/SaveData"), 9);
  ShutdownGame();
}

// A slot the player made read-only is not replaced: the save command reports the file that
// cannot be written and leaves it as it is, and a variable written into it is not flushed over
// it. (The check asks the file itself: read-only binds every user here, as it does on Windows.)
TEST_F(SaveIntegrityGameTest, AReadOnlySlotIsNeitherSavedOverNorFlushedOver) {
  testsupport::TinyGame game = PartyGame();
  game.commonEvents = {
      AtStage("Save", EventScript().VariableOperation(V1, 1, 0).VariableOperation(kStage, 1, 0).Command(kSaveLoad, {0, 1}), 0, 1),
      AtStage("Save again", EventScript().Command(kSaveLoad, {0, 1}).Command(kWriteSaved, {9, 1, V2}), 2, 3),
      AtStage("Settle", EventScript().Wait(5), 4, 5),
  };
  ASSERT_TRUE(game.Write(folder));
  std::string saved;
  StageRun run;
  run.steps[{1, 0}] = [&] {
    saved = testsupport::ReadWholeFile(SavePath(1));
    std::filesystem::permissions(SavePath(1), std::filesystem::perms::owner_read |
                                                  std::filesystem::perms::group_read |
                                                  std::filesystem::perms::others_read);
    TheVariableStore.SetInt(V1, 5);
    TheVariableStore.SetInt(kStage, 2);
  };
  run.steps[{3, 0}] = [&] { TheVariableStore.SetInt(kStage, 4); };
  run.last = 5;
  run.Run(folder);
  EXPECT_FALSE(saved.empty());
  EXPECT_TRUE(testsupport::ReadWholeFile(SavePath(1)) == saved) << "the read-only slot is untouched";
  EXPECT_NE(ErrorLog().find("could not be saved"), std::string::npos) << ErrorLog();
  SaveCache.MoveAssign(SaveFileCache());
  EXPECT_EQ(ReadSavedInt(1, V1, "Save/SaveData"), 1);
  EXPECT_EQ(ReadSavedInt(1, V2, "Save/SaveData"), 0);
  std::filesystem::permissions(SavePath(1), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  ShutdownGame();
}

// A save whose values this game has no place for is refused before the running game gives way,
// and the game goes on as it was: a negative tile number in a saved layer (drawing it ends the
// process), a map number below -1, and a map number of -1 (a save made before the first map)
// beside a Variable DB (its load would move to a map with no file). The save keeps its name.
TEST_F(SaveIntegrityGameTest, ASaveWithValuesTheGameHasNoPlaceForIsRefusedBeforeTheLoad) {
  struct Case {
    const char* name;
    std::function<void(GameStateSnapshot&)> change;
  };
  const Case cases[] = {
      {"a negative tile", [](GameStateSnapshot& s) { s.Map.MapData.Layers[1][3][4] = -5; }},
      {"a map number below -1", [](GameStateSnapshot& s) { s.Map.MapId = -16777216; }},
      {"no map beside a Variable DB", [](GameStateSnapshot& s) { s.Map.MapId = -1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    std::vector<int> exits;
    testsupport::TinyGame game = PartyGame();
    game.commonEvents = {
        AtStage("Save", EventScript().VariableOperation(V1, 1, 0).VariableOperation(kStage, 1, 0).Command(kSaveLoad, {0, 1}), 0, 1),
        AtStage("Load", EventScript().Command(kSaveLoad, {1, 1}), 2, 3),
        AtStage("Go on", EventScript().Wait(10), 4, 5),
    };
    ASSERT_TRUE(game.Write(folder));
    int32_t valueAfterLoad = -1;
    int engineMode = 0;
    StageRun run;
    run.steps[{1, 0}] = [&] {
      // An end of the process is asked for instead (the start-up installs the real one).
      DbExitProcess = [&exits](int code) { exits.push_back(code); };
      GameStateSnapshot changed = GameStateSnapshot::OfLiveGame();
      c.change(changed);
      ASSERT_FALSE(testsupport::WriteSave(changed, SavePath(1)).empty());
      TheVariableStore.SetInt(V1, 5);
      TheVariableStore.SetInt(kStage, 2);
    };
    run.steps[{3, 0}] = [&] {
      valueAfterLoad = TheVariableStore.GetInt(V1);
      TheVariableStore.SetInt(kStage, 4);
    };
    run.steps[{5, 0}] = [&] { engineMode = TheEngineState.EngineMode; };
    run.last = 5;
    run.Run(folder);
    DbExitProcess = ShutdownAndExit;
    EXPECT_EQ(valueAfterLoad, 5) << "the running game";
    EXPECT_NE(engineMode, -1) << ErrorLog();
    EXPECT_TRUE(exits.empty());
    EXPECT_NE(ErrorLog().find("does not fit this game's data"), std::string::npos) << ErrorLog();
    EXPECT_EQ(ErrorLog().find("part of the DB"), std::string::npos) << "no event blamed: " << ErrorLog();
    EXPECT_EQ(ErrorLog().find("[System DB]"), std::string::npos) << ErrorLog();
    EXPECT_TRUE(kit::os::PathExists(SavePath(1)));
    ShutdownGame();
  }
}

// The play's state as the save sections hold it, by the frame counter the save brought, without
// the play time (it follows the clock).
using PartsByFrame = std::map<int32_t, std::map<std::string, std::vector<uint8_t>>>;
void SeeParts(PartsByFrame& seen) {
  const int32_t playTime = TheSystemState.PlayTimeSeconds;
  TheSystemState.PlayTimeSeconds = 0;
  seen[TheSystemState.FrameCounter] = testsupport::LiveSaveParts();
  TheSystemState.PlayTimeSeconds = playTime;
}

// A game that names System DB entries it does not have (a transition and a fog and a panorama
// set by its events, the map's own panorama in the map list) plays on after its reports, and
// its saves are its own: each loads in play, and the loaded game is, frame by frame, the game a
// fresh process's load of the same save gives.
TEST_F(SaveIntegrityGameTest, ASaveNamingEntriesTheSystemDbLacksLoadsAsAFreshLoadOfIt) {
  constexpr int32_t kFogNumber = 9000061, kPanoramaNumber = 9000066, kMissing = 7;
  struct Case {
    const char* name;
    std::function<void(testsupport::TinyGame&, EventScript&)> name_it;
    bool readOnceInPlay;
  };
  const Case cases[] = {
      {"a transition",
       [](testsupport::TinyGame&, EventScript& s) { s.Command(command_code::kTransitionSetting, {kMissing, 20}); },
       true},
      {"a fog", [](testsupport::TinyGame&, EventScript& s) { s.VariableOperation(kFogNumber, kMissing, 0); }, false},
      {"a panorama",
       [](testsupport::TinyGame&, EventScript& s) { s.VariableOperation(kPanoramaNumber, kMissing, 0); }, false},
      {"the map's panorama", [](testsupport::TinyGame& g, EventScript&) { g.system.maps[0].panorama = kMissing; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    testsupport::TinyGame game = PartyGame();
    game.system.panoramas = {testsupport::SystemDbPanorama{}};
    // The entry is named a stage before the save: its reports (and the report that blames the
    // next command run after a failed read) come before the save's stage.
    EventScript name;
    c.name_it(game, name);
    game.commonEvents = {
        AtStage("Name", name, 10, 11),
        AtStage("Save", EventScript().VariableOperation(V1, 1, 0).VariableOperation(kStage, 1, 0).Command(kSaveLoad, {0, 1}),
                11, 1),
        AtStage("Load", EventScript().Command(kSaveLoad, {1, 1}), 2, 3),
        AtStage("Go on", EventScript().Wait(20), 4, 5),
    };
    ASSERT_TRUE(game.Write(folder));

    // Plays from the first stage given; once the stage comes back from the save (its arrival
    // at 1 counted from 0), the loaded game's value of V1 and its parts frame by frame.
    struct Watched {
      PartsByFrame parts;
      int32_t value = -1;
      bool loaded = false;
    };
    auto play = [&](int32_t firstStage, int loadedArrival, std::function<void()> beforeLoad) {
      Watched watched;
      StageRun run;
      run.steps[{0, 0}] = [firstStage] { TheVariableStore.SetInt(kStage, firstStage); };
      if (beforeLoad) run.steps[{1, 0}] = beforeLoad;
      run.steps[{1, loadedArrival}] = [&watched] {
        watched.loaded = true;
        watched.value = TheVariableStore.GetInt(V1);
        TheVariableStore.SetInt(kStage, 4);
      };
      run.eachPresent = [&watched](int32_t) {
        if (watched.loaded) SeeParts(watched.parts);
      };
      run.last = 5;
      run.Run(folder);
      return watched;
    };
    // In play: saved, changed, loaded.
    const Watched played = play(10, 1, [] {
      TheVariableStore.SetInt(V1, 5);
      TheVariableStore.SetInt(kStage, 2);
    });
    EXPECT_EQ(ErrorLog().find("does not fit"), std::string::npos) << ErrorLog();
    // The transition is read once, by the command that set it, and reported there; the load
    // reads it back without a report.
    if (c.readOnceInPlay) EXPECT_EQ(testsupport::CountOccurrences(ErrorLog(), "reading data number"), 1u) << ErrorLog();
    ShutdownGame();
    // A fresh process loads the same save at once.
    AsAFreshProcess();
    RestoreCommandTable();
    const Watched fresh = play(2, 0, nullptr);
    EXPECT_TRUE(played.loaded && fresh.loaded) << ErrorLog();
    EXPECT_EQ(played.value, 1);
    EXPECT_EQ(fresh.value, 1);
    EXPECT_EQ(ErrorLog().find("does not fit"), std::string::npos) << ErrorLog();

    int compared = 0;
    std::string differences;
    for (const auto& [frame, parts] : fresh.parts) {
      auto other = played.parts.find(frame);
      if (other == played.parts.end()) continue;
      ++compared;
      for (const auto& [name, bytes] : parts) {
        auto part = other->second.find(name);
        if (part == other->second.end() || part->second != bytes) differences += std::to_string(frame) + " " + name + "\n";
      }
    }
    EXPECT_GE(compared, 10);
    EXPECT_EQ(differences, "");
    ShutdownGame();
  }
}

// A save that cannot be written or read because its Save folder, or the slot's file itself, is a
// link that leads out of the game folder (or nowhere) is refused, and every refusal says so: the
// save with the file that cannot be written, the variable write with its test open, the read and
// the load with the load's report (a read once, as a read of the file would be). Nothing is
// written outside, no value comes back and the load leaves the game as it was.
TEST_F(SaveIntegrityGameTest, ASaveBehindALinkOutOfTheGameFolderIsRefusedAndSaysSo) {
  enum Link { kFolder, kDanglingSlot };
  for (Link link : {kFolder, kDanglingSlot}) {
    SCOPED_TRACE(link == kFolder ? "the Save folder linked outside" : "a dangling slot link");
    TearDown();
    SetUp();
    const std::string outside = testsupport::MakeScratchFolder("outside");
    if (link == kFolder) {
      std::filesystem::create_directory_symlink(outside, folder + "Save");
    } else {
      std::filesystem::create_directories(folder + "Save");
      std::filesystem::create_symlink(outside + "gone.sav", SavePath(1));
    }
    testsupport::TinyGame game = PartyGame();
    game.commonEvents = {
        AtStage("Refused",
                EventScript()
                    .VariableOperation(V1, 4, 0)
                    .VariableOperation(V3, -1, 0)
                    .Command(kSaveLoad, {0, 1})
                    .Command(kWriteSaved, {9, 1, V2})
                    .Command(kReadSaved, {V3, 1, V1})
                    .Command(kReadSaved, {V3, 1, V1})
                    .VariableOperation(V1, 6, 0)
                    .Command(kSaveLoad, {1, 1}),
                0, 1),
        AtStage("Settle", EventScript().Wait(5), 2, 3),
    };
    ASSERT_TRUE(game.Write(folder));
    int32_t read = -2, afterLoad = -2;
    StageRun run;
    run.steps[{1, 0}] = [&] {
      read = TheVariableStore.GetInt(V3);
      afterLoad = TheVariableStore.GetInt(V1);
      TheVariableStore.SetInt(kStage, 2);
    };
    run.last = 3;
    run.Run(folder);
    const std::string log = ErrorLog();
    EXPECT_EQ(testsupport::CountOccurrences(log, "could not be saved"), 2u) << log;
    EXPECT_EQ(testsupport::CountOccurrences(log, "points outside the game folder"), 2u) << log;
    EXPECT_EQ(read, 0);
    EXPECT_EQ(afterLoad, 6) << "the game as it was";
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    ShutdownGame();
    testsupport::RemoveScratchFolder(outside);
  }
}

// A read of a party property out of a save answers from the save's hero, not the live one.
TEST_F(SaveIntegrityGameTest, ThePartysPropertiesReadOutOfASaveAreTheSavesOwn) {
  constexpr int32_t kHeroX = 9180000;
  testsupport::TinyGame game = PartyGame();
  game.system.startX = 3;
  game.system.startY = 4;
  game.commonEvents = {
      AtStage("Save", EventScript().VariableOperation(kStage, 1, 0).Command(kSaveLoad, {0, 1}), 0, 1),
      AtStage("Read", EventScript().Command(kReadSaved, {V3, 1, kHeroX}), 2, 3),
  };
  ASSERT_TRUE(game.Write(folder));
  int32_t liveX = -1, savedX = -1;
  StageRun run;
  run.steps[{1, 0}] = [] {
    TheVariableStore.SetInt(kHeroX, 8);
    TheVariableStore.SetInt(kStage, 2);
  };
  run.steps[{3, 0}] = [&] {
    liveX = TheVariableStore.GetInt(kHeroX);
    savedX = TheVariableStore.GetInt(V3);
  };
  run.last = 3;
  run.Run(folder);
  EXPECT_EQ(liveX, 8);
  EXPECT_EQ(savedX, 3);
  ShutdownGame();
}

// A save the disk refuses (no room, or a writer that fails) is reported and leaves the slot as
// its file holds it: a read of a variable out of the slot gives the old save's value, and a
// later write into the slot, once the disk takes it again, writes the old save with that
// variable, not the state that was never saved.
TEST_F(SaveIntegrityGameTest, ASaveTheDiskRefusedLeavesTheSlotAsItsFileHoldsIt) {
  struct Case {
    const char* name;
    bool fullDisk;
  };
  for (const Case& c : {Case{"full disk", true}, Case{"refusing writer", false}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    testsupport::TinyGame game = PartyGame();
    game.commonEvents = {
        AtStage("Save", EventScript().VariableOperation(V1, 1, 0).VariableOperation(kStage, 1, 0).Command(kSaveLoad, {0, 1}), 0, 1),
        // The save that fails, then a read of the slot.
        AtStage("Fail", EventScript().Command(kSaveLoad, {0, 1}).Command(kReadSaved, {V3, 1, V1}), 2, 3),
        AtStage("Write", EventScript().Command(kWriteSaved, {9, 1, V2}), 4, 5),
    };
    ASSERT_TRUE(game.Write(folder));

    int32_t readAfterFailure = -1;
    StageRun run;
    run.steps[{1, 0}] = [&] {
      TheVariableStore.SetInt(V1, 2);
      if (c.fullDisk) {
        SetSaveFreeSpaceQuery([](const std::string&) { return uint64_t{0}; });
      } else {
        SetSaveFileWriter([](const std::string&, const void*, std::size_t) { return false; });
      }
      TheVariableStore.SetInt(kStage, 2);
    };
    run.steps[{3, 0}] = [&] {
      readAfterFailure = TheVariableStore.GetInt(V3);
      SetSaveFreeSpaceQuery(nullptr);
      SetSaveFileWriter(nullptr);
      TheVariableStore.SetInt(kStage, 4);
    };
    run.last = 5;
    run.Run(folder);
    EXPECT_EQ(readAfterFailure, 1) << "the slot's save, not the state of the failed save";
    EXPECT_NE(ErrorLog(), "") << "the failure was reported";
    // The file as the next run's reads find it.
    SaveCache.MoveAssign(SaveFileCache());
    EXPECT_EQ(ReadSavedInt(1, V1, "Save/SaveData"), 1);
    EXPECT_EQ(ReadSavedInt(1, V2, "Save/SaveData"), 9);
    ShutdownGame();
  }
}

// A write into a save that the disk keeps refusing is given up after its tries: from then on
// the cache holds what the disk holds (here no save at all), so a read of the variable finds
// nothing and no later write brings the given-up change back.
TEST_F(SaveIntegrityGameTest, AWriteGivenUpLeavesTheCacheAsTheDiskIs) {
  testsupport::TinyGame game = PartyGame();
  game.commonEvents = {
      AtStage("Write", EventScript().Command(kWriteSaved, {9, 2, V2}), 0, 1),
      AtStage("Read", EventScript().Command(kReadSaved, {V3, 2, V2}), 3, 4),
  };
  ASSERT_TRUE(game.Write(folder));
  SetSaveFileWriter([](const std::string&, const void*, std::size_t) { return false; });

  int32_t readBack = -1;
  int presentsAtStage1 = 0;
  StageRun run;
  // The flushes at the ends of the frames fail; once every try is past, the disk takes writes
  // again.
  run.eachPresent = [&](int32_t stage) {
    if (stage != 1) return;
    if (++presentsAtStage1 == 2) {
      EXPECT_EQ(SaveCache.PendingWrites.count(SavePath(2)), 1u) << "the write waits for its next try";
    }
    if (presentsAtStage1 == kMaxFlushTries + 2) {
      EXPECT_EQ(SaveCache.PendingWrites.count(SavePath(2)), 0u) << "given up";
      SetSaveFileWriter(nullptr);
      TheVariableStore.SetInt(kStage, 3);
    }
  };
  run.steps[{4, 0}] = [&] { readBack = TheVariableStore.GetInt(V3); };
  run.last = 4;
  run.Run(folder);
  EXPECT_EQ(readBack, 0) << "the given-up write is not read back";
  EXPECT_FALSE(kit::os::PathExists(SavePath(2)));
  ShutdownGame();
}

// A load whose save names a map that has no file now is refused before the running game is given
// up: the report names the map file, the game goes on as it was, and the save keeps its name (it
// is not damaged); once the map file is back, the same save loads.
TEST_F(SaveIntegrityGameTest, ALoadWhoseMapFileIsGoneIsRefusedAndTheGameGoesOn) {
  testsupport::TinyGame game = PartyGame();
  game.commonEvents = {
      AtStage("Save", EventScript().VariableOperation(V1, 1, 0).VariableOperation(kStage, 1, 0).Command(kSaveLoad, {0, 1}), 0, 1),
      AtStage("Load", EventScript().Command(kSaveLoad, {1, 1}), 2, 3),
      AtStage("Load again", EventScript().Command(kSaveLoad, {1, 1}), 4, 5),
  };
  ASSERT_TRUE(game.Write(folder));
  const std::string mapFile = folder + "Data/" + testsupport::TinyGame::MapFileName(0);

  int32_t valueAfterRefusal = -1, valueAfterLoad = -1;
  int engineModeAfterRefusal = 0;
  StageRun run;
  run.steps[{1, 0}] = [&] {
    std::filesystem::rename(mapFile, mapFile + ".away");
    TheVariableStore.SetInt(V1, 5);
    TheVariableStore.SetInt(kStage, 2);
  };
  run.steps[{3, 0}] = [&] {
    valueAfterRefusal = TheVariableStore.GetInt(V1);
    engineModeAfterRefusal = TheEngineState.EngineMode;
    std::filesystem::rename(mapFile + ".away", mapFile);
    TheVariableStore.SetInt(kStage, 4);
  };
  // The second load brings the saved stage back.
  run.steps[{1, 1}] = [&] {
    valueAfterLoad = TheVariableStore.GetInt(V1);
    TheVariableStore.SetInt(kStage, 6);
  };
  run.last = 6;
  run.Run(folder);
  EXPECT_EQ(valueAfterRefusal, 5) << "the running game";
  EXPECT_NE(engineModeAfterRefusal, -1);
  EXPECT_NE(ErrorLog().find(testsupport::TinyGame::MapFileName(0)), std::string::npos) << ErrorLog();
  EXPECT_TRUE(kit::os::PathExists(SavePath(1)));
  EXPECT_FALSE(kit::os::PathExists(SavePath(1) + ".broken"));
  EXPECT_EQ(valueAfterLoad, 1) << "the save, loaded once its map was back";
  ShutdownGame();
}

// Which saves the game can go on from: one of a game that defines no Variable DB types loads;
// one made from nothing by a variable write holds no map (nor a Variable DB) and ends the game,
// whether the game has Variable DB types or not.
TEST_F(SaveIntegrityGameTest, OnlyASaveWithoutAMapOrWithoutTheGamesVariableDbEndsTheGame) {
  struct Case {
    const char* name;
    bool gameHasTypes;
    bool saveMadeFromNothing;
    bool loads;
  };
  const Case cases[] = {
      {"a game without Variable DB types", false, false, true},
      {"a save made from nothing", true, true, false},
      {"a save made from nothing, a game without types", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    if (c.gameHasTypes)
      game.variableTypes.push_back(testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}));
    EventScript save;
    save.VariableOperation(V1, 1, 0).VariableOperation(kStage, 1, 0);
    if (c.saveMadeFromNothing) {
      save.Command(kWriteSaved, {1, 1, kStage});
    } else {
      save.Command(kSaveLoad, {0, 1});
    }
    game.commonEvents = {AtStage("Save", save, 0, 1),
                         AtStage("Load", EventScript().Command(kSaveLoad, {1, 1}), 2, 3)};
    ASSERT_TRUE(game.Write(folder));

    bool loaded = false;
    int32_t value = -1;
    StageRun run;
    run.steps[{1, 0}] = [&] {
      TheVariableStore.SetInt(V1, 5);
      TheVariableStore.SetInt(kStage, 2);
    };
    int afterLoad = 0;
    run.steps[{1, 1}] = [&] {
      loaded = true;
      value = TheVariableStore.GetInt(V1);
      TheVariableStore.SetInt(kStage, 4);
    };
    // The loaded game goes on.
    run.eachPresent = [&](int32_t stage) {
      if (stage == 4 && TheEngineState.EngineMode != -1) ++afterLoad;
    };
    run.last = 4;
    const int shown = run.Run(folder);
    EXPECT_EQ(loaded, c.loads) << ErrorLog();
    if (c.loads) {
      EXPECT_EQ(value, 1);
      EXPECT_GE(afterLoad, 5) << ErrorLog();
    } else {
      EXPECT_LT(shown, kFrameLimit) << "the game ended";
      EXPECT_EQ(TheEngineState.EngineMode, -1);
      EXPECT_NE(ErrorLog().find("holds no map and Variant DB"), std::string::npos) << ErrorLog();
    }
    ShutdownGame();
  }
}

// A save made while the game leaves the map's layers out takes the map as its file has it at the
// load: a map the author made wider or narrower since has its new width and height with its new
// layers, so the view and the hero reach its new last column and nothing reads past it.
TEST_F(SaveIntegrityGameTest, ASaveWithoutLayersTakesTheMapsSizeFromItsFile) {
  for (int32_t width : {30, 10}) {
    SCOPED_TRACE(width);
    TearDown();
    SetUp();
    testsupport::TinyGame game = PartyGame();
    game.commonEvents = {
        AtStage("Save",
                EventScript().VariableOperation(kLayersNotSaved, 1, 0).VariableOperation(kStage, 1, 0).Command(kSaveLoad, {0, 1}),
                0, 1),
        AtStage("Load", EventScript().Command(kSaveLoad, {1, 1}), 2, 3),
        AtStage("Settle", EventScript().Wait(5), 4, 5),
    };
    ASSERT_TRUE(game.Write(folder));

    int32_t shownWidth = -1, shownHeight = -1, lastColumnTile = -1;
    std::size_t layerColumns = 0;
    StageRun run;
    run.steps[{1, 0}] = [&] {
      testsupport::TinyGame edited;
      MapData& map = edited.AddMap(width, 12);
      map.Layers[0][static_cast<std::size_t>(width - 1)][5] = 7;
      ASSERT_TRUE(testsupport::WriteBytesToFile(folder + "Data/" + testsupport::TinyGame::MapFileName(0),
                                                testsupport::WriteMapFile(map)));
      TheVariableStore.SetInt(kStage, 2);
    };
    run.steps[{1, 1}] = [&] { TheVariableStore.SetInt(kStage, 4); };
    run.steps[{5, 0}] = [&] {
      shownWidth = TheMap.Width();
      shownHeight = TheMap.Height();
      layerColumns = TheMap.MapData.Layers[0].size();
      if (TheMap.InBounds(width - 1, 5)) lastColumnTile = TheMap.MapData.Layers[0][width - 1][5];
    };
    run.last = 5;
    run.Run(folder);
    EXPECT_EQ(shownWidth, width);
    EXPECT_EQ(shownHeight, 12);
    EXPECT_EQ(layerColumns, static_cast<std::size_t>(width));
    EXPECT_EQ(lastColumnTile, 7);
    ShutdownGame();
  }
}

// Entries inserted into or removed from a Variable DB type in play move the names of the entries
// after them; a save and its load keep the names where they moved: the entry named "Ether" is
// read and written by its name, before the save and after the load alike.
TEST_F(SaveIntegrityGameTest, DataNamesMovedByInsertionsAndRemovalsStayMovedAcrossALoad) {
  struct Case {
    const char* name;
    int32_t mode;
    int32_t etherIndex;  // after the change
  };
  for (const Case& c : {Case{"insertion", kInsert, 2}, Case{"removal", kRemove, 0}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    game.variableTypes.push_back(BagOfThree());
    game.commonEvents = {
        AtStage("Change",
                EventScript()
                    .DatabaseEntries(0, 0, DbFlags(0, 0, kVariableDb, c.mode), 1)
                    .Database(0, 0, 0, DbFlags(0, 0, kVariableDb, kRead), V1, "", kEther)
                    .VariableOperation(kStage, 1, 0)
                    .Command(kSaveLoad, {0, 1}),
                0, 1),
        AtStage("Load", EventScript().Command(kSaveLoad, {1, 1}), 2, 3),
        EtherByName(4, 5),
    };
    ASSERT_TRUE(game.Write(folder));

    int32_t beforeSave = -1, afterLoad = -1, written = -1;
    StageRun run;
    run.steps[{1, 0}] = [&] {
      beforeSave = TheVariableStore.GetInt(V1);
      TheVariableStore.SetInt(V1, 0);
      TheVariableStore.SetInt(kStage, 2);
    };
    run.steps[{1, 1}] = [&] { TheVariableStore.SetInt(kStage, 4); };
    run.steps[{5, 0}] = [&] {
      afterLoad = TheVariableStore.GetInt(V3);
      written = VariableDb.GetInt(0, c.etherIndex, 0);
    };
    run.last = 5;
    run.Run(folder);
    EXPECT_EQ(beforeSave, 2);
    EXPECT_EQ(afterLoad, 2) << "Ether's count, read by its name";
    EXPECT_EQ(written, 50) << "written into Ether by its name";
    ShutdownGame();
  }
}

// The same after the data update of test play (F11), which keeps the Variable DB and so the
// names where play moved them: an insertion, a removal, and an insertion with a copy onto the
// first entry, each saved after the update and loaded in play and in a fresh process. The names
// by number, the name index and the entry "Ether" read and written by its name are as they were
// before the save.
TEST_F(SaveIntegrityGameTest, DataNamesMovedInPlayStayMovedAcrossADataUpdateAndALoad) {
  constexpr int kF11ScanCode = 87;
  constexpr int32_t kCopy = 2;
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> changes;  // mode and count (a copy: its source)
    int32_t etherIndex;
  };
  const Case cases[] = {
      {"insertion", {{kInsert, 2}}, 3},
      {"removal", {{kRemove, 1}}, 0},
      {"insertion and copy", {{kInsert, 1}, {kCopy, 2}}, 2},
  };
  struct Names {
    std::vector<std::string> byNumber;
    DbNameMap index;
    int32_t ether = -1;
  };
  auto names = [] {
    Names now;
    now.byNumber = VariableDb.Definitions[0].DataNames;
    now.index = DbDataIndexByName[kIndexVariableDb][0];
    return now;
  };
  for (const Case& c : cases) {
    for (const bool freshProcess : {false, true}) {
      SCOPED_TRACE(std::string(c.name) +
                   (freshProcess ? ", loaded in a fresh process" : ", loaded in play"));
      TearDown();
      SetUp();
      testsupport::TinyGame game;
      game.AddMap(20, 15);
      game.variableTypes.push_back(BagOfThree());
      EventScript change;
      for (const auto& [mode, count] : c.changes)
        change.DatabaseEntries(0, 0, DbFlags(0, 0, kVariableDb, mode), count);
      game.commonEvents = {
          AtStage("Change", change, 10, 1),
          AtStage("Save",
                  EventScript()
                      .Database(0, 0, 0, DbFlags(0, 0, kVariableDb, kRead), V1, "", kEther)
                      .VariableOperation(kStage, 3, 0)
                      .Command(kSaveLoad, {0, 1}),
                  2, 3),
          AtStage("Load", EventScript().Command(kSaveLoad, {1, 1}), 4, 0),
          EtherByName(5, 6),
      };
      ASSERT_TRUE(game.Write(folder));

      // Stage 0 waits for the hook: the change and, three presents after F11, the save; then
      // (in play) the load.
      Names beforeSave, afterLoad;
      int32_t written = -1;
      int updateAt = -1;
      StageRun run;
      run.commandLine = "Test_Of_Main";
      int presents = 0;
      run.steps[{0, 0}] = [&] { TheVariableStore.SetInt(kStage, 10); };
      run.steps[{1, 0}] = [&] {
        kit::headless::SetKey(kF11ScanCode, true);
        updateAt = presents;
      };
      run.eachPresent = [&](int32_t stage) {
        ++presents;
        if (stage == 1 && updateAt >= 0 && presents >= updateAt + 3) {
          kit::headless::SetKey(kF11ScanCode, false);
          TheVariableStore.SetInt(kStage, 2);
        }
      };
      run.steps[{3, 0}] = [&] {
        beforeSave = names();
        beforeSave.ether = TheVariableStore.GetInt(V1);
        TheVariableStore.SetInt(kStage, freshProcess ? 7 : 4);
      };
      run.steps[{3, 1}] = [&] { TheVariableStore.SetInt(kStage, 5); };
      run.steps[{6, 0}] = [&] {
        afterLoad = names();
        afterLoad.ether = TheVariableStore.GetInt(V3);
        written = VariableDb.GetInt(0, c.etherIndex, 0);
      };
      run.last = freshProcess ? 7 : 6;
      run.Run(folder);
      if (freshProcess) {
        ShutdownGame();
        AsAFreshProcess();
        RestoreCommandTable();
        StageRun again;
        again.commandLine = "Test_Of_Main";
        again.steps[{0, 0}] = [&] { TheVariableStore.SetInt(kStage, 4); };
        again.steps[{3, 0}] = [&] { TheVariableStore.SetInt(kStage, 5); };
        again.steps[{6, 0}] = run.steps[{6, 0}];
        again.last = 6;
        again.Run(folder);
      }
      EXPECT_EQ(beforeSave.ether, 2) << "read by its name before the save";
      EXPECT_EQ(beforeSave.index.at("Ether"), c.etherIndex);
      EXPECT_EQ(afterLoad.byNumber, beforeSave.byNumber);
      EXPECT_EQ(afterLoad.index, beforeSave.index);
      EXPECT_EQ(afterLoad.ether, 2) << "read by its name after the load";
      EXPECT_EQ(written, 50) << "written into Ether by its name";
      EXPECT_EQ(ErrorLog(), "");
      ShutdownGame();
    }
  }
}

// A write into a save that the disk refused once waits for its next try; a load of another save
// and a restart, which empty the cache, keep it with what the game wrote, and the next flush
// writes it.
TEST_F(SaveIntegrityGameTest, AWriteWaitingForItsNextTryOutlivesALoadAndARestart) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "restart" : "load");
    TearDown();
    SetUp();
    testsupport::TinyGame game = PartyGame();
    game.commonEvents = {
        // Slot 1 holds the idle stage; slot 2 gets a variable the disk refuses at first.
        AtStage("Save and write",
                EventScript().VariableOperation(kStage, 9, 0).Command(kSaveLoad, {0, 1})
                    .Command(kWriteSaved, {9, 2, V2}),
                1, 2),
        AtStage("Load", EventScript().Command(kSaveLoad, {1, 1}), 3, 4),
        AtStage("Restart", EventScript().ReturnToTitle(), 5, 6),
    };
    ASSERT_TRUE(game.Write(folder));
    // The first two writes of slot 2 fail: the flush at the end of the write's frame and the one
    // before the load or the restart.
    int refusals = 2;
    const std::string slot2 = SavePath(2);
    SetSaveFileWriter([&refusals, slot2](const std::string& path, const void* bytes, std::size_t size) {
      if (path == slot2 && refusals > 0) {
        --refusals;
        return false;
      }
      return kit::os::WriteFileAtomically(path, bytes, size);
    });

    StageRun run;
    run.steps[{0, 0}] = [&] { TheVariableStore.SetInt(kStage, 1); };
    run.steps[{2, 0}] = [&] {
      EXPECT_EQ(SaveCache.PendingWrites.count(slot2), 1u);
      TheVariableStore.SetInt(kStage, restart ? 5 : 3);
    };
    // The restart begins again at stage 0.
    run.steps[{0, 1}] = [&] { TheVariableStore.SetInt(kStage, 9); };
    run.last = 9;
    run.Run(folder);
    EXPECT_EQ(refusals, 0);
    SaveCache.MoveAssign(SaveFileCache());
    EXPECT_EQ(ReadSavedInt(2, V2, "Save/SaveData"), 9) << "written at the try after the "
                                                        << (restart ? "restart" : "load");
    ShutdownGame();
  }
}

}  // namespace

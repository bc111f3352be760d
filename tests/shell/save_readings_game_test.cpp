// What a save gives back, through the real game: map events' properties read out of a save and
// written into it, the Variable DB's data names by number after a load, and the load of a save
// whose map the game's data no longer has.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "data/database.h"
#include "interpreter/command_table.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/save_file_cache.h"
#include "platform/headless/headless.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/map_writer.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

using command_code::kSaveLoad;
using testsupport::EventScript;

constexpr int32_t kStage = 2000002;  // set by the test, moved on by the stage's event
constexpr int32_t kFirstRead = 2000010;  // the reads out of slot 1, one variable each

// A property of a map event: 9,100,000 + 10 x ID + slot (0 X, 1 Y, 6 direction).
constexpr int32_t EventProperty(int32_t id, int32_t slot) { return 9100000 + 10 * id + slot; }

class SaveReadingsGameTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    RestoreCommandTable();
  }
};

// ---- map events read out of a save ----

// Two map events, listed in the map file in the other order than their IDs: event 5 at cell
// (7, 9) and event 2 at (3, 4). Stage 10 turns them (event 2 left, event 5 right) and saves slot
// 1 (stage 11); stage 20 writes X 11 of event 2 into slot 1 (stage 21); stage 30 loads it. A
// parallel event reads X, Y and direction of both out of slot 1 at every frame.
struct EventReadingGame {
  static constexpr std::array<int32_t, 2> kIds = {2, 5};
  static constexpr std::array<int32_t, 3> kSlots = {0, 1, 6};

  static void Write(const std::string& folder) {
    testsupport::TinyGame game;
    MapData& map = game.AddMap(20, 15);
    map.Events.push_back(testsupport::MakeMapEvent(5, "Five", 7, 9, {testsupport::MakeEventPage(EventScript().Finish())}));
    map.Events.push_back(testsupport::MakeMapEvent(2, "Two", 3, 4, {testsupport::MakeEventPage(EventScript().Finish())}));
    EventScript save;
    save.VariableOperation(EventProperty(2, 6), 4, 0)
        .VariableOperation(EventProperty(5, 6), 6, 0)
        .VariableOperation(kStage, 11, 0)
        .Command(kSaveLoad, {0, 1});
    EventScript write;
    write.VariableOperation(2000001, 11, 0)
        .Command(command_code::kSaveVariable, {2000001, 1, EventProperty(2, 0)})
        .VariableOperation(kStage, 21, 0);
    EventScript read;
    int32_t target = kFirstRead;
    for (int32_t id : kIds)
      for (int32_t slot : kSlots) read.Command(command_code::kLoadVariable, {target++, 1, EventProperty(id, slot)});
    game.commonEvents = {
        testsupport::MakeCommonEventWhile("Save", save.Finish(), 0x21, kStage, 10),
        testsupport::MakeCommonEventWhile("Write", write.Finish(), 0x21, kStage, 20),
        testsupport::MakeCommonEventWhile("Load", EventScript().Command(kSaveLoad, {1, 1}).Finish(), 0x21, kStage, 30),
        testsupport::MakeCommonEvent("Read", read.Finish(), 0x23),
    };
    // A game whose save holds no Variable DB cannot be loaded.
    game.variableTypes.push_back(testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}));
    ASSERT_TRUE(game.Write(folder));
  }

  // The reads of this frame: X, Y, direction of event 2, then of event 5.
  static std::vector<int32_t> Reads() {
    std::vector<int32_t> values;
    for (int32_t i = 0; i < 6; ++i) values.push_back(TheVariableStore.GetInt(kFirstRead + i));
    return values;
  }
  // Where the live events stand: X, Y in cells and direction, event 2 then event 5.
  static std::vector<int32_t> Live() {
    std::vector<int32_t> values;
    for (int32_t id : kIds) {
      const int index = TheMap.FindMapEventIndex(id);
      if (index < 0) return {};
      const Game_Event& event = TheMap.Events.at(static_cast<std::size_t>(index));
      values.insert(values.end(), {event.X / 2, event.Y / 2, event.Direction});
    }
    return values;
  }
};

TEST_F(SaveReadingsGameTest, MapEventsReadOutOfASaveGiveTheSavedValuesAndAWriteMovesTheLoadedEvent) {
  EventReadingGame::Write(folder);
  const std::vector<int32_t> saved = {3, 4, 4, 7, 9, 6};
  const std::vector<int32_t> written = {11, 4, 4, 7, 9, 6};
  const std::vector<int32_t> moved = {15, 12, 4, 1, 1, 6};

  enum Step { kStart, kSaving, kAfterSave, kWriting, kLoading, kLoaded, kDone };
  Step step = kStart;
  int frames = 0;
  std::vector<std::string> faults;
  auto expect = [&](const std::vector<int32_t>& seen, const std::vector<int32_t>& wanted, const char* what) {
    if (seen != wanted && faults.size() < 5) faults.push_back(std::string(what) + " at frame " + std::to_string(frames));
  };
  std::vector<int32_t> liveAfterLoad;
  kit::headless::SetPresentHook([&](int) {
    if (TheMap.MapId < 0 || TheEngineState.EngineMode != 1) return;
    const int32_t stage = TheVariableStore.GetInt(kStage);
    ++frames;
    switch (step) {
      case kStart:
        TheVariableStore.SetInt(kStage, 10);
        step = kSaving;
        break;
      case kSaving:
        if (stage != 11) break;
        // The live events walk away from where the save holds them.
        for (int32_t id : EventReadingGame::kIds) {
          Game_Event& event = TheMap.Events.at(static_cast<std::size_t>(TheMap.FindMapEventIndex(id)));
          event.X = id == 2 ? 30 : 2;
          event.Y = id == 2 ? 24 : 2;
        }
        frames = 0;
        step = kAfterSave;
        break;
      case kAfterSave:
        // Every frame after the save, whether the slot's copy is the one the save made or the
        // one read again from its file.
        expect(EventReadingGame::Reads(), saved, "the reads after the save");
        expect(EventReadingGame::Live(), moved, "the live events after the save");
        if (frames == 40) {
          TheVariableStore.SetInt(kStage, 20);
          step = kWriting;
        }
        break;
      case kWriting:
        if (stage != 21) break;
        expect(EventReadingGame::Live(), moved, "the live events after the write");
        if (++frames > 50) {
          expect(EventReadingGame::Reads(), written, "the reads after the write");
          TheVariableStore.SetInt(kStage, 30);
          step = kLoading;
        }
        break;
      case kLoading:
        if (stage != 11) break;
        frames = 0;
        step = kLoaded;
        break;
      case kLoaded:
        if (frames == 3) liveAfterLoad = EventReadingGame::Live();
        if (frames > 3) expect(EventReadingGame::Reads(), written, "the reads after the load");
        if (frames == 20) step = kDone;
        break;
      case kDone:
        break;
    }
  });
  kit::headless::SetFrameLimit(400);
  EXPECT_EQ(RunGame("", folder), 0);
  kit::headless::SetPresentHook(nullptr);
  ShutdownGame();
  ASSERT_EQ(step, kDone);
  EXPECT_EQ(faults, std::vector<std::string>());
  EXPECT_EQ(liveAfterLoad, written) << "the loaded events stand where the save holds them";

  // A fresh process reads the file.
  AsAFreshProcess();
  std::vector<int32_t> fresh;
  frames = 0;
  kit::headless::SetPresentHook([&](int) {
    if (TheMap.MapId >= 0 && ++frames == 5) fresh = EventReadingGame::Reads();
  });
  kit::headless::SetFrameLimit(60);
  EXPECT_EQ(RunGame("", folder), 0);
  kit::headless::SetPresentHook(nullptr);
  ShutdownGame();
  EXPECT_EQ(fresh, written);
}

// ---- data names by number after a load ----

// A named Variable DB type whose entries the game inserts and removes in play: its names by
// number, and the entries its names lead to, are after a load what they were at the save.
TEST_F(SaveReadingsGameTest, DataNamesByNumberAfterALoadAreThoseOfTheSave) {
  using testsupport::DbFlags;
  constexpr int32_t kVariableDb = 0, kInsert = 0, kRemove = 1;
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  testsupport::DbTypeBuilder bag("Bag");
  bag.Number("Count");
  for (const char* name : {"a", "b", "c", "d", "e"}) bag.Row(name);
  game.variableTypes.push_back(bag);
  EventScript save;
  save.DatabaseEntries(0, 1, DbFlags(0, 0, kVariableDb, kInsert), 2)
      .DatabaseEntries(0, 4, DbFlags(0, 0, kVariableDb, kRemove), 1)
      .VariableOperation(kStage, 11, 0)
      .Command(kSaveLoad, {0, 1});
  game.commonEvents = {
      testsupport::MakeCommonEventWhile("Save", save.Finish(), 0x21, kStage, 10),
      testsupport::MakeCommonEventWhile("Load", EventScript().Command(kSaveLoad, {1, 1}).Finish(), 0x21, kStage, 30),
  };
  ASSERT_TRUE(game.Write(folder));

  struct Names {
    std::vector<std::string> byNumber;
    std::vector<int32_t> byName;  // the entries "a" to "e" lead to
    bool operator==(const Names&) const = default;
  };
  auto names = [] {
    Names seen;
    for (int32_t d = 0; d < VariableDb.GetDataCount(0); ++d) seen.byNumber.push_back(VariableDb.GetDataName(0, d, 0));
    const DbNameMap& index = DbDataIndexByName[kIndexVariableDb].at(0);
    for (const char* name : {"a", "b", "c", "d", "e"}) {
      auto found = index.find(name);
      seen.byName.push_back(found == index.end() ? -2 : found->second);
    }
    return seen;
  };
  enum Step { kStart, kSaving, kLoading, kLoaded, kDone };
  Step step = kStart;
  int frames = 0;
  Names atSave, afterLoad;
  kit::headless::SetPresentHook([&](int) {
    if (TheMap.MapId < 0 || TheEngineState.EngineMode != 1) return;
    const int32_t stage = TheVariableStore.GetInt(kStage);
    if (step == kStart) {
      TheVariableStore.SetInt(kStage, 10);
      step = kSaving;
    } else if (step == kSaving && stage == 11) {
      atSave = names();
      TheVariableStore.SetInt(kStage, 30);
      step = kLoading;
    } else if (step == kLoading && stage == 11) {
      step = kLoaded;
    } else if (step == kLoaded && ++frames == 5) {
      afterLoad = names();
      step = kDone;
    }
  });
  kit::headless::SetFrameLimit(200);
  EXPECT_EQ(RunGame("", folder), 0);
  kit::headless::SetPresentHook(nullptr);
  ShutdownGame();
  ASSERT_EQ(step, kDone);
  EXPECT_EQ(atSave.byNumber, (std::vector<std::string>{"a", "", "", "b", "d", "e"}));
  EXPECT_EQ(atSave.byName, (std::vector<int32_t>{0, 3, -1, 4, 5}));
  EXPECT_EQ(afterLoad.byNumber, atSave.byNumber);
  EXPECT_EQ(afterLoad.byName, atSave.byName);
}

// ---- a save whose map the game's update removed ----

// A save made on map 1; then the game's data is updated, before the game starts again or while it
// runs: map 1 leaves the map list, or its file is deleted. The load of the save is refused with
// its report, and the running game plays on: its map, its variables and the save file stay as
// they were.
TEST_F(SaveReadingsGameTest, ASaveWhoseMapTheUpdateRemovedIsRefusedAndTheGamePlaysOn) {
  constexpr int32_t kCounter = 2000004;
  constexpr int kConfirmKey = 44;
  constexpr int kFramesAfterLoad = 300;
  // The game: maps 0 and 1, starting on startMap; stage 10 saves slot 1 (stage 11), stage 30
  // loads it; a parallel event counts the frames.
  auto write = [&](int32_t startMap, bool listsMap1) {
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    game.AddMap(20, 15);
    if (!listsMap1) {
      game.maps.pop_back();
      game.system.maps.pop_back();
    }
    game.system.startMap = startMap;
    EventScript count;
    testsupport::AddOne(count, kCounter);
    game.commonEvents = {
        testsupport::MakeCommonEventWhile("Save", EventScript().VariableOperation(kStage, 11, 0).Command(kSaveLoad, {0, 1}).Finish(),
                                          0x21, kStage, 10),
        testsupport::MakeCommonEventWhile("Load", EventScript().Command(kSaveLoad, {1, 1}).VariableOperation(kStage, 31, 0).Finish(),
                                          0x21, kStage, 30),
        testsupport::MakeCommonEvent("Count", count.Finish(), 0x23),
    };
    game.variableTypes.push_back(testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}));
    ASSERT_TRUE(game.Write(folder));
  };
  const std::string map1 = folder + "Data/" + testsupport::TinyGame::MapFileName(1);
  const std::string save = folder + "Save/SaveData01.sav";
  for (const auto [inPlay, listsMap1] : {std::pair{false, false}, std::pair{false, true}, std::pair{true, false},
                                         std::pair{true, true}}) {
    SCOPED_TRACE(std::string(listsMap1 ? "map 1's file deleted" : "map 1 out of the map list") +
                 (inPlay ? ", while the game runs" : ", before the game starts"));
    std::filesystem::remove_all(folder + "Data");
    std::filesystem::remove_all(folder + "Save");
    std::filesystem::remove(folder + "Game_ErrorLog.txt");
    // The play that saves, on map 1.
    ASSERT_NO_FATAL_FAILURE(write(1, true));
    bool saved = false;
    kit::headless::SetPresentHook([&](int presented) {
      if (TheMap.MapId < 0) return;
      if (TheVariableStore.GetInt(kStage) == 0) TheVariableStore.SetInt(kStage, 10);
      if (!saved && TheVariableStore.GetInt(kStage) == 11) {
        saved = true;
        kit::headless::SetFrameLimit(presented + 3);
      }
    });
    kit::headless::SetFrameLimit(200);
    EXPECT_EQ(RunGame("", folder), 0);
    kit::headless::SetPresentHook(nullptr);
    ShutdownGame();
    ASSERT_TRUE(saved);
    const std::string savedBytes = testsupport::ReadWholeFile(save);

    // The updated game, started afresh on map 0.
    AsAFreshProcess();
    auto update = [&] {
      write(0, listsMap1);
      if (listsMap1) std::filesystem::remove(map1);
    };
    if (inPlay) {
      ASSERT_NO_FATAL_FAILURE(write(0, true));
    } else {
      ASSERT_NO_FATAL_FAILURE(update());
    }
    int afterLoad = -1;
    int32_t counterAtLoad = 0;
    std::vector<std::string> faults;
    kit::headless::SetKey(kConfirmKey, true);
    kit::headless::SetPresentHook([&](int presented) {
      kit::headless::SetKey(kConfirmKey, true);
      if (TheMap.MapId < 0) return;
      const int32_t stage = TheVariableStore.GetInt(kStage);
      if (afterLoad < 0) {
        if (stage == 0) {
          if (inPlay) update();
          TheVariableStore.SetInt(kStage, 30);
        } else if (stage == 31) {
          afterLoad = 0;
          counterAtLoad = TheVariableStore.GetInt(kCounter);
          kit::headless::SetFrameLimit(presented + kFramesAfterLoad);
        }
        return;
      }
      ++afterLoad;
      if (faults.empty() && (TheMap.MapId != 0 || TheEngineState.EngineMode != 1 ||
                             TheVariableStore.GetInt(kCounter) <= counterAtLoad)) {
        faults.push_back("the running game changed " + std::to_string(afterLoad) + " frames after the load");
      }
    });
    kit::headless::SetFrameLimit(400);
    EXPECT_EQ(RunGame("", folder), 0);
    kit::headless::SetPresentHook(nullptr);
    kit::headless::SetKey(kConfirmKey, false);
    const int32_t stage = TheVariableStore.GetInt(kStage);
    ShutdownGame();
    const std::string log = testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt");
    EXPECT_EQ(stage, 31) << "the running game's stage, after the refused load's command";
    EXPECT_GE(afterLoad, kFramesAfterLoad - 1) << log;
    EXPECT_EQ(faults, std::vector<std::string>()) << log;
    EXPECT_NE(log, "") << "the refusal is reported";
    EXPECT_EQ(testsupport::ReadWholeFile(save), savedBytes) << "the save stays as it was";
    AsAFreshProcess();
  }
}

}  // namespace

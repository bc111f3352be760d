// The self variables of ".common" files across a save and a load, through the real game: two
// files called in one order write their own values; after the load, in play or in a fresh
// process, called in the other order, each reads back its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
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

}  // namespace

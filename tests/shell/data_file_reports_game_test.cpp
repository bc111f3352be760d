// Through the real game: a tileset file the game cannot read is reported once, a damaged System
// DB is reported once at the start and once at each load, and a call by an empty name runs
// nothing, whatever ".common" file was read.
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
#include "platform/os.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/audio_writer.h"
#include "tests/support/byte_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

using command_code::kSaveLoad;
using testsupport::Assign;
using testsupport::EventScript;

constexpr int32_t kStage = 2000000;
constexpr int32_t kNamedRuns = 2000001;
constexpr int32_t kUnnamedRuns = 2000002;

class DataFileReportsGameTest : public shelltest::GameRunTest {
 protected:
  // Runs the game; the hook sees each present of the running map, counted, and ends the game by
  // returning false.
  void Run(const std::function<bool(int presented)>& hook, int frameLimit = 200) {
    int presented = 0;
    kit::headless::SetPresentHook([&](int) {
      if (TheEngineState.EngineMode != 1 || TheMap.MapId < 0) return;
      if (!hook(++presented)) TheEngineState.EngineMode = -1;
    });
    kit::headless::SetFrameLimit(frameLimit);
    EXPECT_EQ(RunGame("", folder), 0);
    kit::headless::SetPresentHook(nullptr);
  }

  // The message boxes shown so far whose text holds the part.
  static int BoxesWith(const std::string& part) {
    int count = 0;
    for (const kit::os::RecordedMessageBox& box : kit::os::RecordedMessageBoxes())
      count += box.text.find(part) != std::string::npos ? 1 : 0;
    return count;
  }
};

// A missing "TileSetData.dat", and one of the version after the newest this runtime reads: each
// reported by one box, as a broken one is; the game goes on. A good file: no box.
TEST_F(DataFileReportsGameTest, ATilesetFileMissingOrOfANewerVersionIsReportedOnce) {
  enum class Fault { kNone, kMissing, kNewerVersion };
  for (Fault fault : {Fault::kNone, Fault::kMissing, Fault::kNewerVersion}) {
    SCOPED_TRACE(static_cast<int>(fault));
    AsAFreshProcess();
    RestoreCommandTable();
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    ASSERT_TRUE(game.Write(folder));
    const std::string path = folder + "Data/BasicData/TileSetData.dat";
    if (fault == Fault::kMissing) ASSERT_TRUE(std::filesystem::remove(path));
    if (fault == Fault::kNewerVersion) {
      std::vector<uint8_t> bytes = testsupport::ReadFixtureFile(path);
      ASSERT_GT(bytes.size(), 10u);
      ASSERT_EQ(bytes[10], 0xD2) << "the version byte after the plain header";
      bytes[10] = 0xD3;
      testsupport::WriteBytesFile(path, bytes);
    }
    kit::os::ClearRecordedMessageBoxes();
    int frames = 0;
    Run([&](int presented) {
      frames = presented;
      return presented < 10;
    });
    ShutdownGame();
    EXPECT_EQ(frames, 10) << "the game goes on";
    EXPECT_EQ(kit::os::RecordedMessageBoxes().size(), fault == Fault::kNone ? 0u : 1u);
  }
}

// The System DB's closing byte damaged: its box at the start, then one at each of two loads.
TEST_F(DataFileReportsGameTest, ADamagedSystemDbShowsOneBoxAtTheStartAndOneAtEachLoad) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.variableTypes.push_back(
      testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}));
  game.commonEvents = {
      testsupport::MakeCommonEventWhile(
          "Save",
          EventScript().Wait(5).VariableOperation(kStage, 1, 0).Command(kSaveLoad, {0, 1}).Finish(),
          0x21, kStage, 0),
      testsupport::MakeCommonEventWhile("Load", EventScript().Command(kSaveLoad, {1, 1}).Finish(),
                                        0x21, kStage, 2),
  };
  ASSERT_TRUE(game.Write(folder));
  const std::string path = folder + "Data/BasicData/SysDataBase.dat";
  std::vector<uint8_t> bytes = testsupport::ReadFixtureFile(path);
  ASSERT_FALSE(bytes.empty());
  bytes.back() = 0x00;
  testsupport::WriteBytesFile(path, bytes);

  kit::os::ClearRecordedMessageBoxes();
  std::vector<int> boxesAtEachLoad;
  int atStart = -1;
  Run([&](int presented) {
    if (presented == 1) atStart = BoxesWith("SysDataBase");
    if (TheVariableStore.GetInt(kStage) == 1) {
      // Saved, or loaded: the next load is asked for.
      if (presented > 1 && atStart >= 0) boxesAtEachLoad.push_back(BoxesWith("SysDataBase"));
      if (boxesAtEachLoad.size() == 3) return false;
      TheVariableStore.SetInt(kStage, 2);
    }
    return presented < 150;
  });
  ShutdownGame();
  EXPECT_EQ(atStart, 1);
  // After the save (no load yet), after the first load and after the second.
  EXPECT_EQ(boxesAtEachLoad, (std::vector<int>{1, 2, 3}));
}

// A call by a name held in an empty string variable, before and after a ".common" file whose
// second record is unnamed was read (the game's own file has an unnamed common event too): it runs
// nothing. The file's first record runs once, by the file's call.
TEST_F(DataFileReportsGameTest, ACallByAnEmptyNameRunsNothing) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  EventScript start;
  start.Wait(2)
      .CallByName("\\s[0]", {}, true)
      .CallByName("Extra.common")
      .CallByName("\\s[0]", {}, true)
      .VariableOperation(kStage, 1, 0);
  game.commonEvents = {
      testsupport::MakeCommonEventWhile("Start", start.Finish(), 0x21, kStage, 0),
      testsupport::MakeCommonEvent(
          "", EventScript().VariableOperation(kUnnamedRuns, 1, 0, Assign::Add).Finish(), 0),
  };
  ASSERT_TRUE(game.Write(folder));
  ASSERT_TRUE(testsupport::WriteBytes(
      folder + "Extra.common",
      testsupport::WriteCommonFile(
          {testsupport::MakeCommonEvent(
               "Entry", EventScript().VariableOperation(kNamedRuns, 1, 0, Assign::Add).Finish(), 0),
           testsupport::MakeCommonEvent(
               "", EventScript().VariableOperation(kUnnamedRuns, 10, 0, Assign::Add).Finish(),
               0)})));
  int32_t named = -1, unnamed = -1;
  Run([&](int presented) {
    if (TheVariableStore.GetInt(kStage) != 1) return presented < 100;
    named = TheVariableStore.GetInt(kNamedRuns);
    unnamed = TheVariableStore.GetInt(kUnnamedRuns);
    return false;
  });
  const std::string log = testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt");
  ShutdownGame();
  EXPECT_EQ(named, 1);
  EXPECT_EQ(unnamed, 0);
  EXPECT_TRUE(log.empty()) << log;
}

}  // namespace

// Saving and loading in the running game: an event saves to slot 1, the hero walks on, the test
// changes variables and an event's position, another event loads slot 1, and the game goes on
// from the saved state after re-initialising.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "interpreter/command_table.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/game_player.h"
#include "map/save_file.h"
#include "platform/headless/headless.h"
#include "platform/os.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/map_writer.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;

constexpr int32_t V0 = 2000000;  // set before the save, changed by the test
constexpr int32_t V1 = 2000001;  // written by the command after the load, which must not run
constexpr int32_t V2 = 2000002;  // the stage: 0 save, 1 saved, 3 load
constexpr int32_t V4 = 2000004;  // counted up by a parallel event every frame
// The sample's variable that its opening sets to 1.
constexpr int32_t kSampleOpeningDone = 2000002;
constexpr int32_t kSaveLoad = 220;
constexpr int kRightKey = 205;
// The present of the running map after which the test changes the game and asks for the load.
constexpr std::size_t kChangeAt = 60;
constexpr int kFrames = 300;

// What the game showed after one present.
struct Seen {
  int32_t v0, v4, heroX, eventX, reinitPending;
};

class SaveLoadGameTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    RestoreCommandTable();
  }
};

TEST_F(SaveLoadGameTest, ALoadBringsTheSavedGameBackAndTheNextFrameReinitialises) {
  testsupport::TinyGame game;
  game.system.startX = 2;
  game.system.startY = 3;
  game.AddMap(20, 15).Events.push_back(testsupport::MakeMapEvent(
      0, "Rock", 12, 8, {testsupport::MakeEventPage(EventScript().Finish())}));
  CommonEvent save = testsupport::MakeCommonEvent(
      "Save",
      EventScript().VariableOperation(V2, 1, 0).VariableOperation(V0, 11, 0)
          .Command(kSaveLoad, {0, 1}).Finish(),
      0x21);
  save.ConditionVariable = V2;
  save.ConditionValue = 0;
  // The command after the load and the counter run as compiled operations on store cells.
  EventScript loadScript;
  testsupport::Set(loadScript.Command(kSaveLoad, {1, 1}), V1, 5);
  CommonEvent load = testsupport::MakeCommonEvent("Load", loadScript.Finish(), 0x21);
  load.ConditionVariable = V2;
  load.ConditionValue = 3;
  EventScript countScript;
  testsupport::AddOne(countScript, V4);
  CommonEvent count = testsupport::MakeCommonEvent("Count", countScript.Finish(), 0x23);
  game.commonEvents = {save, load, count};
  // A game whose save holds no Variable DB cannot be loaded.
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}));
  ASSERT_TRUE(game.Write(folder));

  std::vector<Seen> seen;
  std::size_t changed = 0;
  kit::headless::SetPresentHook([&](int) {
    if (TheMap.Events.empty()) return;
    Game_Event& rock = TheMap.Events[0];
    seen.push_back({TheVariableStore.GetInt(V0), TheVariableStore.GetInt(V4), TheHero.X, rock.X,
                    TheEngineState.ReinitPending});
    // The hero walks right for a while after the save.
    if (seen.size() == 10) kit::headless::SetKey(kRightKey, true);
    if (seen.size() == 30) kit::headless::SetKey(kRightKey, false);
    if (seen.size() == kChangeAt) {
      changed = seen.size();
      TheVariableStore.SetInt(V0, 99);
      rock.X += 4;
      TheVariableStore.SetInt(V2, 3);
    }
  });
  kit::headless::SetFrameLimit(kFrames);
  EXPECT_EQ(RunGame("", folder), 0);
  ASSERT_EQ(changed, kChangeAt);
  EXPECT_TRUE(kit::os::PathExists(folder + "Save/SaveData01.sav"));

  const Seen& atSave = seen[5];
  const Seen& beforeLoad = seen[changed - 1];
  EXPECT_EQ(atSave.v0, 11);
  EXPECT_GT(beforeLoad.heroX, atSave.heroX) << "the hero walked on after the save";
  EXPECT_EQ(TheVariableStore.GetInt(V0), 11);
  EXPECT_EQ(TheVariableStore.GetInt(V1), 0);
  EXPECT_EQ(TheVariableStore.GetInt(V2), 1);
  EXPECT_EQ(TheHero.X, atSave.heroX);
  EXPECT_EQ(TheMap.Events.at(0).X, atSave.eventX);
  EXPECT_EQ(TheMap.MapId, 0);

  // The load's frame ends before it is drawn; the next one re-initialises before anything runs,
  // and the parallel counter runs again in the loaded store, on from the saved count.
  std::size_t loaded = changed;
  while (loaded < seen.size() && seen[loaded].v0 != 11) ++loaded;
  ASSERT_LT(loaded + 1, seen.size());
  EXPECT_EQ(seen[loaded].reinitPending, 0);
  EXPECT_LT(seen[loaded].v4, beforeLoad.v4);
  EXPECT_LE(seen[loaded].v4, atSave.v4 + 2);
  for (std::size_t i = loaded + 1; i < seen.size(); ++i) {
    EXPECT_GT(seen[i].v4, seen[i - 1].v4) << "present " << i;
  }
  ShutdownGame();
}

// The built program run as a player starts it: the sample's courier saves to slot 1 a few
// seconds into the game, and the file it leaves loads into the game.
TEST_F(SaveLoadGameTest, TheSampleGameLeavesASaveThatLoads) {
  std::filesystem::path sample = std::filesystem::path(KUVO_BINARY_DIR) / "sample";
  if (!std::filesystem::exists(sample / "Game") || !std::filesystem::exists(sample / "Data"))
    GTEST_SKIP() << "the sample game is not built";
  std::filesystem::copy(sample, folder, std::filesystem::copy_options::recursive);
  for (const char* name : {"Game.ini", "Game_ErrorLog.txt", "Log.txt", "Save"})
    std::filesystem::remove_all(std::filesystem::path(folder) / name);
  std::string command = "cd '" + folder + "' && KUVO_HEADLESS=1 KUVO_HEADLESS_FRAMES=900 ./Game";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_TRUE(kit::os::PathExists(folder + "Save/SaveData01.sav"));
  EXPECT_FALSE(kit::os::PathExists(folder + "Game_ErrorLog.txt"));

  kit::headless::SetFrameLimit(3);
  ASSERT_EQ(RunGame("", folder), 0);
  ASSERT_TRUE(LoadSaveFile(1, true, false, "Save/SaveData"));
  EXPECT_EQ(TheMap.MapId, 0);
  EXPECT_EQ(TheVariableStore.GetInt(kSampleOpeningDone), 1) << "saved after the opening";
  EXPECT_EQ(TheMap.Events.size(), 11u);
  EXPECT_EQ(TheEngineState.ReinitPending, 1);
  ShutdownGame();
}

}  // namespace

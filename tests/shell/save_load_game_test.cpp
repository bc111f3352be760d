// Saving and loading in the running game: an event saves to slot 1, the hero walks on, the test
// changes variables and an event's position, another event loads slot 1, and the game goes on
// from the saved state after re-initialising; a map event's loop goes on from a load made in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/command_table.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/game_player.h"
#include "map/game_state_snapshot.h"
#include "map/save_file.h"
#include "map/save_file_cache.h"
#include "platform/headless/headless.h"
#include "platform/os.h"
#include "platform/sound.h"
#include "platform/surface.h"
#include "shell/main/start_up.h"
#include "sound/sound_manager.h"
#include "state/engine_state.h"
#include "state/input_recorder.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/audio_writer.h"
#include "tests/support/child_process.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/map_writer.h"
#include "tests/support/save_writer.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;

constexpr int32_t V0 = 2000000;  // set before the save, changed by the test
constexpr int32_t V1 = 2000001;  // written by the command after the load, which must not run
constexpr int32_t V2 = 2000002;  // the stage: 0 save, 1 saved, 3 load
constexpr int32_t V4 = 2000004;  // counted up by a parallel event every frame
// The sample's variable that its opening sets to 1.
constexpr int32_t kSampleOpeningDone = 2000002;
using command_code::kSaveLoad;
constexpr int kRightKey = 205;
// The present of the running map after which the test changes the game and asks for the load.
constexpr std::size_t kChangeAt = 60;
constexpr int kFrames = 300;

// What the game showed after one present.
struct Seen {
  int32_t v0, v4, heroX, eventX, reinitPending;
};

// A common event that runs by itself while the stage variable V2 holds value.
CommonEvent AtStage(const std::string& name, std::vector<EventCommand> commands, int32_t value) {
  CommonEvent event = testsupport::MakeCommonEvent(name, std::move(commands), 0x21);
  event.ConditionVariable = V2;
  event.ConditionValue = value;
  return event;
}

// Stage 0 runs the commands given, then saves to slot 1 (stage 1 after it); stage 3 loads slot 1.
std::vector<CommonEvent> SaveAndLoadEvents(EventScript beforeSave = EventScript()) {
  beforeSave.VariableOperation(V2, 1, 0).Command(kSaveLoad, {0, 1});
  return {AtStage("Save", beforeSave.Finish(), 0),
          AtStage("Load", EventScript().Command(kSaveLoad, {1, 1}).Finish(), 3)};
}

// The hero's sheet: eight directions of three patterns (6 x 4 flat frames of 32 pixels).
void WriteHeroSheet(testsupport::TinyGame& game, const std::string& folder) {
  game.gameDat.texts[7] = "CharaChip/Hero.png";
  // A game whose save holds no Variable DB cannot be loaded.
  game.variableTypes.push_back(
      testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}));
  std::filesystem::create_directories(folder + "Data/CharaChip");
  ASSERT_TRUE(testsupport::WritePng(folder + "Data/CharaChip/Hero.png",
                                    testsupport::FrameSheet(32, 32, 6, 4)));
}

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

// A map event saves in the middle of its loop and goes on; a load from the same loop, once the
// test asks for it in V2, brings the interpreter back to the saved pass, from which the loop runs
// on to its end and then the line after it.
TEST_F(SaveLoadGameTest, ALoadInTheMiddleOfAMapEventsLoopGoesOnFromTheSavedPass) {
  constexpr int32_t kPasses = 2000010;
  constexpr int32_t kAfterLoop = 2000011;
  constexpr uint8_t kMapAutorun = 1;
  EventScript looping;
  looping.Loop();
  looping.VariableOperation(kPasses, 1, 0, testsupport::Assign::Add);
  looping.Wait(1);
  looping.VariableCondition({{kPasses, 2, testsupport::Compare::Equal}}).Case(1);
  looping.Command(kSaveLoad, {0, 1});
  looping.EndBranch();
  looping.VariableCondition({{V2, 3, testsupport::Compare::Equal}}).Case(1);
  looping.Command(kSaveLoad, {1, 1});
  looping.EndBranch();
  looping.VariableCondition({{kPasses, 5, testsupport::Compare::GreaterOrEqual}})
      .Case(1)
      .BreakLoop()
      .EndBranch();
  looping.EndLoop();
  testsupport::Set(looping, kAfterLoop, 1);
  looping.EraseEvent(-1);
  testsupport::TinyGame game;
  game.AddMap(20, 15).Events.push_back(testsupport::MakeMapEvent(
      1, "Looping", 2, 2, {testsupport::MakeEventPage(looping.Finish(), kMapAutorun)}));
  // A game whose save holds no Variable DB cannot be loaded.
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}));
  ASSERT_TRUE(game.Write(folder));

  // The passes as the frames show them; the load is asked for once the fourth has begun (the
  // saved V2 is 0, so the loaded game does not load again). The first frame drawn after the load
  // has run the saved pass on into the next one: 2 is not shown again, 3 is.
  std::vector<int32_t> passes;
  bool asked = false;
  kit::headless::SetPresentHook([&](int) {
    const int32_t pass = TheVariableStore.GetInt(kPasses);
    if (passes.empty() || passes.back() != pass) passes.push_back(pass);
    if (pass == 4 && !asked) {
      asked = true;
      TheVariableStore.SetInt(V2, 3);
    }
  });
  kit::headless::SetFrameLimit(120);
  EXPECT_EQ(RunGame("", folder), 0);
  EXPECT_EQ(passes, (std::vector<int32_t>{0, 1, 2, 3, 4, 3, 4, 5}))
      << testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt");
  EXPECT_EQ(TheVariableStore.GetInt(kAfterLoop), 1);
  EXPECT_EQ(TheVariableStore.GetInt(V2), 0);
  ShutdownGame();
}

// The hero as the player sees it, before a save and after its load: an eight-direction sheet of
// flat frames (6 across, 4 down) stands still at its start, the presented frame after the save
// and the one after the load show the same pixels. A sheet cut into fewer frames across shows
// two frames side by side in the hero's place.
TEST_F(SaveLoadGameTest, TheHeroIsDrawnAfterALoadAsBeforeTheSave) {
  constexpr int32_t kStage = V2;  // 0 save, 1 saved (and loaded), 3 load
  constexpr int kChip = 32;
  constexpr int kSettle = 8;
  constexpr int kLoadSettle = 60;
  testsupport::TinyGame game;
  game.system.startX = 4;
  game.system.startY = 5;
  game.AddMap(20, 15);
  game.commonEvents = SaveAndLoadEvents();
  ASSERT_NO_FATAL_FAILURE(WriteHeroSheet(game, folder));
  ASSERT_TRUE(game.Write(folder));

  kit::Surface saved, restored;
  int afterSave = 0, afterLoad = 0, frameWidthSaved = 0, frameWidthRestored = 0;
  kit::headless::SetPresentHook([&](int) {
    // Until the map is loaded the store of an earlier run may still answer.
    const int32_t stage = TheMap.MapId < 0 ? -1 : TheVariableStore.GetInt(kStage);
    if (stage == 1 && saved.width == 0 && ++afterSave == kSettle) {
      saved = kit::headless::PresentedFrame();
      frameWidthSaved = TheHero.FrameWidth;
      TheVariableStore.SetInt(kStage, 3);
    } else if (stage == 1 && saved.width != 0 && ++afterLoad == kLoadSettle) {
      restored = kit::headless::PresentedFrame();
      frameWidthRestored = TheHero.FrameWidth;
    }
  });
  kit::headless::SetFrameLimit(kSettle + kLoadSettle + 60);
  EXPECT_EQ(RunGame("", folder), 0);
  ShutdownGame();
  kit::headless::SetPresentHook(nullptr);

  ASSERT_EQ(saved.width, 640);
  ASSERT_EQ(restored.width, 640) << "no load";
  EXPECT_EQ(frameWidthSaved, kChip);
  EXPECT_EQ(frameWidthRestored, kChip);
  auto at = [](const kit::Surface& s, int x, int y) { return s.Row(y)[x] | 0xFF000000u; };
  // Standing, facing down, pattern 1: the second frame of the first row, around the hero's cell.
  const int heroX = 4 * kChip + kChip / 2, heroY = 5 * kChip + kChip / 2;
  EXPECT_EQ(at(saved, heroX, heroY), testsupport::FrameColour(1));
  int differing = 0, firstX = 0, firstY = 0;
  for (int y = heroY - 2 * kChip; y < heroY + 2 * kChip; ++y) {
    for (int x = heroX - 2 * kChip; x < heroX + 2 * kChip; ++x) {
      if (at(saved, x, y) == at(restored, x, y)) continue;
      if (differing++ == 0) firstX = x, firstY = y;
    }
  }
  EXPECT_EQ(differing, 0) << "first at (" << firstX << ", " << firstY << ")";
}

// A save holding three followers, loaded into the running game: the game goes on drawing and
// walking the party it loaded, and saving again writes the three.
TEST_F(SaveLoadGameTest, ALoadedPartyOfThreeFollowersPlaysOnAndIsSavedAgain) {
  constexpr int32_t kStage = V2;  // 0 save, 1 saved (and loaded), 3 load, 4 save to slot 2
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.commonEvents = SaveAndLoadEvents();
  game.commonEvents.push_back(AtStage(
      "Again", EventScript().VariableOperation(kStage, 5, 0).Command(kSaveLoad, {0, 2}).Finish(),
      4));
  ASSERT_NO_FATAL_FAILURE(WriteHeroSheet(game, folder));
  ASSERT_TRUE(game.Write(folder));

  bool rewritten = false;
  int afterLoad = 0;
  std::size_t loadedFollowers = 0;
  kit::headless::SetPresentHook([&](int) {
    const int32_t stage = TheMap.MapId < 0 ? -1 : TheVariableStore.GetInt(kStage);
    if (stage == 1 && !rewritten) {
      // The saved file rewritten with a party of three.
      GameStateSnapshot snapshot = GameStateSnapshot::OfLiveGame();
      snapshot.Hero.Followers.resize(3);
      rewritten = !testsupport::WriteSave(snapshot, ExeFolder + "Save/SaveData01.sav").empty();
      TheVariableStore.SetInt(kStage, 3);
    } else if (stage == 1 && rewritten && ++afterLoad == 30) {
      loadedFollowers = TheHero.Followers.size();
      TheVariableStore.SetInt(kStage, 4);
    }
  });
  kit::headless::SetFrameLimit(150);
  EXPECT_EQ(RunGame("", folder), 0);
  kit::headless::SetPresentHook(nullptr);
  ASSERT_TRUE(rewritten);
  EXPECT_EQ(loadedFollowers, 3u);
  EXPECT_EQ(TheVariableStore.GetInt(kStage), 5) << "saved again";
  ASSERT_TRUE(LoadSaveFile(2, false, false, "Save/SaveData"));
  EXPECT_EQ(SaveCache.Snapshots.at(ExeFolder + "Save/SaveData02.sav").Hero.Followers.size(), 3u);
  ShutdownGame();
}

// A save written while the game leaves the map's layers out: reading a variable out of a copy of
// it (into the cache) leaves the running game's layers alone; loading it into the game asks the
// next re-initialisation to read the layers from the map file, which it does once.
TEST_F(SaveLoadGameTest, LayersLeftOutOfASaveAreReloadedOnceAfterItsLoadOnly) {
  constexpr int32_t kStage = V2;  // 0 save, 1 saved (and loaded), 2 read slot 2, 3 load, 6 read
  constexpr int32_t kLayersNotSaved = 9000127;
  constexpr int32_t kReadVariable = command_code::kLoadVariable;
  testsupport::TinyGame game;
  game.AddMap(20, 15).Layers[0][5][5] = 7;
  game.commonEvents = SaveAndLoadEvents(EventScript().VariableOperation(kLayersNotSaved, 1, 0));
  game.commonEvents.push_back(AtStage(
      "Read",
      EventScript().Command(kReadVariable, {V1, 2, V2}).VariableOperation(kStage, 6, 0).Finish(),
      2));
  game.variableTypes.push_back(
      testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}));
  ASSERT_TRUE(game.Write(folder));

  enum Step { kSaving, kReading, kLoading, kLoaded, kDone };
  Step step = kSaving;
  int afterLoad = 0;
  std::vector<int> pendingAt;  // the flag after the save, after the read, after the load settled
  int32_t tileAfterLoad = -1, readValue = -1;
  kit::headless::SetPresentHook([&](int) {
    const int32_t stage = TheMap.MapId < 0 ? -1 : TheVariableStore.GetInt(kStage);
    if (step == kSaving && stage == 1) {
      pendingAt.push_back(TheEngineState.MapLayersReloadPending);
      std::filesystem::copy_file(folder + "Save/SaveData01.sav", folder + "Save/SaveData02.sav");
      TheVariableStore.SetInt(kStage, 2);
      step = kReading;
    } else if (step == kReading && stage == 6) {
      pendingAt.push_back(TheEngineState.MapLayersReloadPending);
      readValue = TheVariableStore.GetInt(V1);
      TheVariableStore.SetInt(kStage, 3);
      step = kLoading;
    } else if (step == kLoading && stage == 1) {
      step = kLoaded;
    } else if (step == kLoaded && ++afterLoad == 10) {
      pendingAt.push_back(TheEngineState.MapLayersReloadPending);
      tileAfterLoad = TheMap.MapData.Layers[0][5][5];
      step = kDone;
    }
  });
  kit::headless::SetFrameLimit(120);
  EXPECT_EQ(RunGame("", folder), 0);
  kit::headless::SetPresentHook(nullptr);
  ShutdownGame();
  ASSERT_EQ(step, kDone);
  EXPECT_EQ(readValue, 1) << "the stage as saved";
  EXPECT_EQ(pendingAt, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(tileAfterLoad, 7) << "the layers read again from the map file";
}

// A replay started from a save the engine wrote (its log holds only the seed marker) ends at its
// first frame: the end is reported once, the player's confirm ends the report's wait, and the
// game goes on in live play.
TEST_F(SaveLoadGameTest, AReplayOfTheEnginesOwnSaveEndsWithOneReport) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.commonEvents = {testsupport::MakeCommonEvent(
      "Replay",
      EventScript().Wait(20).Command(kSaveLoad, {0, 1}).Command(kSaveLoad, {2, 1}).Finish(),
      0x21)};
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}));
  ASSERT_TRUE(game.Write(folder));

  bool replayed = false;
  bool ended = false;
  constexpr int kConfirmKey = 44;
  kit::headless::SetKey(kConfirmKey, true);
  kit::headless::SetPresentHook([&](int presented) {
    kit::headless::SetKey(kConfirmKey, true);
    if (ReplayMode) replayed = true;
    if (replayed && !ReplayMode && !ended) {
      ended = true;
      kit::headless::SetFrameLimit(presented + 5);
    }
  });
  kit::headless::SetFrameLimit(200);
  EXPECT_EQ(RunGame("", folder), 0);
  EXPECT_TRUE(ended);
  const std::string log = testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt");
  const std::size_t ends = testsupport::CountOccurrences(log, "Replay Completed");
  EXPECT_EQ(ends, 1u) << log.substr(0, 2000);
  ShutdownGame();
}

// A BGM played by file name is registered again at a re-initialisation (after a load or a data
// update); the same file given again afterwards is the music already playing, not a load error.
TEST_F(SaveLoadGameTest, AByNameBgmPlaysOnAfterAReinitialisation) {
  using command_code::kSound;
  const int32_t playByName = testsupport::SoundWord(0, 0, 0, 2);
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  // Plays the file by name, then sets the stage.
  auto playsTheFile = [&](const char* name, int32_t stage, int32_t next) {
    return testsupport::MakeQueuedCommonEvent(
        name,
        EventScript().Command(kSound, {playByName, 0, 0, 0, 0, 0, 0}, {"BGM/a.wav"})
            .VariableOperation(V2, next, 0).Finish(),
        V2, stage);
  };
  game.commonEvents = {playsTheFile("First", 0, 1), playsTheFile("Again", 2, 3)};
  ASSERT_TRUE(game.Write(folder));
  ASSERT_TRUE(testsupport::WriteBytes(folder + "Data/BGM/a.wav",
                                      testsupport::WriteWav(testsupport::ConstantSignal(0.25f, 48000))));

  int handleBefore = 0;
  int playingAfter = -1;
  int reinitAt = 0;
  kit::headless::SetPresentHook([&](int presented) {
    // The store of an earlier run may still be there while this one loads: the music tells.
    if (reinitAt == 0 && TheVariableStore.GetInt(V2) == 1 && TheSoundManager.BgmHandle != 0) {
      reinitAt = presented;
      handleBefore = TheSoundManager.BgmHandle;
      TheEngineState.ReinitPending = 1;
      TheVariableStore.SetInt(V2, 2);
    }
    if (reinitAt != 0 && presented == reinitAt + 20) {
      playingAfter = kit::IsSoundPlaying(TheSoundManager.BgmHandle);
    }
  });
  kit::headless::SetFrameLimit(120);
  EXPECT_EQ(RunGame("", folder), 0);
  EXPECT_NE(handleBefore, 0);
  EXPECT_EQ(TheVariableStore.GetInt(V2), 3);
  EXPECT_EQ(playingAfter, 1);
  EXPECT_EQ(TheSoundManager.BgmHandle, handleBefore) << "the same file keeps its one sound";
  EXPECT_FALSE(kit::os::PathExists(folder + "Game_ErrorLog.txt"));
  ShutdownGame();
}

// A data update (the test-play reset key) reads the common events again: one that the update
// added has self variables of its own at once.
TEST_F(SaveLoadGameTest, ACommonEventAddedByADataUpdateHasItsSelfVariables) {
  constexpr int32_t kOwnSelf = 1600000;
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  CommonEvent idle = testsupport::MakeCommonEvent("Idle", EventScript().Finish(), 0);
  game.commonEvents = {idle};
  ASSERT_TRUE(game.Write(folder));
  EventScript added;
  added.VariableOperation(kOwnSelf, 5, 0).VariableOperation(V1, kOwnSelf, 0, testsupport::Assign::Set,
                                                            testsupport::Calc::Add, false);
  CommonEvent addedEvent = testsupport::MakeQueuedCommonEvent("Added", added.Finish(), V2, 0);
  const std::vector<uint8_t> updated = testsupport::WriteCommonEventDat({idle, addedEvent});

  kit::headless::SetPresentHook([&](int presented) {
    if (presented == 40) {
      ASSERT_TRUE(testsupport::WriteBytesToFile(folder + "Data/BasicData/CommonEvent.dat", updated));
      TheEngineState.ReinitPending = 1;
    }
  });
  kit::headless::SetFrameLimit(60);
  EXPECT_EQ(RunGame("", folder), 0);
  EXPECT_EQ(TheVariableStore.GetInt(V1), 5);
  EXPECT_EQ(TheVariableStore.GetInt(15000100), 5);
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
  testsupport::ChildOptions options;
  options.folder = folder;
  options.set = {{"KUVO_HEADLESS", "1"}, {"KUVO_HEADLESS_FRAMES", "900"}};
  const testsupport::ChildRun run = testsupport::RunChild({"./Game"}, options);
  ASSERT_TRUE(run.Succeeded()) << run.Describe();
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

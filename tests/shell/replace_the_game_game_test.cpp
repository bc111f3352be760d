// Replacing the running game through the real game: a load, a return to the title, the reset
// key, the test-play data update and the program's restart each leave every holder of game
// state as a fresh reading of the new game gives it (the variable store, the Variable DB and its
// name index, the common-event table with its name index and ".common" slots, the rings of
// by-name sound slots, the playing sound effects and the kit's sounds, the interpreters' text
// entries, the save cache, a running download, the screen mask, and every holder registered for
// the play); and the faults each of them once left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "data/basic_data.h"
#include "data/common_event.h"
#include "data/database.h"
#include "interpreter/variable_store.h"
#include "map/save_file_cache.h"
#include "screen/screen_mask.h"
#include "shell/download_job.h"
#include "platform/headless/headless.h"
#include "platform/mask.h"
#include "platform/sound.h"
#include "platform/text_input.h"
#include "shell/main/start_up.h"
#include "sound/sound_manager.h"
#include "state/engine_state.h"
#include "state/interpreter_globals.h"
#include "state/play_holders.h"
#include "state/system_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/audio_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::DbFlags;
using testsupport::DbNames;
using testsupport::EventScript;

constexpr int32_t V0 = 2000000;  // 11 in the save, 99 in play after it
constexpr int32_t V2 = 2000002;  // the stage (see StagedGame)
constexpr int32_t V5 = 2000005;  // counted up by the ".common" file's event
constexpr int32_t V8 = 2000008;  // 1 opens the text entry
constexpr int32_t S1 = 3000001;  // a name read after the load
constexpr int32_t S3 = 3000003;  // the text entry's target
constexpr int32_t S4 = 3000004;  // the download's text
using command_code::kSound;
using command_code::kSaveLoad;
constexpr int32_t kVariableDb = 0;
constexpr int32_t kWrite = 0, kRead = 1, kInsert = 0;
constexpr int32_t kNameField = -3;
constexpr int kF11ScanCode = 87;
constexpr int kF12ScanCode = 88;
constexpr char kCommonFile[] = "Extra.common";
const int32_t kBgmByName = testsupport::SoundWord(0, 0, 0, 2);
const int32_t kSeByName = testsupport::SoundWord(0, 2, 0, 2);
const int32_t kBgsByName = testsupport::SoundWord(0, 1, 0, 2);
constexpr int32_t kCopyChannel = 3;

// Stages of V2: the test sets 10, the game saves (1); the test sets 3, the game loads slot 1
// (back at 1); the test sets 5, the game runs what follows the load (6); 2 makes noise (8); 7
// returns to the title; 9 restarts the program.
constexpr int32_t kSaveStage = 10, kSaved = 1, kLoadStage = 3, kAfterStage = 5, kAfterDone = 6;
constexpr int32_t kNoiseStage = 2, kNoiseDone = 8, kTitleStage = 7, kProgramRestartStage = 9;

CommonEvent AtStage(const std::string& name, EventScript script, int32_t stage) {
  return testsupport::MakeQueuedCommonEvent(name, script.Finish(), V2, stage);
}

EventScript PlayBgmByName(const std::string& file) {
  EventScript script;
  script.Command(kSound, {kBgmByName, 0, 0, 0, 0, 0, 0}, {file});
  return script;
}

// A game whose common events save (with what runs before), load, run what follows the load,
// make noise (a sound effect copy on channel 3, and what the noise adds), return to the title,
// restart the program and open a text entry in a parallel common event; with a ".common" file
// beside it, three sound files and a Variable DB type named by its first text cell.
struct StagedGame {
  EventScript BeforeSave;
  EventScript BeforeLoad;
  EventScript AfterLoad;
  EventScript Noise;
  int16_t DataVersion = 0;  // 0: the writer's own

  void Write(const std::string& folder) {
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    if (DataVersion != 0) game.gameDat.settings16[BasicData::kSetting16DataVersion] = DataVersion;
    game.gameDat.settingsBytes[BasicData::kByteResetKey] = 1;  // the reset key
    game.variableTypes.push_back(testsupport::DbTypeBuilder("People")
                                     .Text("Name")
                                     .Number("Score")
                                     .NameMode(1)
                                     .Row("Alice", {std::string("Alice"), int32_t{0}})
                                     .Row("Bob", {std::string("Bob"), int32_t{0}}));
    BeforeSave.VariableOperation(V0, 11, 0).VariableOperation(V2, kSaved, 0).Command(kSaveLoad, {0, 1});
    BeforeLoad.Command(kSaveLoad, {1, 1});
    AfterLoad.VariableOperation(V2, kAfterDone, 0);
    EventScript noise = Noise;
    noise.Command(kSound, {kSeByName, 0, 0, 0, 0, 0, kCopyChannel}, {"SE/long.wav"})
        .VariableOperation(V2, kNoiseDone, 0);
    EventScript restart;
    restart.Command(command_code::kRestartProgram);
    EventScript title;
    title.ReturnToTitle();
    EventScript ask;
    ask.StringOperation(S3, testsupport::StringSource::Literal, testsupport::StringOp::Assign, 0, "Al")
        .StringOperation(S3, testsupport::StringSource::Keyboard, testsupport::StringOp::Assign, 16, "", "",
                         testsupport::string_flag::kStartWithDestination)
        .VariableOperation(V8, 0, 0);
    game.commonEvents = {AtStage("Save", BeforeSave, kSaveStage), AtStage("Load", BeforeLoad, kLoadStage),
                         AtStage("After", AfterLoad, kAfterStage), AtStage("Noise", noise, kNoiseStage),
                         AtStage("Title", title, kTitleStage), AtStage("Restart", restart, kProgramRestartStage),
                         testsupport::MakeCommonEventWhile("Ask", ask.Finish(), 0x22, V8, 1)};
    ASSERT_TRUE(game.Write(folder));
    EventScript counted;
    counted.VariableOperation(V5, 1, 0, testsupport::Assign::Add);
    ASSERT_TRUE(testsupport::WriteBytes(
        folder + kCommonFile,
        testsupport::WriteCommonFile({testsupport::MakeCommonEvent("Extra", counted.Finish(), 0)})));
    const auto second = testsupport::WriteWav(testsupport::ConstantSignal(0.25f, 48000));
    ASSERT_TRUE(testsupport::WriteBytes(folder + "Data/BGM/a.wav", second));
    ASSERT_TRUE(testsupport::WriteBytes(folder + "Data/BGM/b.wav", second));
    ASSERT_TRUE(testsupport::WriteBytes(folder + "Data/BGS/a.wav", second));
    ASSERT_TRUE(testsupport::WriteBytes(folder + "Data/SE/long.wav",
                                        testsupport::WriteWav(testsupport::ConstantSignal(0.25f, 48000 * 30))));
  }
};

// Runs the game: each frame of the running game (engine mode 1), counted from 1, goes to step,
// which returns false once it has seen enough.
void RunFrames(const std::string& folder, const std::function<bool(int frame)>& step,
               const std::string& commandLine = "", int limit = 600) {
  int frame = 0;
  bool running = true;
  kit::headless::SetPresentHook([&](int) {
    if (!running || TheEngineState.EngineMode != 1) return;
    running = step(++frame);
  });
  kit::headless::SetFrameLimit(limit);
  EXPECT_EQ(RunGame(commandLine, folder), 0);
  EXPECT_FALSE(running) << "the game ended before the test had seen enough";
}

// Saves, loads (loads times), then runs what follows the load; watch sees each frame after
// each load.
void SaveLoadAndGoOn(const std::string& folder, int loads = 1,
                     const std::function<void(int load)>& afterEachLoad = nullptr) {
  int loaded = 0;
  bool asked = false;
  RunFrames(folder, [&](int frame) {
    const int32_t stage = TheVariableStore.GetInt(V2);
    if (frame == 1) TheVariableStore.SetInt(V2, kSaveStage);
    if (stage == kSaved && !asked) {
      TheVariableStore.SetInt(V0, 99);
      TheVariableStore.SetInt(V2, kLoadStage);
      asked = true;
    } else if (stage == kSaved && asked) {
      ++loaded;
      if (afterEachLoad) afterEachLoad(loaded);
      TheVariableStore.SetInt(V2, loaded < loads ? kLoadStage : kAfterStage);
    }
    return stage != kAfterDone;
  });
  EXPECT_EQ(loaded, loads);
}

// Every kit sound someone holds: the slots, the playing effects, the name maps, the music.
std::set<int> HeldSounds() {
  const SoundManager& sound = TheSoundManager;
  std::set<int> held;
  for (const auto& slots : sound.HandleBySlot)
    for (const auto& [slot, handle] : slots) held.insert(handle);
  for (int handle : sound.EffectHandles) held.insert(handle);
  for (int handle : sound.ReplacedEffects) held.insert(handle);
  for (const auto& names : SoundSlotByFileName)
    for (const auto& [name, handle] : names) held.insert(handle);
  for (int handle : {sound.BgmHandle, sound.BgsHandle, sound.BgmFadingHandle, sound.BgsFadingHandle})
    held.insert(handle);
  held.erase(0);
  held.erase(-1);
  return held;
}

class ReplaceTheGameTest : public shelltest::GameRunTest {};

// ---- the faults ----

// A called common event waits on keyboard input when a parallel one returns to the title: the
// new game's store keeps its own empty text, and no entry stays open.
TEST_F(ReplaceTheGameTest, TextEntryOpenAtAReturnToTheTitleWritesNothingIntoTheNewGame) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  EventScript start;
  start.VariableOperation(V8, 2, 0).CallCommonEvent(1);
  EventScript ask;
  ask.StringOperation(S3, testsupport::StringSource::Literal, testsupport::StringOp::Assign, 0, "old")
      .StringOperation(S3, testsupport::StringSource::Keyboard, testsupport::StringOp::Assign, 16, "", "",
                       testsupport::string_flag::kStartWithDestination);
  EventScript title;
  title.ReturnToTitle();
  game.commonEvents = {testsupport::MakeQueuedCommonEvent("Start", start.Finish(), V8, 1),
                       testsupport::MakeCommonEvent("Ask", ask.Finish(), 0),
                       testsupport::MakeCommonEventWhile("Title", title.Finish(), 0x22, V2, 1)};
  ASSERT_TRUE(game.Write(folder));

  bool returned = false;
  int restartedAt = 0;
  RunFrames(folder, [&](int frame) {
    if (frame == 1 && !returned) TheVariableStore.SetInt(V8, 1);
    if (!returned && kit::IsTextInputActive()) {
      TheVariableStore.SetInt(V2, 1);
      returned = true;
    } else if (returned && restartedAt == 0 && TheVariableStore.GetInt(V8) == 0) {
      restartedAt = frame;
    }
    return restartedAt == 0 || frame < restartedAt + 5;
  });
  ASSERT_TRUE(returned);
  EXPECT_EQ(TheVariableStore.GetString(S3), "");
  EXPECT_EQ(TheSystemState.TextEntryState, 0);
  EXPECT_FALSE(kit::IsTextInputActive());
  ShutdownGame();
}

// A failed database read followed by a return to the title in the same run of commands: its
// frame never reports it, and the new game must not report it for its first commands either.
TEST_F(ReplaceTheGameTest, AFailedReadBeforeAReturnToTheTitleIsNotReportedInTheNewGame) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  constexpr int32_t V3 = 2000003;
  constexpr int kConfirmKey = 44;
  EventScript failAndLeave;
  failAndLeave
      .VariableOperationWord(V3, 1050000000, 0, testsupport::Assign::Set, testsupport::Calc::Add,
                             testsupport::variable_flag::kRightLiteral)
      .ReturnToTitle();
  EventScript count;
  count.VariableOperation(V3, 1, 0, testsupport::Assign::Add).VariableOperation(V2, 0, 0);
  game.commonEvents = {testsupport::MakeQueuedCommonEvent("Leave", failAndLeave.Finish(), V2, 1),
                       testsupport::MakeQueuedCommonEvent("Count", count.Finish(), V2, 2)};
  ASSERT_TRUE(game.Write(folder));

  // Confirm held: the read's own report ends its wait at once.
  bool left = false, counted = false;
  kit::headless::SetKey(kConfirmKey, true);
  RunFrames(folder, [&](int frame) {
    kit::headless::SetKey(kConfirmKey, true);
    if (frame == 2 && !left) {
      TheVariableStore.SetInt(V2, 1);
      left = true;
    } else if (left && !counted && frame > 2 && TheVariableStore.GetInt(V2) == 0) {
      TheVariableStore.SetInt(V2, 2);
      counted = true;
    } else if (counted && TheVariableStore.GetInt(V3) == 1) {
      return false;
    }
    return true;
  });
  kit::headless::SetKey(kConfirmKey, false);
  ASSERT_TRUE(counted);
  EXPECT_EQ(TheVariableStore.GetInt(V3), 1);
  const std::string log = testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt");
  EXPECT_NE(log.find("reading type number 50"), std::string::npos) << log;
  EXPECT_EQ(log.find("Tried to read a part of the DB that does not exist"), std::string::npos) << log;
  ShutdownGame();
}

// The common event of a ".common" file, called before a save, is called again after loading it.
TEST_F(ReplaceTheGameTest, ACommonFilesEventRunsWhenCalledAfterALoad) {
  StagedGame staged;
  staged.BeforeSave.CallByName(kCommonFile);
  staged.AfterLoad.CallByName(kCommonFile);
  staged.Write(folder);
  SaveLoadAndGoOn(folder);
  EXPECT_EQ(TheVariableStore.GetInt(V5), 2);
  ShutdownGame();
}

// An entry inserted before Alice and Bob in play, saved and loaded: Bob, written by name, is
// the entry that holds his name now.
TEST_F(ReplaceTheGameTest, AWriteByNameAfterALoadLandsOnTheEntryOfThatName) {
  StagedGame staged;
  staged.BeforeSave.DatabaseEntries(0, 0, DbFlags(0, 0, kVariableDb, kInsert), 1);
  staged.AfterLoad.Database(0, 0, 0, DbFlags(0, 0, kVariableDb, kWrite), 7, "",
                            DbNames{"People", "Bob", "Score"});
  staged.Write(folder);
  SaveLoadAndGoOn(folder);
  ASSERT_EQ(VariableDb.GetDataCount(0), 3);
  EXPECT_EQ(*VariableDb.GetIntCell(0, 2, 1), 7) << "Bob";
  EXPECT_EQ(*VariableDb.GetIntCell(0, 1, 1), 0) << "Alice";
  EXPECT_FALSE(kit::os::PathExists(folder + "Game_ErrorLog.txt"));
  ShutdownGame();
}

// Entries the game added keep their names after a load: a type named by its first text cell
// names the last entry by its cell.
TEST_F(ReplaceTheGameTest, EntriesAddedInPlayAreNamedByTheirCellsAfterALoad) {
  StagedGame staged;
  staged.BeforeSave.DatabaseEntries(0, 0, DbFlags(0, 0, kVariableDb, kInsert), 1);
  staged.AfterLoad.Database(0, 2, kNameField, DbFlags(0, 0, kVariableDb, kRead), S1);
  staged.Write(folder);
  SaveLoadAndGoOn(folder);
  EXPECT_EQ(TheVariableStore.GetString(S1), "Bob");
  ShutdownGame();
}

// Nine pieces of music by file name leave the ring at its last slot; after a load the first
// reserved entry plays the saved music again, and the next music by name takes a slot of its
// own and plays.
TEST_F(ReplaceTheGameTest, MusicByNameAfterALoadPlaysInASlotOfItsOwn) {
  StagedGame staged;
  for (int i = 0; i < 9; ++i) staged.BeforeSave.Command(kSound, {kBgmByName, 0, 0, 0, 0, 0, 0}, {"BGM/a.wav"});
  staged.AfterLoad.Command(kSound, {kBgmByName, 0, 0, 0, 0, 0, 0}, {"BGM/b.wav"});
  staged.Write(folder);
  SaveLoadAndGoOn(folder);
  auto b = SoundSlotByFileName[0].find("Data/BGM/b.wav");
  ASSERT_NE(b, SoundSlotByFileName[0].end());
  EXPECT_EQ(TheSoundManager.BgmHandle, b->second);
  EXPECT_EQ(TheSystemState.PlayingBgmFile, "BGM/b.wav");
  ShutdownGame();
}

// A sound effect copied onto channel 3 before each of five loads: each load stops and frees it,
// so the kit holds no sound the manager does not know.
TEST_F(ReplaceTheGameTest, SoundEffectCopiesPlayingAtALoadAreStoppedAndFreed) {
  StagedGame staged;
  staged.BeforeLoad = EventScript();
  staged.BeforeLoad.Command(kSound, {kSeByName, 0, 0, 0, 0, 0, kCopyChannel}, {"SE/long.wav"});
  staged.Write(folder);
  std::vector<int> kitSounds, held;
  SaveLoadAndGoOn(folder, 5, [&](int) {
    kitSounds.push_back(kit::CountSounds());
    held.push_back(static_cast<int>(HeldSounds().size()));
  });
  ASSERT_EQ(kitSounds.size(), 5u);
  for (std::size_t i = 0; i < kitSounds.size(); ++i) {
    EXPECT_EQ(kitSounds[i], held[i]) << "after load " << i + 1;
  }
  ShutdownGame();
}

// Older data (version 210 and before) plays its sounds at its own scale in every frame, also in
// the one that ends with a load, a return to the title, the data update or the sound reset of
// the "INITIALIZE" command, before the sound update of the next frame has run.
enum class ScaleEvent { kLoad, kReturnToTitle, kDataUpdate, kInitialize };
struct ScaleCase {
  const char* Name;
  int16_t Version;
  ScaleEvent Event;
};

class VolumeScaleTest : public ReplaceTheGameTest,
                        public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(VolumeScaleTest, TheDataVersionsScaleHoldsInEveryFrame) {
  const ScaleCase& c = GetParam();
  StagedGame staged;
  staged.DataVersion = c.Version;
  // The reset: a 40 % effect before it, one right after it in the same frame, and the noise's
  // own full one after that.
  staged.Noise.Command(kSound, {kSeByName, 0, 0, 0, 40, 0, 0}, {"SE/long.wav"})
      .Wait(2)
      .Command(kSound, {kBgmByName, 0, 0, 0, 0, 0, 0}, {"INITIALIZE"})
      .Command(kSound, {kSeByName, 0, 0, 0, 40, 0, 0}, {"SE/long.wav"});
  staged.Write(folder);
  std::set<double> scales;
  std::set<int> effectLevels;
  int replacedAt = 0;
  RunFrames(
      folder,
      [&](int frame) {
        if (frame == 1) {
          TheVariableStore.SetInt(V2, kSaveStage);
          return true;
        }
        scales.insert(TheSoundManager.VolumeFactor);
        for (int handle : TheSoundManager.EffectHandles)
          effectLevels.insert(kit::GetSoundVolume(handle));
        if (replacedAt == 0 && TheVariableStore.GetInt(V2) == kSaved) {
          replacedAt = frame;
          switch (c.Event) {
            case ScaleEvent::kLoad: TheVariableStore.SetInt(V2, kLoadStage); break;
            case ScaleEvent::kReturnToTitle: TheVariableStore.SetInt(V2, kTitleStage); break;
            case ScaleEvent::kDataUpdate: kit::headless::SetKey(kF11ScanCode, true); break;
            case ScaleEvent::kInitialize: TheVariableStore.SetInt(V2, kNoiseStage); break;
          }
        }
        if (replacedAt != 0 && frame == replacedAt + 2) kit::headless::SetKey(kF11ScanCode, false);
        return replacedAt == 0 || frame < replacedAt + 10;
      },
      c.Event == ScaleEvent::kDataUpdate ? "Test_Of_Main" : "");
  EXPECT_NE(replacedAt, 0);
  EXPECT_EQ(scales, std::set<double>{c.Version > 210 ? 2.5 : 1.0});
  if (c.Event == ScaleEvent::kInitialize) {
    EXPECT_EQ(TheVariableStore.GetInt(V2), kNoiseDone);
    EXPECT_EQ(effectLevels, (c.Version > 210 ? std::set<int>{100, 250} : std::set<int>{40, 100}));
  }
  ShutdownGame();
}

INSTANTIATE_TEST_SUITE_P(
    Events, VolumeScaleTest,
    ::testing::Values(ScaleCase{"LoadOfOlderData", 200, ScaleEvent::kLoad},
                      ScaleCase{"ReturnToTitleOfOlderData", 200, ScaleEvent::kReturnToTitle},
                      ScaleCase{"DataUpdateOfOlderData", 200, ScaleEvent::kDataUpdate},
                      ScaleCase{"LoadOfNewerData", 300, ScaleEvent::kLoad},
                      ScaleCase{"DataUpdateOfNewerData", 300, ScaleEvent::kDataUpdate},
                      ScaleCase{"InitializeOfOlderData", 200, ScaleEvent::kInitialize},
                      ScaleCase{"InitializeOfNewerData", 300, ScaleEvent::kInitialize}),
    [](const ::testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.Name); });

// ---- every holder after each way of replacing the game ----

enum class Replacement { kLoad, kReturnToTitle, kResetKey, kDataUpdate, kProgramRestart };

// What the holders show, each set against what a fresh reading of the game gives.
struct Holders {
  int32_t V0 = 0;
  std::string S3;
  int32_t TextEntryState = 0;
  bool TextEntryOpen = false;
  bool CommonSlotsInTable = false;
  bool CommonNamesAsRead = false;
  bool DatabaseNamesAsRead = false;
  bool NamesForEveryEntry = false;
  bool RingSlotFree = false;
  int32_t BgsRing = -1;
  bool EverySoundHeld = false;
  std::size_t CachedSaves = 0;
  bool DownloadRunning = false;
  std::string DownloadedText;
  int32_t MaskLayerExists = -1;
  bool MaskInUse = true;
  std::string Title;
  // The holders registered for the play that the event went around.
  std::vector<std::string> HoldersLeftOut;
};

Holders ReadHolders(PlayEvent event) {
  Holders seen;
  seen.V0 = TheVariableStore.GetInt(V0);
  seen.S3 = TheVariableStore.GetString(S3);
  seen.TextEntryState = TheSystemState.TextEntryState;
  seen.TextEntryOpen = kit::IsTextInputActive() || TextEntryActive != 0;
  seen.CommonSlotsInTable = true;
  for (const auto& [name, slot] : CommonFileIndexByName)
    seen.CommonSlotsInTable = seen.CommonSlotsInTable && slot < CommonEvents.Count();
  const std::map<std::string, int32_t> commonNames = CommonEventIndexByName;
  RebuildCommonEventIndexByName();
  seen.CommonNamesAsRead = commonNames == CommonEventIndexByName;
  CommonEventIndexByName = commonNames;
  const auto dataNames = DbDataIndexByName;
  LinkDatabases();
  seen.DatabaseNamesAsRead = dataNames == DbDataIndexByName;
  DbDataIndexByName = dataNames;
  seen.NamesForEveryEntry = true;
  for (int32_t type = 0; type < static_cast<int32_t>(VariableDb.Types.size()); ++type) {
    seen.NamesForEveryEntry = seen.NamesForEveryEntry &&
                              VariableDb.Definitions.at(type).DataNames.size() >=
                                  VariableDb.Types[type].DataEntries.size();
  }
  const int32_t base = TheEngineState.SoundListLimits[kSoundBgm];
  const int32_t ring = TheEngineState.SoundByNameRing[kSoundBgm] % kSoundByNameSlots;
  seen.RingSlotFree = TheSystemState.CurrentBgm != base + ring;
  seen.BgsRing = TheEngineState.SoundByNameRing[kSoundBgs];
  seen.EverySoundHeld = kit::CountSounds() == static_cast<int>(HeldSounds().size());
  seen.CachedSaves = SaveCache.Snapshots.size();
  seen.DownloadRunning = TheDownloadJob.Busy;
  seen.DownloadedText = TheVariableStore.GetString(S4);
  seen.MaskLayerExists = TheScreenMask.MaskLayerExists;
  seen.MaskInUse = kit::IsMaskEnabled();
  seen.Title = TheSystemState.TitleOverride;
  for (const PlayHolderVisits& holder : VisitedPlayHolders()) {
    if (holder.LastEnd != static_cast<int>(event) || holder.LastBegin != static_cast<int>(event))
      seen.HoldersLeftOut.push_back(holder.Name);
  }
  return seen;
}

struct ReplacementCase {
  const char* Name;
  Replacement Event;
  int32_t V0;
  const char* S3;  // nullptr: as it was before the event
  int32_t TextEntryState;
  bool TextEntryOpen;
  std::size_t CachedSaves;
  // The data update keeps the play: its download and its mask.
  bool DownloadRunning;
  int32_t MaskLayerExists;
  // The window title the game set after the save: the process's through a restart in it.
  const char* Title;
};

class ReplaceTheGameTableTest : public ReplaceTheGameTest,
                                public ::testing::WithParamInterface<ReplacementCase> {
 protected:
  void SetUp() override {
    ReplaceTheGameTest::SetUp();
    server = std::make_unique<testsupport::ServedFolder>(std::map<std::string, std::string>{{"old.txt", "old-game"}});
    ASSERT_TRUE(server->Started());
  }
  void TearDown() override {
    server.reset();
    ReplaceTheGameTest::TearDown();
  }
  std::unique_ptr<testsupport::ServedFolder> server;
};

// The game is made busy in every holder (a ".common" file called, an entry inserted before the
// Variable DB's, nine pieces of music by name, a save cached, a sound effect copy playing, a
// BGS by name, a text entry open in a parallel common event, a variable changed after the save,
// a text download that the server holds back, the screen mask filled, a window title of its
// own), then replaced. The
// server lets the download's text go once the game is replaced; twenty frames later, and once
// no download of the old game runs any more (the data update keeps it), each holder is read. The
// program's restart ends the process: the game it starts again is a fresh start.
TEST_P(ReplaceTheGameTableTest, EveryHolderIsAsAFreshReadingGivesIt) {
  const ReplacementCase& c = GetParam();
  const bool testPlay = c.Event == Replacement::kDataUpdate;
  StagedGame staged;
  // In test play a ".common" file is reported as unsupported.
  if (!testPlay) staged.BeforeSave.CallByName(kCommonFile);
  staged.BeforeSave.DatabaseEntries(0, 0, DbFlags(0, 0, kVariableDb, kInsert), 1);
  for (int i = 0; i < 9; ++i) staged.BeforeSave.Command(kSound, {kBgmByName, 0, 0, 0, 0, 0, 0}, {"BGM/a.wav"});
  staged.Noise.Command(kSound, {kBgsByName, 0, 0, 0, 0, 0, 0}, {"BGS/a.wav"})
      .Command(command_code::kEffect, {testsupport::EffectWord(3, 3), 0, 0, 0, 0, 0, 0, 0})
      .Command(command_code::kDownload, {1, S4}, {server->Url("/gate/old.txt"), ""});
  staged.Write(folder);

  // A wall-clock guard: the end of the old download comes from the server.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const PlayEvent event = c.Event == Replacement::kLoad         ? PlayEvent::kLoad
                          : c.Event == Replacement::kDataUpdate ? PlayEvent::kDataUpdate
                                                                : PlayEvent::kRestart;
  Holders seen;
  std::string s3Before;
  int replacedAt = 0;
  bool busy = false;
  // The data names as the insertion moved them when the game was saved, and as read at the end.
  auto namesAtSave = DbDataIndexByName, namesAtEnd = DbDataIndexByName;
  auto play = [&] {
    RunFrames(
        folder,
        [&](int frame) {
          const int32_t stage = TheVariableStore.GetInt(V2);
          if (frame == 1) TheVariableStore.SetInt(V2, kSaveStage);
          if (replacedAt != 0) {
            if (frame == replacedAt + 2) {
              kit::headless::SetKey(kF11ScanCode, false);
              kit::headless::SetKey(kF12ScanCode, false);
              if (!testPlay) server->OpenGate("old.txt");
            }
            if (frame < replacedAt + 20) return true;
            if (!testPlay && TheDownloadJob.Busy && std::chrono::steady_clock::now() < deadline) return true;
            namesAtEnd = DbDataIndexByName;
            seen = ReadHolders(event);
            return false;
          }
          if (stage == kSaved && !busy) {
            namesAtSave = DbDataIndexByName;
            TheVariableStore.SetInt(V0, 99);
            TheVariableStore.SetInt(V8, 1);
            TheVariableStore.SetInt(V2, kNoiseStage);
            TheSystemState.TitleOverride = "Own title";
            busy = true;
          } else if (busy && stage == kNoiseDone && kit::IsTextInputActive() && TheDownloadJob.Busy) {
            replacedAt = frame;
            s3Before = TheVariableStore.GetString(S3);
            switch (c.Event) {
              case Replacement::kLoad: TheVariableStore.SetInt(V2, kLoadStage); break;
              case Replacement::kReturnToTitle: TheVariableStore.SetInt(V2, kTitleStage); break;
              case Replacement::kResetKey: kit::headless::SetKey(kF12ScanCode, true); break;
              case Replacement::kDataUpdate: kit::headless::SetKey(kF11ScanCode, true); break;
              case Replacement::kProgramRestart: TheVariableStore.SetInt(V2, kProgramRestartStage); break;
            }
          }
          return true;
        },
        testPlay ? "Test_Of_Main" : "");
  };

  if (c.Event == Replacement::kProgramRestart) {
    EXPECT_EXIT(
        {
          play();
          ExitGame(2);
        },
        ::testing::ExitedWithCode(0), "");
    // The program started again.
    kit::headless::SetPresentHook(nullptr);
    kit::ShutdownKit();
    kit::headless::Reset();
    ResetStartUpState();
    RunFrames(folder, [&](int frame) {
      if (frame < 20) return true;
      seen = ReadHolders(PlayEvent::kRestart);
      return false;
    });
    s3Before.clear();
    replacedAt = 1;
  } else {
    play();
  }
  ASSERT_NE(replacedAt, 0);

  EXPECT_EQ(seen.V0, c.V0);
  EXPECT_EQ(seen.S3, c.S3 ? std::string(c.S3) : s3Before);
  EXPECT_EQ(seen.TextEntryState, c.TextEntryState);
  EXPECT_EQ(seen.TextEntryOpen, c.TextEntryOpen);
  EXPECT_TRUE(seen.CommonSlotsInTable) << "a .common file's slot beyond the table";
  EXPECT_TRUE(seen.CommonNamesAsRead) << "the common events' name index";
  // A load keeps the Variable DB's data names where the insertion moved them, and so does the
  // data update, which keeps the Variable DB.
  if (c.Event == Replacement::kLoad || c.Event == Replacement::kDataUpdate) {
    EXPECT_TRUE(namesAtEnd == namesAtSave) << "the Variable DB's name index as saved";
  } else {
    EXPECT_TRUE(seen.DatabaseNamesAsRead) << "the Variable DB's name index";
  }
  EXPECT_TRUE(seen.NamesForEveryEntry);
  EXPECT_TRUE(seen.RingSlotFree) << "the next music by name would take the playing slot";
  EXPECT_EQ(seen.BgsRing, 0) << "the next BGS by name would not take the first by-name entry";
  EXPECT_TRUE(seen.EverySoundHeld) << "a kit sound nobody holds";
  EXPECT_EQ(seen.CachedSaves, c.CachedSaves);
  EXPECT_EQ(seen.DownloadRunning, c.DownloadRunning);
  EXPECT_EQ(seen.DownloadedText, "") << "the old game's download ended into the new game";
  EXPECT_EQ(seen.MaskLayerExists, c.MaskLayerExists);
  EXPECT_FALSE(seen.MaskInUse);
  EXPECT_EQ(seen.Title, c.Title);
  EXPECT_EQ(seen.HoldersLeftOut, std::vector<std::string>()) << "holders the event went around";
  ShutdownGame();
}

// A load brings the saved values; a return to the title, the reset key and the program's
// restart a new game (the first two in the same process, which keeps its title); the data update
// keeps the game, whose parallel event opens its entry again.
INSTANTIATE_TEST_SUITE_P(
    Events, ReplaceTheGameTableTest,
    ::testing::Values(
        ReplacementCase{"Load", Replacement::kLoad, 11, "", -1, false, 0, false, 0, ""},
        ReplacementCase{"ReturnToTitle", Replacement::kReturnToTitle, 0, "", 0, false, 0, false, 0, "Own title"},
        ReplacementCase{"ResetKey", Replacement::kResetKey, 0, "", 0, false, 0, false, 0, "Own title"},
        ReplacementCase{"DataUpdate", Replacement::kDataUpdate, 99, nullptr, 1, true, 1, true, 1, "Own title"},
        ReplacementCase{"ProgramRestart", Replacement::kProgramRestart, 0, "", 0, false, 0, false, 0, ""}),
    [](const ::testing::TestParamInfo<ReplacementCase>& info) { return std::string(info.param.Name); });

}  // namespace

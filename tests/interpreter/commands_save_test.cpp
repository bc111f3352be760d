// The save commands: how 220, 221 and 222 turn their operands into slots and file names, the
// refusals, and what a successful load does to the running interpreters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/game_folders.h"
#include "data/database.h"
#include "interpreter/main_interpreter.h"
#include "interpreter/variable_store.h"
#include "map/save_file_cache.h"
#include "state/engine_state.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/harness.h"
#include "tests/support/interpreter_harness.h"
#include "tests/support/save_writer.h"
#include "tests/support/test_paths.h"

namespace {

// Operand bases: kV + n names numeric variable n of bank 0 and kS + n names string variable n.
constexpr int32_t kV = 2000000;
constexpr int32_t kS = 3000000;

// One recorded save operation. A flush has neither slot nor name, so it is stored with 0 and an
// empty string.
struct SaveCall {
  std::string what;
  int32_t slot;
  std::string name;
};

// Records the save operations; the variable reads and writes go to the real cache.
class SaveWorld : public testsupport::FakeWorld {
 public:
  std::vector<SaveCall> Calls;
  // The result LoadSaveFile reports, which lets a test choose between the success and failure
  // paths without a real save file.
  bool LoadSucceeds = true;
  void FlushPendingSaves() override { Calls.push_back({"flush", 0, ""}); }
  bool SaveGame(int32_t slot, const std::string& name) override {
    Calls.push_back({"save", slot, name});
    return true;
  }
  bool LoadSaveFile(int32_t slot, bool intoGame, bool startReplay, const std::string& name) override {
    // intoGame is tested first, so a call with both flags set is recorded as "load"; with neither
    // it is a "peek".
    Calls.push_back({intoGame ? "load" : startReplay ? "replay" : "peek", slot, name});
    return LoadSucceeds;
  }
  int32_t ReadSavedInt(int32_t slot, int32_t variable, const std::string& name) override {
    // The leading :: selects the global function that works on the real cache. Without it the
    // method would call itself without end.
    return ::ReadSavedInt(slot, variable, name);
  }
  std::string ReadSavedString(int32_t slot, int32_t variable, const std::string& name) override {
    return ::ReadSavedString(slot, variable, name);
  }
  void WriteSavedInt(int32_t slot, int32_t variable, int32_t value, const std::string& name) override {
    ::WriteSavedInt(slot, variable, value, name);
  }
  void WriteSavedString(int32_t slot, int32_t variable, const std::string& text,
                        const std::string& name) override {
    ::WriteSavedString(slot, variable, text, name);
  }
};

class SaveCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Replaces the harness's own fake world with the recording one for the length of the test.
    SetInterpreterWorld(&world);
    folder_ = testsupport::MakeScratchFolder("save-commands");
    savedSystemDb_ = SystemDb;
    testsupport::SizeFreshVariableStores(10);
    savedExeFolder_ = ExeFolder;
    ExeFolder = folder_;
    // Moving in a new cache drops entries and pending writes left by an earlier test.
    SaveCache.MoveAssign(SaveFileCache());
    SaveLoadedFlag = false;
    // Ten numeric variables make kV to kV + 9 usable, and the three strings below kS to kS + 2.
    // Tests must stay inside these ranges.
    harness.SizeNumericBank(0, 10);
    TheVariableStore.StringVariables.assign(3, "");
  }
  void TearDown() override {
    // The world member is destroyed before the harness, since it is declared after it, so the
    // global pointer must leave it first.
    SetInterpreterWorld(&harness.world);
    SaveCache.MoveAssign(SaveFileCache());
    SaveLoadedFlag = false;
    ExeFolder = savedExeFolder_;
    SystemDb = savedSystemDb_;
    testsupport::RemoveScratchFolder(folder_);
  }

  // Runs one command for one frame. Without an interpreter it uses the main one; otherwise the
  // given one is started and handed to the frame in the list, because RunFrame would not know of
  // it.
  void Run(int32_t code, std::vector<int32_t> arguments, EventInterpreter* interpreter = nullptr) {
    EventInterpreter& target = interpreter ? *interpreter : harness.Main();
    target.StartCommands(testsupport::CommandListBuilder().Add(code, arguments).AsRead(), -1, -1);
    harness.RunFrame(interpreter ? std::vector<EventInterpreter*>{interpreter} : std::vector<EventInterpreter*>{});
  }

  testsupport::InterpreterHarness harness;
  SaveWorld world;

 private:
  std::string folder_;
  std::string savedExeFolder_;
  Database savedSystemDb_;
};

TEST_F(SaveCommandsTest, SlotsAndFileNamesComeFromTheOperand) {
  harness.SetVar(kV, 3);
  // The variable holds two backslashes in a row, which must shrink to one in the file name. The
  // next string reaches the same result from the bytes 1, 2, 1.
  TheVariableStore.StringVariables[0] = "Save\\\\Mine.sav";
  TheVariableStore.StringVariables[1] = std::string("Save\x01\x02\x01Other.sav");
  Run(220, {0, 3});   // literal slot
  Run(220, {0, kV});  // slot from a variable
  Run(220, {0, kS + 1});
  Run(220, {2, kS});
  // Four commands leave two entries apiece, so the odd indexes hold the operations themselves: 1
  // and 3 for the two slots, 5 for the named save, 7 for the replay.
  ASSERT_EQ(world.Calls.size(), 8u);
  EXPECT_EQ(world.Calls[0].what, "flush");  // pending saves are written first
  EXPECT_EQ(world.Calls[1].what, "save");
  EXPECT_EQ(world.Calls[1].slot, 3);
  // A numeric operand uses this common base name together with the slot; a string operand replaces
  // the name.
  EXPECT_EQ(world.Calls[1].name, "Save/SaveData");
  EXPECT_EQ(world.Calls[3].slot, 3);
  EXPECT_EQ(world.Calls[5].name, "Save\\Other.sav");
  EXPECT_EQ(world.Calls[7].what, "replay");
  EXPECT_EQ(world.Calls[7].slot, 0);
  EXPECT_EQ(world.Calls[7].name, "Save\\Mine.sav");
  EXPECT_TRUE(SaveLoadedFlag);  // the replay start ends the frame
}

TEST_F(SaveCommandsTest, NamesOutsideTheGameFolderAreRefusedWithTheMessage) {
  // The name climbs one level above the game folder. The loop tries it with the three actions of
  // 220 used here, then with reading (221) and writing (222).
  TheVariableStore.StringVariables[0] = "../x";
  for (std::vector<int32_t> arguments : {std::vector<int32_t>{0, kS}, {1, kS}, {2, kS}}) {
    Run(220, arguments);
  }
  Run(221, {kV, kS, 0});
  Run(222, {5, kS, 0});
  // The refusal comes before any save operation, so not even a flush is recorded.
  EXPECT_TRUE(world.Calls.empty());
  ASSERT_EQ(world.Reports.size(), 5u);
  EXPECT_EQ(world.Reports[0].line2, "../x");
}

TEST_F(SaveCommandsTest, LoadsAreRefusedInParallelEventsAndClearTheMainListWhenTheySucceed) {
  EventInterpreter parallel;
  // Must be set before Run, because it is what makes the interpreter refuse the load.
  parallel.IsParallel = 1;
  Run(220, {1, 1}, &parallel);
  EXPECT_EQ(world.Reports.size(), 1u);
  EXPECT_FALSE(SaveLoadedFlag);
  for (const SaveCall& call : world.Calls) EXPECT_NE(call.what, "load");

  // The failing load has to be tried first: a successful one sets SaveLoadedFlag, and the check
  // for false would then say nothing about the failure.
  world.LoadSucceeds = false;
  Run(220, {1, 1});
  EXPECT_FALSE(SaveLoadedFlag);
  world.LoadSucceeds = true;
  Run(220, {1, 1});
  EXPECT_TRUE(SaveLoadedFlag);
  EXPECT_FALSE(TheMainInterpreter.IsRunning());
}

TEST_F(SaveCommandsTest, ALoadThatSucceedsStartsTheTransitionOfTheLoadedGame) {
  // The kit has to exist while the transition buffers do. It is a local, so the state reset on the
  // last line of the test happens before the kit goes away.
  testsupport::HeadlessKit kit;
  TheEngineState.CreateTransitionBuffers();
  TheEngineState.TransitionDuration = 7;
  world.LoadSucceeds = false;
  Run(220, {1, 1});
  // A failed load must not touch the transition at all, neither capturing the screen nor starting
  // a fade.
  EXPECT_EQ(TheEngineState.TransitionPrepared, 0);
  EXPECT_EQ(TheEngineState.TransitionRunning, 0);
  world.LoadSucceeds = true;
  Run(220, {1, 1});
  // After a success the transition is already under way and no longer merely prepared, with the 7
  // frames set above as its countdown.
  EXPECT_EQ(TheEngineState.TransitionPrepared, 0);
  EXPECT_EQ(TheEngineState.TransitionRunning, 1);
  EXPECT_EQ(TheEngineState.TransitionCountdown, 7);
  TheEngineState = EngineState();
}

TEST_F(SaveCommandsTest, AVariableWrittenIntoASaveIsReadBackBeforeTheFileIsWritten) {
  harness.SetVar(kV + 1, kV + 8);  // the number inside the save, as an operand
  harness.SetVar(kV + 2, 41);  // the value
  // Stores 41 under variable 5 in the cached save of slot 2. The operands are the value, the slot,
  // the number inside the save and the flags.
  Run(222, {kV + 2, 2, kV + 5, 0});
  // With bit 0 set, V1 is looked up and its value 2000008 names variable 8 in the save. Only
  // variable 5 has been written there, so the result is 0; after the next write to variable 8 it
  // is 41.
  Run(221, {kV + 3, 2, kV + 1, 1});  // bit 0: the number is the value of V1
  EXPECT_EQ(harness.Var(kV + 3), 0);
  Run(222, {kV + 2, 2, kV + 8, 0});
  Run(221, {kV + 3, 2, kV + 1, 1});
  EXPECT_EQ(harness.Var(kV + 3), 41);
  TheVariableStore.StringVariables[0] = "text";
  // A string operand as the value makes the same command store text, and 221 with a string target
  // reads it back.
  Run(222, {kS, 2, kS + 2, 0});
  Run(221, {kS + 1, 2, kS + 2, 0});
  EXPECT_EQ(harness.Str(kS + 1), "text");
  // Three writes went to slot 2 and share one pending entry; the reads above were answered while
  // it was still waiting.
  EXPECT_EQ(SaveCache.PendingWrites.size(), 1u);
}

}  // namespace

// The restart commands' end of the run: "Game.ini" rewritten for a normal start, the kit ended,
// and the executable asked to start again with this process's arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>
#include <sstream>

#include "base/game_folders.h"
#include "interpreter/variable_store.h"
#include "platform/headless/headless.h"
#include "platform/os.h"
#include "platform/window.h"
#include "shell/main/program_restart.h"
#include "shell/main/start_up.h"
#include "state/game_settings.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/tiny_game.h"

namespace {

// Runs the two ways a game ends itself to start again, against a scratch folder with its own
// Game.ini. The fixture points the global ExeFolder at that folder and puts it back afterwards, so
// the tests read from disk what the ending run left there. Where the code under test exits the
// process, a gtest death test runs it in a child, and only its exit code and files reach the
// checks that follow.
class ProgramRestartTest : public shelltest::ShellTest {
 protected:
  // The base set-up comes first because the file is written into the folder it provides. The mark
  // starts at 1, so a later "Start=0" must come from the code under test.
  void SetUp() override {
    ShellTest::SetUp();
    savedExe_ = ExeFolder;
    ExeFolder = folder;
    std::ofstream(folder + "Game.ini", std::ios::binary) << "Start=1\r\nFrameSkip=1\r\n";
    // As in a running game, whose start read the player's settings.
    GameIniWasRead = true;
  }
  void TearDown() override {
    ExeFolder = savedExe_;
    ShellTest::TearDown();
  }
  // Read in binary, so the "\r\n" the tests compare is kept on every platform.
  std::string Ini() {
    std::ifstream in(folder + "Game.ini", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string savedExe_;
};

TEST_F(ProgramRestartTest, BothOrdersLeaveAStartMarkOfZeroAndTheKitEnded) {
  for (bool kitFirst : {false, true}) {
    ASSERT_EQ(kit::StartKit(), 0);
    EndRunForRestart(kitFirst);
    EXPECT_EQ(Ini().rfind("Start=0\r\n", 0), 0u) << kitFirst;
    EXPECT_FALSE(kit::IsKitStarted());
    EXPECT_EQ(kit::os::GetWorkingFolder(), folder);
    // Puts the mark back to 1, so the second order cannot pass on the 0 left by the first.
    std::ofstream(folder + "Game.ini", std::ios::binary) << "Start=1\r\n";
  }
}

TEST_F(ProgramRestartTest, TheNewStartTakesThisProcesssArguments) {
  ASSERT_TRUE(kit::os::RestartProgram(kit::os::ProgramArguments()));
  ASSERT_EQ(kit::headless::RecordedRestarts().size(), 1u);
  EXPECT_EQ(kit::headless::RecordedRestarts()[0], kit::os::ProgramArguments());
}

TEST_F(ProgramRestartTest, TheProcessEndsWithCodeZero) {
  EXPECT_EXIT(RestartProcess(false), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Ini().rfind("Start=0\r\n", 0), 0u);
}

// A value written into a save file's variables just before either restart command, in the same
// frame, is in the file when the program starts again.
TEST_F(ProgramRestartTest, AVariableWrittenIntoASaveJustBeforeARestartIsKept) {
  constexpr int32_t V0 = 2000000, V1 = 2000001, V5 = 2000005, kDone = 2000009;
  struct Restart {
    int32_t code;
    std::vector<int32_t> arguments;
  };
  for (const Restart& restart : {Restart{1001, {}}, Restart{10001, {14}}}) {
    SCOPED_TRACE(restart.code);
    std::ofstream(folder + "Game.ini", std::ios::binary) << "Start=0\r\n";
    {
      testsupport::TinyGame game;
      game.AddMap(20, 15);
      game.variableTypes.push_back(testsupport::DbTypeBuilder("Counters").Number("value").Row("first"));
      testsupport::EventScript script;
      // Slot 2 is saved first, then 77 goes from V1 into that save's V5. No wait stands between
      // this write and the restart command.
      script.Command(command_code::kSaveLoad, {0, 2}).Wait(2).VariableOperation(V1, 77, 0).Command(command_code::kSaveVariable, {V1, 2, V5});
      script.Command(restart.code, restart.arguments);
      game.commonEvents.push_back(testsupport::MakeCommonEventWhile(
          "Start", script.VariableOperation(kDone, 1, 0).Finish(), 0x21, kDone, 0));
      ASSERT_TRUE(game.Write(folder));
    }
    kit::headless::SetFrameLimit(300);
    // The death test also fails if RunGame returns, so reaching the frame limit without a restart
    // does not pass.
    EXPECT_EXIT(RunGame("", folder), ::testing::ExitedWithCode(0), "");
    ShutdownGame();

    // The next start reads the value back from the save.
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    game.variableTypes.push_back(testsupport::DbTypeBuilder("Counters").Number("value").Row("first"));
    testsupport::EventScript script;
    // Reads V5 of slot 2 into V0, a different variable from the V1 that held 77, so the value can
    // only come through the save.
    script.Command(command_code::kLoadVariable, {V0, 2, V5});
    game.commonEvents.push_back(testsupport::MakeCommonEventWhile(
        "Start", script.VariableOperation(kDone, 1, 0).Finish(), 0x21, kDone, 0));
    ASSERT_TRUE(game.Write(folder));
    kit::headless::SetFrameLimit(300);
    ASSERT_EQ(RunGame("", folder), 0);
    EXPECT_EQ(TheVariableStore.GetInt(kDone), 1);
    EXPECT_EQ(TheVariableStore.GetInt(V0), 77);
    ShutdownGame();
    // Without this the second restart command could find the 77 saved under the first.
    std::filesystem::remove_all(folder + "Save");
  }
}

}  // namespace

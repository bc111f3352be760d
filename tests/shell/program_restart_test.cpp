// The restart commands' end of the run: "Game.ini" rewritten for a normal start, the kit ended,
// and the executable asked to start again with this process's arguments.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/game_folders.h"
#include "platform/headless/headless.h"
#include "platform/os.h"
#include "platform/window.h"
#include "shell/main/program_restart.h"
#include "tests/shell/shell_test_fixture.h"

namespace {

class ProgramRestartTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    savedExe_ = ExeFolder;
    ExeFolder = folder;
    std::ofstream(folder + "Game.ini", std::ios::binary) << "Start=1\r\nFrameSkip=1\r\n";
  }
  void TearDown() override {
    ExeFolder = savedExe_;
    ShellTest::TearDown();
  }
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
    EndRunForRestart(!kitFirst, kitFirst);
    EXPECT_EQ(Ini().rfind("Start=0\r\n", 0), 0u) << kitFirst;
    EXPECT_FALSE(kit::IsKitStarted());
    EXPECT_EQ(kit::os::GetWorkingFolder(), folder);
    std::ofstream(folder + "Game.ini", std::ios::binary) << "Start=1\r\n";
  }
}

TEST_F(ProgramRestartTest, TheNewStartTakesThisProcesssArguments) {
  ASSERT_TRUE(kit::os::RestartProgram(kit::os::ProgramArguments()));
  ASSERT_EQ(kit::headless::RecordedRestarts().size(), 1u);
  EXPECT_EQ(kit::headless::RecordedRestarts()[0], kit::os::ProgramArguments());
}

TEST_F(ProgramRestartTest, TheProcessEndsWithCodeZero) {
  EXPECT_EXIT(RestartProcess(true, false), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Ini().rfind("Start=0\r\n", 0), 0u);
}

}  // namespace

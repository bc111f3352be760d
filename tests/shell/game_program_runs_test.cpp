// The built program run on its own, headless, as a player's check would run it: a game that stops
// on an error report, and starts whose data the program refuses or passes over. Each run is a
// child process in a scratch folder, waited for with a deadline.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/archive_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/game_child.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::Assign;
using testsupport::Calc;
using testsupport::EventScript;
using testsupport::GameChildRun;

constexpr int32_t kDone = 2000009;
// A read of User DB type 50, which the games below do not have, and its report.
constexpr int32_t kMissingUserDbCell = 1050000000;
constexpr const char* kMissingTypeReport =
    "[User DB] Error: reading type number 50, which does not exist";

class GameProgramRunTest : public ::testing::Test {
 protected:
  void SetUp() override { folder = testsupport::MakeScratchFolder("program-run"); }
  void TearDown() override { testsupport::RemoveScratchFolder(folder); }

  GameChildRun Run(int frames) {
    return testsupport::RunGameChild(std::string(KUVO_BINARY_DIR) + "/Game", folder,
                                     {"KUVO_HEADLESS_FRAMES=" + std::to_string(frames)});
  }
  // A game on one map whose start event runs the script once.
  static testsupport::TinyGame GameRunning(EventScript& script) {
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    script.VariableOperation(kDone, 1, 0);
    game.commonEvents.push_back(
        testsupport::MakeQueuedCommonEvent("Start", script.Finish(), kDone, 0));
    return game;
  }

  std::string folder;
};

// A report waits for a player, and a headless run on its own has none: the report is written to
// standard error and the run ends there with the code of a run stopped on a report, not as one
// that played its frames.
TEST_F(GameProgramRunTest, AHeadlessRunStoppedOnAReportSaysItAndEndsWithItsCode) {
  EventScript script;
  script.Wait(60).VariableOperationWord(kDone, kMissingUserDbCell, 0, Assign::Set, Calc::Add,
                                        testsupport::variable_flag::kRightLiteral);
  ASSERT_TRUE(GameRunning(script).Write(folder));
  const GameChildRun run = Run(300);
  EXPECT_EQ(run.exitCode, 2) << run.Describe();
  EXPECT_NE(run.output.find(kMissingTypeReport), std::string::npos) << run.Describe();
  // The report is logged as in a windowed run.
  EXPECT_NE(testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt").find(kMissingTypeReport),
            std::string::npos);
}

// A game without reports plays its frames and ends as before.
TEST_F(GameProgramRunTest, AHeadlessRunWithoutReportsEndsAfterItsFrames) {
  EventScript script;
  script.DebugText("MessageBox:started");
  ASSERT_TRUE(GameRunning(script).Write(folder));
  const GameChildRun run = Run(120);
  EXPECT_EQ(run.exitCode, 0) << run.Describe();
  EXPECT_NE(run.output.find("started"), std::string::npos) << run.Describe();
}

// A CommonEvent.dat the loader refuses ends the start, and says why.
TEST_F(GameProgramRunTest, ARefusedCommonEventFileEndsTheStartWithItsReason) {
  struct Case {
    const char* label;
    uint8_t versionByte, closingByte;
    const char* said;
  };
  const Case cases[] = {
      {"an unknown version", 0x91, 0x90, "The data version may differ"},
      {"an unknown closing byte", 0x90, 0xC9, "Data/BasicData/CommonEvent.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EventScript script;
    testsupport::TinyGame game = GameRunning(script);
    ASSERT_TRUE(game.Write(folder));
    testsupport::CommonEventFileOptions options;
    options.versionByte = c.versionByte;
    options.closingByte = c.closingByte;
    ASSERT_TRUE(testsupport::WriteBytesToFile(folder + "Data/BasicData/CommonEvent.dat",
                                              testsupport::WriteCommonEventDat(game.commonEvents, options)));
    const GameChildRun run = Run(120);
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.Describe();
  }
}

// Every refused start exits with status 1, after its box (on standard error, headless): here
// the single archive of the data prefix is not one, of an older version, or of an unknown kind
// (the data folder missing is GameProgram's own test).
TEST_F(GameProgramRunTest, ARefusedStartExitsWithStatusOne) {
  struct Case {
    const char* label;
    bool archive;
    uint16_t version, kind;
  };
  const Case cases[] = {
      {"a data file that is not an archive", false, 0, 0},
      {"an archive of an older version", true, 7, 0},
      {"an archive of an unknown kind", true, 8, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(folder + "Data");
    if (c.archive) {
      testsupport::ArchiveOptions options;
      options.Version = c.version;
      options.DataKind = c.kind;
      ASSERT_TRUE(testsupport::ArchiveWriter(options).WriteTo(folder + "Data.kuvo"));
    } else {
      const std::string text = "not an archive";
      ASSERT_TRUE(testsupport::WriteBytesToFile(folder + "Data.kuvo", std::vector<uint8_t>(text.begin(), text.end())));
    }
    const GameChildRun run = Run(120);
    EXPECT_EQ(run.exitCode, 1) << run.Describe();
    EXPECT_NE(run.output.find("Data.kuvo"), std::string::npos) << run.Describe();
  }
}

// An archive of the data folder that cannot be read (here a link to nothing), last in the
// listing: the game is played from the plain folder.
TEST_F(GameProgramRunTest, AnUnreadableArchiveLastInTheDataFolderLeavesThePlainFolder) {
  EventScript script;
  script.DebugText("MessageBox:started");
  ASSERT_TRUE(GameRunning(script).Write(folder));
  std::filesystem::create_symlink(folder + "nowhere.kuvo", folder + "Data/zz.kuvo");
  const GameChildRun run = Run(120);
  EXPECT_EQ(run.exitCode, 0) << run.Describe();
  EXPECT_NE(run.output.find("started"), std::string::npos) << run.Describe();
}

}  // namespace

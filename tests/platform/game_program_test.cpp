// The built program on its own, without a game beside it. (The sample game's tests run it with
// its data, headless and under Xvfb.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/test_paths.h"

namespace {

// The start is refused (the box is said on standard error, headless) and the exit status says
// the game could not be played.
TEST(GameProgram, WithoutItsDataFolderEndsThroughTheOrdinaryShutdown) {
  std::string folder = testsupport::MakeScratchFolder("bare-game");
  std::filesystem::copy_file(std::string(KUVO_BINARY_DIR) + "/Game", folder + "Game");
  testsupport::ChildOptions options;
  options.folder = folder;
  options.set = {{"KUVO_HEADLESS", "1"}, {"KUVO_HEADLESS_FRAMES", "120"}};
  const testsupport::ChildRun run = testsupport::RunChild({"./Game"}, options);
  bool dataCreated = std::filesystem::exists(folder + "Data");
  testsupport::RemoveScratchFolder(folder);
  EXPECT_TRUE(run.exited && run.exitCode == 1) << run.Describe();
  EXPECT_FALSE(dataCreated);
}

}  // namespace

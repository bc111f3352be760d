// The built program on its own, without a game beside it. (The sample game's tests run it with
// its data, headless and under Xvfb.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/test_paths.h"

namespace {

TEST(GameProgram, WithoutItsDataFolderEndsThroughTheOrdinaryShutdown) {
  std::string folder = testsupport::MakeScratchFolder("bare-game");
  std::filesystem::copy_file(std::string(KUVO_BINARY_DIR) + "/Game", folder + "Game");
  std::string command = "cd '" + folder +
                        "' && KUVO_HEADLESS=1 KUVO_HEADLESS_FRAMES=120 ./Game >/dev/null 2>&1";
  int status = std::system(command.c_str());
  bool dataCreated = std::filesystem::exists(folder + "Data");
  testsupport::RemoveScratchFolder(folder);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(dataCreated);
}

}  // namespace

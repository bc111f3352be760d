// The sample game as a player starts it: the built program beside its data, headless.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/image.h"
#include "platform/mask.h"
#include "tests/support/test_paths.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SampleGameTest, RunsHeadlessAndLeavesTheStartMarkCleared) {
  std::filesystem::path sample = std::filesystem::path(KUVO_BINARY_DIR) / "sample";
  if (!std::filesystem::exists(sample / "Game") || !std::filesystem::exists(sample / "Data"))
    GTEST_SKIP() << "the sample game is not built";
  std::string folder = testsupport::MakeScratchFolder("sample");
  std::filesystem::copy(sample, folder, std::filesystem::copy_options::recursive);
  for (const char* name : {"Game.ini", "Game_ErrorLog.txt", "Log.txt"})
    std::filesystem::remove(std::filesystem::path(folder) / name);
  std::string command = "cd '" + folder + "' && KUVO_HEADLESS=1 KUVO_HEADLESS_FRAMES=1200 ./Game";
  int status = std::system(command.c_str());
  std::string ini = ReadText(folder + "Game.ini");
  std::string errors = ReadText(folder + "Game_ErrorLog.txt");
  // In test play the commands not built yet are reported; the run still ends.
  int testPlayStatus = std::system((command + " Test_Of_Main").c_str());
  std::string log = ReadText(folder + "Log.txt");
  testsupport::RemoveScratchFolder(folder);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ini.rfind("Start=0\r\n", 0), 0u);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(testPlayStatus, 0);
  EXPECT_NE(log.find("Title processing started"), std::string::npos) << log;
}

// The grey masks the screen-effect events of the sample game use.
TEST(SampleGameTest, CarriesAScreenSizedWipeMaskAndADiscMask) {
  std::filesystem::path data = std::filesystem::path(KUVO_BINARY_DIR) / "sample" / "Data";
  if (!std::filesystem::exists(data)) GTEST_SKIP() << "the sample game is not built";
  int width = 0, height = 0;
  const int wipe = kit::LoadBlendImage((data / "System/Transition.png").string());
  ASSERT_EQ(kit::GetImageSize(wipe, &width, &height), 0);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  const int disc = kit::LoadMaskFile((data / "System/Disc.png").string());
  ASSERT_EQ(kit::GetMaskDimensions(&width, &height, disc), 0);
  EXPECT_EQ(width, 160);
  kit::DeleteImage(wipe);
  kit::DeleteMask(disc);
}

// With a window: the game opens it, shows its loading screen, and ends through its ordinary
// shutdown when asked to (SIGTERM reaches it as a close), clearing the start mark.
TEST(SampleGameTest, OpensAWindowUnderXvfbAndEndsCleanlyOnClose) {
  std::filesystem::path sample = std::filesystem::path(KUVO_BINARY_DIR) / "sample";
  if (!std::filesystem::exists(sample / "Game")) GTEST_SKIP() << "the sample game is not built";
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is missing";
  std::string folder = testsupport::MakeScratchFolder("sample-window");
  std::filesystem::copy(sample, folder, std::filesystem::copy_options::recursive);
  std::filesystem::remove(std::filesystem::path(folder) / "Game.ini");
  std::string command =
      "cd '" + folder + "' && env -u KUVO_HEADLESS -u KUVO_HEADLESS_FRAMES timeout 60 xvfb-run -a "
      "sh -c './Game & pid=$!; i=0; "
      // Waits for the start mark (a loaded machine can take seconds to get there), then a moment
      // for the window to open, before the close.
      "while ! grep -q Start=1 Game.ini 2>/dev/null && [ $i -lt 400 ]; do sleep 0.1; i=$((i+1)); done; "
      "sleep 1; kill -0 $pid || exit 3; kill -TERM $pid; wait $pid' "
      ">/dev/null 2>&1";
  int status = std::system(command.c_str());
  std::ifstream in(folder + "Game.ini", std::ios::binary);
  std::stringstream ini;
  ini << in.rdbuf();
  testsupport::RemoveScratchFolder(folder);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ini.str().rfind("Start=0\r\n", 0), 0u);
}

}  // namespace

// The sample game as a player starts it: the built program beside its data, headless and on an
// X display.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/image.h"
#include "platform/mask.h"
#include "tests/platform/x_close_box.h"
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

// A fresh copy of the built sample game in a scratch folder, without the files a run leaves; ""
// when the sample is not built.
std::string CopySample(const std::string& label) {
  std::filesystem::path sample = std::filesystem::path(KUVO_BINARY_DIR) / "sample";
  if (!std::filesystem::exists(sample / "Game") || !std::filesystem::exists(sample / "Data")) return "";
  std::string folder = testsupport::MakeScratchFolder(label);
  std::filesystem::copy(sample, folder, std::filesystem::copy_options::recursive);
  for (const char* name : {"Game.ini", "Game_ErrorLog.txt", "Log.txt", "Save"})
    std::filesystem::remove_all(std::filesystem::path(folder) / name);
  return folder;
}

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A headless run has no box to show: what a box would say goes to standard error.
TEST(SampleGameTest, HeadlessRunWithoutItsDatabasesSaysWhyOnStandardError) {
  const std::string folder = CopySample("sample-no-database");
  if (folder.empty()) GTEST_SKIP() << "the sample game is not built";
  for (const auto& entry : std::filesystem::directory_iterator(folder + "Data/BasicData"))
    if (entry.path().filename().string().find("DataBase") != std::string::npos)
      std::filesystem::remove(entry.path());
  const std::string command = "cd '" + folder +
                              "' && LC_ALL=C KUVO_HEADLESS=1 KUVO_HEADLESS_FRAMES=300 ./Game "
                              "2>stderr.txt >/dev/null";
  const int status = std::system(command.c_str());
  const std::string said = ReadText(folder + "stderr.txt");
  testsupport::RemoveScratchFolder(folder);
  EXPECT_NE(status, 0);
  EXPECT_NE(said.find("Failed to read database file. Shutting down."), std::string::npos) << said;
  EXPECT_NE(said.find("BasicData/SysDataBase"), std::string::npos) << said;
}

// A game folder the program cannot write in (Game.ini a folder, which refuses the write also to
// the superuser; the folder itself read-only where that counts): the failed write is reported
// once, the game plays, and an end asked by SIGTERM is not held up by a box.
TEST(SampleGameTest, UnwritableGameIniIsReportedOnceAndSigtermEndsTheRunAtOnce) {
  const std::string folder = CopySample("sample-read-only");
  if (folder.empty()) GTEST_SKIP() << "the sample game is not built";
  std::filesystem::create_directory(folder + "Game.ini");
  const std::string logs = testsupport::MakeScratchFolder("sample-read-only-log");
  const std::string said = logs + "stderr.txt";
  std::filesystem::permissions(folder, std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                           std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  const pid_t game = fork();
  if (game == 0) {
    setenv("KUVO_HEADLESS", "1", 1);
    unsetenv("KUVO_HEADLESS_FRAMES");
    setenv("LC_ALL", "C", 1);
    if (freopen(said.c_str(), "w", stderr) != nullptr && chdir(folder.c_str()) == 0)
      execl("./Game", "./Game", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(game, 0);
  int status = 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const bool playing = waitpid(game, &status, WNOHANG) == 0;
  kill(game, SIGTERM);
  const auto asked = std::chrono::steady_clock::now();
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() - asked < std::chrono::seconds(5)) {
    ended = waitpid(game, &status, WNOHANG) == game;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto took = std::chrono::steady_clock::now() - asked;
  if (!ended) {
    kill(game, SIGKILL);
    waitpid(game, &status, 0);
  }
  const std::string text = ReadText(said);
  testsupport::RemoveScratchFolder(logs);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
  testsupport::RemoveScratchFolder(folder);
  EXPECT_TRUE(playing) << text;
  ASSERT_TRUE(ended);
  EXPECT_LT(took, std::chrono::seconds(1));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_EQ(CountOf(text, "Cannot write to Game.ini"), 1u) << text;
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

// The game's window once the start-up is over (the loading screen shows other titles).
constexpr char kSampleWindowTitle[] = "Kuvo Sample      F4:Change Display / F8:Change Info";

// Runs the built game in folder on the X display, presses its window's close box as a window
// manager does once the window carries the game's title, and waits for the game to end: its
// exit status, or -1 when it never showed that window or had to be killed.
int RunAndPressCloseBox(const std::string& folder) {
  const pid_t game = fork();
  if (game == 0) {
    unsetenv("KUVO_HEADLESS");
    unsetenv("KUVO_HEADLESS_FRAMES");
    setenv("LC_ALL", "en_US.UTF-8", 1);  // the title's language
    if (chdir(folder.c_str()) == 0) execl("./Game", "./Game", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (game < 0) return -1;
  int status = 0;
  auto ended = [&] { return waitpid(game, &status, WNOHANG) == game; };
  // The start-up clears its start mark before the loading screen ends; the game's own title
  // comes back after it.
  bool pressed = false;
  for (int i = 0; i < 3000 && !pressed && !ended(); ++i) {
    pressed = ReadText(folder + "Game.ini").rfind("Start=0", 0) == 0 &&
              testsupport::PressXCloseBox(kSampleWindowTitle);
    if (!pressed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!pressed) {
    if (kill(game, SIGKILL) == 0) waitpid(game, &status, 0);
    ADD_FAILURE() << "the game's window was not seen";
    return -1;
  }
  for (int i = 0; i < 3000; ++i) {
    if (ended()) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(game, SIGKILL);
  waitpid(game, &status, 0);
  ADD_FAILURE() << "the game did not end after its close box";
  return -1;
}

// Run by the test below under Xvfb, in the folder it prepared.
TEST(SampleGameOnDisplay, EndsByItsCloseBox) {
  const char* folder = std::getenv("KUVO_SAMPLE_GAME_FOLDER");
  if (folder == nullptr) GTEST_SKIP() << "run under Xvfb below";
  EXPECT_EQ(RunAndPressCloseBox(folder), 0);
}

// With a window: the game opens it, shows its loading screen, and its close box ends the run
// through the ordinary shutdown. Nothing is reported, the start mark is cleared, and a save left
// by an earlier run is kept as it was.
TEST(SampleGameTest, OpensAWindowUnderXvfbAndEndsByItsCloseBox) {
  std::filesystem::path sample = std::filesystem::path(KUVO_BINARY_DIR) / "sample";
  if (!std::filesystem::exists(sample / "Game")) GTEST_SKIP() << "the sample game is not built";
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is missing";
  std::string folder = testsupport::MakeScratchFolder("sample-window");
  std::filesystem::copy(sample, folder, std::filesystem::copy_options::recursive);
  for (const char* name : {"Game.ini", "Game_ErrorLog.txt", "Save"})
    std::filesystem::remove_all(std::filesystem::path(folder) / name);
  // The courier's save, a few seconds into a headless run.
  const std::string headless =
      "cd '" + folder + "' && KUVO_HEADLESS=1 KUVO_HEADLESS_FRAMES=900 ./Game >/dev/null 2>&1";
  ASSERT_EQ(std::system(headless.c_str()), 0);
  const std::string save = ReadText(folder + "Save/SaveData01.sav");
  ASSERT_FALSE(save.empty());
  std::filesystem::remove(std::filesystem::path(folder) / "Game.ini");

  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = "env -u KUVO_HEADLESS KUVO_SAMPLE_GAME_FOLDER='" + folder +
                              "' timeout 90 " + testsupport::XvfbRun() + " '" + self +
                              "' --gtest_filter=SampleGameOnDisplay.* 2>/dev/null";
  const int status = std::system(command.c_str());
  const std::string ini = ReadText(folder + "Game.ini");
  const std::string errors = ReadText(folder + "Game_ErrorLog.txt");
  const std::string saveAfter = ReadText(folder + "Save/SaveData01.sav");
  std::vector<std::string> saves;
  for (const auto& entry : std::filesystem::directory_iterator(folder + "Save"))
    saves.push_back(entry.path().filename().string());
  testsupport::RemoveScratchFolder(folder);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ini.rfind("Start=0\r\n", 0), 0u);
  EXPECT_EQ(errors, "");
  EXPECT_TRUE(saveAfter == save) << "the save changed";
  EXPECT_EQ(saves, std::vector<std::string>{"SaveData01.sav"});
}

}  // namespace

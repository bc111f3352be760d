// The sample game as a player starts it: the built program beside its data, headless and on an
// X display.
#include <gtest/gtest.h>
#include <signal.h>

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
#include "tests/support/child_process.h"
#include "tests/support/test_paths.h"
#include "tests/support/x_server.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A headless run of the game in folder, ended after that many frames (0: not by a count).
testsupport::ChildOptions Headless(const std::string& folder, int frames) {
  testsupport::ChildOptions options;
  options.folder = folder;
  options.set = {{"KUVO_HEADLESS", "1"}};
  if (frames > 0) {
    options.set.emplace_back("KUVO_HEADLESS_FRAMES", std::to_string(frames));
  } else {
    options.unset = {"KUVO_HEADLESS_FRAMES"};
  }
  return options;
}

TEST(SampleGameTest, RunsHeadlessAndLeavesTheStartMarkCleared) {
  std::filesystem::path sample = std::filesystem::path(KUVO_BINARY_DIR) / "sample";
  if (!std::filesystem::exists(sample / "Game") || !std::filesystem::exists(sample / "Data"))
    GTEST_SKIP() << "the sample game is not built";
  std::string folder = testsupport::MakeScratchFolder("sample");
  std::filesystem::copy(sample, folder, std::filesystem::copy_options::recursive);
  for (const char* name : {"Game.ini", "Game_ErrorLog.txt", "Log.txt"})
    std::filesystem::remove(std::filesystem::path(folder) / name);
  const testsupport::ChildOptions options = Headless(folder, 1200);
  const testsupport::ChildRun run = testsupport::RunChild({"./Game"}, options);
  std::string ini = ReadText(folder + "Game.ini");
  std::string errors = ReadText(folder + "Game_ErrorLog.txt");
  // In test play the commands not built yet are reported; the run still ends.
  const testsupport::ChildRun testPlay = testsupport::RunChild({"./Game", "Test_Of_Main"}, options);
  std::string log = ReadText(folder + "Log.txt");
  testsupport::RemoveScratchFolder(folder);
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
  EXPECT_EQ(ini.rfind("Start=0\r\n", 0), 0u);
  EXPECT_EQ(errors, "");
  EXPECT_TRUE(testPlay.Succeeded()) << testPlay.Describe();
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
  testsupport::ChildOptions options = Headless(folder, 300);
  options.set.emplace_back("LC_ALL", "C");
  const testsupport::ChildRun run = testsupport::RunChild({"./Game"}, options);
  testsupport::RemoveScratchFolder(folder);
  EXPECT_TRUE(run.exited && run.exitCode != 0) << run.Describe();
  EXPECT_NE(run.output.find("Failed to read database file. Shutting down."), std::string::npos)
      << run.Describe();
  EXPECT_NE(run.output.find("BasicData/SysDataBase"), std::string::npos) << run.Describe();
}

// A game folder the program cannot write in (Game.ini a folder, which refuses the write also to
// the superuser; the folder itself read-only where that counts): the failed write is reported
// once, the game plays, and an end asked by SIGTERM is not held up by a box.
TEST(SampleGameTest, UnwritableGameIniIsReportedOnceAndSigtermEndsTheRunAtOnce) {
  const std::string folder = CopySample("sample-read-only");
  if (folder.empty()) GTEST_SKIP() << "the sample game is not built";
  std::filesystem::create_directory(folder + "Game.ini");
  std::filesystem::permissions(folder, std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                           std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  std::string text;
  bool reported = false, playing = false;
  testsupport::ChildRun run;
  {
    testsupport::ChildOptions options = Headless(folder, 0);
    options.set.emplace_back("LC_ALL", "C");
    testsupport::ChildProcess game({"./Game"}, options);
    // The report comes with the start mark's write at the start-up; the game then plays on, as
    // it still does a moment later.
    reported = testsupport::WaitUntil([&] {
      return game.Output().find("Cannot write to Game.ini") != std::string::npos || !game.Running();
    }) && game.Running();
    if (reported) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      playing = game.Running();
    }
    game.Signal(SIGTERM);
    // Nothing holds the end up: without the signal the run would go on for ever.
    run = game.Wait(testsupport::kEventDeadline);
  }
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
  testsupport::RemoveScratchFolder(folder);
  EXPECT_TRUE(reported) << run.Describe();
  EXPECT_TRUE(playing) << run.Describe();
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
  EXPECT_EQ(CountOf(run.output, "Cannot write to Game.ini"), 1u) << run.Describe();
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
// exit status, or -1 when it never showed that window or had to be killed (the failure then
// says what the game printed).
int RunAndPressCloseBox(const std::string& folder) {
  testsupport::ChildOptions options;
  options.folder = folder;
  options.unset = {"KUVO_HEADLESS", "KUVO_HEADLESS_FRAMES"};
  options.set = {{"LC_ALL", "en_US.UTF-8"}};  // the title's language
  testsupport::ChildProcess game({"./Game"}, options);
  // The start-up clears its start mark before the loading screen ends; the game's own title
  // comes back after it.
  const bool pressed = testsupport::WaitUntil([&] {
    return !game.Running() || (ReadText(folder + "Game.ini").rfind("Start=0", 0) == 0 &&
                               testsupport::PressXCloseBox(kSampleWindowTitle));
  }) && game.Running();
  if (!pressed) {
    ADD_FAILURE() << "the game's window was not seen: " << game.Wait(std::chrono::milliseconds(0)).Describe();
    return -1;
  }
  const testsupport::ChildRun run = game.Wait(testsupport::kEventDeadline);
  if (!run.exited) {
    ADD_FAILURE() << "the game did not end after its close box: " << run.Describe();
    return -1;
  }
  if (run.exitCode != 0) ADD_FAILURE() << run.Describe();
  return run.exitCode;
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
  if (!testsupport::HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is missing";
  std::string folder = testsupport::MakeScratchFolder("sample-window");
  std::filesystem::copy(sample, folder, std::filesystem::copy_options::recursive);
  for (const char* name : {"Game.ini", "Game_ErrorLog.txt", "Save"})
    std::filesystem::remove_all(std::filesystem::path(folder) / name);
  // The courier's save, a few seconds into a headless run.
  const testsupport::ChildRun headless = testsupport::RunChild({"./Game"}, Headless(folder, 900));
  ASSERT_TRUE(headless.Succeeded()) << headless.Describe();
  const std::string save = ReadText(folder + "Save/SaveData01.sav");
  ASSERT_FALSE(save.empty());
  std::filesystem::remove(std::filesystem::path(folder) / "Game.ini");

  const testsupport::XServer server;
  ASSERT_TRUE(server.Ready()) << server.Describe();
  testsupport::ChildOptions options;
  options.unset = {"KUVO_HEADLESS"};
  options.set = server.Environment();
  options.set.emplace_back("KUVO_SAMPLE_GAME_FOLDER", folder);
  const testsupport::ChildRun run =
      testsupport::RunChild({testsupport::ThisProgram(), "--gtest_filter=SampleGameOnDisplay.*"}, options);
  const std::string ini = ReadText(folder + "Game.ini");
  const std::string errors = ReadText(folder + "Game_ErrorLog.txt");
  const std::string saveAfter = ReadText(folder + "Save/SaveData01.sav");
  std::vector<std::string> saves;
  for (const auto& entry : std::filesystem::directory_iterator(folder + "Save"))
    saves.push_back(entry.path().filename().string());
  testsupport::RemoveScratchFolder(folder);
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
  EXPECT_EQ(ini.rfind("Start=0\r\n", 0), 0u);
  EXPECT_EQ(errors, "");
  EXPECT_TRUE(saveAfter == save) << "the save changed";
  EXPECT_EQ(saves, std::vector<std::string>{"SaveData01.sav"});
}

}  // namespace

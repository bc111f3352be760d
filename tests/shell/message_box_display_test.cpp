// Message boxes on a real X server: a box is shown by a process of its own, and an end signal
// heard while the program waits for it closes the box and ends the run in order, also for the
// boxes of the start-up, before any window opens.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data/basic_data.h"
#include "tests/platform/x_close_box.h"
#include "tests/support/child_process.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"
#include "tests/support/x_server.h"

namespace {

constexpr int32_t kDone = 2000009;

// The built program in folder, on the display this test runs on.
testsupport::ChildOptions OnDisplay(const std::string& folder) {
  std::filesystem::copy_file(std::string(KUVO_BINARY_DIR) + "/Game", folder + "Game",
                             std::filesystem::copy_options::overwrite_existing);
  testsupport::ChildOptions options;
  options.folder = folder;
  options.unset = {"KUVO_HEADLESS", "KUVO_HEADLESS_FRAMES"};
  options.set = {{"LC_ALL", "C"}};
  return options;
}

bool BoxShown(const std::string& caption) {
  testsupport::XWindowPlace place;
  return testsupport::ReadXWindowPlace(caption, place);
}

// Starts the game, waits for the box of that caption, sends SIGTERM and waits for the game to
// end; how it ran. The box must be gone with it. A box the display could not show has its text
// written to standard error instead: the wait ends there too.
testsupport::ChildRun EndDuringBox(const std::string& folder, const std::string& caption,
                                   const std::string& text) {
  testsupport::ChildProcess game({"./Game"}, OnDisplay(folder));
  const bool shown = testsupport::WaitUntil([&] {
    return !game.Running() || BoxShown(caption) || game.Output().find(text) != std::string::npos;
  }) && game.Running() && BoxShown(caption);
  if (!shown) {
    ADD_FAILURE() << "no box \"" << caption << "\": " << game.Wait(std::chrono::milliseconds(0)).Describe();
    return {};
  }
  game.Signal(SIGTERM);
  const testsupport::ChildRun run = game.Wait(testsupport::kEventDeadline);
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !BoxShown(caption); }))
      << "the box outlived the game: " << run.Describe();
  return run;
}

// Run by the test below on an X server of its own.
TEST(MessageBoxOnDisplay, AnEndSignalClosesTheBoxAndEndsTheRunInOrder) {
  if (std::getenv("KUVO_MESSAGE_BOX_ON_DISPLAY") == nullptr) GTEST_SKIP() << "run under Xvfb below";
  {
    SCOPED_TRACE("the start-up's box: no data folder");
    const std::string folder = testsupport::MakeScratchFolder("box-no-data");
    const testsupport::ChildRun run = EndDuringBox(folder, "Error!", "could not be found");
    testsupport::RemoveScratchFolder(folder);
    // Not ended by the signal's default action: the refused start ends through the shutdown.
    EXPECT_TRUE(run.exited && run.exitCode == 1) << run.Describe();
  }
  {
    SCOPED_TRACE("the game's own box: the debug text's \"MessageBox:\" form");
    const std::string folder = testsupport::MakeScratchFolder("box-in-game");
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    // Without a window manager the window may never be given the focus: the game runs anyway.
    game.gameDat.settingsBytes[BasicData::kByteRunWhenInactive] = 1;
    testsupport::EventScript script;
    script.DebugText("MessageBox:Waiting for the player").VariableOperation(kDone, 1, 0);
    game.commonEvents.push_back(testsupport::MakeQueuedCommonEvent("Start", script.Finish(), kDone, 0));
    ASSERT_TRUE(game.Write(folder));
    const testsupport::ChildRun run = EndDuringBox(folder, "Message", "Waiting for the player");
    const std::string ini = testsupport::ReadWholeFile(folder + "Game.ini");
    testsupport::RemoveScratchFolder(folder);
    EXPECT_TRUE(run.Succeeded()) << run.Describe();
    // The end of the run wrote its clean-end mark.
    EXPECT_EQ(ini.rfind("Start=0\r\n", 0), 0u) << ini;
  }
}

TEST(MessageBox, AnEndSignalDuringABoxEndsTheRunOnXvfb) {
  if (!testsupport::HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is missing";
  const testsupport::XServer server;
  ASSERT_TRUE(server.Ready()) << server.Describe();
  testsupport::ChildOptions options;
  options.folder = "/";
  options.unset = {"KUVO_HEADLESS"};
  options.set = server.Environment();
  options.set.emplace_back("KUVO_MESSAGE_BOX_ON_DISPLAY", "1");
  const testsupport::ChildRun run =
      testsupport::RunChild({testsupport::ThisProgram(), "--gtest_filter=MessageBoxOnDisplay.*"}, options);
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

}  // namespace

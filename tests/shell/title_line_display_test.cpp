// The window title's frame-rate line, chosen with F8, on a real X server: the built program runs
// under Xvfb, the test presses its keys as the keyboard would and reads its title with xprop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/basic_data.h"
#include "data/event_command_code.h"
#include "interpreter/command_table.h"
#include "interpreter/variable_store.h"
#include "tests/platform/x_close_box.h"
#include "tests/support/child_process.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"
#include "tests/support/x_server.h"

namespace {

using testsupport::EventScript;
using variable_number::kSystemVariableFirst;

// X key symbols.
constexpr unsigned long kF8 = 0xFFC5;
constexpr unsigned long kF9 = 0xFFC6;
using command_code::kSaveLoad;
constexpr char kFrameRateLine[] = "[ScreenFPS";
constexpr char kLockOn[] = "Mouse Lock[ON]";
constexpr char kLockOff[] = "Mouse Lock[OFF]";

// The title xprop reads of the window (UTF-8), "" when it reads none.
std::string TitleOf(unsigned long window, const testsupport::XServer& server) {
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", window);
  testsupport::ChildOptions options;
  options.set = server.Environment();
  const testsupport::ChildRun run = testsupport::RunChild({"xprop", "-id", id, "_NET_WM_NAME"}, options);
  const std::size_t open = run.output.find('"');
  const std::size_t close = run.output.rfind('"');
  if (!run.Succeeded() || open == std::string::npos || close <= open) return std::string();
  return run.output.substr(open + 1, close - open - 1);
}

bool IsFrameRateLine(const std::string& title) { return title.rfind(kFrameRateLine, 0) == 0; }

// This process on the server's display for as long as it lives (the X calls of the test).
class OnDisplay {
 public:
  explicit OnDisplay(const testsupport::XServer& server) : environment_(server.Environment()) {
    for (const auto& [name, value] : environment_) setenv(name.c_str(), value.c_str(), 1);
  }
  ~OnDisplay() {
    for (const auto& entry : environment_) unsetenv(entry.first.c_str());
  }
  OnDisplay(const OnDisplay&) = delete;
  OnDisplay& operator=(const OnDisplay&) = delete;

 private:
  std::vector<std::pair<std::string, std::string>> environment_;
};

// F8 shows the frame-rate line; F9, the game's write of system value 70 and a load each set the
// title again, in that mode. The game's start event allows the cursor lock (system value 69) and
// saves, waits for the keys, switches the lock off and loads its save, where it starts again.
void TheFrameRateLineStays(bool openbox) {
  const std::string folder = testsupport::MakeScratchFolder("title-line");
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.gameDat.settingsBytes[BasicData::kByteTitleInfoKey] = 1;
  EventScript script;
  script.VariableOperation(kSystemVariableFirst + 69, 1, 0)
      .Command(kSaveLoad, {0, 1})
      .Wait(240)
      .VariableOperation(kSystemVariableFirst + 70, 0, 0)
      .Wait(60)
      .Command(kSaveLoad, {1, 1})
      .Wait(100000);
  game.commonEvents.push_back(testsupport::MakeCommonEvent("Start", script.Finish(), 0x21));
  ASSERT_TRUE(game.Write(folder));
  std::filesystem::copy_file(std::string(KUVO_BINARY_DIR) + "/Game", folder + "Game");

  testsupport::XServer server;
  ASSERT_TRUE(server.Ready()) << server.Describe();
  const OnDisplay onDisplay(server);
  // The window manager is started first; a window mapped before its start is over is never
  // shown, and it writes the file named once it is.
  std::unique_ptr<testsupport::ChildProcess> manager;
  if (openbox) {
    testsupport::ChildOptions managerOptions;
    managerOptions.set = server.Environment();
    const std::string ready = folder + "manager-ready";
    manager = std::make_unique<testsupport::ChildProcess>(
        std::vector<std::string>{"openbox", "--startup", "touch " + ready}, managerOptions);
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return std::filesystem::exists(ready) && testsupport::XWindowManagerRuns(); }))
        << manager->Output();
  }
  testsupport::ChildOptions options;
  options.folder = folder;
  options.set = server.Environment();
  options.unset = {"KUVO_HEADLESS", "KUVO_HEADLESS_FRAMES"};
  testsupport::ChildProcess child({"./Game"}, options);
  const std::string save = folder + "Save/SaveData01.sav";
  unsigned long window = 0;
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    if (!child.Running() || !std::filesystem::exists(save)) return false;
    window = testsupport::FindXWindowTitled("F8:");
    return window != 0;
  })) << "no game window: " << child.Output();

  const auto saved = std::filesystem::last_write_time(save);
  std::string title;
  auto titleBecomes = [&](auto wanted) {
    return testsupport::WaitUntil([&] {
      title = TitleOf(window, server);
      return wanted(title);
    }, testsupport::kEventDeadline, std::chrono::milliseconds(50));
  };
  ASSERT_TRUE(testsupport::PressXKey(window, kF8));
  EXPECT_TRUE(titleBecomes([](const std::string& t) { return IsFrameRateLine(t) && t.find("Mouse Lock[") != std::string::npos; }))
      << "after F8: " << title;
  // F9 switches the lock the other way.
  const char* afterF9 = title.find(kLockOn) != std::string::npos ? kLockOff : kLockOn;
  ASSERT_TRUE(testsupport::PressXKey(window, kF9));
  EXPECT_TRUE(titleBecomes([&](const std::string& t) { return IsFrameRateLine(t) && t.find(afterF9) != std::string::npos; }))
      << "after F9: " << title;
  // The game's write of 70 switches the lock off.
  EXPECT_TRUE(titleBecomes([](const std::string& t) { return IsFrameRateLine(t) && t.find(kLockOff) != std::string::npos; }))
      << "after value 70: " << title;
  // The load: the start event runs again in the loaded game, saves again and allows the lock.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return std::filesystem::last_write_time(save) != saved; }))
      << "the game did not load";
  EXPECT_TRUE(titleBecomes([](const std::string& t) { return IsFrameRateLine(t) && t.find("Mouse Lock[") != std::string::npos; }))
      << "after the load: " << title;

  // The line changes with the rates it shows: the close box is pressed on the title as it is.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::PressXCloseBox(TitleOf(window, server)); }));
  const testsupport::ChildRun run = child.Wait(testsupport::kEventDeadline);
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
  testsupport::RemoveScratchFolder(folder);
}

TEST(TitleLineOnDisplay, TheFrameRateLineStaysThroughF9TheCursorLockWritesAndALoad) {
  if (!testsupport::HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is missing";
  if (!testsupport::HaveProgram("xprop")) GTEST_SKIP() << "xprop is missing";
  TheFrameRateLineStays(false);
}

TEST(TitleLineOnDisplay, TheFrameRateLineStaysUnderAWindowManager) {
  if (!testsupport::HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is missing";
  if (!testsupport::HaveProgram("xprop")) GTEST_SKIP() << "xprop is missing";
  if (!testsupport::HaveProgram("openbox")) GTEST_SKIP() << "openbox is missing";
  TheFrameRateLineStays(true);
}

}  // namespace

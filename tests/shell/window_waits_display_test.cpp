// The waits for the player on a real X server: the screenshot's band, the variable viewer and an
// error report each wait with a frame on the window that nothing presents again. A window
// uncovered, mapped again (as a restore after a minimise does) or resized during the wait shows
// that frame again, judged by the brightness the server reads back from the window.
#include <gtest/gtest.h>

#include <cmath>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/error_report.h"
#include "base/game_folders.h"
#include "base/process_globals.h"
#include "data/basic_data.h"
#include "platform/draw.h"
#include "platform/events.h"
#include "platform/window.h"
#include "shell/error_reporter.h"
#include "shell/main/start_up.h"
#include "shell/system_keys_service.h"
#include "shell/test_play_screens.h"
#include "state/engine_state.h"
#include "state/game_settings.h"
#include "state/input_state.h"
#include "tests/platform/x_close_box.h"
#include "tests/support/child_process.h"
#include "tests/support/test_paths.h"
#include "tests/support/x_server.h"

namespace {

constexpr char kTitle[] = "Waits under test";
constexpr int kWidth = 640;
constexpr int kHeight = 480;
// Brightness read back from the window is compared within this much (text scaled by a resize
// changes a little).
constexpr double kSameBrightness = 0.02;

// From outside, while the program waits: once the wait's own frame is on the window (it differs
// from the plain frame), each disturbance is made and the window must show that frame again;
// then the close box ends the wait.
void WatchTheWait(const std::string& wait, int pid) {
  const double plain = 128.0 / 255;
  double waiting = 0;
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    double again = 0;
    // Not black (before the first frame) nor the plain frame, and the same a moment later.
    if (!testsupport::ReadXWindowBrightnessOf(pid, waiting) || waiting < kSameBrightness ||
        std::abs(waiting - plain) <= kSameBrightness)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return testsupport::ReadXWindowBrightnessOf(pid, again) && again == waiting;
  })) << "the frame of " << wait << " never reached the window";
  const std::pair<const char*, std::function<bool()>> disturbances[] = {
      {"covered and uncovered", [pid] { return testsupport::CoverAndUncoverXWindowOf(pid); }},
      {"unmapped and mapped again", [pid] { return testsupport::UnmapAndMapXWindowOf(pid); }},
      {"resized", [pid] { return testsupport::ResizeXWindowOf(pid, kWidth * 5 / 4, kHeight * 5 / 4); }},
  };
  for (const auto& [label, disturb] : disturbances) {
    SCOPED_TRACE(label);
    ASSERT_TRUE(disturb());
    double after = 0;
    EXPECT_TRUE(testsupport::WaitUntil([&] {
      return testsupport::ReadXWindowBrightnessOf(pid, after) && std::abs(after - waiting) <= kSameBrightness;
    })) << "brightness " << after << ", " << waiting << " before";
  }
}

// Run by the test below on an Xvfb display: a plain grey frame, then the wait the test names,
// until the window's close box ends it.
TEST(WindowWaitsOnDisplay, WaitsUntilTheCloseBox) {
  const char* wait = std::getenv("KUVO_WINDOW_WAIT");
  if (wait == nullptr) GTEST_SKIP() << "run under Xvfb below";
  const std::string folder = testsupport::MakeScratchFolder("waits");
  ResetStartUpState();
  ExeFolder = folder;
  TestPlayFlag = 1;
  kit::SetRunWhenInactive(true);
  ASSERT_EQ(kit::SetScreenMode(kWidth, kHeight, 32), 0);
  kit::SetWindowTitle(kTitle);
  ASSERT_EQ(kit::StartKit(), 0);
  InstallGameErrorReporter();
  ScreenWidth = kWidth;
  ScreenHeight = kHeight;
  TheBasicData.SettingsBytes.assign(BasicData::kSettingsByteCount, 0);
  TheEngineState.EngineMode = 1;
  kit::SetDrawTargetImage(kit::kBackBuffer);
  kit::SetBlendMode(0, 255);
  kit::DrawRectangle(0, 0, kWidth, kHeight, kit::MakeColorCode(128, 128, 128), 1);
  kit::PresentScreen();
  const std::string kind = wait;
  if (kind == "screenshot") {
    TakeScreenshot();
  } else if (kind == "viewer") {
    VariableViewer(true);
  } else {
    TestPlayError(false, "A report", "its detail", "its place");
  }
  EXPECT_TRUE(kit::GetWindowStateFlag()) << "the wait ended before the close box";
  kit::ShutdownKit();
  ResetStartUpState();
  testsupport::RemoveScratchFolder(folder);
}

// Each wait in a program of its own on one X server, watched from here.
TEST(WindowWaits, EveryWaitShowsItsFrameAgainOnXvfb) {
  if (!testsupport::HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is missing";
  const testsupport::XServer server;
  ASSERT_TRUE(server.Ready()) << server.Describe();
  std::vector<std::pair<std::string, std::string>> kept;
  for (const auto& [name, value] : server.Environment()) {
    const char* before = std::getenv(name.c_str());
    kept.emplace_back(name, before != nullptr ? before : "");
    setenv(name.c_str(), value.c_str(), 1);
  }
  for (const char* wait : {"screenshot", "viewer", "report"}) {
    SCOPED_TRACE(wait);
    testsupport::ChildOptions options;
    options.folder = "/";
    options.unset = {"KUVO_HEADLESS"};
    options.set = server.Environment();
    options.set.emplace_back("KUVO_WINDOW_WAIT", wait);
    testsupport::ChildProcess child({testsupport::ThisProgram(), "--gtest_filter=WindowWaitsOnDisplay.*"}, options);
    WatchTheWait(wait, child.Id());
    testsupport::WaitUntil([&] { return !child.Running() || testsupport::PressXCloseBoxOf(child.Id()); });
    const testsupport::ChildRun run = child.Wait(testsupport::kEventDeadline);
    EXPECT_TRUE(run.Succeeded()) << run.Describe();
  }
  for (const auto& [name, value] : kept) {
    if (value.empty()) {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
}

}  // namespace

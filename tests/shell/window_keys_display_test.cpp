// The window-size key (F4) and the full-screen key (F11) on a real X server, with and without a
// window manager, judged by where the window really lies on the display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "base/process_globals.h"
#include "data/basic_data.h"
#include "platform/events.h"
#include "platform/window.h"
#include "shell/main/start_up.h"
#include "shell/system_keys_service.h"
#include "state/engine_state.h"
#include "state/game_settings.h"
#include "state/input_state.h"
#include "tests/platform/x_close_box.h"
#include "tests/support/test_paths.h"

namespace {

constexpr char kTitle[] = "Window keys under test";
constexpr int kWidth = 640;
constexpr int kHeight = 480;

bool operator==(const testsupport::XWindowPlace& a, const testsupport::XWindowPlace& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
         a.frameX == b.frameX && a.frameY == b.frameY && a.frameWidth == b.frameWidth &&
         a.frameHeight == b.frameHeight;
}

// Pumps and presents until the window has stayed where it is for a while (the X server and the
// window manager answer in their own time); where it then lies.
testsupport::XWindowPlace Settled() {
  testsupport::XWindowPlace last, now;
  int same = 0;
  for (int i = 0; i < 300 && same < 8; ++i) {
    kit::PumpWindowMessages();
    kit::PresentBackBuffer();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!testsupport::ReadXWindowPlace(kTitle, now)) continue;
    same = now == last ? same + 1 : 0;
    last = now;
  }
  return last;
}

// One poll in which the key is newly pressed, then the system keys, as the game loop runs them.
testsupport::XWindowPlace Press(bool f11) {
  TheInputState = InputState();
  (f11 ? TheInputState.F11Pressed : TheInputState.F4Pressed) = 1;
  HandleSystemKeys(false);
  TheInputState = InputState();
  return Settled();
}

std::string Describe(const testsupport::XWindowPlace& p) {
  return std::to_string(p.width) + "x" + std::to_string(p.height) + " at " + std::to_string(p.x) +
         "," + std::to_string(p.y) + " in a frame of " + std::to_string(p.frameWidth) + "x" +
         std::to_string(p.frameHeight) + " at " + std::to_string(p.frameX) + "," +
         std::to_string(p.frameY);
}

// Run by the tests below on an Xvfb display.
TEST(WindowKeysOnDisplay, F4StepsUpToFillingTheScreenAndBackAndF11FillsItWithoutFrame) {
  if (std::getenv("KUVO_WINDOW_KEYS_ON_DISPLAY") == nullptr) GTEST_SKIP() << "run under Xvfb below";
  const bool manager = std::getenv("KUVO_WINDOW_MANAGER") != nullptr;
  for (int i = 0; i < 500 && manager && !testsupport::XWindowManagerRuns(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(testsupport::XWindowManagerRuns(), manager);

  ResetStartUpState();
  kit::SetRunWhenInactive(true);
  ASSERT_EQ(kit::SetScreenMode(kWidth, kHeight, 32), 0);
  kit::SetWindowTitle(kTitle);
  ASSERT_EQ(kit::StartKit(), 0);
  MainWindowHandle = kit::GetMainWindowHandle();
  kit::SetWindowStateHook(TrackWindowMaximize);
  ScreenWidth = kWidth;
  ScreenHeight = kHeight;
  WindowModeSetting = 1;
  TheBasicData.SettingsBytes.assign(BasicData::kSettingsByteCount, 0);
  TheBasicData.SettingsBytes[22] = 1;  // F4
  TheBasicData.SettingsBytes[25] = 1;  // F11 outside test play
  TheEngineState.EngineMode = 1;

  const kit::Rect screen = kit::GetMonitorUsableRects().front();
  testsupport::XWindowPlace place = Settled();
  ASSERT_EQ(place.width, kWidth) << Describe(place);
  ASSERT_EQ(place.height, kHeight) << Describe(place);
  EXPECT_EQ(place.Framed(), manager) << Describe(place);
  // What the frame takes, for the largest size that still fits beside it.
  const int frameWidth = place.frameWidth - place.width;
  const int frameHeight = place.frameHeight - place.height;
  auto fills = [&](const testsupport::XWindowPlace& p) {
    return p.x == screen.left && p.y == screen.top && p.width == screen.Width() &&
           p.height == screen.Height() && !p.Framed();
  };

  int steps = 0;
  for (int scale = 2; kWidth * (scale + 0.01) <= screen.Width() - frameWidth &&
                      kHeight * (scale + 0.01) <= screen.Height() - frameHeight;
       ++scale) {
    place = Press(false);
    EXPECT_EQ(place.width, kWidth * scale) << Describe(place);
    EXPECT_EQ(place.height, kHeight * scale) << Describe(place);
    EXPECT_GE(place.frameY, screen.top) << Describe(place);
    ++steps;
  }
  for (bool f11 : {false, true}) {
    SCOPED_TRACE(f11 ? "F11" : "F4");
    place = Press(f11);
    EXPECT_TRUE(fills(place)) << Describe(place) << " on a screen of " << screen.Width() << "x"
                              << screen.Height() << " after " << steps << " larger sizes";
    EXPECT_EQ(WindowMaximized, 1);
    place = Press(f11);
    EXPECT_EQ(place.width, kWidth) << Describe(place);
    EXPECT_EQ(place.height, kHeight) << Describe(place);
    EXPECT_EQ(place.Framed(), manager) << Describe(place);
    EXPECT_EQ(WindowMaximized, 0);
  }
  kit::SetWindowStateHook(nullptr);
  kit::ShutdownKit();
  ResetStartUpState();
}

bool Have(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs the test above under Xvfb on a screen of that size, with openbox when asked.
int RunOnXvfb(const std::string& screen, bool openbox) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string test = "--gtest_filter=WindowKeysOnDisplay.*";
  const std::string run = openbox ? "sh -c 'openbox >/dev/null 2>&1 & exec \"$0\" \"$1\"' '" + self + "' " + test
                                  : "'" + self + "' " + test;
  const std::string command =
      std::string("cd / && env -u KUVO_HEADLESS KUVO_WINDOW_KEYS_ON_DISPLAY=1 ") +
      (openbox ? "KUVO_WINDOW_MANAGER=1 " : "") + "timeout 60 " + testsupport::XvfbRun() +
      " -s '-screen 0 " + screen + "x24' " + run + " >/dev/null 2>&1";
  return std::system(command.c_str());
}

// Without a window manager: on 1280 x 1024 the first F4 already fills the screen; on 1920 x 1200
// the window is doubled first.
TEST(WindowKeys, StepAndFillTheScreenOnXvfbWithoutAWindowManager) {
  if (!Have("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing";
  for (const char* screen : {"1280x1024", "1920x1200"}) EXPECT_EQ(RunOnXvfb(screen, false), 0) << screen;
}

TEST(WindowKeys, StepAndFillTheScreenOnXvfbWithOpenbox) {
  if (!Have("xvfb-run")) GTEST_SKIP() << "xvfb-run is missing";
  if (!Have("openbox")) GTEST_SKIP() << "openbox is missing";
  EXPECT_EQ(RunOnXvfb("1920x1200", true), 0);
}

}  // namespace

// The window-size key (F4) and the full-screen key (F11) on a real X server, with and without a
// window manager, judged by where the window really lies on the display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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
#include "tests/support/child_process.h"
#include "tests/support/test_paths.h"
#include "tests/support/x_server.h"

namespace {

constexpr char kTitle[] = "Window keys under test";
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Pumps and presents until the window lies as wanted says (the X server and the window manager
// answer in their own time, later still on a busy machine), at most until a deadline on the wall
// clock; where it lies then (all zero while the window cannot be found).
template <typename Wanted>
testsupport::XWindowPlace PlaceOnceSettled(Wanted wanted) {
  testsupport::XWindowPlace place;
  testsupport::WaitUntil([&] {
    kit::PumpWindowMessages();
    kit::PresentBackBuffer();
    testsupport::XWindowPlace now;
    if (!testsupport::ReadXWindowPlace(kTitle, now)) return false;
    place = now;
    return wanted(place);
  });
  return place;
}

// One poll in which the key is newly pressed, then the system keys, as the game loop runs them;
// where the window lies once it lies as wanted (or the deadline passed).
template <typename Wanted>
testsupport::XWindowPlace Press(bool f11, Wanted wanted) {
  TheInputState = InputState();
  (f11 ? TheInputState.F11Pressed : TheInputState.F4Pressed) = 1;
  HandleSystemKeys(false);
  TheInputState = InputState();
  return PlaceOnceSettled(wanted);
}

std::string Describe(const testsupport::XWindowPlace& p) {
  return std::to_string(p.width) + "x" + std::to_string(p.height) + " at " + std::to_string(p.x) +
         "," + std::to_string(p.y) + " in a frame of " + std::to_string(p.frameWidth) + "x" +
         std::to_string(p.frameHeight) + " at " + std::to_string(p.frameX) + "," +
         std::to_string(p.frameY) + (WindowMaximized == 1 ? ", maximized" : ", not maximized");
}

// Run by the tests below on an Xvfb display.
TEST(WindowKeysOnDisplay, F4StepsUpToFillingTheScreenAndBackAndF11FillsItWithoutFrame) {
  if (std::getenv("KUVO_WINDOW_KEYS_ON_DISPLAY") == nullptr) GTEST_SKIP() << "run under Xvfb below";
  const char* ready = std::getenv("KUVO_WINDOW_MANAGER");
  const bool manager = ready != nullptr;
  // The window manager is started beside this program. It announces itself on the display early
  // in its start, but a window mapped before its start is over is never shown; it writes the
  // file named once it is.
  if (manager)
    testsupport::WaitUntil([&] { return std::filesystem::exists(ready) && testsupport::XWindowManagerRuns(); });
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
  // The window at a scale of the game's size, framed when a window manager frames it, and the
  // kit told it is no longer maximized; or filling the screen without a frame, the kit told it is.
  auto windowed = [&](int scale) {
    return [=](const testsupport::XWindowPlace& p) {
      return p.width == kWidth * scale && p.height == kHeight * scale && p.Framed() == manager &&
             p.frameY >= screen.top && WindowMaximized == 0;
    };
  };
  // The same, and back where it lay before the fill.
  auto windowedAt = [&](int scale, const testsupport::XWindowPlace& before) {
    return [=](const testsupport::XWindowPlace& p) {
      return windowed(scale)(p) && p.x == before.x && p.y == before.y;
    };
  };
  auto fills = [&](const testsupport::XWindowPlace& p) {
    return p.x == screen.left && p.y == screen.top && p.width == screen.Width() &&
           p.height == screen.Height() && !p.Framed() && WindowMaximized == 1;
  };
  testsupport::XWindowPlace place = PlaceOnceSettled(windowed(1));
  ASSERT_TRUE(windowed(1)(place)) << Describe(place);
  // What the frame takes, for the largest size that still fits beside it.
  const int frameWidth = place.frameWidth - place.width;
  const int frameHeight = place.frameHeight - place.height;

  int steps = 0;
  for (int scale = 2; kWidth * (scale + 0.01) <= screen.Width() - frameWidth &&
                      kHeight * (scale + 0.01) <= screen.Height() - frameHeight;
       ++scale) {
    place = Press(false, windowed(scale));
    EXPECT_TRUE(windowed(scale)(place)) << Describe(place) << " wanted " << scale << " times the size";
    ++steps;
  }
  // F4's way back is to 1x where the largest size lay; F11's, three times over, where 1x lay.
  for (bool f11 : {false, true, true, true}) {
    SCOPED_TRACE(f11 ? "F11" : "F4");
    const testsupport::XWindowPlace before = place;
    place = Press(f11, fills);
    EXPECT_TRUE(fills(place)) << Describe(place) << " on a screen of " << screen.Width() << "x"
                              << screen.Height() << " after " << steps << " larger sizes";
    place = Press(f11, windowedAt(1, before));
    EXPECT_TRUE(windowedAt(1, before)(place)) << Describe(place) << ", before the fill " << Describe(before);
  }
  kit::SetWindowStateHook(nullptr);
  kit::ShutdownKit();
  ResetStartUpState();
}

// Runs the test above on an X server of its own with a screen of that size, with openbox when
// asked; what the run printed is in the failure message.
void RunOnXvfb(const std::string& screen, bool openbox) {
  const testsupport::XServer server(screen + "x24");
  ASSERT_TRUE(server.Ready()) << server.Describe();
  const std::string folder = testsupport::MakeScratchFolder("window-manager");
  const std::string ready = folder + "ready";
  std::vector<std::string> arguments;
  if (openbox)
    arguments = {"sh", "-c", "openbox --startup 'touch " + ready + "' & exec \"$0\" \"$1\""};
  arguments.insert(arguments.end(), {testsupport::ThisProgram(), "--gtest_filter=WindowKeysOnDisplay.*"});
  testsupport::ChildOptions options;
  options.folder = "/";
  options.unset = {"KUVO_HEADLESS"};
  options.set = server.Environment();
  options.set.emplace_back("KUVO_WINDOW_KEYS_ON_DISPLAY", "1");
  if (openbox) options.set.emplace_back("KUVO_WINDOW_MANAGER", ready);
  const testsupport::ChildRun child = testsupport::RunChild(arguments, options);
  testsupport::RemoveScratchFolder(folder);
  EXPECT_TRUE(child.Succeeded()) << "on " << screen << ": " << child.Describe();
}

// Without a window manager: on 1280 x 1024 the first F4 already fills the screen; on 1920 x 1200
// the window is doubled first.
TEST(WindowKeys, StepAndFillTheScreenOnXvfbWithoutAWindowManager) {
  if (!testsupport::HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is missing";
  for (const char* screen : {"1280x1024", "1920x1200"}) RunOnXvfb(screen, false);
}

TEST(WindowKeys, StepAndFillTheScreenOnXvfbWithOpenbox) {
  if (!testsupport::HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is missing";
  if (!testsupport::HaveProgram("openbox")) GTEST_SKIP() << "openbox is missing";
  RunOnXvfb("1920x1200", true);
}

}  // namespace

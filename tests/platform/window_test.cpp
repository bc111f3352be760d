/*
 * Runs the kit's window functions on a simulated back end and compares what the kit reports with
 * what was drawn, requested or simulated. Except in the display test, a HeadlessKit starts the kit
 * and ends it with its scope. Simulated events such as a close, a resize by the player or a change
 * of focus are followed by a pump before their effect is checked, while calls such as
 * SetWindowScale show at once. StepFrame presents the back buffer, and Pixel and PresentedPixel
 * tell what is being drawn from what is being shown.
 */
#include "platform/window.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/draw.h"
#include "platform/events.h"
#include "platform/image.h"
#include "platform/headless/headless.h"
#include "platform/side_window.h"
#include "tests/support/harness.h"

namespace {

TEST(Window, StartMakesAnOpaqueBlackBackBufferThatKeepsItsPixels) {
  // The local object does not hide the namespace of the same name: before :: the language looks up
  // only namespaces, types and templates. So kit. is the object and kit:: the library.
  testsupport::HeadlessKit kit(320, 240);
  ASSERT_TRUE(kit.Started());
  kit::Surface& buffer = kit::BackBuffer();
  ASSERT_EQ(buffer.width, 320);
  ASSERT_EQ(buffer.height, 240);
  EXPECT_EQ(kit.Pixel(0, 0), 0xFF000000u);
  // Row takes y and the index is x, while Pixel takes x first: this is the point (20, 10) read
  // below.
  buffer.Row(10)[20] = 0xFF112233u;
  kit.StepFrame();
  // The second step draws nothing new, so the pixel has to survive a present and not just reach
  // one.
  kit.StepFrame();
  EXPECT_EQ(kit.Pixel(20, 10), 0xFF112233u);
  EXPECT_EQ(kit.PresentedPixel(20, 10), 0xFF112233u);
  EXPECT_EQ(kit::GetPresentedFrameCount(), 2);
}

// Each frame draws over the one before it, also where it draws only a part, also when a frame
// draws nothing at all; a frame that clears the whole screen starts from black; and the band of a
// present over the last frame goes over the one shown, leaving the frame half drawn as it was.
TEST(Window, EveryPresentShowsWhatWasDrawnOverTheFramesBefore) {
  testsupport::HeadlessKit kit(64, 48);
  ASSERT_TRUE(kit.Started());
  kit::SetDrawTargetImage(kit::kBackBuffer);
  kit::SetBlendMode(0, 255);
  const uint32_t red = kit::MakeColorCode(255, 0, 0), green = kit::MakeColorCode(0, 255, 0),
                 blue = kit::MakeColorCode(0, 0, 255);
  kit::DrawRectangle(0, 0, 4, 4, red, 1);
  kit.StepFrame();
  kit::DrawRectangle(10, 10, 14, 14, green, 1);
  kit.StepFrame();
  kit.StepFrame();
  for (bool presented : {false, true}) {
    SCOPED_TRACE(presented ? "presented" : "back buffer");
    auto pixel = [&](int x, int y) { return presented ? kit.PresentedPixel(x, y) : kit.Pixel(x, y); };
    EXPECT_EQ(pixel(1, 1), 0xFFFF0000u);
    EXPECT_EQ(pixel(11, 11), 0xFF00FF00u);
  }
  kit::ClearDrawScreen();
  kit::DrawRectangle(20, 20, 24, 24, blue, 1);
  // The blue square at 20 belongs to a frame still being drawn. The screen must now show the last
  // frame's green square and the band at 30, but not that blue square.
  kit::PresentOverLastFrame([&] { kit::DrawRectangle(30, 30, 34, 34, blue, 1); });
  EXPECT_EQ(kit.PresentedPixel(11, 11), 0xFF00FF00u);
  EXPECT_EQ(kit.PresentedPixel(31, 31), 0xFF0000FFu);
  EXPECT_EQ(kit.PresentedPixel(21, 21), 0xFF000000u);
  // The back buffer is the other way round: cleared, with the unfinished blue square and without
  // the band, so drawing can go on after the call.
  EXPECT_EQ(kit.Pixel(11, 11), 0xFF000000u);
  EXPECT_EQ(kit.Pixel(21, 21), 0xFF0000FFu);
  EXPECT_EQ(kit.Pixel(31, 31), 0xFF000000u);
  // An ordinary step now shows the unfinished frame. The red square of the first frame is gone
  // because of the clear.
  kit.StepFrame();
  EXPECT_EQ(kit.PresentedPixel(1, 1), 0xFF000000u);
  EXPECT_EQ(kit.PresentedPixel(21, 21), 0xFF0000FFu);
}

TEST(Window, ScreenModeRefusesSizesBelowOneAndUnknownDepths) {
  testsupport::HeadlessKit kit(320, 240);
  EXPECT_EQ(kit::SetScreenMode(0, 0, 32), -1);
  EXPECT_EQ(kit::SetScreenMode(640, -1, 32), -1);
  EXPECT_EQ(kit::SetScreenMode(640, 480, 8), -1);
  // A refused mode leaves the size as it was.
  EXPECT_EQ(kit::GetScreenSize().width, 320);
  EXPECT_EQ(kit::SetScreenMode(800, 600, 16), 0);
  kit.StepFrame();
  EXPECT_EQ(kit::BackBuffer().width, 800);
  EXPECT_EQ(kit::GetScreenBitsPerPixel(), 16);
  EXPECT_EQ(kit::GetClientSize().width, 800);
}

TEST(Window, ScaleSetsTheClientSizeAndAPlayerResizeSetsTheScale) {
  testsupport::HeadlessKit kit(320, 240);
  kit::SetWindowScale(2.0);
  EXPECT_EQ(kit::GetClientSize().width, 640);
  EXPECT_EQ(kit::GetClientSize().height, 480);
  kit::SetWindowScale(0.0);  // ignored
  EXPECT_DOUBLE_EQ(kit::GetWindowScale(), 2.0);
  // With two arguments the axes scale apart: 320 * 1.5 is 480 and 240 * 3 is 720.
  kit::SetWindowScale(1.5, 3.0);
  EXPECT_EQ(kit::GetClientSize().width, 480);
  EXPECT_EQ(kit::GetClientSize().height, 720);
  kit::SetWindowResizable(true);
  // The scale is worked back from the new client size: 960 / 320 and 720 / 240 both give 3,
  // replacing the 1.5 across.
  kit::headless::PlayerResize(960, 720);
  kit.Pump();
  EXPECT_DOUBLE_EQ(kit::GetWindowScale(), 3.0);
  EXPECT_DOUBLE_EQ(kit::GetWindowScaleY(), 3.0);
}

TEST(Window, TitleAndStyleAreKept) {
  testsupport::HeadlessKit kit;
  kit::SetWindowTitle("ゲーム Title");
  EXPECT_EQ(kit::GetWindowTitle(), "ゲーム Title");
  // A framed window has its origin above the client area (the title bar); a frameless one not.
  EXPECT_LT(kit::GetWindowOrigin().y, kit::GetClientOrigin().y);
  kit::SetWindowStyle(kit::kWindowStyleFrameless);
  EXPECT_EQ(kit::GetWindowOrigin().y, kit::GetClientOrigin().y);
  // An unknown style does not leave the frameless one in place; it sets the framed one.
  kit::SetWindowStyle(99);
  EXPECT_EQ(kit::GetWindowStyle(), kit::kWindowStyleFramed);
}

TEST(Window, PositionMovesTheFrame) {
  testsupport::HeadlessKit kit;
  // The negative y must come back unchanged, so the position is not held to the screen.
  kit::SetWindowPosition(100, -20);
  EXPECT_EQ(kit::GetWindowOrigin().x, 100);
  EXPECT_EQ(kit::GetWindowOrigin().y, -20);
  kit::Rect frame = kit::GetWindowRect();
  EXPECT_EQ(frame.left, 100);
  // The frame is no wider than the client area of 640.
  EXPECT_EQ(frame.Width(), 640);
}

TEST(Window, DisplayChoiceOpensTheWindowOnThatDisplayAndFallsBackOutOfRange) {
  // This test starts the kit by hand, because the displays and the choice among them have to be
  // set before the window opens, and a HeadlessKit would open it at once.
  kit::headless::UseHeadlessBackend();
  kit::headless::Reset();
  // The first list holds the whole displays, the second the parts a window may use, which are 40
  // and 24 pixels shorter.
  kit::headless::SetDisplays({{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}},
                             {{0, 0, 1920, 1040}, {1920, 0, 3200, 1000}});
  ASSERT_EQ(kit::GetDisplayCount(), 2);
  kit::SetDisplayIndex(1);
  ASSERT_EQ(kit::StartKit(), 0);
  kit::Point origin = kit::GetClientOrigin();
  // The window is centred on the second display, which is 3200 - 1920 = 1280 wide: 1920 + 320 =
  // 2240.
  EXPECT_EQ(origin.x, 1920 + (1280 - 640) / 2);
  EXPECT_EQ(kit::GetDisplayIndex(), 1);
  EXPECT_EQ(kit::GetMonitorRects().size(), 2u);
  // Both points lie outside every display: 5000 is to the right of the second and -50 to the left
  // of the first.
  EXPECT_EQ(kit::GetMonitorRectNearest(5000, 10).left, 1920);
  EXPECT_EQ(kit::GetMonitorRectNearest(-50, 500).left, 0);
  kit::Size usable = kit::GetFullScreenClientSize();
  EXPECT_EQ(usable.width, 1280);
  EXPECT_LT(usable.height, 1000);  // the title bar is taken off
  kit::ShutdownKit();
  // With two displays the indexes are 0 and 1, so 7 falls back to 0.
  kit::SetDisplayIndex(7);
  EXPECT_EQ(kit::GetDisplayIndex(), 0);
  // Clears the simulated displays, which would otherwise outlast this test.
  kit::headless::Reset();
}

TEST(Window, DesktopDepthIsTheBackEndsWord) {
  testsupport::HeadlessKit kit;
  EXPECT_EQ(kit::GetDesktopColorDepth(), 32);
  kit::headless::SetDesktopColorDepth(24);
  EXPECT_EQ(kit::GetDesktopColorDepth(), 24);
}

TEST(Window, ACloseReachesThePumpAndEndsTheKit) {
  testsupport::HeadlessKit kit;
  EXPECT_TRUE(kit.StepFrame());
  EXPECT_EQ(kit::QueryKitEndState(0), 0);
  kit::headless::ClickClose();
  EXPECT_EQ(kit::PumpWindowMessages(), -1);
  // The end is lasting: a second pump reports it again without a new close.
  EXPECT_EQ(kit::PumpWindowMessages(), -1);
  EXPECT_NE(kit::QueryKitEndState(0), 0);
  EXPECT_TRUE(kit::GetWindowStateFlag());
}

TEST(Window, RequestedCloseEndsTheKitToo) {
  testsupport::HeadlessKit kit;
  kit::RequestWindowClose();
  EXPECT_FALSE(kit.Pump());
}

TEST(Window, FrameLimitClosesTheWindowAfterThatManyPresents) {
  testsupport::HeadlessKit kit;
  kit::headless::SetFrameLimit(5);
  // StepFrames returns the frames it really made, so asking for 100 gives 5.
  EXPECT_EQ(kit.StepFrames(100), 5);
  EXPECT_EQ(kit::GetPresentedFrameCount(), 5);
}

// A handle names one opened window: commands and side windows given another (none, or the
// window of an earlier start) change nothing.
TEST(Window, CommandsAndOwnedWindowsReachOnlyTheWindowTheirHandleNames) {
  kit::WindowHandle earlier = 0;
  {
    testsupport::HeadlessKit kit;
    // Kept past its window's end on purpose, to serve below as a handle that was once valid.
    earlier = kit::GetMainWindowHandle();
  }
  EXPECT_NE(earlier, 0u);
  EXPECT_EQ(kit::GetMainWindowHandle(), 0u);
  testsupport::HeadlessKit kit;
  const kit::WindowHandle now = kit::GetMainWindowHandle();
  EXPECT_NE(now, 0u);
  // Were handles reused between starts, the old one would reach the new window.
  EXPECT_NE(now, earlier);
  for (kit::WindowHandle other : {kit::WindowHandle{0}, earlier}) {
    kit::SendWindowCommand(other, kit::WindowCommand::Maximize);
    kit.Pump();
    EXPECT_FALSE(kit::IsWindowMaximized());
    EXPECT_FALSE(kit::OpenSideWindow(kit::SideWindowLayout(), {0, 0}, other));
  }
  // The same calls with the current handle do work. Without this half, the loop above would also
  // pass if commands never did anything.
  kit::SendWindowCommand(now, kit::WindowCommand::Maximize);
  kit.Pump();
  EXPECT_TRUE(kit::IsWindowMaximized());
  kit::SendWindowCommand(now, kit::WindowCommand::Restore);
  kit.Pump();
  EXPECT_FALSE(kit::IsWindowMaximized());
  EXPECT_TRUE(kit::OpenSideWindow(kit::SideWindowLayout(), {0, 0}, now));
  kit::CloseSideWindow();
}

TEST(Window, MaximiseAndRestoreReachTheHookBeforeTheStateChanges) {
  testsupport::HeadlessKit kit;
  std::vector<std::pair<bool, bool>> heard;  // (maximised, state the kit had at the time)
  // The hook notes the state asked for beside the state the kit still reports, so each pair should
  // hold two different values.
  kit::SetWindowStateHook([&](bool maximized) { heard.push_back({maximized, kit::IsWindowMaximized()}); });
  kit::MaximizeWindow();
  EXPECT_FALSE(kit::IsWindowMaximized());  // it arrives through the pump
  kit.Pump();
  EXPECT_TRUE(kit::IsWindowMaximized());
  EXPECT_EQ(kit::GetClientSize().width, 1920);
  kit::MaximizeWindow();
  kit.Pump();  // already maximised: nothing to hear
  kit::headless::PlayerMaximize(false);
  kit.Pump();
  EXPECT_FALSE(kit::IsWindowMaximized());
  EXPECT_EQ(kit::GetClientSize().width, 640);
  // Two entries for three requests, as the repeated maximise is not announced. The size is
  // asserted first because the lines below index into the list.
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0], std::make_pair(true, false));
  EXPECT_EQ(heard[1], std::make_pair(false, true));
}

TEST(Window, FocusAndCursorStateFollowTheirCalls) {
  testsupport::HeadlessKit kit;
  EXPECT_TRUE(kit::IsWindowActive());
  kit::headless::SetFocus(false);
  kit.Pump();  // headless never waits for focus
  EXPECT_FALSE(kit::IsWindowActive());
  kit::headless::SetFocus(true);
  kit.Pump();
  EXPECT_TRUE(kit::IsWindowActive());
  kit::ShowMouseCursor(false);
  EXPECT_FALSE(kit::IsMouseCursorShown());
}

TEST(Window, CursorConfinementIsHandedOverInClientPixels) {
  testsupport::HeadlessKit kit;
  kit::Point origin = kit::GetClientOrigin();
  // ConfineCursor takes desktop coordinates. This rectangle is exactly the client area, so the
  // back end should get it with the client origin taken off, as (0, 0, 640, 480).
  kit::Rect desktop{origin.x, origin.y, origin.x + 640, origin.y + 480};
  // Left and right are both 10, so the width is 0.
  EXPECT_FALSE(kit::ConfineCursor({10, 10, 10, 20}));  // empty
  ASSERT_TRUE(kit::ConfineCursor(desktop));
  EXPECT_TRUE(kit::IsCursorConfined());
  // The kit still reports the rectangle in desktop coordinates, as it was given.
  EXPECT_EQ(kit::GetCursorConfinement(), desktop);
  kit::Rect client;
  ASSERT_TRUE(kit::headless::CursorConfinement(client));
  EXPECT_EQ(client, (kit::Rect{0, 0, 640, 480}));
  kit::ReleaseCursor();
  EXPECT_FALSE(kit::headless::CursorConfinement(client));
}

TEST(Window, FullScreenAndBackKeepsTheBackBuffer) {
  testsupport::HeadlessKit kit;
  kit::BackBuffer().Row(0)[0] = 0xFF00FF00u;
  kit::SetWindowedMode(false);
  EXPECT_EQ(kit::GetClientSize().width, 1920);
  // A frame is presented in full screen as well, so the pixel has to outlast both switches and a
  // present between them.
  kit.StepFrame();
  kit::SetWindowedMode(true);
  EXPECT_EQ(kit::GetClientSize().width, 640);
  EXPECT_EQ(kit.Pixel(0, 0), 0xFF00FF00u);
}

}  // namespace

namespace {

// The sprite count shown in test play is the count of one frame: each present starts the next
// frame's count, so a steady picture gives a steady count however long the game runs.
TEST(Window, TheFramesSpriteCountIsTheDrawsSinceThePresentBefore) {
  testsupport::HeadlessKit kit(64, 48);
  const int image = kit::CreateBlankImage(8, 8, 0);
  ASSERT_NE(image, -1);
  // The repeated 3 would read 6 if the count ran on, and the 0 shows that a frame without draws
  // does not keep the count of the one before.
  for (int draws : {3, 3, 1, 0, 5}) {
    for (int i = 0; i < draws; ++i) kit::DrawImage(i, 0, image, 1);
    kit::PresentBackBuffer();
    EXPECT_EQ(kit::GetFrameDrawnImageCount(), draws);
  }
  kit::DeleteImage(image);
}

}  // namespace

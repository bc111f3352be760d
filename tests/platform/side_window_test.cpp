#include "platform/side_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/draw.h"
#include "platform/events.h"
#include "platform/headless/headless.h"
#include "platform/window.h"
#include "tests/platform/x_close_box.h"
#include "tests/support/child_process.h"
#include "tests/support/harness.h"
#include "tests/support/test_paths.h"
#include "tests/support/x_server.h"

namespace {

kit::SideWindowLayout SmallLayout() {
  kit::SideWindowLayout layout;
  layout.caption = "Side";
  layout.client = {200, 120};
  layout.textView = {0, 0, 200, 80};
  layout.label = {0, 84, 140, 110};
  layout.labelText = "F3";
  layout.button = {140, 84, 196, 114};
  layout.buttonText = "Save";
  return layout;
}

bool HasDarkPixel(const kit::Surface& pixels, const kit::Rect& area) {
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x)
      if ((pixels.Row(y)[x] & 0xFF) < 100) return true;
  return false;
}

// The window's pixels come from the kit's renderer: a white text view showing the last lines,
// the button's face, and the draw state of the game left as it was.
TEST(SideWindow, DrawsTheLastLinesOfItsTextAndItsButton) {
  testsupport::HeadlessKit kit(64, 48);
  const kit::SideWindowLayout layout = SmallLayout();
  const int visible = kit::backend::SideWindowVisibleLines(layout);
  ASSERT_EQ(visible, 4);
  std::string text;
  for (int i = 0; i < 10; ++i) text += "line\r\n";
  text += "W";
  kit::Surface pixels = kit::backend::RenderSideWindow(layout, text, 0, 0);
  ASSERT_EQ(pixels.width, 200);
  ASSERT_EQ(pixels.height, 120);
  EXPECT_EQ(pixels.Row(70)[190], 0xFFFFFFFFu);  // the view's blank right part
  EXPECT_EQ(pixels.Row(100)[145], 0xFFE1E1E1u);  // the button's face
  EXPECT_TRUE(HasDarkPixel(pixels, {3, 48, 20, 63}));   // "W" on the last row
  EXPECT_TRUE(HasDarkPixel(pixels, {150, 90, 190, 110}));  // the button's text
  // Scrolled three lines up, the last row holds a "line" instead.
  kit::Surface scrolled = kit::backend::RenderSideWindow(layout, text, 3, 0);
  EXPECT_TRUE(HasDarkPixel(scrolled, {25, 48, 40, 63}));
  EXPECT_EQ(kit::GetDrawTarget(), -2);
}

// Pumps the kit's messages until done says so, the kit says the run ends, or a deadline on the
// wall clock has passed (the X server answers in its own time); the last pump's result.
template <typename Done>
int PumpUntil(Done done) {
  int result = 0;
  testsupport::WaitUntil([&] {
    result = kit::PumpWindowMessages();
    return result != 0 || done();
  });
  return result;
}

// Presses the close box of the window of that title once the X server shows it, pumping the
// kit's messages meanwhile; false when it never did.
bool PressCloseBoxOnceShown(const std::string& title) {
  return testsupport::WaitUntil([&] {
    kit::PumpWindowMessages();
    return testsupport::PressXCloseBox(title);
  });
}

// The same window on a real display, run by the test below under Xvfb. Both close boxes are
// pressed as a window manager presses them.
TEST(SideWindowOnDisplay, OpensBesideTheGameAndClosesWithoutEndingIt) {
  if (std::getenv("KUVO_SIDE_WINDOW_ON_DISPLAY") == nullptr) GTEST_SKIP() << "run under Xvfb below";
  // The side window may take the focus; the game runs on as the start-up lets it.
  kit::SetRunWhenInactive(true);
  ASSERT_EQ(kit::StartKit(), 0);
  kit::SetWindowTitle("Game under test");
  const kit::Rect game = kit::GetWindowRect();
  ASSERT_TRUE(
      kit::OpenSideWindow(SmallLayout(), {game.right + 2, game.top}, kit::GetMainWindowHandle()));
  kit::SetSideWindowText("one\ntwo");
  kit::FocusGameWindow();
  // The hook does what the debug window does with its close box.
  int closeBoxes = 0;
  kit::SetSideWindowHook([&](kit::SideWindowEvent event) {
    if (event != kit::SideWindowEvent::CloseBox) return;
    ++closeBoxes;
    kit::CloseSideWindow();
  });
  for (int i = 0; i < 20; ++i) EXPECT_EQ(kit::PumpWindowMessages(), 0);

  ASSERT_TRUE(PressCloseBoxOnceShown("Side"));
  EXPECT_EQ(PumpUntil([&] { return closeBoxes > 0; }), 0);
  EXPECT_EQ(closeBoxes, 1);
  EXPECT_FALSE(kit::IsSideWindowOpen());
  for (int i = 0; i < 20; ++i) EXPECT_EQ(kit::PumpWindowMessages(), 0);  // the game goes on

  // The game window's close box ends the run, with the side window open again (so it is not
  // the end of the last window that ends it).
  ASSERT_TRUE(
      kit::OpenSideWindow(SmallLayout(), {game.right + 2, game.top}, kit::GetMainWindowHandle()));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(kit::PumpWindowMessages(), 0);
  ASSERT_TRUE(PressCloseBoxOnceShown("Game under test"));
  EXPECT_EQ(PumpUntil([] { return false; }), -1);
  EXPECT_EQ(closeBoxes, 1);
  kit::SetSideWindowHook(nullptr);
  kit::ShutdownKit();
}

TEST(SideWindow, OpensOnAnXvfbDisplayBesideTheGameWindow) {
  if (!testsupport::HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is missing";
  const testsupport::XServer server;
  ASSERT_TRUE(server.Ready()) << server.Describe();
  testsupport::ChildOptions options;
  options.unset = {"KUVO_HEADLESS"};
  options.set = server.Environment();
  options.set.emplace_back("KUVO_SIDE_WINDOW_ON_DISPLAY", "1");
  const testsupport::ChildRun run =
      testsupport::RunChild({testsupport::ThisProgram(), "--gtest_filter=SideWindowOnDisplay.*"}, options);
  EXPECT_TRUE(run.Succeeded()) << run.Describe();
}

}  // namespace

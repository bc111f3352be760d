/*
 * Drives a text entry with simulated keys, typed text and composition, then checks its text,
 * cursor, state, pixels and caret. The fixture keeps one handle: Open creates an entry and makes
 * it active, and TearDown deletes whatever handle the test left there. The state reads 0 while
 * editing, 1 after Enter, 2 after Escape and -1 once the entry is gone. Tests that draw set the
 * back buffer and the default font size first, because the expected positions are computed from
 * measured text widths.
 */
#include "platform/text_input.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/draw.h"
#include "platform/events.h"
#include "platform/font.h"
#include "platform/headless/headless.h"
#include "tests/platform/render_test_support.h"
#include "tests/support/harness.h"

namespace {

using kit::TextInputKey;
using namespace rendertest;

class TextInputTest : public RenderTest {
 protected:
  // Colours and fonts are not tied to the entry's handle, so they would carry over into the next
  // test if they were not put back here. A test that deleted its own entry leaves a dead handle,
  // for which the delete just returns false.
  void TearDown() override {
    kit::DeleteTextInput(handle);
    kit::SetTextInputColours(0xFFFFFF, 0xFFFFFF, 0xFFFF00, 0xFFFF00);
    kit::DeleteAllFonts();
    RenderTest::TearDown();
  }
  int Open(int length, bool cancel) {
    handle = kit::CreateTextInput(length, cancel);
    kit::MakeTextInputActive(handle);
    return handle;
  }
  int handle = -1;
};

TEST_F(TextInputTest, TypingAndEditingKeys) {
  Open(40, false);
  kit::headless::TypeText("héllo");
  EXPECT_EQ(kit::GetTextInputText(handle), "héllo");
  // Left puts the cursor between the second l and the o, so Backspace leaves "hélo". Home and
  // Right put it after the h, Delete leaves "hlo", and the typed a makes "halo" with the cursor at
  // 2.
  kit::headless::PressTextInputKey(TextInputKey::Left);
  kit::headless::PressTextInputKey(TextInputKey::Backspace);  // the second l
  kit::headless::PressTextInputKey(TextInputKey::Home);
  kit::headless::PressTextInputKey(TextInputKey::Right);
  kit::headless::PressTextInputKey(TextInputKey::Delete);     // é, two bytes
  kit::headless::TypeText("a");
  EXPECT_EQ(kit::GetTextInputText(handle), "halo");
  EXPECT_EQ(kit::GetTextInputCursor(handle), 2);
  kit::headless::PressTextInputKey(TextInputKey::End);
  EXPECT_EQ(kit::GetTextInputCursor(handle), 4);
  // Escape does nothing where cancelling is not allowed; Enter confirms, and typing stops.
  kit::headless::PressTextInputKey(TextInputKey::Escape);
  EXPECT_EQ(kit::GetTextInputState(handle), 0);
  EXPECT_TRUE(kit::IsTextInputActive());
  kit::headless::PressTextInputKey(TextInputKey::Enter);
  EXPECT_EQ(kit::GetTextInputState(handle), 1);
  EXPECT_FALSE(kit::IsTextInputActive());
  kit::headless::TypeText("x");
  EXPECT_EQ(kit::GetTextInputText(handle), "halo");
}

TEST_F(TextInputTest, TheLengthCountsBytesAndKeepsCharactersWhole) {
  Open(5, true);
  kit::SetTextInputText(handle, "abcdefg");
  EXPECT_EQ(kit::GetTextInputText(handle), "abcde");
  kit::SetTextInputText(handle, "ab");
  // Two bytes are in use, so the first character fills the limit exactly at 5. The second would
  // need 8 and is dropped whole.
  kit::headless::TypeText("あい");  // three bytes each: only the first fits
  EXPECT_EQ(kit::GetTextInputText(handle), "abあ");
  kit::headless::PressTextInputKey(TextInputKey::Escape);
  EXPECT_EQ(kit::GetTextInputState(handle), 2);
  EXPECT_TRUE(kit::DeleteTextInput(handle));
  EXPECT_EQ(kit::GetTextInputState(handle), -1);
  EXPECT_FALSE(kit::DeleteTextInput(handle));
}

TEST_F(TextInputTest, OnlyTheActiveEntryTakesInputAndAQueuedEntryArrivesAtItsPump) {
  handle = kit::CreateTextInput(20, false);
  // No entry is active yet. The text is not held back for the activation that follows, as the
  // later empty reads show.
  kit::headless::TypeText("lost");
  EXPECT_EQ(kit::GetTextInputText(handle), "");
  kit::MakeTextInputActive(handle);
  testsupport::HeadlessKit window;
  // The 2 counts pumps: the first leaves the entry empty, the second delivers the text and then
  // Enter, so text and state change together.
  kit::headless::QueueTextInput(2, "Ann", {TextInputKey::Enter});
  window.Pump();
  EXPECT_EQ(kit::GetTextInputText(handle), "");
  window.Pump();
  EXPECT_EQ(kit::GetTextInputText(handle), "Ann");
  EXPECT_EQ(kit::GetTextInputState(handle), 1);
  // A new entry replaces the old one.
  int second = kit::CreateTextInput(20, false);
  EXPECT_EQ(kit::GetTextInputState(handle), -1);
  // The old handle is dead, so the new one goes to TearDown.
  handle = second;
}

TEST_F(TextInputTest, DrawsTheTextTheCursorAndTheUnderlinedComposition) {
  kit::BackBuffer().Resize(120, 24, 0xFF000000u);
  kit::SetDefaultFontSize(16);
  Open(40, false);
  kit::SetTextInputColours(0x00FF00, 0xFF0000, -1, 0x0000FF);
  kit::headless::TypeText("AB");
  kit::FeedTextComposition("CD");
  ASSERT_TRUE(kit::DrawTextInput(handle, 2, 2, 18));
  int typed = kit::GetTextWidthPlain("AB");
  int composed = kit::GetTextWidthPlain("CD");
  ASSERT_GT(typed, 0);
  kit::Surface frame = kit::BackBuffer();
  // Counts the pixels that pass the test; x1 and y1 are exclusive.
  auto countIn = [&](int x0, int x1, int y0, int y1, auto test) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += test(frame.Row(y)[x]) ? 1 : 0;
    return n;
  };
  auto green = [](uint32_t p) { return G(p) > 128 && R(p) < 64 && B(p) < 64; };
  auto yellow = [](uint32_t p) { return G(p) > 128 && R(p) > 128 && B(p) < 64; };
  auto blue = [](uint32_t p) { return B(p) > 128 && R(p) < 64 && G(p) < 64; };
  auto red = [](uint32_t p) { return R(p) > 128 && G(p) < 64 && B(p) < 64; };
  EXPECT_GT(countIn(2, 2 + typed, 2, 19, green), 10);           // the typed text
  EXPECT_GT(countIn(2 + typed, 2 + typed + composed, 2, 18, yellow), 10);  // the composition
  // The entry is drawn from y 2 with height 18, so row 19 is its last. Equality with the width
  // means the line has no gaps.
  EXPECT_EQ(countIn(2 + typed, 2 + typed + composed, 19, 20, blue), composed);  // underlined
  EXPECT_GE(countIn(2 + typed + composed, 3 + typed + composed, 2, 20, red), 17);  // the cursor
  // All the red in the buffer lies in that one column, so the cursor is one pixel wide and drawn
  // once.
  EXPECT_EQ(countIn(0, 120, 0, 24, red), countIn(2 + typed + composed, 3 + typed + composed, 0, 24, red));
}

// The input method's window is placed at the cursor as last drawn, while the entry takes input.
TEST_F(TextInputTest, TheCaretIsWhereTheCursorWasDrawn) {
  kit::BackBuffer().Resize(120, 24, 0xFF000000u);
  kit::SetDefaultFontSize(16);
  Open(40, false);
  int x = 0, y = 0, height = 0;
  EXPECT_FALSE(kit::TextInputCaret(x, y, height)) << "not drawn yet";
  kit::headless::TypeText("AB");
  kit::headless::PressTextInputKey(TextInputKey::Left);
  ASSERT_TRUE(kit::DrawTextInput(handle, 5, 3, 16));
  ASSERT_TRUE(kit::TextInputCaret(x, y, height));
  // Left moved the cursor back over the B, so only the width of the A is added to the drawing
  // position.
  EXPECT_EQ(x, 5 + kit::GetTextWidthPlain("A"));
  EXPECT_EQ(y, 3);
  EXPECT_EQ(height, 16);
  kit::headless::PressTextInputKey(TextInputKey::Enter);
  EXPECT_FALSE(kit::TextInputCaret(x, y, height)) << "a confirmed entry takes no input";
}

}  // namespace

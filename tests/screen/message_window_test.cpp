// The message window frame by frame: when it opens, shows its text and cursor and closes, what
// each input does, and how it waits under a choice.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "interpreter/event_interpreter.h"
#include "interpreter/window_owners.h"
#include "tests/platform/render_test_support.h"
#include "tests/screen/window_test_fixture.h"

namespace windowtest {
namespace {

// On a 320 x 240 game: the text starts at ((320 / 2) / 20, 240 x 9.5 / 15); the cursor's top is
// at 240 x 14.2 / 15 and its centre at WaitCursorX.
constexpr int kTextX = 8;
// 240 x 9.5 / 15 is exactly 152. The text start's x is (320 / 2) / 20 = 8.
constexpr int kTextY = 152;
constexpr int kCursorCentre = 160;
// 240 x 14.2 / 15 gives 227.2, and the fraction is dropped.
constexpr int kCursorTop = 227;

// Stages one message by hand and reads the result back from screen pixels, so the tests need no
// running event. Each test calls Start first, then sets its options, then Show; the window itself
// reacts only when a frame runs.
class MessageWindowTest : public WindowTest {
 protected:
  // Puts the engine in the state of an event that has just asked for a message: an owner is
  // registered and waits, and the text is pending. Nothing opens here; the next frame picks the
  // text up.
  void Show(const std::string& written) {
    TheSystemState.WaitCursorX = kCursorCentre;
    SetMessageOwner(TheEngineState, 1, &owner);
    owner.WaitingForWindow = true;
    TheEngineState.MessageText = Codes(written);
  }
  // Samples ten pixels right of and below the text's start, which falls inside a block character.
  // It therefore works only for messages that begin with "■" in white.
  bool TextVisible() const { return Pixel(kTextX + 10, kTextY + 10) == kWhite; }
  bool CursorVisible() const {
    // The colours of all four sheet frames are tried, so the answer does not depend on how far the
    // animation has got.
    for (int frame = 0; frame < 4; ++frame) {
      if (AnyPixel(WaitCursorColour(frame), kCursorCentre - 8, kCursorTop, kCursorCentre + 8,
                   kCursorTop + kCursorFrameHeight)) {
        return true;
      }
    }
    return false;
  }

  // The engine state is given this object's address, so it has to outlive the message. Its
  // WaitingForWindow flag is what a closing window clears.
  EventInterpreter owner;
};

// The input for one frame and what must hold once that frame has run. "open" is checked against
// the window, the owner's wait and the engine's WindowOpen together.
struct Step {
  Input input;
  bool open, text, cursor;
};

// One message with the settings it is shown under. Each case gets a newly started window, so
// nothing carries over from the case before.
struct FrameCase {
  const char* name;
  std::string text;
  int messageWait;
  int mouseForWindows;
  std::vector<Step> steps;
};

// The first frame only opens the window. With no wait the text and cursor come in frame 2, and a
// confirm given in that same frame already closes the window. With a wait of 1 they come in frame
// 3, and a confirm in frame 2 is lost. At a key wait the first accepted input resumes the text and
// leaves the window open; it takes another to close it.
TEST_F(MessageWindowTest, OpensRevealsAndClosesFrameByFrame) {
  Input none, confirm, cancel, click;
  confirm.confirm = true;
  cancel.cancel = true;
  click.click = true;
  const FrameCase cases[] = {
      {"text laid out at once with no wait", "■", 0, 0,
       {{none, true, false, false}, {none, true, true, true}, {confirm, false, false, false}}},
      {"text one frame later with a wait of 1", "■", 1, 0,
       {{none, true, false, false}, {confirm, true, false, false}, {none, true, true, true},
        {cancel, false, false, false}}},
      {"confirm in the frame the text completes", "■", 0, 0,
       {{none, true, false, false}, {confirm, false, false, false}}},
      {"click ignored without mouse input", "■", 0, 0,
       {{none, true, false, false}, {click, true, true, true}, {click, true, true, true}}},
      {"click closes with mouse input", "■", 0, 1,
       {{none, true, false, false}, {none, true, true, true}, {click, false, false, false}}},
      {"key wait held until a click with mouse input", "■\\!■", 0, 1,
       {{none, true, false, false}, {none, true, true, true}, {none, true, true, true},
        {click, true, true, true}, {none, true, true, true}, {confirm, false, false, false}}},
      {"key wait not ended by a click without mouse input", "■\\!■", 0, 0,
       {{none, true, false, false}, {none, true, true, true}, {click, true, true, true},
        {cancel, true, true, true}, {none, true, true, true}}},
      {"auto-close code closes by itself", "■\\^", 0, 0,
       {{none, true, false, false}, {none, true, true, true}, {none, false, false, false}}},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    TheSystemState.MessageWait = c.messageWait;
    TheSystemState.MouseInputForWindows = c.mouseForWindows;
    Show(c.text);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i + 1));
      const Step& step = c.steps[i];
      Frame(step.input);
      EXPECT_EQ(Message().IsOpen != 0, step.open);
      EXPECT_EQ(TextVisible(), step.text);
      EXPECT_EQ(CursorVisible(), step.cursor);
      // The owner must wait exactly as long as the window is open: released early, the event would
      // run on under the message; never released, it would hang.
      EXPECT_EQ(owner.WaitingForWindow, step.open);
      EXPECT_EQ(TheEngineState.WindowOpen != 0, step.open);
    }
    // A closed window must have emptied the pending text, or the next frame would open it again.
    // Cases that end with the window open may still hold theirs.
    EXPECT_TRUE(TheEngineState.MessageText.empty() || Message().IsOpen);
    // Called by hand to reset for the next case. The test framework calls it once more after the
    // body, so the fixture has to bear two calls in a row.
    TearDown();
  }
}

TEST_F(MessageWindowTest, CloseRequestClosesAndCompleteFlagLastsOneUpdate) {
  Start();
  TheSystemState.MessageWait = 0;
  Show("■");
  // Frame 1 opens the window and frame 2 completes the text, so the complete flag is seen in the
  // one update that sets it.
  Frames(2);
  EXPECT_EQ(TheEngineState.MessageComplete, 1);
  EXPECT_EQ(TheEngineState.MessageShowing, 1);
  TheEngineState.MessageCloseRequested = 1;
  // No input is given, so the request alone must close the window. The same update takes the
  // request back, drops the owner and lets the complete flag fall to 0.
  Frame();
  EXPECT_FALSE(Message().IsOpen);
  EXPECT_FALSE(owner.WaitingForWindow);
  EXPECT_EQ(TheEngineState.MessageCloseRequested, 0);
  EXPECT_EQ(TheEngineState.MessageOwnerKind, -1);
  EXPECT_EQ(TheEngineState.MessageComplete, 0);
}

TEST_F(MessageWindowTest, UnderAChoiceItWaitsForTheChoiceToClose) {
  Start();
  TheSystemState.MessageWait = 0;
  Show("■");
  TheEngineState.ChoiceFollowsMessage = 1;
  TheEngineState.MessageCloseRequested = 1;  // no close while a choice follows
  Input confirm;
  confirm.confirm = true;
  Frame();
  // Without a choice, a confirm in the frame the text completes closes the window. Here the window
  // must stay open and show no cursor, since the input belongs to the choice.
  Frame(confirm);
  EXPECT_TRUE(Message().IsOpen);
  EXPECT_TRUE(TextVisible());
  EXPECT_FALSE(CursorVisible());
  EXPECT_EQ(TheEngineState.MessageComplete, 1);
  // This flag releases the message. Closing has to reset both choice flags, or the next message
  // would be taken for one with a choice.
  TheEngineState.ChoiceAfterMessageClosed = 1;
  Frame();
  EXPECT_FALSE(Message().IsOpen);
  EXPECT_FALSE(owner.WaitingForWindow);
  EXPECT_EQ(TheEngineState.ChoiceFollowsMessage, 0);
  EXPECT_EQ(TheEngineState.ChoiceAfterMessageClosed, 0);
}

TEST_F(MessageWindowTest, CursorAnimatesFiveFramesPerImageFrame) {
  Start();
  TheSystemState.MessageWait = 0;
  Show("■");
  Frames(2);
  // The counter moved twice: frame 0 of the sheet. Every five updates the next one.
  EXPECT_TRUE(AnyPixel(WaitCursorColour(0), kCursorCentre - 8, kCursorTop, kCursorCentre + 8,
                       kCursorTop + kCursorFrameHeight));
  // Five updates in all: 5 / 5 = 1, the second image frame.
  Frames(3);
  EXPECT_TRUE(AnyPixel(WaitCursorColour(1), kCursorCentre - 8, kCursorTop, kCursorCentre + 8,
                       kCursorTop + kCursorFrameHeight));
  // Twenty updates in all: 20 / 5 = 4, which wraps round to frame 0 on a sheet of four.
  Frames(15);
  EXPECT_TRUE(AnyPixel(WaitCursorColour(0), kCursorCentre - 8, kCursorTop, kCursorCentre + 8,
                       kCursorTop + kCursorFrameHeight));
}

TEST_F(MessageWindowTest, FrameCountBelowOneShowsTheWholeImage) {
  WindowGame game;
  // A count of 0 cannot divide the sheet's height, so it is taken as 1.
  game.waitCursorFrames = 0;
  Start(game);
  EXPECT_EQ(Message().CursorFrames, 1);
  TheSystemState.MessageWait = 0;
  // With an explicit window position the cursor's top is that position plus the offset, here 100 +
  // 0.
  TheSystemState.MessageWindowY = 100;
  TheSystemState.WaitCursorOffsetY = 0;
  Show("■");
  Frames(2);
  // All four colour bands of the sheet are one frame, drawn one under the other.
  for (int band = 0; band < 4; ++band) {
    EXPECT_EQ(Pixel(kCursorCentre, 100 + band * kCursorFrameHeight + 4),
              WaitCursorColour(band) | 0xFF000000u);
  }
}

TEST_F(MessageWindowTest, SkinReloadShowsTheMessageAgainFromItsStart) {
  Start();
  TheSystemState.MessageWait = 0;
  TheSystemState.MessageSpeed = 30;  // one byte per frame
  Show("■■");
  // Enough frames to open the window and reveal both characters at the slow speed.
  Frames(8);
  EXPECT_TRUE(Message().Box.IsFullyShown());
  // Loading the skin closes the window but leaves the text and the waiting owner, so the next
  // frame opens the same message again.
  Message().LoadSkin();
  EXPECT_FALSE(Message().IsOpen);
  Frame();
  EXPECT_TRUE(Message().IsOpen);
  EXPECT_FALSE(TextVisible());
  Frame();
  // At one byte per frame, a text still incomplete here shows that the reveal began anew instead
  // of keeping its old progress.
  EXPECT_FALSE(Message().Box.IsFullyShown());
  EXPECT_TRUE(owner.WaitingForWindow);
}

TEST_F(MessageWindowTest, CursorTopWithAnExplicitPositionStaysOnScreen) {
  // 100 + 20 = 120 is used as it is. 100 + 1000 is held to 240 x 14.5 / 15 = 232, and 10 - 500 is
  // raised to 0.
  struct Case {
    int windowY, offset, top;
  } cases[] = {
      {100, 20, 120},
      {100, 1000, static_cast<int>(std::floor(240 * 14.5 / 15))},
      {10, -500, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    Start();
    TheSystemState.MessageWait = 0;
    TheSystemState.MessageWindowY = c.windowY;
    TheSystemState.WaitCursorOffsetY = static_cast<int16_t>(c.offset);
    Show("■");
    Frames(2);
    EXPECT_EQ(Pixel(kCursorCentre, c.top), WaitCursorColour(0) | 0xFF000000u);
    // The row above must not be the cursor, which pins the top edge exactly. At top 0 there is no
    // row above to read.
    if (c.top > 0) EXPECT_NE(Pixel(kCursorCentre, c.top - 1), WaitCursorColour(0) | 0xFF000000u);
    TearDown();
  }
}

TEST_F(MessageWindowTest, MissingCursorImageIsReportedAndTheTextStillShows) {
  WindowGame game;
  game.skins = false;
  Start(game);
  // One report per missing skin image: the wait cursor, the choice frame and cursor.
  EXPECT_EQ(reporter_.reports.size(), 3u);
  EXPECT_FALSE(Message().CursorLoaded);
  TheSystemState.MessageWait = 0;
  Show("■");
  Frames(2);
  EXPECT_TRUE(TextVisible());
  Input confirm;
  confirm.confirm = true;
  Frame(confirm);
  // A confirm must still close the window without a cursor image, or the event would wait for
  // ever.
  EXPECT_FALSE(owner.WaitingForWindow);
}

// The window as drawn: the text over the stretched cursor at magnification 2.
TEST_F(MessageWindowTest, DrawnAtMagnificationOneAndTwo) {
  for (int magnification : {1, 2}) {
    SCOPED_TRACE(magnification);
    WindowGame game;
    game.magnification = magnification;
    Start(game);
    TheSystemState.MessageWait = 0;
    // The second line and the colour code matter to the golden image; the pixel checks look at the
    // first block and the cursor.
    Show("■Aa\n\\c[1]■");
    Frames(2);
    const int m = magnification;
    // The text is laid out in window pixels: x = (W / 2) / 20, y = H x 9.5 / 15.
    const int x = (320 * m / 2) / 20;
    const int y = static_cast<int>(std::floor(240 * m * 9.5 / 15));
    EXPECT_EQ(Pixel(x + 10, y + 10), kWhite);
    if (m == 1) {
      EXPECT_EQ(Pixel(kCursorCentre - 8, kCursorTop), WaitCursorColour(0) | 0xFF000000u);
    } else {
      // From ((cx - hw) x 2, 480 x 14.2 / 15) to ((cx + w - hw) x 2, (fh + 16 x 14.2) x 2).
      const int top = static_cast<int>(std::floor(480 * 14.2 / 15));
      // 16 x 14.2 is 227.2, cut to 227 before doubling, so the bottom is 454 plus twice the frame
      // height. The top is 454 as well, and the cursor is exactly twice as high.
      const int bottom = (kCursorFrameHeight + static_cast<int>(std::floor(16 * 14.2))) * 2;
      EXPECT_EQ(Pixel((kCursorCentre - 8) * 2, top), WaitCursorColour(0) | 0xFF000000u);
      EXPECT_EQ(Pixel((kCursorCentre + 8) * 2 - 1, bottom - 1), WaitCursorColour(0) | 0xFF000000u);
      // Column 336 is the first one right of the stretched cursor, so the background must show
      // there.
      EXPECT_EQ(Pixel((kCursorCentre + 8) * 2, top), kBackground);
    }
    EXPECT_TRUE(rendertest::MatchesGolden(Screen(), "message_window_" + std::to_string(m)));
    TearDown();
  }
}

}  // namespace
}  // namespace windowtest

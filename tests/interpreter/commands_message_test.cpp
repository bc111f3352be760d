// The message, choice and debug-text commands: what they hand the windows, how the interpreter
// waits, the result reaching the branch slot through the real windows, and the debug window's
// lines and watches.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/load_buffer.h"
#include "base/text_conversions.h"
#include "catalogue/message_catalog.h"
#include "interpreter/variable_store.h"
#include "interpreter/window_owners.h"
#include "platform/os.h"
#include "screen/choice_window.h"
#include "screen/message_window.h"
#include "state/engine_state.h"
#include "state/game_settings.h"
#include "state/input_state.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"
#include "tests/support/command_layouts.h"
#include "tests/support/harness.h"
#include "tests/support/interpreter_harness.h"
#include "tests/support/text_box_fixture.h"

namespace {

using testsupport::EventScript;
using testsupport::InterpreterHarness;

// Number of the variable that texts read as \v[0]. Most scripts below set it after the command
// under test, as a probe: it keeps its old value for as long as the interpreter is held up.
constexpr int32_t V0 = 2000000;

// The debug window's text and flags and the two watch sets are globals that outlive a test's
// harness, so they are emptied both before and after each test.
class MessageCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.SizeNumericBank(0, 10);
    Clear();
  }
  void TearDown() override { Clear(); }
  static void Clear() {
    DebugWindowOpen = 0;
    DebugWindowText.clear();
    DebugWindowRefresh = 0;
    PictureWatchSet.clear();
    ValWatchSet.clear();
  }

  EventInterpreter& Main() { return harness.Main(); }
  // Starts the script from its first command and runs a single frame, so a command that doesn't
  // wait lets the following ones run before this returns. An id of -1 stands for no map event or
  // no common event.
  void Run(const EventScript& script, int32_t eventId = -1, int32_t commonEventId = -1) {
    Main().StartCommands(script.AsRead(), eventId, commonEventId);
    harness.RunFrame();
  }

  InterpreterHarness harness;
};

// An empty message is handed over as one space, while LastMessageText takes the real, empty text;
// it is seeded with "before" so that the change shows.
TEST_F(MessageCommandTest, BlankMessageStillOpensWithASpace) {
  TheEngineState.LastMessageText = "before";
  Run(EventScript().Message("").VariableOperation(V0, 1, 0));
  EXPECT_EQ(TheEngineState.MessageText, " ");
  EXPECT_EQ(TheEngineState.LastMessageText, "");
  EXPECT_EQ(TheEngineState.MessageOwnerKind, 1);
  EXPECT_TRUE(Main().WaitingForWindow);
  harness.RunFrames(3);
  EXPECT_EQ(harness.Var(V0), 0);  // held until the window lets it go
  // Letting the owner go ends the wait, and the probe then runs in the next frame.
  ReleaseMessageOwner(TheEngineState);
  harness.RunFrame();
  EXPECT_EQ(harness.Var(V0), 1);
}

// While either text is taken by someone else, the command stays on its line and is tried again
// each frame, without the interpreter counting as waiting for a window of its own.
TEST_F(MessageCommandTest, MessageAndChoiceWaitWhileEitherTextIsPending) {
  for (bool messagePending : {true, false}) {
    SCOPED_TRACE(messagePending);
    // A fresh state drops what the previous pass opened; EngineMode has to be set again after it.
    TheEngineState = EngineState();
    TheEngineState.EngineMode = 1;
    (messagePending ? TheEngineState.MessageText : TheEngineState.ChoiceText) = "other";
    // The choice script is started last and replaces the message script, so it is the one still
    // pending when the texts are cleared below.
    for (const EventScript& script :
         {EventScript().Message("mine"), EventScript().Choices({"a", "b"})}) {
      Run(script);
      harness.RunFrames(2);
      EXPECT_EQ(Main().Line, 0);
      EXPECT_FALSE(Main().WaitingForWindow);
    }
    TheEngineState.MessageText.clear();
    TheEngineState.ChoiceText.clear();
    harness.RunFrame();
    EXPECT_TRUE(Main().WaitingForWindow);
    EXPECT_EQ(TheEngineState.ChoiceText, "a\nb\n");
    // No message came before these choices in the script, so they aren't marked as belonging to
    // one.
    EXPECT_EQ(TheEngineState.ChoiceFollowsMessage, 0);
  }
}

TEST_F(MessageCommandTest, MessageFollowedByChoicesOpensBothAtOnce) {
  // A close request left from before must not shut the new message, so opening it has to take the
  // request back to 0.
  TheEngineState.MessageCloseRequested = 1;
  Run(EventScript().Message("Which?").Choices({"yes", "no"}, 4, 1));
  EXPECT_EQ(TheEngineState.MessageText, "Which?");
  EXPECT_EQ(TheEngineState.ChoiceText, "yes\nno\n");
  EXPECT_EQ(TheEngineState.ChoiceCount, 2);
  // The second argument of Choices, 4, arrives as cancel row 2; the third arrives unchanged in
  // ChoiceFlags.
  EXPECT_EQ(TheEngineState.ChoiceCancelRow, 2);
  EXPECT_EQ(TheEngineState.ChoiceFlags, 1);
  EXPECT_EQ(TheEngineState.ChoiceFollowsMessage, 1);
  EXPECT_EQ(TheEngineState.ChoiceAfterMessageClosed, 0);
  EXPECT_EQ(TheEngineState.MessageCloseRequested, 0);
  EXPECT_EQ(TheEngineState.ChoiceOwnerIndent, 0);
  EXPECT_EQ(Main().Line, 2);  // past the choice command

  // Empty rows: the choice hands the cancel result at once and the mark goes again.
  harness.Main().Begin(true);
  TheEngineState = EngineState();
  TheEngineState.EngineMode = 1;
  Run(EventScript().Message("Which?").Choices({"", ""}));
  EXPECT_EQ(TheEngineState.ChoiceFollowsMessage, 0);
  EXPECT_TRUE(TheEngineState.ChoiceText.empty());
  EXPECT_EQ(TheEngineState.MessageText, "Which?");
}

// Neither close command waits: both requests and the probe's 1 are there after the single frame of
// Run.
TEST_F(MessageCommandTest, CloseCommandsSetTheirRequests) {
  Run(EventScript().CloseMessage().CloseChoices().VariableOperation(V0, 1, 0));
  EXPECT_EQ(TheEngineState.MessageCloseRequested, 1);
  EXPECT_EQ(TheEngineState.ChoiceCloseRequested, 1);
  EXPECT_EQ(harness.Var(V0), 1);
}

TEST_F(MessageCommandTest, MainTextGoesToTheClipboardOnlyWithBothSettings) {
  testsupport::HeadlessKit kit(64, 48);
  const int savedMain = MainTextToClipboardSetting, savedUse = ClipboardUseSetting;
  struct Case {
    int main, use;
    std::string clipboard;
  } cases[] = {{1, 1, "Red text"}, {0, 1, "unchanged"}, {1, 0, "unchanged"}};
  for (const Case& c : cases) {
    // Seeded for each case, so that "unchanged" proves nothing was written. The case that does
    // write gets the text without its \c[...] colour codes.
    kit::os::SetClipboardText("unchanged");
    MainTextToClipboardSetting = c.main;
    ClipboardUseSetting = c.use;
    TheEngineState = EngineState();
    TheEngineState.EngineMode = 1;
    Run(EventScript().Message("\\c[2]Red\\c[0] text"));
    EXPECT_EQ(kit::os::GetClipboardText(), c.clipboard);
  }
  MainTextToClipboardSetting = savedMain;
  ClipboardUseSetting = savedUse;
}

// The watch commands work on their sets even when no window shows them. "PictureWatch:5", without
// ON=, takes 5 out again and leaves 8; OFF= does the same for value 2000004.
TEST_F(MessageCommandTest, WatchFormsChangeTheirSetsWithTheWindowClosed) {
  Run(EventScript()
          .DebugText("PictureWatch:ON=8")
          .DebugText("PictureWatch:ON=5")
          .DebugText("PictureWatch:5")
          .DebugText("ValWatch:ON=2000003")
          .DebugText("ValWatch:ON=2000004")
          .DebugText("ValWatch:OFF=2000004")
          .DebugText("plain text")
          .ClearDebugText());
  EXPECT_EQ(PictureWatchSet, (std::set<int32_t>{8}));
  EXPECT_EQ(ValWatchSet, (std::set<int32_t>{2000003}));
  EXPECT_TRUE(DebugWindowText.empty());
  EXPECT_EQ(DebugWindowRefresh, 1);
}

// Numbers relative to the running event are turned into absolute ones before they are watched. For
// common event 12, 1600003 becomes 15000000 + 12 * 100 + 3 = 15001203. For map event 7, 1100005
// becomes 1000000 + 7 * 10 + 5 = 1000075, and 9190003 becomes 9100000 + 7 * 10 + 3 = 9100073.
// 2000005 is absolute already and stays.
TEST_F(MessageCommandTest, ValueWatchReachesTheVariableOfTheRunningEvent) {
  struct Case {
    const char* text;
    int32_t eventId, commonEventId, watched;
  } cases[] = {
      {"ValWatch:ON=1600003", -1, 12, 15001203},
      {"ValWatch:ON=1100005", 7, -1, 1000075},
      {"ValWatch:ON=9190003", 7, -1, 9100073},
      {"ValWatch:ON=2000005", 7, 12, 2000005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ValWatchSet.clear();
    Run(EventScript().DebugText(c.text), c.eventId, c.commonEventId);
    EXPECT_EQ(ValWatchSet, (std::set<int32_t>{c.watched}));
  }
  EXPECT_TRUE(harness.world.Reports.empty());

  ValWatchSet.clear();
  // With a common event but no map event there is nothing to resolve 1100005 against, so no number
  // is watched and one report names the one asked for.
  Run(EventScript().DebugText("ValWatch:ON=1100005"), -1, 3);
  EXPECT_TRUE(ValWatchSet.empty());
  ASSERT_EQ(harness.world.Reports.size(), 1u);
  EXPECT_EQ(harness.world.Reports[0].line1,
            "マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => "
            "1100005");
  EXPECT_FALSE(harness.world.Reports[0].line2.empty());
}

// The window's text is kept as bytes of the game's code page: the two kana become 82 A0 and 82 A2,
// the colour code goes and the line feed becomes CR LF. Plain text gets the event, common event
// and line behind it; a watch command writes its own notice instead, without a location.
TEST_F(MessageCommandTest, OpenDebugWindowGetsLinesInTheGameCodePageWithTheLocation) {
  DebugWindowOpen = 1;
  const int savedSet = CharacterSetIndex;
  CharacterSetIndex = 0;
  const std::string cp932 = LocaleNameForIndex(0);
  Run(EventScript().DebugText("\\c[1]あ\nい").DebugText("PictureWatch:ON=4"), 7, 3);
  EXPECT_EQ(DebugWindowText,
            std::string("\x82\xA0\r\n\x82\xA2") + Utf8ToLocale(cp932, " -->[MapEv7/ｺﾓﾝ3/0行]") +
                "\r\n" + Utf8ToLocale(cp932, "# 開始 ﾋﾟｸﾁｬ番号監視 4") + "\r\n");

  LanguageSetting = 1;
  DebugWindowText.clear();
  Run(EventScript().Comment("first").DebugText("x").ClearDebugText().DebugText("y"), 7, 3);
  EXPECT_EQ(DebugWindowText, "y -->[MapEv7/Common3/3line]\r\n");
  LanguageSetting = 0;
  CharacterSetIndex = savedSet;
}

// The box shows only what follows the prefix, with \v[0] already replaced by 42, whereas the debug
// window gets the whole line, prefix included.
TEST_F(MessageCommandTest, MessageBoxShowsTheRestAndGoesOnToTheDebugWindow) {
  testsupport::HeadlessKit kit(64, 48);
  kit::os::ClearRecordedMessageBoxes();
  harness.SetVar(V0, 42);
  DebugWindowOpen = 1;
  Run(EventScript().DebugText("MessageBox:value \\v[0]"), 2, -1);
  ASSERT_EQ(kit::os::RecordedMessageBoxes().size(), 1u);
  EXPECT_EQ(kit::os::RecordedMessageBoxes()[0].text, "value 42");
  EXPECT_EQ(kit::os::RecordedMessageBoxes()[0].caption, "Message");
  EXPECT_EQ(kit::os::RecordedMessageBoxes()[0].style, kit::os::kBoxOk);
  EXPECT_EQ(DebugWindowText.rfind("MessageBox:value 42 -->[MapEv2/", 0), 0u) << DebugWindowText;
}

// The commands with the real windows: the chosen row reaches the branch slot of the choice
// command's indent, the message closes with the choice and the choice command never runs again.
TEST_F(MessageCommandTest, ChosenRowReachesTheBranchSlotThroughTheWindows) {
  testsupport::TextBoxGame game;
  testsupport::TextBoxScene scene(game);
  ASSERT_TRUE(scene.Started());
  TheSystemState.MessageWait = 0;
  TheSystemState.MessageSpeed = 100000;
  MessageWindow message;
  ChoiceWindow choice;
  EventScript script;
  // Nesting puts the commands at indent 1, so the result has to land in BranchSlots[1] and not in
  // slot 0.
  script.Nest();
  script.Message("Pick").Choices({"one", "two"}).VariableOperation(V0, 7, 0);
  script.Unnest();
  // One frame in order: the interpreter opens texts, then the windows read the input. The choice
  // is updated before the message, and the input is reset at the end so that a key press lasts one
  // frame only.
  auto frame = [&](bool down, bool confirm) {
    harness.RunFrame();
    TheInputState.Direction4Repeat = down ? 2 : 0;
    TheInputState.ConfirmPressed = confirm;
    choice.Update();
    message.Update();
    TheInputState = InputState();
  };
  Main().StartCommands(script.AsRead(), -1, -1);
  int opened = 0;
  // Opening may take several frames; the limit of 20 makes a window that stays shut fail the test
  // instead of looping forever.
  for (int i = 0; i < 20 && !choice.IsOpen; ++i, ++opened) frame(false, false);
  ASSERT_TRUE(choice.IsOpen);
  for (int i = 0; i < 5; ++i) frame(false, false);
  frame(true, false);
  frame(false, true);
  // One step down goes from "one" to "two", and confirming the second row hands over 3. The same
  // frame also closes the message and ends the interpreter's wait.
  EXPECT_EQ(Main().BranchSlots[1], 3);
  EXPECT_FALSE(message.IsOpen);
  EXPECT_FALSE(Main().WaitingForWindow);
  // Further frames let the probe run; if the choice command ran again, its text would be filled
  // and its window open once more.
  for (int i = 0; i < 5; ++i) frame(false, false);
  EXPECT_EQ(harness.Var(V0), 7);
  EXPECT_FALSE(choice.IsOpen);
  EXPECT_TRUE(TheEngineState.ChoiceText.empty());
}

}  // namespace

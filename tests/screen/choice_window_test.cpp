// The choice window: rows chosen with the keys and the mouse, the results handed to the waiting
// interpreter, its timing alone and under a message, its fading frame and blinking cursor, and
// both layouts of older and newer game data.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/game_folders.h"
#include "catalogue/message_catalog.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/window_owners.h"
#include "platform/audio.h"
#include "platform/sound.h"
#include "sound/sound_manager.h"
#include "sound/sound_state.h"
#include "tests/platform/render_test_support.h"
#include "tests/screen/window_test_fixture.h"
#include "tests/support/audio_writer.h"

namespace windowtest {
namespace {

// The indent given to SetChoiceOwner and the index in BranchSlots where Result looks for the
// answer, so Offer and Result have to use the same one. Being other than 0, it also tells the
// owner's slot from the first one.
constexpr int kIndent = 3;

// Plays the choice window frame by frame through the global engine state. A test calls Start, sets
// the system values it needs, offers rows as the waiting interpreter would, then plays frames with
// inputs and reads the answer from the owner's branch slot. Values that must contradict the offer,
// such as a wrong ChoiceCount, are written after Offer, which would overwrite them.
class ChoiceWindowTest : public WindowTest {
 protected:
  // The rows as the choice command leaves them; the waiting interpreter is owner.
  void Offer(const std::vector<std::string>& rows, int cancelRow = -1, int flags = 0) {
    EngineState& engine = TheEngineState;
    engine.ChoiceText.clear();
    // Each row ends with a line break, an empty one too, so a hidden row keeps its place: "■A",
    // "", "■C" become three lines and "■C" stays row 2.
    for (const std::string& row : rows) engine.ChoiceText += Codes(row) + "\n";
    engine.ChoiceCount = static_cast<int32_t>(rows.size());
    // A row number counted from 0. With -1 the cancel input does nothing; -2 is a cancel that
    // delivers 0, since a result is the row plus 2.
    engine.ChoiceCancelRow = cancelRow;
    // Bits: 1 lets the left key close the window with 100, 2 the right key with 101, and 4 makes a
    // close request give 102 instead of the selected row.
    engine.ChoiceFlags = flags;
    SetChoiceOwner(engine, kIndent, &owner);
    // Result reads these two fields. Both are set on each offer because the owner outlives the
    // cases of a looping test: a result left from the case before would otherwise pass for a new
    // one.
    owner.WaitingForWindow = true;
    owner.BranchSlots[kIndent] = -1;
  }
  // Opens the offered rows and plays the frames until the window takes input.
  void OpenForInput() {
    // Five frames is what a lone choice needs to open and draw. The next frame is the first to
    // take input, so callers pass their input straight after this.
    Frames(5);
    // ASSERT macros need a void function, and a failure here leaves only this helper, not the test
    // that called it.
    ASSERT_TRUE(Choice().IsOpen);
  }
  // The delivered result; -1 while the owner waits.
  int Result() const { return owner.WaitingForWindow ? -1 : owner.BranchSlots[kIndent]; }

  // A member, so that the address handed to the engine state stays valid through all frames of a
  // test.
  EventInterpreter owner;
};

// Each input of a frame on its own.
struct SingleInputs {
  // The tests unpack these with structured bindings, which go by position and not by name: a
  // member moved or added here must be moved or added there too.
  Input none, up, down, confirm, cancel, left, right, click, rightClick;
};
// Sets one field in each input and leaves the rest at their defaults. The direction is a number, 8
// for up and 2 for down.
SingleInputs EachInput() {
  SingleInputs in;
  in.up.direction = 8;
  in.down.direction = 2;
  in.confirm.confirm = true;
  in.cancel.cancel = true;
  in.left.left = true;
  in.right.right = true;
  in.click.click = true;
  in.rightClick.rightClick = true;
  return in;
}

TEST_F(ChoiceWindowTest, RowsChosenWithTheKeysGiveTheirResults) {
  const auto [none, up, down, confirm, cancel, left, right, click, rightClick] = EachInput();
  // A row's result is its number plus 2, and hidden rows count. Up from row 1 of "", "■B", "",
  // "■D" passes the empty row 0, wraps to row 3 and gives 5. A start row of 7 among three rows is
  // brought back to row 2 and gives 4.
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    int startRow, cancelRow, flags;
    bool closeRequest;
    // Played one per frame. An empty list stands for a single frame with confirm and cancel
    // pressed together.
    std::vector<Input> inputs;
    int result;
  } cases[] = {
      {"start row beyond the last", {"■A", "■B", "■C"}, 7, -1, 0, false, {confirm}, 4},
      {"negative start row", {"■A", "■B", "■C"}, -3, -1, 0, false, {confirm}, 2},
      {"start row on an empty row", {"■A", "", "■C"}, 1, -1, 0, false, {confirm}, 4},
      {"up over empty rows", {"", "■B", "", "■D"}, 1, -1, 0, false, {up, confirm}, 5},
      {"down wraps over empty rows", {"■A", "■B", ""}, 1, -1, 0, false, {down, confirm}, 2},
      {"cancel without a cancel row", {"■A", "■B"}, 0, -1, 0, false, {cancel, down, confirm}, 3},
      {"cancel row", {"■A", "■B", "■C"}, 0, 2, 0, false, {cancel}, 4},
      {"cancel field 0 gives 0", {"■A", "■B"}, 1, -2, 0, false, {cancel}, 0},
      {"left key with flag 1", {"■A", "■B"}, 0, -1, 1, false, {left}, 100},
      {"left key without the flag", {"■A", "■B"}, 0, -1, 2, false, {left, confirm}, 2},
      {"right key with flag 2", {"■A", "■B"}, 0, -1, 2, false, {right}, 101},
      {"close request with flag 4", {"■A", "■B"}, 1, -1, 4, true, {none}, 102},
      {"close request without flag 4", {"■A", "■B"}, 1, -1, 0, true, {none}, 3},
      {"confirm before cancel in one frame", {"■A", "■B"}, 1, 0, 0, false, {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    // Has to be in place before the frames that open the window, since the first selected row
    // comes from it.
    TheSystemState.ChoiceStartRow = c.startRow;
    Offer(c.rows, c.cancelRow, c.flags);
    OpenForInput();
    // Raised only once the window is open; the frame that follows has no input, so the request
    // alone must close it. Without flag 4 it acts as a confirm: row 1 gives 3.
    if (c.closeRequest) TheEngineState.ChoiceCloseRequested = 1;
    std::vector<Input> inputs = c.inputs;
    // With row 1 selected and cancel row 0, confirm would give 3 and cancel 2, so the expected 3
    // shows which of them is handled first.
    if (inputs.empty()) {
      Input both;
      both.confirm = both.cancel = true;
      inputs.push_back(both);
    }
    for (const Input& input : inputs) Frame(input);
    EXPECT_EQ(Result(), c.result);
    EXPECT_FALSE(Choice().IsOpen);
    // However the window was closed, no offer may stay behind: the owner's indent is back at -1
    // and the text is gone.
    EXPECT_EQ(TheEngineState.ChoiceOwnerIndent, -1);
    EXPECT_TRUE(TheEngineState.ChoiceText.empty());
    // Ends this case's game before the next Start. The test framework calls TearDown once more
    // after the body, so it has to bear being called again.
    TearDown();
  }
}

TEST_F(ChoiceWindowTest, LoneChoiceDrawsFromTheFifthFrameAndTakesInputFromTheSixth) {
  Start();
  TheSystemState.ChoiceWindowShown = 0;  // the cursor shows without waiting for the fade
  Offer({"■A", "■B"});
  Input confirm;
  confirm.confirm = true;
  // The rows' text is the white on the screen, so one white pixel anywhere in the 320 by 240
  // picture means the rows were drawn.
  auto rowsDrawn = [&] { return AnyPixel(kWhite, 0, 0, 320, 240); };
  for (int frame = 1; frame <= 4; ++frame) {
    // The confirm of frame 4 comes too early and must be lost. Were it kept, the result would
    // already be there when it is checked after frame 5.
    Frame(frame == 4 ? confirm : Input());
    EXPECT_FALSE(rowsDrawn()) << frame;
  }
  // Frame 5 draws the rows but still ignores the key; frame 6 is the first to act on it and gives
  // row 0 plus 2.
  Frame(confirm);
  EXPECT_TRUE(rowsDrawn());
  EXPECT_EQ(Result(), -1);
  EXPECT_EQ(TheEngineState.ChoiceCursorRow, -1);  // not yet taking input
  Frame(confirm);
  EXPECT_EQ(Result(), 2);
}

TEST_F(ChoiceWindowTest, UnderAMessageItOpensAfterTheTextAndClosesTheMessageWithIt) {
  Start();
  TheSystemState.MessageWait = 2;
  EventInterpreter& interpreter = owner;
  // The same interpreter owns the message and the choice, so one confirm has to settle both.
  SetMessageOwner(TheEngineState, 1, &interpreter);
  TheEngineState.MessageText = Codes("■");
  // Ties the choice to the message. Without this mark a shown message holds the choice back, as
  // the next test checks.
  TheEngineState.ChoiceFollowsMessage = 1;
  Offer({"■A", "■B"});
  // Frames 1 to 3 the message opens and waits, frame 4 its text is complete.
  for (int frame = 1; frame <= 4; ++frame) {
    Frame();
    EXPECT_FALSE(Choice().IsOpen) << frame;
  }
  Input confirm;
  confirm.confirm = true;
  Frame(confirm);  // opens, then waits MessageWait frames
  EXPECT_TRUE(Choice().IsOpen);
  EXPECT_TRUE(Message().IsOpen);
  // Frames 6 and 7 are the two frames of MessageWait. A confirm held through them must neither
  // deliver a result nor close the message.
  Frame(confirm);
  Frame(confirm);
  EXPECT_EQ(Result(), -1);
  EXPECT_TRUE(Message().IsOpen);
  Frame(confirm);
  EXPECT_EQ(Result(), 2);
  // The choice's confirm also ends the message: its text is emptied and its owner kind goes back
  // to -1, though no input was meant for the message itself.
  EXPECT_FALSE(Message().IsOpen);
  EXPECT_TRUE(TheEngineState.MessageText.empty());
  EXPECT_EQ(TheEngineState.MessageOwnerKind, -1);
}

TEST_F(ChoiceWindowTest, LoneChoiceWaitsWhileACompleteMessageIsShown) {
  Start();
  TheSystemState.MessageWait = 0;
  TheEngineState.MessageText = Codes("■");
  Frames(3);
  ASSERT_TRUE(Message().IsOpen);
  Offer({"■A"});
  // More than the six frames a lone choice needs to take input, so only the shown message can be
  // what keeps it closed.
  Frames(8);
  EXPECT_FALSE(Choice().IsOpen);
  EXPECT_EQ(TheEngineState.ChoiceCursorRow, -1);
}

TEST_F(ChoiceWindowTest, CursorBlinksAndTheFrameFades) {
  Start();
  Offer({"■A", "■B"});
  std::vector<int> alphas;
  // One blink is 70 steps down and 70 up, about 47 frames at three steps each. 140 frames hold
  // more than two whole blinks even after the opening, so both ends are met.
  for (int i = 0; i < 140; ++i) {
    Frame(Input(), false);
    alphas.push_back(Choice().CursorAlpha);
  }
  EXPECT_EQ(*std::min_element(alphas.begin(), alphas.end()), 185);
  EXPECT_EQ(*std::max_element(alphas.begin(), alphas.end()), 255);
  // Three steps per frame: from 255 down to 185 and back up in 140 / 3 frames.
  for (std::size_t i = 1; i < alphas.size(); ++i) {
    // At most 3 and not exactly 3: 70 is no multiple of 3, so the step that meets an end can be
    // shorter.
    EXPECT_LE(std::abs(alphas[i] - alphas[i - 1]), 3) << i;
  }

  Start();
  Offer({"■A", "■B"});
  // The fade begins on the frame after these five, so the first value recorded below is the first
  // step.
  Frames(5);
  std::vector<int> fades;
  for (int i = 0; i < 5; ++i) {
    Frame();
    fades.push_back(Choice().Fade);
  }
  // The fade rises by 64 a frame and stops at 255: the fourth step would reach 256.
  EXPECT_EQ(fades, (std::vector<int>{64, 128, 192, 255, 255}));
  Choice().FrameEnabled = 0;
  Frame();
  // Fading out takes 60 a frame: 255 to 195, then 135, 75, 15 and, stopped at the bottom, 0.
  EXPECT_EQ(Choice().Fade, 195);
  Frames(4);
  EXPECT_EQ(Choice().Fade, 0);
}

TEST_F(ChoiceWindowTest, MouseSelectsOnlyStrictlyInsideARowAndAClickConfirms) {
  Start();
  // Window mouse input is a setting of its own; with 0 neither pointer nor clicks count.
  TheSystemState.MouseInputForWindows = 1;
  Offer({"■A", "■B", "■C"});
  OpenForInput();
  int l = 0, t = 0, r = 0, b = 0;
  ASSERT_TRUE(Choice().RowRectangle(2, l, t, r, b));
  Input onEdge;
  // A point on the left edge itself, though well inside from top to bottom, is not yet in the row:
  // the cursor stays on row 0.
  onEdge.mouseX = l;
  onEdge.mouseY = t + 2;
  Frame(onEdge);
  EXPECT_EQ(TheEngineState.ChoiceCursorRow, 0);
  Input inside;
  // One pixel in from the left and bottom edges is enough to select row 2.
  inside.mouseX = l + 1;
  inside.mouseY = b - 1;
  Frame(inside);
  EXPECT_EQ(TheEngineState.ChoiceCursorRow, 2);
  // A click confirms the selected row wherever it falls. The corner is in no row, so the selection
  // stays at 2 and the result is 4.
  Input clickElsewhere;
  clickElsewhere.mouseX = 0;
  clickElsewhere.mouseY = 0;
  clickElsewhere.click = true;
  Frame(clickElsewhere);
  EXPECT_EQ(Result(), 4);
}

// A row whose text came out empty is hidden: the mouse, swept over the whole window, never
// selects it, and every shown row is reached where the cursor is drawn for it.
TEST_F(ChoiceWindowTest, TheMouseNeverSelectsAHiddenRow) {
  // The hidden row comes first, in the middle and last, because each place shifts the shown rows
  // differently.
  const std::vector<std::vector<std::string>> layouts = {
      {"", "■Talk", "■Leave"}, {"■Talk", "", "■Leave"}, {"■Talk", "■Leave", ""}};
  // One version on either side of 230, where the window's layout changes.
  for (int version : {200, 300}) {
    for (const auto& rows : layouts) {
      SCOPED_TRACE(testing::Message() << "version " << version << ", hidden row "
                                      << (std::find(rows.begin(), rows.end(), "") - rows.begin()));
      WindowGame game;
      game.dataVersion = version;
      Start(game);
      TheSystemState.MouseInputForWindows = 1;
      Offer(rows);
      OpenForInput();
      // Starts with the limits the wrong way round and far outside the screen, so the first
      // rectangle found replaces all four.
      int left = 1 << 20, top = 1 << 20, right = -(1 << 20), bottom = -(1 << 20);
      for (int row = 0; row < 3; ++row) {
        int l = 0, t = 0, r = 0, b = 0;
        // A row without a rectangle has no area to add to the swept region.
        if (!Choice().RowRectangle(row, l, t, r, b)) continue;
        left = std::min(left, l);
        top = std::min(top, t);
        right = std::max(right, r);
        bottom = std::max(bottom, b);
      }
      std::vector<bool> reached(rows.size(), false);
      // Goes two pixels past the rows on each side, so points on and just beyond the edges are
      // tried too. Negative coordinates are cut off at 0.
      for (int y = std::max(top - 2, 0); y <= bottom + 2; ++y) {
        for (int x = std::max(left - 2, 0); x <= right + 2; ++x) {
          Input point;
          point.mouseX = x;
          point.mouseY = y;
          Frame(point, false);
          const int row = TheEngineState.ChoiceCursorRow;
          // Has to stop the test here, because the row is used as an index on the next lines.
          ASSERT_TRUE(row >= 0 && row < 3) << row;
          ASSERT_FALSE(rows[row].empty()) << "at " << x << "," << y;
          reached[row] = true;
        }
      }
      for (std::size_t row = 0; row < rows.size(); ++row) {
        // Checks both ways: a shown row must have been reached at some point, a hidden one at
        // none.
        EXPECT_EQ(reached[row], !rows[row].empty()) << "row " << row;
      }
      // A click at the top of the first shown row gives that row's branch.
      const int firstShown = rows[0].empty() ? 1 : 0;
      int l = 0, t = 0, r = 0, b = 0;
      ASSERT_TRUE(Choice().RowRectangle(firstShown, l, t, r, b));
      Input click;
      click.mouseX = l + 1;
      click.mouseY = t + 1;
      click.click = true;
      Frame(click);
      // The hidden row still counts in the result: with row 0 hidden, the first shown row is 1 and
      // gives 3.
      EXPECT_EQ(Result(), firstShown + 2);
      TearDown();
    }
  }
}

TEST_F(ChoiceWindowTest, EachInputPlaysItsSoundEvenAfterAnEarlierOneClosedTheWindow) {
  // Three effects told apart by their volume fields: 10 % move, 20 % decide, 30 % cancel.
  constexpr int kMove = 0, kDecide = 1, kCancel = 2;
  WindowGame game;
  game.soundEffects = {{"SE/move.wav", 10}, {"SE/decide.wav", 20}, {"SE/cancel.wav", 30}};
  // Turns the expected slots into the volumes the played handles will report. Slot 1, decide,
  // stands for the 20 % effect, so the order and kind of the sounds can be compared in one list.
  auto soundsOf = [](const std::vector<int>& slots) {
    std::vector<int> volumes;
    for (int slot : slots) volumes.push_back(KitVolume(10.0 * (slot + 1), 2.5));
    return volumes;
  };
  const auto [none, up, down, confirm, cancel, left, right, click, rightClick] = EachInput();
  // Down moves from row 0 to row 1 before confirm is handled, so the first close gives 3. With
  // cancel row 0 and flags 3 the inputs after it would give 2, 100 or 101; they still sound but
  // must not replace the delivered result.
  Input everything = confirm;
  everything.direction = 2;
  everything.cancel = everything.left = everything.right = true;
  everything.click = everything.rightClick = true;
  struct Case {
    const char* name;
    Input input;
    int cancelRow, flags, mouse;
    std::vector<int> sounds;
    int result;  // -1: still open
  } cases[] = {
      {"up", up, -1, 0, 1, {kMove}, -1},
      {"down", down, -1, 0, 1, {kMove}, -1},
      {"confirm", confirm, -1, 0, 1, {kDecide}, 2},
      {"cancel with a cancel row", cancel, 1, 0, 1, {kCancel}, 3},
      {"cancel without a cancel row", cancel, -1, 0, 1, {}, -1},
      {"left key with flag 1", left, -1, 1, 1, {kCancel}, 100},
      {"left key without the flag", left, -1, 2, 1, {}, -1},
      {"right key with flag 2", right, -1, 2, 1, {kCancel}, 101},
      {"click", click, -1, 0, 1, {kDecide}, 2},
      {"right click with a cancel row", rightClick, 1, 0, 1, {kCancel}, 3},
      {"clicks with window mouse input off", everything, -1, 0, 0, {kMove, kDecide}, 3},
      {"every input in one frame, the first close delivers",
       everything,
       0,
       3,
       1,
       {kMove, kDecide, kCancel, kCancel, kCancel, kDecide, kCancel},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(game);
    // DataPrefix is global and is pointed at this case's own data folder, where the sound files
    // are written and looked for. It is put back at the end of the case.
    const std::string savedPrefix = DataPrefix;
    DataPrefix = scene_->DataFolder();
    for (const testsupport::SystemDbSound& effect : game.soundEffects) {
      ASSERT_TRUE(testsupport::WriteBytes(
          DataPrefix + effect.file,
          testsupport::WriteWav(testsupport::ConstantSignal(0.5f, kit::kMixRate / 10))));
    }
    LinkSoundStateToGame();
    TheEngineState.SoundListLimits[kSoundSe] = 3;
    // A new manager for each case, so its list of effect handles holds nothing from the case
    // before.
    TheSoundManager = SoundManager();
    TheSoundManager.Init();
    TheSystemState.ChoiceSelectSe = kMove;
    TheSystemState.ChoiceDecideSe = kDecide;
    TheSystemState.ChoiceCancelSe = kCancel;
    TheSystemState.MouseInputForWindows = c.mouse;
    Offer({"■A", "■B"}, c.cancelRow, c.flags);
    OpenForInput();
    // Opening the window plays nothing, so whatever is in the list after the next frame was caused
    // by the input.
    ASSERT_TRUE(TheSoundManager.EffectHandles.empty());
    Frame(c.input);
    std::vector<int> played;
    // The handles stand in the order they were played. Their volumes are read before the manager
    // is replaced below, which drops the list.
    for (int handle : TheSoundManager.EffectHandles) played.push_back(kit::GetSoundVolume(handle));
    EXPECT_EQ(played, soundsOf(c.sounds));
    EXPECT_EQ(Result(), c.result);
    TheSoundManager = SoundManager();
    DataPrefix = savedPrefix;
    TearDown();
  }
}

TEST_F(ChoiceWindowTest, RowsTheBoxDoesNotHoldAreNoTargetsAndNoRowsIgnoreTheKeys) {
  Start();
  TheSystemState.MouseInputForWindows = 1;
  // Four rows announced, two measured.
  Offer({"■A", "■B"});
  // Overrides the count of 2 that Offer stored, so the count and the measured rows disagree.
  TheEngineState.ChoiceCount = 4;
  OpenForInput();
  Input down;
  down.direction = 2;
  // The pointer rests in the far corner of the screen, where a row without a measured place must
  // not catch it.
  down.mouseX = 319;
  down.mouseY = 239;
  Frame(down);
  Frame(down);
  EXPECT_EQ(TheEngineState.ChoiceCursorRow, 0);  // 1, then on over the unmeasured rows to 0

  Start();
  Offer({"■A"});
  // Text is there but no rows are announced. The up key must then leave the cursor at 0 and the
  // window open.
  TheEngineState.ChoiceCount = 0;
  OpenForInput();
  Input up;
  up.direction = 8;
  Frame(up);
  EXPECT_TRUE(Choice().IsOpen);
  EXPECT_EQ(TheEngineState.ChoiceCursorRow, 0);
}

TEST_F(ChoiceWindowTest, CursorImageTooSmallForItsFramesIsReported) {
  WindowGame game;
  game.choiceCursorFrames = 1000000;
  game.choiceCursorHeight = 24;
  Start(game);
  // Start alone has to produce the report. The count is asserted first because the lines below
  // index into it.
  ASSERT_EQ(reporter_.reports.size(), 1u);
  // The expected lines go through the same translation as the reported ones, so the test does not
  // depend on the language.
  EXPECT_EQ(reporter_.reports[0][0],
            GetLocalizedText(std::string_view(
                "システムデータベース タイプ10「ウィンドウ画像」、データ2の")));
  EXPECT_EQ(reporter_.reports[0][1],
            GetLocalizedText(std::string_view(
                "選択肢カーソル指定の「縦分割数」が[画像サイズ/3]を超えています！")));
  EXPECT_EQ(reporter_.reports[0][2],
            GetLocalizedText(std::string_view(
                "「縦分割数」を減らしてください。一部環境でゲームが強制終了する可能性があります。")));
  // 24 rows divided by 1000000 frames gives 0 in whole numbers. The window must still open and
  // deliver with a part height of 0.
  EXPECT_EQ(Choice().CursorPartHeight, 0);
  // The parts are cut only down to the image's rows.
  EXPECT_EQ(Choice().CursorImages.size(), 1u + 3u * 24u);
  Offer({"■A", "■B"});
  OpenForInput();
  Frames(6);
  Input confirm;
  confirm.confirm = true;
  Frame(confirm);
  EXPECT_EQ(Result(), 2);
}

TEST_F(ChoiceWindowTest, MissingSkinsDrawNoFrameAndTheRowsStillWork) {
  WindowGame game;
  game.skins = false;
  Start(game);
  // Neither image is loaded, yet the choice works the same: down goes to row 1, and confirm gives
  // 3.
  EXPECT_FALSE(Choice().FrameLoaded);
  EXPECT_FALSE(Choice().CursorLoaded);
  Offer({"■A", "■B"});
  OpenForInput();
  Input down;
  down.direction = 2;
  Frame(down);
  Input confirm;
  confirm.confirm = true;
  Frame(confirm);
  EXPECT_EQ(Result(), 3);
}

TEST_F(ChoiceWindowTest, LayoutOfOlderAndNewerGameData) {
  // Offsets from the rows: the frame's left, right and bottom from Left, Left + ContentWidth
  // and Top + ContentHeight; the cursor's left, right, top and bottom from Left,
  // Left + ContentWidth, Top + the row's top and that + its height; the content's padding.
  struct Case {
    // From version 230 the offsets are the same for all chip sizes; below it they depend on the
    // chip. 229 and 227 differ only in the frame's bottom at chip 40, 8 against 2.
    int version, chip;
    int frameL, frameR, frameB;
    int cursorL, cursorR, cursorT, cursorB;
    int padding;
  } cases[] = {
      {230, 16, -14, 14, 28, -4, 4, 11, 17, 0},  {230, 32, -14, 14, 28, -4, 4, 11, 17, 0},
      {230, 40, -14, 14, 28, -4, 4, 11, 17, 0},  {230, 48, -14, 14, 28, -4, 4, 11, 17, 0},
      {229, 16, -1, -8, -10, 6, -15, 7, 9, 26},  {229, 32, 0, 3, 2, 10, -9, 12, 15, 26},
      {229, 40, 0, 13, 8, 16, -3, 16, 19, 26},   {229, 48, 0, 16, 12, 15, 2, 19, 22, 26},
      {227, 16, -1, -8, -10, 6, -15, 7, 9, 26},  {227, 32, 0, 3, 2, 10, -9, 12, 15, 26},
      {227, 40, 0, 13, 2, 16, -3, 16, 19, 26},   {227, 48, 0, 16, 12, 15, 2, 19, 22, 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " / " + std::to_string(c.chip));
    WindowGame game;
    game.dataVersion = c.version;
    game.chipSize = c.chip;
    Start(game);
    TheSystemState.ChoiceWindowX = 160;
    TheSystemState.ChoiceWindowY = 60;
    Offer({"■A", "■BB"});
    // The frame starts to fade in on the sixth frame and is full on the ninth, so after ten its
    // colours can be compared exactly.
    Frames(10);
    const ChoiceWindow& w = Choice();
    const TextBox& box = w.Box;
    const int widest = *std::max_element(box.LineWidths.begin(), box.LineWidths.end());
    EXPECT_EQ(w.ContentWidth, widest + c.padding);
    EXPECT_EQ(w.ContentHeight, box.LineTops[1] + box.LineHeights[1] + c.padding);
    // ChoiceWindowX is the middle of the content and ChoiceWindowY its top.
    EXPECT_EQ(w.Left, 160 - w.ContentWidth / 2);
    EXPECT_EQ(w.Top, 60);
    // Whole-number division, so the rest is dropped: chip 16 gives 6 + 2 = 8, chip 32 gives 12 + 2
    // = 14, chip 48 gives 19 + 2 = 21.
    const int origin = c.version >= 230 ? 0 : (c.chip * 4) / 10 + 2;
    EXPECT_EQ(box.OriginX, w.Left + origin);
    EXPECT_EQ(box.OriginY, w.Top + (c.version >= 230 ? 14 : origin));

    int l = 0, t = 0, r = 0, b = 0;
    // The second row is measured, so that the row's own top takes part in the offsets.
    ASSERT_TRUE(w.RowRectangle(1, l, t, r, b));
    EXPECT_EQ(l - w.Left, c.cursorL);
    EXPECT_EQ(r - (w.Left + w.ContentWidth), c.cursorR);
    EXPECT_EQ(t - (w.Top + box.LineTops[1]), c.cursorT);
    EXPECT_EQ(b - (w.Top + box.LineTops[1] + box.LineHeights[1]), c.cursorB);

    // The frame's corners: the first part at its top left, the last at its bottom right.
    const int frameL = w.Left + c.frameL;
    // Right and bottom lie one past the last drawn pixel, hence the - 1 in the checks below.
    const int frameR = w.Left + w.ContentWidth + c.frameR;
    const int frameB = w.Top + w.ContentHeight + c.frameB;
    EXPECT_EQ(Pixel(frameL, w.Top), NinePartColour(0, 1));
    EXPECT_EQ(Pixel(frameR - 1, frameB - 1), NinePartColour(0, 9));
    // The pixel just outside must differ, which pins the edge to the exact pixel; the corner's
    // colour alone would also pass with a frame that is too large.
    EXPECT_NE(Pixel(frameR, frameB - 1), NinePartColour(0, 9));
    EXPECT_NE(Pixel(frameL - 1, w.Top), NinePartColour(0, 1));
    TearDown();
  }
}

// The window as drawn over a known background: the frame's centre part, the rows, and the
// cursor blended over the frame on the selected row, before and after a down key.
TEST_F(ChoiceWindowTest, DrawnFrameCursorAndRows) {
  Start();
  TheSystemState.ChoiceWindowX = 160;
  TheSystemState.ChoiceWindowY = 60;
  Offer({"■A", "■B", "■C"});
  Frames(10);
  const ChoiceWindow& w = Choice();
  const uint32_t centre = NinePartColour(0, 5) | 0xFF000000u;
  auto cursorCentre = [&](int row) {
    int l = 0, t = 0, r = 0, b = 0;
    w.RowRectangle(row, l, t, r, b);
    return Pixel(r - 2, (t + b) / 2);  // right of the rows' text, over the frame's centre
  };
  // The frame's centre part fills the box inside the corners.
  EXPECT_EQ(Pixel(w.Left - 5, w.Top + 14 + w.ContentHeight / 2), centre);
  // The cursor is blended over the selected row only, so row 0 differs from the plain centre
  // colour while row 1 still shows it unchanged.
  EXPECT_NE(cursorCentre(0), centre);
  EXPECT_EQ(cursorCentre(1), centre);
  // The row starts with a filled square about as wide as the line is high, so half the line height
  // in both directions lands in its middle.
  EXPECT_EQ(Pixel(w.Left + static_cast<int>(w.Box.LineHeights[0]) / 2,
                  w.Top + 14 + w.Box.LineTops[0] + w.Box.LineHeights[0] / 2),
            kWhite);
  EXPECT_TRUE(rendertest::MatchesGolden(Screen(), "choice_window_first_row"));
  Input down;
  down.direction = 2;
  Frame(down);
  // After one down key the old row must be back to the plain centre, with nothing of the cursor
  // left on it.
  EXPECT_EQ(cursorCentre(0), centre);
  EXPECT_NE(cursorCentre(1), centre);
  EXPECT_TRUE(rendertest::MatchesGolden(Screen(), "choice_window_second_row"));
}

}  // namespace
}  // namespace windowtest

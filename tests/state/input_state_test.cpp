/*
 * Covers the path from raw devices to game input: the headless kit takes made-up key, pad and
 * mouse changes, Pump delivers them, and TheInputState.Poll turns them into held, pressed,
 * released and repeat values. A press is judged against the poll before, so the number and order
 * of polls matter in these cases. The fixture's Poll returns a reference to the one global state,
 * so a reference kept from an earlier call shows the newest values.
 */
#include "state/input_state.h"

#include <gtest/gtest.h>

#include "base/process_globals.h"
#include "catalogue/message_catalog.h"
#include "platform/events.h"
#include "platform/headless/headless.h"
#include "shell/main/start_up.h"
#include "state/input_recorder.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"
#include "tests/support/harness.h"

namespace {

// Scan codes.
constexpr int kEscape = 1;
constexpr int kEnter = 28;
constexpr int kLeftShift = 42;
constexpr int kZ = 44;
constexpr int kC = 46;
constexpr int kF8 = 66;
constexpr int kUp = 200;
constexpr int kLeft = 203;
constexpr int kRight = 205;

class InputStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStartUpState();
    kit_ = std::make_unique<testsupport::HeadlessKit>(640, 480);
    // The screen has the size of the kit's window, so mouse positions map one to one.
    ScreenWidth = 640;
    ScreenHeight = 480;
    // A new recorder and cleared replay flags keep an earlier test's log out of Poll.
    TheInputRecorder = InputRecorder();
    ReplayMode = false;
    ReplayStopRequest = false;
  }
  void TearDown() override {
    kit_.reset();
    ReplayMode = false;
    ReplayStopRequest = false;
    ResetStartUpState();
  }
  // One pass of the game loop's input: the messages, then the poll.
  const InputState& Poll() {
    kit_->Pump();
    TheInputState.Poll();
    return TheInputState;
  }
  testsupport::HeadlessKit& Kit() { return *kit_; }

 private:
  std::unique_ptr<testsupport::HeadlessKit> kit_;
};

// A key pressed and released between two polls (a tap of a millisecond, ten pumps of the
// headless clock, while the game loop waits for its next frame) counts as held in the next poll
// and newly pressed once, as a slower machine's poll would have seen it.
TEST_F(InputStateTest, AKeyTappedBetweenTwoPollsCountsOnce) {
  constexpr int kF4 = 62, kF5 = 63, kF12 = 88;
  struct Case {
    int scanCode;
    uint8_t InputState::*pressed;
    const char* name;
  };
  const Case cases[] = {{kF4, &InputState::F4Pressed, "F4"},
                        {kF5, &InputState::F5Pressed, "F5"},
                        {kF12, &InputState::F12Pressed, "F12"},
                        {kEnter, &InputState::ConfirmPressed, "Enter"}};
  for (const Case& c : cases) {
    Poll();
    kit::headless::QueueKey(1, c.scanCode, true);
    kit::headless::QueueKey(10, c.scanCode, false);
    // Twelve pumps pass both queued events, so the key is already up again when Poll runs.
    for (int pump = 0; pump < 12; ++pump) kit::PumpWindowMessages();
    EXPECT_EQ(Poll().*c.pressed, 1) << c.name;
    EXPECT_EQ(Poll().*c.pressed, 0) << c.name;
  }
  // A key held across the polls is newly pressed once too.
  Kit().SetKey(kF5, true);
  EXPECT_EQ(Poll().F5Pressed, 1);
  EXPECT_EQ(Poll().F5Pressed, 0);
  Kit().SetKey(kF5, false);
  EXPECT_EQ(Poll().F5Held, 0);
}

// Directions are numbered as on a numeric keypad: 8 up, 6 right, 4 left, 9 up and right.
// Direction4 cannot show a diagonal and takes the key pressed last, so Up then Right gives 6, and
// letting go of Right returns it to 8.
TEST_F(InputStateTest, LatestDirectionAndDiagonal) {
  Kit().SetKey(kUp, true);
  EXPECT_EQ(Poll().Direction8, 8);
  Kit().SetKey(kRight, true);
  const InputState& both = Poll();
  EXPECT_EQ(both.Direction8, 9);
  EXPECT_EQ(both.Direction4, 6);
  EXPECT_EQ(both.Direction4Pressed, 6);
  Kit().SetKey(kRight, false);
  const InputState& up = Poll();
  EXPECT_EQ(up.Direction4, 8);
  EXPECT_EQ(up.Direction8, 8);
  EXPECT_EQ(up.Direction8Changed, 8);
}

TEST_F(InputStateTest, OppositeDirectionsTakeTheAxisInTurn) {
  Kit().SetKey(kLeft, true);
  Poll();
  Kit().SetKey(kRight, true);
  EXPECT_EQ(Poll().HorizontalDirection, 6);
  // Left was held all along, so the axis falls back to 4 without a new press.
  Kit().SetKey(kRight, false);
  const InputState& back = Poll();
  EXPECT_EQ(back.HorizontalDirection, 4);
  EXPECT_EQ(back.Direction4, 4);
}

TEST_F(InputStateTest, RepeatsFollowTheDelayAndIntervalInFramesOfSixty) {
  struct Case {
    int frameUnit;
    std::vector<int> directionPulses;  // polls (from 1) with a direction repeat
    std::vector<int> confirmPulses;
  };
  // With FrameUnit 1 a direction pulses at the press, 16 polls later (17) and then every 5.
  // Confirm has no pulse at the press: 16, 21, 26. With FrameUnit 2 a poll stands for two frames,
  // so the waits become 16 / 2 = 8 and 5 / 2 = 2 in whole numbers: direction at 1, 9, 11 and
  // confirm at 8, 10, 12.
  const Case cases[] = {
      {1, {1, 17, 22, 27}, {16, 21, 26}},
      {2, {1, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27}, {8, 10, 12, 14, 16, 18, 20, 22, 24, 26}},
  };
  for (const Case& c : cases) {
    FrameUnit = c.frameUnit;
    // A poll with the keys up ends the held count, so the second case starts from zero.
    Kit().ReleaseAllKeys();
    Poll();
    Kit().SetKey(kUp, true);
    Kit().SetKey(kZ, true);
    std::vector<int> direction, confirm;
    for (int poll = 1; poll <= 27; ++poll) {
      const InputState& input = Poll();
      if (input.Direction4Repeat == 8) direction.push_back(poll);
      if (input.ConfirmRepeatPulse) confirm.push_back(poll);
    }
    EXPECT_EQ(direction, c.directionPulses) << c.frameUnit;
    EXPECT_EQ(confirm, c.confirmPulses) << c.frameUnit;
    EXPECT_EQ(TheInputState.ConfirmHeldFrames, 27);
  }
}

TEST_F(InputStateTest, ButtonsFromTheirKeysAndPadButtons) {
  struct Case {
    int key;
    int padButton;
    bool confirm, cancel, sub;
  };
  const Case cases[] = {
      {kZ, 0, true, false, false},       {kEnter, 0, true, false, false},
      {kEscape, 0, false, true, false},  {kLeftShift, 0, false, false, true},
      {kC, 0, false, false, true},       {0, 1, true, false, false},
      {0, 2, false, true, false},        {0, 3, false, false, true},
  };
  for (const Case& c : cases) {
    // The empty poll before a case makes its input new; otherwise Enter right after Z would be
    // held but not pressed.
    Kit().ReleaseAllKeys();
    Kit().RemovePad();
    Poll();
    if (c.key) Kit().SetKey(c.key, true);
    if (c.padButton) Kit().SetPadButton(c.padButton, true);
    const InputState& input = Poll();
    EXPECT_EQ(input.ConfirmHeld != 0, c.confirm) << c.key << " " << c.padButton;
    EXPECT_EQ(input.CancelHeld != 0, c.cancel) << c.key << " " << c.padButton;
    EXPECT_EQ(input.SubHeld != 0, c.sub) << c.key << " " << c.padButton;
    EXPECT_EQ(input.ConfirmPressed != 0, c.confirm);
  }
}

TEST_F(InputStateTest, ForcedKeyActsInOnePollAndAcceptanceHidesRealKeys) {
  TheInputState.KeyAccepted[kZ] = 0;
  // A forced key acts although the key is not accepted, and Poll uses it up, so the second poll
  // finds confirm released.
  TheInputState.ForcedKeys[kZ] = 1;
  EXPECT_TRUE(Poll().ConfirmHeld);
  EXPECT_FALSE(Poll().ConfirmHeld);
  Kit().SetKey(kZ, true);
  const InputState& refused = Poll();
  EXPECT_FALSE(refused.ConfirmHeld);
  EXPECT_EQ(refused.Keys[kZ], 0);
  EXPECT_EQ(refused.RawKeys[kZ], 1);
}

TEST_F(InputStateTest, InactiveWindowReadsNoKeysButForcedInputStillActs) {
  Kit().SetKey(kUp, true);
  kit::headless::SetFocus(false);
  const InputState& inactive = Poll();
  EXPECT_FALSE(inactive.UpHeld);
  // RawKeys keeps showing the key without focus, so code that must respect focus has to read the
  // held flags.
  EXPECT_EQ(inactive.RawKeys[kUp], 1);
  TheInputState.ForcedConfirm = 1;
  EXPECT_TRUE(Poll().ConfirmHeld);
}

TEST_F(InputStateTest, PadStickHatAndTriggers) {
  Kit().SetPadAxes(0, -32768);
  EXPECT_TRUE(Poll().UpHeld);
  Kit().SetPadAxes(0, 0);
  Kit().SetPadHat(0);
  Poll();
  // Hat angles are hundredths of a degree clockwise from up, so 4500 is up and right. Hat4 narrows
  // a diagonal to the part added last: coming from 0 it gives 9000, coming from 9000 it gives 0.
  Kit().SetPadHat(4500);
  EXPECT_EQ(Poll().Hat4, 9000);  // up was held first: right was added last
  Kit().SetPadHat(9000);
  Poll();
  Kit().SetPadHat(4500);
  EXPECT_EQ(Poll().Hat4, 0);
  kit::PadDevice controller;
  controller.gameController = true;
  // A trigger pulled to 200 acts as a button too: it sets bit 0x4000 of PadButtons and holds
  // button 11.
  controller.leftTrigger = 200;
  Kit().SetPad(controller);
  const InputState& trigger = Poll();
  EXPECT_EQ(trigger.PadButtons & 0x4000, 0x4000);
  EXPECT_TRUE(trigger.Button11Held);
  EXPECT_EQ(trigger.TriggerLeft, 200);
  Kit().RemovePad();
  const InputState& none = Poll();
  EXPECT_EQ(none.TriggerLeft, -1);
  // -1 stands for no hat because 0 is a valid angle, straight up.
  EXPECT_EQ(none.HatRaw, -1);
}

TEST_F(InputStateTest, HatReportingADirectionAtTheStartIsNotTrustedUntilCentred) {
  Kit().SetPadHat(18000);
  TheInputState.DetectPad();
  EXPECT_EQ(TheInputState.HatTrusted, 0);
  EXPECT_FALSE(Poll().DownHeld);
  Kit().SetPadHat(-1);
  // The centred hat has to be seen by a poll; after that the same 18000 counts as down.
  Poll();
  Kit().SetPadHat(18000);
  EXPECT_TRUE(Poll().DownHeld);
}

TEST_F(InputStateTest, MouseInGamePixelsAndButtonsHeldOnlyFromInside) {
  Kit().SetMouse(100, 50, kit::kMouseLeft);
  const InputState& inside = Poll();
  EXPECT_EQ(inside.MouseX, 100);
  EXPECT_EQ(inside.MouseY, 50);
  EXPECT_TRUE(inside.MouseLeftPressed);
  Kit().SetMouse(700, 50, kit::kMouseLeft);  // dragged out of the screen: still held
  const InputState& dragged = Poll();
  EXPECT_TRUE(dragged.MouseLeftHeld);
  // 700 is limited to the screen width of 640, and the movement is taken from the limited value:
  // 640 - 100 = 540.
  EXPECT_EQ(dragged.MouseX, 640);
  EXPECT_EQ(dragged.MouseMoveX, 540);
  Kit().SetMouse(700, 50, 0);
  Poll();
  Kit().SetMouse(700, 50, kit::kMouseLeft);  // pressed outside: not down
  EXPECT_FALSE(Poll().MouseLeftHeld);
  Kit().TurnWheel(-2);
  EXPECT_EQ(Poll().MouseWheel, -2);
  EXPECT_EQ(Poll().MouseWheel, 0);
}

TEST(InputStateScaledTest, MouseUnderWindowScalingAndMagnification) {
  ResetStartUpState();
  // The window is scaled by 2 and the game magnified by 2 again: x is 400 / 2 = 200 in the window
  // and 200 / 2 = 100 in the game, y is 300 / 2 / 2 = 75.
  testsupport::HeadlessKit kit(640, 480, 2.0);
  ScreenWidth = 640;
  ScreenHeight = 480;
  Magnification = 2;
  kit.SetMouse(400, 300);  // client pixels of a window twice the screen
  kit.Pump();
  TheInputState.Poll();
  EXPECT_EQ(TheInputState.MouseWindowX, 200);
  EXPECT_EQ(TheInputState.MouseX, 100);
  EXPECT_EQ(TheInputState.MouseY, 75);
  // No fixture cleans up here, so the test resets the shared state itself.
  ResetStartUpState();
}

TEST_F(InputStateTest, FunctionKeysAndReleases) {
  Kit().SetKey(kF8, true);
  const InputState& held = Poll();
  EXPECT_TRUE(held.F8Held);
  EXPECT_TRUE(held.F8Pressed);
  EXPECT_FALSE(Poll().F8Pressed);
  Kit().SetKey(kF8, false);
  Kit().SetKey(68, true);  // F10
  Poll();
  Kit().SetKey(68, false);
  EXPECT_TRUE(Poll().F10Released);
}

TEST_F(InputStateTest, ReplayShowsTheRecordedButtonsNotTheLiveOnes) {
  RecordedInput recorded;
  recorded.Confirm = true;
  for (int i = 0; i < 3; ++i) TheInputRecorder.RecordFrame(recorded);
  // Closes the run so that playback finds it. Its three frames outlast the single poll below, so
  // the end of the log is not reached.
  TheInputRecorder.FlushRun();
  ReplayMode = true;
  Kit().SetKey(kEscape, true);
  const InputState& input = Poll();
  EXPECT_TRUE(input.ConfirmHeld);
  EXPECT_FALSE(input.CancelHeld);
  EXPECT_TRUE(input.CancelLive);
}

TEST_F(InputStateTest, KeyConfigurationSwapsAndReadsBack) {
  // Keyboard codes are the scan code plus 100 (C is 46, so 146), pad codes the button number plus
  // 300. Slots 0, 1 and 2 are confirm, cancel and sub. Giving a slot a code that another slot
  // holds swaps the two, so the action that lost its key still has one.
  SetKeyConfig(146, 0, true);
  EXPECT_EQ(GetKeyConfig(0, true), 146);
  EXPECT_EQ(GetKeyConfig(2, true), 144);  // sub had the key: it takes confirm's old one
  SetKeyConfig(302, 0, false);
  EXPECT_EQ(GetKeyConfig(0, false), 302);
  EXPECT_EQ(GetKeyConfig(1, false), 301);
  SetKeyConfig(318, 2, false);
  EXPECT_EQ(GetKeyConfig(2, false), 307);
  SetKeyConfig(99, 1, true);  // out of range: nothing changes
  SetKeyConfig(321, 1, false);
  EXPECT_EQ(GetKeyConfig(1, true), 145);
  EXPECT_EQ(GetKeyConfig(1, false), 301);
  EXPECT_EQ(GetKeyConfig(3, true), 0);
  Kit().SetKey(kC, true);  // C (146) now confirms
  EXPECT_TRUE(Poll().ConfirmHeld);
}

TEST_F(InputStateTest, KeyNamesInBothLanguages) {
  struct Case {
    int code;
    const char* japanese;
    const char* english;
  };
  const Case cases[] = {{1, "ESC", "ESC"},     {2, "1", "1"},       {11, "0", "0"},
                        {29, "左Ctrl", "Left Ctrl"}, {59, "F1", "F1"},  {68, "F10", "F10"},
                        {200, "↑", "↑"},       {208, "↓", "↓"},     {113, "???", "???"}};
  for (int language : {0, 1}) {
    LanguageSetting = language;
    for (const Case& c : cases) EXPECT_EQ(GetKeyName(c.code), language ? c.english : c.japanese);
  }
  LanguageSetting = 1;
  // The slots are at their defaults here: 144 less 100 is scan code 44, Z, and cancel's 302 is
  // button 2.
  EXPECT_EQ(GetKeyConfigName(0, true), "Z");
  EXPECT_EQ(GetKeyConfigName(1, false), "Button 2");
}

TEST_F(InputStateTest, KeyInputSearchWithItsMemo) {
  int32_t memo = 0;
  EXPECT_EQ(GetKeyboardKeyInput(false, false, &memo, 0), 0);
  Kit().SetKey(kZ, true);
  Poll();
  EXPECT_EQ(GetKeyboardKeyInput(false, false, &memo, 144), 144);
  EXPECT_EQ(GetKeyboardKeyInput(true, true, &memo, 0), 144);  // newly held
  // The keyboard memo holds the scan code 44, not the returned 144; the pad memo below holds the
  // full 303.
  EXPECT_EQ(memo, kZ);
  Poll();
  EXPECT_EQ(GetKeyboardKeyInput(false, true, &memo, 0), 0);  // held before: passed over
  EXPECT_EQ(GetKeyboardKeyInput(false, false, &memo, 0), 144);
  Kit().SetKey(kEnter, true);  // Enter is never "any key"
  Kit().SetKey(kZ, false);
  Poll();
  EXPECT_EQ(GetKeyboardKeyInput(false, false, &memo, 0), 0);

  Kit().SetPadButton(3, true);
  Poll();
  memo = 0;
  EXPECT_EQ(GetPadButtonInput(true, false, &memo, 0), 303);
  EXPECT_EQ(memo, 303);
  // With the first flag set, the button kept in the memo is passed over, so a button held down is
  // reported once. With the flag clear, the next call reports it again.
  EXPECT_EQ(GetPadButtonInput(true, false, &memo, 303), 0);  // the same button again
  EXPECT_EQ(GetPadButtonInput(false, false, &memo, 303), 303);
  EXPECT_EQ(GetPadButtonInput(false, false, &memo, 302), 0);
  EXPECT_EQ(GetPadButtonInput(false, false, &memo, 316), 0);
}

}  // namespace

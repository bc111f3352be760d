// The key input (at once and waiting), the automatic input and the input control, against the
// input state of the current frame.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/process_globals.h"
#include "interpreter/event_interpreter.h"
#include "platform/headless/headless.h"
#include "platform/input.h"
#include "state/input_state.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"
#include "tests/support/command_layouts.h"
#include "tests/support/harness.h"
#include "tests/support/interpreter_harness.h"

namespace {

using testsupport::EventScript;

constexpr int32_t V0 = 2000000;
constexpr int32_t V1 = 2000001;
constexpr int32_t V2 = 2000002;

// The device kind sits in the bits from 0x100 up and the sub kind in the low four, leaving room
// for the flags below: kBasic | kConfirm | kCancel | 2 asks for both buttons and a direction in
// one number.
constexpr int32_t kBasic = 0x000;
constexpr int32_t kKeyboard = 0x100;
constexpr int32_t kMouse = 0x300;
constexpr int32_t kPadAnalog = 0x400;
constexpr int32_t kPadHat = 0x500;
constexpr int32_t kTouch = 0x600;
constexpr int32_t kConfirm = 0x10;
constexpr int32_t kCancel = 0x20;
constexpr int32_t kSub = 0x40;

// Scan codes.
constexpr int kZ = 44;
// A keyboard key input stores the scan code plus 100, so C gives 146 and Z gives 144.
constexpr int kC = 46;
constexpr int kUp = 200;
constexpr int kRight = 205;

// Input reaches the commands in two ways here: some tests fill TheInputState by hand and run only
// the interpreters, others press keys on the headless kit and go through Frame(). The input state
// is global, so it is cleared before and after each test.
class InputCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedMagnification_ = Magnification;
    savedWidth_ = ScreenWidth;
    savedHeight_ = ScreenHeight;
    // Device and game coordinates are the same unless a test changes this.
    Magnification = 1;
    ScreenWidth = 640;
    ScreenHeight = 480;
    kit_ = std::make_unique<testsupport::HeadlessKit>(640, 480);
    ResetInputHistory();
    TheInputState = InputState();
    harness.SizeNumericBank(0, 10);
  }
  void TearDown() override {
    // The kit goes first, while the screen size it was made with is still set.
    kit_.reset();
    TheInputState = InputState();
    ResetInputHistory();
    Magnification = savedMagnification_;
    ScreenWidth = savedWidth_;
    ScreenHeight = savedHeight_;
  }
  void Start(const EventScript& script) { harness.Main().StartCommands(script.AsRead(), -1, -1); }
  // One pass of the game loop: the messages, the input poll, the interpreters.
  void Frame() {
    kit_->Pump();
    // Polling comes before the interpreters, so that a command sees this frame's input. It also
    // works the held states out anew, which is why tests that set them by hand call RunFrame()
    // directly.
    TheInputState.Poll();
    harness.RunFrame();
  }
  EventInterpreter& Main() { return harness.Main(); }

  testsupport::InterpreterHarness harness;
  std::unique_ptr<testsupport::HeadlessKit> kit_;

 private:
  int savedMagnification_ = 1, savedWidth_ = 0, savedHeight_ = 0;
};

// Not waiting: whatever the input state holds is stored, 0 included.
TEST_F(InputCommandsTest, AKeyInputAtOnceStoresTheValueOfItsKind) {
  struct Case {
    const char* name;
    int32_t kind, subKind;
    std::function<void(InputState&)> input;
    int32_t stored;
    int32_t operand = EventScript::kNoInputOperand;
  };
  // Directions follow the number keys: 8 up, 2 down, 4 left, 9 up and right. Stick angles are
  // tenths of a degree clockwise from the right, with Y growing downwards: down is 900, left 1800,
  // up 2700. A centred stick also gives 0, like one pushed right, so only the distance tells them
  // apart.
  const std::vector<Case> cases = {
      {"basic, nothing pressed", kBasic, kConfirm | kCancel | 2, [](InputState&) {}, 0},
      {"basic, cancel held", kBasic, kConfirm | kCancel, [](InputState& s) { s.CancelHeld = 1; },
       11},
      {"basic, confirm before cancel", kBasic, kConfirm | kCancel,
       [](InputState& s) { s.CancelHeld = s.ConfirmHeld = 1; }, 10},
      {"basic, sub not tested", kBasic, kConfirm, [](InputState& s) { s.SubHeld = 1; }, 0},
      {"basic, up only", kBasic, 3, [](InputState& s) { s.UpHeld = 1; }, 8},
      {"basic, vertical", kBasic, 7, [](InputState& s) { s.VerticalDirection = 2; }, 2},
      {"mouse left before middle", kMouse, kConfirm | kSub,
       [](InputState& s) { s.MouseLeftDown = s.MouseMiddleDown = 1; }, 20},
      {"mouse middle", kMouse, kSub, [](InputState& s) { s.MouseMiddleDown = 1; }, 22},
      {"mouse Y", kMouse, 2, [](InputState& s) { s.MouseY = 77; }, 77},
      {"stick down: direction", kPadAnalog, 3, [](InputState& s) { s.StickY = 1000; }, 900},
      {"stick down: distance", kPadAnalog, 4, [](InputState& s) { s.StickY = 1000; }, 1000},
      {"stick right", kPadAnalog, 3, [](InputState& s) { s.StickX = 1000; }, 0},
      {"stick left", kPadAnalog, 3, [](InputState& s) { s.StickX = -1000; }, 1800},
      {"stick up", kPadAnalog, 3, [](InputState& s) { s.StickY = -1000; }, 2700},
      {"stick centred", kPadAnalog, 3, [](InputState&) {}, 0},
      {"right stick distance", kPadAnalog, 8,
       [](InputState& s) {
         // The distance is the root of 300 * 300 + 400 * 400, which is 500.
         s.StickRx = 300;
         s.StickRy = 400;
       },
       500},
      {"trigger without a controller", kPadAnalog, 9, [](InputState& s) { s.TriggerLeft = -1; },
       -3},
      {"trigger at full", kPadAnalog, 10, [](InputState& s) { s.TriggerRight = 255; }, 1000},
      {"hat diagonal", kPadHat, 2, [](InputState& s) { s.HatRaw = 4500; }, 9},
      {"hat centred", kPadHat, 2, [](InputState& s) { s.HatRaw = -1; }, 0},
      {"hat up or down", kPadHat, 7, [](InputState& s) { s.HatRaw = 18000; }, 2},
      {"hat by its four directions", kPadHat, 1,
       [](InputState& s) {
         // The raw angle is a little short of 27000, which is left in hundredths of a degree
         // clockwise from up. Sub kind 1 answers from the four-direction value and gives 4.
         s.HatRaw = 26000;
         s.Hat4 = 27000;
       },
       4},
      {"keyboard, any key", kKeyboard, 0, [](InputState& s) { s.Keys[kZ] = 1; }, 144},
      {"keyboard, one key not held", kKeyboard, 0, [](InputState& s) { s.Keys[kZ] = 1; }, 0, 146},
      {"touch without points", kTouch, 1, [](InputState&) {}, -1, 0},
      {"kind without meaning", 0x700, 1, [](InputState& s) { s.ConfirmHeld = 1; }, 0},
  };
  for (const Case& c : cases) {
    TheInputState = InputState();
    c.input(TheInputState);
    // No row expects 55, so a stored 0 can be told from a variable that was not written.
    harness.SetVar(V0, 55);
    EventScript script;
    script.KeyInput(V0, c.kind, c.subKind, false, c.operand);
    Start(script);
    harness.RunFrame();
    EXPECT_EQ(harness.Var(V0), c.stored) << c.name;
    EXPECT_FALSE(Main().WaitingForKey) << c.name;
  }
}

TEST_F(InputCommandsTest, DirectionsAndTouchPointsThroughTheDevices) {
  kit_->SetKey(kUp, true);
  kit_->SetKey(kRight, true);
  // Touch positions are divided by this: X 100 becomes 50, while Y 1000 becomes 500 and is held at
  // 240, half the screen height of 480.
  Magnification = 2;
  kit::headless::SetTouchPoints({{100, 1000, -7}});
  EventScript script;
  script.KeyInput(V0, kBasic, 2, false)
      .KeyInput(V1, kTouch, 1, false, 0)
      .KeyInput(V2, kTouch, 2, false, 0);
  Start(script);
  Frame();
  EXPECT_EQ(harness.Var(V0), 9) << "up and right";
  EXPECT_EQ(harness.Var(V1), 50);
  EXPECT_EQ(harness.Var(V2), 240) << "clamped to the game screen";

  struct Case {
    // Sub kind 3 gives the point's third value, -7, without its sign. Index 1 and index -1 name no
    // point, and sub kind 4 has no meaning; these give -1.
    int32_t subKind, index, stored;
  } cases[] = {{3, 0, 7}, {1, 1, -1}, {1, -1, -1}, {4, 0, -1}};
  for (const Case& c : cases) {
    EventScript touch;
    touch.KeyInput(V0, kTouch, c.subKind, false, c.index);
    Start(touch);
    harness.RunFrame();
    EXPECT_EQ(harness.Var(V0), c.stored) << c.subKind << " " << c.index;
  }
}

TEST_F(InputCommandsTest, AWaitingKeyInputEndsOnlyOnANonzeroResult) {
  EventScript script;
  // The second input uses a kind that never yields a result, so its wait cannot end and must not
  // let the event finish.
  script.KeyInput(V0, kBasic, kConfirm, true).KeyInput(V1, 0x700, 1, true);
  Start(script);
  harness.SetVar(V0, 55);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_TRUE(Main().WaitingForKey);
  EXPECT_EQ(harness.Var(V0), 55) << "nothing stored while nothing is pressed";
  // The next poll takes this as a press of confirm, without a key on the device.
  TheInputState.ForcedConfirm = 1;
  Frame();
  EXPECT_EQ(harness.Var(V0), 10);
  // The next one never gets a result of its kind.
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_TRUE(Main().WaitingForKey);
  EXPECT_TRUE(Main().IsRunning());
}

TEST_F(InputCommandsTest, AWaitingKeyboardInputTakesOnlyANewlyPressedKey) {
  kit_->SetKey(kZ, true);
  // Polls once with Z down before the command starts, so that Z is already held when the wait
  // begins.
  Frame();
  EventScript script;
  script.KeyInput(V0, kKeyboard, 0, true);
  Start(script);
  Frame();
  Frame();
  EXPECT_TRUE(Main().WaitingForKey) << "a key held since before the wait does not count";
  kit_->SetKey(kC, true);
  Frame();
  EXPECT_FALSE(Main().WaitingForKey);
  // C is stored although Z, with the lower code, is still held.
  EXPECT_EQ(harness.Var(V0), 146);
}

// With both repeat switches on and confirm held: each pulse of confirm ends a wait with 10, a
// held cancel never repeats in between, a newly pressed cancel does.
TEST_F(InputCommandsTest, AHeldConfirmRepeatsAtItsPulsesWhileAHeldCancelDoesNot) {
  TheSystemState.DecideKeyRepeat = 1;
  TheSystemState.CancelKeyRepeat = 1;
  EventScript script;
  script.KeyInput(V0, kBasic, kConfirm | kCancel, true);
  // Sets up one exact input state, starts the command afresh and gives the stored result, or -1
  // while it still waits. Confirm and cancel are held in every call; only the pulses and the new
  // press of cancel differ.
  auto evaluate = [&](int confirmPulse, int cancelPulse, int cancelPressed) {
    // Written by hand and never polled, so both frames below see the same state.
    TheInputState = InputState();
    TheInputState.ConfirmHeld = TheInputState.CancelHeld = 1;
    TheInputState.ConfirmRepeatPulse = confirmPulse;
    TheInputState.CancelRepeatPulse = cancelPulse;
    TheInputState.CancelPressed = static_cast<uint8_t>(cancelPressed);
    harness.SetVar(V0, 0);
    Start(script);
    harness.RunFrame();  // the command starts its wait
    harness.RunFrame();  // the first wait check
    return Main().WaitingForKey ? -1 : harness.Var(V0);
  };
  EXPECT_EQ(evaluate(1, 0, 0), 10);
  EXPECT_EQ(evaluate(0, 1, 0), -1) << "the held cancel's pulse is held back";
  // The pulse is the same as in the call before; the new press alone lets cancel end the wait with
  // 11.
  EXPECT_EQ(evaluate(0, 1, 1), 11);
}

TEST_F(InputCommandsTest, ALoadedSaveOrAnOpenTextEntryStopsTheEvaluation) {
  EventScript script;
  script.KeyInput(V0, kBasic, kConfirm, true);
  Start(script);
  harness.RunFrame();
  ASSERT_TRUE(Main().WaitingForKey);
  // Enough to end the wait, as the last part shows, so in the rounds below only the two blocking
  // states can hold it back.
  TheInputState.ConfirmPressed = 1;
  for (int round = 0; round < 2; ++round) {
    // Round 0 has the loaded save alone, round 1 the open text entry alone.
    SaveLoadedFlag = round == 0;
    TheSystemState.TextEntryState = round == 1 ? 1 : 0;
    // A value that must be gone afterwards: even when it does not evaluate the keys, the poll sets
    // the frame count to 0, so the wait is checked again without delay.
    Main().WaitFrames = 5;
    Main().PollKeyInput();
    EXPECT_EQ(Main().WaitFrames, 0);
    EXPECT_TRUE(Main().WaitingForKey);
  }
  SaveLoadedFlag = false;
  TheSystemState.TextEntryState = 0;
  // The same press, with both states lifted, now ends the wait.
  Main().PollKeyInput();
  EXPECT_EQ(harness.Var(V0), 10);
}

TEST_F(InputCommandsTest, AutomaticInputActsInTheNextPollOnly) {
  harness.SetVar(V2, -1);
  EventScript script;
  // The bits from 28 up choose the group: none for the basic inputs, 1 for a keyboard code, 2 for
  // the mouse. Keyboard codes are scan codes plus 100, held to keys 0 to 255: 50 and the
  // variable's -1 both end at key 0, and 400 would be key 300 and ends at 255.
  script.AutoInput(0x1 | 0x80)
      .AutoInput(1 << 28, 50)
      .AutoInput(1 << 28, V2)
      .AutoInput(1 << 28, 400)
      .AutoInput((2 << 28) | 0x2 | 0x8 | 0x10, 12, 34);
  Start(script);
  harness.RunFrame();
  // A reference, so the checks read the live state.
  const InputState& input = TheInputState;
  EXPECT_EQ(input.AutoInputUsed, 1);
  EXPECT_EQ(input.ForcedConfirm, 1);
  EXPECT_EQ(input.ForcedUp, 1);
  EXPECT_EQ(input.ForcedCancel, 0);
  EXPECT_EQ(input.ForcedKeys[0], 1) << "codes below 100 force key 0";
  EXPECT_EQ(input.ForcedKeys[255], 1) << "codes above 355 force key 255";
  EXPECT_EQ(input.ForcedMouseRight, 1);
  EXPECT_EQ(input.ForcedMouseX, 12);
  EXPECT_EQ(input.ForcedMouseY, 34);
  EXPECT_EQ(input.ForcedWheelSet, 1);
  // The first mouse value serves twice, as the X position and as the wheel amount.
  EXPECT_EQ(input.ForcedWheel, 12);

  kit_->Pump();
  TheInputState.Poll();
  // The first poll turns the forced confirm into a held one and uses it up, so the second poll
  // finds nothing and reads 0.
  EXPECT_EQ(TheInputState.ConfirmHeld, 1);
  kit_->Pump();
  TheInputState.Poll();
  EXPECT_EQ(TheInputState.ConfirmHeld, 0);
}

TEST_F(InputCommandsTest, InputControlSwitchesReadingAndTheBuiltInUses) {
  // Holds -1 to show that the command tells a variable's value from a literal -1: the first is
  // held to key 0, the second means the whole keyboard.
  harness.SetVar(V2, -1);
  EventScript script;
  script
      .InputControl(0x1 | 0x100)                // confirm: readable, no built-in use
      .InputControl(0x2 | 0x200)                // cancel: ignored
      .InputControl((1 << 28) | 0x100 | 0, V2)  // keyboard key of a variable holding -1
      .InputControl((1 << 28) | 0x100 | 1);     // the mouse off
  Start(script);
  harness.RunFrame();
  const InputState& input = TheInputState;
  EXPECT_EQ(input.ConfirmRead, 1);
  EXPECT_EQ(input.ConfirmActs, 0);
  EXPECT_EQ(input.CancelRead, 0);
  EXPECT_EQ(input.CancelActs, 0);
  // Sub, key 1 and the pad were not named in the script and must keep being read.
  EXPECT_EQ(input.SubRead, 1);
  EXPECT_EQ(input.KeyAccepted[0], 0) << "a variable's -1 names key 0";
  EXPECT_EQ(input.KeyAccepted[1], 1);
  EXPECT_EQ(input.MouseAccepted, 0);
  EXPECT_EQ(input.PadAccepted, 1);

  EventScript all;
  // The second command names confirm without a level flag, which gives back the built-in use taken
  // away above.
  all.InputControl((1 << 28) | 0x100 | 0, -1).InputControl(0x1);
  Start(all);
  harness.RunFrame();
  EXPECT_EQ(input.KeyAccepted[1], 0) << "the literal -1 is every key";
  EXPECT_EQ(input.KeyAccepted[255], 0);
  EXPECT_EQ(input.ConfirmActs, 1);
  EventScript back;
  // Value 3 in the device group lifts the blocks again, for the keyboard and the mouse alike.
  back.InputControl((1 << 28) | 3);
  Start(back);
  harness.RunFrame();
  EXPECT_EQ(input.KeyAccepted[1], 1);
  EXPECT_EQ(input.MouseAccepted, 1);
}

TEST_F(InputCommandsTest, AnInputLeftToTheGameIsStillReadByTheKeyInput) {
  EventScript control;
  // 0x80 is up, and 0x100 keeps it readable while taking it from the built-in uses.
  control.InputControl(0x80 | 0x100);
  Start(control);
  harness.RunFrame();
  // Pressed only after the control has run, so the poll in Frame() already works under the new
  // setting. The command still gets 8 for up.
  kit_->SetKey(kUp, true);
  EventScript script;
  script.KeyInput(V0, kBasic, 3, false);
  Start(script);
  Frame();
  EXPECT_EQ(harness.Var(V0), 8);
  EXPECT_EQ(TheInputState.UpActs, 0) << "the hero does not react to it";
}

}  // namespace

/*
 * Builds one picture of the player's input per poll from keyboard, pad, sticks, hat, mouse and
 * forced input, then derives presses, repeats and directions from it. Poll runs the steps in a
 * fixed order: devices first, then forced keys, then either the live flags, which are also
 * recorded, or the flags of a replay log, and last the edges and repeats. What one poll must know
 * about the one before sits in a single file-wide history, separate from the InputState object.
 * The free functions at the end read the polled keys and buttons and translate key configuration
 * codes.
 */
#include "state/input_state.h"

#include <algorithm>

#include "base/error_report.h"
#include "base/process_globals.h"
#include "catalogue/message_catalog.h"
#include "platform/events.h"
#include "platform/window.h"
#include "state/input_recorder.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"

InputState TheInputState;

namespace {

constexpr int kPad = 1;
constexpr double kPadDeadZone = 0.15;
// Stick travel (of -1000..1000) that counts as a direction.
constexpr int kStickDirectionThreshold = 50;
// A trigger pressed this far counts as a button.
constexpr int kTriggerButtonThreshold = 10;
// Pad buttons sit in the mask from 0x10 upwards, button n at 0x10 << (n - 1): button 11 is 0x10 <<
// 10 = 0x4000 and button 12 is 0x8000.
constexpr int kButton11Bit = 0x4000;
constexpr int kButton12Bit = 0x8000;
// Marks a forced mouse coordinate as not set, so -1000 itself cannot be forced as a position.
constexpr int kForcedNone = -1000;

// Scan codes.
constexpr int kEscape = 1;
constexpr int kBackspace = 14;
constexpr int kEnter = 28;
constexpr int kLeftCtrl = 29;
constexpr int kLeftShift = 42;
constexpr int kRightShift = 54;
constexpr int kLeftAlt = 56;
constexpr int kSpace = 57;
constexpr int kCapsLock = 58;
// F2 to F10 follow one another from 60 to 68; F11 and F12 do not continue that row, so they have
// codes of their own.
constexpr int kF2 = 60;
constexpr int kF11 = 87;
constexpr int kF12 = 88;
constexpr int kNumpadEnter = 156;
constexpr int kRightCtrl = 157;
constexpr int kRightAlt = 184;
constexpr int kLeftWindows = 219;
constexpr int kRightWindows = 220;

// Direction keys: the arrows and the number pad.
constexpr int kUpKeys[] = {200, 72};
constexpr int kDownKeys[] = {208, 80};
constexpr int kLeftKeys[] = {203, 75};
constexpr int kRightKeys[] = {205, 77};
// Print Screen, Scroll Lock, Pause.
constexpr int kScreenshotKeys[] = {183, 70, 197};
// Keys that always confirm and cancel besides the configured ones.
constexpr int kConfirmKeys[] = {kEnter, kSpace, kNumpadEnter};
constexpr int kCancelKeys[] = {82, 210, kEscape, kBackspace};
// During a replay the cancel key of the replay controls also takes the number pad's Decimal.
constexpr int kReplayConfirmKeys[] = {kEnter, kSpace};
constexpr int kReplayCancelKeys[] = {82, 210, 148, kEscape, kBackspace};

// The first and last pad button the game can name, and its code of button 1.
constexpr int kFirstPadCode = 301;
constexpr int kLastPadCode = 315;
// Codes 316 to 320 can be configured, but the button query answers 0 for them.
constexpr int kLastPadConfigCode = 320;
// A keyboard code is the scan code plus 100, so Enter (28) is 128 and the last code, 355, is scan
// code 255.
constexpr int kFirstKeyCode = 100;
constexpr int kLastKeyCode = 355;

// What Poll remembers from one poll to the next, for the life of the process.
struct InputHistory {
  // The dead zone is handed to the pad once, on the first poll, and again after ResetInputHistory.
  bool deadZoneSet = false;
  bool activeBefore[2] = {true, true};  // the window was active one and two polls ago
  uint8_t up = 0, down = 0, left = 0, right = 0;
  int direction8 = 0;
  // Polls for which Direction8 has stayed the same; 0 in the poll where it changes.
  int directionRepeat = 0;
  uint8_t ctrl = 0, shift = 0, screenshot = 0, enter = 0, windows = 0, escape = 0;
  // The live buttons have a history apart from the game's buttons below, because the two differ
  // during a replay.
  uint8_t confirmLive = 0, cancelLive = 0, subLive = 0, button11Live = 0;
  uint8_t confirm = 0, cancel = 0, sub = 0, button11 = 0;
  uint8_t functionKeys[11] = {};  // F2..F12
};

// Shared by every InputState and not touched by InputState::Reset: after a Reset alone, a button
// that is still held does not count as newly pressed.
InputHistory history;

bool AnyKey(const std::array<uint8_t, kit::kKeyCount>& keys, std::initializer_list<int> codes) {
  for (int code : codes) {
    if (code >= 0 && code < kit::kKeyCount && keys[code]) return true;
  }
  return false;
}

// Unlike the list version this one does not check the codes against kKeyCount, so the key tables
// above may only hold valid scan codes.
template <std::size_t N>
bool AnyKey(const std::array<uint8_t, kit::kKeyCount>& keys, const int (&codes)[N]) {
  for (int code : codes) {
    if (keys[code]) return true;
  }
  return false;
}

// The scan code of a configured keyboard code (code - 100), -1 for none.
bool ConfiguredKeyHeld(const std::array<uint8_t, kit::kKeyCount>& keys, int code) {
  // An unset code of 0 becomes -100 and fails the range test, so it never counts as held.
  int scanCode = code - kFirstKeyCode;
  return scanCode >= 0 && scanCode < kit::kKeyCount && keys[scanCode] != 0;
}

// A repeat count pulses at the first wait, then every interval.
bool Pulses(int count, int firstWait, int interval) {
  // With a first wait of 20 and an interval of 5 this is true at 20, 25, 30 and so on. The
  // interval must not be 0 because of the remainder; UpdateRepeats keeps both waits at 1 or more,
  // which also means a count of 0 never pulses.
  return count == firstWait || (count > firstWait && (count - firstWait) % interval == 0);
}

// The diagonal hat values resolve to the direction that was added last.
int ResolveHat(int raw, int lastStraight, int current) {
  switch (raw) {
    case 0:
    case 9000:
    case 18000:
    case 27000:
      return raw;
    case 4500:
      // Up held (0) and then rolled to up-right (4500) gives 9000, right; coming from right (9000)
      // the same diagonal gives 0, up.
      return lastStraight == 0 ? 9000 : 0;
    case 13500:
      return lastStraight == 18000 ? 9000 : 18000;
    case 22500:
      return lastStraight == 18000 ? 27000 : 18000;
    case 31500:
      return lastStraight == 0 ? 27000 : 0;
    default:
      // Any other reading, the centred -1 included, keeps the direction resolved before.
      return current;
  }
}

// The pad bit of a pad code of the key configuration; 0 for a code outside 301-320.
int PadBitOfConfigCode(int code) {
  // Code 301 gives 0x10 and 303 gives 0x40; 317 gives 0x10 << 16, which is bit 20.
  if (code >= kFirstPadCode && code <= 317) return 0x10 << (code - kFirstPadCode);
  // Bits 10 and 13 are also those of codes 307 and 310, so GetKeyConfig reports 318 and 319 back
  // under those numbers. Bit 22 lies above the 15 buttons it looks through, so 320 comes back as
  // 0.
  if (code == 318) return 1 << 10;
  if (code == 319) return 1 << 13;
  if (code == 320) return 1 << 22;
  return 0;
}

// A null state stands for the global one.
SystemState& StateOrGlobal(SystemState* state) { return state ? *state : TheSystemState; }

// Returns the slot itself, so that SetKeyConfig can exchange values in place. It is null for a
// function outside 0 to 2; callers check the range before they dereference it.
int32_t* KeyboardSlot(SystemState& state, int function) {
  switch (function) {
    case 0: return &state.DecideKey;
    case 1: return &state.CancelKey;
    case 2: return &state.SubKey;
    default: return nullptr;
  }
}

int32_t* PadSlot(SystemState& state, int function) {
  switch (function) {
    case 0: return &state.DecidePadButton;
    case 1: return &state.CancelPadButton;
    case 2: return &state.SubPadButton;
    default: return nullptr;
  }
}

// One direction's part of the axis logic: a newly pressed direction takes the axis, a released
// one gives it to the opposite direction when that is held.
void UpdateAxis(bool pressed, bool released, bool oppositeHeld, uint8_t& mine, uint8_t& opposite) {
  // Up held, then down pressed as well: down takes the axis. When down is released while up is
  // still held, up gets it back without a new press.
  if (pressed) {
    mine = 1;
    opposite = 0;
  } else if (released) {
    mine = 0;
    if (oppositeHeld) opposite = 1;
  }
}

}  // namespace

InputState::InputState() { Reset(); }

// Accept and read flags start at 1, so nothing is blocked until someone clears them. Hat values
// start at -1, since 0 would mean up.
void InputState::Reset() {
  MouseWheel = 0;
  MouseMoveX = MouseMoveY = 0;
  PreviousMouseX = PreviousMouseY = 0;
  ConfirmRepeatPulse = CancelRepeatPulse = 0;
  ConfirmHeldFrames = CancelHeldFrames = 0;
  Keys.fill(0);
  PreviousKeys.fill(0);
  PadButtons = 0;
  VerticalIsUp = VerticalIsDown = 0;
  HorizontalIsLeft = HorizontalIsRight = 0;
  ScreenshotKeyHeld = ScreenshotKeyPressed = 0;
  ClearForcedInput();
  KeyAccepted.fill(1);
  ConfirmRead = CancelRead = SubRead = UpRead = DownRead = LeftRead = RightRead = 1;
  ConfirmActs = CancelActs = SubActs = UpActs = DownActs = LeftActs = RightActs = 1;
  MouseAccepted = PadAccepted = 1;
  HatTrusted = 1;
  EscapeHeld = EscapePressed = 0;
  HatRaw = HatLastStraight = Hat4 = -1;
  StickX = StickY = StickRx = StickRy = StickZ = 0;
  TriggerLeft = 0;
}

// Poll calls this at its end, so forced input lasts for one poll and has to be set again for the
// next. A poll that returns early for a stopping replay leaves it in place.
void InputState::ClearForcedInput() {
  ForcedConfirm = ForcedCancel = ForcedSub = 0;
  ForcedUp = ForcedDown = ForcedLeft = ForcedRight = 0;
  ForcedKeys.fill(0);
  ForcedMouseLeft = ForcedMouseMiddle = ForcedMouseRight = 0;
  ForcedWheelSet = 0;
  AutoInputUsed = 0;
  ForcedMouseX = ForcedMouseY = ForcedWheel = kForcedNone;
}

void InputState::DetectPad() {
  HatTrusted = 1;
  kit::PumpWindowMessages();
  kit::GetPadState(kPad, PadState);
  // A hat that already reports a direction here would hold that direction for good, so it is
  // ignored until ReadPadButtons sees it centred once.
  if (PadState.hats[0] != -1) HatTrusted = 0;
}

// The order matters: Keys must be merged before anything looks a key up, the eight held flags must
// be final before they are recorded, and the edge steps compare with the last poll's history
// before they overwrite it.
void InputState::Poll() {
  // A replay that is being stopped keeps the last poll's picture.
  if (ReplayMode && ReplayStopRequest) return;

  // Cleared up front because a replay skips the steps that set Ctrl, Shift and Escape; those stay
  // 0 for the whole replay, while the directions are filled from the log.
  UpHeld = DownHeld = LeftHeld = RightHeld = 0;
  CtrlHeld = ShiftHeld = 0;
  EscapeHeld = 0;
  const bool active = kit::IsWindowActive();
  if (!history.deadZoneSet) {
    kit::SetPadDeadZone(kPad, kPadDeadZone);
    history.deadZoneSet = true;
  }
  const SystemState& system = TheSystemState;

  // With the window inactive or the pad refused, the pad steps still run but put neutral values in
  // place, so no button or stick stays stuck.
  const bool padRead = active && PadAccepted;
  const bool hasXInput = ReadPadButtons(padRead);
  ReadKeyboard(active);
  ReadSticksAndHat(padRead, hasXInput);
  MergeForcedKeys();
  // ReadButtons comes last here because it records the frame, directions included. In a replay the
  // mouse and modifier steps do not run, so the mouse fields keep their last values.
  if (!ReplayMode) {
    ReadDirectionKeys(system, active);
    ReadMouse(system, active);
    ReadModifierKeys(active);
    ReadButtons(system, active);
  } else {
    PlayReplayFrame(system);
  }
  UpdateButtonEdges();
  UpdateDirections();
  UpdateRepeats(system);
  ReadFunctionKeys(active);
  ClearForcedInput();
}

// Drops whatever was new in this poll but leaves the held flags and the history alone, so a key
// that stays down is not reported as pressed again until it has been released.
void InputState::SpendPresses() {
  CtrlPressed = ShiftPressed = 0;
  UpPressed = DownPressed = LeftPressed = RightPressed = 0;
  MouseLeftPressed = MouseRightPressed = MouseMiddlePressed = 0;
  Direction4Pressed = Direction4Repeat = Direction8Changed = Direction8Repeat = 0;
  MouseWheel = 0;
  VerticalPressed = VerticalRepeat = HorizontalPressed = HorizontalRepeat = 0;
  ConfirmLivePressed = CancelLivePressed = SubLivePressed = Button11LivePressed = 0;
  ConfirmPressed = CancelPressed = SubPressed = Button11Pressed = 0;
  ConfirmRepeatPulse = CancelRepeatPulse = 0;
  F2Pressed = F3Pressed = F4Pressed = F5Pressed = F6Pressed = F7Pressed = F8Pressed = 0;
  F9Pressed = F10Pressed = F11Pressed = F12Pressed = 0;
  ScreenshotKeyPressed = EnterPressed = EscapePressed = WinKeyPressed = 0;
  // The key reads that look for a key newly down compare with the last poll's keys.
  PreviousKeys = Keys;
}

// Fills PadButtons and PadState and returns whether the pad also gave an XInput state, which
// ReadSticksAndHat needs to know if the trigger values are valid.
bool InputState::ReadPadButtons(bool padRead) {
  PadButtons = 0;
  bool hasXInput = false;
  if (padRead) {
    PadButtons = kit::GetPadButtons(kPad);
    kit::GetPadState(kPad, PadState);
    hasXInput = kit::GetPadXInputState(kPad, PadXInputState);
    if (hasXInput) {
      // The analogue triggers join the button mask as buttons 11 and 12, so they can be configured
      // and queried like any other button.
      if (PadXInputState.leftTrigger >= kTriggerButtonThreshold) PadButtons |= kButton11Bit;
      if (PadXInputState.rightTrigger >= kTriggerButtonThreshold) PadButtons |= kButton12Bit;
    }
    kit::GetPadState(kPad, PadState);
    if (PadState.hats[0] == -1) HatTrusted = 1;
  } else {
    PadState = kit::PadState();
    // Has to be -1: ReadDirectionKeys takes a hat value of 0 as up.
    PadState.hats[0] = -1;
  }
  return hasXInput;
}

void InputState::ReadKeyboard(bool active) {
  // These are the keys after merging, so a key that was forced in the last poll counts as down
  // before this one.
  PreviousKeys = Keys;
  Keys.fill(0);
  // Read even while the window is inactive; ReadModifierKeys takes the Windows keys from here.
  kit::GetRawKeyboardState(RawKeys.data());
  // A key that went down since the last poll counts as held in this one, also when it is up
  // again: a tap shorter than a frame is seen as a slower machine's poll would see it.
  std::array<uint8_t, kit::kKeyCount> pressed{};
  // Called before the active test, so presses reported while the window is inactive are dropped
  // here and do not enter Keys.
  kit::TakeKeyboardPresses(pressed.data());
  if (!active) return;
  kit::GetKeyboardState(Keys.data());
  for (int k = 0; k < kit::kKeyCount; ++k) Keys[k] |= pressed[k];
}

void InputState::ReadSticksAndHat(bool padRead, bool hasXInput) {
  if (padRead) {
    kit::GetPadState(kPad, PadState);
    StickX = PadState.x;
    StickY = PadState.y;
    StickRx = PadState.rx;
    StickRy = PadState.ry;
    StickZ = PadState.z;
    // -1 means there is no XInput trigger, which differs from 0, a trigger at rest.
    TriggerLeft = hasXInput ? PadXInputState.leftTrigger : -1;
    TriggerRight = hasXInput ? PadXInputState.rightTrigger : -1;
    HatRaw = PadState.hats[0];
    Hat4 = ResolveHat(HatRaw, HatLastStraight, Hat4);
    // Only straight readings are remembered. For the sequence 0, 4500, 4500 the last straight
    // value stays 0, so Hat4 stays at 9000 for as long as the diagonal is held.
    if (HatRaw == 0 || HatRaw == 9000 || HatRaw == 18000 || HatRaw == 27000) HatLastStraight = HatRaw;
  } else {
    StickX = StickY = StickRx = StickRy = StickZ = 0;
    TriggerLeft = TriggerRight = -1;
    HatRaw = HatLastStraight = Hat4 = -1;
    PadState.hats[0] = -1;
  }
}

void InputState::MergeForcedKeys() {
  // KeyAccepted blocks the physical key only; a forced key gets through either way. The result is
  // always 0 or 1.
  for (int k = 0; k < kit::kKeyCount; ++k) Keys[k] = (Keys[k] && KeyAccepted[k]) || ForcedKeys[k];
  ForcedEnter = ForcedKeys[kEnter];
  // UpdateDirections assigns Direction8 only when an axis is in force, so without this the last
  // direction would remain after release.
  Direction8 = 0;
  Direction4 = 0;
}

void InputState::ReadDirectionKeys(const SystemState& system, bool active) {
  // Directions: forced, keys and stick (gated by the Read flags), and the hat.
  bool stick = system.InputOptions[1] != 0;
  // The hat is not subject to the Read flags or the active test; while the pad is not read its
  // value is -1, which lies in none of the ranges below.
  bool hat = HatTrusted && system.InputOptions[0] != 0;
  int hatValue = PadState.hats[0];
  // Both ends count, so the ranges meet on the diagonals: 4500 is in the up range and in the right
  // range and gives both. Up needs two ranges because it lies on either side of 0.
  auto hatIn = [&](int low, int high) { return hat && hatValue >= low && hatValue <= high; };
  UpHeld = ForcedUp ||
           (active && UpRead &&
            ((stick && StickY <= -kStickDirectionThreshold) || AnyKey(Keys, kUpKeys))) ||
           hatIn(0, 4500) || hatIn(31500, 36000);
  DownHeld = ForcedDown ||
             (active && DownRead &&
              ((stick && StickY >= kStickDirectionThreshold) || AnyKey(Keys, kDownKeys))) ||
             hatIn(13500, 22500);
  LeftHeld = ForcedLeft ||
             (active && LeftRead &&
              ((stick && StickX <= -kStickDirectionThreshold) || AnyKey(Keys, kLeftKeys))) ||
             hatIn(22500, 31500);
  RightHeld = ForcedRight ||
              (active && RightRead &&
               ((stick && StickX >= kStickDirectionThreshold) || AnyKey(Keys, kRightKeys))) ||
              hatIn(4500, 13500);
}

void InputState::ReadMouse(const SystemState& system, bool active) {
  MouseLeftDown = MouseRightDown = MouseMiddleDown = 0;
  MouseLeftPressed = MouseRightPressed = MouseMiddlePressed = 0;
  bool mouseRead = active && MouseAccepted;
  bool positionRead = false;
  // Starting from the last position lets a caller force only one coordinate and keep the other.
  int x = MouseWindowX;
  int y = MouseWindowY;
  if (mouseRead) {
    kit::GetMousePosition(x, y);
    positionRead = true;
  }
  if (ForcedMouseX != kForcedNone) {
    x = ForcedMouseX;
    positionRead = true;
  }
  if (ForcedMouseY != kForcedNone) {
    y = ForcedMouseY;
    positionRead = true;
  }
  MouseWindowX = x;
  MouseWindowY = y;
  bool inside = x >= 0 && x <= ScreenWidth && y >= 0 && y <= ScreenHeight;
  int buttons = mouseRead ? kit::GetMouseButtons() : 0;
  // A press has to begin inside the window, but a button that is already held stays down when the
  // cursor leaves. The held flags must still be the last poll's here, so they are updated only
  // after all three calls.
  auto button = [&](uint8_t forced, int bit, uint8_t held, uint8_t& down, uint8_t& pressed) {
    down = forced || (mouseRead && (buttons & bit) && (inside || held));
    pressed = down && !held;
  };
  button(ForcedMouseLeft, kit::kMouseLeft, MouseLeftHeld, MouseLeftDown, MouseLeftPressed);
  button(ForcedMouseRight, kit::kMouseRight, MouseRightHeld, MouseRightDown, MouseRightPressed);
  button(ForcedMouseMiddle, kit::kMouseMiddle, MouseMiddleHeld, MouseMiddleDown,
         MouseMiddlePressed);
  MouseLeftHeld = MouseLeftDown;
  MouseRightHeld = MouseRightDown;
  MouseMiddleHeld = MouseMiddleDown;

  // Wheel.
  if (ForcedWheelSet) {
    MouseWheel = ForcedWheel;
  } else if (mouseRead) {
    int turned = kit::GetMouseWheel();
    // The wheel counts only if the last two polls were active as well: when the window becomes
    // active at poll 10, polls 10 and 11 give 0 and poll 12 is the first to report a turn.
    MouseWheel = history.activeBefore[0] && history.activeBefore[1] ? turned : 0;
  } else {
    MouseWheel = 0;
  }

  // The cursor, when the game hides it: shown again over the title bar and while inactive.
  if (system.MouseCursorShown == 0) {
    if (!active) {
      kit::ShowMouseCursor(true);
    } else if (!kit::IsMouseCursorShown() && y < -1) {
      // Shown only below -1 and hidden from 0 on, so at y = -1 the cursor keeps the state it has.
      kit::ShowMouseCursor(true);
    } else if (kit::IsMouseCursorShown() && y >= 0) {
      kit::ShowMouseCursor(false);
    }
  }

  // The position in game pixels.
  if (positionRead) {
    // The window position may lie outside the picture; the game position is held to 0 up to and
    // including the screen size.
    int gameX = std::clamp(x, 0, ScreenWidth);
    int gameY = std::clamp(y, 0, ScreenHeight);
    // At magnification 2 a window position of 640 is game position 320. Values of 0 and 1 skip the
    // division.
    if (Magnification >= 2) {
      gameX /= Magnification;
      gameY /= Magnification;
    }
    MouseX = gameX;
    MouseY = gameY;
    // Movement is measured in game pixels, after the division, so at magnification 2 a one-pixel
    // move of the cursor can count as 0.
    MouseMoveX = MouseX - PreviousMouseX;
    MouseMoveY = MouseY - PreviousMouseY;
    PreviousMouseX = MouseX;
    PreviousMouseY = MouseY;
  } else {
    // MouseX and MouseY keep their last values when no position was read.
    MouseMoveX = MouseMoveY = 0;
  }
}

void InputState::ReadModifierKeys(bool active) {
  if (active) {
    CtrlHeld = AnyKey(Keys, {kRightCtrl, kLeftCtrl});
    ShiftHeld = AnyKey(Keys, {kLeftShift, kRightShift});
    AltHeld = AnyKey(Keys, {kLeftAlt, kRightAlt});
    ScreenshotKeyHeld = AnyKey(Keys, kScreenshotKeys);
  } else {
    CtrlHeld = ShiftHeld = AltHeld = ScreenshotKeyHeld = 0;
  }
  CtrlPressed = CtrlHeld && !history.ctrl;
  ShiftPressed = ShiftHeld && !history.shift;
  ScreenshotKeyPressed = ScreenshotKeyHeld && !history.screenshot;
  history.ctrl = CtrlHeld;
  history.shift = ShiftHeld;
  history.screenshot = ScreenshotKeyHeld;
  // Taken from the merged keys without an active test, so a forced Enter also works while the
  // window is inactive.
  EnterHeld = Keys[kEnter];
  EnterPressed = EnterHeld && !history.enter;
  history.enter = EnterHeld;
  // Taken from the raw state, so KeyAccepted, forced keys and the window being inactive make no
  // difference to the Windows keys.
  WinKeyHeld = RawKeys[kLeftWindows] || RawKeys[kRightWindows];
  WinKeyPressed = WinKeyHeld && !history.windows;
  history.windows = WinKeyHeld;
}

void InputState::ReadButtons(const SystemState& system, bool active) {
  // A forced button ignores ConfirmRead; everything else passes through it. There is no active
  // test because PadButtons and the physical keys are already 0 while the window is inactive. The
  // same holds for cancel and sub.
  ConfirmLive = ForcedConfirm || (ConfirmRead && ((PadButtons & system.DecidePadButton) != 0 ||
                                                  ConfiguredKeyHeld(Keys, system.DecideKey) ||
                                                  AnyKey(Keys, kConfirmKeys)));
  CancelLive = ForcedCancel || (CancelRead && ((PadButtons & system.CancelPadButton) != 0 ||
                                               ConfiguredKeyHeld(Keys, system.CancelKey) ||
                                               AnyKey(Keys, kCancelKeys)));
  // Shift is the built-in key for this button, as Enter and Space are for confirm, whatever the
  // configuration says.
  SubLive = ForcedSub || (SubRead && ((PadButtons & system.SubPadButton) != 0 ||
                                      AnyKey(Keys, {kLeftShift, kRightShift}) ||
                                      ConfiguredKeyHeld(Keys, system.SubKey)));
  Button11Live = active && (PadButtons & kButton11Bit) != 0;
  EscapeHeld = Keys[kEscape];
  EscapePressed = EscapeHeld && !history.escape;
  history.escape = EscapeHeld;
  ConfirmHeld = ConfirmLive;
  CancelHeld = CancelLive;
  SubHeld = SubLive;
  Button11Held = Button11Live;
  // Moved on only after ReadMouse has looked at it, and the older entry first, or both would hold
  // this poll's value.
  history.activeBefore[1] = history.activeBefore[0];
  history.activeBefore[0] = active;
  // Forced input is already part of these flags, so a replay repeats it without the forcing being
  // done again.
  TheInputRecorder.RecordFrame(UpHeld, DownHeld, LeftHeld, RightHeld, ConfirmHeld, CancelHeld,
                               SubHeld, Button11Held);
}

// Sets two groups of buttons: the live ones from the devices, without forced input or Read flags,
// and the held ones from the log. Blocking input for the game therefore does not block the replay
// controls.
void InputState::PlayReplayFrame(const SystemState& system) {
  // The live buttons serve only the replay controls; the game sees the log.
  Button11Live = 0;
  ConfirmLive = (PadButtons & system.DecidePadButton) != 0 ||
                ConfiguredKeyHeld(Keys, system.DecideKey) || AnyKey(Keys, kReplayConfirmKeys);
  CancelLive = (PadButtons & system.CancelPadButton) != 0 ||
               ConfiguredKeyHeld(Keys, system.CancelKey) || AnyKey(Keys, kReplayCancelKeys);
  SubLive = (PadButtons & system.SubPadButton) != 0 || AnyKey(Keys, {kLeftShift, kRightShift}) ||
            ConfiguredKeyHeld(Keys, system.SubKey);
  bool up = false, down = false, left = false, right = false;
  bool confirm = false, cancel = false, sub = false, button11 = false;
  // Each call uses up one frame of the log, so it has to run exactly once per poll.
  TheInputRecorder.PlaybackFrame(up, down, left, right, confirm, cancel, sub, button11);
  UpHeld = up;
  DownHeld = down;
  LeftHeld = left;
  RightHeld = right;
  ConfirmHeld = confirm;
  CancelHeld = cancel;
  SubHeld = sub;
  Button11Held = button11;
}

// Works out presses for both button groups in the same way: down now and not down in the last
// poll. The history is overwritten only after the comparison.
void InputState::UpdateButtonEdges() {
  ConfirmLivePressed = ConfirmLive && !history.confirmLive;
  CancelLivePressed = CancelLive && !history.cancelLive;
  SubLivePressed = SubLive && !history.subLive;
  Button11LivePressed = Button11Live && !history.button11Live;
  history.confirmLive = ConfirmLive;
  history.cancelLive = CancelLive;
  history.subLive = SubLive;
  history.button11Live = Button11Live;

  // Pressed buttons and the held counts.
  ConfirmPressed = ConfirmHeld && !history.confirm;
  CancelPressed = CancelHeld && !history.cancel;
  SubPressed = SubHeld && !history.sub;
  Button11Pressed = Button11Held && !history.button11;
  history.confirm = ConfirmHeld;
  history.cancel = CancelHeld;
  history.sub = SubHeld;
  history.button11 = Button11Held;
  // The first poll of a press counts 1 and release returns the count to 0. UpdateRepeats reads
  // these counts later in the same poll.
  ConfirmHeldFrames = ConfirmHeld ? ConfirmHeldFrames + 1 : 0;
  CancelHeldFrames = CancelHeld ? CancelHeldFrames + 1 : 0;
}

// Keeps two answers to which direction counts when several are held: one per axis, which
// Direction8 and the vertical and horizontal values use, and a single latest one, which Direction4
// uses.
void InputState::UpdateDirections() {
  // Which direction is in force.
  bool upPressed = UpHeld && !history.up, upReleased = !UpHeld && history.up;
  bool downPressed = DownHeld && !history.down, downReleased = !DownHeld && history.down;
  bool leftPressed = LeftHeld && !history.left, leftReleased = !LeftHeld && history.left;
  bool rightPressed = RightHeld && !history.right, rightReleased = !RightHeld && history.right;
  // Up is handled before down and left before right, so when opposites go down in the same poll,
  // down and right win.
  UpdateAxis(upPressed, upReleased, DownHeld, VerticalIsUp, VerticalIsDown);
  UpdateAxis(downPressed, downReleased, UpHeld, VerticalIsDown, VerticalIsUp);
  UpdateAxis(leftPressed, leftReleased, RightHeld, HorizontalIsLeft, HorizontalIsRight);
  UpdateAxis(rightPressed, rightReleased, LeftHeld, HorizontalIsRight, HorizontalIsLeft);
  {
    uint8_t* latest[4] = {&LatestIsUp, &LatestIsDown, &LatestIsLeft, &LatestIsRight};
    const bool held[4] = {UpHeld != 0, DownHeld != 0, LeftHeld != 0, RightHeld != 0};
    const bool pressed[4] = {upPressed, downPressed, leftPressed, rightPressed};
    const bool released[4] = {upReleased, downReleased, leftReleased, rightReleased};
    // Who takes over when the one in force is released.
    const int successors[4][3] = {{1, 2, 3}, {0, 2, 3}, {3, 0, 1}, {2, 0, 1}};
    // Up held, then right pressed: right becomes the latest. When right is released its successors
    // are tried in the order left, up, down, and up takes over. When none is held, no flag stays
    // set and Direction4 is 0. Of several presses in one poll the last in the order up, down,
    // left, right wins.
    for (int d = 0; d < 4; ++d) {
      if (pressed[d]) {
        for (uint8_t* flag : latest) *flag = 0;
        *latest[d] = 1;
      } else if (released[d] && *latest[d]) {
        *latest[d] = 0;
        for (int next : successors[d]) {
          if (held[next]) {
            *latest[next] = 1;
            break;
          }
        }
      }
    }
  }

  // The directions in force.
  if (VerticalIsUp) {
    // Directions are numbered like the keys of a number pad: 8 up, 2 down, 4 left, 6 right, with
    // the diagonals 7, 9, 1 and 3 in the corners.
    Direction8 = HorizontalIsLeft ? 7 : HorizontalIsRight ? 9 : 8;
  } else if (VerticalIsDown) {
    Direction8 = HorizontalIsLeft ? 1 : HorizontalIsRight ? 3 : 2;
  } else if (HorizontalIsLeft) {
    Direction8 = 4;
  } else if (HorizontalIsRight) {
    Direction8 = 6;
  }
  VerticalDirection = VerticalIsUp ? 8 : VerticalIsDown ? 2 : 0;
  HorizontalDirection = HorizontalIsLeft ? 4 : HorizontalIsRight ? 6 : 0;
  Direction4 = LatestIsUp ? 8 : LatestIsDown ? 2 : LatestIsLeft ? 4 : LatestIsRight ? 6 : 0;
  // history.direction8 still holds the last poll's value here; UpdateRepeats replaces it
  // afterwards. The count is 0 in the poll of the change, while the button counts start at 1, so
  // with equal waits a direction repeats one poll later than a button.
  if (Direction8 == 0 || Direction8 != history.direction8) {
    history.directionRepeat = 0;
  } else {
    ++history.directionRepeat;
  }

  // Newly pressed directions.
  UpPressed = upPressed;
  DownPressed = downPressed;
  LeftPressed = leftPressed;
  RightPressed = rightPressed;
  // One value only: of several directions pressed in the same poll, right goes before left, then
  // down, then up.
  Direction4Pressed = RightPressed ? 6 : LeftPressed ? 4 : DownPressed ? 2 : UpPressed ? 8 : 0;
  // Letting go of up while holding up-right changes 9 to 6 and gives 6. A change to no direction
  // gives 0, the same as no change.
  Direction8Changed = Direction8 != history.direction8 ? Direction8 : 0;
  // Only a real press counts: a direction that regains the axis because its opposite was released
  // gives 0 here.
  VerticalPressed = (VerticalIsUp && UpPressed) || (VerticalIsDown && DownPressed) ? VerticalDirection : 0;
  HorizontalPressed =
      (HorizontalIsLeft && LeftPressed) || (HorizontalIsRight && RightPressed) ? HorizontalDirection : 0;
  // The repeat values begin as a copy of the presses; UpdateRepeats overwrites them in polls where
  // the repeat pulses.
  Direction4Repeat = Direction4Pressed;
  Direction8Repeat = Direction8Changed;
  VerticalRepeat = VerticalPressed;
  HorizontalRepeat = HorizontalPressed;
}

void InputState::UpdateRepeats(const SystemState& system) {
  // Repeats, counted in frames of 60 per second.
  int frameUnit = std::max(1, FrameUnit);
  // The waits are divided by the frame unit to count in polls: a wait of 20 with a frame unit of 2
  // is 10 polls. The lower limit of 1 keeps a short or zero wait from ending up as 0.
  int firstWait = std::max(1, system.KeyRepeatFirstWait / frameUnit);
  int interval = std::max(1, system.KeyRepeatNextWait / frameUnit);
  ConfirmRepeatPulse = Pulses(ConfirmHeldFrames, firstWait, interval) ? 1 : 0;
  CancelRepeatPulse = Pulses(CancelHeldFrames, firstWait, interval) ? 1 : 0;
  // Direction repeats share one count, so a change of Direction8 restarts the wait for all four
  // values.
  if (Pulses(history.directionRepeat, firstWait, interval)) {
    Direction4Repeat = Direction4;
    Direction8Repeat = Direction8;
    VerticalRepeat = VerticalDirection;
    HorizontalRepeat = HorizontalDirection;
  }
  // Saved last, since UpdateDirections needs the old values for its presses, releases and repeat
  // count.
  history.direction8 = Direction8;
  history.up = UpHeld;
  history.down = DownHeld;
  history.left = LeftHeld;
  history.right = RightHeld;
}

void InputState::ReadFunctionKeys(bool active) {
  // The entries of both tables and of history.functionKeys must stay in the same order, F2 first,
  // because one index serves all three.
  uint8_t* held[11] = {&F2Held, &F3Held, &F4Held, &F5Held, &F6Held, &F7Held,
                       &F8Held, &F9Held, &F10Held, &F11Held, &F12Held};
  uint8_t* pressed[11] = {&F2Pressed, &F3Pressed, &F4Pressed, &F5Pressed, &F6Pressed, &F7Pressed,
                          &F8Pressed, &F9Pressed, &F10Pressed, &F11Pressed, &F12Pressed};
  for (int i = 0; i < 11; ++i) {
    // Index 0 is F2 (60), index 8 is F10 (68), then 9 and 10 jump to 87 and 88.
    int code = i < 9 ? kF2 + i : (i == 9 ? kF11 : kF12);
    uint8_t now = active && Keys[code] ? 1 : 0;
    *held[i] = now;
    *pressed[i] = now && !history.functionKeys[i];
    // F10 alone also reports its release.
    if (i == 8) F10Released = !now && history.functionKeys[i];
    history.functionKeys[i] = now;
  }
}

// After this, a button still held counts as newly pressed at the next poll, and the dead zone is
// set again. The window counts as having been active before.
void ResetInputHistory() { history = InputHistory(); }

// A code from 100 to 355 is answered directly: the code itself while the key is down, else 0. Any
// other code searches for a key and returns the one with the lowest scan code, plus 100. memo must
// point to a valid value that the caller keeps between calls.
int GetKeyboardKeyInput(bool remember, bool newOnly, int32_t* memo, int32_t code) {
  const InputState& input = TheInputState;
  if (remember) *memo = 0;
  if (code >= kFirstKeyCode && code <= kLastKeyCode) return input.Keys[code - kFirstKeyCode] ? code : 0;
  // Escape (1) and keys above 146, such as the up arrow (200), lie outside the search.
  for (int scanCode = 2; scanCode <= 146; ++scanCode) {
    // Keys that the game's own text and menu handling uses are never reported as "any key".
    if (scanCode == kBackspace || scanCode == kEnter || scanCode == kLeftShift ||
        scanCode == kRightShift || scanCode == kSpace || scanCode == kCapsLock || scanCode == 112)
      continue;
    if (!input.Keys[scanCode]) continue;
    // With neither flag set, a key that is simply held is enough.
    if (!remember && !newOnly) return scanCode + kFirstKeyCode;
    // PreviousKeys rules out keys that were already down in the last poll; the memo rules out a
    // key that an earlier call in the same poll has already reported.
    if (scanCode == *memo || input.PreviousKeys[scanCode]) continue;
    *memo = remember ? scanCode : 0;
    return scanCode + kFirstKeyCode;
  }
  *memo = 0;
  return 0;
}

// Answers for one pad code, or for the lowest button that is down when the code names none. With
// remember set, a held button 3 gives 303 once and then 0, until it is released and the memo
// returns to 0. With neither flag the memo is cleared first, so a held button is reported on each
// call.
int GetPadButtonInput(bool remember, bool keep, int32_t* memo, int32_t code) {
  const InputState& input = TheInputState;
  if (!remember && !keep) *memo = 0;
  auto answer = [&](int found) {
    // The same button as last time gives no new answer and leaves the memo as it is, so it stays
    // silent while it is held.
    if (found == *memo) return 0;
    *memo = remember ? found : 0;
    return found;
  };
  if (code >= kFirstPadCode && code <= kLastPadCode) {
    if ((input.PadButtons & (0x10 << (code - kFirstPadCode))) == 0) {
      *memo = 0;
      return 0;
    }
    return answer(code);
  }
  // Codes in the pad range that name no readable button give 0 and do not fall through to the
  // search below.
  if (code == 300 || (code > kLastPadCode && code <= kLastPadConfigCode)) {
    *memo = 0;
    return 0;
  }
  for (int button = 1; button <= 15; ++button) {
    if (input.PadButtons & (0x10 << (button - 1))) return answer(300 + button);
  }
  *memo = 0;
  return 0;
}

// Functions 0, 1 and 2 are confirm, cancel and sub; others are ignored. Keyboard slots store the
// code itself, pad slots the button's bit. A code out of range leaves the configuration unchanged,
// and the error is shown only in test play.
void SetKeyConfig(int32_t code, int32_t function, bool keyboard, SystemState* state) {
  SystemState& target = StateOrGlobal(state);
  if (function < 0 || function > 2) return;
  int32_t value = 0;
  if (keyboard) {
    if (code < kFirstKeyCode || code > kLastKeyCode) {
      if (TestPlayFlag)
        TestPlayError(true,
                      GetLocalizedText("ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました"),
                      "", "");
      return;
    }
    value = code;
  } else {
    value = PadBitOfConfigCode(code);
    if (value == 0) {
      if (TestPlayFlag)
        TestPlayError(true,
                      GetLocalizedText("ERROR:キー設定(パッド)で範囲外(301～308外)の値を与えました"),
                      "", "");
      return;
    }
  }
  auto slot = [&](int f) { return keyboard ? KeyboardSlot(target, f) : PadSlot(target, f); };
  int32_t old = *slot(function);
  // A key that another function already uses is exchanged, not shared: with confirm on 144 and
  // cancel on 145, setting confirm to 145 moves cancel to 144. The old value has to be read before
  // the loop for this.
  for (int other = 0; other < 3; ++other) {
    if (other != function && *slot(other) == value) *slot(other) = old;
  }
  *slot(function) = value;
}

int GetKeyConfig(int32_t function, bool keyboard, const SystemState* state) {
  // The cast only lets the slot helpers be shared with SetKeyConfig; nothing is written here.
  SystemState& source = StateOrGlobal(const_cast<SystemState*>(state));
  if (function < 0 || function > 2) return 0;
  if (keyboard) return *KeyboardSlot(source, function);
  int32_t bit = *PadSlot(source, function);
  // Turns the stored bit back into a code, 0x40 into 303. The match is exact, so an empty mask or
  // one with several bits gives 0.
  for (int button = 1; button <= 15; ++button) {
    if (bit == (0x10 << (button - 1))) return 300 + button;
  }
  return 0;
}

std::string GetKeyConfigName(int32_t function, bool keyboard) {
  if (function < 0 || function > 2) return std::string();
  int code = GetKeyConfig(function, keyboard);
  if (keyboard) return GetKeyName(code - kFirstKeyCode);
  if (code == 0) return std::string();
  std::string key = "ボタン";
  key += std::to_string(code - 300);
  // The text is looked up with its number already attached, so the catalogue needs an entry for
  // each button.
  return GetLocalizedText(key);
}

std::string GetKeyName(int scanCode) {
  struct Name {
    int code;
    const char* text;
    bool localized;
  };
  // Names marked as localized go through the message catalogue, the others are used as written.
  // Digits and F1 to F10 are missing here because they are computed below.
  static const Name kNames[] = {
      {1, "ESC", false},        {12, "-", false},          {14, "BS", false},
      {15, "TAB", false},       {16, "Q", false},          {17, "W", false},
      {18, "E", false},         {19, "R", false},          {20, "T", false},
      {21, "Y", false},         {22, "U", false},          {23, "I", false},
      {24, "O", false},         {25, "P", false},          {26, "[", false},
      {27, "]", false},         {28, "Enter", false},      {29, "左Ctrl", true},
      {30, "A", false},         {31, "S", false},          {32, "D", false},
      {33, "F", false},         {34, "G", false},          {35, "H", false},
      {36, "J", false},         {37, "K", false},          {38, "L", false},
      {39, ";", true},          {42, "左Shift", true},     {43, "\\", false},
      {44, "Z", false},         {45, "X", false},          {46, "C", false},
      {47, "V", false},         {48, "B", false},          {49, "N", false},
      {50, "M", false},         {51, ",", true},           {52, ".", false},
      {53, "/", false},         {54, "右Shift", true},     {55, "Num *", false},
      {56, "左Alt", true},      {57, "SPACE", false},      {58, "Caps", false},
      {69, "NumLock", false},   {70, "Scroll", false},     {71, "Num 7", false},
      {72, "Num 8", false},     {73, "Num 9", false},      {74, "Num -", false},
      {75, "Num 4", false},     {76, "Num 5", false},      {77, "Num 6", false},
      {78, "Num +", false},     {79, "Num 1", false},      {80, "Num 2", false},
      {81, "Num 3", false},     {82, "Num 0", false},      {83, "Num .", false},
      {87, "F11", false},       {88, "F12", false},        {125, "\\", false},
      {144, "^", false},        {145, "@", false},         {146, ":", true},
      {156, "Num Enter", false}, {157, "右Ctrl", true},    {181, "Num /", false},
      {184, "右Alt", true},     {197, "Pause", false},     {199, "HOME", false},
      {200, "↑", true},         {201, "PageUp", false},    {203, "←", true},
      {205, "→", true},         {207, "END", false},       {208, "↓", true},
      {209, "PageDown", false}, {211, "DEL", false},
  };
  // The digit row starts at scan code 2, so 4 gives '1' + 2 = "3". 0 follows 9 on the keyboard and
  // needs its own case.
  if (scanCode >= 2 && scanCode <= 10) return std::string(1, static_cast<char>('1' + scanCode - 2));
  if (scanCode == 11) return "0";
  // 59 to 68 are F1 to F10, so 60 gives "F2".
  if (scanCode >= 59 && scanCode <= 68) {
    std::string name = "F";
    name += std::to_string(scanCode - 58);
    return name;
  }
  for (const Name& name : kNames) {
    if (name.code == scanCode) return name.localized ? GetLocalizedText(name.text) : name.text;
  }
  return "???";
}

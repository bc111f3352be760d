// The player's input as the whole engine reads it: keyboard, pad and mouse, polled once per pass
// of the game loop (and by the screens that wait for a key), with the game's input controls, the
// one-poll forced input of the auto-input command, the derived held, newly pressed and repeating
// states of the three buttons (confirm, cancel, sub) and the four directions, and the recording
// or replay of each frame's basic flags.
//
// Keyboard keys are DirectInput scan codes (0-255); where a key is stored in the key
// configuration or passed by a game command it is the scan code + 100 (100-355). Pad button n
// is the bit 0x10 << (n - 1) of PadButtons; the game names buttons 1-15 as codes 301-315.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/input.h"

class SystemState;

class InputState {
 public:
  InputState();

  // At construction and at every restart of the game: clears the per-poll values, the forced
  // input and the key arrays, accepts every input again. The mouse, the Latest flags and the
  // previous-poll values stay.
  void Reset();
  // Ends the forced input (called at the end of every poll, so it acts in exactly one).
  void ClearForcedInput();
  // When the game loop starts: a hat that reports a direction while nobody touches it is not
  // trusted until it reads centred.
  void DetectPad();
  // One poll of the devices.
  void Poll();
  // A wait inside a frame (an error report, a viewer page, a box) ended with this poll: the
  // press that ended it belongs to the wait, and the rest of the frame sees no new press. What
  // is held stays held, so the next poll sees no new press of it either.
  void SpendPresses();

  uint8_t MouseLeftHeld = 0, MouseRightHeld = 0, MouseMiddleHeld = 0;
  uint8_t UpHeld = 0, DownHeld = 0, LeftHeld = 0, RightHeld = 0;
  uint8_t CtrlHeld = 0, ShiftHeld = 0;
  uint8_t CtrlPressed = 0, ShiftPressed = 0;
  uint8_t AltHeld = 0;
  uint8_t UpPressed = 0, DownPressed = 0, LeftPressed = 0, RightPressed = 0;
  // Which direction of each axis is in force, and which one of the four was pressed last.
  uint8_t VerticalIsUp = 0, VerticalIsDown = 0;
  uint8_t HorizontalIsLeft = 0, HorizontalIsRight = 0;
  uint8_t LatestIsUp = 0, LatestIsDown = 0, LatestIsLeft = 0, LatestIsRight = 0;
  uint8_t MouseLeftDown = 0, MouseRightDown = 0, MouseMiddleDown = 0;
  uint8_t MouseLeftPressed = 0, MouseRightPressed = 0, MouseMiddlePressed = 0;
  // In game pixels, clamped to the game screen.
  int32_t MouseX = 0, MouseY = 0;
  // Numeric-keypad directions: 8 up, 2 down, 4 left, 6 right, 7 9 1 3 diagonals, 0 none.
  int32_t Direction8 = 0;
  int32_t Direction4 = 0;
  int32_t Direction4Pressed = 0;
  int32_t Direction4Repeat = 0;
  int32_t Direction8Changed = 0;
  int32_t Direction8Repeat = 0;
  int32_t MouseWheel = 0;
  int32_t MouseMoveX = 0, MouseMoveY = 0;
  int32_t VerticalDirection = 0, VerticalPressed = 0, VerticalRepeat = 0;
  int32_t HorizontalDirection = 0, HorizontalPressed = 0, HorizontalRepeat = 0;
  // The buttons as read from the devices in this poll.
  uint8_t ConfirmLive = 0, CancelLive = 0, SubLive = 0, Button11Live = 0;
  uint8_t ConfirmLivePressed = 0, CancelLivePressed = 0, SubLivePressed = 0,
          Button11LivePressed = 0;
  // The buttons the game sees (after recording or replay).
  uint8_t ConfirmHeld = 0, CancelHeld = 0, SubHeld = 0, Button11Held = 0;
  uint8_t ConfirmPressed = 0, CancelPressed = 0, SubPressed = 0, Button11Pressed = 0;
  uint8_t F2Held = 0, F2Pressed = 0, F3Held = 0, F3Pressed = 0, F4Held = 0, F4Pressed = 0;
  uint8_t F5Held = 0, F5Pressed = 0, F6Held = 0, F6Pressed = 0, F7Held = 0, F7Pressed = 0;
  uint8_t F8Held = 0, F8Pressed = 0, F9Held = 0, F9Pressed = 0, F10Held = 0, F10Pressed = 0;
  uint8_t F10Released = 0;
  uint8_t F11Held = 0, F11Pressed = 0, F12Held = 0, F12Pressed = 0;
  // Print Screen, Scroll Lock or Pause.
  uint8_t ScreenshotKeyHeld = 0, ScreenshotKeyPressed = 0;
  int32_t PreviousMouseX = 0, PreviousMouseY = 0;
  // Back-buffer pixels before clamping and scaling.
  int32_t MouseWindowX = 0, MouseWindowY = 0;
  // By scan code: after acceptance and forced keys; as the kit reports them; the last poll's Keys.
  std::array<uint8_t, kit::kKeyCount> Keys{};
  std::array<uint8_t, kit::kKeyCount> RawKeys{};
  std::array<uint8_t, kit::kKeyCount> PreviousKeys{};
  int32_t ConfirmRepeatPulse = 0, CancelRepeatPulse = 0;
  int32_t ConfirmHeldFrames = 0, CancelHeldFrames = 0;
  uint8_t EnterHeld = 0, EnterPressed = 0;
  int32_t PadButtons = 0;
  // The forced input of the auto-input command; -1000 means none for the numbers.
  uint8_t ForcedConfirm = 0, ForcedCancel = 0, ForcedSub = 0;
  uint8_t ForcedUp = 0, ForcedDown = 0, ForcedLeft = 0, ForcedRight = 0;
  std::array<uint8_t, kit::kKeyCount> ForcedKeys{};
  uint8_t ForcedMouseLeft = 0, ForcedMouseMiddle = 0, ForcedMouseRight = 0;
  uint8_t ForcedWheelSet = 0;
  int32_t ForcedMouseX = -1000, ForcedMouseY = -1000, ForcedWheel = -1000;
  uint8_t AutoInputUsed = 0;
  // The game's input controls: keys read, inputs read by Poll, inputs the built-in uses act on.
  std::array<uint8_t, kit::kKeyCount> KeyAccepted{};
  uint8_t ConfirmRead = 1, CancelRead = 1, SubRead = 1, UpRead = 1, DownRead = 1, LeftRead = 1,
          RightRead = 1;
  uint8_t ConfirmActs = 1, CancelActs = 1, SubActs = 1, UpActs = 1, DownActs = 1, LeftActs = 1,
          RightActs = 1;
  uint8_t MouseAccepted = 1, PadAccepted = 1;
  uint8_t EscapeHeld = 0, EscapePressed = 0;
  uint8_t HatTrusted = 1;
  uint8_t WinKeyHeld = 0, WinKeyPressed = 0;
  kit::PadState PadState;
  kit::PadXInputState PadXInputState;
  // The forced Enter of this poll, kept after the forced input is cleared.
  uint8_t ForcedEnter = 0;
  int32_t HatRaw = -1;
  int32_t HatLastStraight = -1;
  // The hat reduced to 0, 9000, 18000 or 27000; -1 none.
  int32_t Hat4 = -1;
  int32_t StickX = 0, StickY = 0, StickRx = 0, StickRy = 0;
  // 0-255; -1 when the pad gives no XInput state.
  int32_t TriggerLeft = 0, TriggerRight = 0;
  int32_t StickZ = 0;

 private:
  // The steps of a poll, in their order. The pad's buttons (true when the pad reports its
  // triggers too), the keyboard (with the keys tapped since the last poll), the sticks and the
  // hat, then the accepted and forced keys merged.
  bool ReadPadButtons(bool padRead);
  void ReadKeyboard(bool active);
  void ReadSticksAndHat(bool padRead, bool hasXInput);
  void MergeForcedKeys();
  // Outside a replay: the held directions, the mouse, the modifier keys and the buttons, recorded
  // for a replay; during one: the replayed frame, with the live buttons kept for its controls.
  void ReadDirectionKeys(const SystemState& system, bool active);
  void ReadMouse(const SystemState& system, bool active);
  void ReadModifierKeys(bool active);
  void ReadButtons(const SystemState& system, bool active);
  void PlayReplayFrame(const SystemState& system);
  // From the held values: newly pressed buttons, the directions in force, the repeats of the
  // key configuration's waits, and the function keys.
  void UpdateButtonEdges();
  void UpdateDirections();
  void UpdateRepeats(const SystemState& system);
  void ReadFunctionKeys(bool active);
};

extern InputState TheInputState;

// The previous-poll values that Poll keeps for the life of the process, back to a fresh start
// (a new run in the same process).
void ResetInputHistory();

// The key-input command's search. memo is kept by the calling interpreter. Codes 100-355 ask
// for one key; any other code for the first key held, newly held when a flag is given.
int GetKeyboardKeyInput(bool remember, bool newOnly, int32_t* memo, int32_t code);
// The same for pad buttons: codes 301-315 ask for one button, 300 and 316-320 for none, any
// other code for the first button held.
int GetPadButtonInput(bool remember, bool keep, int32_t* memo, int32_t code);

// The key configuration of function 0 (confirm), 1 (cancel) or 2 (sub) in a system state
// (nullptr: TheSystemState). A key that another function holds is swapped with it. Out-of-range
// codes change nothing (reported in test play).
void SetKeyConfig(int32_t code, int32_t function, bool keyboard, SystemState* state = nullptr);
// The keyboard code, or the pad button as code 301-315; 0 otherwise.
int GetKeyConfig(int32_t function, bool keyboard, const SystemState* state = nullptr);
// The display name of a function's key or button (of TheSystemState); empty when it has none.
std::string GetKeyConfigName(int32_t function, bool keyboard);
// The display name of a scan code; "???" for a code without one.
std::string GetKeyName(int scanCode);

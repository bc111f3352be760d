// Raw input: keyboard by DirectInput scan code, pads, the mouse and touch points. Values are what the devices
// report at the last PumpWindowMessages; focus rules are the caller's. Headless, the test sets the
// devices (platform/headless/headless.h).
#pragma once

#include <cstdint>

namespace kit {

constexpr int kKeyCount = 256;
constexpr int kMaxPads = 4;
constexpr int kPadButtonCount = 32;

// Keyboard: one byte per DirectInput scan code, 1 held and 0 not.
void GetKeyboardState(uint8_t keys[kKeyCount]);
// The same state, for the read that Windows allows without focus (here: the last known state).
void GetRawKeyboardState(uint8_t keys[kKeyCount]);
// The keys that went down since the previous call, 1 each, also those released again before it:
// a tap shorter than the time between two reads is not lost. The call forgets them.
void TakeKeyboardPresses(uint8_t keys[kKeyCount]);
// True while the key of a scan code is held; false for codes outside 0..255.
bool IsKeyHeld(int scanCode);
// Spends every key held now: the reads above see it as up until it is released (a press after
// the release counts again). The key that ends a wait does only that, also when it is still down
// at the next read.
void SpendHeldKeys();
// The scan code of a key by its USB usage (which is also its SDL scancode), for a keyboard laid
// out as ASCII (US) or JIS (Japanese); 0 for a key without a code.
int ScanCodeFromUsbUsage(int usage, bool jisLayout);

// A pad as the device reports it; back ends fill it, the readers below scale it.
struct PadDevice {
  bool connected = false;
  bool gameController = false;  // a known controller: buttons in the usual order, triggers known
  int16_t axes[6] = {};         // X, Y, Z, Rx, Ry, Rz, -32768..32767 (Y down positive)
  int16_t sliders[2] = {};
  int hat = -1;  // hundredths of a degree clockwise from up, -1 centred
  bool buttons[kPadButtonCount] = {};  // button n is buttons[n - 1]
  uint8_t leftTrigger = 0;   // 0..255 (game controllers)
  uint8_t rightTrigger = 0;
};

// The DirectInput-style record: axes -1000..1000 after the dead zone, hats in hundredths of a
// degree (-1 centred), button bytes 0 or 128. Neutral (hats -1) without a pad.
struct PadState {
  int x = 0, y = 0, z = 0, rx = 0, ry = 0, rz = 0;
  int sliders[2] = {};
  int hats[4] = {-1, -1, -1, -1};
  uint8_t buttons[kPadButtonCount] = {};
};

// The XInput-style record of a game controller: button bytes in XInput order (up, down, left,
// right, start, back, left stick, right stick, left shoulder, right shoulder, -, -, A, B, X, Y),
// triggers 0..255, sticks -32768..32767 with up positive.
struct PadXInputState {
  uint8_t buttons[16] = {};
  uint8_t leftTrigger = 0;
  uint8_t rightTrigger = 0;
  int thumbLeftX = 0, thumbLeftY = 0, thumbRightX = 0, thumbRightY = 0;
};

// Pads are numbered from 1 in the order they were connected.
int GetPadCount();
// The held buttons of a pad as bits: button n is 0x10 << (n - 1) (buttons 1..28; the low four
// bits stay 0); 0 without the pad.
int GetPadButtons(int pad);
// The full state of a pad; false (and a neutral record) without it.
bool GetPadState(int pad, PadState& state);
// The XInput-style state; false (and a zeroed record) for a missing pad or one that is not a game
// controller.
bool GetPadXInputState(int pad, PadXInputState& state);
// The share of an axis's travel around the centre that reads as 0, 0..1 (default 0.35).
void SetPadDeadZone(int pad, double zone);
double GetPadDeadZone(int pad);

// Mouse buttons as bits.
constexpr int kMouseLeft = 1;
constexpr int kMouseRight = 2;
constexpr int kMouseMiddle = 4;

// The mouse position in back-buffer pixels under the window's scaling; outside the window it reads
// beyond the screen (negative above it). (0, 0) before any reading.
void GetMousePosition(int& x, int& y);
// Moves the pointer to a position in back-buffer pixels; false without a window.
bool SetMousePosition(int x, int y);
int GetMouseButtons();
// Wheel notches turned since the previous call, positive away from the player.
int GetMouseWheel();

// A finger on the window: its position in client pixels and the ID the device gives it.
struct TouchPoint {
  int x = 0;
  int y = 0;
  int64_t id = 0;
};
// The fingers on the window now; 0 without a touch device.
int GetTouchCount();
// Point index (0..count - 1); 0, or -1 and no change for an index outside that range.
int GetTouchPoint(int index, TouchPoint& point);

}  // namespace kit

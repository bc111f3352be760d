/*
 * Answers keyboard, pad, mouse and touch queries from one shared device record that the backend
 * exposes through Devices(). Keys pass through a "spent" filter, so a key held when SpendHeldKeys
 * runs reads as up until it is released or pressed again. Pad queries take numbers from 1 and
 * scale or remap the stored raw values. Mouse queries ask the running backend directly and convert
 * between client and back-buffer pixels through the present viewport, falling back on the last
 * known position when a reading fails.
 */
#include "platform/input.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/backend.h"

namespace kit {
namespace {

bool ValidPad(int pad) { return pad >= 1 && pad <= kMaxPads; }

// Pads are numbered from 1 but stored from 0. The pointer refers to the shared record itself, so
// it shows later changes; null covers both a bad number and an unplugged pad.
const PadDevice* ConnectedPad(int pad) {
  if (!ValidPad(pad)) return nullptr;
  const PadDevice& device = backend::Devices().pads[pad - 1];
  return device.connected ? &device : nullptr;
}

// An axis in the kit's range: with r = |raw| / 32767 (capped at 1) and dead zone d, the value is
// 0 for r <= d and sign(raw) * round(1000 * (r - d) / (1 - d)) above it, so the range stays
// -1000..1000 and the edge of the dead zone reads 0.
int ScaleAxis(int raw, double deadZone) {
  // With a dead zone of 0.2, raw 16384 gives r = 0.5 and (0.5 - 0.2) / 0.8 = 0.375, so 375. The
  // cap keeps raw -32768 at -1000.
  double r = std::min(1.0, std::abs(static_cast<double>(raw)) / 32767.0);
  if (r <= deadZone) return 0;
  double value = deadZone >= 1.0 ? 0.0 : 1000.0 * (r - deadZone) / (1.0 - deadZone);
  int scaled = static_cast<int>(std::lround(value));
  return raw < 0 ? -scaled : scaled;
}

bool HatPoints(int hat, int from, int to) { return hat >= from && hat <= to; }

// Mouse position in client pixels, kept from the last reading.
struct MouseState {
  Point client;
  bool known = false;
};

MouseState& Mouse() {
  static MouseState mouse;
  return mouse;
}

}  // namespace

namespace backend {

// A function-local static is built on first use, so callers need not care about the initialisation
// order of other globals.
InputDevices& Devices() {
  static InputDevices devices;
  return devices;
}

}  // namespace backend

namespace {

// A spent key is free again once it is up, or went down anew since it was spent.
void FreeReleasedKeys() {
  backend::InputDevices& devices = backend::Devices();
  for (int k = 0; k < kKeyCount; ++k)
    if (devices.spent[k] && (!devices.keys[k] || devices.pressedSinceRead[k])) devices.spent[k] = 0;
}

}  // namespace

void GetKeyboardState(uint8_t keys[kKeyCount]) {
  FreeReleasedKeys();
  const backend::InputDevices& devices = backend::Devices();
  for (int k = 0; k < kKeyCount; ++k) keys[k] = devices.spent[k] ? 0 : devices.keys[k];
}

void GetRawKeyboardState(uint8_t keys[kKeyCount]) { GetKeyboardState(keys); }

void TakeKeyboardPresses(uint8_t keys[kKeyCount]) {
  // Must run before the presses are cleared: a new press is what frees a spent key that is down
  // again, and wiping it first would leave that key reading as up.
  FreeReleasedKeys();
  uint8_t* pressed = backend::Devices().pressedSinceRead;
  std::memcpy(keys, pressed, kKeyCount);
  std::memset(pressed, 0, kKeyCount);
}

bool IsKeyHeld(int scanCode) {
  if (scanCode < 0 || scanCode >= kKeyCount) return false;
  FreeReleasedKeys();
  const backend::InputDevices& devices = backend::Devices();
  return devices.keys[scanCode] != 0 && !devices.spent[scanCode];
}

void SpendHeldKeys() {
  backend::InputDevices& devices = backend::Devices();
  for (int k = 0; k < kKeyCount; ++k) {
    devices.spent[k] = devices.keys[k];
    // A press left pending here would make the next FreeReleasedKeys free the key at once, undoing
    // the line above.
    devices.pressedSinceRead[k] = 0;
  }
}

int GetPadCount() {
  int count = 0;
  for (const PadDevice& pad : backend::Devices().pads)
    if (pad.connected) ++count;
  return count;
}

int GetPadButtons(int pad) {
  const PadDevice* device = ConnectedPad(pad);
  if (!device) return 0;
  int bits = 0;
  for (int n = 1; n <= 28; ++n)
    if (device->buttons[n - 1]) bits |= 0x10 << (n - 1);
  return bits;
}

bool GetPadState(int pad, PadState& state) {
  state = PadState();
  const PadDevice* device = ConnectedPad(pad);
  if (!device) return false;
  double zone = backend::Devices().deadZone[pad - 1];
  int* axes[6] = {&state.x, &state.y, &state.z, &state.rx, &state.ry, &state.rz};
  // The dead zone applies to each axis on its own, not to the stick's distance from its centre;
  // the sliders below get none.
  for (int i = 0; i < 6; ++i) *axes[i] = ScaleAxis(device->axes[i], zone);
  for (int i = 0; i < 2; ++i) state.sliders[i] = ScaleAxis(device->sliders[i], 0.0);
  state.hats[0] = device->hat;
  for (int i = 0; i < kPadButtonCount; ++i) state.buttons[i] = device->buttons[i] ? 128 : 0;
  return true;
}

bool GetPadXInputState(int pad, PadXInputState& state) {
  state = PadXInputState();
  const PadDevice* device = ConnectedPad(pad);
  if (!device || !device->gameController) return false;
  int hat = device->hat;
  bool centred = hat < 0;
  // The ranges share their end points, so a diagonal sets two buttons: 4500 sets 0 and 3, while
  // 9000 sets only 3. This one needs two ranges because it spans the wrap from 35999 to 0.
  state.buttons[0] = !centred && (HatPoints(hat, 0, 4500) || HatPoints(hat, 31500, 35999));
  state.buttons[1] = !centred && HatPoints(hat, 13500, 22500);
  state.buttons[2] = !centred && HatPoints(hat, 22500, 31500);
  state.buttons[3] = !centred && HatPoints(hat, 4500, 13500);
  // Controllers report A, B, X, Y, shoulders, back, start and the stick buttons as 1..10.
  static constexpr int kFromButton[16] = {0, 0, 0, 0, 8, 7, 9, 10, 5, 6, 0, 0, 1, 2, 3, 4};
  for (int i = 4; i < 16; ++i)
    if (kFromButton[i] != 0) state.buttons[i] = device->buttons[kFromButton[i] - 1] ? 1 : 0;
  state.leftTrigger = device->leftTrigger;
  state.rightTrigger = device->rightTrigger;
  // Negating -32768 would give 32768, one past the 16-bit range, so it becomes 32767. The thumb
  // values are raw: no dead zone is applied.
  auto flip = [](int16_t value) { return value == -32768 ? 32767 : -static_cast<int>(value); };
  state.thumbLeftX = device->axes[0];
  state.thumbLeftY = flip(device->axes[1]);
  state.thumbRightX = device->axes[3];
  state.thumbRightY = flip(device->axes[4]);
  return true;
}

void SetPadDeadZone(int pad, double zone) {
  if (!ValidPad(pad)) return;
  backend::Devices().deadZone[pad - 1] = std::clamp(zone, 0.0, 1.0);
}

double GetPadDeadZone(int pad) { return ValidPad(pad) ? backend::Devices().deadZone[pad - 1] : 0.0; }

void GetMousePosition(int& x, int& y) {
  MouseState& mouse = Mouse();
  int buttons = 0;
  Point client;
  if (IsKitStarted() && backend::Current().ReadMouse(client, buttons)) {
    mouse.client = client;
    mouse.known = true;
  }
  if (!mouse.known) {
    x = y = 0;
    return;
  }
  // Back-buffer pixel = (client position - viewport origin) * buffer size / viewport size,
  // rounded down, so that positions left of or above the viewport read negative.
  Viewport view = GetPresentViewport();
  Size screen = GetScreenSize();
  if (view.width <= 0 || view.height <= 0) {
    x = mouse.client.x;
    y = mouse.client.y;
    return;
  }
  // With a viewport at x 100, 1280 wide, and a 640-pixel buffer, client 99 gives -0.5 and so -1; a
  // plain cast would give 0, a pixel inside the screen. Nothing is clamped, so positions past the
  // far edges read at or above the buffer size.
  x = static_cast<int>(std::floor(static_cast<double>(mouse.client.x - view.x) * screen.width / view.width));
  y = static_cast<int>(std::floor(static_cast<double>(mouse.client.y - view.y) * screen.height / view.height));
}

bool SetMousePosition(int x, int y) {
  if (!IsKitStarted()) return false;
  Viewport view = GetPresentViewport();
  Size screen = GetScreenSize();
  if (screen.width <= 0 || screen.height <= 0) return false;
  // The centre of the back-buffer pixel, in client pixels.
  Point client{view.x + static_cast<int>(std::floor((x + 0.5) * view.width / screen.width)),
               view.y + static_cast<int>(std::floor((y + 0.5) * view.height / screen.height))};
  if (!backend::Current().WarpMouse(client)) return false;
  // Remembered so that GetMousePosition reports the new place even if its next reading fails.
  Mouse().client = client;
  Mouse().known = true;
  return true;
}

int GetMouseButtons() {
  if (!IsKitStarted()) return 0;
  Point client;
  int buttons = 0;
  if (!backend::Current().ReadMouse(client, buttons)) return 0;
  return buttons & (kMouseLeft | kMouseRight | kMouseMiddle);
}

// Reading empties the counter, so of two calls in a row the second misses the notches the first
// took.
int GetMouseWheel() {
  int notches = backend::Devices().wheelNotches;
  backend::Devices().wheelNotches = 0;
  return notches;
}

int GetTouchCount() { return static_cast<int>(backend::Devices().touches.size()); }

int GetTouchPoint(int index, TouchPoint& point) {
  const std::vector<TouchPoint>& touches = backend::Devices().touches;
  if (index < 0 || static_cast<std::size_t>(index) >= touches.size()) return -1;
  point = touches[static_cast<std::size_t>(index)];
  return 0;
}

namespace backend {

// Assigns over the shared objects in place, so dead zones, spent keys and pending presses go back
// to their defaults along with the device readings.
void ResetInputState() {
  Devices() = InputDevices();
  Mouse() = MouseState();
}

}  // namespace backend

}  // namespace kit

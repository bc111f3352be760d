// The input commands: the key input that reads a key, a pad button, the mouse, the pad's
// sticks and hat, touch points or the basic buttons into a variable (at once or after waiting),
// the automatic input that makes the next poll see inputs nobody made, and the input control
// that switches inputs off for the engine's own reactions or entirely.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "base/process_globals.h"
#include "interpreter/event_interpreter.h"
#include "platform/input.h"
#include "state/input_state.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"

namespace {

// The flag word of the key input.
constexpr int32_t kWaitBit = 0x80;
constexpr int32_t kOperandGivenBit = 0x1000;
constexpr int32_t kKindMask = 0xF00;
constexpr int32_t kSubKindMask = 0xF;
constexpr int32_t kBasicKind = 0x000;
constexpr int32_t kKeyboardKind = 0x100;
constexpr int32_t kPadButtonKind = 0x200;
constexpr int32_t kMouseKind = 0x300;
constexpr int32_t kPadAnalogKind = 0x400;
constexpr int32_t kPadHatKind = 0x500;
constexpr int32_t kTouchKind = 0x600;
constexpr int32_t kTestConfirmBit = 0x10;
constexpr int32_t kTestCancelBit = 0x20;
constexpr int32_t kTestSubBit = 0x40;

// The seven basic inputs of the automatic input and the input control.
constexpr uint32_t kConfirmBit = 0x1;
constexpr uint32_t kCancelBit = 0x2;
constexpr uint32_t kSubBit = 0x4;
constexpr uint32_t kDownBit = 0x10;
constexpr uint32_t kLeftBit = 0x20;
constexpr uint32_t kRightBit = 0x40;
constexpr uint32_t kUpBit = 0x80;
// Input control of the basic inputs: the engine's own reactions ignore the input; the input is
// ignored entirely.
constexpr uint32_t kBuiltInsIgnoreBit = 0x100;
constexpr uint32_t kIgnoredBit = 0x200;
// Input control of the devices: the device is switched off.
constexpr uint32_t kDeviceOffBit = 0x100;
// Automatic input of the mouse.
constexpr uint32_t kMouseLeftBit = 0x1;
constexpr uint32_t kMouseRightBit = 0x2;
constexpr uint32_t kMouseMiddleBit = 0x4;
constexpr uint32_t kMousePositionBit = 0x8;
constexpr uint32_t kMouseWheelBit = 0x10;

// Keyboard keys reach the game as scan code + this.
constexpr int32_t kKeyCodeBase = 100;
constexpr double kPi = 3.1415926535;

uint32_t KindOf(uint32_t word) { return word >> 28; }

int32_t KeyIndexOf(int32_t code) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(int64_t{code} - kKeyCodeBase, 0, kit::kKeyCount - 1));
}

int32_t Argument(const EventCommand& command, std::size_t index) {
  return index < command.IntArgs.size() ? command.IntArgs[index] : 0;
}

// A stick's direction in tenths of a degree: 0 right, 900 down, 1,800 left, 2,700 up.
int32_t StickDirection(int32_t x, int32_t y) {
  if (x == 0 && y == 0) return 0;
  const double angle = std::atan2(static_cast<double>(x), static_cast<double>(-y));
  const int32_t tenths = static_cast<int32_t>(std::trunc(angle / -kPi * 1800));
  return (2700 - tenths) % 3600;
}

int32_t StickDistance(int32_t x, int32_t y) {
  return static_cast<int32_t>(std::trunc(std::sqrt(double(x) * x + double(y) * y)));
}

int32_t PadAnalogValue(const InputState& input, int32_t subKind) {
  switch (subKind) {
    case 1: return input.StickY;
    case 2: return input.StickX;
    case 3: return StickDirection(input.StickX, input.StickY);
    case 4: return StickDistance(input.StickX, input.StickY);
    case 5: return input.StickRy;
    case 6: return input.StickRx;
    case 7: return StickDirection(input.StickRx, input.StickRy);
    case 8: return StickDistance(input.StickRx, input.StickRy);
    // Without a controller's triggers the value is -1 and reads as -3.
    case 9: return input.TriggerLeft * 1000 / 255;
    case 10: return input.TriggerRight * 1000 / 255;
    case 11: return input.StickZ;
    default: return 0;
  }
}

// The hat as numeric-keypad directions (8 up, 2 down, 4 left, 6 right, diagonals 7 9 1 3).
int32_t PadHatValue(const InputState& input, int32_t subKind) {
  const int32_t h = input.HatRaw;
  if (h == -1) return 0;
  const bool up = h <= 4500 || h >= 31500;
  const bool down = h >= 13500 && h <= 22500;
  const bool left = h >= 22500 && h <= 31500;
  const bool right = h >= 4500 && h <= 13500;
  switch (subKind) {
    case 1:
      switch (input.Hat4) {
        case 0: return 8;
        case 9000: return 6;
        case 18000: return 2;
        case 27000: return 4;
        default: return 0;
      }
    case 2:
      switch (h) {
        case 0: return 8;
        case 4500: return 9;
        case 9000: return 6;
        case 13500: return 3;
        case 18000: return 2;
        case 22500: return 1;
        case 27000: return 4;
        case 31500: return 7;
        default: return 0;
      }
    case 3: return up ? 8 : 0;
    case 4: return down ? 2 : 0;
    case 5: return left ? 4 : 0;
    case 6: return right ? 6 : 0;
    case 7: return down ? 2 : up ? 8 : 0;
    case 8: return left ? 4 : right ? 6 : 0;
    default: return 0;
  }
}

int32_t MouseValue(const InputState& input, int32_t flags, bool waiting) {
  switch (flags & kSubKindMask) {
    case 0:
      if ((flags & kTestConfirmBit) &&
          (waiting ? input.MouseLeftPressed : input.MouseLeftDown)) return 20;
      if ((flags & kTestCancelBit) &&
          (waiting ? input.MouseRightPressed : input.MouseRightDown)) return 21;
      if ((flags & kTestSubBit) &&
          (waiting ? input.MouseMiddlePressed : input.MouseMiddleDown)) return 22;
      return 0;
    case 1: return input.MouseX;
    case 2: return input.MouseY;
    case 3: return input.MouseWheel;
    default: return 0;
  }
}

int32_t TouchValue(int32_t subKind, int32_t index) {
  if (index < 0 || kit::GetTouchCount() <= index) return -1;
  kit::TouchPoint point;
  if (kit::GetTouchPoint(index, point) < 0) return -1;
  const int magnification = std::max(Magnification, 1);
  switch (subKind) {
    case 1: return std::clamp(point.x / magnification, 0, ScreenWidth / magnification);
    case 2: return std::clamp(point.y / magnification, 0, ScreenHeight / magnification);
    case 3: return static_cast<int32_t>(std::llabs(point.id));
    default: return -1;
  }
}

// One direction key (mode 3 to 6): held, or while waiting newly pressed or repeating.
int32_t SingleDirection(uint8_t held, uint8_t pressed, int32_t digit, bool waiting, bool repeat) {
  if (!waiting) return held ? digit : 0;
  if (pressed || (held && TheInputState.Direction4Repeat != 0 && repeat)) return digit;
  return 0;
}

// The basic buttons, then the directions. The repeat of the cancel key and of the directions
// counts only while confirm (with its repeat switch on) is not held, so that a held confirm
// repeats alone.
int32_t BasicValue(int32_t flags, bool waiting, const SystemState& state) {
  const InputState& input = TheInputState;
  const int32_t confirmRepeat = state.DecideKeyRepeat;
  const int32_t cancelRepeat = state.CancelKeyRepeat;
  bool repeat = true;
  if (flags & kTestConfirmBit) {
    const bool v = waiting ? input.ConfirmPressed ||
                                 (confirmRepeat == 1 && input.ConfirmRepeatPulse)
                           : input.ConfirmHeld;
    repeat = !((confirmRepeat & 1) && input.ConfirmHeld);
    if (v) return 10;
  }
  if (flags & kTestCancelBit) {
    const bool v = waiting ? input.CancelPressed ||
                                 (cancelRepeat == 1 && input.CancelRepeatPulse && repeat)
                           : input.CancelHeld;
    if ((cancelRepeat & 1) && input.CancelHeld) repeat = false;
    if (v) return 11;
  }
  if ((flags & kTestSubBit) && (waiting ? input.SubPressed : input.SubHeld)) return 12;
  switch (flags & kSubKindMask) {
    case 1: return !waiting ? input.Direction4 : repeat ? input.Direction4Repeat : 0;
    case 2: return !waiting ? input.Direction8 : repeat ? input.Direction8Repeat : 0;
    case 3: return SingleDirection(input.UpHeld, input.UpPressed, 8, waiting, repeat);
    case 4: return SingleDirection(input.DownHeld, input.DownPressed, 2, waiting, repeat);
    case 5: return SingleDirection(input.LeftHeld, input.LeftPressed, 4, waiting, repeat);
    case 6: return SingleDirection(input.RightHeld, input.RightPressed, 6, waiting, repeat);
    case 7: return !waiting ? input.VerticalDirection : repeat ? input.VerticalRepeat : 0;
    case 8: return !waiting ? input.HorizontalDirection : repeat ? input.HorizontalRepeat : 0;
    default: return 0;
  }
}

}  // namespace

void EventInterpreter::PollKeyInput() {
  if (SaveLoadedFlag || TheSystemState.TextEntryState == 1) {
    WaitFrames = 0;
    return;
  }
  const bool waiting = WaitingForKey;
  const EventCommand* command = &CurrentCommand();
  if (waiting) {
    const std::vector<EventCommand>* list = CommandList();
    if (!list || Line < 1 || static_cast<std::size_t>(Line - 1) >= list->size()) return;
    command = &(*list)[static_cast<std::size_t>(Line - 1)];
  }
  const int32_t flags = Argument(*command, 2);
  const InputState& input = TheInputState;
  int32_t w = 0;
  switch (flags & kKindMask) {
    case kKeyboardKind:
      w = GetKeyboardKeyInput(false, waiting, &KeyboardKeyMemory, KeyInputDevice);
      break;
    case kPadButtonKind:
      w = GetPadButtonInput(false, waiting, &PadButtonMemory, KeyInputDevice);
      break;
    case kMouseKind: w = MouseValue(input, flags, waiting); break;
    case kPadAnalogKind: w = PadAnalogValue(input, flags & kSubKindMask); break;
    case kPadHatKind: w = PadHatValue(input, flags & kSubKindMask); break;
    case kTouchKind: w = TouchValue(flags & kSubKindMask, ResolveInt(Argument(*command, 3))); break;
    case kBasicKind: w = BasicValue(flags, waiting, TheSystemState); break;
    default: break;
  }
  if (!waiting) {
    AssignInt(Argument(*command, 1), w);
  } else if (w != 0) {
    AssignInt(Argument(*command, 1), w);
    WaitingForKey = false;
  }
}

bool EventInterpreter::CmdKeyInput() {
  const int32_t flags = IntArgument(2);
  KeyInputDevice = 0;
  if ((flags & kOperandGivenBit) && CurrentCommand().IntArgs.size() >= 4) {
    KeyInputDevice = ResolveInt(IntArgument(3));
  }
  if (!(flags & kWaitBit)) {
    PollKeyInput();
    return true;
  }
  WaitingForKey = true;
  // The keys and buttons held when the wait starts count only once let go and pressed again.
  if ((flags & kKindMask) == kKeyboardKind) {
    GetKeyboardKeyInput(true, false, &KeyboardKeyMemory, -1);
  } else if ((flags & kKindMask) == kPadButtonKind) {
    GetPadButtonInput(true, false, &PadButtonMemory, -1);
  }
  return true;
}

bool EventInterpreter::CmdAutoInput() {
  InputState& input = TheInputState;
  input.AutoInputUsed = 1;
  const uint32_t word = static_cast<uint32_t>(IntArgument(1));
  switch (KindOf(word)) {
    case 0:
      if (word & kConfirmBit) input.ForcedConfirm = 1;
      if (word & kCancelBit) input.ForcedCancel = 1;
      if (word & kSubBit) input.ForcedSub = 1;
      if (word & kDownBit) input.ForcedDown = 1;
      if (word & kLeftBit) input.ForcedLeft = 1;
      if (word & kRightBit) input.ForcedRight = 1;
      if (word & kUpBit) input.ForcedUp = 1;
      break;
    case 1:
      input.ForcedKeys[static_cast<std::size_t>(KeyIndexOf(ResolveInt(IntArgument(2))))] = 1;
      break;
    case 2:
      if (word & kMouseLeftBit) input.ForcedMouseLeft = 1;
      if (word & kMouseRightBit) input.ForcedMouseRight = 1;
      if (word & kMouseMiddleBit) input.ForcedMouseMiddle = 1;
      if (word & kMousePositionBit) {
        input.ForcedMouseX = ResolveInt(IntArgument(2));
        input.ForcedMouseY = ResolveInt(IntArgument(3));
      }
      if (word & kMouseWheelBit) {
        input.ForcedWheelSet = 1;
        input.ForcedWheel = ResolveInt(IntArgument(2));
      }
      break;
    default: break;
  }
  return true;
}

bool EventInterpreter::CmdInputControl() {
  InputState& input = TheInputState;
  const uint32_t word = static_cast<uint32_t>(IntArgument(1));
  if (KindOf(word) == 0) {
    const uint8_t read = (word & kIgnoredBit) ? 0 : 1;
    const uint8_t acts = (word & (kBuiltInsIgnoreBit | kIgnoredBit)) ? 0 : 1;
    const struct {
      uint32_t bit;
      uint8_t& read;
      uint8_t& acts;
    } inputs[] = {
        {kConfirmBit, input.ConfirmRead, input.ConfirmActs},
        {kCancelBit, input.CancelRead, input.CancelActs},
        {kSubBit, input.SubRead, input.SubActs},
        {kDownBit, input.DownRead, input.DownActs},
        {kLeftBit, input.LeftRead, input.LeftActs},
        {kRightBit, input.RightRead, input.RightActs},
        {kUpBit, input.UpRead, input.UpActs},
    };
    for (const auto& entry : inputs) {
      if (!(word & entry.bit)) continue;
      entry.read = read;
      entry.acts = acts;
    }
  } else if (KindOf(word) == 1) {
    const uint8_t accepted = (word & kDeviceOffBit) ? 0 : 1;
    switch (word & 0xF) {
      case 0:
        // The literal -1 means every key; a variable holding -1 names key 0 like any code below
        // the first.
        if (IntArgument(2) == -1) {
          input.KeyAccepted.fill(accepted);
        } else {
          input.KeyAccepted[static_cast<std::size_t>(KeyIndexOf(ResolveInt(IntArgument(2))))] =
              accepted;
        }
        break;
      case 1: input.MouseAccepted = accepted; break;
      case 2: input.PadAccepted = accepted; break;
      case 3:
        input.KeyAccepted.fill(accepted);
        input.MouseAccepted = accepted;
        input.PadAccepted = accepted;
        break;
      default: break;
    }
  }
  return true;
}

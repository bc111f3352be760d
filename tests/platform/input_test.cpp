/*
 * Checks keyboard, pad, mouse and touch readings through the headless back end. Apart from the key
 * table, each test makes its own kit, puts device state into it and reads that back through the
 * public input functions. Key, wheel and touch tests also fix when a change becomes visible: at a
 * pump, or until it is read.
 */
#include "platform/input.h"

#include <gtest/gtest.h>

#include "platform/events.h"
#include "platform/headless/headless.h"
#include "platform/window.h"
#include "tests/support/harness.h"

namespace {

TEST(KeyTable, PositionsGiveTheirDirectInputCodes) {
  struct Case {
    int usage;
    // The code expected when the second argument of ScanCodeFromUsbUsage is false; the jis field
    // is the one expected when it is true.
    int ascii;
    int jis;
  } cases[] = {
      {4, 30, 30},      // A
      {29, 44, 44},     // Z
      {27, 45, 45},     // X
      {6, 46, 46},      // C
      {30, 2, 2},       // 1
      {39, 11, 11},     // 0
      {40, 28, 28},     // Enter
      {41, 1, 1},       // Escape
      {42, 14, 14},     // Backspace
      {44, 57, 57},     // Space
      {58, 59, 59},     // F1
      {69, 88, 88},     // F12
      {70, 183, 183},   // Print Screen
      {71, 70, 70},     // Scroll Lock
      {72, 197, 197},   // Pause
      {73, 210, 210},   // Insert
      {82, 200, 200},   // up
      {81, 208, 208},   // down
      {80, 203, 203},   // left
      {79, 205, 205},   // right
      {88, 156, 156},   // number pad Enter
      {98, 82, 82},     // number pad 0
      {224, 29, 29},    // left Ctrl
      {228, 157, 157},  // right Ctrl
      {225, 42, 42},    // left Shift
      {229, 54, 54},    // right Shift
      {226, 56, 56},    // left Alt
      {230, 184, 184},  // right Alt
      {227, 219, 219},  // left Windows
      {231, 220, 220},  // right Windows
      {46, 13, 144},    // = on ASCII, ^ on JIS
      {47, 26, 145},    // [ on ASCII, @ on JIS
      {48, 27, 26},     // ] on ASCII, [ on JIS
      {49, 43, 27},     // \ on ASCII, ] on JIS
      {52, 40, 146},    // ' on ASCII, : on JIS
      {51, 39, 39},     // ;
      {137, 125, 125},  // Yen
      {135, 115, 43},   // Ro (\ _)
      {136, 112, 112},  // Katakana/Hiragana
      {0, 0, 0},        // no key
      {102, 0, 0},      // a usage without a DirectInput key
      {300, 0, 0},      // out of range
      {-1, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kit::ScanCodeFromUsbUsage(c.usage, false), c.ascii) << "usage " << c.usage;
    EXPECT_EQ(kit::ScanCodeFromUsbUsage(c.usage, true), c.jis) << "usage " << c.usage;
  }
}

TEST(HeadlessInput, KeysSetByTheTestReadBackByScanCode) {
  testsupport::HeadlessKit kit;
  kit.SetKey(44, true);   // Z
  kit.SetKey(200, true);  // up
  kit.Pump();
  uint8_t keys[kit::kKeyCount];
  kit::GetKeyboardState(keys);
  // Goes through the whole array, so a key that sets a neighbouring entry as well is caught.
  for (int code = 0; code < kit::kKeyCount; ++code)
    EXPECT_EQ(keys[code], code == 44 || code == 200 ? 1 : 0) << "code " << code;
  EXPECT_TRUE(kit::IsKeyHeld(200));
  // 256 and -1 lie outside the key codes and must read as not held.
  EXPECT_FALSE(kit::IsKeyHeld(256));
  EXPECT_FALSE(kit::IsKeyHeld(-1));
  kit.SetKey(44, false);
  // No pump comes between the release and this call, so the raw state has to follow the device at
  // once.
  kit::GetRawKeyboardState(keys);
  EXPECT_EQ(keys[44], 0);
  EXPECT_EQ(keys[200], 1);
}

TEST(HeadlessInput, WithoutAPadEveryReadingIsNeutral) {
  testsupport::HeadlessKit kit;
  EXPECT_EQ(kit::GetPadCount(), 0);
  EXPECT_EQ(kit::GetPadButtons(1), 0);
  kit::PadState state;
  // A value left in beforehand shows that the failing call still resets the state to neutral. For
  // a hat, neutral is -1, since 0 means up.
  state.x = 5;
  EXPECT_FALSE(kit::GetPadState(1, state));
  EXPECT_EQ(state.x, 0);
  EXPECT_EQ(state.hats[0], -1);
  kit::PadXInputState xinput;
  EXPECT_FALSE(kit::GetPadXInputState(1, xinput));
  // Pads are numbered from 1 to kMaxPads, so 0 and one past the end are both refused.
  EXPECT_FALSE(kit::GetPadState(0, state));
  EXPECT_FALSE(kit::GetPadState(kit::kMaxPads + 1, state));
}

TEST(HeadlessInput, PadButtonNIsBit0x10ShiftedLeftByNMinusOne) {
  testsupport::HeadlessKit kit;
  kit.SetPadButton(1, true);
  kit.SetPadButton(3, true);
  kit.SetPadButton(15, true);
  EXPECT_EQ(kit::GetPadCount(), 1);
  // Button 1 gives 0x10, button 3 gives 0x10 << 2 = 0x40, and button 15 gives 0x10 << 14 =
  // 0x40000. The state's array counts from 0, so the same buttons appear there at 0, 2 and 14,
  // with 128 for pressed.
  EXPECT_EQ(kit::GetPadButtons(1), 0x10 | 0x40 | 0x40000);
  kit::PadState state;
  ASSERT_TRUE(kit::GetPadState(1, state));
  EXPECT_EQ(state.buttons[0], 128);
  EXPECT_EQ(state.buttons[1], 0);
  EXPECT_EQ(state.buttons[14], 128);
  kit.RemovePad();
  EXPECT_EQ(kit::GetPadButtons(1), 0);
}

TEST(HeadlessInput, PadAxesAreScaledToAThousandAfterTheDeadZone) {
  testsupport::HeadlessKit kit;
  // With 0.15 the zone ends at about 4915 of 32768. What lies beyond is stretched over the full
  // range, so 16384 gives (0.5 - 0.15) / 0.85 = 0.412, or 412, and the scale starts from 0 at the
  // zone's edge without a jump.
  kit::SetPadDeadZone(1, 0.15);
  struct Case {
    int raw;
    int scaled;
  } cases[] = {
      {0, 0}, {4915, 0}, {-4915, 0}, {16384, 412}, {-16384, -412}, {32767, 1000}, {-32768, -1000},
  };
  for (const Case& c : cases) {
    // The vertical axis gets the opposite sign, so one row checks both directions. For -32768 the
    // negated value is 32768, one more than a 16-bit axis holds, and it must still read 1000.
    kit.SetPadAxes(c.raw, -c.raw);
    kit::PadState state;
    ASSERT_TRUE(kit::GetPadState(1, state));
    EXPECT_EQ(state.x, c.scaled) << "raw " << c.raw;
    EXPECT_EQ(state.y, c.raw == -32768 ? 1000 : -c.scaled) << "raw " << c.raw;
  }
}

TEST(HeadlessInput, HatAndControllerStateReadBack) {
  testsupport::HeadlessKit kit;
  kit::PadDevice device;
  device.gameController = true;
  // Hat angles are in hundredths of a degree clockwise from up, so 4500 is the diagonal that must
  // set both the up and the right button below.
  device.hat = 4500;               // up and right
  device.buttons[0] = true;        // A
  device.buttons[7] = true;        // Start
  device.axes[1] = -32768;         // left stick fully up
  device.leftTrigger = 200;
  kit.SetPad(device);
  kit::PadState state;
  ASSERT_TRUE(kit::GetPadState(1, state));
  EXPECT_EQ(state.hats[0], 4500);
  EXPECT_EQ(state.hats[1], -1);
  kit::PadXInputState xinput;
  ASSERT_TRUE(kit::GetPadXInputState(1, xinput));
  EXPECT_EQ(xinput.buttons[0], 1);  // up
  EXPECT_EQ(xinput.buttons[1], 0);  // down
  EXPECT_EQ(xinput.buttons[3], 1);  // right
  EXPECT_EQ(xinput.buttons[4], 1);  // start
  EXPECT_EQ(xinput.buttons[12], 1);  // A
  EXPECT_EQ(xinput.buttons[13], 0);  // B
  EXPECT_EQ(xinput.leftTrigger, 200);
  // The raw axis has up as negative, so the sign is turned round. -32768 would become 32768, which
  // does not fit in 16 bits, hence 32767.
  EXPECT_EQ(xinput.thumbLeftY, 32767);  // up is positive
  // The same pad without the controller flag stays connected but has no XInput reading.
  device.gameController = false;
  kit.SetPad(device);
  EXPECT_FALSE(kit::GetPadXInputState(1, xinput));
}

TEST(HeadlessInput, MouseReadsInBackBufferPixelsUnderTheWindowScale) {
  testsupport::HeadlessKit kit(320, 240, 2.0);
  ASSERT_EQ(kit::GetClientSize().width, 640);
  struct Case {
    int clientX, clientY;
    int x, y;
  } cases[] = {
      {0, 0, 0, 0}, {101, 51, 50, 25}, {639, 479, 319, 239}, {640, 480, 320, 240},
      {-1, -20, -1, -10},  // above the window (over the title bar) reads negative
  };
  // Client positions are halved and rounded down, not towards zero: 101 gives 50, and -1 gives -1,
  // where truncation would give 0 and place the pointer inside the picture. 640, 480 gives 320,
  // 240, one past the last pixel, so nothing is clamped.
  for (const Case& c : cases) {
    kit.SetMouse(c.clientX, c.clientY, kit::kMouseLeft | kit::kMouseMiddle);
    int x = 0, y = 0;
    kit::GetMousePosition(x, y);
    EXPECT_EQ(x, c.x) << c.clientX;
    EXPECT_EQ(y, c.y) << c.clientY;
  }
  EXPECT_EQ(kit::GetMouseButtons(), kit::kMouseLeft | kit::kMouseMiddle);
  // The position is set in back buffer pixels too, so it reads back unchanged in spite of the
  // scale of 2.
  ASSERT_TRUE(kit::SetMousePosition(100, 100));
  int x = 0, y = 0;
  kit::GetMousePosition(x, y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 100);
}

TEST(HeadlessInput, MouseInFullScreenSkipsTheBarsBesideTheScreen) {
  testsupport::HeadlessKit kit(640, 480);
  kit::SetWindowedMode(false);
  // 640x480 on 1920x1080: scaled 2.25 to 1440x1080, with bars of 240 pixels left and right.
  kit::Viewport view = kit::GetPresentViewport();
  EXPECT_EQ(view.x, 240);
  EXPECT_EQ(view.width, 1440);
  EXPECT_EQ(view.height, 1080);
  // The bar is taken off before scaling: (960 - 240) / 2.25 = 320 and 540 / 2.25 = 240, the middle
  // of the picture.
  kit.SetMouse(240 + 720, 540);
  int x = 0, y = 0;
  kit::GetMousePosition(x, y);
  EXPECT_EQ(x, 320);
  EXPECT_EQ(y, 240);
  kit.SetMouse(100, 0);
  kit::GetMousePosition(x, y);
  // 100 lies inside the left bar, and (100 - 240) / 2.25 is about -62, so a pointer over the bar
  // reads as outside the picture and is not held at its edge.
  EXPECT_LT(x, 0);
}

TEST(HeadlessInput, WheelNotchesAddUpUntilRead) {
  testsupport::HeadlessKit kit;
  kit.TurnWheel(2);
  kit.TurnWheel(-3);
  kit.TurnWheel(4);
  // 2 - 3 + 4 = 3. Reading clears the sum, so a second read gives 0 and only one reader gets the
  // notches.
  EXPECT_EQ(kit::GetMouseWheel(), 3);
  EXPECT_EQ(kit::GetMouseWheel(), 0);
}

TEST(HeadlessInput, QueuedKeysAndTouchPointsArriveAtTheirPump) {
  testsupport::HeadlessKit kit;
  // The first argument is the number of the pump that delivers the event, so the first pump must
  // show nothing and the second must show both the key and the touches.
  kit::headless::QueueKey(2, 44, true);
  kit::headless::QueueTouchPoints(2, {{10, 20, 5}, {30, 40, 6}});
  kit.Pump();
  EXPECT_FALSE(kit::IsKeyHeld(44));
  EXPECT_EQ(kit::GetTouchCount(), 0);
  kit.Pump();
  EXPECT_TRUE(kit::IsKeyHeld(44));
  ASSERT_EQ(kit::GetTouchCount(), 2);
  kit::TouchPoint point;
  ASSERT_EQ(kit::GetTouchPoint(1, point), 0);
  EXPECT_EQ(point.x, 30);
  EXPECT_EQ(point.y, 40);
  EXPECT_EQ(point.id, 6);
  point.x = 99;
  // Touch points are indexed from 0, so with two of them 2 is the first bad index.
  EXPECT_EQ(kit::GetTouchPoint(2, point), -1);
  EXPECT_EQ(kit::GetTouchPoint(-1, point), -1);
  EXPECT_EQ(point.x, 99) << "a bad index leaves the point alone";
}

}  // namespace

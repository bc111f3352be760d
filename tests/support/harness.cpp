/*
 * Forwards a test's input and clock changes to the headless backend and reads back pixels and
 * message boxes. Pad state is kept here in pads_, because the backend takes a whole device at a
 * time: each setter changes its part, then sends the full record. The constructor and destructor
 * both shut down and reset the kit, so no state passes from one test to the next.
 */
#include "tests/support/harness.h"

#include <algorithm>

#include "platform/events.h"
#include "platform/headless/headless.h"
#include "platform/time.h"

namespace testsupport {

HeadlessKit::HeadlessKit(int width, int height, double windowScale) {
  kit::headless::UseHeadlessBackend();
  // Ends whatever an earlier user left running, so the reset and the screen settings below are
  // made before StartKit.
  kit::ShutdownKit();
  kit::headless::Reset();
  kit::SetScreenMode(width, height, 32, 60);
  kit::SetWindowScale(windowScale, windowScale);
  started_ = kit::StartKit() == 0;
}

HeadlessKit::~HeadlessKit() {
  kit::ShutdownKit();
  kit::headless::Reset();
}

bool HeadlessKit::StepFrame() {
  kit::PresentBackBuffer();
  return Pump();
}

int HeadlessKit::StepFrames(int count) {
  int stepped = 0;
  while (stepped < count) {
    // Counted before the step, so the frame on which the window closes is included: closing on the
    // second of five returns 2.
    ++stepped;
    if (!StepFrame()) break;
  }
  return stepped;
}

bool HeadlessKit::Pump() { return kit::PumpWindowMessages() == 0; }

void HeadlessKit::SetKey(int scanCode, bool held) { kit::headless::SetKey(scanCode, held); }
void HeadlessKit::ReleaseAllKeys() { kit::headless::ReleaseAllKeys(); }

// Pads count from 1 and the array from 0; numbers out of range fall to the nearest pad, so 0 uses
// the first slot.
kit::PadDevice& HeadlessKit::PadOf(int pad) { return pads_[std::clamp(pad, 1, kit::kMaxPads) - 1]; }

void HeadlessKit::ApplyPad(int pad) {
  // Any change to a pad also plugs it in, even when SetPad was given a device marked as not
  // connected.
  PadOf(pad).connected = true;
  kit::headless::SetPad(pad, PadOf(pad));
}

void HeadlessKit::SetPadButton(int button, bool held, int pad) {
  if (button < 1 || button > kit::kPadButtonCount) return;
  PadOf(pad).buttons[button - 1] = held;
  ApplyPad(pad);
}

void HeadlessKit::SetPadAxes(int x, int y, int pad) {
  // Clamped before the cast, so 40000 becomes 32767 instead of wrapping to a negative value.
  PadOf(pad).axes[0] = static_cast<int16_t>(std::clamp(x, -32768, 32767));
  PadOf(pad).axes[1] = static_cast<int16_t>(std::clamp(y, -32768, 32767));
  ApplyPad(pad);
}

void HeadlessKit::SetPadHat(int hundredthsOfDegree, int pad) {
  PadOf(pad).hat = hundredthsOfDegree;
  ApplyPad(pad);
}

void HeadlessKit::SetPad(const kit::PadDevice& device, int pad) {
  PadOf(pad) = device;
  ApplyPad(pad);
}

void HeadlessKit::RemovePad(int pad) {
  PadOf(pad) = kit::PadDevice();
  // Sent directly, since ApplyPad would mark the pad as connected again.
  kit::headless::SetPad(pad, kit::PadDevice());
}

void HeadlessKit::SetMouse(int clientX, int clientY, int buttons) {
  kit::headless::SetMouse(clientX, clientY);
  kit::headless::SetMouseButtons(buttons);
}

void HeadlessKit::TurnWheel(int notches) { kit::headless::TurnWheel(notches); }

void HeadlessKit::AdvanceClock(int milliseconds) {
  // The backend counts microseconds; widening before the multiplication keeps long advances from
  // overflowing an int.
  kit::headless::AdvanceClock(static_cast<int64_t>(milliseconds) * 1000);
}

int64_t HeadlessKit::NowMicroseconds() const { return kit::GetNowMicroseconds(); }

uint32_t HeadlessKit::Pixel(int x, int y) const {
  const kit::Surface& buffer = kit::BackBuffer();
  // Outside the buffer the result is 0, which a test cannot tell from a pixel whose value is 0.
  return buffer.Contains(x, y) ? buffer.Row(y)[x] : 0;
}

uint32_t HeadlessKit::PresentedPixel(int x, int y) const {
  const kit::Surface& frame = kit::headless::PresentedFrame();
  return frame.Contains(x, y) ? frame.Row(y)[x] : 0;
}

const std::vector<kit::os::RecordedMessageBox>& HeadlessKit::MessageBoxes() const {
  return kit::os::RecordedMessageBoxes();
}

void HeadlessKit::AnswerMessageBoxes(int answer) { kit::os::SetHeadlessMessageBoxAnswer(answer); }

}  // namespace testsupport

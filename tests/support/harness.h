// The headless harness: runs the kit without a window, with the test playing keyboard, pad, mouse
// and clock, and reading back what the program drew and said.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/os.h"
#include "platform/window.h"

namespace testsupport {

// Starts the kit headless at a screen size (after a full reset of the kit's state) and shuts it
// down when it goes out of scope. One at a time.
class HeadlessKit {
 public:
  explicit HeadlessKit(int width = 640, int height = 480, double windowScale = 1.0);
  ~HeadlessKit();
  HeadlessKit(const HeadlessKit&) = delete;
  HeadlessKit& operator=(const HeadlessKit&) = delete;

  bool Started() const { return started_; }

  // One frame: presents the back buffer, then pumps the messages. False once the window closed.
  bool StepFrame();
  // Steps up to count frames; the number stepped before the window closed.
  int StepFrames(int count);
  // Pumps the messages without presenting; false once the window closed.
  bool Pump();

  // Devices. Keys by DirectInput scan code; pad buttons from 1; mouse in client pixels.
  void SetKey(int scanCode, bool held);
  void ReleaseAllKeys();
  void SetPadButton(int button, bool held, int pad = 1);
  void SetPadAxes(int x, int y, int pad = 1);  // raw device values, -32768..32767
  void SetPadHat(int hundredthsOfDegree, int pad = 1);
  void SetPad(const kit::PadDevice& device, int pad = 1);
  void RemovePad(int pad = 1);
  void SetMouse(int clientX, int clientY, int buttons = 0);
  void TurnWheel(int notches);

  // The manual clock.
  void AdvanceClock(int milliseconds);
  int64_t NowMicroseconds() const;

  // The back buffer, as drawn so far and as last presented.
  uint32_t Pixel(int x, int y) const;
  uint32_t PresentedPixel(int x, int y) const;

  // Message boxes shown so far, and the answer the next ones get (0: the default button).
  const std::vector<kit::os::RecordedMessageBox>& MessageBoxes() const;
  void AnswerMessageBoxes(int answer);

 private:
  kit::PadDevice& PadOf(int pad);
  void ApplyPad(int pad);

  bool started_ = false;
  kit::PadDevice pads_[kit::kMaxPads];
};

}  // namespace testsupport

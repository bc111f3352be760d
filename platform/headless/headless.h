// The headless back end's controls: a run without a window, where the caller (a test, or
// KUVO_HEADLESS=1 for the whole program) plays the devices, the desktop and the clock. Message
// boxes stay in memory and are printed to standard error; clipboard and opened web addresses stay
// in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/side_window.h"
#include "platform/text_input.h"
#include "platform/time.h"
#include "platform/window.h"

namespace kit::headless {

// Chooses the headless back end; call before any other kit call of the process.
void UseHeadlessBackend();
bool IsHeadless();
// The program runs headless on its own (KUVO_HEADLESS_FRAMES gave its frame limit, and no test
// set one since): nobody can answer what waits for the player.
bool RunsUnattended();
// Writes a report to standard error, as a message box is written: the caption, then the text.
void PrintReport(const std::string& caption, const std::string& text);
// Back to a fresh run: clock at 0, devices idle, one 1920x1080 display, depth 32, focus on,
// nothing recorded, window settings at their defaults. The kit must not be started.
void Reset();

// Every pump moves the manual clock on by this much, so loops that pump until a time has passed end.
constexpr int64_t kPumpMicroseconds = 100;
void AdvanceClock(int64_t microseconds);
// The local calendar time GetLocalTime gives from now on (it stays; the system's until set).
void SetLocalTime(const LocalTime& time);

// Devices.
void SetKey(int scanCode, bool held);
void ReleaseAllKeys();
// A key change at the given pump from now (1 the next pump).
void QueueKey(int pumps, int scanCode, bool held);
// The fingers on the window (client pixels), now or from the given pump on.
void SetTouchPoints(const std::vector<TouchPoint>& points);
void QueueTouchPoints(int pumps, const std::vector<TouchPoint>& points);
void SetPad(int pad, const PadDevice& device);  // pad from 1; a device with connected false removes it
// The mouse relative to the client area's top-left, in client pixels (may lie outside).
void SetMouse(int clientX, int clientY);
void SetMouseButtons(int buttons);
void TurnWheel(int notches);

// Text entry: typed text (an input method's commit) and editing keys reach the active entry at
// once; queued ones at the given pump from now (1 the next pump), keys after the text.
void TypeText(const std::string& text);
void PressTextInputKey(TextInputKey key);
void QueueTextInput(int pumps, const std::string& text, std::vector<TextInputKey> keys = {});

// The desktop.
void SetDisplays(const std::vector<Rect>& bounds, const std::vector<Rect>& usable);
void SetDesktopColorDepth(int bits);
void SetCursorDesktopPosition(Point position);

// The window as the player would handle it; each reaches the kit at the next pump.
void SetFocus(bool focused);
void ClickClose();
void PlayerMaximize(bool maximized);
void PlayerResize(int clientWidth, int clientHeight);

// The run ends (the pump reports the close) after this many presents; 0 never.
void SetFrameLimit(int presents);
// Called after every present with the count of presents so far (the run's driver, e.g. input
// played frame by frame); none after Reset.
void SetPresentHook(std::function<void(int presented)> hook);
// Where the cursor is held, when it is (client pixels).
bool CursorConfinement(Rect& clientRect);
// The addresses OpenWebAddress accepted, oldest first.
const std::vector<std::string>& OpenedWebAddresses();
// The files OpenFileWithSystem was asked to open, oldest first.
const std::vector<std::string>& OpenedFiles();
// The titles the open window showed, oldest first (a title set again in a row counts once).
const std::vector<std::string>& ShownWindowTitles();
// The side window as the kit left it: open, how often it was opened, its layout and frame
// position, its text, and whether the keyboard focus was last given to it.
struct SideWindowRecord {
  bool open = false;
  int opened = 0;
  SideWindowLayout layout;
  Point where;
  std::string text;
  bool focused = false;
};
const SideWindowRecord& RecordedSideWindow();
// The tester presses the side window's button, or its close box; each reaches the kit at the
// next pump.
void PressSideWindowButton();
void ClickSideWindowClose();
// The argument vectors RestartProgram was asked to start the executable with, oldest first.
const std::vector<std::vector<std::string>>& RecordedRestarts();
// The back buffer as last presented.
const Surface& PresentedFrame();
// The sound output pulled from the mixer while the window is open, for the clock time gone since
// the last pull (interleaved stereo at the mix rate), kept from the call on while keep is set;
// Reset empties it and stops keeping. Presents pull; while keeping, every pump pulls too.
void KeepMixedOutput(bool keep);
const std::vector<float>& KeptMixedOutput();

}  // namespace kit::headless

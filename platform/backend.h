// The back ends of the kit: `sdl` (a real window, devices, clipboard and boxes through SDL2) and
// `headless` (no window; the test drives devices and clock). The shared kit code above this
// interface (window, input, time, OS services) holds the state; a back end only talks to the system.
// Internal to platform/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/side_window.h"
#include "platform/surface.h"
#include "platform/time.h"
#include "platform/window.h"

namespace kit::backend {

// What the window should look like; the kit keeps it and hands it over on every change.
struct WindowConfig {
  int width = 640;  // the screen (back buffer) size
  int height = 480;
  int bitsPerPixel = 32;
  int refreshRate = 60;
  bool windowed = true;
  int scaling = 1;  // 0 nearest, else smooth
  bool resizable = false;
  bool fitScreen = true;
  int style = kWindowStyleFramed;
  double scaleX = 1.0;
  double scaleY = 1.0;
  std::string title;
  int displayIndex = 0;  // already checked against the display count
  bool cursorShown = true;
  bool positioned = false;  // clientOrigin was set; otherwise the window opens centred
  Point clientOrigin;

  int ClientWidth() const;   // the windowed client size the scale asks for
  int ClientHeight() const;
};

// The frame around the client area, in pixels.
struct Borders {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// What the window layer hears from the pump.
struct WindowEvents {
  bool closeAsked = false;
  bool focusChanged = false;
  bool focused = false;
  bool maximizeChanged = false;
  bool maximized = false;
  bool resized = false;  // the client size changed (read it with ClientSize)
  bool exposed = false;  // what the window showed was lost (uncovered, restored, mapped again)
  bool keyPressed = false;  // any key went down
  // The side window's close box and button.
  bool sideCloseAsked = false;
  bool sideButtonPressed = false;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool IsHeadless() const = 0;

  // Desktop; these work before the window exists.
  virtual std::vector<Rect> DisplayBounds() = 0;  // at least one
  virtual std::vector<Rect> DisplayUsableBounds() = 0;
  virtual int DesktopColorDepth() = 0;
  virtual bool CursorDesktopPosition(Point& position) = 0;

  // The window. OpenWindow returns false when it cannot be made.
  virtual bool OpenWindow(const WindowConfig& config) = 0;
  virtual void CloseWindow() = 0;
  // Applies a changed configuration to the open window (size, mode, style, title, cursor).
  virtual void UpdateWindow(const WindowConfig& config) = 0;
  virtual Size ClientSize() = 0;
  virtual Point ClientOrigin() = 0;
  virtual Borders FrameBorders() = 0;
  virtual void MoveClientTo(Point origin) = 0;
  virtual void Maximize() = 0;
  virtual void Restore() = 0;
  virtual void SetCursorConfinement(const Rect* clientRect) = 0;  // nullptr releases it
  virtual bool WarpMouse(Point client) = 0;
  // Shows the back buffer at the viewport of the client area.
  virtual void Present(const Surface& backBuffer, const Viewport& viewport, int scaling) = 0;
  // Shows the frame presented last again, at the viewport (after an expose or a resize); nothing
  // before the first present.
  virtual void PresentAgain(const Viewport&) {}

  // Events: fills the input devices (InputDevices below) and reports window events. With wait,
  // blocks up to waitMilliseconds for an event first.
  virtual void Pump(WindowEvents& events, int waitMilliseconds) = 0;
  // The mouse position relative to the client origin (may lie outside) and its buttons.
  virtual bool ReadMouse(Point& client, int& buttons) = 0;

  // Time.
  virtual int64_t NowMicroseconds() = 0;
  virtual void SleepMicroseconds(int64_t microseconds) = 0;
  // A local time set in place of the system's (headless); false: the system's clock.
  virtual bool FixedLocalTime(LocalTime&) { return false; }

  // User interface of the system.
  virtual int ShowMessageBox(const std::string& text, const std::string& caption, int style) = 0;
  virtual bool SetClipboardText(const std::string& text) = 0;
  virtual bool GetClipboardText(std::string& text) = 0;
  virtual bool OpenWebAddress(const std::string& address) = 0;  // already checked
  // Hands the side window's events of one pump to its hook.
void DeliverSideWindowEvents(const WindowEvents& events);
void ResetSideWindowState();
// The side window's pixels, drawn by the kit's renderer: the text view showing the lines of
// text that end linesAboveEnd lines above its last one, shifted left by scrollX pixels, then
// the label and the button.
Surface RenderSideWindow(const SideWindowLayout& layout, const std::string& text, int linesAboveEnd,
                         int scrollX);
// The number of text lines the side window's text view shows at once.
int SideWindowVisibleLines(const SideWindowLayout& layout);
// Replaces the process by the running executable with these arguments; returns only on
  // failure (headless runs record the arguments and return true).
  virtual bool RestartProgram(const std::vector<std::string>& arguments) = 0;

  // The side window (see platform/side_window.h). OpenSideWindow returns false when it cannot
  // be made; the others do nothing while it is closed.
  virtual bool OpenSideWindow(const SideWindowLayout& layout, Point where) = 0;
  virtual void CloseSideWindow() = 0;
  virtual void SetSideWindowText(const std::string& text) = 0;
  // The keyboard focus to the side window (true) or the game window.
  virtual void FocusWindow(bool side) = 0;
  // Opens a file with the program the desktop associates with it; false when that could not
  // be started.
  virtual bool OpenFile(const std::string& path) = 0;

  // True when the run should end after this many presents (headless frame limit).
  virtual bool PresentsEndRun(int presented) = 0;
  // False when no key can come to a wait for one (headless: none is queued to go down).
  virtual bool KeyMayCome() { return true; }
};

// The back end in use: chosen on first use (headless when KUVO_HEADLESS=1, or when
// UseHeadlessBackend was called before; otherwise SDL).
Backend& Current();
void SelectHeadless();
Backend& Headless();
Backend& Sdl();

// The device state the back ends write and the input readers read.
struct InputDevices {
  uint8_t keys[kKeyCount] = {};
  // Keys that went down since TakeKeyboardPresses last looked, also those already up again.
  uint8_t pressedSinceRead[kKeyCount] = {};
  // Keys spent by SpendHeldKeys, read as up until they are released or pressed again.
  uint8_t spent[kKeyCount] = {};
  PadDevice pads[kMaxPads];
  double deadZone[kMaxPads] = {0.35, 0.35, 0.35, 0.35};
  int wheelNotches = 0;  // turned since the last GetMouseWheel
  std::vector<TouchPoint> touches;
};
InputDevices& Devices();

// Back to the settings of a fresh process (for the headless reset; the kit must not be started).
void ResetWindowState();
void ResetInputState();

// Turns "\r\n" and lone "\r" into "\n", for texts shown by the system.
std::string NormalizeLineBreaks(const std::string& text);
// A message box said on standard error instead of shown: its caption, then its text.
void PrintMessageBox(const std::string& text, const std::string& caption);
// A message box that a back end waits for while a process of its own shows it (the X11 box is
// shown by a child). A process forked by the calling thread between BeginBoxProcess and
// EndBoxProcess is the box's: it takes the end signals' default actions instead of the
// program's handler, and it dies with the program. EndBoxProcessOnSignal, called by the end
// signals' handler (it is safe there), ends the box's process, or has the one being forked end
// itself, so that the wait for it returns.
void BeginBoxProcess();
void EndBoxProcess();
void EndBoxProcessOnSignal();
// The viewport of a back buffer in a client area: stretched over it (windowed, fitScreen), at the
// window scale in the top-left corner (windowed without fitScreen), or as large as fits with the
// aspect kept, centred (full screen).
Viewport ComputeViewport(const WindowConfig& config, Size client);

// Launches the system's handler of an address (xdg-open) without a shell; false when it could not
// be started.
bool LaunchWithSystemOpener(const std::string& address);
// Hands the side window's events of one pump to its hook.
void DeliverSideWindowEvents(const WindowEvents& events);
void ResetSideWindowState();
// The side window's pixels, drawn by the kit's renderer: the text view showing the lines of
// text that end linesAboveEnd lines above its last one, shifted left by scrollX pixels, then
// the label and the button.
Surface RenderSideWindow(const SideWindowLayout& layout, const std::string& text, int linesAboveEnd,
                         int scrollX);
// The number of text lines the side window's text view shows at once.
int SideWindowVisibleLines(const SideWindowLayout& layout);
// Replaces the process by the running executable (execv, no shell) with the arguments after the
// program name; returns false only when that fails.
bool ReplaceProcess(const std::vector<std::string>& arguments);

}  // namespace kit::backend

// The game window: one window showing the 32-bit back buffer, scaled to the window's client area.
// Settings made before StartKit shape the window it opens; most can also change while it runs.
// Positions are desktop pixels, sizes are pixels; the back buffer is the screen size.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/surface.h"

namespace kit {

struct Point {
  int x = 0;
  int y = 0;
};

struct Size {
  int width = 0;
  int height = 0;
};

// A rectangle with exclusive right and bottom edges.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const Rect&) const = default;
};

// Where the back buffer lands inside the client area when presented (client pixels).
struct Viewport {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Window styles.
constexpr int kWindowStyleFramed = 7;     // framed, with title bar
constexpr int kWindowStyleFrameless = 2;  // no frame (the maximised "full screen" window)

// Start and end. StartKit opens the window with the settings made so far: 0, or -1 when the window
// cannot be made or another running instance holds the executable folder's lock.
int StartKit();
// Closes the window and releases the lock; settings made so far are kept.
void ShutdownKit();
bool IsKitStarted();
// Names the game window while it is open, 0 while none is; every start opens a window with a
// handle of its own. Window commands and the windows that belong to the game window take it.
using WindowHandle = uint32_t;
WindowHandle GetMainWindowHandle();

// Screen size and bit depth (16, 24 or 32; the back buffer is always 32-bit). -1 and no change for
// a size below 1 or an unknown depth, else 0. The refresh rate is kept for full screen.
int SetScreenMode(int width, int height, int bitsPerPixel, int refreshRate = 60);
Size GetScreenSize();
int GetScreenBitsPerPixel();
// The desktop's colour depth in bits: 32 whenever pixels take four bytes; 0 when unknown.
int GetDesktopColorDepth();

// Window or full screen (the desktop's full-screen mode, the back buffer scaled to fit it with its
// aspect kept). Works before and after start; the back buffer keeps its pixels.
void SetWindowedMode(bool windowed);
bool IsWindowedMode();
// The filter of the scaled present: 0 nearest pixel, any other value smooth (bilinear).
void SetFullScreenScaling(int mode, int reserved = 0);
int GetFullScreenScaling();
// Lets the player resize the window; fitScreen stretches the back buffer over the client area,
// otherwise it stays at the window scale in the top-left corner.
void SetWindowResizable(bool resizable, bool fitScreen = true);
bool IsWindowResizable();
// kWindowStyleFramed or kWindowStyleFrameless (any other value counts as framed).
void SetWindowStyle(int style);
int GetWindowStyle();
// Client size = screen size times the scale; y of -1 means the same as x. Scales of 0 or below are
// ignored. A resize by the player changes the scale read back.
void SetWindowScale(double x, double y = -1.0);
double GetWindowScale();
double GetWindowScaleY();
// The title, UTF-8.
void SetWindowTitle(const std::string& title);
const std::string& GetWindowTitle();

// Placement. The window origin is the outer frame's top-left; the client origin the top-left of
// the drawn area. Both in desktop pixels; before start, where the window will open.
Point GetWindowOrigin();
void SetWindowPosition(int x, int y);  // moves the frame's top-left there
Point GetClientOrigin();
Size GetClientSize();
// The outer frame in desktop pixels.
Rect GetWindowRect();

// Displays. The index chooses where the window opens (and which display full screen covers); an
// index out of range, or -1, means the default display (0).
int GetDisplayCount();  // at least 1
void SetDisplayIndex(int index);
int GetDisplayIndex();  // the display in use, 0-based
std::vector<Rect> GetMonitorRects();      // every display's bounds, in display order
std::vector<Rect> GetMonitorUsableRects();  // the same without panels and task bars
Rect GetMonitorRectNearest(int x, int y);   // the display holding, or nearest to, a point
// The client size of a maximised framed window on the display in use.
Size GetFullScreenClientSize();
// The mouse cursor in desktop pixels; false when it cannot be read.
bool GetCursorDesktopPosition(Point& position);

// The mouse cursor over the window.
void ShowMouseCursor(bool shown);
bool IsMouseCursorShown();
// Holds the cursor inside a desktop rectangle while the window has focus; false before start or
// for an empty rectangle.
bool ConfineCursor(const Rect& desktopRect);
void ReleaseCursor();
bool IsCursorConfined();
Rect GetCursorConfinement();

// Focus. Without run-when-inactive the message pump waits while the window lacks focus.
void SetRunWhenInactive(bool run);
bool GetRunWhenInactive();
bool IsWindowActive();

// Maximise and restore (the system commands). The hook hears every maximised (true) and restored
// (false) change, from the player or from these calls, before the kit records it.
void MaximizeWindow();
void RestoreWindow();
// The same, sent to a window by its handle: one that names no open window (0, or the window of
// an earlier start) does nothing.
enum class WindowCommand { Restore, Maximize };
void SendWindowCommand(WindowHandle window, WindowCommand command);
bool IsWindowMaximized();
void SetWindowStateHook(std::function<void(bool maximized)> hook);

// Closing. A close asked by the player or by RequestWindowClose makes the pump report the end.
void RequestWindowClose();
// Non-zero once the kit is ending (the window was closed); the argument is unused.
int QueryKitEndState(int reserved = 0);
// True once a close of the window was asked.
bool GetWindowStateFlag();
// True once the process was asked to end by a signal (SIGTERM, SIGINT or SIGHUP, heard from the
// kit's start on): the pump reports it as a close, and message boxes are no longer shown (their
// text goes to standard error), so that nothing holds the program open.
bool IsEndSignalled();
// Makes the end signals a close of the window (and of a message box that is up). The program
// calls it first, before any box can show; the kit's start calls it too. Calling it again does
// nothing.
void ListenForEndSignals();

// The back buffer (kit::BackBuffer, premultiplied ARGB at the screen size) shown in the window:
// scaled to the client area, without waiting for the display's refresh. It keeps its pixels.
void PresentBackBuffer();
inline void PresentScreen() { PresentBackBuffer(); }
// Shows the frame last presented (black before the first) with what draw adds over it, drawing
// into the back buffer: a present of its own, counted as one. Afterwards the back buffer holds
// again what it held before, so that a frame half drawn goes on as it was, and the frame last
// presented stays the one before.
void PresentOverLastFrame(const std::function<void()>& draw);
// Presents since start.
int GetPresentedFrameCount();
// The image draws of the frame last presented (those since the present before it): the frame's
// sprite count. Each present starts the count of the next frame (ResetDrawnImageCount).
int GetFrameDrawnImageCount();
// Where the back buffer lands in the client area at the next present.
Viewport GetPresentViewport();

}  // namespace kit

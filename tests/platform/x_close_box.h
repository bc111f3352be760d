// Windows on the X display as the tests see them from outside: the close box pressed as a window
// manager presses it (the window, found by its title among the top-level windows, is sent the
// WM_PROTOCOLS client message carrying WM_DELETE_WINDOW), and where a window really lies. Needs
// $DISPLAY (the tests run them under Xvfb, with or without a window manager).
#pragma once

#include <string>

namespace testsupport {

// False when no window of that title takes WM_DELETE_WINDOW or the display cannot be opened.
bool PressXCloseBox(const std::string& title);

// Where a window lies, in root pixels: its own area, and the outer frame around it (the window
// manager's frame; the window itself where none runs).
struct XWindowPlace {
  int x = 0, y = 0, width = 0, height = 0;
  int frameX = 0, frameY = 0, frameWidth = 0, frameHeight = 0;
  bool Framed() const { return frameWidth > width || frameHeight > height; }
};
// False when no window of that title is found or the display cannot be opened.
bool ReadXWindowPlace(const std::string& title, XWindowPlace& place);
// True once a window manager has announced itself on the display's root window.
bool XWindowManagerRuns();

// The first top-level window (or a window manager's client) whose title holds the text; 0 when
// there is none or the display cannot be opened.
unsigned long FindXWindowTitled(const std::string& part);
// Gives the window the keyboard focus and sends it a press of the key (an X key symbol), then,
// after heldMilliseconds, its release, as the keyboard would; false when the display cannot be
// opened.
bool PressXKey(unsigned long window, unsigned long keySymbol, int heldMilliseconds = 200);

// The top-level window of a process (its _NET_WM_PID) that takes WM_DELETE_WINDOW, handled from
// outside as other programs do it: its close box pressed; the window destroyed (XDestroyWindow,
// as "xdotool windowclose" or a window manager's destroy does); its client's connection killed
// (XKillClient, as "xdotool windowkill"). False when no such window is found.
bool PressXCloseBoxOf(int pid);
bool DestroyXWindowOf(int pid);
bool KillXClientOf(int pid);

// The same window handled as a player's desktop handles it, each waited for by the server
// (XSync): covered by another window that then goes away; unmapped and mapped again, as a
// minimise and a restore do to its contents; resized. False when it is not found.
bool CoverAndUncoverXWindowOf(int pid);
bool UnmapAndMapXWindowOf(int pid);
bool ResizeXWindowOf(int pid, int width, int height);
// The mean brightness of what the window shows on the screen (0 black to 1 white), read back
// from the server; false when it is not found or not viewable.
bool ReadXWindowBrightnessOf(int pid, double& brightness);

}  // namespace testsupport

// A second window beside the game window: a read-only text view, a label and one push button
// (the test-play debug window). It has its own close box; closing it never ends the game, and
// the game window's close still does. The message pump routes its events to the hook.
// Positions are desktop pixels, sizes pixels; texts UTF-8.
#pragma once

#include <functional>
#include <string>

#include "platform/window.h"

namespace kit {

// The window's look: its caption, client size and the three controls (client pixels).
struct SideWindowLayout {
  std::string caption;
  Size client;
  Rect textView;
  Rect label;
  std::string labelText;
  Rect button;
  std::string buttonText;
};

enum class SideWindowEvent { CloseBox, Button };

// Opens the window with its frame's top-left at a desktop point (a window system that places
// windows itself may put it elsewhere), belonging to the game window its owner names; an open
// one is closed first. False when it cannot be made, also when the owner names no open game
// window (before the kit's start, or a handle of an earlier window).
bool OpenSideWindow(const SideWindowLayout& layout, Point where, WindowHandle owner);
void CloseSideWindow();
bool IsSideWindowOpen();
// The text view's text: "\r\n" and "\n" break lines; shown scrolled to its last line with the
// horizontal scroll kept.
void SetSideWindowText(const std::string& text);
// Hears the close box and the button, from the message pump (after the pump's own work).
void SetSideWindowHook(std::function<void(SideWindowEvent)> hook);
// The width in pixels of a text in the side window's font, for laying its controls out.
int SideWindowTextWidth(const std::string& text);
// The keyboard focus to the game window, or to the side window.
void FocusGameWindow();
void FocusSideWindow();

}  // namespace kit

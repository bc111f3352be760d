// The debug window of test play: a second window beside the game window that shows the end of
// the collected debug text (error reports and the game's debug texts) and saves it whole as
// "DebugLog.txt" in the executable's folder.
#pragma once

#include <cstdint>
#include <string>

#include "platform/side_window.h"
#include "platform/window.h"

class DebugWindow {
 public:
  // Creates and shows the window beside the game window, gives the focus back to the game and
  // clears the text.
  static void Open();
  // Shows the end of the collected text (while the window is open); clears the refresh request.
  static void Refresh();
  static void Destroy();
  // The window's events: the close box destroys it, the button saves the log.
  static void DialogProc(kit::SideWindowEvent event);
};

// Writes the collected text to "DebugLog.txt" ("\r\n" as "\n", literal backslashes restored,
// the game's code page kept), opens it with the desktop's program and reports the save. False,
// with neither, when the file could not be written.
bool SaveDebugLog();

// The window's frame position: right of the game window, kept 200 pixels inside the right edge
// of the monitor (the cursor's at start-up, or when none was remembered the game window's), at
// the game window's top.
kit::Point DebugWindowPosition(const kit::Rect& gameWindow, const kit::Rect& cursorMonitor);
// The text the window shows: the last 2,000 bytes (at whole characters) of the collected text,
// literal backslashes restored, in UTF-8.
std::string DebugWindowShownText();
// Bytes of the collected text that DebugWindowShownText has read since the process started: what
// a refresh costs.
int64_t DebugWindowBytesRead();
// The window's layout: 132 x 295 dialog units at 1.5 x 1.625 pixels each.
kit::SideWindowLayout DebugWindowLayout();

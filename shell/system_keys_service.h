// The system keys that act between frames: copying the selected text (F2), the test-play tools
// (F3 debug window, F7 picture list, F9 variable viewer, F11 data update), the window size (F4),
// the frame skip (F5), the title information (F8), the cursor lock (F9), full screen (F11), the
// reset to the title (F12) and the screenshot keys (Print Screen, Scroll Lock, Pause).
#pragma once

#include <string>

#include "platform/time.h"

// 1 while the game window is maximised (from the player or from F4 and F11), 0 after a restore.
extern int WindowMaximized;

// Lets the system keys of this poll act, in a fixed order. waitingScreen has no effect (the
// screens that wait for the player call it as the game loop does).
void HandleSystemKeys(bool waitingScreen);
// Keeps the system keys of the current poll for the game loop's next HandleSystemKeys. A screen
// that waits inside a running command (the error report) calls it instead of HandleSystemKeys:
// the data update, the reset and the graphics reloads replace the interpreters, events and
// pictures that the command is using.
void DeferSystemKeys();
// True while deferred keys wait for the game loop.
bool SystemKeysDeferred();
// The window-state hook of the main window: hears every maximised (true) and restored (false)
// change.
void TrackWindowMaximize(bool maximized);
// Puts the selected choice row, or else the top-most shown string picture under the mouse,
// without its control codes on the clipboard (when Game.ini allows both the F2 copy and the
// clipboard).
void CopySelectedTextToClipboard();

// The screenshot's file name of a local time: "ScreenShot_2024_0305_07_08_09.png".
std::string ScreenshotFileName(const kit::LocalTime& time);
// Takes the screenshot: the screen as last drawn saved as PNG in the executable's folder (a
// second one in the same second gets "_2", "_3" ... before ".png"), the notice band drawn, then
// a wait for any key. The name written, without folder; empty when nothing could be written.
std::string TakeScreenshot();

// The keys' process state (the maximised mark, the reactivation mark) back to a fresh start.
void ResetSystemKeys();

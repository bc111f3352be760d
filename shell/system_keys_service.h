// The system keys that act between frames (the test-play keys, the reset key, the window-size
// and full-screen keys).
#pragma once

// Lets the system keys held in this poll act. waitingScreen: called from a screen that waits
// for the player rather than from the game loop. For now no key has a system use.
void HandleSystemKeys(bool waitingScreen);
// The window-state hook of the main window: hears every maximised (true) and restored (false)
// change.
void TrackWindowMaximize(bool maximized);

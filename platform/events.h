// The message pump: input, window and close events reach the kit only through here, so every loop
// that runs for a while calls it (the game loop once per pass, every wait in between).
#pragma once

namespace kit {

// Processes pending events: keys, pad, mouse, focus, resize, maximise and restore, close. Waits
// while the window lacks focus unless run-when-inactive is set. 0 while running; -1 once the
// window was closed or the kit is ending.
int PumpWindowMessages();

// Waits until a key is newly pressed, or the window is closed: 0 on a key, -1 on the close. The
// keys held when it ends (the one that ended it among them) read as up until they are released
// (SpendHeldKeys). Headless, it waits while a key change is queued, and ends at once without one.
int WaitAnyKey();

}  // namespace kit

// The close box of a window on the X display, pressed as a window manager presses it: the
// window is found by its title among the top-level windows and sent the WM_PROTOCOLS client
// message carrying WM_DELETE_WINDOW. Needs $DISPLAY (the tests run it under Xvfb, where no
// window manager runs).
#pragma once

#include <string>

namespace testsupport {

// False when no window of that title takes WM_DELETE_WINDOW or the display cannot be opened.
bool PressXCloseBox(const std::string& title);

}  // namespace testsupport

#include "shell/debug_window.h"

// Least bodies: the test-play tools fill them in (no debug window opens yet).
void DebugWindow::Open() {}
void DebugWindow::Refresh() {}
void DebugWindow::Destroy() {}

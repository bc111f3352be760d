#include "shell/system_keys_service.h"

void HandleSystemKeys(bool waitingScreen) { (void)waitingScreen; }
// Least body: the test-play tools fill it in.
void TrackWindowMaximize(bool maximized) { (void)maximized; }

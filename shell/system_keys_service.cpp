#include "shell/system_keys_service.h"

void HandleSystemKeys(bool waitingScreen) { (void)waitingScreen; }

/*
 * Defines the save flush as a function that does nothing.
 */
#include "shell/save_service.h"

void FlushPendingSaves() {}

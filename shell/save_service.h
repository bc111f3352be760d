// What the shell asks of the save files: the saves that the save commands marked for writing
// are written at the points where the game must not lose them (before an error report, at the
// end of a frame, before the process ends). The save layer keeps them (map/save_file_cache.h).
#pragma once

#include "map/save_file_cache.h"

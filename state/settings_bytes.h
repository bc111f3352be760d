// The one reader of the Game.dat settings bytes (their numbers are named in data/basic_data.h).
// The file stores them as signed bytes; some readers take them as 0..255. A byte the data does not
// have reads as 0, or as the fallback the caller gives.
#pragma once

#include "data/basic_data.h"

// The byte as the file holds it, -128..127.
int SettingsByte(int index, int absent = 0);
// The byte read as 0..255.
int UnsignedSettingsByte(int index, int absent = 0);

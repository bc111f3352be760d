#include "screen/screen_mask.h"

ScreenMask TheScreenMask;

// Least body: the screen masks' own work fills it in (no mask is loaded yet).
void ScreenMask::Reset() {}

// The screen effects of the system state as the frame draws them: the tone and the flash, the
// two screen filters (the map's and the whole screen's) on the effect screen, and the
// screenshots.
#pragma once

#include <cstdint>

class SystemState;

// Applies one part of the tone to the following draws: (false, false) the darkening colour
// scale, (true, false) the brightening additive box, (false, true) the colour scale back to
// neutral. out, when given, points at three ints that receive the colour scale the darkening part
// sets.
void ApplyTone(const SystemState& system, bool additive, bool reset, int32_t* out = nullptr);
// Draws the flash over the whole screen.
void DrawFlash(const SystemState& system);
// The filters' part of the frame draw: stage 0 first (the draw target), 1 after the map layer
// (the map filter), 2 last (the screen filter and the copy to the back buffer).
void ApplyScreenFilters(SystemState& system, int32_t stage);
// Kind 1 the map screenshot (from the current draw target, once per record), 2 the screenshot
// (the back buffer as last drawn, at most once a frame), 99 both images made again from their
// copies. 1 when a new image was made, else 0.
int32_t CaptureScreenshot(SystemState& system, int32_t kind);

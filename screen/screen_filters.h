// The screen effects of the system state as the frame draws them: the tone and the flash, the
// two screen filters (the map's and the whole screen's) on the effect screen, and the
// screenshots.
#pragma once

#include <cstdint>

class EngineState;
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
// (the screen as last drawn, at most once a frame), 99 both images made again from their
// copies. 1 when a new image was made, else 0.
int32_t CaptureScreenshot(SystemState& system, int32_t kind);
// Where the screen as last drawn is read for a capture (the frozen screen, a transition's old
// screen, the screenshot): the effect screen when the last finished frame went through it,
// which holds that frame before the screen filter, else the back buffer. Drawn again, a
// capture is turned by the screen filter with the rest of the frame, so it looks as it did.
int CaptureSource(const SystemState& system);
// Copies the screen as last drawn into an image, whatever the draw target is (it stays).
void CopyScreenTo(const SystemState& system, int image);
// Freezes the screen: the screen as last drawn into the engine's held screen, with the tone and
// map filter it was drawn with noted, and the screen no longer live.
void FreezeScreen(SystemState& system, EngineState& engine);
// The tone over the frozen screen, in place of ApplyTone's darkening (additive false) and
// brightening (additive true) parts: only the change since the capture.
void ApplyToneOverHeldScreen(const SystemState& system, const EngineState& engine, bool additive);

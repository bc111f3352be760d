// Screen transitions as the frame draws them: the old screen, captured into an image, drawn over
// the new frames while a countdown falls, fading out evenly or wiping away through a grey mask
// image; and the frozen screen drawn in place of the map. The images and the running transition
// live in the engine state.
#pragma once

class EngineState;

// Copies the screen as last drawn into TransitionImage.
void CaptureTransitionScreen(EngineState& engine);
// The frame draw's part, after the flash: the old screen over the new one, or, when the countdown
// has run out, the second phase's capture or the end.
void DrawTransition(EngineState& engine);
// Draws the frozen screen in place of the map.
void DrawHeldScreen(EngineState& engine);

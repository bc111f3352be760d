// Screen transitions as the frame draws them: the old screen, captured into an image, drawn over
// the new frames while a countdown falls, fading out evenly or wiping away through a grey mask
// image; and the frozen screen drawn in place of the map. The images and the running transition
// live in the engine state.
#pragma once

#include "platform/surface.h"

class EngineState;
class SystemState;

// The pixels of the screens the game holds, kept across a rebuild of the kit's images: the frozen
// screen, a transition's captured old screen and the mask of a running wipe (engine state), and
// the last frame as it stood before the screen filter (the effect screen of the system state).
struct KeptScreens {
  kit::Surface Held, Captured, RunningMask, UnfilteredFrame;
  bool HeldKept = false, CapturedKept = false, RunningMaskKept = false;
  bool UnfilteredFrameKept = false;
};

// Reads what the screens hold now, before their images are released or made anew.
KeptScreens KeepScreens(const EngineState& engine, const SystemState& system);
// Puts the kept pixels into the images that stand for them now: the frozen and the captured
// screen into the engine state's transition images; the running wipe's mask into an image of
// its own when its image was released; and, when the system state is a fresh record whose frames
// go through the effect screen, the last frame into that effect screen, so that a capture reads
// it as the frame last drawn (the screen filter then turns it once, as it turned the frame).
void PutBackScreens(KeptScreens&& kept, EngineState& engine, SystemState& system);
// The transition images made anew (a change of the screen mode) with what they held, the
// reserved common event kept, and the mask of the setting loaded again from its file.
void RebuildTransitionImages(EngineState& engine, SystemState& system);

// Copies the screen as last drawn into TransitionImage.
void CaptureTransitionScreen(EngineState& engine);
// The frame draw's part, after the flash: the old screen over the new one, or, when the countdown
// has run out, the second phase's capture or the end.
void DrawTransition(EngineState& engine);
// Draws the frozen screen in place of the map.
void DrawHeldScreen(EngineState& engine);
// The screen a transition captured, drawn whole: what a frozen screen shows under its transition.
void DrawCapturedScreen(const EngineState& engine);

// The old screen is drawn over the new frames, fading out evenly or wiping away through the mask.
#include "screen/screen_transition.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/process_globals.h"
#include "platform/draw.h"
#include "platform/image.h"
#include "screen/screen_filters.h"
#include "state/engine_state.h"
#include "state/system_state.h"

namespace {

constexpr int kBlendCopy = 0;
constexpr int kBlendAlpha = 1;
constexpr int kFullOpacity = 255;
// The soft edge of a wipe, in grey levels of the mask.
constexpr int kWipeBorder = 64;

}  // namespace

// Each flag records whether its read succeeded, and PutBackScreens skips any picture whose flag is
// false. The mask is read for kind 0 alone, the wipe, because DrawTransition uses no mask for the
// other kinds.
KeptScreens KeepScreens(const EngineState& engine, const SystemState& system) {
  KeptScreens kept;
  kept.HeldKept = kit::ReadImagePixels(engine.HeldScreenImage, kept.Held);
  kept.CapturedKept = kit::ReadImagePixels(engine.TransitionImage, kept.Captured);
  if (engine.TransitionRunning && engine.RunningTransitionKind == 0) {
    kept.RunningMaskKept = kit::ReadImagePixels(engine.RunningTransitionMask, kept.RunningMask);
  }
  if (CaptureSource(system) == system.EffectScreen) {
    kept.UnfilteredFrameKept = kit::ReadImagePixels(system.EffectScreen, kept.UnfilteredFrame);
  }
  return kept;
}

void PutBackScreens(KeptScreens&& kept, EngineState& engine, SystemState& system) {
  if (kept.HeldKept) kit::ReplaceImagePixels(engine.HeldScreenImage, std::move(kept.Held), false);
  if (kept.CapturedKept) {
    kit::ReplaceImagePixels(engine.TransitionImage, std::move(kept.Captured), false);
  }
  int width = 0, height = 0;
  // If the size query still succeeds, the mask's handle outlived the rebuild and stays in use; a
  // new image is made when the query fails.
  if (kept.RunningMaskKept && engine.TransitionRunning &&
      kit::GetImageSize(engine.RunningTransitionMask, &width, &height) != 0) {
    // The wipe's own copy: released when the transition ends, as it differs from the setting's.
    engine.RunningTransitionMask = kit::CreateImageFromPixels(kept.RunningMask, false);
  }
  // A dead effect screen is made again first, since the pixels need an image to go into.
  // FrameInEffectScreen is set after the replacement has succeeded, so a failed one announces no
  // frame.
  if (kept.UnfilteredFrameKept && system.FiltersActive != 0 && system.FrameInEffectScreen == 0) {
    if (!kit::IsImageHandleValid(system.EffectScreen)) {
      system.EffectScreen = kNoKitHandle;
      system.CreateEffectScreen();
    }
    if (kit::ReplaceImagePixels(system.EffectScreen, std::move(kept.UnfilteredFrame), false) == 0) {
      system.FrameInEffectScreen = 1;
    }
  }
}

void RebuildTransitionImages(EngineState& engine, SystemState& system) {
  KeptScreens kept = KeepScreens(engine, system);
  // Only the transition images: the effect screen is not made anew here.
  kept.UnfilteredFrameKept = false;
  kept.RunningMaskKept = false;
  // The reservation is saved around CreateTransitionBuffers and written back, so whatever that
  // call does to it has no effect.
  const int32_t reserved = engine.ReservedCommonEvent;
  engine.CreateTransitionBuffers();
  engine.ReservedCommonEvent = reserved;
  PutBackScreens(std::move(kept), engine, system);
  engine.LoadTransitionImage(-2, 0, 0);
}

void CaptureTransitionScreen(EngineState& engine) {
  CopyScreenTo(TheSystemState, engine.TransitionImage);
}

void DrawTransition(EngineState& engine) {
  if (!engine.TransitionRunning) return;
  kit::SetDrawColourScale(255, 255, 255);
  if (engine.TransitionCountdown >= 0 && engine.RunningTransitionDuration > 0) {
    // The duration may come from a variable: the product is taken in 64 bits.
    const int64_t product = static_cast<int64_t>(engine.TransitionCountdown) * kFullOpacity;
    // The opacity falls with the countdown: 15 frames left of 60 give 15 * 255 / 60 = 63. The
    // clamp covers a countdown longer than the duration.
    const int opacity = static_cast<int>(
        std::clamp<int64_t>(product / engine.RunningTransitionDuration, 0, kFullOpacity));
    if (engine.RunningTransitionKind != 0) {
      kit::SetBlendMode(kBlendAlpha, opacity);
      kit::DrawImage(0, 0, engine.TransitionImage, 0);
    } else {
      kit::SetBlendMode(kBlendAlpha, kFullOpacity);
      // The wipe runs the other way from the fade: at opacity 63 the mask threshold is 255 - 63 =
      // 192, and it reaches 255 as the countdown reaches 0.
      kit::DrawImageBlended(0, 0, engine.TransitionImage, 0, engine.RunningTransitionMask,
                            kFullOpacity - opacity, kWipeBorder);
    }
    return;
  }
  // The second phase takes the screen as last drawn for its old picture and starts the countdown
  // again. Clearing the flag makes the next run-out fall through to the end below.
  if (engine.TransitionRecapture) {
    CaptureTransitionScreen(engine);
    engine.TransitionRecapture = 0;
    engine.TransitionPrepared = 0;
    engine.TransitionRunning = 1;
    engine.TransitionCountdown = engine.RunningTransitionDuration;
    return;
  }
  engine.TransitionRunning = 0;
  engine.RunningTransitionKind = -1;
  // A mask equal to the setting's handle must survive for later transitions, so a differing one,
  // owned by this transition, is the one deleted.
  if (engine.RunningTransitionMask != engine.TransitionMaskImage) {
    kit::DeleteImage(engine.RunningTransitionMask);
    engine.RunningTransitionMask = -1;
  }
}

// The colour scale is not set here, unlike in DrawCapturedScreen, so the scale in force at the
// call applies to the frozen picture.
void DrawHeldScreen(EngineState& engine) {
  kit::SetBlendMode(kBlendCopy, kFullOpacity);
  kit::DrawImage(0, 0, engine.HeldScreenImage, 0);
}

void DrawCapturedScreen(const EngineState& engine) {
  kit::SetBlendMode(kBlendCopy, kFullOpacity);
  kit::SetDrawColourScale(255, 255, 255);
  kit::DrawImage(0, 0, engine.TransitionImage, 0);
}

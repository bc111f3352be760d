// The old screen is drawn over the new frames, fading out evenly or wiping away through the mask.
#include "screen/screen_transition.h"

#include <algorithm>
#include <cstdint>

#include "base/process_globals.h"
#include "platform/draw.h"
#include "platform/image.h"
#include "state/engine_state.h"

namespace {

constexpr int kBlendCopy = 0;
constexpr int kBlendAlpha = 1;
constexpr int kFullOpacity = 255;
// The soft edge of a wipe, in grey levels of the mask.
constexpr int kWipeBorder = 64;

}  // namespace

void CaptureTransitionScreen(EngineState& engine) {
  // The screen as last drawn is the back buffer, whatever the frame draws into now.
  const int target = kit::GetDrawTarget();
  kit::SetDrawTargetImage(kit::kBackBuffer);
  kit::CopyScreenToImage(0, 0, ScreenWidth, ScreenHeight, engine.TransitionImage, 1);
  kit::SetDrawTargetImage(target);
}

void DrawTransition(EngineState& engine) {
  if (!engine.TransitionRunning) return;
  kit::SetDrawColourScale(255, 255, 255);
  if (engine.TransitionCountdown >= 0 && engine.RunningTransitionDuration > 0) {
    // The duration may come from a variable: the product is taken in 64 bits.
    const int64_t product = static_cast<int64_t>(engine.TransitionCountdown) * kFullOpacity;
    const int opacity = static_cast<int>(
        std::clamp<int64_t>(product / engine.RunningTransitionDuration, 0, kFullOpacity));
    if (engine.RunningTransitionKind != 0) {
      kit::SetBlendMode(kBlendAlpha, opacity);
      kit::DrawImage(0, 0, engine.TransitionImage, 0);
    } else {
      kit::SetBlendMode(kBlendAlpha, kFullOpacity);
      kit::DrawImageBlended(0, 0, engine.TransitionImage, 0, engine.RunningTransitionMask,
                            kFullOpacity - opacity, kWipeBorder);
    }
    return;
  }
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
  if (engine.RunningTransitionMask != engine.TransitionMaskImage) {
    kit::DeleteImage(engine.RunningTransitionMask);
    engine.RunningTransitionMask = -1;
  }
}

void DrawHeldScreen(EngineState& engine) {
  kit::SetBlendMode(kBlendCopy, kFullOpacity);
  kit::DrawImage(0, 0, engine.HeldScreenImage, 0);
}

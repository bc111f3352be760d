// Screen transitions: the old screen, captured into an image, drawn over the new frames while a
// countdown falls, fading out evenly or wiping away through a grey mask image.
#include <algorithm>
#include <cstdint>

#include "base/game_folders.h"
#include "base/process_globals.h"
#include "base/utilities.h"
#include "data/database.h"
#include "platform/draw.h"
#include "platform/image.h"
#include "screen/engine_state.h"
#include "screen/system_state.h"

namespace {

constexpr int32_t kTransitionMaskType = 11;
constexpr int32_t kReloadTransition = -2;
constexpr int kBlendCopy = 0;
constexpr int kBlendAlpha = 1;
constexpr int kFullOpacity = 255;
// The soft edge of a wipe, in grey levels of the mask.
constexpr int kWipeBorder = 64;

// Transition masks are named by the game data; a name that leaves the game folder loads nothing,
// as a missing file does.
int LoadTransitionMask(const std::string& path) {
  if (path.compare(0, GameFolderPath.size(), GameFolderPath) != 0) return -1;
  if (!IsInsideGameFolder(path.substr(GameFolderPath.size()))) return -1;
  return kit::LoadBlendImage(path);
}

}  // namespace

void EngineState::CreateTransitionBuffers() {
  kit::DeleteImage(TransitionImage);
  kit::DeleteImage(HeldScreenImage);
  TransitionImage = HeldScreenImage = 0;
  ReservedCommonEvent = -1;
  const int magnification = std::max(Magnification, 1);
  const int width = ScreenWidth / magnification * magnification;
  const int height = ScreenHeight / magnification * magnification;
  TransitionImage = kit::CreateBlankImage(width, height, 0);
  HeldScreenImage = kit::CreateBlankImage(width, height, 0);
}

void EngineState::LoadTransitionImage(int32_t n, int32_t frames, uint8_t hold) {
  // A running transition keeps its own mask until it ends.
  if (TransitionMaskImage >= 1 && TransitionMaskImage != RunningTransitionMask) {
    kit::DeleteImage(TransitionMaskImage);
  }
  TransitionMaskImage = 0;
  if (n >= 0) {
    TransitionImageFile = GameFolderPath + SystemDb.GetString(kTransitionMaskType, n, 0);
    TransitionMaskImage = LoadTransitionMask(TransitionImageFile);
    TransitionPlainFade = 0;
    TransitionDuration = frames;
    TransitionHoldsEvents = hold;
  } else if (n == kReloadTransition) {
    if (!TransitionImageFile.empty()) TransitionMaskImage = LoadTransitionMask(TransitionImageFile);
  } else {
    TransitionImageFile.clear();
    TransitionPlainFade = 1;
    TransitionDuration = frames;
    TransitionHoldsEvents = hold;
  }
}

void EngineState::CaptureTransitionScreen() { TheSystemState.CopyScreenTo(TransitionImage); }

void EngineState::StartTransition() {
  TransitionPrepared = 0;
  TransitionRunning = 1;
  if (RunningTransitionMask != TransitionMaskImage) kit::DeleteImage(RunningTransitionMask);
  RunningTransitionKind = TransitionPlainFade;
  RunningTransitionMask = TransitionMaskImage;
  RunningTransitionDuration = TransitionCountdown = TransitionDuration;
}

void EngineState::DrawTransition() {
  if (!TransitionRunning) return;
  kit::SetDrawColourScale(255, 255, 255);
  if (TransitionCountdown >= 0 && RunningTransitionDuration > 0) {
    // The duration may come from a variable: the product is taken in 64 bits.
    const int64_t product = static_cast<int64_t>(TransitionCountdown) * kFullOpacity;
    const int opacity = static_cast<int>(
        std::clamp<int64_t>(product / RunningTransitionDuration, 0, kFullOpacity));
    if (RunningTransitionKind != 0) {
      kit::SetBlendMode(kBlendAlpha, opacity);
      kit::DrawImage(0, 0, TransitionImage, 0);
    } else {
      kit::SetBlendMode(kBlendAlpha, kFullOpacity);
      kit::DrawImageBlended(0, 0, TransitionImage, 0, RunningTransitionMask,
                            kFullOpacity - opacity, kWipeBorder);
    }
    return;
  }
  if (TransitionRecapture) {
    CaptureTransitionScreen();
    TransitionRecapture = 0;
    TransitionPrepared = 0;
    TransitionRunning = 1;
    TransitionCountdown = RunningTransitionDuration;
    return;
  }
  TransitionRunning = 0;
  RunningTransitionKind = -1;
  if (RunningTransitionMask != TransitionMaskImage) {
    kit::DeleteImage(RunningTransitionMask);
    RunningTransitionMask = -1;
  }
}

void EngineState::CancelTransition() {
  TransitionRecapture = 0;
  TransitionRunning = 0;
  RunningTransitionKind = -1;
  if (RunningTransitionMask != TransitionMaskImage) {
    kit::DeleteImage(RunningTransitionMask);
    RunningTransitionMask = -1;
  }
}

void EngineState::DrawHeldScreen() {
  kit::SetBlendMode(kBlendCopy, kFullOpacity);
  kit::DrawImage(0, 0, HeldScreenImage, 0);
}

bool EngineState::TransitionHoldsInterpreters() const {
  return TransitionRunning && (TransitionHoldsEvents || TransitionRecapture);
}

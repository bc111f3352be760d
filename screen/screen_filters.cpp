// The screen filters and screenshots of the system state. Filter values come from event
// commands and saves, so every step is computed wide enough for any int and only the result is
// brought back into range.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/process_globals.h"
#include "platform/draw.h"
#include "platform/filter.h"
#include "platform/image.h"
#include "platform/mask.h"
#include "screen/system_state.h"

namespace {

constexpr int32_t kFilterClear = -1;
constexpr int32_t kMapRelativeColour = 1;
constexpr int32_t kMapAbsoluteColour = 2;
constexpr int32_t kMapBlur = 3;
constexpr int32_t kScreenRelativeColour = 6;
constexpr int32_t kScreenAbsoluteColour = 7;
constexpr int32_t kScreenBlur = 8;
constexpr int32_t kHueRelative = 0;
constexpr int32_t kHueAbsolute = 1;
constexpr int64_t kHueTurn = 360;
// One blur unit in the kit's strength scale.
constexpr int64_t kBlurUnit = 100;
// A moving blur never goes above this strength; above the wide threshold it samples wider.
constexpr int64_t kMovingBlurLimit = 1600;
constexpr int64_t kWideBlurStrength = 800;
constexpr int32_t kWideBlurTarget = 8;
constexpr int kNarrowBlurWidth = 8;
constexpr int kWideBlurWidth = 16;
constexpr int32_t kScreenshotMap = 1;
constexpr int32_t kScreenshot = 2;
constexpr int32_t kScreenshotRemake = 99;

int32_t ToInt(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// target + (start - target) * countdown / max(duration, 1), truncating toward zero, exact for
// any ints.
int64_t MovingValue(int32_t target, int32_t start, int32_t countdown, int32_t duration,
                    int64_t scale = 1) {
  const __int128 span = static_cast<__int128>(static_cast<int64_t>(start) - target) * scale;
  const __int128 moved = span * countdown / std::max(duration, 1);
  const __int128 value = static_cast<__int128>(target) * scale + moved;
  constexpr __int128 kLow = std::numeric_limits<int64_t>::min();
  constexpr __int128 kHigh = std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(std::clamp(value, kLow, kHigh));
}

// Relative hues into -180..180, absolute ones into 0..360, by whole turns (so 540 gives 180,
// -540 gives -180 and 720 gives 360).
int64_t NormalisedHue(int64_t hue, int32_t mode) {
  const int64_t low = mode == kHueRelative ? -kHueTurn / 2 : 0;
  const int64_t high = low + kHueTurn;
  if (hue > high) hue -= (hue - high + kHueTurn - 1) / kHueTurn * kHueTurn;
  if (hue < low) hue += (low - hue + kHueTurn - 1) / kHueTurn * kHueTurn;
  return hue;
}

}  // namespace

int SystemState::CaptureSource() const {
  if (FrameInEffectScreen && kit::IsImageHandleValid(EffectScreen)) return EffectScreen;
  return kit::kBackBuffer;
}

void SystemState::CopyScreenTo(int image) const {
  const int target = kit::GetDrawTarget();
  kit::SetDrawTargetImage(CaptureSource());
  kit::CopyScreenToImage(0, 0, ScreenWidth, ScreenHeight, image, 1);
  kit::SetDrawTargetImage(target);
}

void SystemState::CreateEffectScreen() {
  if (EffectScreen == kNoKitHandle) EffectScreen = kit::CreateRenderTarget(ScreenWidth, ScreenHeight, 0);
}

void SystemState::SetScreenFilter(int32_t kind, int32_t first, int32_t second, int32_t third,
                                  int32_t frames) {
  if (kind == kFilterClear) {
    ClearScreenFilters();
    return;
  }
  const bool mapColour = kind == kMapRelativeColour || kind == kMapAbsoluteColour;
  const bool screenColour = kind == kScreenRelativeColour || kind == kScreenAbsoluteColour;
  if (mapColour || screenColour) {
    ScreenFilterSet& set = mapColour ? MapFilter : ScreenFilter;
    // A change in progress continues from the values it shows now.
    for (int i = 0; i < 3; ++i) {
      set.ColourStart[i] = ToInt(MovingValue(set.ColourTarget[i], set.ColourStart[i],
                                             set.ColourCountdown, set.ColourDuration));
    }
    set.HueMode = kind == kMapRelativeColour || kind == kScreenRelativeColour ? kHueRelative
                                                                             : kHueAbsolute;
    set.ColourTarget = {first, second, third};
    set.ColourCountdown = set.ColourDuration = frames;
  } else if (kind == kMapBlur || kind == kScreenBlur) {
    ScreenFilterSet& set = kind == kMapBlur ? MapFilter : ScreenFilter;
    set.BlurStart =
        ToInt(MovingValue(set.BlurTarget, set.BlurStart, set.BlurCountdown, set.BlurDuration));
    set.BlurTarget = first;
    set.BlurCountdown = set.BlurDuration = frames;
  }
  CreateEffectScreen();
  FiltersActive = 1;
}

void SystemState::ApplyColourStep(const ScreenFilterSet& set, int image) {
  const int32_t k = set.ColourCountdown, d = set.ColourDuration;
  int64_t values[3];
  for (int i = 0; i < 3; ++i) values[i] = set.ColourTarget[i];
  if (k == d) {
    const bool anyTarget = set.ColourTarget[0] != 0 || set.ColourTarget[1] != 0 ||
                           set.ColourTarget[2] != 0;
    if (set.HueMode != kHueAbsolute && !(k <= 0 && anyTarget)) return;
  } else {
    for (int i = 0; i < 3; ++i) {
      values[i] = MovingValue(set.ColourTarget[i], set.ColourStart[i], k, d);
    }
  }
  // Any mode but absolute (a damaged save may hold one) turns the hue relatively.
  const int32_t mode = set.HueMode == kHueAbsolute ? kHueAbsolute : kHueRelative;
  kit::ApplyImageFilter(image, kit::kFilterHueSaturationBrightness, mode,
                        ToInt(NormalisedHue(values[0], mode)), ToInt(values[1]), ToInt(values[2]));
}

void SystemState::ApplyBlurStep(const ScreenFilterSet& set, int image) {
  const int32_t k = set.BlurCountdown, d = set.BlurDuration;
  int64_t strength;
  int width;
  if (k != d) {
    strength = std::min(MovingValue(set.BlurTarget, set.BlurStart, k, d, kBlurUnit),
                        kMovingBlurLimit);
    width = strength > kWideBlurStrength ? kWideBlurWidth : kNarrowBlurWidth;
  } else {
    if (k > 0 || set.BlurTarget == 0) return;
    strength = static_cast<int64_t>(set.BlurTarget) * kBlurUnit;
    width = set.BlurTarget > kWideBlurTarget ? kWideBlurWidth : kNarrowBlurWidth;
  }
  kit::ApplyImageFilter(image, kit::kFilterGaussianBlur, width, ToInt(strength));
}

void SystemState::ApplyScreenFilters(int32_t stage) {
  // Any value but 0 counts as on, so a damaged save's value still shows its frames.
  const bool active = FiltersActive != 0;
  if (stage == 0) {
    if (active && !kit::IsImageHandleValid(EffectScreen)) {
      // Lost with the kit's graphics, or never made for a restored record.
      EffectScreen = kNoKitHandle;
      CreateEffectScreen();
    }
    kit::SetDrawTargetImage(active ? static_cast<int>(EffectScreen) : kit::kBackBuffer);
    return;
  }
  if (stage == 2) FrameInEffectScreen = active ? 1 : 0;
  if (!active) return;
  if (stage == 1) {
    // A frozen screen stands in for the map: it already holds the map filter.
    if (ScreenLive == 0) return;
    ApplyColourStep(MapFilter, EffectScreen);
    ApplyBlurStep(MapFilter, EffectScreen);
  } else if (stage == 2) {
    // The finished frame is copied as it is, whatever the frame's last draw left in the state,
    // and the screen filter turns the copy: the effect screen keeps the frame without it, for
    // the captures.
    int mode, parameter, red, green, blue;
    kit::GetBlendMode(&mode, &parameter);
    kit::GetDrawColourScale(&red, &green, &blue);
    const int sampleFilter = kit::GetSampleFilter();
    const bool masked = kit::IsMaskEnabled();
    kit::SetBlendMode(0, 255);
    kit::SetDrawColourScale(255, 255, 255);
    kit::SetSampleFilter(0);
    kit::SetMaskEnabled(0);
    kit::SetDrawTargetImage(kit::kBackBuffer);
    kit::DrawImage(0, 0, EffectScreen, 0);
    ApplyColourStep(ScreenFilter, kit::kBackBuffer);
    ApplyBlurStep(ScreenFilter, kit::kBackBuffer);
    kit::SetBlendMode(mode, parameter);
    kit::SetDrawColourScale(red, green, blue);
    kit::SetSampleFilter(sampleFilter);
    kit::SetMaskEnabled(masked ? 1 : 0);
  }
}

int32_t SystemState::CaptureScreenshot(int32_t kind) {
  if (kind == kScreenshotMap) {
    if (MapShotImage != kNoKitHandle) return 0;
    if (MapShotSoft == kNoKitHandle) MapShotSoft = kit::CreateSoftImage(ScreenWidth, ScreenHeight);
    kit::CopyScreenToSoftImage(0, 0, ScreenWidth, ScreenHeight, MapShotSoft);
    MapShotImage = kit::CreateImageFromSoftImage(MapShotSoft);
    return 1;
  }
  if (kind == kScreenshot) {
    if (ShotImage != kNoKitHandle && !(ShotRequest == 1 && ShotTakenThisFrame == 0)) return 0;
    if (ShotSoft == kNoKitHandle) ShotSoft = kit::CreateSoftImage(ScreenWidth, ScreenHeight);
    const int target = kit::GetDrawTarget();
    kit::SetDrawTargetImage(CaptureSource());
    kit::CopyScreenToSoftImage(0, 0, ScreenWidth, ScreenHeight, ShotSoft);
    kit::SetDrawTargetImage(target);
    ShotImage = kit::CreateImageFromSoftImage(ShotSoft);
    ShotTakenThisFrame = 1;
    ShotRequest = 0;
    return 1;
  }
  if (kind == kScreenshotRemake) {
    // The images replaced here are released by their slots.
    if (MapShotSoft != kNoKitHandle) MapShotImage = kit::CreateImageFromSoftImage(MapShotSoft);
    if (ShotSoft != kNoKitHandle) ShotImage = kit::CreateImageFromSoftImage(ShotSoft);
  }
  return 0;
}

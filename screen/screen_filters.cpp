// Filter values come from event commands and saves, so every step is computed wide enough for any
// int and only the result is brought back into range.
#include "screen/screen_filters.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/process_globals.h"
#include "platform/draw.h"
#include "platform/filter.h"
#include "platform/image.h"
#include "platform/mask.h"
#include "state/engine_state.h"
#include "state/system_state.h"

namespace {

constexpr int32_t kHueRelative = ScreenFilterSet::kHueRelative;
constexpr int32_t kHueAbsolute = ScreenFilterSet::kHueAbsolute;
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
// Additive blend and alpha blend of the kit.
constexpr int kBlendAdditive = 2;
constexpr int kBlendAlpha = 1;
constexpr int kFullOpacity = 255;
constexpr int kFullChannel = 255;

int Channel(int32_t value) { return std::clamp(value, 0, kFullChannel); }

int32_t ToInt(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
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

// Whether the colour step of a filter set changes anything now.
bool ColourStepApplies(const ScreenFilterSet& set) {
  if (set.ColourCountdown != set.ColourDuration) return true;
  const bool anyTarget =
      set.ColourTarget[0] != 0 || set.ColourTarget[1] != 0 || set.ColourTarget[2] != 0;
  return set.HueMode == kHueAbsolute || (set.ColourCountdown <= 0 && anyTarget);
}

bool BlurStepApplies(const ScreenFilterSet& set) {
  if (set.BlurCountdown != set.BlurDuration) return true;
  return set.BlurCountdown <= 0 && set.BlurTarget != 0;
}

// The colour and blur steps of one filter set on an image (or the back buffer).
void ApplyColourStep(const ScreenFilterSet& set, int image) {
  const int32_t k = set.ColourCountdown, d = set.ColourDuration;
  int64_t values[3];
  for (int i = 0; i < 3; ++i) values[i] = set.ColourTarget[i];
  if (k == d) {
    if (!ColourStepApplies(set)) return;
  } else {
    for (int i = 0; i < 3; ++i) {
      values[i] = set.MovingColour(i);
    }
  }
  // Any mode but absolute (a damaged save may hold one) turns the hue relatively.
  const int32_t mode = set.HueMode == kHueAbsolute ? kHueAbsolute : kHueRelative;
  kit::ApplyImageFilter(image, kit::kFilterHueSaturationBrightness, mode,
                        ToInt(NormalisedHue(values[0], mode)), ToInt(values[1]), ToInt(values[2]));
}

void ApplyBlurStep(const ScreenFilterSet& set, int image) {
  const int32_t k = set.BlurCountdown, d = set.BlurDuration;
  int64_t strength;
  int width;
  if (k != d) {
    strength = std::min(set.MovingBlur(kBlurUnit), kMovingBlurLimit);
    width = strength > kWideBlurStrength ? kWideBlurWidth : kNarrowBlurWidth;
  } else {
    if (!BlurStepApplies(set)) return;
    strength = static_cast<int64_t>(set.BlurTarget) * kBlurUnit;
    width = set.BlurTarget > kWideBlurTarget ? kWideBlurWidth : kNarrowBlurWidth;
  }
  kit::ApplyImageFilter(image, kit::kFilterGaussianBlur, width, ToInt(strength));
}

}  // namespace

int CaptureSource(const SystemState& system) {
  if (system.FrameInEffectScreen && kit::IsImageHandleValid(system.EffectScreen)) {
    return system.EffectScreen;
  }
  return kit::kBackBuffer;
}

void CopyScreenTo(const SystemState& system, int image) {
  const int target = kit::GetDrawTarget();
  kit::SetDrawTargetImage(CaptureSource(system));
  kit::CopyScreenToImage(0, 0, ScreenWidth, ScreenHeight, image, 1);
  kit::SetDrawTargetImage(target);
}

void ApplyScreenFilters(SystemState& system, int32_t stage) {
  // Any value but 0 counts as on, so a damaged save's value still shows its frames.
  const bool active = system.FiltersActive != 0;
  if (stage == 0) {
    if (active && !kit::IsImageHandleValid(system.EffectScreen)) {
      // Lost with the kit's graphics, or never made for a restored record.
      system.EffectScreen = kNoKitHandle;
      system.CreateEffectScreen();
    }
    kit::SetDrawTargetImage(active ? static_cast<int>(system.EffectScreen) : kit::kBackBuffer);
    return;
  }
  if (stage == 2) system.FrameInEffectScreen = active ? 1 : 0;
  if (!active) return;
  if (stage == 1) {
    if (system.ScreenLive == 0) {
      // A frozen screen stands in for the map. A step it was captured through is in it
      // already; one it was captured without (set or started since) is applied to it.
      const EngineState& engine = TheEngineState;
      const bool filtered = engine.HeldScreenFiltered != 0;
      if (!filtered || !ColourStepApplies(engine.HeldScreenMapFilter)) {
        ApplyColourStep(system.MapFilter, system.EffectScreen);
      }
      if (!filtered || !BlurStepApplies(engine.HeldScreenMapFilter)) {
        ApplyBlurStep(system.MapFilter, system.EffectScreen);
      }
      return;
    }
    ApplyColourStep(system.MapFilter, system.EffectScreen);
    ApplyBlurStep(system.MapFilter, system.EffectScreen);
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
    kit::DrawImage(0, 0, system.EffectScreen, 0);
    ApplyColourStep(system.ScreenFilter, kit::kBackBuffer);
    ApplyBlurStep(system.ScreenFilter, kit::kBackBuffer);
    kit::SetBlendMode(mode, parameter);
    kit::SetDrawColourScale(red, green, blue);
    kit::SetSampleFilter(sampleFilter);
    kit::SetMaskEnabled(masked ? 1 : 0);
  }
}

void FreezeScreen(SystemState& system, EngineState& engine) {
  system.ScreenLive = 0;
  if (engine.HeldScreenImage == 0) return;
  CopyScreenTo(system, engine.HeldScreenImage);
  // The screen as last drawn: toned as the tone stands, and through the map filter when the
  // frame went through the effect screen.
  engine.HeldScreenTone = system.ToneNow;
  engine.HeldScreenFiltered = CaptureSource(system) == system.EffectScreen ? 1 : 0;
  engine.HeldScreenMapFilter = system.MapFilter;
}

void ApplyToneOverHeldScreen(const SystemState& system, const EngineState& engine, bool additive) {
  // A tone darkens by a colour scale of 255 + tone (tone 0 or below) and brightens by adding
  // the tone (above 0). The held screen has the captured tone's scale c0 and addition a0; the
  // tone now wants c and a: scaling by c / c0 gives c exactly, and what remains is added.
  int scale[3], add[3];
  bool brightens = false;
  for (int i = 0; i < 3; ++i) {
    const int now = system.ToneNow[i], then = engine.HeldScreenTone[i];
    const int c = now <= 0 ? std::max(now + kFullChannel, 0) : kFullChannel;
    const int c0 = then <= 0 ? std::max(then + kFullChannel, 0) : kFullChannel;
    scale[i] = c0 == 0 ? kFullChannel : std::min(kFullChannel, c * kFullChannel / c0);
    const int a = Channel(now), a0 = Channel(then);
    add[i] = std::max(0, a - a0 * scale[i] / kFullChannel);
    brightens = brightens || add[i] > 0;
  }
  if (!additive) {
    kit::SetDrawColourScale(scale[0], scale[1], scale[2]);
    return;
  }
  kit::SetBlendMode(kBlendAdditive, kFullOpacity);
  kit::SetDrawColourScale(kFullChannel, kFullChannel, kFullChannel);
  if (brightens) {
    kit::DrawRectangle(0, 0, ScreenWidth, ScreenHeight,
                       kit::MakeColorCode(add[0], add[1], add[2]), 1);
  }
}

int32_t CaptureScreenshot(SystemState& system, int32_t kind) {
  if (kind == kScreenshotMap) {
    if (system.MapShotImage != kNoKitHandle) return 0;
    if (system.MapShotSoft == kNoKitHandle)
      system.MapShotSoft = kit::CreateSoftImage(ScreenWidth, ScreenHeight);
    kit::CopyScreenToSoftImage(0, 0, ScreenWidth, ScreenHeight, system.MapShotSoft);
    system.MapShotImage = kit::CreateImageFromSoftImage(system.MapShotSoft);
    return 1;
  }
  if (kind == kScreenshot) {
    if (system.ShotImage != kNoKitHandle &&
        !(system.ShotRequest == 1 && system.ShotTakenThisFrame == 0))
      return 0;
    if (system.ShotSoft == kNoKitHandle)
      system.ShotSoft = kit::CreateSoftImage(ScreenWidth, ScreenHeight);
    const int target = kit::GetDrawTarget();
    kit::SetDrawTargetImage(CaptureSource(system));
    kit::CopyScreenToSoftImage(0, 0, ScreenWidth, ScreenHeight, system.ShotSoft);
    kit::SetDrawTargetImage(target);
    system.ShotImage = kit::CreateImageFromSoftImage(system.ShotSoft);
    system.ShotTakenThisFrame = 1;
    system.ShotRequest = 0;
    return 1;
  }
  if (kind == kScreenshotRemake) {
    // The images replaced here are released by their slots.
    if (system.MapShotSoft != kNoKitHandle)
      system.MapShotImage = kit::CreateImageFromSoftImage(system.MapShotSoft);
    if (system.ShotSoft != kNoKitHandle)
      system.ShotImage = kit::CreateImageFromSoftImage(system.ShotSoft);
  }
  return 0;
}

void ApplyTone(const SystemState& system, bool additive, bool reset, int32_t* out) {
  if (reset) {
    kit::SetDrawColourScale(kFullChannel, kFullChannel, kFullChannel);
    return;
  }
  if (additive) {
    kit::SetBlendMode(kBlendAdditive, kFullOpacity);
    kit::SetDrawColourScale(kFullChannel, kFullChannel, kFullChannel);
    const bool brightens = system.ToneNow[0] > 0 || system.ToneNow[1] > 0 || system.ToneNow[2] > 0;
    if (brightens) {
      kit::DrawRectangle(0, 0, ScreenWidth, ScreenHeight,
                         kit::MakeColorCode(Channel(system.ToneNow[0]), Channel(system.ToneNow[1]),
                                            Channel(system.ToneNow[2])),
                         1);
    }
    return;
  }
  const bool darkens = system.ToneNow[0] <= 0 || system.ToneNow[1] <= 0 || system.ToneNow[2] <= 0;
  if (!darkens) return;
  int32_t scale[3];
  for (int channel = 0; channel < 3; ++channel) {
    scale[channel] =
        system.ToneNow[channel] <= 0 ? system.ToneNow[channel] + kFullChannel : kFullChannel;
  }
  kit::SetDrawColourScale(scale[0], scale[1], scale[2]);
  if (out) std::copy(scale, scale + 3, out);
}

void DrawFlash(const SystemState& system) {
  if (system.FlashCountdown < 1) return;
  // A restored save may carry a length of 0 or less, or a countdown above the length.
  const int32_t duration = std::max<int32_t>(system.FlashDuration, 1);
  const int opacity =
      std::min<int32_t>(system.FlashCountdown * kFullOpacity / duration, kFullOpacity);
  kit::SetBlendMode(kBlendAlpha, opacity);
  kit::SetDrawColourScale(kFullChannel, kFullChannel, kFullChannel);
  kit::DrawRectangle(
      0, 0, ScreenWidth, ScreenHeight,
      kit::MakeColorCode(Channel(system.FlashColour[0]), Channel(system.FlashColour[1]),
                         Channel(system.FlashColour[2])),
      1);
}

#include "state/system_state.h"

#include <algorithm>
#include <limits>

#include "base/process_globals.h"
#include "data/game_data_version.h"
#include "platform/image.h"
#include "state/frame_skip.h"
#include "state/game_settings.h"

namespace {

// Game widths (in game pixels) from which messages and ruby texts are set larger.
constexpr int kMediumGameWidth = 640;
constexpr int kLargeGameWidth = 800;
constexpr int32_t kSmallMessageTextSize = 12;
constexpr int32_t kMediumMessageTextSize = 22;
constexpr int32_t kLargeMessageTextSize = 28;
constexpr int32_t kSmallRubyTextSize = 5;
constexpr int32_t kLargeRubyTextSize = 10;
// Choice window margins in game pixels from this data version on; older data keeps the old
// placement, marked by kNoChoiceMargin.
constexpr int kChoiceMarginDataVersion = 230;
constexpr int32_t kChoiceMarginWindowPixels = 14;
constexpr int32_t kNoChoiceMargin = -999;
// A flash channel is stored as the command's value plus this.
constexpr int kFullChannel = 255;
// Countdowns are kept in 16 bits; a change is at most this long.
constexpr int32_t kLongestCountdown = std::numeric_limits<int16_t>::max();

// The effect command's filter kinds.
constexpr int32_t kFilterClear = -1;
constexpr int32_t kMapRelativeColour = 1;
constexpr int32_t kMapAbsoluteColour = 2;
constexpr int32_t kMapBlur = 3;
constexpr int32_t kScreenRelativeColour = 6;
constexpr int32_t kScreenAbsoluteColour = 7;
constexpr int32_t kScreenBlur = 8;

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

int16_t ToShort(int32_t value) {
  return static_cast<int16_t>(std::clamp<int32_t>(value, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

int SafeMagnification() { return std::max(Magnification, 1); }

}  // namespace

int64_t ScreenFilterSet::MovingColour(int channel) const {
  return MovingValue(ColourTarget[channel], ColourStart[channel], ColourCountdown, ColourDuration);
}

int64_t ScreenFilterSet::MovingBlur(int64_t scale) const {
  return MovingValue(BlurTarget, BlurStart, BlurCountdown, BlurDuration, scale);
}

SystemState TheSystemState{SystemState::BeforeStartTag{}};

SystemState::SystemState(BeforeStartTag) {}

SystemState::SystemState() { Reset(); }

void SystemState::Reset() {
  const int gameWidth = ScreenWidth / SafeMagnification();
  if (gameWidth < kMediumGameWidth) {
    MessageTextSize = kSmallMessageTextSize;
  } else if (gameWidth < kLargeGameWidth) {
    MessageTextSize = kMediumMessageTextSize;
  } else {
    MessageTextSize = kLargeMessageTextSize;
  }

  FrameCounter = 0;
  BgmVolumeCorrection = 100;
  BgsVolumeCorrection = 100;
  SeVolumeCorrection = 100;
  RubyTextSize = gameWidth < kMediumGameWidth ? kSmallRubyTextSize : kLargeRubyTextSize;
  SpriteDrawValue = 0;
  SpeedFactor = 1.0f;

  const double chip = ChipSize;
  WaitCursorX = ToShort(ChipSize * 10);
  WaitCursorOffsetY = ToShort(static_cast<int32_t>(chip * 4.3));
  TextEntryX = ToShort(static_cast<int32_t>(chip * 4.7));
  TextEntryY = ToShort(static_cast<int32_t>(chip * 12.5));

  // The level is applied to this record: a fresh record is built before it replaces the
  // global one, and must come with the speed of its own level.
  FrameSkipLevel = FrameSkipSetting;
  SetFrameSkip(FrameSkipLevel, *this);

  PictureNearestSampling = 0;
  FontThickness = 5;
  MapViewOption = 0;
  MapMovePercentX = 100;
  MapMovePercentY = 100;

  ClearScreenFilters();
  MapFilter.HueMode = 0;
  ScreenFilter.HueMode = 0;

  if (GameDataVersion() >= kChoiceMarginDataVersion) {
    ChoiceMarginX = ChoiceMarginY = kChoiceMarginWindowPixels / SafeMagnification();
  } else {
    ChoiceMarginX = ChoiceMarginY = kNoChoiceMargin;
  }

  GameLanguage = -1;
  TitleOverride.clear();
  FontFaceOverrides.assign(kFontOverrideCount, std::string());
  FontOverrideFlags.assign(kFontOverrideCount, 0);
}

void SystemState::ClearScreenFilters() {
  FiltersActive = 0;
  for (ScreenFilterSet* set : {&MapFilter, &ScreenFilter}) {
    const int32_t hueMode = set->HueMode;
    *set = ScreenFilterSet();
    set->HueMode = hueMode;
  }
}

void SystemState::SetSpeedFactor(float factor) { SpeedFactor = factor; }

float SystemState::GetSpeedFactor() const { return SpeedFactor; }

void SystemState::SetToneTarget(int32_t red, int32_t green, int32_t blue, int32_t frames) {
  // Frames of -1 make a change of length 0, which the update completes at once; -2 or less a
  // countdown below 0: the change never starts. Only the division by the length is guarded.
  const int64_t length = std::clamp<int64_t>(
      int64_t{frames} + 1, std::numeric_limits<int16_t>::min(), kLongestCountdown);
  ToneCountdown = ToneDuration = static_cast<int16_t>(length);
  ToneStart = ToneNow;
  ToneTarget = {ToShort(red), ToShort(green), ToShort(blue)};
}

void SystemState::StartFlash(int32_t red, int32_t green, int32_t blue, int32_t frames) {
  const int32_t length = std::min(frames, kLongestCountdown - 1) + 1;
  FlashCountdown = FlashDuration = ToShort(length);
  FlashColour = {ToShort(red + kFullChannel), ToShort(green + kFullChannel),
                 ToShort(blue + kFullChannel)};
}

void SystemState::UpdateEffects() {
  if (ToneCountdown >= 0) {
    const int32_t k = ToneCountdown;
    // A restored save may carry a length of 0 or less.
    const int32_t d = std::max<int32_t>(ToneDuration, 1);
    for (int channel = 0; channel < 3; ++channel) {
      const int32_t target = ToneTarget[channel];
      ToneNow[channel] = ToShort(target + k * (ToneStart[channel] - target) / d);
    }
    if (k == 0) {
      ToneCountdown = -1;
    } else {
      ToneCountdown = ToShort(std::max(k - FrameUnit, 0));
    }
  }

  if (FlashCountdown >= 1) FlashCountdown = ToShort(FlashCountdown - FrameUnit);

  if (FiltersActive != 0) {
    for (ScreenFilterSet* set : {&MapFilter, &ScreenFilter}) {
      // Not below 0; a negative countdown (from the command or a save) becomes 0.
      set->ColourCountdown = set->ColourCountdown > 0 ? set->ColourCountdown - 1 : 0;
      set->BlurCountdown = set->BlurCountdown > 0 ? set->BlurCountdown - 1 : 0;
    }
  }

  ShotTakenThisFrame = 0;
}

void SystemState::CreateEffectScreen() {
  if (EffectScreen == kNoKitHandle)
    EffectScreen = kit::CreateRenderTarget(ScreenWidth, ScreenHeight, 0);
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
    for (int i = 0; i < 3; ++i) set.ColourStart[i] = ToInt(set.MovingColour(i));
    set.HueMode = kind == kMapRelativeColour || kind == kScreenRelativeColour
                      ? ScreenFilterSet::kHueRelative
                      : ScreenFilterSet::kHueAbsolute;
    set.ColourTarget = {first, second, third};
    set.ColourCountdown = set.ColourDuration = frames;
  } else if (kind == kMapBlur || kind == kScreenBlur) {
    ScreenFilterSet& set = kind == kMapBlur ? MapFilter : ScreenFilter;
    set.BlurStart = ToInt(set.MovingBlur());
    set.BlurTarget = first;
    set.BlurCountdown = set.BlurDuration = frames;
  }
  CreateEffectScreen();
  FiltersActive = 1;
}

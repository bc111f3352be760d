#include "screen/system_state.h"

#include <algorithm>
#include <limits>

#include "base/process_globals.h"
#include "data/game_data_version.h"
#include "interpreter/interpreter_globals.h"
#include "platform/draw.h"
#include "shell/frame_skip.h"
#include "shell/game_settings.h"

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
// Additive blend and alpha blend of the kit.
constexpr int kBlendAdditive = 2;
constexpr int kBlendAlpha = 1;
constexpr int kFullOpacity = 255;
constexpr int kFullChannel = 255;
// Countdowns are kept in 16 bits; a change is at most this long.
constexpr int32_t kLongestCountdown = std::numeric_limits<int16_t>::max();

int16_t ToShort(int32_t value) {
  return static_cast<int16_t>(std::clamp<int32_t>(value, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

int Channel(int32_t value) { return std::clamp(value, 0, kFullChannel); }

int SafeMagnification() { return std::max(Magnification, 1); }

}  // namespace

SystemState TheSystemState{SystemState::BeforeStartTag{}};

SystemState::SystemState(BeforeStartTag) {}

SystemState::SystemState() {
  MainInterpreter.Begin(true);
  Reset();
}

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

void SystemState::ApplyTone(bool additive, bool reset, int32_t* out) {
  if (reset) {
    kit::SetDrawColourScale(kFullChannel, kFullChannel, kFullChannel);
    return;
  }
  if (additive) {
    kit::SetBlendMode(kBlendAdditive, kFullOpacity);
    kit::SetDrawColourScale(kFullChannel, kFullChannel, kFullChannel);
    const bool brightens = ToneNow[0] > 0 || ToneNow[1] > 0 || ToneNow[2] > 0;
    if (brightens) {
      kit::DrawRectangle(0, 0, ScreenWidth, ScreenHeight,
                         kit::MakeColorCode(Channel(ToneNow[0]), Channel(ToneNow[1]),
                                            Channel(ToneNow[2])),
                         1);
    }
    return;
  }
  const bool darkens = ToneNow[0] <= 0 || ToneNow[1] <= 0 || ToneNow[2] <= 0;
  if (!darkens) return;
  int32_t scale[3];
  for (int channel = 0; channel < 3; ++channel) {
    scale[channel] = ToneNow[channel] <= 0 ? ToneNow[channel] + kFullChannel : kFullChannel;
  }
  kit::SetDrawColourScale(scale[0], scale[1], scale[2]);
  if (out) std::copy(scale, scale + 3, out);
}

void SystemState::DrawFlash() {
  if (FlashCountdown < 1) return;
  // A restored save may carry a length of 0 or less, or a countdown above the length.
  const int32_t duration = std::max<int32_t>(FlashDuration, 1);
  const int opacity = std::min<int32_t>(FlashCountdown * kFullOpacity / duration, kFullOpacity);
  kit::SetBlendMode(kBlendAlpha, opacity);
  kit::SetDrawColourScale(kFullChannel, kFullChannel, kFullChannel);
  kit::DrawRectangle(0, 0, ScreenWidth, ScreenHeight,
                     kit::MakeColorCode(Channel(FlashColour[0]), Channel(FlashColour[1]),
                                        Channel(FlashColour[2])),
                     1);
}

// Every field of the system state that a copy carries (all but the main interpreter and the kit
// handles), as a tuple of references, and a filler that gives each of them a distinct value.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "screen/system_state.h"

template <class State>
auto CopiedFields(State& s) {
  return std::tie(
      s.SpeedFactor, s.ReservedBytes, s.PlayTimeSeconds, s.ReservedInt, s.PlayTimeMsPart,
      s.CurrentBgm, s.CurrentBgs, s.MeasuredFps, s.DrawnFps, s.FaceGraphic, s.MessageWindowX,
      s.MessageWindowY, s.ChoiceWindowX, s.ChoiceWindowY, s.ChoiceDecideSe, s.ChoiceSelectSe,
      s.ChoiceCancelSe, s.ChoiceStartRow, s.ToneNow, s.ToneTarget, s.ToneStart, s.ToneCountdown,
      s.ToneDuration, s.FlashColour, s.FlashCountdown, s.FlashDuration, s.SaveWasRead,
      s.FrameSkipLevel, s.MessageTextSize, s.PanoramaNumber, s.PanoramaScrollX,
      s.PanoramaScrollY, s.FogNumber, s.FogScrollX, s.FogScrollY, s.FogBlend, s.FogOpacity,
      s.HeroShadow, s.KeyRepeatFirstWait, s.KeyRepeatNextWait, s.CurrentSaveNumber,
      s.AutonomousMovesAllowed, s.WaitCursorX, s.WaitCursorOffsetY, s.ScreenLive,
      s.FollowerDistance, s.TextEntryState, s.TextEntryX, s.TextEntryY, s.MessageSpeed,
      s.PictureTextSpeed, s.MessageWait, s.ChoiceWindowShown, s.ScrollLocked, s.TextShadow,
      s.MouseInputForWindows, s.TransitionNumber, s.TransitionFrames, s.TransitionHoldFlag,
      s.CharacterTexts, s.FollowerShadows, s.ChoiceCursorMode, s.PanoramaScrollDivisor,
      s.FogScrollDivisor, s.DecideKeyRepeat, s.CancelKeyRepeat, s.DecideKey, s.CancelKey,
      s.SubKey, s.DecidePadButton, s.CancelPadButton, s.SubPadButton, s.FrameCounter,
      s.MessagePrefix, s.MessageSuffix, s.BgmVolumeCorrection, s.BgsVolumeCorrection,
      s.SeVolumeCorrection, s.PlayingBgmFile, s.PlayingBgsFile, s.BgmPlayValues,
      s.BgsPlayValues, s.PanoramaFile, s.FogFile, s.ReservedTexts, s.MouseCursorShown,
      s.CharacterFlag, s.SpriteDrawValue, s.TextEntryTextMode, s.MoveRouteOption,
      s.RubyTextSize, s.TileViewMode, s.TileViewImageFiles, s.TileViewOffsetsX,
      s.TileViewOffsetsY, s.TileViewFrameCounts, s.PictureNearestSampling, s.MapViewOption,
      s.FontThickness, s.MapLayersNotSaved, s.MapMovePercentX, s.MapMovePercentY,
      s.HeroCentreOffsetX, s.HeroCentreOffsetY, s.InputOptions, s.TileViewPeriods,
      s.TileViewFrameSizes, s.TileViewRowMode, s.FiltersActive, s.MapFilter, s.ScreenFilter,
      s.ShotRequest, s.ShotTakenThisFrame, s.MapMaskUse, s.ChoiceMarginX, s.ChoiceMarginY,
      s.TitleOverride, s.FontFaceOverrides, s.TextEntryFontFace, s.FontOverrideFlags,
      s.GameLanguage, s.StartKind, s.StopRequest);
}

// Gives every copied field a value that no default and no other field has.
class FieldFiller {
 public:
  void FillAll(SystemState& state) {
    std::apply([this](auto&... field) { (Fill(field), ...); }, CopiedFields(state));
  }

 private:
  template <class T>
  void Fill(T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
      value = "text " + std::to_string(++next_);
    } else if constexpr (std::is_same_v<T, ScreenFilterSet>) {
      Fill(value.HueMode);
      Fill(value.ColourTarget);
      Fill(value.ColourStart);
      Fill(value.BlurTarget);
      Fill(value.BlurStart);
      Fill(value.ColourCountdown);
      Fill(value.ColourDuration);
      Fill(value.BlurCountdown);
      Fill(value.BlurDuration);
    } else if constexpr (std::is_arithmetic_v<T>) {
      // Bytes wrap, so they count in a range of their own above the defaults 0 and 1.
      value = sizeof(T) == 1 ? static_cast<T>(2 + (++next_ % 250)) : static_cast<T>(++next_);
    } else {
      // std::array and std::vector; vectors get a length of their own.
      if constexpr (requires { value.resize(0); }) value.resize(7);
      for (auto& element : value) Fill(element);
    }
  }

  int next_ = 1000;
};

// The indexes of the copied fields that differ between two records.
template <class Tuple, std::size_t... I>
std::vector<std::size_t> DifferingFieldIndexes(const Tuple& a, const Tuple& b,
                                               std::index_sequence<I...>) {
  std::vector<std::size_t> differing;
  ((std::get<I>(a) == std::get<I>(b) ? void() : differing.push_back(I)), ...);
  return differing;
}

inline std::vector<std::size_t> DifferingFields(const SystemState& a, const SystemState& b) {
  auto left = CopiedFields(a);
  auto right = CopiedFields(b);
  return DifferingFieldIndexes(left, right,
                               std::make_index_sequence<std::tuple_size_v<decltype(left)>>());
}

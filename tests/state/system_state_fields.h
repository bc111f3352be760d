// Every field of the system state that a copy carries (all but the main interpreter and the kit
// handles), as one list of names, and a filler that gives each of them a distinct value.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "state/system_state.h"

// One visit per field, in the record's order. A visitor over a field list keeps the compile
// fast: a tuple of a hundred-odd references costs the compiler half a minute per file.
#define SYSTEM_STATE_COPIED_FIELDS(X) \
  X(SpeedFactor) X(ReservedBytes) X(PlayTimeSeconds) X(ReservedInt) X(PlayTimeMsPart) \
  X(CurrentBgm) X(CurrentBgs) X(MeasuredFps) X(DrawnFps) X(FaceGraphic) X(MessageWindowX) \
  X(MessageWindowY) X(ChoiceWindowX) X(ChoiceWindowY) X(ChoiceDecideSe) X(ChoiceSelectSe) \
  X(ChoiceCancelSe) X(ChoiceStartRow) X(ToneNow) X(ToneTarget) X(ToneStart) X(ToneCountdown) \
  X(ToneDuration) X(FlashColour) X(FlashCountdown) X(FlashDuration) X(SaveWasRead) \
  X(FrameSkipLevel) X(MessageTextSize) X(PanoramaNumber) X(PanoramaScrollX) X(PanoramaScrollY) \
  X(FogNumber) X(FogScrollX) X(FogScrollY) X(FogBlend) X(FogOpacity) X(HeroShadow) \
  X(KeyRepeatFirstWait) X(KeyRepeatNextWait) X(CurrentSaveNumber) X(AutonomousMovesAllowed) \
  X(WaitCursorX) X(WaitCursorOffsetY) X(ScreenLive) X(FollowerDistance) X(TextEntryState) \
  X(TextEntryX) X(TextEntryY) X(MessageSpeed) X(PictureTextSpeed) X(MessageWait) \
  X(ChoiceWindowShown) X(ScrollLocked) X(TextShadow) X(MouseInputForWindows) X(TransitionNumber) \
  X(TransitionFrames) X(TransitionHoldFlag) X(CharacterTexts) X(FollowerShadows) \
  X(ChoiceCursorMode) X(PanoramaScrollDivisor) X(FogScrollDivisor) X(DecideKeyRepeat) \
  X(CancelKeyRepeat) X(DecideKey) X(CancelKey) X(SubKey) X(DecidePadButton) X(CancelPadButton) \
  X(SubPadButton) X(FrameCounter) X(MessagePrefix) X(MessageSuffix) X(BgmVolumeCorrection) \
  X(BgsVolumeCorrection) X(SeVolumeCorrection) X(PlayingBgmFile) X(PlayingBgsFile) \
  X(BgmPlayValues) X(BgsPlayValues) X(PanoramaFile) X(FogFile) X(ReservedTexts) \
  X(MouseCursorShown) X(CharacterFlag) X(SpriteDrawValue) X(TextEntryTextMode) X(MoveRouteOption) \
  X(RubyTextSize) X(TileViewMode) X(TileViewImageFiles) X(TileViewOffsetsX) X(TileViewOffsetsY) \
  X(TileViewFrameCounts) X(PictureNearestSampling) X(MapViewOption) X(FontThickness) \
  X(MapLayersNotSaved) X(MapMovePercentX) X(MapMovePercentY) X(HeroCentreOffsetX) \
  X(HeroCentreOffsetY) X(InputOptions) X(TileViewPeriods) X(TileViewFrameSizes) \
  X(TileViewRowMode) X(FiltersActive) X(MapFilter) X(ScreenFilter) X(ShotRequest) \
  X(ShotTakenThisFrame) X(MapMaskUse) X(ChoiceMarginX) X(ChoiceMarginY) X(TitleOverride) \
  X(FontFaceOverrides) X(TextEntryFontFace) X(FontOverrideFlags) X(GameLanguage) X(StartKind) \
  X(StopRequest)

template <class State, class Visit>
void ForEachCopiedField(State& s, Visit&& visit) {
#define SYSTEM_STATE_VISIT_FIELD(name) visit(s.name);
  SYSTEM_STATE_COPIED_FIELDS(SYSTEM_STATE_VISIT_FIELD)
#undef SYSTEM_STATE_VISIT_FIELD
}

// Gives every copied field a value that no default and no other field has.
class FieldFiller {
 public:
  void FillAll(SystemState& state) {
    ForEachCopiedField(state, [this](auto& field) { Fill(field); });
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

// The names of the copied fields that differ between two records.
inline std::vector<std::string> DifferingFields(const SystemState& a, const SystemState& b) {
  std::vector<std::string> differing;
#define SYSTEM_STATE_COMPARE_FIELD(name) \
  if (!(a.name == b.name)) differing.push_back(#name);
  SYSTEM_STATE_COPIED_FIELDS(SYSTEM_STATE_COMPARE_FIELD)
#undef SYSTEM_STATE_COMPARE_FIELD
  return differing;
}

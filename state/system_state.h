// The system state: the screen and system settings of a running game that are saved with it
// (speed factor, screen tone and flash, window and text settings,
// panorama and fog, sound and transition settings, key configuration, screen filters and the
// many values the event script reads and writes as system values).
//
// A restart replaces the record by a freshly built one; the save snapshots keep copies of it.
// Kit handles in it belong to one record only: a copy holds none, and the record releases its
// effect screen and screenshot images (see unshared_kit_handle.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "state/unshared_kit_handle.h"

class SaveBuffer;

inline constexpr int kFollowerShadowCount = 5;
inline constexpr int kFontOverrideCount = 5;
inline constexpr int kReservedTextCount = 3;
// The frame counter wraps at this value.
inline constexpr int32_t kFrameCounterWrap = 10000000;

// One of the two screen filters: a colour filter (hue, saturation, brightness) and a blur, each
// moving from its start to its target over a countdown.
struct ScreenFilterSet {
  // 0 relative hue, 1 absolute hue.
  int32_t HueMode = 0;
  std::array<int32_t, 3> ColourTarget{};
  std::array<int32_t, 3> ColourStart{};
  int32_t BlurTarget = 0;
  int32_t BlurStart = 0;
  int32_t ColourCountdown = 0;
  int32_t ColourDuration = 0;
  int32_t BlurCountdown = 0;
  int32_t BlurDuration = 0;

  static constexpr int32_t kHueRelative = 0;
  static constexpr int32_t kHueAbsolute = 1;

  // The value a change shows now: target + (start - target) * countdown / max(duration, 1),
  // truncated toward zero and exact for any ints; the blur's scaled by scale.
  int64_t MovingColour(int channel) const;
  int64_t MovingBlur(int64_t scale = 1) const;

  friend bool operator==(const ScreenFilterSet&, const ScreenFilterSet&) = default;
};

class SystemState {
 public:
  // A record with its initial values and the defaults set.
  SystemState();
  // The global's state before start-up: the initial values only. It does not read the game
  // data, which does not exist yet while globals are being built; the start-up routine replaces
  // it by a fresh record.
  struct BeforeStartTag {};
  explicit SystemState(BeforeStartTag);

  // Game speed per frame: 1.0, 0.5 or 0.25 by frame-skip level.
  float SpeedFactor = 1.0f;
  std::array<uint8_t, 2> ReservedBytes{};
  int32_t PlayTimeSeconds = 0;
  int32_t ReservedInt = 0;
  int32_t PlayTimeMsPart = 0;
  // System DB entries of the playing BGM and BGS; -1 none.
  int32_t CurrentBgm = -1;
  int32_t CurrentBgs = -1;
  int32_t MeasuredFps = 0;
  int32_t DrawnFps = 0;
  int32_t FaceGraphic = 0;
  // Explicit window positions in game pixels; -1 automatic.
  int32_t MessageWindowX = -1;
  int32_t MessageWindowY = -1;
  int32_t ChoiceWindowX = -1;
  int32_t ChoiceWindowY = -1;
  int32_t ChoiceDecideSe = -1;
  int32_t ChoiceSelectSe = -1;
  int32_t ChoiceCancelSe = -1;
  int32_t ChoiceStartRow = 0;
  // Screen tone, red, green, blue, each -255..255; 0 is no change.
  std::array<int16_t, 3> ToneNow{};
  std::array<int16_t, 3> ToneTarget{};
  std::array<int16_t, 3> ToneStart{};
  // Frames left of the tone change; -1 when none runs.
  int16_t ToneCountdown = -1;
  int16_t ToneDuration = -1;
  // Flash colour, each channel stored as the command's value + 255 (0..510).
  std::array<int16_t, 3> FlashColour{};
  int16_t FlashCountdown = -1;
  int16_t FlashDuration = -1;
  int32_t SaveWasRead = 0;
  int32_t FrameSkipLevel = 0;
  int32_t MessageTextSize = 12;
  int32_t PanoramaNumber = -1;
  int32_t PanoramaScrollX = 0;
  int32_t PanoramaScrollY = 0;
  int32_t FogNumber = -1;
  int32_t FogScrollX = 0;
  int32_t FogScrollY = 0;
  // 0 normal, 1 additive, 2 subtractive.
  int32_t FogBlend = 0;
  int32_t FogOpacity = 255;
  int16_t HeroShadow = 0;
  int32_t KeyRepeatFirstWait = 16;
  int32_t KeyRepeatNextWait = 5;
  int32_t CurrentSaveNumber = -1;
  uint8_t AutonomousMovesAllowed = 0;
  int16_t WaitCursorX = 0;
  int16_t WaitCursorOffsetY = 0;
  // 1: the map is drawn; 0: the screen is frozen and the held image is drawn in its place.
  uint8_t ScreenLive = 1;
  int16_t FollowerDistance = 2;
  int32_t TextEntryState = 0;
  int16_t TextEntryX = 0;
  int16_t TextEntryY = 0;
  // Characters per second.
  int32_t MessageSpeed = 120;
  int32_t PictureTextSpeed = 1000000;
  // The speeds as the text boxes take them. Both are kept as the game wrote them (system values
  // 9 and 11 read back what was written, saves keep it); a speed below 1 would never reveal a
  // text and counts as 1.
  double MessageTextSpeed() const { return std::max(1.0, static_cast<double>(MessageSpeed)); }
  double StringPictureSpeed() const {
    return std::max(1.0, static_cast<double>(PictureTextSpeed));
  }
  // Frames before a window's text starts.
  int32_t MessageWait = 1;
  uint8_t ChoiceWindowShown = 1;
  int32_t ScrollLocked = 0;
  int32_t TextShadow = 0;
  int32_t MouseInputForWindows = 0;
  // The transition setting: System DB type 11 entry (-1 plain fade), length, hold flag.
  int32_t TransitionNumber = -1;
  int32_t TransitionFrames = 20;
  uint8_t TransitionHoldFlag = 0;
  std::vector<std::string> CharacterTexts;
  // Shadow number of each follower; -1 as the hero.
  std::vector<int32_t> FollowerShadows = std::vector<int32_t>(kFollowerShadowCount, -1);
  int32_t ChoiceCursorMode = 0;
  int32_t PanoramaScrollDivisor = 0;
  int32_t FogScrollDivisor = 0;
  int32_t DecideKeyRepeat = 0;
  int32_t CancelKeyRepeat = 0;
  int32_t DecideKey = 144;
  int32_t CancelKey = 145;
  int32_t SubKey = 146;
  int32_t DecidePadButton = 16;
  int32_t CancelPadButton = 32;
  int32_t SubPadButton = 64;
  int32_t FrameCounter = 0;
  // Put before and after every message text before its codes are expanded.
  std::string MessagePrefix;
  std::string MessageSuffix;
  // Percentages.
  int32_t BgmVolumeCorrection = 100;
  int32_t BgsVolumeCorrection = 100;
  int32_t SeVolumeCorrection = 100;
  std::string PlayingBgmFile;
  std::string PlayingBgsFile;
  std::array<int32_t, 3> BgmPlayValues{};
  std::array<int32_t, 3> BgsPlayValues{};
  std::string PanoramaFile;
  std::string FogFile;
  std::array<std::string, kReservedTextCount> ReservedTexts;
  uint8_t MouseCursorShown = 1;
  uint8_t CharacterFlag = 1;
  int32_t SpriteDrawValue = 0;
  int32_t TextEntryTextMode = 1;
  int32_t MoveRouteOption = 0;
  int32_t RubyTextSize = 5;
  int32_t TileViewMode = 0;
  // The tile view's image-chip list, entry by entry.
  std::vector<std::string> TileViewImageFiles;
  std::vector<int32_t> TileViewOffsetsX;
  std::vector<int32_t> TileViewOffsetsY;
  std::vector<int32_t> TileViewFrameCounts;
  int32_t PictureNearestSampling = 0;
  int32_t MapViewOption = 0;
  int32_t FontThickness = 5;
  int32_t MapLayersNotSaved = 0;
  // The characters' diagonal movement percentages.
  int32_t MapMovePercentX = 100;
  int32_t MapMovePercentY = 100;
  int32_t HeroCentreOffsetX = 0;
  int32_t HeroCentreOffsetY = 0;
  // Direction input from the pad's hat and from its left stick.
  std::array<uint8_t, 2> InputOptions{1, 1};
  std::vector<int32_t> TileViewPeriods;
  std::vector<int32_t> TileViewFrameSizes;
  int32_t TileViewRowMode = 1;
  // The screen filters and the screenshots.
  OwnedImage EffectScreen;
  int32_t FiltersActive = 0;
  ScreenFilterSet MapFilter;
  ScreenFilterSet ScreenFilter;
  OwnedSoftImage MapShotSoft;
  OwnedSoftImage ShotSoft;
  OwnedImage MapShotImage;
  OwnedImage ShotImage;
  int32_t ShotRequest = 0;
  int32_t ShotTakenThisFrame = 0;
  // The last finished frame went through the effect screen, which holds it as it was before
  // the screen filter; not saved.
  int32_t FrameInEffectScreen = 0;
  int32_t MapMaskUse = 0;
  int32_t ChoiceMarginX = -999;
  int32_t ChoiceMarginY = -999;
  std::string TitleOverride;
  std::vector<std::string> FontFaceOverrides = std::vector<std::string>(kFontOverrideCount);
  std::string TextEntryFontFace;
  std::vector<int32_t> FontOverrideFlags = std::vector<int32_t>(kFontOverrideCount, 0);
  // Message language chosen by the game (0 Japanese, 1 English); -1 not chosen.
  int32_t GameLanguage = -1;
  // How the game was last restarted: 0 none, 1 the reset key, 2 the return-to-title command.
  int32_t StartKind = 0;
  // The stop-event command asked the main interpreter to stop.
  int32_t StopRequest = 0;

  // The defaults that depend on the game's screen, chip size, data version and settings.
  void Reset();
  // The record's section of a save file. Load reads the layout of the buffer's format number
  // into a freshly built record and returns false (SaveBroken set) when the data ran out or a
  // text length is negative. Read into the live TheSystemState it also applies the mouse cursor,
  // the effect screen and the game's language; read into any other record it stores fields only.
  bool Save(SaveBuffer& buffer) const;
  bool Load(SaveBuffer& buffer);
  void SetSpeedFactor(float factor);
  float GetSpeedFactor() const;
  // Starts a tone change towards (red, green, blue), each -255..255, over frames.
  void SetToneTarget(int32_t red, int32_t green, int32_t blue, int32_t frames);
  // Starts a flash of (red, green, blue), each -255..255, fading over frames.
  void StartFlash(int32_t red, int32_t green, int32_t blue, int32_t frames);
  // Once per updated frame: the tone, flash and filter countdowns.
  void UpdateEffects();

  // Makes the screen-sized render target the filtered frames are drawn into, once.
  void CreateEffectScreen();
  // The effect command's filter setting: kind -1 clears both sets; 1 and 2 (map) and 6 and 7
  // (screen) start a change of the colour filter to (hue, saturation, brightness) = (first,
  // second, third), relative hue for 1 and 6, absolute for 2 and 7; 3 (map) and 8 (screen) a
  // change of the blur to the strength first. Any kind but -1 switches the filters on (the
  // frame draws them: screen/screen_filters.h).
  void SetScreenFilter(int32_t kind, int32_t first, int32_t second, int32_t third, int32_t frames);

 private:
  // Every filter target, start, countdown and duration to 0 and the filters off.
  void ClearScreenFilters();
};

extern SystemState TheSystemState;

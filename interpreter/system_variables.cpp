// The system variables and system strings: one table entry per number, each a field of the
// store's system state, a process-wide setting, or a live value of the engine read when asked.
// Some writes act at once on the window, the mouse, the sound or the map.
#include "interpreter/system_variables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>

#include "base/game_folders.h"
#include "base/process_globals.h"
#include "base/text_conversions.h"
#include "base/utilities.h"
#include "catalogue/message_catalog.h"
#include "data/basic_data.h"
#include "data/game_data_version.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/interpreter_world.h"
#include "interpreter/main_interpreter.h"
#include "interpreter/variable_store.h"
#include "platform/draw.h"
#include "platform/input.h"
#include "platform/os.h"
#include "platform/sound.h"
#include "platform/time.h"
#include "platform/window.h"
#include "sound/midi_player.h"
#include "sound/sound_manager.h"
#include "sound/sound_state.h"
#include "state/engine_random.h"
#include "state/engine_state.h"
#include "state/frame_skip.h"
#include "state/game_settings.h"
#include "state/input_state.h"
#include "state/settings_bytes.h"
#include "state/system_state.h"

// Text of system string 51. Every store with a state reads this same text, but SetSystemString
// lets only the running game's store change it.
std::string SystemFreeText;
// The game's last write to string 57. It answers reads while ClipboardUseSetting is 0 or less, and
// being non-empty it tells ReadClipboard that the game has written text of its own.
std::string InternalClipboardText;

namespace {

// The end of the range check for reads. 142 passes it but has no case, so it reads as kNoEntry.
constexpr int32_t kLastSystemVariable = 142;
constexpr int32_t kLastWritableSystemVariable = 141;
// Also the answer for gaps inside the range, such as 34 or 38. Real entries can be -1 too
// (ScreenSizeCode, for one), so the value alone does not prove that a number is unknown.
constexpr int32_t kNoEntry = -1;
constexpr int32_t kEngineVersion = 314;
// Playing time past the last whole second never reads more than this.
constexpr int32_t kLongestMillisecondPart = 1999;
// The choice margins exist from this data version on.
constexpr int kChoiceMarginVersion = 230;
constexpr int32_t kSmallestWindowPercent = 25;
// The window-title mode that makes the next frame set the title again.
// The internal form of a literal backslash in a text.
constexpr char kLiteralBackslash[] = "\x01\x02\x01";
// Slots 0 to 3 belong to strings 62 to 65 and slot 4 to string 67; see FontSlotOf.
constexpr int kFontSlotCount = 5;

// Set as soon as the question is put, whatever the answer, so the player is asked at most once
// until ResetSystemValueGlobals.
bool clipboardAsked = false;
bool clipboardDenied = false;

int32_t Clamp(int32_t value, int32_t low, int32_t high) { return std::clamp(value, low, high); }

// Saturates instead of wrapping: 3000000000 becomes 2147483647.
int32_t ClampToInt(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// A percentage of a value, in 64 bits so that large game values cannot overflow.
int32_t PercentOf(int32_t value, int32_t percent) {
  // Multiplying before dividing keeps the precision, and the quotient is cut toward zero: 7 at 50
  // percent is 350 / 100 = 3. The quotient can still exceed 32 bits, hence the clamp.
  return ClampToInt(static_cast<int64_t>(value) * percent / 100);
}

// A store is live when it refers to the same system state as TheVariableStore. Another state with
// equal contents does not count.
bool IsLiveStore(const VariableStore& store) {
  return store.SystemStateRef == TheVariableStore.SystemStateRef;
}

int GameDatSetting16(int index) {
  const auto& settings = TheBasicData.Settings16;
  // A negative index turns into a huge unsigned number in the cast, so it reads 0 just as an index
  // past the end does.
  return static_cast<std::size_t>(index) < settings.size() ? settings[index] : 0;
}

// The size comes from the game's basic data, not from the current window. Both sides must match:
// 640 by 400 gives -1, and so do missing settings, which read as 0 by 0.
int32_t ScreenSizeCode() {
  const int width = GameDatSetting16(BasicData::kSetting16ScreenWidth);
  const int height = GameDatSetting16(BasicData::kSetting16ScreenHeight);
  if (width == 320 && height == 240) return 0;
  if (width == 640 && height == 480) return 1;
  if (width == 800 && height == 600) return 2;
  return -1;
}

// ---- clock ----

int32_t ClockValue(int32_t number) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // Daylight saving is asked of the real local time, before the offset and the UTC choice come in.
  // tm_isdst is negative when unknown, which reads as 0 here.
  if (number == 76) {
    localtime_r(&now, &parts);
    return parts.tm_isdst > 0 ? 1 : 0;
  }
  // The offset is added in seconds before the split into fields, so it carries over: 3600 at 23:30
  // UTC gives 0:30 and moves the day on as well.
  const std::time_t shifted = now + TheEngineState.ClockOffset;
  if (TheEngineState.DateUsesUtc == 1) {
    gmtime_r(&shifted, &parts);
  } else {
    localtime_r(&shifted, &parts);
  }
  switch (number) {
    // The C library counts years from 1900 and months from 0, so these two are corrected; the day
    // of the month already starts at 1.
    case 77: return 1900 + parts.tm_year;
    case 78: return parts.tm_mon + 1;
    case 79: return parts.tm_mday;
    case 80: return parts.tm_hour;
    case 81: return parts.tm_min;
    default: return parts.tm_sec;
  }
}

// ---- map scroll ----

// The scroll position as the game reads it: on a looping map folded into the span the view
// shows. A map without size gives the position itself.
int32_t ReadScroll(bool vertical) {
  InterpreterWorld& world = TheInterpreterWorld();
  // The world holds the scroll in quarters of the unit that games see; WriteScroll multiplies by 4
  // on the way back. A remainder is dropped: 163 reads as 40.
  const int32_t p = (vertical ? world.MapScrollY() : world.MapScrollX()) / 4;
  const int32_t cells = vertical ? world.MapHeight() : world.MapWidth();
  const int64_t span = static_cast<int64_t>(cells) * ChipSize;
  if (span == 0) return p;
  // With 20 cells and a chip size of 16 the span is 320. A horizontal position of 200 is past (20
  // - 10) * 16 = 160 and becomes -120. A negative position keeps its sign through the remainder,
  // and nothing below raises it.
  int64_t r = p % span;
  if (vertical) {
    while (r > (cells - 7.5) * ChipSize) r -= span;
  } else {
    while (r > static_cast<int64_t>(cells - 10) * ChipSize) r -= span;
  }
  return static_cast<int32_t>(r);
}

// Works out the allowed range for the axis, clamps the value into it and hands it on in quarters.
// The bounds depend on whether the map loops along that axis, and they are computed in 64 bits so
// that wide maps cannot overflow.
void WriteScroll(bool vertical, int32_t value) {
  InterpreterWorld& world = TheInterpreterWorld();
  const int64_t cells = vertical ? world.MapHeight() : world.MapWidth();
  const bool loops = vertical ? world.MapLoopsY() : world.MapLoopsX();
  const int64_t chip = ChipSize;
  int64_t low = 0;
  int64_t high = 0;
  if (!vertical && loops) {
    // With 20 cells and a chip size of 16 the range is -159 to 160. That is 320 positions, exactly
    // one round of the map, and it ends where the fold in ReadScroll begins.
    low = 1 - 10 * chip;
    high = (cells - 10) * chip;
  } else if (!vertical) {
    // Without looping the low bound stays 0 and the view stops 20 cells before the end: 30 cells
    // at a chip size of 16 allow 0 to 160.
    high = (cells - 20) * chip;
  } else if (loops) {
    // The half cell makes these products fractional for an odd chip size, so they are truncated.
    // With 20 cells at 16 the range is -121 to 201.
    low = -(static_cast<int64_t>(std::trunc(7.5 * chip)) + 1);
    high = static_cast<int64_t>(std::trunc((cells - 7.5) * chip + 1));
  } else {
    high = (cells - 15) * chip + 1;
  }
  // A map smaller than the screen leaves one place to scroll to: the bound.
  const int64_t clamped = high < low ? high : std::clamp<int64_t>(value, low, high);
  world.SetMapScroll(vertical, ClampToInt(clamped * 4));
}

// ---- window ----

int32_t WindowPercent() {
  // The small addition keeps rounding errors from losing a percent: 1.15 * 100 comes out just
  // under 115 in floating point and would be cut to 114.
  return static_cast<int32_t>(std::trunc((kit::GetWindowScale() + 0.001) * 100));
}

// The scale is set twice, first slightly off, so that the window really resizes even when the
// kit thinks it is at the asked scale already.
void ApplyWindowScale(double first, double second) {
  kit::SetWindowStyle(kit::kWindowStyleFramed);
  kit::SetWindowScale(first, -1.0);
  kit::SetWindowStyle(kit::kWindowStyleFramed);
  kit::SetWindowScale(second, -1.0);
}

// Limits the request to what the desktop can hold, then restores the window and applies the scale.
// The lower limit of 25 is applied first, so the desktop limits have the last word.
void WriteWindowPercent(int32_t value) {
  int64_t percent = std::max(value, kSmallestWindowPercent);
  const kit::Size usable = kit::GetFullScreenClientSize();
  if (ScreenWidth > 0) {
    // The largest whole percentage whose width still fits: 1920 usable over a screen width of 640
    // allows 300, so a request for 400 becomes 300. The height may lower it further. The guard
    // avoids a division by zero.
    percent = std::min<int64_t>(percent, int64_t{usable.width} * 100 / ScreenWidth);
  }
  if (ScreenHeight > 0) {
    percent = std::min<int64_t>(percent, int64_t{usable.height} * 100 / ScreenHeight);
  }
  const double scale = static_cast<double>(percent) / 100.0;
  kit::RestoreWindow();
  // For 200 percent the window gets 2.01 and then 2.0; the second scale is the one that stays.
  ApplyWindowScale(scale + 0.01, scale);
}

// Nothing is stored for this value. It is 2 without windowed mode, otherwise 1 or 0 by the
// window's present state, so a window maximized by the player reads as 1 without a write.
int32_t ScreenMode() {
  if (WindowModeSetting == 0) return 2;
  return kit::IsWindowMaximized() ? 1 : 0;
}

// Switches between a plain window (0), a maximized frameless one (1) and full screen (2); other
// numbers change nothing. The old setting and the cursor choice are read first, because the steps
// after the switch depend on them.
void WriteScreenMode(int32_t mode) {
  if (mode < 0 || mode > 2) return;
  const int oldMode = WindowModeSetting;
  const bool cursorShown = TheSystemState.MouseCursorShown != 0;
  InterpreterWorld& world = TheInterpreterWorld();
  if (mode == 2) {
    WindowModeSetting = 0;
    kit::SetWindowedMode(false);
    kit::SetDrawTargetImage(kit::kBackBuffer);
    world.ReloadGraphics();
    kit::ShowMouseCursor(cursorShown);
    return;
  }
  // The scale has to be read before the mode changes. It is reused only if it came from a plain
  // window; coming from full screen or a maximized window, or with a scale near 0, the window
  // starts again at 1.0.
  double scale = kit::GetWindowScale();
  if (scale <= 0.01 || oldMode == 0 || kit::IsWindowMaximized()) scale = 1.0;
  WindowModeSetting = 1;
  kit::SetWindowedMode(true);
  kit::SetDrawTargetImage(kit::kBackBuffer);
  if (mode == 1) {
    kit::SetWindowStyle(kit::kWindowStyleFrameless);
    kit::MaximizeWindow();
  } else {
    kit::RestoreWindow();
  }
  kit::ShowMouseCursor(cursorShown);
  // Graphics are reloaded here only when full screen is left. Going between a plain and a
  // maximized window keeps them, while the branch for mode 2 reloads them each time.
  if (oldMode == 0) world.ReloadGraphics();
  if (mode == 0) ApplyWindowScale(scale, scale);
}

// ---- mouse ----

void WriteMouse(bool vertical, int32_t value) {
  InputState& input = TheInputState;
  // The kit takes a whole position, so the other axis is filled in from the last known input. Game
  // coordinates are scaled up for the window: 100 at a Magnification of 2 becomes 200.
  const int64_t x = vertical ? input.MouseX : value;
  const int64_t y = vertical ? value : input.MouseY;
  // The pointer may refuse to move (a desktop that forbids it); the game's value holds anyway.
  kit::SetMousePosition(ClampToInt(x * Magnification), ClampToInt(y * Magnification));
  if (vertical) {
    // The previous position moves along, so the two do not differ after the write and the jump
    // does not look like a movement of the mouse.
    input.MouseY = input.PreviousMouseY = value;
  } else {
    input.MouseX = input.PreviousMouseX = value;
  }
}

void ApplyCursorShown() {
  // An inactive window shows the cursor whatever the game chose. The choice itself stays in
  // MouseCursorShown.
  kit::ShowMouseCursor(kit::IsWindowActive() ? TheSystemState.MouseCursorShown != 0 : true);
}

// ---- sound ----

void WriteVolume(SystemState& state, bool live, bool bgs, int32_t value) {
  (bgs ? state.BgsPlayValues : state.BgmPlayValues)[0] = value;
  // The value is already stored at this point, so a save file's store keeps it without touching
  // the sound that is playing.
  if (!live) return;
  TheSoundManager.ChangeVolume(bgs ? kSoundBgs : kSoundBgm, value,
                               bgs ? state.BgsVolumeCorrection : state.BgmVolumeCorrection);
}

// For the running game the new volume is the correction taken as a percentage by the player's
// setting: 80 with a setting of 50 plays at 40. The fade counters are references, so assigning
// them changes the sound manager itself.
void WriteVolumeCorrection(VariableStore& store, bool bgs, int32_t value) {
  if (IsLiveStore(store)) {
    SoundManager& sound = TheSoundManager;
    int& fadeLeft = bgs ? sound.BgsFadeLeft : sound.BgmFadeLeft;
    int& fadeTotal = bgs ? sound.BgsFadeTotal : sound.BgmFadeTotal;
    // Only a negative counter is replaced, by a fade of length 1 with nothing left. A counter of 0
    // or more keeps its progress.
    if (fadeLeft < 0) {
      fadeTotal = 1;
      fadeLeft = 0;
    }
    (bgs ? sound.BgsVolume : sound.BgmVolume) = PercentOf(
        value, bgs ? TheEngineState.BgsVolumeSetting : TheEngineState.BgmVolumeSetting);
  }
  (bgs ? store.SystemStateRef->BgsVolumeCorrection : store.SystemStateRef->BgmVolumeCorrection) =
      std::max(value, 0);
}

// The number is kept for any music, but the tempo of the player changes at once only while a MIDI
// piece is current.
void WriteBgmTempo(int32_t value) {
  TheSoundManager.BgmFrequency = value;
  if (TheSoundManager.BgmIsMidi && *SoundState.CurrentBgm != -1) {
    TheMidiPlayer().SetMasterTempo(MidiTempoOf(value));
  }
}

void WriteBgsFrequency(int32_t value) {
  SoundManager& sound = TheSoundManager;
  sound.BgsFrequency = value;
  if (sound.BgsHandle == 0) return;
  auto base = sound.BaseFrequency.find(sound.BgsHandle);
  if (base == sound.BaseFrequency.end()) return;
  // The percentage is taken of the recorded base frequency, not of the present one, so repeated
  // writes do not add up: 44100 at 50 is 22050 every time. Without a handle or a recorded base
  // only the field above changes.
  kit::SetSoundFrequency(sound.BgsHandle, PercentOf(base->second, value));
}

// ---- system language ----

void WriteLanguage(SystemState& state, bool live, int32_t value) {
  // -1 is kept as a value of its own and everything else is forced to 0 or 1: 5 gives 1 and -7
  // gives 0.
  state.GameLanguage = value == -1 ? -1 : Clamp(value, 0, 1);
  if (live) ApplyGameLanguage(state.GameLanguage);
}

// ---- strings ----

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search starts over after each replacement, so matches formed by a replacement are caught
  // too: four slashes shrink to three, two and then one. This ends only if the text searched for
  // is not empty and does not occur in its replacement.
  std::size_t at;
  while ((at = text.find(from)) != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string NormalizeGraphicPath(const std::string& text) {
  // The backslash marks go first, because two of them side by side leave a double slash that the
  // outer call then folds into one.
  return ReplaceAll(ReplaceAll(text, kLiteralBackslash, "/"), "//", "/");
}

// Expects a number that IsFontString accepts: 62 to 65 give 0 to 3 and 67 gives 4. 66 is not a
// font string.
int FontSlotOf(int32_t number) { return number == 67 ? 4 : number - 62; }

bool IsFontString(int32_t number) { return (number >= 62 && number <= 65) || number == 67; }

// Gives the game's own text when the desktop clipboard is turned off. Otherwise it asks the player
// once, outside test play, and then returns the clipboard's text or a marker in its place.
std::string ReadClipboard() {
  if (ClipboardUseSetting <= 0) return InternalClipboardText;
  if (!TestPlayFlag && !clipboardAsked) {
    clipboardAsked = true;
    const int answer = kit::os::MessageBox(
        GetLocalizedText(
            "ゲーム側がクリップボード情報を要求しています。\r\n\r\nクリップボード情報を送信しても"
            "問題ありませんか？\r\n「いいえ」にするとこのプレイ中はクリップボード情報を渡しません。"),
        GetLocalizedText("確認"), kit::os::kBoxYesNo);
    if (answer != kit::os::kAnswerYes) clipboardDenied = true;
  }
  const std::string current = WideToUtf8(GetClipboardText());
  // Text that was on the clipboard at the start is answered by a marker until the game has written
  // something itself. This comes before the refusal below, so the marker is returned even after a
  // no.
  if (!StartupClipboardText.empty() && current == StartupClipboardText &&
      InternalClipboardText.empty()) {
    return "<<StartClipBoard>>";
  }
  if (clipboardDenied) return "<<AccessDenied>>";
  // Once a read gets this far the startup text no longer matters, so the same words copied again
  // later are returned as ordinary text.
  StartupClipboardText.clear();
  return current;
}

void WriteClipboard(const std::string& text) {
  // The own copy is kept under every setting, so the game can read its text back even when the
  // desktop's clipboard is left alone.
  InternalClipboardText = text;
  if (ClipboardUseSetting >= 1) SetClipboardText(text);
}

// The message and choice windows, the text speeds and sizes, the save number and the
// play time.
void SetWindowAndTextVariable(SystemState& s, int32_t number, int32_t value) {
  // This group needs no live flag, as it writes only to the given state. 12, 13, 20 and 24 have no
  // case and can only be read.
  switch (number) {
    case 0: s.FaceGraphic = value; break;
    // -1 asks for the default place, and the computed place is what gets stored: at a chip size of
    // 16 a later read gives 8, not -1.
    case 1: s.MessageWindowX = value == -1 ? ChipSize / 2 : value; break;
    case 2:
      s.MessageWindowY = value == -1 ? static_cast<int32_t>(std::trunc(ChipSize * 9.5)) : value;
      break;
    case 3: s.ChoiceWindowX = value == -1 ? ChipSize * 10 : value; break;
    case 4:
      // The default is divided down to game units, 85 at a Magnification of 2; the test avoids a
      // division by zero.
      s.ChoiceWindowY = value == -1 ? (Magnification > 0 ? 170 / Magnification : 170) : value;
      break;
    // Cut to 16 bits, so 70000 is stored as 4464. The other casts to int16_t below behave the same
    // way.
    case 5: s.WaitCursorX = static_cast<int16_t>(value); break;
    case 6: s.WaitCursorOffsetY = static_cast<int16_t>(value); break;
    case 7: s.ChoiceStartRow = value; break;
    case 8: s.MessageTextSize = value; break;
    case 9: s.MessageSpeed = value; break;
    case 10: s.MessageWait = value; break;
    case 11: s.PictureTextSpeed = value; break;
    // Cut to 8 bits: 256 is stored as 0 and -1 as 255.
    case 14: s.ChoiceWindowShown = static_cast<uint8_t>(value); break;
    case 15: s.KeyRepeatFirstWait = std::max(value, 1); break;
    case 16: s.KeyRepeatNextWait = std::max(value, 1); break;
    case 17: s.ChoiceDecideSe = value; break;
    case 18: s.ChoiceSelectSe = value; break;
    case 19: s.ChoiceCancelSe = value; break;
    case 21: s.TextShadow = value; break;
    case 22: s.ChoiceCursorMode = Clamp(value, 0, 3); break;
    case 23: s.RubyTextSize = std::max(value, 0); break;
    case 25: s.CurrentSaveNumber = value; break;
    case 26:
      // With older data the write is dropped, while reading the margin still works.
      if (GameDataVersion() >= kChoiceMarginVersion) s.ChoiceMarginX = value;
      break;
    case 27:
      if (GameDataVersion() >= kChoiceMarginVersion) s.ChoiceMarginY = value;
      break;
    case 28: s.FrameCounter = value; break;
    case 29: s.PlayTimeSeconds = value; break;
    // GetSystemVariable computes 30 from the clock, so the number written here does not come back
    // from a read.
    case 30: s.PlayTimeMsPart = value; break;
    default: break;
  }
}

// The frame skip, the shadows and follower distance, the text entry, the download, the
// sprites, the move routes and the key configuration.
void SetPlayAndKeyVariable(SystemState& s, bool live, int32_t number, int32_t value) {
  InterpreterWorld& world = TheInterpreterWorld();
  switch (number) {
    case 33:
      if (live) {
        SetFrameSkip(value, s);
      } else {
        // The player's own frame-skip setting is the running game's.
        s.FrameSkipLevel = Clamp(value, 0, kMaxFrameSkipLevel);
        // The factor is derived from the clamped level, so the level has to be stored first.
        s.SetSpeedFactor(SpeedFactorOfFrameSkip(s.FrameSkipLevel));
      }
      break;
    case 36: s.HeroShadow = static_cast<int16_t>(value); break;
    case 37: s.FollowerDistance = static_cast<int16_t>(value); break;
    case 40: s.TextEntryX = static_cast<int16_t>(value); break;
    case 41: s.TextEntryY = static_cast<int16_t>(value); break;
    case 42: s.TextEntryTextMode = Clamp(value, 0, 3); break;
    case 48:
      // Of the download values (43 to 48 and 51) this is the only one that takes a write, and only
      // -1 has an effect.
      if (live && value == -1) world.AbandonDownload();
      break;
    case 49: s.SpriteDrawValue = value; break;
    case 50: s.MoveRouteOption = value; break;
    // Both groups map to indices 0 to 2; the flag tells them apart, in the same way as in the
    // reads.
    case 52: case 53: case 54: SetKeyConfig(value, number - 52, true, &s); break;
    case 55: case 56: case 57: SetKeyConfig(value, number - 55, false, &s); break;
    case 59: s.DecideKeyRepeat = value; break;
    case 60: s.CancelKeyRepeat = value; break;
    default: break;
  }
}

// The fog and the panorama, the mouse, the clock and the follower shadows.
void SetLayerMouseAndClockVariable(SystemState& s, bool live, int32_t number, int32_t value) {
  InterpreterWorld& world = TheInterpreterWorld();
  switch (number) {
    case 61:
      s.FogNumber = value;
      // The reload is given no number, so the new one has to be in the state before the call.
      if (live) world.ReloadFogLayer();
      break;
    case 62: s.FogScrollX = value; break;
    case 63: s.FogScrollY = value; break;
    case 64: s.FogBlend = value; break;
    case 65: s.FogOpacity = value; break;
    case 66:
      s.PanoramaNumber = value;
      if (live) world.ReloadPanoramaLayer();
      break;
    case 67: s.PanoramaScrollX = value; break;
    case 68: s.PanoramaScrollY = value; break;
    case 69:
      // 69 and 70 are kept by the engine and not in a system state, so a save file's store has
      // nowhere to put them and drops the write.
      if (!live) break;
      TheEngineState.MouseConfineAllowed = value;
      TheEngineState.ConfineMouse(-1);
      TheEngineState.RebuildTitleBar();
      break;
    case 70:
      if (!live) break;
      TheEngineState.ConfineMouse(value);
      TheEngineState.RebuildTitleBar();
      break;
    case 71:
      if (live) WriteMouse(false, value);
      break;
    case 72:
      if (live) WriteMouse(true, value);
      break;
    case 73: s.MouseInputForWindows = value; break;
    case 74:
      s.MouseCursorShown = value != 0 ? 1 : 0;
      if (live) ApplyCursorShown();
      break;
    case 75:
      // Stored as written, but ClockValue takes only 1 as UTC; any other number means local time.
      if (live) TheEngineState.DateUsesUtc = value;
      break;
    case 83:
      if (live) TheEngineState.ClockOffset = value;
      break;
    case 87: case 88: case 89: case 90: case 91: {
      // 87 is index 0 and 91 index 4. If the state has fewer entries the write is dropped, and the
      // matching read gives -1.
      const std::size_t index = static_cast<std::size_t>(number - 87);
      if (index < s.FollowerShadows.size()) s.FollowerShadows[index] = value;
      break;
    }
    default: break;
  }
}

// The sound volumes, tempo and frequency, the scroll and the random seed.
void SetSoundScrollAndSeedVariable(VariableStore& store, SystemState& s, bool live, int32_t number,
                                   int32_t value) {
  switch (number) {
    case 95: WriteVolume(s, live, false, value); break;
    case 96:
      // Tempo and frequency are fields of the sound manager, not of the state, so for a save
      // file's store there is nothing to keep.
      if (live) WriteBgmTempo(value);
      break;
    case 97: WriteVolume(s, live, true, value); break;
    case 98:
      if (live) WriteBgsFrequency(value);
      break;
    case 100: WriteVolumeCorrection(store, false, value); break;
    case 101: WriteVolumeCorrection(store, true, value); break;
    case 102: s.SeVolumeCorrection = value; break;
    case 104:
      if (live) WriteScroll(false, value);
      break;
    case 105:
      if (live) WriteScroll(true, value);
      break;
    case 110:
      if (live) EngineRandom::Next(EngineRandom::kSetSeed, static_cast<uint32_t>(value));
      break;
    default: break;
  }
}

// The start, the map view, the sampling, the fonts, the map moves, the input options, the
// window and screen mode and the language.
void SetDisplayVariable(SystemState& s, bool live, int32_t number, int32_t value) {
  InterpreterWorld& world = TheInterpreterWorld();
  switch (number) {
    case 120: s.StartKind = Clamp(value, 0, 2); break;
    case 121: s.TileViewMode = value; break;
    case 122: s.MapViewOption = Clamp(value, 0, 1); break;
    case 123: s.PictureNearestSampling = Clamp(value, 0, 1); break;
    case 125: {
      // The cache is cleared whenever the value as written differs from the stored one, even
      // when the clamp gives the stored one back.
      const int32_t before = s.FontThickness;
      s.FontThickness = Clamp(value, 1, 10);
      // For example, 20 written over a stored 10 leaves 10 and still clears the cache.
      if (live && before != value) world.ClearFontCache();
      break;
    }
    case 127: s.MapLayersNotSaved = Clamp(value, 0, 1); break;
    case 129: s.MapMovePercentX = Clamp(value, 0, 10000); break;
    case 130: s.MapMovePercentY = Clamp(value, 0, 10000); break;
    case 131: s.HeroCentreOffsetX = Clamp(value, -99999, 99999); break;
    case 132: s.HeroCentreOffsetY = Clamp(value, -99999, 99999); break;
    // Negative numbers count as off here, unlike variable 74, where any number but 0 counts as on.
    case 134: s.InputOptions[0] = value > 0 ? 1 : 0; break;
    case 135: s.InputOptions[1] = value > 0 ? 1 : 0; break;
    case 137:
      if (live) WriteWindowPercent(value);
      break;
    case 138:
      if (live) WriteScreenMode(value);
      break;
    case 139: s.TileViewRowMode = Clamp(value, 0, 1); break;
    case 141: WriteLanguage(s, live, value); break;
    default: break;
  }
}

}  // namespace

// Forgetting that the question was asked means the player can be asked again. StartupClipboardText
// is left as it is.
void ResetSystemValueGlobals() {
  SystemFreeText.clear();
  InternalClipboardText.clear();
  clipboardAsked = false;
  clipboardDenied = false;
}

int32_t VariableStore::GetSystemVariable(int32_t number) {
  SystemState* stateRef = SystemStateRef;
  // A store without a state answers 0 for any number, even one out of range, because this test
  // comes first.
  if (!stateRef) return 0;
  if (number < 0 || number > kLastSystemVariable) return kNoEntry;
  const SystemState& s = *stateRef;
  InterpreterWorld& world = TheInterpreterWorld();
  switch (number) {
    case 0: return s.FaceGraphic;
    case 1: return s.MessageWindowX;
    case 2: return s.MessageWindowY;
    case 3: return s.ChoiceWindowX;
    case 4: return s.ChoiceWindowY;
    case 5: return s.WaitCursorX;
    case 6: return s.WaitCursorOffsetY;
    case 7: return s.ChoiceStartRow;
    case 8: return s.MessageTextSize;
    case 9: return s.MessageSpeed;
    case 10: return s.MessageWait;
    case 11: return s.PictureTextSpeed;
    // Entries taken from the engine, the input, the sound manager or the window describe the
    // running game whichever store is asked; only those read through s belong to this store.
    case 12: return TheEngineState.MessageShowing;
    case 13:
      return TheMainInterpreter.IsRunning() ? 1 : 0;
    case 14: return s.ChoiceWindowShown;
    case 15: return s.KeyRepeatFirstWait;
    case 16: return s.KeyRepeatNextWait;
    case 17: return s.ChoiceDecideSe;
    case 18: return s.ChoiceSelectSe;
    case 19: return s.ChoiceCancelSe;
    case 20: return TheEngineState.ChoiceCursorRow;
    case 21: return s.TextShadow;
    case 22: return s.ChoiceCursorMode;
    case 23: return s.RubyTextSize;
    case 24: return s.SaveWasRead;
    case 25: return s.CurrentSaveNumber;
    case 26: return s.ChoiceMarginX;
    case 27: return s.ChoiceMarginY;
    case 28: return s.FrameCounter;
    case 29: return s.PlayTimeSeconds;
    case 30:
      // Time since the start of the frame, not the stored field: after 5000 milliseconds it still
      // reads 1999.
      return std::min(
          ClampToInt(int64_t{kit::GetNowMilliseconds()} - TheEngineState.FrameStartMs),
          kLongestMillisecondPart);
    case 31: return s.MeasuredFps;
    case 32: return s.DrawnFps;
    case 33: return s.FrameSkipLevel;
    case 35: return world.HeroIsMoving() ? 1 : 0;
    case 36: return s.HeroShadow;
    case 37: return s.FollowerDistance;
    case 39: return s.TextEntryState;
    case 40: return s.TextEntryX;
    case 41: return s.TextEntryY;
    case 42: return s.TextEntryTextMode;
    case 43: case 44: case 45: case 46: case 47: case 48:
      // 43 to 48 ask for values 0 to 5; value 6 follows apart from them at 51.
      return world.DownloadValue(number - 43);
    case 49: return s.SpriteDrawValue;
    case 50: return s.MoveRouteOption;
    case 51: return world.DownloadValue(6);
    case 52: case 53: case 54: return GetKeyConfig(number - 52, true, &s);
    case 55: case 56: case 57: return GetKeyConfig(number - 55, false, &s);
    case 59: return s.DecideKeyRepeat;
    case 60: return s.CancelKeyRepeat;
    case 61: return s.FogNumber;
    case 62: return s.FogScrollX;
    case 63: return s.FogScrollY;
    case 64: return s.FogBlend;
    case 65: return s.FogOpacity;
    case 66: return s.PanoramaNumber;
    case 67: return s.PanoramaScrollX;
    case 68: return s.PanoramaScrollY;
    case 69: return TheEngineState.MouseConfineAllowed;
    case 70: return TheEngineState.MouseConfined;
    case 71: return TheInputState.MouseX;
    case 72: return TheInputState.MouseY;
    case 73: return s.MouseInputForWindows;
    case 74: return s.MouseCursorShown;
    case 75: return TheEngineState.DateUsesUtc;
    case 76: case 77: case 78: case 79: case 80: case 81: case 82: return ClockValue(number);
    case 83: return TheEngineState.ClockOffset;
    case 84: return ScreenSizeCode();
    // The drawing is composed in software; it reads as hardware unless the player asked for
    // software mode, so that games behave as on a usual machine.
    case 85: return SoftModeSetting == 1 ? 1 : 0;
    case 87: case 88: case 89: case 90: case 91: {
      const std::size_t index = static_cast<std::size_t>(number - 87);
      return index < s.FollowerShadows.size() ? s.FollowerShadows[index] : -1;
    }
    case 95: return s.BgmPlayValues[0];
    case 96: return TheSoundManager.BgmFrequency;
    case 97: return s.BgsPlayValues[0];
    case 98: return TheSoundManager.BgsFrequency;
    case 100: return s.BgmVolumeCorrection;
    case 101: return s.BgsVolumeCorrection;
    case 102: return s.SeVolumeCorrection;
    case 104: return ReadScroll(false);
    case 105: return ReadScroll(true);
    case 108: return TheEngineState.CommandsThisFrame;
    case 110:
      return static_cast<int32_t>(EngineRandom::Next(EngineRandom::kReadSeed));
    case 111: return kit::IsWindowActive() ? 1 : 0;
    case 112: return TestPlayFlag;
    case 113: case 114: return 0;
    case 115: return kEngineVersion;
    // The size in game units: a ScreenWidth of 640 at a Magnification of 2 reads 320. Without a
    // positive Magnification the undivided size is returned.
    case 116: return Magnification > 0 ? ScreenWidth / Magnification : ScreenWidth;
    case 117: return Magnification > 0 ? ScreenHeight / Magnification : ScreenHeight;
    case 118:
      return UnsignedSettingsByte(BasicData::kByteChipSize);
    case 119: return Magnification;
    case 120: return s.StartKind;
    case 121: return s.TileViewMode;
    case 122: return s.MapViewOption;
    case 123: return s.PictureNearestSampling;
    case 125: return s.FontThickness;
    case 127: return s.MapLayersNotSaved;
    case 129: return s.MapMovePercentX;
    case 130: return s.MapMovePercentY;
    case 131: return s.HeroCentreOffsetX;
    case 132: return s.HeroCentreOffsetY;
    case 134: return s.InputOptions[0];
    case 135: return s.InputOptions[1];
    case 137: return WindowPercent();
    case 138: return ScreenMode();
    case 139: return s.TileViewRowMode;
    case 141: return LanguageSetting;
    default: return kNoEntry;
  }
}

void VariableStore::SetSystemVariable(int32_t number, int32_t value) {
  if (!SystemStateRef) return;
  if (number < 0 || number > kLastWritableSystemVariable) return;
  SystemState& s = *SystemStateRef;
  // A store of a save file keeps what it is given in its own system state; only the running
  // game's store acts on the window, the mouse, the sound, the fonts, the download, the random
  // source and the process's settings.
  const bool live = IsLiveStore(*this);
  // Each bound starts where the one before ends, so a new number needs its case in the helper
  // whose range holds it. A gap such as 31 goes to SetPlayAndKeyVariable and is ignored there.
  if (number <= 30) {
    SetWindowAndTextVariable(s, number, value);
  } else if (number <= 60) {
    SetPlayAndKeyVariable(s, live, number, value);
  } else if (number <= 91) {
    SetLayerMouseAndClockVariable(s, live, number, value);
  } else if (number <= 110) {
    SetSoundScrollAndSeedVariable(*this, s, live, number, value);
  } else {
    SetDisplayVariable(s, live, number, value);
  }
}

std::string VariableStore::GetSystemString(int32_t number) {
  if (!SystemStateRef) return std::string();
  const SystemState& s = *SystemStateRef;
  InterpreterWorld& world = TheInterpreterWorld();
  if (number >= 1 && number <= 3) return GetKeyConfigName(number - 1, true);
  if (number >= 4 && number <= 6) return GetKeyConfigName(number - 4, false);
  if (number >= 10 && number <= 15) {
    CharacterAccess* member = world.PartyMember(number - 10);
    // A place in the party without a member reads as an empty text.
    return member ? member->GraphicName() : std::string();
  }
  if (number >= 40 && number <= 49) {
    return TheEngineState.ChoiceRowTexts[static_cast<std::size_t>(number - 40)];
  }
  if (IsFontString(number)) {
    const int slot = FontSlotOf(number);
    // The marker takes precedence over the name, so the game can tell that the face it asked for
    // was not found.
    if (world.FontFaceMissing(slot)) return "<<NotFound>>";
    // The list can be shorter than the slot until SetSystemString has grown it; such a slot reads
    // as empty.
    return static_cast<std::size_t>(slot) < s.FontFaceOverrides.size()
               ? s.FontFaceOverrides[static_cast<std::size_t>(slot)]
               : std::string();
  }
  switch (number) {
    case 20: return ProxySetting;
    case 21: return ProxyPortSetting;
    case 25: return TheEngineState.LastMessageText;
    case 26: return s.MessagePrefix;
    case 27: return s.MessageSuffix;
    case 30: return s.PanoramaFile;
    case 31: return s.FogFile;
    case 33: return *SoundState.PlayingBgmFile;
    case 34: return *SoundState.PlayingBgsFile;
    case 51: return SystemFreeText;
    case 52: return DataPrefix;
    case 54: return TheEngineState.LastErrorText;
    case 55:
      return world.FormatEventCallStack(FindInterpreter(TheEngineState.RunningInterpreter),
                                        false);
    case 57: return ReadClipboard();
    case 60: return s.TitleOverride;
    default: return std::string();
  }
}

void VariableStore::SetSystemString(int32_t number, const std::string& value) {
  if (!SystemStateRef) return;
  SystemState& s = *SystemStateRef;
  InterpreterWorld& world = TheInterpreterWorld();
  // As with the system variables, a save file's store acts on nothing of the running game.
  const bool live = IsLiveStore(*this);
  if (number >= 10 && number <= 15) {
    // The party belongs to the running game, so a save file's store leaves before reaching it.
    if (!live) return;
    if (CharacterAccess* member = world.PartyMember(number - 10)) {
      member->SetGraphicName(NormalizeGraphicPath(value));
    }
    return;
  }
  if (IsFontString(number)) {
    const int slot = FontSlotOf(number);
    // The list is grown before it is indexed. The largest slot is 4, so five entries are enough,
    // and names already set are kept.
    if (s.FontFaceOverrides.size() < kFontSlotCount) s.FontFaceOverrides.resize(kFontSlotCount);
    s.FontFaceOverrides[static_cast<std::size_t>(slot)] = value;
    if (live) world.SetFontFaceName(slot, value);
    return;
  }
  // Strings without a case here, such as the key names 1 to 6 or the last message 25, can be read
  // but not written.
  switch (number) {
    case 20:
      if (live) ProxySetting = value;
      break;
    case 21:
      if (live) ProxyPortSetting = value;
      break;
    case 26: s.MessagePrefix = value; break;
    case 27: s.MessageSuffix = value; break;
    // The running game loads the layer from its text at the next draw; a save holds the text
    // beside no number, which its load takes from the text.
    case 30:
      s.PanoramaFile = value;
      if (live) TheEngineState.PanoramaReloadPending = 1;
      else s.PanoramaNumber = -1;
      break;
    case 31:
      s.FogFile = value;
      if (live) TheEngineState.FogReloadPending = 1;
      else s.FogNumber = -1;
      break;
    case 51:
      if (live) SystemFreeText = value;
      break;
    case 57:
      if (live) WriteClipboard(value);
      break;
    case 60:
      s.TitleOverride = value;
      // The title bar is rebuilt without being passed a text, so the override has to be stored
      // first.
      if (live) TheEngineState.RebuildTitleBar();
      break;
    default: break;
  }
}

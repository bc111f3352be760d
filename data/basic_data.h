// Game.dat: the game's basic settings, read by number all over the engine. The settings bytes,
// the 16-bit settings and the texts are indexed by their setting number; a file with more
// entries than the named ones keeps the extra entries as read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The runtime's own editor version, times 100 (3.14).
inline constexpr int kRuntimeEditorVersion = 314;

class BasicData {
 public:
  static constexpr int kSettingsByteCount = 35;
  static constexpr int kSetting16Count = 22;
  static constexpr int kTextCount = 13;

  // The settings bytes by number (state/settings_bytes.h reads them).
  // The chip size in pixels.
  static constexpr int kByteChipSize = 0;
  // The value 8 sets a flag of every new character.
  static constexpr int kByteGraphicDirections = 1;
  // 8: random and approaching steps go in eight directions, otherwise four.
  static constexpr int kByteMoveDirections = 2;
  // 1: MIDI music.
  static constexpr int kByteMidiUse = 3;
  static constexpr int kByteFramesPerSecond = 4;
  // 1: character shadows are drawn stretched.
  static constexpr int kByteShadowSetting = 5;
  // The MIDI output device: 0 the player's device -1, anything else its device -1100.
  static constexpr int kByteMidiDevice = 6;
  // Animation patterns per character: 3 or 5.
  static constexpr int kByteAnimationPatterns = 7;
  // 1: characters step by whole cells.
  static constexpr int kByteMovementUnit = 8;
  // 1: characters stand two half rows tall.
  static constexpr int kByteTwoRows = 9;
  // The text drawing settings.
  static constexpr int kByteCharSpacing = 10;
  static constexpr int kByteTextLineGap = 11;
  static constexpr int kByteChoiceLineGap = 12;
  // The font setting.
  static constexpr int kByteRenderMode = 14;
  static constexpr int kByteCharacterSet = 17;
  // The sample filter of drawing, also the smoothing of the full screen.
  static constexpr int kByteSampleFilter = 18;
  static constexpr int kByteRunWhenInactive = 19;
  static constexpr int kByteMessageLanguage = 20;
  static constexpr int kByteFreeScreenSize = 21;
  // Switches of the test-play and system keys.
  static constexpr int kByteWindowSizeKey = 22;
  static constexpr int kByteFrameSkipKey = 23;
  static constexpr int kByteTitleInfoKey = 24;
  static constexpr int kByteFullScreenKey = 25;
  static constexpr int kByteResetKey = 26;
  static constexpr int kByteScreenshotKey = 27;
  static constexpr int kByteMagnification = 32;
  // Bit 0 fades the loading screen in from black, bit 1 out to black.
  static constexpr int kByteLoadingFades = 33;
  // An animation setting read together with the animation patterns.
  static constexpr int kByteCyclicAnimation = 34;
  static constexpr int kSetting16DataVersion = 15;
  static constexpr int kSetting16ScreenWidth = 16;
  static constexpr int kSetting16ScreenHeight = 17;
  static constexpr int kSetting16EditorVersion = 18;
  static constexpr int kTextTitle = 0;
  static constexpr int kTextAssembled = 2;

  BasicData();
  ~BasicData();

  // 1: the file's strings are UTF-8; 0: not; -1 before any file was read.
  int IsUtf8() const { return Utf8Flag; }

  std::vector<int8_t> SettingsBytes;
  std::vector<int16_t> Settings16;
  std::vector<std::string> Texts;
  int Utf8Flag = -1;
};

// The global record.
extern BasicData TheBasicData;

// The message language the data starts in (0 Japanese, 1 English): the language byte, except
// that a character set of 2 or more (a code page other than Japanese) gives English.
int StartLanguage(const BasicData& data);

// Reads a Game.dat into TheBasicData. showMessages: the missing-file and version message boxes
// are shown. True when the file was read.
bool LoadGameDat(const std::string& path, bool showMessages);

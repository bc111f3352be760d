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

  // Named settings (index into the arrays).
  static constexpr int kByteChipSize = 0;
  static constexpr int kByteFramesPerSecond = 4;
  static constexpr int kByteCharacterSet = 17;
  static constexpr int kByteMessageLanguage = 20;
  static constexpr int kByteFreeScreenSize = 21;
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

// Reads a Game.dat into TheBasicData. showMessages: the missing-file and version message boxes
// are shown. True when the file was read.
bool LoadGameDat(const std::string& path, bool showMessages);

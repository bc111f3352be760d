#include "state/game_settings.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/game_file_holders.h"
#include "base/game_folders.h"
#include "base/utilities.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "platform/file.h"
#include "platform/os.h"

int SoftModeSetting = 0;
int WindowModeSetting = 1;
int SoundModeSetting = 3;
int FrameSkipSetting = 0;
std::string ProxySetting;
std::string ProxyPortSetting;
int ScreenShotSetting = 1;
int F12ResetSetting = 1;
int DisplayNumberSetting = 0;
int OldDirectXSetting = 0;
int ClipboardUseSetting = 1;
int MainTextToClipboardSetting = 0;
int SelectedTextToClipboardSetting = 0;

namespace {

// Only the start of a longer file is read.
constexpr std::size_t kGameIniReadLimit = 5000;

const char kGameIniFormat[] =
    "Start=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE･BGMなし 1:SEのみ "
    "2:BGMのみ 3:SE+BGMあり\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\n"
    "F12_Reset=%d\nDisplay_Number=%d\nOld_DirectX_Use=%d\nClipBoard_Use=%d\n"
    "MainText_to_ClipBoard=%d\nSelectedText_to_ClipBoard_F2=%d\n";

// Where "key=" first occurs, the position after the "="; npos when it is missing.
std::size_t FindValue(const std::string& text, std::string_view key) {
  std::string pattern(key);
  pattern += '=';
  std::size_t found = text.find(pattern);
  return found == std::string::npos ? found : found + pattern.size();
}

// A number from at most count characters after the "=" (-1: all that follow), with the C
// library's rules: a sign and digits, anything else ends it, no digits give 0.
int ReadNumber(const std::string& text, std::string_view key, int defaultValue, int count) {
  std::size_t start = FindValue(text, key);
  if (start == std::string::npos) return defaultValue;
  std::string value = count < 0 ? text.substr(start) : text.substr(start, count);
  return std::atoi(value.c_str());
}

// A text up to the end of its line, without the line break's carriage return.
std::string ReadLine(const std::string& text, std::string_view key) {
  std::size_t start = FindValue(text, key);
  if (start == std::string::npos) return std::string();
  std::size_t end = text.find('\n', start);
  if (end == std::string::npos) end = text.size();
  // Only a carriage return is dropped: files with bare line feeds keep their whole value.
  if (end > start && text[end - 1] == '\r') --end;
  return text.substr(start, end - start);
}

// Set once a failed write has been reported in this run.
bool gameIniWriteReported = false;

}  // namespace

std::string GameIniPath() { return ExeFolder + "Game.ini"; }

bool GameIniWasRead = false;
int RunWhenInactiveSetting = 1;

namespace {

// The file's text, spaces removed.
std::string ReadGameIniText() {
  // Not through the load buffer: the file may change while a command holds that.
  std::string text;
  std::vector<uint8_t> bytes;
  if (kit::ReadWholeFile(GameIniPath(), bytes)) {
    std::size_t size = std::min<std::size_t>(bytes.size(), kGameIniReadLimit);
    text.assign(reinterpret_cast<const char*>(bytes.data()), size);
  }
  std::string compact;
  compact.reserve(text.size());
  for (char c : text) {
    if (c != ' ') compact += c;
  }
  return compact;
}

// Every setting from the file's text.
void TakeSettings(const std::string& compact) {
  SoftModeSetting = ReadNumber(compact, "SoftModeFlag", 0, 1);
  WindowModeSetting = ReadNumber(compact, "WindowModeFlag", 1, 2);
  SoundModeSetting = ReadNumber(compact, "SEandBGM", 3, 1);
  FrameSkipSetting = ReadNumber(compact, "FrameSkip", 0, 1);
  ProxySetting = ReadLine(compact, "Proxy");
  ProxyPortSetting = ReadLine(compact, "ProxyPort");
  ScreenShotSetting = ReadNumber(compact, "ScreenShotFlag", 1, 1);
  F12ResetSetting = ReadNumber(compact, "F12_Reset", 1, 1);
  DisplayNumberSetting = ReadNumber(compact, "Display_Number", 0, 1);
  OldDirectXSetting = ReadNumber(compact, "Old_DirectX_Use", 0, 1);
  ClipboardUseSetting = ReadNumber(compact, "ClipBoard_Use", 1, 1);
  MainTextToClipboardSetting = ReadNumber(compact, "MainText_to_ClipBoard", 0, 1);
  SelectedTextToClipboardSetting = ReadNumber(compact, "SelectedText_to_ClipBoard_F2", 0, 1);
}

// The game wrote, copied or deleted "Game.ini" (a settings menu): its settings are read again,
// so that the rewrite of the file at exit keeps what the game put there. The run goes on with
// the window and sound it started with.
void GameIniChanged(const std::string& path) {
  if (!GameIniWasRead || FilePathKey(path) != FilePathKey(GameIniPath())) return;
  TakeSettings(ReadGameIniText());
}

const bool kSettingsHearFiles = RegisterGameFileHolder("Game.ini settings", {nullptr, GameIniChanged});

}  // namespace

int ReadGameIni(int* start, int* softMode, int* windowMode, int* soundMode, int* frameSkip) {
  GameIniWasRead = true;
  const std::string compact = ReadGameIniText();
  TakeSettings(compact);
  *start = ReadNumber(compact, "Start", 0, -1);
  *softMode = SoftModeSetting;
  *windowMode = WindowModeSetting;
  *soundMode = SoundModeSetting;
  *frameSkip = FrameSkipSetting;
  return 1;
}

bool WriteGameIni(int start, int frameSkipLevel) {
  std::string text = FormatText(
      GetLocalizedText(kGameIniFormat), start, SoftModeSetting, WindowModeSetting,
      SoundModeSetting, frameSkipLevel, ProxySetting.c_str(), ProxyPortSetting.c_str(),
      ScreenShotSetting, F12ResetSetting, DisplayNumberSetting, OldDirectXSetting,
      ClipboardUseSetting, MainTextToClipboardSetting, SelectedTextToClipboardSetting);
  std::string lines;
  lines.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  // Replaced whole or not at all: a full disk keeps the player's file as it was, and a file
  // the player made read-only is kept for the administrator too.
  if (!kit::os::WriteFileAtomically(GameIniPath(), lines.data(), lines.size())) {
    // One box per run: the same folder refuses every later write too, and a box at exit would
    // hold the program open.
    if (gameIniWriteReported) return false;
    gameIniWriteReported = true;
    kit::os::MessageBox(GetLocalizedText(
                            "Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"),
                        GetLocalizedText("書き込みエラー"));
    return false;
  }
  return true;
}

void ResetGameSettings() {
  GameIniWasRead = false;
  gameIniWriteReported = false;
  RunWhenInactiveSetting = 1;
  SoftModeSetting = 0;
  WindowModeSetting = 1;
  SoundModeSetting = 3;
  FrameSkipSetting = 0;
  ProxySetting.clear();
  ProxyPortSetting.clear();
  ScreenShotSetting = 1;
  F12ResetSetting = 1;
  DisplayNumberSetting = 0;
  OldDirectXSetting = 0;
  ClipboardUseSetting = 1;
  MainTextToClipboardSetting = 0;
  SelectedTextToClipboardSetting = 0;
}

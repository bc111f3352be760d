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

namespace {

// The values of the file's keys but "Start", with the defaults a missing key gives.
struct GameIniValues {
  int softMode = 0;
  int windowMode = 1;
  int soundMode = 3;
  int frameSkip = 0;
  std::string proxy;
  std::string proxyPort;
  int screenShot = 1;
  int f12Reset = 1;
  int displayNumber = 0;
  int oldDirectX = 0;
  int clipboardUse = 1;
  int mainTextToClipboard = 0;
  int selectedTextToClipboard = 0;
};

}  // namespace

// The globals start with the values a missing key gives.
int SoftModeSetting = GameIniValues().softMode;
int WindowModeSetting = GameIniValues().windowMode;
int SoundModeSetting = GameIniValues().soundMode;
int FrameSkipSetting = GameIniValues().frameSkip;
std::string ProxySetting;
std::string ProxyPortSetting;
int ScreenShotSetting = GameIniValues().screenShot;
int F12ResetSetting = GameIniValues().f12Reset;
int DisplayNumberSetting = GameIniValues().displayNumber;
int OldDirectXSetting = GameIniValues().oldDirectX;
int ClipboardUseSetting = GameIniValues().clipboardUse;
int MainTextToClipboardSetting = GameIniValues().mainTextToClipboard;
int SelectedTextToClipboardSetting = GameIniValues().selectedTextToClipboard;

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

// Each setting once: its key, how many characters of its value are read, its field, its global.
struct NumberSetting {
  const char* key;
  int characters;
  int GameIniValues::*field;
  int* global;
};
const NumberSetting kNumberSettings[] = {
    {"SoftModeFlag", 1, &GameIniValues::softMode, &SoftModeSetting},
    {"WindowModeFlag", 2, &GameIniValues::windowMode, &WindowModeSetting},
    {"SEandBGM", 1, &GameIniValues::soundMode, &SoundModeSetting},
    {"FrameSkip", 1, &GameIniValues::frameSkip, &FrameSkipSetting},
    {"ScreenShotFlag", 1, &GameIniValues::screenShot, &ScreenShotSetting},
    {"F12_Reset", 1, &GameIniValues::f12Reset, &F12ResetSetting},
    {"Display_Number", 1, &GameIniValues::displayNumber, &DisplayNumberSetting},
    {"Old_DirectX_Use", 1, &GameIniValues::oldDirectX, &OldDirectXSetting},
    {"ClipBoard_Use", 1, &GameIniValues::clipboardUse, &ClipboardUseSetting},
    {"MainText_to_ClipBoard", 1, &GameIniValues::mainTextToClipboard, &MainTextToClipboardSetting},
    {"SelectedText_to_ClipBoard_F2", 1, &GameIniValues::selectedTextToClipboard, &SelectedTextToClipboardSetting},
};
struct TextSetting {
  const char* key;
  std::string GameIniValues::*field;
  std::string* global;
};
const TextSetting kTextSettings[] = {
    {"Proxy", &GameIniValues::proxy, &ProxySetting},
    {"ProxyPort", &GameIniValues::proxyPort, &ProxyPortSetting},
};

GameIniValues ParseSettings(const std::string& compact) {
  GameIniValues values;
  for (const NumberSetting& s : kNumberSettings) {
    values.*s.field = ReadNumber(compact, s.key, values.*s.field, s.characters);
  }
  for (const TextSetting& s : kTextSettings) values.*s.field = ReadLine(compact, s.key);
  return values;
}

// The settings the run goes by, with the frame-skip level given.
GameIniValues RunningValues(int frameSkipLevel) {
  GameIniValues values;
  for (const NumberSetting& s : kNumberSettings) values.*s.field = *s.global;
  for (const TextSetting& s : kTextSettings) values.*s.field = *s.global;
  values.frameSkip = frameSkipLevel;
  return values;
}

void TakeSettings(const GameIniValues& values) {
  for (const NumberSetting& s : kNumberSettings) *s.global = values.*s.field;
  for (const TextSetting& s : kTextSettings) *s.global = values.*s.field;
}

// What the game last put in "Game.ini" (a settings menu writing for the next start), and the
// running settings at that moment. The run goes on with what the start read; the rewrites of
// the file keep the game's values, except those the run itself changed since (F4, F5, a write of
// a system variable), where the later change holds.
struct GameWrite {
  bool happened = false;
  GameIniValues written;
  GameIniValues runningThen;
};
GameWrite gameWrite;

// The values a rewrite of the file puts there: the running ones, or the game's where it wrote.
GameIniValues NextStartValues(int frameSkipLevel) {
  const GameIniValues running = RunningValues(frameSkipLevel);
  if (!gameWrite.happened) return running;
  GameIniValues next = gameWrite.written;
  auto keepRunChange = [&](auto field) {
    if (running.*field != gameWrite.runningThen.*field) next.*field = running.*field;
  };
  for (const NumberSetting& s : kNumberSettings) keepRunChange(s.field);
  for (const TextSetting& s : kTextSettings) keepRunChange(s.field);
  return next;
}

// The game wrote, copied or deleted "Game.ini": its values are kept for the rewrites of the
// file, so that the next start reads what the game put there.
void GameIniChanged(const std::string& path) {
  if (!GameIniWasRead || FilePathKey(path) != FilePathKey(GameIniPath())) return;
  gameWrite.happened = true;
  gameWrite.written = ParseSettings(ReadGameIniText());
  gameWrite.runningThen = RunningValues(FrameSkipSetting);
}

const bool kSettingsHearFiles = RegisterGameFileHolder("Game.ini settings", {nullptr, GameIniChanged});

}  // namespace

int ReadGameIni(int* start, int* softMode, int* windowMode, int* soundMode, int* frameSkip) {
  GameIniWasRead = true;
  const std::string compact = ReadGameIniText();
  TakeSettings(ParseSettings(compact));
  gameWrite = GameWrite();
  *start = ReadNumber(compact, "Start", 0, -1);
  *softMode = SoftModeSetting;
  *windowMode = WindowModeSetting;
  *soundMode = SoundModeSetting;
  *frameSkip = FrameSkipSetting;
  return 1;
}

bool WriteGameIni(int start, int frameSkipLevel) {
  const GameIniValues v = NextStartValues(frameSkipLevel);
  std::string text = FormatText(
      GetLocalizedText(kGameIniFormat), start, v.softMode, v.windowMode, v.soundMode, v.frameSkip,
      v.proxy.c_str(), v.proxyPort.c_str(), v.screenShot, v.f12Reset, v.displayNumber,
      v.oldDirectX, v.clipboardUse, v.mainTextToClipboard, v.selectedTextToClipboard);
  std::string lines;
  lines.reserve(text.size() + 16);
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  // Replaced whole or not at all: a full disk keeps the player's file as it was, and a file
  // the player made read-only is kept for the administrator too. A link to the file is written
  // through when it stays in the folder, and refused when it leads out of it.
  const bool inside = !kit::os::ResolveInsideFolder(ExeFolder.empty() ? "." : ExeFolder, "Game.ini").empty();
  if (!inside || !kit::os::WriteFileAtomically(GameIniPath(), lines.data(), lines.size())) {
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
  gameWrite = GameWrite();
  RunWhenInactiveSetting = 1;
  TakeSettings(GameIniValues());
}

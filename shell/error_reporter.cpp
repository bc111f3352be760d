#include "shell/error_reporter.h"

#include <cstdio>

#include "base/game_folders.h"
#include "catalogue/message_catalog.h"
#include "interpreter/event_interpreter.h"
#include "platform/font.h"
#include "platform/os.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"

namespace {

constexpr int kErrorFontSize = 11;
constexpr int kErrorFontType = 2;
constexpr int kErrorFontThickness = 5;

bool AppendTo(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) return false;
  std::string line = text + "\r\n";
  bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

std::size_t ErrorLineSplitPoint(const std::string& line) {
  std::size_t middle = line.size() / 2;
  while (middle > 0 && (static_cast<unsigned char>(line[middle]) & 0xC0) == 0x80) --middle;
  return middle;
}

std::string ErrorLogPath() { return ExeFolder + "Game_ErrorLog.txt"; }

void SetErrorFont() {
  kit::SetDefaultFontName(GetLocalizedText("Meiryo"));
  kit::SetDefaultFontSize(kErrorFontSize);
  kit::SetDefaultFontType(kErrorFontType);
  kit::SetDefaultFontThickness(kErrorFontThickness);
}

void PutBackGameFont() {
  if (TextEntryActive) {
    ApplyTextEntryFont();
  } else {
    kit::SetDefaultFontSize(TheSystemState.MessageTextSize);
  }
}

bool RemoveErrorLog() {
  if (ExeFolder.empty()) return true;
  std::string path = ErrorLogPath();
  if (!kit::os::IsFolder(path)) kit::os::DeleteFile(path);
  return true;
}

bool AppendErrorLog(const std::string& text) {
  // Before the start-up has found the executable's folder there is no game to log for.
  if (ExeFolder.empty()) return false;
  std::string path = ErrorLogPath();
  if (AppendTo(path, text)) return true;
  // A file that is there but cannot be written is left alone: deleting it would lose the
  // reports written so far.
  if (kit::os::PathExists(path)) return false;
  AppendTo(path, text);
  return false;
}

// The commands that reach outside the game's own state: 1000 saves screenshots, creates
// folders, copies and deletes files inside the game folder and adds an extra wait; 1001 and
// 10001's sub-command 14 restart the program; 10001 also creates folders, saves a screenshot,
// copies a file and fills the tile view's image-chip list. Beside them, the keyboard text-entry
// box of a running string input is drawn here.
//
// Every file name passes the one path check and is resolved under the game folder without
// following a symbolic link out of it. Copies go through a temporary file beside the
// destination, so a failed copy leaves the destination as it was.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/game_folders.h"
#include "base/process_globals.h"
#include "base/text_escapes.h"
#include "base/utilities.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/database.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/interpreter_world.h"
#include "interpreter/variable_store.h"
#include "platform/draw.h"
#include "platform/file.h"
#include "platform/font.h"
#include "platform/image.h"
#include "platform/os.h"
#include "platform/text_input.h"
#include "screen/font_set.h"
#include "state/engine_state.h"
#include "state/system_state.h"

namespace {

const char* Text(std::string_view key) { return GetLocalizedText(key); }

enum FileOperation { kJpegShot = 0, kCreateFolder = 1, kCopy = 2, kDelete = 3, kPngShot = 4,
                     kExtraWait = 5 };
enum ExtendedCommand { kRestart = 14, kFolder = 16, kQuietJpegShot = 17, kCopyArrow = 18,
                       kMapSetting = 20 };
constexpr int kMenuJpegQuality = 85;
constexpr int kQuietJpegQuality = 95;
constexpr int kPngLevel = 6;
// The image-chip list never grows beyond this many entries.
constexpr int64_t kMapSettingEntryLimit = 10000;

// The text-entry colours: System DB type 12, entries 10 to 12, fields red, green, blue.
constexpr int32_t kColourType = 12;
constexpr int32_t kTextColour = 10;
constexpr int32_t kCompositionColour = 11;
constexpr int32_t kUnderlineColour = 12;
constexpr int32_t kFontKindVariable = 42;

// The path of a game-folder name, "" (after the report) when the name is refused.
std::string GamePath(const std::string& name) {
  std::string base = ExeFolder.empty() ? std::string(".") : ExeFolder;
  if (IsSafeRelativePath(name, 1) && !kit::os::ResolveInsideFolder(base, name).empty()) {
    return ExeFolder + kit::NormaliseSeparators(name);
  }
  ReportEventError(Text("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                   name, CurrentPositionText());
  return std::string();
}

// The whole window as a JPEG or PNG file; false when nothing was written.
bool SaveScreenshot(const std::string& path, bool png, int jpegQuality) {
  if (!png) {
    return kit::SaveScreenRegion(0, 0, ScreenWidth, ScreenHeight, path, kit::ImageFileFormat::Jpeg,
                                 jpegQuality) == 0;
  }
  int image = kit::CreateRenderTarget(ScreenWidth, ScreenHeight, 0);
  if (image < 0) return false;
  bool saved = kit::CopyScreenToImage(0, 0, ScreenWidth, ScreenHeight, image, 0) == 0 &&
               kit::SaveImageRegion(path, image, 0, 0, ScreenWidth, ScreenHeight,
                                    kit::ImageFileFormat::Png, kPngLevel) == 0;
  kit::DeleteImage(image);
  return saved;
}

// Every file a command writes, replaces or deletes goes through the world, which writes the
// pending saves first and lets every holder of the file's contents (pictures showing it, the
// save cache, sounds of its name) read it afresh afterwards.
bool ChangeFile(const std::string& path, const std::function<bool()>& change) {
  return TheInterpreterWorld().ChangeGameFile(path, change);
}

// The screenshot of the file operation: reported when it fails.
void MenuScreenshot(const std::string& name, bool png) {
  std::string path = GamePath(name);
  if (path.empty()) return;
  if (!ChangeFile(path, [&] { return SaveScreenshot(path, png, kMenuJpegQuality); })) {
    ReportEventError(Text("スクリーンショットの保存に失敗しました."), name, CurrentPositionText());
  }
}

bool CopyInsideGame(const std::string& from, const std::string& to) {
  std::string source = GamePath(from);
  if (source.empty()) return true;
  std::string target = GamePath(to);
  if (target.empty()) return true;
  return ChangeFile(target, [&] { return kit::os::CopyFileAtomically(source, target); });
}

// Names inside the data folder and names with "../" or "./" are never deleted ("\" counts as
// "/"; the data folder's name in any letter case).
bool IsDeletable(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  std::string prefix = lower(DataPrefix);
  bool inData = !prefix.empty() && lower(name).compare(0, prefix.size(), prefix) == 0;
  return !inData && name.find("../") == std::string::npos && name.find("./") == std::string::npos;
}

// A decimal number of the map setting; out-of-range values are held at the int32 limits.
int64_t SettingNumber(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{1} << 32);
  }
  value = negative ? -value : value;
  return std::clamp<int64_t>(value, INT32_MIN, INT32_MAX);
}

// Splits at the first separator: the part before, and after (empty without a separator).
std::string TakeUntil(std::string& text, char separator) {
  std::size_t at = text.find(separator);
  std::string part = text.substr(0, at);
  text = at == std::string::npos ? std::string() : text.substr(at + 1);
  return part;
}

template <typename T>
void GrowTo(std::vector<T>& list, std::size_t size) {
  if (list.size() < size) list.resize(size);
}

// "RESET", or "file=>n,x,y/frames,period": the image chip of tile-flag index n.
void ApplyMapSetting(const std::string& text) {
  SystemState& state = TheSystemState;
  if (text == "RESET") {
    state.TileViewImageFiles.clear();
    state.TileViewOffsetsX.clear();
    state.TileViewOffsetsY.clear();
    state.TileViewFrameCounts.clear();
    state.TileViewPeriods.clear();
    return;
  }
  std::size_t arrow = text.find("=>");
  if (arrow == std::string::npos) {
    ReportEventError("[MapSetting Error] Not found \"=>\"", CurrentPositionText());
    return;
  }
  std::string file = text.substr(0, arrow);
  std::string rest = text.substr(arrow + 2);
  std::string position = TakeUntil(rest, '/');
  int64_t n = SettingNumber(TakeUntil(position, ','));
  int64_t offsetX = SettingNumber(TakeUntil(position, ','));
  int64_t offsetY = SettingNumber(TakeUntil(position, ','));
  int64_t frames = SettingNumber(TakeUntil(rest, ','));
  int64_t period = SettingNumber(TakeUntil(rest, ','));
  int64_t entry = n + 1;
  if (entry <= 1) return;
  if (entry >= kMapSettingEntryLimit) {
    if (TestPlayFlag) {
      ReportEventError("[MapSetting Error] Chip number too large", text, CurrentPositionText());
    }
    return;
  }
  std::size_t e = static_cast<std::size_t>(entry);
  GrowTo(state.TileViewImageFiles, e + 1);
  GrowTo(state.TileViewOffsetsX, e + 1);
  GrowTo(state.TileViewOffsetsY, e + 1);
  GrowTo(state.TileViewFrameCounts, e + 1);
  GrowTo(state.TileViewPeriods, e + 1);
  state.TileViewImageFiles[e] = file;
  state.TileViewOffsetsX[e] = static_cast<int32_t>(offsetX);
  state.TileViewOffsetsY[e] = static_cast<int32_t>(offsetY);
  state.TileViewFrameCounts[e] = static_cast<int32_t>(std::max<int64_t>(1, frames));
  state.TileViewPeriods[e] = static_cast<int32_t>(std::max<int64_t>(1, period));
  TheEngineState.TilesetReloadPending = 1;
}

// The colour of a System DB entry of type 12; a missing cell counts 0, read without a report
// (this runs every frame).
uint32_t EntryColour(int32_t data) {
  int channels[3] = {0, 0, 0};
  for (int32_t field = 0; field < 3; ++field) {
    const int32_t* cell = SystemDb.GetIntCell(kColourType, data, field);
    channels[field] = cell ? std::max(*cell, 0) : 0;
  }
  return kit::MakeColorCode(channels[0], channels[1], channels[2]) & 0xFFFFFFu;
}

}  // namespace

bool EventInterpreter::CmdFileOperation() {
  InterpreterWorld& world = TheInterpreterWorld();
  // Names keep their display codes as written; only the values are put in.
  auto expanded = [&](int index) {
    return FileNameOfText(
        world.ExpandTextCodes(StringArgument(index), EventId, CommonEventId, MapId, true));
  };
  switch (IntArgument(1)) {
    case kJpegShot: MenuScreenshot(expanded(0), false); break;
    case kPngShot: MenuScreenshot(expanded(0), true); break;
    case kCreateFolder: {
      std::string path = GamePath(expanded(0));
      if (!path.empty()) kit::os::CreateFolder(path);
      break;
    }
    case kCopy: {
      std::string from = expanded(0);
      std::string to = expanded(1);
      if (!CopyInsideGame(from, to)) {
        ReportEventError(Text("ファイルのコピーに失敗しました。"), from + " => " + to,
                         CurrentPositionText());
      }
      break;
    }
    case kDelete: {
      std::string name = expanded(0);
      std::string path = GamePath(name);
      if (path.empty()) break;
      if (!IsDeletable(name)) {
        ReportEventError(Text("Dataフォルダ内の操作、または上位フォルダ(../)や(./)の指定はできません。"),
                         name, CurrentPositionText());
        break;
      }
      ChangeFile(path, [&] { return kit::os::DeleteFile(path); });
      break;
    }
    case kExtraWait: {
      int64_t wait = static_cast<int64_t>(TheEngineState.ExtraWait) + ResolveInt(IntArgument(2));
      TheEngineState.ExtraWait = static_cast<int32_t>(std::clamp<int64_t>(wait, 0, INT32_MAX));
      break;
    }
    default: break;
  }
  return true;
}

bool EventInterpreter::CmdRestartProgram() {
  TheInterpreterWorld().RestartProgram(false);
  return true;
}

bool EventInterpreter::CmdExtended() {
  InterpreterWorld& world = TheInterpreterWorld();
  auto expanded = [&] {
    return FileNameOfText(
        world.ExpandTextCodes(StringArgument(0), EventId, CommonEventId, MapId, true));
  };
  switch (IntArgument(1)) {
    // Save files marked for writing in this frame are written before the program ends, as at
    // every end of the run.
    case kRestart: world.RestartProgram(true); break;
    case kFolder: {
      std::string path = GamePath(StringArgument(0));
      if (!path.empty()) kit::os::CreateFolder(path);
      break;
    }
    case kQuietJpegShot: {
      std::string path = GamePath(expanded());
      if (!path.empty()) {
        ChangeFile(path, [&] { return SaveScreenshot(path, false, kQuietJpegQuality); });
      }
      break;
    }
    case kCopyArrow: {
      std::string text = expanded();
      std::size_t arrow = text.find(">>");
      if (arrow == std::string::npos) {
        ReportEventError("[Copy Error] Not found \">>\"", CurrentPositionText());
        break;
      }
      CopyInsideGame(text.substr(0, arrow), text.substr(arrow + 2));
      break;
    }
    case kMapSetting: ApplyMapSetting(expanded()); break;
    default: break;
  }
  return true;
}

void EventInterpreter::DrawTextEntry() {
  const EventInterpreter* innermost = this;
  while (!innermost->Children.empty()) innermost = &innermost->Children.back();
  if (innermost->TextInputHandle == 0) return;
  uint32_t text = EntryColour(kTextColour);
  kit::SetTextInputColours(text, text, EntryColour(kCompositionColour),
                           EntryColour(kUnderlineColour), text, EntryColour(kUnderlineColour));
  static constexpr int kFontTypes[] = {0, 34, 1, 35};
  int32_t kind = TheVariableStore.GetSystemVariable(kFontKindVariable);
  if (kind >= 0 && kind <= 3) kit::SetDefaultFontType(kFontTypes[kind]);
  // The cursor is as tall as the entry's font, which the string operation sized to the window.
  kit::DrawTextInput(innermost->TextInputHandle, TheSystemState.TextEntryX * Magnification,
                     TheSystemState.TextEntryY * Magnification,
                     static_cast<int>(std::clamp<int64_t>(
                         int64_t{TheSystemState.MessageTextSize} * Magnification,
                         FontSet::kMinFontPixels, FontSet::kMaxFontPixels)));
}

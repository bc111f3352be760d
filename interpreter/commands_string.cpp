// The string operation (122): a source text (a literal, a string operand, the player's keyboard
// entry) taken apart, searched, replaced, or used as a query, a file to read or write, a folder
// to list; the result goes into a string variable, or as its leading number into an integer one.
//
// Every path a game gives is checked once (IsSafeRelativePath) and resolved under the game
// folder without following a symbolic link out of it; reads go through the kit file layer, so
// files inside the game's archives count, while writes and listings see loose files only.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/game_folders.h"
#include "base/load_buffer.h"
#include "base/text_conversions.h"
#include "base/text_escapes.h"
#include "base/utilities.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/basic_data.h"
#include "data/common_event.h"
#include "data/game_data_version.h"
#include "interpreter/engine_arithmetic.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/interpreter_world.h"
#include "interpreter/variable_store.h"
#include "platform/file.h"
#include "platform/font.h"
#include "platform/midi_file.h"
#include "platform/os.h"
#include "platform/sound.h"
#include "screen/font_set.h"
#include "state/interpreter_globals.h"
#include "state/settings_bytes.h"
#include "state/system_state.h"

using engine_arithmetic::TextToInt;

namespace {

const char* Text(std::string_view key) { return GetLocalizedText(key); }

constexpr uint32_t kDestinationIndirectBit = 0x10;
constexpr uint32_t kCancelAllowedBit = 0x1000;
constexpr uint32_t kStartWithDestinationBit = 0x2000;
constexpr uint32_t kVariantBit = 0x40000;
enum SourceKind { kLiteral = 0, kOperand = 1, kIndirectOperand = 2, kKeyboard = 3 };
enum Operation {
  kAssign = 0, kAppend = 1, kFirstLine = 2, kCutFirstLine = 3, kCutFirstCharacter = 4,
  kQuery = 5, kWriteFile = 6, kListFolder = 7, kRemoveAll = 8, kReplaceAll = 9, kPartBefore = 10,
  kPartAfter = 11, kBase64 = 14, kAppendToo = 15
};
// Keyboard entries: their length in bytes, and the games whose lengths already count bytes.
constexpr int32_t kShortestEntry = 4;
constexpr int32_t kLongestEntry = 5000;
constexpr int kByteLengthVersion = 230;
// With the argument 4 encoding mode: the text is in the character set's code page.
constexpr int32_t kModeCodePage = 2;
constexpr int32_t kModeBom = 1;
// The font slot the game names for its entry boxes, and the Game.dat byte of the text rendering
// (0: smoothed text, so the box is smoothed too).
constexpr int kEntryFontSlot = 4;
constexpr int kEntryFontTypeSmooth = 2;

const std::string kErrorText = "<<ERROR>>";
const std::string kNotFound = "<<NotFound>>";
const std::string kNoFile = "<NoFile>";
const std::string kBom = "\xEF\xBB\xBF";

bool HasPathEscape(const std::string& path) {
  return path.find(':') != std::string::npos || path.find("..") != std::string::npos;
}
bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}
std::string WithoutCarriageReturns(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}
const char* GameLocale() { return LocaleNameForIndex(CharacterSetIndex); }
// The kit's default font, which draws the entry box: the text size at the window's scale, the
// face the game chose for entries (while its request stands) or the game's own, the thickness.
void SetEntryFont() {
  const SystemState& system = TheSystemState;
  kit::SetDefaultFontSize(static_cast<int>(
      std::clamp<int64_t>(int64_t{Magnification} * system.MessageTextSize, FontSet::kMinFontPixels,
                          FontSet::kMaxFontPixels)));
  bool chosen = !system.TextEntryFontFace.empty() &&
                system.FontOverrideFlags.size() > static_cast<std::size_t>(kEntryFontSlot) &&
                system.FontOverrideFlags[kEntryFontSlot] != 0;
  kit::SetDefaultFontName(chosen ? system.TextEntryFontFace : TheFontSet.FallbackFace);
  kit::SetDefaultFontThickness(system.FontThickness);
  kit::SetDefaultFontType(SettingsByte(BasicData::kByteRenderMode) == 0 ? kEntryFontTypeSmooth : 0);
}
bool GameIsUtf8() { return TheBasicData.IsUtf8() == 1; }

// The bytes of the character at i: the UTF-8 length of its lead byte, an escape's whole span;
// -1 for a byte that starts no character.
int CharacterLength(const std::string& text, std::size_t i) {
  if (text[i] == kEscapeByte) return static_cast<int>(EscapeSpan(text, i));
  unsigned char lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) return 1;
  if (lead < 0xC0) return -1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  return -1;
}

// The game-folder path of a checked name; "" when the name is refused.
std::string InsideGameFolder(const std::string& name) {
  if (!IsSafeRelativePath(name, 1)) return std::string();
  if (kit::os::ResolveInsideFolder(ExeFolder.empty() ? "." : ExeFolder, name).empty()) {
    return std::string();
  }
  return ExeFolder + kit::NormaliseSeparators(name);
}

void ReportOutsideAccess(bool testPlayOnly) {
  if (testPlayOnly && !TestPlayFlag) return;
  ReportEventError(Text("[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
                   Text("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                   CurrentPositionText());
}

// The path a file read (reading, Base64) may open; "" after the refusal is reported.
std::string ReadablePath(const std::string& name) {
  std::string path = HasPathEscape(name) ? std::string() : InsideGameFolder(name);
  if (path.empty()) ReportOutsideAccess(true);
  return path;
}

// A text file as the game reads it: the encoding mode, the byte-order mark, the game's code page.
// The mark is taken off before any conversion: a game whose texts are in a code page writes it
// in front of code-page text (mode 1), and converted from the code page it would come back as two
// characters in front of the text, one more at every write and read.
std::string DecodeTextFile(std::string bytes, bool hasMode, int32_t mode) {
  bool utf8 = hasMode && mode != 0 ? mode != kModeCodePage : IsValidUtf8(std::string_view(bytes));
  if (StartsWith(bytes, kBom)) {
    utf8 = true;
    bytes.erase(0, kBom.size());
  }
  if (!utf8 || !GameIsUtf8()) bytes = LocaleToUtf8(GameLocale(), bytes);
  return bytes;
}

int32_t SoundTime(const std::string& name) {
  if (!IsSafeRelativePath(name, 1) || InsideGameFolder(name).empty()) return -1;
  std::string path = ExeFolder + kit::NormaliseSeparators(name);
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".mid") == 0) {
    std::vector<uint8_t> bytes;
    kit::MidiTiming timing;
    if (!kit::ReadWholeFile(path, bytes) || !kit::ReadMidiTiming(bytes.data(), bytes.size(), timing)) {
      return -1;
    }
    return static_cast<int32_t>(timing.LengthMs());
  }
  int handle = kit::LoadMusicFile(path);
  if (handle == -1) return -1;
  int length = kit::GetSoundLength(handle);
  kit::DeleteSound(handle);
  return length;
}

std::string FileExistsText(const std::string& name) {
  std::string path = HasPathEscape(name) ? std::string() : InsideGameFolder(name);
  return !path.empty() && kit::FileExists(path) ? "1" : "0";
}

std::string MapEventGraphicText(int32_t eventId) {
  int32_t number = -1;
  std::string name;
  std::vector<std::string> subGraphics;
  if (!TheInterpreterWorld().MapEventGraphic(eventId, number, name, subGraphics)) return kNotFound;
  if (number >= 0) return "<TILE>" + std::to_string(number + 32);
  for (const std::string& sub : subGraphics) name += "\n" + sub;
  return name;
}

}  // namespace

void ApplyTextEntryFont() { SetEntryFont(); }

// One string operation as its steps share it: the decoded command, the destination's text d,
// the source's text s and the result r that is expanded onto d.
struct EventInterpreter::StringOperationState {
  uint32_t flags = 0;
  int source = kLiteral;
  int operation = kAssign;
  bool variant = false;
  bool hasMode = false;
  int32_t mode = 0;
  int32_t destination = 0;
  int32_t operand = 0;
  // Where operations that cut the source write back its rest, and whether they do.
  int32_t writeBack = 0;
  bool writesBack = false;
  std::string d, s, r;
};

std::string EventInterpreter::ExpandStringOperationText(const std::string& text) {
  return TheInterpreterWorld().ExpandTextCodes(text, EventId, CommonEventId, MapId, false);
}

bool EventInterpreter::CmdStringOperation() {
  StringOperationState op;
  op.flags = static_cast<uint32_t>(IntArgument(2));
  op.source = static_cast<int>(op.flags & 0xF);
  op.operation = static_cast<int>((op.flags >> 8) & 0xF);
  op.variant = (op.flags & kVariantBit) != 0;
  op.hasMode = CurrentCommand().IntArgs.size() >= 5;
  op.mode = op.hasMode ? IntArgument(4) : 0;
  op.destination = IntArgument(1);
  if (op.flags & kDestinationIndirectBit) op.destination = ResolveInt(op.destination);
  const int operation = op.operation;
  const bool loadsDestination =
      !op.variant && (operation == kAppend || operation == kWriteFile || operation == kRemoveAll ||
                      operation == kReplaceAll || operation == kPartBefore ||
                      operation == kPartAfter || operation == kAppendToo);
  if (loadsDestination) op.d = ResolveString(op.destination);
  op.operand = IntArgument(3);
  op.writeBack = op.operand;

  if (const std::optional<bool> ended = ReadStringSource(op)) return *ended;
  op.writesBack = op.source == kOperand || op.source == kIndirectOperand;
  if (!ApplyStringOperation(op)) return true;
  op.d += ExpandStringOperationText(op.r);
  AssignText(op.destination, op.d);
  return true;
}

std::optional<bool> EventInterpreter::ReadStringSource(StringOperationState& op) {
  switch (op.source) {
    case kLiteral: op.s = ExpandStringOperationText(StringArgument(0)); break;
    case kOperand: op.s = ResolveString(op.operand); break;
    case kIndirectOperand:
      if (IsIntVariable(op.operand)) {
        int32_t held = ResolveInt(op.operand);
        op.s = ResolveString(held);
        if (op.operation == kCutFirstLine || ResolveString(held) != kErrorText) op.writeBack = held;
      } else {
        op.s = ResolveString(op.operand);
      }
      break;
    case kKeyboard: return OpenStringEntry(op);
    default: break;
  }
  return std::nullopt;
}

std::optional<bool> EventInterpreter::OpenStringEntry(StringOperationState& op) {
  if (TextEntryActive) return false;
  TextEntryActive = 1;
  TheSystemState.TextEntryState = 1;
  SetEntryFont();
  int64_t length = ResolveInt(op.operand);
  if (!(GameDataVersion() >= kByteLengthVersion && GameIsUtf8())) length = length * 3 / 2;
  length = std::clamp<int64_t>(length, kShortestEntry, kLongestEntry);
  // A number destination's text is its decimal value, read only where the reading itself
  // changes nothing (a number that cannot be read counts as 0).
  const bool numberDestination = IsIntVariable(op.destination);
  std::string held;
  if (numberDestination) {
    held = ReadsWithoutEffect(op.destination) ? std::to_string(ResolveInt(op.destination)) : "0";
  }
  std::string initial;
  if (op.flags & kStartWithDestinationBit) {
    initial = numberDestination ? held : RestoreBackslashes(ResolveString(op.destination));
  }
  // The entry is ended into its variable when its interpreter goes, but not at the process's exit.
  WatchForProcessExit();
  int32_t handle = TheInterpreterWorld().CreateTextEntry(
      static_cast<int32_t>(length), (op.flags & kCancelAllowedBit) != 0, initial);
  TextInputTarget = op.destination;
  // A cancel hands back D; a number destination keeps the value it held.
  TextInputText = numberDestination ? held : op.d;
  TextInputKeepOnEscape = (op.flags & kCancelAllowedBit) ? 0 : 1;
  TextInputHandle = handle;
  if (handle == 0) {
    // No entry could be opened: it ends at once as cancelled, keeping the destination.
    TextEntryActive = 0;
    TheSystemState.TextEntryState = -1;
    return true;
  }
  op.d.clear();
  return std::nullopt;
}

bool EventInterpreter::ApplyStringOperation(StringOperationState& op) {
  const std::string& s = op.s;
  std::string& d = op.d;
  std::string& r = op.r;
  if (op.variant && op.operation == kAssign) {
    r = StripEscapeCodes(s);
    return true;
  }
  if (op.variant && op.operation == kAppend) {
    CutLastCharacter(op);
    return true;
  }
  switch (op.operation) {
    case kAppend: case kAppendToo: r = s; break;
    case kFirstLine: case kCutFirstLine: TakeFirstLine(op); break;
    case kCutFirstCharacter: CutFirstCharacter(op); break;
    case kQuery:
      return RunStringQuery(EscapesToText(s), op.hasMode, op.mode, r);
    case kWriteFile:
      // The destination keeps its text whether the file was written or not.
      WriteTextFileOperation(s, d, op.hasMode && op.mode == kModeBom);
      return false;
    case kListFolder:
      return ListFolderOperation(s, r);
    case kRemoveAll: case kReplaceAll: {
      std::string replacement =
          op.operation == kReplaceAll ? ExpandStringOperationText(StringArgument(1)) : "";
      std::string result;
      int from = 0;
      for (int found; !s.empty() && (found = FindSkippingEscapes(d, s, from)) >= 0;) {
        result += d.substr(from, found - from) + replacement;
        from = found + static_cast<int>(s.size());
      }
      d = result + d.substr(static_cast<std::size_t>(from));
      break;
    }
    case kPartBefore: case kPartAfter: {
      std::string pattern = WithoutCarriageReturns(s);
      std::size_t found = d.find(pattern);
      if (found == std::string::npos) {
        d = kNotFound;
      } else {
        d = op.operation == kPartBefore ? d.substr(0, found) : d.substr(found + pattern.size());
      }
      break;
    }
    case kBase64: {
      std::string path = ReadablePath(FileNameOfText(s));
      if (path.empty()) return false;
      std::vector<uint8_t> bytes;
      r = kit::ReadWholeFile(path, bytes) ? EncodeBase64(bytes.data(), bytes.size()) : kNoFile;
      break;
    }
    default: r = s; break;  // assignment, and 12 and 13 as assignment
  }
  return true;
}

void EventInterpreter::CutLastCharacter(StringOperationState& op) {
  const std::string& s = op.s;
  std::size_t last = 0;
  for (std::size_t i = 0; i < s.size();) {
    last = i;
    int length = CharacterLength(s, i);
    i += length > 0 ? static_cast<std::size_t>(length) : 1;
  }
  op.r = s.substr(last);
  if (op.writesBack) AssignString(op.writeBack, s.substr(0, last));
}

void EventInterpreter::TakeFirstLine(StringOperationState& op) {
  std::string text = WithoutCarriageReturns(op.s);
  std::size_t feed = text.find('\n');
  op.r = text.substr(0, feed);
  if (op.operation == kCutFirstLine && op.writesBack) {
    AssignString(op.writeBack, feed == std::string::npos ? std::string() : text.substr(feed + 1));
  }
}

void EventInterpreter::CutFirstCharacter(StringOperationState& op) {
  const std::string& s = op.s;
  if (s.empty()) {
    if (op.writesBack) AssignString(op.writeBack, s);
    return;
  }
  int length = CharacterLength(s, 0);
  if (length < 0) {
    ReportEventError(Text("【文字列操作】処理に失敗しました。ファイル読み込み時の文字コードが違う可能性があります(内部処理はUTF-8)"),
                     s, CurrentPositionText());
    length = 1;
  }
  std::size_t cut = std::min(static_cast<std::size_t>(length), s.size());
  op.r = s.substr(0, cut);
  if (op.writesBack) AssignString(op.writeBack, s.substr(cut));
}

bool EventInterpreter::RunStringQuery(const std::string& s, bool hasMode, int32_t mode,
                                      std::string& r) {
  InterpreterWorld& world = TheInterpreterWorld();
  struct Keyword {
    std::string_view text;
    int id;
  };
  static constexpr Keyword kKeywords[] = {
      {"<<GET_SOUNDTIME>>", 0},           {"<<GET_FILE_EXIST>>", 1},
      {"<<GET_MAPEVENT_ID_FROM_NAME>>", 2}, {"<<GET_MAPEVENT_NAME_FROM_ID>>", 3},
      {"<<GET_COMMONEVENT_ID_FROM_NAME>>", 4}, {"<<GET_FILENAME_FROM_PICTURE>>", 5},
      {"<<GET_TILE_FILENAME>>", 6},       {"<<GET_MAPEV_FILENAME>>", 7},
      {"<<GET_STRING_WIDTH_COUNT>>", 8},
  };
  for (const Keyword& keyword : kKeywords) {
    if (!StartsWith(s, keyword.text)) continue;
    std::string a = s.substr(keyword.text.size());
    switch (keyword.id) {
      case 0: r = std::to_string(SoundTime(FileNameOfText(a))); break;
      case 1: r = FileExistsText(FileNameOfText(a)); break;
      case 2: {
        // Of several events with the name, the last in map order, as the map's name index has it.
        r = "-1";
        for (int index = 0; index < world.MapEventCount(); ++index) {
          if (world.MapEventName(index) == a) r = std::to_string(world.MapEventId(index));
        }
        break;
      }
      case 3: {
        r = kNotFound;
        int32_t id = TextToInt(a);
        for (int index = 0; index < world.MapEventCount(); ++index) {
          if (world.MapEventId(index) == id) r = world.MapEventName(index);
        }
        break;
      }
      case 4: {
        auto found = CommonEventIndexByName.find(a);
        r = found == CommonEventIndexByName.end() ? "-1" : std::to_string(found->second);
        break;
      }
      case 5: case 6: {
        std::string name;
        int32_t number = ResolveInt(TextToInt(a));
        bool found = keyword.id == 5 ? world.PictureFileName(number, name)
                                     : world.TilesetChipFileName(number, name);
        r = found ? name : kNotFound;
        break;
      }
      case 7: r = MapEventGraphicText(ResolveInt(TextToInt(a))); break;
      default: {
        std::string written = a;
        std::replace(written.begin(), written.end(), '\\', 'X');
        std::string plain = StripEscapeCodes(
            world.ExpandTextCodes(written, EventId, CommonEventId, MapId, false));
        plain = ReplaceAll(ReplaceAll(plain, "\r\n", ""), "\n", "");
        r = std::to_string(CountStringWidth(plain));
        break;
      }
    }
    return true;
  }
  // Any other text names a text file to read.
  std::string path = ReadablePath(FileNameOfText(s));
  if (path.empty()) return false;
  std::vector<uint8_t> bytes;
  if (!kit::ReadWholeFile(path, bytes)) {
    r = kNoFile;
    return true;
  }
  r = DecodeTextFile(std::string(bytes.begin(), bytes.end()), hasMode, mode);
  return true;
}

bool EventInterpreter::WriteTextFileOperation(const std::string& s, const std::string& content,
                                              bool bom) {
  if (s.empty()) {
    if (TestPlayFlag) {
      ReportEventError(Text("[文字列操作] テスト専用エラー:書き込み先が空欄です。ファイル出力しませんでした。"),
                       "", CurrentPositionText());
    }
    return false;
  }
  if (HasPathEscape(s)) {
    ReportOutsideAccess(true);
    return false;
  }
  std::string name = FileNameOfText(s);
  std::string path = InsideGameFolder(name);
  if (path.empty()) {
    ReportEventError(Text("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                     name, CurrentPositionText());
    return false;
  }
  // The refusal comes before any folder is made, so a refused write leaves nothing behind.
  std::string upper = Upper(name);
  if ((upper.find("BASICDATA\\") != std::string::npos ||
       upper.find("BASICDATA/") != std::string::npos) &&
      (upper.find(".DAT") != std::string::npos || upper.find(".PROJECT") != std::string::npos)) {
    ReportEventError(Text("【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。"),
                     name, CurrentPositionText());
    return false;
  }
  std::string folder = path.substr(0, path.find_last_of('/') + 1);
  for (std::size_t slash = folder.find('/', ExeFolder.size()); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    kit::os::CreateFolder(folder.substr(0, slash));
  }

  std::string text = EscapesToText(content);
  if (!GameIsUtf8()) text = Utf8ToLocale(GameLocale(), text);
  if (bom && !StartsWith(text, kBom)) text = kBom + text;
  // Written as a text-mode file is: every line feed becomes CR LF.
  text = ReplaceAll(text, "\n", "\r\n");
  const bool written = TheInterpreterWorld().ChangeGameFile(
      path, [&] { return kit::os::WriteFileAtomically(path, text.data(), text.size()); });
  if (!written) {
    ReportEventError(Text("【テキスト出力】 ファイルを出力できませんでした。"),
                     Text("フォルダが存在しないか、アクセス制限されている可能性があります"),
                     CurrentPositionText());
    return false;
  }
  return true;
}

bool EventInterpreter::ListFolderOperation(const std::string& s, std::string& r) {
  std::string name = FileNameOfText(s);
  std::string path = name.empty() ? ExeFolder : InsideGameFolder(name);
  if (path.empty()) {
    if (TestPlayFlag) {
      ReportEventError(Text("[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。"),
                       name, CurrentPositionText());
    }
    return false;
  }
  if (!name.empty() && !kit::os::PathExists(path)) {
    ReportEventError(Text("【文字列操作】指定されたフォルダが存在しません。"), name,
                     CurrentPositionText());
    return false;
  }
  if (!kit::os::IsFolder(path)) {
    r = kErrorText;
    return true;
  }
  std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
  std::vector<kit::os::FoundFile> found = kit::os::FindFiles(prefix + "*");
  r.clear();
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (i > 0) r += "\n";
    r += found[i].name;
  }
  return true;
}

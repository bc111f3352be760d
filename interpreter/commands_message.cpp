// The message, choice and debug-text commands. The handlers only prepare texts, register the
// waiting interpreter in the engine state and set the requests the windows act on; the windows
// never hear from an interpreter directly.
#include <algorithm>
#include <cctype>
#include <climits>
#include <string>
#include <string_view>

#include "base/load_buffer.h"
#include "base/text_conversions.h"
#include "base/utilities.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/interpreter_world.h"
#include "interpreter/window_owners.h"
#include "platform/os.h"
#include "state/engine_state.h"
#include "state/game_settings.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"

namespace {

const char* Text(std::string_view key) { return GetLocalizedText(key); }

constexpr int32_t kChoicesCode = command_code::kShowChoices;
constexpr std::string_view kMessageBoxPrefix = "MessageBox:";
constexpr std::string_view kPictureWatchPrefix = "PictureWatch:";
constexpr std::string_view kValueWatchPrefix = "ValWatch:";
constexpr std::string_view kWatchOn = "ON=";
constexpr std::string_view kWatchOff = "OFF=";

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The leading decimal number of a text (an optional sign, then digits); 0 without one. Numbers
// beyond the int range stop at its ends.
int32_t LeadingNumber(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), static_cast<int64_t>(INT_MAX) + 1);
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// The rest of a watch text without its "ON=" or "OFF=", and whether the watch is switched on
// (a text with neither switches it off).
bool TakeWatchSwitch(std::string& rest) {
  if (StartsWith(rest, kWatchOn)) {
    rest.erase(0, kWatchOn.size());
    return true;
  }
  if (StartsWith(rest, kWatchOff)) rest.erase(0, kWatchOff.size());
  return false;
}

void ShowWatchLine(const std::string& line) {
  if (DebugWindowOpen == 1) AppendDebugWindowLine(line);
  DebugWindowRefresh = 1;
}

void ReplaceLineBreaks(std::string& text) {
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) {
    text.replace(at, 1, "\r\n");
  }
}

}  // namespace

void EventInterpreter::SetMessageText(std::string text) {
  WaitingForWindow = true;
  SetMessageOwner(TheEngineState, 1, this);
  TheEngineState.MessageText = std::move(text);
}

bool EventInterpreter::CmdMessage() {
  EngineState& engine = TheEngineState;
  if (!engine.MessageText.empty() || !engine.ChoiceText.empty()) return false;
  const SystemState& system = TheSystemState;
  std::string expanded = TheInterpreterWorld().ExpandTextCodes(
      StringArgument(0), EventId, CommonEventId, MapId, false, true, system.MessagePrefix,
      system.MessageSuffix, true);
  SetMessageText(expanded.empty() ? std::string(" ") : expanded);
  engine.LastMessageText = expanded;
  if (MainTextToClipboardSetting >= 1 && ClipboardUseSetting >= 1) {
    SetClipboardText(StripEscapeCodes(expanded));
  }
  engine.MessageCloseRequested = 0;

  // A choice right after the message opens with it, in the same frame.
  const std::vector<EventCommand>* list = CommandList();
  const std::size_t next = static_cast<std::size_t>(Line) + 1;
  if (list && Line >= 0 && next < list->size() && (*list)[next].Code() == kChoicesCode) {
    Line = static_cast<int32_t>(next);
    engine.ChoiceFollowsMessage = 1;
    engine.ChoiceAfterMessageClosed = 0;
    const EventCommand choices = (*list)[next];
    if (!OpenChoices(choices)) engine.ChoiceFollowsMessage = 0;
  }
  return true;
}

bool EventInterpreter::CmdChoices() {
  EngineState& engine = TheEngineState;
  if (!engine.MessageText.empty() || !engine.ChoiceText.empty()) return false;
  engine.ChoiceCloseRequested = 1;
  engine.ChoiceFollowsMessage = 0;
  engine.ChoiceAfterMessageClosed = 0;
  const EventCommand choices = CurrentCommand();
  OpenChoices(choices);
  return true;
}

bool EventInterpreter::CmdCloseChoices() {
  TheEngineState.ChoiceCloseRequested = 1;
  return true;
}

bool EventInterpreter::CmdCloseMessage() {
  TheEngineState.MessageCloseRequested = 1;
  return true;
}

bool EventInterpreter::CmdDebugText() {
  InterpreterWorld& world = TheInterpreterWorld();
  const std::string& text = StringArgument(0);
  auto expand = [&](const std::string& source) {
    return world.ExpandTextCodes(source, EventId, CommonEventId, MapId, false);
  };

  if (StartsWith(text, kMessageBoxPrefix)) {
    // The box holds the whole game until it is closed; the text then also goes to the debug
    // window below, its prefix included.
    kit::os::MessageBox(expand(text.substr(kMessageBoxPrefix.size())), "Message", kit::os::kBoxOk);
  } else if (StartsWith(text, kPictureWatchPrefix)) {
    std::string rest = text.substr(kPictureWatchPrefix.size());
    bool on = TakeWatchSwitch(rest);
    int32_t number = LeadingNumber(expand(rest));
    if (on) {
      PictureWatchSet.insert(number);
    } else {
      PictureWatchSet.erase(number);
    }
    ShowWatchLine(FormatText(on ? Text("# 開始 ﾋﾟｸﾁｬ番号監視 %d") : Text("# 終了 ﾋﾟｸﾁｬ番号監視 %d"),
                             number));
    return true;
  } else if (StartsWith(text, kValueWatchPrefix)) {
    std::string rest = text.substr(kValueWatchPrefix.size());
    bool on = TakeWatchSwitch(rest);
    int32_t number = LeadingNumber(expand(rest));
    // The variable a write through this interpreter would reach.
    if (number >= 1600000 && number <= 1699999) {
      number = 15000000 + CommonEventId * 100 + number % 100;
    } else if (number >= 1100000 && number <= 1199999) {
      if (EventId == -1) {
        ReportEventError(
            FormatText(Text("マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"),
                       number),
            CurrentPositionText());
        return true;
      }
      number = 1000000 + EventId * 10 + number % 10;
    } else if (number >= 9190000 && number <= 9199999) {
      number = 9100000 + EventId * 10 + number % 10;
    }
    if (on) {
      ValWatchSet.insert(number);
    } else {
      ValWatchSet.erase(number);
    }
    ShowWatchLine(FormatText(on ? Text("# 開始 変数監視=> %d") : Text("# 停止 変数監視=> %d"), number));
    return true;
  }

  if (DebugWindowOpen != 1) return true;
  std::string shown = expand(text);
  ReplaceLineBreaks(shown);
  DebugWindowText += Utf8ToLocale(LocaleNameForIndex(CharacterSetIndex), StripEscapeCodes(shown));
  AppendDebugWindowLine(DebugLocationSuffix());
  return true;
}

bool EventInterpreter::CmdClearDebugText() {
  if (DebugWindowOpen == 1) {
    DebugWindowText.clear();
    DebugWindowRefresh = 1;
  }
  return true;
}

// Commands that reach other command lists: calls of common events (by number, by name, from
// ".common" files) and of map-event pages, reservations, and the jump to a label, the one jump
// of the event language, which repairs the loop stacks on its way.
#include <algorithm>
#include <string_view>
#include <type_traits>

#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/common_event.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/event_optimizer.h"
#include "interpreter/interpreter_world.h"
#include "interpreter/variable_store.h"
#include "state/engine_state.h"
#include "state/interpreter_globals.h"

using namespace variable_number;

// A running command stays valid while a ".common" file grows the table: records move, but
// their command lists keep their storage.
static_assert(std::is_nothrow_move_constructible_v<CommonEvent>);

namespace {

const char* Text(std::string_view key) { return GetLocalizedText(key); }

// Common-event operands: below the first a map-event ID; then absolute numbers; from the
// relative base on, relative to the calling common event (the relative origin is the caller).
constexpr int32_t kCommonEventOperandFirst = 500000;
constexpr int32_t kRelativeOperandFirst = 600000;
constexpr int32_t kRelativeOrigin = 600100;
// Callers deeper than this cannot call.
constexpr int32_t kMaxCallDepth = 500;
// The operand that names the running map event in the map-event form of the call.
constexpr int32_t kThisEventOperand = -1;

// Argument 2 of the calls.
constexpr int32_t kNumberArgumentMask = 0xF;
constexpr int kStringArgumentShift = 4;
constexpr int32_t kExpandNameBit = 0x100;
constexpr int kLiteralStringShift = 12;
constexpr int32_t kReturnValueBit = 0x1000000;
// First argument index of the call's operands.
constexpr int kFirstOperand = 3;

constexpr int32_t kNoReturnSlot = -1;
constexpr int32_t kCommonFileCountFailed = -1;

// The loop marks of the label scan: a plain loop's entry ends in 1, a counted loop's in 0.
constexpr int32_t kPlainLoopMark = 1;
constexpr int32_t kCountedLoopMark = 0;

int32_t CommonSelfNumber(int32_t index, int32_t slot) {
  return kCommonSelfFirst + index * kCommonSelfSlotCount + slot;
}

bool IsLoopEnd(int32_t code) {
  return code == command_code::kBlockEnd || code == command_code::kPreparedLoopEnd ||
         code == command_code::kPreparedCountedLoopEnd;
}

// The loop-stack entry a loop start opens, or -1 when the command starts no loop.
int32_t LoopEntry(const EventCommand& command) {
  int32_t code = command.Code();
  if (code == command_code::kLoopStart) return command.Indent * 10 + kPlainLoopMark;
  if (code == command_code::kLoopCount || code == command_code::kPreparedZeroLoopCount) {
    return command.Indent * 10 + kCountedLoopMark;
  }
  return -1;
}

}  // namespace

bool FindLabelJump(const std::vector<EventCommand>& list, int32_t jumpLine, const std::string& name,
                   const std::function<std::string(const std::string&)>& labelText,
                   LabelJump& jump) {
  // The end mark is no command of the script.
  int32_t end = static_cast<int32_t>(list.size()) - 1;
  if (jumpLine < 0 || jumpLine >= end) return false;
  auto isLabel = [&](const EventCommand& command) {
    return command.Code() == command_code::kLabel && !command.StringArgs.empty() &&
           labelText(command.StringArgs[0]) == name;
  };
  std::vector<int32_t> open;
  std::vector<int32_t> operations;
  int32_t target = -1;
  for (int32_t line = 0; line < jumpLine; ++line) {
    const EventCommand& command = list[line];
    int32_t entry = LoopEntry(command);
    if (target < 0 && isLabel(command)) {
      target = line;
    } else if (entry >= 0) {
      if (target >= 0) operations.insert(operations.begin(), kLeaveLoop);
      open.push_back(entry);
    } else if (IsLoopEnd(command.Code()) && !open.empty()) {
      if (target >= 0) operations.insert(operations.begin(), open.back());
      open.pop_back();
    }
  }
  if (target < 0) {
    for (int32_t line = jumpLine + 1; line < end; ++line) {
      const EventCommand& command = list[line];
      int32_t entry = LoopEntry(command);
      if (isLabel(command)) {
        target = line;
        break;
      }
      if (entry >= 0) {
        operations.push_back(entry);
        open.push_back(entry);
      } else if (IsLoopEnd(command.Code())) {
        operations.push_back(kLeaveLoop);
        if (!open.empty()) open.pop_back();
      }
    }
  }
  if (target < 0) return false;
  jump.Line = target;
  jump.Operations = std::move(operations);
  return true;
}

// The common-event index of a 210 or 211 operand of 500,000 or more.
static int32_t CommonEventIndexOfOperand(int32_t operand, int32_t callerCommonEventId) {
  if (operand < kRelativeOperandFirst) return operand - kCommonEventOperandFirst;
  int64_t index = static_cast<int64_t>(callerCommonEventId) + operand - kRelativeOrigin;
  int64_t last = std::max<int64_t>(CommonEvents.Count() - 1, 0);
  return static_cast<int32_t>(std::clamp<int64_t>(index, 0, last));
}

void EventInterpreter::PassCallArguments(int32_t index, int32_t flags) {
  int32_t numberCount = flags & kNumberArgumentMask;
  int32_t stringCount = (flags >> kStringArgumentShift) & 0xF;
  for (int32_t i = 0; i < numberCount; ++i) {
    TheVariableStore.SetInt(CommonSelfNumber(index, i), ResolveInt(IntArgument(kFirstOperand + i)));
  }
  InterpreterWorld& world = TheInterpreterWorld();
  for (int32_t j = 0; j < stringCount; ++j) {
    std::string text;
    if (flags & (1 << (kLiteralStringShift + j))) {
      text = world.ExpandTextCodes(StringArgument(j + 1), EventId, CommonEventId, MapId, false);
    } else {
      text = ResolveString(IntArgument(kFirstOperand + numberCount + j));
    }
    TheVariableStore.SetString(CommonSelfNumber(index, kCommonSelfStringFirst + j), text);
  }
}

void EventInterpreter::StartCalledCommonEvent(int32_t index, int32_t flags) {
  PassCallArguments(index, flags);
  // The child is appended to a list whose elements never move; the caller stays where it is.
  EventInterpreter* child = StartChildCommonEvent(index);
  if (!child) return;
  ReturnTarget = 0;
  ReturnSource = 0;
  int32_t slot = CommonEvents[static_cast<std::size_t>(index)].ReturnSlot;
  if (!(flags & kReturnValueBit) || slot == kNoReturnSlot) return;
  int32_t numberCount = flags & kNumberArgumentMask;
  int32_t stringCount = (flags >> kStringArgumentShift) & 0xF;
  int32_t target = IntArgument(kFirstOperand + numberCount + stringCount);
  if (target >= kThisEventSelfFirst && target <= kThisEventSelfLast) {
    if (EventId == -1) {
      ReportEventError(
          FormatText(Text("マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"),
                     target),
          CurrentPositionText());
      return;
    }
    target = static_cast<int32_t>(static_cast<uint32_t>(kMapSelfFirst) +
                                  static_cast<uint32_t>(EventId) * 10u +
                                  static_cast<uint32_t>(target % 10));
  } else if (target >= kThisCommonSelfFirst && target <= kThisCommonSelfLast) {
    target = static_cast<int32_t>(static_cast<uint32_t>(kCommonSelfFirst) +
                                  static_cast<uint32_t>(CommonEventId) * 100u +
                                  static_cast<uint32_t>(target % 100));
  } else if (target >= kThisEventPropertyFirst && target <= kThisEventPropertyLast) {
    target = static_cast<int32_t>(static_cast<uint32_t>(kEventPropertyFirst) +
                                  static_cast<uint32_t>(EventId) * 10u +
                                  static_cast<uint32_t>(target % 10));
  }
  ReturnSource = CommonSelfNumber(index, slot);
  ReturnTarget = target;
}

bool EventInterpreter::CmdCallCommonEvent() {
  InterpreterWorld& world = TheInterpreterWorld();
  int32_t operand = ResolveInt(IntArgument(1));
  if (operand < kCommonEventOperandFirst) {
    int32_t eventId = operand == kThisEventOperand ? EventId : operand;
    int index = world.FindMapEventIndex(eventId);
    int32_t page = ResolveInt(IntArgument(2));
    if (index < 0 || world.MapEventPageCount(index) <= page) {
      if (TestPlayFlag) {
        ReportEventError(Text("【テストプレイ専用エラー】"),
                         FormatText(Text("存在しないマップEv%d,ページ%dを呼び出そうとしました"),
                                    operand, page + 1),
                         "");
      }
      return true;
    }
    // A page may call itself, or a common event that calls it back: the same depth limit as for
    // common events keeps that from running out of stack.
    if (CallDepth > kMaxCallDepth) {
      ReportEventError(
          Text("【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"),
          CurrentPositionText());
      return true;
    }
    const std::vector<EventCommand>* list =
        page < 0 ? world.MapEventCommands(index) : world.MapEventPageCommands(index, page);
    EventInterpreter& child = Children.emplace_back();
    if (list && !list->empty()) {
      child.OwnCommands = *list;
    } else {
      child.OwnCommands.assign(1, EventCommand());
      child.OwnCommands[0].IntArgs[0] = kCommandListEndCode;
    }
    child.StartCommands(child.OwnCommands, eventId, -1);
    child.CallDepth = CallDepth + 1;
    child.Parent = Handle();
    child.IsParallel = IsParallel;
    return true;
  }
  int32_t index = CommonEventIndexOfOperand(operand, CommonEventId);
  if (index < 0 || index >= CommonEvents.Count()) {
    if (TestPlayFlag) {
      ReportEventError(Text("【テストプレイ専用エラー】"),
                       FormatText(Text("存在しないコモンEv%dを呼び出そうとしました"),
                                  operand % kCommonEventOperandFirst),
                       "");
    }
    return true;
  }
  if (CallDepth > kMaxCallDepth) {
    ReportEventError(
        Text("【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"),
        FormatText(Text("コモンイベント %d [%s]"), index,
                   CommonEvents[static_cast<std::size_t>(index)].Name.c_str()),
        CurrentPositionText());
    return true;
  }
  StartCalledCommonEvent(index, IntArgument(2));
  return true;
}

bool EventInterpreter::CmdCallCommonEventByName() {
  InterpreterWorld& world = TheInterpreterWorld();
  int32_t flags = IntArgument(2);
  std::string name = StringArgument(0);
  if (flags & kExpandNameBit) {
    name = world.ExpandTextCodes(name, EventId, CommonEventId, world.CurrentMapId(), true);
  }
  int32_t index = -1;
  if (name.find(".common") != std::string::npos) {
    if (!IsMain) {
      ReportEventError(Text("【エラー】並列イベント中では.commonファイルの読み込みはできません。"),
                       CurrentPositionText());
      return true;
    }
    if (TestPlayFlag) {
      ReportEventError(
          Text("【テストプレイ専用メッセージ】.commonファイル読み込み機能は2.00でサポート対象外になりました。"),
          Text("正常動作は保証できませんのでご了承ください"), CurrentPositionText());
    }
    auto cached = CommonFileIndexByName.find(name);
    if (cached != CommonFileIndexByName.end()) {
      index = cached->second;
    } else {
      // The slots the file held in this play, or in the play a load brought back, while its
      // records as the file holds them now fit there.
      int32_t first = 0;
      // The path check and the archive-aware file layer are LoadCommonFile's.
      int32_t read = LoadCommonFile(
          name,
          [&name](int32_t count) { return TheVariableStore.CommonFileFirstSlot(name, count); },
          first);
      if (read == kCommonFileCountFailed) return true;
      TheVariableStore.GrowCommonSelfVariables();
      TheVariableStore.TakeCommonFileSlots(name, first, read);
      CommonFileIndexByName[name] = first;
      for (int32_t i = first; i < first + read && i < CommonEvents.Count(); ++i) {
        // An unnamed record is called by no name, as in the table's own file.
        const std::string& recordName = CommonEvents[static_cast<std::size_t>(i)].Name;
        if (!recordName.empty()) CommonEventIndexByName[recordName] = i;
      }
      index = first;
    }
    // Lists are named by index, so the caller's list needs no new pointing; the new common
    // events and every cell the table's growth may have moved are prepared again.
    TheVariableStore.EventOptimizer();
  } else {
    auto found = CommonEventIndexByName.find(name);
    if (found == CommonEventIndexByName.end()) return true;
    index = found->second;
  }
  if (CallDepth > kMaxCallDepth) {
    ReportEventError(Text("コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。"),
                     CurrentPositionText());
    return true;
  }
  if (index < 0 || index >= CommonEvents.Count()) return true;
  StartCalledCommonEvent(index, flags);
  return true;
}

bool EventInterpreter::CmdReserveEvent() {
  int32_t operand = ResolveInt(IntArgument(1));
  if (operand >= kCommonEventOperandFirst) {
    // Not compared with the table here: the pick drops a reservation beyond it.
    TheEngineState.ReservedCommonEvent = CommonEventIndexOfOperand(operand, CommonEventId);
    return true;
  }
  InterpreterWorld& world = TheInterpreterWorld();
  int index = world.FindMapEventIndex(operand);
  if (index >= 0 && world.MapEventPageCount(index) > ResolveInt(IntArgument(2))) {
    world.RequestMapEventStart(index);
  }
  return true;
}

void EventInterpreter::ApplyLoopOperation(int32_t indent, int32_t count) {
  if (indent == kLeaveLoop) {
    if (!LoopIndents.empty()) LoopIndents.pop_back();
    if (!LoopCounts.empty()) LoopCounts.pop_back();
    return;
  }
  LoopIndents.push_back(indent);
  LoopCounts.push_back(count);
}

bool EventInterpreter::CmdJumpToLabel() {
  const EventCommand& command = CurrentCommand();
  const std::vector<int32_t>& data = command.JumpData;
  if (IsPrepared(command) && data.size() >= 3 && data[0] == 1) {
    int32_t count = data[2];
    if (count >= 0 && data.size() >= 3 + 2 * static_cast<std::size_t>(count)) {
      for (int32_t k = 0; k < count; ++k) ApplyLoopOperation(data[3 + 2 * k], data[4 + 2 * k]);
      Line = data[1];
      return true;
    }
  }
  const std::vector<EventCommand>* list = CommandList();
  if (!list) return true;
  InterpreterWorld& world = TheInterpreterWorld();
  auto expand = [&](const std::string& text) {
    return world.ExpandTextCodes(text, EventId, CommonEventId, MapId, false);
  };
  LabelJump jump;
  if (!FindLabelJump(*list, Line, expand(StringArgument(0)), expand, jump)) return true;
  for (int32_t entry : jump.Operations) {
    if (entry == kLeaveLoop) {
      ApplyLoopOperation(kLeaveLoop, 0);
    } else {
      ApplyLoopOperation(entry / 10, entry % 10 == kPlainLoopMark ? kEndlessLoopCount : 0);
    }
  }
  Line = jump.Line;
  return true;
}

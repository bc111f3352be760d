#include "interpreter/event_interpreter.h"

#include <string_view>
#include <utility>

#include "base/error_report.h"
#include "base/load_buffer.h"
#include "base/text_conversions.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/common_event.h"
#include "data/map_data.h"
#include "interpreter/engine_arithmetic.h"
#include "interpreter/interpreter_world.h"
#include "interpreter/variable_store.h"
#include "state/engine_state.h"
#include "state/interpreter_globals.h"
#include "state/interpreter_registry.h"

using namespace variable_number;

int32_t RunningMapEventId = -1;
int32_t RunningCommonEventId = -1;
int32_t RunningLine = 0;

namespace {

const char* Text(std::string_view key) { return GetLocalizedText(key); }

// The text read from a place that does not exist.
constexpr const char* kErrorText = "<<ERROR>>";

const EventCommand& EmptyCommand() {
  static const EventCommand command;
  return command;
}

const std::string& EmptyText() {
  static const std::string text;
  return text;
}

// this-event and this-common-event numbers; the products wrap as on the original machine.
int32_t ThisEventNumber(int32_t base, int32_t eventId, int32_t number) {
  return static_cast<int32_t>(static_cast<uint32_t>(base) + static_cast<uint32_t>(eventId) * 10u +
                              static_cast<uint32_t>(number % 10));
}

// The text of a place, read for an interpreter on map mapId. A function of its own that returns
// one text: beside ResolveString's other answer ("<<ERROR>>") the text read would be moved out
// of a local copy at every read instead of built where the caller takes it.
std::string StringAt(int32_t number, int32_t mapId) {
  TheVariableStore.PendingMapId = mapId;
  std::string text = TheVariableStore.GetString(number);
  // A string read does not consume the map; leaving it set would send the next direct read of
  // a map self variable (a page condition, say) to this interpreter's map.
  TheVariableStore.PendingMapId = -1;
  return text;
}

int32_t ThisCommonEventNumber(int32_t commonEventId, int32_t number) {
  return static_cast<int32_t>(static_cast<uint32_t>(kCommonSelfFirst) +
                              static_cast<uint32_t>(commonEventId) * 100u +
                              static_cast<uint32_t>(number % 100));
}

}  // namespace

// ---- identity, copies and moves ----

EventInterpreter::EventInterpreter() : handle_(interpreter_registry::Enter(this)) {}

EventInterpreter::EventInterpreter(const EventInterpreter& other)
    : EventInterpreterFields(other), handle_(interpreter_registry::Enter(this)) {
  TextInputHandle = 0;
  AdoptChildren();
}

EventInterpreter::EventInterpreter(EventInterpreter&& other) noexcept
    : EventInterpreterFields(std::move(other)), handle_(other.handle_) {
  interpreter_registry::Move(handle_, this);
  other.handle_ = interpreter_registry::Enter(&other);
  other.TextInputHandle = 0;
  // The moved children keep naming the handle, which is this interpreter's now.
}

EventInterpreter& EventInterpreter::operator=(const EventInterpreter& other) {
  if (this == &other) return *this;
  EventInterpreterFields copy(other);  // other may live inside this interpreter's children
  AbandonTextEntry();
  EventInterpreterFields::operator=(std::move(copy));
  TextInputHandle = 0;
  currentCommand_ = nullptr;
  dispatchedLine_ = -1;
  AdoptChildren();
  return *this;
}

EventInterpreter& EventInterpreter::operator=(EventInterpreter&& other) noexcept {
  if (this == &other) return *this;
  EventInterpreterFields taken(std::move(other));
  other.TextInputHandle = 0;
  AbandonTextEntry();
  EventInterpreterFields::operator=(std::move(taken));
  currentCommand_ = nullptr;
  dispatchedLine_ = -1;
  AdoptChildren();
  return *this;
}

EventInterpreter::~EventInterpreter() {
  // At the process's exit the variable store and the kit's entries may be gone already.
  if (!ProcessExitBegun()) EndTextEntryOnDestroy();
  interpreter_registry::Leave(handle_);
}

void EventInterpreter::AdoptChildren() {
  for (EventInterpreter& child : Children) child.Parent = handle_;
}

void EventInterpreter::DestroyChildrenDeepestFirst() {
  for (EventInterpreter& child : Children) child.DestroyChildrenDeepestFirst();
  while (!Children.empty()) Children.pop_back();
}

void EventInterpreter::AbandonTextEntry() {
  if (TextInputHandle == 0) return;
  TheInterpreterWorld().DeleteTextEntry(TextInputHandle);
  TextInputHandle = 0;
  TextEntryActive = 0;
}

void EventInterpreter::AbandonTextEntries() {
  for (EventInterpreter& child : Children) child.AbandonTextEntries();
  AbandonTextEntry();
}

// ---- life cycle ----

void EventInterpreter::Begin(bool isMain) {
  if (!ConditionVariableReader) ConnectVariableStore();
  CallDepth = 0;
  AbandonTextEntry();
  TextInputHandle = 0;
  IsMain = isMain;
  if (isMain) {
    QueuedCommonEvents.clear();
    for (int32_t number = 0; number < CommonEvents.Count(); ++number) {
      if (CommonEvents[number].StartKind() == 1) QueuedCommonEvents.push_back(number);
    }
  }
  Reset();
}

void EventInterpreter::Reset() {
  MapId = 0;
  EventId = -1;
  CommonEventId = -1;
  WaitingForWindow = false;
  WaitingForMoves = false;
  WaitingForKey = false;
  WaitFrames = 0;
  Commands = CommandListRef();
  currentCommand_ = nullptr;
  dispatchedLine_ = -1;
  Children.clear();
  for (int slot = 0; slot < kClearedBranchSlots; ++slot) BranchSlots[slot] = 0;
  // Both loop stacks go: they are pushed and popped together, and after a reset no loop is
  // open (keeping the counts would let them grow with every abandoned loop).
  LoopIndents.clear();
  LoopCounts.clear();
  ReturnTarget = 0;
  ReturnSource = 0;
}

void EventInterpreter::StartCommands(const std::vector<EventCommand>& list, int32_t eventId,
                                     int32_t commonEventId) {
  if (&list != &OwnCommands) OwnCommands = list;
  Reset();
  MapId = TheInterpreterWorld().CurrentMapId();
  EventId = eventId;
  CommonEventId = commonEventId;
  Commands = CommandListRef{CommandListRef::kOwn, -1};
  Line = 0;
  for (int slot = 0; slot < kClearedBranchSlots; ++slot) BranchSlots[slot] = 0;
}

void EventInterpreter::StartCommonEventCommands(int32_t number, int32_t eventId) {
  if (number < 0 || number >= CommonEvents.Count()) return;
  Reset();
  MapId = TheInterpreterWorld().CurrentMapId();
  EventId = eventId;
  CommonEventId = number;
  Commands = CommandListRef{CommandListRef::kCommonEvent, number};
  Line = 0;
  for (int slot = 0; slot < kClearedBranchSlots; ++slot) BranchSlots[slot] = 0;
}

EventInterpreter* EventInterpreter::StartChildCommonEvent(int32_t number) {
  if (number < 0 || number >= CommonEvents.Count()) return nullptr;
  EventInterpreter& child = Children.emplace_back();
  child.StartCommonEventCommands(number, EventId);
  child.CallDepth = CallDepth + 1;
  child.IsMain = IsMain;
  child.IsParallel = IsParallel;
  child.Parent = handle_;
  return &child;
}

// ---- the list and its commands ----

const EventCommand& EventInterpreter::DispatchedCommand() const {
  const std::vector<EventCommand>* list = CommandList();
  if (dispatchedLine_ < 0) return CurrentCommand();
  if (!list || static_cast<std::size_t>(dispatchedLine_) >= list->size()) return EmptyCommand();
  return (*list)[static_cast<std::size_t>(dispatchedLine_)];
}

const EventCommand& EventInterpreter::CommandAtLine() const {
  const std::vector<EventCommand>* list = CommandList();
  if (!list || Line < 0 || static_cast<std::size_t>(Line) >= list->size()) return EmptyCommand();
  return (*list)[Line];
}

const std::string& EventInterpreter::StringArgument(int index) const {
  const EventCommand& command = CurrentCommand();
  if (index < 0 || static_cast<std::size_t>(index) >= command.StringArgs.size()) {
    return EmptyText();
  }
  return command.StringArgs[index];
}

// ---- operand access ----

// The this-event numbers of an interpreter with no map event behind it (a common event that no
// map event called, or a move route of the hero or a follower) name a place that does not exist:
// they read 0, or "<<ERROR>>" as a text, and take no write.
int32_t EventInterpreter::ResolveVariable(int32_t number) {
  if (number >= kThisEventSelfFirst && number <= kThisEventSelfLast) {
    if (EventId < 0) return 0;
    number = ThisEventNumber(kMapSelfFirst, EventId, number);
  } else if (number >= kThisCommonSelfFirst && number <= kThisCommonSelfLast) {
    number = ThisCommonEventNumber(CommonEventId, number);
  } else if (number >= kThisEventPropertyFirst && number <= kThisEventPropertyLast) {
    if (EventId < 0) return 0;
    number = ThisEventNumber(kEventPropertyFirst, EventId, number);
  }
  TheVariableStore.PendingMapId = MapId;
  return TheVariableStore.GetInt(number);
}

std::string EventInterpreter::ResolveString(int32_t number) {
  if (number >= kThisCommonSelfFirst && number <= kThisCommonSelfLast) {
    number = ThisCommonEventNumber(CommonEventId, number);
  } else if (number >= kThisEventPropertyFirst && number <= kThisEventPropertyLast) {
    if (EventId < 0) return kErrorText;
    number = ThisEventNumber(kEventPropertyFirst, EventId, number);
  }
  return StringAt(number, MapId);
}

void EventInterpreter::AssignInt(int32_t number, int32_t value) {
  if (number >= kThisEventSelfFirst && number <= kThisEventSelfLast) {
    if (EventId < 0) {
      // A range of such writes reports once: the writes after that are only counted.
      if (ReportIsOnlyCounted()) {
        CountHeldBackReport();
        return;
      }
      ReportEventError(
          FormatText(Text("マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"),
                     number),
          CurrentPositionText());
      return;
    }
    number = ThisEventNumber(kMapSelfFirst, EventId, number);
  } else if (number >= kThisCommonSelfFirst && number <= kThisCommonSelfLast) {
    number = ThisCommonEventNumber(CommonEventId, number);
  } else if (number >= kThisEventPropertyFirst && number <= kThisEventPropertyLast) {
    if (EventId < 0) return;
    number = ThisEventNumber(kEventPropertyFirst, EventId, number);
  }
  if (DebugWindowOpen && !ValWatchSet.empty()) WatchVariable(number, std::to_string(value));
  TheVariableStore.PendingMapId = MapId;
  TheVariableStore.SetInt(number, value);
}

void EventInterpreter::AssignString(int32_t number, const std::string& value) {
  if (number >= kThisCommonSelfFirst && number <= kThisCommonSelfLast) {
    number = ThisCommonEventNumber(CommonEventId, number);
  } else if (number >= kThisEventPropertyFirst && number <= kThisEventPropertyLast) {
    if (EventId < 0) return;
    number = ThisEventNumber(kEventPropertyFirst, EventId, number);
  }
  if (DebugWindowOpen && !ValWatchSet.empty()) WatchVariable(number, value);
  TheVariableStore.PendingMapId = MapId;
  TheVariableStore.SetString(number, value);
}

void EventInterpreter::AssignText(int32_t number, const std::string& text) {
  if (IsIntVariable(number)) {
    AssignInt(number, engine_arithmetic::TextToInt(text));
  } else {
    AssignString(number, text);
  }
}

void EventInterpreter::WatchVariable(int32_t number, const std::string& valueText) const {
  if (ValWatchSet.count(number) == 0) return;
  std::string entry = FormatText(Text("# ValWatch=>  %d = %s"), number, valueText.c_str());
  AppendDebugWindowLine(entry + "\r\n    " + DebugLocationSuffix());
}

std::string DebugLocationSuffix() {
  std::string suffix = " -->[";
  if (RunningMapEventId != -1) suffix += FormatText("MapEv%d/", RunningMapEventId);
  if (RunningCommonEventId != -1) suffix += FormatText(Text("ｺﾓﾝ%d/"), RunningCommonEventId);
  suffix += FormatText(Text("%d行]"), RunningLine);
  return suffix;
}

void AppendDebugWindowLine(const std::string& line) {
  DebugWindowText += Utf8ToLocale(LocaleNameForIndex(CharacterSetIndex), line);
  DebugWindowText += "\r\n";
  DebugWindowRefresh = 1;
}

MoveRoute EventInterpreter::ResolveMoveRoute(const MoveRoute& route) {
  MoveRoute resolved = route;
  int32_t savedEventId = EventId;
  int32_t characterId = EventId;
  if (TheInterpreterWorld().CharacterId(*this, IntArgument(1), characterId)) EventId = characterId;
  for (MoveRouteCommand& command : resolved.Commands) {
    // Argument 0 of these route commands is a variable number the route command uses itself.
    bool keepFirst = command.Code == 28 || command.Code == 55;
    for (std::size_t i = keepFirst ? 1 : 0; i < command.Arguments.size(); ++i) {
      command.Arguments[i] = ResolveInt(command.Arguments[i]);
    }
  }
  EventId = savedEventId;
  return resolved;
}


// ---- position text ----

namespace {

class InterpreterPosition : public EventPositionSource {
 public:
  std::string PositionText() const override { return CurrentPositionText(); }
};

}  // namespace

void InstallInterpreterPosition() {
  static const InterpreterPosition source;
  InstallEventPositionSource(&source);
}

std::string CurrentPositionText() {
  std::string text = Text("処理地点:【");
  const EventInterpreter* running = FindInterpreter(TheEngineState.RunningInterpreter);
  int32_t eventId = running ? running->EventId : RunningMapEventId;
  int32_t commonEventId = running ? running->CommonEventId : RunningCommonEventId;
  int32_t line = running ? running->Line : RunningLine;
  if (eventId != -1) text += FormatText(Text("マップEv %d "), eventId);
  if (commonEventId != -1) text += FormatText(Text("コモンEv %d "), commonEventId);
  text += FormatText(Text("行 %d 】"), line);
  if (running) {
    if (const EventInterpreter* parent = running->ParentInterpreter()) {
      std::string stack = TheInterpreterWorld().FormatEventCallStack(parent, true);
      std::string flat;
      for (std::size_t i = 0; i < stack.size(); ++i) {
        if (stack.compare(i, 2, "\r\n") == 0) {
          ++i;
          continue;
        }
        flat += stack[i];
      }
      text += "       <=[ " + flat + " ]";
    }
  }
  return text;
}

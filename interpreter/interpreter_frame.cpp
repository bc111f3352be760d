// One frame of an interpreter: its children, its text entry, its waits, the main interpreter's
// choice of the next event, and the dispatch of its commands.
#include <string_view>

#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/basic_data.h"
#include "data/common_event.h"
#include "data/database.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/interpreter_world.h"
#include "interpreter/variable_store.h"
#include "interpreter/window_owners.h"
#include "platform/time.h"
#include "state/engine_state.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"

namespace {

const char* Text(std::string_view key) { return GetLocalizedText(key); }

// Game data up to this version ends a text entry at once on Escape.
constexpr int kLastEscapeEndsEntryVersion = 202;
// The runaway report names the frame's duration from this many milliseconds per frame unit on,
// and asks for frames of at most the budget.
constexpr int kSlowFrameMilliseconds = 17;
constexpr int kFrameBudgetMilliseconds = 16;

// Gives 0 when the settings array is too short to hold the version, so such data counts as old and
// UpdateTextEntry ends an entry at once on Escape.
int DataVersion() {
  const auto& settings = TheBasicData.Settings16;
  return settings.size() > BasicData::kSetting16DataVersion
             ? settings[BasicData::kSetting16DataVersion]
             : 0;
}

// The entered text as the engine keeps it: no escape bytes of its own, backslashes as the
// internal literal-backslash escape.
std::string EnteredText(const std::string& typed) {
  std::string text;
  text.reserve(typed.size());
  for (char c : typed) {
    // Byte 1 frames the internal escape, so a typed one is dropped before it can be read as part
    // of an escape. A typed backslash grows to three bytes: a, backslash, b is stored as five
    // bytes.
    if (c == '\x01') continue;
    if (c == '\\') {
      text += "\x01\x02\x01";
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

void EventInterpreter::RecordRunningPosition() const {
  RunningMapEventId = EventId;
  RunningCommonEventId = CommonEventId;
  RunningLine = Line;
}

// Each pass of the loop handles a stop request, then children, text entry and waits, and only then
// commands. The first of these that still holds ends the frame for this interpreter; a wait that
// has just run out lets the same pass go on.
void EventInterpreter::UpdateFrame() {
  if (SaveLoadedFlag) return;
  RecordRunningPosition();
  EngineState& engine = TheEngineState;
  for (;;) {
    // The count lives in the engine state, so passes of parents and children add up to one limit.
    if (++engine.CommandsThisFrame > kRunawayCommandLimit) ReportRunaway();
    if (IsMain && TheSystemState.StopRequest == 1) {
      // The request ends the main interpreter's whole event: the interpreter at the top of the
      // call chain handles it; a called common event stops where it is and lets it.
      if (Parent != 0) return;
      HandleStopRequest();
    }
    if (!Children.empty()) {
      if (RunChildren()) return;
    }
    if (TextInputHandle != 0 && UpdateTextEntry()) return;
    if (WaitGateHolds()) return;
    if (!IsRunning()) {
      if (IsMain && CallDepth == 0) PickNextEvent();
      if (!IsRunning()) return;
    }
    // Recorded a second time because a child may have overwritten the globals, or PickNextEvent
    // may have started another event, since the top of the call.
    RecordRunningPosition();
    TheInterpreterWorld().RequestMapRefresh();
    engine.RunningInterpreter = Handle();
    if (!ExecuteCommands()) return;
    if (engine.EngineMode <= 0) return;
    if (DbAccessErrorFlag >= 1) {
      ReportEventError(
          FormatText(Text("Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました"),
                     EventId, CommonEventId, Line),
          "", "");
      DbAccessErrorFlag = 0;
    }
    if (SaveLoadedFlag) return;
    // Line moves on before the next pass tests the waits, so when a wait ends the command that set
    // it is not run again. The error report above still names the line before this step.
    ++Line;
  }
}

void EventInterpreter::ReportRunaway() {
  EngineState& engine = TheEngineState;
  int64_t elapsed = (kit::GetNowMicroseconds() - engine.FrameStartTimes[0]) / 1000;
  std::string duration;
  // Both limits scale with FrameUnit: at 2, the duration is named from 34 ms on and the advice
  // asks for at most 32 ms.
  if (elapsed >= kSlowFrameMilliseconds * FrameUnit) {
    duration = FormatText(
        Text("1フレームの処理時間が %d msになっています、1フレームの処理はなるべく%dms以下にしてください"),
        static_cast<int>(elapsed), kFrameBudgetMilliseconds * FrameUnit);
  }
  ReportEventError(Text("1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります"),
                   duration, CurrentPositionText());
  WaitFrames = kRunawayWaitFrames;
  // Without the reset the next pass would exceed the limit again and repeat the report.
  engine.CommandsThisFrame = 0;
}

void EventInterpreter::HandleStopRequest() {
  InterpreterWorld& world = TheInterpreterWorld();
  EngineState& engine = TheEngineState;
  // Cleared first, because UpdateFrame's loop goes on after this method and would otherwise handle
  // the same request on its next pass.
  TheSystemState.StopRequest = 0;
  DestroyChildrenDeepestFirst();
  if (TextInputHandle != 0) CancelTextEntry();
  DownloadWait = 0;
  if (WaitingForWindow) {
    world.CloseMessageWindow();
    world.CloseChoiceWindow();
    // The command that opened the window, not the line the frame loop has moved on to.
    int indent = DispatchedCommand().Indent;
    // Only slots below the command's own indent are reset: at indent 2 these are slots 0 and 1.
    // The second bound keeps deep indents inside the array.
    for (int slot = 0; slot < indent && slot < kBranchSlotCount; ++slot) {
      BranchSlots[slot] = kNoPendingBranch;
    }
  }
  if (engine.TransitionHoldsInterpreters()) engine.CancelTransition();
  WaitCharacter = kNoWaitCharacter;
  if (WaitingForMoves) {
    world.ClearMoveRouteWaits();
    WaitingForMoves = false;
  }
  WaitScroll = false;
  WaitingForKey = false;
  WaitFrames = 0;
  EndEvent();
}

// Runs the last child only. True ends the parent's frame; false means the last child has finished
// and been removed, so the parent goes on in the same pass.
bool EventInterpreter::RunChildren() {
  EngineState& engine = TheEngineState;
  Children.back().UpdateFrame();
  if (SaveLoadedFlag || engine.EngineMode <= 0) return true;
  if (!Children.empty() && !Children.back().IsRunning()) {
    if (ReturnTarget != 0) {
      // The last two digits of the source choose the type: a source ending in 07 is copied as a
      // string, one ending in 12 as an integer. A ReturnTarget of 0 means there is nothing to
      // copy.
      int32_t slot = ReturnSource % 100;
      if (slot >= 5 && slot <= 9) {
        AssignString(ReturnTarget, ResolveString(ReturnSource));
      } else {
        AssignInt(ReturnTarget, ResolveInt(ReturnSource));
      }
      ReturnTarget = 0;
      ReturnSource = 0;
    }
    Children.pop_back();
  }
  return !Children.empty();
}

bool EventInterpreter::UpdateTextEntry() {
  InterpreterWorld& world = TheInterpreterWorld();
  bool escape = world.EscapePressed();
  bool endNow = world.ForcedEnter() ||
                (escape && (DataVersion() <= kLastEscapeEndsEntryVersion || TextInputKeepOnEscape == 0));
  // State 0 means the entry is still open, 2 that it was cancelled; the preset 1 takes the
  // accepting path when the entry is ended from here. Escape wins over a forced Enter, as the test
  // below cancels on it in either case.
  int state = 1;
  if (!endNow) {
    state = world.TextEntryState(TextInputHandle);
    if (state == 0) return true;
  }
  TextEntryActive = 0;
  if (escape || state == 2) {
    CancelTextEntry();
    return false;
  }
  TheSystemState.TextEntryState = 0;
  // The text has to be fetched before the entry is deleted by its handle.
  std::string typed = world.TextEntryText(TextInputHandle);
  world.DeleteTextEntry(TextInputHandle);
  TextInputText = EnteredText(typed);
  AssignText(TextInputTarget, TextInputText);
  TextInputHandle = 0;
  return false;
}

// CancelTextEntry does not test the handle itself, so its callers must do so; without the test,
// the target would be overwritten with no entry open.
void EventInterpreter::EndTextEntryOnDestroy() {
  if (TextInputHandle == 0) return;
  CancelTextEntry();
}

void EventInterpreter::CancelTextEntry() {
  TextEntryActive = 0;
  TheInterpreterWorld().DeleteTextEntry(TextInputHandle);
  TextInputHandle = 0;
  TextInputKeepOnEscape = 0;
  TheSystemState.TextEntryState = -1;
  // The target gets TextInputText as it stood before this entry, not what was typed so far.
  AssignText(TextInputTarget, TextInputText);
}

bool EventInterpreter::WaitGateHolds() {
  EngineState& engine = TheEngineState;
  InterpreterWorld& world = TheInterpreterWorld();
  if (DownloadWait != 0) return true;
  if (WaitingForWindow) return true;
  if (engine.TransitionHoldsInterpreters()) return true;
  if (WaitCharacter != kNoWaitCharacter) {
    // WaitCharacter is the move-route command's own character operand: by now the line may be
    // the next command's.
    if (world.CharacterRunsMoveRoute(*this, WaitCharacter)) return true;
    WaitCharacter = kNoWaitCharacter;
  }
  if (WaitingForMoves) {
    if (world.AnyMoveRouteRunning()) return true;
    WaitingForMoves = false;
  }
  if (WaitScroll) {
    if (world.MapIsScrolling()) return true;
    WaitScroll = false;
  }
  if (WaitingForKey) {
    // Holds for this frame even when the poll finds a key, so commands resume on a later pass at
    // the earliest.
    PollKeyInput();
    return true;
  }
  if (WaitFrames > 0) {
    // The remainder may go below zero: with FrameUnit 2, a wait of 5 runs 3, 1, -1 and holds three
    // times.
    WaitFrames -= FrameUnit;
    return true;
  }
  if (engine.TransferPending && engine.TransferMap != world.CurrentMapId()) return true;
  if (engine.EngineMode == 0) return true;
  return false;
}

// Starts at most one event, in fixed order: the reserved common event, then the first map event
// asking to start, then the first queued common event whose condition holds.
void EventInterpreter::PickNextEvent() {
  InterpreterWorld& world = TheInterpreterWorld();
  EngineState& engine = TheEngineState;
  if (world.MapRefreshRequested()) world.RefreshMapEvents();

  int32_t reserved = engine.ReservedCommonEvent;
  if (reserved >= 0) {
    // Cleared before the range test, so a reservation is used up even when it is dropped; either
    // way, no other event is picked in this call.
    engine.ReservedCommonEvent = -1;
    // A reservation beyond the table (the reserve command does not compare) is dropped.
    if (reserved < CommonEvents.Count()) {
      // The interpreter runs its own copy of the list. If the optimiser runs again meanwhile, the
      // copied run numbers are out of date and the copy runs as source commands.
      OwnCommands = CommonEvents[reserved].Commands;
      StartCommands(OwnCommands, EventId, reserved);
    }
    return;
  }

  int count = world.MapEventCount();
  for (int index = 0; index < count; ++index) {
    if (!world.MapEventStartRequested(index) || world.MapEventBeingErased(index)) continue;
    // For trigger kind 1 the start request stays set, so the event can be picked again after it
    // ends; other kinds start once per request.
    if (world.MapEventTriggerKind(index) != 1) {
      world.ClearMapEventStartRequest(index);
      world.TurnMapEventToHero(index);
    }
    const std::vector<EventCommand>* commands = world.MapEventCommands(index);
    if (commands) {
      OwnCommands = *commands;
    } else {
      // An event without commands still gets a list holding just the end mark. Writing entry 0
      // relies on a new EventCommand having at least one integer argument.
      OwnCommands.assign(1, EventCommand());
      OwnCommands[0].IntArgs[0] = kCommandListEndCode;
    }
    StartCommands(OwnCommands, world.MapEventId(index), -1);
    return;
  }

  for (int32_t number : QueuedCommonEvents) {
    if (number < 0 || number >= CommonEvents.Count()) continue;
    if (!CommonEvents[number].TestCondition()) continue;
    OwnCommands = CommonEvents[number].Commands;
    StartCommands(OwnCommands, -1, number);
    return;
  }
}

// The options pack three four-bit fields: 0x123 gives 3 choices, cancel row 2 - 2 = 0 and flags 1.
// Returns true when a window is to be shown, false when the result was delivered at once.
bool EventInterpreter::OpenChoices(const EventCommand& command) {
  EngineState& engine = TheEngineState;
  InterpreterWorld& world = TheInterpreterWorld();
  int32_t options = command.IntArgs.size() > 1 ? command.IntArgs[1] : 0;
  engine.ChoiceCount = options & 0xF;
  for (std::string& text : engine.ChoiceRowTexts) text.clear();
  engine.ChoiceCloseRequested = 0;
  bool anyText = false;
  for (std::size_t i = 0; i < command.StringArgs.size(); ++i) {
    std::string expanded =
        world.ExpandTextCodes(command.StringArgs[i], EventId, CommonEventId, MapId, false);
    if (!expanded.empty()) anyText = true;
    // Texts beyond the row table get no row of their own but are still joined to ChoiceText.
    if (i < engine.ChoiceRowTexts.size()) engine.ChoiceRowTexts[i] = expanded;
    engine.ChoiceText += expanded;
    engine.ChoiceText += "\n";
  }
  WaitingForWindow = true;
  engine.ChoiceCancelRow = ((options >> 4) & 0xF) - 2;
  engine.ChoiceFlags = (options >> 8) & 0xF;
  if (anyText) {
    SetChoiceOwner(engine, command.Indent, this);
    return true;
  }
  engine.ChoiceCloseRequested = 1;
  engine.ChoiceFollowsMessage = 0;
  engine.ChoiceText.clear();
  SetChoiceOwner(engine, command.Indent, this);
  // With every text empty there is nothing to choose, so the cancel field answers immediately. It
  // is passed as packed, without the 2 taken off for ChoiceCancelRow.
  DeliverChoiceResult(engine, (options >> 4) & 0xF);
  return false;
}

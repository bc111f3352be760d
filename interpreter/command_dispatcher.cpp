// The dispatcher: runs the interpreter's list from the current line until a command waits, the
// list ends, the frame's command budget is spent or a re-initialisation is pending.
#include <set>

#include "catalogue/format_text.h"
#include "interpreter/command_table.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/interpreter_globals.h"
#include "interpreter/interpreter_world.h"
#include "screen/engine_state.h"

bool EventInterpreter::ExecuteCommands() {
  EngineState& engine = TheEngineState;
  --Line;
  if (engine.CommandsThisFrame >= kRunawayCommandLimit) return true;
  for (;;) {
    if (engine.ReinitPending) {
      currentCommand_ = nullptr;
      return true;
    }
    ++Line;
    RunningLine = Line;
    const std::vector<EventCommand>* list = CommandList();
    // Every list read from a file ends with the end mark, but an empty one has none, and a list
    // whose owner dropped it has no commands at all: both end like the end mark.
    if (!list || Line < 0 || static_cast<std::size_t>(Line) >= list->size()) {
      currentCommand_ = nullptr;
      EndEvent();
      return true;
    }
    const EventCommand& command = (*list)[static_cast<std::size_t>(Line)];
    currentCommand_ = &command;
    dispatchedLine_ = Line;
    const CommandTableEntry& entry = LookupCommand(command.Code());
    switch (entry.Kind) {
      case CommandKind::kEndOfList:
        currentCommand_ = nullptr;
        EndEvent();
        return true;
      case CommandKind::kReturn: {
        bool advance = entry.Handler(*this);
        currentCommand_ = nullptr;
        return advance;
      }
      case CommandKind::kStop:
        entry.Handler(*this);
        currentCommand_ = nullptr;
        return true;
      case CommandKind::kContinue:
        entry.Handler(*this);
        break;
      case CommandKind::kSkip:
        break;
    }
    if (++engine.CommandsThisFrame >= kRunawayCommandLimit) {
      currentCommand_ = nullptr;
      return true;
    }
  }
}

// Commands whose handlers are not part of this runtime yet: reported once per code in test
// play, so that a game using one keeps running.
bool EventInterpreter::CmdNotBuilt() {
  static std::set<int32_t> reported;
  int32_t code = CurrentCommand().Code();
  if (TestPlayFlag && reported.insert(code).second) {
    ReportEventError(FormatText("Event command %d is not available in this runtime yet; it is skipped.",
                                code),
                     CurrentPositionText());
  }
  return true;
}

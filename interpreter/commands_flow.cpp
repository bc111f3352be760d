// Flow commands that the frame loop itself relies on: the end of a list, the wait and the stop
// request.
#include "interpreter/event_interpreter.h"
#include "interpreter/interpreter_world.h"
#include "screen/engine_state.h"
#include "screen/system_state.h"

void EventInterpreter::EndEvent() {
  Commands = CommandListRef();
  currentCommand_ = nullptr;
  dispatchedLine_ = -1;
  Line = -1;
  LoopIndents.clear();
  LoopCounts.clear();
  if (TheEngineState.ReinitPending) return;
  if (IsMain && CallDepth == 0 && EventId >= 0) {
    InterpreterWorld& world = TheInterpreterWorld();
    int index = world.FindMapEventIndex(EventId);
    if (index >= 0) {
      if (index < world.MapEventCount()) world.RestoreMapEventFacing(index);
      EventId = -1;
    }
  }
}

bool EventInterpreter::CmdWait() {
  int32_t operand = IntArgument(1);
  if (ResolveInt(operand) < 0) {
    WaitFrames = 0;
  } else {
    WaitFrames = ResolveInt(operand);
  }
  return true;
}

bool EventInterpreter::CmdStopEvent() {
  if (TheSystemState.MainInterpreter.IsRunning()) TheSystemState.StopRequest = 1;
  return true;
}

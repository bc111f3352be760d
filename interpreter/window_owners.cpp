#include "interpreter/window_owners.h"

#include "interpreter/event_interpreter.h"
#include "state/engine_state.h"

void SetMessageOwner(EngineState& engine, int32_t kind, const EventInterpreter* owner) {
  engine.MessageOwnerKind = kind;
  engine.MessageOwner = owner ? owner->Handle() : 0;
}

void ReleaseMessageOwner(EngineState& engine) {
  if (engine.MessageOwnerKind != 1) return;
  if (EventInterpreter* owner = FindInterpreter(engine.MessageOwner)) {
    owner->WaitingForWindow = false;
  }
}

void SetChoiceOwner(EngineState& engine, int32_t indent, const EventInterpreter* owner) {
  engine.ChoiceOwnerIndent = indent;
  engine.ChoiceOwner = owner ? owner->Handle() : 0;
}

void DeliverChoiceResult(EngineState& engine, int32_t value) {
  EventInterpreter* owner = FindInterpreter(engine.ChoiceOwner);
  if (!owner) return;
  // A slot outside the interpreter's branch slots takes no result, but the interpreter is still
  // let go, so it does not wait for ever.
  if (engine.ChoiceOwnerIndent >= 0 && engine.ChoiceOwnerIndent < kBranchSlotCount) {
    owner->BranchSlots[engine.ChoiceOwnerIndent] = value;
  }
  owner->WaitingForWindow = false;
}

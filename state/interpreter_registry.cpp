/*
 * Maps handle numbers to interpreter addresses it does not own, so a lookup after Leave yields
 * nullptr instead of a dangling pointer.
 */
#include "state/interpreter_registry.h"

#include <unordered_map>

namespace {

struct Registry {
  std::unordered_map<InterpreterHandle, EventInterpreter*> live;
  InterpreterHandle next = 1;
};

// Never destroyed: interpreters held by globals leave the table during process exit.
Registry& TheRegistry() {
  static Registry* registry = new Registry();
  return *registry;
}

}  // namespace

EventInterpreter* FindInterpreter(InterpreterHandle handle) {
  if (handle == 0) return nullptr;
  Registry& registry = TheRegistry();
  auto found = registry.live.find(handle);
  return found == registry.live.end() ? nullptr : found->second;
}

namespace interpreter_registry {

InterpreterHandle Enter(EventInterpreter* interpreter) {
  Registry& registry = TheRegistry();
  // Starting at 1 keeps 0 for nobody, and only counting up keeps an old handle from reaching a
  // later interpreter.
  InterpreterHandle handle = registry.next++;
  registry.live.emplace(handle, interpreter);
  return handle;
}

void Move(InterpreterHandle handle, EventInterpreter* interpreter) {
  // Overwrites the old address; a handle that had left would be entered again.
  if (handle != 0) TheRegistry().live[handle] = interpreter;
}

void Leave(InterpreterHandle handle) {
  if (handle != 0) TheRegistry().live.erase(handle);
}

}  // namespace interpreter_registry

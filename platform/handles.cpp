/*
 * Numbers handles and sends each close to the domain that registered for its kind. One
 * mutex-guarded registry holds a serial counter and a closer per kind, and the kind decoded from a
 * handle selects the closer.
 */
#include "platform/handles.h"

#include <array>
#include <mutex>

namespace kit {
namespace {

// Kind 15 with a full serial is 2^31 - 1, so a larger count would overflow a 32-bit int.
constexpr int kKindCount = 16;

struct Registry {
  std::mutex lock;
  std::array<int, kKindCount> nextSerial{};
  std::array<std::function<bool(int)>, kKindCount> closers;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

int NewHandleNumber(HandleKind kind) {
  int k = static_cast<int>(kind);
  if (k <= 0 || k >= kKindCount) return -1;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  int& serial = registry.nextSerial[k];
  if (serial >= kHandleSerialMask) return -1;
  ++serial;  // serial 0 is never used, so no handle is ever k << shift exactly
  // The first Font handle is (2 << 27) | 1 = 268435457.
  return (k << kHandleKindShift) | serial;
}

int HandleKindOf(int handle) {
  if (handle <= 0) return 0;
  int kind = handle >> kHandleKindShift;
  if ((handle & kHandleSerialMask) == 0) return 0;
  return kind < kKindCount ? kind : 0;
}

void RegisterHandleCloser(HandleKind kind, std::function<bool(int)> closer) {
  int k = static_cast<int>(kind);
  if (k <= 0 || k >= kKindCount) return;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.closers[k] = std::move(closer);
}

bool CloseKitHandle(int handle) {
  int kind = HandleKindOf(handle);
  if (kind == 0) return false;
  // Copied out so that it runs unlocked: a closer that closes or creates another handle would
  // otherwise deadlock on this non-recursive mutex.
  std::function<bool(int)> closer;
  {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    closer = registry.closers[kind];
  }
  return closer ? closer(handle) : false;
}

}  // namespace kit

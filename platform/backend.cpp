/*
 * Keeps the process-wide choice of back end in one pointer, which Current fills on first use and
 * SelectHeadless overwrites.
 */
#include "platform/backend.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace kit::backend {
namespace {

std::atomic<Backend*> chosen{nullptr};

bool HeadlessAskedByEnvironment() {
  const char* value = std::getenv("KUVO_HEADLESS");
  // Only the exact text "1" counts; unset, empty or "true" gives SDL.
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace

Backend& Current() {
  Backend* backend = chosen.load();
  if (backend == nullptr) {
    backend = HeadlessAskedByEnvironment() ? &Headless() : &Sdl();
    chosen = backend;
  }
  return *backend;
}

// Replaces even a choice already made, but references Current returned earlier still name the
// former back end.
void SelectHeadless() { chosen = &Headless(); }

}  // namespace kit::backend

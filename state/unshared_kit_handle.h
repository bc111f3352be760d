// Kit handles held by a record that is copied by value (the system state, which the save
// snapshots copy). A handle belongs to exactly one record: a copy starts without one, so no two
// records ever name the same image and one of them frees it under the other. The slots read and
// assign like the plain int handles they hold (-1 none).
#pragma once

#include <cstdint>

#include "base/process_globals.h"

inline constexpr int32_t kNoKitHandle = -1;

// A kit image the record does not release itself (the kit's free-all does at a restart).
class UnsharedKitHandle {
 public:
  UnsharedKitHandle() = default;
  UnsharedKitHandle(int32_t handle) : handle_(handle) {}
  UnsharedKitHandle(const UnsharedKitHandle&) {}
  UnsharedKitHandle(UnsharedKitHandle&& other) noexcept : handle_(other.handle_) {
    other.handle_ = kNoKitHandle;
  }
  UnsharedKitHandle& operator=(const UnsharedKitHandle& other) {
    if (this != &other) handle_ = kNoKitHandle;
    return *this;
  }
  UnsharedKitHandle& operator=(UnsharedKitHandle&& other) noexcept {
    if (this != &other) {
      handle_ = other.handle_;
      other.handle_ = kNoKitHandle;
    }
    return *this;
  }
  UnsharedKitHandle& operator=(int32_t handle) {
    handle_ = handle;
    return *this;
  }
  operator int32_t() const { return handle_; }

 private:
  int32_t handle_ = kNoKitHandle;
};

// A kit handle that the record releases with Release::Free: when it is destroyed, assigned over
// by another record, or given a different handle.
template <typename Release>
class OwnedKitHandle {
 public:
  // Asking the kit to release a handle that cannot exist builds its table first, so the table is
  // finished before any owner is and outlives every owner held by a global.
  OwnedKitHandle() { Release::Free(kNoKitHandle); }
  OwnedKitHandle(const OwnedKitHandle&) : OwnedKitHandle() {}
  OwnedKitHandle(OwnedKitHandle&& other) noexcept : handle_(other.handle_) {
    other.handle_ = kNoKitHandle;
  }
  OwnedKitHandle& operator=(const OwnedKitHandle& other) {
    if (this != &other) Free();
    return *this;
  }
  OwnedKitHandle& operator=(OwnedKitHandle&& other) noexcept {
    if (this != &other) {
      Free();
      handle_ = other.handle_;
      other.handle_ = kNoKitHandle;
    }
    return *this;
  }
  OwnedKitHandle& operator=(int32_t handle) {
    if (handle != handle_) {
      Free();
      handle_ = handle;
    }
    return *this;
  }
  // At the process's exit the kit's tables may be gone already; the process frees everything.
  ~OwnedKitHandle() {
    if (!ProcessExitBegun()) Free();
  }
  operator int32_t() const { return handle_; }

 private:
  void Free() {
    if (handle_ != kNoKitHandle) Release::Free(handle_);
    handle_ = kNoKitHandle;
  }

  int32_t handle_ = kNoKitHandle;
};

struct SoftImageRelease {
  static void Free(int32_t handle);
};
struct ImageRelease {
  static void Free(int32_t handle);
};

// A kit soft image, and a kit image (render targets too), that the record releases.
using OwnedSoftImage = OwnedKitHandle<SoftImageRelease>;
using OwnedImage = OwnedKitHandle<ImageRelease>;

// Kit handles held by a record that is copied by value (the system state, which the save
// snapshots copy). A handle belongs to exactly one record: a copy starts without one, so no two
// records ever name the same image and one of them frees it under the other. The slots read and
// assign like the plain int handles they hold (-1 none).
#pragma once

#include <cstdint>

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

// A kit soft image that the record releases: when it is destroyed, assigned over by another
// record, or given a different handle.
class OwnedSoftImage {
 public:
  OwnedSoftImage();
  OwnedSoftImage(const OwnedSoftImage&) : OwnedSoftImage() {}
  OwnedSoftImage(OwnedSoftImage&& other) noexcept : handle_(other.handle_) {
    other.handle_ = kNoKitHandle;
  }
  OwnedSoftImage& operator=(const OwnedSoftImage& other);
  OwnedSoftImage& operator=(OwnedSoftImage&& other) noexcept;
  OwnedSoftImage& operator=(int32_t handle);
  ~OwnedSoftImage();
  operator int32_t() const { return handle_; }

 private:
  void Release();

  int32_t handle_ = kNoKitHandle;
};

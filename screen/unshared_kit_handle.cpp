#include "screen/unshared_kit_handle.h"

#include "platform/image.h"

// Asking the kit about a handle that cannot exist builds its soft-image table first, so the table
// is finished before any owner is and outlives every owner held by a global.
OwnedSoftImage::OwnedSoftImage() { kit::ReleaseSoftImage(kNoKitHandle); }

OwnedSoftImage& OwnedSoftImage::operator=(const OwnedSoftImage& other) {
  if (this != &other) Release();
  return *this;
}

OwnedSoftImage& OwnedSoftImage::operator=(OwnedSoftImage&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = other.handle_;
    other.handle_ = kNoKitHandle;
  }
  return *this;
}

OwnedSoftImage& OwnedSoftImage::operator=(int32_t handle) {
  if (handle != handle_) {
    Release();
    handle_ = handle;
  }
  return *this;
}

OwnedSoftImage::~OwnedSoftImage() { Release(); }

void OwnedSoftImage::Release() {
  if (handle_ != kNoKitHandle) kit::ReleaseSoftImage(handle_);
  handle_ = kNoKitHandle;
}

/*
 * Passes the owning handles' releases on to the matching kit calls.
 */
#include "state/unshared_kit_handle.h"

#include "platform/image.h"

void SoftImageRelease::Free(int32_t handle) { kit::ReleaseSoftImage(handle); }

void ImageRelease::Free(int32_t handle) { kit::DeleteImage(handle); }

/*
 * Range-checked reads of the signed bytes in TheBasicData.
 */
#include "state/settings_bytes.h"

#include <cstdint>
#include <vector>

namespace {

bool HasByte(int index) {
  return index >= 0 && static_cast<std::size_t>(index) < TheBasicData.SettingsBytes.size();
}

}  // namespace

int SettingsByte(int index, int absent) {
  return HasByte(index) ? TheBasicData.SettingsBytes[static_cast<std::size_t>(index)] : absent;
}

int UnsignedSettingsByte(int index, int absent) {
  // The cast turns a stored -1 into 255; absent is returned as given, without the cast.
  return HasByte(index)
             ? static_cast<uint8_t>(TheBasicData.SettingsBytes[static_cast<std::size_t>(index)])
             : absent;
}

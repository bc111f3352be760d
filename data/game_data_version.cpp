/*
 * Looks up the data version in Settings16, giving 0 while that list is too short.
 */
#include "data/game_data_version.h"

#include "data/basic_data.h"

int GameDataVersion() {
  const auto& settings = TheBasicData.Settings16;
  if (static_cast<int>(settings.size()) <= BasicData::kSetting16DataVersion) return 0;
  return settings[BasicData::kSetting16DataVersion];
}

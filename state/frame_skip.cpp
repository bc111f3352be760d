/*
 * Turns a frame-skip level into a speed factor and stores both in a system state, the level also
 * in the player's setting.
 */
#include "state/frame_skip.h"

#include <algorithm>

#include "state/game_settings.h"
#include "state/system_state.h"

float SpeedFactorOfFrameSkip(int level) {
  switch (std::clamp(level, 0, kMaxFrameSkipLevel)) {
    case 0:
      return 1.0f;
    case 1:
      return 0.5f;
    default:
      return 0.25f;
  }
}

void SetFrameSkip(int level, SystemState& state) {
  level = std::clamp(level, 0, kMaxFrameSkipLevel);
  state.SetSpeedFactor(SpeedFactorOfFrameSkip(level));
  state.FrameSkipLevel = level;
  // This setting is global, so filling a record other than TheSystemState changes it too.
  FrameSkipSetting = level;
}

void SetFrameSkip(int level) { SetFrameSkip(level, TheSystemState); }

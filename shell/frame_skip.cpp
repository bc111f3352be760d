/*
 * Clamps a frame-skip level, then stores it in the system state and the global setting together
 * with the speed factor it stands for, so the three agree.
 */
#include "shell/frame_skip.h"

#include <algorithm>

#include "screen/system_state.h"
#include "shell/game_settings.h"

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
  FrameSkipSetting = level;
}

void SetFrameSkip(int level) { SetFrameSkip(level, TheSystemState); }

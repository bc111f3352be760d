// The frame-skip level: 0 draws every frame, 1 and 2 let the game run at half or a quarter of
// the speed per frame (the game loop adds the speed factor up).
#pragma once

class SystemState;

inline constexpr int kMaxFrameSkipLevel = 2;

// Clamps the level to 0..2, gives the global system state the speed factor 1.0, 0.5 or 0.25 and
// the level, and keeps the level as the player's setting.
void SetFrameSkip(int level);
// The same for a given system state (a record being built before it becomes the global one).
void SetFrameSkip(int level, SystemState& state);
// The speed factor of a level (clamped to 0..2).
float SpeedFactorOfFrameSkip(int level);

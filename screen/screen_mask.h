// The screen masks: mask images loaded by the game and the mask screen they are stamped on.
#pragma once

class ScreenMask {
 public:
  // Deletes every loaded mask image and, when the mask screen exists, clears it.
  void Reset();
};

extern ScreenMask TheScreenMask;

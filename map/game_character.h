// A character on the map: a map event, the hero or a follower. Positions are in half cells; the
// drawing order and the interpreters read the flags and screen values below.
#pragma once

#include <cstdint>
#include <string>

class SaveBuffer;

class Game_Character {
 public:
  virtual ~Game_Character() = default;

  // One frame of movement and animation.
  virtual void Update() {}

  // The screen line of the character's feet in pixels, with the map's scroll applied.
  int32_t ScreenBaseY() const;
  void SetGraphicName(const std::string& name);
  void StopAnimation();
  // The movement settings of Game.dat (speeds, diagonal moves, slip-through).
  void ApplyMovementSettings();

  // The character's section of a save file; Restore returns false when the data ran out.
  void Save(SaveBuffer& buffer) const;
  bool Restore(SaveBuffer& buffer);

  int32_t HalfCellX = 0;
  int32_t HalfCellY = 0;
  std::string GraphicName;
  // Drawn below the other characters, or above everything (upper tiles included).
  uint8_t BelowFlag = 0;
  uint8_t TopFlag = 0;
  // Height of the graphic in pixels; tall characters below the screen still draw.
  int32_t GraphicHeight = 0;
  // The 16-bit marker of the graphic the sprite loaded; -1 makes the sprite reload its chips.
  int16_t LoadedGraphicMarker = -1;
};

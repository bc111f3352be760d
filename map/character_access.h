// A character of the map (the hero, a follower, a map event) as the interpreter's character
// properties and scene commands reach it, the live game's and a saved game's alike.
#pragma once

#include <cstdint>
#include <string>

#include "interpreter/interpreter_world.h"

class Game_Character;

// A character of the map as character properties read and write it. X and Y writes set the
// half-cell position only; pixel writes shift the character.
class GameCharacterAccess : public CharacterAccess {
 public:
  void Bind(Game_Character* character) { character_ = character; }
  Game_Character* Character() const { return character_; }
  int32_t HalfCellX() const override;
  int32_t HalfCellY() const override;
  void SetHalfCellX(int32_t value) override;
  void SetHalfCellY(int32_t value) override;
  int32_t Height() const override;
  void SetHeight(int32_t value) override;
  int32_t ShadowNumber() const override;
  void SetShadowNumber(uint8_t value) override;
  int32_t Direction() const override;
  void SetDirection(int32_t direction) override;
  bool HasEightDirectionGraphic() const override;
  int32_t PixelOffsetX() const override;
  int32_t PixelOffsetY() const override;
  void ShiftByPixels(int32_t dx, int32_t dy) override;
  std::string GraphicName() const override;
  void SetGraphicName(const std::string& name) override;
  bool HasShadowNumber() const override;
  void MoveTo(int32_t x, int32_t y, bool halfCells) override;
  void SetMoveRoute(const MoveRoute& route) override;
  void RunMoveRouteCommand() override;
  void StartColorChange(int32_t colour, int32_t frames) override;
  void StartShake(int32_t amplitudeX, int32_t amplitudeY, int32_t swings, int32_t period) override;
  void StartFlash(int32_t colour, int32_t mode, int32_t frames) override;
  void StartOpacityChange(int32_t opacity, int32_t frames) override;
  void SetSubGraphic(int32_t index, const std::string& name) override;
  void SetDrawModeValue(int32_t value) override;
  void SetHeightOffset(int32_t value) override;
  void SetAnimateAsWalking(int32_t value) override;
  void SetMaskFlag(int32_t value) override;
  void SetLoadedShadow(int32_t value) override;
  void SetOpacity(int32_t value) override;

 private:
  Game_Character* character_ = nullptr;
};

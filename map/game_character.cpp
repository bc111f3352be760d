#include "map/game_character.h"

#include "base/save_buffer.h"

// Least bodies: the characters' own work fills them in.
int32_t Game_Character::ScreenBaseY() const { return HalfCellY; }
void Game_Character::SetGraphicName(const std::string& name) { GraphicName = name; }
void Game_Character::StopAnimation() {}
void Game_Character::ApplyMovementSettings() {}
void Game_Character::Save(SaveBuffer& buffer) const { (void)buffer; }
bool Game_Character::Restore(SaveBuffer& buffer) {
  (void)buffer;
  return true;
}

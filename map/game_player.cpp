#include "map/game_player.h"

Game_Player TheHero;

// Least bodies: the characters' own work fills them in.
void Game_Player::Update(bool inputPass, bool motionPass) {
  (void)inputPass;
  (void)motionPass;
}
void Game_Player::PlaceAt(int32_t x, int32_t y) {
  HalfCellX = x;
  HalfCellY = y;
}
void Game_Player::GatherFollowers() {}

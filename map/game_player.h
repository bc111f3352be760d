// The hero and the followers of the party. The hero's update runs in two passes: the input pass
// before the interpreters, the motion pass after them.
#pragma once

#include <utility>

#include <array>
#include <cstdint>

#include "map/game_character.h"

inline constexpr int kFollowerCount = 5;

class Game_Player : public Game_Character {
 public:
  void MoveAssign(Game_Player&& other) { *this = std::move(other); }

  void Update(bool inputPass, bool motionPass);
  // Puts the hero at (x, y) in half cells.
  void PlaceAt(int32_t x, int32_t y);
  // The followers move onto the hero's position.
  void GatherFollowers();

  std::array<Game_Character, kFollowerCount> Followers;
};

extern Game_Player TheHero;

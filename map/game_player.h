// The hero and the five followers of the party. The hero reads the direction keys and the confirm
// key, starts events by touch and by the action key, makes the map scroll follow it and leads the
// followers along its trail. Its update runs in two passes: the input pass before the
// interpreters, the motion pass after them (older games run both in one call).
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "map/game_character.h"

class SaveBuffer;
class SystemState;
class Game_Event;

// The followers a fresh party has; a loaded save may hold another number.
inline constexpr int kFollowerCount = 5;

// Which trigger kinds a check may start (0 action key ... 4 event touch).
using TriggerKinds = std::array<uint8_t, 5>;

class Game_Player : public Game_Character {
 public:
  Game_Player();
  void MoveAssign(Game_Player&& other) { *this = std::move(other); }

  void Refresh() override { Opacity = 255; }
  // The Game.dat settings of the hero and the followers.
  void ApplyMovementSettings();
  void Update(bool inputPass, bool motionPass);
  // Places the hero at (x, y) in half cells (a place off the map is reported and brought onto it)
  // and centres the scroll on the hero.
  void PlaceAt(int32_t x, int32_t y);
  // Centres the map's scroll on a half-cell position.
  void CenterScrollOn(int32_t x, int32_t y);
  // Every follower takes the hero's place; the trail starts over.
  void GatherFollowers();
  // The party's shadow numbers as the system state gives them (the hero section holds none).
  void TakeShadowsFrom(const SystemState& system);
  // The hero may take input: standing, no event running, no route, no window, no transition that
  // holds it.
  bool InputGateOpen();

  void CheckTriggersHere(const TriggerKinds& kinds);
  void CheckActionFront(const TriggerKinds& kinds);
  void CheckTouchAt(int32_t x, int32_t y, int32_t direction);
  bool StepWithTouch(int32_t d, bool turnFirst);
  void UpdateFollowers();
  void RecordPixelMove();

  // The hero's section of a save file (its character, the followers and the trails).
  void Save(SaveBuffer& buffer) const;
  bool Load(SaveBuffer& buffer);

  uint8_t MovedThisFrame = 0;
  uint8_t FollowersMimic = 0;
  // The latest step direction in mimic mode.
  int32_t MimicStepDirection = 0;
  // The followers: kFollowerCount in a fresh party, as many as a loaded save holds. Only the
  // first kFollowerCount walk the trail and are drawn.
  std::vector<Game_Character> Followers;
  // Follower index (0 the first), nullptr past the list.
  Game_Character* Follower(int32_t index);
  const Game_Character* Follower(int32_t index) const;
  uint8_t SteppedThisFrame = 0;
  uint8_t PixelMovedThisFrame = 0;

 protected:
  void StepHook(int32_t direction) override;

 private:
  void StepByKeys();
  void WrapOnLoop();
  // Whether event lies within touch reach of (x, y): contact ranges, the pixel extensions of
  // the hero's shift, and the hero's upper row when rowShift.
  bool TouchMatches(const Game_Event& event, int32_t x, int32_t y, int32_t direction, bool pixelExtensions,
                    bool rowShift) const;
};

extern Game_Player TheHero;

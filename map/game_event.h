// A map event of the current map: a character built from the event's definition in the map file,
// showing the highest page whose conditions hold, with that page's graphic, movement, trigger and
// commands. It raises start requests for the main interpreter, runs its own interpreter while its
// page is parallel, moves by itself, fades out when erased and tests touch and autorun triggers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "data/map_data.h"
#include "map/game_character.h"

class EventInterpreter;

// Set while the re-initialisation after a load runs the map's update: a page refresh then keeps
// the graphic and movement values the save restored.
extern int ReinitMapUpdateFlag;

class Game_Event : public Game_Character {
 public:
  Game_Event();
  Game_Event(int32_t mapId, const MapEvent& event);
  Game_Event(int32_t mapId, MapEvent&& event);
  Game_Event(const Game_Event& other);
  Game_Event& operator=(const Game_Event& other);
  Game_Event(Game_Event&& other) noexcept;
  Game_Event& operator=(Game_Event&& other) noexcept;
  ~Game_Event() override;

  // The character's save section; an event whose erase fade runs is saved as the fade leaves it,
  // erased and at opacity 0 (the file holds no fade).
  void Save(SaveBuffer& buffer) const;
  // Selects and applies the page.
  void Refresh() override;
  // One frame.
  void Update();
  // The page's commands run when the main interpreter next picks (not while fading out).
  void RequestStart();
  void ClearStartRequest() { StartRequested = 0; }
  // Fades out over frames frames; the event is erased at the end.
  void StartErase(int32_t frames);
  bool IsErasing() const { return EraseFrames != -1; }
  // The main interpreter turns the event toward the hero when it starts it, and back at its end.
  void TurnToHeroOnStart();
  void RestoreFacing();
  // The hero may stand on the event.
  bool CanBeWalkedOn() const;
  // Contact range of the page's trailing bytes, in half cells.
  int32_t ContactRange(bool vertical) const;
  // Event touch when the event moves toward the hero at (x, y).
  void CheckTouchHero(int32_t x, int32_t y);
  void CheckTouchOrAutorun();
  // An event step that first tests the event-touch trigger at the target.
  bool StepWithTouch(int32_t d, bool turnFirst);
  bool StepRandomWithTouch();
  bool StepTowardHeroWithTouch();
  bool StepForwardWithTouch();
  // The autonomous moves of movement types 2 and 3.
  void MoveRandomly();
  void MoveApproaching();
  // The text-entry box of the event's own interpreter.
  void DrawInputBox();
  EventInterpreter* Interpreter() const { return interpreter_.get(); }
  // The page PageIndex names, read where it stands in the definition; an empty page while there
  // is none.
  const EventPage& ActivePage() const;

  int32_t MapId = -1;
  // -1: no page (also while erased).
  int32_t PageIndex = -1;
  // 0 action key, 1 autorun, 2 parallel, 3 hero touch, 4 event touch.
  int32_t TriggerKind = 0;
  uint8_t StartRequested = 0;
  MapEvent Definition;
  std::vector<EventCommand> Commands;
  // -1: no fade.
  int32_t EraseFramesLeft = -1;
  int32_t EraseFrames = -1;
  int32_t EraseOpacity = 0;

 private:
  void WrapOnLoop();

  std::unique_ptr<EventInterpreter> interpreter_;
  // Counts page changes, so that an update knows whether its interpreter is still the page's.
  uint32_t pageChanges_ = 0;
};

// A map event of the current map: a character with pages; the active page decides its graphic,
// its trigger and its commands.
#pragma once

#include <cstdint>

#include "data/map_data.h"
#include "map/game_character.h"

class Game_Event : public Game_Character {
 public:
  Game_Event() = default;
  Game_Event(int32_t mapId, const MapEvent& event);

  void Update() override;
  // Chooses the active page by the pages' conditions.
  virtual void RefreshPage();
  // Draws the keyboard text-entry box of the event's parallel interpreter.
  void DrawTextEntry();

  int32_t MapId = -1;
  int32_t Id = -1;
  // Index of the active page; -1 when no page's conditions hold.
  int32_t ActivePage = -1;
  // Trigger kind of the active page (0 action key ... 4 event touch).
  int32_t TriggerKind = 0;
  uint8_t StartRequested = 0;
  // -1 unless the event fades out.
  int32_t EraseCounter = -1;
};

#include "map/game_event.h"

// Least bodies: the characters' own work fills them in.
Game_Event::Game_Event(int32_t mapId, const MapEvent& event) : MapId(mapId), Id(event.Id) {
  HalfCellX = event.X * 2;
  HalfCellY = event.Y * 2;
}
void Game_Event::Update() {}
void Game_Event::RefreshPage() {}
void Game_Event::DrawTextEntry() {}

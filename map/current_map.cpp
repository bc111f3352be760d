#include "map/current_map.h"

#include "base/save_buffer.h"

CurrentMap TheMap;

CurrentMap::CurrentMap() { Reset(); }

void CurrentMap::Reset() {
  MapId = -1;
  ScrollX = ScrollY = 0;
  MapRefreshRequest = 0;
  FrameCounter = 0;
  Events.clear();
  Runners.clear();
  ReservedValues.clear();
}

int CurrentMap::FindMapEventIndex(int32_t eventId) const { return MapData.FindEventIndex(eventId); }

// Least bodies until the map's own work below lands.
void CurrentMap::LoadMap(int32_t mapId) { MapId = mapId; }
void CurrentMap::ReloadLayers(int32_t mapId) { MapId = mapId; }
void CurrentMap::PlayMapSounds() {}
void CurrentMap::RefreshEvents() { MapRefreshRequest = 0; }
void CurrentMap::Update() {}
void CurrentMap::StartScroll(int32_t dx, int32_t dy, int32_t speed) {
  (void)dx;
  (void)dy;
  (void)speed;
}
bool CurrentMap::IsScrolling() const { return false; }
void CurrentMap::StartShake(int32_t strength, int32_t speed, int32_t kind, int32_t frames) {
  (void)strength;
  (void)speed;
  (void)kind;
  (void)frames;
}
void CurrentMap::StopShake() {}
void CurrentMap::UpdateShake() {}
void CurrentMap::StartZoom(int32_t x, int32_t y, int32_t percent, int32_t frames) {
  (void)x;
  (void)y;
  (void)percent;
  (void)frames;
}
void CurrentMap::Save(SaveBuffer& buffer) const { (void)buffer; }
bool CurrentMap::Restore(SaveBuffer& buffer, bool intoGame) {
  (void)buffer;
  (void)intoGame;
  return true;
}
void ReloadGameData() {}

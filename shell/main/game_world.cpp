#include "shell/main/game_world.h"

#include "map/current_map.h"
#include "screen/choice_window.h"
#include "screen/message_window.h"
#include "shell/download_service.h"
#include "shell/main/program_restart.h"

namespace {

Game_Event* EventAt(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= TheMap.Events.size()) return nullptr;
  return &TheMap.Events[static_cast<std::size_t>(index)];
}

}  // namespace

int32_t GameWorld::CurrentMapId() { return TheMap.MapId; }
int GameWorld::MapEventCount() { return static_cast<int>(TheMap.Events.size()); }

int32_t GameWorld::MapEventId(int index) {
  Game_Event* event = EventAt(index);
  return event ? event->Id : -1;
}

bool GameWorld::MapEventStartRequested(int index) {
  Game_Event* event = EventAt(index);
  return event && event->StartRequested;
}

bool GameWorld::MapEventBeingErased(int index) {
  Game_Event* event = EventAt(index);
  return event && event->EraseCounter != -1;
}

int GameWorld::MapEventTriggerKind(int index) {
  Game_Event* event = EventAt(index);
  return event ? event->TriggerKind : 0;
}

void GameWorld::ClearMapEventStartRequest(int index) {
  if (Game_Event* event = EventAt(index)) event->StartRequested = 0;
}

const std::vector<EventCommand>* GameWorld::MapEventCommands(int index) {
  if (!EventAt(index)) return nullptr;
  const Game_Event& event = TheMap.Events[static_cast<std::size_t>(index)];
  if (static_cast<std::size_t>(index) >= TheMap.MapData.Events.size()) return nullptr;
  const MapEvent& data = TheMap.MapData.Events[static_cast<std::size_t>(index)];
  if (event.ActivePage < 0 || static_cast<std::size_t>(event.ActivePage) >= data.Pages.size())
    return nullptr;
  return &data.Pages[static_cast<std::size_t>(event.ActivePage)].Commands;
}

int GameWorld::FindMapEventIndex(int32_t eventId) { return TheMap.FindMapEventIndex(eventId); }
bool GameWorld::MapRefreshRequested() { return TheMap.MapRefreshRequest != 0; }
void GameWorld::RequestMapRefresh() { TheMap.MapRefreshRequest = 1; }
void GameWorld::RefreshMapEvents() { TheMap.RefreshEvents(); }
bool GameWorld::MapIsScrolling() { return TheMap.IsScrolling(); }

void GameWorld::CloseMessageWindow() {
  if (SceneMessageWindow) SceneMessageWindow->Close();
}

void GameWorld::CloseChoiceWindow() {
  if (SceneChoiceWindow) SceneChoiceWindow->Close();
}

GameWorld& TheGameWorld() {
  static GameWorld world;
  return world;
}

int GameWorld::StartDownload(const DownloadRequest& request) { return StartDownloadJob(request); }

bool GameWorld::MapTiles(MapTileAccess& tiles) {
  if (TheMap.MapId < 0) return false;
  tiles.Width = TheMap.Width();
  tiles.Height = TheMap.Height();
  tiles.Layers = &TheMap.MapData.Layers;
  tiles.TileFlags = &TheMap.TileFlags;
  tiles.InitialTileFlags = &TheMap.InitialTileFlags;
  return true;
}

bool GameWorld::SwitchTileset(int32_t tileset) {
  if (tileset < 0 || tileset >= TheMap.TilesetList.Count()) return false;
  const Tileset& chosen = TheMap.TilesetList.Tilesets[static_cast<std::size_t>(tileset)];
  TheMap.Tileset = chosen;
  // Slot 0 is the base chip image, slots 1 to 31 the autotiles, as a map load takes them.
  TheMap.BaseChipImage = chosen.ImageNames[0];
  for (int i = 0; i + 1 < kAutotileImageCount; ++i) TheMap.AutotileImages[i] = chosen.ImageNames[i + 1];
  TheMap.TileFlags = chosen.Flags;
  TheMap.InitialTileFlags = chosen.Flags;
  TheMap.TileTags = chosen.Tags;
  return true;
}

void GameWorld::RestartProgram(bool flushSaves, bool kitFirst) { RestartProcess(flushSaves, kitFirst); }

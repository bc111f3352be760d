#include "shell/main/game_world.h"

#include "map/current_map.h"
#include "map/game_player.h"
#include "map/save_file.h"
#include "map/save_file_cache.h"
#include "screen/choice_window.h"
#include "screen/message_window.h"
#include "shell/download_job.h"
#include "shell/download_service.h"
#include "shell/main/start_up.h"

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

void GameWorld::StartMapShake(int32_t strength, int32_t speed, int32_t kind, int32_t frames) {
  TheMap.StartShake(strength, speed, kind, frames);
}

void GameWorld::StopMapShake() { TheMap.StopShake(); }

void GameWorld::StartMapScroll(int32_t dx, int32_t dy, int32_t speed) {
  TheMap.StartScroll(dx, dy, speed);
}

void GameWorld::StartMapZoom(int32_t x, int32_t y, int32_t percent, int32_t frames) {
  TheMap.StartZoom(x, y, percent, frames);
}

int32_t GameWorld::MapScrollX() { return TheMap.ScrollX; }
int32_t GameWorld::MapScrollY() { return TheMap.ScrollY; }
bool GameWorld::MapLoopsX() { return TheMap.LoopX != 0; }
bool GameWorld::MapLoopsY() { return TheMap.LoopY != 0; }
int32_t GameWorld::MapWidth() { return TheMap.Width(); }
int32_t GameWorld::MapHeight() { return TheMap.Height(); }
void GameWorld::GatherFollowers() { TheHero.GatherFollowers(); }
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
int32_t GameWorld::DownloadValue(int index) {
  if (index == 6) return TheDownloadJob.HttpStatus.load();
  if (index < 0 || static_cast<std::size_t>(index) >= TheDownloadJob.Progress.size()) return 0;
  return TheDownloadJob.Progress[static_cast<std::size_t>(index)];
}

void GameWorld::AbandonDownload() { AbortDownload(); }

bool GameWorld::MapScroll(bool vertical, MapScrollAxis& axis) {
  axis.QuarterPixels = vertical ? TheMap.ScrollY : TheMap.ScrollX;
  axis.Cells = TheMap.MapId < 0 ? 0 : vertical ? TheMap.Height() : TheMap.Width();
  axis.Loops = (vertical ? TheMap.LoopY : TheMap.LoopX) != 0;
  return true;
}

void GameWorld::SetMapScroll(bool vertical, int32_t quarterPixels) {
  if (TheMap.MapId < 0) return;
  (vertical ? TheMap.ScrollY : TheMap.ScrollX) = quarterPixels;
}

void GameWorld::ReloadGraphics() { ::ReloadGraphics(); }
void GameWorld::FlushPendingSaves() { ::FlushPendingSaves(); }
bool GameWorld::SaveGame(int32_t slot, const std::string& name) { return ::SaveGame(slot, name); }
bool GameWorld::LoadSaveFile(int32_t slot, bool intoGame, bool startReplay,
                             const std::string& name) {
  return ::LoadSaveFile(slot, intoGame, startReplay, name);
}
int32_t GameWorld::ReadSavedInt(int32_t slot, int32_t variable, const std::string& name) {
  return ::ReadSavedInt(slot, variable, name);
}
std::string GameWorld::ReadSavedString(int32_t slot, int32_t variable, const std::string& name) {
  return ::ReadSavedString(slot, variable, name);
}
void GameWorld::WriteSavedInt(int32_t slot, int32_t variable, int32_t value,
                              const std::string& name) {
  ::WriteSavedInt(slot, variable, value, name);
}
void GameWorld::WriteSavedString(int32_t slot, int32_t variable, const std::string& text,
                                 const std::string& name) {
  ::WriteSavedString(slot, variable, text, name);
}

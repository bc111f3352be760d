#include "shell/main/game_world.h"

#include "map/current_map.h"
#include "map/save_file.h"
#include "map/save_file_cache.h"
#include "screen/choice_window.h"
#include "screen/message_window.h"
#include "shell/download_service.h"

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

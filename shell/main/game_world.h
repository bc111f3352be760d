// The running game as the interpreter sees it: the current map's events, its refresh and its
// scroll, and the scene's windows. Installed by the start-up for the whole run.
#pragma once

#include "interpreter/interpreter_world.h"

class GameWorld : public InterpreterWorld {
 public:
  int32_t CurrentMapId() override;
  int MapEventCount() override;
  int32_t MapEventId(int index) override;
  bool MapEventStartRequested(int index) override;
  bool MapEventBeingErased(int index) override;
  int MapEventTriggerKind(int index) override;
  void ClearMapEventStartRequest(int index) override;
  const std::vector<EventCommand>* MapEventCommands(int index) override;
  int FindMapEventIndex(int32_t eventId) override;
  bool MapRefreshRequested() override;
  void RequestMapRefresh() override;
  void RefreshMapEvents() override;
  bool MapIsScrolling() override;
  void CloseMessageWindow() override;
  void CloseChoiceWindow() override;
  int StartDownload(const DownloadRequest& request) override;
  bool MapTiles(MapTileAccess& tiles) override;
  bool SwitchTileset(int32_t tileset) override;
  void RestartProgram(bool flushSaves, bool kitFirst) override;
};

// The world of the run.
GameWorld& TheGameWorld();

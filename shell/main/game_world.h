// The running game as the interpreter sees it: the current map's events, its refresh and its
// scroll, the scene's windows, the download and the reload of the graphics. Installed by the start-up for the whole run.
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
  // The current map's shake, scroll and zoom, and the party's gathering.
  void StartMapShake(int32_t strength, int32_t speed, int32_t kind, int32_t frames) override;
  void StopMapShake() override;
  void StartMapScroll(int32_t dx, int32_t dy, int32_t speed) override;
  void StartMapZoom(int32_t x, int32_t y, int32_t percent, int32_t frames) override;
  int32_t MapScrollX() override;
  int32_t MapScrollY() override;
  bool MapLoopsX() override;
  bool MapLoopsY() override;
  int32_t MapWidth() override;
  int32_t MapHeight() override;
  void GatherFollowers() override;
  bool MapTiles(MapTileAccess& tiles) override;
  bool SwitchTileset(int32_t tileset) override;
  int32_t DownloadValue(int index) override;
  void AbandonDownload() override;
  bool MapScroll(bool vertical, MapScrollAxis& axis) override;
  void SetMapScroll(bool vertical, int32_t quarterPixels) override;
  void ReloadGraphics() override;
  void FlushPendingSaves() override;
  bool SaveGame(int32_t slot, const std::string& name) override;
  bool LoadSaveFile(int32_t slot, bool intoGame, bool startReplay,
                    const std::string& name) override;
  int32_t ReadSavedInt(int32_t slot, int32_t variable, const std::string& name) override;
  std::string ReadSavedString(int32_t slot, int32_t variable, const std::string& name) override;
  void WriteSavedInt(int32_t slot, int32_t variable, int32_t value,
                     const std::string& name) override;
  void WriteSavedString(int32_t slot, int32_t variable, const std::string& text,
                        const std::string& name) override;
};

// The world of the run.
GameWorld& TheGameWorld();

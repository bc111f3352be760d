// The running game as the interpreter sees it: the current map's events, its refresh and its
// scroll, the scene's windows, the download and the reload of the graphics. Installed by the start-up for the whole run.
#pragma once

#include <array>

#include "interpreter/interpreter_world.h"
#include "map/character_access.h"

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
  void TurnMapEventToHero(int index) override;
  void RestoreMapEventFacing(int index) override;
  int MapEventPageCount(int index) override;
  const std::vector<EventCommand>* MapEventPageCommands(int index, int32_t page) override;
  void StartMapEventErase(int index, int32_t frames) override;
  void RequestMapEventStart(int index) override;
  bool CharacterRunsMoveRoute(EventInterpreter& interpreter, int32_t operand) override;
  bool CharacterId(EventInterpreter& interpreter, int32_t operand, int32_t& id) override;
  bool AnyMoveRouteRunning() override;
  void ClearMoveRouteWaits() override;
  CharacterAccess* MapEventCharacter(int32_t eventId) override;
  CharacterAccess* PartyMember(int32_t member) override;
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
  void SetFollowersMimic(bool mimic) override;
  bool MapTiles(MapTileAccess& tiles) override;
  bool SwitchTileset(int32_t tileset) override;
  int32_t DownloadValue(int index) override;
  void AbandonDownload() override;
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
  void RestartProgram(bool kitFirst) override;
  bool ChangeGameFile(const std::string& path, const std::function<bool()>& change) override;
  void EndGame() override;
  // The hero between two cells, the map's fog and panorama reloads, and the game fonts.
  bool HeroIsMoving() override;
  void ReloadFogLayer() override;
  void ReloadPanoramaLayer() override;
  void SetFontFaceName(int slot, const std::string& name) override;
  bool FontFaceMissing(int slot) override;
  void ClearFontCache() override;
  // The picture table's shows, moves, erases and clears of a range of numbers, and a picture's
  // property.
  void ShowPictureRange(const PictureRangeCall& call) override;
  void ShowPictureRangeFourCorners(const PictureRangeCall& call) override;
  void ShowPictureRangeText(const PictureRangeCall& call) override;
  void MovePictureRange(const PictureRangeCall& call) override;
  void MovePictureRangeFourCorners(const PictureRangeCall& call) override;
  void ErasePictureRange(int32_t first, int32_t last, int32_t frames, int32_t delay,
                         int32_t colour) override;
  void ClearPictureDelayedOps(int32_t first, int32_t last) override;
  // What the variable operation plus and the string operation read of the map, its tiles, its
  // events, the characters' pages and sprites, the tileset list, the pictures and the keys that
  // end a text entry (game_world_variables.cpp).
  int32_t FirstLayerWidth() override;
  int32_t FirstLayerHeight() override;
  int32_t MapTilesetNumber() override;
  int32_t MapDifference(int32_t from, int32_t to, bool horizontal) override;
  int32_t TileTagAt(int32_t halfX, int32_t halfY) override;
  int32_t TileIndexAt(int layer, int32_t halfX, int32_t halfY) override;
  int32_t LayerTileTagAt(int layer, int32_t halfX, int32_t halfY) override;
  bool TileFlagsAt(int layer, int32_t halfX, int32_t halfY, uint32_t& flags) override;
  int32_t AutotileKindAt(int layer, int32_t halfX, int32_t halfY) override;
  int IsPassable(int32_t halfX, int32_t halfY) override;
  int IsHalfCellPassable(int32_t halfX, int32_t halfY) override;
  int IsCellFreeOfEvents(int32_t halfX, int32_t halfY) override;
  int32_t QueryTile(int32_t code, int layer, int32_t x, int32_t y, bool halfCells) override;
  int32_t CharacterProperty(CharacterAccess& character, bool isEvent, int32_t property) override;
  int32_t MapEventUnderMouse() override;
  std::string MapEventName(int index) override;
  bool PictureFileName(int32_t picture, std::string& name) override;
  bool TilesetChipFileName(int32_t tileset, std::string& name) override;
  bool MapEventGraphic(int32_t eventId, int32_t& graphicNumber, std::string& name,
                       std::vector<std::string>& subGraphics) override;
  bool ForcedEnter() override;
  bool EscapePressed() override;
  int32_t PictureValue(int32_t picture, int32_t property) override;
  void ApplyPictureEffect(int32_t first, int32_t last, int32_t effect, int32_t p1, int32_t p2,
                          int32_t p3, int32_t frames) override;

 private:
  // A few adaptors in turn, so that a command may hold more than one character at a time.
  CharacterAccess* Access(Game_Character* character);
  std::array<GameCharacterAccess, 4> access_;
  std::size_t nextAccess_ = 0;
};

// The world of the run.
GameWorld& TheGameWorld();

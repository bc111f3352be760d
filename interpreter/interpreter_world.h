// What the interpreter and the variable store use of the subsystems around them: the current
// map and its events, the characters, the keyboard text entry, the message and choice windows,
// text-code expansion, system variables and strings, and the error reporter. The owners of those
// subsystems install a world that reaches their objects; until then (and in tests that need
// none) the default world stands for a game without a map: no events, no characters, no
// download, and reports go to the error reporter.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/event_command.h"

class EventInterpreter;

// A download as the download command hands it to the download job.
struct DownloadRequest {
  std::string Url;
  std::string TargetFolder;
  bool TextOnly = false;
  // A string variable that receives the text (1 or more), -5 or -2 for a zip archive to unpack;
  // any other value saves the file.
  int32_t ResultVariable = 0;
  // The interpreter whose DownloadWait is 1 while the job runs; 0 for none.
  int64_t StatusTarget = 0;
  bool Post = false;
  std::string PostText;
  // The received text is in the game's code page and is turned into UTF-8.
  bool ConvertText = true;
  // The address is in the game's code page (else UTF-8): the file name taken from it is turned
  // into UTF-8, the name the game's other file commands give.
  bool UrlInCodePage = false;
};

// What starting a download gives.
enum DownloadStartResult : int {
  kDownloadRefused = 0,     // a download is running already
  kDownloadStarted = 1,     // started, or failed and ended at once (reported then)
  kDownloadNoFileName = 2,  // the address names no file (reported then)
};

// A map event, the hero or a follower, as character properties read and write it. Positions are
// in half cells.
class CharacterAccess {
 public:
  virtual ~CharacterAccess() = default;
  virtual int32_t HalfCellX() const = 0;
  virtual int32_t HalfCellY() const = 0;
  virtual void SetHalfCellX(int32_t value) = 0;
  virtual void SetHalfCellY(int32_t value) = 0;
  // Pixels the character is drawn above the ground.
  virtual int32_t Height() const = 0;
  virtual void SetHeight(int32_t value) = 0;
  // The first entry of the shadow list; 0 when the list is empty.
  virtual int32_t ShadowNumber() const = 0;
  // Makes value the first entry of the shadow list (an empty list gets one entry).
  virtual void SetShadowNumber(uint8_t value) = 0;
  virtual int32_t Direction() const = 0;
  virtual void SetDirection(int32_t direction) = 0;
  virtual bool HasEightDirectionGraphic() const = 0;
  virtual int32_t PixelOffsetX() const = 0;
  virtual int32_t PixelOffsetY() const = 0;
  virtual void ShiftByPixels(int32_t dx, int32_t dy) = 0;
  virtual std::string GraphicName() const = 0;
  virtual void SetGraphicName(const std::string& name) = 0;
  // Whether the shadow list has an entry (ShadowNumber gives 0 for an empty one).
  virtual bool HasShadowNumber() const { return true; }

  // What the scene commands do to a character. Places it at (x, y): half cells when halfCells,
  // else cells.
  virtual void MoveTo(int32_t x, int32_t y, bool halfCells) {
    (void)x;
    (void)y;
    (void)halfCells;
  }
  // Installs a forced move route, and runs the installed route's next step at once.
  virtual void SetMoveRoute(const MoveRoute& route) { (void)route; }
  virtual void RunMoveRouteCommand() {}
  // colour packs (red + 100, green + 100, blue + 100) as bytes 2, 1 and 0, each 0 to 200.
  virtual void StartColorChange(int32_t colour, int32_t frames) {
    (void)colour;
    (void)frames;
  }
  virtual void StartShake(int32_t amplitudeX, int32_t amplitudeY, int32_t swings,
                          int32_t period) {
    (void)amplitudeX;
    (void)amplitudeY;
    (void)swings;
    (void)period;
  }
  // mode 0 flashes in and out, 1 fades out.
  virtual void StartFlash(int32_t colour, int32_t mode, int32_t frames) {
    (void)colour;
    (void)mode;
    (void)frames;
  }
  virtual void StartOpacityChange(int32_t opacity, int32_t frames) {
    (void)opacity;
    (void)frames;
  }
  virtual void SetSubGraphic(int32_t index, const std::string& name) {
    (void)index;
    (void)name;
  }
  virtual void SetDrawModeValue(int32_t value) { (void)value; }
  virtual void SetHeightOffset(int32_t value) { (void)value; }
  virtual void SetAnimateAsWalking(int32_t value) { (void)value; }
  // 1: drawn through the screen mask.
  virtual void SetMaskFlag(int32_t value) { (void)value; }
  // -1 makes the character load its shadow image again.
  virtual void SetLoadedShadow(int32_t value) { (void)value; }
  virtual void SetOpacity(int32_t value) { (void)value; }
};

// The values of one picture command for the picture table's range operations, in the meaning
// of a single picture's show and move. For the four-corner forms X and Y are the first corner
// and OtherCorners the second to the fourth (top-right, bottom-left, bottom-right).
struct PictureRangeCall {
  int32_t First = 0;
  int32_t Last = 0;
  std::string Text;
  int32_t SplitX = 0;
  int32_t SplitY = 0;
  int32_t X = 0;
  int32_t Y = 0;
  std::array<int32_t, 6> OtherCorners{};
  int32_t Pattern = 0;
  int32_t Opacity = 0;
  int32_t Blend = 0;
  int32_t Time = 0;
  int32_t ZoomX = 100;
  int32_t ZoomY = 100;
  int32_t Angle = 0;
  int32_t Anchor = 0;
  int32_t Colour = 0;
  int32_t Delay = 0;
  bool Relative = false;
  // A window picture (the show of a file or window source only).
  bool Window = false;
  friend bool operator==(const PictureRangeCall&, const PictureRangeCall&) = default;
};

// The current map's tiles as the chip commands change them: the map's size in cells, its three
// layers (Layers[layer][x][y]), its tile flags and the flags as its tileset gave them.
struct MapTileAccess {
  int32_t Width = 0;
  int32_t Height = 0;
  std::array<std::vector<std::vector<int32_t>>, 3>* Layers = nullptr;
  std::vector<int32_t>* TileFlags = nullptr;
  const std::vector<int32_t>* InitialTileFlags = nullptr;
};

class InterpreterWorld {
 public:
  virtual ~InterpreterWorld() = default;

  // The current map's ID; -1 when no map is loaded.
  virtual int32_t CurrentMapId() { return -1; }
  // The current map's events, by their index in the map's event list.
  virtual int MapEventCount() { return 0; }
  virtual int32_t MapEventId(int index) { (void)index; return -1; }
  virtual bool MapEventStartRequested(int index) { (void)index; return false; }
  // The event fades out (its erase counter is not -1).
  virtual bool MapEventBeingErased(int index) { (void)index; return false; }
  // Trigger kind of the event's active page.
  virtual int MapEventTriggerKind(int index) { (void)index; return 0; }
  virtual void ClearMapEventStartRequest(int index) { (void)index; }
  virtual void TurnMapEventToHero(int index) { (void)index; }
  // The command list of the event's active page; nullptr when it has none.
  virtual const std::vector<EventCommand>* MapEventCommands(int index) {
    (void)index;
    return nullptr;
  }
  // The event's pages: how many it has, and page's command list (nullptr when there is no
  // such page).
  virtual int MapEventPageCount(int index) { (void)index; return 0; }
  virtual const std::vector<EventCommand>* MapEventPageCommands(int index, int32_t page) {
    (void)index;
    (void)page;
    return nullptr;
  }
  // The event starts to fade out over frames frames (it is erased at the end).
  virtual void StartMapEventErase(int index, int32_t frames) {
    (void)index;
    (void)frames;
  }
  // Asks the event to start: its active page runs when the main interpreter next picks.
  virtual void RequestMapEventStart(int index) { (void)index; }
  // The end-game command: the game ends in order and the process exits. Without a game (the
  // default world) the engine mode alone ends the loops.
  virtual void EndGame() {}
  // The index of an event ID in the current map's data; -1 when no event has it.
  virtual int FindMapEventIndex(int32_t eventId) { (void)eventId; return -1; }
  virtual void RestoreMapEventFacing(int index) { (void)index; }
  virtual bool MapRefreshRequested() { return false; }
  virtual void RequestMapRefresh() {}
  // Refreshes every event page and runner and clears the refresh request.
  virtual void RefreshMapEvents() {}
  virtual bool MapIsScrolling() { return false; }

  // Move routes: whether the character that a command's character operand names still runs
  // one; whether the hero, a follower or a map event does; clearing their wait flags.
  virtual bool CharacterRunsMoveRoute(EventInterpreter& interpreter, int32_t operand) {
    (void)interpreter;
    (void)operand;
    return false;
  }
  // The ID of the character that a character operand names (what this-event numbers mean
  // inside a move route given to it); false when it names nobody.
  virtual bool CharacterId(EventInterpreter& interpreter, int32_t operand, int32_t& id) {
    (void)interpreter;
    (void)operand;
    (void)id;
    return false;
  }
  virtual bool AnyMoveRouteRunning() { return false; }
  virtual void ClearMoveRouteWaits() {}

  // Characters for the property numbers: a map event of the current map by ID, and the party
  // (0 the hero, m >= 1 follower m); nullptr for nobody.
  virtual CharacterAccess* MapEventCharacter(int32_t eventId) { (void)eventId; return nullptr; }
  virtual CharacterAccess* PartyMember(int32_t member) { (void)member; return nullptr; }

  // What the variable operation plus reads of the current map, at half-cell positions. The map's
  // size in cells and that of its first tile layer (0 without a map), and its tileset number as
  // the map file gives it.
  virtual int32_t MapWidth() { return 0; }
  virtual int32_t MapHeight() { return 0; }
  virtual int32_t FirstLayerWidth() { return MapWidth(); }
  virtual int32_t FirstLayerHeight() { return MapHeight(); }
  virtual int32_t MapTilesetNumber() { return 0; }
  // from - to between two half-cell columns (horizontal) or rows of the current map, the
  // shortest way round on a looping axis (CurrentMap::DifferenceX, DifferenceY).
  virtual int32_t MapDifference(int32_t from, int32_t to, bool horizontal) {
    (void)horizontal;
    return static_cast<int32_t>(int64_t{from} - to);
  }
  // The tile tag at a position (CurrentMap::TileTagAt).
  virtual int32_t TileTagAt(int32_t halfX, int32_t halfY) {
    (void)halfX;
    (void)halfY;
    return 0;
  }
  // Layer 0 to 2 at a position: the tile index (CurrentMap::TileIndexAt, 0 for no tile), the
  // tile's tag, its flags (false when the index is outside the flag table) and its autotile
  // kind (1 to 31; 0 for a tile that is no autotile).
  virtual int32_t TileIndexAt(int layer, int32_t halfX, int32_t halfY) {
    (void)layer;
    (void)halfX;
    (void)halfY;
    return 0;
  }
  virtual int32_t LayerTileTagAt(int layer, int32_t halfX, int32_t halfY) {
    (void)layer;
    (void)halfX;
    (void)halfY;
    return 0;
  }
  virtual bool TileFlagsAt(int layer, int32_t halfX, int32_t halfY, uint32_t& flags) {
    (void)layer;
    (void)halfX;
    (void)halfY;
    (void)flags;
    return false;
  }
  virtual int32_t AutotileKindAt(int layer, int32_t halfX, int32_t halfY) {
    (void)layer;
    (void)halfX;
    (void)halfY;
    return 0;
  }
  // Passability, 1 when passable: a step onto the position (CurrentMap::IsPassable), the half
  // cell (CurrentMap::IsHalfCellPassable), and no map event blocking it (IsCellFreeOfEvents).
  virtual int IsPassable(int32_t halfX, int32_t halfY) {
    (void)halfX;
    (void)halfY;
    return 0;
  }
  virtual int IsHalfCellPassable(int32_t halfX, int32_t halfY) {
    (void)halfX;
    (void)halfY;
    return 0;
  }
  virtual int IsCellFreeOfEvents(int32_t halfX, int32_t halfY) {
    (void)halfX;
    (void)halfY;
    return 1;
  }
  // The tile map view's autotile information for code 0 to 5 (TileMapView::QueryTile); -1
  // without a tile map view.
  virtual int32_t QueryTile(int32_t code, int layer, int32_t x, int32_t y, bool halfCells) {
    (void)code;
    (void)layer;
    (void)x;
    (void)y;
    (void)halfCells;
    return -1;
  }
  // A character's property of the variable operation plus that CharacterAccess does not carry:
  // 6 and 7 screen position, 9 the tile tag under it, 12 to 17 its active page and animation,
  // 18 to 22 its sprite (each as that command's table gives it). isEvent: a map event, not the
  // hero or a follower.
  virtual int32_t CharacterProperty(CharacterAccess& character, bool isEvent, int32_t property) {
    (void)character;
    (void)isEvent;
    (void)property;
    return 0;
  }
  // The chip commands: the current map's tiles (false without a map), and tileset number t of
  // the map's tileset list made current with its images, flags and tags (false when the list
  // has no such tileset).
  virtual bool MapTiles(MapTileAccess& tiles) {
    (void)tiles;
    return false;
  }
  virtual bool SwitchTileset(int32_t tileset) {
    (void)tileset;
    return false;
  }
  // The map event under the mouse pointer, -1 when none.
  virtual int32_t MapEventUnderMouse() { return -1; }
  // A picture's property (PictureTable::GetValue); a missing picture gives -1 (0 for property 9).
  virtual int32_t PictureValue(int32_t picture, int32_t property) {
    (void)picture;
    return property == 9 ? 0 : -1;
  }

  // What the string operation's queries read: the name of the current map's event at an index
  // (in map-file order), the file name of a shown picture (PictureTable::FindStart), the base
  // chip image of a tileset, and a map event's graphic (its number, -1 when it uses a file, its
  // file name and sub-graphic names). False when there is no such picture, tileset or event.
  virtual std::string MapEventName(int index) { (void)index; return std::string(); }
  virtual bool PictureFileName(int32_t picture, std::string& name) {
    (void)picture;
    (void)name;
    return false;
  }
  virtual bool TilesetChipFileName(int32_t tileset, std::string& name) {
    (void)tileset;
    (void)name;
    return false;
  }
  virtual bool MapEventGraphic(int32_t eventId, int32_t& graphicNumber, std::string& name,
                               std::vector<std::string>& subGraphics) {
    (void)eventId;
    (void)graphicNumber;
    (void)name;
    (void)subGraphics;
    return false;
  }

  // What the system variables read and change of the subsystems around them. The hero is
  // between two cells.
  virtual bool HeroIsMoving() { return false; }
  // The download: 0 bytes received, 1 expected size (-1 unknown), 2 speed, 3 seconds connected,
  // 4 seconds left, 5 state (-1 failed, 0 running, 1 done), 6 the HTTP status of the last
  // request (-1 until one was read). Abandoning ends a running download.
  virtual int32_t DownloadValue(int index) { return index == 6 ? -1 : 0; }
  virtual void AbandonDownload() {}
  // The fog or panorama layer, when one exists, loads its image again from the system state.
  virtual void ReloadFogLayer() {}
  virtual void ReloadPanoramaLayer() {}
  // Font slot 0-4 takes a face; whether a slot's face was not found; the font cache emptied.
  virtual void SetFontFaceName(int slot, const std::string& name) {
    (void)slot;
    (void)name;
  }
  virtual bool FontFaceMissing(int slot) { (void)slot; return false; }
  virtual void ClearFontCache() {}
  // Moves the current map's scroll position along one axis (quarter pixels); nothing without a
  // map.
  virtual void SetMapScroll(bool vertical, int32_t quarterPixels) {
    (void)vertical;
    (void)quarterPixels;
  }
  // Every image is loaded again (the screen mode changed).
  virtual void ReloadGraphics() {}

  // The keyboard text entry of the kit: its state (0 still typing, 2 cancelled, any other value
  // confirmed), the entered text, and its removal. Whether the poll forced an Enter (automatic
  // input) or saw Escape pressed.
  // Opens an entry of at most maxLength bytes with its initial text and makes it the active one;
  // its handle, 0 when no entry can be opened. The default world uses the kit's text entry.
  virtual int32_t CreateTextEntry(int32_t maxLength, bool cancelAllowed,
                                  const std::string& initialText);
  virtual int TextEntryState(int32_t handle);
  virtual std::string TextEntryText(int32_t handle);
  virtual void DeleteTextEntry(int32_t handle);
  virtual bool ForcedEnter() { return false; }
  virtual bool EscapePressed() { return false; }

  // The message and choice windows close without a result.
  virtual void CloseMessageWindow() {}
  virtual void CloseChoiceWindow() {}

  // Text codes: the text with its control codes expanded for the running event (the text-code
  // expansion of screen/text_codes.h unless a world answers otherwise).
  virtual std::string ExpandTextCodes(const std::string& text, int32_t mapEventNumber,
                                      int32_t commonEventNumber, int32_t mapNumber,
                                      bool substitutionOnly, bool wrap = false,
                                      const std::string& prefix = std::string(),
                                      const std::string& suffix = std::string(),
                                      bool atLine = false);
  // The chain of callers of an interpreter as text, innermost first when asked.
  virtual std::string FormatEventCallStack(const EventInterpreter* interpreter,
                                           bool innermostFirst);

  // The current map's shake (kind 0 vertical, 1 horizontal), scroll (distances in quarter
  // pixels), zoom, scroll position (quarter pixels) and looping.
  virtual void StartMapShake(int32_t strength, int32_t speed, int32_t kind, int32_t frames) {
    (void)strength;
    (void)speed;
    (void)kind;
    (void)frames;
  }
  virtual void StopMapShake() {}
  virtual void StartMapScroll(int32_t dx, int32_t dy, int32_t speed) {
    (void)dx;
    (void)dy;
    (void)speed;
  }
  virtual void StartMapZoom(int32_t x, int32_t y, int32_t percent, int32_t frames) {
    (void)x;
    (void)y;
    (void)percent;
    (void)frames;
  }
  // The current map's scroll position in quarter pixels and its looping.
  virtual int32_t MapScrollX() { return 0; }
  virtual int32_t MapScrollY() { return 0; }
  virtual bool MapLoopsX() { return false; }
  virtual bool MapLoopsY() { return false; }
  // The party: the followers move onto the hero; the followers mimic the hero's steps (the
  // hero's last step direction is forgotten either way).
  virtual void GatherFollowers() {}
  virtual void SetFollowersMimic(bool mimic) { (void)mimic; }

  // The picture table's range operations (a range of picture numbers, first <= last).
  virtual void ShowPictureRange(const PictureRangeCall& call) { (void)call; }
  virtual void ShowPictureRangeFourCorners(const PictureRangeCall& call) { (void)call; }
  virtual void ShowPictureRangeText(const PictureRangeCall& call) { (void)call; }
  virtual void MovePictureRange(const PictureRangeCall& call) { (void)call; }
  virtual void MovePictureRangeFourCorners(const PictureRangeCall& call) { (void)call; }
  virtual void ErasePictureRange(int32_t first, int32_t last, int32_t frames, int32_t delay,
                                 int32_t colour) {
    (void)first;
    (void)last;
    (void)frames;
    (void)delay;
    (void)colour;
  }
  virtual void ClearPictureDelayedOps(int32_t first, int32_t last) {
    (void)first;
    (void)last;
  }
  // The effect command's picture effects; the table walks only the pictures that exist.
  virtual void ApplyPictureEffect(int32_t first, int32_t last, int32_t effect, int32_t p1,
                                  int32_t p2, int32_t p3, int32_t frames) {
    (void)first;
    (void)last;
    (void)effect;
    (void)p1;
    (void)p2;
    (void)p3;
    (void)frames;
  }

  // The restart commands: the run ends in order, as every way out does (the pending saves
  // written first; the kit shut down before "Game.ini" is rewritten when kitFirst) and the
  // program starts again. A running game does not return; without a game nothing happens.
  virtual void RestartProgram(bool kitFirst) { (void)kitFirst; }
  // A file of the game folder (a full path) that a command replaces or deletes through change:
  // the saves marked for writing are written first, so that change reads and replaces what
  // they hold, and afterwards every holder of the file's contents reads it afresh. change's
  // result; a game without such holders only runs change.
  virtual bool ChangeGameFile(const std::string& path, const std::function<bool()>& change) {
    (void)path;
    return change();
  }
  // Starts a download; a game without downloads refuses every one.
  virtual int StartDownload(const DownloadRequest& request) {
    (void)request;
    return kDownloadRefused;
  }

  // Save files (map/save_file.h, map/save_file_cache.h): save, load, a replay start, and single
  // variables read from and written into saves. A game without saves saves and reads nothing.
  virtual void FlushPendingSaves() {}
  virtual bool SaveGame(int32_t slot, const std::string& name) {
    (void)slot;
    (void)name;
    return false;
  }
  virtual bool LoadSaveFile(int32_t slot, bool intoGame, bool startReplay,
                            const std::string& name) {
    (void)slot;
    (void)intoGame;
    (void)startReplay;
    (void)name;
    return false;
  }
  virtual int32_t ReadSavedInt(int32_t slot, int32_t variable, const std::string& name) {
    (void)slot;
    (void)variable;
    (void)name;
    return 0;
  }
  virtual std::string ReadSavedString(int32_t slot, int32_t variable, const std::string& name) {
    (void)slot;
    (void)variable;
    (void)name;
    return std::string();
  }
  virtual void WriteSavedInt(int32_t slot, int32_t variable, int32_t value,
                             const std::string& name) {
    (void)slot;
    (void)variable;
    (void)value;
    (void)name;
  }
  virtual void WriteSavedString(int32_t slot, int32_t variable, const std::string& text,
                                const std::string& name) {
    (void)slot;
    (void)variable;
    (void)text;
    (void)name;
  }

  // The three-line error report of event commands.
  virtual void Report(const std::string& line1, const std::string& line2,
                      const std::string& line3);
};

namespace interpreter_world_detail {
// The world SetInterpreterWorld installed; nullptr while the default one serves.
extern InterpreterWorld* installedWorld;
InterpreterWorld& DefaultWorld();
}  // namespace interpreter_world_detail

// The installed world; the default one until SetInterpreterWorld installs another. Inline:
// every variable operation asks it for the map's refresh.
inline InterpreterWorld& TheInterpreterWorld() {
  InterpreterWorld* world = interpreter_world_detail::installedWorld;
  return world ? *world : interpreter_world_detail::DefaultWorld();
}
// Installs a world (nullptr puts the default back). The world must outlive its use.
void SetInterpreterWorld(InterpreterWorld* world);

// Reports through the world's error reporter.
void ReportEventError(const std::string& line1, const std::string& line2 = std::string(),
                      const std::string& line3 = std::string());

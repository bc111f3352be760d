// What the interpreter and the variable store use of the subsystems around them: the current
// map and its events, the characters, the keyboard text entry, the message and choice windows,
// text-code expansion, system variables and strings, and the error reporter. The owners of those
// subsystems install a world that reaches their objects; until then (and in tests that need
// none) the default world stands for a game without a map: no events, no characters, reads of
// system variables give 0 and reports go to the error reporter.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "data/event_command.h"

class EventInterpreter;
class VariableStore;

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

  // System variables and system strings of the store's system state.
  virtual int32_t GetSystemVariable(VariableStore& store, int32_t number) {
    (void)store;
    (void)number;
    return 0;
  }
  virtual void SetSystemVariable(VariableStore& store, int32_t number, int32_t value) {
    (void)store;
    (void)number;
    (void)value;
  }
  virtual std::string GetSystemString(VariableStore& store, int32_t number) {
    (void)store;
    (void)number;
    return std::string();
  }
  virtual void SetSystemString(VariableStore& store, int32_t number, const std::string& value) {
    (void)store;
    (void)number;
    (void)value;
  }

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

  // The key-input wait of an interpreter.
  virtual void PollKeyInput(EventInterpreter& interpreter) { (void)interpreter; }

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

  // The restart commands: the run ends in order (pending saves written first when flushSaves;
  // the kit shut down before "Game.ini" is rewritten when kitFirst) and the program starts
  // again. A running game does not return; without a game nothing happens.
  virtual void RestartProgram(bool flushSaves, bool kitFirst) {
    (void)flushSaves;
    (void)kitFirst;
  }
  // Starts a download; a game without downloads refuses every one.
  virtual int StartDownload(const DownloadRequest& request) {
    (void)request;
    return kDownloadRefused;
  }

  // The three-line error report of event commands.
  virtual void Report(const std::string& line1, const std::string& line2,
                      const std::string& line3);
};

// The installed world; the default one until SetInterpreterWorld installs another.
InterpreterWorld& TheInterpreterWorld();
// Installs a world (nullptr puts the default back). The world must outlive its use.
void SetInterpreterWorld(InterpreterWorld* world);

// Reports through the world's error reporter.
void ReportEventError(const std::string& line1, const std::string& line2 = std::string(),
                      const std::string& line3 = std::string());

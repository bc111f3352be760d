// A small game for interpreter tests, without a window: fresh engine, system and variable
// globals, a common-event table, a stand-in for the map and its events, and the error reports
// recorded instead of shown. RunFrame does for the interpreters what one frame of the game does.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "interpreter/event_interpreter.h"
#include "interpreter/interpreter_world.h"

namespace testsupport {

struct RecordedReport {
  std::string line1, line2, line3;
};

// A map event as the interpreter sees it.
struct FakeMapEvent {
  int32_t Id = 0;
  bool StartRequested = false;
  bool BeingErased = false;
  int TriggerKind = 0;
  std::vector<EventCommand> Commands{};
  // Every page's list; Commands is the active page's.
  std::vector<std::vector<EventCommand>> Pages{};
  bool TurnedToHero = false;
  bool FacingRestored = false;
  // The fade frames of the last erase started; -1 none.
  int32_t EraseFrames = -1;
};

// A character for the property numbers.
class FakeCharacter : public CharacterAccess {
 public:
  int32_t HalfX = 0, HalfY = 0, HeightValue = 0, DirectionValue = 2;
  int32_t OffsetX = 0, OffsetY = 0;
  bool EightDirections = false;
  std::vector<uint8_t> Shadows;
  std::string Graphic;

  int32_t HalfCellX() const override { return HalfX; }
  int32_t HalfCellY() const override { return HalfY; }
  void SetHalfCellX(int32_t value) override { HalfX = value; }
  void SetHalfCellY(int32_t value) override { HalfY = value; }
  int32_t Height() const override { return HeightValue; }
  void SetHeight(int32_t value) override { HeightValue = value; }
  int32_t ShadowNumber() const override { return Shadows.empty() ? 0 : Shadows[0]; }
  void SetShadowNumber(uint8_t value) override {
    if (Shadows.empty()) Shadows.push_back(0);
    Shadows[0] = value;
  }
  int32_t Direction() const override { return DirectionValue; }
  void SetDirection(int32_t direction) override { DirectionValue = direction; }
  bool HasEightDirectionGraphic() const override { return EightDirections; }
  int32_t PixelOffsetX() const override { return OffsetX; }
  int32_t PixelOffsetY() const override { return OffsetY; }
  void ShiftByPixels(int32_t dx, int32_t dy) override {
    OffsetX += dx;
    OffsetY += dy;
  }
  std::string GraphicName() const override { return Graphic; }
  void SetGraphicName(const std::string& name) override { Graphic = name; }
  bool HasShadowNumber() const override { return !Shadows.empty(); }

  // What the scene commands did, one line per call ("MoveTo 3 4 1"), and the values they set.
  std::vector<std::string> Calls;
  std::vector<MoveRoute> Routes;
  int32_t LoadedShadow = 0, Opacity = 255, MaskFlag = 0;
  void MoveTo(int32_t x, int32_t y, bool halfCells) override;
  void SetMoveRoute(const MoveRoute& route) override;
  void RunMoveRouteCommand() override { Calls.push_back("RunMoveRouteCommand"); }
  void StartColorChange(int32_t colour, int32_t frames) override;
  void StartShake(int32_t amplitudeX, int32_t amplitudeY, int32_t swings, int32_t period) override;
  void StartFlash(int32_t colour, int32_t mode, int32_t frames) override;
  void StartOpacityChange(int32_t opacity, int32_t frames) override;
  void SetSubGraphic(int32_t index, const std::string& name) override;
  void SetDrawModeValue(int32_t value) override;
  void SetHeightOffset(int32_t value) override;
  void SetAnimateAsWalking(int32_t value) override;
  void SetMaskFlag(int32_t value) override { MaskFlag = value; }
  void SetLoadedShadow(int32_t value) override { LoadedShadow = value; }
  void SetOpacity(int32_t value) override { Opacity = value; }
};

class FakeWorld : public InterpreterWorld {
 public:
  int32_t MapId = 1;
  std::vector<FakeMapEvent> Events;
  // Characters by map-event ID, and the party (index 0 the hero).
  std::vector<std::pair<int32_t, FakeCharacter>> EventCharacters;
  std::vector<FakeCharacter> Party{FakeCharacter()};
  std::vector<RecordedReport> Reports;
  bool RefreshRequested = false;
  int RefreshCount = 0;
  bool MovesRunning = false;
  bool Scrolling = false;
  int MessageWindowCloses = 0;
  // End-game commands run.
  int GameEnds = 0;
  int ChoiceWindowCloses = 0;
  // Character operands whose move route still runs, and every operand asked about.
  std::set<int32_t> RoutesRunningFor;
  std::vector<int32_t> RouteQueries;
  // The scripted keyboard entry: its state and text, and the handles deleted.
  int EntryState = 0;
  std::string EntryText;
  bool Escape = false;
  bool Enter = false;
  std::vector<int32_t> DeletedEntries;
  // Entries opened: their length, cancel permission and initial text; the next handle given.
  struct OpenedEntry {
    int32_t MaxLength = 0;
    bool CancelAllowed = false;
    std::string InitialText;
  };
  std::vector<OpenedEntry> OpenedEntries;
  int32_t NextEntryHandle = 7;
  // The map, party and picture calls of the scene commands, one line per call
  // ("StartMapScroll 12 0 8"), the picture range calls with their values, and the map's scroll,
  // size and looping they read.
  std::vector<std::string> SceneCalls;
  std::vector<std::pair<std::string, PictureRangeCall>> PictureCalls;
  int32_t ScrollX = 0, ScrollY = 0, Width = 0, Height = 0;
  bool LoopX = false, LoopY = false;
  // System variables and strings, kept by number.
  std::map<int32_t, int32_t> SystemVariables;
  std::map<int32_t, std::string> SystemStrings;
  // What the system entries read of the world: the hero's moving flag, the download values
  // (index 0-6) and the abandon requests, the fog and panorama reloads, the font faces, missing
  // slots and cache clears, the graphics reloads.
  bool HeroMoving = false;
  std::array<int32_t, 7> Download{0, 0, 0, 0, 0, 0, -1};
  int DownloadAbandons = 0;
  int FogReloads = 0;
  int PanoramaReloads = 0;
  std::map<int, std::string> FontFaces;
  std::set<int> MissingFontSlots;
  int FontCacheClears = 0;
  int GraphicsReloads = 0;

  // The map of the chip commands (none while HasTileMap is false; its size is Width x Height):
  // its layers and flags; the tilesets the list holds, and every switch asked for.
  bool HasTileMap = false;
  std::array<std::vector<std::vector<int32_t>>, 3> Layers;
  std::vector<int32_t> TileFlags, InitialTileFlags;
  int32_t TilesetCount = 0;
  std::vector<int32_t> TilesetSwitches;

  // Restarts asked for: whether the kit ended first.
  struct RestartRequest {
    bool KitFirst = false;
  };
  std::vector<RestartRequest> Restarts;
  void RestartProgram(bool kitFirst) override { Restarts.push_back({kitFirst}); }

  FakeCharacter& AddEventCharacter(int32_t id);
  // A map of width x height cells, every layer filled with value.
  void MakeTileMap(int32_t width, int32_t height, int32_t value);
  bool MapTiles(MapTileAccess& tiles) override {
    if (!HasTileMap) return false;
    tiles = {Width, Height, &Layers, &TileFlags, &InitialTileFlags};
    return true;
  }
  bool SwitchTileset(int32_t tileset) override {
    TilesetSwitches.push_back(tileset);
    return tileset >= 0 && tileset < TilesetCount;
  }

  int32_t CurrentMapId() override { return MapId; }
  int MapEventCount() override { return static_cast<int>(Events.size()); }
  int32_t MapEventId(int index) override { return Events[index].Id; }
  bool MapEventStartRequested(int index) override { return Events[index].StartRequested; }
  bool MapEventBeingErased(int index) override { return Events[index].BeingErased; }
  int MapEventTriggerKind(int index) override { return Events[index].TriggerKind; }
  void ClearMapEventStartRequest(int index) override { Events[index].StartRequested = false; }
  void TurnMapEventToHero(int index) override { Events[index].TurnedToHero = true; }
  const std::vector<EventCommand>* MapEventCommands(int index) override {
    return &Events[index].Commands;
  }
  int MapEventPageCount(int index) override {
    return static_cast<int>(Events[index].Pages.size());
  }
  const std::vector<EventCommand>* MapEventPageCommands(int index, int32_t page) override {
    auto& pages = Events[index].Pages;
    return page >= 0 && static_cast<std::size_t>(page) < pages.size() ? &pages[page] : nullptr;
  }
  void StartMapEventErase(int index, int32_t frames) override {
    Events[index].EraseFrames = frames;
    Events[index].BeingErased = true;
  }
  void RequestMapEventStart(int index) override { Events[index].StartRequested = true; }
  void EndGame() override { ++GameEnds; }
  int FindMapEventIndex(int32_t eventId) override;
  void RestoreMapEventFacing(int index) override { Events[index].FacingRestored = true; }
  bool MapRefreshRequested() override { return RefreshRequested; }
  void RequestMapRefresh() override { RefreshRequested = true; }
  void RefreshMapEvents() override {
    RefreshRequested = false;
    ++RefreshCount;
  }
  bool MapIsScrolling() override { return Scrolling; }
  bool AnyMoveRouteRunning() override { return MovesRunning; }
  void ClearMoveRouteWaits() override { MovesRunning = false; }
  CharacterAccess* MapEventCharacter(int32_t eventId) override;
  CharacterAccess* PartyMember(int32_t member) override;
  bool HeroIsMoving() override { return HeroMoving; }
  int32_t DownloadValue(int index) override { return Download[static_cast<std::size_t>(index)]; }
  void AbandonDownload() override { ++DownloadAbandons; }
  void ReloadFogLayer() override { ++FogReloads; }
  void ReloadPanoramaLayer() override { ++PanoramaReloads; }
  void SetFontFaceName(int slot, const std::string& name) override { FontFaces[slot] = name; }
  bool FontFaceMissing(int slot) override { return MissingFontSlots.count(slot) != 0; }
  void ClearFontCache() override { ++FontCacheClears; }
  void SetMapScroll(bool vertical, int32_t quarterPixels) override {
    (vertical ? ScrollY : ScrollX) = quarterPixels;
  }
  void ReloadGraphics() override { ++GraphicsReloads; }
  int32_t CreateTextEntry(int32_t maxLength, bool cancelAllowed,
                          const std::string& initialText) override {
    OpenedEntries.push_back({maxLength, cancelAllowed, initialText});
    return NextEntryHandle;
  }
  int TextEntryState(int32_t) override { return EntryState; }
  std::string TextEntryText(int32_t) override { return EntryText; }
  void DeleteTextEntry(int32_t handle) override { DeletedEntries.push_back(handle); }
  bool ForcedEnter() override { return Enter; }
  bool EscapePressed() override { return Escape; }
  void CloseMessageWindow() override { ++MessageWindowCloses; }
  void CloseChoiceWindow() override { ++ChoiceWindowCloses; }
  bool CharacterRunsMoveRoute(EventInterpreter&, int32_t operand) override {
    RouteQueries.push_back(operand);
    return RoutesRunningFor.count(operand) != 0;
  }
  void Report(const std::string& line1, const std::string& line2,
              const std::string& line3) override {
    Reports.push_back({line1, line2, line3});
  }
  void StartMapShake(int32_t strength, int32_t speed, int32_t kind, int32_t frames) override;
  void StopMapShake() override { SceneCalls.push_back("StopMapShake"); }
  void StartMapScroll(int32_t dx, int32_t dy, int32_t speed) override;
  void StartMapZoom(int32_t x, int32_t y, int32_t percent, int32_t frames) override;
  int32_t MapScrollX() override { return ScrollX; }
  int32_t MapScrollY() override { return ScrollY; }
  bool MapLoopsX() override { return LoopX; }
  bool MapLoopsY() override { return LoopY; }
  int32_t MapWidth() override { return Width; }
  int32_t MapHeight() override { return Height; }
  void GatherFollowers() override { SceneCalls.push_back("GatherFollowers"); }
  void SetFollowersMimic(bool mimic) override;
  void ShowPictureRange(const PictureRangeCall& call) override {
    PictureCalls.emplace_back("ShowRange", call);
  }
  void ShowPictureRangeFourCorners(const PictureRangeCall& call) override {
    PictureCalls.emplace_back("ShowRangeFourCorners", call);
  }
  void ShowPictureRangeText(const PictureRangeCall& call) override {
    PictureCalls.emplace_back("ShowRangeText", call);
  }
  void MovePictureRange(const PictureRangeCall& call) override {
    PictureCalls.emplace_back("MoveRange", call);
  }
  void MovePictureRangeFourCorners(const PictureRangeCall& call) override {
    PictureCalls.emplace_back("MoveRangeFourCorners", call);
  }
  void ErasePictureRange(int32_t first, int32_t last, int32_t frames, int32_t delay,
                         int32_t colour) override;
  void ClearPictureDelayedOps(int32_t first, int32_t last) override;
  void ApplyPictureEffect(int32_t first, int32_t last, int32_t effect, int32_t p1, int32_t p2,
                          int32_t p3, int32_t frames) override;
};

class InterpreterHarness {
 public:
  // Fresh globals, the world installed, the message language Japanese (reports read as their
  // catalogue keys), the engine running, the seed fixed.
  InterpreterHarness();
  ~InterpreterHarness();
  InterpreterHarness(const InterpreterHarness&) = delete;
  InterpreterHarness& operator=(const InterpreterHarness&) = delete;

  FakeWorld world;

  EventInterpreter& Main();
  // Sets the common-event table (number i runs lists[i]) and rebuilds the variable store.
  void SetCommonEvents(const std::vector<std::vector<EventCommand>>& lists);
  // Common event number's start kind (the condition byte's low four bits) and condition.
  void SetCommonEventCondition(int32_t number, uint8_t conditionByte, int32_t variable,
                               int32_t value);
  // Sizes numeric bank (0 the normal variables) to count variables; the size is kept when the
  // store is rebuilt.
  void SizeNumericBank(int bank, int32_t count);

  // One frame for the main interpreter and then each of the others, sharing the frame's
  // command budget as the game's interpreters do.
  void RunFrame(std::vector<EventInterpreter*> others = {});
  void RunFrames(int count, std::vector<EventInterpreter*> others = {});
  // Commands counted in the last frame.
  int32_t FrameCommandCount() const;

  int32_t Var(int32_t number);
  std::string Str(int32_t number);
  void SetVar(int32_t number, int32_t value);

 private:
  int savedLanguage_;
  std::map<int, int32_t> bankSizes_;
  std::function<void(const std::string&, const std::string&, const std::string&)> savedDbReport_;
  std::function<std::string()> savedDbLocation_;
};

}  // namespace testsupport

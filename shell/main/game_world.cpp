/*
 * Carries the interpreter's questions and commands over to the global game state: the map, the
 * hero and followers, the picture table, the fonts, and the save, download and restart functions.
 * GameWorld keeps no game state of its own beyond a small ring of character adaptors, so each
 * answer reflects the globals at the moment of the call. Map events are addressed by their
 * position in TheMap.Events, and EventAt turns a position outside the list into a neutral answer
 * or a skipped command. Methods that take an event ID or a character operand first resolve it to a
 * character, and may find none.
 */
#include "shell/main/game_world.h"

#include "interpreter/event_interpreter.h"
#include "map/current_map.h"
#include "map/fog_layer.h"
#include "map/game_player.h"
#include "map/move_route_runner.h"
#include "map/panorama_layer.h"
#include "map/save_file.h"
#include "map/save_file_cache.h"
#include "screen/choice_window.h"
#include "screen/font_set.h"
#include "screen/message_window.h"
#include "screen/picture_table.h"
#include "shell/download_job.h"
#include "shell/download_service.h"
#include "shell/game_file_service.h"
#include "shell/main/program_restart.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "state/system_state.h"

namespace {

// The result points into TheMap.Events, so it must not be kept past a change of that list. The
// sign is tested before the cast, because a negative index cast to size_t would become a huge
// number.
Game_Event* EventAt(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= TheMap.Events.size()) return nullptr;
  return &TheMap.Events[static_cast<std::size_t>(index)];
}

}  // namespace

int32_t GameWorld::CurrentMapId() { return TheMap.MapId; }
int GameWorld::MapEventCount() { return static_cast<int>(TheMap.Events.size()); }

// -1 stands for a position outside the list.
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
  return event && event->IsErasing();
}

// 0 is also the answer for a position outside the list, so a caller that must tell the two apart
// has to check the index against MapEventCount first.
int GameWorld::MapEventTriggerKind(int index) {
  Game_Event* event = EventAt(index);
  return event ? event->TriggerKind : 0;
}

void GameWorld::ClearMapEventStartRequest(int index) {
  if (Game_Event* event = EventAt(index)) event->StartRequested = 0;
}

// These are the commands of the active page. An event whose conditions leave it without a page
// (PageIndex below 0) gives null, even if its Commands still hold something. The pointer leads
// into the event itself and lives no longer than it does.
const std::vector<EventCommand>* GameWorld::MapEventCommands(int index) {
  Game_Event* event = EventAt(index);
  if (!event || event->PageIndex < 0) return nullptr;
  return &event->Commands;
}

void GameWorld::TurnMapEventToHero(int index) {
  if (Game_Event* event = EventAt(index)) event->TurnToHeroOnStart();
}

void GameWorld::RestoreMapEventFacing(int index) {
  if (Game_Event* event = EventAt(index)) event->RestoreFacing();
}

int GameWorld::MapEventPageCount(int index) {
  Game_Event* event = EventAt(index);
  return event ? static_cast<int>(event->Definition.Pages.size()) : 0;
}

// Reads any page of the event's definition, counted from 0, whether or not it is the active one;
// MapEventCommands gives the active page's list instead.
const std::vector<EventCommand>* GameWorld::MapEventPageCommands(int index, int32_t page) {
  Game_Event* event = EventAt(index);
  if (!event || page < 0 || static_cast<std::size_t>(page) >= event->Definition.Pages.size()) return nullptr;
  return &event->Definition.Pages[static_cast<std::size_t>(page)].Commands;
}

void GameWorld::StartMapEventErase(int index, int32_t frames) {
  if (Game_Event* event = EventAt(index)) event->StartErase(frames);
}

void GameWorld::RequestMapEventStart(int index) {
  if (Game_Event* event = EventAt(index)) event->RequestStart();
}

namespace {

// The character a command's character operand names: -1 the running event, -2 the hero, -3 to
// -7 the followers, 0 and above a map event by ID.
Game_Character* OperandCharacter(EventInterpreter& interpreter, int32_t operand, int32_t& id) {
  // The resolved ID is handed back through id even when no character is found, so callers must
  // judge by the returned pointer and not by id.
  id = operand == -1 ? interpreter.EventId : operand;
  if (id == kHeroCharacterId) return &TheHero;
  if (id <= kFirstFollowerId) {
    // Follower IDs run downwards while the index runs upwards: with the first follower at -3, ID
    // -5 gives -3 - (-5) = 2, the third follower. IDs below the last follower give an index of
    // kFollowerCount or more and so null.
    const int32_t follower = kFirstFollowerId - id;
    return follower < kFollowerCount ? TheHero.Follower(follower) : nullptr;
  }
  // Reached by a negative ID between the hero and follower cases, such as -1 when the running
  // interpreter's own EventId is -1.
  if (id < 0) return nullptr;
  return EventAt(TheMap.FindMapEventIndex(id));
}

// A bit mask within byte 5 of a move route, not a value of the whole byte.
constexpr uint8_t kRouteWaitsForEnd = 0x4;

}  // namespace

bool GameWorld::CharacterRunsMoveRoute(EventInterpreter& interpreter, int32_t operand) {
  int32_t id = 0;
  Game_Character* character = OperandCharacter(interpreter, operand, id);
  return character && character->RouteRunning;
}

// Tells whether the operand names an existing character; id is written in either case.
bool GameWorld::CharacterId(EventInterpreter& interpreter, int32_t operand, int32_t& id) {
  return OperandCharacter(interpreter, operand, id) != nullptr;
}

// Covers the hero, the followers and the map's events alike, and stops at the first running route.
bool GameWorld::AnyMoveRouteRunning() {
  if (TheHero.RouteRunning) return true;
  for (const Game_Character& follower : TheHero.Followers)
    if (follower.RouteRunning) return true;
  for (const Game_Event& event : TheMap.Events)
    if (event.RouteRunning) return true;
  return false;
}

// Clears only the wait bit in each character's route and keeps the byte's other bits. RouteRunning
// is not touched, so the routes themselves go on and AnyMoveRouteRunning still reports them.
void GameWorld::ClearMoveRouteWaits() {
  auto clear = [](Game_Character& character) { character.Route.Bytes[5] &= static_cast<uint8_t>(~kRouteWaitsForEnd); };
  clear(TheHero);
  for (Game_Character& follower : TheHero.Followers) clear(follower);
  for (Game_Event& event : TheMap.Events) clear(event);
}

// Hands out the adaptors of access_ in turn: with four of them, nextAccess_ goes 0, 1, 2, 3 and
// back to 0. A returned pointer therefore keeps its character only until the fourth further call
// that binds one, which reuses the same adaptor. A null character takes no adaptor.
CharacterAccess* GameWorld::Access(Game_Character* character) {
  if (!character) return nullptr;
  GameCharacterAccess& access = access_[nextAccess_];
  nextAccess_ = (nextAccess_ + 1) % access_.size();
  access.Bind(character);
  return &access;
}

// Takes the event's ID, not its position in the list; FindMapEventIndex makes the conversion, and
// EventAt turns a negative index into null.
CharacterAccess* GameWorld::MapEventCharacter(int32_t eventId) {
  return Access(EventAt(TheMap.FindMapEventIndex(eventId)));
}

// Party numbers count the hero as 0, so member 1 is follower index 0 and member kFollowerCount is
// the last one.
CharacterAccess* GameWorld::PartyMember(int32_t member) {
  if (member == 0) return Access(&TheHero);
  if (member < 1 || member > kFollowerCount) return nullptr;
  return Access(TheHero.Follower(member - 1));
}

int GameWorld::FindMapEventIndex(int32_t eventId) { return TheMap.FindMapEventIndex(eventId); }
bool GameWorld::MapRefreshRequested() { return TheMap.MapRefreshRequest != 0; }
// Only raises the flag that MapRefreshRequested reads; RefreshMapEvents is the call that does the
// work at once.
void GameWorld::RequestMapRefresh() { TheMap.MapRefreshRequest = 1; }
void GameWorld::RefreshMapEvents() { TheMap.RefreshEvents(); }
bool GameWorld::MapIsScrolling() { return TheMap.IsScrolling(); }

void GameWorld::CloseMessageWindow() {
  if (SceneMessageWindow) SceneMessageWindow->Close();
}

void GameWorld::CloseChoiceWindow() {
  if (SceneChoiceWindow) SceneChoiceWindow->Close();
}

// The single instance is built on the first call and shared by all callers, which also means they
// share its ring of character adaptors.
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
// A negative MapId means that no map is loaded; the size then reads 0 without asking the map for
// it.
int32_t GameWorld::MapWidth() { return TheMap.MapId < 0 ? 0 : TheMap.Width(); }
int32_t GameWorld::MapHeight() { return TheMap.MapId < 0 ? 0 : TheMap.Height(); }
void GameWorld::GatherFollowers() { TheHero.GatherFollowers(); }
void GameWorld::SetFollowersMimic(bool mimic) {
  TheHero.FollowersMimic = mimic ? 1 : 0;
  // The remembered step direction is dropped when mimicry is switched off as well as on, so no
  // earlier step carries over into the new mode.
  TheHero.MimicStepDirection = 0;
}
// Layers and both flag tables are passed as pointers to the live map data, so a write through them
// changes the current map directly. With no map loaded, tiles is left as it was and the answer is
// false.
bool GameWorld::MapTiles(MapTileAccess& tiles) {
  if (TheMap.MapId < 0) return false;
  tiles.Width = TheMap.Width();
  tiles.Height = TheMap.Height();
  tiles.Layers = &TheMap.MapData.Layers;
  tiles.TileFlags = &TheMap.TileFlags;
  tiles.InitialTileFlags = &TheMap.InitialTileFlags;
  return true;
}

// Replaces the tileset in use by one from the list, together with the fields the map keeps beside
// it. A number outside the list changes nothing and returns false.
bool GameWorld::SwitchTileset(int32_t tileset) {
  if (tileset < 0 || tileset >= TheMap.TilesetList.Count()) return false;
  const Tileset& chosen = TheMap.TilesetList.Tilesets[static_cast<std::size_t>(tileset)];
  TheMap.Tileset = chosen;
  // Slot 0 is the base chip image, slots 1 to 31 the autotiles, as a map load takes them.
  TheMap.BaseChipImage = chosen.ImageNames[0];
  // The autotile array lacks the base chip, so its index is one behind the image slot:
  // AutotileImages[0] takes slot 1, AutotileImages[1] slot 2.
  for (int i = 0; i + 1 < kAutotileImageCount; ++i) TheMap.AutotileImages[i] = chosen.ImageNames[i + 1];
  TheMap.TileFlags = chosen.Flags;
  // The initial flags are set along with the current ones, so flag changes made under the previous
  // tileset are not carried over and the two tables start out equal.
  TheMap.InitialTileFlags = chosen.Flags;
  TheMap.TileTags = chosen.Tags;
  return true;
}
int32_t GameWorld::DownloadValue(int index) {
  // Index 6 is answered before the range check because the HTTP status is kept outside the
  // Progress array, in an atomic of its own. Other indices outside Progress read 0.
  if (index == 6) return TheDownloadJob.HttpStatus.load();
  if (index < 0 || static_cast<std::size_t>(index) >= TheDownloadJob.Progress.size()) return 0;
  return TheDownloadJob.Progress[static_cast<std::size_t>(index)];
}

void GameWorld::AbandonDownload() { AbortDownload(); }

// The value goes into the same fields that MapScrollX and MapScrollY read, in quarters of a pixel:
// 40 stands for 10 pixels. It is stored as given, with no clamping or wrapping to the map's size
// here.
void GameWorld::SetMapScroll(bool vertical, int32_t quarterPixels) {
  if (TheMap.MapId < 0) return;
  (vertical ? TheMap.ScrollY : TheMap.ScrollX) = quarterPixels;
}

// The leading :: is needed here and in the save and file methods below: without it the name would
// find the member itself, which would then call itself without end.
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

void GameWorld::RestartProgram(bool kitFirst) { RestartProcess(kitFirst); }

bool GameWorld::ChangeGameFile(const std::string& path, const std::function<bool()>& change) {
  return ::ChangeGameFile(path, change);
}

void GameWorld::EndGame() { ExitGame(0); }

bool GameWorld::HeroIsMoving() { return TheHero.MovingFlag != 0; }

// Does nothing while the engine has no fog layer; the panorama reload below follows the same rule.
void GameWorld::ReloadFogLayer() {
  if (TheEngineState.Fog) TheEngineState.Fog->Load();
}

void GameWorld::ReloadPanoramaLayer() {
  if (TheEngineState.Panorama) TheEngineState.Panorama->Load();
}

void GameWorld::SetFontFaceName(int slot, const std::string& name) {
  TheFontSet.SetFaceName(slot, name);
}

bool GameWorld::FontFaceMissing(int slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= TheSystemState.FontOverrideFlags.size()) {
    return false;
  }
  // Only -1 marks a missing face; every other flag value, like a slot outside the table, counts as
  // not missing.
  return TheSystemState.FontOverrideFlags[static_cast<std::size_t>(slot)] == -1;
}

void GameWorld::ClearFontCache() { TheFontSet.ClearCache(); }

// Unpacks the call into the picture table's long positional list, so the order here must match
// ShowRange exactly. The two booleans go over as 1 or 0.
void GameWorld::ShowPictureRange(const PictureRangeCall& call) {
  ThePictureTable.ShowRange(call.First, call.Last, call.Text, call.SplitX, call.SplitY, call.X,
                            call.Y, call.Pattern, call.Opacity, call.Blend, call.Time, call.ZoomX,
                            call.ZoomY, call.Angle, call.Anchor, call.Colour, call.Delay,
                            call.Relative ? 1 : 0, call.Window ? 1 : 0);
}

namespace {

// The four corners of a four-corner call: the first corner, then the other three.
std::array<int32_t, 8> CallCorners(const PictureRangeCall& call) {
  // The result holds x, y pairs: X = 10, Y = 20 and other corners 110, 20, 110, 80, 10, 80 give
  // 10, 20, 110, 20, 110, 80, 10, 80.
  const auto& o = call.OtherCorners;
  return {call.X, call.Y, o[0], o[1], o[2], o[3], o[4], o[5]};
}

}  // namespace

// Takes all four corners in place of the single X, Y position; call.Window is not passed on and
// has no effect here.
void GameWorld::ShowPictureRangeFourCorners(const PictureRangeCall& call) {
  ThePictureTable.ShowRangeFourCorners(call.First, call.Last, call.Text, call.SplitX,
                                       call.SplitY, CallCorners(call), call.Pattern,
                                       call.Opacity, call.Blend, call.Time, call.ZoomX,
                                       call.ZoomY, call.Angle, call.Anchor, call.Colour,
                                       call.Delay, call.Relative ? 1 : 0);
}

// SplitX, SplitY and Window are not passed on, so a text show ignores them.
void GameWorld::ShowPictureRangeText(const PictureRangeCall& call) {
  ThePictureTable.ShowRangeText(call.First, call.Last, call.Text, call.X, call.Y, call.Pattern,
                                call.Opacity, call.Blend, call.Time, call.ZoomX, call.ZoomY,
                                call.Angle, call.Anchor, call.Colour, call.Delay,
                                call.Relative ? 1 : 0);
}

// A move passes on no text, split or anchor, so values for these in the call have no effect.
void GameWorld::MovePictureRange(const PictureRangeCall& call) {
  ThePictureTable.MoveRange(call.First, call.Last, call.X, call.Y, call.Pattern, call.Opacity,
                            call.Blend, call.Time, call.ZoomX, call.ZoomY, call.Angle,
                            call.Colour, call.Delay, call.Relative);
}

void GameWorld::MovePictureRangeFourCorners(const PictureRangeCall& call) {
  ThePictureTable.MoveRangeFourCorners(call.First, call.Last, CallCorners(call), call.Pattern,
                                       call.Opacity, call.Blend, call.Time, call.ZoomX,
                                       call.ZoomY, call.Angle, call.Colour, call.Delay,
                                       call.Relative);
}

void GameWorld::ErasePictureRange(int32_t first, int32_t last, int32_t frames, int32_t delay,
                                  int32_t colour) {
  ThePictureTable.EraseRange(first, last, frames, delay, colour);
}

int32_t GameWorld::PictureValue(int32_t picture, int32_t property) {
  return ThePictureTable.GetValue(picture, property);
}

void GameWorld::ApplyPictureEffect(int32_t first, int32_t last, int32_t effect, int32_t p1,
                                   int32_t p2, int32_t p3, int32_t frames) {
  ThePictureTable.ApplyEffect(first, last, effect, p1, p2, p3, frames);
}

void GameWorld::ClearPictureDelayedOps(int32_t first, int32_t last) {
  ThePictureTable.ClearDelayedOps(first, last);
}

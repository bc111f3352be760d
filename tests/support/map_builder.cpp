/*
 * Sets up the global map and hero for character tests and steps them. InstallMap comes first,
 * because it replaces the globals that the tile, event and stepping helpers then change in place.
 * MakeCharacterEvent only builds data; AddEvent puts it on the map.
 */
#include "tests/support/map_builder.h"

#include "base/process_globals.h"
#include "data/basic_data.h"
#include "interpreter/main_interpreter.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/game_player.h"
#include "state/engine_state.h"
#include "state/input_state.h"
#include "state/system_state.h"

namespace testsupport {

namespace {

constexpr int32_t kBaseTileIndex = 32;
constexpr int32_t kBaseTiles = 64;

}  // namespace

void InstallMap(int32_t width, int32_t height, bool loopX, bool loopY) {
  TheBasicData = BasicData();
  TheEngineState = EngineState();
  TheSystemState = SystemState();
  ResetMainInterpreter();
  TheInputState = InputState();
  ChipSize = 32;
  FrameUnit = 1;
  Magnification = 1;
  ScreenWidth = 640;
  ScreenHeight = 480;
  TheMap.MoveAssign(CurrentMap());
  TheMap.MapId = 1;
  TheMap.MapData.Header.Width = width;
  TheMap.MapData.Header.Height = height;
  TheMap.MapData.ResizeLayers(width, height);
  TheMap.LoopX = loopX ? 1 : 0;
  TheMap.LoopY = loopY ? 1 : 0;
  // Base tile t has its flags at entry 32 + t, so the table ends at entry 95, for tile 63.
  TheMap.TileFlags.assign(kBaseTileIndex + kBaseTiles, 0);
  TheMap.TileTags.assign(kBaseTileIndex + kBaseTiles, 0);
  TheHero.MoveAssign(Game_Player());
  TheHero.ApplyMovementSettings();
}

// Flags belong to the tile number, not to the cell: placing tile 5 again with other flags rewrites
// entry 37 and changes each cell already showing tile 5. Nothing checks the ranges, so the tile
// must be 0 to 63 and the cell inside the map.
void SetTile(int layer, int32_t cellX, int32_t cellY, int32_t tile, int32_t flags) {
  TheMap.MapData.Layers[static_cast<std::size_t>(layer)][static_cast<std::size_t>(cellX)]
                       [static_cast<std::size_t>(cellY)] = tile;
  TheMap.TileFlags[static_cast<std::size_t>(kBaseTileIndex + tile)] = flags;
}

MoveRouteCommand RouteCommand(int32_t code, std::vector<int32_t> arguments) {
  MoveRouteCommand command;
  command.Code = code;
  command.Arguments = std::move(arguments);
  return command;
}

MapEvent MakeCharacterEvent(int32_t id, int32_t cellX, int32_t cellY, const std::string& graphic,
                            uint8_t triggerKind) {
  MapEvent event;
  event.Id = id;
  event.X = cellX;
  event.Y = cellY;
  EventPage& page = event.Pages.front();
  page.GraphicName = graphic;
  page.GraphicNumber = -1;
  page.Conditions.TriggerKind = triggerKind;
  // Walk animation on, no pass-through; movement type 0.
  page.Route.Bytes = {0, 2, 3, 3, 0x2, 0};
  EventCommand end;
  end.IntArgs = {0};
  page.Commands = {EventCommand(), end};
  return event;
}

// The data and the character built from it are stored separately, so later changes to one don't
// pass through here to the other. The character takes the current map ID. Don't keep the reference
// across InstallMap, which replaces the whole map.
Game_Event& AddEvent(const MapEvent& event) {
  TheMap.MapData.Events.push_back(event);
  TheMap.Events.emplace_back(TheMap.MapId, event);
  return TheMap.Events.back();
}

void RunFrames(int frames) {
  for (int i = 0; i < frames; ++i) {
    TheMap.Update();
    TheHero.Update(true, false);
    TheHero.Update(false, true);
  }
}

}  // namespace testsupport

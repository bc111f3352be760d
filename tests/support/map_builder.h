// A map in memory for character tests: W x H cells installed into TheMap with empty layers and a
// flag table, events with pages and routes added in a line each, and a stepper that runs the map
// update and the hero's two passes for a number of frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/map_data.h"
#include "map/game_event.h"

namespace testsupport {

// Resets TheMap, TheHero, the system and engine state and the Game.dat settings, and installs a
// map of width x height empty cells (chip 32, a 640 x 480 screen, frame unit 1). The flag table
// has room for base tiles 0 to 63, all open.
void InstallMap(int32_t width, int32_t height, bool loopX = false, bool loopY = false);
// Puts base tile t with the given flags on a cell of a layer.
void SetTile(int layer, int32_t cellX, int32_t cellY, int32_t tile, int32_t flags);
// A route command by code with its arguments.
MoveRouteCommand RouteCommand(int32_t code, std::vector<int32_t> arguments = {});
// A map event at a cell with one page showing graphic (empty: no graphic).
MapEvent MakeCharacterEvent(int32_t id, int32_t cellX, int32_t cellY, const std::string& graphic = "Walker.png",
                            uint8_t triggerKind = 0);
// Adds the event to the map and builds its character.
Game_Event& AddEvent(const MapEvent& event);
// Frames of the map and the hero: the map update, the input pass, the motion pass.
void RunFrames(int frames);

}  // namespace testsupport

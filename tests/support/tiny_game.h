// A whole small game in a scratch folder, written by the fixture writers: Game.dat, the three
// databases (the System DB with the tables the engine reads), CommonEvent.dat, TileSetData.dat
// and the maps with their events. A test changes the parts it needs and writes the game:
//
//   testsupport::TinyGame game;
//   game.AddMap(20, 15).Events.push_back(testsupport::MakeMapEvent(0, "Sign", 3, 4, {...}));
//   game.commonEvents.push_back(testsupport::MakeCommonEvent("Start", commands, 0x21));
//   game.Write(folder);
#pragma once

#include <string>
#include <vector>

#include "data/common_event.h"
#include "data/map_data.h"
#include "data/tileset.h"
#include "tests/support/database_writer.h"
#include "tests/support/game_dat_writer.h"

namespace testsupport {

struct TinyGame {
  TinyGame();

  // 640 x 480 at 60 frames per second, English messages, data version 231, no MIDI; settings
  // byte 0 (the chip size) 32.
  GameDatContents gameDat;
  // Start position and the map list: AddMap fills the list; a test may change the rest. 100
  // normal and 20 string variables.
  SystemDbContents system;
  std::vector<DbTypeBuilder> userTypes;
  std::vector<DbTypeBuilder> variableTypes;
  std::vector<CommonEvent> commonEvents;
  // One tileset by default: 64 tiles, no image.
  std::vector<Tileset> tilesets;
  std::vector<MapData> maps;

  // A map of w x h cells, filled with chip 0 on the lower layer; its file is
  // "MapData/MapNNN.kvmap" in the System DB's map list.
  MapData& AddMap(int32_t width, int32_t height);
  // Writes the game under folder + prefix + "/" (folder ends in "/"); false when a file could
  // not be written.
  bool Write(const std::string& folder, const std::string& prefix = "Data") const;
  // The file of map n, relative to the data folder.
  static std::string MapFileName(int n);
};

}  // namespace testsupport

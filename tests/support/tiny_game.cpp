/*
 * Holds a small game in memory and writes it out as data files. The constructor fills in defaults,
 * AddMap appends maps together with their entries in the System DB's list, and Write turns the
 * current contents into files. Tests change the public members between these steps; Write works on
 * copies where it has to complete something, so the same game can be changed and written again.
 */
#include "tests/support/tiny_game.h"

#include <cstdio>

#include "data/basic_data.h"
#include "platform/os.h"
#include "tests/support/archive_writer.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/map_writer.h"
#include "tests/support/tileset_writer.h"

namespace testsupport {

namespace {

constexpr int kTinyTilesetTiles = 64;

}  // namespace

TinyGame::TinyGame() {
  gameDat.settingsBytes[BasicData::kByteChipSize] = 32;
  // No MIDI: the player's SoundFont is not loaded.
  gameDat.settingsBytes[BasicData::kByteMidiUse] = 0;
  gameDat.settingsBytes[BasicData::kByteFramesPerSecond] = 60;
  gameDat.settingsBytes[BasicData::kByteMessageLanguage] = 1;
  gameDat.settingsBytes[BasicData::kByteFreeScreenSize] = 1;
  gameDat.settingsBytes[BasicData::kByteMagnification] = 1;  // magnification
  gameDat.settings16[BasicData::kSetting16ScreenWidth] = 640;
  gameDat.settings16[BasicData::kSetting16ScreenHeight] = 480;
  gameDat.settings16[BasicData::kSetting16DataVersion] = 231;
  gameDat.texts[BasicData::kTextTitle] = "Tiny Game";
  // Room for the variables a test uses: 100 normal variables, 20 string variables.
  system.variableNames[0].assign(100, std::string());
  system.stringVariableNames.assign(20, std::string());
  // AddMap gives its maps tileset number 0, which is this one, so it has to stay first in the
  // list.
  Tileset tileset;
  tileset.Name = "Tiles";
  tileset.Tags.assign(kTinyTilesetTiles, 0);
  tileset.Flags.assign(kTinyTilesetTiles, 0);
  tilesets.push_back(tileset);
}

// Number 7 gives "MapData/Map007.kvmap"; numbers from 1000 on simply take more digits, and the
// buffer has room for the longest int.
std::string TinyGame::MapFileName(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "MapData/Map%03d.kvmap", n);
  return name;
}

// The returned reference points into the maps vector, and the next AddMap may move its elements.
// Finish one map before adding another, or reach it again through maps.
MapData& TinyGame::AddMap(int32_t width, int32_t height) {
  MapData& map = maps.emplace_back();
  map.Header.Width = width;
  map.Header.Height = height;
  map.Header.TilesetNumber = 0;
  map.ResizeLayers(width, height);
  for (auto& column : map.Layers[0]) column.assign(column.size(), 0);
  SystemDbMap entry;
  // The map is already in the vector, so its number is the size less one: the first map gets 0.
  // Write names the files by the same index, so maps and system.maps must keep the same order.
  entry.file = MapFileName(static_cast<int>(maps.size()) - 1);
  system.maps.push_back(entry);
  return map;
}

bool TinyGame::Write(const std::string& folder, const std::string& prefix) const {
  const std::string data = folder + prefix + "/";
  if (!WriteBytesToFile(data + "BasicData/Game.dat", WriteGameDat(gameDat))) return false;
  WriteSystemDb(data, system);
  WriteDatabaseFiles(data + "BasicData/DataBase", BuildDatabase(userTypes, kUserDbKind));
  WriteDatabaseFiles(data + "BasicData/CDataBase", BuildDatabase(variableTypes, kVariableDbKind));
  std::vector<CommonEvent> events = commonEvents;
  // An empty list is written as one default event, added to the copy so that the game itself stays
  // unchanged.
  if (events.empty()) events.emplace_back();
  if (!WriteBytesToFile(data + "BasicData/CommonEvent.dat", WriteCommonEventDat(events)))
    return false;
  if (!WriteBytesToFile(data + "BasicData/TileSetData.dat", WriteTileSetData(tilesets))) return false;
  for (std::size_t i = 0; i < maps.size(); ++i) {
    MapData map = maps[i];
    // The count is taken from the events here, so a test can push events without touching the
    // header.
    map.Header.EventCount = static_cast<int32_t>(map.Events.size());
    if (!WriteBytesToFile(data + MapFileName(static_cast<int>(i)), WriteMapFile(map))) return false;
  }
  return true;
}

}  // namespace testsupport

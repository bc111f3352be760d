// Writes map files: the 20-byte header (plain with its magic, or scrambled and checked), the
// map header, the three tile layers (or the "no layers" mark) and the events with their pages.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "data/map_data.h"
#include "tests/support/byte_writer.h"

namespace testsupport {

struct MapFileOptions {
  bool utf8 = true;
  int characterSet = 1;  // the legacy code page's entry when not UTF-8
  // Plain: the magic and zero keys (neither descrambled nor checked). Scrambled: no magic,
  // keyed passes and a check. Extended has no meaning for maps and writes as scrambled.
  FileForm form = FileForm::Plain;
  std::array<uint8_t, 3> keys = kDefaultKeys;
  uint8_t formatByte = 'f';
  // False: the layers are stored as the single value -1.
  bool storeLayers = true;
};

// An event with the given pages (page count set from them).
MapEvent MakeMapEvent(int32_t id, const std::string& name, int32_t x, int32_t y,
                      std::vector<EventPage> pages);
// A page running the given commands (a finished list: see CommandListBuilder::Finish).
EventPage MakeEventPage(std::vector<EventCommand> commands, uint8_t triggerKind = 0);

// The map's header size, layers and events as stored (the header's event count is taken from
// the events). Layers are written for the header's width and height; chips missing from the
// record's layers are written as empty chips.
std::vector<uint8_t> WriteMapFile(const MapData& map, const MapFileOptions& options = {});

}  // namespace testsupport

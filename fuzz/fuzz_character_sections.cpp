// The characters' sections of a save file (any format number): the first byte chooses the hero's
// section with its followers (even) or the map's section with its events (odd); the format
// number and the section follow.
#include "base/save_buffer.h"
#include "fuzz/fuzz_support.h"
#include "map/current_map.h"
#include "map/game_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::BeginRun();
  fuzz::BeginSaveSection(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    Game_Player hero;
    hero.Load(TheSaveBuffer);
  } else {
    CurrentMap map;
    map.Restore(TheSaveBuffer, false);
  }
  return 0;
}

// The sections of a save file in their order (any format number), read into a snapshot as the
// validating load does, against the game's own Variable DB definitions.
#include "base/save_buffer.h"
#include "data/database.h"
#include "fuzz/fuzz_support.h"
#include "map/game_state_snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::BeginRun();
  fuzz::PutVariableDbDefinitions();
  fuzz::BeginSaveSection(data, size);
  GameStateSnapshot snapshot;
  snapshot.Restore(TheSaveBuffer);
  return 0;
}

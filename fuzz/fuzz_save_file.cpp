// A whole save file (keyed or not), loaded into the game as the load command loads it: the
// frame, the owner check and every section into the cache first, then, when that was good, into
// the live game.
#include "base/save_buffer.h"
#include "data/database.h"
#include "fuzz/fuzz_support.h"
#include "map/save_file.h"
#include "map/save_file_cache.h"
#include "state/engine_state.h"
#include "state/input_recorder.h"

// A load into the game makes the game's fonts: the font library keeps its configuration for the
// process, which the leak check is not to take for a leak of the reader.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::BeginRun();
  fuzz::PutVariableDbDefinitions();
  fuzz::PutFile("fuzz.sav", data, size);
  SaveCache = SaveFileCache();
  ReplayMode = false;
  TheEngineState.EngineMode = 0;
  TheEngineState.ReinitPending = 0;
  LoadSaveFile(0, true, false, "fuzz.sav");
  return 0;
}

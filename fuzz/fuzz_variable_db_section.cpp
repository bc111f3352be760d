// The Variable DB section of a save file, read against the game's own Variable DB definitions.
#include "base/save_buffer.h"
#include "data/database.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::BeginRun();
  fuzz::PutVariableDbDefinitions();
  TheSaveBuffer.BeginReading(std::vector<uint8_t>(data, data + size));
  Database database;
  database.DbKind = kVariableDbKind;
  database.LoadFromSave();
  return 0;
}

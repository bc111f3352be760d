// The Variable DB section of a save file, read against the game's own Variable DB definitions.
#include "base/save_buffer.h"
#include "data/database.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/database_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::BeginRun();
  static const std::vector<uint8_t> definitions =
      testsupport::BuildProjectFile(fuzz::SampleDatabase(kVariableDbKind));
  fuzz::PutFile("BasicData/CDataBase.project", definitions);
  VariableDbProjectScrambled = false;
  TheSaveBuffer.BeginReading(std::vector<uint8_t>(data, data + size));
  Database database;
  database.DbKind = kVariableDbKind;
  database.LoadFromSave();
  return 0;
}

// A database: its ".dat" values and ".project" definitions, the input's two parts (see
// fuzz::SplitInput), read as the start-up reads them.
#include "data/database.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::BeginRun();
  auto [values, definitions] = fuzz::SplitInput(data, size);
  fuzz::PutFile("BasicData/DataBase.dat", reinterpret_cast<const uint8_t*>(values.data()),
                values.size());
  fuzz::PutFile("BasicData/DataBase.project",
                reinterpret_cast<const uint8_t*>(definitions.data()), definitions.size());
  Database database;
  database.Load("BasicData/DataBase");
  return 0;
}

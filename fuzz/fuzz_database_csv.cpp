// CSV import into a database type of number and text fields, as a game's import command runs
// it: the counting pass, then the storing pass over the rows it counted.
#include "data/database.h"
#include "fuzz/fuzz_support.h"

// Rows taken at most, as a game's import of a range would ask.
constexpr int32_t kRowLimit = 1000;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::BeginRun();
  static const Database model = fuzz::SampleDatabase(kUserDbKind);
  Database database = model;
  fuzz::PutFile("fuzz.csv", data, size);
  int32_t rows = database.ImportCsv("fuzz.csv", 0, 0, kRowLimit, false);
  if (rows > 0) database.ImportCsv("fuzz.csv", 0, 0, rows, true);
  return 0;
}

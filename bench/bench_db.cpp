// Load speed of a large User DB: 100 types x 1,000 entries x 50 fields (30 numbers, 20 texts),
// read from its value and definition files. Prints the median over repeats as
//   RESULT db_load_mbps <value> MB/s
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "data/database.h"
#include "data/game_folders.h"
#include "tests/support/database_writer.h"
#include "tests/support/test_paths.h"

namespace {

// Generates one large database in memory, writes it to a scratch folder as a values file and a
// definitions file, then times loading that pair into a fresh Database on each repeat. The size
// constants drive both the generator and the check after each load, so the two stay in step.
// DataPrefix must be set before the files are written, since their paths are built on it.
constexpr int kTypes = 100;
constexpr int kEntries = 1000;
constexpr int kNumberFields = 30;
constexpr int kTextFields = 20;
constexpr int kRepeats = 7;

Database MakeLargeDb() {
  std::vector<testsupport::DbTypeBuilder> types;
  for (int t = 0; t < kTypes; ++t) {
    testsupport::DbTypeBuilder type("型" + std::to_string(t));
    for (int f = 0; f < kNumberFields; ++f) type.Number("数値" + std::to_string(f), f);
    for (int f = 0; f < kTextFields; ++f) type.Text("文字列" + std::to_string(f));
    for (int d = 0; d < kEntries; ++d) {
      std::vector<testsupport::DbCellValue> cells;
      // Gives every number cell its own value: type 2, entry 3, field 4 holds 200154. The largest,
      // 9949979, fits an int.
      for (int f = 0; f < kNumberFields; ++f) cells.emplace_back(t * 100000 + d * 50 + f);
      for (int f = 0; f < kTextFields; ++f) {
        cells.emplace_back("テキスト" + std::to_string(d) + "-" + std::to_string(f));
      }
      type.Row("データ" + std::to_string(d), cells);
    }
    types.push_back(type);
  }
  return testsupport::BuildDatabase(types, kUserDbKind);
}

}  // namespace

int main() {
  std::string folder = testsupport::MakeScratchFolder("bench-db");
  DataPrefix = folder + "Data/";
  uint64_t bytes = 0;
  {
    // This scope frees the source database and both byte buffers before the timed loads begin.
    Database large = MakeLargeDb();
    std::vector<uint8_t> values = testsupport::BuildDatFile(large);
    std::vector<uint8_t> definitions = testsupport::BuildProjectFile(large);
    bytes = values.size() + definitions.size();
    testsupport::WriteBytesFile(DataPrefix + "BasicData/DataBase.dat", values);
    testsupport::WriteBytesFile(DataPrefix + "BasicData/DataBase.project", definitions);
  }

  std::vector<double> seconds;
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    Database db;
    db.DbKind = kUserDbKind;
    auto start = std::chrono::steady_clock::now();
    bool loaded = db.Load("BasicData/DataBase");
    auto end = std::chrono::steady_clock::now();
    // Checked outside the timed span; a failed or short load exits with 1 and prints no RESULT
    // line.
    if (!loaded || db.GetTypeCount() != kTypes || db.GetDataCount(kTypes - 1) != kEntries) {
      std::fprintf(stderr, "the generated database did not load\n");
      testsupport::RemoveScratchFolder(folder);
      return 1;
    }
    seconds.push_back(std::chrono::duration<double>(end - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  // With 7 sorted times this is index 3, the middle one.
  double median = seconds[seconds.size() / 2];
  std::printf("database files: %.1f MB, median load %.3f s\n", bytes / 1e6, median);
  std::printf("RESULT db_load_mbps %.1f MB/s\n", bytes / 1e6 / median);
  testsupport::RemoveScratchFolder(folder);
  return 0;
}

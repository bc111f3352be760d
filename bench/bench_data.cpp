// Parse speed of the game's data files: a generated map of 500 x 500 cells with 1,000 events, a
// CommonEvent.dat of 2,000 common events and a User DB of 100 types x 1,000 entries x 50 fields
// (30 numbers, 20 texts, value and definition files), each loaded repeatedly from a scratch
// folder; the figure is the files' size over the load time, printed for the best and the median
// load, the last lines the median.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/game_folders.h"
#include "bench/bench_figures.h"
#include "data/common_event.h"
#include "data/database.h"
#include "data/map_data.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/large_game.h"
#include "tests/support/map_writer.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int kRepeats = 25;
constexpr int kDbTypes = testsupport::kLargeDbTypes;
constexpr int kDbEntries = testsupport::kLargeDbEntries;

// The speed of each load.
template <typename Load>
std::vector<double> MegabytesPerSecond(std::size_t bytes, Load load) {
  std::vector<double> seconds;
  for (int i = 0; i < kRepeats; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (!load()) {
      std::fprintf(stderr, "load failed\n");
      std::exit(1);
    }
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::vector<double> speeds;
  for (double s : seconds) speeds.push_back(static_cast<double>(bytes) / 1e6 / s);
  return speeds;
}

}  // namespace

int main() {
  setenv("KUVO_HEADLESS", "1", 0);
  const std::string folder = testsupport::MakeScratchFolder("bench-data");
  GameFolderPath = folder;
  DataPrefix = folder;

  const std::vector<uint8_t> mapFile = testsupport::WriteMapFile(testsupport::LargeMap());
  testsupport::WriteFixtureFile(folder + "Map.kvmap", mapFile);
  MapData map;
  const std::vector<double> mapSpeed = MegabytesPerSecond(mapFile.size(), [&] {
    return LoadMapFile(map, "Map.kvmap");
  });

  const std::vector<uint8_t> commonFile = testsupport::WriteCommonEventDat(testsupport::LargeCommonEvents());
  testsupport::WriteFixtureFile(folder + "CommonEvent.dat", commonFile);
  const std::vector<double> commonSpeed = MegabytesPerSecond(commonFile.size(), [&] {
    return LoadCommonEventFile("CommonEvent.dat");
  });

  DataPrefix = folder + "Data/";
  std::size_t dbBytes = 0;
  {
    Database generated = testsupport::BuildDatabase(testsupport::LargeUserDbTypes(), kUserDbKind);
    std::vector<uint8_t> values = testsupport::BuildDatFile(generated);
    std::vector<uint8_t> definitions = testsupport::BuildProjectFile(generated);
    dbBytes = values.size() + definitions.size();
    testsupport::WriteBytesFile(DataPrefix + "BasicData/DataBase.dat", values);
    testsupport::WriteBytesFile(DataPrefix + "BasicData/DataBase.project", definitions);
  }
  const std::vector<double> dbSpeed = MegabytesPerSecond(dbBytes, [&] {
    Database db;
    db.DbKind = kUserDbKind;
    return db.Load("BasicData/DataBase") && db.GetTypeCount() == kDbTypes &&
           db.GetDataCount(kDbTypes - 1) == kDbEntries;
  });

  testsupport::RemoveScratchFolder(folder);
  std::printf("map file %zu bytes, common-event file %zu bytes, database files %zu bytes, "
              "median of %d loads\n",
              mapFile.size(), commonFile.size(), dbBytes, kRepeats);
  using benchfigures::Better;
  using benchfigures::Median;
  benchfigures::PrintBestAndMedian("map_parse_mbps", mapSpeed, "MB/s", 1, Better::Higher);
  benchfigures::PrintBestAndMedian("common_parse_mbps", commonSpeed, "MB/s", 1, Better::Higher);
  benchfigures::PrintBestAndMedian("db_load_mbps", dbSpeed, "MB/s", 1, Better::Higher);
  std::printf("RESULT map_parse_mbps %.1f MB/s\n", Median(mapSpeed));
  std::printf("RESULT common_parse_mbps %.1f MB/s\n", Median(commonSpeed));
  std::printf("RESULT db_load_mbps %.1f MB/s\n", Median(dbSpeed));
  return 0;
}

// Parse speed of the game's data files: a generated map of 500 x 500 cells with 1,000 events, a
// CommonEvent.dat of 2,000 common events and a User DB of 100 types x 1,000 entries x 50 fields
// (30 numbers, 20 texts, value and definition files), each loaded repeatedly from a scratch
// folder; the figure is the files' size over the median load time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/game_folders.h"
#include "data/common_event.h"
#include "data/database.h"
#include "data/map_data.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/map_writer.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int kMapSide = 500;
constexpr int kMapEvents = 1000;
constexpr int kCommonEvents = 2000;
constexpr int kRepeats = 25;
constexpr int kDbTypes = 100;
constexpr int kDbEntries = 1000;
constexpr int kDbNumberFields = 30;
constexpr int kDbTextFields = 20;

Database GeneratedUserDb() {
  std::vector<testsupport::DbTypeBuilder> types;
  for (int t = 0; t < kDbTypes; ++t) {
    testsupport::DbTypeBuilder type("型" + std::to_string(t));
    for (int f = 0; f < kDbNumberFields; ++f) type.Number("数値" + std::to_string(f), f);
    for (int f = 0; f < kDbTextFields; ++f) type.Text("文字列" + std::to_string(f));
    for (int d = 0; d < kDbEntries; ++d) {
      std::vector<testsupport::DbCellValue> cells;
      for (int f = 0; f < kDbNumberFields; ++f) cells.emplace_back(t * 100000 + d * 50 + f);
      for (int f = 0; f < kDbTextFields; ++f) {
        cells.emplace_back("テキスト" + std::to_string(d) + "-" + std::to_string(f));
      }
      type.Row("データ" + std::to_string(d), cells);
    }
    types.push_back(type);
  }
  return testsupport::BuildDatabase(types, kUserDbKind);
}

std::vector<EventCommand> ScriptOf(int seed, int length) {
  testsupport::CommandListBuilder builder;
  for (int i = 0; i < length; ++i) {
    switch ((seed + i) % 5) {
      case 0: builder.Add(101, {}, {"メッセージ \\v[" + std::to_string(i) + "] を表示します"}); break;
      case 1: builder.Add(121, {2000000 + i, 1, seed, 0x100, 0}); break;
      case 2: builder.Add(111, {1, 2000000 + i, 5, 0x20}).Nest(); break;
      case 3: builder.Add(210, {500000 + seed % 100, 2, i, seed}, {"arg"}).Unnest(); break;
      default:
        builder.AddWithRoute(201, {-1, 0},
                             testsupport::MakeMoveRoute({testsupport::MakeRouteCommand(1),
                                                         testsupport::MakeRouteCommand(44, {i})}));
        break;
    }
  }
  return builder.Finish();
}

MapData GeneratedMap() {
  MapData map;
  map.Header.Width = kMapSide;
  map.Header.Height = kMapSide;
  map.ResizeLayers(kMapSide, kMapSide);
  for (int layer = 0; layer < kMapLayerCount; ++layer) {
    for (int x = 0; x < kMapSide; ++x) {
      for (int y = 0; y < kMapSide; ++y) map.Layers[layer][x][y] = (x * 31 + y * 17 + layer) % 4096;
    }
  }
  for (int i = 0; i < kMapEvents; ++i) {
    EventPage first = testsupport::MakeEventPage(ScriptOf(i, 12));
    first.GraphicName = "CharaChip/chara" + std::to_string(i % 40) + ".png";
    EventPage second = testsupport::MakeEventPage(ScriptOf(i + 1, 6), 2);
    map.Events.push_back(testsupport::MakeMapEvent(i, "EV" + std::to_string(i), i % kMapSide,
                                                   i / kMapSide, {first, second}));
  }
  return map;
}

std::vector<CommonEvent> GeneratedCommonEvents() {
  std::vector<CommonEvent> events;
  events.reserve(kCommonEvents);
  for (int i = 0; i < kCommonEvents; ++i) {
    CommonEvent event = testsupport::MakeCommonEvent("コモン" + std::to_string(i), ScriptOf(i, 30));
    event.ArgumentTexts[0] = "引数";
    event.TextTable[0] = "説明";
    events.push_back(std::move(event));
  }
  return events;
}

template <typename Load>
double MegabytesPerSecond(std::size_t bytes, Load load) {
  std::vector<double> seconds;
  for (int i = 0; i < kRepeats; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (!load()) {
      std::fprintf(stderr, "load failed\n");
      std::exit(1);
    }
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return static_cast<double>(bytes) / 1e6 / seconds[seconds.size() / 2];
}

}  // namespace

int main() {
  setenv("KUVO_HEADLESS", "1", 0);
  const std::string folder = testsupport::MakeScratchFolder("bench-data");
  GameFolderPath = folder;
  DataPrefix = folder;

  const std::vector<uint8_t> mapFile = testsupport::WriteMapFile(GeneratedMap());
  testsupport::WriteFixtureFile(folder + "Map.kvmap", mapFile);
  MapData map;
  const double mapSpeed = MegabytesPerSecond(mapFile.size(), [&] {
    return LoadMapFile(map, "Map.kvmap");
  });

  const std::vector<uint8_t> commonFile = testsupport::WriteCommonEventDat(GeneratedCommonEvents());
  testsupport::WriteFixtureFile(folder + "CommonEvent.dat", commonFile);
  const double commonSpeed = MegabytesPerSecond(commonFile.size(), [&] {
    return LoadCommonEventFile("CommonEvent.dat");
  });

  DataPrefix = folder + "Data/";
  std::size_t dbBytes = 0;
  {
    Database generated = GeneratedUserDb();
    std::vector<uint8_t> values = testsupport::BuildDatFile(generated);
    std::vector<uint8_t> definitions = testsupport::BuildProjectFile(generated);
    dbBytes = values.size() + definitions.size();
    testsupport::WriteBytesFile(DataPrefix + "BasicData/DataBase.dat", values);
    testsupport::WriteBytesFile(DataPrefix + "BasicData/DataBase.project", definitions);
  }
  const double dbSpeed = MegabytesPerSecond(dbBytes, [&] {
    Database db;
    db.DbKind = kUserDbKind;
    return db.Load("BasicData/DataBase") && db.GetTypeCount() == kDbTypes &&
           db.GetDataCount(kDbTypes - 1) == kDbEntries;
  });

  testsupport::RemoveScratchFolder(folder);
  std::printf("map file %zu bytes, common-event file %zu bytes, database files %zu bytes, "
              "median of %d loads\n",
              mapFile.size(), commonFile.size(), dbBytes, kRepeats);
  std::printf("RESULT map_parse_mbps %.1f MB/s\n", mapSpeed);
  std::printf("RESULT common_parse_mbps %.1f MB/s\n", commonSpeed);
  std::printf("RESULT db_load_mbps %.1f MB/s\n", dbSpeed);
  return 0;
}

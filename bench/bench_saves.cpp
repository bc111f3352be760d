// Save and load time of a large game state: a 512 x 512 map with its layers and 1,000 events
// with routes of 20 commands, 10 banks of 10,000 variables, 10,000 strings of 40 bytes, the self
// variables of 2,000 common events and a Variable DB of 20 types x 1,000 data x 20 fields, saved
// to slot 1 in a scratch folder and loaded back into the game. Figures are the best and the
// median of nine runs, the last lines the medians.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/error_report.h"
#include "base/game_folders.h"
#include "bench/bench_figures.h"
#include "data/basic_data.h"
#include "data/common_event.h"
#include "data/database.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/save_file.h"
#include "map/save_file_cache.h"
#include "platform/file.h"
#include "platform/os.h"
#include "state/engine_state.h"
#include "state/system_state.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/database_writer.h"
#include "tests/support/harness.h"
#include "tests/support/map_writer.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

constexpr int kRepeats = 9;

// Wall time from a steady clock, so the figures include waiting for the disk as well as computing.
double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

using benchfigures::Median;

// Works on its own copy of the list, so the caller's values stay in seconds; the RESULT lines
// scale the same lists by 1000 again.
std::vector<double> Milliseconds(std::vector<double> seconds) {
  for (double& s : seconds) s *= 1000;
  return seconds;
}

}  // namespace

// Writes a made-up game to disk, reads it back through the game's own loaders, fills the global
// state and only then times saves and loads. Each check that fails ends the run with its own exit
// code, 1 to 5, before any figure is printed.
int main() {
  setenv("KUVO_HEADLESS", "1", 0);
  testsupport::HeadlessKit kit;
  const std::string folder = testsupport::MakeScratchFolder("bench-saves");
  testsupport::TinyGame game;
  MapData& map = game.AddMap(512, 512);
  // Every event walks a route of 20 commands, which its character section carries.
  std::vector<MoveRouteCommand> route;
  // Cycles through command types 1 to 4 with the step as the argument: step 5 gives type 2 with
  // {5}.
  for (int step = 0; step < 20; ++step) route.push_back(testsupport::MakeRouteCommand(1 + step % 4, {step}));
  EventPage page = testsupport::MakeEventPage({}, 0);
  page.Route = testsupport::MakeMoveRoute(route, {1, 3, 3, 3, 3, 2});
  // Places the events row by row, each on its own tile: id 511 lands at (511, 0), id 512 at (0, 1)
  // and id 999 at (487, 1).
  for (int32_t id = 0; id < 1000; ++id) {
    map.Events.push_back(testsupport::MakeMapEvent(id, "E", id % 512, id / 512, {page}));
  }
  for (int type = 0; type < 20; ++type) {
    testsupport::DbTypeBuilder builder("T" + std::to_string(type));
    for (int field = 0; field < 20; ++field) builder.Number("F" + std::to_string(field));
    for (int data = 0; data < 1000; ++data) builder.Row("D");
    game.variableTypes.push_back(builder);
  }
  if (!game.Write(folder)) return 1;
  ExeFolder = folder;
  DataPrefix = "Data/";
  GameFolderPath = folder + DataPrefix;
  kit::os::SetWorkingFolder(folder);
  TheBasicData.Texts.assign(3, "");
  TheBasicData.Texts[BasicData::kTextTitle] = "Bench";
  CommonEvents.Events.resize(2000);
  LoadAllDatabases(false);
  LinkDatabases();
  TheMap.MoveAssign(CurrentMap());
  TheMap.LoadMap(0);
  // The width stands in for a result of LoadMap: without the full map in place the figures would
  // describe a much smaller state.
  if (TheMap.Width() != 512) return 4;
  TheSystemState = SystemState();
  TheVariableStore = VariableStore();
  // Set after the assignment above, which replaces the whole store, this pointer included. The
  // banks and strings are filled after it for the same reason.
  TheVariableStore.SystemStateRef = &TheSystemState;
  TheVariableStore.NumericBanks.assign(10, std::vector<int32_t>(10000, 7));
  TheVariableStore.StringVariables.assign(10000, std::string(40, 'x'));
  TheEngineState.EngineMode = 1;

  double writeSeconds = 0;
  // Times the file write inside SaveGame. The variable holds only the latest write, so the loop
  // below must collect it right after each save.
  SetSaveFileWriter([&](const std::string& path, const void* bytes, std::size_t size) {
    auto start = std::chrono::steady_clock::now();
    bool ok = kit::os::WriteFileAtomically(path, bytes, size);
    writeSeconds = Seconds(start);
    return ok;
  });
  std::vector<double> saves, writes, loads;
  for (int i = 0; i < kRepeats; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (!SaveGame(1, "Save/SaveData")) return 2;
    saves.push_back(Seconds(start));
    writes.push_back(writeSeconds);
  }
  // Read outside the timed spans, only for the length printed as save_file_mb, in units of
  // 1,000,000 bytes.
  std::vector<uint8_t> bytes;
  kit::ReadWholeFile(SaveFilePath(1, "Save/SaveData"), bytes);
  // Every run reads the file left by the last save and loads it over the state already in memory.
  for (int i = 0; i < kRepeats; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (!LoadSaveFile(1, true, false, "Save/SaveData")) return 3;
    loads.push_back(Seconds(start));
    // Reset outside the timed span, so that each later load starts with it at zero.
    TheEngineState.ReinitPending = 0;
    if (TheMap.Width() != 512 || TheEngineState.EngineMode != 1) return 5;
  }
  // Counted from the live objects after the last load, not from the constants used to build them.
  std::printf("state: %d Variable DB types, %zu layer columns, %zu common events\n", VariableDb.GetTypeCount(),
              TheMap.MapData.Layers[0].size(), TheVariableStore.CommonSelfNumbers.size());
  // This median and that of the whole save may come from different runs, so their difference only
  // approximates the time spent outside the write.
  std::printf("write share of the save: %.1f ms\n", Median(writes) * 1000);
  benchfigures::PrintBestAndMedian("save_ms", Milliseconds(saves), "ms", 1);
  benchfigures::PrintBestAndMedian("load_ms", Milliseconds(loads), "ms", 1);
  std::printf("RESULT save_ms %.1f ms\n", Median(saves) * 1000);
  std::printf("RESULT load_ms %.1f ms\n", Median(loads) * 1000);
  std::printf("RESULT save_file_mb %.2f MB\n", static_cast<double>(bytes.size()) / 1e6);
  testsupport::RemoveScratchFolder(folder);
  return 0;
}

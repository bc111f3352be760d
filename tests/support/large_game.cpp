/*
 * Generates the same large data on each run, since values, names and scripts are computed from
 * loop indices and nothing is random. ScriptOf turns a seed into a command list, which the map and
 * common-event builders use with the event's index as seed, so neighbours differ. The database
 * builder works apart from it, filling typed rows.
 */
#include "tests/support/large_game.h"

#include <string>

#include "tests/support/command_list_builder.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/map_writer.h"

namespace testsupport {

namespace {

constexpr int kDbNumberFields = 30;
constexpr int kDbTextFields = 20;

// Both the seed limit below which scripts make calls and the number of the first called event; the
// highest callee, 1099, must stay under kLargeCommonEvents.
constexpr int kCalledCommonEvents = 1000;

std::vector<EventCommand> ScriptOf(int seed, int length) {
  CommandListBuilder builder;
  for (int i = 0; i < length; ++i) {
    // The seed shifts the start of the five-step cycle: seed 1 opens with a variable operation,
    // seed 4 with a route.
    switch ((seed + i) % 5) {
      case 0:
        builder.Add(command_code::kShowMessage, {},
                    {"メッセージ \\v[" + std::to_string(i) + "] を表示します"});
        break;
      case 1:
        builder.Add(command_code::kVariableOperation, {2000000 + i, 1, seed, 0x100, 0});
        break;
      case 2:
        // Opens a branch whose body is the single command of the next step, which then closes it.
        builder.Add(command_code::kVariableCondition, {1, 2000000 + i, 5, 0x20}).Nest();
        break;
      case 3:
        // Scripts of the first thousand seeds call one of common events 1000 to 1099, whose own
        // calls become variable operations: a call chain ends after one step, as in a game.
        if (seed < kCalledCommonEvents) {
          builder.Add(command_code::kCallCommonEvent,
                      {500000 + kCalledCommonEvents + seed % 100, 2, i, seed}, {"arg"});
        } else {
          builder.Add(command_code::kVariableOperation, {2000000 + i, 2, seed, 0x100, 0});
        }
        builder.Unnest();
        break;
      default:
        builder.AddWithRoute(command_code::kMoveRoute, {-1, 0},
                             MakeMoveRoute({MakeRouteCommand(1), MakeRouteCommand(44, {i})}));
        break;
    }
  }
  return builder.Finish();
}

}  // namespace

std::vector<DbTypeBuilder> LargeUserDbTypes() {
  std::vector<DbTypeBuilder> types;
  for (int t = 0; t < kLargeDbTypes; ++t) {
    DbTypeBuilder type("型" + std::to_string(t));
    for (int f = 0; f < kDbNumberFields; ++f) type.Number("数値" + std::to_string(f), f);
    for (int f = 0; f < kDbTextFields; ++f) type.Text("文字列" + std::to_string(f));
    for (int d = 0; d < kLargeDbEntries; ++d) {
      std::vector<DbCellValue> cells;
      // Cells follow the order in which the fields were declared, numbers before texts. Each
      // number is unique: type 2, entry 3, field 4 gives 200000 + 150 + 4 = 200154.
      for (int f = 0; f < kDbNumberFields; ++f) cells.emplace_back(t * 100000 + d * 50 + f);
      for (int f = 0; f < kDbTextFields; ++f) {
        cells.emplace_back("テキスト" + std::to_string(d) + "-" + std::to_string(f));
      }
      type.Row("データ" + std::to_string(d), cells);
    }
    types.push_back(type);
  }
  return types;
}



MapData LargeMap() {
  MapData map;
  map.Header.Width = kLargeMapSide;
  map.Header.Height = kLargeMapSide;
  map.ResizeLayers(kLargeMapSide, kLargeMapSide);
  for (int layer = 0; layer < kMapLayerCount; ++layer) {
    for (int x = 0; x < kLargeMapSide; ++x) {
      for (int y = 0; y < kLargeMapSide; ++y) map.Layers[layer][x][y] = (x * 31 + y * 17 + layer) % 4096;
    }
  }
  for (int i = 0; i < kLargeMapEvents; ++i) {
    EventPage first = MakeEventPage(ScriptOf(i, 12));
    first.GraphicName = "CharaChip/chara" + std::to_string(i % 40) + ".png";
    EventPage second = MakeEventPage(ScriptOf(i + 1, 6), 2);
    // Fills rows from the top, so no two events share a cell: event 750 stands at 250, 1.
    map.Events.push_back(MakeMapEvent(i, "EV" + std::to_string(i), i % kLargeMapSide,
                                                   i / kLargeMapSide, {first, second}));
  }
  return map;
}

std::vector<CommonEvent> LargeCommonEvents() {
  std::vector<CommonEvent> events;
  events.reserve(kLargeCommonEvents);
  for (int i = 0; i < kLargeCommonEvents; ++i) {
    CommonEvent event = MakeCommonEvent("コモン" + std::to_string(i), ScriptOf(i, 30));
    event.ArgumentTexts[0] = "引数";
    event.TextTable[0] = "説明";
    events.push_back(std::move(event));
  }
  return events;
}

}  // namespace testsupport

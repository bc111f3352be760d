// A looping map has no seam, in the running game: on a 20 x 15 map that loops both ways, the
// hero's touch, an event's touch, the action key and touch plates of both kinds start their event
// across each of the four seams exactly as the same meeting does in the middle of the map, with
// steps of half and of whole cells, and with the meeting made by pixel moves.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "data/basic_data.h"
#include "interpreter/command_table.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/game_player.h"
#include "platform/headless/headless.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/map_images_fixture.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/map_writer.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;

constexpr int32_t kStarts = 2000001;
constexpr int32_t kStop = 2000009;
constexpr int kConfirmKey = 44;
constexpr int32_t kHeroPixelX = 9180007, kHeroPixelY = 9180008;
// The event's ID is 1: its pixel offsets.
constexpr int32_t kEventPixelX = 9100017, kEventPixelY = 9100018;
constexpr int kFrames = 90;

enum class Meeting { HeroTouch, EventTouch, ActionKey, HeroTouchPlate, EventTouchPlate };

const char* Name(Meeting meeting) {
  switch (meeting) {
    case Meeting::HeroTouch: return "hero touch";
    case Meeting::EventTouch: return "event touch";
    case Meeting::ActionKey: return "action key";
    case Meeting::HeroTouchPlate: return "hero-touch plate";
    default: return "event-touch plate";
  }
}

int ArrowKey(int32_t d) { return d == 4 ? 203 : d == 6 ? 205 : d == 8 ? 200 : 208; }
int32_t UnitX(int32_t d) { return d == 4 ? -1 : d == 6 ? 1 : 0; }
int32_t UnitY(int32_t d) { return d == 8 ? -1 : d == 2 ? 1 : 0; }

struct Case {
  Meeting meeting;
  int32_t d;       // the way from the hero to the event
  bool seam;       // the hero on the map's edge the way looks across, else in the middle
  bool wholeCells;
  bool pixels;     // the meeting made by pixel moves (a parallel common event) instead of keys
  std::string Describe() const {
    return std::string(Name(meeting)) + ", direction " + std::to_string(d) + (seam ? ", across the seam" : ", in the middle") +
           (wholeCells ? ", whole cells" : ", half cells") + (pixels ? ", by pixels" : ", by steps");
  }
};

// A meeting of one kind at one step size, in every direction and by steps and by pixels.
class MapSeamsGameTest : public shelltest::GameRunTest,
                         public ::testing::WithParamInterface<std::tuple<Meeting, bool>> {
 protected:
  void SetUp() override {
    shelltest::GameRunTest::SetUp();
    ASSERT_TRUE(shelltest::WriteMapImages(folder + "Data/"));
  }

  // The presents at which the event's count of starts grew, through kFrames presents.
  std::vector<int> Play(const Case& c) {
    AsAFreshProcess();
    testsupport::TinyGame game;
    game.gameDat.texts[7] = "CharaChip/Hero.png";
    game.gameDat.settingsBytes[BasicData::kByteMovementUnit] = c.wholeCells ? 1 : 0;
    game.tilesets[0].ImageNames[0] = "MapChip/Base.png";
    MapData& map = game.AddMap(20, 15);
    game.system.maps[0].loopKind = 3;
    const int32_t hx = !c.seam || c.d == 8 || c.d == 2 ? 10 : c.d == 4 ? 0 : 19;
    const int32_t hy = !c.seam || c.d == 4 || c.d == 6 ? 7 : c.d == 8 ? 0 : 14;
    game.system.startX = hx;
    game.system.startY = hy;
    const bool toucher = c.meeting == Meeting::EventTouch;
    const bool plate = c.meeting == Meeting::HeroTouchPlate || c.meeting == Meeting::EventTouchPlate;
    const uint8_t kind = c.meeting == Meeting::ActionKey ? 0
                         : c.meeting == Meeting::HeroTouch || c.meeting == Meeting::HeroTouchPlate ? 3
                                                                                                     : 4;
    EventPage page = testsupport::MakeEventPage(
        EventScript().VariableOperation(kStarts, 1, 0, testsupport::Assign::Add).Finish(), kind);
    if (!plate) page.GraphicName = "CharaChip/Walker.png";
    // The event that meets the hero by its own steps walks toward the hero, again and again.
    if (toucher && !c.pixels) {
      page.Route = testsupport::MakeMoveRoute(
          {testsupport::MakeRouteCommand(47, {10}), testsupport::MakeRouteCommand(17)}, {1, 3, 4, 0, 0, 0x3});
    }
    const int32_t ex = (hx + UnitX(c.d) + 20) % 20;
    const int32_t ey = (hy + UnitY(c.d) + 15) % 15;
    map.Events.push_back(testsupport::MakeMapEvent(1, "Meets", ex, ey, {page}));
    if (c.pixels) {
      // Four pixels a frame toward the other; the event's pushes come the other way.
      const int32_t sign = toucher ? -1 : 1;
      const int32_t property = UnitX(c.d) != 0 ? (toucher ? kEventPixelX : kHeroPixelX)
                                               : (toucher ? kEventPixelY : kHeroPixelY);
      const int32_t step = 4 * sign * (UnitX(c.d) + UnitY(c.d));
      EventScript push;
      push.VariableOperation(property, step, 0, testsupport::Assign::Add).Wait(1);
      game.commonEvents.push_back(testsupport::MakeCommonEventWhile("Push", push.Finish(), 0x22, kStop, 0));
    }
    EXPECT_TRUE(game.Write(folder));

    std::vector<int> starts;
    int32_t seen = 0;
    kit::headless::SetPresentHook([&](int presented) {
      if (!c.pixels && !toucher) {
        // Walk the way for a while; at the action key, then face it and press confirm.
        if (presented == 5) kit::headless::SetKey(ArrowKey(c.d), true);
        if (presented == (c.meeting == Meeting::ActionKey ? 30 : 70)) kit::headless::SetKey(ArrowKey(c.d), false);
      }
      if (c.meeting == Meeting::ActionKey) {
        if (presented == 40 || presented == 60) kit::headless::SetKey(kConfirmKey, true);
        if (presented == 41 || presented == 61) kit::headless::SetKey(kConfirmKey, false);
      }
      const int32_t now = TheVariableStore.GetInt(kStarts);
      if (now != seen) starts.push_back(presented);
      seen = now;
    });
    kit::headless::SetFrameLimit(kFrames);
    EXPECT_EQ(RunGame("", folder), 0);
    kit::headless::SetPresentHook(nullptr);
    const std::string log = testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt");
    EXPECT_TRUE(log.empty()) << log;
    ShutdownGame();
    kit::headless::SetKey(ArrowKey(c.d), false);
    kit::headless::SetKey(kConfirmKey, false);
    return starts;
  }
};

TEST_P(MapSeamsGameTest, StartsAcrossEachSeamExactlyAsInTheMiddle) {
  const auto [meeting, wholeCells] = GetParam();
  for (bool pixels : {false, true}) {
    for (int32_t d : {4, 6, 8, 2}) {
      const Case middle{meeting, d, false, wholeCells, pixels};
      SCOPED_TRACE(middle.Describe());
      const std::vector<int> control = Play(middle);
      EXPECT_FALSE(control.empty()) << "the meeting starts the event in the middle of the map";
      Case seam = middle;
      seam.seam = true;
      EXPECT_EQ(Play(seam), control) << seam.Describe();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Meetings, MapSeamsGameTest,
    ::testing::Combine(::testing::Values(Meeting::HeroTouch, Meeting::EventTouch, Meeting::ActionKey,
                                         Meeting::HeroTouchPlate, Meeting::EventTouchPlate),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<Meeting, bool>>& info) {
      std::string name = Name(std::get<0>(info.param));
      std::string id;
      bool upper = true;
      for (char ch : name) {
        if (ch == ' ' || ch == '-') {
          upper = true;
          continue;
        }
        id += upper ? static_cast<char>(ch - 'a' + 'A') : ch;
        upper = false;
      }
      return id + (std::get<1>(info.param) ? "InWholeCells" : "InHalfCells");
    });

}  // namespace

namespace {

// The variable operation's question "which event stands here", on a looping map, of an event the
// game has put a lap out (its half-cell place written through the variable store): asked at the
// place on the map, in half cells and in cells, it finds the event as it does one put on the map;
// a place beside it finds none.
TEST_F(MapSeamsGameTest, TheEventAtAPlaceIsFoundALapOut) {
  constexpr int32_t kEventHalfX = 9100012, kEventHalfY = 9100013;
  constexpr int32_t kHalf = 2000003, kCell = 2000004, kBeside = 2000005;
  constexpr int32_t kDone = 2000009;
  auto flags = [](bool halfCells) { return (halfCells ? 0x20 : 0) | (2 << 12) | (1 << 16); };
  for (int32_t laps : {0, 1, -2}) {
    SCOPED_TRACE(laps);
    AsAFreshProcess();
    testsupport::TinyGame game;
    MapData& map = game.AddMap(20, 15);
    game.system.maps[0].loopKind = 3;
    map.Events.push_back(testsupport::MakeMapEvent(1, "Here", 0, 0, {testsupport::MakeEventPage({}, 0)}));
    EventScript script;
    script.VariableOperation(kEventHalfX, 6 + 40 * laps, 0).VariableOperation(kEventHalfY, 9 + 30 * laps, 0);
    script.Command(command_code::kVariableOperationPlus, {kHalf, flags(true), 6, 9});
    script.Command(command_code::kVariableOperationPlus, {kCell, flags(false), 3, 4});
    script.Command(command_code::kVariableOperationPlus, {kBeside, flags(true), 8, 9});
    script.VariableOperation(kDone, 1, 0);
    game.commonEvents.push_back(testsupport::MakeCommonEventWhile("Ask", script.Finish(), 0x21, kDone, 0));
    ASSERT_TRUE(game.Write(folder));
    kit::headless::SetFrameLimit(60);
    EXPECT_EQ(RunGame("", folder), 0);
    EXPECT_EQ(TheVariableStore.GetInt(kDone), 1);
    EXPECT_EQ(TheVariableStore.GetInt(kHalf), 1);
    EXPECT_EQ(TheVariableStore.GetInt(kCell), 1);
    EXPECT_EQ(TheVariableStore.GetInt(kBeside), -1);
    ShutdownGame();
  }
}

}  // namespace

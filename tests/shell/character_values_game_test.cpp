// Values a game writes into a character, in the running game: a place written laps off a 20 x 15
// map that loops comes onto the map by whole laps at the next frame, for the hero and for an
// event, through the cell and the half-cell properties, and the character walks on from there;
// on a map that does not loop the written place is kept as it was written.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/process_globals.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/game_event.h"
#include "map/game_player.h"
#include "platform/headless/headless.h"
#include "shell/main/start_up.h"
#include "tests/shell/map_images_fixture.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/map_writer.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;

constexpr int32_t kDone = 2000009;
constexpr int kLeftKey = 203;
constexpr int kFrames = 150;

struct Written {
  const char* name;
  bool hero;
  int32_t property;  // the last digit: 0 the X in cells, 2 the X in half cells
  int32_t value;
  int32_t onTheMap;  // the half-cell X on the looping map
};

class CharacterValuesGameTest : public shelltest::GameRunTest {
 protected:
  void SetUp() override {
    shelltest::GameRunTest::SetUp();
    ASSERT_TRUE(shelltest::WriteMapImages(folder + "Data/"));
  }

  // What a character's half-cell X is at each present, through kFrames presents; the write's present
  // in written.
  std::vector<int32_t> Play(const Written& w, bool loops, int& writtenAt) {
    AsAFreshProcess();
    testsupport::TinyGame game;
    game.gameDat.texts[7] = "CharaChip/Hero.png";
    game.tilesets[0].ImageNames[0] = "MapChip/Base.png";
    MapData& map = game.AddMap(20, 15);
    game.system.maps[0].loopKind = loops ? 3 : 0;
    game.system.startX = 1;
    game.system.startY = 7;
    // The event steps left, again and again.
    EventPage page = testsupport::MakeEventPage({}, 0);
    page.GraphicName = "CharaChip/Walker.png";
    page.Route = testsupport::MakeMoveRoute({testsupport::MakeRouteCommand(1)}, {1, 3, 4, 0, 0, 0x3});
    map.Events.push_back(testsupport::MakeMapEvent(1, "Walker", 5, 5, {page}));
    const int32_t number = (w.hero ? 9180000 : 9100010) + w.property;
    EventScript script;
    script.Wait(10).VariableOperation(number, w.value, 0).VariableOperation(kDone, 1, 0);
    game.commonEvents.push_back(testsupport::MakeCommonEventWhile("Write", script.Finish(), 0x21, kDone, 0));
    EXPECT_TRUE(game.Write(folder));

    std::vector<int32_t> xs;
    writtenAt = -1;
    kit::headless::SetPresentHook([&](int presented) {
      if (writtenAt < 0 && TheVariableStore.GetInt(kDone) == 1) {
        writtenAt = presented;
        if (w.hero) kit::headless::SetKey(kLeftKey, true);
      }
      xs.push_back(w.hero ? TheHero.X : TheMap.Events.empty() ? INT32_MIN : TheMap.Events[0].X);
    });
    kit::headless::SetFrameLimit(kFrames);
    EXPECT_EQ(RunGame("", folder), 0);
    kit::headless::SetPresentHook(nullptr);
    kit::headless::SetKey(kLeftKey, false);
    const Game_Character& character = w.hero ? static_cast<const Game_Character&>(TheHero) : TheMap.Events.at(0);
    // At the end the character rests or glides within a step of its half cell.
    if (loops) {
      EXPECT_LE(std::abs(int64_t{character.DrawX} - HalfCellToQuarterPixels(character.X)), 2 * 4 * ChipSize);
    }
    ShutdownGame();
    return xs;
  }
};


TEST_F(CharacterValuesGameTest, APlaceWrittenLapsOffALoopingMapComesOntoItAtOnce) {
  const Written cases[] = {
      {"hero, half cells far right", true, 2, 1000000, 0},
      {"hero, half cells far left", true, 2, -1000001, 39},
      {"hero, cells far left", true, 0, -1000001, 38},
      {"event, half cells far right", false, 2, 1000000, 0},
      {"event, half cells far left", false, 2, -1000001, 39},
      {"event, cells far right", false, 0, 1000001, 2},
      // Controls: a place on the map, and one a single lap off, which the Part already wrapped.
      {"hero, on the map", true, 2, 6, 6},
      {"event, one lap off", false, 2, -10, 30},
  };
  for (const Written& w : cases) {
    SCOPED_TRACE(w.name);
    int writtenAt = -1;
    const std::vector<int32_t> xs = Play(w, true, writtenAt);
    ASSERT_GE(writtenAt, 0);
    ASSERT_LT(static_cast<std::size_t>(writtenAt + 1), xs.size());
    EXPECT_EQ(xs[static_cast<std::size_t>(writtenAt)], w.onTheMap) << "at the present of the write";
    bool walked = false;
    for (std::size_t i = static_cast<std::size_t>(writtenAt); i < xs.size(); ++i) {
      EXPECT_GE(xs[i], -2) << "present " << i;
      EXPECT_LT(xs[i], 42) << "present " << i;
      if (xs[i] != w.onTheMap) walked = true;
    }
    EXPECT_TRUE(walked) << "walks on from the place";

    // Without the loop the written place stands as written.
    const std::vector<int32_t> plain = Play(w, false, writtenAt);
    ASSERT_GE(writtenAt, 0);
    const int32_t asWritten = w.property == 0 ? 2 * w.value : w.value;
    if (w.onTheMap == asWritten) continue;
    for (std::size_t i = static_cast<std::size_t>(writtenAt); i < plain.size(); ++i)
      EXPECT_EQ(plain[i], asWritten) << "present " << i << " without the loop";
  }
}

// An event's own route jumps nearly a million steps on the looping map (a literal: from a million on the value names a variable), and back the other way: it lands where the
// same jump less its whole laps lands, within the test's frames; on the map that does not loop
// the jump is refused and the event stays. A jump of three steps is the control.
TEST_F(CharacterValuesGameTest, AJumpOfLapsInARouteLandsAndEnds) {
  struct Jump {
    bool loops;
    int32_t steps;
  };
  for (const Jump& j : {Jump{true, 3}, Jump{true, 999963}, Jump{true, -1000001}, Jump{false, 3}, Jump{false, 999963}}) {
    SCOPED_TRACE(std::to_string(j.steps) + (j.loops ? ", looping" : ""));
    AsAFreshProcess();
    testsupport::TinyGame game;
    game.tilesets[0].ImageNames[0] = "MapChip/Base.png";
    MapData& map = game.AddMap(20, 15);
    game.system.maps[0].loopKind = j.loops ? 3 : 0;
    EventPage page = testsupport::MakeEventPage({}, 0);
    page.GraphicName = "CharaChip/Walker.png";
    page.Route = testsupport::MakeMoveRoute({testsupport::MakeRouteCommand(21, {j.steps, 0})}, {1, 3, 4, 0, 0, 0x2});
    map.Events.push_back(testsupport::MakeMapEvent(1, "Jumper", 5, 5, {page}));
    ASSERT_TRUE(game.Write(folder));
    kit::headless::SetFrameLimit(120);
    EXPECT_EQ(RunGame("", folder), 0);
    ASSERT_FALSE(TheMap.Events.empty());
    const Game_Event& event = TheMap.Events[0];
    const int64_t landing = 10 + int64_t{j.steps} * event.StepSize;
    const int32_t expected = !j.loops ? (landing < 40 ? static_cast<int32_t>(landing) : 10)
                                      : static_cast<int32_t>(((landing % 40) + 40) % 40);
    EXPECT_EQ(event.X, expected);
    EXPECT_FALSE(event.IsJumping()) << "landed";
    EXPECT_TRUE(event.RestsAtX());
    ShutdownGame();
  }
}

}  // namespace

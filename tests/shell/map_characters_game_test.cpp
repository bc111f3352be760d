// The map's characters in the running game, driven by the game's own commands: character effects
// of the longest lengths a command can give, a saved map that the author has since given fewer
// events, a transfer off the map, and a looping map scrolled far out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "interpreter/command_table.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/game_player.h"
#include "platform/headless/headless.h"
#include "platform/surface.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/map_writer.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EffectWord;
using testsupport::EventScript;

constexpr int32_t kStage = 2000002;
constexpr int32_t kDone = 2000009;
constexpr int32_t kLong = 2000003, kNegativeLong = 2000004;
constexpr int kEffectCommand = command_code::kEffect;
using command_code::kSaveLoad;
constexpr int kConfirmKey = 44;
constexpr int kChip = 32;
constexpr int32_t kLongest = 2000000000;
constexpr int32_t kHero = -2;
// Effects of the character effect command.
constexpr int32_t kColourChange = 0, kShake = 1, kFlashInAndOut = 2, kOpacityChange = 4;

// A common event that runs by itself while the stage variable holds value.
CommonEvent AtStage(const std::string& name, std::vector<EventCommand> commands, int32_t value) {
  CommonEvent event = testsupport::MakeCommonEvent(name, std::move(commands), 0x21);
  event.ConditionVariable = kStage;
  event.ConditionValue = value;
  return event;
}

class MapCharactersGameTest : public shelltest::GameRunTest {
 protected:
  // The hero's sheet: eight directions of three patterns (6 x 4 flat frames of a chip).
  void WriteHeroSheet(testsupport::TinyGame& game) {
    game.gameDat.texts[7] = "CharaChip/Hero.png";
    std::filesystem::create_directories(folder + "Data/CharaChip");
    ASSERT_TRUE(testsupport::WritePng(folder + "Data/CharaChip/Hero.png",
                                      testsupport::FrameSheet(kChip, kChip, 6, 4)));
  }
  // Runs the game for presents frames; watch sees each present of the running map, counted. The
  // game's tiles have no image: what a frame shows of the map is its characters on black.
  void Run(const testsupport::TinyGame& game, int presents, std::function<void(int present)> watch) {
    ASSERT_TRUE(game.Write(folder));
    auto count = std::make_shared<int>(0);
    kit::headless::SetPresentHook([watch, count](int) {
      if (TheEngineState.EngineMode != 1 || TheMap.MapId < 0) return;
      watch(++*count);
    });
    kit::headless::SetFrameLimit(presents);
    EXPECT_EQ(RunGame("", folder), 0);
    kit::headless::SetPresentHook(nullptr);
  }
};

// Effects as long as a command can ask: a shake whose period passes half the 32-bit range, a
// colour change and a flash of two billion frames, and opacity changes to the ends of the range.
// The shake keeps swinging, the colour and the flash show at their full strength at first, the
// opacity ends where it was sent, and the game goes on.
TEST_F(MapCharactersGameTest, CharacterEffectsOfTheLongestLengthsRunAsLongAsAsked) {
  testsupport::TinyGame game;
  game.system.startX = 4;
  game.system.startY = 5;
  game.AddMap(20, 15);
  ASSERT_NO_FATAL_FAILURE(WriteHeroSheet(game));
  // The lengths come from variables: literal operands stop below a million.
  EventScript script;
  script.VariableOperation(kLong, kLongest, 0).VariableOperation(kNegativeLong, -kLongest, 0);
  script.Command(kEffectCommand, {EffectWord(1, kShake), kLong, kHero, 0, 0, 0, 3});
  script.Command(kEffectCommand, {EffectWord(1, kColourChange), kLong, kHero, 0, 0, 0, 100});
  script.Command(kEffectCommand, {EffectWord(1, kFlashInAndOut), kLong, kHero, 0, 100, 0, 0});
  script.Command(kEffectCommand, {EffectWord(1, kOpacityChange), 10, kHero, 0, kLong, 0, 0});
  script.Wait(30);
  script.Command(kEffectCommand, {EffectWord(1, kOpacityChange), 10, kHero, 0, kNegativeLong, 0, 0});
  script.Wait(30).VariableOperation(kDone, 1, 0);
  game.commonEvents.push_back(
      testsupport::MakeCommonEventWhile("Effects", script.Finish(), 0x21, kDone, 0));

  constexpr int kTinted = 20;
  uint32_t tinted = 0;
  int32_t shakeCount = -1;
  Run(game, 120, [&](int present) {
    if (present == kTinted) {
      const kit::Surface& frame = kit::headless::PresentedFrame();
      tinted = frame.Row(5 * kChip + kChip / 2)[4 * kChip + kChip / 2] | 0xFF000000u;
    }
    shakeCount = TheHero.ShakeCount;
  });
  ShutdownGame();
  EXPECT_EQ(TheVariableStore.GetInt(kDone), 1);
  EXPECT_EQ(shakeCount, 3) << "the first swing of the shake has not ended";
  // The hero's frame (standing, pattern 1) with the flash's red and the colour change's blue at
  // nearly their full strength, which adds nearly the frame's own value of that channel.
  const uint32_t plain = testsupport::FrameColour(1);
  auto channel = [](uint32_t colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); };
  EXPECT_GE(channel(tinted, 16), 2 * channel(plain, 16) - 2) << std::hex << tinted;
  EXPECT_EQ(channel(tinted, 8), channel(plain, 8)) << std::hex << tinted;
  EXPECT_GE(channel(tinted, 0), 2 * channel(plain, 0) - 2) << std::hex << tinted;
  EXPECT_EQ(TheHero.OpacityTarget, -kLongest);
  EXPECT_EQ(TheHero.OpacityChangeValue(), -kLongest);
}

// Opacity changes with the frame counts a game may write: -1, -30 and 0 frames reach their target
// at once and stay there (a negative count used to overshoot it for good), as a count of 10 does
// at its end.
TEST_F(MapCharactersGameTest, OpacityChangesOfNoOrNegativeFramesEndAtTheirTarget) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  ASSERT_NO_FATAL_FAILURE(WriteHeroSheet(game));
  struct Change {
    int32_t target, frames;
  };
  const std::vector<Change> changes = {{-100, -1}, {-60, -30}, {-20, 0}, {-80, 10}};
  EventScript script;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    script.Command(kEffectCommand, {EffectWord(1, kOpacityChange), changes[i].frames, kHero, 0, changes[i].target, 0, 0});
    script.Wait(15).VariableOperation(kStage, static_cast<int32_t>(i) + 1, 0).Wait(2);
  }
  script.VariableOperation(kDone, 1, 0);
  game.commonEvents.push_back(testsupport::MakeCommonEventWhile("Fades", script.Finish(), 0x21, kDone, 0));
  std::vector<int32_t> ends(changes.size(), 0);
  Run(game, 120, [&](int) {
    const int32_t stage = TheVariableStore.GetInt(kStage);
    if (stage >= 1 && static_cast<std::size_t>(stage) <= ends.size() && ends[static_cast<std::size_t>(stage) - 1] == 0)
      ends[static_cast<std::size_t>(stage) - 1] = TheHero.OpacityChangeValue();
  });
  ShutdownGame();
  EXPECT_EQ(TheVariableStore.GetInt(kDone), 1);
  EXPECT_EQ(ends, (std::vector<int32_t>{-100, -60, -20, -80}));
}

// A save of a map with three events, loaded after the author has left one event on that map: the
// load warns, in the game's message language, that the map has fewer events than the save, and
// the game goes on with the three events the save holds.
TEST_F(MapCharactersGameTest, ALoadOntoAMapWithFewerEventsWarnsAndPlaysOn) {
  testsupport::TinyGame game;
  MapData& map = game.AddMap(20, 15);
  for (int32_t id = 0; id < 3; ++id) {
    map.Events.push_back(testsupport::MakeMapEvent(id, "Rock", 6 + 2 * id, 8,
                                                   {testsupport::MakeEventPage(EventScript().Finish())}));
  }
  game.commonEvents = {
      AtStage("Save", EventScript().VariableOperation(kStage, 1, 0).Command(kSaveLoad, {0, 1}).Finish(), 0),
      AtStage("Load", EventScript().Command(kSaveLoad, {1, 1}).Finish(), 3)};
  // A game whose save holds no Variable DB cannot be loaded.
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}));

  testsupport::TinyGame edited = game;
  edited.maps[0].Events.resize(1);
  enum Step { kSaving, kLoading, kLoaded };
  Step step = kSaving;
  int afterLoad = 0;
  std::size_t eventsAfterLoad = 0;
  kit::headless::SetKey(kConfirmKey, true);
  Run(game, 200, [&](int) {
    const int32_t stage = TheVariableStore.GetInt(kStage);
    if (step == kSaving && stage == 1) {
      ASSERT_TRUE(edited.Write(folder));
      TheVariableStore.SetInt(kStage, 3);
      step = kLoading;
    } else if (step == kLoading && stage == 1) {
      step = kLoaded;
    } else if (step == kLoaded && ++afterLoad == 30) {
      eventsAfterLoad = TheMap.Events.size();
    }
  });
  kit::headless::SetKey(kConfirmKey, false);
  ShutdownGame();
  ASSERT_EQ(step, kLoaded);
  EXPECT_GT(afterLoad, 30) << "the game went on after the load";
  EXPECT_EQ(eventsAfterLoad, 3u);
  const std::string log = testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt");
  EXPECT_NE(log.find("the map about to be shown has fewer events than when the game was saved"), std::string::npos) << log;
}

// A transfer of the hero far past the right edge of a map that loops horizontally (40 x 15 cells,
// twice the screen's width): the move is reported, the hero lands on the last column, and the view
// is centred on the hero, which stands in the middle of the screen.
TEST_F(MapCharactersGameTest, AnOffMapTransferCentresTheViewOnWhereTheHeroLands) {
  testsupport::TinyGame game;
  game.system.startX = 4;
  game.system.startY = 3;
  game.AddMap(40, 15);
  game.system.maps[0].loopKind = 1;
  ASSERT_NO_FATAL_FAILURE(WriteHeroSheet(game));
  EventScript script;
  script.Wait(5).Command(command_code::kMove, {-1, 500, 3, -1, testsupport::MoveOptions(false)});
  script.Wait(10).VariableOperation(kDone, 1, 0);
  game.commonEvents.push_back(
      testsupport::MakeCommonEventWhile("Transfer", script.Finish(), 0x21, kDone, 0));

  uint32_t centre = 0;
  int32_t heroX = -1;
  kit::headless::SetKey(kConfirmKey, true);
  Run(game, 60, [&](int) {
    if (TheVariableStore.GetInt(kDone) != 1 || heroX != -1) return;
    heroX = TheHero.X;
    const kit::Surface& frame = kit::headless::PresentedFrame();
    centre = frame.Row(3 * kChip + kChip / 2)[frame.width / 2] | 0xFF000000u;
  });
  kit::headless::SetKey(kConfirmKey, false);
  ShutdownGame();
  EXPECT_EQ(heroX, 2 * 39);
  EXPECT_EQ(centre, testsupport::FrameColour(1)) << std::hex << centre;
  const std::string log = testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt");
  EXPECT_NE(log.find("outside the map"), std::string::npos) << log;
}

// The move command's character through a variable is itself a character operand: a variable
// holding the number of a second variable names the event whose ID the second holds.
TEST_F(MapCharactersGameTest, AMoveThroughAVariableHoldingAVariablesNumberMovesTheEventItHolds) {
  constexpr int32_t kOuter = 2000005, kInner = 2000006;
  testsupport::TinyGame game;
  MapData& map = game.AddMap(20, 15);
  map.Events.push_back(testsupport::MakeMapEvent(0, "Sign", 3, 4, {testsupport::MakeEventPage({}, 0)}));
  map.Events.push_back(testsupport::MakeMapEvent(1, "Walker", 8, 9, {testsupport::MakeEventPage({}, 0)}));
  EventScript script;
  script.VariableOperation(kOuter, kInner, 0).VariableOperation(kInner, 1, 0);
  script.Command(command_code::kMove, {kOuter, 12, 7}).VariableOperation(kDone, 1, 0);
  game.commonEvents.push_back(
      testsupport::MakeCommonEventWhile("Move", script.Finish(), 0x21, kDone, 0));
  std::vector<int32_t> places;
  Run(game, 120, [&](int) {
    if (!places.empty() || TheVariableStore.GetInt(kDone) != 1 || TheMap.Events.size() != 2) return;
    places = {TheMap.Events[0].X, TheMap.Events[0].Y, TheMap.Events[1].X, TheMap.Events[1].Y};
  });
  ShutdownGame();
  EXPECT_EQ(places, (std::vector<int32_t>{2 * 3, 2 * 4, 2 * 12, 2 * 7}))
      << testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt");
}

// A map of 2 x 2 cells that loops both ways, with 60 events, scrolled by the game three times as
// far to the right as a scroll command reaches: the scroll passes the 32-bit range and wraps round
// it, and every character is placed on the screen, in one step however far out (placing them used
// to walk the distance one map width at a time, a third of a second a frame: the test's own time
// limit stops such a walk).
TEST_F(MapCharactersGameTest, AScrollFarOutOnALoopingMapKeepsTheFramesQuick) {
  testsupport::TinyGame game;
  MapData& map = game.AddMap(2, 2);
  game.system.maps[0].loopKind = 3;
  for (int32_t id = 0; id < 60; ++id) {
    map.Events.push_back(testsupport::MakeMapEvent(id, "Mark", id % 2, id / 2 % 2,
                                                   {testsupport::MakeEventPage(EventScript().Finish())}));
  }
  // Speed 8 scrolls at once: 15,000,000 cells are 1,920,000,000 quarter pixels.
  constexpr int32_t kInstantScroll = 8 << 4;
  EventScript script;
  script.VariableOperation(kLong, 15000000, 0);
  for (int i = 0; i < 3; ++i) script.Wait(5).Command(command_code::kScrollScreen, {kInstantScroll, kLong, 0});
  script.Wait(20).VariableOperation(kDone, 1, 0);
  game.commonEvents.push_back(
      testsupport::MakeCommonEventWhile("Scroll", script.Finish(), 0x21, kDone, 0));

  std::vector<int32_t> scrolls;
  // The farthest from the screen's left edge that a character was drawn, in pixels, while the
  // scroll is 1,920,000,000 quarter pixels out and before it wraps round the 32-bit range.
  int64_t farthest = 0;
  Run(game, 120, [&](int) {
    if (scrolls.empty() || scrolls.back() != TheMap.ScrollX) scrolls.push_back(TheMap.ScrollX);
    if (scrolls.size() != 2) return;
    for (const Game_Event& event : TheMap.Events) {
      farthest = std::max<int64_t>(farthest, std::abs(int64_t{event.ScreenX(true)}));
    }
  });
  ShutdownGame();
  EXPECT_EQ(TheVariableStore.GetInt(kDone), 1);
  ASSERT_EQ(scrolls.size(), 4u);
  EXPECT_EQ(static_cast<int64_t>(scrolls[1]) - scrolls[0], 1920000000);
  EXPECT_LT(scrolls[2], scrolls[1]) << "the second scroll wraps round the 32-bit range";
  // A map of 2 x 2 cells is 32 or 64 pixels across: every character stays within a lap of it.
  EXPECT_LE(farthest, 2000) << "pixels";
}

}  // namespace

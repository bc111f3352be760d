// A townsperson who saves the game when talked to: it turns to the hero, saves, and turns back when
// its event ends. Loaded from that save, in a fresh process or by the load command in play, it
// faces and turns back as the same townsperson does in the game that was never loaded.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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
#include "tests/support/common_event_writer.h"
#include "tests/support/map_writer.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;
using command_code::kSaveLoad;

constexpr int32_t kTalks = 2000001;
constexpr int32_t kLoadNow = 2000002;
constexpr int32_t kSaved = 2000003;
constexpr int32_t kReadFacing = 2000004;
// The direction of map event 1, read out of a save.
constexpr int32_t kSavedFacing = 9100016;
constexpr int kConfirmKey = 44;
constexpr int kRightArrow = 205;

class TurnedNpcSaveGameTest : public shelltest::GameRunTest {
 protected:
  // The hero at cell (5, 7) facing right at the townsperson at (6, 7), who faces up and saves to
  // slot 1 when talked to (and stays turned to the hero for ten frames after). loadAtStart: a common event loads slot 1 at once; loadInPlay: one
  // loads it when kLoadNow becomes 1.
  // reads: a parallel common event reads the townsperson's direction out of slot 1 at every frame
  // once the game saved (kSaved) or, with readAlways, from the start.
  testsupport::TinyGame Game(bool loadAtStart, bool loadInPlay, bool reads = false, bool readAlways = false) {
    testsupport::TinyGame game;
    game.gameDat.texts[7] = "CharaChip/Hero.png";
    game.tilesets[0].ImageNames[0] = "MapChip/Base.png";
    MapData& map = game.AddMap(20, 15);
    EventPage page = testsupport::MakeEventPage(
        EventScript()
            .VariableOperation(kTalks, 1, 0, testsupport::Assign::Add)
            .VariableOperation(kSaved, 1, 0)
            .Command(kSaveLoad, {0, 1})
            .Wait(10)
            .Finish(),
        0);
    page.GraphicName = "CharaChip/Walker.png";
    page.InitialFacing = 8;
    map.Events.push_back(testsupport::MakeMapEvent(1, "Townsperson", 6, 7, {page}));
    game.system.startX = 5;
    game.system.startY = 7;
    // A game whose save holds no Variable DB cannot be loaded.
    game.variableTypes.push_back(testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}));
    if (loadAtStart) {
      game.commonEvents.push_back(
          testsupport::MakeQueuedCommonEvent("Load", EventScript().Command(kSaveLoad, {1, 1}).Finish(), kSaved, 0));
    }
    if (loadInPlay) {
      game.commonEvents.push_back(testsupport::MakeCommonEventWhile(
          "Load", EventScript().VariableOperation(kLoadNow, 2, 0).Command(kSaveLoad, {1, 1}).Finish(), 0x21, kLoadNow, 1));
    }
    if (reads) {
      game.commonEvents.push_back(testsupport::MakeCommonEventWhile(
          "Read", EventScript().Command(command_code::kLoadVariable, {kReadFacing, 1, kSavedFacing}).Finish(), 0x23,
          readAlways ? kLoadNow : kSaved, readAlways ? 0 : 1));
    }
    return game;
  }

  // Plays frames presents of the running map (counted from its first): right held for the first
  // three (the hero turns to the townsperson), confirm pressed at each present of talks, and at
  // loadAt kLoadNow := 1. Gives the townsperson's facing at every present, from present 1 on.
  std::vector<int> Play(const testsupport::TinyGame& game, int frames, std::vector<int> talks, int loadAt = -1) {
    AsAFreshProcess();
    RestoreCommandTable();
    EXPECT_TRUE(game.Write(folder));
    std::vector<int> facings = {0};
    readFacings = {0};
    kit::headless::SetPresentHook([&](int) {
      if (TheEngineState.EngineMode != 1 || TheMap.MapId < 0 || TheMap.Events.empty()) return;
      facings.push_back(TheMap.Events[0].Direction);
      readFacings.push_back(TheVariableStore.GetInt(kReadFacing));
      const int presented = static_cast<int>(facings.size()) - 1;
      kit::headless::SetKey(kRightArrow, presented < 3);
      bool press = false;
      for (int t : talks) press = press || presented == t;
      kit::headless::SetKey(kConfirmKey, press);
      if (presented == loadAt) TheVariableStore.SetInt(kLoadNow, 1);
      if (presented == frames) TheEngineState.EngineMode = -1;
    });
    kit::headless::SetFrameLimit(frames + 200);
    EXPECT_EQ(RunGame("", folder), 0);
    kit::headless::SetPresentHook(nullptr);
    kit::headless::SetKey(kConfirmKey, false);
    kit::headless::SetKey(kRightArrow, false);
    const std::string log = testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt");
    EXPECT_TRUE(log.empty()) << log;
    ShutdownGame();
    return facings;
  }

  // The direction read out of slot 1 at each present of the last Play; 0 before a read.
  std::vector<int> readFacings;
};

// The facings from a talk on: up before, left toward the hero while its event runs, up again
// after; the same in every game.
std::vector<int> From(const std::vector<int>& facings, std::size_t first, std::size_t count) {
  if (first >= facings.size()) return {};
  return std::vector<int>(facings.begin() + static_cast<std::ptrdiff_t>(first),
                          facings.begin() + static_cast<std::ptrdiff_t>(std::min(facings.size(), first + count)));
}

TEST_F(TurnedNpcSaveGameTest, ALoadedTownspersonFacesAndTurnsBackAsTheOneNeverLoaded) {
  ASSERT_TRUE(shelltest::WriteMapImages(folder + "Data/"));
  // Never loaded: talked to at 20 (it saves) and again at 60.
  const std::vector<int> straight = Play(Game(false, false), 90, {20, 60});
  ASSERT_EQ(straight.size(), 91u);
  ASSERT_EQ(straight[19], 8) << "its own facing before the talk";
  bool turned = false;
  for (int p = 20; p < 30; ++p) turned = turned || straight[static_cast<std::size_t>(p)] == 4;
  ASSERT_TRUE(turned) << "it turns to the hero while its event runs";
  ASSERT_EQ(straight[59], 8) << "and back when the event ends";
  const std::vector<int> talkAgain = From(straight, 59, 25);

  // In a fresh process: loaded at the start; talked to at 40.
  const std::vector<int> fresh = Play(Game(true, false), 70, {40});
  ASSERT_EQ(fresh.size(), 71u);
  for (std::size_t p = 5; p < 40; ++p) EXPECT_EQ(fresh[p], 8) << "present " << p;
  EXPECT_EQ(From(fresh, 39, 25), talkAgain);
  // The straight game saved again at its second talk: two talks in the save, one after the load.
  EXPECT_EQ(TheVariableStore.GetInt(kTalks), 3);

  // In play: the same game talked to at 20 (it saves), loaded at 30, talked to again at 60.
  const std::vector<int> inPlay = Play(Game(false, true), 90, {20, 60}, 30);
  ASSERT_EQ(inPlay.size(), straight.size());
  for (std::size_t p = 32; p < 60; ++p) EXPECT_EQ(inPlay[p], 8) << "present " << p;
  EXPECT_EQ(From(inPlay, 59, 25), talkAgain);
}

// The townsperson's direction read out of its slot: right after the save (while it still faces the
// hero), after the load in play and in a fresh process, the one the file holds.
TEST_F(TurnedNpcSaveGameTest, ATurnedTownspersonReadsOutOfItsSaveAsTheFileHoldsIt) {
  ASSERT_TRUE(shelltest::WriteMapImages(folder + "Data/"));
  auto reads = [this](std::size_t from, std::size_t to) {
    std::vector<int> seen;
    for (std::size_t p = from; p < to && p < readFacings.size(); ++p)
      if (readFacings[p] != 0) seen.push_back(readFacings[p]);
    return seen;
  };
  // Talked to at 20: it saves and faces the hero for ten frames; loaded in play at 45.
  const std::vector<int> inPlay = Play(Game(false, true, true), 70, {20}, 45);
  ASSERT_EQ(inPlay.size(), 71u);
  bool turned = false;
  for (std::size_t p = 20; p < 30; ++p) turned = turned || inPlay[p] == 4;
  ASSERT_TRUE(turned) << "it faces the hero right after the save";
  const std::vector<int> afterSave = reads(20, 45);
  ASSERT_FALSE(afterSave.empty());
  EXPECT_EQ(afterSave, std::vector<int>(afterSave.size(), 8)) << "right after the save";
  const std::vector<int> afterLoad = reads(50, 71);
  ASSERT_FALSE(afterLoad.empty());
  EXPECT_EQ(afterLoad, std::vector<int>(afterLoad.size(), 8)) << "after the load";

  // A fresh process that reads the same slot.
  Play(Game(false, false, true, true), 20, {});
  const std::vector<int> fresh = reads(5, 21);
  ASSERT_FALSE(fresh.empty());
  EXPECT_EQ(fresh, std::vector<int>(fresh.size(), 8)) << "in a fresh process";
}

}  // namespace

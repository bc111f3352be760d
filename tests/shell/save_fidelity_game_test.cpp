// What a load gives back in the running game, where the save holds it: an event on a page its
// variables choose keeps its facing and route, an erase fade in progress ends erased, a standing
// pattern set by a route stays, a switched tileset keeps its tags and flags, each save keeps its
// own choice of leaving the layers out, and an old save meets a Variable DB that grew since.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data/database.h"
#include "interpreter/command_table.h"
#include "interpreter/interpreter_world.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "screen/picture_table.h"
#include "platform/headless/headless.h"
#include "shell/main/start_up.h"
#include "state/system_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/map_builder.h"
#include "tests/support/map_writer.h"
#include "tests/support/picture_builder.h"
#include "tests/support/picture_image_writer.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;
using testsupport::RouteCommand;

constexpr int32_t kStage = 2000000;
constexpr int32_t kPage = 2000010;
constexpr int32_t kValue = 2000001;
constexpr int32_t kLayersNotSaved = 9000127;
using command_code::kSaveLoad;

// A page shown while kPage >= 1, showing a figure, moving by its route once.
EventPage ChosenPage(std::vector<MoveRouteCommand> route, uint8_t facing = 8) {
  EventPage page = testsupport::MakeEventPage(EventScript().Finish(), 0);
  page.GraphicName = "CharaChip/Walker.png";
  page.InitialFacing = facing;
  page.Conditions.ConditionBytes[0] = 0x11;
  page.Conditions.VariableNumbers[0] = kPage;
  page.Conditions.Values[0] = 1;
  page.Route.Bytes[0] = 1;
  page.Route.Bytes[3] = 1;
  page.Route.Bytes[4] = 2;  // walk animation only
  page.Route.Bytes[5] = 0;  // once
  page.Route.Commands = std::move(route);
  return page;
}

testsupport::TinyGame GameWithVariableDb() {
  testsupport::TinyGame game;
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}));
  return game;
}

void WriteWalker(const std::string& folder) {
  std::filesystem::create_directories(folder + "Data/CharaChip");
  ASSERT_TRUE(testsupport::WritePng(folder + "Data/CharaChip/Walker.png",
                                    testsupport::FrameSheet(32, 32, 6, 4)));
}

// Saves slot 1 and loads it at once with the bodies of the save and load commands.
bool SaveAndLoad() {
  InterpreterWorld& world = TheInterpreterWorld();
  return world.SaveGame(1, "Save/SaveData") && world.LoadSaveFile(1, true, false, "Save/SaveData");
}

class SaveFidelityGameTest : public shelltest::GameRunTest {
 protected:
  void TearDown() override {
    kit::headless::SetPresentHook(nullptr);
    ShutdownGame();
    GameRunTest::TearDown();
  }

  // Runs the game for frames presents; at present saveAt the game is saved and loaded, and
  // look(before) runs at present saveAt (before) and at the last present (after).
  void RunWithLoad(int saveAt, int frames, const std::function<void(bool before)>& look) {
    bool loaded = false;
    kit::headless::SetPresentHook([&](int presented) {
      if (presented == saveAt) {
        look(true);
        loaded = SaveAndLoad();
      }
      if (presented == frames) look(false);
    });
    kit::headless::SetFrameLimit(frames);
    EXPECT_EQ(RunGame("", folder), 0);
    kit::headless::SetPresentHook(nullptr);
    EXPECT_TRUE(loaded);
  }
};

// The event's page comes from kPage (set by the opening), its one-shot route steps right twice
// and turns right; saved after the route ended, the loaded event stands where it stood, facing
// right, its route ended, with the page's flags as saved.
TEST_F(SaveFidelityGameTest, AnEventOnAPageAVariableChoseKeepsItsFacingAndRouteAfterALoad) {
  testsupport::TinyGame game = GameWithVariableDb();
  EventPage page = ChosenPage({RouteCommand(2), RouteCommand(2), RouteCommand(10)});
  page.Route.Bytes[4] |= 0x08 | 0x10;  // passes through, drawn on top
  game.AddMap(20, 15).Events.push_back(testsupport::MakeMapEvent(
      0, "Walker", 9, 5, {testsupport::MakeEventPage(EventScript().Finish(), 0), page}));
  game.commonEvents = {testsupport::MakeQueuedCommonEvent(
      "Opening", EventScript().VariableOperation(kPage, 1, 0).VariableOperation(kStage, 1, 0).Finish(),
      kStage, 0)};
  ASSERT_NO_FATAL_FAILURE(WriteWalker(folder));
  ASSERT_TRUE(game.Write(folder));

  struct Seen {
    int32_t x, direction, routeIndex, pageIndex;
    int passThrough, directionFixed, onTop;
  };
  Seen before{}, after{};
  RunWithLoad(250, 400, [&](bool isBefore) {
    const Game_Event& event = TheMap.Events.at(0);
    (isBefore ? before : after) = {event.X,         event.Direction,      event.RouteIndex,
                                   event.PageIndex, event.PassThrough,    event.DirectionFixed,
                                   event.DrawOnTop};
  });
  EXPECT_EQ(before.pageIndex, 1);
  EXPECT_EQ(before.direction, 6);
  EXPECT_EQ(before.routeIndex, 3);
  EXPECT_EQ(after.pageIndex, 1);
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.direction, before.direction);
  EXPECT_EQ(after.routeIndex, before.routeIndex);
  EXPECT_EQ(after.passThrough, before.passThrough);
  EXPECT_EQ(after.directionFixed, before.directionFixed);
  EXPECT_EQ(after.onTop, before.onTop);
}

// An event erased with a 40-frame fade and saved some frames into it stays erased after the load:
// no page, no graphic.
TEST_F(SaveFidelityGameTest, AnEventSavedDuringItsEraseFadeIsErasedAfterTheLoad) {
  testsupport::TinyGame game = GameWithVariableDb();
  game.AddMap(20, 15).Events.push_back(testsupport::MakeMapEvent(
      1, "Ghost", 6, 6, {ChosenPage({})}));
  game.commonEvents = {testsupport::MakeQueuedCommonEvent(
      "Opening",
      EventScript().VariableOperation(kPage, 1, 0).Wait(60).EraseEvent(1, 40)
          .VariableOperation(kStage, 1, 0).Finish(),
      kStage, 0)};
  ASSERT_NO_FATAL_FAILURE(WriteWalker(folder));
  ASSERT_TRUE(game.Write(folder));

  bool erasingAtSave = false;
  int erased = -1, page = 0;
  std::string graphic = "?";
  RunWithLoad(110, 220, [&](bool isBefore) {
    const Game_Event& event = TheMap.Events.at(0);
    if (isBefore) {
      erasingAtSave = event.IsErasing() && !event.Erased;
    } else {
      erased = event.Erased;
      page = event.PageIndex;
      graphic = event.GraphicName;
    }
  });
  EXPECT_TRUE(erasingAtSave);
  EXPECT_EQ(erased, 1);
  EXPECT_EQ(page, -1);
  EXPECT_EQ(graphic, "");
}

// A chest's route opens it (pattern 2 through code 52) and ends; the pose stays after a load.
TEST_F(SaveFidelityGameTest, AStandingPatternSetByARouteStaysAfterALoad) {
  testsupport::TinyGame game = GameWithVariableDb();
  for (int32_t code : {50, 52, 56}) {
    SCOPED_TRACE(code);
    game = GameWithVariableDb();
    game.AddMap(20, 15).Events.push_back(testsupport::MakeMapEvent(
        0, "Chest", 6, 6, {ChosenPage({RouteCommand(47, {5}), RouteCommand(code)}, 2)}));
    // The chest's one page, whatever the variables: the load builds it on that page.
    game.maps[0].Events[0].Pages[0].Conditions.ConditionBytes[0] = 0x20;
    game.commonEvents = {testsupport::MakeQueuedCommonEvent(
        "Opening", EventScript().VariableOperation(kPage, 1, 0).VariableOperation(kStage, 1, 0).Finish(),
        kStage, 0)};
    ASSERT_NO_FATAL_FAILURE(WriteWalker(folder));
    ASSERT_TRUE(game.Write(folder));
    const int16_t pose = code == 50 ? 0 : code == 52 ? 2 : 3;
    int16_t before = -1, after = -1;
    RunWithLoad(150, 240, [&](bool isBefore) {
      (isBefore ? before : after) = TheMap.Events.at(0).Pattern;
    });
    EXPECT_EQ(before, pose);
    EXPECT_EQ(after, pose);
    ShutdownGame();
    std::filesystem::remove_all(folder + "Save");
  }
}

// The game switches to tileset 1, whose tags and flags are its own; after a load the map keeps
// them (the saved images tell the tileset), and restoring the flags gives tileset 1's.
TEST_F(SaveFidelityGameTest, ASwitchedTilesetKeepsItsTagsAndInitialFlagsAfterALoad) {
  testsupport::TinyGame game = GameWithVariableDb();
  game.tilesets.resize(2);
  game.tilesets[0].ImageNames[0] = "MapChip/First.png";
  game.tilesets[1].ImageNames[0] = "MapChip/Second.png";
  for (std::size_t i = 0; i < game.tilesets[1].Tags.size(); ++i) game.tilesets[1].Tags[i] = 7;
  for (std::size_t i = 0; i < game.tilesets[1].Flags.size(); ++i) game.tilesets[1].Flags[i] = 0x0F;
  game.AddMap(20, 15);
  game.commonEvents = {testsupport::MakeQueuedCommonEvent(
      "Opening", EventScript().SwitchTileset(1).VariableOperation(kStage, 1, 0).Finish(), kStage, 0)};
  std::filesystem::create_directories(folder + "Data/MapChip");
  for (const char* name : {"First", "Second"}) {
    ASSERT_TRUE(testsupport::WritePng(folder + "Data/MapChip/" + name + ".png",
                                      testsupport::FrameSheet(32, 32, 8, 8)));
  }
  ASSERT_TRUE(game.Write(folder));

  std::vector<uint8_t> tags;
  std::vector<int32_t> initialFlags;
  RunWithLoad(80, 140, [&](bool isBefore) {
    if (isBefore) return;
    tags = TheMap.TileTags;
    initialFlags = TheMap.InitialTileFlags;
  });
  ASSERT_FALSE(game.tilesets[1].Tags.empty());
  EXPECT_EQ(tags, game.tilesets[1].Tags);
  EXPECT_EQ(initialFlags, game.tilesets[1].Flags);
}

// A save made while the layers were left out, written into again by 222 while the setting is
// off, still leaves them out: its load shows the map's own tiles. And the reverse: a save that
// holds its layers keeps them (and a chip the game overwrote) when a 222 comes while the setting
// is on.
TEST_F(SaveFidelityGameTest, EachSaveLeavesItsLayersOutByItsOwnSetting) {
  for (int32_t savedSetting : {1, 0}) {
    SCOPED_TRACE(savedSetting);
    testsupport::TinyGame game = GameWithVariableDb();
    game.AddMap(20, 15).Layers[0][5][5] = 7;
    EventScript save;
    save.VariableOperation(kLayersNotSaved, savedSetting, 0);
    save.OverwriteChips(1, 6, 6, 1, 1, 9);
    save.VariableOperation(kStage, 1, 0).Command(kSaveLoad, {0, 1});
    // Once: the loaded game holds 42 and does not write again.
    EventScript write;
    write.VariableCondition({{kValue, 0, testsupport::Compare::Equal}}).Case(1);
    write.VariableOperation(kLayersNotSaved, 1 - savedSetting, 0);
    write.VariableOperation(kValue, 42, 0);
    write.Command(command_code::kSaveVariable, {kValue, 1, kValue});
    write.VariableOperation(kStage, 2, 0);
    write.EndBranch();
    game.commonEvents = {testsupport::MakeQueuedCommonEvent("Save", save.Finish(), kStage, 0),
                         testsupport::MakeCommonEventWhile("Write", write.Finish(), 0x22, kStage, 1)};
    ASSERT_TRUE(game.Write(folder));

    int32_t tile = -1, overwritten = -1, value = -1, setting = -1, chipAtSave = -1;
    bool loaded = false, asked = false;
    kit::headless::SetPresentHook([&](int) {
      if (TheMap.MapId < 0) return;
      if (!asked && TheVariableStore.GetInt(kStage) == 2) {
        // As the load command does it.
        asked = true;
        chipAtSave = TheMap.MapData.Layers[0][6][6];
        TheInterpreterWorld().FlushPendingSaves();
        TheInterpreterWorld().LoadSaveFile(1, true, false, "Save/SaveData");
        return;
      }
      if (!loaded && TheVariableStore.GetInt(kValue) == 42 && TheVariableStore.GetInt(kStage) == 1)
        loaded = true;  // the loaded game: the write went into the file, the stage as saved
      if (loaded) {
        tile = TheMap.MapData.Layers[0][5][5];
        overwritten = TheMap.MapData.Layers[0][6][6];
        value = TheVariableStore.GetInt(kValue);
        setting = TheSystemState.MapLayersNotSaved;
      }
    });
    kit::headless::SetFrameLimit(90);
    EXPECT_EQ(RunGame("", folder), 0);
    kit::headless::SetPresentHook(nullptr);
    ShutdownGame();
    EXPECT_TRUE(loaded) << testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt")
                ;
    EXPECT_EQ(value, 42);
    EXPECT_EQ(setting, savedSetting);
    EXPECT_EQ(tile, 7) << "the map's own tile";
    // Layers left out come back from the map file, without the overwritten chip.
    EXPECT_NE(chipAtSave, 0);
    EXPECT_EQ(overwritten, savedSetting ? 0 : chipAtSave);
    std::filesystem::remove_all(folder + "Save");
  }
}

// A save of a game whose Variable DB had one type (HP and a name); the game's update inserts MP
// (default 50) before the name and adds a type. The old save, loaded, reads 10 50 "Ann", and the
// new type is there as the data holds it.
TEST_F(SaveFidelityGameTest, AnOldSaveMeetsTheVariableDbOfAnUpdatedGame) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.variableTypes = {
      testsupport::DbTypeBuilder("Party").Number("HP").Text("Name").Row("Hero", {10, "Ann"})};
  game.commonEvents = {testsupport::MakeQueuedCommonEvent(
      "Save", EventScript().VariableOperation(kStage, 1, 0).Command(kSaveLoad, {0, 1}).Finish(),
      kStage, 0)};
  ASSERT_TRUE(game.Write(folder));
  kit::headless::SetFrameLimit(60);
  EXPECT_EQ(RunGame("", folder), 0);
  ShutdownGame();
  ASSERT_TRUE(std::filesystem::exists(folder + "Save/SaveData01.sav"));

  // The update.
  kit::headless::UseHeadlessBackend();
  kit::ShutdownKit();
  kit::headless::Reset();
  ResetStartUpState();
  game.variableTypes = {
      testsupport::DbTypeBuilder("Party").Number("HP").Number("MP", 50).Text("Name").Row(
          "Hero", {10, 50, "Ann"}),
      testsupport::DbTypeBuilder("Items").Number("Count").Row("Potion", {3})};
  game.commonEvents = {testsupport::MakeQueuedCommonEvent(
      "Load", EventScript().Command(kSaveLoad, {1, 1}).Finish(), kStage, 0)};
  ASSERT_TRUE(game.Write(folder));
  kit::headless::SetFrameLimit(60);
  EXPECT_EQ(RunGame("", folder), 0);
  EXPECT_EQ(TheVariableStore.GetInt(kStage), 1) << "loaded";
  ASSERT_EQ(VariableDb.GetTypeCount(), 2);
  EXPECT_EQ(VariableDb.GetInt(0, 0, 0), 10);
  EXPECT_EQ(VariableDb.GetInt(0, 0, 1), 50);
  EXPECT_EQ(VariableDb.GetString(0, 0, 2), "Ann");
  EXPECT_EQ(VariableDb.GetDataCount(1), 1);
  EXPECT_EQ(VariableDb.GetInt(1, 0, 0), 3);
}

// A picture moving, fading, zooming and turning over 60 frames, saved and loaded halfway: the
// change goes on from where the picture was, to where it was going.
TEST_F(SaveFidelityGameTest, APictureSavedDuringItsChangeGoesOnFromWhereItWas) {
  testsupport::TinyGame game = GameWithVariableDb();
  game.AddMap(20, 15);
  testsupport::PictureWord show, move;
  move.Action = 1;
  EventScript opening;
  opening.Command(command_code::kPicture, {show.Word(), 1, 0, 1, 1, 1, 255, 200, 150, 50, 300, 0,
                        testsupport::PictureColour(100, 100, 100)},
                  {"Picture/Sheet.png"});
  opening.Command(command_code::kPicture, {move.Word(), 1, 60, 0, 0, 1, 0, 400, 300, 200, 900, 0,
                        testsupport::PictureColour(100, 100, 100)});
  opening.VariableOperation(kStage, 1, 0);
  game.commonEvents = {testsupport::MakeQueuedCommonEvent("Opening", opening.Finish(), kStage, 0)};
  std::filesystem::create_directories(folder + "Data/Picture");
  ASSERT_TRUE(testsupport::WriteImageFixture(folder + "Data/Picture/Sheet.png",
                                             testsupport::PictureFrameSheet(1, 1, 64, 64)));
  ASSERT_TRUE(game.Write(folder));

  // x, y, opacity, angle, zoom at the save and at the first present after the load.
  std::vector<int32_t> before, after;
  int saveAt = 0;
  bool loaded = false;
  kit::headless::SetPresentHook([&](int presented) {
    Picture* picture = nullptr;
    for (Picture& p : ThePictureTable.Pictures())
      if (p.Number == 1 && !p.Freed) picture = &p;
    if (picture == nullptr) return;
    std::vector<int32_t> now;
    for (int32_t code : {0, 1, 5, 6, 7}) now.push_back(picture->GetValue(code));
    if (saveAt == 0 && picture->Remaining == 30) {
      saveAt = presented;
      before = now;
      loaded = SaveAndLoad();
    } else if (saveAt != 0 && presented == saveAt + 1) {
      after = now;
    }
  });
  kit::headless::SetFrameLimit(150);
  EXPECT_EQ(RunGame("", folder), 0);
  kit::headless::SetPresentHook(nullptr);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(after.size(), 5u);
  // One frame of the change on: 3.3 pixels right, 2.5 down, 4.25 less opaque, 1 degree, 2.5
  // percent.
  const std::vector<int32_t> step = {4, 3, 5, 10, 3};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_LE(std::abs(after[i] - before[i]), std::abs(step[i]) + 1)
        << "value " << i << ": " << before[i] << " -> " << after[i];
  }
}

}  // namespace

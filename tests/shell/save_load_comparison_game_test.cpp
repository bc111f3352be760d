// A save and its load give back the game that was saved: games that keep much in motion at once
// run straight through and, for each of many save points, saved and loaded at that frame; the
// frames after it must show and hold the same game, except for the state the save file has no
// place for, which is listed here with what the file format says of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "interpreter/command_table.h"
#include "interpreter/main_interpreter.h"
#include "interpreter/variable_store.h"
#include "map/save_file.h"
#include "platform/headless/headless.h"
#include "platform/text_input.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/picture_game_fixture.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/map_builder.h"
#include "tests/support/map_writer.h"
#include "tests/support/picture_builder.h"
#include "tests/support/save_load_comparison.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;
using testsupport::PartDifference;
using testsupport::SaveLoadOutcome;
using testsupport::SavePointOutcome;

// What a game keeps in motion beyond what any game may: figures that walk (or have walked),
// event scripts that wait across frames, and a panorama that scrolls by itself.
enum Motion : int {
  kAny = 0,
  kWalking = 1,
  kWaitingScripts = 2,
  kScrollingLayers = 4,
  // Figures saved standing on whole cells after a walk.
  kWalkedAndStanding = 8,
};

// State the save file has no place for: a part whose difference it explains, for how many
// presents after the load (-1: for as long as the run goes on), and the motion it arises from
// (a game without that motion must match without it).
struct Unsaved {
  const char* Part;
  int Presents;
  int Motion;
  const char* Rule;
};

const Unsaved kUnsaved[] = {
    // "After item 1, DrawX and DrawY := X, Y x chip x 2", and the character section holds no
    // stand time and no animation timer or step: a figure saved between two cells stands on the
    // cell it was going to, in its standing pattern, with no time stood. Its next route step or
    // autonomous move comes at another frame than in the game that was not saved, a walking
    // hero keeps one step ahead, and a route that repeats keeps the shift for good: the figures'
    // parts and the frames they are drawn in differ from then on.
    {"event", -1, kWalking, "the drawn position between cells and the time stood of an event"},
    {"hero", -1, kWalking, "the drawn position between cells and the time stood of the hero"},
    {"screen", -1, kWalking, "the figures drawn where their unsaved timing took them"},
    // A figure that moves at random draws from the engine's random source when its time stood
    // says so: at other frames after the load, and the seed the variables section holds goes
    // another way from then on.
    {"random seed", -1, kWalking, "the draws of randomly moving figures at other frames"},
    // The character section holds the erased flag and no fade: an event saved during its erase
    // fade is saved as the fade leaves it, erased, and the frames differ for the rest of the fade.
    {"screen", 45, kAny, "the frames left of an event's erase fade"},
    // "The MainInterpreter ... restarted with Begin(true) at every re-initialisation; runner and
    // parallel-page interpreters are restarted by their owners", and the load closes the message
    // window: an event that was running (here the talker's autorun page, which shows a message
    // after 20 frames and waits for an answer) begins again from its first command.
    {"screen", 45, kAny, "the place of the running events and the message window they opened"},
    // The same for scripts that wait across frames (a wait, a message, a route to finish): the
    // script begins again and does again what it had done, later; its variables, the chips it
    // lays, the events it moves and the screen follow it for good.
    {"variables", -1, kWaitingScripts, "the place of a running event script that waits"},
    {"map", -1, kWaitingScripts, "the chips laid by a running event script that waits"},
    {"event", -1, kWaitingScripts, "the events moved by a running event script that waits"},
    {"hero", -1, kWaitingScripts, "the hero moved by a running event script that waits"},
    {"screen", -1, kWaitingScripts, "the screen of a running event script that waits"},
    // The erase fade again, in the event's part: the straight run's event is saved as erased with
    // its page's graphic until its fade ends, the loaded one has no page any more.
    {"event 4", 45, kAny, "the frames left of an event's erase fade (the ghost)"},
    // The map section holds the chip images and flags, not the tileset's number: after a switch
    // (241) to a tileset whose images another tileset shares, or that chip commands changed, the
    // load cannot tell it, and the tags and initial flags are the map's own tileset's. (No run
    // here switches so.)
    {"(tileset)", 0, kAny, "the number of a switched tileset the saved images do not tell"},
    // The character section holds the pattern and neither the walk cycle's step nor its timer
    // ("AnimationStep: walk-cycle step; 0"). A figure that stops walking comes back to its
    // standing pattern, but its cycle stays at the step the walk left it in (1, 2, 1, 0 from the
    // standing 1: a follower stops at step 2, in the standing pose), and its next walk goes on
    // from that step. After the load the cycle starts at step 0: the figures' parts are the same,
    // the poses of their next walk are not.
    {"screen", -1, kWalkedAndStanding, "the walk cycle's step a standing figure stopped at"},
    // The system-state section holds the panorama's number, its scroll speeds and its parallax
    // divisor, not how far it has scrolled: the re-initialisation after the load rebuilds the
    // view ("the panorama and the fog layer are reset to none"), and the load of the layer by its
    // number begins at its image's corner ("Scroll accumulators and draw offsets 0"). A panorama
    // that scrolls by itself goes on from there; one that only follows the map scroll does not
    // differ (its place is the map's saved scroll over its divisor).
    {"screen", -1, kScrollingLayers, "how far a panorama that scrolls by itself has come"},
};

// True when every difference of the save point is one the list explains.
bool OnlyUnsaved(const SavePointOutcome& outcome, int motion) {
  for (const auto& [part, difference] : outcome.Differences) {
    bool listed = false;
    for (const Unsaved& unsaved : kUnsaved) {
      if (part.rfind(unsaved.Part, 0) != 0 || (unsaved.Motion & ~motion) != 0) continue;
      if (unsaved.Presents < 0 || difference.Last <= unsaved.Presents) listed = true;
    }
    if (!listed) return false;
  }
  return true;
}

struct Figure {
  int compared = 0;
  int differing = 0;
  int unlisted = 0;
};

Figure Check(const SaveLoadOutcome& outcome, int motion) {
  Figure figure;
  for (const SavePointOutcome& point : outcome.Points) {
    ++figure.compared;
    EXPECT_TRUE(point.Loaded) << "save point " << point.SavePoint;
    EXPECT_EQ(point.DifferedBefore, "") << "save point " << point.SavePoint;
    if (!point.Differences.empty()) {
      ++figure.differing;
      std::cout << testsupport::Describe(point) << "\n";
    }
    if (!OnlyUnsaved(point, motion)) {
      ++figure.unlisted;
      ADD_FAILURE() << testsupport::Describe(point);
    }
  }
  std::cout << "save points compared " << figure.compared << ", differing " << figure.differing
            << ", by unlisted state " << figure.unlisted << "\n";
  return figure;
}

constexpr int32_t kStage = 2000000;   // 0 until the opening ran
constexpr int32_t kPageOf = 2000010;  // chooses the walkers' pages
constexpr int32_t kChest = 2000011;   // chooses the chest's page
constexpr int32_t kTicks = 2000020;   // counted up by a parallel common event every frame
constexpr int32_t kRandom = 2000021;  // a random number drawn every frame
constexpr int32_t kPhase = 2000022;   // the frame count modulo 100
constexpr int32_t kDiskFull = 2000023;  // 1 while the save folder's disk has no room

// A page shown while variable >= value, with a graphic and a route.
EventPage PageWhile(int32_t variable, int32_t value, const std::string& graphic,
                    std::vector<MoveRouteCommand> route, bool repeat, uint8_t facing = 2) {
  EventPage page = testsupport::MakeEventPage(EventScript().Finish(), 0);
  page.GraphicName = graphic;
  page.InitialFacing = facing;
  page.Conditions.ConditionBytes[0] = 0x11;  // in use, V >= X
  page.Conditions.VariableNumbers[0] = variable;
  page.Conditions.Values[0] = value;
  page.Route.Bytes[0] = 1;  // moves by its route
  page.Route.Bytes[3] = 1;  // often
  page.Route.Bytes[5] = repeat ? 1 : 0;
  page.Route.Commands = std::move(route);
  return page;
}

// A page shown while variable >= value, standing still (no animation) facing a way.
EventPage StandingPage(int32_t variable, int32_t value, const std::string& graphic,
                       uint8_t facing) {
  EventPage page = PageWhile(variable, value, graphic, {}, false, facing);
  page.Route.Bytes[0] = 0;
  page.Route.Bytes[4] = 0;
  return page;
}

// 150: shows a file picture at once.
void ShowPicture(EventScript& script, int32_t number, int32_t x, int32_t y, int32_t opacity) {
  testsupport::PictureWord word;
  script.Command(command_code::kPicture, {word.Word(), number, 0, 2, 2, 1, opacity, x, y, 100, 0, 0,
                       testsupport::PictureColour(100, 100, 100)},
                 {"Picture/Sheet.png"});
}

// 150: moves a picture over frames to (x, y), opacity, zoom and angle.
void MovePicture(EventScript& script, int32_t number, int32_t frames, int32_t x, int32_t y,
                 int32_t opacity, int32_t zoom, int32_t angle) {
  testsupport::PictureWord word;
  word.Action = 1;
  script.Command(command_code::kPicture, {word.Word(), number, frames, 0, 0, 1, opacity, x, y, zoom, angle, 0,
                       testsupport::PictureColour(100, 100, 100)});
}

// A 30 x 20 map: walkers on pages their variable chooses, walking repeating routes; a chest whose
// route sets its standing pattern once; pictures moving, fading, zooming and turning again and
// again; a tone change; a parallel common event counting and drawing random numbers every
// frame; and, at the end of the opening, a message left open.
void WriteBusyGame(const std::string& folder, bool walking) {
  testsupport::TinyGame game;
  game.system.startX = 4;
  game.system.startY = 10;
  MapData& map = game.AddMap(30, 20);
  using testsupport::RouteCommand;
  const std::string walker = "CharaChip/Walker.png";
  for (int32_t i = 0; i < 3; ++i) {
    map.Events.push_back(testsupport::MakeMapEvent(
        i, "Walker" + std::to_string(i), 3 + 4 * i, 3,
        {testsupport::MakeEventPage(EventScript().Finish(), 0),
         walking ? PageWhile(kPageOf, 1 + i, walker,
                             {RouteCommand(2), RouteCommand(2), RouteCommand(3), RouteCommand(1),
                              RouteCommand(1), RouteCommand(0), RouteCommand(47, {3 + i})},
                             true)
                 : StandingPage(kPageOf, 1 + i, walker, static_cast<uint8_t>(4 + 2 * (i % 2)))}));
  }
  // The one-shot route ends facing right and standing in the opened pose.
  map.Events.push_back(testsupport::MakeMapEvent(
      3, "Chest", 10, 8,
      {testsupport::MakeEventPage(EventScript().Finish(), 0),
       walking ? PageWhile(kChest, 1, walker,
                           {RouteCommand(47, {20}), RouteCommand(2), RouteCommand(10),
                            RouteCommand(52)},
                           false)
               : StandingPage(kChest, 1, walker, 8)}));
  // A talker whose page the opening chooses starts by itself and leaves a message open.
  EventPage talking = StandingPage(kStage, 1, walker, 2);
  talking.Conditions.TriggerKind = 1;
  talking.Commands = EventScript().Wait(20).Message("A message nobody answers.").Finish();
  talking.CommandCount = static_cast<int32_t>(talking.Commands.size());
  map.Events.push_back(testsupport::MakeMapEvent(
      5, "Talker", 16, 12, {testsupport::MakeEventPage(EventScript().Finish(), 0), talking}));
  // A ghost on a chosen page, erased with a fade at the 30th frame.
  map.Events.push_back(testsupport::MakeMapEvent(
      4, "Ghost", 14, 12,
      {testsupport::MakeEventPage(EventScript().Finish(), 0), StandingPage(kChest, 1, walker, 2)}));

  // Every script ends within its frame and goes by the frame count the variables hold: the
  // interpreters begin afresh after a load (listed above).
  EventScript opening;
  opening.VariableOperation(kStage, 1, 0);
  opening.VariableOperation(kPageOf, 3, 0);
  opening.VariableOperation(kChest, 1, 0);
  ShowPicture(opening, 1, 40, 40, 255);
  ShowPicture(opening, 2, 300, 200, 128);
  opening.Command(command_code::kColour, {50 | (50 << 8) | (150 << 16), 90});
  CommonEvent start = testsupport::MakeQueuedCommonEvent("Opening", opening.Finish(), kStage, 0);
  EventScript ticks;
  testsupport::AddOne(ticks, kTicks);
  ticks.VariableOperation(kRandom, 0, 1000, testsupport::Assign::Set, testsupport::Calc::Random);
  ticks.VariableOperation(kPhase, kTicks, 100, testsupport::Assign::Set, testsupport::Calc::Modulo,
                          false, true);
  ticks.VariableCondition({{kPhase, 10, testsupport::Compare::Equal}}).Case(1);
  MovePicture(ticks, 1, 50, 400, 300, 40, 180, 900);
  MovePicture(ticks, 2, 35, 60, 80, 255, 60, -450);
  ticks.EndBranch();
  ticks.VariableCondition({{kPhase, 65, testsupport::Compare::Equal}}).Case(1);
  MovePicture(ticks, 1, 30, 40, 40, 255, 100, 0);
  MovePicture(ticks, 2, 30, 300, 200, 128, 100, 0);
  ticks.EndBranch();
  CommonEvent counter = testsupport::MakeCommonEvent("Ticks", ticks.Finish(), 0x23);
  // The erase ends its runner's frame: a runner of its own, so that the counter goes on.
  EventScript ghost;
  ghost.VariableCondition({{kTicks, 30, testsupport::Compare::Equal}}).Case(1);
  ghost.EraseEvent(4, 45);
  ghost.EndBranch();
  CommonEvent eraser = testsupport::MakeCommonEvent("Eraser", ghost.Finish(), 0x23);
  game.commonEvents = {start, counter, eraser};
  game.gameDat.texts[7] = "CharaChip/Hero.png";
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}));
  std::filesystem::create_directories(folder + "Data/CharaChip");
  ASSERT_TRUE(testsupport::WritePng(folder + "Data/CharaChip/Hero.png",
                                    testsupport::FrameSheet(32, 32, 6, 4)));
  ASSERT_TRUE(testsupport::WritePng(folder + "Data/CharaChip/Walker.png",
                                    testsupport::FrameSheet(32, 32, 6, 4, 40)));
  // The map's tiles cover the screen in every frame.
  game.tilesets[0].ImageNames[0] = "MapChip/Base.png";
  std::filesystem::create_directories(folder + "Data/MapChip");
  ASSERT_TRUE(testsupport::WritePng(folder + "Data/MapChip/Base.png",
                                    testsupport::FrameSheet(32, 32, 8, 16, 90)));
  ASSERT_NO_FATAL_FAILURE(shelltest::WritePictureFiles(folder));
  ASSERT_TRUE(game.Write(folder));
}

// A 40 x 20 map without chip images over a panorama that follows the map scroll at half its pace
// and, when selfScrolling, also scrolls by itself; the hero leads two followers with graphics
// (the trail one step apart) while a parallel common event counts the frames.
void WritePartyGame(const std::string& folder, bool selfScrolling) {
  testsupport::TinyGame game;
  game.system.startX = 8;
  game.system.startY = 10;
  game.AddMap(40, 20);
  game.system.maps[0].panorama = 0;
  game.system.panoramas = {{"Picture/Sky.png", selfScrolling ? 12 : 0, selfScrolling ? -5 : 0, 2}};
  constexpr int32_t kFollowerDistance = 9000037;
  EventScript opening;
  opening.VariableOperation(kStage, 1, 0);
  opening.VariableOperation(kFollowerDistance, 1, 0);
  opening.Command(command_code::kCharacterOperation, {testsupport::CharacterOperationWord(2), 2}, {"CharaChip/Walker.png"});
  opening.Command(command_code::kCharacterOperation, {testsupport::CharacterOperationWord(2), 3}, {"CharaChip/Hero.png"});
  CommonEvent start = testsupport::MakeQueuedCommonEvent("Opening", opening.Finish(), kStage, 0);
  EventScript ticks;
  testsupport::AddOne(ticks, kTicks);
  CommonEvent counter = testsupport::MakeCommonEvent("Ticks", ticks.Finish(), 0x23);
  game.commonEvents = {start, counter};
  game.gameDat.texts[7] = "CharaChip/Hero.png";
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}));
  std::filesystem::create_directories(folder + "Data/CharaChip");
  ASSERT_TRUE(testsupport::WritePng(folder + "Data/CharaChip/Hero.png",
                                    testsupport::FrameSheet(32, 32, 6, 4)));
  ASSERT_TRUE(testsupport::WritePng(folder + "Data/CharaChip/Walker.png",
                                    testsupport::FrameSheet(32, 32, 6, 4, 40)));
  std::filesystem::create_directories(folder + "Data/Picture");
  ASSERT_TRUE(testsupport::WritePng(folder + "Data/Picture/Sky.png",
                                    testsupport::FrameSheet(32, 32, 24, 16, 120)));
  ASSERT_TRUE(game.Write(folder));
}

class SaveLoadComparisonTest : public shelltest::GameRunTest {
 protected:
  void TearDown() override {
    kit::headless::SetPresentHook(nullptr);
    ShutdownGame();
    GameRunTest::TearDown();
  }
};

// Save points from the first frame of the map on (the first 34 presents show the loading).
const std::vector<int> kBusySavePoints = {36, 41, 47, 58, 64, 71, 83, 90, 99, 107, 118, 124, 133, 141, 150};

// Nothing walks: every difference but the listed ones shows a fault.
TEST_F(SaveLoadComparisonTest, ABusyGameWhoseFiguresStandLoadsAsItWasSavedAtEverySavePoint) {
  ASSERT_NO_FATAL_FAILURE(WriteBusyGame(folder, false));
  testsupport::SaveLoadSpec spec;
  spec.Folder = folder;
  spec.Frames = 190;
  spec.SavePoints = kBusySavePoints;
  const SaveLoadOutcome outcome = testsupport::CompareSaveAndLoad(spec);
  ASSERT_EQ(outcome.StraightFrames, spec.Frames);
  const Figure figure = Check(outcome, kAny);
  EXPECT_EQ(figure.unlisted, 0);
}

// The walkers walk their routes and the hero walks right for a while and back.
TEST_F(SaveLoadComparisonTest, ABusyGameWithWalkersLoadsAsItWasSavedAtEverySavePoint) {
  ASSERT_NO_FATAL_FAILURE(WriteBusyGame(folder, true));
  constexpr int kMotion = kWalking;
  testsupport::SaveLoadSpec spec;
  spec.Folder = folder;
  spec.Frames = 190;
  spec.SavePoints = kBusySavePoints;
  spec.Player = [](int presented, testsupport::PlayerInput& input) {
    constexpr int kRight = 205, kLeft = 203;
    if (presented == 50) input.Key(kRight, true);
    if (presented == 70) input.Key(kRight, false);
    if (presented == 100) input.Key(kLeft, true);
    if (presented == 115) input.Key(kLeft, false);
  };
  const SaveLoadOutcome outcome = testsupport::CompareSaveAndLoad(spec);
  ASSERT_EQ(outcome.StraightFrames, spec.Frames);
  const Figure figure = Check(outcome, kMotion);
  EXPECT_EQ(figure.unlisted, 0);
}

// The sample game: the player takes the offered name, answers the opening's message and choice,
// and walks the hero about the map while its walkers, the courier and the road go on.
TEST_F(SaveLoadComparisonTest, TheSampleGameLoadsAsItWasSavedAtEverySavePoint) {
  std::filesystem::path sample = std::filesystem::path(KUVO_BINARY_DIR) / "sample";
  if (!std::filesystem::exists(sample / "Data")) GTEST_SKIP() << "the sample game is not built";
  std::filesystem::copy(sample / "Data", std::filesystem::path(folder) / "Data",
                        std::filesystem::copy_options::recursive);
  testsupport::SaveLoadSpec spec;
  spec.Folder = folder;
  spec.Frames = 420;
  // From the first frames of play on: a save during the start-up, before the first map, holds a
  // Variable DB with no map, which no load takes.
  spec.SavePoints = {40, 70, 115, 160, 205, 250, 295, 340};
  spec.Player = [](int presented, testsupport::PlayerInput& input) {
    constexpr int kEnter = 28, kRight = 205, kDown = 208;
    if (kit::IsTextInputActive()) {
      input.TextEnter();
      return;
    }
    const bool answer = TheEngineState.WindowOpen && presented % 2 == 0;
    input.Key(kEnter, answer);
    const bool walking = !TheEngineState.WindowOpen && !TheMainInterpreter.IsRunning();
    input.Key(kRight, walking && presented % 120 < 30);
    input.Key(kDown, walking && presented % 120 >= 60 && presented % 120 < 75);
  };
  const SaveLoadOutcome outcome = testsupport::CompareSaveAndLoad(spec);
  ASSERT_EQ(outcome.StraightFrames, spec.Frames);
  const Figure figure = Check(outcome, kWalking | kWaitingScripts);
  EXPECT_EQ(figure.unlisted, 0);
}

// The hero walks right until the map scrolls, stops, and walks down and back left, its two
// followers on its trail, the panorama following the map scroll. The save points fall where the
// party stands: before its first walk, between its walks and after them (between cells a
// figure's timing is not saved, listed above).
const std::vector<int> kPartySavePoints = {38, 48, 100, 112, 170, 185};

void PlayTheParty(int presented, testsupport::PlayerInput& input) {
  constexpr int kRight = 205, kLeft = 203, kDown = 208;
  if (presented == 50) input.Key(kRight, true);
  if (presented == 90) input.Key(kRight, false);
  if (presented == 120) input.Key(kDown, true);
  if (presented == 135) input.Key(kDown, false);
  if (presented == 135) input.Key(kLeft, true);
  if (presented == 155) input.Key(kLeft, false);
}

TEST_F(SaveLoadComparisonTest, APartyOverAPanoramaFollowingTheMapScrollLoadsAsItWasSaved) {
  ASSERT_NO_FATAL_FAILURE(WritePartyGame(folder, false));
  testsupport::SaveLoadSpec spec;
  spec.Folder = folder;
  spec.Frames = 200;
  spec.SavePoints = kPartySavePoints;
  spec.Player = PlayTheParty;
  const SaveLoadOutcome outcome = testsupport::CompareSaveAndLoad(spec);
  ASSERT_EQ(outcome.StraightFrames, spec.Frames);
  const Figure figure = Check(outcome, kWalkedAndStanding);
  EXPECT_EQ(figure.unlisted, 0);
}

// The same with the panorama scrolling by itself as well.
TEST_F(SaveLoadComparisonTest, APartyOverAPanoramaScrollingByItselfLoadsAsItWasSaved) {
  ASSERT_NO_FATAL_FAILURE(WritePartyGame(folder, true));
  testsupport::SaveLoadSpec spec;
  spec.Folder = folder;
  spec.Frames = 200;
  spec.SavePoints = {48, 112, 185};
  spec.Player = PlayTheParty;
  const SaveLoadOutcome outcome = testsupport::CompareSaveAndLoad(spec);
  ASSERT_EQ(outcome.StraightFrames, spec.Frames);
  const Figure figure = Check(outcome, kWalkedAndStanding | kScrollingLayers);
  EXPECT_EQ(figure.unlisted, 0);
}

// A bag whose entries the game inserts and removes while it reads and writes them by name every
// frame; it saves to a slot of its own, and once a cycle saves there again onto a full disk and
// goes on with a read of the slot, a write into it and a read of what it wrote. A load must give
// back the names where they moved, and a save the player was told failed must leave the slot as
// its file holds it, as a game that was never loaded sees it too.
void WriteBagGame(const std::string& folder) {
  constexpr int32_t kEtherCount = 2000030, kElixirCount = 2000031, kSavedTicks = 2000032;
  constexpr int32_t kReadSaved = 2000033, kWrittenTicks = 2000034, kReadWritten = 2000035;
  constexpr int32_t kVariableDb = 0, kRead = 1, kWrite = 0, kInsert = 0, kRemove = 1;
  constexpr int32_t kSlot = 3;
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Bag")
                                   .Number("Count")
                                   .Row("Tent", {1})
                                   .Row("Ether", {20})
                                   .Row("Elixir", {300}));
  using testsupport::DbFlags;
  using testsupport::DbNames;
  const DbNames ether{"Bag", "Ether", "Count"}, elixir{"Bag", "Elixir", "Count"};
  auto atPhase = [](EventScript& script, int32_t phase) {
    script.VariableCondition({{kPhase, phase, testsupport::Compare::Equal}}).Case(1);
  };
  EventScript bag;
  testsupport::AddOne(bag, kTicks);
  bag.VariableOperation(kPhase, kTicks, 40, testsupport::Assign::Set, testsupport::Calc::Modulo,
                        false, true);
  atPhase(bag, 2);
  bag.DatabaseEntries(0, 0, DbFlags(0, 0, kVariableDb, kInsert), 2);
  bag.EndBranch();
  atPhase(bag, 12);
  bag.VariableOperation(kSavedTicks, kTicks, 0, testsupport::Assign::Set, testsupport::Calc::Add,
                        false, true);
  bag.Command(command_code::kSaveLoad, {0, kSlot});
  bag.EndBranch();
  atPhase(bag, 22);
  bag.DatabaseEntries(0, 0, DbFlags(0, 0, kVariableDb, kRemove), 1);
  bag.EndBranch();
  // The save onto the full disk fails (and is reported); the slot is then read and written.
  atPhase(bag, 30);
  bag.VariableOperation(kSavedTicks, 0, kTicks, testsupport::Assign::Set,
                        testsupport::Calc::Subtract, true, false);
  bag.VariableOperation(kDiskFull, 1, 0);
  bag.Command(command_code::kSaveLoad, {0, kSlot});
  bag.VariableOperation(kDiskFull, 0, 0);
  bag.Command(command_code::kLoadVariable, {kReadSaved, kSlot, kSavedTicks});
  bag.Command(command_code::kSaveVariable, {kTicks, kSlot, kWrittenTicks});
  bag.Command(command_code::kLoadVariable, {kReadWritten, kSlot, kWrittenTicks});
  bag.EndBranch();
  atPhase(bag, 35);
  bag.DatabaseEntries(0, 0, DbFlags(0, 0, kVariableDb, kRemove), 1);
  bag.EndBranch();
  // Every frame: the ether counted up by its name, the elixir read by its name.
  bag.Database(0, 0, 0, DbFlags(0, 0, kVariableDb, kRead), kEtherCount, "", ether);
  bag.VariableOperation(kEtherCount, 1, 0, testsupport::Assign::Add);
  bag.Database(0, 0, 0, DbFlags(0, 0, kVariableDb, kWrite), kEtherCount, "", ether);
  bag.Database(0, 0, 0, DbFlags(0, 0, kVariableDb, kRead), kElixirCount, "", elixir);
  game.commonEvents = {testsupport::MakeCommonEvent("Bag", bag.Finish(), 0x23)};
  ASSERT_TRUE(game.Write(folder));
}

TEST_F(SaveLoadComparisonTest, ABagChangedByNameAndAFailedSaveLoadAsTheyWereSaved) {
  ASSERT_NO_FATAL_FAILURE(WriteBagGame(folder));
  // The disk is full while the game says so.
  SetSaveFreeSpaceQuery([](const std::string&) {
    return TheVariableStore.GetInt(kDiskFull) == 1 ? uint64_t{0} : uint64_t{1} << 40;
  });
  testsupport::SaveLoadSpec spec;
  spec.Folder = folder;
  spec.Frames = 200;
  // Save points in each phase of the bag's cycle: its entries inserted, saved, one removed,
  // after the failed save, all removed again.
  spec.SavePoints = {40, 48, 56, 63, 70, 77, 86, 97, 110, 125, 140, 160};
  // The confirm key held answers the failed save's report.
  spec.Player = [](int presented, testsupport::PlayerInput& input) {
    if (presented == 1) input.Key(44, true);
  };
  const SaveLoadOutcome outcome = testsupport::CompareSaveAndLoad(spec);
  SetSaveFreeSpaceQuery(nullptr);
  ASSERT_EQ(outcome.StraightFrames, spec.Frames);
  // The last run's saves onto the full disk were refused.
  EXPECT_NE(testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt").find("not enough disk space"),
            std::string::npos);
  const Figure figure = Check(outcome, kAny);
  EXPECT_EQ(figure.unlisted, 0);
}

// A game that reads a variable out of a slot of its own, and again later, while another program
// (a second copy of the game, a sync tool) replaces the slot's file between the two reads. The
// second read must give what the file holds then, in the game that was never loaded as in the
// loaded ones (whose load emptied the cache): the cache reads a file changed behind it again.
constexpr int32_t kReadFirst = 2000040, kReadSecond = 2000041, kOtherMark = 2000042;
constexpr int32_t kOwnSlot = 4, kOtherSlot = 5;
constexpr int32_t kSlotTicks = 2000043;
constexpr int32_t kSlotText = 3000002;

void WriteSlotReaderGame(const std::string& folder) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  auto atPhase = [](EventScript& script, int32_t phase) {
    script.VariableCondition({{kPhase, phase, testsupport::Compare::Equal}}).Case(1);
  };
  EventScript reader;
  testsupport::AddOne(reader, kTicks);
  reader.VariableOperation(kPhase, kTicks, 40, testsupport::Assign::Set, testsupport::Calc::Modulo,
                           false, true);
  // The other program's save of the slot: another count and a longer text.
  atPhase(reader, 1);
  reader.VariableOperation(kSlotTicks, kTicks, 1000, testsupport::Assign::Set, testsupport::Calc::Add,
                           false, true);
  reader.StringOperation(kSlotText, testsupport::StringSource::Literal, testsupport::StringOp::Assign,
                         0, "saved by the other copy of the game");
  reader.Command(command_code::kSaveLoad, {0, kOtherSlot});
  reader.EndBranch();
  // The game's own save of the slot.
  atPhase(reader, 2);
  reader.VariableOperation(kSlotTicks, kTicks, 0, testsupport::Assign::Set, testsupport::Calc::Add,
                           false, true);
  reader.StringOperation(kSlotText, testsupport::StringSource::Literal, testsupport::StringOp::Assign,
                         0, "own");
  reader.Command(command_code::kSaveLoad, {0, kOwnSlot});
  reader.EndBranch();
  atPhase(reader, 5);
  reader.Command(command_code::kLoadVariable, {kReadFirst, kOwnSlot, kSlotTicks});
  reader.EndBranch();
  // The other program replaces the slot at phase 10 (below); the game reads it again.
  atPhase(reader, 9);
  reader.VariableOperation(kOtherMark, 1, 0);
  reader.EndBranch();
  atPhase(reader, 15);
  reader.VariableOperation(kOtherMark, 0, 0);
  reader.Command(command_code::kLoadVariable, {kReadSecond, kOwnSlot, kSlotTicks});
  reader.EndBranch();
  game.commonEvents = {testsupport::MakeCommonEvent("Slot reader", reader.Finish(), 0x23)};
  ASSERT_TRUE(game.Write(folder));
}

TEST_F(SaveLoadComparisonTest, ASlotReplacedByAnotherProgramBetweenTwoReadsReadsAsItsFileIs) {
  ASSERT_NO_FATAL_FAILURE(WriteSlotReaderGame(folder));
  testsupport::SaveLoadSpec spec;
  spec.Folder = folder;
  spec.Frames = 160;
  // Save points before the first read, between the reads (before and after the replacement) and
  // after the second.
  spec.SavePoints = {38, 42, 45, 48, 52, 58, 64, 80, 86, 90};
  // A new file renamed over the slot, as a sync tool puts it, once each cycle.
  const std::string own = folder + "Save/SaveData0" + std::to_string(kOwnSlot) + ".sav";
  const std::string other = folder + "Save/SaveData0" + std::to_string(kOtherSlot) + ".sav";
  spec.Outside = [own, other](int) {
    if (TheVariableStore.GetInt(kOtherMark) != 1 || TheVariableStore.GetInt(kPhase) != 10) return;
    if (!std::filesystem::exists(other)) return;
    std::filesystem::copy_file(other, own + ".sync", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(own + ".sync", own);
  };
  int secondReads = 0;
  std::vector<int32_t> seen;
  spec.Player = [&](int, testsupport::PlayerInput&) {
    if (TheVariableStore.GetInt(kPhase) == 16) seen.push_back(TheVariableStore.GetInt(kReadSecond) -
                                                              TheVariableStore.GetInt(kTicks));
    secondReads += TheVariableStore.GetInt(kPhase) == 16 ? 1 : 0;
  };
  const SaveLoadOutcome outcome = testsupport::CompareSaveAndLoad(spec);
  ASSERT_EQ(outcome.StraightFrames, spec.Frames);
  // The straight run's second reads gave the other program's count (1000 more, taken 15 ticks
  // before the read).
  ASSERT_GE(secondReads, 2);
  for (int32_t difference : seen) EXPECT_EQ(difference, 1000 - 15);
  const Figure figure = Check(outcome, kAny);
  EXPECT_EQ(figure.unlisted, 0);
}

}  // namespace

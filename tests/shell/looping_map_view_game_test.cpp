// A looping map in the running game, at magnifications 1 and 2: scrolled whole laps out it shows
// the first lap's frame (characters at its seams, the panorama, the fog and a picture that
// follows the map); walking over its seams moves the panorama and the fog by the camera's motion
// and by nothing else; the scroll back to the hero takes the short way round, and on a map that
// does not loop it stops where the game's own screen ends. Beside them, a character given an
// existing sheet after a missing one shows it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/process_globals.h"
#include "data/basic_data.h"
#include "interpreter/command_table.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/game_player.h"
#include "map/fog_layer.h"
#include "map/panorama_layer.h"
#include "platform/headless/headless.h"
#include "platform/surface.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/report_presents.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/harness.h"
#include "tests/support/map_writer.h"
#include "tests/support/picture_builder.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;

constexpr int32_t kStage = 2000002;
constexpr int32_t kFogNumber = 9000061;
constexpr int32_t kFogOpacity = 9000065;
constexpr int kLeftArrow = 203;
constexpr int kUpArrow = 200;
constexpr int32_t kMapWidth = 20;
// A 320 x 240 game of 16-pixel chips: a 20 x 15 map is one screen.
constexpr int kChip = 16;
constexpr int kGameWidth = 320, kGameHeight = 240;
// The panorama's and the fog's images: half a screen each way.
constexpr int kLayerWidth = 160, kLayerHeight = 120;
constexpr uint32_t kPictureColour = 0xFF30C0E0u;
constexpr int kPictureSize = 24;
// The value of a map cell with no tile.
constexpr int32_t kEmptyTile = 100000;

// A game of chip-pixel chips (16 by default: 320 x 240 then shows 20 x 15 cells) at a
// magnification, on one map of width x height cells that loops both ways (loopKind 3) or not at
// all (0).
struct ViewGameSize {
  int32_t width = kMapWidth, height = 15;
  int magnification = 1;
  int32_t loopKind = 3;
  int chip = kChip, gameWidth = kGameWidth, gameHeight = kGameHeight;
  // 0: the screen is 20 x 15 chips; 1: the game size above.
  int freeSize = 0;
};

testsupport::TinyGame ViewGame(const ViewGameSize& size) {
  testsupport::TinyGame game;
  game.gameDat.settingsBytes[BasicData::kByteChipSize] = static_cast<int8_t>(size.chip);
  // Without the free-size flag the stored magnification counts (a 320 x 240 game of the flag is
  // always doubled).
  game.gameDat.settingsBytes[BasicData::kByteFreeScreenSize] = static_cast<int8_t>(size.freeSize);
  game.gameDat.settingsBytes[BasicData::kByteMagnification] = static_cast<int8_t>(size.magnification);
  game.gameDat.settings16[BasicData::kSetting16ScreenWidth] = static_cast<int16_t>(size.gameWidth);
  game.gameDat.settings16[BasicData::kSetting16ScreenHeight] = static_cast<int16_t>(size.gameHeight);
  game.gameDat.texts[7] = "CharaChip/Hero.png";
  game.AddMap(size.width, size.height);
  game.system.maps[0].loopKind = size.loopKind;
  return game;
}

// An image whose every pixel differs from its neighbours, so that any shift of it shows; the
// fog's has clear stripes.
kit::Surface LayerImage(bool fog) {
  kit::Surface image(kLayerWidth, kLayerHeight);
  for (int y = 0; y < kLayerHeight; ++y) {
    for (int x = 0; x < kLayerWidth; ++x) {
      const bool clear = fog && (x / 8 + y / 8) % 3 == 0;
      image.Row(y)[x] = clear ? 0u
                              : 0xFF000000u | static_cast<uint32_t>(x * 3 % 256) << 16 |
                                    static_cast<uint32_t>(y * 5 % 256) << 8 |
                                    static_cast<uint32_t>((x + y) * 7 % 256);
    }
  }
  return image;
}

// The sheets and the layer images under data.
bool WriteViewImages(const std::string& data, int chip = kChip) {
  testsupport::HeadlessKit writer;
  for (const char* sub : {"CharaChip", "Picture", "MapChip"}) std::filesystem::create_directories(data + sub);
  return testsupport::WritePng(data + "MapChip/Base.png", testsupport::BaseTilesetSheet(chip, 8)) &&
         testsupport::WritePng(data + "CharaChip/Hero.png", testsupport::FrameSheet(chip, chip, 3, 4, 200)) &&
         testsupport::WritePng(data + "CharaChip/Walker.png", testsupport::FrameSheet(chip, chip, 3, 4, 300)) &&
         testsupport::WritePng(data + "Picture/Panorama.png", LayerImage(false)) &&
         testsupport::WritePng(data + "Picture/Fog.png", LayerImage(true)) &&
         testsupport::WritePng(data + "Picture/Mark.png",
                               testsupport::FlatImage(kPictureSize, kPictureSize, kPictureColour));
}

// The panorama (entry 0, on the map) and the fog (entry 1, set at the start at half opacity),
// both standing still and following the map by the divisor.
void AddLayers(testsupport::TinyGame& game, EventScript& start, int32_t divisor) {
  game.system.panoramas = {{"Picture/Panorama.png", 0, 0, divisor}, {"Picture/Fog.png", 0, 0, divisor}};
  game.system.maps[0].panorama = 0;
  start.VariableOperation(kFogOpacity, 128, 0).VariableOperation(kFogNumber, 1, 0);
}

class LoopingMapViewTest : public shelltest::GameRunTest {
 protected:
  // Writes the game and runs it for presents frames; watch sees each present of the running
  // map, counted from 1.
  void Run(const testsupport::TinyGame& game, int presents, std::function<void(int present)> watch,
           int chip = kChip) {
    ASSERT_TRUE(game.Write(folder));
    ASSERT_TRUE(WriteViewImages(folder + "Data/", chip));
    auto count = std::make_shared<int>(0);
    auto reports = std::make_shared<shelltest::ReportPresents>();
    std::filesystem::remove(ErrorLogPath());
    kit::headless::SetPresentHook([watch, count, reports](int) {
      // A report is confirmed, as the player would.
      if (reports->ConfirmIfReport()) return;
      if (TheEngineState.EngineMode != 1 || TheMap.MapId < 0) return;
      watch(++*count);
    });
    kit::headless::SetFrameLimit(presents);
    EXPECT_EQ(RunGame("", folder), 0);
    kit::headless::SetPresentHook(nullptr);
    ShutdownGame();
  }
};

struct ViewCase {
  const char* name;
  int32_t height;  // cells
  int magnification;
};

const ViewCase kViewCases[] = {
    {"Map20x15AtOne", 15, 1},
    {"Map20x15AtTwo", 15, 2},
    {"Map20x30AtOne", 30, 1},
    {"Map20x30AtTwo", 30, 2},
};

class LoopingMapViewCaseTest : public LoopingMapViewTest,
                               public ::testing::WithParamInterface<ViewCase> {};

// Tiles, characters on every seam and one in the middle, the hero near the top-left corner (so that the
// screen already shows the map across both seams), the panorama and the fog, and a picture that
// follows the map shown left of the screen, which the loop brings in from the right. Then the
// game scrolls the view one lap right and down at a time, three times: each lap's frame is the
// first lap's.
TEST_P(LoopingMapViewCaseTest, ScrolledWholeLapsOutTheFrameIsTheFirstLaps) {
  const ViewCase& c = GetParam();
  testsupport::TinyGame game = ViewGame({kMapWidth, c.height, c.magnification});
  MapData& map = game.maps[0];
  // Tiles on every third cell of the lower layer (the rest empty, showing the panorama), each of
  // its own colour.
  game.tilesets[0].ImageNames[0] = "MapChip/Base.png";
  for (int32_t x = 0; x < kMapWidth; ++x) {
    for (int32_t y = 0; y < c.height; ++y) {
      map.Layers[0][static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] =
          (x + y) % 3 == 0 ? (x * 7 + y) % 64 : kEmptyTile;
    }
  }
  const int32_t places[][2] = {{0, 0}, {19, 0}, {0, c.height - 1}, {19, c.height - 1},
                               {10, 7}, {6, c.height - 1}, {19, 5}, {3, 0}};
  int32_t id = 0;
  for (const auto& place : places) {
    EventPage page = testsupport::MakeEventPage(EventScript().Finish());
    page.GraphicName = "CharaChip/Walker.png";
    // Standing still without the stepping animation: a frame is drawn as the last one was.
    page.Route = testsupport::MakeMoveRoute({}, {0, 3, 3, 3, 0, 2});
    map.Events.push_back(testsupport::MakeMapEvent(id++, "Walker", place[0], place[1], {page}));
  }
  game.system.startX = 3;
  game.system.startY = 2;
  EventScript script;
  AddLayers(game, script, 2);
  // Shown at screen x -100: 220 on the 320 pixels of the game screen, where the map repeats.
  testsupport::PictureWord word;
  word.BlendPlus100 = true;  // follows the map
  script.Command(command_code::kPicture,
                 {word.Word(), 1, 0, 1, 1, 1, 255, -100, 100, 100, 0, 0,
                  testsupport::PictureColour(100, 100, 100)},
                 {"Picture/Mark.png"});
  script.Wait(10).VariableOperation(kStage, 1, 0);
  for (int32_t lap = 2; lap <= 4; ++lap) {
    // Speed 8 is at once; the distances are cells.
    script.Wait(10).Command(command_code::kScrollScreen,
                            {testsupport::ScrollWord(0, 8, true), kMapWidth, c.height});
    script.Wait(10).VariableOperation(kStage, lap, 0);
  }
  script.Wait(10).VariableOperation(kStage, 9, 0);
  game.commonEvents.push_back(
      testsupport::MakeCommonEventWhile("Laps", script.Finish(), 0x21, kStage, 0));

  std::vector<kit::Surface> frames;
  std::vector<int32_t> scrolls, scrollsY;
  Run(game, 200, [&](int) {
    const int32_t stage = TheVariableStore.GetInt(kStage);
    if (stage != static_cast<int32_t>(frames.size()) + 1 || stage > 4) return;
    frames.push_back(kit::headless::PresentedFrame());
    scrolls.push_back(TheMap.ScrollX);
    scrollsY.push_back(TheMap.ScrollY);
  });
  ASSERT_EQ(frames.size(), 4u) << testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt");
  const int m = c.magnification;
  ASSERT_EQ(frames[0].width, kGameWidth * m);
  for (std::size_t lap = 1; lap < frames.size(); ++lap) {
    const int64_t laps = static_cast<int64_t>(lap);
    EXPECT_EQ(int64_t{scrolls[lap]} - scrolls[0], int64_t{kMapWidth} * kChip * 4 * laps);
    EXPECT_EQ(int64_t{scrollsY[lap]} - scrollsY[0], int64_t{c.height} * kChip * 4 * laps);
    int differing = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < frames[0].height; ++y) {
      for (int x = 0; x < frames[0].width; ++x) {
        if ((frames[lap].Row(y)[x] | 0xFF000000u) == (frames[0].Row(y)[x] | 0xFF000000u)) continue;
        if (differing++ == 0) firstX = x, firstY = y;
      }
    }
    EXPECT_EQ(differing, 0) << "lap " << lap << ": first at " << firstX << ", " << firstY;
  }
  // The first lap shows the picture where the map repeats across the game screen.
  const uint32_t picture = frames[0].Row((100 + kPictureSize / 2) * m)[(220 + kPictureSize / 2) * m];
  EXPECT_EQ(picture | 0xFF000000u, kPictureColour) << std::hex << picture;
}

// The hero walks left over the left seam and then up over the top seam; the camera follows it
// all the way. The panorama and the fog (divisor 3: a lap of the map is no whole number of image
// widths) move each frame by a third of the camera's motion, the wraps of the scroll by whole
// laps leaving them where they are.
TEST_P(LoopingMapViewCaseTest, WalkingOverTheSeamsMovesTheLayersByTheCamerasMotionOnly) {
  const ViewCase& c = GetParam();
  constexpr int32_t kDivisor = 3;
  testsupport::TinyGame game = ViewGame({kMapWidth, c.height, c.magnification});
  game.system.startX = 1;
  game.system.startY = 1;
  EventScript start;
  AddLayers(game, start, kDivisor);
  start.VariableOperation(kStage, 1, 0);
  game.commonEvents.push_back(testsupport::MakeQueuedCommonEvent("Fog", start.Finish(), kStage, 0));

  struct Seen {
    int32_t scrollX, scrollY;
    int32_t panoramaX, panoramaY, fogX, fogY;
  };
  std::vector<Seen> seen;
  Run(game, 190, [&](int present) {
    if (present == 30) kit::headless::SetKey(kLeftArrow, true);
    if (present == 100) {
      kit::headless::SetKey(kLeftArrow, false);
      kit::headless::SetKey(kUpArrow, true);
    }
    if (present == 170) kit::headless::SetKey(kUpArrow, false);
    if (present < 20 || TheEngineState.Panorama == nullptr || TheEngineState.Fog == nullptr) return;
    const ScrollingLayer& panorama = *TheEngineState.Panorama;
    const ScrollingLayer& fog = *TheEngineState.Fog;
    seen.push_back({TheMap.ScrollX, TheMap.ScrollY, panorama.DrawX, panorama.DrawY, fog.DrawX, fog.DrawY});
  });
  ASSERT_GT(seen.size(), 120u);

  // The camera: where the scroll started, then each frame's change of the scroll without the
  // whole laps a wrap adds or takes (a frame moves the camera by a few pixels at most).
  const int64_t lapX = int64_t{kMapWidth} * kChip * 4, lapY = int64_t{c.height} * kChip * 4;
  auto motion = [](int64_t change, int64_t lap) {
    const int64_t r = ((change % lap) + lap) % lap;
    return r > lap / 2 ? r - lap : r;
  };
  auto offset = [&](int64_t camera, int32_t size) {
    const int64_t eighths = int64_t{size} * 8;
    const int64_t p = -2 * camera / kDivisor;
    return static_cast<int32_t>(((p % eighths) + eighths) % eighths);
  };
  // The layers scroll in a frame before the hero walks in it: each frame's layers show the
  // camera of the frame before.
  int64_t cameraX = seen[0].scrollX, cameraY = seen[0].scrollY;
  int wrapsX = 0, wrapsY = 0;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    ASSERT_EQ(seen[i].panoramaX, offset(cameraX, kLayerWidth)) << "frame " << i;
    ASSERT_EQ(seen[i].panoramaY, offset(cameraY, kLayerHeight)) << "frame " << i;
    ASSERT_EQ(seen[i].fogX, offset(cameraX, kLayerWidth)) << "frame " << i;
    ASSERT_EQ(seen[i].fogY, offset(cameraY, kLayerHeight)) << "frame " << i;
    if (i == 0) continue;
    const int64_t dx = int64_t{seen[i].scrollX} - seen[i - 1].scrollX;
    const int64_t dy = int64_t{seen[i].scrollY} - seen[i - 1].scrollY;
    if (motion(dx, lapX) != dx) ++wrapsX;
    if (motion(dy, lapY) != dy) ++wrapsY;
    cameraX += motion(dx, lapX);
    cameraY += motion(dy, lapY);
  }
  EXPECT_GE(wrapsX, 1) << "the walk crossed the left seam";
  EXPECT_GE(wrapsY, 1) << "and the top one";
  EXPECT_LT(cameraX, int64_t{seen[0].scrollX} - 8 * kChip * 4) << "the camera went left";
  EXPECT_LT(cameraY, int64_t{seen[0].scrollY} - 4 * kChip * 4) << "and up";
}

// The scroll back to the hero: with the view on the hero but its scroll a lap out, the scroll does
// not move; after a scene that scrolled the view 6 cells left and 5 up over the seams, the way
// back is those 6 and 5 cells, not the rest of the way round.
TEST_P(LoopingMapViewCaseTest, TheScrollBackToTheHeroTakesTheShortWayRound) {
  const ViewCase& c = GetParam();
  testsupport::TinyGame game = ViewGame({kMapWidth, c.height, c.magnification});
  // The view on the hero starts 18 pixels and 4 pixels from the left and top seams.
  game.system.startX = 14;
  game.system.startY = 8;
  EventScript script;
  script.Wait(5).Command(command_code::kScrollScreen,
                         {testsupport::ScrollWord(0, 8, true), kMapWidth, c.height});
  script.Wait(5).VariableOperation(kStage, 1, 0);
  script.Command(command_code::kScrollScreen, {testsupport::ScrollWord(1, 4, true), 0, 0});
  script.Wait(5).VariableOperation(kStage, 2, 0);
  script.Command(command_code::kScrollScreen, {testsupport::ScrollWord(0, 4, true), -6, -5});
  script.Wait(5).VariableOperation(kStage, 3, 0);
  script.Command(command_code::kScrollScreen, {testsupport::ScrollWord(1, 4, true), 0, 0});
  script.Wait(5).VariableOperation(kStage, 4, 0);
  game.commonEvents.push_back(
      testsupport::MakeCommonEventWhile("Scene", script.Finish(), 0x21, kStage, 0));

  // Per stage and axis: the distance the view went (each frame's change of the scroll without the
  // whole laps a wrap adds or takes), the scroll at the stage's end.
  const int64_t laps[2] = {int64_t{kMapWidth} * kChip * 4, int64_t{c.height} * kChip * 4};
  int64_t travelled[5][2] = {};
  int32_t last[2] = {0, 0}, ends[5][2] = {};
  bool first = true;
  Run(game, 200, [&](int) {
    const int32_t stage = TheVariableStore.GetInt(kStage);
    if (stage > 4) return;
    const int32_t scroll[2] = {TheMap.ScrollX, TheMap.ScrollY};
    for (int axis = 0; axis < 2; ++axis) {
      const int64_t lap = laps[axis];
      const int64_t r = ((int64_t{scroll[axis]} - last[axis]) % lap + lap) % lap;
      if (!first) travelled[stage][axis] += std::llabs(r > lap / 2 ? r - lap : r);
      last[axis] = ends[stage][axis] = scroll[axis];
    }
    first = false;
  });
  ASSERT_EQ(TheVariableStore.GetInt(kStage), 4);
  for (int axis = 0; axis < 2; ++axis) {
    SCOPED_TRACE(axis == 0 ? "across" : "down");
    EXPECT_EQ(travelled[1][axis], 0) << "the view was on the hero already";
    const int64_t cells = axis == 0 ? 6 : 5;
    EXPECT_EQ(travelled[2][axis], cells * kChip * 4) << "the scene's way out";
    EXPECT_EQ(travelled[3][axis], cells * kChip * 4) << "back the way it came";
    const int64_t lap = laps[axis];
    EXPECT_EQ(((int64_t{ends[3][axis]} - ends[1][axis]) % lap + lap) % lap, 0) << "on the hero again";
  }
}

INSTANTIATE_TEST_SUITE_P(Views, LoopingMapViewCaseTest, ::testing::ValuesIn(kViewCases),
                         [](const ::testing::TestParamInfo<ViewCase>& info) {
                           return std::string(info.param.name);
                         });

// On a map that does not loop, 30 x 20 cells of 48 pixels, the scroll back to the hero standing at
// the right edge stops where the game's screen (640 x 480 at magnification 1, 320 x 240 doubled)
// reaches the map's edge, with the hero on it: as the view stood before a scene scrolled it away.
TEST_F(LoopingMapViewTest, TheScrollBackToTheHeroKeepsTheHeroOnTheGamesScreen) {
  constexpr int kBigChip = 48;
  struct Row {
    int magnification, width, height;
  };
  for (const Row& row : {Row{1, 640, 480}, Row{2, 320, 240}}) {
    SCOPED_TRACE(row.magnification);
    AsAFreshProcess();
    RestoreCommandTable();
    testsupport::TinyGame game =
        ViewGame({30, 20, row.magnification, 0, kBigChip, row.width, row.height, 1});
    game.system.startX = 29;
    game.system.startY = 19;
    EventScript script;
    script.Wait(5).VariableOperation(kStage, 1, 0);
    script.Command(command_code::kScrollScreen, {testsupport::ScrollWord(0, 8, true), -10, -6});
    script.Wait(5).Command(command_code::kScrollScreen, {testsupport::ScrollWord(1, 8, true), 0, 0});
    script.Wait(5).VariableOperation(kStage, 2, 0);
    game.commonEvents.push_back(
        testsupport::MakeCommonEventWhile("Scene", script.Finish(), 0x21, kStage, 0));
    int32_t before[2] = {-1, -1}, after[2] = {-1, -1};
    int32_t heroScreen[2] = {-1, -1};
    Run(
        game, 80,
        [&](int) {
          const int32_t stage = TheVariableStore.GetInt(kStage);
          if (stage == 1 && before[0] < 0) before[0] = TheMap.ScrollX, before[1] = TheMap.ScrollY;
          if (stage == 2 && after[0] < 0) {
            after[0] = TheMap.ScrollX, after[1] = TheMap.ScrollY;
            heroScreen[0] = TheHero.ScreenX(false);
            heroScreen[1] = TheHero.ScreenY(false);
          }
        },
        kBigChip);
    EXPECT_EQ(before[0], (30 * kBigChip - row.width) * 4);
    EXPECT_EQ(before[1], (20 * kBigChip - row.height) * 4);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_GT(heroScreen[0], 0);
    EXPECT_LT(heroScreen[0], row.width);
    EXPECT_GT(heroScreen[1], 0);
    EXPECT_LE(heroScreen[1], row.height);
  }
}

// An event whose page names a sheet that is not there draws nothing; its next page names one
// that is: the event shows it at once.
TEST_F(LoopingMapViewTest, ACharacterGivenAnExistingSheetAfterAMissingOneShowsIt) {
  constexpr int32_t kSwitch = 2000003;
  for (int magnification : {1, 2}) {
    SCOPED_TRACE(magnification);
    AsAFreshProcess();
    RestoreCommandTable();
    testsupport::TinyGame game = ViewGame({kMapWidth, 15, magnification, 0});
    EventPage missing = testsupport::MakeEventPage(EventScript().Finish());
    missing.GraphicName = "CharaChip/Nowhere.png";
    EventPage found = testsupport::MakeEventPage(EventScript().Finish());
    found.GraphicName = "CharaChip/Walker.png";
    found.Conditions.ConditionBytes[0] = 0x01 | (2 << 4);  // the switch = 1
    found.Conditions.VariableNumbers[0] = kSwitch;
    found.Conditions.Values[0] = 1;
    game.maps[0].Events.push_back(testsupport::MakeMapEvent(0, "Changer", 6, 4, {missing, found}));
    game.system.startX = 15;
    game.system.startY = 10;
    EventScript script;
    script.Wait(20).VariableOperation(kStage, 1, 0).VariableOperation(kSwitch, 1, 0);
    script.Wait(20).VariableOperation(kStage, 2, 0);
    game.commonEvents.push_back(
        testsupport::MakeCommonEventWhile("Change", script.Finish(), 0x21, kStage, 0));
    uint32_t beforeChange = 0, afterChange = 0;
    Run(game, 100, [&](int) {
      const int32_t stage = TheVariableStore.GetInt(kStage);
      const int m = magnification;
      const kit::Surface& frame = kit::headless::PresentedFrame();
      const uint32_t pixel = frame.Row((4 * kChip + kChip / 2) * m)[(6 * kChip + kChip / 2) * m] | 0xFF000000u;
      if (stage == 0) beforeChange = pixel;
      if (stage == 2 && afterChange == 0) afterChange = pixel;
    });
    EXPECT_NE(testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt").find("Nowhere.png"), std::string::npos);
    EXPECT_NE(beforeChange, testsupport::FrameColour(301)) << "nothing drawn for the missing sheet";
    EXPECT_EQ(afterChange, testsupport::FrameColour(301)) << std::hex << afterChange;
  }
}

}  // namespace

// The panorama and the fog as a save holds them, through the real game: layers shown by number
// whose speeds the game set after the number, a fog given by a text with its settings lines, and
// a text-panorama map whose panorama the game then showed by number load with the numbers, texts,
// speeds and divisors the game had (saved and loaded in play, every frame and every saved part
// the same as the game that did not save; and in a fresh process); a map change afterwards takes
// the System DB's speeds. On a looping map whose scroll wrapped while the layers followed it, the
// layers stand after the load where they stood.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "data/basic_data.h"
#include "interpreter/command_table.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/fog_layer.h"
#include "map/game_player.h"
#include "map/panorama_layer.h"
#include "platform/headless/headless.h"
#include "platform/surface.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "state/game_settings.h"
#include "state/system_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/shell/staged_game_run.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/harness.h"
#include "tests/support/save_load_comparison.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

using command_code::kSaveLoad;
using testsupport::EventScript;
using testsupport::StringOp;
using testsupport::StringSource;

constexpr int32_t kStage = 2000000;
constexpr int32_t kLayersSet = 2000001;  // 0 until the opening set the layers
constexpr int32_t kFogNumber = 9000061;
constexpr int32_t kFogSpeedX = 9000062;
constexpr int32_t kFogSpeedY = 9000063;
constexpr int32_t kFogOpacity = 9000065;
constexpr int32_t kPanoramaNumber = 9000066;
constexpr int32_t kPanoramaSpeedX = 9000067;
constexpr int32_t kPanoramaSpeedY = 9000068;
constexpr int32_t kFogText = 9900031;
const char* const kFogWithLines = "Picture/Mist.png\n0\n0\n2";
constexpr int kUpArrow = 200, kLeftArrow = 203, kRightArrow = 205, kDownArrow = 208;

// The layers' fields of the system state.
struct Layers {
  int32_t panorama = 0, panoramaX = 0, panoramaY = 0, panoramaDivisor = 0;
  int32_t fog = 0, fogX = 0, fogY = 0, fogDivisor = 0;
  std::string panoramaText, fogText;

  static Layers Now() {
    const SystemState& s = TheSystemState;
    return {s.PanoramaNumber, s.PanoramaScrollX, s.PanoramaScrollY, s.PanoramaScrollDivisor,
            s.FogNumber,      s.FogScrollX,      s.FogScrollY,      s.FogScrollDivisor,
            s.PanoramaFile,   s.FogFile};
  }
  bool operator==(const Layers& o) const {
    return panorama == o.panorama && panoramaX == o.panoramaX && panoramaY == o.panoramaY &&
           panoramaDivisor == o.panoramaDivisor && fog == o.fog && fogX == o.fogX && fogY == o.fogY &&
           fogDivisor == o.fogDivisor && panoramaText == o.panoramaText && fogText == o.fogText;
  }
};

std::ostream& operator<<(std::ostream& out, const Layers& l) {
  return out << "panorama " << l.panorama << " (" << l.panoramaX << ", " << l.panoramaY << ", "
             << l.panoramaDivisor << ") \"" << l.panoramaText << "\"; fog " << l.fog << " (" << l.fogX
             << ", " << l.fogY << ", " << l.fogDivisor << ") \"" << l.fogText << "\"";
}

// An image whose every pixel differs from its neighbours, so that any shift of it shows.
kit::Surface LayerImage(int width, int height, bool fog) {
  kit::Surface image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t alpha = fog ? 0x80000000u : 0xFF000000u;
      image.Row(y)[x] = alpha | static_cast<uint32_t>(x * 3 % 256) << 16 |
                        static_cast<uint32_t>(y * 5 % 256) << 8 | static_cast<uint32_t>((x + y) * 7 % 256);
    }
  }
  return image;
}

bool WriteLayerImages(const std::string& data, int width, int height) {
  testsupport::HeadlessKit writer;
  std::filesystem::create_directories(data + "Picture");
  return testsupport::WritePng(data + "Picture/Sky.png", LayerImage(width, height, false)) &&
         testsupport::WritePng(data + "Picture/Mist.png", LayerImage(width, height, true));
}

// How the game sets its layers in the first frames of the map.
enum class Setting {
  // Panorama 0 and fog 1 by number, each given speeds 0 after the number (the System DB's are
  // not 0).
  kByNumber,
  // The map's own panorama is a text; the game shows panorama 0 by number over it (speeds 0
  // after) and gives the fog a text with settings lines.
  kTextMapThenNumber,
};

EventScript SetLayers(Setting setting) {
  EventScript script;
  script.Wait(3);
  script.VariableOperation(kPanoramaNumber, 0, 0)
      .VariableOperation(kPanoramaSpeedX, 0, 0)
      .VariableOperation(kPanoramaSpeedY, 0, 0)
      .VariableOperation(kFogOpacity, 128, 0);
  if (setting == Setting::kByNumber) {
    script.VariableOperation(kFogNumber, 1, 0).VariableOperation(kFogSpeedX, 0, 0).VariableOperation(kFogSpeedY, 0, 0);
  } else {
    script.StringOperation(kFogText, StringSource::Literal, StringOp::Assign, 0, kFogWithLines);
  }
  script.VariableOperation(kLayersSet, 1, 0);
  return script;
}

// A 640 x 480 game on two maps; the System DB's layer entries scroll by themselves. The second
// map shows panorama 0 of its own.
testsupport::TinyGame LayerGame(Setting setting, std::vector<CommonEvent> events) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.AddMap(20, 15);
  game.system.panoramas = {{"Picture/Sky.png", 1, 1, 3}, {"Picture/Mist.png", 1, 1, 2}};
  if (setting == Setting::kTextMapThenNumber) {
    game.system.maps[0].panorama = -3;
    game.system.maps[0].panoramaText = "Picture/Mist.png\n2\n2\n4";
  }
  game.system.maps[1].panorama = 0;
  // A save needs a Variable DB to load.
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}));
  game.commonEvents = std::move(events);
  return game;
}

class LayerSettingsSaveTest : public shelltest::StagedGameTest {
 protected:
  void TearDown() override {
    kit::headless::SetPresentHook(nullptr);
    ShutdownGame();
    StagedGameTest::TearDown();
  }

  void Write(const testsupport::TinyGame& game, int width = 640, int height = 480) {
    ASSERT_TRUE(game.Write(folder));
    ASSERT_TRUE(WriteLayerImages(folder + "Data/", width, height));
  }

  void Run(const std::function<bool(int32_t stage, int presents)>& hook, int frameLimit = 400) {
    RunStaged(kStage, hook, frameLimit);
  }

  // Every save point of the comparison loads the game that was saved: no part and no frame
  // differs after it.
  static void ExpectSameGameAfterEveryLoad(const testsupport::SaveLoadSpec& spec) {
    const testsupport::SaveLoadOutcome outcome = testsupport::CompareSaveAndLoad(spec);
    ASSERT_EQ(outcome.StraightFrames, spec.Frames);
    ASSERT_EQ(outcome.Points.size(), spec.SavePoints.size());
    for (const testsupport::SavePointOutcome& point : outcome.Points) {
      EXPECT_TRUE(point.Loaded) << "save point " << point.SavePoint;
      EXPECT_EQ(point.DifferedBefore, "") << "save point " << point.SavePoint;
      EXPECT_TRUE(point.Differences.empty()) << testsupport::Describe(point);
    }
  }
};

class LayerSettingsCaseTest : public LayerSettingsSaveTest, public ::testing::WithParamInterface<Setting> {};

TEST_P(LayerSettingsCaseTest, ASavedGamesLayersLoadAsTheGameSetThemInPlay) {
  ASSERT_NO_FATAL_FAILURE(
      Write(LayerGame(GetParam(), {testsupport::MakeCommonEventWhile("Set", SetLayers(GetParam()).Finish(), 0x21, kLayersSet, 0)})));
  testsupport::SaveLoadSpec spec;
  spec.Folder = folder;
  spec.Frames = 80;
  // After the layers were set (the map's first frames follow the 34 presents of the loading).
  spec.SavePoints = {45, 60};
  ExpectSameGameAfterEveryLoad(spec);
}

// The saving game, and a fresh process that loads its save at once, two presents after the save
// and after the load; then the fresh process moves to the second map, whose panorama 0 and the
// fog take the System DB's speeds again.
TEST_P(LayerSettingsCaseTest, ASavedGamesLayersLoadAsTheGameSetThemInAFreshProcess) {
  EventScript save = SetLayers(GetParam());
  save.Wait(2).VariableOperation(kStage, 1, 0).Command(kSaveLoad, {0, 1});
  ASSERT_NO_FATAL_FAILURE(Write(LayerGame(GetParam(), {testsupport::MakeCommonEventWhile("Save", save.Finish(), 0x21, kStage, 0)})));
  Layers saving;
  int after = 0;
  Run([&](int32_t stage, int presents) {
    if (stage == 1 && ++after == 2) {
      saving = Layers::Now();
      return false;
    }
    return presents < 200;
  });
  ASSERT_EQ(after, 2) << "the game saved";

  EventScript move;
  move.Wait(2).Command(command_code::kMove, {-1, 1, 1, 1, testsupport::MoveOptions(false)}).VariableOperation(kStage, 2, 0);
  ASSERT_NO_FATAL_FAILURE(Write(LayerGame(
      GetParam(), {testsupport::MakeCommonEventWhile("Load", EventScript().Wait(2).Command(kSaveLoad, {1, 1}).Finish(), 0x21, kStage, 0),
                   testsupport::MakeCommonEventWhile("Move", move.Finish(), 0x21, kStage, 1)})));
  Layers loaded, moved;
  after = 0;
  int onSecondMap = 0;
  Run([&](int32_t stage, int presents) {
    if (stage == 1 && ++after == 2) loaded = Layers::Now();
    if (stage == 2 && ++onSecondMap == 2) {
      moved = Layers::Now();
      return false;
    }
    return presents < 200;
  });
  EXPECT_EQ(loaded, saving);
  ASSERT_EQ(onSecondMap, 2) << "the loaded game moved on";
  EXPECT_EQ(moved.panorama, 0);
  EXPECT_EQ(moved.panoramaX, 1);
  EXPECT_EQ(moved.panoramaY, 1);
  EXPECT_EQ(moved.panoramaDivisor, 3);
  if (GetParam() == Setting::kByNumber) {
    EXPECT_EQ(moved.fogX, 1);
    EXPECT_EQ(moved.fogY, 1);
  } else {
    // The fog's text is no number: its settings are the text's.
    EXPECT_EQ(moved.fogText, kFogWithLines);
    EXPECT_EQ(moved.fogDivisor, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, LayerSettingsCaseTest,
                         ::testing::Values(Setting::kByNumber, Setting::kTextMapThenNumber),
                         [](const ::testing::TestParamInfo<Setting>& info) {
                           return info.param == Setting::kByNumber ? std::string("ByNumber")
                                                                   : std::string("TextMapThenNumber");
                         });

// ---- a looping map ----

// A 320 x 240 game of 16-pixel chips on a 20 x 15 map that loops both ways: a lap of the scroll
// moves a layer at divisor 2 by 160 pixels across and 120 down, which 200 x 100 images do not
// hide. The hero starts at startX; the panorama (the map's, entry 0) and the fog (entry 1) stand
// still and follow the map at divisor 2.
constexpr int kChip = 16;
constexpr int32_t kLoopWidth = 20;
constexpr int32_t kLoopHeight = 15;

testsupport::TinyGame LoopingGame(int32_t startX, int32_t startY, std::vector<CommonEvent> events) {
  testsupport::TinyGame game;
  game.gameDat.settingsBytes[BasicData::kByteChipSize] = kChip;
  game.gameDat.settingsBytes[BasicData::kByteFreeScreenSize] = 0;
  game.gameDat.settingsBytes[BasicData::kByteMagnification] = 1;
  game.gameDat.settings16[BasicData::kSetting16ScreenWidth] = 320;
  game.gameDat.settings16[BasicData::kSetting16ScreenHeight] = 240;
  game.AddMap(kLoopWidth, kLoopHeight);
  game.system.maps[0].loopKind = 3;
  game.system.maps[0].panorama = 0;
  game.system.startX = startX;
  game.system.startY = startY;
  game.system.panoramas = {{"Picture/Sky.png", 0, 0, 2}, {"Picture/Mist.png", 0, 0, 2}};
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}));
  EventScript start;
  start.VariableOperation(kFogOpacity, 128, 0).VariableOperation(kFogNumber, 1, 0).VariableOperation(kLayersSet, 1, 0);
  events.insert(events.begin(), testsupport::MakeCommonEventWhile("Fog", start.Finish(), 0x21, kLayersSet, 0));
  game.commonEvents = std::move(events);
  return game;
}

// Walks of the hero along one axis: cells to go each way, one walk after the other, from a
// present on. The player holds the arrow until the hero has set out for the walk's last cell.
struct Walks {
  bool Down = false;           // the walks go up and down, not across
  std::vector<int32_t> Cells;  // negative: left or up
  int Start = 40;
  // The present after which the last walk's last step had finished.
  int Finished = 0;
  // The cameras' laps from the scroll at that present: the panorama's and the fog's, along the
  // axis.
  int64_t PanoramaLaps = 0, FogLaps = 0;
  // The presents in whose frame the map scroll of the axis wrapped by a lap, the hero having
  // stood on its half cell at the present before (a save there holds the whole step).
  std::vector<int> Wraps;

  void Play(int presented, const std::function<void(int, bool)>& key) {
    NoteWrap(presented);
    if (presented < Start || Finished != 0) return;
    if (walk_ == Cells.size()) {
      if ((Down ? TheHero.DrawY : TheHero.DrawX) == (Down ? TheHero.Y : TheHero.X) * kChip * 2) {
        Finished = presented;
        PanoramaLaps = LapsFromScroll(*TheEngineState.Panorama);
        FogLaps = LapsFromScroll(*TheEngineState.Fog);
      }
      return;
    }
    const int32_t lapHalfCells = 2 * (Down ? kLoopHeight : kLoopWidth);
    if (goal_ < 0) goal_ = ((HeroHalfCell() + 2 * Cells[walk_]) % lapHalfCells + lapHalfCells) % lapHalfCells;
    const int arrow =
        Cells[walk_] < 0 ? (Down ? kUpArrow : kLeftArrow) : (Down ? kDownArrow : kRightArrow);
    const bool there = HeroHalfCell() == goal_;
    key(arrow, !there);
    if (there) {
      ++walk_;
      goal_ = -1;
    }
  }

 private:
  int64_t Lap() const { return Down ? TheMap.ScrollLapY() : TheMap.ScrollLapX(); }
  int32_t Scroll() const { return Down ? TheMap.ScrollY : TheMap.ScrollX; }

  // The hero's half cell along the axis, brought onto the map.
  int32_t HeroHalfCell() const {
    const int32_t lap = 2 * (Down ? kLoopHeight : kLoopWidth);
    return ((Down ? TheHero.Y : TheHero.X) % lap + lap) % lap;
  }

  // Whole laps from the scroll to a layer's camera, the nearest.
  int64_t LapsFromScroll(const ScrollingLayer& layer) const {
    const int64_t camera = Down ? layer.CameraY : layer.CameraX;
    return static_cast<int64_t>(
        std::llround(static_cast<double>(camera - Scroll()) / static_cast<double>(Lap())));
  }

  void NoteWrap(int presented) {
    const int32_t scroll = Scroll();
    if (presented > 1 && onHalfCell_ && std::llabs(int64_t{scroll} - lastScroll_) * 2 > Lap())
      Wraps.push_back(presented);
    lastScroll_ = scroll;
    onHalfCell_ = TheHero.DrawX == TheHero.X * kChip * 2 && TheHero.DrawY == TheHero.Y * kChip * 2;
  }

  std::size_t walk_ = 0;
  int32_t goal_ = -1;
  int64_t lastScroll_ = 0;
  bool onHalfCell_ = false;
};

struct LoopCase {
  const char* Name;
  bool Down;
  int32_t StartX, StartY;
  std::vector<int32_t> Cells;
};

class LoopingLayersSaveTest : public LayerSettingsSaveTest, public ::testing::WithParamInterface<LoopCase> {};

// Walked left or up two cells (the scroll wraps at the first step), or over the map's seam and
// back over it: saved and loaded at rest, every frame after the load is the one of the game that
// did not save.
TEST_P(LoopingLayersSaveTest, LayersFollowingALoopingMapStandAfterTheLoadWhereTheyStood) {
  const LoopCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Write(LoopingGame(c.StartX, c.StartY, {}), 200, 100));
  auto walks = std::make_shared<Walks>();
  walks->Down = c.Down;
  walks->Cells = c.Cells;
  testsupport::SaveLoadSpec spec;
  spec.Folder = folder;
  spec.Frames = 190;
  spec.SavePoints = {150, 170};
  spec.Player = [walks](int presented, testsupport::PlayerInput& input) {
    walks->Play(presented, [&](int code, bool held) { input.Key(code, held); });
  };
  ExpectSameGameAfterEveryLoad(spec);
  ASSERT_NE(walks->Finished, 0) << "the hero walked";
  EXPECT_LT(walks->Finished, spec.SavePoints.front());
  // The fixture's point: the cameras stand laps from the scroll when the game is saved.
  EXPECT_NE(walks->PanoramaLaps, 0);
  EXPECT_NE(walks->FogLaps, 0);
}

// The walks whose scroll wraps in a frame after one that ends with the hero on its half cell.
class LoopingLayersWrapTest : public LoopingLayersSaveTest {};

// Saved and loaded at the end of the frame before one in which the map scroll wraps (the walk's
// first step, the walk back over the seam): the layers' cameras follow the wrap the short way
// from where they stood, as in the game that did not save, from the first frame on.
TEST_P(LoopingLayersWrapTest, LayersFollowAWrapOfTheScrollInTheFirstFrameAfterTheLoad) {
  const LoopCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Write(LoopingGame(c.StartX, c.StartY, {}), 200, 100));
  const auto walk = [&c](const std::shared_ptr<Walks>& walks) {
    walks->Down = c.Down;
    walks->Cells = c.Cells;
    return [walks](int presented, testsupport::PlayerInput& input) {
      walks->Play(presented, [&](int code, bool held) { input.Key(code, held); });
    };
  };
  testsupport::SaveLoadSpec spec;
  spec.Folder = folder;
  spec.Frames = 120;
  const auto straight = std::make_shared<Walks>();
  spec.Player = walk(straight);
  ASSERT_EQ(testsupport::CompareSaveAndLoad(spec).StraightFrames, spec.Frames);
  ASSERT_FALSE(straight->Wraps.empty()) << "the scroll wrapped";
  for (int wrap : straight->Wraps) spec.SavePoints.push_back(wrap - 1);
  spec.Player = walk(std::make_shared<Walks>());
  ExpectSameGameAfterEveryLoad(spec);
}

// The same in a fresh process: the saving game at rest after the walk and the fresh process that
// loaded its save show the same frame, once the load's transition is over, and draw the layers at
// the same offsets. The loaded game saves again at once, before its first draw, and a third
// process that loads that save shows them the same.
TEST_P(LoopingLayersSaveTest, LayersFollowingALoopingMapStandAfterALoadInAFreshProcess) {
  const LoopCase& c = GetParam();
  constexpr int kAfterTheTransition = 40;
  ASSERT_NO_FATAL_FAILURE(Write(
      LoopingGame(
          c.StartX, c.StartY,
          {testsupport::MakeCommonEventWhile(
              "Save",
              EventScript().VariableOperation(kStage, 2, 0).Command(kSaveLoad, {0, 1}).Finish(),
              0x21, kStage, 1)}),
      200, 100));
  struct Seen {
    uint64_t screen = 0;
    int32_t panoramaX = 0, panoramaY = 0, fogX = 0, fogY = 0;
    static Seen Now() {
      return {testsupport::PresentedScreenHash(), TheEngineState.Panorama->DrawX, TheEngineState.Panorama->DrawY,
              TheEngineState.Fog->DrawX, TheEngineState.Fog->DrawY};
    }
    bool operator==(const Seen& o) const {
      return screen == o.screen && panoramaX == o.panoramaX && panoramaY == o.panoramaY && fogX == o.fogX && fogY == o.fogY;
    }
  };
  Walks walks;
  walks.Down = c.Down;
  walks.Cells = c.Cells;
  Seen saving;
  int after = 0;
  Run([&](int32_t stage, int presents) {
    walks.Play(presents, [](int code, bool held) { kit::headless::SetKey(code, held); });
    if (walks.Finished != 0 && stage == 0) TheVariableStore.SetInt(kStage, 1);
    if (stage == 2 && ++after == kAfterTheTransition) {
      saving = Seen::Now();
      return false;
    }
    return presents < 300;
  });
  ASSERT_EQ(after, kAfterTheTransition) << "the game saved";
  EXPECT_NE(walks.PanoramaLaps, 0);
  kit::headless::ReleaseAllKeys();

  for (int32_t slot : {1, 2}) {
    SCOPED_TRACE(slot == 1 ? "the save" : "the save the loaded game made at once");
    ASSERT_NO_FATAL_FAILURE(Write(
        LoopingGame(
            c.StartX, c.StartY,
            {testsupport::MakeCommonEventWhile(
                 "Load", EventScript().Wait(2).Command(kSaveLoad, {1, slot}).Finish(), 0x21, kStage,
                 0),
             testsupport::MakeCommonEventWhile(
                 "SaveAgain",
                 EventScript().VariableOperation(kStage, 3, 0).Command(kSaveLoad, {0, 2}).Finish(),
                 0x21, kStage, 2)}),
        200, 100));
    Seen loaded;
    after = 0;
    Run([&](int32_t stage, int presents) {
      if (stage == 3 && ++after == kAfterTheTransition) {
        loaded = Seen::Now();
        return false;
      }
      return presents < 300;
    });
    ASSERT_EQ(after, kAfterTheTransition) << "the game loaded";
    EXPECT_TRUE(loaded == saving) << "offsets " << loaded.panoramaX << ", " << loaded.panoramaY
                                  << " / " << loaded.fogX << ", " << loaded.fogY
                                  << " after the load; " << saving.panoramaX << ", "
                                  << saving.panoramaY << " / " << saving.fogX << ", " << saving.fogY
                                  << " saved";
  }
}

INSTANTIATE_TEST_SUITE_P(Walks, LoopingLayersSaveTest,
                         ::testing::Values(LoopCase{"LeftTwoCells", false, 10, 7, {-2}},
                                           LoopCase{"OverTheLeftSeam", false, 1, 7, {-3, 1}},
                                           LoopCase{"OverTheRightSeam", false, 18, 7, {3}},
                                           LoopCase{"UpTwoCells", true, 10, 7, {-2}},
                                           LoopCase{"OverTheTopSeam", true, 10, 1, {-3, 1}},
                                           LoopCase{"OverTheBottomSeam", true, 10, 13, {3}}),
                         [](const ::testing::TestParamInfo<LoopCase>& info) {
                           return std::string(info.param.Name);
                         });

INSTANTIATE_TEST_SUITE_P(Walks, LoopingLayersWrapTest,
                         ::testing::Values(LoopCase{"LeftTwoCells", false, 10, 7, {-2}},
                                           LoopCase{"OverTheLeftSeam", false, 1, 7, {-3, 1}},
                                           LoopCase{"UpTwoCells", true, 10, 7, {-2}},
                                           LoopCase{"OverTheTopSeam", true, 10, 1, {-3, 1}}),
                         [](const ::testing::TestParamInfo<LoopCase>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace

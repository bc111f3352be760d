// The panorama and the fog given by their texts, through the real game: set and saved in the same
// frame, before a draw took the texts, the save loads (in play and in a fresh process) with the
// layers, numbers and speeds the saving game draws the frame after; texts written into a save
// show after its load; the text of a layer a map took away does not come back.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "interpreter/command_table.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/fog_layer.h"
#include "map/panorama_layer.h"
#include "platform/headless/headless.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "state/system_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/shell/staged_game_run.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/harness.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

using command_code::kSaveLoad;
using testsupport::EventScript;
using testsupport::StringOp;
using testsupport::StringSource;

constexpr int32_t kStage = 2000000;
constexpr int32_t kPanoramaText = 9900030;
constexpr int32_t kFogText = 9900031;
constexpr int32_t kText = 3000000;
constexpr int32_t kPanoramaNumber = 9000066;
const char* const kSky = "Picture/Sky.png\n2\n3\n5";
const char* const kMist = "Picture/Mist.png\n1\n4\n2";

// What the game shows of its two layers.
struct Layers {
  int32_t panorama = 0, panoramaX = 0, panoramaY = 0, panoramaDivisor = 0;
  int32_t fog = 0, fogX = 0, fogY = 0, fogDivisor = 0;
  bool panoramaDrawn = false, fogDrawn = false;

  static Layers Now() {
    const SystemState& s = TheSystemState;
    Layers seen;
    seen.panorama = s.PanoramaNumber;
    seen.panoramaX = s.PanoramaScrollX;
    seen.panoramaY = s.PanoramaScrollY;
    seen.panoramaDivisor = s.PanoramaScrollDivisor;
    seen.fog = s.FogNumber;
    seen.fogX = s.FogScrollX;
    seen.fogY = s.FogScrollY;
    seen.fogDivisor = s.FogScrollDivisor;
    seen.panoramaDrawn = TheEngineState.Panorama != nullptr && TheEngineState.Panorama->Image != -1;
    seen.fogDrawn = TheEngineState.Fog != nullptr && TheEngineState.Fog->Image != -1;
    return seen;
  }
  bool operator==(const Layers& o) const {
    return panorama == o.panorama && panoramaX == o.panoramaX && panoramaY == o.panoramaY &&
           panoramaDivisor == o.panoramaDivisor && fog == o.fog && fogX == o.fogX &&
           fogY == o.fogY && fogDivisor == o.fogDivisor && panoramaDrawn == o.panoramaDrawn &&
           fogDrawn == o.fogDrawn;
  }
};

std::ostream& operator<<(std::ostream& out, const Layers& l) {
  return out << "panorama " << l.panorama << " (" << l.panoramaX << ", " << l.panoramaY << ", "
             << l.panoramaDivisor << ")" << (l.panoramaDrawn ? " drawn" : " not drawn") << "; fog "
             << l.fog << " (" << l.fogX << ", " << l.fogY << ", " << l.fogDivisor << ")"
             << (l.fogDrawn ? " drawn" : " not drawn");
}

// The layers the texts kSky and kMist give once drawn.
Layers FromTheTexts() {
  Layers wanted;
  wanted.panorama = wanted.fog = -2;
  wanted.panoramaX = 2, wanted.panoramaY = 3, wanted.panoramaDivisor = 5;
  wanted.fogX = 1, wanted.fogY = 4, wanted.fogDivisor = 2;
  wanted.panoramaDrawn = wanted.fogDrawn = true;
  return wanted;
}

class LayerTextSaveGameTest : public shelltest::StagedGameTest {
 protected:
  // A game on one map whose stage events are given, with panorama 0 in its System DB; a save
  // needs a Variable DB to load.
  void Write(std::vector<CommonEvent> events, int maps = 1) {
    testsupport::TinyGame game;
    for (int map = 0; map < maps; ++map) game.AddMap(20, 15);
    game.system.panoramas = {{"Picture/Mist.png", 0, 0, 0}};
    game.variableTypes.push_back(
        testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}));
    game.commonEvents = std::move(events);
    ASSERT_TRUE(game.Write(folder));
    testsupport::HeadlessKit writer;
    std::filesystem::create_directories(folder + "Data/Picture");
    ASSERT_TRUE(testsupport::WritePng(folder + "Data/Picture/Sky.png",
                                      testsupport::FlatImage(640, 480, 0xFF2030C0u)));
    ASSERT_TRUE(testsupport::WritePng(folder + "Data/Picture/Mist.png",
                                      testsupport::FlatImage(640, 480, 0x80FFFFFFu)));
  }

  template <typename Hook>
  void Run(Hook hook, int frameLimit) {
    RunStaged(kStage, hook, frameLimit);
  }
};

// Stage 0 (after five frames): both texts set and slot 1 saved in one frame, stage 1. Stage 2:
// slot 1 loaded, which brings stage 1 back. The fresh process loads slot 1 at once.
// Each with no panorama before, and with panorama 0 shown by its number before.
TEST_F(LayerTextSaveGameTest, TextsSetAndSavedInOneFrameLoadAsTheSavingGameDrawsThem) {
  for (bool byNumberBefore : {false, true}) {
    SCOPED_TRACE(byNumberBefore ? "panorama 0 before" : "no panorama before");
    EventScript set;
    if (byNumberBefore) set.VariableOperation(kPanoramaNumber, 0, 0);
    set.Wait(5)
        .StringOperation(kPanoramaText, StringSource::Literal, StringOp::Assign, 0, kSky)
        .StringOperation(kFogText, StringSource::Literal, StringOp::Assign, 0, kMist)
        .VariableOperation(kStage, 1, 0)
        .Command(kSaveLoad, {0, 1});
    const CommonEvent load = testsupport::MakeCommonEventWhile(
        "Load", EventScript().Command(kSaveLoad, {1, 1}).Finish(), 0x21, kStage, 2);
    ASSERT_NO_FATAL_FAILURE(
        Write({testsupport::MakeCommonEventWhile("Set", set.Finish(), 0x21, kStage, 0), load}));

    Layers saving, loaded;
    bool asked = false;
    int loadedPresents = 0;
    Run(
        [&](int32_t stage, int presents) {
          if (stage == 1 && !asked) {
            // The frame of the save, drawn.
            saving = Layers::Now();
            TheVariableStore.SetInt(kStage, 2);
            asked = true;
          } else if (stage == 1 && asked && ++loadedPresents == 2) {
            loaded = Layers::Now();
            return false;
          }
          return presents < 200;
        },
        300);
    EXPECT_EQ(saving, FromTheTexts());
    EXPECT_EQ(loaded, saving) << "loaded in play";

    ASSERT_NO_FATAL_FAILURE(Write({testsupport::MakeCommonEventWhile(
        "Load", EventScript().Wait(2).Command(kSaveLoad, {1, 1}).Finish(), 0x21, kStage, 0)}));
    Layers fresh;
    loadedPresents = 0;
    Run(
        [&](int32_t stage, int presents) {
          if (stage == 1 && ++loadedPresents == 2) {
            fresh = Layers::Now();
            return false;
          }
          return presents < 200;
        },
        300);
    EXPECT_EQ(fresh, saving) << "loaded in a fresh process";
  }
}

// Stage 0: slot 1 saved with no layers, stage 1. Stage 2 (the test's): both texts written into
// slot 1 (222), stage 3; stage 3: slot 1 loaded, which brings stage 1 back.
TEST_F(LayerTextSaveGameTest, TextsWrittenIntoASaveShowAfterItsLoad) {
  for (bool byNumberBefore : {false, true}) {
    SCOPED_TRACE(byNumberBefore ? "panorama 0 saved" : "no panorama saved");
    EventScript save;
    if (byNumberBefore) save.VariableOperation(kPanoramaNumber, 0, 0);
    save.Wait(5).VariableOperation(kStage, 1, 0).Command(kSaveLoad, {0, 1});
    EventScript write;
    write.StringOperation(kText, StringSource::Literal, StringOp::Assign, 0, kSky)
        .Command(command_code::kSaveVariable, {kText, 1, kPanoramaText})
        .StringOperation(kText, StringSource::Literal, StringOp::Assign, 0, kMist)
        .Command(command_code::kSaveVariable, {kText, 1, kFogText})
        .VariableOperation(kStage, 3, 0);
    ASSERT_NO_FATAL_FAILURE(Write({
        testsupport::MakeCommonEventWhile("Save", save.Finish(), 0x21, kStage, 0),
        testsupport::MakeCommonEventWhile("Write", write.Finish(), 0x21, kStage, 2),
        testsupport::MakeCommonEventWhile("Load", EventScript().Command(kSaveLoad, {1, 1}).Finish(),
                                          0x21, kStage, 3),
    }));
    Layers before, loaded;
    bool asked = false;
    int loadedPresents = 0;
    Run(
        [&](int32_t stage, int presents) {
          if (stage == 1 && !asked) {
            before = Layers::Now();
            TheVariableStore.SetInt(kStage, 2);
            asked = true;
          } else if (stage == 1 && asked && ++loadedPresents == 2) {
            loaded = Layers::Now();
            return false;
          }
          return presents < 200;
        },
        300);
    EXPECT_EQ(before.panoramaDrawn, byNumberBefore);
    EXPECT_FALSE(before.fogDrawn);
    EXPECT_EQ(loaded, FromTheTexts());
  }
}

// The panorama given by its text, then a move to a map without one (the text stays) and a save
// there: the loaded game has no panorama either.
TEST_F(LayerTextSaveGameTest, ALayerTheMapTookAwayStaysAwayAfterTheLoad) {
  EventScript set;
  set.StringOperation(kPanoramaText, StringSource::Literal, StringOp::Assign, 0, kSky)
      .Wait(5)
      .Command(command_code::kMove, {-1, 1, 1, 1, testsupport::MoveOptions(false)})
      .VariableOperation(kStage, 1, 0)
      .Command(kSaveLoad, {0, 1});
  const CommonEvent load = testsupport::MakeCommonEventWhile(
      "Load", EventScript().Command(kSaveLoad, {1, 1}).Finish(), 0x21, kStage, 2);
  ASSERT_NO_FATAL_FAILURE(
      Write({testsupport::MakeCommonEventWhile("Set", set.Finish(), 0x21, kStage, 0), load}, 2));
  Layers shown, saving, loaded;
  bool asked = false;
  int loadedPresents = 0;
  Run(
      [&](int32_t stage, int presents) {
        if (presents == 4) shown = Layers::Now();
        if (stage == 1 && !asked) {
          saving = Layers::Now();
          TheVariableStore.SetInt(kStage, 2);
          asked = true;
        } else if (stage == 1 && asked && ++loadedPresents == 2) {
          loaded = Layers::Now();
          return false;
        }
        return presents < 200;
      },
      300);
  EXPECT_TRUE(shown.panoramaDrawn) << "on the first map";
  EXPECT_FALSE(saving.panoramaDrawn) << "on the second";
  EXPECT_EQ(loaded, saving);
}

}  // namespace

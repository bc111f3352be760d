// Image files of the graphic list that the game replaces by bytes that are no image (a download
// that saved an error page over the hero's sheet and the tileset), with a change of the window
// mode while they are damaged: once the good files are back, the game shows what a fresh start
// shows, with the same handles in the graphic list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "interpreter/variable_store.h"
#include "platform/headless/headless.h"
#include "platform/image.h"
#include "screen/image_cache.h"
#include "shell/error_reporter.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/report_presents.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/harness.h"
#include "tests/support/map_writer.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;

constexpr int32_t kBack = 2000000;  // 1 once the good files are in place
constexpr int32_t kDone = 2000001;
constexpr int32_t kScreenMode = 9000138;  // 0 window, 2 full screen
constexpr int kChip = 32;
// The script's wait after the good files return is this plus 10, so 30 frames, which leaves room
// for 20 presents to be kept before the event ends.
constexpr int kFramesCompared = 20;
constexpr int kFrameLimit = 200;
// Relative to the data folder, as the game data and the graphic list name them; file commands and
// disk writes put "Data/" in front.
const char* const kSheet = "CharaChip/Hero.png";
const char* const kTiles = "MapChip/Base.png";

// Both variants share map, start position and images and differ only in the damage steps. The
// damaged one therefore sets kBack later, which is why frames are compared from kBack on and not
// from the start.
testsupport::TinyGame DamageGame(bool damaged) {
  testsupport::TinyGame game;
  game.gameDat.texts[7] = kSheet;
  game.tilesets[0].ImageNames[0] = kTiles;
  game.system.startX = 4;
  game.system.startY = 5;
  MapData& map = game.AddMap(20, 15);
  // The values run over 0 to 63, so the map draws 64 different tiles: x = 19, y = 14 gives 71,
  // which wraps to 7.
  for (int x = 0; x < 20; ++x)
    for (int y = 0; y < 15; ++y) map.Layers[0][x][y] = (3 * x + y) % 64;
  EventScript script;
  script.Wait(5);
  // Both mode changes fall between the damage and the repair. The mode is back to window before
  // the good files return, so the kept frames of both runs are shown in the same mode.
  if (damaged) {
    script.FileOperation(2, "Data/Page.txt", std::string("Data/") + kSheet)
        .FileOperation(2, "Data/Page.txt", std::string("Data/") + kTiles)
        .VariableOperation(kScreenMode, 2, 0)
        .Wait(3)
        .VariableOperation(kScreenMode, 0, 0)
        .Wait(3)
        .FileOperation(2, "Data/Good/Hero.png", std::string("Data/") + kSheet)
        .FileOperation(2, "Data/Good/Base.png", std::string("Data/") + kTiles);
  }
  script.VariableOperation(kBack, 1, 0).Wait(kFramesCompared + 10).VariableOperation(kDone, 1, 0);
  game.commonEvents.push_back(
      testsupport::MakeCommonEventWhile("Damage", script.Finish(), 0x21, kDone, 0));
  return game;
}

struct Played {
  std::vector<kit::Surface> frames;  // from the good files' return on
  std::vector<int32_t> sheetHandles, tileHandles;
  // Stays true when there are no handles at all, so it means something only together with the
  // handle counts.
  bool handlesLive = true;
};

class DamagedImagesGameTest : public shelltest::GameRunTest {
 protected:
  // Fills run through a reference because the ASSERT macros need a function that returns void.
  void Play(bool damaged, Played& run) {
    AsAFreshProcess();
    ASSERT_TRUE(DamageGame(damaged).Write(folder));
    {
      // Lives only for this block, so it is gone before RunGame starts.
      testsupport::HeadlessKit writer;
      for (const char* sub : {"CharaChip", "MapChip", "Good"})
        std::filesystem::create_directories(folder + "Data/" + sub);
      const kit::Surface sheet = testsupport::FrameSheet(kChip, kChip, 6, 4, 200);
      const kit::Surface tiles = testsupport::BaseTilesetSheet(kChip, 8);
      ASSERT_TRUE(testsupport::WritePng(folder + "Data/" + kSheet, sheet));
      ASSERT_TRUE(testsupport::WritePng(folder + "Data/" + kTiles, tiles));
      // Written from the same surfaces as the files in use, so the repair restores identical
      // pixels.
      ASSERT_TRUE(testsupport::WritePng(folder + "Data/Good/Hero.png", sheet));
      ASSERT_TRUE(testsupport::WritePng(folder + "Data/Good/Base.png", tiles));
      std::ofstream(folder + "Data/Page.txt") << "<html><body>503 Service Unavailable</body></html>";
    }
    std::filesystem::remove(ErrorLogPath());
    auto presents = std::make_shared<shelltest::ReportPresents>();
    Played* into = &run;
    // The reports are confirmed; the presents of the running map from the return of the good
    // files on are kept.
    kit::headless::SetPresentHook([presents, into](int) {
      // The report check comes first, so it happens at every present, also before kBack is set,
      // when the damaged files are in place.
      if (presents->ConfirmIfReport() || TheEngineState.EngineMode != 1 ||
          TheVariableStore.GetInt(kBack) != 1) {
        return;
      }
      if (static_cast<int>(into->frames.size()) < kFramesCompared)
        into->frames.push_back(kit::headless::PresentedFrame());
    });
    kit::headless::SetFrameLimit(kFrameLimit);
    ASSERT_EQ(RunGame("", folder), 0);
    // The handles are read and tested before ShutdownGame, while the game's images still exist.
    for (auto [name, handles] :
         {std::pair{kSheet, &run.sheetHandles}, std::pair{kTiles, &run.tileHandles}}) {
      const std::vector<int32_t>* frames = GraphicFrames(GraphicEntry(name));
      // An image without frames leaves its list empty, which the counts in the test then catch.
      if (frames) *handles = *frames;
      for (int32_t handle : *handles)
        run.handlesLive = run.handlesLive && kit::GetImageSize(handle, nullptr, nullptr) == 0;
    }
    ShutdownGame();
    kit::headless::SetPresentHook(nullptr);
  }
};

TEST_F(DamagedImagesGameTest, AModeChangeOverDamagedImagesShowsAFreshStartOnceTheyAreBack) {
  Played fresh, damaged;
  ASSERT_NO_FATAL_FAILURE(Play(false, fresh));
  ASSERT_NO_FATAL_FAILURE(Play(true, damaged));
  // One more than 6 x 4, the counts given to FrameSheet; likewise 65 is one more than the 64 tile
  // numbers on the map.
  ASSERT_EQ(fresh.sheetHandles.size(), 25u);
  ASSERT_EQ(fresh.tileHandles.size(), 65u);
  EXPECT_EQ(damaged.sheetHandles.size(), fresh.sheetHandles.size());
  EXPECT_EQ(damaged.tileHandles.size(), fresh.tileHandles.size());
  EXPECT_TRUE(damaged.handlesLive);
  ASSERT_EQ(fresh.frames.size(), static_cast<std::size_t>(kFramesCompared));
  // Fatal, since the loop below indexes both lists by the fresh run's length.
  ASSERT_EQ(damaged.frames.size(), fresh.frames.size());
  for (std::size_t i = 0; i < fresh.frames.size(); ++i) {
    // Counting first gives one failure per frame instead of one per pixel.
    int differing = 0;
    for (std::size_t p = 0; p < fresh.frames[i].pixels.size(); ++p)
      differing += damaged.frames[i].pixels[p] != fresh.frames[i].pixels[p];
    EXPECT_EQ(differing, 0) << "frame " << i << " after the good files came back";
  }
}

}  // namespace

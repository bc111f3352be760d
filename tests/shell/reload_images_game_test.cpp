// What the running game holds of the kit's images across its reloads: a scene of the records
// that keep images (the tile layers, an event's sheet, the fog, the window skins, the icon list,
// the transition mask, pictures of a file, a window frame, a text with an icon and four corners,
// the screen mask through which one is drawn, a cut, filtered pictures and a copy of one) is
// presented, then reloaded by a change of the window mode (a change of the window scale alone
// reloads nothing), by F11 in test play and by loading the save the game made of it. The kit's
// image count and the presented frame are the same before and after each reload.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "interpreter/variable_store.h"
#include "platform/headless/headless.h"
#include "platform/image.h"
#include "platform/window.h"
#include "screen/image_cache.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/map_images_fixture.h"
#include "tests/shell/picture_game_fixture.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/harness.h"
#include "tests/support/map_writer.h"
#include "tests/support/picture_builder.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;

constexpr int32_t kSetUp = 2000000;    // the set-up ran
constexpr int32_t kTrigger = 2000001;  // set by the test: 1 asks the reload of the case
constexpr int32_t kFogNumber = 9000061;
constexpr int32_t kFogOpacity = 9000065;
constexpr int32_t kScreenMode = 9000138;  // 0 window, 2 full screen
constexpr int kF11ScanCode = 87;
// Presents of the running game: the scene is still from kBefore on; the reload is asked at
// kAsk, and the frame is read again at kAfter.
constexpr int kBefore = 40;
constexpr int kAsk = 45;
constexpr int kAfter = 90;
constexpr int kFrameLimit = 200;

// kFrozenWindowMode: the same change of the window mode while the scene is a frozen screen.
enum class Reload { kWindowMode, kFrozenWindowMode, kF11, kLoad };

// 150: shows a file (source 0) or a window frame (source 3) or a text (source 2) on number at
// (x, y), at once, opaque; split and pattern as given.
EventScript& Show(EventScript& script, int32_t source, int32_t number, int32_t splitX,
                  int32_t splitY, int32_t pattern, int32_t x, int32_t y, const std::string& text) {
  testsupport::PictureWord word;
  word.Source = source;
  return script.Command(command_code::kPicture,
                        {word.Word(), number, 0, splitX, splitY, pattern, 255, x, y, 100, 0, 0,
                         testsupport::PictureColour(100, 100, 100)},
                        {text});
}

// 150 with four free corners: frame 3 of a 2 x 2 file picture over the quadrilateral whose
// first corner is (400, 300) and whose other three are arguments 20 to 25.
EventScript& ShowCorners(EventScript& script, int32_t number, const std::string& file) {
  testsupport::PictureWord word;
  word.FourCorners = true;
  std::vector<int32_t> arguments = {word.Word(),
                                    number,
                                    0,
                                    2,
                                    2,
                                    3,
                                    255,
                                    400,
                                    300,
                                    100,
                                    0,
                                    0,
                                    testsupport::PictureColour(100, 100, 100),
                                    0,
                                    number,
                                    0,
                                    0,
                                    0,
                                    0};
  for (int32_t value : {560, 310, 410, 420, 540, 440}) arguments.push_back(value);
  return script.Command(command_code::kPicture, arguments, {file});
}

testsupport::TinyGame SceneGame(Reload reload) {
  testsupport::TinyGame game;
  // The hero has no sheet: its frames after a load are another developer's case.
  game.tilesets[0].ImageNames[0] = "MapChip/Base.png";
  MapData& map = game.AddMap(20, 15);
  EventPage standing = testsupport::MakeEventPage(EventScript().Finish(), 0);
  standing.GraphicName = "CharaChip/Walker.png";
  standing.Route.Bytes[4] = 0;  // no stepping animation: the scene stands still
  map.Events.push_back(testsupport::MakeMapEvent(0, "Stander", 8, 4, {standing}));
  game.system.startMap = 0;
  game.system.startX = 4;
  game.system.startY = 7;
  game.system.panoramas = {{"Picture/Fog.png", 0, 0, 0}};
  // The windows' skins and a transition mask, held by the windows and the engine state.
  game.system.waitCursor = game.system.choiceFrame = game.system.choiceCursor = "Picture/Skin.png";
  game.system.transitions = {"Picture/Disc.png"};
  // A game without Variable DB types cannot load a save.
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Counters").Number("value").Row("first"));

  EventScript setUp;
  setUp.VariableOperation(kFogOpacity, 128, 0).VariableOperation(kFogNumber, 0, 0);
  setUp.Command(command_code::kTransitionSetting, {0, 20});  // the mask transition of entry 0
  Show(setUp, 0, 1, 2, 2, 4, 10, 10, "Picture/Sheet.png");
  Show(setUp, 3, 2, 160, 96, 1, 300, 10, "Picture/Skin.png");
  Show(setUp, 2, 3, 1, 1, 1, 20, 300, "Icon \\i[1] text");
  ShowCorners(setUp, 4, "Picture/Sheet.png");
  // The screen mask: a disc drawn into it, and picture 5 drawn through it. No save holds the
  // layer, and a load leaves none (as a load in a fresh process): the loaded scene has none.
  Show(setUp, 0, 5, 1, 1, 1, 40, 150, "Picture/Sheet.png");
  if (reload != Reload::kLoad) {
    setUp.Command(command_code::kEffect, {testsupport::EffectWord(3, 5), 0, 0, 0, 40, 150, 0, 0}, {"Picture/Disc.png"});
    setUp.Command(command_code::kEffect, {testsupport::EffectWord(3, 1), 0, 5, 5, 0, 0, 0, 0});
  }
  // A cut of frame 2, and a blurred picture copied onto 8, moved aside and inverted: each
  // filtered picture holds an own screen made from the file's image.
  Show(setUp, 0, 6, 2, 2, 2, 200, 150, "<CUT/X8-40/Y8-40>Picture/Sheet.png");
  Show(setUp, 0, 7, 2, 2, 1, 200, 220, "Picture/Sheet.png");
  setUp.Command(command_code::kEffect, {testsupport::EffectWord(0, 23), 0, 7, 7, 4, 0, 0});
  setUp.Command(command_code::kEffect, {testsupport::EffectWord(0, 15), 0, 8, 8, 7, 0, 0});
  setUp.Command(command_code::kEffect, {testsupport::EffectWord(0, 2), 0, 8, 8, 200, 0, 0});
  setUp.Command(command_code::kEffect, {testsupport::EffectWord(0, 24), 0, 8, 8, 0, 0, 0});
  if (reload == Reload::kFrozenWindowMode) setUp.Wait(2).FreezeScreen();
  setUp.VariableOperation(kSetUp, 1, 0);
  if (reload == Reload::kLoad) setUp.Command(command_code::kSaveLoad, {0, 1});  // save to slot 1
  game.commonEvents.push_back(
      testsupport::MakeCommonEventWhile("Set up", setUp.Finish(), 0x21, kSetUp, 0));

  EventScript ask;
  switch (reload) {
    case Reload::kWindowMode:
    case Reload::kFrozenWindowMode:
      // Full screen, then the window again: each change of the mode reloads the graphics.
      ask.VariableOperation(kScreenMode, 2, 0).Wait(5).VariableOperation(kScreenMode, 0, 0);
      break;
    case Reload::kLoad:
      ask.Command(command_code::kSaveLoad, {1, 1});
      break;  // load slot 1
    case Reload::kF11:
      break;  // the key is pressed by the test
  }
  game.commonEvents.push_back(testsupport::MakeCommonEventWhile(
      "Reload", ask.VariableOperation(kTrigger, 0, 0).Finish(), 0x21, kTrigger, 1));
  return game;
}

// The map's images, and a mask disc and an icon.
bool WriteImages(const std::string& data) {
  if (!shelltest::WriteMapImages(data)) return false;
  testsupport::HeadlessKit writer;
  std::filesystem::create_directories(data + "BasicData");
  kit::Surface disc = testsupport::FlatImage(64, 64, 0x00000000u);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if ((x - 32) * (x - 32) + (y - 32) * (y - 32) < 30 * 30) disc.Row(y)[x] = 0xFFFFFFFFu;
  return testsupport::WritePng(data + "Picture/Disc.png", disc) &&
         testsupport::WritePng(data + "BasicData/icon001.png",
                               testsupport::FlatImage(24, 24, 0xFF20C040u));
}

struct Seen {
  int imagesBefore = -1, imagesAfter = -1;
  // The whole image of the tile sheet: every reload makes it anew.
  int32_t sheetBefore = -1, sheetAfter = -1;
  kit::Surface before, after;
};

int32_t TileSheetHandle() {
  const std::vector<int32_t>* frames = GraphicFrames(GraphicEntry("MapChip/Base.png"));
  return frames ? (*frames)[0] : -1;
}

class ReloadImagesGameTest : public shelltest::ShellTest,
                             public ::testing::WithParamInterface<Reload> {};

TEST_P(ReloadImagesGameTest, TheSceneHoldsAndDrawsTheSameImagesAfterTheReload) {
  const Reload reload = GetParam();
  ASSERT_TRUE(SceneGame(reload).Write(folder));
  ASSERT_NO_FATAL_FAILURE(shelltest::WritePictureFiles(folder));
  ASSERT_TRUE(WriteImages(folder + "Data/"));

  auto seen = std::make_shared<Seen>();
  auto frames = std::make_shared<int>(0);
  kit::headless::SetPresentHook([seen, frames, reload](int) {
    if (TheEngineState.EngineMode != 1) return;
    const int frame = ++*frames;
    if (frame == kBefore) {
      seen->before = kit::headless::PresentedFrame();
      seen->imagesBefore = kit::GetImageSystemValue();
      seen->sheetBefore = TileSheetHandle();
    }
    if (frame == kAsk) {
      if (reload == Reload::kF11) {
        kit::headless::SetKey(kF11ScanCode, true);
      } else {
        TheVariableStore.SetInt(kTrigger, 1);
      }
    }
    if (frame == kAsk + 2) kit::headless::SetKey(kF11ScanCode, false);
    if (frame == kAfter) {
      seen->after = kit::headless::PresentedFrame();
      seen->imagesAfter = kit::GetImageSystemValue();
      seen->sheetAfter = TileSheetHandle();
    }
  });
  kit::headless::SetFrameLimit(kFrameLimit);
  ASSERT_EQ(RunGame(reload == Reload::kF11 ? "Test_Of_Main" : "", folder), 0);
  ShutdownGame();

  ASSERT_NE(seen->sheetBefore, -1);
  ASSERT_NE(seen->sheetAfter, -1);
  ASSERT_NE(seen->sheetAfter, seen->sheetBefore) << "no reload took place";
  ASSERT_EQ(seen->before.width, 640);
  ASSERT_EQ(seen->after.width, 640);
  EXPECT_EQ(seen->imagesAfter, seen->imagesBefore);
  int differing = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (seen->before.Row(y)[x] != seen->after.Row(y)[x] && differing++ == 0) {
        firstX = x;
        firstY = y;
      }
  EXPECT_EQ(differing, 0) << "first at " << firstX << ", " << firstY;
}

class ReloadStateGameTest : public shelltest::ShellTest {};

// A common event reserved before the window mode changes still runs once the reserving event
// has ended.
TEST_F(ReloadStateGameTest, AReservedCommonEventOutlivesAChangeOfTheWindowMode) {
  constexpr int32_t kReservedRan = 2000003, kSwitched = 2000004;
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  EventScript first;
  first.ReserveEvent(500001).Wait(30).VariableOperation(kSetUp, 1, 0);
  game.commonEvents.push_back(
      testsupport::MakeCommonEventWhile("Reserving", first.Finish(), 0x21, kSetUp, 0));
  game.commonEvents.push_back(testsupport::MakeCommonEvent(
      "Reserved", EventScript().VariableOperation(kReservedRan, 1, 0).Finish(), 0));
  EventScript switching;
  switching.Wait(10).VariableOperation(kScreenMode, 2, 0).VariableOperation(kScreenMode, 0, 0);
  game.commonEvents.push_back(testsupport::MakeCommonEventWhile(
      "Switching", switching.VariableOperation(kSwitched, 1, 0).Finish(), 0x22, kSwitched, 0));
  ASSERT_TRUE(game.Write(folder));
  kit::headless::SetFrameLimit(kFrameLimit);
  ASSERT_EQ(RunGame("", folder), 0);
  EXPECT_EQ(TheVariableStore.GetInt(kSwitched), 1);
  EXPECT_EQ(TheVariableStore.GetInt(kSetUp), 1);
  EXPECT_EQ(TheVariableStore.GetInt(kReservedRan), 1);
  ShutdownGame();
}

INSTANTIATE_TEST_SUITE_P(Reloads, ReloadImagesGameTest,
                         ::testing::Values(Reload::kWindowMode, Reload::kFrozenWindowMode,
                                           Reload::kF11, Reload::kLoad));

}  // namespace

// The map view of the running game across the reloads an event asks for: every presented frame
// of a still scene stays the same while the window mode changes, the frame drawn right after the
// change included.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/headless/headless.h"
#include "platform/image.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "state/system_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/harness.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;

constexpr int32_t kSetUp = 2000000;
constexpr int32_t kImageChipMode = 9000121;
constexpr int32_t kPanoramaNumber = 9000066;
constexpr int32_t kScreenMode = 9000138;  // 0 window, 2 full screen
constexpr uint32_t kChipColour = 0xFF40A060u;
// The scene is still from kBefore on; the mode changes after kAsk and back five frames later.
constexpr int kBefore = 30;
constexpr int kAsk = 40;
constexpr int kAfter = 70;
constexpr int kFrameLimit = 80;

struct Frames {
  kit::Surface before;
  int changed = 0;
  int firstChangedFrame = -1;
};

class MapViewReloadGameTest : public shelltest::ShellTest {
 protected:

  // A picture of one colour in the game's "Picture" folder.
  bool WritePicture(const std::string& name, int width, int height, uint32_t colour) const {
    testsupport::HeadlessKit writer;
    std::filesystem::create_directories(folder + "Data/Picture");
    return testsupport::WritePng(folder + "Data/Picture/" + name,
                                 testsupport::FlatImage(width, height, colour));
  }
};

// Image-chip mode: every cell shows the chip of plain tile 0 (tile-flag index 32, list entry 33)
// over a panorama of another colour, which shows wherever a chip is missing.
TEST_F(MapViewReloadGameTest, ImageChipsStayDrawnAcrossAChangeOfTheWindowMode) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.system.panoramas = {{"Picture/Sky.png", 0, 0, 0}};
  EventScript setUp;
  setUp.VariableOperation(kPanoramaNumber, 0, 0)
      .VariableOperation(kImageChipMode, 1, 0)
      .Extended(20, "Picture/Chip.png=>32,0,0/1,1")
      .VariableOperation(kSetUp, 1, 0)
      .Wait(kAsk)
      .VariableOperation(kScreenMode, 2, 0)
      .Wait(5)
      .VariableOperation(kScreenMode, 0, 0);
  game.commonEvents.push_back(
      testsupport::MakeCommonEventWhile("Set up", setUp.Finish(), 0x21, kSetUp, 0));
  ASSERT_TRUE(game.Write(folder));
  ASSERT_TRUE(WritePicture("Chip.png", 32, 32, kChipColour));
  ASSERT_TRUE(WritePicture("Sky.png", 640, 480, 0xFF2030C0u));

  auto seen = std::make_shared<Frames>();
  auto count = std::make_shared<int>(0);
  kit::headless::SetPresentHook([seen, count](int) {
    if (TheEngineState.EngineMode != 1) return;
    const int frame = ++*count;
    if (frame == kBefore) seen->before = kit::headless::PresentedFrame();
    if (frame <= kBefore || frame > kAfter) return;
    const kit::Surface now = kit::headless::PresentedFrame();
    bool same = now.width == seen->before.width && now.height == seen->before.height;
    for (int y = 0; same && y < now.height; ++y)
      for (int x = 0; same && x < now.width; ++x) same = now.Row(y)[x] == seen->before.Row(y)[x];
    if (!same && seen->changed++ == 0) seen->firstChangedFrame = frame;
  });
  kit::headless::SetFrameLimit(kFrameLimit);
  ASSERT_EQ(RunGame("", folder), 0);
  ShutdownGame();

  ASSERT_EQ(seen->before.width, 640);
  EXPECT_EQ(seen->before.Row(240)[320], kChipColour);
  EXPECT_EQ(seen->changed, 0) << "first at frame " << seen->firstChangedFrame;
}

// The fog given by its text form with a parallax divisor: the divisor is part of the saved
// system state, and the map view rebuilt after the load does not clear it.
TEST_F(MapViewReloadGameTest, AFogFromItsTextKeepsItsParallaxAcrossALoad) {
  constexpr int32_t kFogText = 9900031;
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Counters").Number("value").Row("first"));
  EventScript setUp;
  setUp.StringOperation(kFogText, testsupport::StringSource::Literal, testsupport::StringOp::Assign,
                        0, "Picture/Fog.png\n0\n0\n2")
      .Wait(5)
      .VariableOperation(kSetUp, 1, 0)
      .Command(command_code::kSaveLoad, {0, 1})  // save to slot 1
      .Wait(5)
      .Command(command_code::kSaveLoad, {1, 1});  // load it
  game.commonEvents.push_back(
      testsupport::MakeCommonEventWhile("Set up", setUp.Finish(), 0x21, kSetUp, 0));
  ASSERT_TRUE(game.Write(folder));
  ASSERT_TRUE(WritePicture("Fog.png", 640, 480, kChipColour));
  auto before = std::make_shared<int32_t>(-1);
  auto count = std::make_shared<int>(0);
  kit::headless::SetPresentHook([before, count](int) {
    if (TheEngineState.EngineMode == 1 && ++*count == 12) *before = TheSystemState.FogScrollDivisor;
  });
  kit::headless::SetFrameLimit(60);
  ASSERT_EQ(RunGame("", folder), 0);
  EXPECT_EQ(*before, 2);
  EXPECT_EQ(TheSystemState.FogScrollDivisor, 2);
  EXPECT_EQ(TheSystemState.FogNumber, -2);
  ShutdownGame();
}

}  // namespace

// An error report of the running game shows its band over the frame the player saw last, whether
// it is raised while the frame draws (a character's sheet that is missing, loaded in the draw,
// after the frame was cleared) or by a command between frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/headless/headless.h"
#include "platform/window.h"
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
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;

constexpr int32_t kStage = 2000000;  // 1 asks for the report's cause
constexpr int32_t kDone = 2000001;
constexpr int kWidth = 640, kHeight = 480;
constexpr int kBandTop = 192, kBandBottom = 288;
constexpr uint32_t kPictureColour = 0xFFC00000u;
constexpr int kFrameLimit = 120;

enum class Raised { kInTheDraw, kByACommand };

// 150: shows a file picture on number at the top left, at once, opaque.
EventScript& Show(EventScript& script, int32_t number, const std::string& file) {
  return script.Command(command_code::kPicture,
                        {testsupport::PictureWord().Word(), number, 0, 1, 1, 1, 255, 0, 0, 100, 0,
                         0, testsupport::PictureColour(100, 100, 100)},
                        {file});
}

testsupport::TinyGame ReportGame(Raised raised) {
  testsupport::TinyGame game;
  MapData& map = game.AddMap(20, 15);
  // A character that appears at stage 1 with a sheet that is not there: the draw loads it.
  EventPage missing = testsupport::MakeEventPage(EventScript().Finish(), 0);
  missing.GraphicName = "CharaChip/Missing.png";
  missing.Conditions.ConditionBytes[0] = 0x11;  // in use: stage >= 1
  missing.Conditions.VariableNumbers[0] = kStage;
  missing.Conditions.Values[0] = 1;
  if (raised == Raised::kInTheDraw) {
    map.Events.push_back(testsupport::MakeMapEvent(0, "Unseen", 5, 5, {missing}));
  }
  EventScript script;
  Show(script, 1, "Picture/Screen.png").Wait(5).VariableOperation(kStage, 1, 0);
  if (raised == Raised::kByACommand) Show(script, 2, "Picture/Missing.png");
  script.Wait(5).VariableOperation(kDone, 1, 0);
  game.commonEvents.push_back(
      testsupport::MakeCommonEventWhile("Scene", script.Finish(), 0x21, kDone, 0));
  return game;
}

struct ReportSeen {
  shelltest::ReportPresents presents;
  int reports = 0;
  kit::Surface band;  // the frame the first report presented
};

class ReportOverFrameGameTest : public shelltest::GameRunTest,
                                public ::testing::WithParamInterface<Raised> {};

TEST_P(ReportOverFrameGameTest, TheBandShowsOverTheFrameLastPresented) {
  ASSERT_TRUE(ReportGame(GetParam()).Write(folder));
  {
    testsupport::HeadlessKit writer;
    std::filesystem::create_directories(folder + "Data/Picture");
    ASSERT_TRUE(testsupport::WritePng(folder + "Data/Picture/Screen.png",
                                      testsupport::FlatImage(kWidth, kHeight, kPictureColour)));
  }
  auto seen = std::make_shared<ReportSeen>();
  kit::headless::SetPresentHook([seen](int) {
    if (seen->presents.ConfirmIfReport() && seen->reports++ == 0)
      seen->band = kit::headless::PresentedFrame();
  });
  kit::headless::SetFrameLimit(kFrameLimit);
  ASSERT_EQ(RunGame("", folder), 0);
  ShutdownGame();

  ASSERT_EQ(seen->reports, 1);
  ASSERT_EQ(seen->band.width, kWidth);
  int pictureOutside = 0;
  for (int y = 0; y < kHeight; ++y) {
    if (y >= kBandTop && y < kBandBottom) continue;
    for (int x = 0; x < kWidth; ++x) pictureOutside += seen->band.Row(y)[x] == kPictureColour;
  }
  EXPECT_EQ(pictureOutside, kWidth * (kHeight - (kBandBottom - kBandTop)));
  // The band lies over the picture: its dark green with a little of the picture's red.
  const uint32_t band = seen->band.Row(kBandBottom - 4)[kWidth - 10];
  EXPECT_NEAR(static_cast<int>(band >> 16 & 0xFF), 0xC0 * 15 / 255, 2);
  EXPECT_NEAR(static_cast<int>(band >> 8 & 0xFF), 50 * 240 / 255, 2);
}

INSTANTIATE_TEST_SUITE_P(Reports, ReportOverFrameGameTest,
                         ::testing::Values(Raised::kInTheDraw, Raised::kByACommand),
                         [](const ::testing::TestParamInfo<Raised>& info) {
                           return info.param == Raised::kInTheDraw ? "RaisedInTheDraw"
                                                                   : "RaisedByACommand";
                         });

}  // namespace

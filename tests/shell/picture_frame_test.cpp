// Pictures in the running game: the real start-up and frames, in process and headless, with an
// event that shows pictures through the table (a stand-in for the picture command) and one that
// looks at the presented frames.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/basic_data.h"
#include "interpreter/command_table.h"
#include "platform/draw.h"
#include "platform/headless/headless.h"
#include "platform/image.h"
#include "screen/picture_table.h"
#include "shell/main/start_up.h"
#include "tests/platform/render_test_support.h"
#include "tests/shell/picture_game_fixture.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/interpreter_test_handlers.h"
#include "tests/support/picture_builder.h"
#include "tests/support/picture_image_writer.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;
using testsupport::PictureFrameColour;
using testsupport::PictureShow;

constexpr int32_t kShown = 2000002;
constexpr int kShowCode = command_code::kPicture;
constexpr int kLookCode = command_code::kColour;
// Presents before the run ends (the loading screen takes some), and the game frame looked at last.
constexpr int kFrameLimit = 200;
constexpr int kLastFrame = 30;
// The fading picture: frame 1 (red) from opacity 0 to 255 over 20 frames.
constexpr int32_t kFading = 6;
// The screenshot picture: the frame presented before the look of kShotFrame, at a quarter of its
// size with its top-left at (kShotX, kShotY).
constexpr int32_t kShot = 7;
constexpr int kShotFrame = 10;
constexpr int kShotX = 480, kShotY = 300;

struct Observation {
  int imagesBefore = -1, imagesShown = -1, imagesCleared = -1;
  std::size_t shotFrames = 0;
  int frames = 0;
  bool middleSeen = false;
  kit::Surface last;
};
Observation seen;

bool ShowPictures(EventInterpreter&) {
  seen.imagesBefore = kit::GetImageSystemValue();
  PictureShow("Picture/Sheet.png").Split(2, 2).Pattern(4).At(10, 10).On(ThePictureTable, 1, 1);
  PictureShow("Picture/Sheet.png").Split(2, 2).Pattern(2).At(240, 80).Anchor(1).Zoom(150, 150)
      .Angle(300).On(ThePictureTable, 2, 2);
  PictureShow("Picture/Skin.png").Size(160, 96).At(300, 10).On(ThePictureTable, 3, 3);
  PictureShow("<GRADX-900-009>").Size(200, 40).At(10, 200).On(ThePictureTable, 4, 4);
  PictureShow("Picture/Sheet.png").Split(2, 2).At(10, 300).Time(20).On(ThePictureTable, kFading,
                                                                         kFading);
  seen.imagesShown = kit::GetImageSystemValue();
  return true;
}

bool LookAtTheFrame(EventInterpreter&) {
  ++seen.frames;
  const std::size_t fading = ThePictureTable.FindStart(kFading);
  if (fading < ThePictureTable.Pictures().size() && !seen.middleSeen &&
      ThePictureTable.Pictures()[fading].DrawnOpacity == 127) {
    // The fade passed its middle frame.
    seen.middleSeen = true;
  }
  if (seen.frames == kShotFrame) {
    PictureShow("<SCREENSHOT>").At(kShotX, kShotY).Zoom(25, 25).On(ThePictureTable, kShot, kShot);
    const std::size_t shot = ThePictureTable.FindStart(kShot);
    if (shot < ThePictureTable.Pictures().size()) {
      seen.shotFrames = ThePictureTable.Pictures()[shot].FrameHandles.size();
    }
  }
  if (seen.frames == kLastFrame) {
    seen.last = kit::BackBuffer();
    // The frame's own images (the map screenshot, the screenshot itself) may have been made
    // since the show; the picture image list holds only the screenshot's frames.
    seen.imagesBefore = kit::GetImageSystemValue() - (seen.imagesShown - seen.imagesBefore) -
                        static_cast<int>(seen.shotFrames);
    ThePictureTable.Clear(1);
    seen.imagesCleared = kit::GetImageSystemValue();
  }
  return true;
}

class PictureFrameTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    interpreter_test::Install();
    SetCommandEntry(kShowCode, {CommandKind::kContinue, &ShowPictures});
    SetCommandEntry(kLookCode, {CommandKind::kContinue, &LookAtTheFrame});
    seen = Observation();
  }
  void TearDown() override {
    RestoreCommandTable();
    ShellTest::TearDown();
  }
};

TEST_F(PictureFrameTest, PicturesAreUpdatedAndDrawnInTheRunningGame) {
  ASSERT_TRUE(shelltest::OnceAndEveryFrameGame(kShowCode, kShown, kLookCode).Write(folder));
  ASSERT_NO_FATAL_FAILURE(shelltest::WritePictureFiles(folder));
  kit::headless::SetFrameLimit(kFrameLimit);
  RunGame("", folder);
  ShutdownGame();

  ASSERT_GE(seen.frames, kLastFrame);
  ASSERT_TRUE(seen.middleSeen);
  ASSERT_EQ(seen.last.width, 640);
  EXPECT_EQ(seen.last.Row(42)[42] | 0xFF000000u, PictureFrameColour(3));
  EXPECT_EQ(seen.last.Row(330)[40] | 0xFF000000u, PictureFrameColour(0));
  EXPECT_EQ(seen.last.Row(210)[10] | 0xFF000000u, 0xFFFF0000u);
  EXPECT_EQ(seen.last.Row(60)[380] | 0xFF000000u, PictureFrameColour(4));
  // The screenshot picture shows the earlier frame at a quarter: the sheet frame's middle, the
  // turned frame's centre, the window frame's centre and the gradient near its red end.
  ASSERT_EQ(seen.shotFrames, 1u);
  auto shot = [](int x, int y) {
    return seen.last.Row(kShotY + y / 4)[kShotX + x / 4] | 0xFF000000u;
  };
  EXPECT_EQ(shot(42, 42), PictureFrameColour(3));
  EXPECT_EQ(shot(240, 80), PictureFrameColour(1));
  EXPECT_EQ(shot(380, 60), PictureFrameColour(4));
  const uint32_t red = shot(20, 220);
  EXPECT_GT((red >> 16) & 0xFF, 220u);
  EXPECT_EQ((red >> 8) & 0xFF, 0u);
  EXPECT_LT(red & 0xFF, 35u);
  EXPECT_EQ(shot(600, 440), 0xFF000000u);
  EXPECT_TRUE(rendertest::MatchesGolden(seen.last, "picture_frame"));
  EXPECT_GT(seen.imagesShown, seen.imagesBefore);
  EXPECT_EQ(seen.imagesCleared, seen.imagesBefore);
}

}  // namespace

namespace {

// Shows, through the picture and effect commands of a running game magnified twice, a turned
// picture and one on four corners at the largest position a variable holds (twice that in
// window pixels, past the int range; the effect's shift moves the second further), and a plain
// one on the screen.
class FarPictureGameTest : public shelltest::GameRunTest {
 protected:
  // The frames the game presents, its far pictures shown or not.
  std::vector<std::vector<uint32_t>> RunFarPictures(bool far) {
    constexpr int32_t kDone = 2000000, kFar = 2000001, kFarRight = 2000002, kShift = 2000003;
    testsupport::TinyGame game;
    game.gameDat.settingsBytes[BasicData::kByteFreeScreenSize] = 1;
    game.gameDat.settings16[BasicData::kSetting16ScreenWidth] = 320;
    game.gameDat.settings16[BasicData::kSetting16ScreenHeight] = 240;
    game.AddMap(20, 15);
    EventScript script;
    // The largest values a variable holds; twice that in window pixels.
    script.VariableOperation(kFar, 2000000000, 0)
        .VariableOperation(kFarRight, 2000000000, -64, testsupport::Assign::Set,
                           testsupport::Calc::Add)
        .VariableOperation(kShift, 200000000, 0);
    testsupport::PictureWord plain;
    auto show = [&](testsupport::PictureWord word, int32_t number, int32_t x, int32_t y,
                    int32_t angle, std::vector<int32_t> corners) {
      std::vector<int32_t> arguments = {word.Word(), number, 0, 2, 2, 1, 255, x, y, 100, angle, 0,
                                        testsupport::PictureColour(100, 100, 100), 0, number};
      if (!corners.empty()) {
        arguments.resize(19, 0);
        arguments.insert(arguments.end(), corners.begin(), corners.end());
      }
      script.Command(kShowCode, arguments, {"Picture/Sheet.png"});
    };
    show(plain, 1, 20, 20, 0, {});
    if (far) {
      show(plain, 2, kFar, 100, 300, {});
      testsupport::PictureWord corners;
      corners.FourCorners = true;
      show(corners, 3, kFarRight, 10, 0, {kFar, 10, kFarRight, 74, kFar, 74});
      // The shift moves the corners past the int range.
      script.Command(command_code::kEffect,
                     {testsupport::EffectWord(0, 2), 0, 3, 3, kShift, 0, 0});
    }
    script.VariableOperation(kDone, 1, 0);
    game.commonEvents.push_back(
        testsupport::MakeCommonEventWhile("Show", script.Finish(), 0x21, kDone, 0));
    EXPECT_TRUE(game.Write(folder));
    shelltest::WritePictureFiles(folder);
    auto frames = std::make_shared<std::vector<std::vector<uint32_t>>>();
    kit::headless::SetPresentHook([frames](int) {
      const kit::Surface& frame = kit::headless::PresentedFrame();
      frames->emplace_back(frame.pixels);
    });
    kit::headless::SetFrameLimit(80);
    EXPECT_EQ(RunGame("", folder), 0);
    ShutdownGame();
    kit::headless::Reset();
    ResetStartUpState();
    return *frames;
  }
};

// The far pictures draw nothing: every frame is the frame of the game without them, and the
// game goes on to its end.
TEST_F(FarPictureGameTest, PicturesNearTheIntRangesEndDrawNothingAndTheGameGoesOn) {
  const std::vector<std::vector<uint32_t>> with = RunFarPictures(true);
  const std::vector<std::vector<uint32_t>> without = RunFarPictures(false);
  ASSERT_EQ(with.size(), without.size());
  ASSERT_GT(with.size(), 20u);
  for (std::size_t i = 0; i < with.size(); ++i) {
    ASSERT_TRUE(with[i] == without[i]) << "frame " << i << " differs";
  }
}

}  // namespace

/*
 * Runs the engine state's screen transitions on a 16 x 8 headless screen and checks the countdown,
 * what is drawn, and which images stay alive. The usual path is that LoadTransitionImage stores a
 * setting, CaptureTransitionScreen takes the old screen and StartTransition begins; then each
 * frame runs UpdateTimers before DrawTransition. The setting and the running transition are kept
 * apart, so a new setting may arrive in mid-run, and a mask has to live as long as either of them
 * uses it. TheEngineState is global, so the fixture gives each test a fresh one, and leaks are
 * found by comparing the kit's image count.
 */
#include "screen/screen_transition.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/game_folders.h"
#include "data/database.h"
#include "platform/draw.h"
#include "platform/image.h"
#include "screen/screen_filters.h"
#include "screen/screen_mask.h"
#include "state/engine_state.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"
#include "tests/platform/render_test_support.h"
#include "tests/screen/screen_test_fixture.h"
#include "tests/support/database_writer.h"
#include "tests/support/grey_image_writer.h"
#include "tests/support/harness.h"
#include "tests/support/test_paths.h"

namespace {

using rendertest::Argb;
using rendertest::R;

constexpr int kWidth = 16;
constexpr int kHeight = 8;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;

// A small game whose System DB names four transition masks: a gradient, a disc, one missing
// file and one outside the game folder.
class TransitionTest : public ScreenKitTest {
 protected:
  void SetUp() override {
    ScreenKitTest::SetUp();
    StartKit(kWidth, kHeight);
    ASSERT_TRUE(testsupport::WriteGreyPng(GameFolderPath + "gradient.png",
                                          testsupport::GreyGradient(kWidth, kHeight)));
    ASSERT_TRUE(testsupport::WriteGreyPng(GameFolderPath + "disc.png",
                                          testsupport::GreyDisc(kWidth, kHeight, 3)));
    ASSERT_TRUE(testsupport::WriteGreyPng(GameFolder() + "/outside.png",
                                          testsupport::GreyGradient(kWidth, kHeight)));
    testsupport::SystemDbContents contents;
    contents.transitions = {"gradient.png", "disc.png", "missing.png", "../../outside.png"};
    SystemDb = testsupport::BuildSystemDb(contents);
    TheEngineState = EngineState();
    TheEngineState.CreateTransitionBuffers();
    // Counted after the buffers are made, so that a test which ends at startImages_ has left no
    // mask or other image behind.
    startImages_ = kit::GetImageSystemValue();
  }
  void TearDown() override {
    TheEngineState = EngineState();
    ScreenKitTest::TearDown();
  }

  // The old screen: white, captured as a command captures it.
  static void CaptureWhite() {
    kit::SetDrawTargetImage(kit::kBackBuffer);
    kit::BackBuffer().Resize(kWidth, kHeight, kWhite);
    CaptureTransitionScreen(TheEngineState);
  }
  // One frame: the update's countdown, then the draw over a black frame. The opacity the old
  // screen was drawn with, or -1 when nothing was drawn.
  static int StepFrame() {
    TheEngineState.UpdateTimers();
    kit::SetDrawTargetImage(kit::kBackBuffer);
    kit::ClearDrawScreen();
    // The image count and the blend mode are how this helper sees the draw. The count is zeroed
    // first so that it covers just this frame, and DrawTransition leaves its opacity set for
    // reading. With no image drawn the blend mode would be a leftover value, hence the -1.
    kit::ResetDrawnImageCount();
    DrawTransition(TheEngineState);
    if (kit::GetDrawnImageCount() == 0) return -1;
    int mode = 0, opacity = 0;
    kit::GetBlendMode(&mode, &opacity);
    return opacity;
  }

  int startImages_ = 0;
};

TEST_F(TransitionTest, CountdownAndDrawnOpacityFrameByFrame) {
  struct Frame {
    int32_t countdown;
    int opacity;  // -1 nothing drawn
    bool running;
  };
  struct Case {
    const char* name;
    int frameUnit;
    int32_t frames;
    bool twoPhase;
    std::vector<Frame> frames_;
  };
  // Opacity is countdown x 255 / frames, cut to a whole number: 19 x 255 / 20 = 242. The countdown
  // falls by the frame unit before the draw, so 20 frames show 19 down to 0; at 0 the old screen
  // is still drawn, with opacity 0, and the transition ends only below 0. In two phases the frame
  // that would end the first one captures instead, draws nothing and sets the countdown back to
  // the full length. INT_MIN comes out at -10, with no wrap to a positive count.
  const Case cases[] = {
      {"20 frames",
       1,
       20,
       false,
       {{19, 242, true}, {18, 229, true}, {17, 216, true}, {16, 204, true}, {15, 191, true},
        {14, 178, true}, {13, 165, true}, {12, 153, true}, {11, 140, true}, {10, 127, true},
        {9, 114, true},  {8, 102, true},  {7, 89, true},   {6, 76, true},   {5, 63, true},
        {4, 51, true},   {3, 38, true},   {2, 25, true},   {1, 12, true},   {0, 0, true},
        {-1, -1, false}}},
      {"20 frames at frame unit 2",
       2,
       20,
       false,
       {{18, 229, true}, {16, 204, true}, {14, 178, true}, {12, 153, true}, {10, 127, true},
        {8, 102, true}, {6, 76, true}, {4, 51, true}, {2, 25, true}, {0, 0, true},
        {-2, -1, false}}},
      {"0 frames", 1, 0, false, {{-1, -1, false}}},
      // The first draw captures again and starts the second phase, which the next one ends.
      {"0 frames in two phases", 1, 0, true, {{0, -1, true}, {-1, -1, false}}},
      {"2 frames in two phases",
       1,
       2,
       true,
       {{1, 127, true}, {0, 0, true}, {2, -1, true}, {1, 127, true}, {0, 0, true},
        {-1, -1, false}}},
      // Lengths from variables.
      {"-1 frames", 1, -1, false, {{-2, -1, false}}},
      {"INT_MIN frames", 1, INT_MIN, false, {{-10, -1, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameUnit = c.frameUnit;
    TheEngineState.LoadTransitionImage(-1, c.frames, 0);
    CaptureWhite();
    TheEngineState.TransitionRecapture = c.twoPhase ? 1 : 0;
    TheEngineState.StartTransition();
    for (std::size_t i = 0; i < c.frames_.size(); ++i) {
      const Frame& expected = c.frames_[i];
      const int opacity = StepFrame();
      EXPECT_EQ(TheEngineState.TransitionCountdown, expected.countdown) << "frame " << i;
      EXPECT_EQ(opacity, expected.opacity) << "frame " << i;
      EXPECT_EQ(TheEngineState.TransitionRunning, expected.running ? 1 : 0) << "frame " << i;
    }
    EXPECT_EQ(TheEngineState.RunningTransitionKind, -1);
    EXPECT_EQ(TheEngineState.TransitionRecapture, 0);
    EXPECT_EQ(kit::GetImageSystemValue(), startImages_);
  }
}

TEST_F(TransitionTest, VeryLongTransitionsKeepTheirOpacityInRange) {
  TheEngineState.LoadTransitionImage(-1, 100000000, 0);
  CaptureWhite();
  TheEngineState.StartTransition();
  // 99,999,999 x 255 / 100,000,000, which overflows 32 bits on the way; the white old screen
  // shows at that opacity.
  EXPECT_EQ(StepFrame(), 254);
  EXPECT_EQ(R(kit::BackBuffer().Row(0)[0]), 254);
  // Setting the countdown by hand reaches the middle without stepping through 50 million frames.
  // The step lowers it to 50,000,000, and 50,000,000 x 255 / 100,000,000 = 127.5 gives 127.
  TheEngineState.TransitionCountdown = 50000001;
  EXPECT_EQ(StepFrame(), 127);
}

TEST_F(TransitionTest, SecondPhaseCapturesTheScreenAsLastDrawn) {
  TheEngineState.LoadTransitionImage(-1, 1, 0);
  CaptureWhite();
  TheEngineState.TransitionRecapture = 1;
  TheEngineState.StartTransition();
  // The hold flag passed to LoadTransitionImage is 0, yet the first of two phases holds the
  // interpreters anyway.
  EXPECT_TRUE(TheEngineState.TransitionHoldsInterpreters());
  StepFrame();  // countdown 0
  // The frame after: the back buffer shows the new map, while the frame draws elsewhere.
  TheEngineState.UpdateTimers();
  // StepFrame can't be used here because it clears the back buffer, which must hold the new
  // picture when the capture reads it. The draw target is another image, to show that the capture
  // takes the back buffer and leaves the target as it found it.
  kit::BackBuffer().Resize(kWidth, kHeight, Argb(255, 10, 200, 30));
  const int elsewhere = kit::CreateRenderTarget(kWidth, kHeight, 0);
  kit::SetDrawTargetImage(elsewhere);
  DrawTransition(TheEngineState);
  EXPECT_EQ(kit::GetDrawTarget(), elsewhere);
  EXPECT_EQ(rendertest::PixelAt(TheEngineState.TransitionImage, 5, 5), Argb(255, 10, 200, 30));
  // The second phase starts again at the full duration, here 1.
  EXPECT_EQ(TheEngineState.TransitionCountdown, 1);
  EXPECT_EQ(TheEngineState.TransitionRecapture, 0);
  // The second phase holds the interpreters only when the setting says so.
  EXPECT_FALSE(TheEngineState.TransitionHoldsInterpreters());
  kit::DeleteImage(elsewhere);
}

TEST_F(TransitionTest, CancelStopsAtOnceAndReleasesAReplacedMask) {
  TheEngineState.LoadTransitionImage(0, 10, 1);
  const int32_t first = TheEngineState.TransitionMaskImage;
  ASSERT_GT(first, 0);
  CaptureWhite();
  TheEngineState.TransitionRecapture = 1;
  TheEngineState.StartTransition();
  StepFrame();
  EXPECT_TRUE(TheEngineState.TransitionHoldsInterpreters());
  // A new setting while it runs: the running transition keeps its mask.
  TheEngineState.LoadTransitionImage(1, 10, 0);
  int width = 0, height = 0;
  EXPECT_EQ(kit::GetImageSize(first, &width, &height), 0);
  EXPECT_EQ(TheEngineState.RunningTransitionMask, first);
  // No setting refers to the gradient any more, so the cancel has to free it. GetImageSize answers
  // 0 for a living image and -1 for one that is gone.
  TheEngineState.CancelTransition();
  EXPECT_EQ(TheEngineState.TransitionRunning, 0);
  EXPECT_EQ(TheEngineState.TransitionRecapture, 0);
  EXPECT_EQ(TheEngineState.RunningTransitionKind, -1);
  EXPECT_EQ(TheEngineState.RunningTransitionMask, -1);
  EXPECT_EQ(kit::GetImageSize(first, &width, &height), -1);
  EXPECT_FALSE(TheEngineState.TransitionHoldsInterpreters());
  EXPECT_EQ(StepFrame(), -1);
  // What is left is the new setting's mask.
  EXPECT_EQ(kit::GetImageSystemValue(), startImages_ + 1);
}

TEST_F(TransitionTest, ARunningMaskIsReleasedWhenItsTransitionEnds) {
  TheEngineState.LoadTransitionImage(0, 2, 0);
  const int32_t first = TheEngineState.TransitionMaskImage;
  CaptureWhite();
  TheEngineState.StartTransition();
  TheEngineState.LoadTransitionImage(-1, 20, 0);
  int width = 0, height = 0;
  while (TheEngineState.TransitionRunning) StepFrame();
  EXPECT_EQ(kit::GetImageSize(first, &width, &height), -1);
  EXPECT_EQ(TheEngineState.RunningTransitionMask, -1);
  EXPECT_EQ(kit::GetImageSystemValue(), startImages_);
  // A mask that is still the setting's stays with the setting.
  TheEngineState.LoadTransitionImage(1, 1, 0);
  // Here the setting isn't replaced, so the end of the transition must leave the mask loaded for
  // the next one started with this setting. RunningTransitionMask keeps the handle too, whereas it
  // goes to -1 when the mask is released.
  const int32_t second = TheEngineState.TransitionMaskImage;
  TheEngineState.StartTransition();
  while (TheEngineState.TransitionRunning) StepFrame();
  EXPECT_EQ(TheEngineState.RunningTransitionMask, second);
  EXPECT_EQ(kit::GetImageSize(second, &width, &height), 0);
}

TEST_F(TransitionTest, ReloadLoadsTheStoredMaskAndNothingElse) {
  // No mask file: nothing is loaded and the plain fade stays.
  TheEngineState.LoadTransitionImage(-1, 7, 1);
  // Entry -2 means a reload from the stored file name. The other two arguments are ignored:
  // duration 7 and hold flag 1 survive the zeros passed here.
  TheEngineState.LoadTransitionImage(-2, 0, 0);
  EXPECT_EQ(TheEngineState.TransitionMaskImage, 0);
  EXPECT_EQ(TheEngineState.TransitionPlainFade, 1);
  EXPECT_EQ(TheEngineState.TransitionDuration, 7);
  EXPECT_EQ(TheEngineState.TransitionHoldsEvents, 1);

  TheEngineState.LoadTransitionImage(0, 9, 1);
  EXPECT_EQ(TheEngineState.TransitionImageFile, GameFolderPath + "gradient.png");
  // The kit lost its images (a graphics restore).
  kit::DeleteAllImages();
  // Freeing all images also took the two transition buffers, so they are made again before the
  // mask is reloaded from TransitionImageFile.
  TheEngineState.CreateTransitionBuffers();
  TheEngineState.LoadTransitionImage(-2, 0, 0);
  int width = 0, height = 0;
  EXPECT_EQ(kit::GetImageSize(TheEngineState.TransitionMaskImage, &width, &height), 0);
  EXPECT_EQ(TheEngineState.TransitionPlainFade, 0);
  EXPECT_EQ(TheEngineState.TransitionDuration, 9);
  EXPECT_EQ(TheEngineState.TransitionHoldsEvents, 1);
}

TEST_F(TransitionTest, MaskThatCannotBeLoadedDrawsNothing) {
  // Entry 2 names a file that doesn't exist and entry 3 a path leading out of the game folder. A
  // failed load gives -1, not the 0 that stands for no mask, and TransitionPlainFade is 0, so the
  // transition draws nothing instead of falling back to a fade.
  for (int32_t entry : {2, 3}) {
    SCOPED_TRACE(entry);
    TheEngineState.LoadTransitionImage(entry, 4, 0);
    EXPECT_EQ(TheEngineState.TransitionMaskImage, -1);
    EXPECT_EQ(TheEngineState.TransitionPlainFade, 0);
    CaptureWhite();
    TheEngineState.StartTransition();
    EXPECT_EQ(StepFrame(), -1);
    TheEngineState.CancelTransition();
  }
  EXPECT_EQ(kit::GetImageSystemValue(), startImages_);
}

TEST_F(TransitionTest, MaskTransitionWipesDarkPixelsFirst) {
  TheEngineState.LoadTransitionImage(0, 4, 0);
  CaptureWhite();
  TheEngineState.StartTransition();
  // Countdown 3 of 4: blend parameter 255 - 191 = 64, so the threshold is 64 x 319 / 255 - 64
  // = 16: the darkest columns are gone, the light ones still fully there.
  StepFrame();
  const kit::Surface& screen = kit::BackBuffer();
  EXPECT_EQ(screen.Row(0)[0], kBlack);
  EXPECT_EQ(screen.Row(0)[kWidth - 1], kWhite);
}

TEST_F(TransitionTest, BuffersAreWholeMagnificationStepsAndClearTheReservedEvent) {
  // Sizes are cut to whole multiples of the magnification: 33 / 2 = 16, x 2 = 32, and 17 / 2 = 8,
  // x 2 = 16.
  ScreenWidth = 33;
  ScreenHeight = 17;
  Magnification = 2;
  TheEngineState.ReservedCommonEvent = 5;
  TheEngineState.CreateTransitionBuffers();
  int width = 0, height = 0;
  kit::GetImageSize(TheEngineState.TransitionImage, &width, &height);
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 16);
  kit::GetImageSize(TheEngineState.HeldScreenImage, &width, &height);
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 16);
  EXPECT_EQ(TheEngineState.ReservedCommonEvent, -1);
  // The old buffers went with the new ones made.
  EXPECT_EQ(kit::GetImageSystemValue(), startImages_);
}

TEST_F(TransitionTest, HeldScreenIsDrawnOpaqueOverTheFrame) {
  kit::SetDrawTargetImage(kit::kBackBuffer);
  kit::BackBuffer().Resize(kWidth, kHeight, Argb(255, 40, 50, 60));
  kit::CopyScreenToImage(0, 0, kWidth, kHeight, TheEngineState.HeldScreenImage, 1);
  kit::ClearDrawScreen();
  // With this blend state still in force the copied colour would come back altered, so
  // DrawHeldScreen has to set an opaque one itself.
  kit::SetBlendMode(2, 100);
  DrawHeldScreen(TheEngineState);
  EXPECT_EQ(kit::BackBuffer().Row(3)[3], Argb(255, 40, 50, 60));
}

// The restart point's order: the kit's free-all, the masks reset, fresh records, the buffers.
TEST_F(TransitionTest, TwoRestartsLeaveTheImageCountWhereItWas) {
  auto restart = [] {
    // The images are freed first, then the records are replaced, which forgets the dead handles.
    // The buffers come last, because assigning a fresh EngineState would overwrite the handles
    // that CreateTransitionBuffers stores there.
    kit::DeleteAllImages();
    TheScreenMask.Reset();
    TheEngineState = EngineState();
    TheSystemState = SystemState();
    TheEngineState.CreateTransitionBuffers();
  };
  // The first restart clears whatever the globals held before, so start counts just what a restart
  // itself makes.
  restart();
  const int start = kit::GetImageSystemValue();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // A running mask transition replaced by a new setting, filters on and both screenshots.
    TheEngineState.LoadTransitionImage(0, 5, 0);
    CaptureWhite();
    TheEngineState.StartTransition();
    TheEngineState.LoadTransitionImage(1, 5, 0);
    TheSystemState.SetScreenFilter(1, 30, 0, 0, 0);
    CaptureScreenshot(TheSystemState, 1);
    TheSystemState.ShotRequest = 1;
    CaptureScreenshot(TheSystemState, 2);
    TheScreenMask.DrawMaskFile(0, 0, 0, 0, "disc.png");
    restart();
    EXPECT_EQ(kit::GetImageSystemValue(), start);
    EXPECT_TRUE(TheScreenMask.MaskFiles.empty());
  }
  // The fixture's TearDown puts TheEngineState back but not this record, so it is reset here.
  TheSystemState = SystemState();
}

}  // namespace

// The screen effects in the order a drawn frame uses them: the filters' stage 0, the map (or the
// held screen), the tone, stage 1 and the map screenshot, a picture, the flash, the transition
// and stage 2. Goldens within 2 per channel, and key pixels from the formulas.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/game_folders.h"
#include "data/database.h"
#include "platform/draw.h"
#include "platform/filter.h"
#include "platform/image.h"
#include "platform/mask.h"
#include "screen/screen_filters.h"
#include "screen/screen_mask.h"
#include "screen/screen_transition.h"
#include "state/engine_state.h"
#include "state/system_state.h"
#include "tests/platform/render_test_support.h"
#include "tests/screen/screen_test_fixture.h"
#include "tests/support/database_writer.h"
#include "tests/support/grey_image_writer.h"
#include "tests/support/harness.h"
#include "tests/support/test_paths.h"

namespace {

using rendertest::Argb;
using rendertest::B;
using rendertest::G;
using rendertest::MatchesGolden;
using rendertest::R;

constexpr int kWidth = 32;
constexpr int kHeight = 16;
// The picture: an 8 x 8 yellow square at (20, 4).
constexpr int kPictureX = 20;
constexpr int kPictureY = 4;

uint32_t MapPixel(int x, int y) {
  return Argb(255, x * 255 / (kWidth - 1), y * 255 / (kHeight - 1), 96);
}
uint32_t OldScreenPixel(int x, int y) { return Argb(255, 40, 220 - 10 * y, 30 + 5 * x); }

// One channel of an alpha blend of source over target at opacity a, as the renderer rounds it.
int Over(int source, int target, int a) {
  return (source * a + 127) / 255 + (target * (255 - a) + 127) / 255;
}

class EffectsFrameTest : public ScreenKitTest {
 protected:
  void SetUp() override {
    ScreenKitTest::SetUp();
    StartKit(kWidth, kHeight);
    ASSERT_TRUE(testsupport::WriteGreyPng(GameFolderPath + "gradient.png",
                                          testsupport::GreyGradient(kWidth, kHeight)));
    ASSERT_TRUE(testsupport::WriteGreyPng(GameFolderPath + "disc.png",
                                          testsupport::GreyDisc(12, 12, 3)));
    testsupport::SystemDbContents contents;
    contents.transitions = {"gradient.png"};
    SystemDb = testsupport::BuildSystemDb(contents);
    map_ = rendertest::MakeImage(rendertest::Pattern(kWidth, kHeight, MapPixel), false);
    picture_ = rendertest::MakeImage(kit::Surface(8, 8, Argb(255, 255, 255, 0)), false);
    TheEngineState = EngineState();
    TheSystemState = SystemState();
    TheEngineState.CreateTransitionBuffers();
    mask_ = std::make_unique<ScreenMask>();
  }
  void TearDown() override {
    mask_.reset();
    kit::SetMaskEnabled(0);
    kit::RemoveMaskLayer();
    TheEngineState = EngineState();
    TheSystemState = SystemState();
    ScreenKitTest::TearDown();
  }

  // The old screen, shown and captured as the transition commands capture it.
  void ShowOldScreenAndCapture() {
    kit::SetDrawTargetImage(kit::kBackBuffer);
    kit::BackBuffer() = rendertest::Pattern(kWidth, kHeight, OldScreenPixel);
    CaptureTransitionScreen(TheEngineState);
  }

  // The frame's drawing, in the frame draw's order; the update's countdowns first.
  void DrawFrame(int32_t pictureMaskUse = 0) {
    TheEngineState.UpdateTimers();
    TheSystemState.UpdateEffects();
    if (TheEngineState.TransitionPrepared) return;
    EngineState& engine = TheEngineState;
    SystemState& system = TheSystemState;
    ApplyScreenFilters(system, 0);
    if (engine.TransitionRecapture) {
      DrawTransition(engine);
    } else {
      kit::ClearDrawScreen();
      ApplyTone(system, false, false);
      if (system.ScreenLive == 0) {
        DrawHeldScreen(engine);
      } else {
        kit::SetBlendMode(0, 255);
        kit::DrawImage(0, 0, map_, 0);
      }
      ApplyTone(system, true, false);
      ApplyTone(system, false, true);
      kit::SetBlendMode(2, 255);
      kit::DrawRectangle(0, 0, 1, 1, kit::MakeColorCode(0, 0, 0), 1);
      kit::SetBlendMode(0, 255);
      ApplyScreenFilters(system, 1);
      CaptureScreenshot(system, 1);
      mask_->SetUse(pictureMaskUse);
      kit::SetBlendMode(1, 255);
      kit::DrawImage(kPictureX, kPictureY, picture_, 0);
      mask_->SetUse(0);
      DrawFlash(system);
      DrawTransition(engine);
    }
    ApplyScreenFilters(system, 2);
  }

  static uint32_t Screen(int x, int y) { return kit::BackBuffer().Row(y)[x]; }

  std::unique_ptr<ScreenMask> mask_;
  int map_ = -1;
  int picture_ = -1;
};

TEST_F(EffectsFrameTest, FadeAtItsFirstAndMiddleFrames) {
  TheEngineState.LoadTransitionImage(-1, 20, 0);
  ShowOldScreenAndCapture();
  TheEngineState.StartTransition();
  DrawFrame();
  // Opacity 242 of the old screen over the new frame.
  const uint32_t first = Screen(5, 3);
  EXPECT_NEAR(R(first), Over(R(OldScreenPixel(5, 3)), R(MapPixel(5, 3)), 242), 1);
  EXPECT_NEAR(G(first), Over(G(OldScreenPixel(5, 3)), G(MapPixel(5, 3)), 242), 1);
  EXPECT_TRUE(MatchesGolden(kit::BackBuffer(), "frame_fade_first"));
  for (int i = 0; i < 9; ++i) DrawFrame();
  // Countdown 10 of 20: opacity 127, also over the picture.
  const uint32_t middle = Screen(kPictureX + 2, kPictureY + 2);
  EXPECT_NEAR(R(middle), Over(40, 255, 127), 1);
  EXPECT_NEAR(B(middle), Over(B(OldScreenPixel(kPictureX + 2, kPictureY + 2)), 0, 127), 1);
  EXPECT_TRUE(MatchesGolden(kit::BackBuffer(), "frame_fade_middle"));
}

TEST_F(EffectsFrameTest, WipeAtThreeStages) {
  TheEngineState.LoadTransitionImage(0, 4, 0);
  ShowOldScreenAndCapture();
  TheEngineState.StartTransition();
  kit::Surface stages(kWidth, 3 * kHeight);
  for (int stage = 0; stage < 3; ++stage) {
    DrawFrame();
    for (int y = 0; y < kHeight; ++y) {
      std::copy(kit::BackBuffer().Row(y), kit::BackBuffer().Row(y) + kWidth,
                stages.Row(stage * kHeight + y));
    }
  }
  // Countdown 3, 2, 1 of 4: the dark (left) side of the gradient goes first; the right edge
  // still shows the old screen at every stage, the left edge shows the new frame from the first.
  for (int stage = 0; stage < 3; ++stage) {
    EXPECT_EQ(stages.Row(stage * kHeight + 8)[kWidth - 1], OldScreenPixel(kWidth - 1, 8));
    EXPECT_EQ(stages.Row(stage * kHeight + 8)[0], MapPixel(0, 8));
  }
  EXPECT_EQ(stages.Row(2 * kHeight + 8)[kWidth / 2], MapPixel(kWidth / 2, 8));
  EXPECT_TRUE(MatchesGolden(stages, "frame_wipe_three_stages"));
}

TEST_F(EffectsFrameTest, HeldScreenReplacesTheMapUnderThePictures) {
  ShowOldScreenAndCapture();
  kit::CopyScreenToImage(0, 0, kWidth, kHeight, TheEngineState.HeldScreenImage, 1);
  TheSystemState.ScreenLive = 0;
  DrawFrame();
  EXPECT_EQ(Screen(3, 9), OldScreenPixel(3, 9));
  EXPECT_EQ(Screen(kPictureX, kPictureY), Argb(255, 255, 255, 0));
  EXPECT_TRUE(MatchesGolden(kit::BackBuffer(), "frame_held_screen"));
  // A prepared transition draws nothing: the screen keeps its last picture.
  TheEngineState.TransitionPrepared = 1;
  TheSystemState.ScreenLive = 1;
  DrawFrame();
  EXPECT_EQ(Screen(3, 9), OldScreenPixel(3, 9));
}

TEST_F(EffectsFrameTest, MapFilterSparesTheFlashAndTheScreenFilterChangesIt) {
  // A relative hue turn of 120 and a red flash at half strength.
  TheSystemState.SetScreenFilter(1, 120, 0, 0, 0);
  TheSystemState.StartFlash(0, -255, -255, 10);
  DrawFrame();
  kit::Surface mapFiltered = rendertest::Pattern(kWidth, kHeight, MapPixel);
  const int turned = rendertest::MakeImage(mapFiltered, false);
  kit::ApplyImageFilter(turned, kit::kFilterHueSaturationBrightness, 0, 120, 0, 0);
  const uint32_t below = rendertest::PixelAt(turned, 6, 12);
  // Flash opacity 10 x 255 / 11 = 231 of pure red, over the turned map.
  const uint32_t shown = Screen(6, 12);
  EXPECT_NEAR(R(shown), Over(255, R(below), 231), 1);
  EXPECT_NEAR(G(shown), Over(0, G(below), 231), 1);
  EXPECT_TRUE(MatchesGolden(kit::BackBuffer(), "frame_map_filter_and_flash"));

  // The same turn as a screen filter: the red flash turns green.
  TheSystemState.SetScreenFilter(-1, 0, 0, 0, 0);
  TheSystemState.SetScreenFilter(6, 120, 0, 0, 0);
  TheSystemState.StartFlash(0, -255, -255, 10);
  DrawFrame();
  const uint32_t changed = Screen(6, 12);
  EXPECT_GT(G(changed), R(changed));
  EXPECT_TRUE(MatchesGolden(kit::BackBuffer(), "frame_screen_filter_and_flash"));
}

TEST_F(EffectsFrameTest, PictureIsCutByAStampedDisc) {
  // A disc of radius 3 centred on the picture's centre opens the layer there; the picture draws
  // with mask use on.
  mask_->Fill(0);
  mask_->DrawMaskFile(kPictureX + 4, kPictureY + 4, 0, 1, "disc.png");
  DrawFrame(1);
  EXPECT_EQ(Screen(kPictureX + 4, kPictureY + 4), Argb(255, 255, 255, 0));
  EXPECT_EQ(Screen(kPictureX, kPictureY), MapPixel(kPictureX, kPictureY));
  EXPECT_TRUE(MatchesGolden(kit::BackBuffer(), "frame_picture_cut_by_disc"));
}

TEST_F(EffectsFrameTest, MapScreenshotHoldsTheFilteredMapOnly) {
  TheSystemState.SetScreenFilter(2, 200, 0, 0, 0);
  DrawFrame();
  kit::Surface shot = rendertest::ReadTarget(TheSystemState.MapShotImage);
  const int filtered = rendertest::MakeImage(rendertest::Pattern(kWidth, kHeight, MapPixel), false);
  kit::ApplyImageFilter(filtered, kit::kFilterHueSaturationBrightness, 1, 200, 0, 0);
  // The map with its filter, and not the picture drawn after it.
  EXPECT_EQ(shot.Row(kPictureY + 2)[kPictureX + 2],
            rendertest::PixelAt(filtered, kPictureX + 2, kPictureY + 2));
  EXPECT_EQ(shot.Row(9)[3], rendertest::PixelAt(filtered, 3, 9));
  // Taken once: later frames keep it.
  const int32_t image = TheSystemState.MapShotImage;
  DrawFrame();
  EXPECT_EQ(TheSystemState.MapShotImage, image);
}

}  // namespace

/*
 * Checks that filter settings stored in a SystemState reach the kit as the right filter calls, and
 * that the images made for them are released. SetScreenFilter records a change, UpdateEffects
 * moves it on by one frame, and ApplyScreenFilters acts at three stages: 0 turns drawing to the
 * effect screen, 1 filters the map drawn there, and 2 filters the finished frame and copies it to
 * the back buffer. Results are compared with the same frame filtered directly through the kit.
 * Screenshots taken along the way are checked for their source, their timing and the number of
 * images they use.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "platform/draw.h"
#include "platform/filter.h"
#include "platform/image.h"
#include "platform/mask.h"
#include "screen/screen_filters.h"
#include "state/system_state.h"
#include "tests/platform/render_test_support.h"
#include "tests/screen/screen_test_fixture.h"
#include "tests/support/harness.h"

namespace {

using rendertest::Argb;

constexpr int kWidth = 16;
constexpr int kHeight = 8;

// Every pixel of the frame a different colour.
uint32_t FramePixel(int x, int y) {
  // Red alone tells the columns apart, 17 per step (x * 255 / 15), and green the rows, at least 36
  // per step, so a shifted or wrongly filtered pixel shows up in a comparison.
  return Argb(255, x * 255 / (kWidth - 1), y * 255 / (kHeight - 1), (x * 37 + y * 91) & 255);
}

class ScreenFilterTest : public ScreenKitTest {
 protected:
  void SetUp() override {
    ScreenKitTest::SetUp();
    StartKit(kWidth, kHeight);
    frame_ = rendertest::MakeImage(rendertest::Pattern(kWidth, kHeight, FramePixel), false);
    // Counted after frame_ is made, so a test that ends at this number has released every image it
    // added.
    startImages_ = kit::GetImageSystemValue();
  }
  // The frame drawn as the frame draw does, up to and including the map filter's stage.
  void DrawMapLayer(SystemState& state) {
    // Stage 0 must come before the draw: it picks the target, and a map drawn earlier would land
    // on the back buffer, where stage 1 would not find it.
    ApplyScreenFilters(state, 0);
    kit::SetBlendMode(0, 255);
    kit::DrawImage(0, 0, frame_, 0);
    ApplyScreenFilters(state, 1);
  }

  int frame_ = -1;
  int startImages_ = 0;
};

struct KitFilter {
  int kind, p1, p2, p3, p4;
};
// For the colour kinds the three values are hue, saturation and brightness; for the blur kinds
// only the first is used, as the strength. Kinds 1 to 3 set the map filter and 7 and 8 the screen
// filter.
struct Setting {
  int32_t kind, first, second, third, frames;
  int steppedAfter = 0;  // frames updated before the next setting
};

// Mode 0 turns the hue by an amount and mode 1 sets it outright.
KitFilter Colour(int mode, int hue, int saturation, int brightness) {
  return {kit::kFilterHueSaturationBrightness, mode, hue, saturation, brightness};
}
// The kit takes the strength in hundredths, so a blur of 4 is 400. The cases expect width 8 for
// blurs up to 4 and width 16 from 10 up.
KitFilter Blur(int width, int strength) { return {kit::kFilterGaussianBlur, width, strength, 0, 0}; }

// The frame with the kit's filters applied directly.
kit::Surface Filtered(const std::vector<KitFilter>& filters) {
  const int image = rendertest::MakeImage(rendertest::Pattern(kWidth, kHeight, FramePixel), false);
  // The order of the list matters, as each filter works on the result of the one before. An empty
  // list gives the plain frame.
  for (const KitFilter& f : filters) kit::ApplyImageFilter(image, f.kind, f.p1, f.p2, f.p3, f.p4);
  kit::Surface out = rendertest::ReadTarget(image);
  kit::DeleteImage(image);
  return out;
}

// Each case makes its settings, runs the given number of updates and draws once, so the pixels
// show what the filter holds at that frame.
TEST_F(ScreenFilterTest, SettingsGiveTheKitParametersFrameByFrame) {
  struct Case {
    const char* name;
    std::vector<Setting> settings;
    int stepped;
    std::vector<KitFilter> expected;
  };
  // Hues wrap into 0 to 359: 400 becomes 40, -200 becomes 160, and INT_MIN, which leaves -128,
  // becomes 232. A change runs evenly, so 4 of 10 frames towards 100 give 40. Before the first
  // update a relative change over frames draws nothing, even when it starts from a half-done 50,
  // while an absolute hue already draws its end value. A blur over frames is held to 16, but one
  // set at once is not. Negative lengths count as at once.
  const Case cases[] = {
      {"hue 30 at once", {{1, 30, 0, 0, 0}}, 0, {Colour(0, 30, 0, 0)}},
      {"all zero relative applies nothing", {{1, 0, 0, 0, 0}}, 0, {}},
      {"absolute hue 400", {{2, 400, 0, 0, 0}}, 0, {Colour(1, 40, 0, 0)}},
      {"relative hue -200", {{1, -200, 0, 0, 0}}, 0, {Colour(0, 160, 0, 0)}},
      {"relative hue INT_MAX", {{1, INT_MAX, 0, 0, 0}}, 0, {Colour(0, 127, 0, 0)}},
      {"absolute hue INT_MIN", {{2, INT_MIN, 0, 0, 0}}, 0, {Colour(1, 232, 0, 0)}},
      {"saturation and brightness", {{1, 0, -50, 70, 0}}, 3, {Colour(0, 0, -50, 70)}},
      {"not moving yet", {{1, 90, 0, 0, 10}}, 0, {}},
      {"absolute while not moving", {{2, 90, 0, 0, 10}}, 0, {Colour(1, 90, 0, 0)}},
      {"moving colour", {{1, 100, 20, -40, 10}}, 4, {Colour(0, 40, 8, -16)}},
      // The second change starts from 50, shown half way through the first.
      {"from the half-done values", {{1, 100, 0, 0, 10, 5}, {1, 0, 0, 0, 10}}, 0, {}},
      {"from the half-done values, a frame on",
       {{1, 100, 0, 0, 10, 5}, {1, 0, 0, 0, 10}},
       1,
       {Colour(0, 45, 0, 0)}},
      {"blur 10 at once", {{3, 10, 0, 0, 0}}, 0, {Blur(16, 1000)}},
      {"blur 20 at once has no limit", {{3, 20, 0, 0, 0}}, 0, {Blur(16, 2000)}},
      {"blur 20 over 10 frames stays clamped", {{3, 20, 0, 0, 10}}, 12, {Blur(16, 1600)}},
      {"blur 4 over 8, the setting's frame", {{3, 4, 0, 0, 8}}, 0, {}},
      {"blur 4 over 8, one frame on", {{3, 4, 0, 0, 8}}, 1, {Blur(8, 50)}},
      {"blur 4 over 8, done", {{3, 4, 0, 0, 8}}, 30, {Blur(8, 400)}},
      {"colour then blur", {{2, 200, -50, 10, 0}, {3, 16, 0, 0, 0}}, 1,
       {Colour(1, 200, -50, 10), Blur(16, 1600)}},
      {"kinds not listed change nothing", {{5, 30, 30, 30, 0}}, 1, {}},
      {"screen kinds leave the map alone", {{7, 30, 0, 0, 0}, {8, 4, 0, 0, 0}}, 1, {}},
      // Lengths and values from variables.
      {"-1 frames", {{1, 30, 0, 0, -1}}, 1, {Colour(0, 30, 0, 0)}},
      {"INT_MIN frames", {{3, 4, 0, 0, INT_MIN}}, 2, {Blur(8, 400)}},
      {"blur INT_MAX at once", {{3, INT_MAX, 0, 0, 0}}, 0, {Blur(16, INT_MAX)}},
      {"blur INT_MAX moving", {{3, INT_MAX, 0, 0, 2}}, 1, {Blur(16, 1600)}},
      {"hue moving across the int range",
       {{1, INT_MIN, 0, 0, 0}, {1, INT_MAX, 0, 0, 2}},
       1,
       {Colour(0, 0, 0, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record lives for one case only, so its effect screen is released before the next case
    // and the count after the loop can be exact.
    SystemState state;
    for (const Setting& s : c.settings) {
      state.SetScreenFilter(s.kind, s.first, s.second, s.third, s.frames);
      for (int i = 0; i < s.steppedAfter; ++i) state.UpdateEffects();
    }
    for (int i = 0; i < c.stepped; ++i) state.UpdateEffects();
    DrawMapLayer(state);
    // Drawing stays on the effect screen after stage 1 even when no filter applied, because stage
    // 2 is what brings the frame to the back buffer.
    EXPECT_EQ(kit::GetDrawTarget(), static_cast<int>(state.EffectScreen));
    EXPECT_EQ(rendertest::ReadTarget(state.EffectScreen).pixels, Filtered(c.expected).pixels);
  }
  // Each record's effect screen went with it.
  EXPECT_EQ(kit::GetImageSystemValue(), startImages_);
}

TEST_F(ScreenFilterTest, ScreenFilterChangesTheFinishedFrameAndCopiesItPlainly) {
  SystemState state;
  state.SetScreenFilter(7, 200, -50, 10, 0);
  DrawMapLayer(state);
  // The frame's last draw left an alpha blend, a colour scale and masking on.
  kit::SetBlendMode(1, 100);
  kit::SetDrawColourScale(10, 20, 30);
  kit::SetSampleFilter(1);
  kit::CreateMaskLayer();
  kit::SetMaskEnabled(1);
  // Stage 2 has to set all of this aside for its copy, or the frame would arrive blended, tinted
  // or masked, and then put it back for the caller.
  ApplyScreenFilters(state, 2);
  EXPECT_EQ(kit::GetDrawTarget(), kit::kBackBuffer);
  EXPECT_EQ(kit::BackBuffer().pixels, Filtered({Colour(1, 200, -50, 10)}).pixels);
  int mode, parameter, red, green, blue;
  kit::GetBlendMode(&mode, &parameter);
  kit::GetDrawColourScale(&red, &green, &blue);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(parameter, 100);
  EXPECT_EQ(red + green + blue, 60);
  EXPECT_EQ(kit::GetSampleFilter(), 1);
  EXPECT_TRUE(kit::IsMaskEnabled());
  // The mask layer belongs to the kit and not to the record, so it would outlive this test and cut
  // later drawing.
  kit::SetMaskEnabled(0);
  kit::RemoveMaskLayer();
}

TEST_F(ScreenFilterTest, ClearKeepsTheHueModesAndTheEffectScreen) {
  SystemState state;
  EXPECT_EQ(state.EffectScreen, -1);
  // With no filter on, stage 0 leaves the target alone and makes no image.
  ApplyScreenFilters(state, 0);
  EXPECT_EQ(kit::GetDrawTarget(), kit::kBackBuffer);
  EXPECT_EQ(kit::GetImageSystemValue(), startImages_);

  state.SetScreenFilter(2, 10, 0, 0, 5);
  state.SetScreenFilter(8, 3, 0, 0, 5);
  const int32_t effectScreen = state.EffectScreen;
  // Kind -1 switches the filters off and empties the blur, but HueMode stays 1 from the absolute
  // setting until kind 1 sets it to 0 below.
  state.SetScreenFilter(-1, 0, 0, 0, 0);
  EXPECT_EQ(state.FiltersActive, 0);
  EXPECT_EQ(state.MapFilter.HueMode, 1);
  EXPECT_EQ(state.ScreenFilter.BlurTarget, 0);
  EXPECT_EQ(state.ScreenFilter.BlurDuration, 0);
  EXPECT_EQ(state.EffectScreen, effectScreen);
  ApplyScreenFilters(state, 0);
  EXPECT_EQ(kit::GetDrawTarget(), kit::kBackBuffer);
  state.SetScreenFilter(1, 10, 0, 0, 0);
  EXPECT_EQ(state.MapFilter.HueMode, 0);
  EXPECT_EQ(state.EffectScreen, effectScreen);
}

TEST_F(ScreenFilterTest, AnyActiveValueDrawsThroughALiveEffectScreen) {
  // A damaged save: filters on as 2, and an effect screen that the kit no longer has.
  SystemState state;
  state.FiltersActive = 2;
  // Written straight into the record with no duration, so the target is drawn at once as a
  // relative hue of 30.
  state.MapFilter.ColourTarget = {30, 0, 0};
  ApplyScreenFilters(state, 0);
  ASSERT_TRUE(kit::IsImageHandleValid(state.EffectScreen));
  // The record still holds the old handle, so stage 0 must ask the kit whether the image exists
  // and make a new one.
  kit::DeleteImage(state.EffectScreen);
  DrawMapLayer(state);
  ASSERT_TRUE(kit::IsImageHandleValid(state.EffectScreen));
  ApplyScreenFilters(state, 2);
  EXPECT_EQ(kit::BackBuffer().pixels, Filtered({Colour(0, 30, 0, 0)}).pixels);
}

TEST_F(ScreenFilterTest, FilterCountdownsFallByOneToZeroWhateverTheFrameUnit) {
  FrameUnit = 2;
  SystemState state;
  // A frame unit of 2 must not make the countdown fall by two: 3 goes to 2, 1, 0 and then stays at
  // 0. The INT_MIN length must give a countdown of 0 and not run below it.
  state.SetScreenFilter(1, 10, 0, 0, 3);
  state.SetScreenFilter(8, 1, 0, 0, INT_MIN);
  const int32_t expected[] = {2, 1, 0, 0};
  for (int32_t countdown : expected) {
    state.UpdateEffects();
    EXPECT_EQ(state.MapFilter.ColourCountdown, countdown);
    EXPECT_EQ(state.ScreenFilter.BlurCountdown, 0);
  }
}

TEST_F(ScreenFilterTest, ScreenshotsAreTakenOncePerFrameAndReleasedWithTheRecord) {
  {
    // The inner block ends the record's life before the last count, which shows that its
    // screenshots and effect screen went with it.
    SystemState state;
    // The screenshot reads the screen as last drawn even while the frame draws elsewhere.
    kit::BackBuffer().Resize(kWidth, kHeight, Argb(255, 1, 2, 3));
    // Kind 5 changes no filter value but still switches the filters on, so stage 0 moves drawing
    // away from the back buffer.
    state.SetScreenFilter(5, 0, 0, 0, 0);
    ApplyScreenFilters(state, 0);
    state.ShotRequest = 1;
    EXPECT_EQ(CaptureScreenshot(state, 2), 1);
    EXPECT_EQ(kit::GetDrawTarget(), static_cast<int>(state.EffectScreen));
    EXPECT_EQ(rendertest::PixelAt(state.ShotImage, 4, 4), Argb(255, 1, 2, 3));
    // A second request in the same frame shares the capture.
    state.ShotRequest = 1;
    EXPECT_EQ(CaptureScreenshot(state, 2), 0);
    state.UpdateEffects();
    // UpdateEffects starts a new frame, which allows another capture. No new request is made here:
    // the one refused above still stands.
    EXPECT_EQ(CaptureScreenshot(state, 2), 1);
    const int afterShots = kit::GetImageSystemValue();

    // The map screenshot reads the draw target, once per record.
    kit::SetBlendMode(0, 255);
    kit::DrawImage(0, 0, frame_, 0);
    EXPECT_EQ(CaptureScreenshot(state, 1), 1);
    EXPECT_EQ(CaptureScreenshot(state, 1), 0);
    EXPECT_EQ(rendertest::PixelAt(state.MapShotImage, 3, 5), FramePixel(3, 5));
    EXPECT_EQ(kit::GetImageSystemValue(), afterShots + 1);

    // Remade twice (after a screen-mode change the old images still exist): no more images.
    EXPECT_EQ(CaptureScreenshot(state, 99), 0);
    EXPECT_EQ(CaptureScreenshot(state, 99), 0);
    EXPECT_EQ(kit::GetImageSystemValue(), afterShots + 1);
    EXPECT_EQ(rendertest::PixelAt(state.MapShotImage, 3, 5), FramePixel(3, 5));
    EXPECT_EQ(CaptureScreenshot(state, 3), 0);
  }
  EXPECT_EQ(kit::GetImageSystemValue(), startImages_);
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/draw.h"
#include "platform/image.h"
#include "screen/screen_filters.h"
#include "state/system_state.h"
#include "tests/platform/render_test_support.h"
#include "tests/screen/screen_test_fixture.h"

namespace {

using rendertest::Argb;

constexpr int kWidth = 32;
constexpr int kHeight = 16;

// The "map": red rises to the right, green downwards, blue along the diagonal, so every
// channel runs through dark, middle and full values.
uint32_t MapPixel(int x, int y) {
  return Argb(255, x * 255 / (kWidth - 1), y * 255 / (kHeight - 1),
              (x + y) * 255 / (kWidth + kHeight - 2));
}

// The map under the tone (100, -50, 0): red brightened by 100, green scaled by 205 / 255.
void TonedMapPixel(int x, int y, int channels[3]) {
  const uint32_t source = MapPixel(x, y);
  channels[0] = std::min(255, rendertest::R(source) + 100);
  channels[1] = rendertest::G(source) * 205 / 255;
  channels[2] = rendertest::B(source);
}

class ToneFlashDrawingTest : public ScreenStateTest {
 protected:
  void SetUp() override {
    ScreenStateTest::SetUp();
    ScreenWidth = kWidth;
    ScreenHeight = kHeight;
    kit::SetDrawTargetImage(kit::kBackBuffer);
    kit::BackBuffer().Resize(kWidth, kHeight, Argb(255, 0, 0, 0));
    map_ = rendertest::MakeImage(rendertest::Pattern(kWidth, kHeight, MapPixel), false);
    ASSERT_NE(map_, -1);
  }
  void TearDown() override {
    kit::DeleteImage(map_);
    ScreenStateTest::TearDown();
  }

  // The frame's drawing of the tone around the map, then the flash.
  void DrawFrame(SystemState& state) {
    kit::SetBlendMode(0, 255);
    ApplyTone(state, false, false);
    kit::DrawImage(0, 0, map_, 0);
    ApplyTone(state, true, false);
    ApplyTone(state, false, true);
    kit::SetBlendMode(0, 255);
    DrawFlash(state);
  }

  int map_ = -1;
};

struct Scale {
  int red, green, blue;
};

Scale ColourScale() {
  Scale scale{};
  kit::GetDrawColourScale(&scale.red, &scale.green, &scale.blue);
  return scale;
}

TEST_F(ToneFlashDrawingTest, DarkeningChannelsScaleTheFollowingDraws) {
  SystemState state;
  state.ToneNow = {-128, 0, 0};
  int32_t out[3] = {-1, -1, -1};
  ApplyTone(state, false, false, out);
  Scale scale = ColourScale();
  EXPECT_EQ(scale.red, 127);
  EXPECT_EQ(scale.green, 255);
  EXPECT_EQ(scale.blue, 255);
  EXPECT_EQ(out[0], 127);
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(out[2], 255);

  // Nothing brightens: the additive part draws no box, but leaves additive blending set.
  ApplyTone(state, true, false);
  int mode = 0, parameter = 0;
  kit::GetBlendMode(&mode, &parameter);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(parameter, 255);
  EXPECT_EQ(kit::BackBuffer().Row(0)[0], Argb(255, 0, 0, 0));

  ApplyTone(state, false, true);
  EXPECT_EQ(ColourScale().red, 255);
}

TEST_F(ToneFlashDrawingTest, AToneThatOnlyBrightensLeavesTheColourScaleAlone) {
  SystemState state;
  state.ToneNow = {10, 20, 30};
  kit::SetDrawColourScale(1, 2, 3);
  int32_t out[3] = {-1, -1, -1};
  ApplyTone(state, false, false, out);
  Scale scale = ColourScale();
  EXPECT_EQ(scale.red, 1);
  EXPECT_EQ(scale.blue, 3);
  EXPECT_EQ(out[0], -1);
}

TEST_F(ToneFlashDrawingTest, ToneBrightensAndDarkensTheMapChannelByChannel) {
  SystemState state;
  state.ToneNow = {100, -50, 0};
  DrawFrame(state);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      int toned[3];
      TonedMapPixel(x, y, toned);
      EXPECT_PIXEL_NEAR(kit::BackBuffer().Row(y)[x], Argb(255, toned[0], toned[1], toned[2]), 1)
          << "at " << x << ", " << y;
    }
  }
}

TEST_F(ToneFlashDrawingTest, FlashFadesOutOverTheToneAndMap) {
  SystemState state;
  state.ToneNow = {100, -50, 0};
  // Percent 200 red, 0 green, 150 blue over 9 frames; the update before the first drawn frame
  // leaves the countdown at 9 of 10, opacity 255 * 9 / 10 = 229.
  state.StartFlash(255, -255, 127, 9);
  state.UpdateEffects();
  DrawFrame(state);
  constexpr int kOpacity = 229;
  const int flash[3] = {255, 0, 255};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      int mixed[3];
      TonedMapPixel(x, y, mixed);
      for (int c = 0; c < 3; ++c) {
        mixed[c] = (flash[c] * kOpacity + mixed[c] * (255 - kOpacity)) / 255;
      }
      EXPECT_PIXEL_NEAR(kit::BackBuffer().Row(y)[x], Argb(255, mixed[0], mixed[1], mixed[2]), 2)
          << "at " << x << ", " << y;
    }
  }

  // Half way, at the countdown 5 of 10, the map shows through at half strength.
  for (int i = 0; i < 4; ++i) state.UpdateEffects();
  kit::BackBuffer().Resize(kWidth, kHeight, Argb(255, 0, 0, 0));
  DrawFrame(state);
  EXPECT_TRUE(rendertest::MatchesGolden(kit::BackBuffer(), "screen_tone_and_flash"));

  // At the end of the flash nothing more is drawn over the toned map.
  for (int i = 0; i < 5; ++i) state.UpdateEffects();
  EXPECT_LT(state.FlashCountdown, 1);
  kit::BackBuffer().Resize(kWidth, kHeight, Argb(255, 0, 0, 0));
  DrawFrame(state);
  int toned[3];
  TonedMapPixel(kWidth - 1, kHeight - 1, toned);
  EXPECT_PIXEL_NEAR(kit::BackBuffer().Row(kHeight - 1)[kWidth - 1],
                    Argb(255, toned[0], toned[1], toned[2]), 1);
}

TEST_F(ToneFlashDrawingTest, FlashWithARestoredLengthOfZeroDrawsFullyOpaque) {
  SystemState state;
  state.FlashColour = {0, 255, 0};
  state.FlashCountdown = 5;
  state.FlashDuration = 0;
  DrawFrame(state);
  EXPECT_PIXEL_NEAR(kit::BackBuffer().Row(0)[0], Argb(255, 0, 255, 0), 1);
}

}  // namespace

// The sample game's scene as the player sees it: the built game runs headless, each step is found
// in the presented frames by the colour of its marker picture, and chosen frames of the steps are
// kept, compared with golden images (at half size) and read at the pixels each step must change.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "interpreter/main_interpreter.h"
#include "map/current_map.h"
#include "map/game_event.h"
#include "map/game_player.h"
#include "platform/headless/headless.h"
#include "platform/surface.h"
#include "platform/text_input.h"
#include "shell/main/start_up.h"
#include "state/engine_random.h"
#include "state/engine_state.h"
#include "tests/platform/render_test_support.h"
#include "tests/shell/shell_test_fixture.h"

namespace {

using rendertest::MatchesGolden;

// The markers' colours, step by step, as the sample draws them; the marker is picture 100, a
// 16 x 16 square at (8, 8).
constexpr std::array<uint32_t, 10> kMarkers = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u,
                                               0xFFFF00FFu, 0xFF00FFFFu, 0xFFFF8000u, 0xFF8000FFu,
                                               0xFF808080u, 0xFFFFFFFFu};
constexpr int kMarkerX = 15, kMarkerY = 15;
constexpr int kEnterKey = 28;
// The moon picture: a light disc of radius 44 on a dark 96 x 96 square.
constexpr uint32_t kMoonLight = 0xFFFAF0C8u, kMoonDark = 0xFF1E1E3Cu;
constexpr int kCell = 32;

// A frame to keep: a number of presents into a step.
struct Planned {
  const char* name;
  int step;
  int presents;
};
constexpr Planned kPlan[] = {
    {"placed", 1, 12},     {"zoomed", 1, 44},      {"tone_before", 2, 0}, {"tone", 2, 25},
    {"wipe_before", 3, 0}, {"wipe_half", 3, 20},   {"wipe_after", 3, 45}, {"second_map", 4, 30},
    {"hero_colour", 6, 2}, {"colour_over", 6, 22}, {"hue_before", 8, 0},  {"hue", 8, 30},
    {"disc", 9, 10},
};

struct Kept {
  kit::Surface frame;
  int32_t mapId = -1;
  int32_t scrollX = 0;
};

// The channels of a pixel, and channel sums over a rectangle.
std::array<int, 3> Rgb(uint32_t pixel) {
  return {rendertest::R(pixel), rendertest::G(pixel), rendertest::B(pixel)};
}
std::array<double, 3> Sums(const kit::Surface& frame, int left, int top, int right, int bottom) {
  std::array<double, 3> sums{};
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      std::array<int, 3> c = Rgb(frame.Row(y)[x]);
      for (int i = 0; i < 3; ++i)
        sums[static_cast<std::size_t>(i)] += c[static_cast<std::size_t>(i)];
    }
  }
  return sums;
}
// The largest channel difference of two pixels.
int Distance(uint32_t a, uint32_t b) {
  std::array<int, 3> p = Rgb(a), q = Rgb(b);
  int largest = 0;
  for (std::size_t i = 0; i < 3; ++i) largest = std::max(largest, std::abs(p[i] - q[i]));
  return largest;
}

// The frame at half size, each pixel the mean of four.
kit::Surface Half(const kit::Surface& frame) {
  kit::Surface half(frame.width / 2, frame.height / 2);
  for (int y = 0; y < half.height; ++y) {
    for (int x = 0; x < half.width; ++x) {
      std::array<int, 3> sum{};
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          std::array<int, 3> c = Rgb(frame.Row(2 * y + dy)[2 * x + dx]);
          for (std::size_t i = 0; i < 3; ++i) sum[i] += c[i];
        }
      }
      half.Row(y)[x] = rendertest::Argb(255, (sum[0] + 2) / 4, (sum[1] + 2) / 4, (sum[2] + 2) / 4);
    }
  }
  return half;
}

class SampleSceneFramesTest : public shelltest::ShellTest {};

TEST_F(SampleSceneFramesTest, EveryStepShowsWhatItDoes) {
  std::filesystem::path sample = std::filesystem::path(KUVO_BINARY_DIR) / "sample";
  if (!std::filesystem::exists(sample / "Data")) GTEST_SKIP() << "the sample game is not built";
  std::filesystem::copy(sample / "Data", std::filesystem::path(folder) / "Data",
                        std::filesystem::copy_options::recursive);

  // Each step starts at the first present that shows its marker; the run's first pass is read.
  std::array<int, kMarkers.size()> stepStart;
  stepStart.fill(-1);
  std::size_t next = 0;
  std::map<std::string, Kept> kept;
  Kept scrolled;
  // Presents after the hero's colour step in which the hero still flashes or changes colour.
  int heroUnsteady = 0, afterColourStep = 0;
  kit::headless::SetPresentHook([&](int presented) {
    if (next >= 8) {
      ++afterColourStep;
      if (TheHero.FlashCycle > 0 || TheHero.ColorFramesLeft > 0) ++heroUnsteady;
    }
    // The offered hero name is taken, Enter answers the opening conversation and then talks to
    // the stagehand in front of the hero, which starts the scene.
    if (kit::IsTextInputActive()) {
      kit::headless::PressTextInputKey(kit::TextInputKey::Enter);
    } else {
      kit::headless::SetKey(kEnterKey, next == 0 && presented % 2 == 0);
    }
    const kit::Surface& frame = kit::headless::PresentedFrame();
    if (frame.width < kMarkerX) return;
    if (next < kMarkers.size() && frame.Row(kMarkerY)[kMarkerX] == kMarkers[next]) {
      stepStart[next++] = presented;
    }
    for (const Planned& plan : kPlan) {
      if (stepStart[static_cast<std::size_t>(plan.step)] != -1 &&
          presented == stepStart[static_cast<std::size_t>(plan.step)] + plan.presents) {
        kept[plan.name] = {frame, TheMap.MapId, TheMap.ScrollX};
      }
    }
    // The scroll's frame: the first one of step 5 whose view has gone three cells.
    if (next == 6 && scrolled.frame.width == 0 && TheMap.ScrollX == 3 * kCell * 4) {
      scrolled = {frame, TheMap.MapId, TheMap.ScrollX};
    }
  });
  // The random walkers draw the same steps on every run.
  EngineRandom::SetTickSource([] { return 4242u; });
  EngineRandom::Next(EngineRandom::kSetSeed, 4242);
  kit::headless::SetFrameLimit(1200);
  EXPECT_EQ(RunGame("", folder), 0);
  kit::headless::SetPresentHook(nullptr);
  ShutdownGame();
  EngineRandom::SetTickSource(nullptr);

  ASSERT_EQ(next, kMarkers.size()) << "the scene did not reach every step";
  // The scene undoes the colour change and stops the flash it started: the hero's colour is
  // steady for the rest of the game.
  EXPECT_GT(afterColourStep, 100);
  EXPECT_EQ(heroUnsteady, 0);
  for (const Planned& plan : kPlan) ASSERT_EQ(kept.count(plan.name), 1u) << plan.name;
  ASSERT_GT(scrolled.frame.width, 0) << "the view never scrolled three cells";
  kept["scrolled"] = scrolled;
  for (const auto& [name, shot] : kept) {
    EXPECT_TRUE(MatchesGolden(Half(shot.frame), "sample_scene_" + name)) << name;
  }
  auto pixel = [&kept](const char* name, int x, int y) { return kept[name].frame.Row(y)[x]; };

  // Picture 1 shown at (200, 150) whole, then moved to (300, 200) and zoomed to 200 %.
  EXPECT_TRUE(rendertest::Near(pixel("placed", 248, 198), kMoonLight, 2));
  EXPECT_TRUE(rendertest::Near(pixel("placed", 200, 150), kMoonDark, 2));
  EXPECT_TRUE(rendertest::Near(pixel("placed", 295, 245), kMoonDark, 2));
  EXPECT_GT(Distance(pixel("placed", 199, 149), kMoonDark), 20);
  EXPECT_TRUE(rendertest::Near(pixel("zoomed", 396, 296), kMoonLight, 2));
  EXPECT_TRUE(rendertest::Near(pixel("zoomed", 300, 200), kMoonDark, 2));
  EXPECT_TRUE(rendertest::Near(pixel("zoomed", 491, 391), kMoonDark, 2));
  EXPECT_GT(Distance(pixel("zoomed", 493, 393), kMoonDark), 20);

  // The tone of 50, 50 and 80 percent scales the map's channels by 128, 128 and 204 of 255
  // (the marker above it keeps its colour).
  {
    std::array<double, 3> before = Sums(kept["tone_before"].frame, 0, 32, 640, 480);
    std::array<double, 3> toned = Sums(kept["tone"].frame, 0, 32, 640, 480);
    const std::array<double, 3> scale = {128.0 / 255, 128.0 / 255, 204.0 / 255};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(toned[i] / before[i], scale[i], 0.03) << i;
    EXPECT_EQ(pixel("tone", kMarkerX, kMarkerY), kMarkers[2]);
  }

  // The wipe half-way: the right side still shows the screen captured before the warm tone,
  // the left side the warm screen, as it is once the wipe is over; the warm tone raises red and
  // lowers blue.
  for (int y = 40; y < 440; y += 20) {
    EXPECT_TRUE(rendertest::Near(pixel("wipe_half", 630, y), pixel("wipe_before", 630, y), 2)) << y;
  }
  {
    std::array<double, 3> left = Sums(kept["wipe_half"].frame, 0, 32, 64, 448);
    std::array<double, 3> right = Sums(kept["wipe_half"].frame, 576, 32, 640, 448);
    std::array<double, 3> leftAfter = Sums(kept["wipe_after"].frame, 0, 32, 64, 448);
    std::array<double, 3> rightAfter = Sums(kept["wipe_after"].frame, 576, 32, 640, 448);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(left[i] / leftAfter[i], 1.0, 0.05) << i;
    EXPECT_LT(right[0] / rightAfter[0], 0.9);
    EXPECT_GT(right[2] / rightAfter[2], 1.1);
  }

  // The second map: its wall crosses the water at x = 12; scrolled three cells, it stands three
  // cells further left.
  EXPECT_EQ(kept["second_map"].mapId, 1);
  EXPECT_EQ(kept["second_map"].scrollX, 0);
  const int wallX = 12 * kCell + kCell / 2, waterX = 10 * kCell + kCell / 2, y = 3 * kCell + 16;
  EXPECT_GT(Distance(pixel("second_map", wallX, y), pixel("second_map", waterX, y)), 40);
  EXPECT_EQ(scrolled.mapId, 1);
  EXPECT_LT(Distance(pixel("scrolled", wallX - 3 * kCell, y), pixel("second_map", wallX, y)), 20);
  EXPECT_LT(Distance(pixel("scrolled", wallX, y), pixel("second_map", waterX, y)), 20);

  // The hero (cell 9, 7) two frames into its colour change of +100, -50, -50 (which fades out
  // over its 20 frames): red raised by most of 255, green and blue scaled down towards half.
  {
    std::array<int, 3> coloured = Rgb(pixel("hero_colour", 9 * kCell + 16, 7 * kCell + 20));
    std::array<int, 3> plain = Rgb(pixel("colour_over", 9 * kCell + 16, 7 * kCell + 20));
    EXPECT_GE(coloured[0], std::min(255, plain[0] + 100));
    EXPECT_LT(coloured[1], plain[1] * 0.8);
    EXPECT_LT(coloured[2], plain[2] * 0.8);
  }

  // The map filter's hue turned by 120 degrees: the green grass turns blue.
  {
    std::array<double, 3> before = Sums(kept["hue_before"].frame, 0, 64, 640, 200);
    std::array<double, 3> after = Sums(kept["hue"].frame, 0, 64, 640, 200);
    EXPECT_GT(before[1], before[2]);
    EXPECT_GT(after[2], after[1] * 1.2);
  }

  // Picture 2, the moon at 200 % centred on the screen, drawn through the disc of radius 80
  // stamped there: its light inside the disc, nothing of it outside (its dark corners and the
  // rim of its light disc, which reaches 88 pixels out).
  EXPECT_TRUE(rendertest::Near(pixel("disc", 320, 240), kMoonLight, 2));
  EXPECT_TRUE(rendertest::Near(pixel("disc", 320, 240 + 75), kMoonLight, 2));
  EXPECT_GT(Distance(pixel("disc", 320 + 85, 240), kMoonLight), 20);
  EXPECT_GT(Distance(pixel("disc", 320, 240 - 85), kMoonLight), 20);
  EXPECT_GT(Distance(pixel("disc", 228, 148), kMoonDark), 20);
  EXPECT_GT(Distance(pixel("disc", 412, 332), kMoonDark), 20);
}

}  // namespace

namespace {

// The hero steps by half cells: the sign, the book and the stagehand start on the action key
// also from the cell beyond the one next to them, from below and from above, as a player stands.
TEST_F(SampleSceneFramesTest, TheSignTheBookAndTheStagehandAreReachedFromTheNextCell) {
  std::filesystem::path sample = std::filesystem::path(KUVO_BINARY_DIR) / "sample";
  if (!std::filesystem::exists(sample / "Data")) GTEST_SKIP() << "the sample game is not built";
  std::filesystem::copy(sample / "Data", std::filesystem::path(folder) / "Data",
                        std::filesystem::copy_options::recursive);
  // The offered name is taken and the opening conversation answered; then nothing is pressed.
  kit::headless::SetPresentHook([](int presented) {
    if (kit::IsTextInputActive()) {
      kit::headless::PressTextInputKey(kit::TextInputKey::Enter);
      return;
    }
    const bool talking = !TheEngineState.MessageText.empty() || !TheEngineState.ChoiceText.empty();
    kit::headless::SetKey(kEnterKey, talking && presented % 2 == 0);
  });
  kit::headless::SetFrameLimit(400);
  EXPECT_EQ(RunGame("", folder), 0);
  kit::headless::SetPresentHook(nullptr);
  ASSERT_FALSE(TheMainInterpreter.IsRunning()) << "the opening is still running";

  struct Case {
    const char* name;
    int32_t heroX, heroY, direction;  // in half cells
  };
  // The sign's cell is (4, 5), the book's (6, 7), the stagehand's (9, 8).
  const Case cases[] = {
      {"Sign", 8, 12, 8}, {"Sign", 8, 8, 2}, {"Book", 12, 16, 8}, {"Book", 12, 12, 2},
      {"Stagehand", 18, 18, 8}, {"Stagehand", 18, 14, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(c.heroX) + "," + std::to_string(c.heroY));
    for (Game_Event& event : TheMap.Events) event.ClearStartRequest();
    TheHero.X = c.heroX;
    TheHero.Y = c.heroY;
    TheHero.Direction = c.direction;
    TheHero.CheckActionFront({1, 0, 0, 0, 0});
    std::vector<std::string> started;
    for (const Game_Event& event : TheMap.Events)
      if (event.StartRequested) started.push_back(event.Definition.Name);
    EXPECT_EQ(started, std::vector<std::string>{c.name});
  }
  ShutdownGame();
}

}  // namespace

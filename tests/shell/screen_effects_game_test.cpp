// Screen effects in the running game: the real start-up and frames, in process and headless, on
// a small game of two maps of chips, each effect started by the game's own event commands. The
// frames are taken as they are presented, with the state they were drawn from, and compared with
// goldens (within 2 per channel) and with key pixels from the effects' formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/game_folders.h"
#include "data/basic_data.h"
#include "data/database.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "platform/draw.h"
#include "platform/filter.h"
#include "platform/headless/headless.h"
#include "platform/image.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "state/system_state.h"
#include "tests/platform/render_test_support.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/grey_image_writer.h"
#include "tests/support/harness.h"
#include "tests/support/picture_builder.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

using rendertest::Argb;
using rendertest::B;
using rendertest::G;
using rendertest::MatchesGolden;
using rendertest::R;
using testsupport::EffectWord;
using testsupport::EventScript;

// A screen of 6 x 4 chips of 32 pixels; both maps fill it exactly, so nothing scrolls.
constexpr int kChip = 32;
constexpr int kColumns = 6;
constexpr int kRows = 4;
constexpr int kWidth = kColumns * kChip;
constexpr int kHeight = kRows * kChip;
// Map 1's chips follow map 0's in the tileset.
constexpr int kSecondMapFirstTile = 32;
// The picture: a 64 x 64 yellow square at (64, 32); the disc stamped on its centre.
constexpr int kPictureX = 64;
constexpr int kPictureY = 32;
constexpr int kPictureSize = 64;
constexpr uint32_t kYellow = 0xFFFFFF00u;
constexpr int kDiscRadius = 12;
constexpr int kDiscSize = 32;
// Condition variables of the game's two start events.
constexpr int32_t kScriptDone = 2000010;
constexpr int32_t kFilterDone = 2000011;
// A stage counter the scripts raise, recorded with each frame.
constexpr int32_t kStage = 2000012;
constexpr int32_t kScreenModeValue = 9000138;
constexpr int kPresents = 150;
// The flash command's flag bit, and a red flash: percentages 100 (full), 0, 0.
constexpr int32_t kFlashBit = 1 << 24;
constexpr int32_t kRedFlash = kFlashBit | 100;
// A flash of 10 frames lasts 11: its first drawn frame has countdown 10, opacity 10 x 255 / 11.
constexpr int kFlashFrames = 10;
constexpr int kFirstFlashOpacity = 231;

uint32_t TileColour(int map, int x, int y) {
  const int tile = (map == 0 ? 0 : kSecondMapFirstTile) + x / kChip + kColumns * (y / kChip);
  return testsupport::FrameColour(tile) | 0xFF000000u;
}

// One channel of source over target at opacity a, as the renderer rounds it.
int Over(int source, int target, int a) {
  return (source * a + 127) / 255 + (target * (255 - a) + 127) / 255;
}
uint32_t OverPixel(uint32_t source, uint32_t target, int a) {
  return Argb(255, Over(R(source), R(target), a), Over(G(source), G(target), a),
              Over(B(source), B(target), a));
}

// A presented frame and the state it was drawn from.
struct Shot {
  int32_t mapId = -1;
  bool transitionRunning = false;
  bool recapture = false;
  int32_t transitionCountdown = 0;
  int32_t flashCountdown = 0;
  int32_t screenLive = 1;
  int32_t mapHue = 0, screenHue = 0;
  int32_t stage = 0;
  int images = 0;
  kit::Surface pixels;
};
std::vector<Shot> shots;

void RecordShot(int) {
  Shot shot;
  shot.mapId = TheMap.MapId;
  shot.transitionRunning = TheEngineState.TransitionRunning != 0;
  shot.recapture = TheEngineState.TransitionRecapture != 0;
  shot.transitionCountdown = TheEngineState.TransitionCountdown;
  shot.flashCountdown = TheSystemState.FlashCountdown;
  shot.screenLive = TheSystemState.ScreenLive;
  if (TheSystemState.FiltersActive) {
    shot.mapHue = TheSystemState.MapFilter.ColourTarget[0];
    shot.screenHue = TheSystemState.ScreenFilter.ColourTarget[0];
  }
  shot.stage = TheVariableStore.GetInt(kStage);
  shot.images = kit::GetImageSystemValue();
  shot.pixels = kit::BackBuffer();
  shots.push_back(std::move(shot));
}

// The first game frame that matches; fails the test when none does.
const Shot& FindShot(const std::function<bool(const Shot&)>& match) {
  auto found = std::find_if(shots.begin(), shots.end(), [&](const Shot& shot) {
    return shot.mapId >= 0 && shot.pixels.width == kWidth && match(shot);
  });
  static const Shot none;
  EXPECT_NE(found, shots.end()) << "no presented frame matches";
  return found == shots.end() ? none : *found;
}

uint32_t At(const Shot& shot, int x, int y) {
  if (shot.pixels.width != kWidth) return 0;
  return shot.pixels.Row(y)[x] | 0xFF000000u;
}

// A flat colour through the kit's colour filter, as a filter stage changes it.
uint32_t HueTurned(uint32_t colour, int mode, int hue) {
  const int image = rendertest::MakeImage(kit::Surface(4, 4, colour), false);
  kit::ApplyImageFilter(image, kit::kFilterHueSaturationBrightness, mode, hue, 0, 0);
  const uint32_t turned = rendertest::PixelAt(image, 1, 1) | 0xFF000000u;
  kit::DeleteImage(image);
  return turned;
}

EventScript& ShowPicture(EventScript& script) {
  testsupport::PictureWord word;
  return script.Command(command_code::kPicture,
                        {word.Word(), 1, 0, 1, 1, 1, 255, kPictureX, kPictureY, 100, 0, 0,
                         testsupport::PictureColour(100, 100, 100)},
                        {"Picture/Square.png"});
}
// The hero to map 1 at (0, 0), with the set-up transition after the move when transition is 1.
EventScript& MoveToSecondMap(EventScript& script, int32_t transition) {
  return script.Command(command_code::kMove, {-1, 0, 0, 1, testsupport::MoveOptions(false, transition)});
}
EventScript& TransitionSetting(EventScript& script, int32_t kind, int32_t frames) {
  return script.Command(command_code::kTransitionSetting, {kind, frames});
}
EventScript& Flash(EventScript& script) { return script.Command(command_code::kColour, {kRedFlash, kFlashFrames}); }
// A colour filter of the map (kind 11 relative, 12 absolute) or of the screen (16, 17); 10 clears
// both sets.
EventScript& ColourFilter(EventScript& script, int32_t effect, int32_t hue) {
  return script.Command(command_code::kEffect, {EffectWord(2, effect), 0, 0, 0, hue, 0, 0});
}

// A start event that runs once: the script, then its condition variable set.
CommonEvent RunsOnce(const std::string& name, EventScript& script, int32_t variable,
                     uint8_t conditionByte) {
  CommonEvent event = testsupport::MakeCommonEvent(
      name, script.VariableOperation(variable, 1, 0).Finish(), conditionByte);
  event.ConditionVariable = variable;
  event.ConditionValue = 0;
  return event;
}

class ScreenEffectsGameTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    shots.clear();
  }
  void TearDown() override {
    shots.clear();
    ShellTest::TearDown();
  }

  // Writes the game with its start events (the first queued at the start, any other parallel
  // while its condition holds) and runs it for kPresents presents, every one recorded. check
  // runs before the game ends, while its kit still runs.
  void Run(std::vector<CommonEvent> events, const std::function<void()>& check = {}) {
    testsupport::TinyGame game;
    if (screenshotKey_) game.gameDat.settingsBytes[BasicData::kByteScreenshotKey] = 1;
    game.gameDat.settings16[BasicData::kSetting16ScreenWidth] = kWidth;
    game.gameDat.settings16[BasicData::kSetting16ScreenHeight] = kHeight;
    for (int map = 0; map < 2; ++map) {
      MapData& data = game.AddMap(kColumns, kRows);
      for (int x = 0; x < kColumns; ++x) {
        for (int y = 0; y < kRows; ++y) {
          data.Layers[0][x][y] = (map == 0 ? 0 : kSecondMapFirstTile) + x + kColumns * y;
        }
      }
    }
    game.tilesets[0].ImageNames[0] = "MapChip/Base.png";
    game.system.transitions = {"System/Gradient.png"};
    game.commonEvents = std::move(events);
    ASSERT_TRUE(game.Write(folder));
    {
      testsupport::HeadlessKit writer;
      const std::string data = folder + "Data/";
      for (const char* sub : {"MapChip", "Picture", "System"}) {
        std::filesystem::create_directories(data + sub);
      }
      ASSERT_TRUE(testsupport::WritePng(data + "MapChip/Base.png",
                                        testsupport::BaseTilesetSheet(kChip, 8)));
      ASSERT_TRUE(
          testsupport::WritePng(data + "Picture/Square.png",
                                testsupport::FlatImage(kPictureSize, kPictureSize, kYellow)));
      ASSERT_TRUE(testsupport::WriteGreyPng(data + "System/Gradient.png",
                                            testsupport::GreyGradient(kWidth, kHeight)));
      ASSERT_TRUE(testsupport::WriteGreyPng(
          data + "Picture/Disc.png", testsupport::GreyDisc(kDiscSize, kDiscSize, kDiscRadius)));
    }
    kit::headless::SetPresentHook(hook_);
    kit::headless::SetFrameLimit(kPresents);
    ASSERT_EQ(RunGame("", folder), 0);
    if (check) check();
    ShutdownGame();
    kit::headless::SetPresentHook(nullptr);
    EXPECT_FALSE(std::filesystem::exists(folder + "Game_ErrorLog.txt") &&
                 std::filesystem::file_size(folder + "Game_ErrorLog.txt") > 0);
  }

  // The game's screenshot key is allowed; every present goes to the hook.
  bool screenshotKey_ = false;
  std::function<void(int)> hook_ = RecordShot;

  // The set-up transition of a kind and length, after a move from map 0 to map 1.
  void RunTransition(int32_t kind, int32_t frames) {
    EventScript script;
    script.Wait(10);
    TransitionSetting(script, kind, frames);
    MoveToSecondMap(script, 1);
    script.Wait(30);
    Run({RunsOnce("Transition", script, kScriptDone, 0x21)});
  }
};

// Cell centres of both rows of colours, away from the chips' marked corners.
const std::vector<std::pair<int, int>> kKeyPoints = {{16, 16}, {80, 48}, {176, 112}, {144, 80}};

TEST_F(ScreenEffectsGameTest, FadeAtItsFirstAndMiddleFrames) {
  RunTransition(-1, 20);
  testsupport::HeadlessKit checker(kWidth, kHeight);
  // The old screen is map 0 as last shown; the new frame map 1 under it.
  const Shot& before = FindShot([](const Shot& s) { return s.mapId == 0; });
  EXPECT_EQ(At(before, 16, 16), TileColour(0, 16, 16));
  struct Case {
    int countdown, opacity;
    const char* golden;
  };
  for (const Case& c : {Case{19, 242, "game_fade_first"}, Case{10, 127, "game_fade_middle"}}) {
    SCOPED_TRACE(c.golden);
    const Shot& shot = FindShot([&](const Shot& s) {
      return s.mapId == 1 && s.transitionRunning && s.transitionCountdown == c.countdown;
    });
    for (auto [x, y] : kKeyPoints) {
      EXPECT_PIXEL_NEAR(At(shot, x, y),
                        OverPixel(TileColour(0, x, y), TileColour(1, x, y), c.opacity), 2)
          << x << ", " << y;
    }
    EXPECT_TRUE(MatchesGolden(shot.pixels, c.golden));
  }
  // Ended: the new frame alone.
  const Shot& after = FindShot([](const Shot& s) { return s.mapId == 1 && !s.transitionRunning; });
  EXPECT_EQ(At(after, 80, 48), TileColour(1, 80, 48));
}

TEST_F(ScreenEffectsGameTest, WipeAtThreeStages) {
  RunTransition(0, 4);
  testsupport::HeadlessKit checker(kWidth, kHeight);
  const kit::Surface gradient = testsupport::GreyGradient(kWidth, kHeight);
  kit::Surface stages(kWidth, 3 * kHeight);
  constexpr int kBorder = 64;
  for (int stage = 0; stage < 3; ++stage) {
    SCOPED_TRACE(stage);
    const int countdown = 3 - stage;
    const Shot& shot = FindShot([&](const Shot& s) {
      return s.mapId == 1 && s.transitionRunning && s.transitionCountdown == countdown;
    });
    if (shot.pixels.width != kWidth) continue;
    for (int y = 0; y < kHeight; ++y) {
      std::copy(shot.pixels.Row(y), shot.pixels.Row(y) + kWidth, stages.Row(stage * kHeight + y));
    }
    // The old screen is drawn with coverage ((g + W) 255 - P (255 + W)) / W of its grey level g,
    // P = 255 - opacity: the dark left side goes first.
    const int parameter = 255 - countdown * 255 / 4;
    for (int x : {8, 48, 80, 112, 144, 184}) {
      const int g = static_cast<int>(gradient.Row(0)[x] & 0xFF);
      const int coverage =
          std::clamp(((g + kBorder) * 255 - parameter * (255 + kBorder)) / kBorder, 0, 255);
      EXPECT_PIXEL_NEAR(At(shot, x, 48),
                        OverPixel(TileColour(0, x, 48), TileColour(1, x, 48), coverage), 2)
          << x;
    }
  }
  EXPECT_TRUE(MatchesGolden(stages, "game_wipe_three_stages"));
}

TEST_F(ScreenEffectsGameTest, HeldScreenStaysUnderThePictureAndTheFlash) {
  EventScript script;
  script.Wait(10).FreezeScreen();
  MoveToSecondMap(script, 0);
  ShowPicture(script);
  Flash(script);
  script.Wait(30);
  Run({RunsOnce("Freeze", script, kScriptDone, 0x21)});
  testsupport::HeadlessKit checker(kWidth, kHeight);
  const Shot& flashed = FindShot([](const Shot& s) {
    return s.mapId == 1 && s.screenLive == 0 && s.flashCountdown == kFlashFrames;
  });
  const uint32_t red = 0xFFFF0000u;
  // Map 0 as frozen, not map 1, under the picture; the flash over both.
  EXPECT_PIXEL_NEAR(At(flashed, 16, 16), OverPixel(red, TileColour(0, 16, 16), kFirstFlashOpacity),
                    2);
  EXPECT_PIXEL_NEAR(At(flashed, kPictureX + 8, kPictureY + 8),
                    OverPixel(red, kYellow, kFirstFlashOpacity), 2);
  EXPECT_TRUE(MatchesGolden(flashed.pixels, "game_held_screen"));
  // The flash over, the screen still frozen.
  ASSERT_FALSE(shots.empty());
  const Shot& later = shots.back();
  ASSERT_EQ(later.screenLive, 0);
  ASSERT_LE(later.flashCountdown, 0);
  EXPECT_EQ(At(later, 176, 112), TileColour(0, 176, 112));
  EXPECT_EQ(At(later, kPictureX + 8, kPictureY + 8), kYellow);
}

TEST_F(ScreenEffectsGameTest, MapFilterSparesTheFlashAndTheScreenFilterChangesIt) {
  constexpr int kHue = 120;
  EventScript script;
  script.Wait(10);
  ColourFilter(script, 11, kHue);
  Flash(script);
  script.Wait(20);
  ColourFilter(script, 10, 0);
  ColourFilter(script, 16, kHue);
  Flash(script);
  script.Wait(20);
  Run({RunsOnce("Filters", script, kScriptDone, 0x21)});
  testsupport::HeadlessKit checker(kWidth, kHeight);
  const uint32_t red = 0xFFFF0000u;
  const Shot& mapFiltered =
      FindShot([&](const Shot& s) { return s.mapHue == kHue && s.flashCountdown == kFlashFrames; });
  const Shot& screenFiltered = FindShot(
      [&](const Shot& s) { return s.screenHue == kHue && s.flashCountdown == kFlashFrames; });
  for (auto [x, y] : kKeyPoints) {
    SCOPED_TRACE(testing::Message() << x << ", " << y);
    // The map's filter turns the map only; the flash goes on top, still red.
    const uint32_t map = TileColour(0, x, y);
    EXPECT_PIXEL_NEAR(At(mapFiltered, x, y),
                      OverPixel(red, HueTurned(map, 0, kHue), kFirstFlashOpacity), 2);
    // The screen's filter turns the finished frame, flash included.
    EXPECT_PIXEL_NEAR(At(screenFiltered, x, y),
                      HueTurned(OverPixel(red, map, kFirstFlashOpacity), 0, kHue), 2);
  }
  EXPECT_GT(G(At(screenFiltered, 16, 16)), R(At(screenFiltered, 16, 16)));
  EXPECT_TRUE(MatchesGolden(mapFiltered.pixels, "game_map_filter_and_flash"));
  EXPECT_TRUE(MatchesGolden(screenFiltered.pixels, "game_screen_filter_and_flash"));
}

// A captured screen under a colour filter: the frozen screen, a fade's old screen and a
// two-phase transfer's held screen look as the screen did when it was captured, turned once by
// each filter, not again in every frame that draws them.
struct FilterCase {
  const char* name;
  int32_t effect;  // 11 the map's colour filter, 16 the screen's
};
const FilterCase kFilterCases[] = {{"Map", 11}, {"Screen", 16}};
constexpr int kFilterHue = 120;

bool Filtered(const Shot& s) { return s.mapHue == kFilterHue || s.screenHue == kFilterHue; }

class CapturedScreenFilterTest : public ScreenEffectsGameTest,
                                 public testing::WithParamInterface<FilterCase> {
 protected:
  // The case's colour filter, then a move to map 1 with a fade of frames, in one phase or two.
  void RunFilteredMove(int32_t phases, int32_t frames) {
    EventScript script;
    script.Wait(10);
    ColourFilter(script, GetParam().effect, kFilterHue);
    script.Wait(5);
    TransitionSetting(script, -1, frames);
    MoveToSecondMap(script, phases);
    script.Wait(40);
    Run({RunsOnce("Move", script, kScriptDone, 0x21)});
  }
};

TEST_P(CapturedScreenFilterTest, FrozenScreenKeepsItsColours) {
  const FilterCase& c = GetParam();
  EventScript script;
  script.Wait(10);
  ColourFilter(script, c.effect, kFilterHue);
  script.Wait(5).FreezeScreen();
  MoveToSecondMap(script, 0);
  script.Wait(20);
  Run({RunsOnce("Freeze", script, kScriptDone, 0x21)});
  testsupport::HeadlessKit checker(kWidth, kHeight);
  const Shot& live = FindShot([](const Shot& s) { return Filtered(s) && s.screenLive == 1; });
  ASSERT_FALSE(shots.empty());
  const Shot& frozen = shots.back();
  ASSERT_EQ(frozen.screenLive, 0);
  for (auto [x, y] : kKeyPoints) {
    EXPECT_PIXEL_NEAR(At(live, x, y), HueTurned(TileColour(0, x, y), 0, kFilterHue), 2);
    EXPECT_PIXEL_NEAR(At(frozen, x, y), At(live, x, y), 1) << x << ", " << y;
  }
}

TEST_P(CapturedScreenFilterTest, FadeStartsFromTheScreenAsShown) {
  const FilterCase& c = GetParam();
  RunFilteredMove(1, 20);
  testsupport::HeadlessKit checker(kWidth, kHeight);
  const Shot& first = FindShot([](const Shot& s) {
    return s.mapId == 1 && s.transitionRunning && s.transitionCountdown == 19;
  });
  for (auto [x, y] : kKeyPoints) {
    // The map filter turns each map before the fade mixes them; the screen filter the mix.
    const uint32_t old = TileColour(0, x, y), next = TileColour(1, x, y);
    const uint32_t expected = c.effect == 11 ? OverPixel(HueTurned(old, 0, kFilterHue),
                                                         HueTurned(next, 0, kFilterHue), 242)
                                             : HueTurned(OverPixel(old, next, 242), 0, kFilterHue);
    EXPECT_PIXEL_NEAR(At(first, x, y), expected, 3) << x << ", " << y;
  }
}

TEST_P(CapturedScreenFilterTest, TwoPhaseTransferHoldsItsColours) {
  RunFilteredMove(2, 10);
  testsupport::HeadlessKit checker(kWidth, kHeight);
  const Shot& before =
      FindShot([](const Shot& s) { return Filtered(s) && s.mapId == 0 && !s.transitionRunning; });
  int firstPhase = 0;
  for (const Shot& shot : shots) {
    if (!shot.recapture || shot.pixels.width != kWidth) continue;
    ++firstPhase;
    for (auto [x, y] : kKeyPoints) {
      EXPECT_PIXEL_NEAR(At(shot, x, y), At(before, x, y), 1)
          << "frame " << firstPhase << " at " << x << ", " << y;
    }
  }
  EXPECT_GE(firstPhase, 5);
}

// The screen tone: a frozen screen holds the toned map and is not toned again.
TEST_F(ScreenEffectsGameTest, FrozenScreenIsNotTonedAgain) {
  EventScript script;
  script.Wait(10);
  script.Command(command_code::kColour, {50 | (50 << 8) | (150 << 16), 0});
  script.Wait(5).FreezeScreen();
  script.Wait(10);
  Run({RunsOnce("Tone", script, kScriptDone, 0x21)});
  testsupport::HeadlessKit checker(kWidth, kHeight);
  ASSERT_FALSE(shots.empty());
  // The last frame before the freeze, toned.
  auto live =
      std::find_if(shots.rbegin(), shots.rend(), [](const Shot& s) { return s.screenLive == 1; });
  ASSERT_NE(live, shots.rend());
  const Shot& frozen = shots.back();
  ASSERT_EQ(frozen.screenLive, 0);
  for (auto [x, y] : kKeyPoints) {
    EXPECT_NE(At(*live, x, y), TileColour(0, x, y));
    EXPECT_PIXEL_NEAR(At(frozen, x, y), At(*live, x, y), 1) << x << ", " << y;
  }
}

// The screenshot picture is taken before the screen filter too: shown over the whole screen
// it looks as the screen did.
TEST_F(ScreenEffectsGameTest, ScreenshotPictureUnderAScreenFilterLooksAsTheScreenDid) {
  EventScript script;
  script.Wait(10);
  ColourFilter(script, 16, kFilterHue);
  script.Wait(5);
  testsupport::PictureWord word;
  script.Command(
      150,
      {word.Word(), 1, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0, testsupport::PictureColour(100, 100, 100)},
      {"<SCREENSHOT>"});
  script.Wait(10);
  Run({RunsOnce("Screenshot", script, kScriptDone, 0x21)});
  testsupport::HeadlessKit checker(kWidth, kHeight);
  const Shot& before = FindShot(Filtered);
  ASSERT_FALSE(shots.empty());
  for (auto [x, y] : kKeyPoints) {
    EXPECT_PIXEL_NEAR(At(shots.back(), x, y), At(before, x, y), 1) << x << ", " << y;
  }
}

// The screenshot key pressed in the frames before the game captures its screen (a freeze, a
// transition, a screenshot picture): the band it shows is no part of what the game captures, and
// the game presents the frames it presents without the key, the band's own present aside.
TEST_F(ScreenEffectsGameTest, TheScreenshotBandIsNoPartOfWhatTheGameCaptures) {
  constexpr int kScrollLockScanCode = 70;
  struct Capture {
    const char* name;
    void (*add)(EventScript&);
  };
  const Capture captures[] = {
      {"freeze", [](EventScript& script) { script.FreezeScreen(); }},
      {"transition",
       [](EventScript& script) {
         TransitionSetting(script, -1, 20);
         MoveToSecondMap(script, 1);
       }},
      {"screenshot picture",
       [](EventScript& script) {
         testsupport::PictureWord word;
         script.Command(command_code::kPicture,
                        {word.Word(), 1, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0,
                         testsupport::PictureColour(100, 100, 100)},
                        {"<SCREENSHOT>"});
       }},
  };
  screenshotKey_ = true;
  auto screenshotFiles = [&] {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      count += entry.path().filename().string().rfind("ScreenShot_", 0) == 0 ? 1 : 0;
    }
    return count;
  };
  for (const Capture& capture : captures) {
    SCOPED_TRACE(capture.name);
    auto run = [&] {
      AsAFreshProcess();
      EventScript script;
      script.Wait(20);
      capture.add(script);
      script.VariableOperation(kStage, 1, 0).Wait(30);
      Run({RunsOnce("Capture", script, kScriptDone, 0x21)});
    };
    shots.clear();
    hook_ = RecordShot;
    run();
    const std::vector<Shot> unpressed = std::move(shots);
    const auto captured = std::find_if(unpressed.begin(), unpressed.end(),
                                       [](const Shot& shot) { return shot.stage == 1; });
    ASSERT_NE(captured, unpressed.end());
    const int captureShot = static_cast<int>(captured - unpressed.begin());
    for (int lead = 0; lead <= 8; lead += 2) {
      SCOPED_TRACE(testing::Message() << "pressed " << lead << " frames before");
      shots.clear();
      std::size_t bands = 0;
      hook_ = [&](int presented) {
        if (screenshotFiles() > bands) {
          ++bands;  // the band's own present
          return;
        }
        const int shot = static_cast<int>(shots.size());
        if (shot == captureShot - lead - 1) kit::headless::SetKey(kScrollLockScanCode, true);
        if (shot == captureShot - lead + 1) kit::headless::SetKey(kScrollLockScanCode, false);
        RecordShot(presented);
      };
      run();
      EXPECT_EQ(bands, 1u);
      // The run ends after as many presents, the band's among them.
      ASSERT_EQ(shots.size() + bands, unpressed.size());
      for (std::size_t i = 0; i < shots.size(); ++i) {
        ASSERT_TRUE(shots[i].pixels.pixels == unpressed[i].pixels.pixels) << "present " << i;
      }
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("ScreenShot_", 0) == 0) {
          std::filesystem::remove(entry.path());
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Filters, CapturedScreenFilterTest, testing::ValuesIn(kFilterCases),
                         [](const testing::TestParamInfo<FilterCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ScreenEffectsGameTest, PictureIsCutByAStampedDisc) {
  constexpr int kCentreX = kPictureX + kPictureSize / 2;
  constexpr int kCentreY = kPictureY + kPictureSize / 2;
  EventScript script;
  script.Wait(10);
  ShowPicture(script);
  script.Command(command_code::kEffect, {EffectWord(3, 3), 0});
  script.Command(command_code::kEffect, {EffectWord(3, 5), 0, 0, 0, kCentreX, kCentreY, 1}, {"Picture/Disc.png"});
  script.Command(command_code::kEffect, {EffectWord(3, 1), 0, 1, 1, 0, 0, 0});
  script.Wait(10);
  Run({RunsOnce("Mask", script, kScriptDone, 0x21)});
  testsupport::HeadlessKit checker(kWidth, kHeight);
  ASSERT_FALSE(shots.empty());
  const Shot& last = shots.back();
  // Inside the disc the picture; elsewhere in its square the map it no longer covers.
  EXPECT_EQ(At(last, kCentreX, kCentreY), kYellow);
  EXPECT_EQ(At(last, kCentreX + kDiscRadius - 2, kCentreY), kYellow);
  for (auto [x, y] :
       {std::pair{kPictureX + 4, kPictureY + 4}, std::pair{kCentreX + kDiscRadius + 2, kCentreY},
        std::pair{kCentreX, kPictureY + kPictureSize - 3}}) {
    EXPECT_EQ(At(last, x, y), TileColour(0, x, y)) << x << ", " << y;
  }
  EXPECT_TRUE(MatchesGolden(last.pixels, "game_picture_cut_by_disc"));
}

TEST_F(ScreenEffectsGameTest, MapScreenshotHoldsTheFilteredMapWithoutWhatFollows) {
  constexpr int kHue = 200;
  // The first frame: a picture and a flash from the queued event, the map's absolute colour
  // filter from the parallel one.
  EventScript show;
  ShowPicture(show);
  Flash(show);
  EventScript filter;
  ColourFilter(filter, 12, kHue);
  kit::Surface mapShot;
  Run({RunsOnce("Show", show, kScriptDone, 0x21), RunsOnce("Filter", filter, kFilterDone, 0x22)},
      [&] { mapShot = rendertest::ReadTarget(TheSystemState.MapShotImage); });
  testsupport::HeadlessKit checker(kWidth, kHeight);
  ASSERT_EQ(mapShot.width, kWidth);
  // The map with its filter only: not the picture, the flash or the screen shown afterwards.
  for (auto [x, y] :
       {std::pair{kPictureX + 8, kPictureY + 8}, std::pair{16, 16}, std::pair{176, 112}}) {
    EXPECT_PIXEL_NEAR(mapShot.Row(y)[x] | 0xFF000000u, HueTurned(TileColour(0, x, y), 1, kHue), 0)
        << x << ", " << y;
  }
  const Shot& shown =
      FindShot([&](const Shot& s) { return s.mapHue == kHue && s.flashCountdown > 0; });
  EXPECT_NE(At(shown, 16, 16), mapShot.Row(16)[16] | 0xFF000000u);
  EXPECT_TRUE(MatchesGolden(mapShot, "game_map_screenshot"));
}

// Window-mode changes written by the game reload every picture image: a filtered picture, a cut
// one and a map screenshot draw as before, and after the first change the kit holds no more
// images however often the mode changes again.
TEST_F(ScreenEffectsGameTest, WindowModeChangesKeepPicturesDrawnAndHoldNoMoreImages) {
  constexpr int kChanges = 5;
  EventScript script;
  script.Wait(5);
  ShowPicture(script);
  script.Command(command_code::kEffect, {EffectWord(0, 24), 0, 1, 1, 0, 0, 0});
  testsupport::PictureWord word;
  const std::vector<int32_t> colour = {testsupport::PictureColour(100, 100, 100)};
  auto show = [&](int32_t number, int32_t x, int32_t y, const std::string& source) {
    std::vector<int32_t> arguments = {word.Word(), number, 0, 1, 1, 1, 255, x, y, 100, 0, 0};
    arguments.insert(arguments.end(), colour.begin(), colour.end());
    script.Command(command_code::kPicture, arguments, {source});
  };
  show(2, 0, 96, "<CUT/X0-16/Y0-16>Picture/Square.png");
  show(3, 160, 0, "<MAP_SCREENSHOT>");
  script.Wait(3);
  for (int change = 1; change <= kChanges; ++change) {
    script.VariableOperation(kScreenModeValue, 2, 0).Wait(2);
    script.VariableOperation(kScreenModeValue, 0, 0).Wait(2);
    script.VariableOperation(kStage, change, 0).Wait(3);
  }
  Run({RunsOnce("Modes", script, kScriptDone, 0x21)});
  testsupport::HeadlessKit checker(kWidth, kHeight);
  const Shot& first = FindShot([](const Shot& s) { return s.stage == 1; });
  const Shot& last = FindShot([](const Shot& s) { return s.stage == kChanges; });
  for (const Shot* shot : {&first, &last}) {
    SCOPED_TRACE(shot->stage);
    // The inverted square, the cut's 16 pixels without a stretch, the map's first chip.
    EXPECT_EQ(At(*shot, kPictureX + 8, kPictureY + 8), 0xFF0000FFu);
    EXPECT_EQ(At(*shot, 8, 104), kYellow);
    EXPECT_EQ(At(*shot, 24, 104), TileColour(0, 24, 104));
    EXPECT_EQ(At(*shot, 168, 8), TileColour(0, 8, 8));
  }
  EXPECT_EQ(last.images, first.images);
}

// The sample game's first transition is its screen-sized wipe mask, so its mask transitions
// wipe instead of drawing nothing.
TEST(SampleTransitionTest, TheFirstTransitionNamesTheSamplesWipeMask) {
  const std::filesystem::path data = std::filesystem::path(KUVO_BINARY_DIR) / "sample" / "Data";
  if (!std::filesystem::exists(data)) GTEST_SKIP() << "the sample game is not built";
  const std::string savedPrefix = DataPrefix;
  DataPrefix = data.string() + "/";
  Database system;
  const bool loaded = system.Load("BasicData/SysDataBase");
  DataPrefix = savedPrefix;
  ASSERT_TRUE(loaded);
  const std::string name = system.GetString(11, 0, 0);
  EXPECT_EQ(name, "System/Transition.png");
  EXPECT_TRUE(std::filesystem::exists(data / name));
}

}  // namespace

// Set while the screen is frozen, the map's colour filter and the tone are drawn over the held
// screen, which was captured without them: it looks as the live map would.
void ExpectOnTheHeldScreen(const std::function<uint32_t(uint32_t)>& expected) {
  testsupport::HeadlessKit checker(kWidth, kHeight);
  ASSERT_FALSE(shots.empty());
  const Shot& frozen = shots.back();
  ASSERT_EQ(frozen.screenLive, 0);
  for (auto [x, y] : kKeyPoints) {
    EXPECT_PIXEL_NEAR(At(frozen, x, y), expected(TileColour(0, x, y)), 2) << x << ", " << y;
  }
}

EventScript FrozenThen(const std::function<void(EventScript&)>& effect) {
  EventScript script;
  script.Wait(10).FreezeScreen();
  script.Wait(5);
  effect(script);
  script.Wait(10);
  return script;
}

TEST_F(ScreenEffectsGameTest, MapFilterSetWhileFrozenTurnsTheHeldScreen) {
  EventScript script = FrozenThen([](EventScript& s) { ColourFilter(s, 11, kFilterHue); });
  Run({RunsOnce("Frozen", script, kScriptDone, 0x21)});
  ExpectOnTheHeldScreen([](uint32_t c) { return HueTurned(c, 0, kFilterHue); });
}

TEST_F(ScreenEffectsGameTest, ToneSetWhileFrozenTonesTheHeldScreen) {
  // Percentages 50, 50, 150: red and green darkened by a scale of 128, blue raised by 127.
  EventScript script =
      FrozenThen([](EventScript& s) { s.Command(command_code::kColour, {50 | (50 << 8) | (150 << 16), 0}); });
  Run({RunsOnce("Frozen", script, kScriptDone, 0x21)});
  ExpectOnTheHeldScreen([](uint32_t c) {
    return Argb(255, R(c) * 128 / 255, G(c) * 128 / 255, std::min(255, B(c) + 127));
  });
}

// A transition executed while a message is open captures nothing, so it starts none: the
// screen goes on showing the map, not the old screen of the transfer's fade long over.
TEST_F(ScreenEffectsGameTest, ATransitionExecutedWhileAMessageIsOpenStartsNone) {
  EventScript talk;
  talk.Wait(10);
  TransitionSetting(talk, -1, 20);
  MoveToSecondMap(talk, 1);
  talk.Wait(40).VariableOperation(kStage, 1, 0).Message("Hello");
  EventScript execute;
  execute.Wait(5).Command(command_code::kExecuteTransition).VariableOperation(kStage, 2, 0);
  Run({RunsOnce("Talk", talk, kScriptDone, 0x21),
       testsupport::MakeCommonEventWhile("Execute", execute.Finish(), 0x22, kStage, 1)});
  testsupport::HeadlessKit checker(kWidth, kHeight);
  int afterExecute = 0;
  for (const Shot& shot : shots) {
    if (shot.stage != 2 || shot.pixels.width != kWidth) continue;
    ++afterExecute;
    EXPECT_FALSE(shot.transitionRunning) << "frame " << afterExecute;
    EXPECT_EQ(At(shot, 16, 16), TileColour(1, 16, 16)) << "frame " << afterExecute;
  }
  EXPECT_GE(afterExecute, 10);
}

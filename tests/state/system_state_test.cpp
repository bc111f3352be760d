/*
 * Checks how a system state record starts, resets, copies itself and advances frame by frame.
 * Screen size, chip size, data version and the frame-skip setting are globals that construction
 * reads, so a test sets them before it makes its record. Effect tests start a tone, flash or
 * filter change, call UpdateEffects once per simulated frame and read the result from the record's
 * public fields. FrameUnit, another global, sets how far the tone and flash countdowns move per
 * call. Whole-record comparisons go through FieldFiller and DifferingFields.
 */
#include "state/system_state.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/image.h"
#include "state/frame_skip.h"
#include "tests/screen/screen_test_fixture.h"
#include "tests/state/system_state_fields.h"

namespace {

class SystemStateTest : public ScreenStateTest {};

TEST_F(SystemStateTest, FreshRecordHasItsInitialValues) {
  SystemState state;
  const struct {
    const char* name;
    int64_t actual;
    int64_t expected;
  } values[] = {
      {"CurrentBgm", state.CurrentBgm, -1},
      {"CurrentBgs", state.CurrentBgs, -1},
      {"MessageWindowX", state.MessageWindowX, -1},
      {"ChoiceWindowY", state.ChoiceWindowY, -1},
      {"ChoiceCancelSe", state.ChoiceCancelSe, -1},
      {"ToneCountdown", state.ToneCountdown, -1},
      {"ToneDuration", state.ToneDuration, -1},
      {"FlashCountdown", state.FlashCountdown, -1},
      {"FlashDuration", state.FlashDuration, -1},
      {"PanoramaNumber", state.PanoramaNumber, -1},
      {"FogNumber", state.FogNumber, -1},
      {"FogOpacity", state.FogOpacity, 255},
      {"KeyRepeatFirstWait", state.KeyRepeatFirstWait, 16},
      {"KeyRepeatNextWait", state.KeyRepeatNextWait, 5},
      {"CurrentSaveNumber", state.CurrentSaveNumber, -1},
      {"ScreenLive", state.ScreenLive, 1},
      {"FollowerDistance", state.FollowerDistance, 2},
      {"MessageSpeed", state.MessageSpeed, 120},
      {"PictureTextSpeed", state.PictureTextSpeed, 1000000},
      {"MessageWait", state.MessageWait, 1},
      {"ChoiceWindowShown", state.ChoiceWindowShown, 1},
      {"TransitionNumber", state.TransitionNumber, -1},
      {"TransitionFrames", state.TransitionFrames, 20},
      {"DecideKey", state.DecideKey, 144},
      {"CancelKey", state.CancelKey, 145},
      {"SubKey", state.SubKey, 146},
      {"DecidePadButton", state.DecidePadButton, 16},
      {"CancelPadButton", state.CancelPadButton, 32},
      {"SubPadButton", state.SubPadButton, 64},
      {"BgmVolumeCorrection", state.BgmVolumeCorrection, 100},
      {"SeVolumeCorrection", state.SeVolumeCorrection, 100},
      {"MouseCursorShown", state.MouseCursorShown, 1},
      {"CharacterFlag", state.CharacterFlag, 1},
      {"TextEntryTextMode", state.TextEntryTextMode, 1},
      {"FontThickness", state.FontThickness, 5},
      {"MapMovePercentX", state.MapMovePercentX, 100},
      {"MapMovePercentY", state.MapMovePercentY, 100},
      {"InputOptions hat", state.InputOptions[0], 1},
      {"InputOptions stick", state.InputOptions[1], 1},
      {"TileViewRowMode", state.TileViewRowMode, 1},
      {"EffectScreen", state.EffectScreen, -1},
      {"MapShotSoft", state.MapShotSoft, -1},
      {"ShotImage", state.ShotImage, -1},
      {"GameLanguage", state.GameLanguage, -1},
  };
  for (const auto& value : values) EXPECT_EQ(value.actual, value.expected) << value.name;
  EXPECT_EQ(state.FollowerShadows, std::vector<int32_t>(5, -1));
  EXPECT_EQ(state.FontFaceOverrides, std::vector<std::string>(5));
  EXPECT_EQ(state.FontOverrideFlags, std::vector<int32_t>(5, 0));
  EXPECT_TRUE(state.CharacterTexts.empty());
  // A fresh record takes its speed from the player's frame-skip setting, so 1.0 here depends on
  // that setting being 0.
  EXPECT_FLOAT_EQ(state.GetSpeedFactor(), 1.0f);
}

TEST_F(SystemStateTest, ResetDefaultsFollowTheGame) {
  // The rows sit on both sides of the limits. Width 639 gives message text size 12 and 640 gives
  // 22; 799 still gives 22 and 800 gives 28. The four positions grow with the chip size:
  // WaitCursorX is 160 at 16, 320 at 32 and 480 at 48. The choice margin is -999 for versions 100
  // and 229; for 230 and 314 it is 7 at width 320 and 14 at 799 and 800.
  const struct {
    int gameWidth, gameHeight, magnification, chipSize, dataVersion;
    int32_t messageTextSize, rubyTextSize;
    int16_t waitCursorX, waitCursorOffsetY, textEntryX, textEntryY;
    int32_t choiceMargin;
  } cases[] = {
      // The window width is the game's times the magnification; the game's width counts.
      {320, 240, 2, 16, 230, 12, 5, 160, 68, 75, 200, 7},
      {640, 480, 1, 16, 229, 22, 10, 160, 68, 75, 200, -999},
      {799, 600, 1, 32, 314, 22, 10, 320, 137, 150, 400, 14},
      {800, 600, 1, 32, 230, 28, 10, 320, 137, 150, 400, 14},
      {639, 480, 1, 48, 100, 12, 5, 480, 206, 225, 600, -999},
  };
  for (const auto& c : cases) {
    SetScreen(c.gameWidth, c.gameHeight, c.magnification);
    ChipSize = c.chipSize;
    SetDataVersion(c.dataVersion);
    SystemState state;
    SCOPED_TRACE(::testing::Message() << c.gameWidth << "x" << c.gameHeight << " at "
                                      << c.magnification << ", chip " << c.chipSize
                                      << ", version " << c.dataVersion);
    EXPECT_EQ(state.MessageTextSize, c.messageTextSize);
    EXPECT_EQ(state.RubyTextSize, c.rubyTextSize);
    EXPECT_EQ(state.WaitCursorX, c.waitCursorX);
    EXPECT_EQ(state.WaitCursorOffsetY, c.waitCursorOffsetY);
    EXPECT_EQ(state.TextEntryX, c.textEntryX);
    EXPECT_EQ(state.TextEntryY, c.textEntryY);
    EXPECT_EQ(state.ChoiceMarginX, c.choiceMargin);
    EXPECT_EQ(state.ChoiceMarginY, c.choiceMargin);
  }
}

TEST_F(SystemStateTest, ResetRestoresItsDefaultsAndKeepsTheRest) {
  SystemState state;
  state.FrameCounter = 77;
  state.BgsVolumeCorrection = 40;
  state.SpriteDrawValue = 3;
  state.PictureNearestSampling = 1;
  state.FontThickness = 9;
  state.MapViewOption = 2;
  state.MapMovePercentY = 70;
  state.GameLanguage = 1;
  state.TitleOverride = "My game";
  // Neither list keeps its default length here: two faces and seven flags must both come back as
  // five entries, so Reset has to restore the sizes as well as the contents.
  state.FontFaceOverrides = {"a", "b"};
  state.FontOverrideFlags = {1, 1, 1, 1, 1, 1, 1};
  state.FiltersActive = 1;
  state.MapFilter.HueMode = 1;
  state.MapFilter.ColourTarget = {30, 40, 50};
  state.ScreenFilter.BlurCountdown = 12;
  state.ScreenFilter.BlurDuration = 20;
  state.MessageSpeed = 10;
  state.FogOpacity = 9;

  state.Reset();

  EXPECT_EQ(state.FrameCounter, 0);
  EXPECT_EQ(state.BgsVolumeCorrection, 100);
  EXPECT_EQ(state.SpriteDrawValue, 0);
  EXPECT_EQ(state.PictureNearestSampling, 0);
  EXPECT_EQ(state.FontThickness, 5);
  EXPECT_EQ(state.MapViewOption, 0);
  EXPECT_EQ(state.MapMovePercentY, 100);
  EXPECT_EQ(state.GameLanguage, -1);
  EXPECT_TRUE(state.TitleOverride.empty());
  EXPECT_EQ(state.FontFaceOverrides, std::vector<std::string>(5));
  EXPECT_EQ(state.FontOverrideFlags, std::vector<int32_t>(5, 0));
  EXPECT_EQ(state.FiltersActive, 0);
  EXPECT_EQ(state.MapFilter, ScreenFilterSet());
  EXPECT_EQ(state.ScreenFilter, ScreenFilterSet());
  // Not among the defaults that Reset sets.
  EXPECT_EQ(state.MessageSpeed, 10);
  EXPECT_EQ(state.FogOpacity, 9);
}

TEST_F(SystemStateTest, AssignmentCopiesEveryField) {
  SystemState source;
  FieldFiller().FillAll(source);

  SystemState target;
  // Guards the comparison itself: if the filled record did not differ from a fresh one, the empty
  // list expected after the assignment would prove nothing.
  ASSERT_FALSE(DifferingFields(source, target).empty());
  target = source;
  EXPECT_EQ(DifferingFields(source, target), std::vector<std::string>());

  SystemState copy(source);
  EXPECT_EQ(DifferingFields(source, copy), std::vector<std::string>());
}

TEST_F(SystemStateTest, CopiesNeverShareTheScreenshotImages) {
  auto alive = [](int softImage) {
    int width = 0, height = 0;
    return kit::GetSoftImageSize(softImage, &width, &height) == 0;
  };
  const int mapShot = kit::CreateSoftImage(4, 4);
  const int shot = kit::CreateSoftImage(4, 4);
  ASSERT_NE(mapShot, -1);
  {
    SystemState live;
    live.MapShotSoft = mapShot;
    live.ShotSoft = shot;
    // 1234 and 5678 are plain numbers, not images created here; they show only whether a field is
    // copied or kept. The two soft images are real, so their release can be observed.
    live.MapShotImage = 1234;
    live.EffectScreen = 5678;
    {
      // The copies have to hold -1 because a record releases its soft images when it is destroyed:
      // a shared handle would be freed at the end of this inner block while the live record still
      // used it.
      SystemState snapshot(live);
      EXPECT_EQ(snapshot.MapShotSoft, -1);
      EXPECT_EQ(snapshot.ShotSoft, -1);
      EXPECT_EQ(snapshot.MapShotImage, -1);
      EXPECT_EQ(snapshot.EffectScreen, -1);
      SystemState assigned;
      assigned = live;
      EXPECT_EQ(assigned.ShotSoft, -1);
    }
    // The copies are gone and the live record's images are still there.
    EXPECT_TRUE(alive(mapShot));
    EXPECT_TRUE(alive(shot));
    EXPECT_EQ(live.MapShotImage, 1234);
    EXPECT_EQ(live.EffectScreen, 5678);

    // A restart gives a fresh record; the old one's screenshots go with it.
    live = SystemState();
    EXPECT_EQ(live.MapShotSoft, -1);
    // The assignment has to release the images before it overwrites their handles with -1, or
    // nothing would be left to free them by.
    EXPECT_FALSE(alive(mapShot));
    EXPECT_FALSE(alive(shot));
  }
  const int another = kit::CreateSoftImage(4, 4);
  {
    SystemState owner;
    owner.ShotSoft = another;
  }
  EXPECT_FALSE(alive(another));
}

// Runs the per-frame update and gives the red tone after each one.
std::vector<int> RedToneOverFrames(SystemState& state, int frames) {
  std::vector<int> reds;
  for (int i = 0; i < frames; ++i) {
    state.UpdateEffects();
    reds.push_back(state.ToneNow[0]);
  }
  return reds;
}

TEST_F(SystemStateTest, ToneMovesFromStartToTargetOverTheFrames) {
  SystemState state;
  state.ToneNow = {100, 0, 50};
  // A change of 3 frames gets countdown and length 4, so that the first update can show the start
  // itself. The tones follow target - change * countdown / length, and the countdown falls after
  // each use: with a change of -200, the second update gives -100 + 200 * 3 / 4 = 50. After the
  // update at countdown 0 it becomes -1, which means that no change is running.
  state.SetToneTarget(-100, 0, 50, 3);
  EXPECT_EQ(state.ToneCountdown, 4);
  EXPECT_EQ(state.ToneDuration, 4);
  EXPECT_EQ(state.ToneStart[0], 100);
  // start, then three quarters, half and a quarter of the way back, then the target.
  EXPECT_EQ(RedToneOverFrames(state, 6), (std::vector<int>{100, 50, 0, -50, -100, -100}));
  EXPECT_EQ(state.ToneCountdown, -1);
  EXPECT_EQ(state.ToneNow[2], 50);
}

TEST_F(SystemStateTest, ToneStepsByTheFrameUnitAndStopsAtTheTarget) {
  FrameUnit = 2;
  SystemState state;
  // The second update gives -255 + 255 * 3 / 5 = -102. From 1 the countdown stops at 0 instead of
  // passing to -1; otherwise the update that sets the exact target would be missed and the tone
  // would stay at -204.
  state.SetToneTarget(-255, 0, 0, 4);  // countdown 5, 3, 1, then 0, then over
  EXPECT_EQ(RedToneOverFrames(state, 5), (std::vector<int>{0, -102, -204, -255, -255}));
  EXPECT_EQ(state.ToneCountdown, -1);
}

TEST_F(SystemStateTest, ToneOfZeroOrNegativeLengthFollowsItsCountdownWithoutDividingByZero) {
  struct Case {
    int32_t frames;
    int countdown;
    std::vector<int> reds;
  };
  // A length of -30000 becomes a countdown of -29999, and the lowest 32-bit length is held at the
  // 16-bit minimum, -32768. Without that limit the low 16 bits of -2147483647 would be 1, and a
  // change that must not start would run.
  const Case cases[] = {
      // Countdown 1: the first update shows the start, the second the target.
      {0, 1, {0, -255, -255}},
      // Countdown and length 0: the first update sets the target (no division by 0).
      {-1, 0, {-255, -255, -255}},
      // A countdown below 0: the change never starts.
      {-2, -1, {0, 0, 0}},
      {-30000, -29999, {0, 0, 0}},
      {std::numeric_limits<int32_t>::min(), std::numeric_limits<int16_t>::min(), {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    SystemState state;
    state.SetToneTarget(-255, 10, 255, c.frames);
    EXPECT_EQ(state.ToneCountdown, c.countdown);
    EXPECT_EQ(RedToneOverFrames(state, 3), c.reds);
    EXPECT_EQ(state.ToneNow[1], c.countdown >= 0 ? 10 : 0);
    if (c.countdown >= 0) {
      EXPECT_EQ(state.ToneCountdown, -1);
    }
  }
}

TEST_F(SystemStateTest, ToneWithARestoredLengthOfZeroStillReachesItsTarget) {
  SystemState state;
  state.ToneTarget = {-40, 0, 0};
  state.ToneStart = {0, 0, 0};
  state.ToneCountdown = 3;
  state.ToneDuration = 0;
  state.UpdateEffects();
  // A length of 0 counts as 1: the first update gives -40 + 3 * 40 = 80, outside the range between
  // start and target, and the next ones give 40, 0 and -40 before the countdown ends.
  EXPECT_EQ(state.ToneNow[0], 0 + -40 - 3 * -40);
  EXPECT_EQ(RedToneOverFrames(state, 4).back(), -40);
  EXPECT_EQ(state.ToneCountdown, -1);
}

TEST_F(SystemStateTest, NewToneChangeStartsWhereTheRunningOneStands) {
  SystemState state;
  state.SetToneTarget(200, 0, 0, 3);
  RedToneOverFrames(state, 3);  // 0, 50, 100
  state.SetToneTarget(0, 0, 0, 1);
  // The new start is the tone reached so far, 100, not the old target of 200.
  EXPECT_EQ(state.ToneStart[0], 100);
  EXPECT_EQ(RedToneOverFrames(state, 3), (std::vector<int>{100, 50, 0}));
}

TEST_F(SystemStateTest, FlashCountsDownByTheFrameUnit) {
  const struct {
    int frameUnit;
    std::vector<int> countdowns;
  } cases[] = {
      {1, {3, 2, 1, 0, 0}},
      {2, {2, 0, 0, 0, 0}},
      {3, {1, -2, -2, -2, -2}},
  };
  // The countdown falls only while it is above 0 and is not held at 0: with unit 3 it goes 4, 1,
  // -2 and then rests at -2. A finished flash is therefore one at 0 or below, not at 0 alone.
  for (const auto& c : cases) {
    FrameUnit = c.frameUnit;
    SystemState state;
    state.StartFlash(0, -255, 255, 3);
    EXPECT_EQ(state.FlashCountdown, 4);
    EXPECT_EQ(state.FlashDuration, 4);
    // Each colour part is stored with 255 added, so inputs from -255 to 255 become 0 to 510.
    EXPECT_EQ(state.FlashColour, (std::array<int16_t, 3>{255, 0, 510}));
    std::vector<int> countdowns;
    for (int i = 0; i < 5; ++i) {
      state.UpdateEffects();
      countdowns.push_back(state.FlashCountdown);
    }
    EXPECT_EQ(countdowns, c.countdowns) << "frame unit " << c.frameUnit;
  }
}

TEST_F(SystemStateTest, FilterCountdownsFallByOneWhileFiltersAreActive) {
  // A unit of 3 shows that the filter countdowns ignore it: they fall by one per call, unlike
  // those of the tone and the flash.
  FrameUnit = 3;
  SystemState state;
  state.MapFilter.ColourCountdown = 2;
  state.MapFilter.BlurCountdown = 1;
  state.ScreenFilter.ColourCountdown = 5;
  state.ScreenFilter.BlurCountdown = 0;
  state.ShotTakenThisFrame = 1;
  state.UpdateEffects();
  EXPECT_EQ(state.MapFilter.ColourCountdown, 2);
  EXPECT_EQ(state.ShotTakenThisFrame, 0);

  state.FiltersActive = 1;
  state.UpdateEffects();
  state.UpdateEffects();
  EXPECT_EQ(state.MapFilter.ColourCountdown, 0);
  EXPECT_EQ(state.MapFilter.BlurCountdown, 0);
  EXPECT_EQ(state.ScreenFilter.ColourCountdown, 3);
  EXPECT_EQ(state.ScreenFilter.BlurCountdown, 0);
}

TEST_F(SystemStateTest, FrameSkipLevelsSetTheSpeedFactor) {
  const struct {
    int level;
    int32_t stored;
    float speed;
  } cases[] = {{0, 0, 1.0f}, {1, 1, 0.5f}, {2, 2, 0.25f}, {-3, 0, 1.0f}, {7, 2, 0.25f}};
  // Levels outside 0 to 2 are brought to the nearest end, so -3 acts as 0 and 7 as 2. Each level
  // halves the speed of the one before. The limited level goes both to the record and to the
  // player's setting.
  for (const auto& c : cases) {
    SystemState state;
    SetFrameSkip(c.level, state);
    EXPECT_EQ(state.FrameSkipLevel, c.stored) << c.level;
    EXPECT_EQ(FrameSkipSetting, c.stored) << c.level;
    EXPECT_FLOAT_EQ(state.GetSpeedFactor(), c.speed) << c.level;
  }
}

TEST_F(SystemStateTest, FreshRecordRunsAtThePlayersFrameSkipLevel) {
  FrameSkipSetting = 2;
  SystemState fresh;
  EXPECT_EQ(fresh.FrameSkipLevel, 2);
  EXPECT_FLOAT_EQ(fresh.GetSpeedFactor(), 0.25f);
  fresh.SetSpeedFactor(0.75f);
  EXPECT_FLOAT_EQ(fresh.GetSpeedFactor(), 0.75f);
}

}  // namespace

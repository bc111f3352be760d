/*
 * Checks the starting values of the engine's state record, its return to them when a fresh record
 * is assigned, and two behaviours built on it: holding the mouse cursor inside the window, and the
 * per-frame timers. The record tests need no window, while the cursor and timer tests run on a
 * headless one. Cursor holding depends on the record's own two flags together with the global
 * window mode and focus, so tests set these before calling ConfineMouse or UpdateTimers.
 */
#include "state/engine_state.h"

#include <gtest/gtest.h>

#include "platform/headless/headless.h"
#include "platform/window.h"
#include "tests/screen/screen_test_fixture.h"
#include "tests/support/harness.h"

namespace {

class EngineStateTest : public ScreenStateTest {};

TEST_F(EngineStateTest, FreshRecordHasItsInitialValues) {
  EngineState state;
  EXPECT_EQ(state.EngineMode, 0);
  EXPECT_TRUE(state.MessageText.empty());
  EXPECT_EQ(state.MessageOwnerKind, -1);
  EXPECT_EQ(state.ChoiceOwnerIndent, -1);
  EXPECT_EQ(state.ReservedCommonEvent, -1);
  EXPECT_EQ(state.MessageOwner, 0);
  EXPECT_EQ(state.ChoiceOwner, 0);
  EXPECT_EQ(state.RunningInterpreter, 0);
  EXPECT_EQ(state.ChoiceCursorRow, -1);
  EXPECT_EQ(state.TransitionPlainFade, 1);
  EXPECT_EQ(state.TransitionDuration, 20);
  EXPECT_EQ(state.TransitionCountdown, -1);
  EXPECT_EQ(state.RunningTransitionKind, -1);
  EXPECT_EQ(state.RunningTransitionMask, -1);
  EXPECT_EQ(state.RunningTransitionDuration, -1);
  EXPECT_EQ(state.MidiListItem, -1);
  EXPECT_EQ(state.TilesetCommandFlag, 1);
  // The cursor is not held until the game allows it.
  EXPECT_EQ(state.MouseConfined, 1);
  EXPECT_EQ(state.MouseConfineAllowed, 0);
  // Unused cache entries carry a marker value of their own, and a fresh record must have it in
  // every element.
  for (int32_t value : state.TileViewCache) EXPECT_EQ(value, kNoTileViewValue);
  for (int64_t value : state.FrameStartTimes) EXPECT_EQ(value, 0);
  // These fields are filled by construction alone; nothing is called on the record before they are
  // read.
  EXPECT_EQ(state.WindowsVersion.Size, 148u);
  EXPECT_EQ(state.WindowsVersion.PlatformId, 2u);
}

TEST_F(EngineStateTest, LegacyTextLayoutFollowsTheDataVersion) {
  // 202 is the last version with the legacy layout and 203 the first without it.
  const struct {
    int version;
    int32_t legacy;
  } cases[] = {{0, 1}, {202, 1}, {203, 0}, {314, 0}};
  for (const auto& c : cases) {
    SetDataVersion(c.version);
    // The flag is worked out while the record is built, so the version has to be set first and
    // each case needs a new record.
    EXPECT_EQ(EngineState().LegacyTextLayout, c.legacy) << "version " << c.version;
  }
}

TEST_F(EngineStateTest, RestartAssignmentBringsBackEveryInitialValue) {
  EngineState state;
  // Each field gets a value other than its initial one, including single elements deep inside
  // arrays, so a member the assignment missed would show.
  state.EngineMode = 1;
  state.MessageText = "hello";
  state.ChoiceRowTexts[9] = "row";
  state.TileViewCache[2] = 7;
  state.FrameStartTimes[4] = 99;
  state.MouseConfined = 0;
  state = EngineState();
  EXPECT_EQ(state.EngineMode, 0);
  EXPECT_TRUE(state.MessageText.empty());
  EXPECT_TRUE(state.ChoiceRowTexts[9].empty());
  EXPECT_EQ(state.TileViewCache[2], kNoTileViewValue);
  EXPECT_EQ(state.FrameStartTimes[4], 0);
  EXPECT_EQ(state.MouseConfined, 1);
}

class ConfineMouseTest : public EngineStateTest {
 protected:
  void SetUp() override {
    EngineStateTest::SetUp();
    // The kit is started after the base SetUp and destroyed before the base TearDown, so its life
    // lies inside the base fixture's.
    kit_ = std::make_unique<testsupport::HeadlessKit>(640, 480, 1.5);
    ASSERT_TRUE(kit_->Started());
  }
  void TearDown() override {
    kit_.reset();
    EngineStateTest::TearDown();
  }
  std::unique_ptr<testsupport::HeadlessKit> kit_;
};

TEST_F(ConfineMouseTest, SettingIsClampedOrKept) {
  EngineState state;
  // Values above 1 become 1 and negative ones 0, except -1, which keeps the present setting. -1 is
  // tried from both 0 and 1, because after 0 alone it could not be told from clamping.
  state.ConfineMouse(5);
  EXPECT_EQ(state.MouseConfined, 1);
  state.ConfineMouse(-7);
  EXPECT_EQ(state.MouseConfined, 0);
  state.ConfineMouse(-1);
  EXPECT_EQ(state.MouseConfined, 0);
  state.ConfineMouse(1);
  state.ConfineMouse(-1);
  EXPECT_EQ(state.MouseConfined, 1);
}

TEST_F(ConfineMouseTest, HoldsTheCursorOverTheScaledClientArea) {
  EngineState state;
  state.MouseConfineAllowed = 1;
  state.ConfineMouse(1);
  ASSERT_TRUE(kit::IsCursorConfined());
  kit::Point origin = kit::GetClientOrigin();
  // The window is 640 by 480 at scale 1.5, so the held area is 960 by 720, measured from the
  // client area's origin on the screen.
  EXPECT_EQ(kit::GetCursorConfinement(),
            (kit::Rect{origin.x, origin.y, origin.x + 960, origin.y + 720}));
}

TEST_F(ConfineMouseTest, ReleasesUnlessWindowedConfinedAndAllowed) {
  const struct {
    int windowMode;
    int32_t confined;
    int32_t allowed;
    bool held;
  } cases[] = {{1, 1, 1, true}, {0, 1, 1, false}, {1, 0, 1, false}, {1, 1, 0, false}};
  // The first row meets all three conditions and each other row breaks exactly one. The cursor is
  // held beforehand in every round, so a false result means it was released and not merely never
  // held.
  for (const auto& c : cases) {
    EngineState state;
    state.MouseConfineAllowed = 1;
    state.ConfineMouse(1);
    ASSERT_TRUE(kit::IsCursorConfined());
    WindowModeSetting = c.windowMode;
    state.MouseConfineAllowed = c.allowed;
    state.ConfineMouse(c.confined);
    EXPECT_EQ(kit::IsCursorConfined(), c.held)
        << "window mode " << c.windowMode << ", confined " << c.confined << ", allowed "
        << c.allowed;
    // The window mode is global and must be windowed again, or the next round could not take hold
    // of the cursor.
    WindowModeSetting = 1;
  }
}

TEST_F(ConfineMouseTest, UpdateTimersCountsTheTransitionDownToItsFloor) {
  FrameUnit = 2;
  EngineState state;
  state.TransitionCountdown = 3;
  // Each update subtracts FrameUnit, here 2. From -9 the next step would reach -11, so it stops at
  // the floor of -10 and stays there.
  const int32_t expected[] = {1, -1, -3, -5, -7, -9, -10, -10};
  for (int32_t value : expected) {
    state.UpdateTimers();
    EXPECT_EQ(state.TransitionCountdown, value);
  }
}

TEST_F(ConfineMouseTest, UpdateTimersReappliesTheConfinementWhileTheWindowIsActive) {
  EngineState state;
  // ConfineMouse is not called in this test: MouseConfined is 1 from the start, so a hold can only
  // come from UpdateTimers.
  state.MouseConfineAllowed = 1;
  kit::headless::SetFocus(false);
  kit_->Pump();
  ASSERT_FALSE(kit::IsWindowActive());
  state.UpdateTimers();
  EXPECT_FALSE(kit::IsCursorConfined());

  kit::headless::SetFocus(true);
  kit_->Pump();
  state.UpdateTimers();
  EXPECT_TRUE(kit::IsCursorConfined());
}

}  // namespace

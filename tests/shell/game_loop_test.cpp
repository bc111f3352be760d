#include <gtest/gtest.h>

#include <vector>

#include "map/current_map.h"
#include "platform/headless/headless.h"
#include "platform/time.h"
#include "platform/window.h"
#include "shell/main/map_scene.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "state/input_recorder.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"
#include "tests/support/harness.h"

namespace {

class GameLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStartUpState();
    kit_ = std::make_unique<testsupport::HeadlessKit>(640, 480);
    TheEngineState.EngineMode = 1;
    // A map counts as loaded, so that the frames need no game on disk.
    TheMap.MapId = 0;
  }
  void TearDown() override {
    kit_.reset();
    ReplayMode = false;
    ReplayStopRequest = false;
    ResetStartUpState();
  }
  testsupport::HeadlessKit& Kit() { return *kit_; }

 private:
  std::unique_ptr<testsupport::HeadlessKit> kit_;
};

TEST(FrameTimeTest, FrameTimesByFrameUnit) {
  struct Case {
    int unit, frameTime, threeFrameTime;
  };
  const Case cases[] = {{1, 17, 50}, {2, 33, 100}, {3, 50, 149}, {4, 66, 199}, {6, 100, 299}};
  for (const Case& c : cases) {
    EXPECT_EQ(FrameTimeOfUnit(c.unit), c.frameTime) << c.unit;
    EXPECT_EQ(ThreeFrameTimeOfUnit(c.unit), c.threeFrameTime) << c.unit;
  }
}

TEST_F(GameLoopTest, PacingAtSixtyAndThirtyFramesPerSecond) {
  struct Case {
    int frameUnit;
    int minRate, maxRate;
    double minPeriod, maxPeriod;  // microseconds, once the rate is measured
  };
  const Case cases[] = {
      {1, 58, 60, 16650.0, 16900.0},  // the fast regime: a little more than 16,650 us a pass
      {2, 29, 31, 33000.0, 33700.0},  // the slow regime: three passes in 100 ms
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    FrameUnit = c.frameUnit;
    MapScene scene;
    // Two seconds to reach the steady rate, then two seconds measured.
    int warmUp = 2 * 60 / c.frameUnit;
    int measured = 2 * 60 / c.frameUnit;
    kit::headless::SetFrameLimit(warmUp);
    scene.GameLoop();
    int64_t start = Kit().NowMicroseconds();
    int framesBefore = TheSystemState.FrameCounter;
    kit::ShutdownKit();
    kit::headless::SetFrameLimit(0);
    ASSERT_EQ(kit::StartKit(), 0);
    kit::headless::SetFrameLimit(measured);
    scene.GameLoop();
    double period = static_cast<double>(Kit().NowMicroseconds() - start) /
                    (TheSystemState.FrameCounter - framesBefore);
    EXPECT_GE(TheSystemState.MeasuredFps, c.minRate) << c.frameUnit;
    EXPECT_LE(TheSystemState.MeasuredFps, c.maxRate) << c.frameUnit;
    EXPECT_GE(period, c.minPeriod) << c.frameUnit;
    EXPECT_LE(period, c.maxPeriod) << c.frameUnit;
    EXPECT_GE(TheSystemState.PlayTimeSeconds, 3) << c.frameUnit;
  }
}

TEST_F(GameLoopTest, ExtraWaitIsSleptOnce) {
  FrameUnit = 2;
  MapScene scene;
  TheEngineState.ExtraWait = 100;
  kit::headless::SetFrameLimit(30);
  int64_t start = Kit().NowMicroseconds();
  scene.GameLoop();
  double seconds = (Kit().NowMicroseconds() - start) / 1e6;
  int passes = TheSystemState.FrameCounter;
  // 100 ms more than the passes' own time, taken once.
  EXPECT_NEAR(seconds, passes * 0.0333 + 0.1, 0.04);
  // The three-frame sleeps taken afterwards leave the balance at 0.
  EXPECT_EQ(TheEngineState.ExtraWait, 0);
}

// The slow regime of a 30-frame game (T = 33 ms, three-frame time 100 ms), pass by pass.
class SlowPacingTest : public GameLoopTest {
 protected:
  void SetUp() override {
    GameLoopTest::SetUp();
    scene = std::make_unique<MapScene>();
    scene->FrameTime = 33;
    scene->ThreeFrameTime = 100;
    scene->LastDurations = {33, 33, 33};
    scene->PacedMark = 1;
  }
  // Paces one pass; the milliseconds slept.
  int64_t Pass(int32_t elapsed) {
    int64_t before = Kit().NowMicroseconds();
    scene->PaceSlowPass(elapsed, debt, skipCount);
    return (Kit().NowMicroseconds() - before) / 1000;
  }
  std::unique_ptr<MapScene> scene;
  int32_t debt = 0;
  int skipCount = 0;
};

TEST_F(SlowPacingTest, OnTimePassSleepsUntilThreePassesTakeTheThreeFrameTime) {
  EXPECT_EQ(Pass(30), 4);  // 100 - 30 - 33 - 33
  EXPECT_EQ(scene->PacedMark, 1);
  EXPECT_EQ(scene->LastDurations[0], 34);
  // With no wait asked, the sleep leaves the balance at 0 ...
  EXPECT_EQ(TheEngineState.ExtraWait, 0);
  // ... and one asked is slept whole: the three-frame sleep counts towards it.
  TheEngineState.ExtraWait = 50;
  EXPECT_EQ(Pass(30), 50);
  EXPECT_EQ(TheEngineState.ExtraWait, 0);
}

TEST_F(SlowPacingTest, TwoLatePassesInARowTheSecondIsDrawn) {
  Pass(60);
  EXPECT_EQ(scene->PacedMark, 0);
  EXPECT_EQ(debt, 27);
  Pass(60);
  EXPECT_EQ(scene->PacedMark, 1);
  EXPECT_EQ(debt, 0);
  EXPECT_EQ(skipCount, 0);
}

TEST_F(SlowPacingTest, ExtraWaitIsSetOffAgainstTheDebtFirst) {
  TheEngineState.ExtraWait = 100;
  EXPECT_EQ(Pass(60), 73);  // 100 - 27 of debt
  EXPECT_EQ(debt, 0);
  EXPECT_EQ(TheEngineState.ExtraWait, 0);

  scene->PacedMark = 1;
  skipCount = 0;
  TheEngineState.ExtraWait = 10;
  EXPECT_EQ(Pass(60), 0);
  EXPECT_EQ(debt, 17);
  EXPECT_EQ(TheEngineState.ExtraWait, 0);
}

TEST_F(GameLoopTest, ClosedWindowAndStoppedReplayEndTheLoop) {
  MapScene scene;
  kit::headless::ClickClose();
  scene.GameLoop();
  EXPECT_EQ(TheSystemState.FrameCounter, 0);
  EXPECT_EQ(TheEngineState.EngineMode, 1);

  kit::ShutdownKit();
  ASSERT_EQ(kit::StartKit(), 0);
  ReplayMode = true;
  ReplayStopRequest = true;
  scene.GameLoop();
  EXPECT_FALSE(ReplayMode);
  EXPECT_FALSE(ReplayStopRequest);
  EXPECT_EQ(TheEngineState.EngineMode, 0);
}

TEST_F(GameLoopTest, FrameCounterMeasuresHalfSecondsAndWholeSeconds) {
  UpdateFrameCounter(true);
  for (int i = 0; i < 100; ++i) {
    kit::headless::AdvanceClock(10000);
    UpdateFrameCounter(true);
  }
  // Passes at 0, 10, ..., 1000 ms: the first half-second window holds 51 of them, the second 50.
  EXPECT_EQ(TheSystemState.MeasuredFps, 101);
  EXPECT_EQ(TheSystemState.PlayTimeSeconds, 1);
  kit::headless::AdvanceClock(3700000);
  UpdateFrameCounter(false);
  EXPECT_EQ(TheSystemState.PlayTimeSeconds, 4);
  EXPECT_EQ(TheSystemState.PlayTimeMsPart, 700);
}

// A replay fast-forwards while confirm is held (a pass of 5 ms) and faster with sub held too
// (1 ms), in the slow regime of the first half second as in the fast one that follows; a replay
// without them keeps the game's own period. The manual clock measures the passes.
TEST_F(GameLoopTest, AReplayWithConfirmHeldShortensThePass) {
  constexpr int kEnter = 28, kLeftShift = 42;
  struct Case {
    const char* label;
    bool confirm, sub;
    double minPeriod, maxPeriod;  // milliseconds
  };
  const Case cases[] = {
      {"confirm held", true, false, 4.5, 5.8},
      {"confirm and sub held", true, true, 0.9, 1.5},
      {"neither", false, false, 16.5, 17.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TearDown();
    SetUp();
    FrameUnit = 1;
    // A log of plain frames, longer than the run.
    TheInputRecorder = InputRecorder();
    TheInputRecorder.Codes.assign(100, 240);
    TheInputRecorder.Values.assign(100, 0);
    ReplayMode = true;
    Kit().SetKey(kEnter, c.confirm);
    Kit().SetKey(kLeftShift, c.sub);
    struct Sample {
      int64_t at;
      int passes;
    };
    std::vector<Sample> samples;
    const int64_t start = Kit().NowMicroseconds();
    kit::headless::SetPresentHook([&](int) {
      samples.push_back({Kit().NowMicroseconds() - start, TheSystemState.FrameCounter});
    });
    kit::headless::SetFrameLimit(c.confirm ? 3000 : 150);
    MapScene scene;
    scene.GameLoop();
    kit::headless::SetPresentHook(nullptr);
    // The period over the passes presented between two times (microseconds from the start).
    auto period = [&](int64_t from, int64_t to) {
      const Sample* first = nullptr;
      const Sample* last = nullptr;
      for (const Sample& sample : samples) {
        if (sample.at < from || sample.at > to) continue;
        if (!first) first = &sample;
        last = &sample;
      }
      if (!first || last->passes == first->passes) return 0.0;
      return static_cast<double>(last->at - first->at) / 1000.0 / (last->passes - first->passes);
    };
    const double slow = period(100000, 450000);
    const double fast = period(1500000, samples.empty() ? 0 : samples.back().at);
    EXPECT_GE(slow, c.minPeriod) << "slow regime";
    EXPECT_LE(slow, c.maxPeriod) << "slow regime";
    EXPECT_GE(fast, c.minPeriod) << "fast regime";
    EXPECT_LE(fast, c.maxPeriod) << "fast regime";
    EXPECT_GE(TheSystemState.MeasuredFps, 54) << "the fast regime was reached";
  }
  TheInputRecorder = InputRecorder();
}

// A game of 30 frames a second fast-forwarded in a replay until the fast regime paces it, then
// let go: within a second its passes are 33 ms apart again, not the fast regime's 16.65.
TEST_F(GameLoopTest, AReplayLetGoAfterItsFastForwardRunsAtTheGamesSpeedAgain) {
  constexpr int kEnter = 28;
  FrameUnit = 2;
  TheInputRecorder = InputRecorder();
  TheInputRecorder.Codes.assign(2000, 240);
  TheInputRecorder.Values.assign(2000, 0);
  ReplayMode = true;
  Kit().SetKey(kEnter, true);
  struct Sample {
    int64_t at;
    int passes;
  };
  std::vector<Sample> samples;
  int64_t releasedAt = -1;
  int rateAtRelease = 0;
  const int64_t start = Kit().NowMicroseconds();
  kit::headless::SetPresentHook([&](int) {
    const int64_t at = Kit().NowMicroseconds() - start;
    samples.push_back({at, TheSystemState.FrameCounter});
    if (releasedAt < 0 && at >= 2000000) {
      releasedAt = at;
      rateAtRelease = TheSystemState.MeasuredFps;
      kit::headless::SetKey(kEnter, false);
    }
  });
  kit::headless::SetFrameLimit(560);
  MapScene scene;
  scene.GameLoop();
  kit::headless::SetPresentHook(nullptr);
  TheInputRecorder = InputRecorder();
  ASSERT_GE(releasedAt, 0);
  EXPECT_GE(rateAtRelease, 54) << "the fast regime paced the fast-forward";
  const Sample* first = nullptr;
  const Sample* last = nullptr;
  for (const Sample& sample : samples) {
    if (sample.at < releasedAt + 1000000 || sample.at > releasedAt + 2000000) continue;
    if (!first) first = &sample;
    last = &sample;
  }
  ASSERT_TRUE(first != nullptr && last->passes > first->passes);
  const double period =
      static_cast<double>(last->at - first->at) / 1000.0 / (last->passes - first->passes);
  EXPECT_GE(period, 32.5);
  EXPECT_LE(period, 34.5);
}

TEST_F(GameLoopTest, QuitModeLeavesTheApplicationLoop) {
  MapScene scene;
  TheEngineState.EngineMode = -1;
  RunApplicationLoop(scene);
  EXPECT_EQ(TheSystemState.FrameCounter, 0);
  EXPECT_EQ(kit::GetPresentedFrameCount(), 0);
}

TEST_F(GameLoopTest, ModeTableRunsTheGameLoopOnlyInModeOne) {
  MapScene scene;
  TheEngineState.EngineMode = 0;
  scene.RunCurrentMode();
  EXPECT_EQ(TheSystemState.FrameCounter, 0);
  TheEngineState.EngineMode = 1;
  kit::headless::SetFrameLimit(5);
  scene.RunCurrentMode();
  EXPECT_GT(TheSystemState.FrameCounter, 0);
}

}  // namespace

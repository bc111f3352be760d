/*
 * Checks what a frame update does to pictures: it runs queued operations that are due, steps
 * fades, shakes, pattern animations and effects, and drops freed records. The queue tests go
 * through the table, where a command is queued with a delay and Frames calls UpdateAll a given
 * number of times. The later tests set the fields of a lone Picture and call its Update directly.
 * They all rely on the frame unit of 1 from the fixture, unless a case sets its own.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/process_globals.h"
#include "screen/picture.h"
#include "state/interpreter_globals.h"
#include "tests/screen/picture_test_fixture.h"

namespace {

using testsupport::ErasePictures;
using testsupport::PictureMove;
using testsupport::PictureShow;

class PictureUpdateTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    WriteImage("big.png", testsupport::PictureFrameSheet(1, 1, 64, 64));
  }
  // The debug window and the watch set are globals, so they are reset here; otherwise a watched
  // number would carry over into the next test. This happens before the base class clears the
  // table.
  void TearDown() override {
    DebugWindowOpen = 0;
    DebugWindowText.clear();
    PictureWatchSet.clear();
    PictureTest::TearDown();
  }
};

TEST_F(PictureUpdateTest, DelaysCountByTheFrameUnit) {
  struct Case {
    int frameUnit, delay, updatesBeforeRun;
  };
  // The command's own frame updates first; a delay of d runs ceil(d / unit) frames later.
  for (const Case& c : {Case{1, 3, 3}, Case{2, 3, 2}, Case{1, 1, 1}, Case{2, 4, 2}}) {
    ThePictureTable.Clear(1);
    FrameUnit = c.frameUnit;
    PictureShow("big.png").On(ThePictureTable, 1, 1);
    // The move has no time, so X jumps to 40 in the update that runs it. With a unit of 2, a delay
    // of 3 leaves X at 0 for two updates and the third one moves it.
    PictureMove().To(40, 0).Delay(c.delay).On(ThePictureTable, 1, 1);
    EXPECT_EQ(Shown(1).X, 0);
    Frames(c.updatesBeforeRun);
    EXPECT_EQ(Shown(1).X, 0) << c.frameUnit << "/" << c.delay;
    Frames(1);
    EXPECT_EQ(Shown(1).X, 40) << c.frameUnit << "/" << c.delay;
    EXPECT_TRUE(Shown(1).QueuedInts.empty());
  }
}

TEST_F(PictureUpdateTest, EntriesRunWhenDueAndInQueueOrder) {
  PictureShow("big.png").On(ThePictureTable, 1, 1);
  // The longer delay is queued first, so the entry behind it falls due earlier. It must not wait
  // for the one in front: X is 50 after two frames and 100 after three.
  PictureMove().To(100, 0).Delay(2).On(ThePictureTable, 1, 1);
  PictureMove().To(50, 0).Delay(1).On(ThePictureTable, 1, 1);
  Frames(2);
  EXPECT_EQ(Shown(1).X, 50);
  Frames(1);
  EXPECT_EQ(Shown(1).X, 100);
  // Two entries due in the same frame run in the order they were queued.
  PictureMove().To(1, 0).Delay(1).On(ThePictureTable, 1, 1);
  PictureMove().To(2, 0).Delay(1).On(ThePictureTable, 1, 1);
  Frames(2);
  EXPECT_EQ(Shown(1).X, 2);
}

TEST_F(PictureUpdateTest, QueuedEraseWaitsAndStartsItsFadeLater) {
  PictureShow("big.png").On(ThePictureTable, 1, 1);
  // A fade of 4 frames that waits for 10. The move queued after it runs in frame 3, and the erase
  // starts in frame 11.
  ErasePictures(ThePictureTable, 1, 1, 4, 10);
  PictureMove().To(30, 0).Delay(2).On(ThePictureTable, 1, 1);
  Frames(3);
  EXPECT_EQ(Shown(1).X, 30);
  EXPECT_EQ(Shown(1).Erasing, 0);
  Frames(7);
  EXPECT_EQ(Shown(1).Erasing, 0);
  EXPECT_EQ(Shown(1).Blank, 0);
  // The erase runs in the update of its due frame, which counts as its fade's first.
  Frames(1);
  EXPECT_EQ(Shown(1).Erasing, 1);
  EXPECT_EQ(Shown(1).Remaining, 3);
  Frames(2);
  EXPECT_EQ(Shown(1).Freed, 0);
  // The count goes from 3 to 1 in the two frames before and reaches 0 here. The same update frees
  // the record and removes it.
  Frames(1);
  EXPECT_TRUE(ThePictureTable.Pictures().empty());
}

TEST_F(PictureUpdateTest, FreedRecordStaysWhileItsQueueRuns) {
  PictureShow("big.png").On(ThePictureTable, 1, 1);
  // With no fade the record is freed at once. The show queued next keeps it in the table, and
  // running that show brings it back into use.
  ErasePictures(ThePictureTable, 1, 1, 0);
  PictureShow("big.png").At(9, 0).Delay(2).On(ThePictureTable, 1, 1);
  Frames(2);
  ASSERT_EQ(ThePictureTable.Pictures().size(), 1u);
  Frames(1);
  ASSERT_EQ(ThePictureTable.Pictures().size(), 1u);
  EXPECT_EQ(Shown(1).Freed, 0);
  EXPECT_EQ(Shown(1).X, 9);
}

TEST_F(PictureUpdateTest, QueuedTextAndFourCornerShowsAreCarriedOut) {
  PictureShow("Hi").At(4, 5).Delay(1).OnText(ThePictureTable, 1, 1);
  // The corners are given as X and Y pairs, so the second X is the third number, 10.
  PictureShow("big.png").Corners(0, 0, 10, 0, 0, 10, 10, 10).Delay(1).OnFourCorners(
      ThePictureTable, 2, 2);
  EXPECT_EQ(Shown(1).IsText, 0);
  EXPECT_EQ(Shown(2).FourCorners, 0);
  Frames(2);
  EXPECT_EQ(Shown(1).IsText, 1);
  EXPECT_EQ(Shown(1).TextPart.SourceText, "Hi");
  EXPECT_EQ(Shown(1).X, 4);
  EXPECT_EQ(Shown(2).FourCorners, 1);
  EXPECT_EQ(Shown(2).CornerX[1], 10);
  EXPECT_EQ(Shown(2).SourceName, "big.png");
}

TEST_F(PictureUpdateTest, WatchedQueuedOperationWritesItsLineWhenCarriedOut) {
  DebugWindowOpen = 1;
  PictureWatchSet = {1};
  PictureShow("big.png").On(ThePictureTable, 1, 2);
  PictureMove().To(3, 0).Delay(1).On(ThePictureTable, 1, 2);
  // The watch line is made when the operation is queued and kept as the entry's second string. An
  // unwatched picture gets an empty string there, so the index stays valid for both.
  ASSERT_EQ(Shown(1).QueuedStrings[0].size(), 2u);
  EXPECT_NE(Shown(1).QueuedStrings[0][1].find("<Move/D>"), std::string::npos);
  EXPECT_EQ(Shown(2).QueuedStrings[0][1], "");
  // Emptied so that a line found afterwards must have been written by the updates.
  DebugWindowText.clear();
  Frames(2);
  EXPECT_NE(DebugWindowText.find("# PictureWatch=> 1 <Move/D>"), std::string::npos)
      << DebugWindowText;
  EXPECT_EQ(DebugWindowText.find("PictureWatch=> 2"), std::string::npos);
}

TEST_F(PictureUpdateTest, ShakeEndsAfterItsSwingsUnlessEndless) {
  Picture picture;
  picture.ShakeCount = 3;
  picture.ShakeHalfPeriod = 5;
  // One swing lasts two half periods, 10 updates, so three swings end with update 30 and not
  // before.
  picture.ShakeCounter = 10;
  for (int i = 0; i < 29; ++i) picture.Update();
  EXPECT_GT(picture.ShakeCount, 0);
  picture.Update();
  EXPECT_EQ(picture.ShakeCount, 0);
  // A count of 100000 means endless. At 10 updates a swing, 1000 updates would otherwise have
  // brought it down to about 99900.
  picture.ShakeCount = 100000;
  picture.ShakeCounter = 10;
  for (int i = 0; i < 1000; ++i) picture.Update();
  EXPECT_GE(picture.ShakeCount, 99999);
}

TEST_F(PictureUpdateTest, PatternAnimationSequences) {
  struct Case {
    int32_t first, last, mode;
    std::vector<int32_t> everySecond;
    bool endsOff;
  };
  // Mode 0 runs once and stops on the last pattern, backwards too when the first is the higher.
  // Mode 1 starts again at the first, and mode 2 turns round at the ends without showing the end
  // pattern twice.
  const Case cases[] = {
      {1, 4, 0, {2, 3, 4, 4, 4}, true},
      {1, 4, 2, {2, 3, 4, 3, 2, 1, 2}, false},
      {4, 1, 0, {3, 2, 1, 1}, true},
      {1, 3, 1, {2, 3, 1, 2}, false},
  };
  for (const Case& c : cases) {
    Picture picture;
    picture.AnimationFirst = c.first;
    picture.AnimationLast = c.last;
    picture.AnimationPattern = c.first;
    picture.AnimationInterval = picture.AnimationCountdown = 2;
    picture.AnimationMode = c.mode;
    std::vector<int32_t> seen;
    for (std::size_t i = 0; i < c.everySecond.size(); ++i) {
      // The interval is 2, so it takes two updates to reach the next pattern.
      picture.Update();
      picture.Update();
      seen.push_back(picture.AnimationPattern);
    }
    EXPECT_EQ(seen, c.everySecond) << c.first << ".." << c.last << " mode " << c.mode;
    // An interval of 0 is how a finished animation is switched off.
    EXPECT_EQ(picture.AnimationInterval == 0, c.endsOff) << c.mode;
    // Only the one-pass mode leaves its pattern in the picture.
    EXPECT_EQ(picture.Pattern, c.mode == 0 ? c.last : 1) << c.mode;
  }
}

TEST_F(PictureUpdateTest, EffectGroupsCountDownAndSettle) {
  Picture picture;
  // The groups start with different counts, so that one update finds some of them finished and
  // others still running. A group that reaches 0 copies its target into its origin: the point zoom
  // origin is 100 after one update and 150 after two.
  picture.ToneRemaining = picture.FlashRemaining = 2;
  picture.PointZoom = 150;
  picture.PointZoomRemaining = 2;
  picture.LocalShiftX = 6;
  picture.LocalShiftRemaining = 1;
  picture.ExtraZoomX = 120;
  picture.ExtraZoomY = 100;
  picture.ExtraZoomRemaining = 1;
  picture.ExtraAngle = 0;
  picture.ExtraAngleOrigin = 50;
  picture.ExtraAngleRemaining = 2;
  picture.BlinkFrames = 3;
  picture.PulseZoomHalf = 2;
  picture.PulseZoomPause = 1;
  picture.PulseZoomCounter = 0;
  picture.Update();
  EXPECT_EQ(picture.ToneRemaining, 1);
  EXPECT_EQ(picture.PointZoomOrigin, 100);
  EXPECT_EQ(picture.LocalShiftXOrigin, 6);
  EXPECT_EQ(picture.LocalShiftActive, 1);
  EXPECT_EQ(picture.ExtraZoomXOrigin, 120);
  EXPECT_EQ(picture.ExtraAngleActive, 1);
  EXPECT_EQ(picture.BlinkCounter, 1);
  EXPECT_EQ(picture.PulseZoomCounter, 4);
  picture.Update();
  EXPECT_EQ(picture.FlashRemaining, 0);
  EXPECT_EQ(picture.PointZoomOrigin, 150);
  EXPECT_EQ(picture.ExtraZoomActive, 1);
  EXPECT_EQ(picture.ExtraAngleOrigin, 0);
  // The angle ends at 0, its neutral value, so its group switches off as it settles. The zoom of
  // 120 is not neutral and keeps its group on.
  EXPECT_EQ(picture.ExtraAngleActive, 0);
  // Settled groups with neutral values switch off; a shift that stays keeps its group on.
  picture.LocalShiftX = 0;
  picture.ExtraZoomX = 100;
  picture.Update();
  EXPECT_EQ(picture.LocalShiftActive, 0);
  EXPECT_EQ(picture.ExtraZoomActive, 0);
  // These make six updates in all, twice BlinkFrames, which brings the blink counter back to 0.
  for (int i = 0; i < 3; ++i) picture.Update();
  EXPECT_EQ(picture.BlinkCounter, 0);
}

}  // namespace

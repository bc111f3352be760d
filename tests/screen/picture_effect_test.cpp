/*
 * Runs numbered effects on pictures and checks the counters, colours, images and records they
 * leave behind. SetEffect works on one bare Picture, while ApplyEffect takes a range of numbers in
 * the global ThePictureTable. Copies put new records into the table and only mark replaced ones as
 * freed; UpdateAll drops those, so tests look at the table before and after it. Filters give a
 * record an own screen, a separate image with the plain one saved beside it, and much of the
 * checking is about who holds that image and when it goes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/process_globals.h"
#include "platform/image.h"
#include "screen/picture.h"
#include "screen/picture_math.h"
#include "tests/screen/picture_test_fixture.h"

namespace {

using testsupport::PictureShow;

// An operation queued on a picture, named for the failure message.
struct QueuedOperation {
  const char* name;
  void (*queue)();
};

class PictureEffectTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    WriteImage("sheet.png", testsupport::PictureFrameSheet(2, 1, 8, 8));
  }
  // Lists the numbers in table order, freed records included, so a number can appear twice until
  // the next update.
  static std::vector<int32_t> Numbers() {
    std::vector<int32_t> numbers;
    for (const Picture& p : ThePictureTable.Pictures()) numbers.push_back(p.Number);
    return numbers;
  }
  static kit::Surface Pixels(int image) {
    kit::Surface pixels;
    EXPECT_TRUE(kit::ReadImagePixels(image, pixels));
    return pixels;
  }
};

TEST_F(PictureEffectTest, ColoursAndDurations) {
  Picture picture;
  picture.SetEffect(0, 200, 0, -200, 30);
  // A channel is stored as its value plus 100, held to 0 to 200: 200 becomes 200, 0 becomes 100
  // and -200 becomes 0. Red takes the highest byte.
  EXPECT_EQ(picture.FlashColour, 200 * 65536 + 100 * 256 + 0);
  struct Case {
    int frameUnit, n, counted;
  };
  // A duration is divided by FrameUnit with the fraction dropped, but never falls below 1: 30 / 2
  // = 15, 3 / 2 = 1, and 1 / 2 is raised from 0 to 1.
  for (const Case& c : {Case{2, 30, 15}, Case{2, 1, 1}, Case{1, 1, 1}, Case{2, 3, 1}}) {
    FrameUnit = c.frameUnit;
    picture.SetEffect(0, 0, 0, 0, c.n);
    EXPECT_EQ(picture.FlashRemaining, c.counted) << c.frameUnit << "/" << c.n;
    picture.SetEffect(3, 4, 5, 6, c.n);
    EXPECT_EQ(picture.ShakeHalfPeriod, c.counted);
    // A shake starts with two half periods on its counter.
    EXPECT_EQ(picture.ShakeCounter, 2 * c.counted);
  }
}

TEST_F(PictureEffectTest, SecondChangeStartsFromWhatIsShown) {
  Picture picture;
  // The tone starts from neutral, which is 100 (0x64) in each channel.
  picture.SetEffect(1, 200, -200, 0, 10);
  EXPECT_EQ(picture.ToneColour, 200 * 65536 + 0 * 256 + 100);
  EXPECT_EQ(picture.ToneColourOrigin, 0x646464);
  for (int i = 0; i < 5; ++i) picture.Update();
  // Started after 5 of 10 updates. The new change must take the colour shown now as its origin;
  // taking the old target would make the picture jump.
  picture.SetEffect(1, 0, 0, 0, 10);
  // Half way: red 150, green 50, blue 100.
  EXPECT_EQ(picture.ToneColourOrigin, 150 * 65536 + 50 * 256 + 100);
  picture.SetEffect(2, 40, -20, 0, 4);
  picture.Update();
  picture.Update();
  // Two of four updates have run, so the shift stands at half of (40, -20), and the new one starts
  // there.
  picture.SetEffect(2, 0, 0, 0, 4);
  EXPECT_EQ(picture.ShiftXOrigin, 20);
  EXPECT_EQ(picture.ShiftYOrigin, -10);
  // A point zoom from 100 % jumps to its point; one under way starts where it is.
  picture.SetEffect(4, 30, 40, 200, 10);
  EXPECT_EQ(picture.ZoomPointXOrigin, 30);
  for (int i = 0; i < 5; ++i) picture.Update();
  // After 5 of 10 updates the zoom from 100 to 200 is at 150. The second zoom starts from that
  // value and from the old point, x 30.
  picture.SetEffect(4, 50, 60, 100, 10);
  EXPECT_EQ(picture.PointZoomOrigin, 150);
  EXPECT_EQ(picture.ZoomPointXOrigin, 30);
  // With a duration of 0 this effect puts zoom, tone and shift back to neutral at once.
  picture.SetEffect(25, 0, 0, 0, 0);
  EXPECT_EQ(picture.PointZoom, 100);
  EXPECT_EQ(picture.ToneColour, 0x646464);
  EXPECT_EQ(picture.ShiftX, 0);
}

TEST_F(PictureEffectTest, FilterValues) {
  struct Case {
    int32_t level;
    int width, strength;
  };
  // A negative level gives strength 0 but still a width of 8, so the width is never 0 or negative
  // here.
  for (const Case& c : {Case{10, 16, 1100}, Case{20, 32, 3360}, Case{-3, 8, 0}, Case{7, 8, 560},
                        Case{12, 32, 1560}}) {
    EXPECT_EQ(picture_math::BlurWidth(c.level), c.width) << c.level;
    EXPECT_EQ(picture_math::BlurStrength(c.level), c.strength) << c.level;
  }
  // Hues wrap into the range from -180 up to but not including 180: 540 - 720 = -180, and 180
  // itself also becomes -180.
  for (auto [shift, wrapped] : {std::pair{540, -180}, std::pair{90, 90}, std::pair{-90, -90},
                                std::pair{180, -180}}) {
    EXPECT_EQ(picture_math::RelativeHue(shift), wrapped) << shift;
  }
}

TEST_F(PictureEffectTest, CopiesReplaceLiveRecordsAndGoBeforeThem) {
  for (bool move : {false, true}) {
    ThePictureTable.Clear(1);
    PictureShow("sheet.png").Split(2, 1).At(9, 9).On(ThePictureTable, 3, 3);
    PictureShow("sheet.png").Split(2, 1).On(ThePictureTable, 6, 6);
    // Copies picture 3 to numbers 5 to 7. Effect 15 keeps the source, while 16 also frees it.
    ThePictureTable.ApplyEffect(5, 7, move ? 16 : 15, 3, 0, 0, 0);
    // Number 6 appears twice: the copy at index 2, with the source's X of 9, stands before the old
    // record at index 3, which is freed but not yet dropped.
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{3, 5, 6, 6, 7})) << move;
    EXPECT_EQ(ThePictureTable.Pictures()[2].X, 9);
    EXPECT_EQ(ThePictureTable.Pictures()[2].Freed, 0);
    EXPECT_EQ(ThePictureTable.Pictures()[3].Freed, 1);
    EXPECT_EQ(ThePictureTable.Pictures()[0].Freed, move ? 1 : 0);
    ThePictureTable.UpdateAll();
    EXPECT_EQ(Numbers(), move ? (std::vector<int32_t>{5, 6, 7})
                              : (std::vector<int32_t>{3, 5, 6, 7}));
    // The copies still show the image the erased records shared with them.
    for (const Picture& p : ThePictureTable.Pictures()) EXPECT_EQ(p.FrameHandles.size(), 2u);
    // Records share one loaded image, so dropping a freed record must not take it from the copies.
    EXPECT_EQ(PictureImages.size(), 1u);
  }
}

// A copy replaces the number's records with what they had queued: after the queue's delay the
// number has one live record, the copy, which runs the source's own queue.
TEST_F(PictureEffectTest, ACopyReplacesWhatTheNumberHadQueued) {
  using testsupport::ErasePictures;
  using testsupport::PictureMove;
  // The queued operations aim at x 50 or erase the picture, whereas the source's own queue leads
  // to x 30. The final position therefore tells whose queue ran.
  const QueuedOperation cases[] = {
      {"show",
       [] { PictureShow("sheet.png").Split(2, 1).At(50, 50).Delay(10).On(ThePictureTable, 5, 5); }},
      {"move", [] { PictureMove().To(50, 50).Delay(10).On(ThePictureTable, 5, 5); }},
      {"erase", [] { ErasePictures(ThePictureTable, 5, 5, 0, 10); }},
      {"erased, then a show", [] {
         ErasePictures(ThePictureTable, 5, 5, 0);
         PictureShow("sheet.png").Split(2, 1).At(50, 50).Delay(10).On(ThePictureTable, 5, 5);
       }},
  };
  for (const QueuedOperation& c : cases) {
    SCOPED_TRACE(c.name);
    ThePictureTable.Clear(1);
    PictureShow("sheet.png").Split(2, 1).At(9, 9).On(ThePictureTable, 1, 1);
    PictureMove().To(30, 9).Delay(12).On(ThePictureTable, 1, 1);
    PictureShow("sheet.png").Split(2, 1).At(20, 20).On(ThePictureTable, 5, 5);
    c.queue();
    ThePictureTable.ApplyEffect(5, 5, 15, 1, 0, 0, 0);
    // Long enough for both delays, 10 on the replaced picture and 12 on the source, to run out.
    Frames(15);
    int live = 0;
    for (const Picture& p : ThePictureTable.Pictures()) {
      // Freed records may still be in the table, so they are left out of the count of live ones.
      if (p.Number != 5 || p.Freed) continue;
      ++live;
      EXPECT_EQ(p.X, 30);
    }
    EXPECT_EQ(live, 1);
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 5}));
  }
}

// A copy that moves its source takes the source's queue along: what waited on the source runs
// on the copies alone, and the freed source leaves the table at the next update.
TEST_F(PictureEffectTest, ACopyThatMovesItsSourceTakesItsQueueAlong) {
  using testsupport::PictureMove;
  const QueuedOperation cases[] = {
      {"show",
       [] { PictureShow("sheet.png").Split(2, 1).At(50, 9).Delay(10).On(ThePictureTable, 1, 1); }},
      {"move", [] { PictureMove().To(50, 9).Delay(10).On(ThePictureTable, 1, 1); }},
  };
  for (const QueuedOperation& c : cases) {
    SCOPED_TRACE(c.name);
    ThePictureTable.Clear(1);
    PictureShow("sheet.png").Split(2, 1).At(9, 9).On(ThePictureTable, 1, 1);
    c.queue();
    // The operation is already waiting on picture 1 when effect 16 moves that picture to 5 and 6.
    ThePictureTable.ApplyEffect(5, 6, 16, 1, 0, 0, 0);
    ThePictureTable.UpdateAll();
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{5, 6}));
    Frames(15);
    // Once the delay of 10 is over, the queued operation must not bring number 1 back; both copies
    // have carried it out and stand at x 50.
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{5, 6}));
    for (const Picture& p : ThePictureTable.Pictures()) EXPECT_EQ(p.X, 50) << p.Number;
  }
}

TEST_F(PictureEffectTest, CopyOfAFilteredPictureGetsItsOwnScreenFilteredOnce) {
  PictureShow("sheet.png").Split(2, 1).On(ThePictureTable, 1, 1);
  const int plain = Shown(1).ImageHandle;
  // Effect 24 inverts the image. That needs an own screen, because the plain image can be shared
  // with other pictures and must stay as it is.
  ThePictureTable.ApplyEffect(1, 1, 24, 0, 0, 0, 0);
  const Picture& source = Shown(1);
  ASSERT_NE(source.OwnScreenHandle, -1);
  EXPECT_EQ(source.ImageHandle, source.OwnScreenHandle);
  // The plain handle is kept, so that the filter can be taken off again later.
  EXPECT_EQ(source.SavedImageHandle, plain);
  EXPECT_EQ(source.FrameHandles.size(), 2u);
  const kit::Surface inverted = Pixels(source.ImageHandle);
  EXPECT_NE(inverted.Row(0)[0], Pixels(plain).Row(0)[0]);

  ThePictureTable.ApplyEffect(4, 5, 15, 1, 0, 0, 0);
  for (int32_t number : {4, 5}) {
    const Picture& copy = Shown(number);
    EXPECT_NE(copy.OwnScreenHandle, -1);
    EXPECT_NE(copy.OwnScreenHandle, Shown(1).OwnScreenHandle);
    EXPECT_EQ(copy.SavedImageHandle, plain);
    // One recorded filter per copy: the copy takes over the list without adding to it.
    EXPECT_EQ(copy.OwnScreenOps.size(), 1u);
    // Inverted once, not twice.
    EXPECT_EQ(Pixels(copy.ImageHandle).Row(0)[0], inverted.Row(0)[0]) << number;
  }
  // Two copies made by one call must not share a screen, or a release of one would take the
  // other's image.
  EXPECT_NE(Shown(4).OwnScreenHandle, Shown(5).OwnScreenHandle);

  // Releasing the own screen shows the plain image again; a second release does nothing.
  for (int i = 0; i < 2; ++i) {
    // Effect 27 releases the own screen. The second pass finds none and must leave the plain image
    // and its two frames alone.
    ThePictureTable.ApplyEffect(1, 1, 27, 0, 0, 0, 0);
    EXPECT_EQ(Shown(1).OwnScreenHandle, -1);
    EXPECT_EQ(Shown(1).ImageHandle, plain);
    EXPECT_TRUE(Shown(1).OwnScreenOps.empty());
    EXPECT_EQ(Shown(1).FrameHandles.size(), 2u);
  }
}

// A filter that reaches an erased record, in the frame of the erase or while a delayed operation
// keeps the record in the table, makes an own screen that goes with the record when the table
// drops it.
TEST_F(PictureEffectTest, OwnScreenOfAnErasedRecordGoesWithIt) {
  for (bool queued : {false, true}) {
    ThePictureTable.Clear(1);
    // Counted before the pictures are shown, so the comparison at the end also covers the sheet's
    // own handles.
    const int before = kit::GetImageSystemValue();
    PictureShow("sheet.png").Split(2, 1).On(ThePictureTable, 1, 2);
    ThePictureTable.EraseRange(1, 2, 0, 0, 0);
    if (queued) {
      // This move changes nothing visible; its delay keeps the erased records in the table, so the
      // filter still finds them a frame later.
      ThePictureTable.MoveRange(1, 2, 0, 0, kKeepValue, kKeepValue, kKeepBlend, 0, kKeepValue,
                                kKeepValue, kKeepValue, 1 << 24, 3, false);
      Frames(1);
    }
    ThePictureTable.ApplyEffect(1, 2, 23, 4, 0, 0, 0);
    // Enough frames for the delayed move to run out and the records to be dropped.
    Frames(5);
    EXPECT_TRUE(ThePictureTable.Pictures().empty()) << queued;
    EXPECT_EQ(kit::GetImageSystemValue(), before) << queued;
  }
}

TEST_F(PictureEffectTest, FiltersSkipTextsAndShapesAndMaskUseFollowsTheRange) {
  PictureShow("Hi").OnText(ThePictureTable, 1, 1);
  PictureShow("<SQUARE>").Size(4, 4).On(ThePictureTable, 2, 2);
  PictureShow("sheet.png").On(ThePictureTable, 3, 3);
  ThePictureTable.ApplyEffect(1, 3, 23, 10, 0, 0, 0);
  EXPECT_TRUE(Shown(1).OwnScreenOps.empty());
  EXPECT_TRUE(Shown(2).OwnScreenOps.empty());
  // The filter is stored as a list of numbers with its level, 10, in second place. The text and
  // the shape in the same range must get none.
  EXPECT_EQ(Shown(3).OwnScreenOps, (std::vector<std::vector<int32_t>>{{2, 10, 0, 0, 0}}));
  // Effect 1001 switches the mask on and 1002 off. Picture 1 lies outside this range and must keep
  // 0.
  ThePictureTable.ApplyEffect(2, 3, 1001, 0, 0, 0, 0);
  EXPECT_EQ(Shown(1).MaskUse, 0);
  EXPECT_EQ(Shown(3).MaskUse, 1);
  // The ends lie so far apart that their difference does not fit in an int, so the range has to be
  // matched without such arithmetic.
  ThePictureTable.ApplyEffect(-2147483647, 2147483646, 1002, 0, 0, 0, 0);
  EXPECT_EQ(Shown(3).MaskUse, 0);
  // An erase releases the own screen.
  testsupport::ErasePictures(ThePictureTable, 3, 3, 0);
  // The own screen goes at the erase itself: no update has run and the record can still be looked
  // up.
  EXPECT_EQ(Shown(3).OwnScreenHandle, -1);
}

}  // namespace

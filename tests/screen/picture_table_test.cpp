/*
 * Checks the picture record by itself, then the table's lookup on records filled in by hand, then
 * the table's operations on the shared ThePictureTable. The records lie sorted by number, and
 * FindStart gives the position of the first one whose number is not below the one asked for, so
 * std::lower_bound over the same numbers serves as the reference. Erasing marks a record as freed,
 * and UpdateAll later takes it out unless its queue still holds work. Most table tests use shapes,
 * so that they need no image file.
 */
#include "screen/picture_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "base/save_buffer.h"
#include "tests/screen/picture_test_fixture.h"
#include "tests/support/save_writer.h"

namespace {

using testsupport::PictureShow;

// Gives the numbers in table order, so a comparison with a list checks the sorting as well as the
// contents. std::as_const picks the read-only form of Pictures(), so that looking at the records
// does not ask for write access to them.
std::vector<int32_t> Numbers() {
  std::vector<int32_t> numbers;
  for (const Picture& picture : std::as_const(ThePictureTable).Pictures())
    numbers.push_back(picture.Number);
  return numbers;
}

TEST(PictureRecordTest, NewRecordHoldsItsDefaults) {
  const Picture picture;
  EXPECT_EQ(picture.Number, -1);
  EXPECT_EQ(picture.Pattern, 1);
  EXPECT_EQ(picture.ZoomX, 100.0);
  EXPECT_EQ(picture.ZoomY, 100.0);
  EXPECT_EQ(picture.SplitX, 1);
  EXPECT_EQ(picture.SplitY, 1);
  EXPECT_EQ(picture.ShapeKind, -1);
  EXPECT_EQ(picture.ShapeFilled, 1);
  EXPECT_EQ(picture.Blank, 1);
  // The two "none" values of the handles.
  EXPECT_EQ(picture.ImageHandle, 0);
  EXPECT_EQ(picture.PreviousImageHandle, 0);
  EXPECT_EQ(picture.OwnScreenHandle, -1);
  EXPECT_EQ(picture.SavedImageHandle, -1);
  EXPECT_EQ(picture.ToneColour, 0x646464);
  EXPECT_EQ(picture.PointZoom, 100);
  EXPECT_EQ(picture.ExtraZoomYOrigin, 100);
  EXPECT_EQ(picture.DrawnLeft, -100.0);
  EXPECT_EQ(picture.MovieVolume, 100);
  EXPECT_EQ(picture.MovieSpeed, 100);
}

TEST(PictureRecordTest, ResetRestoresDefaultsAndKeepsNamesAndFrames) {
  Picture picture;
  picture.Number = 7;
  picture.Opacity = 99;
  picture.SourceName = "a.png";
  picture.FrameHandles = {4, 5};
  picture.AppendQueued({1, 0}, {"b.png"});
  // Reset empties both queues but leaves the source name and the frame handles alone. A caller
  // that wants those gone has to clear them itself.
  picture.Reset();
  EXPECT_EQ(picture.Number, -1);
  EXPECT_EQ(picture.Opacity, 0);
  EXPECT_EQ(picture.SourceName, "a.png");
  EXPECT_EQ(picture.FrameHandles, (std::vector<int32_t>{4, 5}));
  EXPECT_TRUE(picture.QueuedInts.empty());
  EXPECT_TRUE(picture.QueuedStrings.empty());
}

TEST(PictureRecordTest, CountDownStopsAtMinusOne) {
  struct Case {
    int32_t remaining, frameUnit, expected;
  };
  // FrameUnit is global and this test has no fixture to put it back, so it is saved here and
  // restored after the loop. The checks are EXPECTs because a failing ASSERT would return before
  // the restore.
  const int savedUnit = FrameUnit;
  // A step that would pass -1 stops there: 1 less 2 is -1, and -1 less 1 stays -1. The call
  // returns true even when the count was already at -1.
  for (const Case& c : {Case{0, 1, -1}, Case{1, 2, -1}, Case{-1, 1, -1}, Case{5, 2, 3}}) {
    FrameUnit = c.frameUnit;
    Picture picture;
    picture.Remaining = c.remaining;
    EXPECT_TRUE(picture.CountDownMove());
    EXPECT_EQ(picture.Remaining, c.expected) << c.remaining << " by " << c.frameUnit;
  }
  FrameUnit = savedUnit;
}

TEST(PictureRecordTest, CopyOwnsItsTextAndSharesHandles) {
  Picture original;
  original.IsText = 1;
  original.TextPart.SourceText = "Hello";
  original.FrameHandles = {11, 12};
  original.AppendQueued({3, 1}, {"queued"});
  // The copy gets its own strings and queues, but its frame handles are the same numbers, so both
  // records refer to images 11 and 12. Releasing them on behalf of one record would affect the
  // other.
  Picture copy = original;
  copy.TextPart.SourceText = "Changed";
  copy.QueuedStrings[0][0] = "other";
  EXPECT_EQ(original.TextPart.SourceText, "Hello");
  EXPECT_EQ(original.QueuedStrings[0][0], "queued");
  EXPECT_EQ(copy.FrameHandles, original.FrameHandles);
}

TEST(PictureRecordTest, QueuesChangeTogether) {
  Picture picture;
  picture.AppendQueued({1}, {"a"});
  picture.AppendQueued({2}, {"b"});
  picture.AppendQueued({3}, {"c"});
  // Numbers and strings of an entry share one index, so a removal has to take both. Removing index
  // 1 moves the third entry into its place; index 9 lies past the end and changes nothing.
  picture.RemoveQueued(1);
  picture.RemoveQueued(9);
  ASSERT_EQ(picture.QueuedInts.size(), 2u);
  ASSERT_EQ(picture.QueuedStrings.size(), 2u);
  EXPECT_EQ(picture.QueuedInts[1][0], 3);
  EXPECT_EQ(picture.QueuedStrings[1][0], "c");
}

// The index: a table filled by hand.
class PictureIndexTest : public ::testing::Test {
 protected:
  // The table belongs to the test, so the shared one stays untouched.
  void TearDown() override { table_.Clear(0); }
  // The numbers must be given in ascending order, because the records are appended as they come
  // and FindStart relies on sorted records.
  void Fill(const std::vector<int32_t>& numbers) {
    for (int32_t n : numbers) {
      Picture picture;
      picture.Number = n;
      picture.SourceName = "file" + std::to_string(n);
      table_.Pictures().push_back(std::move(picture));
    }
    // The records were pushed in behind the table's back; rebuilding at once makes IndexCount and
    // BucketNumbers describe them.
    table_.RebuildIndex();
  }
  PictureTable table_;
};

TEST_F(PictureIndexTest, EmptyTableFindsNothing) {
  // The position 0 equals the size of an empty table, so callers have to compare the result with
  // the size before they use it.
  for (int32_t n : {INT32_MIN, -1, 0, 5, INT32_MAX}) EXPECT_EQ(table_.FindStart(n), 0u) << n;
  EXPECT_EQ(table_.GetFileName(3), "<<NotFound>>");
}

TEST_F(PictureIndexTest, BucketsOfSixtyFourRecords) {
  std::vector<int32_t> numbers(64);
  // Number and position are equal here, which makes the expected values easy to read: the bucket
  // entries are 2, 4, 6 and so on, and number 40 is at position 40.
  for (int i = 0; i < 64; ++i) numbers[i] = i;
  Fill(numbers);
  EXPECT_EQ(table_.IndexCount(), 64);
  for (int i = 0; i < kPictureIndexBuckets; ++i) EXPECT_EQ(table_.BucketNumbers()[i], 2 * (i + 1));
  EXPECT_EQ(table_.FindStart(40), 40u);
  // A number above the last one gives the size of the table, a position that holds no record.
  EXPECT_EQ(table_.FindStart(64), 64u);
  EXPECT_EQ(table_.GetFileName(40), "file40");
  EXPECT_EQ(table_.GetFileName(64), "<<NotFound>>");
}

TEST_F(PictureIndexTest, FindStartStaysRightAcrossInsertsWithoutRebuild) {
  // The fixed seed makes a failure repeatable with the same standard library.
  std::mt19937 random(27);
  std::uniform_int_distribution<int32_t> number(-5000, 5000);
  std::vector<int32_t> numbers;
  // The starting numbers are even and the inserted ones odd, so a new number falls between
  // existing ones or at an end. An odd number drawn a second time is skipped below.
  for (int i = 0; i < 300; ++i) numbers.push_back(number(random) * 2);
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  Fill(numbers);
  for (int i = 0; i < 500; ++i) {
    const int32_t n = number(random) * 2 + 1;
    const std::size_t position = table_.FindStart(n);
    const std::size_t expected = static_cast<std::size_t>(
        std::lower_bound(numbers.begin(), numbers.end(), n) - numbers.begin());
    // ASSERT, because the insertion below uses this position; a wrong one would break the order
    // and make the later comparisons meaningless.
    ASSERT_EQ(position, expected) << n;
    if (position < numbers.size() && numbers[position] == n) continue;
    Picture picture;
    picture.Number = n;
    // The insertion goes straight into the records with no RebuildIndex, so the next lookup has to
    // cope with an index built for fewer records. The numbers list gets the same insertion and
    // stays a mirror of the table.
    table_.Pictures().insert(table_.Pictures().begin() + static_cast<std::ptrdiff_t>(position),
                             std::move(picture));
    numbers.insert(numbers.begin() + static_cast<std::ptrdiff_t>(position), n);
  }
  for (int32_t n : {INT32_MIN, INT32_MAX, numbers.front(), numbers.back()}) {
    EXPECT_EQ(table_.FindStart(n),
              static_cast<std::size_t>(std::lower_bound(numbers.begin(), numbers.end(), n) -
                                       numbers.begin()));
  }
}

TEST_F(PictureIndexTest, FreedRecordIsFoundUntilRemoved) {
  Fill({1, 7, 9});
  // Freed is just a mark. The record keeps its place and its name until an update removes it.
  table_.Pictures()[1].Freed = 1;
  EXPECT_EQ(table_.GetFileName(7), "file7");
  table_.UpdateAll();
  EXPECT_EQ(table_.GetFileName(7), "<<NotFound>>");
}

TEST_F(PictureIndexTest, StringPictureGivesItsText) {
  Fill({2});
  // With IsText set, the lookup gives the text and no longer the source name, which Fill set to
  // file2.
  table_.Pictures()[0].IsText = 1;
  table_.Pictures()[0].TextPart.SourceText = "Score";
  EXPECT_EQ(table_.GetFileName(2), "Score");
}

// The table's operations on shapes, which need no file.
using PictureTableTest = PictureTest;

TEST_F(PictureTableTest, RangeShowInsertsInOrderAndShowsExistingAgain) {
  for (int32_t n : {1, 4, 9}) PictureShow("<SQUARE>").Size(4, 4).On(ThePictureTable, n, n);
  // A value unlike both the default and the 7 of the next show, so the check proves that picture 4
  // took the new position.
  Shown(4).X = 50;
  // The range 3 to 5 meets one existing record: 3 and 5 are inserted around 4, and 4 becomes a
  // circle. Picture 9 lies outside and stays a square.
  PictureShow("<CIRCLE>").Size(4, 4).At(7, 0).On(ThePictureTable, 3, 5);
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{1, 3, 4, 5, 9}));
  EXPECT_EQ(Shown(4).ShapeKind, 2);
  EXPECT_EQ(Shown(4).X, 7);
  EXPECT_EQ(Shown(9).ShapeKind, 0);
  EXPECT_TRUE(reports_.reports.empty());
}

TEST_F(PictureTableTest, WideRangesAreReportedAndHugeOnesCut) {
  struct Case {
    int32_t first, last;
    std::size_t reports, shown;
  };
  // Ten thousand pictures pass without a report and 10001 are reported but still shown. The
  // distance counts in either direction: 10000 down to 0 shows nothing yet is reported, while 5
  // down to 3 is silent. A range ending at INT32_MAX must stop without stepping past it, and 0 to
  // INT32_MAX is cut to kMaxPicturesPerShow.
  for (const Case& c : {Case{0, 9999, 0, 10000}, Case{0, 10000, 1, 10001},
                        Case{5, 3, 0, 0}, Case{10000, 0, 1, 0},
                        Case{INT32_MAX - 1, INT32_MAX, 0, 2},
                        Case{0, INT32_MAX, 1, static_cast<std::size_t>(kMaxPicturesPerShow)}}) {
    ThePictureTable.Clear(1);
    reports_.reports.clear();
    PictureShow("<SQUARE>").Size(2, 2).At(-50, -50).On(ThePictureTable, c.first, c.last);
    EXPECT_EQ(reports_.reports.size(), c.reports) << c.first << ".." << c.last;
    EXPECT_EQ(ThePictureTable.Pictures().size(), c.shown) << c.first << ".." << c.last;
    if (c.reports == 1) {
      // The report names the range as it was asked for, even when fewer pictures were shown.
      EXPECT_EQ(reports_.reports[0].line2,
                std::to_string(c.first) + " - " + std::to_string(c.last));
    }
  }
}

TEST_F(PictureTableTest, UpdateRemovesFreedRecordsWithoutQueues) {
  for (int32_t n = 1; n <= 8; ++n) PictureShow("<SQUARE>").Size(2, 2).On(ThePictureTable, n, n);
  // The freed records form a pair at the front, a pair in the middle and a single one at the end,
  // so gaps of different places and lengths are closed in one update.
  for (int32_t n : {1, 2, 4, 5, 8}) Shown(n).Freed = 1;
  // The queued show has a delay of 3 and is not due in this update, so it keeps record 5 in the
  // table although it is freed.
  Shown(5).AppendQueued({3, kQueuedShowShape}, {"<SQUARE>"});
  ThePictureTable.UpdateAll();
  EXPECT_EQ(Numbers(), (std::vector<int32_t>{3, 5, 6, 7}));
  EXPECT_EQ(ThePictureTable.IndexCount(), 4);
}

// However the erased records lie, the update closes them up moving each record that stays at
// most once: 10,000 pictures with every other one erased cost 5,000 moves, not one move of the
// table's tail per gap.
TEST_F(PictureTableTest, RemovingErasedRecordsMovesEachRemainingRecordAtMostOnce) {
  constexpr int32_t kCount = 10000;
  struct Case {
    const char* what;
    bool (*erased)(int32_t);
  };
  const Case cases[] = {
      {"every other", [](int32_t n) { return n % 2 == 1; }},
      {"every third but in runs of two", [](int32_t n) { return n % 3 != 0; }},
      {"the first half", [](int32_t n) { return n < kCount / 2; }},
      {"the last half", [](int32_t n) { return n >= kCount / 2; }},
      {"the first and the last", [](int32_t n) { return n == 0 || n == kCount - 1; }},
      {"none", [](int32_t) { return false; }},
  };
  for (const Case& c : cases) {
    ThePictureTable.Clear(1);
    PictureShow("<SQUARE>").Size(2, 2).On(ThePictureTable, 0, kCount - 1);
    std::vector<int32_t> kept;
    std::size_t movesNeeded = 0;
    bool gap = false;
    for (int32_t n = 0; n < kCount; ++n) {
      if (c.erased(n)) {
        // A fade time of 0 frees the record at once, but it stays in place until UpdateAll closes
        // the gaps.
        ThePictureTable.EraseRange(n, n, 0, 0, 0);
        gap = true;
        continue;
      }
      kept.push_back(n);
      // A record has to move if something before it was erased. With the first half gone all 5000
      // remaining records move, with the last half gone none do, and with the first and last gone
      // 9998 do.
      if (gap) ++movesNeeded;
    }
    ThePictureTable.UpdateAll();
    EXPECT_EQ(Numbers(), kept) << c.what;
    EXPECT_EQ(ThePictureTable.RecordsMovedByLastUpdate(), movesNeeded) << c.what;
    EXPECT_EQ(ThePictureTable.IndexCount(), static_cast<int32_t>(kept.size())) << c.what;
    // Looking up the last remaining number shows that the lookup follows the new positions after
    // the gaps are closed.
    EXPECT_EQ(ThePictureTable.FindStart(kept.empty() ? 0 : kept.back()),
              kept.empty() ? 0u : kept.size() - 1)
        << c.what;
  }
}

// Every operation that inserts or removes records leaves the lookup finding the first record
// of each number: shows that merge into the records, copies that go before live records of
// their numbers, the update that removes the erased ones, a load that drops the records that
// show nothing yet, and the delayed operations that bring those back at the front, in a gap and
// at the end.
TEST_F(PictureTableTest, LookupFindsEveryNumberAfterEachChangeOfTheRecords) {
  // Compares the lookup with the reference for numbers from below the lowest to the highest used
  // here. An ASSERT leaves just this lambda, so the test goes on to its next step after a failure.
  // With several records of one number, the first must be found.
  auto expectLookups = [](const char* step) {
    const std::vector<int32_t> numbers = Numbers();
    ASSERT_TRUE(std::is_sorted(numbers.begin(), numbers.end())) << step;
    for (int32_t n = -2; n <= 130; ++n) {
      const auto first = std::lower_bound(numbers.begin(), numbers.end(), n) - numbers.begin();
      ASSERT_EQ(ThePictureTable.FindStart(n), static_cast<std::size_t>(first)) << step << ' ' << n;
    }
  };
  PictureShow("<SQUARE>").Size(2, 2).On(ThePictureTable, 10, 29);
  PictureShow("<SQUARE>").Size(2, 2).On(ThePictureTable, 80, 99);
  expectLookups("shows");
  // Numbers 20 to 29 exist already and are shown again, while 30 to 59 are new, so the 40 records
  // become 70.
  PictureShow("<CIRCLE>").Size(2, 2).On(ThePictureTable, 20, 59);
  expectLookups("a show merged into the records");
  // Adds a second record for each number from 50 to 55, which makes 76; the next update takes
  // those six out again.
  ThePictureTable.ApplyEffect(50, 55, 15, 12, 0, 0, 0);
  EXPECT_EQ(Numbers().size(), 76u);
  expectLookups("copies");
  ThePictureTable.UpdateAll();
  EXPECT_EQ(Numbers().size(), 70u);
  expectLookups("the update");
  // Fifteen blank records: five before the first number, five in the gap between 59 and 80, and
  // five after 99.
  for (int32_t first : {0, 65, 120}) {
    PictureShow("<SQUARE>").Size(2, 2).Delay(40).On(ThePictureTable, first, first + 4);
  }
  expectLookups("delayed shows");
  // Has to be read before the table is cleared. The saved section alone brings back 70 records;
  // these numbers are what restores the other 15.
  const std::vector<int32_t> queued = ThePictureTable.QueuedOperationRecord();
  const std::vector<uint8_t> section =
      testsupport::SectionBytes([](SaveBuffer& buffer) { ThePictureTable.Save(buffer); });
  ThePictureTable.Clear(0);
  SaveBuffer buffer;
  buffer.BeginReading(section);
  ASSERT_TRUE(ThePictureTable.Load(buffer, true));
  EXPECT_EQ(Numbers().size(), 70u);
  expectLookups("the load");
  ASSERT_TRUE(ThePictureTable.TakeQueuedOperationRecord(queued));
  EXPECT_EQ(Numbers().size(), 85u);
  expectLookups("the delayed operations taken back");
  // A holder that takes the records may change them in ways that keep their count: the first
  // one out, one more after the last.
  std::vector<Picture>& records = ThePictureTable.Pictures();
  // A copy, not a reference, because the erase and the push_back below move or reallocate the
  // records.
  Picture last = records.back();
  // Above 124, the highest number present, so the records stay sorted. The count stays at 85, so a
  // table that compared counts alone would not notice the change.
  last.Number = 130;
  records.erase(records.begin());
  records.push_back(last);
  expectLookups("a holder's change that keeps the count");
  PictureShow("<SQUARE>").Size(2, 2).On(ThePictureTable, 125, 126);
  expectLookups("a show after it");
}

TEST_F(PictureTableTest, DelayedOpsAreDroppedOverTheRangeOnly) {
  for (int32_t n : {1, 2, 3}) PictureShow("<SQUARE>").Size(2, 2).Delay(5).On(ThePictureTable, n, n);
  ThePictureTable.ClearDelayedOps(2, 3);
  EXPECT_EQ(Shown(1).QueuedInts.size(), 1u);
  EXPECT_TRUE(Shown(2).QueuedInts.empty());
  EXPECT_TRUE(Shown(3).QueuedStrings.empty());
  // A delayed show on a new number leaves a blank record: nothing to draw, nothing freed.
  EXPECT_EQ(Shown(1).Blank, 1);
}

TEST_F(PictureTableTest, BandsDrawByNumber) {
  // The numbers lie at the edges of the bands: 99999 is still in band 0 and 100000 starts band 1,
  // while -1 is in band -1 and -100000 in band -2. Band 2 has no picture and must draw nothing.
  const std::vector<int32_t> numbers = {-100000, -1, 99999, 100000};
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    PictureShow("<SQUARE>").Size(8, 8).At(10 * static_cast<int32_t>(i), 0)
        .On(ThePictureTable, numbers[i], numbers[i]);
  }
  for (int band : {-2, -1, 0, 1, 2}) {
    // Without a fresh screen, squares drawn for the previous band would still be there and be
    // taken for this one's.
    ClearScreen();
    ThePictureTable.DrawBand(band);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      const bool expected = (band == -2 && i == 0) || (band == -1 && i == 1) ||
                            (band == 0 && i == 2) || (band == 1 && i == 3);
      // The squares are 8 wide and 10 apart, so the sampled pixel is inside one square and touches
      // no other.
      EXPECT_EQ(ScreenPixel(10 * static_cast<int>(i) + 4, 4), expected ? 0xFFFFFFFFu : 0xFF000000u)
          << "band " << band << " picture " << numbers[i];
    }
  }
}

TEST_F(PictureTableTest, ClearWithImagesGivesBackEveryImage) {
  const int before = kit::GetImageSystemValue();
  WriteImage("sheet.png", testsupport::PictureFrameSheet(2, 2, 8, 8));
  PictureShow("sheet.png").Split(2, 2).On(ThePictureTable, 1, 3);
  // The same file with another split needs its own entry in the image list, whereas pictures 1 to
  // 3 share one. That makes two.
  PictureShow("sheet.png").Split(1, 2).On(ThePictureTable, 4, 4);
  EXPECT_EQ(PictureImages.size(), 2u);
  EXPECT_GT(kit::GetImageSystemValue(), before);
  // Clear(0) empties the table but leaves the images loaded; Clear(1) releases them as well, which
  // brings the kit's value back to where it started.
  ThePictureTable.Clear(0);
  EXPECT_EQ(PictureImages.size(), 2u);
  ThePictureTable.Clear(1);
  EXPECT_TRUE(PictureImages.empty());
  EXPECT_EQ(kit::GetImageSystemValue(), before);
}

}  // namespace

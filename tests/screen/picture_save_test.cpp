/*
 * Checks how pictures and the picture table pass through a save: written out, read back, and, when
 * asked, restored with their images. Most tests fill a picture, turn it into bytes with either the
 * real Save or a separate test writer that can produce older formats, then load those bytes
 * through a SaveBuffer told which format they are. The restore flag divides the work: without it
 * only the stored fields come back, with it images are loaded, texts measured and own screens
 * redrawn. Some tests share the global ThePictureTable and PictureImages, so they clear the table
 * before filling it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/save_buffer.h"
#include "base/text_escapes.h"
#include "screen/picture.h"
#include "tests/data/data_test_support.h"
#include "tests/screen/picture_test_fixture.h"
#include "tests/support/byte_writer.h"
#include "tests/support/picture_save_writer.h"
#include "tests/support/save_writer.h"

namespace {

using testsupport::DistinctSavedPicture;
using testsupport::PictureSection;
using testsupport::SavedPictureRecord;

// Gives each test an image on disk and three helpers that turn pictures into bytes and back. The
// loading helpers work on a single record or a section, never a whole save file, so the format and
// the text encoding have to be supplied by the caller.
class PictureSaveTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    // Two frames side by side, each 64 by 32. Tests that set SplitX to 2 rely on this when they
    // expect two frame handles and a frame width of 64.
    WriteImage("big.png", testsupport::PictureFrameSheet(2, 1, 64, 32));
  }
  // Reads bytes as a save of the format.
  static SaveBuffer Reading(const std::vector<uint8_t>& bytes, int format, bool utf8 = true) {
    SaveBuffer buffer;
    buffer.BeginReading(bytes);
    // The bytes begin straight with the picture data and hold neither the format number nor the
    // encoding flag, so both are set by hand before anything is read.
    buffer.SaveFormatNumber = static_cast<uint16_t>(format);
    buffer.SaveIsUtf8 = utf8 ? 1 : 0;
    return buffer;
  }
  static Picture LoadedRecord(const std::vector<uint8_t>& bytes, int format, bool restore = false,
                              bool utf8 = true) {
    SaveBuffer buffer = Reading(bytes, format, utf8);
    Picture picture;
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns void
    // and this one returns the picture.
    EXPECT_TRUE(picture.Load(buffer, restore));
    // A record must be consumed to its last byte. If the loader skips a field or reads one at the
    // wrong width for this format, bytes are left over here even when the fields a test looks at
    // happen to match.
    EXPECT_EQ(buffer.Remaining(), 0) << "format " << format;
    return picture;
  }
  static std::vector<uint8_t> Saved(const Picture& picture) {
    return testsupport::SectionBytes([&](SaveBuffer& buffer) { picture.Save(buffer); });
  }
};

TEST_F(PictureSaveTest, CurrentFormatRoundTripsEverySavedField) {
  Picture picture = DistinctSavedPicture("big.png");
  // The fraction shows that the position is stored as a whole number cut towards zero: 10.75 is
  // saved as 10, where rounding would give 11. X is set to 10 before the comparison with the test
  // writer for the same reason.
  picture.X = 10.75;
  // Fields the file does not hold.
  picture.XOrigin = 5;
  // These are given values other than zero so that the zeros expected after loading prove they
  // were not carried over by the save.
  picture.FlashTotal = 9;
  picture.ShakeCount = 3;
  picture.AppendQueued({1, 2}, {""});
  const std::vector<uint8_t> bytes = Saved(picture);
  // The writer lays the record out as the format's table does.
  picture.X = 10;
  // Comparing with bytes built by separate test code catches a mistake made alike in Save and
  // Load, which a round trip alone would let through.
  EXPECT_EQ(bytes, SavedPictureRecord(picture, SaveBuffer::kCurrentSaveFormat));

  const Picture loaded = LoadedRecord(bytes, SaveBuffer::kCurrentSaveFormat);
  // Saving the loaded picture again covers all stored fields at once: a field that Load misplaces
  // or forgets changes the second set of bytes.
  EXPECT_EQ(Saved(loaded), bytes);
  EXPECT_EQ(loaded.X, 10.0);
  EXPECT_EQ(loaded.SourceName, "big.png");
  EXPECT_EQ(loaded.OwnScreenOps, picture.OwnScreenOps);
  EXPECT_EQ(loaded.AnchorOrigin, loaded.Anchor);
  EXPECT_EQ(loaded.MovieRestorePending, 1);
  EXPECT_EQ(loaded.XOrigin, 0);
  EXPECT_EQ(loaded.FlashTotal, 0);
  EXPECT_EQ(loaded.ShakeCount, 0);
  EXPECT_TRUE(loaded.QueuedInts.empty());
  // Restore false loads no image and makes no own screen.
  EXPECT_EQ(loaded.ImageHandle, 0);
  // The operations for the own screen were loaded above, but the screen itself is not made; -1 is
  // the handle of a picture that has none.
  EXPECT_EQ(loaded.OwnScreenHandle, -1);
  EXPECT_EQ(loaded.Blank, 1);
}

TEST_F(PictureSaveTest, OlderLayoutsRestoreWhatTheyHoldAndLeaveTheRestAtDefaults) {
  const Picture saved = DistinctSavedPicture("big.png");
  const Picture fresh;
  // Pairs a field with the first format that stores it. The field is read through a function that
  // widens it to int64_t, so that fields of different types fit one table. A row tells stored from
  // default only while the saved picture and a fresh one differ in that field.
  struct Group {
    int from;
    std::function<int64_t(const Picture&)> field;
  };
  const Group groups[] = {
      {0, [](const Picture& p) { return p.ColourOriginB; }},
      {105, [](const Picture& p) { return p.PointZoomOrigin; }},
      {105, [](const Picture& p) { return p.ToneTotal; }},
      {107, [](const Picture& p) { return p.FollowsMap; }},
      {114, [](const Picture& p) { return static_cast<int64_t>(p.CornerY[3]); }},
      {114, [](const Picture& p) { return p.FourCorners; }},
      {115, [](const Picture& p) { return p.BlinkMode; }},
      {115, [](const Picture& p) { return p.MoveLine; }},
      {116, [](const Picture& p) { return p.PulseZoomPause; }},
      {117, [](const Picture& p) { return p.AnimationPattern; }},
      {118, [](const Picture& p) { return p.ShapeFilled; }},
      {129, [](const Picture& p) { return p.ExtraAngleRemaining; }},
      {129, [](const Picture& p) { return p.NearestSampling; }},
      {129, [](const Picture& p) { return p.ExtraOpacityRemaining; }},
      {135, [](const Picture& p) { return p.MovieSpeed; }},
      {137, [](const Picture& p) { return static_cast<int64_t>(p.OwnScreenOps.size()); }},
      {137, [](const Picture& p) { return p.CutHeight; }},
  };
  // The list takes formats on both sides of most thresholds. At 116, for example, PulseZoomPause
  // must come from the record while AnimationPattern, stored from 117 on, must still equal that of
  // a fresh picture. A new group needs its first format and the one before it here.
  for (int format : {104, 105, 106, 107, 114, 115, 116, 117, 118, 128, 129, 135, 136, 137}) {
    const Picture loaded = LoadedRecord(SavedPictureRecord(saved, format), format);
    for (const Group& g : groups) {
      EXPECT_EQ(g.field(loaded), g.field(format >= g.from ? saved : fresh))
          << "format " << format << ", group from " << g.from;
    }
    // Tested apart from the groups because it is expected to be 1 after loading, whatever the
    // saved picture held. It starts with the same format as MovieSpeed.
    EXPECT_EQ(loaded.MovieRestorePending, format >= 135 ? 1 : 0) << format;
  }
}

TEST_F(PictureSaveTest, TextsOfLegacySaves) {
  // A text and a file name in the game's code page.
  Picture text = DistinctSavedPicture("", true);
  const std::string cp932 = testsupport::EncodeLegacyText("テスト", 0);
  // Guards the test itself: if the encoder returned the UTF-8 bytes unchanged, the checks below
  // would pass without any conversion taking place.
  ASSERT_NE(cp932, "テスト");
  EXPECT_EQ(LoadedRecord(SavedPictureRecord(text, 139, cp932), 139, false, false)
                .TextPart.SourceText,
            "テスト");
  Picture file = DistinctSavedPicture("");
  EXPECT_EQ(LoadedRecord(SavedPictureRecord(file, 139, cp932 + ".png"), 139, false, false)
                .SourceName,
            "テスト.png");

  // Escapes of the older form are upgraded below format 125 only, in texts and file names
  // alike.
  const std::string older = testsupport::LegacyTextWriter("ja_JP.UTF-8").Text("A").Escape(2, {17})
                                .Text("B").Bytes();
  // The expected text comes from the upgrade function itself, so this test checks when the loader
  // applies it, not what it produces.
  const std::string upgraded = UpgradeLegacyEscapes(older);
  // Without a difference between the two forms, formats 124 and 125 would give the same result and
  // the boundary would go untested.
  ASSERT_NE(upgraded, older);
  EXPECT_EQ(LoadedRecord(SavedPictureRecord(text, 124, older), 124).TextPart.SourceText,
            upgraded);
  EXPECT_EQ(LoadedRecord(SavedPictureRecord(text, 125, older), 125).TextPart.SourceText, older);
  EXPECT_EQ(LoadedRecord(SavedPictureRecord(file, 124, older), 124).SourceName, upgraded);
  EXPECT_EQ(LoadedRecord(SavedPictureRecord(file, 125, older), 125).SourceName, older);
}

TEST_F(PictureSaveTest, RestoreLoadsImagesAndMeasuresTexts) {
  Picture file = DistinctSavedPicture("big.png");
  // The picture is reduced to a plain sheet of two frames, with no corners, cut or own screen, so
  // the frame count and width follow from the image and SplitX alone.
  file.FourCorners = 0;
  file.Cut = 0;
  file.SplitX = 2;
  file.OwnScreenOps.clear();
  const Picture restored = LoadedRecord(SavedPictureRecord(file, 139), 139, true);
  EXPECT_NE(restored.ImageHandle, 0);
  EXPECT_EQ(restored.Blank, 0);
  EXPECT_EQ(restored.FrameHandles.size(), 2u);
  EXPECT_EQ(restored.FrameWidth, 64);
  EXPECT_EQ(restored.PreviousFrameWidth, 64);
  // Loading the image must not put the picture back to its first frame: the saved pattern has to
  // outlive the restore.
  EXPECT_EQ(restored.Pattern, file.Pattern);

  Picture text = DistinctSavedPicture("Hello", true);
  const Picture measured = LoadedRecord(SavedPictureRecord(text, 139), 139, true);
  EXPECT_GT(measured.FrameWidth, 0);
  EXPECT_GT(measured.FrameHeight, 0);
  EXPECT_EQ(measured.Blank, 0);

  // A missing file is reported only when restoring.
  Picture missing = DistinctSavedPicture("gone.png");
  missing.OwnScreenOps.clear();
  LoadedRecord(SavedPictureRecord(missing, 139), 139, false);
  EXPECT_TRUE(reports_.reports.empty());
  LoadedRecord(SavedPictureRecord(missing, 139), 139, true);
  // The load without restoring left the list empty, so this single report belongs to the second
  // load.
  EXPECT_EQ(reports_.reports.size(), 1u);
}

TEST_F(PictureSaveTest, TableDropsFreedScreenshotAndSourcelessPictures) {
  std::vector<std::vector<uint8_t>> records;
  for (int i = 0; i < 5; ++i) {
    Picture p = DistinctSavedPicture(i == 3 ? "" : "big.png");
    p.Number = i;
    p.OwnScreenOps.clear();
    // Records 1, 2 and 3 each carry one reason to be dropped, which leaves numbers 0 and 4.
    if (i == 1) p.Freed = 1;
    if (i == 2) p.SourceKind = 2;
    records.push_back(SavedPictureRecord(p, 139));
  }
  for (bool restore : {false, true}) {
    PictureTable table;
    SaveBuffer buffer = Reading(PictureSection(records), 139);
    EXPECT_TRUE(table.Load(buffer, restore));
    std::vector<int32_t> numbers;
    for (const Picture& p : table.Pictures()) numbers.push_back(p.Number);
    EXPECT_EQ(numbers, (std::vector<int32_t>{0, 4})) << restore;
    // The index must count kept pictures, not records in the file: number 4 was the fifth record
    // but now stands at position 1.
    EXPECT_EQ(table.FindStart(4), 1u);
  }
  // The table writes its count and records, and reads them back.
  ThePictureTable.Clear(1);
  // Numbers 7 to 9 make three records, so position 2 in the copy is number 9.
  testsupport::PictureShow("big.png").Split(2, 1).At(3, 4).On(ThePictureTable, 7, 9);
  const std::vector<uint8_t> section =
      testsupport::SectionBytes([](SaveBuffer& buffer) { ThePictureTable.Save(buffer); });
  PictureTable copy;
  SaveBuffer buffer = Reading(section, 139);
  ASSERT_TRUE(copy.Load(buffer, true));
  ASSERT_EQ(copy.Pictures().size(), 3u);
  EXPECT_EQ(copy.Pictures()[2].Number, 9);
  EXPECT_EQ(copy.Pictures()[2].X, 3);
  EXPECT_EQ(copy.Pictures()[2].FrameHandles.size(), 2u);
}

// A game saved in the frame of an erase holds the freed picture: restoring it loads no image that
// nothing would show or release.
TEST_F(PictureSaveTest, RestoringLoadsNoImageForAFreedPicture) {
  // The freed picture gets a file of its own, so the name left in PictureImages tells which of the
  // two was loaded.
  WriteImage("other.png", testsupport::PictureFrameSheet(1, 1, 4, 4));
  Picture freed = DistinctSavedPicture("other.png");
  freed.Number = 1;
  freed.Freed = 1;
  Picture shown = DistinctSavedPicture("big.png");
  shown.Number = 2;
  ThePictureTable.Clear(1);
  // Taken after the clear and compared again after the last one, so an image that the load creates
  // and nobody releases shows up as a difference.
  const int before = kit::GetImageSystemValue();
  SaveBuffer buffer =
      Reading(PictureSection({SavedPictureRecord(freed, 139), SavedPictureRecord(shown, 139)}), 139);
  ASSERT_TRUE(ThePictureTable.Load(buffer, true));
  ThePictureTable.UpdateAll();
  ASSERT_EQ(ThePictureTable.Pictures().size(), 1u);
  ASSERT_EQ(PictureImages.size(), 1u);
  EXPECT_EQ(PictureImages[0].Name, "big.png");
  ThePictureTable.Clear(1);
  EXPECT_EQ(kit::GetImageSystemValue(), before);
}

TEST_F(PictureSaveTest, DamagedSectionsFailOrDropThePicture) {
  Picture p = DistinctSavedPicture("big.png");
  const std::vector<uint8_t> section = PictureSection({SavedPictureRecord(p, 139)});
  // Cut at every length: false, the buffer marked broken, nothing read past the end and no
  // allocation beyond what the bytes can hold.
  for (std::size_t length = 0; length < section.size(); ++length) {
    PictureTable table;
    SaveBuffer buffer =
        Reading(std::vector<uint8_t>(section.begin(), section.begin() + length), 139);
    // The reset comes after the buffer has been built, so the copy of the input is not counted and
    // only what Load itself allocates is measured.
    datatest::ResetLargestAllocation();
    EXPECT_FALSE(table.Load(buffer, false)) << length;
    EXPECT_LE(datatest::LargestAllocation(), length + datatest::kAllocationSlack) << length;
    EXPECT_EQ(buffer.SaveBroken, 1) << length;
  }
  auto patched = [&](std::size_t offset, std::vector<uint8_t> bytes) {
    // Bytes are overwritten in place and the length stays the same, so offsets worked out for the
    // intact section still hold in the copy.
    std::vector<uint8_t> copy = section;
    std::copy(bytes.begin(), bytes.end(), copy.begin() + static_cast<std::ptrdiff_t>(offset));
    return copy;
  };
  // The text length follows count, number, three bytes of flags and the anchor.
  const std::size_t textLength = 2 + 4 + 2 + 2 + 2;
  // Counted back from the end, so the length of the text earlier in the record does not matter.
  // Behind the count lie two entries of six 4-byte values, a length and five numbers, and then
  // seven more values: 28 + 48 + 4 puts the count 80 bytes before the end.
  const std::size_t ownScreenCount = section.size() - 7 * 4 - (2 * 6 * 4) - 4;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Values are stored low byte first: FF FF is -1, FE FF is -2, FF 7F is 32767 and FF FF FF 7F is
  // 2147483647. The last case patches four bytes past the count, where the first entry keeps its
  // length.
  const Case cases[] = {
      {"negative count", patched(0, {0xFF, 0xFF})},
      {"count beyond the bytes", patched(0, {0xFF, 0x7F})},
      {"negative text length", patched(textLength, {0xFE, 0xFF})},
      {"text length beyond the bytes", patched(textLength, {0xFF, 0x7F})},
      {"negative own-screen count", patched(ownScreenCount, {0xFF, 0xFF, 0xFF, 0xFF})},
      {"huge own-screen count", patched(ownScreenCount, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"huge own-screen entry", patched(ownScreenCount + 4, {0xFF, 0xFF, 0xFF, 0x7F})},
  };
  for (const Case& c : cases) {
    PictureTable table;
    SaveBuffer buffer = Reading(c.bytes, 139);
    datatest::ResetLargestAllocation();
    EXPECT_FALSE(table.Load(buffer, false)) << c.name;
    // A count or length must be checked against the remaining bytes before memory is reserved for
    // it; otherwise a damaged number could ask for gigabytes.
    EXPECT_LE(datatest::LargestAllocation(), c.bytes.size() + datatest::kAllocationSlack) << c.name;
  }

  // Splits: below 1 read as 1; a split the show would refuse drops the picture.
  struct SplitCase {
    int32_t splitX, splitY;
    std::size_t kept;
  };
  // 0 by -4 is kept and becomes 1 by 1; 100 by 100 would mean 10000 frames and is dropped.
  for (const SplitCase& c : {SplitCase{0, -4, 1}, SplitCase{100, 100, 0}}) {
    Picture split = DistinctSavedPicture("big.png");
    split.SplitX = c.splitX;
    split.SplitY = c.splitY;
    split.OwnScreenOps.clear();
    for (bool restore : {false, true}) {
      PictureTable table;
      SaveBuffer buffer = Reading(PictureSection({SavedPictureRecord(split, 139)}), 139);
      // Load still succeeds when it drops the picture, since the record itself was readable. Both
      // restore modes must agree, so the decision cannot depend on having loaded the image.
      EXPECT_TRUE(table.Load(buffer, restore));
      ASSERT_EQ(table.Pictures().size(), c.kept) << c.splitX;
      if (c.kept) {
        EXPECT_EQ(table.Pictures()[0].SplitX, 1);
        EXPECT_EQ(table.Pictures()[0].SplitY, 1);
      }
    }
  }
  // A shape's split is its size, which may be 0 or negative: it comes back as saved.
  Picture line = DistinctSavedPicture("<LINE>");
  // This flag is what spares the values: a file picture with the same split of -40 by 0 would come
  // back as 1 by 1.
  line.IsShape = 1;
  line.SplitX = -40;
  line.SplitY = 0;
  line.OwnScreenOps.clear();
  for (bool restore : {false, true}) {
    PictureTable table;
    SaveBuffer buffer = Reading(PictureSection({SavedPictureRecord(line, 139)}), 139);
    EXPECT_TRUE(table.Load(buffer, restore));
    ASSERT_EQ(table.Pictures().size(), 1u);
    EXPECT_EQ(table.Pictures()[0].SplitX, -40);
    EXPECT_EQ(table.Pictures()[0].SplitY, 0);
  }
}

TEST_F(PictureSaveTest, OwnScreenEntriesOfAnySizeAreKeptAndReplayedAsStored) {
  Picture odd = DistinctSavedPicture("big.png");
  odd.FourCorners = 0;
  odd.Cut = 0;
  odd.SplitX = 2;
  // An inversion written with its kind alone, then a blur of the usual five values.
  odd.OwnScreenOps = {{3}, {2, 0, 0, 0, 0}, {}};
  const std::vector<uint8_t> record = SavedPictureRecord(odd, 139);
  EXPECT_EQ(LoadedRecord(record, 139).OwnScreenOps, odd.OwnScreenOps);
  const Picture restored = LoadedRecord(record, 139, true);
  // Replaying must leave the stored entries as they were, neither padding the short one nor
  // removing the empty one.
  EXPECT_EQ(restored.OwnScreenOps, odd.OwnScreenOps);
  ASSERT_NE(restored.OwnScreenHandle, -1);
  kit::Surface own, plain;
  ASSERT_TRUE(kit::ReadImagePixels(restored.ImageHandle, own));
  ASSERT_TRUE(kit::ReadImagePixels(restored.SavedImageHandle, plain));
  // The saved handle keeps the plain image while the picture shows its own screen. Only the low 24
  // bits are compared, because ~ also flips the top byte: a plain 0x102030 must appear as
  // 0xEFDFCF. The match also shows that the blur of zeros and the empty entry change nothing in
  // this pixel.
  EXPECT_EQ(own.Row(0)[0] & 0xFFFFFFu, ~plain.Row(0)[0] & 0xFFFFFFu);
}

TEST_F(PictureSaveTest, LongTextsAreCutToWhatTheLengthHolds) {
  Picture text = DistinctSavedPicture("", true);
  // Three-byte characters, then an escape across the limit.
  std::string long_text;
  while (long_text.size() < 32760) long_text += "あ";
  // The loop above stops at exactly 32760 bytes, 10920 characters of three bytes, so these two
  // letters bring the text to 32762.
  long_text += "ab";
  // The length is a signed 16-bit number, at most 32767. These six bytes would end at 32768, one
  // too many, so the whole escape goes and the text stops at 32762.
  long_text += std::string("\x01\x05\x03\x10\x10\x10", 6);
  // Five of these would still fit after the escape is dropped. They must not be taken: the text is
  // cut at that point, not closed up around the gap.
  long_text += std::string(100, 'x');
  text.TextPart.SourceText = long_text;
  const Picture loaded = LoadedRecord(Saved(text), 139);
  EXPECT_EQ(loaded.TextPart.SourceText, long_text.substr(0, 32762));
  // A character across the limit is left out whole.
  text.TextPart.SourceText = std::string(32765, 'x') + "あ";
  // 32765 bytes and a three-byte character make 32768, again one over. Keeping part of the
  // character would leave broken UTF-8.
  EXPECT_EQ(LoadedRecord(Saved(text), 139).TextPart.SourceText, std::string(32765, 'x'));
}

TEST_F(PictureSaveTest, OwnScreenIsRebuiltFromItsOperationsOnlyWhenRestoring) {
  Picture picture = DistinctSavedPicture("big.png");
  picture.FourCorners = 0;
  picture.Cut = 0;
  picture.SplitX = 2;
  // Inverted twice: the own screen shows the plain pixels only when both are replayed.
  picture.OwnScreenOps = {{3, 0, 0, 0, 0}, {3, 0, 0, 0, 0}};
  const std::vector<uint8_t> record = SavedPictureRecord(picture, 139);
  const Picture kept = LoadedRecord(record, 139, false);
  EXPECT_EQ(kept.OwnScreenHandle, -1);
  EXPECT_EQ(kept.OwnScreenOps.size(), 2u);
  const Picture restored = LoadedRecord(record, 139, true);
  ASSERT_NE(restored.OwnScreenHandle, -1);
  // After the replay the picture draws from its own screen, and the image loaded from the file has
  // moved to SavedImageHandle.
  EXPECT_EQ(restored.ImageHandle, restored.OwnScreenHandle);
  // Still two: operations replayed during a restore must not be recorded a second time, or the
  // list would grow with each save and load.
  EXPECT_EQ(restored.OwnScreenOps.size(), 2u);
  kit::Surface own, plain;
  ASSERT_TRUE(kit::ReadImagePixels(restored.ImageHandle, own));
  ASSERT_TRUE(kit::ReadImagePixels(restored.SavedImageHandle, plain));
  EXPECT_EQ(own.Row(0)[0], plain.Row(0)[0]);
  EXPECT_EQ(restored.FrameHandles.size(), 2u);
}

}  // namespace

namespace {

// The delayed operations kept beside the records: every entry's ints and texts (of every length
// the packing meets, and bytes of every value) come back to the same numbers, a number the loaded
// table lacks gets a record again, and values that end early or hold more are no such record.
TEST_F(PictureSaveTest, DelayedOperationsComeBackFromTheirRecord) {
  testsupport::PictureShow("big.png").At(5, 6).On(ThePictureTable, 1, 1);
  testsupport::ErasePictures(ThePictureTable, 1, 1, 20, 90);
  testsupport::PictureMove().To(30, 40).Time(5).Delay(50).On(ThePictureTable, 1, 1);
  // Number 4 has nothing to show until its delay runs out, so its record exists only to hold the
  // waiting operation.
  testsupport::PictureShow("big.png").Delay(70).On(ThePictureTable, 4, 4);
  std::string bytes;
  // The run starts with a zero byte, so a text whose end was found by a terminator instead of a
  // stored length would come back empty.
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  // Position 1 is number 4. The lengths 0, 1, 4, 5 and 256 fall on and beside multiples of the
  // four bytes in an int32_t, where packing text into the record could lose or add bytes.
  ThePictureTable.Pictures()[1].AppendQueued({9, 1, 2, 3}, {"", "a", "abcd", "abcde", bytes});
  auto queues = [] {
    std::vector<std::pair<int32_t, std::vector<std::vector<int32_t>>>> ints;
    std::vector<std::vector<std::string>> strings;
    for (const Picture& p : ThePictureTable.Pictures()) {
      ints.push_back({p.Number, p.QueuedInts});
      strings.insert(strings.end(), p.QueuedStrings.begin(), p.QueuedStrings.end());
    }
    return std::make_pair(ints, strings);
  };
  // The lambda copies the queues out of the global table, so this snapshot stays as it is while
  // the table is taken apart below.
  const auto before = queues();
  const std::vector<int32_t> record = ThePictureTable.QueuedOperationRecord();
  ASSERT_TRUE(PictureTable::IsQueuedOperationRecord(record));
  for (std::size_t cut : {record.size() - 1, std::size_t{3}, std::size_t{1}}) {
    EXPECT_FALSE(PictureTable::IsQueuedOperationRecord(
        std::vector<int32_t>(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(cut))));
  }
  std::vector<int32_t> longer = record;
  longer.push_back(0);
  EXPECT_FALSE(PictureTable::IsQueuedOperationRecord(longer));

  // The table as a load leaves it: picture 1 without its queue, picture 4 (nothing shown yet)
  // dropped.
  ThePictureTable.Pictures()[0].ClearQueued();
  ThePictureTable.Pictures().pop_back();
  // The vector was changed directly, so the lookup by number has to be rebuilt; otherwise it would
  // still lead to the place of the removed picture 4.
  ThePictureTable.RebuildIndex();
  ASSERT_TRUE(ThePictureTable.TakeQueuedOperationRecord(record));
  EXPECT_EQ(queues(), before);
  // Writing the record again from the refilled table must give identical values, which also fixes
  // the order of pictures and operations.
  EXPECT_EQ(ThePictureTable.QueuedOperationRecord(), record);
}

}  // namespace

/*
 * Checks how image files become cached handles. LoadGraphic gives a name an index in
 * GraphicIndexByName, and that index selects its handles in GraphicHandleLists and its split in
 * GraphicSplitX and GraphicSplitY; element 0 of a handle list is the whole image and element 1 + n
 * is frame n. ReLoadGraphic and ImageCache::FileChanged bring existing entries up to date, while
 * LoadDividedGraphic hands its images to the caller and caches nothing. The tables are global, so
 * the fixture clears them around each test, and tests that switch on archive access switch it off
 * again themselves.
 */
#include "screen/image_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/error_report.h"
#include "base/game_folders.h"
#include "base/measured_files.h"
#include "base/process_globals.h"
#include "data/archive_file_layer.h"
#include "platform/file.h"
#include "platform/image.h"
#include "tests/screen/screen_test_fixture.h"
#include "tests/support/archive_writer.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/image_file_writer.h"
#include "tests/support/recording_reporter.h"

namespace {

using testsupport::FrameColour;
using testsupport::kFrameCornerColour;

using testsupport::RecordingReporter;

// A headless kit, a scratch game folder with a 12 x 8 sheet of 3 x 2 frames ("sheet.png"), and
// an empty graphic list before and after each test.
class ImageCacheTest : public ScreenKitTest {
 protected:
  // The base set-up comes first because WriteSheet needs the game folder. The reporter goes in
  // before Clear, so the tests start with it in place.
  void SetUp() override {
    ScreenKitTest::SetUp();
    StartKit(64, 48);
    WriteSheet("sheet.png", 0);
    InstallErrorReporter(&reporter_);
    ImageCache::Clear();
  }
  // The cache is cleared before the base tears down what it set up. The reporter is a member of
  // this fixture, so it is uninstalled here before it is destroyed.
  void TearDown() override {
    ImageCache::Clear();
    InstallErrorReporter(nullptr);
    ScreenKitTest::TearDown();
  }

  // Frame n of the sheet is painted FrameColour(firstColour + n), so a test that rewrites the file
  // with another first colour can tell new pixels from old. A failed assertion here leaves only
  // this helper, not the test that called it.
  void WriteSheet(const std::string& name, int firstColour) {
    ASSERT_TRUE(testsupport::WritePng(GameFolderPath + name,
                                      testsupport::FrameSheet(4, 4, 3, 2, firstColour)));
  }
  // Binary mode keeps line endings inside the bytes as they are, which the PNG signature in one
  // test depends on.
  void WriteBytes(const std::string& name, const std::string& bytes) {
    std::ofstream(GameFolderPath + name, std::ios::binary) << bytes;
  }

  // An unreadable image or a point outside it gives a marker value, so the comparison in the test
  // fails instead of reading past the pixels.
  static uint32_t Pixel(int image, int x, int y) {
    kit::Surface pixels;
    if (!kit::ReadImagePixels(image, pixels) || !pixels.Contains(x, y)) return 0xDEADBEEFu;
    return pixels.Row(y)[x];
  }
  // Returns a reference into the cache, and at() throws for a name that was not loaded. A test
  // that compares handles before and after a reload must copy the list, or it would compare the
  // list with itself.
  static const std::vector<int32_t>& Entry(const std::string& name) {
    return GraphicHandleLists.at(static_cast<std::size_t>(GraphicIndexByName.at(name)));
  }

  RecordingReporter reporter_;
};

TEST_F(ImageCacheTest, FilesOfOtherToolsCutIntoTheirFrames) {
  // Two frames side by side, as icons, chips and characters are cut: a run-length BMP of 8 and
  // of 4 bits, a top-down 5-6-5 BMP, a paletted PNG, a CMYK and a progressive JPEG.
  const std::vector<uint32_t> palette = {testsupport::FrameColour(0), testsupport::FrameColour(1)};
  // Columns 0 to 7 belong to frame 0 and columns 8 to 15 to frame 1, in every row.
  auto frameOf = [](int x, int) { return x / 8; };
  std::vector<uint8_t> inks, rgb;
  std::vector<uint16_t> indices;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      // Builds four inks for each pixel: cyan, magenta and yellow are 255 minus red, green and
      // blue, and the shift of -1 stands for black, which stays 0.
      for (int shift : {16, 8, 0, -1})
        inks.push_back(shift < 0 ? 0 : 255 - ((palette[x / 8] >> shift) & 0xFF));
      for (int shift : {16, 8, 0}) rgb.push_back(static_cast<uint8_t>(palette[x / 8] >> shift));
      indices.push_back(static_cast<uint16_t>(x / 8));
    }
  // Packs 8-bit channels into 5, 6 and 5 bits by dropping the low ones: 0xFF0000 becomes 0xF800. A
  // channel loses at most 7 this way, within the tolerance of 8 given to this file.
  auto as565 = [&](int x, int) {
    const uint32_t c = palette[x / 8];
    return ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F);
  };
  // The tolerance is the difference allowed in each colour channel: 0 where the format keeps
  // colours exactly, 8 where JPEG coding or 5-6-5 packing changes them.
  struct Made {
    const char* name;
    std::vector<uint8_t> bytes;
    int tolerance;
  };
  const Made made[] = {
      {"r8.bmp", testsupport::WriteBmpRle(16, 8, 8, palette, frameOf), 0},
      {"r4.bmp", testsupport::WriteBmpRle(16, 8, 4, palette, frameOf), 0},
      {"print.jpg", testsupport::WriteJpegCmyk(16, 8, inks, true), 8},
      {"565.bmp", testsupport::WriteBmpDirect(16, 8, 16, {0xF800, 0x07E0, 0x001F}, true, as565), 8},
      {"p1.png",
       testsupport::WritePng({16, 8, 3, 1, palette, true}, indices,
                             testsupport::PngColourChunk::kGamma),
       0},
      {"prog.jpg", testsupport::WriteJpeg(16, 8, 3, rgb, true), 8},
  };
  for (const Made& m : made) {
    SCOPED_TRACE(m.name);
    WriteBytes(m.name, std::string(m.bytes.begin(), m.bytes.end()));
    // Two frames across and one down, given as counts, so the entry holds three handles: the whole
    // image and two 8 x 8 frames.
    ASSERT_TRUE(LoadGraphic(2, 1, 0, m.name));
    ASSERT_EQ(Entry(m.name).size(), 3u);
    for (int frame = 0; frame < 2; ++frame) {
      // The point (4, 4) lies in the middle of a frame, away from the edge between the two
      // colours, where JPEG coding may blend them.
      const uint32_t pixel = Pixel(Entry(m.name)[1 + frame], 4, 4);
      for (int shift : {16, 8, 0})
        EXPECT_NEAR(static_cast<int>((pixel >> shift) & 0xFF),
                    static_cast<int>((palette[frame] >> shift) & 0xFF), m.tolerance)
            << "frame " << frame;
    }
  }
  EXPECT_TRUE(reporter_.reports.empty());
}

TEST_F(ImageCacheTest, FramesAreCutRowByRowAndTheFirstSplitIsKept) {
  ASSERT_TRUE(LoadGraphic(3, 2, 0, "sheet.png"));
  ASSERT_EQ(Entry("sheet.png").size(), 7u);
  // Frames are numbered along the rows: with three across, frame 4 is in column 4 % 3 = 1 and row
  // 4 / 3 = 1, cut from (4, 4) of the sheet. The corner pixel shows that the cut starts exactly
  // there, and the opposite pixel shows which frame it is.
  for (int frame = 0; frame < 6; ++frame) {
    const int handle = Entry("sheet.png")[1 + frame];
    int width = 0, height = 0;
    kit::GetImageSize(handle, &width, &height);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 4);
    EXPECT_EQ(Pixel(handle, 0, 0), kFrameCornerColour) << frame;
    EXPECT_EQ(Pixel(handle, 3, 3), FrameColour(frame)) << frame;
  }
  // A copy of the handles, to show that the later calls return true without cutting the image
  // again, whatever split they ask for.
  const std::vector<int32_t> first = Entry("sheet.png");
  EXPECT_TRUE(LoadGraphic(1, 1, 0, "sheet.png"));
  EXPECT_TRUE(LoadGraphic(2, 2, 1, "sheet.png"));
  EXPECT_EQ(GraphicIndexByName.size(), 1u);
  EXPECT_EQ(Entry("sheet.png"), first);
  EXPECT_EQ(GraphicSplitX[0], 3);
  EXPECT_EQ(GraphicSplitY[0], 2);
  // The key is the name as given: another spelling of the same file is an entry of its own.
  EXPECT_TRUE(LoadGraphic(1, 1, 0, "SHEET.png"));
  EXPECT_EQ(GraphicIndexByName.at("SHEET.png"), 1);
  EXPECT_TRUE(reporter_.reports.empty());
}

TEST_F(ImageCacheTest, SplitsBySizeOrCount) {
  // x, y and sizesFlag are passed to LoadGraphic as they stand; across and down are the frame
  // counts it should record for the 12 x 8 sheet.
  struct Case {
    int x, y, sizesFlag;
    int across, down;
  } cases[] = {
      {4, 4, 1, 3, 2},    // frame size in pixels
      {6, 8, 1, 2, 1},    // a frame size that does not divide: integer division
      {20, 4, 1, 0, 2},   // wider than the image: the whole image and no frames
      {0, 4, 1, 0, 2},    // a frame width of 0 makes no frames
      {1, 1, 0, 1, 1},    // one frame covering the whole image
      {0, 3, 0, 0, 3},    // no columns: no frames
      {3, 2, 2, 3, 2},    // any flag but 1 gives counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.sizesFlag);
    // Without this the first split would be kept for all the cases, since they load the same name.
    // It also makes each load entry 0.
    ImageCache::Clear();
    ASSERT_TRUE(LoadGraphic(c.x, c.y, c.sizesFlag, "sheet.png"));
    EXPECT_EQ(GraphicSplitX[0], c.across);
    EXPECT_EQ(GraphicSplitY[0], c.down);
    // Frames exist only if both counts are above 0. For {20, 4, 1} the counts are 12 / 20 = 0 and
    // 8 / 4 = 2, so the entry holds the whole image alone.
    const std::size_t frames = c.across > 0 && c.down > 0 ? c.across * c.down : 0;
    ASSERT_EQ(Entry("sheet.png").size(), 1 + frames);
    if (frames > 0) {
      int width = 0, height = 0;
      kit::GetImageSize(Entry("sheet.png")[1], &width, &height);
      EXPECT_EQ(width, 12 / c.across);
      EXPECT_EQ(height, 8 / c.down);
    }
  }
}

TEST_F(ImageCacheTest, FailedLoadsAreReportedAndAddNothing) {
  // The extension alone marks this as a video, whatever its bytes are, and the capitals in it make
  // no difference.
  WriteBytes("clip.Mp4", "not a movie the image reader knows");
  WriteBytes("broken.png", "\x89PNG\r\n\x1a\n damaged");
  WriteBytes("anim.gif", "GIF89a\x02\x00\x02\x00");
  WriteBytes("page.png", "<html>not found</html>");
  // A good image, so the refusal of "../../outside.png" below can only come from where it lies and
  // not from what it holds.
  ASSERT_TRUE(testsupport::WritePng(GameFolder() + "/../outside.png",
                                    testsupport::FlatImage(2, 2, FrameColour(1))));
  struct Case {
    const char* name;
    std::vector<std::string> report;
  } cases[] = {
      {"none.png",
       {"LoadGraphic ERROR: Cannot find the following files",
        "ERROR: Cannot find [" + GameFolderPath + "none.png]\n",
        "File Read Error *Continuing play can result in shutdown errors"}},
      {"clip.Mp4", {"LoadGraphic ERROR: Video files cannot be read.", "clip.Mp4", ""}},
      // A file read that makes no image is reported by what kind of file it is.
      {"broken.png",
       {"[Image Read Error] The file could not be made into an image",
        "It is a PNG file, but damaged or of a kind not read", "broken.png"}},
      {"anim.gif",
       {"[Image Read Error] The file could not be made into an image",
        "It is a GIF file, but damaged or of a kind not read", "anim.gif"}},
      {"page.png",
       {"[Image Read Error] The file could not be made into an image",
        "It is not a file of an image format read (PNG, JPEG, BMP, TIFF)", "page.png"}},
      // Outside the game folder: refused before any file is opened, as a missing file.
      {"../../outside.png",
       {"LoadGraphic ERROR: Cannot find the following files",
        "ERROR: Cannot find [" + GameFolderPath + "../../outside.png]\n",
        "File Read Error *Continuing play can result in shutdown errors"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so the single report counted below belongs to this load.
    reporter_.reports.clear();
    EXPECT_FALSE(LoadGraphic(1, 1, 0, c.name));
    EXPECT_TRUE(GraphicIndexByName.empty());
    EXPECT_TRUE(GraphicHandleLists.empty());
    ASSERT_EQ(reporter_.reports.size(), 1u);
    EXPECT_EQ(reporter_.reports[0], c.report);
  }
  // This file lies outside the game folder, so the test removes it itself.
  std::filesystem::remove(GameFolder() + "/../outside.png");
}

TEST_F(ImageCacheTest, AnEmptyNameLoadsNothingAndReportsNothing) {
  // An empty name counts as success here, though no entry is made; LoadDividedGraphic answers the
  // same name with -1.
  EXPECT_TRUE(LoadGraphic(3, 2, 0, ""));
  EXPECT_TRUE(GraphicIndexByName.empty());
  std::vector<int32_t> list = {101, 102};
  // A 1 x 1 split leaves the caller's list alone, while the 2 x 2 split below empties it even
  // though nothing is loaded.
  EXPECT_EQ(LoadDividedGraphic(1, 1, &list, false, ""), -1);
  EXPECT_EQ(list, (std::vector<int32_t>{101, 102}));
  EXPECT_EQ(LoadDividedGraphic(2, 2, &list, false, ""), -1);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(reporter_.reports.empty());
}

TEST_F(ImageCacheTest, ArchiveMembersLoadLikeLooseFiles) {
  const std::string loose = GameFolderPath + "sheet.png";
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(kit::ReadWholeFile(loose, bytes));
  // The bytes are read first and the loose file is then removed, so that only the archive can
  // supply the image.
  std::filesystem::remove(loose);
  testsupport::ArchiveWriter archive;
  archive.AddFile("packed/sheet.png", bytes, testsupport::ArchiveCoding::Lz);
  ASSERT_TRUE(archive.WriteTo(GameFolder() + "/Data.kuvo"));
  SetArchiveExtension("kuvo");
  SetArchiveAccessEnabled(true);
  EXPECT_TRUE(LoadGraphic(3, 2, 0, "packed/sheet.png"));
  std::vector<int32_t> frames;
  // Loads the same member again past the cache, so these handles are separate from those of the
  // entry above.
  const int whole = LoadDividedGraphic(3, 2, &frames, false, "packed/sheet.png");
  // The archive settings and the file provider are put back before the first assertion that could
  // end the test early and leave them set for the next one.
  TheArchiveFileLayer().CloseAllArchives();
  SetArchiveAccessEnabled(false);
  kit::SetFileProvider(nullptr);
  ASSERT_EQ(Entry("packed/sheet.png").size(), 7u);
  EXPECT_EQ(Pixel(Entry("packed/sheet.png")[6], 1, 1), FrameColour(5));
  ASSERT_NE(whole, -1);
  ASSERT_EQ(frames.size(), 7u);
  EXPECT_EQ(Pixel(frames[5], 1, 1), FrameColour(4));
  // The caller owns these handles. Element 0 is the whole image, so this loop frees it too.
  for (int handle : frames) kit::DeleteImage(handle);
  EXPECT_TRUE(reporter_.reports.empty());
}

TEST_F(ImageCacheTest, MemberThatDoesNotOpenGivesWayToTheWholeLooseFile) {
  // The member declares fewer bytes than the loose file of its name has, and its coded stream is
  // damaged (the stream size in its head runs past what is stored), so it does not open.
  std::filesystem::create_directories(GameFolderPath + "packed");
  // The loose sheet is complete, so frame 5 showing its own colour at the end proves that all of
  // this file was read.
  WriteSheet("packed/sheet.png", 0);
  testsupport::ArchiveWriter archive;
  archive.AddFile("packed/sheet.png", std::vector<uint8_t>(16, 'x'),
                  testsupport::ArchiveCoding::Lz);
  // The archive is built in memory rather than written at once, because one byte has to change
  // before it is saved.
  std::vector<uint8_t> bytes = archive.Build();
  uint64_t dataStart = 0;
  // Reads the 8-byte little-endian number at offset 8 of the archive, where the stored data
  // starts. Bytes of 0x40 and 0x01 followed by six zeros would give 0x140.
  for (int i = 0; i < 8; ++i) dataStart |= static_cast<uint64_t>(bytes[8 + i]) << (8 * i);
  // Flipping one bit damages the member's stream without changing the length of the archive, so
  // the offsets stay right.
  bytes[dataStart + 7] ^= 0x40;
  ASSERT_TRUE(testsupport::WriteBytesToFile(GameFolder() + "/Data.kuvo", bytes));
  SetArchiveExtension("kuvo");
  SetArchiveAccessEnabled(true);
  // The result is kept and asserted only after the global archive settings are restored.
  const bool loaded = LoadGraphic(3, 2, 0, "packed/sheet.png");
  TheArchiveFileLayer().CloseAllArchives();
  SetArchiveAccessEnabled(false);
  kit::SetFileProvider(nullptr);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(Entry("packed/sheet.png").size(), 7u);
  EXPECT_EQ(Pixel(Entry("packed/sheet.png")[6], 1, 1), FrameColour(5));
  EXPECT_TRUE(reporter_.reports.empty());
}

TEST_F(ImageCacheTest, ReloadRefillsInPlaceOrRemakesHandles) {
  ASSERT_TRUE(LoadGraphic(3, 2, 0, "sheet.png"));
  const std::vector<int32_t> before = Entry("sheet.png");
  WriteSheet("sheet.png", 100);

  // With 0 the new pixels go into the handles that exist, so anything holding them sees the new
  // image. With 1, below, the entry gets new handles and the old ones stop working.
  EXPECT_TRUE(ReLoadGraphic(0));
  EXPECT_EQ(Entry("sheet.png"), before);
  EXPECT_EQ(Pixel(before[6], 2, 2), FrameColour(105));

  WriteSheet("sheet.png", 200);
  EXPECT_TRUE(ReLoadGraphic(1));
  const std::vector<int32_t>& after = Entry("sheet.png");
  ASSERT_EQ(after.size(), 7u);
  // Compared position by position: neither the whole image nor a frame keeps its old handle.
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_NE(after[i], before[i]);
  EXPECT_EQ(Pixel(after[6], 2, 2), FrameColour(205));
  int width = 0;
  EXPECT_EQ(kit::GetImageSize(before[0], &width, nullptr), -1) << "old handles are freed";
  EXPECT_TRUE(reporter_.reports.empty());
}

// A file the game replaces: by an image of the same size, every handle stays and shows the new
// pixels; by one of another size, the whole image stays and the frames are cut again as the
// first load asked (frames of a size in pixels: more of them), its measurers told; a file whose
// load failed, once it is there, tells them too.
TEST_F(ImageCacheTest, AFileReplacedByAnImageOfAnotherSizeIsCutAgainAsItsFirstLoadAsked) {
  ASSERT_TRUE(LoadGraphic(3, 2, 0, "sheet.png"));   // 3 x 2 frames
  WriteSheet("chips.png", 0);
  ASSERT_TRUE(LoadGraphic(4, 4, 1, "chips.png"));   // frames of 4 x 4 pixels
  // FileChanged is not given this object, yet its Changed() answers for what FileChanged found, so
  // the two meet in shared state. Clear drops what earlier code may have left there.
  MeasuredFiles measured;
  measured.Clear();
  measured.Add("sheet.png");
  measured.Add("chips.png");
  const std::vector<int32_t> before = Entry("sheet.png");

  WriteSheet("sheet.png", 100);
  // Takes the full path, while the cache and the measured files use the name below the game
  // folder.
  ImageCache::FileChanged(GameFolderPath + "sheet.png");
  EXPECT_EQ(Entry("sheet.png"), before);
  EXPECT_EQ(Pixel(before[6], 2, 2), FrameColour(105));
  EXPECT_FALSE(measured.Changed());

  for (const char* name : {"sheet.png", "chips.png"}) {
    // The new sheet is 24 x 16 pixels, so each of the two entries is cut again by its own first
    // request.
    ASSERT_TRUE(testsupport::WritePng(GameFolderPath + name, testsupport::FrameSheet(8, 8, 3, 2, 300)));
    ImageCache::FileChanged(GameFolderPath + name);
  }
  const std::vector<int32_t>& sheet = Entry("sheet.png");
  ASSERT_EQ(sheet.size(), 7u);
  EXPECT_EQ(sheet[0], before[0]);
  int width = 0, height = 0;
  kit::GetImageSize(sheet[6], &width, &height);
  // sheet.png was asked for as 3 x 2 frames, so the count stays and the frames grow: 24 / 3 = 8
  // and 16 / 2 = 8.
  EXPECT_EQ(width, 8);
  EXPECT_EQ(height, 8);
  EXPECT_EQ(Pixel(sheet[6], 3, 3), FrameColour(305));
  // Entry 1 is chips.png, asked for in frames of 4 x 4 pixels, so the size stays and the count
  // grows: 24 / 4 = 6 across and 16 / 4 = 4 down, 24 frames and the whole image.
  EXPECT_EQ(GraphicSplitX[1], 6);
  EXPECT_EQ(GraphicSplitY[1], 4);
  EXPECT_EQ(Entry("chips.png").size(), 25u);
  EXPECT_TRUE(measured.Changed());
  EXPECT_FALSE(measured.Changed()) << "told once";

  measured.Clear();
  measured.Add("later.png");
  // No entry exists for this name after the failed load, so only the measured files can tell that
  // it matters when it appears.
  EXPECT_FALSE(LoadGraphic(1, 1, 0, "later.png"));
  WriteSheet("later.png", 0);
  ImageCache::FileChanged(GameFolderPath + "later.png");
  EXPECT_TRUE(measured.Changed());
}

TEST_F(ImageCacheTest, ReloadSkipsAMissingFileAndReadsTheEntriesAfterIt) {
  for (const char* name : {"a.png", "b.png", "c.png"}) {
    WriteSheet(name, 0);
    ASSERT_TRUE(LoadGraphic(1, 1, 0, name));
  }
  const std::vector<int32_t> a = Entry("a.png"), c = Entry("c.png");
  std::filesystem::remove(GameFolderPath + "b.png");
  // One missing file makes the result false, but the entries on both sides of it are still remade.
  EXPECT_FALSE(ReLoadGraphic(1));
  EXPECT_NE(Entry("a.png"), a);
  EXPECT_EQ(Entry("b.png").size(), 2u) << "the missing file's entry keeps its handles";
  EXPECT_NE(Entry("c.png"), c) << "the entry after the missing file";
  ASSERT_EQ(reporter_.reports.size(), 1u);
  EXPECT_EQ(reporter_.reports[0][0],
            "ReLoadGraphic ERROR: Cannot locate file " + GameFolderPath + "b.png \nb.png");
  EXPECT_EQ(reporter_.reports[0][1], "File read error");
}

// A file that is no image now (a download that saved an error page): a refill and a remake
// keep what the entry showed, every handle of it live, and the good file back refills it.
TEST_F(ImageCacheTest, ARemakeThatMakesNoImageKeepsTheEntryUntilTheFileIsGoodAgain) {
  ASSERT_TRUE(LoadGraphic(3, 2, 0, "sheet.png"));
  const std::vector<int32_t> before = Entry("sheet.png");
  WriteBytes("sheet.png", "damaged");
  // A file that is there but makes no image does not turn the result false, unlike a missing one.
  EXPECT_TRUE(ReLoadGraphic(0));
  EXPECT_EQ(Entry("sheet.png"), before);
  EXPECT_EQ(Pixel(before[0], 3, 3), FrameColour(0)) << "a failed refill keeps the old pixels";
  EXPECT_TRUE(ReLoadGraphic(1));
  EXPECT_EQ(Entry("sheet.png"), before) << "a failed remake keeps the entry's handles";
  // A size query that returns 0 proves the handle is live; a freed one gives -1.
  for (int32_t handle : before) EXPECT_EQ(kit::GetImageSize(handle, nullptr, nullptr), 0);
  // Two reloads met the damaged file, yet there is one report in all.
  ASSERT_EQ(reporter_.reports.size(), 1u);
  EXPECT_EQ(reporter_.reports[0][0], "[Image Read Error] The file could not be made into an image");
  WriteSheet("sheet.png", 100);
  ImageCache::FileChanged(GameFolderPath + "sheet.png");
  EXPECT_EQ(Entry("sheet.png"), before);
  EXPECT_EQ(Pixel(before[0], 3, 3), FrameColour(100));
}

TEST_F(ImageCacheTest, ClearFreesEveryHandle) {
  // Counted from a baseline, so images alive before the loads do not matter. The 3 x 2 load adds 1
  // + 6 handles and the 1 x 1 load adds 1 + 1, which makes 9.
  const int live = kit::GetImageSystemValue();
  ASSERT_TRUE(LoadGraphic(3, 2, 0, "sheet.png"));
  ASSERT_TRUE(LoadGraphic(1, 1, 0, "SHEET.png"));
  EXPECT_EQ(kit::GetImageSystemValue(), live + 9);
  EXPECT_TRUE(ImageCache::Clear());
  EXPECT_EQ(kit::GetImageSystemValue(), live);
  EXPECT_TRUE(GraphicIndexByName.empty());
  EXPECT_TRUE(GraphicHandleLists.empty());
  EXPECT_TRUE(GraphicSplitX.empty());
  EXPECT_TRUE(GraphicSplitY.empty());
}

TEST_F(ImageCacheTest, DividedLoadsHandTheCallerEveryHandle) {
  // The result must be the same with the test play flag off and on. The flag is global and is
  // restored before the assertions, which could leave the test early.
  for (int testPlay : {0, 1}) {
    SCOPED_TRACE(testPlay);
    const int saved = TestPlayFlag;
    TestPlayFlag = testPlay;
    // The old element must be gone afterwards: a split load replaces the contents of the list
    // instead of adding to them.
    std::vector<int32_t> list = {101};
    const int whole = LoadDividedGraphic(3, 2, &list, false, "sheet.png");
    TestPlayFlag = saved;
    ASSERT_NE(whole, -1);
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ(list[0], whole);
    // Element 4 is frame 3. The point is next to the corner pixel, which has a colour of its own.
    EXPECT_EQ(Pixel(list[4], 1, 0), FrameColour(3));
    for (int handle : list) kit::DeleteImage(handle);
  }
  std::vector<int32_t> untouched = {101};
  // With a 1 x 1 split the handle comes back only as the return value, so it is the one to delete.
  const int whole = LoadDividedGraphic(1, 1, &untouched, false, "sheet.png");
  EXPECT_NE(whole, -1);
  EXPECT_EQ(untouched, std::vector<int32_t>{101});
  kit::DeleteImage(whole);
  EXPECT_TRUE(GraphicIndexByName.empty()) << "nothing is cached";
  EXPECT_TRUE(reporter_.reports.empty());
}

TEST_F(ImageCacheTest, DividedLoadFailures) {
  WriteBytes("broken.png", "damaged");
  // quiet silences the report of a missing file only; a file that is there but cannot be read is
  // reported all the same.
  struct Case {
    const char* name;
    bool quiet;
    std::vector<std::string> report;  // empty: no report
  } cases[] = {
      {"none.png", true, {}},
      {"none.png", false, {"File Read Error", "File read error", ""}},
      {"broken.png", true, {"[ERROR] File [ broken.png ] could not be read correctly.", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " quiet " << c.quiet);
    reporter_.reports.clear();
    std::vector<int32_t> list = {101, 102};
    EXPECT_EQ(LoadDividedGraphic(2, 2, &list, c.quiet, c.name), -1);
    // A failed split load empties the list, so the caller is not left with the handles it held
    // before.
    EXPECT_TRUE(list.empty());
    if (c.report.empty()) {
      EXPECT_TRUE(reporter_.reports.empty());
    } else {
      ASSERT_EQ(reporter_.reports.size(), 1u);
      EXPECT_EQ(reporter_.reports[0], c.report);
    }
  }
}

}  // namespace

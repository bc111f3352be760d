#include "screen/picture_image_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "screen/image_cache.h"
#include "screen/screen_filters.h"
#include "tests/screen/picture_test_fixture.h"
#include "tests/support/audio_writer.h"
#include "tests/support/image_file_writer.h"

namespace {

using testsupport::FixtureFormat;
using testsupport::PictureFrameColour;
using testsupport::PictureShow;

class PictureImageListTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    WriteImage("sheet.png", testsupport::PictureFrameSheet(2, 2, 8, 8));
    WriteImage("other.png", testsupport::PictureFrameSheet(1, 1, 4, 4));
  }
  static std::size_t EntriesOf(const std::string& name) {
    return static_cast<std::size_t>(std::count_if(
        PictureImages.begin(), PictureImages.end(),
        [&](const PictureImageEntry& entry) { return entry.Name == name; }));
  }
};

TEST_F(PictureImageListTest, OneEntryPerNameAndSplit) {
  PictureShow("sheet.png").Split(2, 2).On(ThePictureTable, 1, 2);
  EXPECT_EQ(EntriesOf("sheet.png"), 1u);
  EXPECT_EQ(Shown(1).ImageHandle, Shown(2).ImageHandle);
  EXPECT_EQ(Shown(1).FrameHandles, Shown(2).FrameHandles);
  EXPECT_EQ(Shown(1).FrameHandles.size(), 4u);
  EXPECT_EQ(Shown(1).FrameWidth, 8);
  PictureShow("sheet.png").Split(1, 2).On(ThePictureTable, 3, 3);
  EXPECT_EQ(EntriesOf("sheet.png"), 2u);
  // Names are compared exactly.
  PictureShow("SHEET.png").Split(2, 2).On(ThePictureTable, 4, 4);
  EXPECT_EQ(EntriesOf("SHEET.png"), 1u);
}

TEST_F(PictureImageListTest, ImageIsReleasedAtTheEndOfTheFrameItsLastPictureLeftIt) {
  PictureShow("sheet.png").Split(2, 2).On(ThePictureTable, 1, 2);
  PictureShow("sheet.png").Split(1, 2).On(ThePictureTable, 3, 3);
  PictureShow("other.png").On(ThePictureTable, 1, 1);
  // The two entries of the sheet: the image and its 4 frames, the image and its 2 frames.
  const int handles = kit::GetImageSystemValue();
  ThePictureTable.UpdateAll();
  EXPECT_EQ(EntriesOf("sheet.png"), 2u);
  // Both splits go together once no picture shows the name.
  PictureShow("other.png").On(ThePictureTable, 2, 3);
  EXPECT_EQ(EntriesOf("sheet.png"), 2u);
  ThePictureTable.UpdateAll();
  EXPECT_EQ(EntriesOf("sheet.png"), 0u);
  EXPECT_EQ(kit::GetImageSystemValue(), handles - (1 + 4) - (1 + 2));
}

TEST_F(PictureImageListTest, NameShownAgainInTheSameFrameIsKept) {
  PictureShow("sheet.png").On(ThePictureTable, 1, 1);
  PictureShow("other.png").On(ThePictureTable, 1, 1);
  PictureShow("sheet.png").On(ThePictureTable, 1, 1);
  ThePictureTable.UpdateAll();
  EXPECT_EQ(EntriesOf("sheet.png"), 1u);
  EXPECT_EQ(EntriesOf("other.png"), 0u);
}

TEST_F(PictureImageListTest, SplitLargerThanTheImageIsOneFrameReportedOnce) {
  WriteImage("tiny.png", testsupport::PictureFrameSheet(1, 1, 3, 3));
  PictureShow("tiny.png").Split(4, 4).On(ThePictureTable, 1, 1);
  ASSERT_EQ(reports_.reports.size(), 1u);
  EXPECT_NE(reports_.reports[0].line1.find("W4 split H4 split Size X=3 Y=3"), std::string::npos)
      << reports_.reports[0].line1;
  EXPECT_EQ(Shown(1).SplitX, 1);
  EXPECT_EQ(Shown(1).FrameHandles.size(), 1u);
  ASSERT_EQ(PictureImages.size(), 1u);
  EXPECT_EQ(PictureImages[0].SplitX, 4);
  PictureShow("tiny.png").Split(4, 4).On(ThePictureTable, 2, 2);
  EXPECT_EQ(reports_.reports.size(), 1u);
  EXPECT_EQ(PictureImages.size(), 1u);
  EXPECT_EQ(Shown(2).SplitX, 4);
  EXPECT_EQ(Shown(2).FrameHandles.size(), 1u);
}

TEST_F(PictureImageListTest, BadSourcesFailWithTheirReport) {
  std::ofstream(GameFolderPath + "empty.png").close();
  std::ofstream(GameFolderPath + "text.png") << "not an image";
  std::ofstream(GameFolderPath + "anim.gif") << "GIF89a";
  std::ofstream(GameFolderPath + "cut.png") << "\x89PNG\r\n";
  WriteImage("../up.png", testsupport::PictureFrameSheet(1, 1, 4, 4));
  struct Case {
    const char* name;
    bool shown;
    const char* report;  // a part of the second line, or nullptr for no report
  };
  for (const Case& c : {Case{"", false, nullptr}, Case{"<<ERROR>>", false, nullptr},
                        Case{"missing.png", false, "Cannot find"},
                        Case{"empty.png", false, "not a file of an image format read"},
                        Case{"text.png", false, "not a file of an image format read"},
                        Case{"anim.gif", false, "(It is a GIF file, but damaged or of a kind"},
                        Case{"cut.png", false, "(It is a PNG file, but damaged or of a kind"},
                        Case{"../../outside.png", false, "Cannot find"},
                        Case{"/etc/hostname", false, "Cannot find"},
                        Case{"<OTHER>", false, "Cannot find"},
                        Case{"../up.png", true, nullptr}}) {
    ThePictureTable.Clear(1);
    reports_.reports.clear();
    PictureShow(c.name).On(ThePictureTable, 1, 1);
    EXPECT_EQ(Shown(1).Freed, c.shown ? 0 : 1) << c.name;
    if (c.report) {
      ASSERT_EQ(reports_.reports.size(), 1u) << c.name;
      EXPECT_NE(reports_.reports[0].line2.find(c.report), std::string::npos)
          << c.name << ": " << reports_.reports[0].line2;
    } else {
      EXPECT_TRUE(reports_.reports.empty()) << c.name;
    }
    ThePictureTable.UpdateAll();
    EXPECT_EQ(ThePictureTable.Pictures().size(), c.shown ? 1u : 0u) << c.name;
  }
}

TEST_F(PictureImageListTest, FormatsAndTestPlayGiveTheSamePixels) {
  const kit::Surface sheet = testsupport::PictureFrameSheet(2, 1, 8, 8);
  struct Made {
    const char* name;
    std::vector<uint8_t> bytes;
    int tolerance;
  };
  // The kinds other tools write: run-length, 5-6-5 and top-down BMP, 16-bit and paletted PNG,
  // CMYK and progressive JPEG.
  const std::vector<uint32_t> palette = {PictureFrameColour(0), PictureFrameColour(1)};
  std::vector<uint16_t> samples, indices;
  std::vector<uint8_t> inks, rgb;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      const uint32_t colour = sheet.Row(y)[x];
      for (int shift : {16, 8, 0}) {
        samples.push_back(static_cast<uint16_t>(((colour >> shift) & 0xFF) * 257));
        inks.push_back(static_cast<uint8_t>(255 - ((colour >> shift) & 0xFF)));
        rgb.push_back(static_cast<uint8_t>(colour >> shift));
      }
      inks.push_back(0);
      indices.push_back(static_cast<uint16_t>(x / 8));
    }
  }
  auto frameOf = [](int x, int) { return x / 8; };
  auto colourOf = [&](int x, int y) { return sheet.Row(y)[x] & 0xFFFFFFu; };
  auto as565 = [&](int x, int y) {
    const uint32_t c = sheet.Row(y)[x];
    return ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F);
  };
  const Made made[] = {
      {"r8.bmp", testsupport::WriteBmpRle(16, 8, 8, palette, frameOf), 0},
      {"r4.bmp", testsupport::WriteBmpRle(16, 8, 4, palette, frameOf), 0},
      {"565.bmp", testsupport::WriteBmpDirect(16, 8, 16, {0xF800, 0x07E0, 0x001F}, false, as565),
       8},
      {"top.bmp", testsupport::WriteBmpDirect(16, 8, 24, {}, true, colourOf), 0},
      {"deep.png", testsupport::WritePng16(16, 8, 2, samples, testsupport::PngColourChunk::kNone),
       0},
      {"p1.png",
       testsupport::WritePng({16, 8, 3, 1, palette, true}, indices,
                             testsupport::PngColourChunk::kSrgb),
       0},
      {"print.jpg", testsupport::WriteJpegCmyk(16, 8, inks, false), 8},
      {"prog.jpg", testsupport::WriteJpeg(16, 8, 3, rgb, true), 8},
  };
  for (const Made& m : made)
    ASSERT_TRUE(testsupport::WriteBytes(GameFolderPath + m.name, m.bytes)) << m.name;
  struct Source {
    const char* name;
    int tolerance;
  };
  std::vector<Source> sources = {{"f.png", 0}, {"f.jpg", 8}, {"f.bmp", 0}};
  for (auto [name, format] : {std::pair{"f.png", FixtureFormat::Png},
                              std::pair{"f.jpg", FixtureFormat::Jpeg},
                              std::pair{"f.bmp", FixtureFormat::Bmp}})
    WriteImage(name, sheet, format);
  for (const Made& m : made) sources.push_back({m.name, m.tolerance});
  for (const auto& [name, tolerance] : sources) {
    for (int testPlay : {0, 1}) {
      TestPlayFlag = testPlay;
      ThePictureTable.Clear(1);
      PictureShow(name).Split(2, 1).Pattern(2).On(ThePictureTable, 1, 1);
      ASSERT_EQ(Shown(1).Freed, 0) << name;
      EXPECT_EQ(Shown(1).ImageWidth, 16);
      kit::Surface frame;
      ASSERT_TRUE(kit::ReadImagePixels(Shown(1).FrameHandles[1], frame));
      const uint32_t pixel = frame.Row(4)[4];
      const uint32_t expected = PictureFrameColour(1);
      for (int shift : {0, 8, 16}) {
        EXPECT_NEAR(static_cast<int>((pixel >> shift) & 0xFF),
                    static_cast<int>((expected >> shift) & 0xFF), tolerance)
            << name << " test play " << testPlay;
      }
    }
  }
}

TEST_F(PictureImageListTest, DropFileInAnyCaseReloadsThePicturesOfTheName) {
  PictureShow("sheet.png").Split(2, 2).On(ThePictureTable, 1, 1);
  WriteImage("sheet.png", testsupport::PictureFrameSheet(1, 1, 16, 16));
  EXPECT_TRUE(ImageCache::DropFile("SHEET.PNG"));
  ASSERT_EQ(EntriesOf("sheet.png"), 1u);
  kit::Surface frame;
  ASSERT_TRUE(kit::ReadImagePixels(Shown(1).FrameHandles[3], frame));
  EXPECT_EQ(frame.Row(0)[0], PictureFrameColour(0));
}

TEST_F(PictureImageListTest, MapScreenshotShownAgainStillDraws) {
  const int shot = kit::CreateImageFromPixels(testsupport::PictureFrameSheet(1, 1, 16, 16), false);
  TheSystemState.MapShotImage = shot;
  PictureShow("<MAP_SCREENSHOT>").On(ThePictureTable, 1, 1);
  PictureShow("other.png").On(ThePictureTable, 1, 1);
  ThePictureTable.UpdateAll();
  EXPECT_EQ(EntriesOf("<MAP_SCREENSHOT>"), 0u);
  PictureShow("<MAP_SCREENSHOT>").On(ThePictureTable, 1, 1);
  EXPECT_EQ(Shown(1).ImageHandle, shot);
  ClearScreen();
  ThePictureTable.DrawBand(0);
  EXPECT_EQ(ScreenPixel(8, 8), PictureFrameColour(0));
}

// An erase at once releases the image at the end of the frame like a faded erase; a copy that
// takes the erased picture's number, or a fading picture's, keeps the image it shows.
TEST_F(PictureImageListTest, ImagesOfErasedPicturesGoUnlessAPictureStillShowsThem) {
  const int before = kit::GetImageSystemValue();
  PictureShow("sheet.png").Split(2, 2).On(ThePictureTable, 1, 1);
  ThePictureTable.EraseRange(1, 1, 0, 0, 0);
  ThePictureTable.UpdateAll();
  EXPECT_EQ(EntriesOf("sheet.png"), 0u);
  EXPECT_EQ(kit::GetImageSystemValue(), before);

  auto drawsTheSheet = [](const char* when) {
    ClearScreen();
    ThePictureTable.DrawBand(0);
    EXPECT_EQ(ScreenPixel(1, 1), PictureFrameColour(0)) << when;
  };
  // Moved onto its own number: the source is erased at once, its copy shows the image.
  PictureShow("sheet.png").On(ThePictureTable, 1, 1);
  ThePictureTable.ApplyEffect(1, 1, 16, 1, 0, 0, 0);
  ThePictureTable.UpdateAll();
  EXPECT_EQ(EntriesOf("sheet.png"), 1u);
  drawsTheSheet("after a move onto its own number");

  // Moved onto a number whose picture fades out: the fade's end leaves the copy its image.
  ThePictureTable.Clear(1);
  PictureShow("sheet.png").On(ThePictureTable, 1, 2);
  ThePictureTable.EraseRange(1, 1, 10, 0, 0);
  ThePictureTable.ApplyEffect(1, 1, 16, 2, 0, 0, 0);
  Frames(12);
  EXPECT_EQ(EntriesOf("sheet.png"), 1u);
  drawsTheSheet("after the fade under the copy ended");
}

// A show that fails drops its picture: the filtered copy that picture held goes at once, and
// the image it showed goes at the end of the frame unless another picture still shows it.
TEST_F(PictureImageListTest, AFailedShowLeavesNoImagesOfItsPictureBehind) {
  struct Case {
    const char* what;
    std::function<void()> show;
  };
  const Case cases[] = {
      {"a missing file", [] { PictureShow("missing.png").On(ThePictureTable, 1, 1); }},
      {"a split of 10000 frames",
       [] { PictureShow("sheet.png").Split(100, 100).On(ThePictureTable, 1, 1); }},
      {"an unknown shape", [] { PictureShow("<NONE>").Size(8, 8).On(ThePictureTable, 1, 1); }},
      {"four corners of a missing file",
       [] {
         PictureShow("missing.png").Corners(0, 0, 8, 0, 0, 8, 8, 8).OnFourCorners(ThePictureTable,
                                                                                  1, 1);
       }},
      {"four corners split into 10000 frames",
       [] {
         PictureShow("sheet.png").Split(100, 100).Corners(0, 0, 8, 0, 0, 8, 8, 8).OnFourCorners(
             ThePictureTable, 1, 1);
       }},
  };
  for (const Case& c : cases) {
    ThePictureTable.Clear(1);
    const int before = kit::GetImageSystemValue();
    PictureShow("other.png").On(ThePictureTable, 1, 1);
    ThePictureTable.ApplyEffect(1, 1, 24, 0, 0, 0, 0);  // an own screen
    c.show();
    ThePictureTable.UpdateAll();
    EXPECT_TRUE(ThePictureTable.Pictures().empty()) << c.what;
    EXPECT_EQ(EntriesOf("other.png"), 0u) << c.what;
    EXPECT_EQ(kit::GetImageSystemValue(), before) << c.what;

    // A picture that still shows the image keeps it.
    PictureShow("other.png").On(ThePictureTable, 1, 2);
    c.show();
    ThePictureTable.UpdateAll();
    EXPECT_EQ(EntriesOf("other.png"), 1u) << c.what;
  }
}

// Fills the back buffer with one colour, as the screen a screenshot is taken from.
void PaintScreen(uint32_t colour) {
  kit::SetDrawTargetImage(kit::kBackBuffer);
  kit::SetBlendMode(0, 255);
  kit::DrawRectangle(0, 0, 96, 64, colour, 1);
}

// A cut picture keeps its cut whenever its image is loaded again: the cut rectangle is drawn at
// its own size, not stretched over the whole frame.
TEST_F(PictureImageListTest, CutPicturesKeepTheirCutWhenTheirImageIsLoadedAgain) {
  constexpr uint32_t kWhite = 0xFFFFFFFFu;
  struct Case {
    const char* what;
    const char* source;
    std::function<void()> reload;
  };
  const Case cases[] = {
      {"window-mode reload", "<CUT/X2-6/Y0-4>sheet.png", [] { ThePictureTable.ReloadImages(1); }},
      {"dropped file", "<CUT/X2-6/Y0-4>sheet.png", [] { ImageCache::DropFile("sheet.png"); }},
      {"second screenshot picture", "<CUT/X2-6/Y0-4><SCREENSHOT>",
       [] {
         TheSystemState.UpdateEffects();
         PaintScreen(kWhite);
         PictureShow("<SCREENSHOT>").At(60, 40).On(ThePictureTable, 2, 2);
       }},
  };
  for (const Case& c : cases) {
    ThePictureTable.Clear(1);
    TheSystemState.UpdateEffects();
    PaintScreen(kWhite);
    PictureShow(c.source).On(ThePictureTable, 1, 1);
    c.reload();
    EXPECT_EQ(Shown(1).FrameWidth, 4) << c.what;
    EXPECT_EQ(Shown(1).FrameHeight, 4) << c.what;
    ClearScreen();
    ThePictureTable.DrawBand(0);
    const uint32_t inside =
        std::string(c.source).find("sheet") != std::string::npos ? PictureFrameColour(0) : kWhite;
    EXPECT_EQ(ScreenPixel(1, 1), inside) << c.what;
    EXPECT_EQ(ScreenPixel(10, 10), 0xFF000000u) << c.what;
  }
}

// After a window-mode reload the screenshot pictures draw from the new images, a new picture of
// the same source too, a filtered picture keeps its filter, and further reloads make no images.
TEST_F(PictureImageListTest, ReloadsRemakeScreenshotAndFilteredPicturesWithoutLeaking) {
  constexpr uint32_t kBlue = 0xFF0000FFu, kGreen = 0xFF00FF00u;
  PaintScreen(kBlue);
  ASSERT_EQ(CaptureScreenshot(TheSystemState, 1), 1);
  PaintScreen(kGreen);
  TheSystemState.UpdateEffects();
  PictureShow("<MAP_SCREENSHOT>").On(ThePictureTable, 1, 1);
  PictureShow("<SCREENSHOT>").At(20, 0).On(ThePictureTable, 2, 2);
  PictureShow("sheet.png").At(40, 0).On(ThePictureTable, 3, 3);
  ThePictureTable.ApplyEffect(3, 3, 24, 0, 0, 0, 0);
  auto drawn = [&](const char* when) {
    ClearScreen();
    ThePictureTable.DrawBand(0);
    EXPECT_EQ(ScreenPixel(1, 1), kBlue) << when;
    EXPECT_EQ(ScreenPixel(21, 1), kGreen) << when;
    EXPECT_EQ(ScreenPixel(41, 1) & 0xFFFFFFu, ~PictureFrameColour(0) & 0xFFFFFFu) << when;
  };
  drawn("before the reloads");
  ThePictureTable.ReloadImages(1);
  drawn("after the first reload");
  const int images = kit::GetImageSystemValue();
  for (int reload = 0; reload < 4; ++reload) ThePictureTable.ReloadImages(1);
  drawn("after five reloads");
  EXPECT_EQ(kit::GetImageSystemValue(), images);
  PictureShow("<MAP_SCREENSHOT>").At(60, 0).On(ThePictureTable, 4, 4);
  ClearScreen();
  ThePictureTable.DrawBand(0);
  EXPECT_EQ(ScreenPixel(61, 1), kBlue);
  // Everything goes back with the table.
  ThePictureTable.Clear(1);
  ThePictureTable.ReloadImages(1);
  ThePictureTable.Clear(1);
  EXPECT_LE(kit::GetImageSystemValue(), images);
}

TEST_F(PictureImageListTest, ReloadRefillsOrRemakesEveryImage) {
  WriteImage("skin.png", testsupport::WindowSkin(4));
  WriteImage("tiny.png", testsupport::PictureFrameSheet(1, 1, 3, 3));
  for (int mode : {0, 1}) {
    ThePictureTable.Clear(1);
    WriteImage("sheet.png", testsupport::PictureFrameSheet(2, 2, 8, 8));
    PictureShow("sheet.png").Split(2, 2).Pattern(2).On(ThePictureTable, 1, 1);
    PictureShow("tiny.png").Split(4, 4).At(20, 0).On(ThePictureTable, 2, 2);
    PictureShow("skin.png").Size(30, 20).At(40, 0).On(ThePictureTable, 3, 3);
    Shown(1).MoviePosition = 0;
    const int handle = Shown(1).ImageHandle;
    // The file changes: every frame now shows the first colour.
    WriteImage("sheet.png", testsupport::PictureFrameSheet(1, 1, 16, 16));
    ThePictureTable.ReloadImages(mode);
    EXPECT_EQ(Shown(1).MovieRestorePending, 1);
    EXPECT_EQ(Shown(1).ImageHandle == handle, mode == 0) << mode;
    EXPECT_EQ(Shown(2).FrameWidth, 3) << mode;
    EXPECT_EQ(Shown(3).SplitX, 30) << mode;
    ClearScreen();
    ThePictureTable.DrawBand(0);
    EXPECT_EQ(ScreenPixel(2, 2), PictureFrameColour(0)) << mode;
    EXPECT_EQ(ScreenPixel(21, 1), PictureFrameColour(0)) << mode;
    EXPECT_EQ(ScreenPixel(41, 1), PictureFrameColour(0)) << mode;
    EXPECT_EQ(ScreenPixel(55, 10), PictureFrameColour(4)) << mode;
  }
}

// What the game does to the files its pictures show, each case a cycle that the test repeats
// 200 times: what is drawn after each step, and the kit's image count, which every cycle leaves
// as the first left it.
class PictureFileChangeTest : public PictureImageListTest {
 protected:
  static void FileChanged(const std::string& name) { ImageCache::FileChanged(GameFolderPath + name); }
  static void Remove(const std::string& name) {
    std::filesystem::remove(GameFolderPath + name);
    FileChanged(name);
  }
  // The colour drawn at (x, y) of band 0.
  static uint32_t DrawnAt(int x, int y) {
    ClearScreen();
    ThePictureTable.DrawBand(0);
    return ScreenPixel(x, y);
  }
  // Runs a cycle 200 times; the image count after each equals that after the first.
  void Cycles(const std::function<void(int)>& cycle) {
    int images = -1;
    for (int round = 0; round < 200; ++round) {
      cycle(round);
      if (HasFailure()) return;
      if (round == 0) images = kit::GetImageSystemValue();
      ASSERT_EQ(kit::GetImageSystemValue(), images) << "after " << round + 1 << " cycles";
      ASSERT_LE(PictureImages.size(), 1u) << "after " << round + 1 << " cycles";
    }
  }
  static constexpr uint32_t kBlack = 0xFF000000u;
};

// A file the game deletes while a picture shows it: the picture keeps its image over a change
// of the window mode and a graphics restore, and takes the file again when it is back.
TEST_F(PictureFileChangeTest, APictureWhoseFileIsDeletedKeepsItsImageOverModeChangesAndRestores) {
  Cycles([&](int round) {
    WriteImage("sheet.png", testsupport::PictureFrameSheet(2, 2, 8, 8));
    PictureShow("sheet.png").On(ThePictureTable, 1, 1);
    Remove("sheet.png");
    ThePictureTable.UpdateAll();
    ASSERT_EQ(DrawnAt(12, 2), PictureFrameColour(1)) << "deleted, round " << round;
    ThePictureTable.ReloadImages(1);
    ASSERT_EQ(DrawnAt(12, 2), PictureFrameColour(1)) << "a mode change, round " << round;
    ThePictureTable.ReloadImages(0);
    ThePictureTable.UpdateAll();
    ASSERT_EQ(DrawnAt(12, 2), PictureFrameColour(1)) << "a restore, round " << round;
    // The file comes back as another image, which the picture then shows.
    WriteImage("sheet.png", testsupport::PictureFrameSheet(1, 1, 16, 16));
    FileChanged("sheet.png");
    ASSERT_EQ(DrawnAt(12, 2), PictureFrameColour(0)) << "back, round " << round;
    ThePictureTable.EraseRange(1, 1, 0, 0, 0);
    ThePictureTable.UpdateAll();
    ASSERT_TRUE(PictureImages.empty()) << "round " << round;
  });
  EXPECT_TRUE(reports_.reports.empty());
}

// A file the game overwrites with bytes that are no image (a download that saved an error
// page): the pictures that show it keep the image they showed, a filtered one its filter; an
// image written over it next is shown.
TEST_F(PictureFileChangeTest, AFileReplacedByBytesThatMakeNoImageLeavesItsPicturesAsTheyWere) {
  Cycles([&](int round) {
    WriteImage("sheet.png", testsupport::PictureFrameSheet(2, 2, 8, 8));
    PictureShow("sheet.png").On(ThePictureTable, 1, 1);
    PictureShow("sheet.png").At(40, 0).On(ThePictureTable, 2, 2);
    ThePictureTable.ApplyEffect(2, 2, 24, 0, 0, 0, 0);  // inverted
    std::ofstream(GameFolderPath + "sheet.png", std::ios::trunc)
        << "<html><body>503 Service Unavailable</body></html>";
    reports_.reports.clear();
    FileChanged("sheet.png");
    ASSERT_FALSE(reports_.reports.empty()) << "round " << round;
    ThePictureTable.UpdateAll();
    ASSERT_EQ(DrawnAt(12, 2), PictureFrameColour(1)) << "no image, round " << round;
    ASSERT_EQ(DrawnAt(52, 2) & 0xFFFFFFu, ~PictureFrameColour(1) & 0xFFFFFFu)
        << "no image, round " << round;
    ThePictureTable.ReloadImages(1);
    ASSERT_EQ(DrawnAt(12, 2), PictureFrameColour(1)) << "a mode change, round " << round;
    WriteImage("sheet.png", testsupport::PictureFrameSheet(1, 1, 16, 16));
    FileChanged("sheet.png");
    ThePictureTable.UpdateAll();
    ASSERT_EQ(DrawnAt(12, 2), PictureFrameColour(0)) << "an image, round " << round;
    ASSERT_EQ(DrawnAt(52, 2) & 0xFFFFFFu, ~PictureFrameColour(0) & 0xFFFFFFu)
        << "an image, round " << round;
    ThePictureTable.EraseRange(1, 2, 0, 0, 0);
    ThePictureTable.UpdateAll();
  });
}

// A filtered picture draws its own copy of the image and keeps the image under it: the image
// is shown, so a deletion of its file does not free it. The filter taken off shows it, and a
// copy made before or after that draws it too.
TEST_F(PictureFileChangeTest, AFilteredPictureWhoseFileIsDeletedKeepsTheImageUnderItsFilter) {
  Cycles([&](int round) {
    WriteImage("sheet.png", testsupport::PictureFrameSheet(2, 2, 8, 8));
    PictureShow("sheet.png").On(ThePictureTable, 1, 1);
    ThePictureTable.ApplyEffect(1, 1, 24, 0, 0, 0, 0);  // inverted
    Remove("sheet.png");
    ThePictureTable.UpdateAll();
    // A copy of the filtered picture makes its filtered copy from the kept image.
    ThePictureTable.ApplyEffect(2, 2, 15, 1, 0, 0, 0);
    testsupport::PictureMove().To(40, 0).On(ThePictureTable, 2, 2);
    ThePictureTable.UpdateAll();
    ASSERT_EQ(DrawnAt(52, 2) & 0xFFFFFFu, ~PictureFrameColour(1) & 0xFFFFFFu)
        << "the filtered copy, round " << round;
    ThePictureTable.ApplyEffect(1, 1, 27, 0, 0, 0, 0);  // the filter off
    ThePictureTable.UpdateAll();
    ASSERT_EQ(DrawnAt(12, 2), PictureFrameColour(1)) << "the filter off, round " << round;
    ThePictureTable.ApplyEffect(3, 3, 15, 1, 0, 0, 0);
    testsupport::PictureMove().To(70, 0).On(ThePictureTable, 3, 3);
    ThePictureTable.UpdateAll();
    ASSERT_EQ(DrawnAt(82, 2), PictureFrameColour(1)) << "a copy after, round " << round;
    ASSERT_EQ(DrawnAt(52, 2) & 0xFFFFFFu, ~PictureFrameColour(1) & 0xFFFFFFu)
        << "the filtered copy, round " << round;
    ThePictureTable.EraseRange(1, 3, 0, 0, 0);
    ThePictureTable.UpdateAll();
    ASSERT_TRUE(PictureImages.empty()) << "round " << round;
  });
}

}  // namespace

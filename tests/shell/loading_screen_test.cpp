/*
 * Checks the start-up image with its gauge and fades, the window title and the test-play overlay
 * by reading pixels and title text back from a headless 640 x 480 kit. The code under test takes
 * its input from process-wide globals, so a test writes settings, flags or tables first, then
 * calls DrawStartupImage, BuildWindowTitle or UpdateTitleBar and looks at the result. For the
 * start-up image the order of calls matters: -1000 loads what the settings name, values from -100
 * to 190 draw, and -999 lets the images go.
 */
#include "shell/loading_screen.h"

#include <gtest/gtest.h>

#include "base/game_folders.h"
#include "base/process_globals.h"
#include "catalogue/message_catalog.h"
#include "data/basic_data.h"
#include "data/common_event.h"
#include "map/current_map.h"
#include "platform/draw.h"
#include "platform/image.h"
#include "platform/window.h"
#include "screen/image_cache.h"
#include "screen/picture_image_list.h"
#include "screen/picture_table.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "state/game_settings.h"
#include "state/input_state.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"
#include "tests/support/command_layouts.h"
#include "tests/support/harness.h"
#include "tests/support/picture_builder.h"
#include "tests/support/test_paths.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGrey = 0xFF646464u;

class LoadingScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The globals outlive a single test, so they are reset first and the settings below are made
    // on top of that state.
    ResetStartUpState();
    kit_ = std::make_unique<testsupport::HeadlessKit>(640, 480);
    folder = testsupport::MakeScratchFolder("loading");
    ExeFolder = folder;
    GameFolderPath = folder + "Data/";
    // A failed ASSERT in SetUp skips the test's body, but TearDown still runs and removes the
    // folder.
    ASSERT_TRUE(kit::os::CreateFolder(GameFolderPath));
    TheBasicData.Utf8Flag = 1;
    TheBasicData.Texts[BasicData::kTextTitle] = "Quest";
    LanguageSetting = 1;
    kit::SetDrawTargetImage(kit::kBackBuffer);
    kit::ClearDrawScreen();
  }
  void TearDown() override {
    // Released by hand because members are destroyed only after TearDown, when the folder and the
    // start-up state are already gone.
    kit_.reset();
    testsupport::RemoveScratchFolder(folder);
    ResetStartUpState();
  }
  // Writes a one-colour PNG into the data folder.
  void WriteImage(const std::string& name, int width, int height, uint32_t colour) {
    int image = kit::CreateImageFromPixels(kit::Surface(width, height, colour), false);
    // A failed ASSERT leaves only this helper; the calling test carries on without the file.
    ASSERT_NE(image, -1);
    ASSERT_EQ(kit::SaveImageRegion(GameFolderPath + name, image, 0, 0, width, height,
                                   kit::ImageFileFormat::Png, 6),
              0);
    kit::DeleteImage(image);
  }
  // Reads the presented frame, not the back buffer. Alpha is forced to opaque so that comparisons
  // depend on colour alone.
  uint32_t Pixel(int x, int y) { return kit_->PresentedPixel(x, y) | 0xFF000000u; }
  // A gauge 100 x 10 at (50, 400).
  void UseGauge(const std::string& storedName) {
    // The file on disk keeps this plain name whatever storedName says, so a test can store a name
    // with a mark in it.
    WriteImage("gauge.png", 100, 10, kRed);
    TheBasicData.Texts[10] = storedName;
    TheBasicData.Settings16[19] = 50;
    TheBasicData.Settings16[20] = 400;
    TheBasicData.SettingsBytes[33] = 0;
    // Loads the images, so the names and other settings must be in place before this call; a
    // background has to be written and named before UseGauge.
    DrawStartupImage(-1000);
  }
  std::string folder;
  std::unique_ptr<testsupport::HeadlessKit> kit_;
};

TEST_F(LoadingScreenTest, GaugeShowsTheProgressAndNeverGrowsBeyondItsImage) {
  UseGauge("gauge.png");
  DrawStartupImage(0);
  // At progress 0 the gauge has no width, so even its first column stays black.
  EXPECT_EQ(Pixel(50, 400), 0xFF000000u);
  DrawStartupImage(50);
  EXPECT_EQ(Pixel(50, 400), kRed);
  // Half of the 100 pixels covers x 50 to 99 and y 400 to 409; x 100 is the first column outside.
  EXPECT_EQ(Pixel(99, 409), kRed);
  EXPECT_EQ(Pixel(100, 405), 0xFF000000u);
  DrawStartupImage(190);  // the fade-out values keep the gauge at its full width
  EXPECT_EQ(Pixel(149, 405), kRed);
  EXPECT_EQ(Pixel(150, 405), 0xFF000000u);
  EXPECT_EQ(Pixel(200, 405), 0xFF000000u);
}

TEST_F(LoadingScreenTest, LightGaugeIsTheFileWithoutTheMarkDrawnAdditively) {
  WriteImage("back.png", 640, 480, kGrey);
  TheBasicData.Texts[9] = "back.png";
  UseGauge("gauge<LIGHT>.png");
  DrawStartupImage(100);
  // Pixel (60, 405) lies inside the gauge. Red is 0x64 + 0xFF, held at 0xFF; green and blue add 0
  // and stay 0x64.
  EXPECT_EQ(Pixel(60, 405), 0xFFFF6464u);  // grey plus red
  EXPECT_EQ(Pixel(10, 10), kGrey);
}

TEST_F(LoadingScreenTest, FadesFromAndToBlackWhenGameDatAsks) {
  WriteImage("back.png", 640, 480, kGrey);
  TheBasicData.Texts[9] = "back.png";
  // With 3 the image fades both ways: -100 is black, -50 gives half of grey 100, which is 50, and
  // 0 shows it in full. On the way out 190 leaves a tenth, which is 10.
  TheBasicData.SettingsBytes[33] = 3;
  DrawStartupImage(-1000);
  DrawStartupImage(-100);
  EXPECT_EQ(Pixel(10, 10), 0xFF000000u);
  DrawStartupImage(-50);
  EXPECT_NEAR(static_cast<int>(Pixel(10, 10) & 0xFF), 50, 1);
  DrawStartupImage(0);
  EXPECT_EQ(Pixel(10, 10), kGrey);
  DrawStartupImage(190);
  EXPECT_NEAR(static_cast<int>(Pixel(10, 10) & 0xFF), 10, 1);
  // The byte is read at each draw, so changing it without loading again already ends the fade at
  // the same value 190.
  TheBasicData.SettingsBytes[33] = 0;
  DrawStartupImage(190);
  EXPECT_EQ(Pixel(10, 10), kGrey);
  DrawStartupImage(-999);
  // Wipes the grey of the draw before, so that black below shows that no background was drawn
  // after the release.
  kit::ClearDrawScreen();
  DrawStartupImage(50);
  EXPECT_EQ(Pixel(10, 10), 0xFF000000u);
}

TEST_F(LoadingScreenTest, MissingImagesAreNamedOnTheScreenForOneAndAHalfSeconds) {
  // No such file is written to the scratch folder.
  TheBasicData.Texts[9] = "nothing.png";
  int64_t before = kit_->NowMicroseconds();
  DrawStartupImage(-1000);
  EXPECT_GE(kit_->NowMicroseconds() - before, 1500000);
  bool text = false;
  // Looks for one bright pixel in the message's band, not for exact glyphs; both loops stop at the
  // first hit.
  for (int y = 120; y < 136 && !text; ++y)
    for (int x = 10; x < 120 && !text; ++x) text = (Pixel(x, y) & 0xFF) > 200;
  EXPECT_TRUE(text);
}

TEST_F(LoadingScreenTest, StartUpTitlesWithTheirGauge) {
  struct Case {
    int language;
    int utf8;
    int soft;
    int step;
    const char* title;
  };
  // Step 2 fills two of the four gauge marks and step 4 all four; step -1 gives the running game's
  // title, with key hints in place of a gauge.
  const Case cases[] = {
      {1, 1, 0, 2, "Starting up, initializing system //||  "},
      {0, 1, 0, 2, "起動中です、初期化処理を行っています ■ ■ □ □   "},
      {1, 1, 1, 4, "Starting up, initializing system ////  [Software Mode]"},
      {1, 1, 0, -1, "Quest      F4:Change Display / F8:Change Info"},
      {1, 0, 0, -1, "Quest      F4:Change Display / F8:Change Info"},
  };
  for (const Case& c : cases) {
    LanguageSetting = c.language;
    TheBasicData.Utf8Flag = c.utf8;
    SoftModeSetting = c.soft;
    BuildWindowTitle(true, c.step);
    EXPECT_EQ(kit::GetWindowTitle(), c.title) << c.step;
  }
}

TEST_F(LoadingScreenTest, GameTemplatesServeOnlyUtf8Games) {
  TheBasicData.Texts[8] = " II";
  // Text 11 is the template while loading, text 12 the one for the running game. The gauge's token
  // is recognised in this spelling, so it must stay as written.
  TheBasicData.Texts[11] = "<TITLE> <GUAGE>";
  TheBasicData.Texts[12] = "[<TITLE><TITLE_PLUS>]";
  BuildWindowTitle(true, 1);
  EXPECT_EQ(kit::GetWindowTitle(), "Quest /|||");
  BuildWindowTitle(true, -1);
  EXPECT_EQ(kit::GetWindowTitle(), "[Quest II]");
  // Without the flag the template is passed over for the built-in title, which still takes the
  // addition " II" after the name.
  TheBasicData.Utf8Flag = 0;
  BuildWindowTitle(true, -1);
  EXPECT_EQ(kit::GetWindowTitle(), "Quest II      F4:Change Display / F8:Change Info");
}

TEST_F(LoadingScreenTest, TitleBarModes) {
  // Negative modes are requests: -10 asks for the game's title and -11 for the frame rates. The
  // update carries the request out and leaves mode 0 or 1 behind.
  TheEngineState.TitleBarMode = -10;
  UpdateTitleBar();
  EXPECT_EQ(kit::GetWindowTitle(), "Quest      F4:Change Display / F8:Change Info");
  EXPECT_EQ(TheEngineState.TitleBarMode, 0);
  // The override replaces the whole title, key hints included.
  TheSystemState.TitleOverride = "Own title";
  TheEngineState.TitleBarMode = -10;
  UpdateTitleBar();
  EXPECT_EQ(kit::GetWindowTitle(), "Own title");

  TheEngineState.TitleBarMode = -11;
  UpdateTitleBar();
  EXPECT_EQ(kit::GetWindowTitle(), "[ScreenFPS0/InnerFPS0] [High Spec/Smooth(Change w/ F5)]   F8:Change Info");
  EXPECT_EQ(TheEngineState.TitleBarMode, 1);
  // Set again only when a value changes.
  kit::SetWindowTitle("untouched");
  // The marker title survives only if the update sets no title at all.
  UpdateTitleBar();
  EXPECT_EQ(kit::GetWindowTitle(), "untouched");
  TheSystemState.FrameSkipLevel = 2;
  UpdateTitleBar();
  const std::string rateLine =
      "[ScreenFPS0/InnerFPS0] [Low Spec / Rough(Change w/ F5)]   F8:Change Info";
  EXPECT_EQ(kit::GetWindowTitle(), rateLine);
  // F8 to the game's title and back, rates unchanged: the line returns at the first update in
  // mode 1; so it does at a request of -11.
  TheEngineState.TitleBarMode = 0;
  UpdateTitleBar();
  EXPECT_EQ(kit::GetWindowTitle(), "Own title");
  TheEngineState.TitleBarMode = 1;
  UpdateTitleBar();
  EXPECT_EQ(kit::GetWindowTitle(), rateLine);
  // Mode 1 with unchanged rates would leave this marker standing, as above; the request must write
  // the line regardless.
  kit::SetWindowTitle("untouched");
  TheEngineState.TitleBarMode = -11;
  UpdateTitleBar();
  EXPECT_EQ(kit::GetWindowTitle(), rateLine);
}

TEST_F(LoadingScreenTest, TestPlayFrameRateLine) {
  TestPlayFlag = 1;
  TheEngineState.TitleBarMode = 1;
  // The first start time comes back in the line divided by a thousand: 12300 reads 12.3ms.
  TheEngineState.FrameStartTimes = {12300, 0, 0, 0, 0};
  for (int i = 0; i < 5; ++i) UpdateTitleBar();
  // Searching backwards from position 0 can match only at the very start, so this tests the
  // prefix.
  EXPECT_EQ(kit::GetWindowTitle().rfind("FPS[Screen0=0.0ms<NoSkip>/Inner0]MouseX0 Y0/Sprite", 0), 0u);
  EXPECT_NE(kit::GetWindowTitle().find("[(0.0k)Ev time]=12.3ms||||||||||@"), std::string::npos)
      << kit::GetWindowTitle();
}

}  // namespace

namespace {

// The overlay's lists of what is loaded: the picture image files below "[読込ピクチャ]", the
// sprite files from (320, 76) down, and the picture numbers from (0, 322), eleven in the first
// row. Each shows as text (bright pixels) in its band only once something is loaded.
TEST_F(LoadingScreenTest, TestPlayOverlayListsTheLoadedPicturesAndSprites) {
  TestPlayFlag = 1;
  TheInputState.F8Held = 1;
  // Counts pixels whose blue is above 200, with right and bottom exclusive. The grey background
  // has 100 and does not count.
  auto brightIn = [this](int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) count += (Pixel(x, y) & 0xFF) > 200 ? 1 : 0;
    }
    return count;
  };
  struct Band {
    const char* what;
    int left, top, right, bottom;
  };
  // Number rows are 12 pixels apart. The twelfth number opens the second row, and a thirteenth
  // would fall right of x 60 there.
  const Band bands[] = {{"picture file", 0, 71, 300, 82},
                        {"sprite", 320, 76, 640, 87},
                        {"first picture number", 0, 322, 60, 333},
                        {"twelfth picture number", 0, 334, 60, 345},
                        {"no thirteenth", 60, 334, 640, 345}};
  ThePictureTable.Clear(1);
  kit::DrawRectangle(0, 0, 640, 480, kGrey, 1);
  UpdateTitleBar();
  // The overlay is drawn on the back buffer, and Pixel sees it only once it is presented.
  kit::PresentScreen();
  for (const Band& band : bands) {
    EXPECT_EQ(brightIn(band.left, band.top, band.right, band.bottom), 0) << band.what;
  }

  testsupport::PictureShow("<SQUARE>").Size(8, 8).On(ThePictureTable, 1, 12);
  PictureImages.push_back(PictureImageEntry{});
  PictureImages.back().Name = "Picture/sun.png";
  // The index is taken before the push, when the list's size equals the position of the entry
  // about to be added. The split lists run parallel to it and get one entry each.
  GraphicIndexByName["CharaChip/hero.png"] = static_cast<int32_t>(GraphicHandleLists.size());
  GraphicHandleLists.push_back({});
  GraphicSplitX.push_back(1);
  GraphicSplitY.push_back(1);
  // Paints over the first overlay, so that the second count sees only what this update draws.
  kit::DrawRectangle(0, 0, 640, 480, kGrey, 1);
  UpdateTitleBar();
  kit::PresentScreen();
  for (const Band& band : bands) {
    const int bright = brightIn(band.left, band.top, band.right, band.bottom);
    // Compared as a std::string, since comparing two const char pointers would compare addresses.
    if (std::string(band.what) == "no thirteenth") {
      EXPECT_EQ(bright, 0) << band.what;
    } else {
      EXPECT_GT(bright, 0) << band.what;
    }
  }
  // Undoes the changes to the shared lists. A failed EXPECT does not leave the test, so these
  // lines are reached after failures too.
  PictureImages.pop_back();
  ThePictureTable.Clear(1);
  ImageCache::Clear();
}

// The list of running parallel common events starts after its label, which English makes
// longer than the room the Japanese one leaves.
TEST_F(LoadingScreenTest, TestPlayOverlayListsTheRunningCommonEventsAfterTheirLabel) {
  TestPlayFlag = 1;
  TheInputState.F8Held = 1;
  CommonEvents.Resize(2);
  CommonEvents[1].ConditionByte = 0x23;  // parallel, always
  CommonEvents[1].Commands = testsupport::EventScript().Wait(100).Finish();
  TheMap.Runners.clear();
  // The runner is made for common event 1, so the event gets its condition and commands
  // beforehand.
  TheMap.Runners.emplace_back(1);
  ASSERT_NE(TheMap.Runners[0].Interpreter(), nullptr);
  for (int language : {0, 1}) {
    LanguageSetting = language;
    kit::DrawRectangle(0, 0, 640, 480, kGrey, 1);
    UpdateTitleBar();
    kit::PresentScreen();
    // In the label's line: the red label's ink ends before the white list's begins.
    int lastRed = -1, firstWhite = 640;
    for (int y = 22; y < 34; ++y) {
      for (int x = 0; x < 640; ++x) {
        const uint32_t p = Pixel(x, y);
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        // Blended edge pixels with green or blue from 150 to 200 count as neither red nor white,
        // which keeps soft glyph edges from blurring the border between label and list.
        if (r > 200 && g < 150 && b < 150) lastRed = std::max(lastRed, x);
        if (r > 200 && g > 200 && b > 200) firstWhite = std::min(firstWhite, x);
      }
    }
    // With no ink found the start values -1 and 640 would pass the order check below, so both
    // finds are tested first.
    EXPECT_GT(lastRed, 0) << "language " << language;
    EXPECT_LT(firstWhite, 640) << "language " << language;
    EXPECT_LT(lastRed, firstWhite) << "language " << language;
  }
  // Runners go before the resize, which removes the common event they run.
  TheMap.Runners.clear();
  CommonEvents.Resize(1);
}

TEST_F(LoadingScreenTest, TestPlayOverlayDarkensTheScreenWhileF8IsHeld) {
  for (int testPlay : {0, 1}) {
    TestPlayFlag = testPlay;
    // Restores plain opaque drawing, so that the second pass starts from the same grey whatever
    // blend state the first one left.
    kit::SetBlendMode(0, 255);
    kit::DrawRectangle(0, 0, 640, 480, kGrey, 1);
    TheInputState.F8Held = 1;
    UpdateTitleBar();
    kit::PresentScreen();
    int upper = static_cast<int>(Pixel(600, 250) & 0xFF);
    int lower = static_cast<int>(Pixel(600, 400) & 0xFF);
    if (testPlay) {
      // The overlay keeps 75/255 of the grey: 100 becomes 29. Lower down a second layer keeps
      // 135/255 of that, about 15.
      EXPECT_NEAR(upper, 100 * 75 / 255, 2);
      EXPECT_NEAR(lower, 100 * 75 / 255 * 135 / 255, 2);
    } else {
      EXPECT_EQ(upper, 100);
    }
  }
}

}  // namespace

// The fixture of the picture tests: the kit headless on a small screen, a scratch game folder,
// an empty picture table and image list, and a recorder of the error reports.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "data/database.h"
#include "map/current_map.h"
#include "platform/draw.h"
#include "platform/image.h"
#include "screen/font_set.h"
#include "screen/picture_image_list.h"
#include "screen/picture_table.h"
#include "state/system_state.h"
#include "tests/screen/screen_test_fixture.h"
#include "tests/support/database_writer.h"
#include "tests/support/picture_builder.h"
#include "tests/support/picture_image_writer.h"
#include "tests/support/text_code_support.h"

// While it lives, text pictures draw in the game's fonts at size 20 and its first colour,
// white; then the faces, the System DB and the text size are as they were.
class PictureTextFonts {
 public:
  PictureTextFonts()
      : savedSystemDb_(SystemDb),
        savedFonts_(TheFontSet),
        savedTextSize_(TheSystemState.MessageTextSize) {
    testsupport::SystemDbContents contents;
    contents.colours = {{255, 255, 255}};
    SystemDb = testsupport::BuildSystemDb(contents);
    TheSystemState.MessageTextSize = 20;
    CreateGameFonts();
  }
  ~PictureTextFonts() {
    ThePictureTable.Clear(1);
    // The fonts made here are gone, and with them the cached handles.
    TheFontSet = savedFonts_;
    TheFontSet.ClearCache();
    SystemDb = savedSystemDb_;
    TheSystemState.MessageTextSize = savedTextSize_;
  }
  PictureTextFonts(const PictureTextFonts&) = delete;
  PictureTextFonts& operator=(const PictureTextFonts&) = delete;

 private:
  Database savedSystemDb_;
  FontSet savedFonts_;
  int32_t savedTextSize_;
};

class PictureTest : public ScreenKitTest {
 protected:
  void SetUp() override {
    ScreenKitTest::SetUp();
    StartKit(kWidth, kHeight);
    savedTestPlay_ = TestPlayFlag;
    TestPlayFlag = 1;
    savedFrameUnit_ = FrameUnit;
    FrameUnit = 1;
    ThePictureTable.Clear(1);
    ImageReleaseCandidates.clear();
    ImageReleaseOwners.clear();
    TheMap = CurrentMap();
    TheSystemState.PictureNearestSampling = 0;
    kit::SetSampleFilter(0);
  }
  void TearDown() override {
    ThePictureTable.Clear(1);
    TheSystemState.ShotImage = -1;
    TheSystemState.MapShotImage = -1;
    TheMap = CurrentMap();
    TestPlayFlag = savedTestPlay_;
    FrameUnit = savedFrameUnit_;
    ScreenKitTest::TearDown();
  }

  // Writes an image into the data folder.
  void WriteImage(const std::string& name, const kit::Surface& pixels,
                  testsupport::FixtureFormat format = testsupport::FixtureFormat::Png) {
    ASSERT_TRUE(testsupport::WriteImageFixture(GameFolderPath + name, pixels, format)) << name;
  }
  // The picture of a number; fails the test when there is none.
  static Picture& Shown(int32_t number) {
    const std::size_t position = ThePictureTable.FindStart(number);
    EXPECT_LT(position, ThePictureTable.Pictures().size()) << "no picture " << number;
    if (position >= ThePictureTable.Pictures().size()) {
      static Picture none;
      return none;
    }
    return ThePictureTable.Pictures()[position];
  }
  // The frame updates of count frames.
  static void Frames(int count) {
    for (int i = 0; i < count; ++i) ThePictureTable.UpdateAll();
  }
  // Clears the back buffer to opaque black.
  static void ClearScreen() {
    kit::SetDrawTargetImage(kit::kBackBuffer);
    kit::SetBlendMode(0, 255);
    kit::DrawRectangle(0, 0, kWidth, kHeight, 0xFF000000u, 1);
  }
  static uint32_t ScreenPixel(int x, int y) { return kit::BackBuffer().Row(y)[x] | 0xFF000000u; }

  static constexpr int kWidth = 96;
  static constexpr int kHeight = 64;
  testsupport::ReportRecorder reports_;

 private:
  int savedTestPlay_ = 0;
  int savedFrameUnit_ = 1;
};

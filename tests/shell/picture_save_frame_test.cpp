// Pictures through a real save file: an event shows pictures of every kind and saves to slot 1,
// the test erases them, another event loads slot 1, and the restored game presents the frame it
// presented after the save, pixel for pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "interpreter/command_table.h"
#include "interpreter/variable_store.h"
#include "platform/draw.h"
#include "platform/headless/headless.h"
#include "platform/os.h"
#include "screen/picture.h"
#include "screen/picture_table.h"
#include "shell/main/start_up.h"
#include "tests/platform/render_test_support.h"
#include "tests/shell/picture_game_fixture.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/picture_builder.h"
#include "tests/support/picture_image_writer.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;
using testsupport::PictureFrameColour;
using testsupport::PictureMove;
using testsupport::PictureShow;

// The stage: 0 show and save, 1 saved (and loaded), 2 erased, 3 load.
constexpr int32_t kStage = 2000002;
// ShowPictures is installed on this code, so the picture command in the save event builds the
// whole set of pictures itself and needs no arguments.
constexpr int kShowCode = command_code::kPicture;
using command_code::kSaveLoad;
// It has to outlast the counted presents, 8 after the save, 2 after the erase and 60 after the
// load, which is 70, plus the start-up and the loading in between.
constexpr int kFrameLimit = 200;
// Presents after the save (and after the load) before the frame is taken: the short move ends.
constexpr int kSettle = 8;
// Presents after the load: the restored screen fades in first.
constexpr int kLoadSettle = 60;
// The string picture.
constexpr int32_t kText = 6;

bool ShowPictures(EventInterpreter&) {
  const std::string sheet = "Picture/Sheet.png";
  // The frames are 64 pixels wide and high, so this one covers 10 to 73 both ways and (42, 42)
  // lies in it. Patterns count from 1 and the frame colours from 0: pattern 4 is read back as
  // colour 3.
  PictureShow(sheet).Split(2, 2).Pattern(4).At(10, 10).On(ThePictureTable, 1, 1);
  PictureShow(sheet).Split(2, 2).Pattern(2).At(240, 80).Anchor(1).Zoom(150, 120).Angle(300).On(
      ThePictureTable, 2, 2);
  PictureShow("Picture/Skin.png").Size(160, 96).At(300, 10).On(ThePictureTable, 3, 3);
  PictureShow("<GRADX-900-009>").Size(200, 40).At(10, 200).On(ThePictureTable, 4, 4);
  PictureShow("<CIRCLE>").Size(60, 40).At(300, 200).Colour(150, 100, 50).On(ThePictureTable, 5, 5);
  PictureShow("Saved").At(10, 300).Zoom(200, 200).OnText(ThePictureTable, kText, kText);
  // The corners run top left, top right, bottom left, bottom right, and form no rectangle, so a
  // load that lost one of them would change the frame.
  PictureShow(sheet)
      .Split(2, 2)
      .Pattern(3)
      .Corners(400, 300, 560, 320, 380, 440, 600, 460)
      .OnFourCorners(ThePictureTable, 7, 7);
  PictureShow(sheet).Split(2, 2).Pattern(1).At(450, 150).Blend(1).Opacity(160).On(ThePictureTable,
                                                                                  8, 8);
  PictureShow(sheet).Split(2, 2).Pattern(2).At(200, 380).On(ThePictureTable, 9, 9);
  // At its start the frame reaches only to x 263; at its end it covers 260 to 323. The check at
  // (290, 410) therefore needs the move to have run before the picture is taken.
  PictureMove().To(260, 380).Time(3).On(ThePictureTable, 9, 9);
  return true;
}

class PictureSaveFrameTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // This comes before the replacement, which it would otherwise undo. The save and load commands
    // keep their real handlers.
    RestoreCommandTable();
    SetCommandEntry(kShowCode, {CommandKind::kContinue, &ShowPictures});
  }
  void TearDown() override {
    // The table outlives the test, so the replaced picture command would otherwise reach the tests
    // that follow.
    RestoreCommandTable();
    ShellTest::TearDown();
  }
};

TEST_F(PictureSaveFrameTest, ARestoredGameShowsTheSavedPictures) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  // The stage becomes 1 before the save command runs, so the file holds 1. With the two swapped,
  // the load would bring back 0 and this event would show and save everything again.
  CommonEvent save = testsupport::MakeCommonEvent("Save",
                                                  EventScript()
                                                      .Command(kShowCode)
                                                      .VariableOperation(kStage, 1, 0)
                                                      .Command(kSaveLoad, {0, 1})
                                                      .Finish(),
                                                  0x21);
  save.ConditionVariable = kStage;
  save.ConditionValue = 0;
  // Loading puts the saved 1 in place of the 3, which ends this event's own condition, so the load
  // is not repeated.
  CommonEvent load =
      testsupport::MakeCommonEvent("Load", EventScript().Command(kSaveLoad, {1, 1}).Finish(), 0x21);
  load.ConditionVariable = kStage;
  load.ConditionValue = 3;
  game.commonEvents = {save, load};
  // A game whose save holds no Variable DB cannot be loaded.
  game.variableTypes.push_back(
      testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}));
  ASSERT_TRUE(game.Write(folder));
  ASSERT_NO_FATAL_FAILURE(shelltest::WritePictureFiles(folder));

  kit::Surface saved, erased, restored;
  std::array<int, 4> textBox{0, 0, 0, 0};
  int presents = 0, afterSave = 0, afterErase = 0, afterLoad = 0;
  // The hook moves the stages on from 1 to 2 to 3, and the load returns it to 1. It holds the
  // test's locals by reference, so it may run only while the test body does.
  kit::headless::SetPresentHook([&](int) {
    ++presents;
    const int32_t stage = TheVariableStore.GetInt(kStage);
    // The store of an earlier run may still answer during the loading screen.
    const bool shown = !ThePictureTable.Pictures().empty();
    // Stage 1 occurs twice, and a width of 0 marks the first time. The counter stands last, so it
    // rises only on presents that meet the other conditions.
    if (stage == 1 && shown && saved.width == 0 && ++afterSave == kSettle) {
      saved = kit::BackBuffer();
      ThePictureTable.EraseRange(1, 9, 0, 0, testsupport::kKeepPictureColour);
      TheVariableStore.SetInt(kStage, 2);
    } else if (stage == 2 && ++afterErase == 2) {
      erased = kit::BackBuffer();
      TheVariableStore.SetInt(kStage, 3);
    } else if (stage == 1 && saved.width != 0 && ++afterLoad == kLoadSettle) {
      restored = kit::BackBuffer();
      const std::size_t text = ThePictureTable.FindStart(kText);
      // If no picture is found the box stays all zeros, and the width check after the run fails.
      if (text < ThePictureTable.Pictures().size()) {
        const Picture& picture = ThePictureTable.Pictures()[text];
        textBox = {static_cast<int>(picture.DrawnLeft), static_cast<int>(picture.DrawnTop),
                   static_cast<int>(picture.DrawnRight), static_cast<int>(picture.DrawnBottom)};
      }
    }
  });
  kit::headless::SetFrameLimit(kFrameLimit);
  RunGame("", folder);
  ShutdownGame();

  ASSERT_TRUE(kit::os::PathExists(folder + "Save/SaveData01.sav"));
  // The widths come before any pixel is read, because a frame that was never taken has no rows to
  // read.
  ASSERT_EQ(saved.width, 640);
  ASSERT_EQ(erased.width, 640) << "erased at present " << presents;
  ASSERT_EQ(restored.width, 640) << "no load within " << presents << " presents";
  auto at = [](const kit::Surface& s, int x, int y) { return s.Row(y)[x] | 0xFF000000u; };
  // The sheet frame, the window frame's centre and the moved frame at its end.
  EXPECT_EQ(at(saved, 42, 42), PictureFrameColour(3));
  EXPECT_EQ(at(saved, 380, 60), PictureFrameColour(4));
  EXPECT_EQ(at(saved, 290, 410), PictureFrameColour(1));
  // Black here shows that the pictures really left the screen, so the restored frame cannot be the
  // saved one still standing.
  EXPECT_EQ(at(erased, 42, 42), 0xFF000000u);
  EXPECT_EQ(at(erased, 380, 60), 0xFF000000u);
  ASSERT_GT(textBox[2] - textBox[0], 40) << "the text is restored";
  int differing = 0, firstX = 0, firstY = 0;
  for (int y = 0; y < saved.height; ++y) {
    for (int x = 0; x < saved.width; ++x) {
      // The rows are scanned from the top, so the first difference kept is the topmost one, and
      // the leftmost in its row.
      if (at(saved, x, y) == at(restored, x, y)) continue;
      if (differing++ == 0) firstX = x, firstY = y;
    }
  }
  EXPECT_EQ(differing, 0) << "first at (" << firstX << ", " << firstY << ") "
                          << rendertest::Hex(at(restored, firstX, firstY)) << ", saved "
                          << rendertest::Hex(at(saved, firstX, firstY));
}

}  // namespace

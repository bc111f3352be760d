// Picture changes in the running game: the real start-up and frames, in process and headless,
// with an event that starts a sequence through the table (a delayed show, a move, a tone, a
// pattern animation, a copy, a text and an erase fade) and one that looks at chosen frames.
#include <gtest/gtest.h>

#include <string>

#include "interpreter/command_table.h"
#include "platform/draw.h"
#include "platform/headless/headless.h"
#include "screen/picture_table.h"
#include "shell/main/start_up.h"
#include "tests/platform/render_test_support.h"
#include "tests/shell/picture_game_fixture.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/interpreter_test_handlers.h"
#include "tests/support/picture_builder.h"
#include "tests/support/picture_image_writer.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;
using testsupport::PictureFrameColour;
using testsupport::PictureMove;
using testsupport::PictureShow;

constexpr int32_t kStarted = 2000002;
constexpr int kStartCode = command_code::kPicture;
constexpr int kLookCode = command_code::kColour;
constexpr int kFrameLimit = 200;
constexpr int kMiddleFrame = 12;
constexpr int kLastFrame = 40;

struct Observation {
  int frames = 0;
  kit::Surface middle, last;
  int32_t copiedPattern = -1;
};
Observation seen;

bool StartSequence(EventInterpreter&) {
  const std::string sheet = "Picture/Sheet.png";
  PictureShow(sheet).Split(2, 2).At(10, 10).Delay(5).On(ThePictureTable, 1, 1);
  PictureShow(sheet).Split(2, 2).At(10, 100).On(ThePictureTable, 2, 2);
  PictureMove().To(310, 100).Time(30).On(ThePictureTable, 2, 2);
  PictureShow(sheet).Split(2, 2).At(400, 10).On(ThePictureTable, 3, 3);
  ThePictureTable.ApplyEffect(3, 3, 1, 100, 0, -100, 10);
  PictureShow(sheet).Split(2, 2).At(400, 200).On(ThePictureTable, 4, 4);
  ThePictureTable.ApplyEffect(4, 4, 9, 1, 4, 0, 5);
  ThePictureTable.ApplyEffect(7, 7, 15, 4, 0, 0, 0);
  PictureMove().To(500, 200).On(ThePictureTable, 7, 7);
  PictureShow("Hello").At(10, 400).Time(10).OnText(ThePictureTable, 6, 6);
  PictureShow(sheet).Split(2, 2).At(200, 300).On(ThePictureTable, 8, 8);
  testsupport::ErasePictures(ThePictureTable, 8, 8, 20);
  return true;
}

bool LookAtTheFrame(EventInterpreter&) {
  ++seen.frames;
  if (seen.frames == kMiddleFrame) seen.middle = kit::BackBuffer();
  if (seen.frames == kLastFrame) {
    seen.last = kit::BackBuffer();
    seen.copiedPattern = ThePictureTable.GetValue(7, 4);
    ThePictureTable.Clear(1);
  }
  return true;
}

class PictureOpsFrameTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    interpreter_test::Install();
    SetCommandEntry(kStartCode, {CommandKind::kContinue, &StartSequence});
    SetCommandEntry(kLookCode, {CommandKind::kContinue, &LookAtTheFrame});
    seen = Observation();
  }
  void TearDown() override {
    RestoreCommandTable();
    ShellTest::TearDown();
  }
};

TEST_F(PictureOpsFrameTest, ChangesRunInTheRunningGame) {
  ASSERT_TRUE(shelltest::OnceAndEveryFrameGame(kStartCode, kStarted, kLookCode).Write(folder));
  ASSERT_NO_FATAL_FAILURE(shelltest::WritePictureFiles(folder));
  kit::headless::SetFrameLimit(kFrameLimit);
  RunGame("", folder);
  ShutdownGame();

  ASSERT_GE(seen.frames, kLastFrame);
  ASSERT_EQ(seen.last.width, 640);
  auto at = [](const kit::Surface& s, int x, int y) { return s.Row(y)[x] | 0xFF000000u; };
  // The delayed show is there; the move has arrived at its end.
  EXPECT_EQ(at(seen.last, 20, 20), PictureFrameColour(0));
  EXPECT_EQ(at(seen.last, 340, 130), PictureFrameColour(0));
  EXPECT_NE(at(seen.middle, 340, 130), PictureFrameColour(0));
  // The copy runs the animation it was copied with.
  EXPECT_GE(seen.copiedPattern, 1);
  EXPECT_TRUE(rendertest::MatchesGolden(seen.middle, "picture_ops_frame_middle"));
  EXPECT_TRUE(rendertest::MatchesGolden(seen.last, "picture_ops_frame_last"));
}

}  // namespace

// What a running game presents of pictures whose files it changes under them: a file deleted,
// then a change of the window mode and a graphics restore; a file overwritten by an error page,
// then by an image; a filtered picture whose file is deleted, copied and its filter taken off.
// A picture keeps what it shows until a new image of its file exists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "interpreter/variable_store.h"
#include "platform/headless/headless.h"
#include "platform/kit_options.h"
#include "platform/surface.h"
#include "shell/error_reporter.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/report_presents.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/harness.h"
#include "tests/support/picture_builder.h"
#include "tests/support/picture_image_writer.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;
using testsupport::PictureFrameColour;

constexpr int32_t kStage = 2000000;
constexpr int32_t kDone = 2000001;
constexpr int32_t kScreenMode = 9000138;  // 0 window, 2 full screen
constexpr int kFrameLimit = 200;
// The stage in which the test asks the kit to restore its graphics, at its third present.
constexpr int32_t kRestoreStage = 3;
constexpr int kFrame = 64;  // the sheets' frames are 64 pixels wide and high

// 150: shows a file on number at (x, y), at once, opaque, as one frame.
EventScript& Show(EventScript& script, int32_t number, int32_t x, int32_t y,
                  const std::string& file) {
  testsupport::PictureWord word;
  return script.Command(command_code::kPicture,
                        {word.Word(), number, 0, 1, 1, 1, 255, x, y, 100, 0, 0,
                         testsupport::PictureColour(100, 100, 100)},
                        {file});
}

// 150: moves number to (x, y) at once.
EventScript& Move(EventScript& script, int32_t number, int32_t x, int32_t y) {
  testsupport::PictureWord word;
  word.Action = 1;
  return script.Command(command_code::kPicture, {word.Word(), number, 0, 0, 0, 1, 255, x, y, 100,
                                                 0, 0, testsupport::PictureColour(100, 100, 100)});
}

// 290 on the pictures first to last.
EventScript& Effect(EventScript& script, int32_t effect, int32_t first, int32_t last,
                    int32_t p1) {
  return script.Command(command_code::kEffect,
                        {testsupport::EffectWord(0, effect), 0, first, last, p1, 0, 0});
}

EventScript& Stage(EventScript& script, int32_t stage) {
  return script.VariableOperation(kStage, stage, 0).Wait(4);
}

testsupport::TinyGame ChangesGame() {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  EventScript script;
  Show(script, 1, 0, 0, "../Shots/Sheet.png");
  Show(script, 2, 150, 0, "../Shots/Other.png");
  Show(script, 3, 300, 0, "../Shots/Filtered.png");
  Effect(script, 24, 3, 3, 0);  // inverted
  Stage(script, 1);
  script.FileOperation(3, "Shots/Sheet.png")
      .FileOperation(2, "Data/Page.txt", "Shots/Other.png")
      .FileOperation(3, "Shots/Filtered.png")
      .Wait(2);
  Stage(script, 2);
  script.VariableOperation(kScreenMode, 2, 0).Wait(3).VariableOperation(kScreenMode, 0, 0).Wait(3);
  Stage(script, kRestoreStage);
  Stage(script, 4);
  // The filtered picture copied onto 4, then its filter taken off.
  Effect(script, 15, 4, 4, 3);
  Move(script, 4, 300, 200);
  Effect(script, 27, 3, 3, 0);
  script.Wait(2);
  Stage(script, 5);
  script.FileOperation(2, "Data/New.png", "Shots/Other.png").Wait(2);
  Stage(script, 6);
  script.VariableOperation(kDone, 1, 0);
  game.commonEvents.push_back(
      testsupport::MakeCommonEventWhile("Changes", script.Finish(), 0x21, kDone, 0));
  return game;
}

class PictureFileChangesGameTest : public shelltest::GameRunTest {};

TEST_F(PictureFileChangesGameTest, PicturesKeepTheirImagesUntilANewImageOfTheirFileExists) {
  ASSERT_TRUE(ChangesGame().Write(folder));
  {
    testsupport::HeadlessKit writer;
    // Beside the data folder, where the game's file commands may change them.
    const std::string pictures = folder + "Shots/";
    std::filesystem::create_directories(pictures);
    const kit::Surface sheet = testsupport::PictureFrameSheet(2, 2, kFrame, kFrame);
    for (const char* name : {"Sheet.png", "Other.png", "Filtered.png"})
      ASSERT_TRUE(testsupport::WriteImageFixture(pictures + name, sheet));
    ASSERT_TRUE(testsupport::WriteImageFixture(
        folder + "Data/New.png", testsupport::PictureFrameSheet(1, 1, 2 * kFrame, 2 * kFrame)));
    std::ofstream(folder + "Data/Page.txt") << "<html><body>503 Service Unavailable</body></html>";
  }
  std::filesystem::remove(ErrorLogPath());

  // The second present of every stage, and the third of the restore stage asks the restore.
  auto frames = std::make_shared<std::map<int32_t, kit::Surface>>();
  auto presentsInStage = std::make_shared<std::map<int32_t, int>>();
  auto presents = std::make_shared<shelltest::ReportPresents>();
  kit::headless::SetPresentHook([frames, presentsInStage, presents](int) {
    if (presents->ConfirmIfReport() || TheEngineState.EngineMode != 1) return;
    const int32_t stage = TheVariableStore.GetInt(kStage);
    const int count = ++(*presentsInStage)[stage];
    if (count == 2) (*frames)[stage] = kit::headless::PresentedFrame();
    if (stage == kRestoreStage && count == 3) kit::RunGraphicsRestoreCallback();
  });
  kit::headless::SetFrameLimit(kFrameLimit);
  ASSERT_EQ(RunGame("", folder), 0);
  const int32_t done = TheVariableStore.GetInt(kDone);
  ShutdownGame();
  kit::headless::SetPresentHook(nullptr);
  ASSERT_EQ(done, 1) << "the game did not reach its end";
  ASSERT_FALSE(std::filesystem::exists(folder + "Shots/Sheet.png")) << "the game kept the file";
  ASSERT_FALSE(std::filesystem::exists(folder + "Shots/Filtered.png")) << "the game kept the file";

  // Inside the second frame of each sheet: frame 1 of the first sheet, the whole new image.
  auto pixel = [&](int32_t stage, int x, int y) {
    const kit::Surface& frame = frames->at(stage);
    return frame.Row(y + 10)[x + kFrame + 10] | 0xFF000000u;
  };
  const uint32_t sheet = PictureFrameColour(1);
  const uint32_t inverted = (~sheet & 0xFFFFFFu) | 0xFF000000u;
  struct Expected {
    int32_t stage;
    const char* when;
    uint32_t first, other, filtered, copy;  // 0: not shown
  };
  for (const Expected& e : {Expected{1, "at the start", sheet, sheet, inverted, 0},
                            Expected{2, "after the files changed", sheet, sheet, inverted, 0},
                            Expected{3, "after a window-mode change", sheet, sheet, inverted, 0},
                            Expected{4, "after a graphics restore", sheet, sheet, inverted, 0},
                            Expected{5, "after a copy and the filter off", sheet, sheet, sheet,
                                     inverted},
                            Expected{6, "after an image replaced the page", sheet,
                                     PictureFrameColour(0), sheet, inverted}}) {
    ASSERT_EQ(frames->count(e.stage), 1u) << e.when;
    EXPECT_EQ(pixel(e.stage, 0, 0), e.first) << e.when;
    EXPECT_EQ(pixel(e.stage, 150, 0), e.other) << e.when;
    EXPECT_EQ(pixel(e.stage, 300, 0), e.filtered) << e.when;
    if (e.copy != 0) EXPECT_EQ(pixel(e.stage, 300, 200), e.copy) << e.when;
  }
}

}  // namespace

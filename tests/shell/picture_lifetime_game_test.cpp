// What the pictures hold of the kit's images over a running game's repeated shows and erases:
// a file shown with a filter and copied onto further numbers, screenshots, another split of the
// same file, a cut, shows that fail over a filtered picture and over another file, all erased
// (and filtered once more before the table drops them) and shown again every few frames. Once
// the first round is over, every later round ends with the kit holding the same number of
// images.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "interpreter/variable_store.h"
#include "platform/headless/headless.h"
#include "platform/image.h"
#include "platform/surface.h"
#include "screen/picture_table.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/picture_game_fixture.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/picture_builder.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;

constexpr int32_t kRounds = 2000010;  // rounds ended so far
constexpr int kFrameLimit = 240;
// Held down: each report of a refused show ends its wait at once.
constexpr int kConfirmKey = 44;

// 150: shows a file or a screenshot on number, at once, opaque.
EventScript& Show(EventScript& script, int32_t number, int32_t splitX, int32_t splitY,
                  int32_t x, int32_t y, const std::string& source) {
  testsupport::PictureWord word;
  return script.Command(command_code::kPicture,
                        {word.Word(), number, 0, splitX, splitY, 1, 255, x, y, 100, 0, 0,
                         testsupport::PictureColour(100, 100, 100)},
                        {source});
}

// 150 with four free corners, as the first corner (x, y) and three more 32 pixels away.
EventScript& ShowCorners(EventScript& script, int32_t number, int32_t splitX, int32_t splitY,
                         int32_t x, int32_t y, const std::string& source) {
  testsupport::PictureWord word;
  word.FourCorners = true;
  std::vector<int32_t> arguments = {word.Word(), number, 0, splitX, splitY, 1, 255, x, y, 100, 0,
                                    0, testsupport::PictureColour(100, 100, 100), 0, number, 0,
                                    0, 0, 0};
  for (int32_t value : {x + 32, y, x, y + 32, x + 32, y + 32}) arguments.push_back(value);
  return script.Command(command_code::kPicture, arguments, {source});
}

// 150: erases the numbers first to last at once.
EventScript& EraseAll(EventScript& script, int32_t first, int32_t last) {
  testsupport::PictureWord word;
  word.Action = 2;
  word.Range = true;
  return script.Command(command_code::kPicture, {word.Word(), first, 0, 0, 0, last});
}

EventScript& Effect(EventScript& script, int32_t effect, int32_t first, int32_t last,
                    int32_t p1) {
  return script.Command(command_code::kEffect, {testsupport::EffectWord(0, effect), 0, first, last, p1, 0, 0});
}

class PictureLifetimeGameTest : public shelltest::ShellTest {};

TEST_F(PictureLifetimeGameTest, RoundsOfShowsCopiesFiltersAndErasesHoldNoMoreImages) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  EventScript round;
  Show(round, 1, 2, 2, 10, 10, "Picture/Sheet.png");
  Effect(round, 23, 1, 1, 4);  // blur: an own screen
  Effect(round, 15, 2, 4, 1);  // copies of it, each with an own screen of its own
  Effect(round, 24, 3, 3, 0);  // one copy inverted as well
  Show(round, 5, 1, 1, 200, 10, "<SCREENSHOT>");
  Show(round, 6, 2, 2, 200, 200, "<SCREENSHOT>");
  Effect(round, 23, 6, 6, 2);
  Show(round, 7, 4, 4, 400, 10, "Picture/Sheet.png");
  Show(round, 8, 1, 1, 400, 200, "<CUT/X8-40/Y8-40>Picture/Sheet.png");
  // A filtered picture whose next show is refused (too many frames) and dropped, and one shown
  // from a missing file after a window frame.
  Show(round, 9, 2, 2, 300, 300, "Picture/Sheet.png");
  Effect(round, 24, 9, 9, 0);
  ShowCorners(round, 9, 100, 100, 300, 300, "Picture/Sheet.png");
  Show(round, 10, 1, 1, 10, 300, "Picture/Skin.png");
  Show(round, 10, 1, 1, 10, 300, "Picture/Missing.png");
  round.Wait(2);
  EraseAll(round, 1, 10);
  Effect(round, 23, 1, 10, 4);  // on the erased pictures, which the table drops at the frame's end
  round.Wait(2);
  testsupport::AddOne(round, kRounds);
  game.commonEvents.push_back(testsupport::MakeCommonEvent("Rounds", round.Finish(), 0x23));
  ASSERT_TRUE(game.Write(folder));
  ASSERT_NO_FATAL_FAILURE(shelltest::WritePictureFiles(folder));

  // The kit's image count at the first present of each number of rounds.
  auto counts = std::make_shared<std::map<int32_t, int>>();
  kit::headless::SetKey(kConfirmKey, true);
  kit::headless::SetPresentHook([counts](int) {
    if (TheEngineState.EngineMode != 1) return;
    counts->emplace(TheVariableStore.GetInt(kRounds), kit::GetImageSystemValue());
  });
  kit::headless::SetFrameLimit(kFrameLimit);
  ASSERT_EQ(RunGame("Test_Of_Main", folder), 0);
  ShutdownGame();

  ASSERT_GE(counts->size(), 6u) << "the rounds did not run";
  const int afterFirst = counts->at(1);
  for (const auto& [rounds, images] : *counts) {
    if (rounds >= 1) EXPECT_EQ(images, afterFirst) << "after " << rounds << " rounds";
  }
}

}  // namespace

// A game saved while a picture of the map screenshot is shown, then loaded: the fresh game has
// no map screenshot until its first drawn frame, so the picture's split cannot be checked at the
// load. Nothing is reported, and once the frame has taken the screenshot the screen is drawn as
// it was before the save.
TEST_F(PictureLifetimeGameTest, ALoadedPictureOfTheMapScreenshotIsDrawnAsBeforeWithoutAReport) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  // A game whose save holds no Variable DB cannot be read back.
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Counters").Number("value").Row("first"));
  EventScript script;
  script.VariableOperation(2000000, 1, 0).Wait(5);
  Show(script, 1, 2, 2, 160, 0, "<MAP_SCREENSHOT>");
  script.Wait(10).Command(command_code::kSaveLoad, {0, 1}).Wait(10).Command(command_code::kSaveLoad, {1, 1});
  game.commonEvents.push_back(
      testsupport::MakeCommonEventWhile("Load", script.Finish(), 0x21, 2000000, 0));
  ASSERT_TRUE(game.Write(folder));

  auto frames = std::make_shared<std::vector<kit::Surface>>();
  // The picture's image at the last frame: the screenshot's, split as the show asked.
  auto shown = std::make_shared<std::array<int32_t, 3>>();
  kit::headless::SetPresentHook([frames, shown](int) {
    if (TheEngineState.EngineMode != 1) return;
    frames->push_back(kit::headless::PresentedFrame());
    for (const Picture& picture : ThePictureTable.Pictures()) {
      if (picture.Number == 1) *shown = {picture.ImageWidth, picture.FrameWidth, picture.SplitX};
    }
  });
  kit::headless::SetFrameLimit(80);
  ASSERT_EQ(RunGame("Test_Of_Main", folder), 0);
  ShutdownGame();

  EXPECT_FALSE(std::filesystem::exists(folder + "Game_ErrorLog.txt"));
  ASSERT_GT(frames->size(), 40u);
  EXPECT_EQ(*shown, (std::array<int32_t, 3>{frames->back().width, frames->back().width / 2, 2}));
  const kit::Surface& beforeSave = (*frames)[14];
  const kit::Surface& afterLoad = frames->back();
  ASSERT_EQ(beforeSave.width, afterLoad.width);
  int differing = 0;
  for (int y = 0; y < beforeSave.height; ++y)
    for (int x = 0; x < beforeSave.width; ++x)
      differing += beforeSave.Row(y)[x] != afterLoad.Row(y)[x] ? 1 : 0;
  EXPECT_EQ(differing, 0);
}

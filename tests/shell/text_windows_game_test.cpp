// The texts of the running game's windows and string pictures across what replaces their data:
// the choice rows take the text colours of the data that F11 brought in, as the message does,
// and an image named in a shown text that cannot be loaded is reported once, not in every frame
// that draws the text.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/headless/headless.h"
#include "platform/surface.h"
#include "screen/choice_window.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/picture_builder.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;

constexpr int kEnterKey = 28;
constexpr int kF11ScanCode = 87;
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int CountPixels(const kit::Surface& frame, uint32_t colour) {
  int count = 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x)
      if ((frame.Row(y)[x] | 0xFF000000u) == colour) ++count;
  return count;
}

int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

class TextWindowsGameTest : public shelltest::ShellTest {};

// A game of one map whose autorun shows a string picture of text once.
void ShowStringPictureOnce(testsupport::TinyGame& game, const std::string& text) {
  game.AddMap(20, 15);
  testsupport::PictureWord word;
  word.Source = 2;
  EventScript show;
  show.Command(command_code::kPicture,
               {word.Word(), 1, 0, 1, 1, 1, 255, 20, 20, 100, 0, 0,
                testsupport::PictureColour(100, 100, 100)},
               {text});
  game.commonEvents.push_back(testsupport::MakeCommonEventWhile(
      "Show", show.VariableOperation(2000000, 1, 0).Finish(), 0x21, 2000000, 0));
}

// Red and green pixels of text colour 1 before and after F11 updates the data in test play,
// the data's colour 1 changed from red to green on disk in between.
struct ColoursAcrossF11 {
  int redBefore = 0, greenBefore = 0, redAfter = 0, greenAfter = 0;
  bool choiceOpenAfter = false;
};

ColoursAcrossF11 RunGameUpdatingColourOneWithF11(testsupport::TinyGame& game,
                                                 const std::string& folder) {
  game.system.colours = {{255, 255, 255}, {255, 0, 0}};
  EXPECT_TRUE(game.Write(folder));
  auto seen = std::make_shared<ColoursAcrossF11>();
  auto frames = std::make_shared<int>(0);
  testsupport::SystemDbContents updated = game.system;
  updated.colours[1] = {0, 255, 0};
  const std::string data = folder + "Data/";
  kit::headless::SetPresentHook([seen, frames, updated, data](int) {
    if (TheEngineState.EngineMode != 1) return;
    const int frame = ++*frames;
    if (frame == 40) {
      const kit::Surface shot = kit::headless::PresentedFrame();
      seen->redBefore = CountPixels(shot, kRed);
      seen->greenBefore = CountPixels(shot, kGreen);
      testsupport::WriteSystemDb(data, updated);
      kit::headless::SetKey(kF11ScanCode, true);
    }
    if (frame == 42) kit::headless::SetKey(kF11ScanCode, false);
    if (frame == 100) {
      const kit::Surface shot = kit::headless::PresentedFrame();
      seen->redAfter = CountPixels(shot, kRed);
      seen->greenAfter = CountPixels(shot, kGreen);
      seen->choiceOpenAfter = SceneChoiceWindow && SceneChoiceWindow->IsOpen;
    }
  });
  kit::headless::SetFrameLimit(200);
  EXPECT_EQ(RunGame("Test_Of_Main", folder), 0);
  ShutdownGame();
  EXPECT_GT(seen->redBefore, 20);
  EXPECT_EQ(seen->greenBefore, 0);
  return *seen;
}

// A choice whose row is in text colour 1 stays open over F11. The choice that opens again
// afterwards is drawn in green, as a message would be.
TEST_F(TextWindowsGameTest, ChoiceRowsTakeTheColoursOfTheDataThatF11Updated) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.commonEvents.push_back(testsupport::MakeCommonEvent(
      "Ask", EventScript().Choices({"\\c[1]WWWWWWWW"}).Finish(), 0x21));
  const ColoursAcrossF11 seen = RunGameUpdatingColourOneWithF11(game, folder);
  ASSERT_TRUE(seen.choiceOpenAfter);
  EXPECT_EQ(seen.redAfter, 0);
  EXPECT_GT(seen.greenAfter, 20);
}

// The same for a string picture shown once before F11: its text is drawn again in the colours
// of the updated data.
TEST_F(TextWindowsGameTest, StringPicturesTakeTheColoursOfTheDataThatF11Updated) {
  testsupport::TinyGame game;
  ShowStringPictureOnce(game, "\\c[1]WWWWWWWW");
  const ColoursAcrossF11 seen = RunGameUpdatingColourOneWithF11(game, folder);
  EXPECT_EQ(seen.redAfter, 0);
  EXPECT_GT(seen.greenAfter, 20);
}

// A string picture names an image that is not there. The player holds confirm, so every report
// ends; the text is drawn in every frame, and the missing file is reported once.
TEST_F(TextWindowsGameTest, AMissingImageOfAShownTextIsReportedOnce) {
  testsupport::TinyGame game;
  ShowStringPictureOnce(game, "A\\img[Picture/Absent.png]B");
  ASSERT_TRUE(game.Write(folder));

  auto frames = std::make_shared<int>(0);
  kit::headless::SetPresentHook([frames](int) {
    if (++*frames == 1) kit::headless::SetKey(kEnterKey, true);
  });
  kit::headless::SetFrameLimit(60);
  ASSERT_EQ(RunGame("", folder), 0);
  ShutdownGame();
  EXPECT_GE(*frames, 60);
  EXPECT_EQ(Occurrences(ReadText(folder + "Game_ErrorLog.txt"), "Absent.png"), 1)
      << ReadText(folder + "Game_ErrorLog.txt");
}

}  // namespace

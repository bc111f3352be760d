// The sample game's first conversation in process: the built game runs headless through the
// real start-up, the player's keys are played after chosen presents, and the windows' pixels are
// read back from what was presented.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interpreter/command_table.h"
#include "interpreter/event_interpreter.h"
#include "platform/font.h"
#include "platform/headless/headless.h"
#include "platform/surface.h"
#include "platform/text_input.h"
#include "screen/choice_window.h"
#include "screen/message_window.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "state/system_state.h"
#include "tests/shell/shell_test_fixture.h"

namespace {

constexpr int kDownKey = 208;
constexpr int kEnterKey = 28;

// The branch slot a case command of the main interpreter found, before it takes the branch.
int32_t caseSlot = -1;
bool RecordCase(EventInterpreter& interpreter) {
  if (interpreter.IsMain && caseSlot == -1) {
    caseSlot = interpreter.BranchSlots[interpreter.CurrentCommand().Indent];
  }
  return interpreter.CmdCaseStart();
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Pixels of a colour in a rectangle of a presented frame.
int CountPixels(const kit::Surface& frame, uint32_t colour, int x1, int y1, int x2, int y2) {
  int count = 0;
  for (int y = y1; y < y2 && y < frame.height; ++y) {
    for (int x = x1; x < x2 && x < frame.width; ++x) {
      if ((frame.Row(y)[x] | 0xFF000000u) == (colour | 0xFF000000u)) ++count;
    }
  }
  return count;
}

class SampleConversationTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    caseSlot = -1;
    SetCommandEntry(command_code::kCaseStart, {CommandKind::kContinue, &RecordCase});
  }
  void TearDown() override {
    RestoreCommandTable();
    ShellTest::TearDown();
  }
};

TEST_F(SampleConversationTest, FirstConversationShowsTheMessageAndTakesTheChoice) {
  std::filesystem::path sample = std::filesystem::path(KUVO_BINARY_DIR) / "sample";
  if (!std::filesystem::exists(sample / "Data")) GTEST_SKIP() << "the sample game is not built";
  std::filesystem::copy(sample / "Data", std::filesystem::path(folder) / "Data",
                        std::filesystem::copy_options::recursive);

  // What the run showed, and the keys played after chosen presents.
  kit::Surface messageShot, choiceShot, closingShot;
  int choiceTextLeft = 0, choiceTextTop = 0, choiceRight = 0, choiceBottom = 0;
  int keyStep = 0;
  std::string closingText;
  kit::headless::SetPresentHook([&](int) {
    const MessageWindow* message = SceneMessageWindow;
    const ChoiceWindow* choice = SceneChoiceWindow;
    // The game first asks for the hero's name: the offered one is taken.
    if (kit::IsTextInputActive()) {
      kit::headless::PressTextInputKey(kit::TextInputKey::Enter);
      return;
    }
    if (!message || !choice) return;
    if (messageShot.width == 0 && message->IsOpen && TheEngineState.MessageComplete) {
      messageShot = kit::headless::PresentedFrame();
    }
    if (keyStep == 0 && choice->IsOpen && choice->Fade == 255 &&
        TheEngineState.ChoiceCursorRow == 0) {
      choiceShot = kit::headless::PresentedFrame();
      choiceTextLeft = choice->Left;
      choiceTextTop = choice->Top;
      choiceRight = choice->Left + choice->ContentWidth;
      choiceBottom = choice->Top + choice->ContentHeight;
      kit::headless::SetKey(kDownKey, true);
      keyStep = 1;
    } else if (keyStep == 1) {
      kit::headless::SetKey(kDownKey, false);
      keyStep = 2;
    } else if (keyStep == 2 && TheEngineState.ChoiceCursorRow == 1) {
      kit::headless::SetKey(kEnterKey, true);
      keyStep = 3;
    } else if (keyStep == 3) {
      kit::headless::SetKey(kEnterKey, false);
      keyStep = 4;
    } else if (keyStep == 4 && message->IsOpen && TheEngineState.MessageComplete &&
               closingShot.width == 0) {
      closingShot = kit::headless::PresentedFrame();
      closingText = TheEngineState.LastMessageText;
    }
  });
  kit::headless::SetFrameLimit(500);
  EXPECT_EQ(RunGame("", folder), 0);
  kit::headless::SetPresentHook(nullptr);
  ShutdownGame();
  EXPECT_EQ(ReadText(folder + "Game_ErrorLog.txt"), "");

  // The message: on the 640 x 480 game its text starts at (16, 304); "Welcome" is in text
  // colour 2, the rest in colour 0, and the icon's light rim follows.
  ASSERT_GT(messageShot.width, 0);
  const uint32_t colour0 = 0xFFFFFFFFu;
  EXPECT_GT(CountPixels(messageShot, colour0, 16, 304, 640, 360), 40);
  EXPECT_GT(CountPixels(messageShot, 0xFFF0F0F0u, 16, 304, 640, 360), 20);  // the icon's rim

  // The choice: its frame's centre part fills the box left of the rows, the rows are drawn.
  ASSERT_GT(choiceShot.width, 0);
  EXPECT_EQ(choiceShot.Row(choiceTextTop + 20)[choiceTextLeft - 6] | 0xFF000000u, 0xFF141E5Au);
  EXPECT_GT(CountPixels(choiceShot, colour0, choiceTextLeft, choiceTextTop, choiceRight,
                        choiceBottom + 20),
            20);

  // Down and confirm chose the second row: 3 reached the main interpreter's branch slot, and
  // that row's closing message was shown.
  EXPECT_EQ(keyStep, 4);
  EXPECT_EQ(caseSlot, 3);
  ASSERT_GT(closingShot.width, 0);
  EXPECT_NE(closingText.find("lie to the north"), std::string::npos);
  EXPECT_GT(CountPixels(closingShot, colour0, 16, 304, 640, 360), 40);
}

// While the name entry is up, its font is made once: the frames after its first draw look up no
// installed face (each lookup walks every installed font).
TEST_F(SampleConversationTest, TheNameEntryMakesItsFontOnceWhileItIsUp) {
  std::filesystem::path sample = std::filesystem::path(KUVO_BINARY_DIR) / "sample";
  if (!std::filesystem::exists(sample / "Data")) GTEST_SKIP() << "the sample game is not built";
  std::filesystem::copy(sample / "Data", std::filesystem::path(folder) / "Data",
                        std::filesystem::copy_options::recursive);
  constexpr int kEntryPresents = 30;
  // The lookup count at each present with the entry up, the first one (its first draw) apart.
  std::vector<int64_t> lookups;
  bool entered = false;
  kit::headless::SetPresentHook([&](int) {
    if (entered || !kit::IsTextInputActive()) return;
    lookups.push_back(kit::GetFontLookupCount());
    if (lookups.size() == kEntryPresents) {
      kit::headless::PressTextInputKey(kit::TextInputKey::Enter);
      entered = true;
    }
  });
  kit::headless::SetFrameLimit(200);
  EXPECT_EQ(RunGame("", folder), 0);
  kit::headless::SetPresentHook(nullptr);
  ShutdownGame();
  ASSERT_EQ(lookups.size(), static_cast<std::size_t>(kEntryPresents));
  EXPECT_EQ(lookups.back() - lookups[1], 0)
      << "lookups in " << kEntryPresents - 2 << " frames of the entry";
}

}  // namespace

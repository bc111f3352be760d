// The window title through the real game: every change of what it shows (the game's title, the
// cursor lock, the language) rebuilds it in the mode the player chose with F8, and the message
// language follows the game's language value, -1 giving back the language the start chose.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/message_catalog.h"
#include "data/basic_data.h"
#include "data/event_command_code.h"
#include "interpreter/variable_store.h"
#include "platform/headless/headless.h"
#include "platform/window.h"
#include "shell/loading_screen.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;
using testsupport::StringOp;
using testsupport::StringSource;
using variable_number::kSystemVariableFirst;

constexpr int32_t kStage = 2000001, kLanguageRead = 2000002, kDone = 2000009;
constexpr int32_t kWindowTitle = 9900060;
constexpr int32_t kLanguage = kSystemVariableFirst + 141;
constexpr int kF8ScanCode = 66;

class TitleAndLanguageGameTest : public shelltest::GameRunTest {
 protected:
  void TearDown() override {
    SetStartupImageObserver(nullptr);
    GameRunTest::TearDown();
  }

  // The script runs once (a load of a save brings back its stage, and the event does not run
  // again); stage marks each step, and the title and the language of the last
  // frame of each stage are kept. pressF8 gives the stages at whose start F8 goes down.
  struct Seen {
    std::string title;
    int language = -1;
  };
  std::map<int, Seen> Run(testsupport::TinyGame& game, EventScript& script, std::vector<int> pressF8 = {}) {
    script.VariableOperation(kStage, 99, 0).Wait(100000);
    std::vector<EventCommand> commands = EventScript().VariableOperation(kDone, 1, 0).Finish();
    for (EventCommand& command : script.Finish()) commands.push_back(std::move(command));
    game.commonEvents.push_back(testsupport::MakeQueuedCommonEvent("Start", std::move(commands), kDone, 0));
    game.gameDat.settingsBytes[BasicData::kByteTitleInfoKey] = 1;
    EXPECT_TRUE(game.Write(folder));
    auto seen = std::make_shared<std::map<int, Seen>>();
    auto pressed = std::make_shared<std::map<int, int>>();
    kit::headless::SetPresentHook([seen, pressed, pressF8](int) {
      if (TheEngineState.EngineMode != 1) return;
      const int stage = TheVariableStore.GetInt(kStage);
      (*seen)[stage] = {kit::GetWindowTitle(), LanguageSetting};
      // Down for two presents at the stage's start, then up.
      for (int at : pressF8) {
        if (stage != at) continue;
        const int presents = ++(*pressed)[at];
        if (presents == 1) kit::headless::SetKey(kF8ScanCode, true);
        if (presents == 3) kit::headless::SetKey(kF8ScanCode, false);
      }
      // The end of the script, or ten frames of a loaded save's play (its stage 0).
      if (stage != 0) (*pressed)[-1] = 1;
      if (stage == 0 && (*pressed)[-1] == 1 && ++(*pressed)[-2] >= 10) kit::headless::ClickClose();
      if (stage == 99) kit::headless::ClickClose();
    });
    kit::headless::SetFrameLimit(100000);
    EXPECT_EQ(RunGame("", folder), 0);
    ShutdownGame();
    return *seen;
  }

  static EventScript& Stage(EventScript& script, int stage) {
    return script.VariableOperation(kStage, stage, 0).Wait(8);
  }
};

// F8 shows the frame-rate line; the game's title, the cursor lock allowed and switched on keep
// it, and F8 again shows the game's title.
TEST_F(TitleAndLanguageGameTest, TheFrameRateLineStaysThroughTheGamesTitleWrites) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  EventScript script;
  Stage(script, 1).Wait(8);
  script.StringOperation(kWindowTitle, StringSource::Literal, StringOp::Assign, 0, "My Quest");
  Stage(script, 2);
  script.VariableOperation(kSystemVariableFirst + 69, 1, 0);
  Stage(script, 3);
  script.VariableOperation(kSystemVariableFirst + 70, 1, 0);
  Stage(script, 4);
  Stage(script, 5).Wait(8);
  const std::map<int, Seen> seen = Run(game, script, {1, 5});
  for (int stage : {1, 2, 3, 4}) {
    SCOPED_TRACE(stage);
    ASSERT_EQ(seen.count(stage), 1u);
    EXPECT_NE(seen.at(stage).title.find("FPS"), std::string::npos) << seen.at(stage).title;
  }
  ASSERT_EQ(seen.count(5), 1u);
  EXPECT_EQ(seen.at(5).title, "My Quest");
}

// Games made in Japanese and in English under character sets 0, 1, 2 and 5: after 141 := 0, 1
// and -1 the title and the messages are in the language written, -1 in the one the start chose
// (English under a character set of 2 or more), which 141 then reads.
TEST_F(TitleAndLanguageGameTest, TheTitleAndTheMessagesFollowTheLanguageWritten) {
  const char* const kJapanese = "F4:画面変更";
  const char* const kEnglish = "F4:Change Display";
  for (int characterSet : {0, 1, 2, 5}) {
    for (int languageByte : {0, 1}) {
      SCOPED_TRACE("character set " + std::to_string(characterSet) + ", language " + std::to_string(languageByte));
      const int start = characterSet >= 2 ? 1 : languageByte;
      testsupport::TinyGame game;
      game.AddMap(20, 15);
      game.gameDat.settingsBytes[BasicData::kByteCharacterSet] = static_cast<int8_t>(characterSet);
      game.gameDat.settingsBytes[BasicData::kByteMessageLanguage] = static_cast<int8_t>(languageByte);
      EventScript script;
      Stage(script, 1);
      for (int value : {0, 1, -1}) {
        script.VariableOperation(kLanguage, value, 0);
        Stage(script, 10 + value);
      }
      script.VariableOperation(kLanguageRead, kLanguage, 0, testsupport::Assign::Set, testsupport::Calc::Add, false);
      const std::map<int, Seen> seen = Run(game, script);
      EXPECT_EQ(TheVariableStore.GetInt(kLanguageRead), start) << "141 read after -1";
      ASSERT_EQ(seen.count(1), 1u);
      EXPECT_EQ(seen.at(1).language, start);
      for (int value : {0, 1, -1}) {
        SCOPED_TRACE(value);
        const int expected = value == -1 ? start : value;
        ASSERT_EQ(seen.count(10 + value), 1u);
        const Seen& after = seen.at(10 + value);
        EXPECT_EQ(after.language, expected);
        EXPECT_NE(after.title.find(expected == 0 ? kJapanese : kEnglish), std::string::npos) << after.title;
      }
      ResetStartUpState();
      kit::headless::Reset();
    }
  }
}

// A save made in one language, loaded after the game switched to the other: the title and the
// messages come back in the save's language; a save whose game chose none (-1) keeps the
// running language, and the title with it.
TEST_F(TitleAndLanguageGameTest, ALoadOfASaveInTheOtherLanguageSwitchesTheTitle) {
  for (int saved : {0, -1}) {
    SCOPED_TRACE(saved);
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    game.gameDat.settingsBytes[BasicData::kByteMessageLanguage] = 1;
    EventScript script;
    script.VariableOperation(kLanguage, saved, 0).Command(command_code::kSaveLoad, {0, 1});
    script.VariableOperation(kLanguage, saved == 0 ? 1 : 0, 0);
    Stage(script, 1);
    script.Command(command_code::kSaveLoad, {1, 1});
    const std::map<int, Seen> seen = Run(game, script);
    // The load starts the game again from the save, the stage with it; the loaded play's first
    // frames are kept under the stage the save holds (0).
    ASSERT_EQ(seen.count(1), 1u);
    EXPECT_EQ(seen.at(1).language, saved == 0 ? 1 : 0) << "the language before the load";
    ASSERT_EQ(seen.count(0), 1u);
    const int expected = 0;
    EXPECT_EQ(seen.at(0).language, expected);
    EXPECT_NE(seen.at(0).title.find(expected == 0 ? "F4:画面変更" : "F4:Change Display"), std::string::npos)
        << seen.at(0).title;
    ResetStartUpState();
    kit::headless::Reset();
  }
}

}  // namespace

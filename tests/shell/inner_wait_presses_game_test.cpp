// A wait inside a frame keeps the press that ends it: an error report of a parallel event over a
// message, a choice and the hero facing an event, ended by Z, Enter or the left button. The
// report ends, the message stays open, the choice unchosen, no event starts; the next press acts
// as usual.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "data/basic_data.h"
#include "interpreter/variable_store.h"
#include "platform/headless/headless.h"
#include "shell/error_reporter.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/map_writer.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;

constexpr int32_t kAfterWindow = 2000001;  // 1 once the message or the choice has gone on
constexpr int32_t kEventRan = 2000003;
constexpr int32_t kStarted = 2000004;  // the window is up
constexpr int32_t kDone = 2000009;
constexpr int kZ = 44, kEnter = 28;
constexpr int kFrameLimit = 2000;

enum class Under { kMessage, kChoice, kHeroAt200, kHeroAt300 };
enum class Press { kZ, kEnter, kMouse };

class InnerWaitPressesGameTest : public shelltest::GameRunTest {};

// The game: the hero at (5, 5) faces an event that the action key starts; the window
// (or none, for the hero) is opened by a common event queued at the start; a parallel event
// reports an error once the window is up.
testsupport::TinyGame GameWith(Under under) {
  testsupport::TinyGame game;
  MapData& map = game.AddMap(20, 15);
  game.system.startX = 5;
  game.system.startY = 5;
  // On his cell and on every side of it, whichever way he faces.
  const int cells[][2] = {{5, 5}, {5, 6}, {5, 4}, {4, 5}, {6, 5}};
  for (int i = 0; i < 5; ++i) {
    map.Events.push_back(testsupport::MakeMapEvent(
        i, "Sign", cells[i][0], cells[i][1],
        {testsupport::MakeEventPage(EventScript().VariableOperation(kEventRan, 1, 0).Finish(), 0)}));
  }
  if (under == Under::kHeroAt200) game.gameDat.settings16[BasicData::kSetting16DataVersion] = 200;
  if (under == Under::kHeroAt300) game.gameDat.settings16[BasicData::kSetting16DataVersion] = 300;
  EventScript opener;
  // The windows take the mouse (system value 73).
  opener.VariableOperation(kDone, 1, 0)
      .VariableOperation(variable_number::kSystemVariableFirst + 73, 1, 0)
      .VariableOperation(kStarted, 1, 0);
  if (under == Under::kMessage) {
    opener.Message("Read me").VariableOperation(kAfterWindow, 1, 0);
  } else if (under == Under::kChoice) {
    opener.Choices({"Overwrite", "Cancel"}).EndBranch().VariableOperation(kAfterWindow, 1, 0);
  }
  game.commonEvents.push_back(testsupport::MakeQueuedCommonEvent("Open", opener.Finish(), kDone, 0));
  // A file operation outside the game folder: reported in every game.
  EventScript fault;
  fault.Wait(10).FileOperation(2, "../outside.txt", "copy.txt").Wait(100000);
  game.commonEvents.push_back(testsupport::MakeCommonEventWhile("Fault", fault.Finish(), 0x22, kStarted, 1));
  return game;
}

TEST_F(InnerWaitPressesGameTest, ThePressThatEndsAReportActsOnNothingUnderIt) {
  const Under unders[] = {Under::kMessage, Under::kChoice, Under::kHeroAt200, Under::kHeroAt300};
  const Press presses[] = {Press::kZ, Press::kEnter, Press::kMouse};
  for (Under under : unders) {
    for (Press press : presses) {
      SCOPED_TRACE("under " + std::to_string(static_cast<int>(under)) + ", press " +
                   std::to_string(static_cast<int>(press)));
      std::filesystem::remove(folder + "Game_ErrorLog.txt");
      ASSERT_TRUE(GameWith(under).Write(folder));
      struct Run {
        std::uintmax_t logSize = 0;
        int reports = 0;
        int sinceReport = -1;  // presents of the game since the report
        int afterReport = -1, eventAfterReport = -1;
      };
      auto run = std::make_shared<Run>();
      kit::headless::SetPresentHook([run, press](int) {
        auto down = [press](bool held) {
          if (press == Press::kMouse) {
            kit::headless::SetMouse(100, 100);
            kit::headless::SetMouseButtons(held ? 1 : 0);
          } else {
            kit::headless::SetKey(press == Press::kZ ? kZ : kEnter, held);
          }
        };
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(ErrorLogPath(), error);
        if (!error && size != run->logSize) {
          // The report's band: the player presses once, and the report's wait sees it.
          run->logSize = size;
          ++run->reports;
          run->sinceReport = 0;
          down(true);
          return;
        }
        if (run->sinceReport < 0) return;
        const int frame = ++run->sinceReport;
        if (frame == 2) down(false);
        if (frame == 20) {
          run->afterReport = TheVariableStore.GetInt(kAfterWindow);
          run->eventAfterReport = TheVariableStore.GetInt(kEventRan);
          down(true);  // the next press
        }
        if (frame == 22) down(false);
        if (frame == 40) kit::headless::ClickClose();
      });
      kit::headless::SetFrameLimit(kFrameLimit);
      ASSERT_EQ(RunGame("", folder), 0);
      ShutdownGame();
      EXPECT_EQ(run->reports, 1);
      EXPECT_EQ(run->afterReport, 0) << "the message or the choice went on under the report's press";
      EXPECT_EQ(run->eventAfterReport, 0) << "the action key started the event";
      const bool hero = under == Under::kHeroAt200 || under == Under::kHeroAt300;
      // The next press: the message goes on, the choice takes its row, the event starts (the
      // mouse is no action key).
      if (!hero) EXPECT_EQ(TheVariableStore.GetInt(kAfterWindow), 1);
      if (hero) EXPECT_EQ(TheVariableStore.GetInt(kEventRan), press == Press::kMouse ? 0 : 1);
      ResetStartUpState();
      kit::headless::Reset();
    }
  }
}

// The waits the system keys open at the end of a frame over a message of the game: the variable
// viewer (F9), the picture list (F7), both of test play, and the screenshot's band (Scroll Lock).
// Z ends each; the message stays open; the next Z goes on with it.
TEST_F(InnerWaitPressesGameTest, ThePressThatEndsAToolScreenActsOnNothingUnderIt) {
  constexpr int32_t kFrames = 2000005;
  constexpr int kF7 = 65, kF9 = 67, kScrollLock = 70;
  struct Wait {
    const char* name;
    int key;
  };
  for (const Wait& wait : {Wait{"variable viewer", kF9}, Wait{"picture list", kF7}, Wait{"screenshot", kScrollLock}}) {
    SCOPED_TRACE(wait.name);
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    game.gameDat.settingsBytes[BasicData::kByteScreenshotKey] = 1;
    EventScript opener;
    opener.VariableOperation(kDone, 1, 0).Message("Read me").VariableOperation(kAfterWindow, 1, 0);
    game.commonEvents.push_back(testsupport::MakeQueuedCommonEvent("Open", opener.Finish(), kDone, 0));
    // Counts the game's frames: a present within the same count is one of a wait.
    game.commonEvents.push_back(testsupport::MakeCommonEventWhile(
        "Frames", EventScript().VariableOperation(kFrames, 1, 0, testsupport::Assign::Add).Finish(), 0x22, kDone, 1));
    ASSERT_TRUE(game.Write(folder));
    struct Run {
      int lastFrame = -1, waitPresents = 0, afterWait = -1, stillOpen = -1;
    };
    auto run = std::make_shared<Run>();
    const int key = wait.key;
    kit::headless::SetPresentHook([run, key](int) {
      if (TheEngineState.EngineMode != 1) return;
      const int frame = TheVariableStore.GetInt(kFrames);
      const bool sameFrame = frame == run->lastFrame;
      run->lastFrame = frame;
      if (frame == 10 && run->waitPresents == 0 && !sameFrame) kit::headless::SetKey(key, true);
      if (sameFrame) {
        // A present of the wait: the key that opened it up, Z pressed after it.
        ++run->waitPresents;
        kit::headless::SetKey(key, false);
        kit::headless::SetKey(kZ, false);
        kit::headless::QueueKey(3, kZ, true);
        return;
      }
      if (run->waitPresents == 0) return;
      const int after = ++run->afterWait;
      if (after == 2) kit::headless::SetKey(kZ, false);
      if (after == 10) {
        run->stillOpen = TheVariableStore.GetInt(kAfterWindow) == 0 ? 1 : 0;
        kit::headless::SetKey(kZ, true);
      }
      if (after == 12) kit::headless::SetKey(kZ, false);
      if (after == 30) kit::headless::ClickClose();
    });
    kit::headless::SetFrameLimit(kFrameLimit);
    ASSERT_EQ(RunGame("Test_Of_Main", folder), 0);
    ShutdownGame();
    EXPECT_GT(run->waitPresents, 0) << "the wait showed";
    EXPECT_EQ(run->stillOpen, 1) << "the message went on under the wait's press";
    EXPECT_EQ(TheVariableStore.GetInt(kAfterWindow), 1) << "the next press";
    ResetStartUpState();
    kit::headless::Reset();
  }
}

}  // namespace

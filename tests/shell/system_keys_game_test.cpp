// The system keys in a running tiny game: F12 goes back to the title through the restart point,
// and F11 in test play reads the changed game data into the running game.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "data/database.h"
#include "map/current_map.h"
#include "platform/headless/headless.h"
#include "platform/window.h"
#include "shell/loading_screen.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "interpreter/variable_store.h"
#include "state/play_holders.h"
#include "state/input_state.h"
#include "shell/system_keys_service.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/map_writer.h"
#include "tests/support/tiny_game.h"

namespace {

constexpr int kF11ScanCode = 87;
constexpr int kF12ScanCode = 88;
constexpr int kEnterScanCode = 28;
// The line that ends each report in the error log.
constexpr char kLogSeparator[] = "--------------------";
// The frame of the game loop the key goes down at; it is released two frames later.
constexpr int kPressFrame = 20;
constexpr int kFrameLimit = 400;

class SystemKeysGameTest : public shelltest::ShellTest {
 protected:
  void TearDown() override {
    SetStartupImageObserver(nullptr);
    ShellTest::TearDown();
  }

  // Holds the key over two frames of the running game from kPressFrame, and hands each of its
  // presents to watch, counted from the first (the loading screens' are not counted).
  static void PressAt(int scanCode, std::function<void(int frame)> watch = nullptr) {
    auto frames = std::make_shared<int>(0);
    kit::headless::SetPresentHook([scanCode, watch, frames](int) {
      if (TheEngineState.EngineMode != 1) return;
      const int frame = ++*frames;
      if (frame == kPressFrame) kit::headless::SetKey(scanCode, true);
      if (frame == kPressFrame + 2) kit::headless::SetKey(scanCode, false);
      if (watch) watch(frame);
    });
  }
};

TEST_F(SystemKeysGameTest, F12GoesBackToTheTitleAndTheNextPassRestartsTheGame) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.gameDat.settingsBytes[BasicData::kByteResetKey] = 1;
  ASSERT_TRUE(game.Write(folder));
  int loadingScreens = 0;
  SetStartupImageObserver([&](int value) { loadingScreens += value == -1000 ? 1 : 0; });
  PressAt(kF12ScanCode);
  kit::headless::SetFrameLimit(kFrameLimit);
  ASSERT_EQ(RunGame("", folder), 0);
  ShutdownGame();
  // The first start's loading screen, that of the first restart point, and the reset's.
  EXPECT_EQ(loadingScreens, 3);
}

TEST_F(SystemKeysGameTest, F11InTestPlayShowsTheNoticeAndReadsTheChangedMapKeepingVariableDb) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Counters").Number("value").Row("first"));
  ASSERT_TRUE(game.Write(folder));
  kit::Surface before, notice;
  int widthAfter = 0;
  int32_t variableAfter = 0;
  PressAt(kF11ScanCode, [&](int presented) {
    if (presented == kPressFrame - 5) {
      // The author changes the map, and the game a Variable DB cell, while the game runs.
      testsupport::TinyGame changed = game;
      changed.maps[0].Header.Width = 30;
      changed.maps[0].ResizeLayers(30, 15);
      ASSERT_TRUE(changed.Write(folder));
      VariableDb.SetInt(0, 0, 0, 77);
    }
    if (presented == kPressFrame) before = kit::headless::PresentedFrame();
    if (presented == kPressFrame + 1) notice = kit::headless::PresentedFrame();
    if (presented == kPressFrame + 10) {
      widthAfter = TheMap.Width();
      variableAfter = VariableDb.GetInt(0, 0, 0);
    }
  });
  kit::headless::SetFrameLimit(kFrameLimit);
  ASSERT_EQ(RunGame("Test_Of_Main", folder), 0);
  ShutdownGame();
  EXPECT_EQ(widthAfter, 30);
  EXPECT_EQ(variableAfter, 77);

  // Black at alpha 180 over the screen, and the notice's lines in (200, 200, 255).
  ASSERT_EQ(notice.width, 640);
  const uint32_t under = before.Row(5)[5], over = notice.Row(5)[5];
  EXPECT_NEAR(static_cast<int>((over >> 16) & 0xFF), static_cast<int>(((under >> 16) & 0xFF) * 75 / 255), 2);
  bool lineColour = false;
  for (int y = 168; y < 180 && !lineColour; ++y)
    for (int x = 50; x < 200 && !lineColour; ++x) lineColour = notice.Row(y)[x] == 0xFFC8C8FFu;
  EXPECT_TRUE(lineColour);
}

// F11 and F12 pressed while an error report of a running command waits: the key acts once the
// frame has ended, not under the command (the data update and the reset replace the common-event
// runner, the events and the pictures that the command is using), and the game goes on.
TEST_F(SystemKeysGameTest, F11AndF12DuringAnErrorReportActAfterTheFrame) {
  struct Case {
    int scanCode;
    uint8_t startKind;  // 3 a parallel common event, 1 an autorun one (the main interpreter)
  };
  for (const Case& c : {Case{kF11ScanCode, 3}, Case{kF12ScanCode, 3}, Case{kF11ScanCode, 1}}) {
    SCOPED_TRACE(testing::Message() << "key " << c.scanCode << ", start kind " << int(c.startKind));
    testsupport::TinyGame game;
    game.gameDat.settingsBytes[BasicData::kByteResetKey] = 1;
    game.AddMap(20, 15);
    // A read of a User DB type that does not exist is reported; the event then waits.
    testsupport::EventScript script;
    script.Wait(10).Database(99, 0, 0, testsupport::DbFlags(0, 0, 2, 1), 2000000).Wait(10);
    game.commonEvents.push_back(
        testsupport::MakeCommonEvent("Faulty", script.Finish(), static_cast<uint8_t>(0x20 | c.startKind)));
    ASSERT_TRUE(game.Write(folder));
    testsupport::TinyGame changed = game;
    changed.maps[0].Header.Width = 30;
    changed.maps[0].ResizeLayers(30, 15);

    int loadingScreens = 0;
    SetStartupImageObserver([&](int value) { loadingScreens += value == -1000 ? 1 : 0; });
    const std::string log = folder + "Game_ErrorLog.txt";
    int reports = 0, presents = 0, keyUp = -1, widthAfter = 0;
    kit::headless::SetPresentHook([&](int) {
      ++presents;
      if (presents == keyUp) kit::headless::ReleaseAllKeys();
      std::ifstream in(log);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      int seen = 0;
      for (std::size_t at = text.find(kLogSeparator); at != std::string::npos;
           at = text.find(kLogSeparator, at + 1))
        ++seen;
      if (seen > reports) {
        // The first report is answered by the key (the author changed the map meanwhile), every
        // later one by Enter.
        if (reports == 0) {
          ASSERT_TRUE(changed.Write(folder));
        }
        kit::headless::SetKey(reports == 0 ? c.scanCode : kEnterScanCode, true);
        keyUp = presents + 2;
        reports = seen;
      }
      if (TheMap.MapId == 0) widthAfter = TheMap.Width();
    });
    kit::headless::SetFrameLimit(kFrameLimit);
    ASSERT_EQ(RunGame("Test_Of_Main", folder), 0);
    ShutdownGame();
    kit::headless::SetPresentHook(nullptr);
    SetStartupImageObserver(nullptr);
    EXPECT_GE(reports, 1);
    if (c.scanCode == kF11ScanCode) {
      EXPECT_EQ(widthAfter, 30) << "the data update read the changed map";
      EXPECT_EQ(loadingScreens, 2);
    } else {
      EXPECT_EQ(loadingScreens, 3) << "the reset went back to the title once";
    }
    std::filesystem::remove(log);
  }
}

// The reset key (and, in test play, the data update) held while the report of a picture command
// in a parallel common event waits, with the system keys handled inside that wait as the game
// loop handles them: nothing is reset or replaced under the command (the data update would free
// the reporting runner's interpreter while it runs), which goes on with its next command in the
// same play; the key acts once the frame has ended, and once.
TEST_F(SystemKeysGameTest, TheResetKeyDuringAReportsWaitActsOnceTheReportingFrameHasEnded) {
  constexpr int32_t kGoneOn = 2000002;
  for (bool testPlay : {false, true}) {
    SCOPED_TRACE(testPlay ? "F11 in test play" : "F12");
    testsupport::TinyGame game;
    game.gameDat.settingsBytes[BasicData::kByteResetKey] = 1;
    game.AddMap(20, 15);
    // A picture whose file is missing is reported while the picture is being shown.
    testsupport::PictureWord show;
    testsupport::EventScript script;
    script.Wait(10)
        .Command(command_code::kPicture, {show.Word(), 1, 0, 1, 1, 1, 255, 0, 0, 100, 0, 0, 0x646464},
                 {"Picture/A picture file that is not there.png"})
        .VariableOperation(kGoneOn, 1, 0)
        .Wait(100);
    game.commonEvents.push_back(testsupport::MakeCommonEvent("Faulty", script.Finish(), 0x23));
    ASSERT_TRUE(game.Write(folder));

    int loadingScreens = 0, reports = 0, modeAfterKeys = -99, presents = 0, keyUp = -1;
    int32_t goneOnAfterReport = 0;
    bool replacedInWait = false;
    // The first start loads the loading images twice, the reset's restart point once more.
    SetStartupImageObserver([&](int value) { loadingScreens += value == -1000 ? 1 : 0; });
    kit::headless::SetPresentHook([&](int) {
      ++presents;
      if (presents == keyUp) kit::headless::ReleaseAllKeys();
      if (reports == 1 && goneOnAfterReport == 0) goneOnAfterReport = TheVariableStore.GetInt(kGoneOn);
      if (!GameReplacementHeld() || reports > 0) return;
      ++reports;
      kit::headless::SetKey(testPlay ? kF11ScanCode : kF12ScanCode, true);
      keyUp = presents + 3;
      const std::vector<PlayHolderVisits> before = VisitedPlayHolders();
      TheInputState.Poll();
      HandleSystemKeys(false);
      modeAfterKeys = TheEngineState.EngineMode;
      const std::vector<PlayHolderVisits> after = VisitedPlayHolders();
      for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
        replacedInWait = replacedInWait || before[i].LastEnd != after[i].LastEnd;
    });
    kit::headless::SetFrameLimit(kFrameLimit);
    ASSERT_EQ(RunGame(testPlay ? "Test_Of_Main" : "", folder), 0);
    ShutdownGame();
    kit::headless::SetPresentHook(nullptr);
    SetStartupImageObserver(nullptr);
    ASSERT_EQ(reports, 1);
    EXPECT_EQ(modeAfterKeys, 1) << "the reset acted inside the wait";
    EXPECT_FALSE(replacedInWait) << "the game was replaced inside the wait";
    EXPECT_EQ(goneOnAfterReport, 1) << "the command went on in the play it was reported in";
    EXPECT_EQ(loadingScreens, testPlay ? 2 : 3) << "the reset went back to the title once";
    std::filesystem::remove(folder + "Game_ErrorLog.txt");
  }
}

// One press, one screenshot: the key that ends the "screenshot taken" band's wait does only that,
// also a screenshot key still down at the next poll; another key ends it as well, and a later
// press of a screenshot key takes the next one.
TEST_F(SystemKeysGameTest, TheKeyThatEndsTheScreenshotsWaitTakesNoScreenshotItself) {
  constexpr int kScrollLockScanCode = 70;
  constexpr int kXScanCode = 45;
  struct Case {
    const char* name;
    std::vector<int> keys;  // pressed one after another, each ending the band before it
    std::size_t shots;
  };
  for (const Case& c : {Case{"Scroll Lock, Scroll Lock", {kScrollLockScanCode, kScrollLockScanCode}, 1},
                        Case{"Scroll Lock, X, Scroll Lock",
                             {kScrollLockScanCode, kXScanCode, kScrollLockScanCode}, 2}}) {
    SCOPED_TRACE(c.name);
    testsupport::TinyGame game;
    game.gameDat.settingsBytes[BasicData::kByteScreenshotKey] = 1;
    game.AddMap(20, 15);
    ASSERT_TRUE(game.Write(folder));
    auto shots = [&] {
      std::size_t count = 0;
      for (const auto& entry : std::filesystem::directory_iterator(folder))
        count += entry.path().filename().string().rfind("ScreenShot_", 0) == 0 ? 1 : 0;
      return count;
    };
    // The first key goes down at a frame and each later one ten frames after the one before;
    // while a band shows, the player lets go of the key that took it and presses the next,
    // which reaches the band's wait. Each stays down for three presents.
    std::size_t next = 0, seen = 0;
    int frames = 0, pressAt = kPressFrame, releaseAt = -1, held = 0;
    kit::headless::SetPresentHook([&](int) {
      // The frames of the game loop, once the loading screen is over.
      if (TheEngineState.EngineMode != 1 || TheMap.MapId != 0) return;
      ++frames;
      const std::size_t now = shots();
      const bool band = now > seen;
      seen = now;
      if (frames == releaseAt) kit::headless::SetKey(held, false);
      if (next >= c.keys.size()) return;
      if (band) {
        kit::headless::SetKey(held, false);
        held = c.keys[next++];
        kit::headless::QueueKey(3, held, true);
      } else if (frames == pressAt) {
        held = c.keys[next++];
        kit::headless::SetKey(held, true);
      } else {
        return;
      }
      releaseAt = frames + 3;
      pressAt = frames + 10;
    });
    kit::headless::SetFrameLimit(kFrameLimit);
    ASSERT_EQ(RunGame("", folder), 0);
    ShutdownGame();
    kit::headless::SetPresentHook(nullptr);
    EXPECT_EQ(next, c.keys.size());
    EXPECT_EQ(shots(), c.shots);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().filename().string().rfind("ScreenShot_", 0) == 0) std::filesystem::remove(entry.path());
  }
}

// The reset key that ended a report, still down over the reset it asked for: the next report, in
// the game the reset began, waits for the player as any report does (closing the window there
// stops the reporting command where it stands), and a key newly pressed in its wait ends it, the
// reset key pressed again among them.
TEST_F(SystemKeysGameTest, AResetKeyHeldOverTheResetLeavesTheNextReportWaiting) {
  constexpr int32_t kGoneOn = 2000002;
  struct KeyChange {
    int scanCode;
    bool held;
  };
  struct Case {
    const char* name;
    std::vector<KeyChange> answer;  // in the second report's wait, one pump after another
    int reports;                    // up to the window closed at the report after the answer
    int32_t goneOn;                 // the count of commands gone on past a report, in the last game
    int loadingScreens;
  };
  for (const Case& c :
       {Case{"the window closed unanswered", {}, 2, 0, 3},
        Case{"Enter pressed", {{kEnterScanCode, true}, {kEnterScanCode, false}}, 3, 1, 3},
        Case{"the reset key pressed again", {{kF12ScanCode, false}, {kF12ScanCode, true}}, 3, 0, 4}}) {
    SCOPED_TRACE(c.name);
    testsupport::TinyGame game;
    game.gameDat.settingsBytes[BasicData::kByteResetKey] = 1;
    game.AddMap(20, 15);
    // A read of a User DB type that does not exist is reported; the count goes up after it.
    testsupport::EventScript script;
    script.Wait(10)
        .Database(99, 0, 0, testsupport::DbFlags(0, 0, 2, 1), 2000000)
        .VariableOperation(kGoneOn, 1, 0, testsupport::Assign::Add)
        .Wait(10);
    game.commonEvents.push_back(testsupport::MakeCommonEvent("Faulty", script.Finish(), 0x23));
    ASSERT_TRUE(game.Write(folder));

    int loadingScreens = 0, reports = 0;
    SetStartupImageObserver([&](int value) { loadingScreens += value == -1000 ? 1 : 0; });
    const std::string log = folder + "Game_ErrorLog.txt";
    kit::headless::SetPresentHook([&](int) {
      std::ifstream in(log);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      int seen = 0;
      for (std::size_t at = text.find(kLogSeparator); at != std::string::npos;
           at = text.find(kLogSeparator, at + 1))
        ++seen;
      if (seen <= reports) return;
      reports = seen;
      // The player answers the first report by the reset key and keeps it down; the second by the
      // case's keys, or by closing the window; the one after by closing it.
      if (reports == 1) {
        kit::headless::SetKey(kF12ScanCode, true);
      } else if (reports == 2 && !c.answer.empty()) {
        for (std::size_t i = 0; i < c.answer.size(); ++i)
          kit::headless::QueueKey(static_cast<int>(i) + 2, c.answer[i].scanCode, c.answer[i].held);
      } else {
        kit::headless::ClickClose();
      }
    });
    kit::headless::SetFrameLimit(kFrameLimit);
    ASSERT_EQ(RunGame("", folder), 0);
    const int32_t goneOn = TheVariableStore.GetInt(kGoneOn);
    ShutdownGame();
    kit::headless::SetPresentHook(nullptr);
    SetStartupImageObserver(nullptr);
    kit::headless::ReleaseAllKeys();
    EXPECT_EQ(reports, c.reports);
    EXPECT_EQ(goneOn, c.goneOn) << "the report the window closed at had ended before";
    EXPECT_EQ(loadingScreens, c.loadingScreens);
    std::filesystem::remove(log);
  }
}

}  // namespace

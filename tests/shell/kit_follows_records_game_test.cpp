// What the kit and the game loop keep for the running game outside its records (the mouse
// cursor, the window title's mode, the pacing's wait balance, the frame skip, the play time's
// second) follows the records through every way the game is replaced: a return to the title,
// the reset key and a load, in the running game.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/basic_data.h"
#include "interpreter/command_table.h"
#include "interpreter/variable_store.h"
#include "platform/headless/headless.h"
#include "platform/surface.h"
#include "platform/time.h"
#include "platform/window.h"
#include "shell/loading_screen.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "state/play_holders.h"
#include "state/system_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/map_writer.h"
#include "tests/support/save_writer.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;
using command_code::kSaveLoad;
using variable_number::kSystemVariableFirst;
using testsupport::StringOp;
using testsupport::StringSource;

constexpr int32_t V0 = 2000000;  // the wait asked, in milliseconds
constexpr int32_t V2 = 2000002;  // the stage the test sets: which event runs
constexpr int32_t V5 = 2000005;  // set by the test once the game saved: a fresh play reads 0
constexpr int kF5ScanCode = 63;
constexpr int kF8ScanCode = 66;
constexpr int kF9ScanCode = 67;
constexpr int kF12ScanCode = 88;
constexpr int kStageReturnToTitle = 1, kStageSave = 2, kStageLoad = 3, kStageWait = 4;
constexpr int kStageConfine = 5;
constexpr int32_t S0 = 3000000;  // the text the entry starts with
constexpr int kEnterScanCode = 28;
constexpr int64_t kSecond = 1000000;

// A common event that runs by itself while the stage variable holds value.
CommonEvent AtStage(const std::string& name, EventScript script, int32_t value) {
  CommonEvent event = testsupport::MakeCommonEvent(name, script.Finish(), 0x21);
  event.ConditionVariable = V2;
  event.ConditionValue = value;
  return event;
}

// The start of a stage's event: the stage back to 0, so that it runs once.
EventScript Once() {
  EventScript script;
  script.VariableOperation(V2, 0, 0);
  return script;
}

// The game every test plays: one map, the keys allowed, and the events of the stages.
testsupport::TinyGame StagedGame(int framesPerSecond = 60) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.gameDat.settingsBytes[BasicData::kByteFramesPerSecond] = static_cast<int8_t>(framesPerSecond);
  for (int byte : {BasicData::kByteResetKey, BasicData::kByteFrameSkipKey, BasicData::kByteTitleInfoKey})
    game.gameDat.settingsBytes[byte] = 1;
  game.commonEvents.push_back(AtStage("Title", Once().ReturnToTitle(), kStageReturnToTitle));
  game.commonEvents.push_back(AtStage("Save", Once().Command(kSaveLoad, {0, 1}), kStageSave));
  game.commonEvents.push_back(AtStage("Load", Once().Command(kSaveLoad, {1, 1}), kStageLoad));
  game.commonEvents.push_back(
      AtStage("Wait", Once().VariableOperation(V0, 500, 0).FileOperation(5, "", "", V0), kStageWait));
  // The cursor lock allowed and switched on by the game (system values 69 and 70).
  game.commonEvents.push_back(AtStage("Confine",
                                      Once()
                                          .VariableOperation(kSystemVariableFirst + 69, 1, 0)
                                          .VariableOperation(kSystemVariableFirst + 70, 1, 0),
                                      kStageConfine));
  return game;
}

// The ways the game is replaced that the tests go through.
enum class Way { kReturnToTitle, kResetKey, kLoad };

// Drives a run: the hook sees each present of the running game (not the loading screens') with
// the clock's time since the first one, and the number of replacements seen so far (a fresh
// play's variables: the test's mark is gone).
class KitFollowsRecordsGameTest : public shelltest::ShellTest {
 protected:
  void TearDown() override {
    SetStartupImageObserver(nullptr);
    ShellTest::TearDown();
  }

  struct Present {
    int frame;     // presents of the running game so far
    int64_t at;    // microseconds since the first
    int replaced;  // replacements seen so far
  };

  struct RunState {
    int frames = 0;
    int64_t first = -1;
    bool loading = false;
    bool marked = false;
    int replaced = 0;
  };

  void Run(const testsupport::TinyGame& game, int frameLimit, std::function<void(const Present&)> watch,
           const std::string& commandLine = "") {
    ASSERT_TRUE(game.Write(folder));
    auto run = std::make_shared<RunState>();
    SetStartupImageObserver([run](int value) {
      if (value == -1000) run->loading = true;
      if (value == -999) run->loading = false;
    });
    kit::headless::SetPresentHook([run, watch](int) {
      if (TheEngineState.EngineMode != 1 || run->loading) return;
      const int64_t now = kit::GetNowMicroseconds();
      if (run->first < 0) run->first = now;
      ++run->frames;
      if (!run->marked && run->frames >= 10) {
        TheVariableStore.SetInt(V5, 1);
        run->marked = true;
      } else if (run->marked && TheVariableStore.GetInt(V5) == 0) {
        ++run->replaced;
        TheVariableStore.SetInt(V5, 1);
      }
      watch({run->frames, now - run->first, run->replaced});
    });
    kit::headless::SetFrameLimit(frameLimit);
    ASSERT_EQ(RunGame(commandLine, folder), 0);
    ShutdownGame();
  }

  static void Press(int scanCode, int frame, int at) {
    if (frame == at) kit::headless::SetKey(scanCode, true);
    if (frame == at + 2) kit::headless::SetKey(scanCode, false);
  }

  // Starts the replacement of the way at this present.
  static void Replace(Way way, int frame, int at) {
    switch (way) {
      case Way::kReturnToTitle:
        if (frame == at) TheVariableStore.SetInt(V2, kStageReturnToTitle);
        break;
      case Way::kResetKey: Press(kF12ScanCode, frame, at); break;
      case Way::kLoad:
        if (frame == at) TheVariableStore.SetInt(V2, kStageLoad);
        break;
    }
  }
};

// A game hides the cursor, then is replaced: a restart's fresh record shows it; a load takes the
// save's flag, and a save of a format without the flag (before 109) the fresh record's. The
// kit's cursor says what the record says at every frame after, as system value 74 does.
TEST_F(KitFollowsRecordsGameTest, TheKitsCursorFollowsTheRecordAfterEachReplacement) {
  struct Case {
    const char* label;
    Way way;
    int saveFormat;  // 0: the game's own save, made while the cursor showed
    bool shownAfter;
  };
  const Case cases[] = {
      {"return to the title", Way::kReturnToTitle, 0, true},
      {"reset key", Way::kResetKey, 0, true},
      {"load of the game's own save", Way::kLoad, 0, true},
      {"load of a save of format 109, made while hidden", Way::kLoad, 109, false},
      {"load of a save of format 139, made while hidden", Way::kLoad, 139, false},
      {"load of a save of format 108, made while hidden", Way::kLoad, 108, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TearDown();
    SetUp();
    testsupport::TinyGame game = StagedGame();
    int checked = 0, mismatched = 0;
    bool hiddenBefore = false, written = c.saveFormat == 0;
    const std::string savePath = folder + "Save/SaveData01.sav";
    Run(game, 160, [&](const Present& p) {
      if (p.frame == 5) TheVariableStore.SetInt(V2, kStageSave);
      if (p.frame == 20) TheVariableStore.SetSystemVariable(74, 0);
      if (p.frame == 25) {
        hiddenBefore = !kit::IsMouseCursorShown();
        // The game's own save is replaced by one of the format, of the play before the test's
        // mark.
        if (!written && !testsupport::ReadFixtureFile(savePath).empty()) {
          TheVariableStore.SetInt(V5, 0);
          written = testsupport::WriteFixtureFile(
              savePath, testsupport::OldFormatSaveOfTheGame(c.saveFormat));
          TheVariableStore.SetInt(V5, 1);
        }
      }
      Replace(c.way, p.frame, 30);
      if (p.replaced == 0) return;
      ++checked;
      const bool shown = kit::IsMouseCursorShown();
      if (shown != (TheSystemState.MouseCursorShown != 0) ||
          shown != (TheVariableStore.GetSystemVariable(74) != 0) || shown != c.shownAfter)
        ++mismatched;
    });
    EXPECT_TRUE(hiddenBefore);
    EXPECT_TRUE(written);
    EXPECT_GT(checked, 50);
    EXPECT_EQ(mismatched, 0);
  }
}

// The wait command of 500 ms pauses the game 500 ms, also in a game of 30 frames a second
// whose pacing sleeps in every pass, after ten seconds of play, after a restart and after a
// load (the balance goes through both).
TEST_F(KitFollowsRecordsGameTest, AWaitOf500MillisecondsPauses500) {
  struct Case {
    const char* label;
    int framesPerSecond;
    int replaceAtSecond;  // -1: no replacement
    Way way;
  };
  const Case cases[] = {
      {"30 frames, 10 s of play", 30, -1, Way::kResetKey},
      {"30 frames, after a restart", 30, 8, Way::kResetKey},
      {"30 frames, after a load", 30, 8, Way::kLoad},
      {"60 frames, 10 s of play", 60, -1, Way::kResetKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TearDown();
    SetUp();
    testsupport::TinyGame game = StagedGame(c.framesPerSecond);
    int replaceAt = -1, askedAt = -1;
    int64_t askedTime = 0, spanEnd = -1;
    // The pause is what the second of frames after the ask takes beyond a second of frames.
    const int span = c.framesPerSecond;
    Run(game, c.framesPerSecond * 14, [&](const Present& p) {
      if (p.frame == 5) TheVariableStore.SetInt(V2, kStageSave);
      if (c.replaceAtSecond >= 0 && replaceAt < 0 && p.at >= c.replaceAtSecond * kSecond)
        replaceAt = p.frame;
      if (replaceAt >= 0) Replace(c.way, p.frame, replaceAt);
      const bool ready =
          c.replaceAtSecond < 0 ? p.at >= 10 * kSecond : p.replaced > 0 && p.frame > replaceAt + 30;
      if (ready && askedAt < 0) {
        askedAt = p.frame;
        TheVariableStore.SetInt(V2, kStageWait);
      }
      if (askedAt >= 0 && p.frame == askedAt) askedTime = p.at;
      if (askedAt >= 0 && p.frame == askedAt + span) spanEnd = p.at;
    });
    ASSERT_GE(askedAt, 0);
    ASSERT_GE(spanEnd, 0);
    const int64_t frame = kSecond / c.framesPerSecond;
    const int64_t pause = spanEnd - askedTime - span * frame;
    // The whole pause, however the pacing spreads it over the frames, give or take two frames.
    EXPECT_GE(pause, 500000 - 2 * frame);
    EXPECT_LE(pause, 500000 + 2 * frame);
  }
}

// F5 in a game that holds 60 passes a second: each level draws 60, 30 and 15 frames a second,
// and the game's logic goes on at 60.
TEST_F(KitFollowsRecordsGameTest, FrameSkipDrawsFewerFramesAndKeepsTheLogic) {
  struct Sample {
    int64_t at;
    int passes, level;
  };
  std::vector<Sample> samples;
  int lastPress = -1000;
  Run(StagedGame(), 260, [&](const Present& p) {
    samples.push_back({p.at, TheSystemState.FrameCounter, TheSystemState.FrameSkipLevel});
    // Two seconds at each level.
    const int level = TheSystemState.FrameSkipLevel;
    if (p.at >= (level + 1) * 2 * kSecond && level < 2 && p.frame > lastPress + 3) {
      lastPress = p.frame;
    }
    Press(kF5ScanCode, p.frame, lastPress);
  });
  const int expected[] = {60, 30, 15};
  for (int level = 0; level < 3; ++level) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    // The second before the next press, once the rate is steady.
    const int64_t from = (level * 2 + 1) * kSecond, to = (level * 2 + 2) * kSecond;
    const Sample* first = nullptr;
    const Sample* last = nullptr;
    int drawn = 0;
    for (const Sample& s : samples) {
      if (s.at < from || s.at >= to || s.level != level) continue;
      if (!first) first = &s;
      last = &s;
      ++drawn;
    }
    ASSERT_TRUE(first != nullptr && last->at > first->at);
    EXPECT_NEAR(drawn, expected[level], 2);
    const double logicRate = (last->passes - first->passes) * 1e6 / static_cast<double>(last->at - first->at);
    EXPECT_NEAR(logicRate, 60.0, 2.0);
  }
}

// A game reset with F12 0.85 s into a second of play starts at 0 s: neither the old game's
// unfinished second nor the loading screen counts.
TEST_F(KitFollowsRecordsGameTest, ARestartedGameStartsItsPlayTimeAtZero) {
  int pressAt = -1, framesAfter = 0;
  int32_t playTime = -1;
  Run(StagedGame(), 400, [&](const Present& p) {
    if (pressAt < 0 && p.at > 2 * kSecond && TheSystemState.PlayTimeMsPart >= 850 &&
        TheSystemState.PlayTimeMsPart < 870)
      pressAt = p.frame;
    if (pressAt >= 0 && p.replaced == 0) Press(kF12ScanCode, p.frame, pressAt);
    if (p.replaced > 0 && ++framesAfter == 3) playTime = TheSystemState.PlayTimeSeconds;
  });
  ASSERT_GE(pressAt, 0);
  EXPECT_EQ(playTime, 0);
}

// The frame-rate line the player chose with F8 stays through F9, the game's writes of system
// values 69 and 70 and a load: each sets the title again in the mode it shows.
TEST_F(KitFollowsRecordsGameTest, TheFrameRateLineStaysThroughTheCursorLockAndALoad) {
  testsupport::TinyGame game = StagedGame();
  std::vector<std::string> seen;  // the title after each step, a few frames later
  auto title = [] {
    const std::vector<std::string>& titles = kit::headless::ShownWindowTitles();
    return titles.empty() ? std::string() : titles.back();
  };
  Run(game, 200, [&](const Present& p) {
    if (p.frame == 5) TheVariableStore.SetInt(V2, kStageSave);
    Press(kF8ScanCode, p.frame, 15);
    if (p.frame == 40) TheVariableStore.SetInt(V2, kStageConfine);
    Press(kF9ScanCode, p.frame, 70);
    if (p.frame == 100) TheVariableStore.SetInt(V2, kStageLoad);
    if (p.frame == 30 || p.frame == 60 || p.frame == 90 || p.frame == 130) seen.push_back(title());
  });
  ASSERT_EQ(seen.size(), 4u);
  const char* steps[] = {"F8", "values 69 and 70", "F9", "load"};
  for (std::size_t i = 0; i < seen.size(); ++i)
    EXPECT_EQ(seen[i].rfind("[ScreenFPS", 0), 0u) << steps[i] << ": " << seen[i];
  // The cursor lock's state is in the line once the game allowed it.
  EXPECT_NE(seen[1].find("Mouse Lock[ON]"), std::string::npos) << seen[1];
  EXPECT_NE(seen[2].find("Mouse Lock[OFF]"), std::string::npos) << seen[2];
}

// A text entry open under an error report and under the test-play overlay (F8), each drawn in
// the reporter's font: once they are gone, the entry is drawn in its own font again, at the
// window's magnification.
TEST_F(KitFollowsRecordsGameTest, ATextEntryUnderAReportOrTheOverlayIsDrawnAsBefore) {
  struct Case {
    const char* label;
    bool report;  // else the overlay
    int magnification;
  };
  const Case cases[] = {
      {"report", true, 1}, {"report, magnified", true, 2},
      {"overlay", false, 1}, {"overlay, magnified", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TearDown();
    SetUp();
    testsupport::TinyGame game = StagedGame();
    game.gameDat.settingsBytes[BasicData::kByteMagnification] = static_cast<int8_t>(c.magnification);
    EventScript entry;
    entry.StringOperation(S0, StringSource::Literal, StringOp::Assign, 0, "Wide names")
        .StringOperation(S0, StringSource::Keyboard, StringOp::Assign, 16, "", "",
                         testsupport::string_flag::kStartWithDestination);
    game.commonEvents.push_back(testsupport::MakeCommonEvent("Entry", entry.Finish(), 0x21));
    // A read of a User DB type that does not exist is reported, once the entry's frame is steady.
    if (c.report) {
      EventScript faulty;
      faulty.Wait(40).Database(99, 0, 0, testsupport::DbFlags(0, 0, 2, 1), 2000000).Wait(100000);
      game.commonEvents.push_back(testsupport::MakeCommonEvent("Faulty", faulty.Finish(), 0x23));
    }
    kit::Surface before, still, during, after;
    bool reported = false;
    int frames = 0;
    Run(game, 120, [&](const Present& p) {
      frames = p.frame;
      if (p.frame == 30) before = kit::headless::PresentedFrame();
      if (p.frame == 33) still = kit::headless::PresentedFrame();
      if (GameReplacementHeld()) {
        // The report is shown: the player ends it.
        reported = true;
        kit::headless::SetKey(kEnterScanCode, true);
        return;
      }
      kit::headless::SetKey(kEnterScanCode, false);
      if (!c.report) Press(kF8ScanCode, p.frame, 35);
      if (p.frame == 37) during = kit::headless::PresentedFrame();
      if (p.frame == 80) {
        after = kit::headless::PresentedFrame();
      }
    }, "Test_Of_Main");
    ASSERT_EQ(before.width, 640 * c.magnification) << frames << " frames";
    ASSERT_TRUE(before.pixels == still.pixels) << "the entry's frame is steady";
    int lit = 0, differing = 0;
    for (std::size_t i = 0; i < before.pixels.size(); ++i) {
      lit += (before.pixels[i] & 0xFFFFFFu) != 0 ? 1 : 0;
      differing += before.pixels[i] != after.pixels[i] ? 1 : 0;
    }
    EXPECT_GT(lit, 0);
    EXPECT_EQ(differing, 0);
    // The report was shown, or the overlay drawn over the entry.
    if (c.report) {
      EXPECT_TRUE(reported);
    } else {
      EXPECT_FALSE(during.pixels == before.pixels);
    }
  }
}

}  // namespace

// Numbers and texts in the running game: an autorun event computes, reads the map and the hero,
// reads a text file the game ships, cuts and replaces its lines, asks the player for a name in a
// keyboard entry and writes what it found into a text file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/error_report.h"
#include "interpreter/command_table.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/main_interpreter.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/game_player.h"
#include "platform/file.h"
#include "platform/headless/headless.h"
#include "platform/text_input.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "state/system_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/map_writer.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::Assign;
using testsupport::Calc;
using testsupport::EventScript;
using testsupport::StringOp;
using testsupport::StringSource;

constexpr int32_t V0 = 2000000;
constexpr int32_t V1 = 2000001;
constexpr int32_t V2 = 2000002;
constexpr int32_t V3 = 2000003;
constexpr int32_t kDone = 2000009;
constexpr int32_t S1 = 3000001;
constexpr int32_t S2 = 3000002;
constexpr int32_t S3 = 3000003;
constexpr int32_t S4 = 3000004;
// The 124 sources: a character's property, another item.
constexpr int32_t kCharacterSource = 1 << 12;
constexpr int32_t kOtherSource = 3 << 12;
// The sample game's hero name.
constexpr int32_t kSampleHeroName = 3000000;
constexpr int kPumpsPerFrame = 1000000 / 60 / kit::headless::kPumpMicroseconds;

class VariableOpsGameTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    RestoreCommandTable();
  }
};

TEST_F(VariableOpsGameTest, AnAutorunEventComputesReadsAsksAndWrites) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.system.startX = 9;
  game.system.startY = 7;
  EventScript script;
  script.VariableOperation(V0, 6, 7, Assign::Set, Calc::Multiply)
      .VariableOperation(V1, V0, 8, Assign::Set, Calc::Add, false, true)
      .Command(command_code::kVariableOperationPlus, {V2, kOtherSource, 15})       // the map's width
      .Command(command_code::kVariableOperationPlus, {V3, kCharacterSource, -2, 0})  // the hero's X in cells
      .StringOperation(S1, StringSource::Literal, StringOp::Query, 0, "Data/Text/Names.txt")
      .StringOperation(S2, StringSource::Operand, StringOp::CutFirstLine, S1)
      .StringOperation(S1, StringSource::Literal, StringOp::ReplaceAll, 0, "second", "2nd")
      .StringOperation(S3, StringSource::Literal, StringOp::Assign, 0, "Al")
      .StringOperation(S3, StringSource::Keyboard, StringOp::Assign, 16, "", "",
                       testsupport::string_flag::kStartWithDestination)
      .StringOperation(S4, StringSource::Literal, StringOp::Assign, 0,
                       "\\v[1],\\v[2],\\v[3],\\s[2],\\s[3]\n\\s[1]")
      .StringOperation(S4, StringSource::Literal, StringOp::WriteFile, 0, "Save/Result.txt")
      .VariableOperation(kDone, 1, 0);
  game.commonEvents.push_back(
      testsupport::MakeQueuedCommonEvent("Start", script.Finish(), kDone, 0));
  ASSERT_TRUE(game.Write(folder));
  const std::string names = "first\r\nsecond\r\nthird";
  ASSERT_TRUE(testsupport::WriteBytesToFile(folder + "Data/Text/Names.txt",
                                            std::vector<uint8_t>(names.begin(), names.end())));

  // The player types the rest of the name a frame after the entry shows, and confirms it.
  bool typed = false;
  kit::headless::SetPresentHook([&](int) {
    if (typed || !kit::IsTextInputActive()) return;
    typed = true;
    kit::headless::QueueTextInput(kPumpsPerFrame, "ex", {kit::TextInputKey::Enter});
  });
  kit::headless::SetFrameLimit(300);
  EXPECT_EQ(RunGame("", folder), 0);

  EXPECT_TRUE(typed);
  EXPECT_EQ(TheVariableStore.GetInt(V0), 42);
  EXPECT_EQ(TheVariableStore.GetInt(V1), 50);
  EXPECT_EQ(TheVariableStore.GetInt(V2), 20);
  EXPECT_EQ(TheVariableStore.GetInt(V3), 9);
  EXPECT_EQ(TheVariableStore.GetString(S2), "first");
  EXPECT_EQ(TheVariableStore.GetString(S1), "2nd\nthird");
  EXPECT_EQ(TheVariableStore.GetString(S3), "Alex");
  EXPECT_EQ(TheVariableStore.GetInt(kDone), 1);
  std::vector<uint8_t> written;
  ASSERT_TRUE(kit::ReadWholeFile(folder + "Save/Result.txt", written));
  EXPECT_EQ(std::string(written.begin(), written.end()), "50,20,9,first,Alex\r\n2nd\r\nthird");
  ShutdownGame();
}

// Character properties by variable number on the real map: a map event found by its ID (the
// second in the list), the hero and a follower, written and read back.
TEST_F(VariableOpsGameTest, CharacterPropertiesAreWrittenAndReadByVariableNumber) {
  constexpr int32_t kEvent7 = 9100070, kHero = 9180000, kFollower1 = 9180010;
  testsupport::TinyGame game;
  MapData& map = game.AddMap(20, 15);
  map.Events.push_back(testsupport::MakeMapEvent(
      2, "First", 1, 1, {testsupport::MakeEventPage(EventScript().Finish())}));
  map.Events.push_back(testsupport::MakeMapEvent(
      7, "Second", 3, 3, {testsupport::MakeEventPage(EventScript().Finish())}));
  game.system.startX = 9;
  game.system.startY = 7;
  // Sheets of four directions: diagonal facings turn into straight ones.
  game.gameDat.settingsBytes[BasicData::kByteGraphicDirections] = 4;
  EventScript script;
  script.VariableOperation(kEvent7 + 0, 4, 0)     // X in cells
      .VariableOperation(kEvent7 + 3, 13, 0)      // Y in half cells
      .VariableOperation(kEvent7 + 6, 7, 0)       // no eight directions: 7 becomes 2
      .VariableOperation(kEvent7 + 7, 6, 0)       // pixel offset X
      .VariableOperation(kHero + 6, 9, 0)         // the hero: 9 becomes 8
      .VariableOperation(kHero + 5, 300, 0)       // shadow: its low byte
      .VariableOperation(kFollower1 + 6, 3, 0)    // a follower: 3 becomes 2
      .VariableOperation(V0, kEvent7 + 1, 0, Assign::Set, Calc::Add, false)
      .VariableOperation(V1, kEvent7 + 2, 0, Assign::Set, Calc::Add, false)
      .VariableOperation(V2, kHero + 5, 0, Assign::Set, Calc::Add, false)
      .VariableOperation(V3, kFollower1 + 0, 0, Assign::Set, Calc::Add, false)
      .VariableOperation(kDone, 1, 0);
  game.commonEvents.push_back(testsupport::MakeQueuedCommonEvent("Start", script.Finish(), kDone, 0));
  ASSERT_TRUE(game.Write(folder));
  kit::headless::SetFrameLimit(60);
  EXPECT_EQ(RunGame("", folder), 0);

  ASSERT_EQ(TheVariableStore.GetInt(kDone), 1);
  ASSERT_EQ(TheMap.Events.size(), 2u);
  const Game_Event& second = TheMap.Events[1];
  ASSERT_EQ(second.Id, 7);
  EXPECT_EQ(second.X, 8);
  EXPECT_EQ(second.Y, 13);
  EXPECT_EQ(second.Direction, 2);
  EXPECT_EQ(second.PixelShiftX, 6);
  EXPECT_EQ(TheMap.Events[0].X, 2) << "the first event stays where it was";
  EXPECT_EQ(TheHero.Direction, 8);
  ASSERT_FALSE(TheHero.ShadowNumbers.empty());
  EXPECT_EQ(TheHero.ShadowNumbers[0], 300 & 0xFF);
  EXPECT_EQ(TheSystemState.HeroShadow, 300);
  EXPECT_EQ(TheHero.Followers[0].Direction, 2);
  EXPECT_EQ(TheVariableStore.GetInt(V0), 6);  // half-cell Y 13 is cell 6
  EXPECT_EQ(TheVariableStore.GetInt(V1), 8);
  EXPECT_EQ(TheVariableStore.GetInt(V2), 300 & 0xFF);
  EXPECT_EQ(TheVariableStore.GetInt(V3), TheHero.Followers[0].X / 2);
  ShutdownGame();
}

// The sample game asks for the hero's name at its start, offering a default one.
TEST_F(VariableOpsGameTest, TheSampleGameAsksForTheHerosName) {
  std::filesystem::path sample = std::filesystem::path(KUVO_BINARY_DIR) / "sample";
  if (!std::filesystem::exists(sample / "Data")) GTEST_SKIP() << "the sample game is not built";
  std::filesystem::copy(sample / "Data", std::filesystem::path(folder) / "Data",
                        std::filesystem::copy_options::recursive);
  std::string offered;
  kit::headless::SetPresentHook([&](int) {
    if (!offered.empty() || !kit::IsTextInputActive()) return;
    offered = kit::GetTextInputText(TheMainInterpreter.TextInputHandle) + "|" +
              std::to_string(TheSystemState.TextEntryX);
    using kit::TextInputKey;
    kit::headless::QueueTextInput(kPumpsPerFrame, "",
                                  std::vector<TextInputKey>(4, TextInputKey::Backspace));
    kit::headless::QueueTextInput(2 * kPumpsPerFrame, "Mia", {TextInputKey::Enter});
  });
  kit::headless::SetFrameLimit(300);
  EXPECT_EQ(RunGame("", folder), 0);
  EXPECT_EQ(offered, "Kuvo|240");
  EXPECT_EQ(TheVariableStore.GetString(kSampleHeroName), "Mia");
  EXPECT_FALSE(kit::IsTextInputActive());
  ShutdownGame();
}

}  // namespace

namespace {

std::string ErrorLog(const std::string& folder) {
  return testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt");
}

using testsupport::CountOccurrences;

constexpr int kConfirmKey = 44;
// The report of a read of User DB type 50, which the games below do not have.
constexpr const char* kMissingTypeReport =
    "[User DB] Error: reading type number 50, which does not exist";

// What a frame did, seen at its present: the reports whose lines were built and the commands
// counted toward the frame's limit.
struct FrameWork {
  int64_t builtReports = 0;
  int32_t commands = 0;
};

// Runs the game with the confirm key held, so that every shown report ends its wait; gives the
// work of each frame.
std::vector<FrameWork> RunWithConfirmHeld(const std::string& folder, int frames) {
  std::vector<FrameWork> work;
  int64_t built = BuiltReportCount();
  kit::headless::SetKey(kConfirmKey, true);
  kit::headless::SetPresentHook([&](int) {
    work.push_back({BuiltReportCount() - built, TheEngineState.CommandsThisFrame});
    built = BuiltReportCount();
    kit::headless::SetKey(kConfirmKey, true);
  });
  kit::headless::SetFrameLimit(frames);
  EXPECT_EQ(RunGame("", folder), 0);
  kit::headless::SetPresentHook(nullptr);
  return work;
}

// A frame passes its command limit by the few commands its interpreters count before they see it.
constexpr int32_t kCommandsPastTheLimit = 10;

// The most reports built in one frame, and the most commands one frame counted.
FrameWork MostWork(const std::vector<FrameWork>& work) {
  FrameWork most;
  for (const FrameWork& frame : work) {
    most.builtReports = std::max(most.builtReports, frame.builtReports);
    most.commands = std::max(most.commands, frame.commands);
  }
  return most;
}

// A range of two million cells set from a User DB cell of a type the game does not have: every
// read of the range fails.
void FailingRange(EventScript& script) {
  namespace flag = testsupport::variable_flag;
  constexpr int32_t kMissingUserDbCell = 1050000000;
  script.VariableOperationWord(V0, kMissingUserDbCell, 0, Assign::Set, Calc::Add,
                               flag::kRightLiteral | flag::kRange, {2000000});
}

// A range of two million destinations whose every step fails (its left operand reads a User DB
// type that does not exist): the range reports once, a frame builds no more than its first
// failure's report and the few of its frame, and it counts no more commands than a frame may run.
TEST_F(VariableOpsGameTest, AFailingRangeReportsOnceAndItsFrameEndsSoon) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  EventScript script;
  FailingRange(script);
  script.VariableOperation(kDone, 1, 0);
  game.commonEvents.push_back(
      testsupport::MakeQueuedCommonEvent("Range", script.Finish(), kDone, 0));
  ASSERT_TRUE(game.Write(folder));

  const FrameWork most = MostWork(RunWithConfirmHeld(folder, 150));
  EXPECT_EQ(TheVariableStore.GetInt(kDone), 1);
  EXPECT_LE(most.builtReports, 3);
  EXPECT_LE(most.commands, kRunawayCommandLimit + kCommandsPastTheLimit);
  const std::string log = ErrorLog(folder);
  EXPECT_EQ(CountOccurrences(log, kMissingTypeReport + std::string("\r\n")), 1u) << log.substr(0, 2000);
  EXPECT_EQ(CountOccurrences(log, kMissingTypeReport + std::string(" (x")), 1u) << log.substr(0, 2000);
  ShutdownGame();
}

// A parallel event whose range keeps failing runs it again in every frame: each of those frames
// builds the first failure's report and the few of its frame, whatever the range's length, and
// the first error is shown.
TEST_F(VariableOpsGameTest, AParallelEventWhoseRangeKeepsFailingKeepsItsFramesShort) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  EventScript script;
  FailingRange(script);
  game.commonEvents.push_back(
      testsupport::MakeCommonEventWhile("Range", script.Finish(), 0x22, kDone, 0));
  ASSERT_TRUE(game.Write(folder));

  const std::vector<FrameWork> work = RunWithConfirmHeld(folder, 120);
  ASSERT_GT(work.size(), 60u);
  const FrameWork most = MostWork(work);
  EXPECT_LE(most.builtReports, 3);
  EXPECT_LE(most.commands, kRunawayCommandLimit + kCommandsPastTheLimit);
  const std::string log = ErrorLog(folder);
  EXPECT_EQ(log.rfind(kMissingTypeReport + std::string("\r\n"), 0), 0u) << log.substr(0, 2000);
  // The range ran again and again, each run held back behind its one report.
  EXPECT_GT(CountOccurrences(log, kMissingTypeReport + std::string(" (x")), 3u) << log.substr(0, 2000);
  ShutdownGame();
}

// An event that fails and reserves itself is picked again and again within one frame
// until the runaway limit: each frame shows its report once and logs the repeats with their count.
TEST_F(VariableOpsGameTest, AReportRepeatedWithinAFrameIsShownOnce) {
  constexpr int32_t kMissingCell = 1050000000;
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  EventScript script;
  script.VariableOperationWord(V0, kMissingCell, 0, Assign::Set, Calc::Add,
                               testsupport::variable_flag::kRightLiteral);
  script.ReserveEvent(500000);
  game.commonEvents.push_back(testsupport::MakeCommonEvent("Again", script.Finish(), 0x21));
  ASSERT_TRUE(game.Write(folder));

  // One frame of the loop is enough: the run ends at the second present after its report.
  kit::headless::SetKey(kConfirmKey, true);
  int endAt = 0;
  kit::headless::SetPresentHook([&](int presented) {
    kit::headless::SetKey(kConfirmKey, true);
    if (endAt == 0 && kit::os::PathExists(folder + "Game_ErrorLog.txt")) {
      endAt = presented + 2;
      kit::headless::SetFrameLimit(endAt);
    }
  });
  kit::headless::SetFrameLimit(150);
  EXPECT_EQ(RunGame("", folder), 0);
  const std::string log = ErrorLog(folder);
  EXPECT_LT(log.size(), 4000u) << log.substr(0, 2000);
  EXPECT_EQ(CountOccurrences(log, kMissingTypeReport + std::string("\r\n")), 1u) << log.substr(0, 2000);
  EXPECT_EQ(CountOccurrences(log, kMissingTypeReport + std::string(" (x")), 1u) << log.substr(0, 2000);
  ShutdownGame();
}

}  // namespace

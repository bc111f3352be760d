// Operands through the running game, with the common events prepared (as shipped) and as loaded
// (test play with a value watch): a random loop count is drawn once for both the skip and the
// count, and so is every operand a command reads for its test and then for its value; a text
// written with a byte-order mark reads back as written, in a code-page game as in a UTF-8 one;
// and "this event" of a common event that no map event runs reads as a place that does not exist,
// while a map event reads its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/common_event.h"
#include "interpreter/variable_store.h"
#include "platform/codepage.h"
#include "platform/headless/headless.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/report_presents.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/archive_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/map_writer.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::Assign;
using testsupport::Calc;
using testsupport::EventScript;
using testsupport::Set;
using testsupport::StringOp;
using testsupport::StringSource;

constexpr int32_t kVar = 2000000;
constexpr int32_t kStr = 3000000;
constexpr int32_t kDone = kVar + 1;
// Read and written, the engine random source's seed (the last number drawn).
constexpr int32_t kSeed = 9000110;
constexpr int32_t kRandom0To3 = 8000003;
constexpr int32_t kThisSelf = 1100000;
constexpr int32_t kThisProperty = 9190000;
constexpr int32_t kThisCommonSelf = 1600000;
constexpr uint8_t kAutorun = 0x21;
constexpr uint8_t kParallelPage = 2;
constexpr int32_t kSetVariableRoute = 28;
constexpr int kFrames = 90;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The generator's next seed, as the engine draws it.
uint32_t NextSeed(uint32_t seed) {
  do {
    seed = static_cast<uint32_t>(static_cast<uint64_t>(seed) * 16807u % 2147483647u);
  } while (seed > 2000000000u);
  return seed;
}

// How many numbers were drawn to go from one seed to the other; -1 for more than eight.
int DrawsBetween(uint32_t from, uint32_t to) {
  for (int n = 0; n <= 8; ++n, from = NextSeed(from)) {
    if (from == to) return n;
  }
  return -1;
}

// V = W, W a variable number that the command resolves.
void Copy(EventScript& script, int32_t destination, int32_t source, int32_t flags = 0) {
  script.VariableOperationWord(destination, source, 0, Assign::Set, Calc::Add, flags);
}

// Runs the game written to folder once as shipped and once in test play with the lists as
// loaded; check looks at the game's state after each run.
struct RunOptions {
  bool utf8GameDat = true;
  // No error report is expected.
  bool quiet = true;
};

template <typename Check>
void RunPreparedAndAsLoaded(testsupport::TinyGame game, const std::string& folder, Check check,
                            RunOptions options = {}) {
  // A common event that never runs asks for the value watch: the lists stay as loaded.
  game.commonEvents.push_back(testsupport::MakeCommonEvent(
      "Watch", EventScript().Command(command_code::kDebugText, {}, {"ValWatch:ON=2000099"}).Finish()));
  ASSERT_TRUE(game.Write(folder));
  if (!options.utf8GameDat) {
    testsupport::GameDatOptions codePage;
    codePage.utf8 = false;
    ASSERT_TRUE(testsupport::WriteBytesToFile(folder + "Data/BasicData/Game.dat",
                                              testsupport::WriteGameDat(game.gameDat, codePage)));
  }
  for (bool prepared : {true, false}) {
    SCOPED_TRACE(prepared ? "prepared" : "as loaded");
    // The player confirms each report.
    auto presents = std::make_shared<shelltest::ReportPresents>();
    kit::headless::SetPresentHook([presents](int) { presents->ConfirmIfReport(); });
    kit::headless::SetFrameLimit(kFrames);
    EXPECT_EQ(RunGame(prepared ? "" : "Test_Of_Main", folder), 0);
    kit::headless::SetPresentHook(nullptr);
    ASSERT_GE(CommonEvents.Count(), 1);
    // The first command of the first common event sets a variable: compiled only when prepared.
    EXPECT_EQ(CommonEvents[0].Commands[0].Code() != command_code::kVariableOperation, prepared);
    check();
    if (options.quiet) {
      EXPECT_EQ(ReadText(folder + "Game_ErrorLog.txt"), "");
    }
    ShutdownGame();
    kit::ShutdownKit();
    kit::headless::Reset();
    ResetStartUpState();
    std::remove((folder + "Game_ErrorLog.txt").c_str());
  }
}

class OperandContextGameTest : public shelltest::ShellTest {};

// 200 loops of a random count 0 to 3, each followed by the seed it drew: the passes are that
// number, 0 included (a first draw of 0 skips the body).
TEST_F(OperandContextGameTest, ARandomLoopCountIsTheOneNumberDrawnForIt) {
  constexpr int kRuns = 200;
  constexpr int32_t kPasses = kVar + 2, kSeedAt = kVar + 3, kPassesAt = kVar + 4;
  constexpr int32_t kSeeds = kVar + 100, kCounts = kVar + 400;
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.system.variableNames[0].assign(1000, std::string());
  EventScript script;
  Set(script, kVar + 5, 0);
  script.VariableOperation(kSeedAt, kSeeds, 0);
  script.VariableOperation(kPassesAt, kCounts, 0);
  Set(script, kSeed, 12345);
  script.LoopCount(kRuns);
  Set(script, kPasses, 0);
  script.LoopCount(kRandom0To3);
  testsupport::AddOne(script, kPasses);
  script.EndLoop();
  Copy(script, kSeedAt, kSeed, testsupport::variable_flag::kDestinationIndirect);
  Copy(script, kPassesAt, kPasses, testsupport::variable_flag::kDestinationIndirect);
  testsupport::AddOne(script, kSeedAt);
  testsupport::AddOne(script, kPassesAt);
  script.EndLoop();
  Set(script, kDone, 1);
  game.commonEvents.push_back(
      testsupport::MakeCommonEventWhile("Loops", script.Finish(), kAutorun, kDone, 0));

  RunPreparedAndAsLoaded(game, folder, [&] {
    ASSERT_EQ(TheVariableStore.GetInt(kDone), 1);
    int seen[4] = {0, 0, 0, 0};
    for (int i = 0; i < kRuns; ++i) {
      const uint32_t drawn = static_cast<uint32_t>(TheVariableStore.GetInt(kSeeds + i));
      const int32_t passes = TheVariableStore.GetInt(kCounts + i);
      EXPECT_EQ(passes, static_cast<int32_t>(drawn % 4u)) << "run " << i;
      // One number was drawn since the loop before.
      const uint32_t before =
          i == 0 ? 12345u : static_cast<uint32_t>(TheVariableStore.GetInt(kSeeds + i - 1));
      EXPECT_EQ(DrawsBetween(before, drawn), 1) << "run " << i;
      if (passes >= 0 && passes < 4) ++seen[passes];
    }
    for (int count : seen) EXPECT_GT(count, 0);
  });
}

// Each command that tests an operand and then takes its value reads it once: the seed before and
// after the command is one draw apart.
TEST_F(OperandContextGameTest, AnOperandTestedAndThenTakenIsDrawnOnce) {
  struct Row {
    const char* command;
    std::function<void(EventScript&)> add;
  };
  const std::vector<Row> rows = {
      {"loop count", [](EventScript& s) { s.LoopCount(kRandom0To3).EndLoop(); }},
      {"wait", [](EventScript& s) { s.Wait(kRandom0To3); }},
      {"erase another event, its fade frames", [](EventScript& s) { s.EraseEvent(1, kRandom0To3); }},
      // A destination named by a random number: 0 to 3 name no variable, which is reported.
      {"variable operation into the variable a number names",
       [](EventScript& s) {
         s.VariableOperationWord(kRandom0To3, 5, 0, Assign::Set, Calc::Add,
                                 testsupport::variable_flag::kDestinationIndirect);
       }},
  };
  testsupport::TinyGame game;
  MapData& map = game.AddMap(20, 15);
  map.Events.push_back(testsupport::MakeMapEvent(1, "Faded", 4, 4,
                                                 {testsupport::MakeEventPage(EventScript().Finish())}));
  EventScript script;
  Set(script, kVar + 5, 0);
  Set(script, kSeed, 777);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    Copy(script, kVar + 10 + 2 * static_cast<int32_t>(r), kSeed);
    rows[r].add(script);
    Copy(script, kVar + 11 + 2 * static_cast<int32_t>(r), kSeed);
  }
  Set(script, kDone, 1);
  game.commonEvents.push_back(
      testsupport::MakeCommonEventWhile("Draws", script.Finish(), kAutorun, kDone, 0));

  RunOptions options;
  options.quiet = false;
  RunPreparedAndAsLoaded(
      game, folder,
      [&] {
        ASSERT_EQ(TheVariableStore.GetInt(kDone), 1);
        for (std::size_t r = 0; r < rows.size(); ++r) {
          SCOPED_TRACE(rows[r].command);
          const int32_t at = kVar + 10 + 2 * static_cast<int32_t>(r);
          EXPECT_EQ(DrawsBetween(static_cast<uint32_t>(TheVariableStore.GetInt(at)),
                                 static_cast<uint32_t>(TheVariableStore.GetInt(at + 1))),
                    1);
        }
      },
      options);
}

// Three writes of a text with the byte-order mark (mode 1), each read back (mode 1): the file
// holds the mark and the text in the game's encoding every time, and the text comes back as it
// was written. A file with a zero byte before code-page text is told from UTF-8 by all its bytes.
TEST_F(OperandContextGameTest, AMarkedTextRoundTripsInACodePageGameAsInAUtf8Game) {
  const std::string text = "スコア 10";
  const std::string bom = "\xEF\xBB\xBF";
  const std::string zeroThenCodePage = std::string("A\0", 2) + kit::Utf16ToCodePage(932, kit::Utf8ToUtf16("ア"));
  for (bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "UTF-8 game" : "code-page game");
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    EventScript script;
    Set(script, kVar + 5, 0);
    script.StringOperation(kStr + 1, StringSource::Literal, StringOp::Assign, 0, text);
    for (int cycle = 1; cycle <= 3; ++cycle) {
      const std::string path = "Text/score" + std::to_string(cycle) + ".txt";
      // The destination is the path; the source, the text written.
      script.StringOperation(kStr + cycle, StringSource::Literal, StringOp::WriteFile, 0, path, "",
                             0, 1);
      script.StringOperation(kStr + cycle + 1, StringSource::Literal, StringOp::Query, 0, path, "",
                             0, 1);
    }
    script.StringOperation(kStr + 9, StringSource::Literal, StringOp::Query, 0, "Text/zero.txt");
    Set(script, kDone, 1);
    game.commonEvents.push_back(
        testsupport::MakeCommonEventWhile("Files", script.Finish(), kAutorun, kDone, 0));
    std::filesystem::create_directories(folder + "Text");
    std::ofstream(folder + "Text/zero.txt", std::ios::binary) << zeroThenCodePage;
    const std::string written =
        bom + (utf8 ? text : kit::Utf16ToCodePage(932, kit::Utf8ToUtf16(text)));
    RunPreparedAndAsLoaded(
        game, folder,
        [&] {
          ASSERT_EQ(TheVariableStore.GetInt(kDone), 1);
          for (int cycle = 1; cycle <= 3; ++cycle) {
            SCOPED_TRACE(cycle);
            EXPECT_EQ(ReadText(folder + "Text/score" + std::to_string(cycle) + ".txt"), written);
            EXPECT_EQ(TheVariableStore.GetString(kStr + cycle + 1), text);
          }
          EXPECT_EQ(TheVariableStore.GetString(kStr + 9), std::string("A\0ア", 5));
        },
        RunOptions{utf8, true});
  }
}

// "This event" in common events that no map event runs (autorun, parallel) and in a map event's
// parallel page and the common event it calls, read in every form: numbers, texts, the text
// codes, a move route's values and a label's text.
TEST_F(OperandContextGameTest, ThisEventWithNoEventReadsAsNoPlaceAndAMapEventReadsItsOwn) {
  constexpr int32_t kMarker = kVar + 5;
  testsupport::TinyGame game;
  MapData& map = game.AddMap(20, 15);

  // Common event 0, no map event behind it. Map event 0's self variable 3 holds 7 and common
  // event 0's self variable 10 holds 55, the places the numbers would reach when built from -1.
  EventScript common;
  Set(common, kMarker, 1);
  common.Wait(2);
  Set(common, kThisCommonSelf + 10, 55);
  Copy(common, kVar + 10, kThisSelf + 3);
  Copy(common, kVar + 11, kThisProperty);
  common.StringOperation(kStr + 1, StringSource::Operand, StringOp::Assign, kThisProperty + 9);
  common.StringOperation(kStr + 2, StringSource::Literal, StringOp::Assign, 0, "\\self[0]");
  common.StringOperation(kStr + 3, StringSource::Literal, StringOp::Assign, 0, "\\self[13]");
  // The hero's route sets a variable to this event's self variable 3: the hero has none.
  common.AddWithRoute(command_code::kMoveRoute, {-2},
                      testsupport::MakeMoveRoute({testsupport::MakeRouteCommand(
                          kSetVariableRoute, {kVar + 12, kThisSelf + 3})}));
  // The label's text reads as "L0"; the jump passes over the set.
  common.JumpToLabel("L0");
  Set(common, kVar + 13, 1);
  common.Label("L\\self[0]");
  Set(common, kVar + 14, 1);
  common.Wait(2);
  Set(common, kDone, 1);
  common.Message("\\self[0]");
  game.commonEvents.push_back(
      testsupport::MakeCommonEventWhile("NoEvent", common.Finish(), kAutorun, kDone, 0));
  // Common event 1 runs beside the others (parallel, always), with no map event either.
  EventScript parallel;
  Copy(parallel, kVar + 15, kThisSelf + 3);
  Copy(parallel, kVar + 16, kThisProperty + 1);
  parallel.StringOperation(kStr + 4, StringSource::Literal, StringOp::Assign, 0, "\\self[13]");
  parallel.Wait(1);
  game.commonEvents.push_back(testsupport::MakeCommonEvent("Parallel", parallel.Finish(), 0x23));
  // Common event 2, called by map event 0: "this event" is the caller.
  EventScript called;
  Copy(called, kVar + 25, kThisSelf + 3);
  Copy(called, kVar + 26, kThisProperty + 1);
  called.StringOperation(kStr + 7, StringSource::Literal, StringOp::Assign, 0, "\\self[3]");
  game.commonEvents.push_back(testsupport::MakeCommonEvent("Called", called.Finish()));

  // Map event 0 at (5, 6), parallel, with no common event behind it.
  EventScript own;
  Set(own, kThisSelf + 3, 7);
  Copy(own, kVar + 20, kThisSelf + 3);
  Copy(own, kVar + 21, kThisProperty);
  own.StringOperation(kStr + 5, StringSource::Literal, StringOp::Assign, 0, "\\self[3]");
  own.StringOperation(kStr + 6, StringSource::Literal, StringOp::Assign, 0, "\\cself[110]");
  Copy(own, kVar + 22, kThisCommonSelf + 3);
  own.AddWithRoute(command_code::kMoveRoute, {-1},
                   testsupport::MakeMoveRoute({testsupport::MakeRouteCommand(
                       kSetVariableRoute, {kVar + 23, kThisSelf + 3})}));
  own.AddWithRoute(command_code::kMoveRoute, {-2},
                   testsupport::MakeMoveRoute({testsupport::MakeRouteCommand(
                       kSetVariableRoute, {kVar + 24, kThisSelf + 3})}));
  own.CallCommonEvent(2);
  own.Wait(1);
  map.Events.push_back(testsupport::MakeMapEvent(
      0, "Own", 5, 6, {testsupport::MakeEventPage(own.Finish(), kParallelPage)}));

  RunPreparedAndAsLoaded(game, folder, [&] {
    ASSERT_EQ(TheVariableStore.GetInt(kDone), 1);
    struct Number {
      const char* read;
      int32_t variable;
      int32_t expected;
    };
    const Number numbers[] = {
        {"common: this event's self variable 3", kVar + 10, 0},
        {"common: this event's X", kVar + 11, 0},
        {"common: the hero's route reads this event's self variable 3", kVar + 12, 0},
        {"common: the jump to the label passes over the set", kVar + 13, 0},
        {"common: the label is reached", kVar + 14, 1},
        {"parallel common: this event's self variable 3", kVar + 15, 0},
        {"parallel common: this event's Y", kVar + 16, 0},
        {"map event: its self variable 3", kVar + 20, 7},
        {"map event: its X", kVar + 21, 5},
        {"map event: this common event's self variable 3", kVar + 22, 0},
        {"map event: its own route reads its self variable 3", kVar + 23, 7},
        {"map event: the hero's route reads this event's self variable 3", kVar + 24, 0},
        {"common called by the map event: the caller's self variable 3", kVar + 25, 7},
        {"common called by the map event: the caller's Y", kVar + 26, 6},
    };
    for (const Number& n : numbers) EXPECT_EQ(TheVariableStore.GetInt(n.variable), n.expected) << n.read;
    struct Text {
      const char* read;
      int32_t variable;
      const char* expected;
    };
    const Text texts[] = {
        {"common: this event's graphic name", kStr + 1, "<<ERROR>>"},
        {"common: \\self[0]", kStr + 2, "0"},
        {"common: \\self[13]", kStr + 3, "0"},
        {"parallel common: \\self[13]", kStr + 4, "0"},
        {"common called by the map event: \\self[3]", kStr + 7, "7"},
        {"map event: \\self[3]", kStr + 5, "7"},
        {"map event: \\cself[110]", kStr + 6, "0"},
    };
    for (const Text& t : texts) EXPECT_EQ(TheVariableStore.GetString(t.variable), t.expected) << t.read;
    EXPECT_EQ(TheEngineState.MessageText, "0");
  });
}

}  // namespace

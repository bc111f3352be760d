// Numbers and texts in the running game: an autorun event computes, reads the map and the hero,
// reads a text file the game ships, cuts and replaces its lines, asks the player for a name in a
// keyboard entry and writes what it found into a text file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "interpreter/command_table.h"
#include "interpreter/main_interpreter.h"
#include "interpreter/variable_store.h"
#include "platform/file.h"
#include "platform/headless/headless.h"
#include "platform/text_input.h"
#include "shell/main/start_up.h"
#include "state/system_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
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
      .Command(124, {V2, kOtherSource, 15})       // the map's width
      .Command(124, {V3, kCharacterSource, -2, 0})  // the hero's X in cells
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
  CommonEvent start = testsupport::MakeCommonEvent("Start", script.Finish(), 0x21);
  start.ConditionVariable = kDone;
  start.ConditionValue = 0;
  game.commonEvents.push_back(start);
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

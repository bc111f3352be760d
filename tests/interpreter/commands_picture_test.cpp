/*
 * Feeds the picture command to the main interpreter through the test harness and compares what the
 * fake world recorded. A test packs the command's options into a flag word, Run plays that one
 * command for a single frame, and shows and moves then appear in PictureCalls while erases and
 * clears appear in SceneCalls. Arguments are numbered so that a value in the recorded call tells
 * which argument it came from. The debug-window tests use globals shared with the rest of the
 * process, so the fixture resets them after a test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/load_buffer.h"
#include "base/text_conversions.h"
#include "interpreter/interpreter_world.h"
#include "interpreter/variable_store.h"
#include "state/interpreter_globals.h"
#include "tests/support/command_layouts.h"
#include "tests/support/interpreter_harness.h"

namespace {

using testsupport::EventScript;
using testsupport::PictureWord;

using command_code::kPicture;
// Number of the string variable that DistinctArguments puts in argument 12, for the forms that
// take their text from an operand.
constexpr int32_t kNameVariable = 3000001;
// Expected in zoom or angle where the form does not pass a value of its own, as in the four-corner
// forms.
constexpr int32_t kKeep = -1000000;
// 100 in all three channels: 100 * 65536 + 100 * 256 + 100 = 6579300.
constexpr int32_t kNeutralColour = 6579300;

// A debug-window text as the window keeps it, in the game's code page.
std::string Legacy(const std::string& utf8) {
  // The log contains a Japanese character, so the expected UTF-8 text must be converted with the
  // current character set before its bytes can match.
  return Utf8ToLocale(LocaleNameForIndex(CharacterSetIndex), utf8);
}

class PictureCommandTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // A watch set or open window left behind would make later picture commands in the same process
    // write log text.
    DebugWindowOpen = 0;
    DebugWindowText.clear();
    PictureWatchSet.clear();
  }

  // Arguments 1 to 25 with argument n = 100 + n, the flag word first and argument 12 the string
  // variable of the name.
  static std::vector<int32_t> DistinctArguments(const PictureWord& word, std::size_t count = 25) {
    std::vector<int32_t> arguments;
    // Argument n sits at index n - 1, so argument 15 is arguments[14] and holds 115. The count
    // must be at least 1, because index 0 is overwritten with the flag word.
    for (std::size_t n = 1; n <= count; ++n) arguments.push_back(static_cast<int32_t>(100 + n));
    arguments[0] = word.Word();
    if (count >= 12) arguments[11] = kNameVariable;
    return arguments;
  }
  void Run(const std::vector<int32_t>& arguments, const std::string& text = "pic.png") {
    // Both records are emptied first, so an expectation after Run sees just the latest command.
    harness.world.PictureCalls.clear();
    harness.world.SceneCalls.clear();
    harness.Main().StartCommands(EventScript().Command(kPicture, arguments, {text}).AsRead(), -1,
                                 -1);
    harness.RunFrame();
  }
  // The single picture call of the last command.
  const std::pair<std::string, PictureRangeCall>& OnlyCall() {
    // A function that returns a value cannot use ASSERT, so a wrong count is noted here and an
    // empty static pair keeps the returned reference valid. The reference into PictureCalls lasts
    // only until the next Run clears it.
    EXPECT_EQ(harness.world.PictureCalls.size(), 1u);
    static const std::pair<std::string, PictureRangeCall> none;
    return harness.world.PictureCalls.empty() ? none : harness.world.PictureCalls[0];
  }
  // What a show or move of DistinctArguments passes, before the form's own differences.
  static PictureRangeCall Expected() {
    PictureRangeCall call;
    // Without the range flag the picture number of argument 2 is both ends; cases with the flag
    // replace Last with 115.
    call.First = call.Last = 102;
    call.Time = 103;
    call.Pattern = 106;
    call.Opacity = 107;
    call.X = 108;
    call.Y = 109;
    call.ZoomX = call.ZoomY = 110;
    call.Angle = 111;
    call.Colour = 113;
    call.Delay = 114;
    return call;
  }

  testsupport::InterpreterHarness harness;
};

TEST_F(PictureCommandTest, EveryShowAndMoveFormPutsEachValueInItsPlace) {
  // The literal is split because a hex escape takes all hex digits that follow, and "\x01b" would
  // become one escape. The bytes 1, 2, 1 are expected to come out as a single backslash.
  TheVariableStore.SetString(kNameVariable, "a\x01\x02\x01" "b\nc");
  struct Case {
    const char* label;
    PictureWord word;
    const char* call;
    PictureRangeCall expected;
  };
  std::vector<Case> cases;
  {
    // A range of a file, blend 3 plus 0x100, anchor 5, relative, zoom mode 3.
    PictureRangeCall e = Expected();
    e.Last = 115;
    e.Text = "pic.png";
    e.SplitX = 104;
    e.SplitY = 105;
    // The blend number stays in the low bits and the extra flag adds 0x100: 3 becomes 0x103.
    e.Blend = 0x103;
    e.Anchor = 5;
    e.Relative = true;
    // Zoom mode 3 takes the two zooms from different arguments: ZoomX stays 110 and ZoomY comes
    // from argument 19.
    e.ZoomY = 119;
    cases.push_back({"file", {0, 0, 3, 5, true, 3, true, false, true}, "ShowRange", e});
  }
  {
    PictureRangeCall e = Expected();
    e.Text = "a\\b\nc";
    e.SplitX = 104;
    e.SplitY = 105;
    e.Blend = 0x202;
    // In zoom mode 1 argument 10 goes to ZoomY and ZoomX is fixed at 100; mode 2, tested below,
    // does the reverse.
    e.ZoomX = 100;
    e.Window = true;
    cases.push_back({"window text from a string operand, first zoom only",
                     {0, 4, 2, 0, false, 1, false, false, false, true}, "ShowRange", e});
  }
  {
    PictureRangeCall e = Expected();
    // As a file name the line break arrives as a backslash and the letter n, whereas the window
    // text above keeps the real line break.
    e.Text = "a\\b\\nc";
    e.SplitX = 104;
    e.SplitY = 105;
    // X and Y hold the first corner; the other three corners are the pairs in arguments 20 to 25.
    e.OtherCorners = {120, 121, 122, 123, 124, 125};
    e.ZoomX = e.ZoomY = e.Angle = kKeep;
    e.Anchor = 2;
    cases.push_back({"four corners, file from a string operand", {0, 1, 0, 2, false, 0, false, true},
                     "ShowRangeFourCorners", e});
  }
  {
    PictureRangeCall e = Expected();
    e.Text = "pic.png";
    e.ZoomY = 100;
    cases.push_back({"string picture, second zoom only", {0, 2, 0, 0, false, 2}, "ShowRangeText", e});
  }
  {
    PictureRangeCall e = Expected();
    e.Text = "pic.png";
    e.SplitX = 104;
    e.SplitY = 105;
    e.Window = true;
    cases.push_back({"window", {0, 3}, "ShowRange", e});
  }
  {
    PictureRangeCall e = Expected();
    e.Last = 115;
    // Zoom mode 4 keeps both zooms. The word also carries anchor 7, but no anchor is expected in
    // the move.
    e.ZoomX = e.ZoomY = kKeep;
    e.Blend = 1;
    cases.push_back({"move, zooms kept", {1, 0, 1, 7, false, 4, true}, "MoveRange", e});
  }
  {
    PictureRangeCall e = Expected();
    e.OtherCorners = {120, 121, 122, 123, 124, 125};
    // Only the angle is kept here; unlike the four-corner show, this move still passes 110 for
    // both zooms.
    e.Angle = kKeep;
    e.Relative = true;
    cases.push_back({"four-corner move", {1, 0, 0, 0, true, 0, false, true}, "MoveRangeFourCorners", e});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Run(DistinctArguments(c.word));
    EXPECT_EQ(OnlyCall().first, c.call);
    EXPECT_EQ(OnlyCall().second, c.expected);
  }
}

TEST_F(PictureCommandTest, EraseAndClearTakeTheirOwnSecondNumber) {
  Run(DistinctArguments({2, 0, 0, 0, false, 0, true}));
  // With the range flag an erase ends at argument 6, not 15, so the range is 102 to 106, followed
  // by time 103 and delay 104. The clear below takes its end from argument 3.
  EXPECT_EQ(harness.world.SceneCalls,
            std::vector<std::string>{"EraseRange 102 106 103 104 16777216"});
  Run(DistinctArguments({3, 0, 0, 0, false, 0, true}));
  EXPECT_EQ(harness.world.SceneCalls, std::vector<std::string>{"ClearDelayedOps 102 103"});
  // Without a delay argument the erase has none.
  Run({PictureWord{2}.Word(), 9, 30});
  EXPECT_EQ(harness.world.SceneCalls, std::vector<std::string>{"EraseRange 9 9 30 0 16777216"});
  EXPECT_TRUE(harness.world.PictureCalls.empty());
}

TEST_F(PictureCommandTest, RangesColourAndShortCommands) {
  // A backwards range covers the same numbers.
  std::vector<int32_t> arguments = DistinctArguments({0, 0, 0, 0, false, 0, true});
  // Argument 2 becomes 50 and argument 15 becomes 20, so the range is given as 50 to 20 and must
  // arrive as First 20, Last 50.
  arguments[1] = 50;
  arguments[14] = 20;
  Run(arguments);
  EXPECT_EQ(OnlyCall().second.First, 20);
  EXPECT_EQ(OnlyCall().second.Last, 50);

  // The colour channels of arguments 16 to 18, each limited to 0..200.
  arguments = DistinctArguments({1});
  // Bit 25 of argument 13 switches the colour from that argument to arguments 16 to 18.
  arguments[12] = 1 << 25;
  arguments[15] = -5;
  arguments[16] = 150;
  arguments[17] = 300;
  Run(arguments);
  // -5 is raised to 0, 150 stays and 300 is cut to 200; the first channel is the highest byte,
  // giving 0 * 65536 + 150 * 256 + 200 = 38600.
  EXPECT_EQ(OnlyCall().second.Colour, 150 * 256 + 200);

  // A show with only its first arguments: neutral colour, no delay, nothing read beyond.
  Run({PictureWord{0}.Word(), 4, 10});
  EXPECT_EQ(OnlyCall().second.Colour, kNeutralColour);
  EXPECT_EQ(OnlyCall().second.Delay, 0);
  EXPECT_EQ(OnlyCall().second.Time, 10);
  EXPECT_EQ(OnlyCall().second.ZoomX, 0);

  // Unknown actions and sources do nothing.
  Run({PictureWord{5}.Word(), 4});
  Run({PictureWord{0, 9}.Word(), 4});
  EXPECT_TRUE(harness.world.PictureCalls.empty());
  EXPECT_TRUE(harness.world.SceneCalls.empty());
}

TEST_F(PictureCommandTest, WatchedPicturesInTheRangeAreLogged) {
  DebugWindowOpen = 1;
  // The command covers 102 to 115. The watched numbers 101 and 116 lie just outside and 115 is the
  // last one inside, which checks that the end is inclusive.
  PictureWatchSet = {101, 103, 115, 116};
  Run(DistinctArguments({0, 0, 0, 0, false, 0, true}));
  EXPECT_EQ(DebugWindowText, Legacy("# PictureWatch=> 103 <New/D114>\r\n     -->[0行]\r\n"
                                    "# PictureWatch=> 115 <New/D114>\r\n     -->[0行]\r\n"));
  // Log lines are appended, so the text must be emptied before the next expectation.
  DebugWindowText.clear();
  Run({PictureWord{2}.Word(), 116, 3});
  EXPECT_EQ(DebugWindowText, Legacy("# PictureWatch=> 116 <Delete>\r\n     -->[0行]\r\n"));
  // Picture 116 is still watched; closing the window alone must be enough to stop the logging.
  DebugWindowOpen = 0;
  DebugWindowText.clear();
  Run({PictureWord{2}.Word(), 116, 3});
  EXPECT_TRUE(DebugWindowText.empty());
}

}  // namespace

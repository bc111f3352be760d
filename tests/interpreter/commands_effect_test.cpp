/*
 * Runs party, shake, scroll, effect and mask commands as map event 5 and checks what they leave
 * behind. Actions on the scene or on a character are recorded as lines of text in SceneCalls or
 * Calls, while settings end up in TheSystemState. The tests of the screen mask build on the same
 * fixture and add a real mask layer, a scratch game folder and a recording reporter. Much of this
 * state is global, so the fixtures save or reset it, and the runs within a test often build on one
 * another.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error_report.h"
#include "base/game_folders.h"
#include "base/process_globals.h"
#include "catalogue/message_catalog.h"
#include "interpreter/variable_store.h"
#include "platform/mask.h"
#include "screen/screen_mask.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"
#include "tests/support/command_layouts.h"
#include "tests/support/grey_image_writer.h"
#include "tests/support/harness.h"
#include "tests/support/interpreter_harness.h"
#include "tests/support/recording_reporter.h"
#include "tests/support/test_paths.h"

namespace {

using testsupport::CharacterOperationWord;
using testsupport::EffectWord;
using testsupport::EventScript;
using testsupport::ScrollWord;
using testsupport::ShakeWord;
using Names = std::vector<std::string>;

using command_code::kCharacterOperation;
using command_code::kMapEffect;
constexpr int32_t kScroll = command_code::kScrollScreen;
using command_code::kEffect;
// The event the commands run as; character number -1 in an argument means this one.
constexpr int32_t kOwnEvent = 5;

// The party, map and effect commands against the fake world: a party of six, the running map
// event 5 and the events 7, 100 and 101.
class EffectCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // TearDown reads these back by index, so the order here and there must agree.
    saved_ = {ChipSize, ScreenWidth, ScreenHeight, Magnification};
    // Cells of 16 pixels on 320 x 240 make a view of 20 x 15 cells; the expected scroll distances
    // are worked out from these sizes.
    ChipSize = 16;
    ScreenWidth = 320;
    ScreenHeight = 240;
    Magnification = 1;
    // Party[0] is the hero, character number -2; Party[1] to Party[5] are the followers, -3 to -7.
    world().Party.resize(6);
    for (int32_t id : {kOwnEvent, 7, 100, 101}) {
      world().AddEventCharacter(id);
      world().Events.push_back({id});
    }
  }
  void TearDown() override {
    ChipSize = saved_[0];
    ScreenWidth = saved_[1];
    ScreenHeight = saved_[2];
    Magnification = saved_[3];
    DebugWindowOpen = 0;
    DebugWindowText.clear();
    PictureWatchSet.clear();
  }

  testsupport::FakeWorld& world() { return harness.world; }
  // The result is dereferenced straight away, so id must be one of the events added in SetUp. The
  // cast holds because the fake world's characters are FakeCharacter objects.
  testsupport::FakeCharacter& Event(int32_t id) {
    return *static_cast<testsupport::FakeCharacter*>(world().MapEventCharacter(id));
  }
  void Run(int32_t code, const std::vector<int32_t>& arguments,
           const std::vector<std::string>& strings = {}) {
    // SceneCalls thus holds the calls of the latest run only; a test that compares several runs
    // has to copy them in between. The Calls of a character are not emptied here.
    world().SceneCalls.clear();
    harness.Main().StartCommands(EventScript().Command(code, arguments, strings).AsRead(),
                                 kOwnEvent, -1);
    harness.RunFrame();
  }
  // Members beyond the end of names keep their graphic, and names must not be longer than the
  // party.
  void SetNames(const Names& names) {
    for (std::size_t i = 0; i < names.size(); ++i) world().Party[i].Graphic = names[i];
  }
  Names PartyNames() {
    Names names;
    for (const testsupport::FakeCharacter& member : world().Party) names.push_back(member.Graphic);
    return names;
  }

  testsupport::InterpreterHarness harness;
  std::vector<int> saved_;
};

// Member numbers count from 1, so clearing 3 empties the third name. An insert keeps the party at
// six by pushing the last member out: G at 1 moves A to E down and loses F. Removal by name
// empties every match and leaves the gaps, because closing ranks is an operation of its own.
TEST_F(EffectCommandTest, CharacterOperationsOnTheParty) {
  const Names abcdef = {"A", "B", "C", "D", "E", "F"};
  struct Case {
    const char* label;
    Names before;
    std::vector<int32_t> arguments;
    std::string graphic;
    Names after;
  };
  // The escaped name is written as two literals because b is a hex digit and would otherwise be
  // read as part of \x01. The escape form and a doubled backslash both come out as a single
  // backslash.
  const Case cases[] = {
      {"clear a member", abcdef, {CharacterOperationWord(0), 3}, "", {"A", "B", "", "D", "E", "F"}},
      {"insert at 6", abcdef, {CharacterOperationWord(1), 6}, "G", {"A", "B", "C", "D", "E", "G"}},
      {"insert at 1", abcdef, {CharacterOperationWord(1), 1}, "G", {"G", "A", "B", "C", "D", "E"}},
      {"set a member", abcdef, {CharacterOperationWord(2), 2}, "G", {"A", "G", "C", "D", "E", "F"}},
      {"remove by name", {"A", "B", "A", "", "", ""}, {CharacterOperationWord(3)}, "A",
       {"", "B", "", "", "", ""}},
      {"remove an empty name", {"A", "", "", "", "", ""}, {CharacterOperationWord(3)}, "",
       {"A", "", "", "", "", ""}},
      {"close ranks over A, _, B", {"A", "", "B", "", "", ""}, {CharacterOperationWord(4, 0)}, "",
       {"A", "B", "", "", "", ""}},
      {"close ranks of nobody", {"", "", "", "", "", ""}, {CharacterOperationWord(4, 0)}, "",
       {"", "", "", "", "", ""}},
      {"clear everyone", abcdef, {CharacterOperationWord(4, 1)}, "", {"", "", "", "", "", ""}},
      {"escaped backslashes", abcdef, {CharacterOperationWord(2), 1}, "a\x01\x02\x01" "b\\\\c",
       {"a\\b\\c", "B", "C", "D", "E", "F"}},
      {"kinds 5 to 15 do nothing", abcdef, {CharacterOperationWord(5), 1}, "G", abcdef},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetNames(c.before);
    Run(kCharacterOperation, c.arguments, {c.graphic});
    EXPECT_EQ(PartyNames(), c.after);
  }
  EXPECT_TRUE(world().Reports.empty());
}

// Within operation 4 the second number picks the action: 7 remembers the names with their gaps, 8
// restores them, 5 and 6 set the opacity to 0 and 255, 10 and 9 clear and set CharacterFlag.
TEST_F(EffectCommandTest, PartyOperationsRememberRestoreAndSettings) {
  SetNames({"A", "B", "", "", "", "F"});
  Run(kCharacterOperation, {CharacterOperationWord(4, 7)});
  EXPECT_EQ(TheSystemState.CharacterTexts, (Names{"A", "B", "", "", "", "F"}));
  SetNames({"x", "x", "x", "x", "x", "x"});
  Run(kCharacterOperation, {CharacterOperationWord(4, 8)});
  EXPECT_EQ(PartyNames(), (Names{"A", "B", "", "", "", "F"}));
  // A remembered list shorter than the party empties the members it has no name for.
  TheSystemState.CharacterTexts = {"Z"};
  Run(kCharacterOperation, {CharacterOperationWord(4, 8)});
  EXPECT_EQ(PartyNames(), (Names{"Z", "", "", "", "", ""}));

  Run(kCharacterOperation, {CharacterOperationWord(4, 5)});
  EXPECT_EQ(world().Party[5].Opacity, 0);
  Run(kCharacterOperation, {CharacterOperationWord(4, 6)});
  EXPECT_EQ(world().Party[0].Opacity, 255);
  // Clearing comes before setting, so the check for 1 cannot pass on a value that was there
  // already.
  Run(kCharacterOperation, {CharacterOperationWord(4, 10)});
  EXPECT_EQ(TheSystemState.CharacterFlag, 0);
  Run(kCharacterOperation, {CharacterOperationWord(4, 9)});
  EXPECT_EQ(TheSystemState.CharacterFlag, 1);

  std::vector<std::string> calls;
  // Four operations are run for three expected lines. As the whole list is compared, an extra call
  // from one of them would fail the test.
  for (int32_t operation : {2, 3, 4, 11}) {
    Run(kCharacterOperation, {CharacterOperationWord(4, operation)});
    calls.insert(calls.end(), world().SceneCalls.begin(), world().SceneCalls.end());
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"GatherFollowers", "SetFollowersMimic 1",
                                             "SetFollowersMimic 0"}));
}

// The flag in the word takes the graphic from a variable, and the string of the command is
// ignored. A string variable such as 3000001 is read directly; 1000001 is a number variable
// holding 3000002, so the name is read from that one.
TEST_F(EffectCommandTest, GraphicFromAStringVariableOrThroughANumberVariable) {
  TheVariableStore.SetString(3000001, "direct.png");
  TheVariableStore.SetString(3000002, "through.png");
  harness.SetVar(1000001, 3000002);
  Run(kCharacterOperation, {CharacterOperationWord(2, 0, true), 1, 3000001}, {"ignored"});
  Run(kCharacterOperation, {CharacterOperationWord(2, 0, true), 2, 1000001}, {"ignored"});
  EXPECT_EQ(world().Party[0].Graphic, "direct.png");
  EXPECT_EQ(world().Party[1].Graphic, "through.png");
}

// Members 0 and 7 lie just outside 1 to 6. The insert is refused and the names stay, but the
// followers' shadows have been changed by then, so a refused command is not free of effects.
TEST_F(EffectCommandTest, MemberNumberOutsideThePartyIsReportedAfterTheShadowsAreReset) {
  struct Case {
    int language;
    int32_t member;
    const char* line1;
    const char* line2;
  };
  const Case cases[] = {
      {0, 0, "キャラ操作エラー：「0」人目以下の値が指定されました",
       "この指定は「1」人目以上でなければなりません"},
      {1, 0, "Char. operation error: Line [0] variable is designated",
       "This designation must be above Line [1] variable"},
      {0, 7, "キャラ操作エラー：「7」人目以上の値が指定されました",
       "この指定は「6」人目以下でなければなりません"},
      {1, 7, "Char. operation error: Line [7] variable is designated",
       "This designation must be under Line [6] variable"},
  };
  const int savedLanguage = LanguageSetting;
  TheSystemState.HeroShadow = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line1);
    LanguageSetting = c.language;
    world().Reports.clear();
    SetNames({"A", "B", "C", "D", "E", "F"});
    for (testsupport::FakeCharacter& member : world().Party) {
      // Starting values that differ from the expected -1 and 4, so that the reset of the followers
      // and the untouched hero can be told apart.
      member.LoadedShadow = 9;
      member.Shadows = {1};
    }
    Run(kCharacterOperation, {CharacterOperationWord(1), c.member}, {"G"});
    ASSERT_EQ(world().Reports.size(), 1u);
    EXPECT_EQ(world().Reports[0].line1, c.line1);
    EXPECT_EQ(world().Reports[0].line2, c.line2);
    EXPECT_FALSE(world().Reports[0].line3.empty());
    EXPECT_EQ(PartyNames(), (Names{"A", "B", "C", "D", "E", "F"}));
    EXPECT_EQ(world().Party[0].LoadedShadow, 9) << "the hero keeps its shadow";
    for (int i = 1; i < 6; ++i) {
      EXPECT_EQ(world().Party[i].LoadedShadow, -1);
      // The 4 comes from HeroShadow, set before the loop.
      EXPECT_EQ(world().Party[i].Shadows, std::vector<uint8_t>{4});
    }
  }
  LanguageSetting = savedLanguage;
}

// The third number of the word chooses the action: 0 and 1 start a shake and are passed on, 2
// stops it, 3 does nothing. The duration is read through variable 1000001, hence 40 in the calls.
TEST_F(EffectCommandTest, MapShake) {
  harness.SetVar(1000001, 40);
  struct Case {
    int32_t word;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {ShakeWord(3, 5, 0), {"StartMapShake 3 5 0 40"}},
      {ShakeWord(15, 0, 1), {"StartMapShake 15 0 1 40"}},
      {ShakeWord(3, 5, 2), {"StopMapShake"}},
      {ShakeWord(3, 5, 3), {}},
  };
  for (const Case& c : cases) {
    Run(kMapEffect, {c.word, 1000001});
    EXPECT_EQ(world().SceneCalls, c.calls) << c.word;
  }
}

// Distances are handed on in quarter pixels: 3 pixels make 12, and 3 cells make 3 x 16 x 4 = 192.
// The way back to the hero first works out where the view should be, keeps that within the map
// unless it loops, and hands on the difference from the present view.
TEST_F(EffectCommandTest, ScrollByDistanceAndBackToTheHero) {
  struct Case {
    const char* label;
    std::vector<int32_t> arguments;
    int32_t width, height;
    bool loopX;
    int32_t offsetX;
    std::string call;
    bool wait;
  };
  // The hero at half cells (8, 30); the view at (100, 12) quarter pixels.
  const Case cases[] = {
      {"3 pixels", {ScrollWord(0, 4, false, true), 3, -2}, 40, 40, false, 0,
       "StartMapScroll 12 -8 4", false},
      {"3 cells with a wait", {ScrollWord(0, 8, true), 3, 0}, 40, 40, false, 0,
       "StartMapScroll 192 0 8", true},
      // 2 x (9 x 16 - 320) = -352 is kept at 0; 2 x (31 x 16 - 240) = 512.
      {"back to the hero on a narrow map", {ScrollWord(1, 2)}, 10, 40, false, 0,
       "StartMapScroll -100 500 2", false},
      // -352 - 100 = -452 the long way round a map of 640 quarter pixels: 188 the short way.
      {"back to the hero on a looping map, the short way round", {ScrollWord(1, 2, true)}, 10, 40,
       true, 0, "StartMapScroll 188 500 2", true},
      // 2 x (9 x 16 - 320 - 2 x -100) = 48.
      {"back to the hero with a centre offset", {ScrollWord(1, 2)}, 40, 40, false, -100,
       "StartMapScroll -52 500 2", false},
      // At most (height - 15) cells: (20 - 15) x 16 x 4 = 320.
      {"back to the hero near the bottom", {ScrollWord(1, 2)}, 40, 20, false, -100,
       "StartMapScroll -52 308 2", false},
  };
  // The 9 and 31 in the sums above are these half-cell positions plus one. With the view at 100
  // and 12, the target 48 gives 48 - 100 = -52, 512 gives 512 - 12 = 500, and 320 gives 308.
  world().Party[0].HalfX = 8;
  world().Party[0].HalfY = 30;
  world().ScrollX = 100;
  world().ScrollY = 12;
  world().Scrolling = true;  // the wait holds
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    world().Width = c.width;
    world().Height = c.height;
    world().LoopX = c.loopX;
    TheSystemState.HeroCentreOffsetX = c.offsetX;
    // An earlier case may have left the flag set, while a case without a wait expects it to be
    // false.
    harness.Main().WaitScroll = false;
    Run(kScroll, c.arguments);
    EXPECT_EQ(world().SceneCalls, std::vector<std::string>{c.call});
    EXPECT_EQ(harness.Main().WaitScroll, c.wait);
  }
  harness.Main().WaitScroll = false;
  // Kind 2 locks scrolling and kind 3 releases it; kind 9 below makes no scene call.
  Run(kScroll, {ScrollWord(2, 0)});
  EXPECT_EQ(TheSystemState.ScrollLocked, 1);
  Run(kScroll, {ScrollWord(3, 0)});
  EXPECT_EQ(TheSystemState.ScrollLocked, 0);
  Run(kScroll, {ScrollWord(9, 0), 5, 5});
  EXPECT_TRUE(world().SceneCalls.empty());
}

// The range is given as 9 and 2 and arrives as 2 to 9. The frame count moves from the front of the
// arguments to the end of the call. Of the watched pictures 1 and 4 only 4 lies in the range, so
// only that one is written to the debug window.
TEST_F(EffectCommandTest, PictureEffectsTakeTheRangeInOrderAndAreWatched) {
  DebugWindowOpen = 1;
  PictureWatchSet = {1, 4};
  Run(kEffect, {EffectWord(0, 12), 30, 9, 2, 50, 60, 70});
  EXPECT_EQ(world().SceneCalls, std::vector<std::string>{"ApplyEffect 2 9 12 50 60 70 30"});
  EXPECT_NE(DebugWindowText.find("# PictureWatch=> 4 <Effect>"), std::string::npos);
  EXPECT_EQ(DebugWindowText.find("=> 1 <"), std::string::npos);
}

TEST_F(EffectCommandTest, CharacterEffects) {
  // The variable holds 0 while its number is far above 0. The walking animation case expects 1,
  // which shows that the number itself is judged and the variable is not read.
  harness.SetVar(1000001, 0);
  struct Case {
    const char* label;
    std::vector<int32_t> arguments;  // after the word: frames, character, argument 4, p5, p6, p7
    int32_t effect;
    std::vector<std::string> calls;
  };
  // (150 -> 100, -150 -> -100, 0) packs as 200, 0, 100.
  const int32_t packed = 200 * 65536 + 0 * 256 + 100;
  // Colour parts are kept within -100 to 100 and then raised by 100, so none is negative when
  // packed: 200 x 65536 + 0 x 256 + 100 = 13107300. Flash and fade-out flash differ only in the
  // value after the colour, 0 or 1.
  const Case cases[] = {
      {"colour", {20, -2, 0, 150, -150, 0}, 0, {"StartColorChange " + std::to_string(packed) + " 20"}},
      {"shake", {20, -2, 0, 3, 4, 5}, 1, {"StartShake 3 4 5 20"}},
      {"flash", {20, -2, 0, 150, -150, 0}, 2, {"StartFlash " + std::to_string(packed) + " 0 20"}},
      {"fade-out flash", {20, -2, 0, 150, -150, 0}, 3,
       {"StartFlash " + std::to_string(packed) + " 1 20"}},
      {"opacity", {20, -2, 0, 128}, 4, {"StartOpacityChange 128 20"}},
      {"draw mode", {0, -2, 0, 2}, 5, {"SetDrawModeValue 2"}},
      {"height", {0, -2, 0, -6}, 6, {"SetHeightOffset -6"}},
      {"walking animation 7 as stored", {0, -2, 0, 7}, 8, {"SetAnimateAsWalking 1"}},
      {"walking animation -2 as stored", {0, -2, 0, -2}, 8, {"SetAnimateAsWalking 0"}},
      {"walking animation from a variable number as stored", {0, -2, 0, 1000001}, 8,
       {"SetAnimateAsWalking 1"}},
      {"sub-graphic", {0, -2, 0, 3}, 51, {"SetSubGraphic 3 sub.png"}},
      {"other effects", {0, -2, 0, 3}, 9, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Run empties only SceneCalls, so the hero's own list has to be emptied here.
    world().Party[0].Calls.clear();
    std::vector<int32_t> arguments = {EffectWord(1, c.effect)};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    Run(kEffect, arguments, {"sub.png"});
    EXPECT_EQ(world().Party[0].Calls, c.calls);
  }
  // Effect 7 puts two values into the offsets of event 7; effect 50 then changes the graphic of
  // the running event through -1.
  Run(kEffect, {EffectWord(1, 7), 0, 7, 0, 3, -4});
  EXPECT_EQ(Event(7).OffsetX, 3);
  EXPECT_EQ(Event(7).OffsetY, -4);
  Run(kEffect, {EffectWord(1, 50), 0, -1}, {"hero.png"});
  EXPECT_EQ(Event(kOwnEvent).Graphic, "hero.png");
  // Nobody: nothing happens.
  Run(kEffect, {EffectWord(1, 0), 0, -8});
  // -8 is one past the last follower, and no event 55 was added.
  Run(kEffect, {EffectWord(1, 0), 0, 55});
  EXPECT_TRUE(world().Reports.empty());
}

TEST_F(EffectCommandTest, MapZoomAndScreenFilters) {
  // A zoom below 1 percent is raised to 1: 0 and -5 both give 1, while 150 passes unchanged. The
  // frame count 12 goes to the end of the call.
  for (int32_t percent : {0, -5, 150}) {
    Run(kEffect, {EffectWord(2, 0), 12, 0, 0, 160, 120, percent});
    EXPECT_EQ(world().SceneCalls, std::vector<std::string>{"StartMapZoom 160 120 " +
                                                           std::to_string(std::max(1, percent)) +
                                                           " 12"});
  }
  // Colour goes to the map filter and blur to the screen filter; setting a colour also marks the
  // filters as active.
  Run(kEffect, {EffectWord(2, 11), 10, 0, 0, 30, 40, 50});
  EXPECT_EQ(TheSystemState.MapFilter.ColourTarget, (std::array<int32_t, 3>{30, 40, 50}));
  EXPECT_EQ(TheSystemState.FiltersActive, 1);
  Run(kEffect, {EffectWord(2, 18), 10, 0, 0, 7});
  EXPECT_EQ(TheSystemState.ScreenFilter.BlurTarget, 7);
  Run(kEffect, {EffectWord(2, 14), 10, 0, 0, 99});
  // The reset needs no further arguments and reaches both filters.
  Run(kEffect, {EffectWord(2, 10)});
  EXPECT_EQ(TheSystemState.MapFilter.ColourTarget, (std::array<int32_t, 3>{0, 0, 0}));
  EXPECT_EQ(TheSystemState.ScreenFilter.BlurTarget, 0);
}

TEST_F(EffectCommandTest, MaskFlagsByRangeAndSettings) {
  // -7 to 100: every follower, the hero, this event and the events up to 100.
  Run(kEffect, {EffectWord(3, 7), 0, 100, -7});
  // The range was given as 100 to -7, so its ends are accepted in either order. Effect 7 sets the
  // flag and effect 8 below clears it.
  for (const testsupport::FakeCharacter& member : world().Party) EXPECT_EQ(member.MaskFlag, 1);
  for (int32_t id : {kOwnEvent, 7, 100}) EXPECT_EQ(Event(id).MaskFlag, 1) << id;
  EXPECT_EQ(Event(101).MaskFlag, 0);
  // -4 to -1: followers 1 and 2, the hero and this event only.
  Run(kEffect, {EffectWord(3, 8), 0, -4, -1});
  // -4 is follower 2, so Party[2] is the last one cleared. Party[3], number -5, and event 7 lie
  // outside and keep the flag from the first run.
  EXPECT_EQ(world().Party[0].MaskFlag, 0);
  EXPECT_EQ(world().Party[2].MaskFlag, 0);
  EXPECT_EQ(world().Party[3].MaskFlag, 1);
  EXPECT_EQ(Event(kOwnEvent).MaskFlag, 0);
  EXPECT_EQ(Event(7).MaskFlag, 1);

  Run(kEffect, {EffectWord(3, 1), 0, 20, 10});
  Run(kEffect, {EffectWord(3, 2), 0, 10, 20});
  // Copied before the next Run empties SceneCalls.
  std::vector<std::string> calls = world().SceneCalls;
  Run(kEffect, {EffectWord(3, 0)});
  calls.insert(calls.end(), world().SceneCalls.begin(), world().SceneCalls.end());
  // Effect 2 reaches the pictures as effect 1002 over the given range. Effect 0 sends the same
  // over almost the whole range of a 32-bit integer, so no picture numbers have to be known.
  EXPECT_EQ(calls, (std::vector<std::string>{"ApplyEffect 10 20 1002 0 0 0 0",
                                             "ApplyEffect -2147483647 2147483646 1002 0 0 0 0"}));
  Run(kEffect, {EffectWord(3, 9)});
  EXPECT_EQ(TheSystemState.MapMaskUse, 1);
  Run(kEffect, {EffectWord(3, 10)});
  EXPECT_EQ(TheSystemState.MapMaskUse, 0);
}

using testsupport::RecordingReporter;

// The game's screen mask as a fresh run has it.
void ResetScreenMask() {
  // The kit's masks and the records in TheScreenMask are dropped together; otherwise the records
  // would describe masks that are gone.
  kit::RemoveMaskLayer();
  kit::DeleteAllMasks();
  TheScreenMask.MaskFiles.clear();
  TheScreenMask.ReplayList.clear();
  TheScreenMask.MaskLayerExists = 0;
}

// The screen-mask effects on the kit's mask layer of a 64 x 48 screen.
class MaskEffectTest : public EffectCommandTest {
 protected:
  void SetUp() override {
    // The base fixture goes first because it saves the screen size and sets its own, which is
    // replaced by 64 x 48 below.
    EffectCommandTest::SetUp();
    ASSERT_TRUE(kit_.Started());
    ScreenWidth = 64;
    ScreenHeight = 48;
    folder_ = testsupport::MakeScratchFolder("mask_effects");
    savedGameFolder_ = GameFolderPath;
    // The trailing slash is needed because file names are appended directly.
    GameFolderPath = folder_ + "/Data/";
    std::filesystem::create_directories(GameFolderPath);
    // The 4 x 4 size matters to the centring expected below.
    ASSERT_TRUE(testsupport::WriteGreyPng(GameFolderPath + "square.png",
                                          testsupport::GreyRectangle(4, 4, 0, 0, 4, 4)));
    InstallErrorReporter(&reporter_);
    ResetScreenMask();
  }
  void TearDown() override {
    ResetScreenMask();
    kit::RemoveMaskLayer();
    // The reporter is a member of the fixture, so it is uninstalled before the fixture is
    // destroyed.
    InstallErrorReporter(nullptr);
    GameFolderPath = savedGameFolder_;
    testsupport::RemoveScratchFolder(folder_);
    EffectCommandTest::TearDown();
  }

  // The same size as ScreenWidth and ScreenHeight in SetUp.
  testsupport::HeadlessKit kit_{64, 48};
  RecordingReporter reporter_;
  std::string folder_;
  std::string savedGameFolder_;
};

TEST_F(MaskEffectTest, FillStampAndResetTheMask) {
  // Effect 4 fills the whole mask and effect 3 empties it, so the stamps below start from zeros.
  Run(kEffect, {EffectWord(3, 4)});
  EXPECT_EQ(kit::GetMaskLayerValue(30, 30), 1);
  Run(kEffect, {EffectWord(3, 3)});
  EXPECT_EQ(kit::GetMaskLayerValue(30, 30), 0);
  // Centred on (10, 10) with transfer mode 0; the name's text codes are expanded.
  TheVariableStore.SetString(3000001, "square");
  Run(kEffect, {EffectWord(3, 5), 0, 0, 0, 10, 10, 1}, {"\\s[1].png"});
  // Centring takes half of the 4 x 4 picture off the position: 10 - 2 = 8. The stamp covers 8 to
  // 11 both ways, so (9, 9) is set and (13, 13) is not. The name came from "\s[1].png", with
  // string variable 1 holding "square".
  EXPECT_EQ(TheScreenMask.ReplayList.back(), (std::array<int32_t, 3>{8, 8, 0}));
  EXPECT_EQ(kit::GetMaskLayerValue(9, 9), 1);
  EXPECT_EQ(kit::GetMaskLayerValue(13, 13), 0);
  Run(kEffect, {EffectWord(3, 6), 0, 0, 0, 20, 20, 0}, {"square.png"});
  // Without centring the position stays at (20, 20); effect 6 uses transfer mode 1 where effect 5
  // uses 0.
  EXPECT_EQ(TheScreenMask.ReplayList.back(), (std::array<int32_t, 3>{20, 20, 1}));
  // The same effect 0 that clears the picture masks also empties the screen mask and forgets its
  // files.
  Run(kEffect, {EffectWord(3, 0)});
  EXPECT_EQ(kit::GetMaskLayerValue(9, 9), 0);
  EXPECT_TRUE(TheScreenMask.MaskFiles.empty());
  EXPECT_TRUE(reporter_.reports.empty());
}

TEST_F(MaskEffectTest, MissingMaskFileIsReportedInBothLanguages) {
  const int savedLanguage = LanguageSetting;
  for (int language : {0, 1}) {
    LanguageSetting = language;
    reporter_.reports.clear();
    // Starts the second language from the same state as the first, with no mask file on record.
    ResetScreenMask();
    Run(kEffect, {EffectWord(3, 5), 0, 0, 0, 1, 1, 0}, {"none.png"});
    ASSERT_EQ(reporter_.reports.size(), 1u);
    // The report has three parts: the heading, the file name as given in the command, and a
    // warning. Language 0 expects the Japanese text and 1 the English.
    EXPECT_EQ(reporter_.reports[0],
              language == 0
                  ? (std::vector<std::string>{"■LoadGraphic error:以下のファイルが見つかりません",
                                              "none.png",
                                              "ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"})
                  : (std::vector<std::string>{
                        "LoadGraphic ERROR: Cannot find the following files", "none.png",
                        "File Read Error *Continuing play can result in shutdown errors"}));
  }
  LanguageSetting = savedLanguage;
}

}  // namespace

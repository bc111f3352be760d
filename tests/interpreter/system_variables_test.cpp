// The system variables and strings: how each kind of entry keeps, clamps and computes its
// value, which writes act on the window, mouse, sound and map, and what a snapshot's store may
// change.
#include "interpreter/system_variables.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "base/game_folders.h"
#include "base/process_globals.h"
#include "catalogue/message_catalog.h"
#include "data/basic_data.h"
#include "interpreter/variable_store.h"
#include "platform/draw.h"
#include "platform/headless/headless.h"
#include "platform/input.h"
#include "platform/os.h"
#include "platform/window.h"
#include "sound/sound_manager.h"
#include "state/engine_random.h"
#include "state/engine_state.h"
#include "state/game_settings.h"
#include "state/input_state.h"
#include "state/system_state.h"
#include "tests/support/harness.h"
#include "tests/support/interpreter_harness.h"

namespace {

// Entry n of the system variables has the number 9000000 + n, and entry n of the system strings
// 9900000 + n, so Get(137) reads variable 9000137.
constexpr int32_t kSystemVariable = 9000000;
constexpr int32_t kSystemString = 9900000;

// Runs each test against the live store and the process-wide globals behind it. SetUp puts known
// values in those globals and TearDown gives the saved ones back, so what one test writes does not
// reach the next.
class SystemVariablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // TearDown puts these back by index, so a setting added here must take the same place in both
    // lists.
    saved_ = {ChipSize,     Magnification,     ScreenWidth,
              ScreenHeight, WindowModeSetting, ClipboardUseSetting};
    savedProxy_ = ProxySetting;
    savedPrefix_ = DataPrefix;
    // The expected numbers in the tests are worked out from these four values: with 16-pixel chips
    // and magnification 2, the 640 x 480 window shows 320 x 240 game pixels, which is 20 x 15
    // chips.
    ChipSize = 16;
    Magnification = 2;
    ScreenWidth = 640;
    ScreenHeight = 480;
    WindowModeSetting = 1;
    ClipboardUseSetting = 0;
    TheBasicData = BasicData();
    TheSoundManager = SoundManager();
    TheInputState = InputState();
    ResetSystemValueGlobals();
    StartupClipboardText.clear();
    // String entries 10 and 11 write the graphics of party members 0 and 1, so the party needs
    // members before a test touches them.
    harness.world.Party.resize(3);
  }
  void TearDown() override {
    ChipSize = saved_[0];
    Magnification = saved_[1];
    ScreenWidth = saved_[2];
    ScreenHeight = saved_[3];
    WindowModeSetting = saved_[4];
    ClipboardUseSetting = saved_[5];
    ProxySetting = savedProxy_;
    DataPrefix = savedPrefix_;
    TheBasicData = BasicData();
    TheSoundManager = SoundManager();
    ResetSystemValueGlobals();
    StartupClipboardText.clear();
  }

  // The helpers take the entry number alone and go through TheVariableStore, the live store. Tests
  // about other stores build their own and add the base number themselves.
  static int32_t Get(int32_t n) { return TheVariableStore.GetInt(kSystemVariable + n); }
  static void Set(int32_t n, int32_t value) { TheVariableStore.SetInt(kSystemVariable + n, value); }
  static std::string GetText(int32_t n) { return TheVariableStore.GetString(kSystemString + n); }
  static void SetText(int32_t n, const std::string& value) {
    TheVariableStore.SetString(kSystemString + n, value);
  }

  testsupport::InterpreterHarness harness;

 private:
  std::vector<int> saved_;
  std::string savedProxy_;
  std::string savedPrefix_;
};

// Each kind of field entry: what a write leaves for the next read.
TEST_F(SystemVariablesTest, FieldEntriesKeepTheirWidthsClampsAndDefaults) {
  // Each row writes one value and reads the same entry back. 70000 kept in 16 bits is 70000 -
  // 65536 = 4464, and 65535 read as a signed 16-bit number is -1. For entries 1 to 4 a written -1
  // asks for the computed default, such as 16 / 2 = 8 or 170 / 2 = 85, while 40 is kept as it is.
  // The free numbers and those beyond the table read -1 whatever was written, the reserved one
  // reads 0, and the last three rows show that a write of 5 does not replace the value.
  struct Case {
    const char* name;
    int32_t number;
    int32_t written;
    int32_t read;
  } cases[] = {
      {"plain", 9, 777777, 777777},
      {"plain negative", 0, -5, -5},
      {"16-bit keeps the low bits", 37, 70000, 4464},
      {"16-bit widens with sign", 5, 65535, -1},
      {"byte keeps the low bits", 14, 0x1FF, 255},
      {"byte flag of a positive value", 134, 5, 1},
      {"byte flag of a negative value", 135, -3, 0},
      {"at least 1", 15, 0, 1},
      {"at least 0", 23, -5, 0},
      {"clamped to 0..3", 22, 7, 3},
      {"clamped to 1..10", 125, 12, 10},
      {"clamped to 0..2", 120, -4, 0},
      {"clamped to 0..10000", 129, 20000, 10000},
      {"clamped to -99999..99999", 131, -200000, -99999},
      {"message X default: chip / 2", 1, -1, 8},
      {"message Y default: chip x 9.5", 2, -1, 152},
      {"choice X default: chip x 10", 3, -1, 160},
      {"choice Y default: 170 / magnification", 4, -1, 85},
      {"explicit position", 1, 40, 40},
      {"follower shadow", 89, 7, 7},
      {"free number", 34, 5, -1},
      {"free number 142", 142, 5, -1},
      {"beyond the table", 200, 5, -1},
      {"reserved", 113, 5, 0},
      {"engine version", 115, 5, 314},
      {"game width", 116, 5, 320},
      {"magnification", 119, 5, 2},
  };
  // The state is not reset between rows, so the checks after the loop still find what the rows for
  // entries 89 and 37 left behind.
  for (const Case& c : cases) {
    Set(c.number, c.written);
    EXPECT_EQ(Get(c.number), c.read) << c.name;
  }
  EXPECT_EQ(TheSystemState.FollowerShadows[2], 7);
  EXPECT_EQ(TheSystemState.FollowerDistance, 4464);
}

// The missing state is checked before the entry number: 200 reads 0 here, though the live store
// gives -1 for it. The last two checks make sure the writes did not fall through to the live state
// instead.
TEST_F(SystemVariablesTest, AStoreWithoutSystemStateReadsZeroAndWritesNothing) {
  VariableStore store(VariableStore::EmptyStoreTag{});
  store.SystemStateRef = nullptr;
  store.SetInt(kSystemVariable + 0, 9);
  store.SetString(kSystemString + 26, "x");
  EXPECT_EQ(store.GetInt(kSystemVariable + 0), 0);
  EXPECT_EQ(store.GetInt(kSystemVariable + 200), 0);
  EXPECT_EQ(store.GetString(kSystemString + 26), "");
  EXPECT_EQ(TheSystemState.FaceGraphic, 0);
  EXPECT_EQ(TheSystemState.MessagePrefix, "");
}

TEST_F(SystemVariablesTest, ChoiceMarginsAreWrittenOnlyFromDataVersion230) {
  TheBasicData.Settings16[BasicData::kSetting16DataVersion] = 229;
  // Set directly, past the version check, so that the refused write of 4 shows as an unchanged
  // -999.
  TheSystemState.ChoiceMarginX = -999;
  Set(26, 4);
  EXPECT_EQ(Get(26), -999);
  TheBasicData.Settings16[BasicData::kSetting16DataVersion] = 230;
  Set(26, 4);
  Set(27, 6);
  EXPECT_EQ(Get(26), 4);
  EXPECT_EQ(Get(27), 6);
}

TEST_F(SystemVariablesTest, LiveValuesComeFromTheirOwners) {
  TheEngineState.MessageShowing = 1;
  TheEngineState.ChoiceCursorRow = 2;
  TheEngineState.CommandsThisFrame = 17;
  harness.world.HeroMoving = true;
  // Entry 43 reads the first of these values, 44 the second and 51 the last.
  harness.world.Download = {100, -1, 5, 6, 7, 0, 404};
  TheBasicData.Settings16[BasicData::kSetting16ScreenWidth] = 800;
  TheBasicData.Settings16[BasicData::kSetting16ScreenHeight] = 600;
  TheBasicData.SettingsBytes[BasicData::kByteChipSize] = 16;
  TestPlayFlag = 1;
  struct Case {
    int32_t number;
    int32_t read;
  } cases[] = {
      {12, 1},   {13, 0}, {20, 2}, {35, 1},   {43, 100}, {44, -1},  {48, 0},
      {51, 404}, {84, 2}, {85, 0}, {108, 17}, {112, 1},  {118, 16},
  };
  for (const Case& c : cases) EXPECT_EQ(Get(c.number), c.read) << c.number;
  // Test play and soft mode are put back by the test itself. The checks before are EXPECTs, which
  // let the test run on after a failure, so these lines are still reached.
  TestPlayFlag = 0;
  SoftModeSetting = 1;
  EXPECT_EQ(Get(85), 1);
  SoftModeSetting = 0;
}

// The fake world counts the abandons: a write of 2 leaves the count at 0, and -1 raises it to 1.
TEST_F(SystemVariablesTest, DownloadStateWritesAbandonOnlyForMinusOne) {
  Set(48, 2);
  EXPECT_EQ(harness.world.DownloadAbandons, 0);
  Set(48, -1);
  EXPECT_EQ(harness.world.DownloadAbandons, 1);
}

TEST_F(SystemVariablesTest, KeyConfigurationSeedFrameSkipAndLanguage) {
  Set(52, 150);
  EXPECT_EQ(Get(52), 150);
  EXPECT_EQ(TheSystemState.DecideKey, 150);
  // String entry 1 gives the name of the key chosen in variable entry 52. The stored 150 stands
  // for key 50, so the name is looked up without the 100.
  EXPECT_EQ(GetText(1), GetKeyName(50));

  Set(110, 4242);
  EXPECT_EQ(Get(110), 4242);
  // With kReadSeed the generator hands back its seed, which shows that the write reached the
  // generator and not only the value that entry 110 reads.
  EXPECT_EQ(EngineRandom::Next(EngineRandom::kReadSeed), 4242u);

  Set(33, 5);
  EXPECT_EQ(Get(33), 2) << "the frame-skip level is clamped where it is applied";

  // The game data's own language is set to 1, so that the -1 written below has a language to
  // resolve to.
  TheBasicData.SettingsBytes[BasicData::kByteMessageLanguage] = 1;
  Set(141, 0);
  EXPECT_EQ(LanguageSetting, 0);
  EXPECT_EQ(TheSystemState.GameLanguage, 0);
  Set(141, 9);
  EXPECT_EQ(Get(141), 1);
  EXPECT_EQ(TheSystemState.GameLanguage, 1);
  // The state keeps the -1 itself while LanguageSetting gets the resolved language. The two can
  // therefore differ, unlike after the write of 0.
  Set(141, -1);
  EXPECT_EQ(LanguageSetting, 1) << "the language of the game data";
  EXPECT_EQ(TheSystemState.GameLanguage, -1);
  LanguageSetting = 0;
}

TEST_F(SystemVariablesTest, FontThicknessClearsTheCacheWhenTheWrittenValueDiffers) {
  Set(125, 10);
  // Counted after the first write, because that write may itself clear the cache. The comparison
  // uses the value before clamping: 12 against the stored 10 clears although 10 is stored again,
  // and 10 against 10 does not.
  const int clears = harness.world.FontCacheClears;
  Set(125, 12);
  EXPECT_EQ(Get(125), 10);
  EXPECT_EQ(harness.world.FontCacheClears, clears + 1) << "12 differs from the stored 10";
  Set(125, 10);
  EXPECT_EQ(harness.world.FontCacheClears, clears + 1);
}

// Writes clamp to the map and store quarter pixels; looping maps read back folded into the span
// the view shows; a map without size reads the position itself.
TEST_F(SystemVariablesTest, ScrollWritesClampAndLoopingReadsFoldBack) {
  // The view is 320 x 240 pixels. A 40-cell map is 40 x 16 = 640 wide, so its furthest scroll is
  // 640 - 320 = 320, stored as 1280 quarter pixels. The 10-cell map gives 160 - 320 = -160, which
  // is stored but reads as 0. On the looping 30-row map, 480 high, the highest position 361 lies
  // past the span and reads 361 - 480 = -119.
  struct Case {
    const char* name;
    bool vertical;
    bool loops;
    int32_t cells;
    int32_t written;
    int32_t stored;  // quarter pixels
    int32_t read;
  } cases[] = {
      {"inside a 40-cell map", false, false, 40, 100, 400, 100},
      {"beyond the right edge", false, false, 40, 5000, 320 * 4, 320},
      {"left of the map", false, false, 40, -30, 0, 0},
      {"map narrower than the screen", false, false, 10, 50, -160 * 4, 0},
      {"looping, left of the origin", false, true, 40, -100, -400, -100},
      {"looping, lowest", false, true, 40, -1000, -159 * 4, -159},
      {"bottom of a 30-row map", true, false, 30, 9999, 241 * 4, 241},
      {"looping rows, lowest", true, true, 30, -9999, -121 * 4, -121},
      {"looping rows, highest", true, true, 30, 9999, 361 * 4, -119},
  };
  testsupport::FakeWorld& world = harness.world;
  for (const Case& c : cases) {
    // Both positions start from 0 in each row, so the stored value checked below comes from this
    // row's write.
    world.ScrollX = world.ScrollY = 0;
    (c.vertical ? world.Height : world.Width) = c.cells;
    (c.vertical ? world.LoopY : world.LoopX) = c.loops;
    Set(c.vertical ? 105 : 104, c.written);
    EXPECT_EQ(c.vertical ? world.ScrollY : world.ScrollX, c.stored) << c.name;
    EXPECT_EQ(Get(c.vertical ? 105 : 104), c.read) << c.name;
  }
  // Set directly in quarter pixels: 148 / 4 = 37. A looping read folds by the map's size, which is
  // 0 here, so the fold has to be left out.
  world.ScrollX = 4 * 37;
  world.Width = 0;
  world.LoopX = true;
  EXPECT_EQ(Get(104), 37) << "no division by a zero map size";
}

TEST_F(SystemVariablesTest, VolumeWritesStartAFadeAndCorrectionsApplyAtOnce) {
  SoundManager& sound = TheSoundManager;
  sound.BgmVolume = 80;
  TheSystemState.BgmVolumeCorrection = 50;
  // The target is the written volume times the correction: 60 x 50 / 100 = 30. The fade runs from
  // the old 80 in 3 steps, and entry 95 reads back the uncorrected 60.
  Set(95, 60);
  EXPECT_EQ(sound.BgmFadeLeft, 3);
  EXPECT_EQ(sound.BgmFadeTotal, 3);
  EXPECT_EQ(sound.BgmStartVolume, 80);
  EXPECT_EQ(sound.BgmVolume, 30);
  EXPECT_EQ(Get(95), 60);
  EXPECT_EQ(TheEngineState.BgmVolumeSetting, 60);

  // One of the three steps is left, so a third of the old 80 and two thirds of 30 are heard, about
  // 46. The new target is 100 x 50 / 100 = 50, and the level must stay near 46 right after the
  // write instead of jumping there.
  sound.BgmFadeLeft = 1;
  Set(95, 100);
  EXPECT_EQ(sound.BgmFadeLeft, 1) << "a running fade goes on";
  EXPECT_NEAR(sound.CurrentLevel(kSoundBgm), 46, 1)
      << "from the level heard: 80 / 3 + 2 / 3 of 30";

  // With no fade under way, the correction works on the stored setting: 80 x 50 / 100 = 40. A
  // total of 1 with 0 left means that the new level holds at once.
  sound.BgsFadeLeft = -1;
  TheEngineState.BgsVolumeSetting = 80;
  Set(101, 50);
  EXPECT_EQ(sound.BgsFadeTotal, 1);
  EXPECT_EQ(sound.BgsFadeLeft, 0);
  EXPECT_EQ(sound.BgsVolume, 40);
  Set(101, -20);
  EXPECT_EQ(Get(101), 0);

  // Twice INT_MAX does not fit in 32 bits, so the product has to be limited before it is stored as
  // the volume.
  TheSystemState.BgmVolumeCorrection = 200;
  Set(95, INT_MAX);
  EXPECT_EQ(sound.BgmVolume, INT_MAX) << "the product is clamped, not wrapped";
}

// A snapshot's store writes the fields of its own system state; the scroll, the volume
// corrections and the other acts (here the fog's reload) touch the running game only through the
// live store.
TEST_F(SystemVariablesTest, ASnapshotStoreWritesItsOwnStateAndLeavesTheLiveMap) {
  // The store only points to this state, so the state is declared first and outlives it.
  SystemState snapshotState{SystemState::BeforeStartTag{}};
  VariableStore snapshot(VariableStore::EmptyStoreTag{});
  snapshot.SystemStateRef = &snapshotState;
  // The map gets room to scroll, and the sound gets a volume that a correction of 30 would change.
  // Without these, a write that leaked into the running game could go unnoticed.
  harness.world.Width = 40;
  TheSoundManager.BgmVolume = 70;
  TheSoundManager.BgmFadeLeft = -1;

  snapshot.SetInt(kSystemVariable + 0, 12);
  snapshot.SetInt(kSystemVariable + 104, 100);
  snapshot.SetInt(kSystemVariable + 100, 30);
  snapshot.SetString(kSystemString + 26, "pre");
  snapshot.SetInt(kSystemVariable + 61, 3);

  EXPECT_EQ(snapshotState.FaceGraphic, 12);
  EXPECT_EQ(TheSystemState.FaceGraphic, 0);
  EXPECT_EQ(harness.world.ScrollX, 0);
  EXPECT_EQ(snapshotState.BgmVolumeCorrection, 30);
  EXPECT_EQ(TheSoundManager.BgmVolume, 70);
  EXPECT_EQ(TheSoundManager.BgmFadeLeft, -1);
  EXPECT_EQ(snapshotState.MessagePrefix, "pre");
  EXPECT_EQ(snapshotState.FogNumber, 3);
  EXPECT_EQ(harness.world.FogReloads, 0);
}

// The date and time: now plus the offset, in universal time or in the local zone.
TEST_F(SystemVariablesTest, ClockReadsNowPlusTheOffset) {
  const char* savedZone = std::getenv("TZ");
  // Copied because setenv may invalidate the text that getenv returned. After that, savedZone only
  // tells whether TZ was set at all.
  const std::string zone = savedZone ? savedZone : "";
  // In a POSIX zone the sign is reversed: JST-9 lies nine hours ahead of universal time.
  setenv("TZ", "JST-9", 1);
  tzset();
  constexpr std::time_t kInstant = 981173106;  // 2001-02-03 04:05:06 UTC
  // Entry 83 is an offset in seconds added to the current time, so the difference to the wanted
  // instant makes the clock read that instant.
  Set(83, static_cast<int32_t>(kInstant - std::time(nullptr)));
  // 1 selects universal time and 0 the local zone. Entries 77 to 82 run from the year to the
  // second, so entry 80 is the hour: 4 in universal time and 4 + 9 = 13 in the local zone.
  Set(75, 1);
  std::vector<int32_t> utc;
  for (int32_t n = 77; n <= 82; ++n) utc.push_back(Get(n));
  Set(75, 0);
  const int32_t localHour = Get(80);
  EXPECT_EQ(Get(76), 0);
  // The zone is restored before the ASSERT below, since a failed ASSERT leaves the test at once
  // and would keep the changed zone for the tests that follow.
  if (savedZone) {
    setenv("TZ", zone.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  ASSERT_EQ(utc.size(), 6u);
  EXPECT_EQ(utc[0], 2001);
  EXPECT_EQ(utc[1], 2);
  EXPECT_EQ(utc[2], 3);
  EXPECT_EQ(utc[3], 4);
  EXPECT_EQ(utc[4], 5);
  EXPECT_GE(utc[5], 6);
  EXPECT_LE(utc[5], 7) << "a second may pass while the test reads";
  EXPECT_EQ(localHour, 13);
}

TEST_F(SystemVariablesTest, StringsReadAndWriteTheirOwners) {
  // These three bytes stand for a path separator in a written graphic name. Runs of separators
  // shrink to one: two escapes in a row give "a//b//c.png", which is stored as "a/b/c.png".
  const std::string escape = "\x01\x02\x01";
  SetText(10, "CharaChip" + escape + "hero.png");
  EXPECT_EQ(harness.world.Party[0].Graphic, "CharaChip/hero.png");
  SetText(11, "a" + escape + escape + "b//c.png");
  EXPECT_EQ(harness.world.Party[1].Graphic, "a/b/c.png");
  EXPECT_EQ(GetText(11), "a/b/c.png");

  TheEngineState.ChoiceRowTexts[1] = "second";
  TheEngineState.LastMessageText = "hello";
  DataPrefix = "Data/";
  SetText(20, "proxy.example");
  SetText(26, "<");
  SetText(27, ">");
  SetText(51, "free");
  SetText(62, "Sans");
  // Slot 4 belongs to entry 67, while entry 62 is slot 0. The written face name still reaches the
  // slot, but reading the entry reports that the font is missing.
  harness.world.MissingFontSlots = {4};
  SetText(67, "Gone");
  // Entry 25 keeps reading the last message and entry 66 stays empty, whatever is written to them.
  SetText(25, "ignored");
  SetText(66, "ignored");
  struct Case {
    int32_t number;
    std::string read;
  } cases[] = {
      {20, "proxy.example"}, {25, "hello"}, {26, "<"},     {27, ">"},
      {41, "second"},        {51, "free"},  {52, "Data/"}, {62, "Sans"},
      {67, "<<NotFound>>"},  {66, ""},      {0, ""},       {68, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GetText(c.number), c.read) << c.number;
  EXPECT_EQ(harness.world.FontFaces[0], "Sans");
  EXPECT_EQ(harness.world.FontFaces[4], "Gone");

  // Starts from 0, so that the -10 below can only come from the write of the title.
  TheEngineState.TitleBarMode = 0;
  SetText(60, "My Game");
  EXPECT_EQ(TheSystemState.TitleOverride, "My Game");
  EXPECT_EQ(TheEngineState.TitleBarMode, -10);
  // The whole text is kept, with the lines after the file name, and the reload is only marked as
  // pending.
  SetText(31, "fog.png\n1\n2\n3");
  EXPECT_EQ(TheSystemState.FogFile, "fog.png\n1\n2\n3");
  EXPECT_EQ(TheEngineState.FogReloadPending, 1);
}

TEST_F(SystemVariablesTest, CallPathNamesTheRunningEventOutermostFirst) {
  // The running interpreter is held by its handle, and a handle of 0 means that none is running,
  // which gives an empty path.
  TheEngineState.RunningInterpreter = harness.Main().Handle();
  EXPECT_EQ(GetText(55), TheInterpreterWorld().FormatEventCallStack(&harness.Main(), false));
  TheEngineState.RunningInterpreter = 0;
  EXPECT_EQ(GetText(55), "");
}

// The entries that act on the window and the mouse, on the headless back end.
class SystemVariablesKitTest : public SystemVariablesTest {
 protected:
  void SetUp() override {
    SystemVariablesTest::SetUp();
    // Comes after the base SetUp, which sets 2. With magnification 1 the game is 640 x 480, the
    // size that the window percentages below refer to.
    Magnification = 1;
    kit_ = std::make_unique<testsupport::HeadlessKit>(640, 480);
    ASSERT_TRUE(kit_->Started());
  }
  void TearDown() override {
    // The kit goes first, while the globals still hold the test's values. The base TearDown then
    // restores them.
    kit_.reset();
    SystemVariablesTest::TearDown();
  }
  std::unique_ptr<testsupport::HeadlessKit> kit_;
};

TEST_F(SystemVariablesKitTest, WindowSizeIsCappedByTheDesktop) {
  Set(137, 150);
  EXPECT_DOUBLE_EQ(kit::GetWindowScale(), 1.5) << "a real division: 150 % is 1.5";
  EXPECT_EQ(Get(137), 150);
  // Sizes below 25 % are raised to 25.
  Set(137, 10);
  EXPECT_EQ(Get(137), 25);

  kit::headless::SetDisplays({{0, 0, 800, 600}}, {{0, 0, 800, 600}});
  const kit::Size usable = kit::GetFullScreenClientSize();
  // The tighter of the two directions decides. Even if the whole 800 x 600 were usable, both would
  // give 125, below the 150 asked for. The ASSERT after it makes sure the cap really applies on
  // this desktop.
  const int cap = std::min(usable.width * 100 / 640, usable.height * 100 / 480);
  ASSERT_LT(cap, 150);
  Set(137, 150);
  EXPECT_EQ(Get(137), cap);
}

TEST_F(SystemVariablesKitTest, ScreenModeSwitchesToFullScreenAndBack) {
  // A scale other than 100 % beforehand makes the return to 1.0 after full screen visible.
  Set(137, 200);
  Set(138, 2);
  EXPECT_EQ(WindowModeSetting, 0);
  EXPECT_FALSE(kit::IsWindowedMode());
  EXPECT_EQ(Get(138), 2);
  EXPECT_EQ(harness.world.GraphicsReloads, 1);

  Set(138, 0);
  EXPECT_EQ(WindowModeSetting, 1);
  EXPECT_TRUE(kit::IsWindowedMode());
  EXPECT_EQ(Get(138), 0);
  EXPECT_EQ(harness.world.GraphicsReloads, 2) << "leaving full screen reloads the images";
  EXPECT_DOUBLE_EQ(kit::GetWindowScale(), 1.0) << "back from full screen at 100 %";

  // Mode 1 is a maximised window. It stays in windowed mode, so the count of image reloads remains
  // at 2.
  Set(138, 1);
  kit_->Pump();
  EXPECT_TRUE(kit::IsWindowMaximized());
  EXPECT_EQ(Get(138), 1);
  EXPECT_EQ(harness.world.GraphicsReloads, 2);
  // An unknown mode leaves the current one in place.
  Set(138, 7);
  EXPECT_EQ(Get(138), 1);
}

TEST_F(SystemVariablesKitTest, MouseEntriesMoveAndShowThePointer) {
  // Only X is written through the entry. The pointer is moved with the Y held in the input state,
  // so it must land on (100, 30). The previous X follows as well, which leaves no difference
  // between the two positions.
  TheInputState.MouseY = 30;
  Set(71, 100);
  EXPECT_EQ(TheInputState.MouseX, 100);
  EXPECT_EQ(TheInputState.PreviousMouseX, 100);
  int x = 0;
  int y = 0;
  kit::GetMousePosition(x, y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 30);
  EXPECT_EQ(Get(71), 100);

  Set(74, 0);
  EXPECT_EQ(Get(74), 0);
  EXPECT_FALSE(kit::IsMouseCursorShown());
  Set(74, 5);
  EXPECT_EQ(Get(74), 1);
  EXPECT_TRUE(kit::IsMouseCursorShown());
  EXPECT_EQ(Get(111), 1);

  Set(70, 0);
  EXPECT_EQ(Get(70), 0);
  EXPECT_EQ(TheEngineState.TitleBarMode, -10);
}

// The clipboard: asked once per process outside test play, a denial that stays, and the text
// the clipboard held before the game started kept from the game.
TEST_F(SystemVariablesKitTest, ClipboardAsksOnceAndKeepsADenial) {
  ClipboardUseSetting = 1;
  TestPlayFlag = 0;
  kit::os::SetClipboardText("player's text");
  kit::os::ClearRecordedMessageBoxes();
  // The box is answered with No. The second read repeats the denial without another box, so only
  // one is recorded.
  kit::os::SetHeadlessMessageBoxAnswer(kit::os::kAnswerNo);
  EXPECT_EQ(GetText(57), "<<AccessDenied>>");
  EXPECT_EQ(GetText(57), "<<AccessDenied>>");
  ASSERT_EQ(kit::os::RecordedMessageBoxes().size(), 1u);
  EXPECT_EQ(kit::os::RecordedMessageBoxes()[0].caption, GetLocalizedText("確認"));
  EXPECT_EQ(kit::os::RecordedMessageBoxes()[0].style, kit::os::kBoxYesNo);

  // The comparison with the text from before the start comes ahead of the denial, so this read
  // gives the other marker. After the game's own write, the denial is what is read again.
  StartupClipboardText = "player's text";
  EXPECT_EQ(GetText(57), "<<StartClipBoard>>");
  SetText(57, "from the game");
  EXPECT_EQ(GetText(57), "<<AccessDenied>>");
}

TEST_F(SystemVariablesKitTest, ClipboardInTestPlayIsNeverAsked) {
  ClipboardUseSetting = 1;
  TestPlayFlag = 1;
  kit::os::ClearRecordedMessageBoxes();
  StartupClipboardText = "old";
  kit::os::SetClipboardText("old");
  EXPECT_EQ(GetText(57), "<<StartClipBoard>>");
  // A text that differs from the start text shows that the clipboard has changed since the game
  // began. It is handed over, and the start text is dropped.
  kit::os::SetClipboardText("new");
  EXPECT_EQ(GetText(57), "new");
  EXPECT_TRUE(StartupClipboardText.empty()) << "the start text no longer applies";
  // The write reaches both the system clipboard and the game's internal one, which is why the text
  // can still be read once the setting is 0.
  SetText(57, "written");
  EXPECT_EQ(kit::os::GetClipboardText(), "written");
  EXPECT_TRUE(kit::os::RecordedMessageBoxes().empty());

  ClipboardUseSetting = 0;
  EXPECT_EQ(GetText(57), "written") << "the internal clipboard";
  TestPlayFlag = 0;
}

}  // namespace

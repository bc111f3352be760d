// The speeds and frame counts a game writes, played through the real start-up, headless: the
// string pictures' speed written 0 or below (as a system value, and brought back by a load),
// taken by a string picture, by its restore and by a message's speed code; the text-finished
// value at the largest speed; picture effects given negative frames; an erase fade under moves;
// a picture's delayed operations across a save and its load; and what a game reads of a fading
// picture, also across a save and its load.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "interpreter/variable_store.h"
#include "platform/headless/headless.h"
#include "platform/surface.h"
#include "screen/picture_table.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/picture_builder.h"
#include "tests/support/save_load_comparison.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;

constexpr int kEnterKey = 28;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr int32_t kStage = 2000000;
constexpr int32_t kFinished = 2000001;
// The system value of the string pictures' speed.
constexpr int32_t kStringPictureSpeedValue = 9000011;
constexpr int32_t kPictureValueSource = 0x4000;
constexpr int32_t kTextFinishedValue = 10;
constexpr int32_t kDefaultStringPictureSpeed = 1000000;
// Where the erase test reads a picture: right after the erase, and in every frame (the code
// added to the variable).
constexpr int32_t kErasedX = 2000010;
constexpr int32_t kErasedOpacity = 2000011;
constexpr int32_t kEachFrame = 2000020;
constexpr int32_t kReadCodes[] = {0, 1, 5, 6, 7, 11, 12};

int CountPixels(const kit::Surface& frame, uint32_t colour) {
  int count = 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x)
      if ((frame.Row(y)[x] | 0xFF000000u) == colour) ++count;
  return count;
}

// The leftmost column that holds the colour, -1 when none does.
int LeftmostColumn(const kit::Surface& frame, uint32_t colour) {
  for (int x = 0; x < frame.width; ++x)
    for (int y = 0; y < frame.height; ++y)
      if ((frame.Row(y)[x] | 0xFF000000u) == colour) return x;
  return -1;
}

// A common event started at once while kStage holds stage.
CommonEvent AtStage(const std::string& name, EventScript& script, int32_t stage) {
  return testsupport::MakeCommonEventWhile(name, script.Finish(), 0x21, kStage, stage);
}

EventScript& ShowText(EventScript& script, int32_t number, const std::string& text) {
  testsupport::PictureWord word;
  word.Source = 2;
  return script.Command(command_code::kPicture,
                        {word.Word(), number, 0, 1, 1, 1, 255, 20, 20, 100, 0, 0,
                         testsupport::PictureColour(100, 100, 100)},
                        {text});
}

EventScript& ShowFile(EventScript& script, int32_t number, int32_t x, const std::string& file) {
  testsupport::PictureWord word;
  return script.Command(command_code::kPicture,
                        {word.Word(), number, 0, 1, 1, 1, 255, x, 40, 100, 0, 0,
                         testsupport::PictureColour(100, 100, 100)},
                        {file});
}

// 150: moves picture number to (x, 40) over frames.
EventScript& MovePicture(EventScript& script, int32_t number, int32_t x, int32_t frames,
                         int32_t delay = 0) {
  testsupport::PictureWord word;
  word.Action = 1;
  constexpr int32_t kKeep = -1000000;
  return script.Command(command_code::kPicture,
                        {word.Word(), number, frames, 0, 0, kKeep, kKeep, x, 40, kKeep, kKeep, 0,
                         testsupport::kKeepPictureColour, delay});
}

// 150: erases picture number over fade frames after delay frames.
EventScript& ErasePicture(EventScript& script, int32_t number, int32_t fade, int32_t delay) {
  testsupport::PictureWord word;
  word.Action = 2;
  return script.Command(command_code::kPicture, {word.Word(), number, fade, delay});
}

EventScript& PictureEffect(EventScript& script, int32_t number, int32_t effect, int32_t p1,
                           int32_t p2, int32_t frames) {
  return script.Command(command_code::kEffect,
                        {testsupport::EffectWord(0, effect), frames, number, number, p1, p2, 0});
}

EventScript& ReadPictureValue(EventScript& script, int32_t variable, int32_t number,
                              int32_t value) {
  return script.Command(command_code::kVariableOperationPlus,
                        {variable, kPictureValueSource, number, value});
}

// The game saved and loaded at each save point goes on as the one never saved.
void ExpectLoadsAsSaved(const testsupport::SaveLoadSpec& spec) {
  const testsupport::SaveLoadOutcome outcome = testsupport::CompareSaveAndLoad(spec);
  ASSERT_EQ(outcome.StraightFrames, spec.Frames);
  for (const testsupport::SavePointOutcome& point : outcome.Points) {
    SCOPED_TRACE(point.SavePoint);
    EXPECT_TRUE(point.Loaded);
    EXPECT_EQ(point.DifferedBefore, "");
    EXPECT_TRUE(point.Differences.empty()) << testsupport::Describe(point);
  }
}

class ScreenValuesGameTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    TheVariableStore.Reset();
  }
  void TearDown() override {
    kit::headless::SetPresentHook(nullptr);
    ShutdownGame();
    ShellTest::TearDown();
  }

  void WriteRedImage(const std::string& name, int width, int height) {
    std::filesystem::create_directories(folder + "Data/Picture");
    ASSERT_TRUE(testsupport::WritePng(folder + "Data/Picture/" + name,
                                      testsupport::FlatImage(width, height, kRed)));
  }
};

// What a string picture and a message showed at one string pictures' speed.
struct SpeedOutcome {
  int litPixels = -1;
  int32_t finished = -1;
  bool messageClosed = false;
};

// A string picture of text colour 1 (red) is shown at the string pictures' speed written; with
// viaSave the game is saved at that speed,
// the speed set back to the default, and the save loaded (the speed and the picture come back
// from the save). 60 frames on (two characters at the slowest speed), its text-finished value is
// read; then a message of speed code 0 waits for confirm, which the player presses every other
// frame; the run ends once it closed.
SpeedOutcome PlayAtStringPictureSpeed(const std::string& folder, int32_t speed, bool viaSave) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.system.colours = {{255, 255, 255}, {255, 0, 0}};
  EventScript first;
  first.VariableOperation(kStringPictureSpeedValue, speed, 0);
  ShowText(first, 1, "\\c[1]WWWWWWWW").VariableOperation(kStage, 1, 0);
  if (viaSave) {
    first.Command(command_code::kSaveLoad, {0, 1})
        .VariableOperation(kStringPictureSpeedValue, kDefaultStringPictureSpeed, 0)
        .Command(command_code::kSaveLoad, {1, 1});
  }
  game.commonEvents.push_back(AtStage("Show", first, 0));
  EventScript second;
  second.Wait(60);
  ReadPictureValue(second, kFinished, 1, kTextFinishedValue)
      .VariableOperation(kStage, 2, 0)
      .Message("\\sp[0]Hi")
      .VariableOperation(kStage, 3, 0);
  game.commonEvents.push_back(AtStage("Read", second, 1));
  EXPECT_TRUE(game.Write(folder));

  auto outcome = std::make_shared<SpeedOutcome>();
  kit::headless::SetPresentHook([outcome](int presented) {
    if (TheEngineState.EngineMode != 1) return;
    const int32_t stage = TheVariableStore.GetInt(kStage);
    if (stage == 2 && outcome->litPixels < 0) {
      outcome->litPixels = CountPixels(kit::headless::PresentedFrame(), kRed);
      outcome->finished = TheVariableStore.GetInt(kFinished);
    }
    kit::headless::SetKey(kEnterKey, TheEngineState.WindowOpen && presented % 2 == 0);
    if (stage == 3) {
      outcome->messageClosed = true;
      TheEngineState.EngineMode = -1;
    }
  });
  kit::headless::SetFrameLimit(400);
  EXPECT_EQ(RunGame("", folder), 0);
  ShutdownGame();
  kit::headless::SetPresentHook(nullptr);
  return *outcome;
}

// The string pictures' speed at 0 and below is the slowest speed there is, wherever the text box
// takes it: the system value, the save's restore of the speed and of a shown string picture, the
// show, the picture's text-finished value, and the speed code 0 (read by the text box for
// messages and pictures alike) of a message. At the largest speed the text is finished (the
// progress's limit cut the step short). The default speed is the table's control.
TEST_F(ScreenValuesGameTest, StringPictureSpeedsBelowOneRevealTheTextEverywhereTheyAreTaken) {
  struct Case {
    int32_t speed;
    bool viaSave;
  };
  for (const Case& c : {Case{kDefaultStringPictureSpeed, false}, Case{0, false}, Case{-60, false},
                        Case{0, true}, Case{-60, true}, Case{2147483647, false},
                        Case{2147483647, true}}) {
    SCOPED_TRACE(testing::Message() << "speed " << c.speed << (c.viaSave ? ", loaded" : ""));
    AsAFreshProcess();
    TheVariableStore.Reset();
    testsupport::RemoveScratchFolder(folder);
    folder = testsupport::MakeScratchFolder("shell");
    const SpeedOutcome outcome = PlayAtStringPictureSpeed(folder, c.speed, c.viaSave);
    EXPECT_GT(outcome.litPixels, 30) << "the string picture's text";
    if (c.speed == kDefaultStringPictureSpeed || c.speed == 2147483647) {
      EXPECT_EQ(outcome.finished, 1) << "the text-finished value";
    } else {
      // Two characters a second: the text has only begun.
      EXPECT_EQ(outcome.finished, 0) << "the text-finished value";
    }
    EXPECT_TRUE(outcome.messageClosed) << "the message of speed code 0 never closed";
  }
}

// Where the picture stands at present 60 of a game that shows a red block at x 0 and gives it
// one effect to its target with the frames given.
uint64_t FrameAfterEffect(const std::string& folder, int32_t effect, int32_t p1, int32_t p2,
                          int32_t frames, int* left) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  EventScript script;
  ShowFile(script, 1, 0, "Picture/Red.png");
  PictureEffect(script, 1, effect, p1, p2, frames).VariableOperation(kStage, 1, 0);
  game.commonEvents.push_back(AtStage("Effect", script, 0));
  EXPECT_TRUE(game.Write(folder));
  auto hash = std::make_shared<uint64_t>(0);
  auto column = std::make_shared<int>(-2);
  kit::headless::SetPresentHook([hash, column](int presented) {
    if (presented != 60) return;
    *hash = testsupport::PresentedScreenHash();
    *column = LeftmostColumn(kit::headless::PresentedFrame(), kRed);
  });
  kit::headless::SetFrameLimit(60);
  EXPECT_EQ(RunGame("", folder), 0);
  ShutdownGame();
  kit::headless::SetPresentHook(nullptr);
  if (left != nullptr) *left = *column;
  return *hash;
}

// A timed effect given a negative frame count ends at its target at once: the screen is the one
// the same effect gives with 0 frames, for the shift, the local shift, the extra zoom, angle and
// opacity.
TEST_F(ScreenValuesGameTest, PictureEffectsWithNegativeFramesEndAtTheirTargets) {
  struct Case {
    const char* name;
    int32_t effect, p1, p2;
  };
  const Case cases[] = {{"shift", 2, 50, 10},        {"local shift", 11, 50, 10},
                        {"extra zoom", 12, 150, 50}, {"extra angle", 13, 450, 0},
                        {"extra opacity", 14, 128, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t screens[2] = {0, 0};
    int left[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      AsAFreshProcess();
      testsupport::RemoveScratchFolder(folder);
      folder = testsupport::MakeScratchFolder("shell");
      WriteRedImage("Red.png", 40, 40);
      screens[k] = FrameAfterEffect(folder, c.effect, c.p1, c.p2, k == 0 ? 0 : -10, &left[k]);
    }
    EXPECT_EQ(screens[1], screens[0]);
    EXPECT_EQ(left[1], left[0]);
    if (c.effect == 2) EXPECT_EQ(left[1], 50) << "the shifted picture's left edge";
  }
}

// A picture erased with a 30-frame fade while a parallel event moves it in every frame: the
// moves take their places and the fade ends in its frames.
TEST_F(ScreenValuesGameTest, AnEraseFadeUnderMovesEndsInItsFrames) {
  WriteRedImage("Red.png", 40, 40);
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  EventScript show;
  ShowFile(show, 1, 0, "Picture/Red.png").Wait(10).VariableOperation(kStage, 1, 0);
  ErasePicture(show, 1, 30, 0).VariableOperation(kStage, 2, 0);
  game.commonEvents.push_back(AtStage("Show", show, 0));
  EventScript moves;
  MovePicture(moves, 1, 100, 10);
  game.commonEvents.push_back(testsupport::MakeCommonEvent("Moves", moves.Finish(), 0x23));
  ASSERT_TRUE(game.Write(folder));
  auto erasedAt = std::make_shared<int>(0);
  auto goneAt = std::make_shared<int>(0);
  kit::headless::SetPresentHook([erasedAt, goneAt](int presented) {
    if (TheEngineState.EngineMode != 1) return;
    if (*erasedAt == 0 && TheVariableStore.GetInt(kStage) == 2) *erasedAt = presented;
    if (*erasedAt != 0 && *goneAt == 0 && ThePictureTable.Pictures().empty()) *goneAt = presented;
  });
  kit::headless::SetFrameLimit(150);
  ASSERT_EQ(RunGame("", folder), 0);
  ASSERT_GT(*erasedAt, 0);
  ASSERT_GT(*goneAt, 0) << "the picture was never erased";
  EXPECT_LE(*goneAt - *erasedAt, 32);
  EXPECT_GE(*goneAt - *erasedAt, 28);
}

// Pictures with operations held back for a delay (an erase of a shown picture, a move, a show
// on a number that shows nothing yet), saved during the delay and loaded at once: the game goes
// on as the one that was never saved, the erase coming when its delay ends.
TEST_F(ScreenValuesGameTest, DelayedPictureOperationsOutliveASaveAndItsLoad) {
  WriteRedImage("Red.png", 40, 40);
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  EventScript script;
  ShowFile(script, 1, 0, "Picture/Red.png");
  ErasePicture(script, 1, 0, 100);
  ShowFile(script, 2, 200, "Picture/Red.png");
  MovePicture(script, 2, 300, 20, 60);
  testsupport::PictureWord delayedShow;
  script.Command(command_code::kPicture,
                 {delayedShow.Word(), 3, 0, 1, 1, 1, 255, 400, 100, 100, 0, 0,
                  testsupport::PictureColour(100, 100, 100), 80},
                 {"Picture/Red.png"});
  script.VariableOperation(kStage, 1, 0);
  game.commonEvents.push_back(AtStage("Show", script, 0));
  ASSERT_TRUE(game.Write(folder));

  // The straight run: the erase comes 100 frames after the show.
  testsupport::SaveLoadSpec spec;
  spec.Folder = folder;
  spec.Frames = 200;
  spec.SavePoints = {45, 70, 100};
  ExpectLoadsAsSaved(spec);
}


// A picture moved from 10 to 200 over 30 frames is erased over 30 frames, 5 frames into the move,
// by the command after the erase (byCommand) or by an erase delayed 5 frames; a parallel event
// reads its place and opacity in every frame.
void WriteErasedUnderAMove(testsupport::TinyGame& game, bool byCommand) {
  game.AddMap(20, 15);
  EventScript show;
  ShowFile(show, 1, 10, "Picture/Red.png");
  MovePicture(show, 1, 200, 30);
  if (byCommand) {
    show.Wait(5);
    ErasePicture(show, 1, 30, 0);
  } else {
    ErasePicture(show, 1, 30, 5);
  }
  ReadPictureValue(show, kErasedX, 1, 0);
  ReadPictureValue(show, kErasedOpacity, 1, 5);
  show.VariableOperation(kStage, 1, 0);
  game.commonEvents.push_back(AtStage("Show", show, 0));
  EventScript reads;
  for (int32_t code : kReadCodes) ReadPictureValue(reads, kEachFrame + code, 1, code);
  game.commonEvents.push_back(testsupport::MakeCommonEvent("Reads", reads.Finish(), 0x23));
}

// What a game reads of a fading picture is what it saw drawn: the place where the move was
// heading from the erase command on, the opacity the frame before was drawn at; and a save and
// load during the fade reads and draws on as the game never saved.
TEST_F(ScreenValuesGameTest, AnErasingPictureReadsWhatTheGameDrew) {
  WriteRedImage("Red.png", 40, 40);
  {
    testsupport::TinyGame game;
    WriteErasedUnderAMove(game, true);
    ASSERT_TRUE(game.Write(folder));
    auto fadeFrames = std::make_shared<int>(0);
    auto drawnBefore = std::make_shared<int>(-1);
    kit::headless::SetPresentHook([fadeFrames, drawnBefore](int) {
      if (TheEngineState.EngineMode != 1 || TheVariableStore.GetInt(kStage) != 1) return;
      const auto& pictures = ThePictureTable.Pictures();
      if (pictures.empty() || pictures[0].Freed) return;
      ++*fadeFrames;
      EXPECT_EQ(TheVariableStore.GetInt(kErasedX), 200);
      EXPECT_EQ(TheVariableStore.GetInt(kErasedOpacity), 255);
      EXPECT_EQ(TheVariableStore.GetInt(kEachFrame + 0), 200) << "fade frame " << *fadeFrames;
      if (*drawnBefore >= 0) {
        EXPECT_EQ(TheVariableStore.GetInt(kEachFrame + 5), *drawnBefore)
            << "fade frame " << *fadeFrames;
      }
      const int drawn = pictures[0].DrawnOpacity;
      const uint32_t red = (kit::headless::PresentedFrame().Row(60)[220] >> 16) & 0xFF;
      EXPECT_NEAR(static_cast<int>(red), drawn, 1) << "fade frame " << *fadeFrames;
      *drawnBefore = drawn;
    });
    kit::headless::SetFrameLimit(90);
    ASSERT_EQ(RunGame("", folder), 0);
    kit::headless::SetPresentHook(nullptr);
    ShutdownGame();
    EXPECT_GE(*fadeFrames, 28);
  }
  testsupport::TinyGame game;
  WriteErasedUnderAMove(game, false);
  ASSERT_TRUE(game.Write(folder));
  testsupport::SaveLoadSpec spec;
  spec.Folder = folder;
  spec.Frames = 90;
  spec.SavePoints = {39, 40, 41, 55, 68};
  ExpectLoadsAsSaved(spec);
}

}  // namespace

// What the running game shows across a change of the screen mode and across a load. Each row of
// the first table sets a scene up (pictures, an erased picture waiting for a delayed show, mask
// use, a mask stamped every frame, movies) and is run twice: once with a change to full screen
// and back (138), once without; the presents from the change on must be the same, and every
// holder (the picture records and their images, the movie frames, the mask layer and its record)
// must read as in the run without the change. The second table loads a save under a screen
// filter, after a prepared transition and during a fade or a wipe, and checks the presents after
// the load against the screen before it. Leaving a full-screen start with F11 is the third way
// into the same change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/basic_data.h"
#include "interpreter/command_table.h"
#include "interpreter/variable_store.h"
#include "platform/headless/headless.h"
#include "platform/image.h"
#include "platform/mask.h"
#include "platform/surface.h"
#include "screen/picture_table.h"
#include "screen/screen_mask.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "state/game_settings.h"
#include "tests/shell/picture_game_fixture.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/grey_image_writer.h"
#include "tests/support/harness.h"
#include "tests/support/movie_writer.h"
#include "tests/support/picture_builder.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EffectWord;
using testsupport::EventScript;

constexpr int32_t kSetUp = 2000000;   // the set-up ran
constexpr int32_t kChange = 2000001;  // 1 from the frame of the change (or of the load) on
constexpr int32_t kStampX = 2000002;  // where the every-frame stamp lands
constexpr int32_t kScreenMode = 9000138;
constexpr int kF11ScanCode = 87;
// The loading screen's presents, before the game's first frame.
constexpr int kStartUpPresents = 30;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

constexpr uint32_t kRed = 0xFFC02010u;
constexpr uint32_t kBlue = 0xFF1030C0u;

// The movie: thirty frames at 30 frames a second, each carrying its number as a bar code.
constexpr int kMovieWidth = 64;
constexpr int kMovieHeight = 48;
constexpr int kMovieFrames = 30;
constexpr int kMovieLeft = 16;
constexpr int kMovieTop = 8;

// 150: shows a file on number at (x, y), opaque, split 2 x 2 showing pattern 1 (the sheet) or
// whole; frames of its change and a delay as given.
EventScript& Show(EventScript& script, int32_t number, const std::string& file, int32_t x,
                  int32_t y, int32_t split = 1, int32_t frames = 0, int32_t delay = 0) {
  testsupport::PictureWord word;
  return script.Command(command_code::kPicture,
                        {word.Word(), number, frames, split, split, 1, 255, x, y, 100, 0, 0,
                         testsupport::PictureColour(100, 100, 100), delay},
                        {file});
}

// 150: erases a picture at once.
EventScript& Erase(EventScript& script, int32_t number) {
  testsupport::PictureWord word;
  word.Action = 2;
  return script.Command(command_code::kPicture, {word.Word(), number, 0, 0});
}

// The frame number the bar code of the movie picture gives in a presented frame.
int DrawnMovieFrame(const kit::Surface& screen) {
  const int y = kMovieTop + kMovieHeight * 7 / 8;
  int number = 0;
  for (int block = 0; block < 8; ++block) {
    const uint32_t p = screen.Row(y)[kMovieLeft + (2 * block + 1) * kMovieWidth / 16];
    const int level = (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
    number = number * 2 + (level > 128 ? 1 : 0);
  }
  return number;
}

int DifferingPixels(const kit::Surface& a, const kit::Surface& b, int tolerance = 0) {
  if (a.width != b.width || a.height != b.height) return a.width * a.height + 1;
  int differing = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const uint32_t p = a.Row(y)[x], q = b.Row(y)[x];
      for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF)) >
            tolerance) {
          ++differing;
          break;
        }
    }
  return differing;
}

int Channel(uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

// What one run showed and held, from the frame of the change on.
struct Seen {
  std::vector<kit::Surface> frames;
  std::vector<int> movieFrames;
  // Read at the end: the records by number (image handle given or not, freed), the mask.
  std::vector<std::pair<int32_t, bool>> pictures;
  int32_t maskLayerExists = -1;
  std::size_t replayEntries = 0;
  std::vector<uint8_t> maskLayer;
};

void WriteFiles(const std::string& folder) {
  ASSERT_NO_FATAL_FAILURE(shelltest::WritePictureFiles(folder));
  testsupport::HeadlessKit writer;
  const std::string pictures = folder + "Data/Picture/";
  kit::Surface disc = testsupport::FlatImage(64, 64, 0x00000000u);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if ((x - 32) * (x - 32) + (y - 32) * (y - 32) < 30 * 30) disc.Row(y)[x] = 0xFFFFFFFFu;
  ASSERT_TRUE(testsupport::WritePng(pictures + "Disc.png", disc));
  ASSERT_TRUE(testsupport::WritePng(pictures + "Red.png", testsupport::FlatImage(kWidth, kHeight, kRed)));
  ASSERT_TRUE(
      testsupport::WritePng(pictures + "Blue.png", testsupport::FlatImage(kWidth, kHeight, kBlue)));
  testsupport::MovieSpec spec;
  spec.width = kMovieWidth;
  spec.height = kMovieHeight;
  spec.frames = kMovieFrames;
  spec.withSound = false;
  ASSERT_TRUE(testsupport::WriteMovieFile(folder + "Data/Movie/clip.ogv",
                                          testsupport::MovieKind::Ogv, spec));
}

// Commands appended to a script.
using Part = std::function<void(EventScript&)>;

// A game whose set-up event runs the scene, then sets kChange and runs the change (or the
// load), then waits.
testsupport::TinyGame SceneGame(const Part& scene, const Part& change) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.system.transitions = {"Picture/Disc.png"};
  // A game without Variable DB types cannot load a save.
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Counters").Number("value").Row("first"));
  EventScript script;
  scene(script);
  script.VariableOperation(kChange, 1, 0);
  change(script);
  script.Wait(400).VariableOperation(kSetUp, 1, 0);
  game.commonEvents.push_back(
      testsupport::MakeCommonEventWhile("Scene", script.Finish(), 0x21, kSetUp, 0));
  return game;
}

class ScreenModeChangeGameTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    RestoreCommandTable();
    TheVariableStore = VariableStore();
  }

  // Runs the game for presents frames of the running game (after the start-up's own) and keeps
  // what the presents from kChange on showed.
  Seen Play(const testsupport::TinyGame& game, int presents, const std::string& option = "",
           const std::function<void(int)>& atPresent = nullptr, const std::string& gameIni = "") {
    Seen run;
    // The variables of the previous run are not the next run's start.
    TheVariableStore = VariableStore();
    const std::string runFolder = folder + "run" + std::to_string(runs_++) + "/";
    EXPECT_TRUE(game.Write(runFolder));
    WriteFiles(runFolder);
    if (!gameIni.empty()) {
      EXPECT_TRUE(testsupport::WriteBytesToFile(
          runFolder + "Game.ini", std::vector<uint8_t>(gameIni.begin(), gameIni.end())));
    }
    // The mask manager lives for the process: each run starts with none made.
    TheScreenMask.MaskLayerExists = 0;
    TheScreenMask.ReplayList.clear();
    TheScreenMask.ReplayNames.clear();
    TheScreenMask.ReplayBase.clear();
    kit::RemoveMaskLayer();
    kit::SetMaskEnabled(0);
    auto seen = std::make_shared<Seen>();
    auto count = std::make_shared<int>(0);
    auto started = std::make_shared<bool>(false);
    kit::headless::SetPresentHook([seen, count, started, atPresent](int) {
      if (TheEngineState.EngineMode != 1) return;
      ++*count;
      if (atPresent) atPresent(*count);
      // A load gives the variable back as the save held it: from its first sight on.
      if (TheVariableStore.GetInt(kChange) == 1) *started = true;
      if (!*started) return;
      seen->frames.push_back(kit::headless::PresentedFrame());
      seen->movieFrames.push_back(DrawnMovieFrame(kit::headless::PresentedFrame()));
    });
    kit::headless::SetFrameLimit(presents + kStartUpPresents);
    EXPECT_EQ(RunGame(option, runFolder), 0);
    run = std::move(*seen);
    for (const Picture& picture : ThePictureTable.Pictures()) {
      run.pictures.push_back({picture.Number, picture.ImageHandle > 0});
      if (picture.Freed) run.pictures.back().first = -picture.Number;
    }
    run.maskLayerExists = TheScreenMask.MaskLayerExists;
    run.replayEntries = TheScreenMask.ReplayList.size();
    int width = 0, height = 0;
    kit::ReadMaskLayer(&run.maskLayer, &width, &height);
    ShutdownGame();
    kit::headless::SetPresentHook(nullptr);
    return run;
  }

  int runs_ = 0;
};

// Full screen and back through the system variable, as a game asks for it.
void ModeChange(EventScript& change) {
  change.VariableOperation(kScreenMode, 2, 0).Wait(1).VariableOperation(kScreenMode, 0, 0);
}

struct ModeRow {
  const char* name;
  Part scene;
  int presents;
  // Movie frames may lag the run without the change by this many (a playing movie goes on from
  // the position of its last update before each of the two changes).
  int movieLag;
};

void ErasedPictureWaiting(EventScript& scene) {
  Show(scene, 1, "Picture/Sheet.png", 10, 10, 2).Wait(2);
  // Erased, then shown afresh further on after a delay: it fades in where it is shown.
  Erase(scene, 1);
  Show(scene, 1, "Picture/Sheet.png", 300, 200, 2, 30, 20);
}

void MaskUseWithoutALayer(EventScript& scene) {
  // A background drawn every frame: the map of this game draws nothing.
  Show(scene, 1, "Picture/Blue.png", 0, 0, 1);
  Show(scene, 5, "Picture/Sheet.png", 40, 150, 1);
  scene.Command(command_code::kEffect, {EffectWord(3, 1), 0, 5, 5, 0, 0, 0, 0}).Wait(2);
}

// A disc stamped every frame at a new place (by a parallel event), picture 5 drawn through the
// layer: over 300 frames the record would hold 300 stamps.
void MaskStampedEveryFrame(EventScript& scene) {
  Show(scene, 5, "Picture/Red.png", 0, 0, 1);
  scene.Command(command_code::kEffect, {EffectWord(3, 1), 0, 5, 5, 0, 0, 0, 0});
  scene.Wait(320);
}

void MovieAfter(EventScript& scene, int32_t wait, bool pause) {
  Show(scene, 1, "Movie/clip.ogv", kMovieLeft, kMovieTop, 1);
  scene.Wait(wait);
  if (pause) scene.Command(command_code::kEffect, {EffectWord(0, 18), 0, 1, 1, 0, 0, 0}).Wait(3);
}

const ModeRow kModeRows[] = {
    {"ErasedPictureWaitingForADelayedShow", ErasedPictureWaiting, 90, 0},
    {"MaskUseOnWithoutALayer", MaskUseWithoutALayer, 40, 0},
    {"MaskStampedEveryFrame", MaskStampedEveryFrame, 380, 0},
    {"PausedMovie", [](EventScript& s) { MovieAfter(s, 12, true); }, 50, 0},
    {"FinishedMovie", [](EventScript& s) { MovieAfter(s, 80, false); }, 120, 0},
    {"PlayingMovie", [](EventScript& s) { MovieAfter(s, 10, false); }, 50, 2},
};

class ModeChangeRowTest : public ScreenModeChangeGameTest,
                          public ::testing::WithParamInterface<ModeRow> {};

TEST_P(ModeChangeRowTest, TheSceneShowsAndHoldsTheSameAsWithoutTheChange) {
  const ModeRow& row = GetParam();
  const bool stamps = std::string(row.name) == "MaskStampedEveryFrame";
  auto game = [&](const Part& change) {
    testsupport::TinyGame built = SceneGame(row.scene, change);
    if (stamps) {
      EventScript stamp;
      stamp.Command(command_code::kEffect, {EffectWord(3, 5), 0, 0, 0, kStampX, 200, 0, 0}, {"Picture/Disc.png"});
      stamp.VariableOperationWord(kStampX, 2, 0, testsupport::Assign::Add, testsupport::Calc::Add, 0);
      built.commonEvents.push_back(testsupport::MakeCommonEvent("Stamp", stamp.Finish(), 0x23));
    }
    return built;
  };
  const Seen fresh = Play(game([](EventScript& s) { s.Wait(1); }), row.presents);
  const Seen changed = Play(game(ModeChange), row.presents);

  ASSERT_GT(fresh.frames.size(), 10u);
  ASSERT_EQ(changed.frames.size(), fresh.frames.size());
  if (row.movieLag == 0) {
    for (std::size_t i = 0; i < fresh.frames.size(); ++i) {
      const int differing = DifferingPixels(changed.frames[i], fresh.frames[i]);
      EXPECT_EQ(differing, 0) << "present " << i << " after the change";
      if (differing != 0) break;
    }
  } else {
    for (std::size_t i = 0; i < fresh.frames.size(); ++i) {
      const int lag = fresh.movieFrames[i] - changed.movieFrames[i];
      EXPECT_TRUE(lag >= 0 && lag <= row.movieLag)
          << "present " << i << ": frame " << changed.movieFrames[i] << " for "
          << fresh.movieFrames[i];
    }
  }
  EXPECT_EQ(changed.pictures, fresh.pictures);
  EXPECT_EQ(changed.maskLayerExists, fresh.maskLayerExists);
  EXPECT_EQ(changed.maskLayer, fresh.maskLayer);
  if (stamps) {
    EXPECT_EQ(changed.maskLayerExists, 1);
    EXPECT_LE(changed.replayEntries, kMaskReplayLimit);
    EXPECT_LE(fresh.replayEntries, kMaskReplayLimit);
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, ModeChangeRowTest, ::testing::ValuesIn(kModeRows),
                         [](const ::testing::TestParamInfo<ModeRow>& info) {
                           return std::string(info.param.name);
                         });

// A game started in full screen leaves it with F11 (allowed by the game's settings), which
// reloads the graphics like the system variable: the erased picture waiting for its show fades
// in all the same, and the paused movie keeps its frame.
TEST_F(ScreenModeChangeGameTest, LeavingAFullScreenStartShowsTheSameAsStayingInIt) {
  auto scene = [](EventScript& s) {
    Show(s, 2, "Movie/clip.ogv", kMovieLeft, kMovieTop, 1);
    s.Wait(12).Command(command_code::kEffect, {EffectWord(0, 18), 0, 2, 2, 0, 0, 0}).Wait(3);
    ErasedPictureWaiting(s);
  };
  // The delayed show of the erased picture is still waiting when F11 is pressed.
  testsupport::TinyGame game = SceneGame(scene, [](EventScript& s) { s.Wait(3); });
  game.gameDat.settingsBytes[BasicData::kByteFullScreenKey] = 1;
  int keyAt = -1;
  auto press = [&keyAt](int present) {
    if (keyAt < 0 && TheVariableStore.GetInt(kChange) == 1) keyAt = present;
    if (keyAt >= 0 && present == keyAt + 1) kit::headless::SetKey(kF11ScanCode, true);
    if (keyAt >= 0 && present == keyAt + 3) kit::headless::SetKey(kF11ScanCode, false);
  };
  const std::string fullScreen = "Start=0\r\nWindowModeFlag=0\r\n";
  const Seen left = Play(game, 90, "", press, fullScreen);
  EXPECT_EQ(WindowModeSetting, 1) << "F11 left full screen";
  keyAt = -1;
  const Seen stayed = Play(game, 90, "", nullptr, fullScreen);
  ASSERT_EQ(left.frames.size(), stayed.frames.size());
  ASSERT_GT(stayed.frames.size(), 30u);
  for (std::size_t i = 0; i < stayed.frames.size(); ++i) {
    const int differing = DifferingPixels(left.frames[i], stayed.frames[i]);
    EXPECT_EQ(differing, 0) << "present " << i;
    if (differing != 0) break;
  }
  EXPECT_EQ(left.pictures, stayed.pictures);
}

// A new screenshot reloads the pictures of its source (the image cache drops the old one): an
// erased picture of that source waiting for a delayed show gets no image back, and the show
// fades in where it is made.
// The screen mask's file and the transition mask's file damaged, deleted or replaced by another
// image outside the game just before the change, then put back by the game's own file copy: a
// disc stamped before the change, one stamped after the repair and a wipe through the transition
// mask show the same as in the game that changed no mode (the frame in the middle of the wipe,
// and the masked picture once the wipe's new screen is erased, 60 presents after the repair),
// and the kit holds as many images.
TEST_F(ScreenModeChangeGameTest, MasksWhoseFilesFailAtTheChangeKeepWhatTheyHeldAndTakeTheGoodFileBack) {
  enum class Damage { kDamaged, kMissing, kReplaced };
  constexpr int32_t kDamageNow = 2000003;
  constexpr int32_t kCompare = 2000004;
  constexpr int kEnterKey = 28;
  auto scene = [](EventScript& s) {
    Show(s, 5, "Picture/Red.png", 0, 0, 1);
    s.Command(command_code::kEffect, {EffectWord(3, 1), 0, 5, 5, 0, 0, 0, 0})
        .Command(command_code::kEffect, {EffectWord(3, 5), 0, 0, 0, 100, 100, 0, 0},
                 {"Mask/disc.png"})
        .Command(command_code::kTransitionSetting, {0, 60})
        .VariableOperation(kDamageNow, 1, 0)
        .Wait(3);
  };
  auto afterTheChange = [](EventScript& s) {
    s.Wait(5)
        .FileOperation(2, "Good/disc.png", "Data/Mask/disc.png")
        .FileOperation(2, "Good/wipe.png", "Data/Mask/wipe.png")
        .Wait(2)
        .Command(command_code::kEffect, {EffectWord(3, 5), 0, 0, 0, 300, 100, 0, 0},
                 {"Mask/disc.png"})
        .Command(command_code::kPrepareTransition);
    Show(s, 6, "Picture/Blue.png", 0, 0, 1)
        .Command(command_code::kExecuteTransition)
        .Wait(30)
        .VariableOperation(kCompare, 1, 0)
        .Wait(32);
    // The masked picture shows again, through both discs.
    Erase(s, 6).Wait(2).VariableOperation(kCompare, 2, 0);
  };
  struct Shown {
    kit::Surface middle, after;
    int images = -1;
  };
  for (Damage damage : {Damage::kDamaged, Damage::kMissing, Damage::kReplaced}) {
    SCOPED_TRACE(static_cast<int>(damage));
    Shown shown[2];
    for (int changed = 0; changed < 2; ++changed) {
      testsupport::TinyGame game =
          SceneGame(scene, [&](EventScript& s) {
            if (changed == 1) {
              ModeChange(s);
            } else {
              s.Wait(1).Wait(1);
            }
            afterTheChange(s);
          });
      game.system.transitions = {"Mask/wipe.png"};
      const std::string runFolder = folder + "run" + std::to_string(runs_) + "/";
      const std::string masks = runFolder + "Data/Mask/";
      std::filesystem::create_directories(masks);
      std::filesystem::create_directories(runFolder + "Good");
      const kit::Surface disc = testsupport::GreyDisc(64, 64, 28);
      const kit::Surface wipe = testsupport::GreyGradient(kWidth, kHeight);
      for (const std::string& at : {masks, runFolder + "Good/"}) {
        ASSERT_TRUE(testsupport::WriteGreyPng(at + "disc.png", disc));
        ASSERT_TRUE(testsupport::WriteGreyPng(at + "wipe.png", wipe));
      }
      auto seen = std::make_shared<Shown>();
      auto damaged = std::make_shared<bool>(false);
      const auto atPresent = [=](int count) {
        if (count == 1) kit::headless::SetKey(kEnterKey, true);
        if (!*damaged && TheVariableStore.GetInt(kDamageNow) == 1) {
          *damaged = true;
          for (const char* name : {"disc.png", "wipe.png"}) {
            const std::string path = masks + name;
            if (damage == Damage::kMissing) {
              std::filesystem::remove(path);
            } else if (damage == Damage::kDamaged) {
              std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
            } else {
              testsupport::WriteGreyPng(path, testsupport::GreyRectangle(kWidth, kHeight, 0, 0,
                                                                         kWidth / 3, kHeight));
            }
          }
        }
        const int32_t compare = TheVariableStore.GetInt(kCompare);
        if (compare == 1 && seen->middle.width == 0) seen->middle = kit::headless::PresentedFrame();
        if (compare == 2 && seen->after.width == 0) {
          seen->after = kit::headless::PresentedFrame();
          seen->images = kit::GetImageSystemValue();
        }
      };
      Play(game, 200, "", atPresent);
      shown[changed] = *seen;
    }
    ASSERT_GT(shown[0].after.width, 0);
    ASSERT_GT(shown[1].after.width, 0);
    EXPECT_EQ(DifferingPixels(shown[1].middle, shown[0].middle), 0) << "in the middle of the wipe";
    EXPECT_EQ(DifferingPixels(shown[1].after, shown[0].after), 0) << "after the wipe";
    EXPECT_EQ(shown[1].images, shown[0].images) << "the kit's images";
  }
}

TEST_F(ScreenModeChangeGameTest, ANewScreenshotGivesAnErasedPictureNoImage) {
  auto scene = [](EventScript& s) {
    Show(s, 1, "<SCREENSHOT>", 10, 10).Wait(2);
    Erase(s, 1);
    Show(s, 1, "<SCREENSHOT>", 300, 200, 1, 30, 20).Wait(2);
    Show(s, 2, "<SCREENSHOT>", 0, 300);
  };
  struct Look {
    int32_t freed, image, opacity;
  };
  auto looks = std::make_shared<std::vector<Look>>();
  auto look = [looks](int) {
    if (TheVariableStore.GetInt(kChange) != 1) return;
    const std::size_t at = ThePictureTable.FindStart(1);
    if (at >= ThePictureTable.Pictures().size()) return;
    const Picture& picture = ThePictureTable.Pictures()[at];
    if (picture.Number != 1) return;
    looks->push_back({picture.Freed, picture.ImageHandle, picture.DrawnOpacity});
  };
  Play(SceneGame(scene, [](EventScript& s) { s.Wait(1); }), 50, "", look);
  ASSERT_GT(looks->size(), 20u);
  std::size_t shown = 0;
  while (shown < looks->size() && (*looks)[shown].freed == 1) {
    EXPECT_LE((*looks)[shown].image, 0) << "present " << shown << ": the erased record has an image";
    ++shown;
  }
  ASSERT_GT(shown, 5u);
  ASSERT_LT(shown + 1, looks->size());
  // Drawn in the present after the show: at the first steps of its fade.
  EXPECT_LT((*looks)[shown + 1].opacity, 64);
}

// ---- loads ----

enum class LoadScene { kUnderAFilter, kAfterAPrepare, kDuringAFade, kDuringAWipe, kMovie };

struct LoadRow {
  const char* name;
  LoadScene scene;
};

void LoadSceneScript(EventScript& scene, LoadScene kind) {
  if (kind == LoadScene::kMovie) {
    Show(scene, 1, "Movie/clip.ogv", kMovieLeft, kMovieTop, 1);
    scene.Wait(12).Command(command_code::kEffect, {EffectWord(0, 18), 0, 1, 1, 0, 0, 0}).Wait(3);
    // The loaded game does not run this event again.
    scene.VariableOperation(kSetUp, 1, 0).Command(command_code::kSaveLoad, {0, 1}).Wait(5);
    return;
  }
  Show(scene, 1, "Picture/Red.png", 0, 0, 1);
  if (kind == LoadScene::kUnderAFilter) {
    // The screen filter turns the hue: red shows as another colour.
    scene.Command(command_code::kEffect, {EffectWord(2, 16), 0, 0, 0, 120, 0, 0});
  }
  // The save holds the red screen; the loaded game does not run this event again.
  scene.Wait(3).VariableOperation(kSetUp, 1, 0).Command(command_code::kSaveLoad, {0, 1}).Wait(2);
  if (kind == LoadScene::kUnderAFilter) {
    scene.Wait(3);
    return;
  }
  // The blue screen is the one the transition took; the load brings the red one back.
  Show(scene, 2, "Picture/Blue.png", 0, 0, 1).Wait(3);
  if (kind == LoadScene::kDuringAWipe) scene.Command(command_code::kTransitionSetting, {0, 60});
  if (kind == LoadScene::kDuringAFade) scene.Command(command_code::kTransitionSetting, {-1, 60});
  // A prepared screen presents nothing until the load: the preparation is the load's frame.
  if (kind != LoadScene::kAfterAPrepare) scene.Command(command_code::kPrepareTransition).Command(command_code::kExecuteTransition).Wait(5);
}

class LoadRowTest : public ScreenModeChangeGameTest,
                    public ::testing::WithParamInterface<LoadRow> {};

TEST_P(LoadRowTest, TheScreensAfterTheLoadGoOnFromTheScreenBeforeIt) {
  const LoadRow& row = GetParam();
  const LoadScene kind = row.scene;
  Seen run = Play(SceneGame([kind](EventScript& s) { LoadSceneScript(s, kind); },
                            [kind](EventScript& s) {
                              s.Wait(1);
                              if (kind == LoadScene::kAfterAPrepare) s.Command(command_code::kPrepareTransition);
                              s.Command(command_code::kSaveLoad, {1, 1});
                            }),
                  120);
  ASSERT_GT(run.frames.size(), 30u);
  // The first present is the last before the load.
  const auto before = std::make_shared<kit::Surface>(run.frames.front());
  run.frames.erase(run.frames.begin());
  run.movieFrames.erase(run.movieFrames.begin());
  ASSERT_EQ(before->width, kWidth);

  switch (row.scene) {
    case LoadScene::kUnderAFilter:
      // The load's fade draws the screen as it stood over the same screen: nothing moves.
      for (std::size_t i = 0; i < 30; ++i) {
        const int differing = DifferingPixels(run.frames[i], *before, 2);
        EXPECT_EQ(differing, 0) << "present " << i << " after the load";
        if (differing != 0) break;
      }
      break;
    case LoadScene::kAfterAPrepare:
    case LoadScene::kDuringAFade:
    case LoadScene::kDuringAWipe: {
      // The blue screen the transition took goes on over the red one: the first present
      // still shows blue, and none turns dark (the two colours' sums are 256 and 240).
      const uint32_t first = run.frames[0].Row(kHeight / 2)[kWidth / 2];
      EXPECT_GT(Channel(first, 0), Channel(first, 16)) << std::hex << first;
      for (std::size_t i = 0; i < run.frames.size(); ++i) {
        const uint32_t p = run.frames[i].Row(kHeight / 2)[kWidth / 2];
        const int sum = Channel(p, 0) + Channel(p, 8) + Channel(p, 16);
        EXPECT_GT(sum, 200) << "present " << i << ": " << std::hex << p;
        if (sum <= 200) break;
      }
      const uint32_t last = run.frames.back().Row(kHeight / 2)[kWidth / 2];
      EXPECT_EQ(last & 0xFFFFFFu, kRed & 0xFFFFFFu) << std::hex << last;
      break;
    }
    case LoadScene::kMovie:
      // The paused movie is loaded at the frame it was saved on, and shows it from the first
      // present after the load.
      {
        const int saved = DrawnMovieFrame(*before);
        ASSERT_GT(saved, 3);
        for (std::size_t i = 0; i < run.frames.size(); ++i) {
          EXPECT_EQ(run.movieFrames[i], saved) << "present " << i << " after the load";
          if (run.movieFrames[i] != saved) break;
        }
      }
      break;
  }
}

const LoadRow kLoadRows[] = {
    {"UnderAScreenFilter", LoadScene::kUnderAFilter},
    {"AfterAPreparedTransition", LoadScene::kAfterAPrepare},
    {"DuringAFade", LoadScene::kDuringAFade},
    {"DuringAWipe", LoadScene::kDuringAWipe},
    {"PausedMovie", LoadScene::kMovie},
};

INSTANTIATE_TEST_SUITE_P(Loads, LoadRowTest, ::testing::ValuesIn(kLoadRows),
                         [](const ::testing::TestParamInfo<LoadRow>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

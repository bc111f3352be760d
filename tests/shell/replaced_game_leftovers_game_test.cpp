// What an old game could leave in the game that replaces it, seen through the real game: a
// download still running, the by-name sound rings, a MIDI song fading out or paused, the screen
// mask and the transition buffers; and a common-event file that cannot be read again at a load
// or a data update.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "data/basic_data.h"
#include "interpreter/variable_store.h"
#include "platform/headless/headless.h"
#include "platform/image.h"
#include "platform/midi.h"
#include "platform/surface.h"
#include "shell/download_job.h"
#include "shell/loading_screen.h"
#include "shell/main/start_up.h"
#include "sound/midi_player.h"
#include "sound/sound_manager.h"
#include "state/engine_state.h"
#include "state/system_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/audio_writer.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/harness.h"
#include "tests/support/http_test_server.h"
#include "tests/support/picture_builder.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EffectWord;
using testsupport::EventScript;

constexpr int32_t V2 = 2000002;  // the stage: the test sets it, the stage's event moves it on
constexpr int32_t S4 = 3000004;  // the old game's download
constexpr int32_t S5 = 3000005;  // the new game's download
using command_code::kSaveLoad;
using command_code::kSound;
using command_code::kDownload;
constexpr int32_t kTextOnly = 1;
using command_code::kEffect;
constexpr int kF11ScanCode = 87;
constexpr int kF12ScanCode = 88;
const int32_t kBgsByName = testsupport::SoundWord(0, 1, 0, 2);

// Stages: 10 saves slot 1 (the save holds 1); 30 loads it; 40 returns to the title (0).
constexpr int32_t kSaveStage = 10, kSaved = 1, kLoadStage = 30, kTitleStage = 40;

constexpr uint32_t kPictureColour = 0xFF2040FFu;
constexpr int kPictureX = 100, kPictureY = 80, kPictureSize = 64;

// A game whose common events each run at their stage; the save, the load and the return to the
// title are always there.
testsupport::TinyGame StageGame(std::vector<std::pair<int32_t, EventScript>> stages,
                                EventScript beforeSave = EventScript()) {
  testsupport::TinyGame game;
  game.AddMap(20, 15);
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Counters").Number("value").Row("first"));
  beforeSave.VariableOperation(V2, kSaved, 0).Command(kSaveLoad, {0, 1});
  game.commonEvents.push_back(
      testsupport::MakeQueuedCommonEvent("Save", beforeSave.Finish(), V2, kSaveStage));
  game.commonEvents.push_back(testsupport::MakeQueuedCommonEvent(
      "Load", EventScript().Command(kSaveLoad, {1, 1}).Finish(), V2, kLoadStage));
  game.commonEvents.push_back(testsupport::MakeQueuedCommonEvent(
      "Title", EventScript().ReturnToTitle().Finish(), V2, kTitleStage));
  for (auto& [stage, script] : stages) {
    game.commonEvents.push_back(
        testsupport::MakeQueuedCommonEvent("Stage", script.Finish(), V2, stage));
  }
  return game;
}

// 150: shows the picture file on number 5 at the picture's place, and switches its mask use on.
EventScript& ShowMaskedPicture(EventScript& script) {
  testsupport::PictureWord word;
  script.Command(command_code::kPicture,
                 {word.Word(), 5, 0, 1, 1, 1, 255, kPictureX, kPictureY, 100, 0, 0,
                  testsupport::PictureColour(100, 100, 100), 0},
                 {"Picture/Square.png"});
  return script.Command(kEffect, {EffectWord(3, 1), 0, 5, 5, 0, 0, 0, 0});
}

EventScript FillMaskWithZero() {
  EventScript script;
  script.Command(kEffect, {EffectWord(3, 3), 0, 0, 0, 0, 0, 0, 0});
  return script;
}

uint32_t PictureCentre() {
  const kit::Surface& frame = kit::headless::PresentedFrame();
  return frame.Row(kPictureY + kPictureSize / 2)[kPictureX + kPictureSize / 2] | 0xFF000000u;
}

class ReplacedGameTest : public shelltest::GameRunTest {
 protected:
  // Runs the game in folder: each frame of the running game (engine mode 1), counted from 1,
  // goes to step until it returns false.
  void Run(const std::function<bool(int frame)>& step, const std::string& commandLine = "",
           int limit = 3000) {
    int frame = 0;
    bool running = true;
    kit::headless::SetPresentHook([&](int) {
      if (!running || TheEngineState.EngineMode != 1) return;
      running = step(++frame);
    });
    kit::headless::SetFrameLimit(limit);
    EXPECT_EQ(RunGame(commandLine, folder), 0);
    EXPECT_FALSE(running) << "the game ended before the test had seen enough";
    kit::headless::SetPresentHook(nullptr);
    ShutdownGame();
  }

  // Runs the game until it has saved slot 1.
  void Save(const testsupport::TinyGame& game) {
    ASSERT_TRUE(game.Write(folder));
    Run([](int frame) {
      if (frame == 1) TheVariableStore.SetInt(V2, kSaveStage);
      return TheVariableStore.GetInt(V2) != kSaved;
    });
    AsAFreshProcess();
  }

  void WritePicture() {
    std::filesystem::create_directories(folder + "Data/Picture");
    testsupport::HeadlessKit writer;
    ASSERT_TRUE(
        testsupport::WritePng(folder + "Data/Picture/Square.png",
                              testsupport::FlatImage(kPictureSize, kPictureSize, kPictureColour)));
  }
};

// ---- a download the old game started ----

enum class Leaving { kLoad, kReturnToTitle };

class DownloadAtAReplacementTest : public ReplacedGameTest,
                                   public ::testing::WithParamInterface<Leaving> {
 protected:
  void SetUp() override {
    ReplacedGameTest::SetUp();
    server = std::make_unique<testsupport::ServedFolder>(std::map<std::string, std::string>{{"old.txt", "old-game"}, {"new.txt", "new-game"}});
    ASSERT_TRUE(server->Started());
  }
  void TearDown() override {
    server.reset();
    ReplacedGameTest::TearDown();
  }
  std::unique_ptr<testsupport::ServedFolder> server;
};

// The old game's text is held back by the server until the game has been replaced; the new game
// then starts its own download at once. The old text lands nowhere, the new one lands.
TEST_P(DownloadAtAReplacementTest, TheOldGamesDownloadEndsWithItAndTheNewGamesOwnRuns) {
  const bool load = GetParam() == Leaving::kLoad;
  constexpr int32_t kFetch = 20, kFetching = 21, kFetchAgain = 50, kFetchingAgain = 51;
  EventScript fetch, again;
  fetch.Command(kDownload, {kTextOnly, S4}, {server->Url("/gate/old.txt"), ""})
      .VariableOperation(V2, kFetching, 0);
  again.Command(kDownload, {kTextOnly, S5}, {server->Url("/files/new.txt"), ""})
      .VariableOperation(V2, kFetchingAgain, 0);
  ASSERT_NO_FATAL_FAILURE(Save(StageGame({{kFetch, fetch}, {kFetchAgain, again}})));

  // A wall-clock guard: the events waited for come from the server.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int phase = 0;
  std::string oldText = "-", newText = "-";
  Run([&](int frame) {
    const int32_t stage = TheVariableStore.GetInt(V2);
    if (std::chrono::steady_clock::now() > deadline) return false;
    switch (phase) {
      case 0:
        TheVariableStore.SetInt(V2, kFetch);
        phase = 1;
        break;
      case 1:
        if (stage == kFetching && TheDownloadJob.Busy) {
          TheVariableStore.SetInt(V2, load ? kLoadStage : kTitleStage);
          phase = 2;
        }
        break;
      case 2:
        if (stage == (load ? kSaved : 0)) {
          server->OpenGate("old.txt");
          TheVariableStore.SetInt(V2, kFetchAgain);
          phase = 3;
        }
        break;
      case 3:
        if (stage == kFetchingAgain && !TheDownloadJob.Busy) {
          oldText = TheVariableStore.GetString(S4);
          newText = TheVariableStore.GetString(S5);
          return false;
        }
        break;
    }
    return true;
  });
  EXPECT_EQ(phase, 3) << "the waited-for events did not all come";
  EXPECT_EQ(oldText, "");
  EXPECT_EQ(newText, "new-game");
}

INSTANTIATE_TEST_SUITE_P(Events, DownloadAtAReplacementTest,
                         ::testing::Values(Leaving::kLoad, Leaving::kReturnToTitle),
                         [](const ::testing::TestParamInfo<Leaving>& info) {
                           return info.param == Leaving::kLoad ? std::string("Load")
                                                               : std::string("ReturnToTitle");
                         });

// ---- the sound rings at a load ----

// The same save loaded in a fresh process and in one that played a BGS by name first: the next
// BGS by name takes the same entry, the first of the by-name entries.
TEST_F(ReplacedGameTest, ALoadSetsEveryByNameRingAsAFreshLoadHasIt) {
  constexpr int32_t kNoise = 20, kNoiseDone = 21, kAfter = 60, kAfterDone = 61;
  EventScript noise, after;
  noise.Command(kSound, {kBgsByName, 0, 0, 0, 0, 0, 0}, {"BGS/a.wav"})
      .VariableOperation(V2, kNoiseDone, 0);
  after.Command(kSound, {kBgsByName, 0, 0, 0, 0, 0, 0}, {"BGS/b.wav"})
      .VariableOperation(V2, kAfterDone, 0);
  const auto sound = testsupport::WriteWav(testsupport::ConstantSignal(0.25f, 48000));
  ASSERT_TRUE(testsupport::WriteBytes(folder + "Data/BGS/a.wav", sound));
  ASSERT_TRUE(testsupport::WriteBytes(folder + "Data/BGS/b.wav", sound));
  ASSERT_NO_FATAL_FAILURE(Save(StageGame({{kNoise, noise}, {kAfter, after}})));

  std::vector<int32_t> entries;
  for (bool playedFirst : {false, true}) {
    int phase = 0;
    Run([&](int frame) {
      const int32_t stage = TheVariableStore.GetInt(V2);
      if (frame == 1) TheVariableStore.SetInt(V2, playedFirst ? kNoise : kLoadStage);
      if (stage == kNoiseDone) TheVariableStore.SetInt(V2, kLoadStage);
      if (stage == kSaved && phase == 0) {
        TheVariableStore.SetInt(V2, kAfter);
        phase = 1;
      }
      if (stage == kAfterDone) {
        entries.push_back(TheSystemState.CurrentBgs - TheEngineState.SoundListLimits[kSoundBgs]);
        return false;
      }
      return true;
    });
    AsAFreshProcess();
  }
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], 0) << "a fresh process";
  EXPECT_EQ(entries[1], entries[0]) << "a process that played first";
}

// ---- a MIDI song of the old game ----

// How the old game gives way, and what its MIDI song does then.
enum class SongLeaving { kLoad, kReturnToTitle, kResetKey, kDataUpdate, kInitialize };
// Paused: its volume set to 0 (the player pauses); paused and fading out: stopped with a fade
// once paused.
enum class SongState { kFadingOut, kPaused, kPausedFadingOut };
struct SongCase {
  SongLeaving leaving;
  SongState state;
};

constexpr int32_t kPlaySong = 20, kSongLeft = 21, kInitializeStage = 50, kInitialized = 51;
// System variable 95: the volume of the BGM playing.
constexpr int32_t kBgmVolume = 9000095;
constexpr int kSongFadeFrames = 600;
// Frames of the new play heard.
constexpr int kHeardFrames = 30;

class MidiSongAtAReplacementTest : public ReplacedGameTest,
                                   public ::testing::WithParamInterface<SongCase> {
 protected:
  // A song of 20 s of held notes as BGM 0; stage 20 plays it, then brings it into the state,
  // and moves on to stage 21.
  testsupport::TinyGame SongGame(SongState state) {
    testsupport::MidiFileBuilder song(480);
    song.Tempo(0, 120).Program(0, 0, 0);
    for (int i = 0; i < 40; ++i) song.Note(i * 480, 0, 60 + i % 12, 110, 480);
    EXPECT_TRUE(testsupport::WriteBytes(folder + "Data/BGM/song.mid", song.Build()));
    EventScript play, initialize;
    play.Command(kSound, {testsupport::SoundWord(0, 0, 0), 0, 0, 0, 0, 0, 0}).Wait(30);
    if (state != SongState::kFadingOut) play.VariableOperation(kBgmVolume, 0, 0).Wait(10);
    if (state != SongState::kPaused)
      play.Command(kSound, {testsupport::SoundWord(0, 0, 0xFFFF), kSongFadeFrames, 0, 0, 0, 0, 0});
    play.Wait(10).VariableOperation(V2, kSongLeft, 0);
    initialize
        .Command(kSound, {testsupport::SoundWord(0, 0, 0, 2), 0, 0, 0, 0, 0, 0}, {"INITIALIZE"})
        .VariableOperation(V2, kInitialized, 0);
    testsupport::TinyGame game =
        StageGame({{kPlaySong, play}, {kInitializeStage, initialize}});
    game.gameDat.settingsBytes[BasicData::kByteMidiUse] = 1;
    game.gameDat.settingsBytes[BasicData::kByteResetKey] = 1;
    game.system.bgm = {{"BGM/song.mid"}};
    return game;
  }
};

int MidiPlayerState() {
  kit::MidiPlayerStatus status;
  kit::GGS4GetPlayerStatus(&status, sizeof status);
  return status.state;
}

// The song fades out (still loud), is paused, or fades out paused when the game gives way; from
// the first frame of the play that follows nothing of it is heard, and the player has stopped.
TEST_P(MidiSongAtAReplacementTest, NothingOfTheSongIsHeardInTheNextPlay) {
  const SongCase c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Save(SongGame(c.state)));
  if (MidiAvailable != 1) GTEST_SKIP() << "no SoundFont installed";

  kit::headless::KeepMixedOutput(true);
  auto loudest = [](std::size_t from, std::size_t to) {
    const std::vector<float>& output = kit::headless::KeptMixedOutput();
    float level = 0.0f;
    for (std::size_t i = from; i < std::min(to, output.size()); ++i)
      level = std::max(level, std::fabs(output[i]));
    return level;
  };
  int phase = 0, leftAt = 0;
  std::size_t songFrom = 0, newPlayFrom = 0;
  float songLevel = 0.0f, newPlayLevel = -1.0f;
  int stateBefore = -1, stateAfter = -1;
  const bool testPlay = c.leaving == SongLeaving::kDataUpdate;
  Run(
      [&](int frame) {
        const int32_t stage = TheVariableStore.GetInt(V2);
        const std::size_t heard = kit::headless::KeptMixedOutput().size();
        switch (phase) {
          case 0:
            TheVariableStore.SetInt(V2, kPlaySong);
            songFrom = heard;
            phase = 1;
            break;
          case 1:
            if (stage != kSongLeft) break;
            songLevel = loudest(songFrom, heard);
            stateBefore = MidiPlayerState();
            leftAt = frame;
            switch (c.leaving) {
              case SongLeaving::kLoad: TheVariableStore.SetInt(V2, kLoadStage); break;
              case SongLeaving::kReturnToTitle: TheVariableStore.SetInt(V2, kTitleStage); break;
              case SongLeaving::kResetKey: kit::headless::SetKey(kF12ScanCode, true); break;
              case SongLeaving::kDataUpdate: kit::headless::SetKey(kF11ScanCode, true); break;
              case SongLeaving::kInitialize: TheVariableStore.SetInt(V2, kInitializeStage); break;
            }
            phase = 2;
            break;
          case 2: {
            if (frame == leftAt + 1) {
              kit::headless::SetKey(kF11ScanCode, false);
              kit::headless::SetKey(kF12ScanCode, false);
            }
            // The first frame of the play that follows (the data update's: two presents on,
            // the first its notice).
            bool begun = false;
            switch (c.leaving) {
              case SongLeaving::kLoad: begun = stage == kSaved; break;
              case SongLeaving::kReturnToTitle:
              case SongLeaving::kResetKey: begun = stage == 0; break;
              case SongLeaving::kDataUpdate: begun = frame == leftAt + 2; break;
              case SongLeaving::kInitialize: begun = stage == kInitialized; break;
            }
            if (!begun) break;
            newPlayFrom = heard;
            stateAfter = MidiPlayerState();
            phase = 3;
            leftAt = frame;
            break;
          }
          case 3:
            if (frame < leftAt + kHeardFrames) break;
            newPlayLevel = loudest(newPlayFrom, heard);
            return false;
        }
        return true;
      },
      testPlay ? "Test_Of_Main" : "");
  ASSERT_EQ(phase, 3);
  if (c.state == SongState::kFadingOut) {
    EXPECT_GT(songLevel, 0.02f) << "the song was not heard";
    EXPECT_EQ(stateBefore, kit::kMidiPlaying);
  } else {
    EXPECT_EQ(stateBefore, kit::kMidiPaused);
  }
  EXPECT_EQ(newPlayLevel, 0.0f);
  EXPECT_EQ(stateAfter, kit::kMidiStopped);
}

std::string SongCaseName(const ::testing::TestParamInfo<SongCase>& info) {
  static const char* const kLeaving[] = {"Load", "ReturnToTitle", "ResetKey", "DataUpdate",
                                         "Initialize"};
  static const char* const kState[] = {"FadingOut", "Paused", "PausedFadingOut"};
  return std::string(kLeaving[static_cast<int>(info.param.leaving)]) +
         kState[static_cast<int>(info.param.state)];
}

INSTANTIATE_TEST_SUITE_P(
    Events, MidiSongAtAReplacementTest,
    ::testing::Values(SongCase{SongLeaving::kLoad, SongState::kFadingOut},
                      SongCase{SongLeaving::kLoad, SongState::kPaused},
                      SongCase{SongLeaving::kLoad, SongState::kPausedFadingOut},
                      SongCase{SongLeaving::kReturnToTitle, SongState::kFadingOut},
                      SongCase{SongLeaving::kReturnToTitle, SongState::kPaused},
                      SongCase{SongLeaving::kReturnToTitle, SongState::kPausedFadingOut},
                      SongCase{SongLeaving::kResetKey, SongState::kFadingOut},
                      SongCase{SongLeaving::kResetKey, SongState::kPaused},
                      SongCase{SongLeaving::kResetKey, SongState::kPausedFadingOut},
                      SongCase{SongLeaving::kDataUpdate, SongState::kFadingOut},
                      SongCase{SongLeaving::kDataUpdate, SongState::kPausedFadingOut},
                      SongCase{SongLeaving::kInitialize, SongState::kFadingOut}),
    SongCaseName);

// ---- the screen mask ----

// A picture saved with mask use on, loaded in a fresh process and in one whose game had filled
// the mask: frames 25 to 29 after the load show it alike.
TEST_F(ReplacedGameTest, ALoadLeavesNoMaskLayerAFreshProcessLacks) {
  constexpr int32_t kFill = 20, kFilled = 21;
  ASSERT_NO_FATAL_FAILURE(WritePicture());
  EventScript beforeSave;
  ShowMaskedPicture(beforeSave);
  EventScript fill = FillMaskWithZero();
  fill.VariableOperation(V2, kFilled, 0);
  ASSERT_NO_FATAL_FAILURE(Save(StageGame({{kFill, fill}}, beforeSave)));

  std::vector<std::vector<uint32_t>> shown;
  for (bool filledFirst : {false, true}) {
    int loadedAt = 0;
    std::vector<uint32_t> seen;
    Run([&](int frame) {
      const int32_t stage = TheVariableStore.GetInt(V2);
      if (frame == 1) TheVariableStore.SetInt(V2, filledFirst ? kFill : kLoadStage);
      if (stage == kFilled) TheVariableStore.SetInt(V2, kLoadStage);
      if (stage == kSaved && loadedAt == 0) loadedAt = frame;
      if (loadedAt != 0 && frame >= loadedAt + 25) seen.push_back(PictureCentre());
      return loadedAt == 0 || frame < loadedAt + 29;
    });
    shown.push_back(seen);
    AsAFreshProcess();
  }
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], std::vector<uint32_t>(5, kPictureColour)) << "a fresh process";
  EXPECT_EQ(shown[1], shown[0]) << "a process whose game filled the mask";
}

// A picture with mask use on, shown by the game's first event before it draws any mask: after a
// return from a game that filled the mask it shows as after the first start.
TEST_F(ReplacedGameTest, AReturnToTheTitleLeavesNoMaskLayerAFreshStartLacks) {
  constexpr int32_t kShown = 70, kFill = 20, kFilled = 21;
  ASSERT_NO_FATAL_FAILURE(WritePicture());
  testsupport::TinyGame game =
      StageGame({{kFill, FillMaskWithZero().VariableOperation(V2, kFilled, 0)}});
  EventScript start;
  ShowMaskedPicture(start).VariableOperation(V2, kShown, 0);
  game.commonEvents.push_back(testsupport::MakeQueuedCommonEvent("Start", start.Finish(), V2, 0));
  ASSERT_TRUE(game.Write(folder));

  std::vector<uint32_t> shown;
  int shownAt = 0, starts = 0;
  Run([&](int frame) {
    const int32_t stage = TheVariableStore.GetInt(V2);
    if (stage == kShown && shownAt == 0) {
      shownAt = frame;
      ++starts;
    }
    if (shownAt != 0 && frame == shownAt + 10) {
      shown.push_back(PictureCentre());
      if (starts == 2) return false;
      TheVariableStore.SetInt(V2, kFill);
    }
    if (stage == kFilled) {
      TheVariableStore.SetInt(V2, kTitleStage);
      shownAt = 0;
    }
    return true;
  });
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], kPictureColour) << "the first start";
  EXPECT_EQ(shown[1], shown[0]) << "after the return to the title";
}

// ---- the transition buffers ----

// Through the first start and a return to the title, each restart makes the two buffers once:
// from the restart point to the game's first frames the engine state holds one live transition
// image of its own.
TEST_F(ReplacedGameTest, EachRestartMakesTheTransitionBuffersOnce) {
  ASSERT_TRUE(StageGame({}).Write(folder));
  std::vector<std::set<int>> made;
  auto note = [&made] {
    const int image = TheEngineState.TransitionImage;
    if (!made.empty() && kit::IsImageHandleValid(image)) made.back().insert(image);
  };
  SetStartupImageObserver([&](int value) {
    if (value == 20) made.emplace_back();
    if (value > 20 && value <= 100) note();
  });
  int returnedAt = 0;
  Run([&](int frame) {
    note();
    if (frame == 2) {
      TheVariableStore.SetInt(V2, kTitleStage);
    } else if (returnedAt == 0 && made.size() == 2) {
      returnedAt = frame;
    }
    return returnedAt == 0 || frame < returnedAt + 5;
  });
  SetStartupImageObserver(nullptr);
  ASSERT_EQ(made.size(), 2u);
  for (std::size_t pass = 0; pass < made.size(); ++pass) {
    EXPECT_EQ(made[pass].size(), 1u) << "restart " << pass;
  }
}

// ---- the common events read again ----

// "BasicData/CommonEvent.dat" gone before a load (outside test play) or a data update (test
// play): the read is reported and the game ends as the restart ends it, with code 1.
TEST_F(ReplacedGameTest, ACommonEventFileThatCannotBeReadAgainEndsTheGame) {
  ASSERT_NO_FATAL_FAILURE(Save(StageGame({})));
  const std::string file = folder + "Data/BasicData/CommonEvent.dat";
  for (bool dataUpdate : {false, true}) {
    SCOPED_TRACE(dataUpdate ? "data update" : "load");
    ASSERT_TRUE(StageGame({}).Write(folder));
    EXPECT_EXIT(
        {
          kit::headless::SetPresentHook([&](int) {
            if (TheEngineState.EngineMode != 1 || !std::filesystem::exists(file)) return;
            std::filesystem::remove(file);
            if (dataUpdate) {
              kit::headless::SetKey(kF11ScanCode, true);
            } else {
              TheVariableStore.SetInt(V2, kLoadStage);
            }
          });
          kit::headless::SetFrameLimit(300);
          RunGame(dataUpdate ? "Test_Of_Main" : "", folder);
          ExitGame(0);
        },
        ::testing::ExitedWithCode(1), "");
  }
}

}  // namespace

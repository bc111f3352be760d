// Movie pictures in the running game: the real start-up and frames, in process and headless. The
// game's own events show movie files written at test time as pictures, change them through the
// picture effects, read their values into variables, and save and load them; every present is
// read back by the bar code each movie frame carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "interpreter/command_table.h"
#include "interpreter/variable_store.h"
#include "platform/headless/headless.h"
#include "platform/os.h"
#include "platform/surface.h"
#include "platform/time.h"
#include "screen/picture_table.h"
#include "shell/main/start_up.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/movie_reference.h"
#include "tests/support/movie_writer.h"
#include "tests/support/picture_builder.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EffectWord;
using testsupport::EventScript;

constexpr int kMovieWidth = 64;
constexpr int kMovieHeight = 48;
// Thirty frames at 30 frames a second: 33,333 microseconds a frame, a length of 999 ms.
constexpr int kMovieFrames = 30;
constexpr int32_t kMovieLength = 999;
// Where the two pictures stand.
constexpr int kLoopLeft = 16;
constexpr int kOnceLeft = 116;
constexpr int kTop = 8;

constexpr int32_t kStage = 2000000;     // the step of the script the game is in
constexpr int32_t kPosition = 2000001;  // value 21 of the picture, read by the game
constexpr int32_t kLength = 2000002;    // value 22
constexpr int32_t kDone = 2000003;      // the start event has run

constexpr int32_t kPictureValueSource = 4 << 12;
using command_code::kSaveLoad;
constexpr int32_t kSpeedEffect = 18;
constexpr int32_t kSeekEffect = 19;
constexpr int32_t kVolumeEffect = 20;

// The frame whose span holds a time in milliseconds.
int FrameAt(int64_t milliseconds) { return static_cast<int>(milliseconds * 1000 / 33333); }

// The frame number the bar code of a movie picture at (left, kTop) gives in a presented frame.
int DrawnFrame(const kit::Surface& screen, int left) {
  const int y = kTop + kMovieHeight * 7 / 8;
  int number = 0;
  for (int block = 0; block < 8; ++block) {
    const uint32_t p = screen.Row(y)[left + (2 * block + 1) * kMovieWidth / 16];
    const int level = (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
    number = number * 2 + (level > 128 ? 1 : 0);
  }
  return number;
}

// 150: shows a file as picture number at (x, kTop), at once, opaque, at its size.
EventScript& ShowMovie(EventScript& script, int32_t number, int32_t x, const std::string& file) {
  testsupport::PictureWord word;
  return script.Command(command_code::kPicture,
                        {word.Word(), number, 0, 1, 1, 1, 255, x, kTop, 100, 0, 0,
                         testsupport::PictureColour(100, 100, 100)},
                        {file});
}
// 290 on one picture, with its first value.
EventScript& MovieEffect(EventScript& script, int32_t number, int32_t effect, int32_t value) {
  return script.Command(command_code::kEffect, {EffectWord(0, effect), 0, number, number, value, 0, 0});
}
// 124: a value of a picture into a variable.
EventScript& ReadValue(EventScript& script, int32_t variable, int32_t number, int32_t value) {
  return script.Command(command_code::kVariableOperationPlus, {variable, kPictureValueSource, number, value});
}
EventScript& Stage(EventScript& script, int32_t stage) {
  return script.VariableOperation(kStage, stage, 0);
}

// A start event that runs once.
CommonEvent RunsOnce(EventScript& script) {
  CommonEvent event =
      testsupport::MakeCommonEvent("Start", script.VariableOperation(kDone, 1, 0).Finish(), 0x21);
  event.ConditionVariable = kDone;
  event.ConditionValue = 0;
  return event;
}

// The sound the game played since the previous present (the headless kit plays the mix as the
// clock runs), as its root mean square.
class Listener {
 public:
  double Listen() {
    const std::vector<float>& kept = kit::headless::KeptMixedOutput();
    double sum = 0.0;
    for (std::size_t i = from_; i < kept.size(); ++i) sum += double(kept[i]) * kept[i];
    const std::size_t count = kept.size() - from_;
    from_ = kept.size();
    return count == 0 ? 0.0 : std::sqrt(sum / count);
  }

 private:
  std::size_t from_ = 0;
};
// The sine of the movies at full volume, and the gain of movie volumes 50 and 70 (kit volumes
// 10000 - (100 - v)^3 / 100: 8750 and 9730, hundredths of a decibel below full).
const double kFullLoudness = 0.5 / std::sqrt(2.0);
const double kGainAt50 = std::pow(10.0, -1250.0 / 2000.0);
const double kGainAt70 = std::pow(10.0, -270.0 / 2000.0);
// A present's share of sound holds a part of a cycle more or less: checked within this share.
constexpr double kLoudnessTolerance = 0.15;

// What one present showed of a movie picture.
struct Seen {
  int32_t stage = 0;
  int64_t clockMs = 0;
  int frame = -1;
  int32_t position = -1, playing = -1, speed = -1, volume = -1, restorePending = 0;
  double loudness = 0.0;
};

Seen Look(const kit::Surface& screen, int32_t number, int left) {
  Seen seen;
  seen.stage = TheVariableStore.GetInt(kStage);
  seen.clockMs = kit::GetNowMicroseconds() / 1000;
  const std::size_t at = ThePictureTable.FindStart(number);
  if (at >= ThePictureTable.Pictures().size()) return seen;
  const Picture& picture = ThePictureTable.Pictures()[at];
  if (!picture.IsMovie) return seen;
  seen.frame = DrawnFrame(screen, left);
  seen.position = picture.MoviePosition;
  seen.playing = picture.MoviePlaying;
  seen.speed = picture.MovieSpeed;
  seen.volume = picture.MovieVolume;
  seen.restorePending = picture.MovieRestorePending;
  return seen;
}

class MoviePictureGameTest : public shelltest::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    RestoreCommandTable();
    // The stage variables start at 0 in every run of the process.
    TheVariableStore = VariableStore();
    kit::headless::KeepMixedOutput(true);
  }
  void TearDown() override {
    ShutdownGame();
    kit::headless::KeepMixedOutput(false);
    ShellTest::TearDown();
  }

  // Writes the game with its events and the two movies into its data folder.
  void WriteGame(const std::vector<CommonEvent>& events) {
    testsupport::TinyGame game;
    game.AddMap(20, 15);
    game.commonEvents = events;
    // A game whose save holds no Variable DB cannot be loaded.
    game.variableTypes.push_back(
        testsupport::DbTypeBuilder("Party").Number("Level").Row("Hero", {1}));
    ASSERT_TRUE(game.Write(folder));
    testsupport::MovieSpec spec;
    spec.width = kMovieWidth;
    spec.height = kMovieHeight;
    spec.frames = kMovieFrames;
    for (const char* name : {"clip", "clip_loop"}) {
      const std::string path = folder + "Data/Movie/" + name + ".ogv";
      ASSERT_TRUE(testsupport::WriteMovieFile(path, testsupport::MovieKind::Ogv, spec)) << path;
    }
  }
};

// Both movies run from the start; the looping one starts again after its end while the other
// keeps its last frame; the other shown again starts afresh, is paused, sought, sped up and
// turned down; the game reads its position and length.
TEST_F(MoviePictureGameTest, MoviePicturesPlayInTheRunningGame) {
  EventScript script;
  Stage(script, 1);
  ShowMovie(script, 1, kLoopLeft, "Movie/clip_loop.ogv");
  ShowMovie(script, 2, kOnceLeft, "Movie/clip.ogv");
  script.Wait(90);
  Stage(script, 2);
  ShowMovie(script, 2, kOnceLeft, "Movie/clip.ogv");
  script.Wait(20);
  Stage(script, 3);
  MovieEffect(script, 2, kSpeedEffect, 0);
  script.Wait(15);
  Stage(script, 4);
  MovieEffect(script, 2, kSeekEffect, 310);
  script.Wait(15);
  Stage(script, 5);
  MovieEffect(script, 2, kSpeedEffect, 200);
  MovieEffect(script, 2, kVolumeEffect, 50);
  script.Wait(15);
  ReadValue(script, kPosition, 2, 21);
  ReadValue(script, kLength, 2, 22);
  Stage(script, 6);
  script.Wait(5);
  WriteGame({RunsOnce(script)});

  std::vector<Seen> loop, once;
  int32_t positionAtRead = -1;
  Listener listener;
  kit::headless::SetPresentHook([&](int) {
    const kit::Surface& screen = kit::BackBuffer();
    const double loudness = listener.Listen();
    if (TheVariableStore.GetInt(kStage) == 0) return;
    loop.push_back(Look(screen, 1, kLoopLeft));
    once.push_back(Look(screen, 2, kOnceLeft));
    once.back().loudness = loudness;
    if (positionAtRead < 0 && once.back().stage == 6) positionAtRead = once.back().position;
  });
  kit::headless::SetFrameLimit(260);
  ASSERT_EQ(RunGame("", folder), 0);
  ASSERT_FALSE(once.empty());
  ASSERT_EQ(once.back().stage, 6) << "the script ran to its end";

  // Every present shows the frame of the movie's position (a pump may have brought the next
  // one); a show or a seek shows from the pump after it, in the next present.
  for (std::size_t i = 1; i < once.size(); ++i) {
    for (const Seen* s : {&loop[i], &once[i]}) {
      if (s->position < 0 || s->stage != once[i - 1].stage) continue;
      // An ended movie stands at its duration, on its last frame; the looping one started
      // again shows its first frame from the next pump.
      const int due = std::min(FrameAt(s->position), kMovieFrames - 1);
      const bool restarting = s == &loop[i] && s->position == 0 && s->frame == kMovieFrames - 1;
      EXPECT_TRUE(s->frame == due || s->frame == due + 1 || restarting)
          << "present " << i << " stage " << s->stage << ": frame " << s->frame << " at "
          << s->position << " ms";
    }
  }

  // Stage 1: both play their frames in turn; the looping one starts again from frame 0, the
  // other stops on its last frame.
  int restarts = 0, lastLoopFrame = -1, lastOnceFrame = -1;
  std::vector<int> framesShown;
  for (std::size_t i = 0; i < once.size() && once[i].stage == 1; ++i) {
    if (loop[i].frame < lastLoopFrame) ++restarts;
    EXPECT_GE(once[i].frame, lastOnceFrame) << "present " << i;
    if (once[i].frame != lastOnceFrame) framesShown.push_back(once[i].frame);
    lastLoopFrame = loop[i].frame;
    lastOnceFrame = once[i].frame;
  }
  EXPECT_EQ(restarts, 1) << "about 1.5 s of a 1 s looping movie";
  EXPECT_EQ(lastOnceFrame, kMovieFrames - 1);
  EXPECT_GE(framesShown.size(), std::size_t{kMovieFrames * 3 / 4}) << "successive frames";
  EXPECT_EQ(framesShown.front(), 0);
  const Seen* endOfStage1 = nullptr;
  for (const Seen& s : once)
    if (s.stage == 1) endOfStage1 = &s;
  ASSERT_NE(endOfStage1, nullptr);
  EXPECT_EQ(endOfStage1->playing, 0);
  EXPECT_GE(endOfStage1->position, kMovieLength);

  // The later stages, each by its first and its last present.
  auto last = [&](int32_t stage) {
    const Seen* found = nullptr;
    for (const Seen& s : once)
      if (s.stage == stage) found = &s;
    return found;
  };
  auto first = [&](int32_t stage) {
    for (const Seen& s : once)
      if (s.stage == stage) return &s;
    return static_cast<const Seen*>(nullptr);
  };
  for (int32_t stage = 2; stage <= 6; ++stage) {
    ASSERT_NE(first(stage), nullptr) << stage;
  }
  // Stage 2: shown again, it starts from the beginning and plays (its first frame from the
  // next pump).
  EXPECT_LT(first(2)->position, 20);
  EXPECT_LE((first(2) + 1)->frame, 1);
  EXPECT_EQ(first(2)->playing, 1);
  EXPECT_GT(last(2)->position, first(2)->position);
  // Stage 3: a pause holds frame and position.
  EXPECT_EQ(first(3)->playing, 0);
  EXPECT_EQ(first(3)->speed, 0);
  EXPECT_EQ(last(3)->position, first(3)->position);
  EXPECT_EQ(last(3)->frame, first(3)->frame);
  // Only the looping movie is heard meanwhile; the turned-down one joins it at twice the speed.
  EXPECT_NEAR(last(3)->loudness, kFullLoudness, kFullLoudness * kLoudnessTolerance);
  // Stage 4: the seek shows the frame whose span holds the time, still paused.
  EXPECT_EQ(last(4)->position, 310);
  EXPECT_EQ(last(4)->frame, 9);
  EXPECT_EQ(last(4)->playing, 0);
  // Stage 5: at twice the speed the position runs at twice the clock.
  EXPECT_EQ(last(5)->speed, 200);
  EXPECT_EQ(last(5)->volume, 50);
  EXPECT_EQ(last(5)->playing, 1);
  const double both = std::sqrt(1.0 + kGainAt50 * kGainAt50) * kFullLoudness;
  EXPECT_NEAR(last(5)->loudness, both, both * kLoudnessTolerance);
  const int64_t clock = last(5)->clockMs - first(5)->clockMs;
  ASSERT_GT(clock, 100);
  EXPECT_NEAR(last(5)->position - first(5)->position, 2 * clock, 40);
  // The game read the position and the length.
  EXPECT_NEAR(TheVariableStore.GetInt(kPosition), positionAtRead, 40);
  EXPECT_GT(TheVariableStore.GetInt(kPosition), 310);
  EXPECT_EQ(TheVariableStore.GetInt(kLength), kMovieLength);
}

// The game saves to a real save file mid-movie, the movie is changed, and the load brings it
// back at the saved position, speed, volume and play state.
class MovieSaveGameTest : public MoviePictureGameTest,
                          public ::testing::WithParamInterface<bool> {};

TEST_P(MovieSaveGameTest, ALoadedGameResumesTheMovieWhereItWasSaved) {
  const bool paused = GetParam();
  EventScript saveScript;
  ShowMovie(saveScript, 1, kLoopLeft, "Movie/clip.ogv");
  MovieEffect(saveScript, 1, kSpeedEffect, 150);
  MovieEffect(saveScript, 1, kVolumeEffect, 70);
  saveScript.Wait(12);
  if (paused) MovieEffect(saveScript, 1, kSpeedEffect, 0);
  saveScript.Wait(2);
  ReadValue(saveScript, kPosition, 1, 21);
  Stage(saveScript, 1);
  saveScript.Command(kSaveLoad, {0, 1});
  CommonEvent save = testsupport::MakeCommonEvent("Save", saveScript.Finish(), 0x21);
  save.ConditionVariable = kStage;
  save.ConditionValue = 0;
  CommonEvent load =
      testsupport::MakeCommonEvent("Load", EventScript().Command(kSaveLoad, {1, 1}).Finish(), 0x21);
  load.ConditionVariable = kStage;
  load.ConditionValue = 3;
  WriteGame({save, load});

  // After the save the movie is sought back, set to normal speed and full volume, then the
  // load is asked for.
  constexpr int kChangeAt = 10;
  constexpr int kLoadAt = 20;
  int afterSave = 0;
  bool loadAsked = false;
  Seen beforeSave, beforeLoad;
  std::vector<Seen> loaded;
  Listener listener;
  kit::headless::SetPresentHook([&](int) {
    const int32_t stage = TheVariableStore.GetInt(kStage);
    const double loudness = listener.Listen();
    if (stage == 0) {
      beforeSave = Look(kit::BackBuffer(), 1, kLoopLeft);
      return;
    }
    if (loadAsked) {
      if (stage == 1) {
        loaded.push_back(Look(kit::BackBuffer(), 1, kLoopLeft));
        loaded.back().loudness = loudness;
      }
      return;
    }
    ++afterSave;
    if (afterSave == kChangeAt) {
      ThePictureTable.ApplyEffect(1, 1, kSeekEffect, 100, 0, 0, 0);
      ThePictureTable.ApplyEffect(1, 1, kSpeedEffect, 100, 0, 0, 0);
      ThePictureTable.ApplyEffect(1, 1, kVolumeEffect, 100, 0, 0, 0);
    }
    if (afterSave == kLoadAt) {
      beforeLoad = Look(kit::BackBuffer(), 1, kLoopLeft);
      beforeLoad.loudness = loudness;
      TheVariableStore.SetInt(kStage, 3);
      loadAsked = true;
    }
  });
  kit::headless::SetFrameLimit(120);
  ASSERT_EQ(RunGame("", folder), 0);
  EXPECT_TRUE(kit::os::PathExists(folder + "Save/SaveData01.sav"));
  ASSERT_TRUE(loadAsked);
  EXPECT_EQ(beforeLoad.speed, 100);
  EXPECT_EQ(beforeLoad.volume, 100);
  EXPECT_EQ(beforeLoad.playing, 1);
  EXPECT_NEAR(beforeLoad.loudness, kFullLoudness, kFullLoudness * kLoudnessTolerance);

  // The position as the game read it just before the save (loaded back with the rest).
  const int32_t saved = TheVariableStore.GetInt(kPosition);
  EXPECT_GT(saved, 200);
  EXPECT_LT(saved, 500);
  EXPECT_LT(beforeLoad.position, saved) << "the change sought it back";
  // The first presents after the restore, with the sought frame on show.
  std::size_t at = 0;
  while (at < loaded.size() && (loaded[at].position < 0 || loaded[at].restorePending)) ++at;
  ASSERT_LT(at + 10, loaded.size());
  const Seen& back = loaded[at + 1];
  const Seen& later = loaded[at + 10];
  EXPECT_EQ(back.speed, paused ? 0 : 150);
  EXPECT_EQ(back.volume, 70);
  EXPECT_EQ(back.playing, paused ? 0 : 1);
  EXPECT_EQ(later.playing, paused ? 0 : 1);
  const double heard = paused ? 0.0 : kFullLoudness * kGainAt70;
  EXPECT_NEAR(later.loudness, heard, heard * kLoudnessTolerance);
  if (paused) {
    EXPECT_EQ(back.position, saved);
    EXPECT_EQ(later.position, saved);
    EXPECT_EQ(later.frame, FrameAt(saved));
  } else {
    // The save keeps the position of the picture's last update, which the present before the
    // save showed or a frame after it; the game's own read came after both.
    EXPECT_GE(loaded[at].position, beforeSave.position);
    EXPECT_LT(beforeSave.position, saved);
    EXPECT_LT(loaded[at].position, saved + 60);
    EXPECT_NEAR(later.position - back.position, (later.clockMs - back.clockMs) * 3 / 2, 40)
        << "on at its speed";
    EXPECT_LE(std::abs(later.frame - FrameAt(later.position)), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(States, MovieSaveGameTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Paused" : "Playing");
                         });

// Movies as authors make them, shown as pictures by the game's start event: every size and
// codec plays to its end; a save made in a held frame, in a program stream's last group of
// pictures, at its end and in the last second of a minute-long Theora movie, loaded back,
// shows the frame due at the saved position.
class MovieMadeGameTest : public MoviePictureGameTest {
 protected:
  // Writes a game whose start event runs the save script, then enters stage 1 and saves to
  // slot 1, and whose stage 3 loads slot 1; and the movie file it shows.
  void WriteSaveAndLoadGame(EventScript& saveScript, const std::string& file,
                            testsupport::MovieKind kind, const testsupport::MovieSpec& spec) {
    Stage(saveScript, 1);
    saveScript.Command(kSaveLoad, {0, 1});
    CommonEvent save = testsupport::MakeCommonEvent("Save", saveScript.Finish(), 0x21);
    save.ConditionVariable = kStage;
    save.ConditionValue = 0;
    CommonEvent load = testsupport::MakeCommonEvent(
        "Load", EventScript().Command(kSaveLoad, {1, 1}).Finish(), 0x21);
    load.ConditionVariable = kStage;
    load.ConditionValue = 3;
    WriteGame({save, load});
    ASSERT_TRUE(testsupport::WriteMovieFile(folder + "Data/" + file, kind, spec));
  }
};

TEST_F(MovieMadeGameTest, MoviesOfEverySizeAndCodecPlayAsPicturesToTheirEnd) {
  using testsupport::MovieKind;
  // The sizes and codecs of the kit's table, and a few more.
  std::vector<testsupport::MadeMovieSize> cases = testsupport::MadeMovieSizes();
  cases.insert(cases.end(), {{MovieKind::Mp4, "", 642, 360},
                             {MovieKind::Avi, "mjpeg", 360, 241},
                             {MovieKind::Ogv, "libvpx", 100, 75},
                             {MovieKind::Mpg, "", 1280, 720}});
  EventScript script;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    files.push_back("Movie/made" + std::to_string(i) + testsupport::MovieExtension(cases[i].kind));
    ShowMovie(script, int32_t(i) + 1, 0, files.back());
  }
  Stage(script, 1);
  script.Wait(40);
  Stage(script, 2);
  WriteGame({RunsOnce(script)});
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    testsupport::MovieSpec spec;
    spec.width = cases[i].width;
    spec.height = cases[i].height;
    spec.frames = 12;
    spec.videoEncoder = cases[i].encoder;
    ASSERT_TRUE(testsupport::WriteMovieFile(folder + "Data/" + files[i], cases[i].kind, spec));
  }
  std::vector<std::vector<int32_t>> playing(std::size(cases));
  kit::headless::SetPresentHook([&](int) {
    if (TheVariableStore.GetInt(kStage) == 0) return;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const std::size_t at = ThePictureTable.FindStart(int32_t(i) + 1);
      if (at >= ThePictureTable.Pictures().size()) continue;
      const Picture& picture = ThePictureTable.Pictures()[at];
      playing[i].push_back(picture.IsMovie ? picture.MoviePlaying : -1);
    }
  });
  kit::headless::SetFrameLimit(80);
  ASSERT_EQ(RunGame("", folder), 0);
  ASSERT_EQ(TheVariableStore.GetInt(kStage), 2) << "the game ran on";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(files[i]);
    ASSERT_FALSE(playing[i].empty());
    EXPECT_EQ(playing[i].front(), 1) << "shown, it plays";
    EXPECT_EQ(playing[i].back(), 0) << "and ends";
  }
}

TEST_F(MovieMadeGameTest, ALoadShowsTheFrameDueWhereTheSaveWasMade) {
  using testsupport::MovieKind;
  testsupport::MovieSpec held;
  held.width = kMovieWidth;
  held.height = kMovieHeight;
  held.videoEncoder = "libx264";
  held.withSound = false;
  held.frames = 8;
  held.frameStartsMs = {0, 33, 66, 100, 2100, 2133, 2166, 2200};
  testsupport::MovieSpec mpg;
  mpg.width = kMovieWidth;
  mpg.height = kMovieHeight;
  mpg.frames = 60;
  testsupport::MovieSpec minute = mpg;
  minute.framesPerSecond = 4;
  minute.frames = 240;
  // A cut from a broadcast: a transport stream five hours into its clock, its video starting
  // 200 ms after its sound.
  testsupport::MovieSpec broadcast = mpg;
  broadcast.transportStream = true;
  broadcast.soundStartMs = 5 * 3600 * 1000;
  broadcast.videoStartMs = broadcast.soundStartMs + 200;
  // Theora through the library's Ogg muxer: a video that starts half a second after its sound,
  // a sound that starts half a second after its video, and both an hour into the clock.
  testsupport::MovieSpec lateVideo = mpg;
  lateVideo.videoEncoder = "libtheora";
  lateVideo.videoStartMs = 500;
  testsupport::MovieSpec lateSound = lateVideo;
  lateSound.videoStartMs = 0;
  lateSound.soundStartMs = 500;
  testsupport::MovieSpec hourIn = lateVideo;
  hourIn.videoStartMs = hourIn.soundStartMs = 3600 * 1000;
  struct Case {
    MovieKind kind;
    const testsupport::MovieSpec* spec;
    int32_t at;
    int frame;
  };
  const Case cases[] = {
      {MovieKind::Mp4, &held, 0, 0},          {MovieKind::Mp4, &held, 1000, 3},
      {MovieKind::Mp4, &held, 2150, 5},       {MovieKind::Mpg, &mpg, 1000, 29},
      {MovieKind::Mpg, &mpg, 1900, 56},       {MovieKind::Mpg, &mpg, 2000, 59},
      {MovieKind::Mpg, &broadcast, 1200, 29}, {MovieKind::Ogv, &minute, 59000, 236},
      {MovieKind::Ogv, &lateVideo, 1000, 15}, {MovieKind::Ogv, &lateSound, 1000, 30},
      {MovieKind::Ogv, &hourIn, 1000, 29}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << testsupport::MovieExtension(c.kind) << " saved at " << c.at
                                    << " ms");
    ShutdownGame();
    TheVariableStore = VariableStore();
    const std::string file = "Movie/made" + testsupport::MovieExtension(c.kind);
    EventScript saveScript;
    ShowMovie(saveScript, 1, kLoopLeft, file);
    MovieEffect(saveScript, 1, kSpeedEffect, 0);
    MovieEffect(saveScript, 1, kSeekEffect, c.at);
    saveScript.Wait(3);
    WriteSaveAndLoadGame(saveScript, file, c.kind, *c.spec);
    // The frame due by the library's timestamps; the table's is the one the file was written to
    // hold there.
    const testsupport::ReferenceMovie reference =
        testsupport::DecodeReferenceMovie(folder + "Data/" + file, {});
    ASSERT_TRUE(reference.opened);
    const int due = reference.FrameDueAt(int64_t(c.at) * 1000) % 256;
    EXPECT_EQ(due, c.frame) << "the library's frame due";

    // After the save the movie is sought elsewhere; then the load is asked for.
    int afterSave = 0;
    bool loadAsked = false;
    Seen beforeLoad;
    std::vector<Seen> loaded;
    kit::headless::SetPresentHook([&](int) {
      const int32_t stage = TheVariableStore.GetInt(kStage);
      if (stage == 0) return;
      if (loadAsked) {
        if (stage == 1) loaded.push_back(Look(kit::BackBuffer(), 1, kLoopLeft));
        return;
      }
      if (++afterSave == 3) ThePictureTable.ApplyEffect(1, 1, kSeekEffect, c.at > 500 ? 50 : 1100, 0, 0, 0);
      if (afterSave == 8) {
        beforeLoad = Look(kit::BackBuffer(), 1, kLoopLeft);
        TheVariableStore.SetInt(kStage, 3);
        loadAsked = true;
      }
    });
    kit::headless::SetFrameLimit(60);
    ASSERT_EQ(RunGame("", folder), 0);
    ASSERT_TRUE(loadAsked) << "stage " << TheVariableStore.GetInt(kStage) << ", " << afterSave
                           << " presents after the save";
    EXPECT_NE(beforeLoad.frame, due) << "the seek after the save changed the frame, at " << beforeLoad.position;
    // The load's fade shows the screen as it was for a few presents; from the first that shows
    // the loaded game's picture on, the frame due stands.
    std::size_t shown = 0;
    while (shown < loaded.size() && loaded[shown].frame == beforeLoad.frame) ++shown;
    ASSERT_LT(shown + 2, loaded.size());
    EXPECT_LE(shown, 12u);
    EXPECT_EQ(loaded[shown + 2].position, c.at);
    EXPECT_EQ(loaded[shown + 2].frame, due) << "in the third present of the loaded game";
  }
}

// A looping movie picture of each frame timing, saved in its second lap and loaded: from the
// third present of the loaded game on, every present shows the frame due at the picture's
// position, through the next seam, and the sound goes on across it.
TEST_F(MovieMadeGameTest, ALoopingMovieSavedInItsSecondLapLoopsOnAfterTheLoad) {
  using testsupport::MovieKind;
  testsupport::MovieSpec constant;
  constant.width = kMovieWidth;
  constant.height = kMovieHeight;
  constant.frames = kMovieFrames;
  constant.videoEncoder = "libx264";
  testsupport::MovieSpec variable = constant;
  variable.frames = 8;
  variable.frameStartsMs = {0, 33, 66, 100, 1100, 1133, 1166, 1200};
  variable.soundSeconds = 1.233;
  testsupport::MovieSpec mpg = constant;
  mpg.videoEncoder = "";
  mpg.frames = 60;
  // Theora through the library's Ogg muxer, its video starting half a second into its sound.
  testsupport::MovieSpec lateVideo = mpg;
  lateVideo.videoEncoder = "libtheora";
  lateVideo.videoStartMs = 500;
  lateVideo.soundSeconds = 2.5;
  struct Case {
    MovieKind kind;
    const testsupport::MovieSpec* spec;
    int32_t lengthMs;
    int saveAfterFrames;  // presents from the show to the save, in the second lap
  };
  const Case cases[] = {{MovieKind::Mp4, &constant, 1000, 80},
                        {MovieKind::Mp4, &variable, 1233, 100},
                        {MovieKind::Mpg, &mpg, 2000, 150},
                        {MovieKind::Ogv, &lateVideo, 2500, 180}};
  for (const Case& c : cases) {
    const testsupport::MovieSpec& spec = *c.spec;
    SCOPED_TRACE(testing::Message()
                 << testsupport::MovieExtension(c.kind)
                 << (spec.frameStartsMs.empty() ? ", constant rate" : ", variable rate"));
    ShutdownGame();
    TheVariableStore = VariableStore();
    const std::string file = "Movie/made_loop" + testsupport::MovieExtension(c.kind);
    EventScript saveScript;
    ShowMovie(saveScript, 1, kLoopLeft, file);
    saveScript.Wait(c.saveAfterFrames);
    ReadValue(saveScript, kPosition, 1, 21);
    WriteSaveAndLoadGame(saveScript, file, c.kind, spec);
    // The frame due by the library's timestamps.
    const testsupport::ReferenceMovie reference =
        testsupport::DecodeReferenceMovie(folder + "Data/" + file, {});
    ASSERT_TRUE(reference.opened);
    auto due = [&](int64_t ms) { return reference.FrameDueAt(ms * 1000); };

    // After the save the movie is paused on its first frame; then the load is asked for.
    int afterSave = 0;
    bool loadAsked = false;
    int lapsBeforeSave = 0;
    int32_t lastPosition = -1;
    Seen beforeLoad;
    std::vector<Seen> loaded;
    Listener listener;
    kit::headless::SetPresentHook([&](int) {
      const int32_t stage = TheVariableStore.GetInt(kStage);
      const double loudness = listener.Listen();
      if (stage == 0) {
        const Seen seen = Look(kit::BackBuffer(), 1, kLoopLeft);
        if (seen.position >= 0 && seen.position < lastPosition) ++lapsBeforeSave;
        lastPosition = seen.position;
        return;
      }
      if (loadAsked) {
        if (stage == 1) {
          loaded.push_back(Look(kit::BackBuffer(), 1, kLoopLeft));
          loaded.back().loudness = loudness;
        }
        return;
      }
      if (++afterSave == 3) {
        ThePictureTable.ApplyEffect(1, 1, kSpeedEffect, 0, 0, 0, 0);
        ThePictureTable.ApplyEffect(1, 1, kSeekEffect, 0, 0, 0, 0);
      }
      if (afterSave == 8) {
        beforeLoad = Look(kit::BackBuffer(), 1, kLoopLeft);
        TheVariableStore.SetInt(kStage, 3);
        loadAsked = true;
      }
    });
    kit::headless::SetFrameLimit(c.saveAfterFrames + 30 + c.lengthMs * 60 / 1000 * 3 / 2);
    ASSERT_EQ(RunGame("", folder), 0);
    ASSERT_TRUE(loadAsked);
    EXPECT_EQ(lapsBeforeSave, 1) << "saved in the second lap";
    EXPECT_EQ(beforeLoad.frame, 0);
    const int32_t saved = TheVariableStore.GetInt(kPosition);
    // From the first present that shows the loaded game's picture.
    std::size_t shown = 0;
    while (shown < loaded.size() &&
           (loaded[shown].restorePending || loaded[shown].frame == beforeLoad.frame)) {
      ++shown;
    }
    ASSERT_LT(shown + 2, loaded.size());
    EXPECT_LE(shown, 12u);
    EXPECT_GE(loaded[shown].position, saved - 20);
    EXPECT_LE(loaded[shown].position, saved + 17 * int32_t(shown + 2));
    int seams = 0;
    for (std::size_t i = shown + 2; i < loaded.size(); ++i) {
      const Seen& s = loaded[i];
      SCOPED_TRACE(testing::Message()
                   << "present " << i - shown << " of the loaded game, at " << s.position << " ms");
      EXPECT_EQ(s.playing, 1);
      if (s.position < loaded[i - 1].position) {
        ++seams;
        // The lap starts again from the update that found it ended; the frame drawn then is
        // still the last, the next present shows the first.
        EXPECT_EQ(s.position, 0);
        EXPECT_EQ(s.frame, spec.frames - 1);
        EXPECT_EQ(loaded[i + 1 < loaded.size() ? i + 1 : i].frame, 0);
        // The sound plays up to the end of the video (the fixture's sound may run on a few
        // milliseconds of the encoder's padding, silent), starts again within the present of the
        // restart and goes on at its level.
        std::size_t end = i - 1;
        while (end > shown && loaded[end].position > c.lengthMs) --end;
        EXPECT_GT(loaded[end].loudness, kFullLoudness * 0.85)
            << "up to the seam, at " << loaded[end].position;
        EXPECT_GT(s.loudness, kFullLoudness * 0.5) << "from the restart";
        for (std::size_t j = i + 1; j < std::min(i + 3, loaded.size()); ++j) {
          EXPECT_NEAR(loaded[j].loudness, kFullLoudness, kFullLoudness * kLoudnessTolerance)
              << "after the seam";
        }
        continue;
      }
      // The frame due, or the next one a pump brought before the present.
      EXPECT_GE(s.frame, due(s.position));
      EXPECT_LE(s.frame, due(s.position + 17));
      EXPECT_LE(s.position, c.lengthMs + 30);
    }
    EXPECT_EQ(seams, 1) << "the loaded game went on through the next seam";
  }
}

}  // namespace

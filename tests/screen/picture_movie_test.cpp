// Movie pictures: movie files written at test time shown as pictures under the headless clock,
// their frames read back from the drawn screen by the bar code each frame carries, controlled
// through the picture effects, read through the picture values, kept over a save and a reload.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/save_buffer.h"
#include "platform/audio.h"
#include "platform/events.h"
#include "platform/headless/headless.h"
#include "platform/movie.h"
#include "screen/picture.h"
#include "tests/screen/picture_test_fixture.h"
#include "tests/support/movie_reference.h"
#include "tests/support/movie_writer.h"
#include "tests/support/save_writer.h"

namespace {

using testsupport::MovieKind;
using testsupport::MovieSpec;
using testsupport::PictureShow;

constexpr int kMovieWidth = 64;
constexpr int kMovieHeight = 48;
// Thirty frames at 30 frames a second: 33,333 microseconds a frame, a length of 999 ms.
constexpr int kMovieFrames = 30;
constexpr int32_t kMovieLength = 999;
// Where the movie pictures stand on the screen.
constexpr int kLeft = 16;
constexpr int kTop = 8;
// Lossy codecs: a flat colour comes back within this much per channel.
constexpr int kColourTolerance = 48;
// Every pump moves the headless clock on a little, so positions are checked within this.
constexpr int kPositionSlackMs = 3;

// Movie effects and values.
constexpr int32_t kSpeedEffect = 18;
constexpr int32_t kSeekEffect = 19;
constexpr int32_t kVolumeEffect = 20;
constexpr int32_t kPositionValue = 21;
constexpr int32_t kLengthValue = 22;

// The frame whose span holds a time in milliseconds.
int FrameAt(int64_t milliseconds) { return static_cast<int>(milliseconds * 1000 / 33333); }

bool ColourNear(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(d) > kColourTolerance) return false;
  }
  return true;
}

double Rms(const std::vector<float>& samples) {
  double sum = 0.0;
  for (float s : samples) sum += double(s) * s;
  return samples.empty() ? 0.0 : std::sqrt(sum / samples.size());
}

class PictureMovieTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    savedCorrection_ = TheSystemState.BgmVolumeCorrection;
    TheSystemState.BgmVolumeCorrection = 100;
  }
  void TearDown() override {
    TheSystemState.BgmVolumeCorrection = savedCorrection_;
    PictureTest::TearDown();
  }

  // Writes a movie of the known pattern into the data folder; returns its name there.
  std::string WriteMovie(const std::string& name, MovieKind kind = MovieKind::Ogv,
                         int frames = kMovieFrames, bool withVideo = true) {
    MovieSpec spec;
    spec.width = kMovieWidth;
    spec.height = kMovieHeight;
    spec.frames = frames;
    spec.withVideo = withVideo;
    const std::string file = "Movie/" + name + testsupport::MovieExtension(kind);
    EXPECT_TRUE(testsupport::WriteMovieFile(GameFolderPath + file, kind, spec)) << file;
    return file;
  }
  static void Show(const std::string& file, int32_t number = 1) {
    PictureShow(file).At(kLeft, kTop).On(ThePictureTable, number, number);
  }
  // One frame of the game: the clock moves on, the kit brings the movies up to it, the pictures
  // update and the screen is drawn afresh.
  static void Step(int milliseconds) {
    kit::headless::AdvanceClock(int64_t{milliseconds} * 1000);
    kit::PumpWindowMessages();
    ThePictureTable.UpdateAll();
    ClearScreen();
    for (int band : {-2, -1, 0, 1}) ThePictureTable.DrawBand(band);
  }
  // The frame number the bar code of the picture on the screen gives (-1 when unreadable).
  static int DrawnFrame() {
    const int y = kTop + kMovieHeight * 7 / 8;
    int number = 0;
    for (int block = 0; block < 8; ++block) {
      const uint32_t p = ScreenPixel(kLeft + (2 * block + 1) * kMovieWidth / 16, y);
      const int level = (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
      number = number * 2 + (level > 128 ? 1 : 0);
    }
    return number;
  }
  // The flat colour of the drawn frame, above its bar code.
  static uint32_t DrawnColour() { return ScreenPixel(kLeft + kMovieWidth / 2, kTop + 10); }
  static std::vector<float> Pull(int frames) {
    std::vector<float> out(static_cast<std::size_t>(frames) * 2);
    kit::MixSoundOutput(out.data(), frames);
    return out;
  }

 private:
  int32_t savedCorrection_ = 100;
};

struct KindCase {
  MovieKind kind;
  const char* name;
};

class PictureMovieKindTest : public PictureMovieTest,
                             public ::testing::WithParamInterface<KindCase> {};

TEST_P(PictureMovieKindTest, ShownMoviePlaysItsFramesInThePicture) {
  const std::string file = WriteMovie("clip", GetParam().kind);
  // The frame due at a time, by the library's timestamps.
  const testsupport::ReferenceMovie reference =
      testsupport::DecodeReferenceMovie(GameFolderPath + file, {});
  ASSERT_TRUE(reference.opened);
  Show(file);
  const Picture& shown = Shown(1);
  ASSERT_EQ(shown.Freed, 0);
  EXPECT_TRUE(reports_.reports.empty());
  EXPECT_EQ(shown.IsMovie, 1);
  EXPECT_EQ(shown.MovieLoop, 0);
  EXPECT_EQ(shown.MoviePlaying, 1);
  EXPECT_EQ(shown.MoviePosition, 0);
  EXPECT_EQ(shown.FrameWidth, kMovieWidth);
  EXPECT_EQ(shown.FrameHeight, kMovieHeight);
  EXPECT_EQ(ThePictureTable.GetValue(1, kLengthValue), kMovieLength);
  // Times inside a frame's span, away from its edges.
  int elapsed = 0;
  for (int at : {10, 50, 150, 410, 717, 900, 950, 990}) {
    Step(at - elapsed);
    elapsed = at;
    const int due = reference.FrameDueAt(at * 1000);
    EXPECT_EQ(DrawnFrame(), due) << "at " << at << " ms";
    EXPECT_TRUE(ColourNear(DrawnColour(), testsupport::MovieFrameColour(due))) << "at " << at << " ms";
    EXPECT_NEAR(shown.MoviePosition, at, kPositionSlackMs);
    EXPECT_NEAR(ThePictureTable.GetValue(1, kPositionValue), at, kPositionSlackMs);
    EXPECT_EQ(shown.MoviePlaying, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PictureMovieKindTest,
    ::testing::Values(KindCase{MovieKind::Ogv, "ogv"}, KindCase{MovieKind::Mp4, "mp4"},
                      KindCase{MovieKind::Avi, "avi"}, KindCase{MovieKind::Mpg, "mpg"}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST_F(PictureMovieTest, LoopingMovieStartsAgainWhileAnOtherStaysOnItsLastFrame) {
  for (bool loop : {true, false}) {
    ThePictureTable.Clear(1);
    Show(WriteMovie(loop ? "clip_loop" : "clip"));
    EXPECT_EQ(Shown(1).MovieLoop, loop ? 1 : 0);
    int32_t restartedAt = -1;
    for (int elapsed = 50; elapsed <= 1300; elapsed += 50) {
      Step(50);
      if (restartedAt < 0 && Shown(1).MoviePosition == 0) restartedAt = elapsed;
    }
    if (loop) {
      // The update after the end finds it stopped and starts it again from 0.
      EXPECT_GE(restartedAt, 1000);
      EXPECT_LE(restartedAt, 1100);
      EXPECT_EQ(Shown(1).MoviePlaying, 1);
      EXPECT_NEAR(Shown(1).MoviePosition, 1300 - restartedAt, kPositionSlackMs);
      EXPECT_EQ(DrawnFrame(), FrameAt(Shown(1).MoviePosition));
    } else {
      EXPECT_EQ(restartedAt, -1);
      EXPECT_EQ(Shown(1).MoviePlaying, 0);
      EXPECT_EQ(DrawnFrame(), kMovieFrames - 1) << "the last frame stays";
      EXPECT_EQ(ThePictureTable.GetValue(1, kPositionValue), kMovieLength)
          << "a movie stopped at its end reports its length";
    }
  }
}

TEST_F(PictureMovieTest, ShowingTheShownMovieAgainStartsItFromTheBeginning) {
  const std::string file = WriteMovie("clip");
  Show(file);
  Step(510);
  EXPECT_EQ(DrawnFrame(), 15);
  Show(file);
  Step(10);
  EXPECT_EQ(DrawnFrame(), 0);
  EXPECT_NEAR(Shown(1).MoviePosition, 10, kPositionSlackMs);
  EXPECT_EQ(Shown(1).MoviePlaying, 1);
}


// A shape shown on a number that showed the movie is no show of the movie: the movie another
// number still shows plays on where it was.
TEST_F(PictureMovieTest, AShapeShownOverAMovieLeavesTheMovieOfAnotherNumberPlaying) {
  const std::string file = WriteMovie("clip");
  Show(file, 1);
  Show(file, 2);
  Step(510);
  EXPECT_EQ(DrawnFrame(), 15);
  PictureShow("<SQUARE>").Size(10, 10).At(200, 200).On(ThePictureTable, 2, 2);
  ASSERT_EQ(Shown(2).Freed, 0);
  Step(30);
  EXPECT_EQ(DrawnFrame(), FrameAt(540));
  EXPECT_NEAR(Shown(1).MoviePosition, 540, kPositionSlackMs);
}
TEST_F(PictureMovieTest, EffectsPauseSeekAndSpeedTheMovie) {
  Show(WriteMovie("clip"));
  Step(210);
  ThePictureTable.ApplyEffect(1, 1, kSpeedEffect, 0, 0, 0, 0);
  EXPECT_EQ(Shown(1).MovieSpeed, 0);
  EXPECT_EQ(Shown(1).MoviePlaying, 0);
  Step(300);
  EXPECT_EQ(DrawnFrame(), 6) << "a pause holds the frame";
  EXPECT_NEAR(ThePictureTable.GetValue(1, kPositionValue), 210, kPositionSlackMs);
  EXPECT_EQ(Shown(1).MoviePlaying, 0);

  ThePictureTable.ApplyEffect(1, 1, kSeekEffect, 510, 0, 0, 0);
  EXPECT_EQ(Shown(1).MoviePosition, 510);
  Step(0);
  EXPECT_EQ(DrawnFrame(), 15) << "a seek shows the frame whose span holds the time";
  EXPECT_EQ(ThePictureTable.GetValue(1, kPositionValue), 510) << "paused, the time asked";
  ThePictureTable.ApplyEffect(1, 1, kSeekEffect, 110, 0, 0, 0);
  Step(0);
  EXPECT_EQ(DrawnFrame(), 3) << "backwards too";

  ThePictureTable.ApplyEffect(1, 1, kSpeedEffect, 200, 0, 0, 0);
  EXPECT_EQ(Shown(1).MovieSpeed, 200);
  EXPECT_EQ(Shown(1).MoviePlaying, 1);
  Step(150);
  EXPECT_NEAR(Shown(1).MoviePosition, 410, kPositionSlackMs) << "twice the clock";
  EXPECT_EQ(DrawnFrame(), 12);
  ThePictureTable.ApplyEffect(1, 1, kSpeedEffect, 50, 0, 0, 0);
  Step(200);
  EXPECT_NEAR(Shown(1).MoviePosition, 510, kPositionSlackMs) << "half the clock";
  EXPECT_EQ(DrawnFrame(), 15);
}

TEST_F(PictureMovieTest, PositionValueGivesTheLengthForAMovieStoppedNearItsEnd) {
  Show(WriteMovie("clip"));
  ThePictureTable.ApplyEffect(1, 1, kSpeedEffect, 0, 0, 0, 0);
  struct Case {
    int32_t stoppedAt, position;
  };
  for (Case c :
       {Case{500, 500}, Case{974, 974}, Case{975, kMovieLength}, Case{990, kMovieLength}}) {
    ThePictureTable.ApplyEffect(1, 1, kSeekEffect, c.stoppedAt, 0, 0, 0);
    Step(0);
    EXPECT_EQ(ThePictureTable.GetValue(1, kPositionValue), c.position) << c.stoppedAt;
    EXPECT_EQ(ThePictureTable.GetValue(1, kLengthValue), kMovieLength);
  }
  // Playing, the position is the movie's own even that close to the end.
  ThePictureTable.ApplyEffect(1, 1, kSeekEffect, 980, 0, 0, 0);
  ThePictureTable.ApplyEffect(1, 1, kSpeedEffect, 100, 0, 0, 0);
  Step(0);
  EXPECT_NEAR(ThePictureTable.GetValue(1, kPositionValue), 980, kPositionSlackMs);
}

TEST_F(PictureMovieTest, VolumeEffectSetsTheSoundThroughTheGamesMusicVolume) {
  Show(WriteMovie("clip", MovieKind::Ogv, 90));
  const double full = 0.5 / std::sqrt(2.0);
  struct Case {
    int32_t volume, correction;
    double gain;  // of the kit volume 10000 - (100 - volume x correction / 100)^3 / 100
  };
  // 50 % gives a kit volume of 8750: 12.5 dB below full.
  const double half = std::pow(10.0, -1250.0 / 2000.0);
  for (Case c : {Case{100, 100, 1.0}, Case{50, 100, half}, Case{100, 50, half}, Case{0, 100, 0.0},
                 Case{2147483647, 100, 1.0}, Case{-2147483647, 100, 0.0}}) {
    TheSystemState.BgmVolumeCorrection = c.correction;
    ThePictureTable.ApplyEffect(1, 1, kVolumeEffect, c.volume, 0, 0, 0);
    EXPECT_EQ(Shown(1).MovieVolume, c.volume);
    std::vector<float> heard;
    for (int i = 0; i < 5; ++i) {
      Step(50);
      std::vector<float> block = Pull(2400);
      heard.insert(heard.end(), block.begin(), block.end());
    }
    const std::vector<float> steady(heard.begin() + heard.size() / 5, heard.end());
    EXPECT_NEAR(Rms(steady), full * c.gain, 0.03 * c.gain + 0.002)
        << "volume " << c.volume << " at " << c.correction << " %";
  }
}

// An erase frees the movie at the end of the frame that ends it, at once or after its fade:
// the picture, the sound and the image all go.
TEST_F(PictureMovieTest, EraseStopsTheMovie) {
  const std::string file = WriteMovie("clip");
  for (int fade : {10, 0}) {
    ThePictureTable.Clear(1);
    Show(file);
    Step(100);
    const int32_t movie = Shown(1).ImageHandle;
    const int images = kit::GetImageSystemValue();
    ASSERT_EQ(kit::IsImageMoviePlaying(movie), 1);
    testsupport::ErasePictures(ThePictureTable, 1, 1, fade);
    for (int i = 1; i < fade; ++i) Step(20);
    EXPECT_EQ(kit::IsImageMoviePlaying(movie), 1) << "fade " << fade << ": until the frame ends";
    Step(20);
    EXPECT_TRUE(ThePictureTable.Pictures().empty()) << "fade " << fade;
    EXPECT_EQ(kit::IsImageMoviePlaying(movie), -1) << "fade " << fade;
    EXPECT_LT(kit::GetImageSystemValue(), images) << "fade " << fade;
    Pull(2400);
    Step(50);
    EXPECT_EQ(Rms(Pull(2400)), 0.0) << "fade " << fade << ": silent";
  }
  // The movie shown again plays from its start.
  Show(file);
  Step(50);
  EXPECT_EQ(Shown(1).MoviePlaying, 1);
  EXPECT_EQ(DrawnFrame(), 1);
}

// A movie picture kept over a save read back into the live table, and over an image reload
// after a change of the window, comes back at its position, speed, volume and play state.
TEST_F(PictureMovieTest, SaveAndReloadBringTheMovieBackWhereItWas) {
  const std::string file = WriteMovie("clip");
  struct Case {
    bool throughSave;
    bool paused;
  };
  for (Case c : {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
    const std::string what =
        std::string(c.throughSave ? "save" : "reload") + (c.paused ? ", paused" : ", playing");
    ThePictureTable.Clear(1);
    Show(file);
    ThePictureTable.ApplyEffect(1, 1, kSpeedEffect, 150, 0, 0, 0);
    ThePictureTable.ApplyEffect(1, 1, kVolumeEffect, 70, 0, 0, 0);
    Step(210);
    if (c.paused) ThePictureTable.ApplyEffect(1, 1, kSpeedEffect, 0, 0, 0, 0);
    const int32_t position = Shown(1).MoviePosition;
    ASSERT_NEAR(position, 315, kPositionSlackMs) << what;

    if (c.throughSave) {
      const std::vector<uint8_t> bytes =
          testsupport::SectionBytes([](SaveBuffer& buffer) { ThePictureTable.Save(buffer); });
      ThePictureTable.Clear(1);
      SaveBuffer buffer;
      buffer.BeginReading(bytes);
      buffer.SaveFormatNumber = SaveBuffer::kCurrentSaveFormat;
      buffer.SaveIsUtf8 = 1;
      ASSERT_TRUE(ThePictureTable.Load(buffer, true)) << what;
    } else {
      ThePictureTable.ReloadImages(1);
    }
    const Picture& back = Shown(1);
    EXPECT_EQ(back.IsMovie, 1) << what;
    EXPECT_EQ(back.MovieRestorePending, 1) << what;
    EXPECT_EQ(back.MoviePosition, position) << what;
    EXPECT_EQ(back.MoviePlaying, c.paused ? 0 : 1) << what;
    EXPECT_EQ(back.MovieSpeed, c.paused ? 0 : 150) << what;
    EXPECT_EQ(back.MovieVolume, 70) << what;
    EXPECT_EQ(kit::IsImageMoviePlaying(back.ImageHandle), c.throughSave ? 1 : 0)
        << what << ": a movie loaded afresh";

    Step(0);
    EXPECT_EQ(back.MovieRestorePending, 0) << what;
    EXPECT_NEAR(back.MoviePosition, position, kPositionSlackMs) << what;
    // The frame sought shows from the next pump.
    Step(0);
    EXPECT_EQ(DrawnFrame(), FrameAt(position)) << what;
    EXPECT_EQ(kit::IsImageMoviePlaying(back.ImageHandle), c.paused ? 0 : 1) << what;
    Step(60);
    EXPECT_NEAR(back.MoviePosition, c.paused ? position : position + 90, kPositionSlackMs)
        << what << ": on at its speed";
    EXPECT_EQ(DrawnFrame(), FrameAt(back.MoviePosition)) << what;
  }
}

TEST_F(PictureMovieTest, DamagedMovieFilesAreReportedOrEndEarly) {
  const std::string good = WriteMovie("good");
  const std::string goodMp4 = WriteMovie("good", MovieKind::Mp4);
  auto bytesOf = [](const std::string& file) {
    std::ifstream in(GameFolderPath + file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  auto write = [](const std::string& file, const std::string& bytes) {
    std::ofstream(GameFolderPath + file, std::ios::binary) << bytes;
    return file;
  };
  const std::string ogv = bytesOf(good);
  const std::string mp4 = bytesOf(goodMp4);
  std::string flipped = ogv;
  for (std::size_t i = flipped.size() / 3; i < flipped.size(); i += 97) flipped[i] ^= 0x5A;
  WriteImage("Movie/still.png", kit::Surface(8, 8, 0xFF808080u));

  struct Case {
    std::string file;
    bool refused;  // false: it may also load and end early
  };
  const Case cases[] = {
      {write("Movie/empty.ogv", ""), true},
      {write("Movie/text.mp4", "not a movie at all"), true},
      {write("Movie/still.ogv", bytesOf("Movie/still.png")), true},
      {WriteMovie("sound", MovieKind::Ogv, kMovieFrames, false), true},
      {write("Movie/head.ogv", ogv.substr(0, 200)), true},
      {write("Movie/cut.ogv", ogv.substr(0, ogv.size() / 2)), false},
      {write("Movie/cut.mp4", mp4.substr(0, mp4.size() / 2)), false},
      {write("Movie/flipped.ogv", flipped), false},
  };
  for (const Case& c : cases) {
    ThePictureTable.Clear(1);
    reports_.reports.clear();
    Show(c.file);
    if (Shown(1).Freed) {
      ASSERT_EQ(reports_.reports.size(), 1u) << c.file;
      EXPECT_NE(reports_.reports[0].line2.find("could not make image data of it (It cannot be "
                                               "played as a movie)"),
                std::string::npos)
          << c.file << ": " << reports_.reports[0].line2;
      Step(20);
      EXPECT_TRUE(ThePictureTable.Pictures().empty()) << c.file;
      continue;
    }
    EXPECT_FALSE(c.refused) << c.file << " was shown";
    for (int i = 0; i < 30; ++i) Step(50);
    EXPECT_EQ(Shown(1).MoviePlaying, 0) << c.file << " ends";
    EXPECT_LE(ThePictureTable.GetValue(1, kPositionValue), kMovieLength) << c.file;
  }
}

}  // namespace

// Kit movies: movie files written at test time (Theora in Ogg, MPEG-4 in mp4 and avi, MPEG-1 in
// mpg) played on images under the headless clock, their frames read back from the image and a
// sub-image, their sound from the mixed output.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/archive_file_layer.h"
#include "platform/audio.h"
#include "platform/file.h"
#include "platform/image.h"
#include "platform/movie.h"
#include "platform/movie_images.h"
#include "platform/movie_source.h"
#include "platform/sound.h"
#include "platform/window.h"
#include "tests/support/archive_writer.h"
#include "tests/support/audio_writer.h"
#include "tests/support/child_process.h"
#include "tests/support/harness.h"
#include "tests/support/movie_writer.h"
#include "tests/support/test_paths.h"

namespace {

using testsupport::MovieKind;
using testsupport::MovieExtension;
using testsupport::MovieSpec;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 30;  // one second at 30 frames a second
constexpr int64_t kFrameTimeUs = 33333;
// Lossy codecs: a flat colour comes back within this much per channel.
constexpr int kColourTolerance = 48;
// A movie ends with its longest stream: compressed sound may run a frame or so past the video.
constexpr int64_t kSoundOverhangMs = 30;

struct KindCase {
  MovieKind kind;
  const char* name;
};

const KindCase kKinds[] = {{MovieKind::Ogv, "ogv"},
                           {MovieKind::Mp4, "mp4"},
                           {MovieKind::Avi, "avi"},
                           {MovieKind::Mpg, "mpg"}};

// The frame number a frame's bar code gives (-1 when it cannot be read).
int FrameNumberOf(int image) {
  kit::Surface pixels;
  if (!kit::ReadImagePixels(image, pixels) || pixels.width <= 0) return -1;
  int y = pixels.height * 7 / 8;
  int number = 0;
  for (int block = 0; block < 8; ++block) {
    int x = (2 * block + 1) * pixels.width / 16;
    uint32_t p = pixels.Row(y)[x];
    int level = (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
    number = number * 2 + (level > 128 ? 1 : 0);
  }
  return number;
}

bool ColourNear(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(d) > tolerance) return false;
  }
  return true;
}

double Rms(const std::vector<float>& samples) {
  double sum = 0.0;
  for (float s : samples) sum += double(s) * s;
  return samples.empty() ? 0.0 : std::sqrt(sum / samples.size());
}

class MovieTest : public ::testing::TestWithParam<KindCase> {
 protected:
  void SetUp() override {
    kit_ = std::make_unique<testsupport::HeadlessKit>(320, 240);
    folder_ = testsupport::MakeScratchFolder("movie");
  }
  void TearDown() override {
    kit::DeleteAllImages();
    kit_.reset();
    testsupport::RemoveScratchFolder(folder_);
  }

  std::string Write(MovieKind kind, const MovieSpec& spec, const std::string& name = "clip") {
    std::string path = folder_ + name + testsupport::MovieExtension(kind);
    EXPECT_TRUE(testsupport::WriteMovieFile(path, kind, spec)) << path;
    return path;
  }
  MovieSpec Spec() const {
    MovieSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.frames = kFrames;
    return spec;
  }
  // Moves the clock on and lets the pump bring the movies up to it.
  void Advance(int milliseconds) {
    kit_->AdvanceClock(milliseconds);
    kit_->Pump();
  }
  std::vector<float> Pull(int frames) {
    std::vector<float> out(static_cast<std::size_t>(frames) * 2);
    kit::MixSoundOutput(out.data(), frames);
    return out;
  }

  std::unique_ptr<testsupport::HeadlessKit> kit_;
  std::string folder_;
};

TEST_P(MovieTest, LoadsAsAnImageOnItsFirstFramePausedAtTheStart) {
  int images = kit::GetImageSystemValue();
  int movie = kit::LoadImageFile(Write(GetParam().kind, Spec()));
  ASSERT_NE(movie, -1);
  EXPECT_EQ(kit::GetImageSystemValue(), images + 1) << "a movie counts as one image";
  int w = 0, h = 0;
  kit::GetImageSize(movie, &w, &h);
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(h, kHeight);
  EXPECT_EQ(FrameNumberOf(movie), 0);
  kit::Surface pixels;
  kit::ReadImagePixels(movie, pixels);
  EXPECT_TRUE(ColourNear(pixels.Row(kHeight / 4)[kWidth / 2], testsupport::MovieFrameColour(0),
                         kColourTolerance));
  EXPECT_EQ(pixels.Row(0)[0] >> 24, 0xFFu) << "opaque";
  EXPECT_EQ(kit::GetImageMovieValue(movie), kFrames);
  EXPECT_EQ(kit::GetImageMovieFrameTime(movie), kFrameTimeUs);
  EXPECT_EQ(kit::GetImageMoviePosition(movie), 0);
  EXPECT_EQ(kit::IsImageMoviePlaying(movie), 0);
  Advance(200);
  EXPECT_EQ(FrameNumberOf(movie), 0) << "paused until played";
}

TEST_P(MovieTest, PlaysOnTheClockOnTheImageAndItsSubImages) {
  int movie = kit::LoadImageFile(Write(GetParam().kind, Spec()));
  ASSERT_NE(movie, -1);
  int part = kit::CreateSubImage(0, kHeight / 2, kWidth, kHeight / 2, movie);
  ASSERT_NE(part, -1);
  ASSERT_EQ(kit::PlayImageMovie(movie, 1, 0), 0);
  EXPECT_EQ(kit::IsImageMoviePlaying(part), 1) << "a sub-image names the movie too";
  int elapsed = 0;
  for (int step : {10, 90, 150, 317, 200}) {
    Advance(step);
    elapsed += step;
    int expected = static_cast<int>(elapsed * 1000LL / kFrameTimeUs);
    EXPECT_EQ(FrameNumberOf(movie), expected) << "at " << elapsed << " ms";
    EXPECT_EQ(FrameNumberOf(part), expected) << "sub-image at " << elapsed << " ms";
    EXPECT_EQ(kit::GetImageMoviePosition(movie), elapsed);
  }
}

TEST_P(MovieTest, PauseSeekAndSpeedMoveTheClock) {
  int movie = kit::LoadImageFile(Write(GetParam().kind, Spec()));
  ASSERT_NE(movie, -1);
  kit::PlayImageMovie(movie);
  Advance(200);
  kit::PauseImageMovie(movie);
  Advance(300);
  EXPECT_EQ(kit::GetImageMoviePosition(movie), 200) << "pause holds the position";
  EXPECT_EQ(FrameNumberOf(movie), 6) << "and the frame";
  EXPECT_EQ(kit::IsImageMoviePlaying(movie), 0);

  kit::SeekImageMovie(movie, 500);
  Advance(0);
  EXPECT_EQ(kit::GetImageMoviePosition(movie), 500);
  EXPECT_EQ(FrameNumberOf(movie), 15) << "a seek lands on the frame whose span holds the time";
  kit::SeekImageMovie(movie, 100);
  Advance(0);
  EXPECT_EQ(FrameNumberOf(movie), 3) << "backwards too";

  EXPECT_EQ(kit::SetImageMovieSpeed(movie, 0.0), -1) << "a rate of 0 is refused";
  ASSERT_EQ(kit::SetImageMovieSpeed(movie, 2.0), 0);
  kit::PlayImageMovie(movie);
  Advance(100);
  EXPECT_EQ(kit::GetImageMoviePosition(movie), 300);
  EXPECT_EQ(FrameNumberOf(movie), 9) << "frame 2k shows when frame k would at rate 1";
  Advance(340);
  EXPECT_EQ(kit::IsImageMoviePlaying(movie), 1);
  Advance(40);
  EXPECT_EQ(kit::IsImageMoviePlaying(movie), 0) << "the end comes at half the time";
}

TEST_P(MovieTest, EndsOnItsLastFrameAndStaysThere) {
  int movie = kit::LoadImageFile(Write(GetParam().kind, Spec()));
  ASSERT_NE(movie, -1);
  kit::PlayImageMovie(movie);
  Advance(990);
  EXPECT_EQ(kit::IsImageMoviePlaying(movie), 1);
  Advance(200);
  EXPECT_EQ(kit::IsImageMoviePlaying(movie), 0);
  int64_t end = kit::GetImageMoviePosition(movie);
  EXPECT_GE(end, 1000);
  EXPECT_LE(end, 1000 + kSoundOverhangMs);
  EXPECT_EQ(FrameNumberOf(movie), kFrames - 1) << "the last frame stays";
  // Played again at its end, it reports stopped at the next query; from the start it plays.
  kit::PlayImageMovie(movie);
  Advance(50);
  EXPECT_EQ(kit::IsImageMoviePlaying(movie), 0);
  EXPECT_EQ(kit::GetImageMoviePosition(movie), end);
  kit::SeekImageMovie(movie, 0);
  kit::PlayImageMovie(movie);
  Advance(100);
  EXPECT_EQ(kit::IsImageMoviePlaying(movie), 1);
  EXPECT_EQ(FrameNumberOf(movie), 3);
}

TEST_P(MovieTest, SoundFollowsTheVolumeCurveAndStopsWithTheImage) {
  MovieSpec spec = Spec();
  spec.frames = 60;
  int movie = kit::LoadImageFile(Write(GetParam().kind, spec));
  ASSERT_NE(movie, -1);
  int sounds = kit::CountSounds();
  kit::PlayImageMovie(movie);
  EXPECT_EQ(kit::CountSounds(), sounds) << "a movie's sound is no sound handle";
  kit::DeleteAllSounds(0);
  const double full = 0.5 / std::sqrt(2.0);
  struct Level {
    int volume;
    double gain;
  };
  for (Level level : {Level{10000, 1.0}, Level{8000, 0.1}, Level{0, 0.0}}) {
    kit::SetImageMovieVolume(level.volume, movie);
    std::vector<float> heard;
    for (int i = 0; i < 5; ++i) {
      Advance(50);
      std::vector<float> block = Pull(2400);
      heard.insert(heard.end(), block.begin(), block.end());
    }
    std::vector<float> steady(heard.begin() + heard.size() / 5, heard.end());
    EXPECT_NEAR(Rms(steady), full * level.gain, 0.03 * level.gain + 0.002)
        << "volume " << level.volume;
  }
  kit::SetImageMovieVolume(10000, movie);
  Advance(50);
  Pull(2400);
  int images = kit::GetImageSystemValue();
  kit::DeleteImage(movie);
  EXPECT_EQ(kit::GetImageSystemValue(), images - 1);
  Advance(50);
  EXPECT_EQ(Rms(Pull(2400)), 0.0) << "a deleted movie is silent";
}

INSTANTIATE_TEST_SUITE_P(Kinds, MovieTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

class MovieFileTest : public MovieTest {};

TEST_F(MovieFileTest, DamagedAndForeignFilesAreRefusedOrEndEarly) {
  std::vector<std::string> paths;
  for (const KindCase& kind : kKinds) {
    std::string path = Write(kind.kind, Spec(), std::string("whole_") + kind.name);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(kit::ReadWholeFile(path, bytes));
    for (double cut : {0.0, 0.02, 0.1, 0.5, 0.9}) {
      std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() * cut));
      std::string name = folder_ + "cut_" + std::to_string(int(cut * 100)) + "_" + kind.name +
                         testsupport::MovieExtension(kind.kind);
      testsupport::WriteBytes(name, part);
      paths.push_back(name);
    }
    std::vector<uint8_t> flipped = bytes;
    for (std::size_t i = 40; i < flipped.size(); i += 97) flipped[i] ^= 0x5A;
    std::string name = folder_ + "flipped_" + std::string(kind.name) + testsupport::MovieExtension(kind.kind);
    testsupport::WriteBytes(name, flipped);
    paths.push_back(name);
  }
  testsupport::WriteBytes(folder_ + "text.ogv", {'h', 'e', 'l', 'l', 'o'});
  paths.push_back(folder_ + "text.ogv");
  testsupport::WriteBytes(folder_ + "sound.mp4", testsupport::WriteWav(testsupport::SineSignal(440, 0.5f, 4800)));
  paths.push_back(folder_ + "sound.mp4");
  MovieSpec soundOnly = Spec();
  soundOnly.withVideo = false;
  paths.push_back(Write(MovieKind::Ogv, soundOnly, "sound_only"));
  paths.push_back(Write(MovieKind::Mp4, soundOnly, "sound_only"));

  for (const std::string& path : paths) {
    int movie = kit::LoadImageFile(path);
    if (movie == -1) continue;
    // What opens plays on, or ends early, and keeps answering.
    kit::PlayImageMovie(movie);
    for (int i = 0; i < 30 && kit::IsImageMoviePlaying(movie) == 1; ++i) {
      Advance(50);
      Pull(2400);
    }
    kit::SeekImageMovie(movie, 300);
    Advance(50);
    EXPECT_GE(kit::GetImageMoviePosition(movie), 0) << path;
    EXPECT_NE(kit::IsImageMoviePlaying(movie), -1) << path;
    kit::DeleteImage(movie);
  }
  EXPECT_EQ(kit::LoadImageFile(folder_ + "text.ogv"), -1);
  EXPECT_EQ(kit::LoadImageFile(folder_ + "sound.mp4"), -1);
  EXPECT_EQ(kit::LoadImageFile(folder_ + "sound_only.ogv"), -1);
  EXPECT_EQ(kit::LoadImageFile(folder_ + "cut_0_mp4.mp4"), -1);
  EXPECT_EQ(kit::LoadImageFile(folder_ + "missing.mp4"), -1);
}

TEST_F(MovieFileTest, MovieInsideAnArchivePlaysAsTheLooseFileDoes) {
  for (const KindCase& kind : {kKinds[0], kKinds[1]}) {
    std::string loose = Write(kind.kind, Spec(), std::string("loose_") + kind.name);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(kit::ReadWholeFile(loose, bytes));
    std::string game = folder_ + "packed_" + kind.name + "/";
    testsupport::ArchiveWriter writer;
    writer.AddFile("Movie/clip" + testsupport::MovieExtension(kind.kind), bytes,
                   testsupport::ArchiveCoding::Plain);
    ASSERT_TRUE(writer.WriteTo(game + "Data.kuvo"));
    SetArchiveAccessEnabled(true);
    SetArchiveExtension("kuvo");
    int packed = kit::LoadImageFile(game + "Data/Movie/clip" + testsupport::MovieExtension(kind.kind));
    int plain = kit::LoadImageFile(loose);
    ASSERT_NE(packed, -1) << kind.name;
    ASSERT_NE(plain, -1);
    EXPECT_EQ(kit::GetImageMovieValue(packed), kit::GetImageMovieValue(plain));
    kit::PlayImageMovie(packed);
    kit::PlayImageMovie(plain);
    Advance(400);
    EXPECT_EQ(FrameNumberOf(packed), 12);
    EXPECT_EQ(FrameNumberOf(plain), 12);
    kit::DeleteImage(packed);
    kit::DeleteImage(plain);
    TheArchiveFileLayer().CloseAllArchives();
    SetArchiveAccessEnabled(false);
    kit::SetFileProvider(nullptr);
  }
}

TEST_F(MovieFileTest, WorkerThreadDecodesAheadAndThePumpShowsTheFrameDue) {
  kit::movie::SetMovieWorker(1);
  int movie = kit::LoadImageFile(Write(MovieKind::Ogv, Spec()));
  int other = kit::LoadImageFile(Write(MovieKind::Mp4, Spec()));
  ASSERT_NE(movie, -1);
  ASSERT_NE(other, -1);
  kit::PlayImageMovie(movie);
  kit::PlayImageMovie(other);
  kit::SetImageMovieVolume(10000, movie);
  kit::SetImageMovieVolume(0, other);
  // The test is the sound device and the game loop: it moves the clock by a step shorter than
  // the drift at which the worker re-aligns the sound with the clock (a device takes small
  // blocks in time), waits for the worker to have decoded up to that clock (a pump would move
  // the clock on while waiting), pumps once to show the frame due and takes the step's sound.
  // The deadline only keeps a stuck worker from hanging the test.
  constexpr int kStepMs = 10;
  const int64_t start = kit_->NowMicroseconds();
  std::vector<float> heard;
  for (int step = 1; step * kStepMs <= 600; ++step) {
    kit_->AdvanceClock(kStepMs);
    const int64_t now = kit_->NowMicroseconds();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return kit::movie::WorkerCaughtUpTo() >= now; },
                                       testsupport::kEventDeadline, std::chrono::milliseconds(1)))
        << "the worker never decoded up to " << now - start << " us";
    kit_->Pump();
    const int expected = static_cast<int>((kit_->NowMicroseconds() - start) / kFrameTimeUs);
    EXPECT_EQ(FrameNumberOf(movie), expected) << step * kStepMs;
    EXPECT_EQ(FrameNumberOf(other), expected) << step * kStepMs;
    std::vector<float> block = Pull(kStepMs * kit::kMixRate / 1000);
    if (step * kStepMs > 200) heard.insert(heard.end(), block.begin(), block.end());
  }
  EXPECT_GT(Rms(heard), 0.2) << "the sound is fed from the worker";
  kit::DeleteImage(movie);
  kit::SeekImageMovie(other, 0);
  kit::DeleteAllImages();
  kit::movie::SetMovieWorker(-1);
  EXPECT_EQ(kit::movie::OpenMovieCount(), 0);
}

// Container times that no 64-bit count of microseconds holds are refused, not wrapped round.
TEST_F(MovieFileTest, LengthsBeyondSixtyFourBitsOfMicrosecondsAreRefused) {
  MovieSpec spec = Spec();
  spec.withSound = false;
  const std::string path = Write(MovieKind::Avi, spec, "long");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(kit::ReadWholeFile(path, bytes));
  // The video stream header: 10,000,000 frames at a scale of 1,000,000 and a rate of 1.
  const std::string header = "strhvids";
  auto at = std::search(bytes.begin(), bytes.end(), header.begin(), header.begin() + 4);
  while (at != bytes.end() && !std::equal(header.begin() + 4, header.end(), at + 8)) {
    at = std::search(at + 1, bytes.end(), header.begin(), header.begin() + 4);
  }
  ASSERT_NE(at, bytes.end());
  auto put = [&](std::ptrdiff_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[8 + offset + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  put(20, 1000000);
  put(24, 1);
  put(32, 10000000);
  const std::string damaged = folder_ + "long_damaged.avi";
  testsupport::WriteBytes(damaged, bytes);
  EXPECT_NE(kit::LoadImageFile(path), -1);
  EXPECT_EQ(kit::LoadImageFile(damaged), -1);
}

// Both decoders take their lengths and frame times through this one checked computation.
TEST(MovieTimeTest, ScaledMicrosecondsRefusesWhatDoesNotFit) {
  struct Case {
    int64_t count, numerator, denominator;
    bool fits;
    int64_t us;
  };
  const Case cases[] = {
      {30, 1, 30, true, 1000000},
      {-3, 1001, 30000, true, -100100},
      {INT64_MAX, 1, 1000000, true, INT64_MAX},
      {10000000, 1000000, 1, false, 0},
      {INT64_MAX / 2, UINT32_MAX, 1, false, 0},
      {1, 1, 0, false, 0},
      {1, 1, -5, false, 0},
  };
  for (const Case& c : cases) {
    int64_t us = 0;
    EXPECT_EQ(kit::movie::ScaledMicroseconds(c.count, c.numerator, c.denominator, us), c.fits)
        << c.count << " x " << c.numerator << " / " << c.denominator;
    if (c.fits) {
      EXPECT_EQ(us, c.us) << c.count;
    }
  }
}

TEST_F(MovieFileTest, CallsOnImagesWithoutAMovieSayNoMovie) {
  int plain = kit::CreateBlankImage(4, 4, 0);
  EXPECT_EQ(kit::PlayImageMovie(plain), -1);
  EXPECT_EQ(kit::PauseImageMovie(plain), -1);
  EXPECT_EQ(kit::SeekImageMovie(plain, 0), -1);
  EXPECT_EQ(kit::GetImageMoviePosition(plain), -1);
  EXPECT_EQ(kit::IsImageMoviePlaying(12345), -1);
  EXPECT_EQ(kit::GetImageMovieValue(plain), -1);
}

TEST_F(MovieFileTest, VolumeCurveIsHundredthsOfADecibel) {
  EXPECT_DOUBLE_EQ(kit::MovieVolumeGain(10000), 1.0);
  EXPECT_DOUBLE_EQ(kit::MovieVolumeGain(12000), 1.0);
  EXPECT_DOUBLE_EQ(kit::MovieVolumeGain(0), 0.0);
  EXPECT_DOUBLE_EQ(kit::MovieVolumeGain(-5), 0.0);
  EXPECT_NEAR(kit::MovieVolumeGain(8000), 0.1, 1e-12);
  EXPECT_NEAR(20 * std::log10(kit::MovieVolumeGain(8750)), -12.5, 1e-9);
}

TEST_F(MovieFileTest, DeleteAllImagesStopsEveryMovie) {
  int a = kit::LoadImageFile(Write(MovieKind::Ogv, Spec(), "a"));
  int b = kit::LoadImageFile(Write(MovieKind::Mp4, Spec(), "b"));
  ASSERT_NE(a, -1);
  ASSERT_NE(b, -1);
  kit::PlayImageMovie(a);
  kit::PlayImageMovie(b);
  kit::DeleteAllImages();
  EXPECT_EQ(kit::IsImageMoviePlaying(a), -1);
  EXPECT_EQ(kit::IsImageMoviePlaying(b), -1);
  Advance(50);
  EXPECT_EQ(Rms(Pull(2400)), 0.0);
}

}  // namespace

// Movies as authors make them: the sizes, codecs, colour tags, turns, frame timings, channel
// layouts and lengths of stock encoders, each judged against what was encoded.
class MovieMadeTest : public MovieTest {
 protected:
  // Plays the movie on for steps of 50 ms; the mixed output of all but the first two, where the
  // sound has settled.
  std::vector<float> PlayAndListen(int movie, int steps) {
    kit::PlayImageMovie(movie);
    std::vector<float> heard;
    for (int i = 0; i < steps; ++i) {
      Advance(50);
      std::vector<float> block = Pull(2400);
      if (i >= 2) heard.insert(heard.end(), block.begin(), block.end());
    }
    return heard;
  }
  // Every column of two rows of the flat part of the frame on show against the colour encoded
  // there; the first column that differs, or -1.
  int FirstWrongColumn(int movie, const MovieSpec& spec, int k, int tolerance) {
    kit::Surface pixels;
    if (!kit::ReadImagePixels(movie, pixels) || pixels.width != spec.width) return -2;
    for (int y : {spec.height / 8, spec.height / 2}) {
      for (int x = 0; x < spec.width; ++x) {
        if (!ColourNear(pixels.Row(y)[x], testsupport::MoviePatternColour(spec, k, x, y), tolerance)) {
          return x;
        }
      }
    }
    return -1;
  }
};

TEST_F(MovieMadeTest, EverySizeShowsEveryColumnAndPlaysToItsEnd) {
  struct Case {
    MovieKind kind;
    const char* encoder;
    int width, height;
  };
  const Case cases[] = {
      {MovieKind::Ogv, "", 100, 75},          {MovieKind::Ogv, "", 642, 361},
      {MovieKind::Ogv, "", 854, 480},         {MovieKind::Mp4, "", 360, 240},
      {MovieKind::Mp4, "", 642, 480},         {MovieKind::Mp4, "libx264", 426, 240},
      {MovieKind::Mp4, "libx264", 360, 240},  {MovieKind::Mp4, "libx264", 854, 480},
      {MovieKind::Mp4, "libx264", 1280, 720}, {MovieKind::Avi, "mjpeg", 100, 75},
      {MovieKind::Avi, "mjpeg", 640, 361},    {MovieKind::Avi, "", 426, 240},
      {MovieKind::Mpg, "", 360, 240},         {MovieKind::Mpg, "", 854, 480},
      {MovieKind::Ogv, "libvpx", 642, 360},   {MovieKind::Ogv, "libvpx", 64, 47},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.encoder << MovieExtension(c.kind) << " " << c.width
                                    << "x" << c.height);
    MovieSpec spec = Spec();
    spec.width = c.width;
    spec.height = c.height;
    spec.frames = 10;
    spec.withSound = false;
    spec.videoEncoder = c.encoder;
    int movie = kit::LoadImageFile(Write(c.kind, spec));
    ASSERT_NE(movie, -1);
    int w = 0, h = 0;
    kit::GetImageSize(movie, &w, &h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(FirstWrongColumn(movie, spec, 0, 40), -1) << "first frame";
    kit::SeekImageMovie(movie, 5 * kFrameTimeUs / 1000 + 1);
    kit::ShowImageMovieFrame(movie);
    EXPECT_EQ(FrameNumberOf(movie), 5);
    EXPECT_EQ(FirstWrongColumn(movie, spec, 5, 40), -1) << "middle frame";
    kit::PlayImageMovie(movie);
    for (int i = 0; i < 20 && kit::IsImageMoviePlaying(movie) == 1; ++i) Advance(33);
    EXPECT_EQ(kit::IsImageMoviePlaying(movie), 0);
    EXPECT_EQ(FrameNumberOf(movie), 9) << "the last frame";
    kit::DeleteImage(movie);
  }
}

TEST_F(MovieMadeTest, ColourTagsGiveTheColoursEncoded) {
  struct Case {
    const char* encoder;
    MovieSpec::Matrix matrix;
    bool fullRange;
    int bitDepth;
  };
  using M = MovieSpec::Matrix;
  const Case cases[] = {
      {"libx264", M::Untagged, false, 8}, {"libx264", M::Bt601, false, 8},
      {"libx264", M::Bt709, false, 8},    {"libx264", M::Bt709, true, 8},
      {"libx264", M::Bt601, true, 10},    {"libx264", M::Bt709, false, 10},
      {"libx265", M::Bt709, false, 8},    {"libx265", M::Bt601, true, 10},
      {"libvpx-vp9", M::Bt709, true, 8},  {"libvpx-vp9", M::Bt601, false, 8},
  };
  constexpr uint32_t kColour = 0xFF20D040u;  // (32, 208, 64)
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.encoder << " matrix " << int(c.matrix) << " full "
                                    << c.fullRange << " bits " << c.bitDepth);
    MovieSpec spec = Spec();
    spec.frames = 3;
    spec.withSound = false;
    spec.videoEncoder = c.encoder;
    spec.flatColour = kColour & 0xFFFFFF;
    spec.matrix = c.matrix;
    spec.fullRange = c.fullRange;
    spec.bitDepth = c.bitDepth;
    int movie = kit::LoadImageFile(Write(MovieKind::Mp4, spec));
    ASSERT_NE(movie, -1);
    kit::Surface pixels;
    ASSERT_TRUE(kit::ReadImagePixels(movie, pixels));
    const uint32_t centre = pixels.Row(kHeight / 2)[kWidth / 2];
    EXPECT_TRUE(ColourNear(centre, kColour, 6)) << std::hex << centre;
    kit::DeleteImage(movie);
  }
}

TEST_F(MovieMadeTest, ADisplayTurnGivesTheTurnedSizeAndPicture) {
  // Frame 0 is the flat colour with a black bar code along its bottom quarter.
  const uint32_t flat = testsupport::MovieFrameColour(0);
  struct Case {
    int rotation;
    bool mirrored;
    int shownTurn;  // degrees clockwise the picture is shown turned by
  };
  // A matrix that mirrors the picture plays as decoded.
  const Case cases[] = {{0, false, 0},  {90, false, 90}, {180, false, 180},
                        {270, false, 270}, {0, true, 0},  {90, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rotation << " degrees" << (c.mirrored ? ", mirrored" : ""));
    MovieSpec spec = Spec();
    spec.frames = 3;
    spec.withSound = false;
    spec.videoEncoder = "libx264";
    spec.rotation = c.rotation;
    spec.mirrored = c.mirrored;
    int movie = kit::LoadImageFile(Write(MovieKind::Mp4, spec));
    ASSERT_NE(movie, -1);
    const bool sideways = c.shownTurn % 180 != 0;
    int w = 0, h = 0;
    kit::GetImageSize(movie, &w, &h);
    EXPECT_EQ(w, sideways ? kHeight : kWidth);
    EXPECT_EQ(h, sideways ? kWidth : kHeight);
    kit::Surface pixels;
    ASSERT_TRUE(kit::ReadImagePixels(movie, pixels));
    ASSERT_EQ(pixels.width, w);
    // Where the picture's bottom edge went: the bar code lies along it.
    struct Point {
      int x, y;
    };
    const Point bar = c.shownTurn == 0    ? Point{w / 2, h * 7 / 8}
                      : c.shownTurn == 90 ? Point{w / 8, h / 2}
                      : c.shownTurn == 180 ? Point{w / 2, h / 8}
                                           : Point{w * 7 / 8, h / 2};
    const Point across = {w - 1 - bar.x, h - 1 - bar.y};
    EXPECT_TRUE(ColourNear(pixels.Row(bar.y)[bar.x], 0xFF000000u, 24));
    EXPECT_TRUE(ColourNear(pixels.Row(across.y)[across.x], flat, 24));
    kit::DeleteImage(movie);
  }
}

TEST_F(MovieMadeTest, SeeksShowTheFrameDueAtTheTime) {
  // A variable frame rate with frame 3 held two seconds; an MPEG program stream in groups of
  // ten pictures.
  MovieSpec held = Spec();
  held.videoEncoder = "libx264";
  held.withSound = false;
  held.frames = 8;
  held.frameStartsMs = {0, 33, 66, 100, 2100, 2133, 2166, 2200};
  MovieSpec mpg = Spec();
  mpg.frames = 60;
  MovieSpec longer = Spec();
  longer.frames = 300;
  struct Case {
    MovieKind kind;
    const MovieSpec* spec;
    int64_t at;
    int frame;
  };
  const Case cases[] = {
      {MovieKind::Mp4, &held, 0, 0},     {MovieKind::Mp4, &held, 50, 1},
      {MovieKind::Mp4, &held, 1000, 3},  {MovieKind::Mp4, &held, 2099, 3},
      {MovieKind::Mp4, &held, 2150, 5},  {MovieKind::Mp4, &held, 2233, 7},
      {MovieKind::Mpg, &mpg, 0, 0},      {MovieKind::Mpg, &mpg, 700, 21},
      {MovieKind::Mpg, &mpg, 1900, 57},  {MovieKind::Mpg, &mpg, 1990, 59},
      {MovieKind::Mpg, &mpg, 2000, 59},  {MovieKind::Ogv, &mpg, 1990, 59},
      {MovieKind::Mpg, &longer, 0, 0},   {MovieKind::Mpg, &longer, 9990, 299 % 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << MovieExtension(c.kind) << " at " << c.at << " ms");
    int movie = kit::LoadImageFile(Write(c.kind, *c.spec));
    ASSERT_NE(movie, -1);
    // From the end, showing the last frame, so that the seek goes back and changes the frame.
    kit::SeekImageMovie(movie, 100000);
    Advance(0);
    kit::SeekImageMovie(movie, c.at);
    Advance(0);
    EXPECT_EQ(FrameNumberOf(movie), c.frame);
    if (c.at == 0) {
      // From the start the frames follow at once (no group of pictures held over).
      kit::PlayImageMovie(movie);
      Advance(40);
      EXPECT_EQ(FrameNumberOf(movie), 1);
    }
    kit::DeleteImage(movie);
  }
}

TEST_F(MovieMadeTest, EveryCodecOfTheListLoadsWithItsSound) {
  struct Case {
    MovieKind kind;
    const char* video;
    const char* sound;
  };
  const Case cases[] = {
      {MovieKind::Avi, "mpeg4", "libmp3lame"}, {MovieKind::Mp4, "mpeg4", "libmp3lame"},
      {MovieKind::Avi, "msmpeg4v2", "pcm_s16le"}, {MovieKind::Avi, "msmpeg4", "adpcm_ms"},
      {MovieKind::Avi, "mjpeg", "adpcm_ima_wav"}, {MovieKind::Mp4, "libx264", "ac3"},
      {MovieKind::Mpg, "mpeg2video", "mp2"},  {MovieKind::Avi, "wmv2", "pcm_u8"},
      {MovieKind::Avi, "h263p", "libmp3lame"},
  };
  const double full = 0.5 / std::sqrt(2.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.video << "+" << c.sound << MovieExtension(c.kind));
    MovieSpec spec = Spec();
    spec.width = 176;
    spec.height = 144;
    spec.videoEncoder = c.video;
    spec.soundEncoder = c.sound;
    int movie = kit::LoadImageFile(Write(c.kind, spec));
    ASSERT_NE(movie, -1);
    EXPECT_EQ(FrameNumberOf(movie), 0);
    EXPECT_NEAR(Rms(PlayAndListen(movie, 7)), full, full * 0.1);
    // MP3 in AVI starts its video a frame or so later (the encoder's delay).
    EXPECT_NEAR(FrameNumberOf(movie), 10, 1) << "at 350 ms";
    kit::DeleteImage(movie);
  }
}

TEST_F(MovieMadeTest, SoundLongerThanTheVideoPlaysToItsEnd) {
  for (const char* sound : {"pcm_s16le", "adpcm_ms"}) {
    SCOPED_TRACE(sound);
    MovieSpec spec = Spec();
    spec.soundEncoder = sound;
    spec.soundSeconds = 2.5;
    int movie = kit::LoadImageFile(Write(MovieKind::Avi, spec));
    ASSERT_NE(movie, -1);
    kit::PlayImageMovie(movie);
    std::vector<float> heard;
    for (int i = 0; i < 24; ++i) {
      Advance(100);
      heard = Pull(4800);
    }
    EXPECT_EQ(kit::IsImageMoviePlaying(movie), 1) << "at " << kit::GetImageMoviePosition(movie);
    EXPECT_GT(Rms(heard), 0.3) << "heard past the video's end";
    EXPECT_EQ(FrameNumberOf(movie), kFrames - 1) << "the last frame stays on show";
    Advance(200);
    EXPECT_EQ(kit::IsImageMoviePlaying(movie), 0);
    // The encoder pads the last block of ADPCM with silence.
    EXPECT_NEAR(kit::GetImageMoviePosition(movie), 2500, 50);
    kit::DeleteImage(movie);
  }
}

TEST_F(MovieMadeTest, EveryChannelLayoutIsHeardWhereItsSpeakersStand) {
  using Tone = MovieSpec::ToneIn;
  struct Case {
    MovieKind kind;
    const char* sound;
    int channels;
    Tone tone;
    double level;  // of each output channel, as a share of the tone's
  };
  const double centre = std::sqrt(0.5);
  const Case cases[] = {
      {MovieKind::Ogv, "", 1, Tone::Fronts, 1.0},       {MovieKind::Ogv, "", 2, Tone::Fronts, 1.0},
      {MovieKind::Ogv, "", 3, Tone::Fronts, 1.0},       {MovieKind::Ogv, "", 3, Tone::Centre, centre},
      {MovieKind::Ogv, "", 6, Tone::Fronts, 1.0},       {MovieKind::Ogv, "", 6, Tone::Centre, centre},
      {MovieKind::Ogv, "libopus", 2, Tone::Fronts, 1.0}, {MovieKind::Ogv, "libopus", 6, Tone::Centre, centre},
      {MovieKind::Mp4, "", 6, Tone::Fronts, 1.0},       {MovieKind::Mp4, "", 6, Tone::Centre, centre},
  };
  const double full = 0.5 / std::sqrt(2.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sound << MovieExtension(c.kind) << " " << c.channels
                                    << " channels, tone in " << int(c.tone));
    MovieSpec spec = Spec();
    spec.soundEncoder = c.sound;
    spec.channels = c.channels;
    spec.toneIn = c.tone;
    if (std::string(c.sound) == "libopus") spec.sampleRate = 48000;
    int movie = kit::LoadImageFile(Write(c.kind, spec));
    ASSERT_NE(movie, -1);
    const std::vector<float> heard = PlayAndListen(movie, 8);
    std::vector<float> left, right;
    for (std::size_t s = 0; s + 1 < heard.size(); s += 2) {
      left.push_back(heard[s]);
      right.push_back(heard[s + 1]);
    }
    EXPECT_NEAR(Rms(left), full * c.level, full * c.level * 0.1);
    EXPECT_NEAR(Rms(right), full * c.level, full * c.level * 0.1);
    kit::DeleteImage(movie);
  }
}

TEST_F(MovieMadeTest, ALongTheoraMovieSeeksToAnyTimeWithItsSound) {
  MovieSpec spec = Spec();
  spec.width = 640;
  spec.height = 360;
  spec.framesPerSecond = 4;
  spec.frames = 240;
  spec.sampleRate = 22050;
  // Key frames where the encoder finds a change of scene (every few frames), and only at
  // frames 0 and 120, far from most of the frames sought.
  MovieSpec farKeys = spec;
  farKeys.stillColour = true;
  farKeys.keyFrameInterval = 120;
  for (const MovieSpec* file : {&spec, &farKeys}) {
    SCOPED_TRACE(file == &spec ? "key frames every few frames" : "key frames 30 s apart");
    int movie = kit::LoadImageFile(Write(MovieKind::Ogv, *file, file == &spec ? "keys" : "far"));
    ASSERT_NE(movie, -1);
    EXPECT_EQ(kit::GetImageMovieValue(movie), 240);
    const double full = 0.5 / std::sqrt(2.0);
    // Forward, back, to the start, on both sides of the second key frame, into the last second,
    // and to the end.
    for (int64_t at : {59000, 1000, 30050, 0, 29990, 59990, 60000, 12345}) {
      SCOPED_TRACE(testing::Message() << "at " << at << " ms");
      kit::SeekImageMovie(movie, at);
      Advance(0);
      const int due = static_cast<int>(std::min<int64_t>(at / 250, 239));
      EXPECT_EQ(FrameNumberOf(movie), due % 256);
      if (at >= 59990) continue;
      EXPECT_NEAR(Rms(PlayAndListen(movie, 6)), full, full * 0.1) << "the sound from there on";
      EXPECT_EQ(FrameNumberOf(movie), (at + 300) / 250 % 256);
      kit::PauseImageMovie(movie);
    }
    kit::DeleteImage(movie);
  }
}



// Kit movies: movie files written at test time (Theora in Ogg, MPEG-4 in mp4 and avi, MPEG-1 in
// mpg) played on images under the headless clock, their frames read back from the image and a
// sub-image, their sound from the mixed output.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "platform/window.h"
#include "tests/platform/movie_kit_fixture.h"
#include "tests/support/audio_writer.h"
#include "tests/support/child_process.h"
#include "tests/support/movie_reference.h"

namespace {

using namespace movietest;

// TEST_P runs once for each container kind in kKinds, and GetParam().kind picks the file that
// Write makes. Loading has to decode the first frame by itself, because the image is read back
// here before any clock step or play.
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
  // The pixel is taken from the middle of the upper half and compared within kColourTolerance,
  // since lossy coding does not give back the exact colour that was written.
  EXPECT_TRUE(ColourNear(pixels.Row(kHeight / 4)[kWidth / 2], testsupport::MovieFrameColour(0),
                         kColourTolerance));
  EXPECT_EQ(pixels.Row(0)[0] >> 24, 0xFFu) << "opaque";
  // For a movie this value is its number of frames, while an image without a movie gives -1 (see
  // CallsOnImagesWithoutAMovieSayNoMovie).
  EXPECT_EQ(kit::GetImageMovieValue(movie), kFrames);
  EXPECT_EQ(kit::GetImageMovieFrameTime(movie), kFrameTimeUs);
  EXPECT_EQ(kit::GetImageMoviePosition(movie), 0);
  EXPECT_EQ(kit::IsImageMoviePlaying(movie), 0);
  Advance(200);
  EXPECT_EQ(FrameNumberOf(movie), 0) << "paused until played";
}

// Expected frames come from a second, independent decode of the same file, so the test follows the
// timestamps the container really holds instead of assuming that the first frame lies at 0.
TEST_P(MovieTest, PlaysOnTheClockOnTheImageAndItsSubImages) {
  const std::string path = Write(GetParam().kind, Spec());
  // The frame due at a time, by the library's timestamps.
  const testsupport::ReferenceMovie reference = testsupport::DecodeReferenceMovie(path, {});
  ASSERT_TRUE(reference.opened);
  int movie = kit::LoadImageFile(path);
  ASSERT_NE(movie, -1);
  // The sub-image covers the lower half of the picture. Reading the frame number from it shows
  // that each new frame reaches the parts as well as the whole image.
  int part = kit::CreateSubImage(0, kHeight / 2, kWidth, kHeight / 2, movie);
  ASSERT_NE(part, -1);
  ASSERT_EQ(kit::PlayImageMovie(movie, 1, 0), 0);
  EXPECT_EQ(kit::IsImageMoviePlaying(part), 1) << "a sub-image names the movie too";
  int elapsed = 0;
  // The clock stands at 10, 100, 250, 567 and 767 ms after these steps. The long 317 ms step makes
  // one advance pass over frames, and the picture must land on the frame due and not merely on the
  // next one.
  for (int step : {10, 90, 150, 317, 200}) {
    Advance(step);
    elapsed += step;
    int expected = reference.FrameDueAt(elapsed * 1000LL);
    EXPECT_EQ(FrameNumberOf(movie), expected) << "at " << elapsed << " ms";
    EXPECT_EQ(FrameNumberOf(part), expected) << "sub-image at " << elapsed << " ms";
    EXPECT_EQ(kit::GetImageMoviePosition(movie), elapsed);
  }
}

// One movie is carried through pause, seek and speed, so each expected position builds on the one
// before it. Changing a step shifts all the numbers after it.
TEST_P(MovieTest, PauseSeekAndSpeedMoveTheClock) {
  const std::string path = Write(GetParam().kind, Spec());
  const testsupport::ReferenceMovie reference = testsupport::DecodeReferenceMovie(path, {});
  ASSERT_TRUE(reference.opened);
  const auto due = [&](int64_t ms) { return reference.FrameDueAt(ms * 1000); };
  int movie = kit::LoadImageFile(path);
  ASSERT_NE(movie, -1);
  kit::PlayImageMovie(movie);
  Advance(200);
  kit::PauseImageMovie(movie);
  Advance(300);
  EXPECT_EQ(kit::GetImageMoviePosition(movie), 200) << "pause holds the position";
  EXPECT_EQ(FrameNumberOf(movie), due(200)) << "and the frame";
  EXPECT_EQ(kit::IsImageMoviePlaying(movie), 0);

  kit::SeekImageMovie(movie, 500);
  // A step of 0 pumps without moving the clock. The movie is still paused here, so this shows that
  // a seek alone changes the picture at the next pump.
  Advance(0);
  EXPECT_EQ(kit::GetImageMoviePosition(movie), 500);
  EXPECT_EQ(FrameNumberOf(movie), due(500)) << "a seek lands on the frame whose span holds the time";
  kit::SeekImageMovie(movie, 100);
  Advance(0);
  EXPECT_EQ(FrameNumberOf(movie), due(100)) << "backwards too";

  EXPECT_EQ(kit::SetImageMovieSpeed(movie, 0.0), -1) << "a rate of 0 is refused";
  ASSERT_EQ(kit::SetImageMovieSpeed(movie, 2.0), 0);
  kit::PlayImageMovie(movie);
  Advance(100);
  // The seek left the position at 100 ms, and 100 ms of clock at rate 2 adds 200.
  EXPECT_EQ(kit::GetImageMoviePosition(movie), 300);
  EXPECT_EQ(FrameNumberOf(movie), due(300)) << "frame 2k shows when frame k would at rate 1";
  // 340 ms at rate 2 brings the position from 300 to 980 ms, just short of the movie's one second.
  // The 40 ms that follow would bring it to 1060, past the end.
  Advance(340);
  EXPECT_EQ(kit::IsImageMoviePlaying(movie), 1);
  Advance(40);
  EXPECT_EQ(kit::IsImageMoviePlaying(movie), 0) << "the end comes at half the time";
}

TEST_P(MovieTest, EndsOnItsLastFrameAndStaysThere) {
  const std::string path = Write(GetParam().kind, Spec());
  const testsupport::ReferenceMovie reference = testsupport::DecodeReferenceMovie(path, {});
  ASSERT_TRUE(reference.opened);
  // Where the video starts after the sound (an MPEG program stream), it ends that much later.
  const int64_t lead = reference.frames.front().timeUs / 1000;
  int movie = kit::LoadImageFile(path);
  ASSERT_NE(movie, -1);
  kit::PlayImageMovie(movie);
  Advance(990);
  EXPECT_EQ(kit::IsImageMoviePlaying(movie), 1);
  Advance(200);
  EXPECT_EQ(kit::IsImageMoviePlaying(movie), 0);
  int64_t end = kit::GetImageMoviePosition(movie);
  // The end is a range because the sound track may run on after the last frame, by up to
  // kSoundOverhangMs. The 1190 ms of clock used above must stay beyond the top of this range, or
  // the movie would still be playing.
  EXPECT_GE(end, 1000 + lead);
  EXPECT_LE(end, 1000 + lead + kSoundOverhangMs);
  EXPECT_EQ(FrameNumberOf(movie), kFrames - 1) << "the last frame stays";
  // Played again at its end, it reports stopped at the next query; from the start it plays.
  kit::PlayImageMovie(movie);
  Advance(50);
  EXPECT_EQ(kit::IsImageMoviePlaying(movie), 0);
  EXPECT_EQ(kit::GetImageMoviePosition(movie), end);
  // Only a seek makes an ended movie playable again; the play above left the position at the end.
  kit::SeekImageMovie(movie, 0);
  kit::PlayImageMovie(movie);
  Advance(100);
  EXPECT_EQ(kit::IsImageMoviePlaying(movie), 1);
  EXPECT_EQ(FrameNumberOf(movie), reference.FrameDueAt(100000));
}

TEST_P(MovieTest, SoundFollowsTheVolumeCurveAndStopsWithTheImage) {
  MovieSpec spec = Spec();
  spec.frames = 60;
  int movie = kit::LoadImageFile(Write(GetParam().kind, spec));
  ASSERT_NE(movie, -1);
  int sounds = kit::CountSounds();
  kit::PlayImageMovie(movie);
  EXPECT_EQ(kit::CountSounds(), sounds) << "a movie's sound is no sound handle";
  // Playback must survive this call: the levels measured below would be silent if deleting the
  // sound handles also stopped the movie's voice.
  kit::DeleteAllSounds(0);
  // The RMS of a sine with amplitude 0.5, about 0.354.
  const double full = 0.5 / std::sqrt(2.0);
  struct Level {
    int volume;
    double gain;
  };
  // Volume 8000 is 2000 hundredths of a decibel below full, so -20 dB and a gain of 0.1. The
  // expected level then is about 0.035.
  for (Level level : {Level{10000, 1.0}, Level{8000, 0.1}, Level{0, 0.0}}) {
    kit::SetImageMovieVolume(level.volume, movie);
    std::vector<float> heard;
    for (int i = 0; i < 5; ++i) {
      Advance(50);
      // 2400 frames are 50 ms at the 48000 Hz mix rate, so the sound taken keeps pace with the
      // clock. Each frame is two floats, one for each side.
      std::vector<float> block = Pull(2400);
      heard.insert(heard.end(), block.begin(), block.end());
    }
    // Leaves out the first of the five blocks, where the voice is starting or the volume has just
    // changed.
    std::vector<float> steady(heard.begin() + heard.size() / 5, heard.end());
    // The tolerance shrinks with the gain, so a quiet level is not passed by a margin meant for a
    // loud one. The fixed 0.002 is all that remains at volume 0.
    EXPECT_NEAR(Rms(steady), full * level.gain, 0.03 * level.gain + 0.002)
        << "volume " << level.volume;
  }
  // The loop ended at volume 0. Full volume is set again so that the silence after the deletion
  // can only come from the deletion.
  kit::SetImageMovieVolume(10000, movie);
  Advance(50);
  Pull(2400);
  int images = kit::GetImageSystemValue();
  kit::DeleteImage(movie);
  EXPECT_EQ(kit::GetImageSystemValue(), images - 1);
  Advance(50);
  EXPECT_EQ(Rms(Pull(2400)), 0.0) << "a deleted movie is silent";
}

// Instantiates every TEST_P of MovieTest for each entry of kKinds. The entry's name becomes the
// test's suffix, so it must be unique and a valid gtest name.
INSTANTIATE_TEST_SUITE_P(Kinds, MovieTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// Builds a set of bad files first, then runs them all through the same calls. Most may either be
// refused or open and end early; only the few named at the end must be refused.
TEST_F(MovieFileTest, DamagedAndForeignFilesAreRefusedOrEndEarly) {
  std::vector<std::string> paths;
  for (const KindCase& kind : kKinds) {
    std::string path = Write(kind.kind, Spec(), std::string("whole_") + kind.name);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(kit::ReadWholeFile(path, bytes));
    for (double cut : {0.0, 0.02, 0.1, 0.5, 0.9}) {
      // The cut is a share of the file: 0.0 leaves it empty, and 0.02 of 50000 bytes keeps the
      // first 1000.
      std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() * cut));
      std::string name = folder_ + "cut_" + std::to_string(int(cut * 100)) + "_" + kind.name +
                         testsupport::MovieExtension(kind.kind);
      testsupport::WriteBytes(name, part);
      paths.push_back(name);
    }
    std::vector<uint8_t> flipped = bytes;
    // Changes bytes 40, 137, 234 and so on. The first 40 stay whole, so the file still begins as
    // its container does and the damage is met further in.
    for (std::size_t i = 40; i < flipped.size(); i += 97) flipped[i] ^= 0x5A;
    std::string name = folder_ + "flipped_" + std::string(kind.name) + testsupport::MovieExtension(kind.kind);
    testsupport::WriteBytes(name, flipped);
    paths.push_back(name);
  }
  testsupport::WriteBytes(folder_ + "text.ogv", {'h', 'e', 'l', 'l', 'o'});
  paths.push_back(folder_ + "text.ogv");
  // WAV data under a movie's extension: the name alone must not make it a movie.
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
    // At most 1500 ms are played, so a damaged file that claims a great length cannot keep the
    // loop running.
    for (int i = 0; i < 30 && kit::IsImageMoviePlaying(movie) == 1; ++i) {
      Advance(50);
      Pull(2400);
    }
    kit::SeekImageMovie(movie, 300);
    Advance(50);
    EXPECT_GE(kit::GetImageMoviePosition(movie), 0) << path;
    // -1 would mean that the handle no longer names a movie. Stopped or playing are both good
    // answers here.
    EXPECT_NE(kit::IsImageMoviePlaying(movie), -1) << path;
    kit::DeleteImage(movie);
  }
  EXPECT_EQ(kit::LoadImageFile(folder_ + "text.ogv"), -1);
  EXPECT_EQ(kit::LoadImageFile(folder_ + "sound.mp4"), -1);
  EXPECT_EQ(kit::LoadImageFile(folder_ + "sound_only.ogv"), -1);
  EXPECT_EQ(kit::LoadImageFile(folder_ + "cut_0_mp4.mp4"), -1);
  EXPECT_EQ(kit::LoadImageFile(folder_ + "missing.mp4"), -1);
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
  // The second movie is muted, so the level measured at the end is the first movie's alone.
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
    // The clock is read again after the pump, which may have moved it on. Whole division gives the
    // frame: a time of 2.5 frame lengths is frame 2.
    const int expected = static_cast<int>((kit_->NowMicroseconds() - start) / kFrameTimeUs);
    EXPECT_EQ(FrameNumberOf(movie), expected) << step * kStepMs;
    EXPECT_EQ(FrameNumberOf(other), expected) << step * kStepMs;
    std::vector<float> block = Pull(kStepMs * kit::kMixRate / 1000);
    if (step * kStepMs > 200) heard.insert(heard.end(), block.begin(), block.end());
  }
  EXPECT_GT(Rms(heard), 0.2) << "the sound is fed from the worker";
  kit::DeleteImage(movie);
  // The seek gives the worker new work on a movie that is deleted right after it.
  kit::SeekImageMovie(other, 0);
  kit::DeleteAllImages();
  kit::movie::SetMovieWorker(-1);
  EXPECT_EQ(kit::movie::OpenMovieCount(), 0);
}

// Container times that no 64-bit count of microseconds holds are refused, not wrapped round.
TEST_F(MovieFileTest, LengthsBeyondSixtyFourBitsOfMicrosecondsAreRefused) {
  MovieSpec spec = Spec();
  // Without sound the file has a single stream.
  spec.withSound = false;
  const std::string path = Write(MovieKind::Avi, spec, "long");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(kit::ReadWholeFile(path, bytes));
  // The video stream header: 10,000,000 frames at a scale of 1,000,000 and a rate of 1.
  const std::string header = "strhvids";
  // Finds the tag "strh", then checks for "vids" 8 bytes on, past the tag and the chunk's 4-byte
  // size. Another "strh" is passed over.
  auto at = std::search(bytes.begin(), bytes.end(), header.begin(), header.begin() + 4);
  while (at != bytes.end() && !std::equal(header.begin() + 4, header.end(), at + 8)) {
    at = std::search(at + 1, bytes.end(), header.begin(), header.begin() + 4);
  }
  ASSERT_NE(at, bytes.end());
  // Writes a little-endian 32-bit value at an offset counted from the chunk's data, which begins 8
  // bytes after the tag.
  auto put = [&](std::ptrdiff_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[8 + offset + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  // Offsets 20, 24 and 32 are the scale, rate and length of an AVI stream header. The length
  // becomes 10^13 seconds, or 10^19 microseconds, above the 64-bit limit of about 9.22 x 10^18.
  put(20, 1000000);
  put(24, 1);
  put(32, 10000000);
  const std::string damaged = folder_ + "long_damaged.avi";
  testsupport::WriteBytes(damaged, bytes);
  // The untouched file must load, which ties the refusal below to the three changed fields.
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
  // The result is count x numerator / denominator seconds, in microseconds: -3 x 1001 / 30000 is
  // -0.1001 s, so -100100. The INT64_MAX row fits although its product before the division does
  // not, so the intermediate needs more than 64 bits. A denominator of 0 or below is refused.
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
  // Here the handle names no image at all, and the answer is the same as for an image without a
  // movie.
  EXPECT_EQ(kit::IsImageMoviePlaying(12345), -1);
  EXPECT_EQ(kit::GetImageMovieValue(plain), -1);
}

TEST_F(MovieFileTest, VolumeCurveIsHundredthsOfADecibel) {
  EXPECT_DOUBLE_EQ(kit::MovieVolumeGain(10000), 1.0);
  // Values outside 0 to 10000 are clamped. 0 gives true silence, not the -100 dB that the curve
  // would reach there.
  EXPECT_DOUBLE_EQ(kit::MovieVolumeGain(12000), 1.0);
  EXPECT_DOUBLE_EQ(kit::MovieVolumeGain(0), 0.0);
  EXPECT_DOUBLE_EQ(kit::MovieVolumeGain(-5), 0.0);
  EXPECT_NEAR(kit::MovieVolumeGain(8000), 0.1, 1e-12);
  // 8750 is 1250 hundredths below full, so -12.5 dB.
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
  // The old handles must answer as no movie, and the pump after the deletion must find no voice
  // left to feed.
  EXPECT_EQ(kit::IsImageMoviePlaying(a), -1);
  EXPECT_EQ(kit::IsImageMoviePlaying(b), -1);
  Advance(50);
  EXPECT_EQ(Rms(Pull(2400)), 0.0);
}

}  // namespace

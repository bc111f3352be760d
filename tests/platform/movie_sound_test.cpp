// The sound of kit movies as files store it: sound a second or more behind the frames of its
// time, large frames, the decoding worker and the pump; the sound after a seek and after a pause;
// and the codecs the FFmpeg source admits.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/movie_source.h"
#include "tests/platform/movie_kit_fixture.h"
#include "tests/support/child_process.h"

using namespace movietest;

namespace {

class MovieSoundTest : public MovieTest {
 protected:
  void TearDown() override {
    kit::movie::SetMovieWorker(-1);
    MovieTest::TearDown();
  }
  // Plays on in steps of 20 ms (shorter than the drift at which the sound is re-aligned with the
  // clock, as a sound device takes it); with the worker, each step waits for it to have decoded
  // up to the clock. The level of each 100 ms heard.
  std::vector<double> Listen(int movie, int milliseconds, bool worker) {
    kit::PlayImageMovie(movie);
    std::vector<double> levels;
    std::vector<float> window;
    for (int at = 20; at <= milliseconds; at += 20) {
      kit_->AdvanceClock(20);
      if (worker) {
        const int64_t now = kit_->NowMicroseconds();
        EXPECT_TRUE(testsupport::WaitUntil([&] { return kit::movie::WorkerCaughtUpTo() >= now; },
                                           testsupport::kEventDeadline,
                                           std::chrono::milliseconds(1)))
            << "the worker never decoded up to " << at << " ms";
      }
      kit_->Pump();
      std::vector<float> block = Pull(960);
      window.insert(window.end(), block.begin(), block.end());
      if (at % 100 == 0) {
        levels.push_back(Rms(window));
        window.clear();
      }
    }
    kit::PauseImageMovie(movie);
    return levels;
  }
  // Moves the clock on in steps of 20 ms, pumping, and takes each step's mixed output.
  std::vector<float> Record(int milliseconds) {
    std::vector<float> out;
    for (int at = 20; at <= milliseconds; at += 20) {
      Advance(20);
      std::vector<float> block = Pull(960);
      out.insert(out.end(), block.begin(), block.end());
    }
    return out;
  }
  // The sound of a movie file played from the start for a time, from a frame of the recording
  // on (the voice starts at the first pump after the play: the recording starts 20 ms in).
  std::vector<float> PlayedStraight(const std::string& path, int milliseconds,
                                    std::size_t fromFrame) {
    const int movie = kit::LoadImageFile(path);
    EXPECT_NE(movie, -1) << path;
    kit::PlayImageMovie(movie);
    std::vector<float> out = Record(milliseconds);
    kit::DeleteImage(movie);
    out.erase(out.begin(), out.begin() + 2 * std::min(fromFrame, out.size() / 2));
    return out;
  }
  // 640x360 at 12 frames a second, for a time, its sound ending long before the video.
  MovieSpec ShortSoundSpec(int seconds, double soundSeconds) const {
    MovieSpec spec = Spec();
    spec.width = 640;
    spec.height = 360;
    spec.framesPerSecond = 12;
    spec.frames = 12 * seconds;
    spec.soundSeconds = soundSeconds;
    return spec;
  }
  // Stereo at another rate than the mix's, another tone on each side.
  MovieSpec TwoToneSpec() const {
    MovieSpec spec = Spec();
    spec.frames = 60;
    spec.channels = 2;
    spec.rightToneFrequency = 660.0;
    return spec;
  }
};

// The largest difference on either side between a recording and another shifted on by up to
// `most` frames, at the shift where it is least, and that shift. The voice starts at the clock,
// which each pump moves on a little beyond the sound pulled: sound that goes on from the position
// matches the sound played straight so, sample for sample.
std::pair<double, std::size_t> BestShiftDifference(const std::vector<float>& heard,
                                                   const std::vector<float>& straight,
                                                   std::size_t most) {
  const std::size_t frames = heard.size() / 2;
  std::pair<double, std::size_t> best{1e9, 0};
  for (std::size_t l = 0; l <= most; ++l) {
    double worst = 0.0;
    for (std::size_t i = 0; i + most < frames && worst < best.first; ++i) {
      for (int side : {0, 1}) {
        worst =
            std::max(worst, std::abs(double(heard[2 * i + side]) - straight[2 * (i + l) + side]));
      }
    }
    if (worst < best.first) best = {worst, l};
  }
  return best;
}

// Takes out of an Ogg file the first page of its Theora stream that ends a frame at or after
// the frame given, as a damaged download lacks it; false when there is none.
bool DropTheoraPage(const std::string& path, int64_t fromFrame) {
  std::string bytes = testsupport::ReadWholeFile(path);
  uint32_t theora = 0;
  bool found = false;
  for (std::size_t at = 0; at + 27 <= bytes.size();) {
    if (bytes.compare(at, 4, "OggS") != 0) return false;
    const auto byte = [&](std::size_t i) { return uint64_t(uint8_t(bytes[at + i])); };
    uint64_t granule = 0;
    for (int i = 7; i >= 0; --i) granule = granule << 8 | byte(6 + i);
    const uint32_t serial = uint32_t(byte(14) | byte(15) << 8 | byte(16) << 16 | byte(17) << 24);
    const std::size_t segments = byte(26);
    std::size_t size = 27 + segments;
    for (std::size_t i = 0; i < segments; ++i) size += byte(27 + i);
    if (bytes.compare(at + 27 + segments, 7, "\x80theora") == 0) theora = serial;
    // A Theora granule position holds the key frame's number and the frames since it.
    const int64_t frame = int64_t(granule >> 6) + int64_t(granule & 63);
    if (found || serial != theora || granule == ~uint64_t{0} || frame < fromFrame) {
      at += size;
      continue;
    }
    bytes.erase(at, size);
    found = true;
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), std::streamsize(bytes.size()));
  return found;
}

// The first 100 ms window below the level (or -1): the sound is heard at its level throughout.
int FirstQuietWindow(const std::vector<double>& levels, double level) {
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (std::abs(levels[i] - level) > level * 0.1) return static_cast<int>(i);
  }
  return -1;
}

TEST_F(MovieSoundTest, SoundStoredSecondsBehindItsFramesIsHeardFromTheStartAndAfterASeek) {
  struct Case {
    MovieKind kind;
    const char* video;
    int width, height;
    double chunkSeconds;
  };
  const Case cases[] = {
      {MovieKind::Ogv, "", 640, 360, 2.5},          {MovieKind::Ogv, "", 1280, 720, 2.0},
      {MovieKind::Ogv, "", 1920, 1080, 3.0},        {MovieKind::Mp4, "libx264", 1280, 720, 2.5},
      {MovieKind::Mp4, "libx264", 1920, 1080, 1.0}, {MovieKind::Avi, "", 1280, 720, 2.5},
      {MovieKind::Mpg, "", 640, 360, 2.0},          {MovieKind::Ogv, "libvpx", 1280, 720, 2.5},
  };
  const double full = 0.5 / std::sqrt(2.0);
  for (const Case& c : cases) {
    MovieSpec spec = Spec();
    spec.width = c.width;
    spec.height = c.height;
    // MPEG-1 takes no rate below 24 frames a second.
    spec.framesPerSecond = c.kind == MovieKind::Mpg ? 24 : 12;
    spec.frames = spec.framesPerSecond * 5;
    spec.soundChunkSeconds = c.chunkSeconds;
    spec.videoEncoder = c.video;
    spec.stillColour = true;
    const std::string path = Write(c.kind, spec);
    for (bool worker : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.video << MovieExtension(c.kind) << " " << c.width << "x"
                                      << c.height << ", sound " << c.chunkSeconds << " s behind, "
                                      << (worker ? "worker" : "pump"));
      kit::movie::SetMovieWorker(worker ? 1 : 0);
      int movie = kit::LoadImageFile(path);
      ASSERT_NE(movie, -1);
      std::vector<double> levels = Listen(movie, 1500, worker);
      levels.erase(levels.begin());  // the resampler's first frames
      EXPECT_EQ(FirstQuietWindow(levels, full), -1) << "from the start";
      EXPECT_NEAR(FrameNumberOf(movie), spec.framesPerSecond * 3 / 2, 1);
      kit::SeekImageMovie(movie, 2000);
      levels = Listen(movie, 1500, worker);
      levels.erase(levels.begin());
      EXPECT_EQ(FirstQuietWindow(levels, full), -1) << "after a seek to 2 s";
      EXPECT_NEAR(FrameNumberOf(movie), spec.framesPerSecond * 7 / 2, 1);
      kit::DeleteImage(movie);
    }
  }
}

TEST_F(MovieSoundTest, SoundThatEndsLongBeforeTheVideoLeavesTheFramesPlaying) {
  // The file is read on for the sound that does not come, up to the bound of video held.
  MovieSpec spec = ShortSoundSpec(20, 1.0);
  spec.stillColour = true;
  const double full = 0.5 / std::sqrt(2.0);
  for (const char* video : {"", "libvpx"}) {
    SCOPED_TRACE(*video ? video : "theora");
    spec.videoEncoder = video;
    int movie = kit::LoadImageFile(Write(MovieKind::Ogv, spec));
    ASSERT_NE(movie, -1);
    const std::vector<double> levels = Listen(movie, 3000, false);
    EXPECT_NEAR(levels[5], full, full * 0.1);
    EXPECT_LT(levels.back(), 0.01);
    EXPECT_EQ(FrameNumberOf(movie), 36);
    kit::SeekImageMovie(movie, 15000);
    Listen(movie, 1000, false);
    EXPECT_EQ(FrameNumberOf(movie), 192);
    kit::DeleteImage(movie);
  }
}

TEST_F(MovieSoundTest, ATheoraMovieReadToItsEndForItsSoundPlaysOnPastALostPage) {
  // Its sound ends early, so the file is read to its end while the frames wait; a page of the
  // video lost on the way leaves the frames after it still to be shown.
  const MovieSpec spec = ShortSoundSpec(6, 0.5);
  const std::string path = Write(MovieKind::Ogv, spec);
  ASSERT_TRUE(DropTheoraPage(path, 36));
  int movie = kit::LoadImageFile(path);
  ASSERT_NE(movie, -1);
  Listen(movie, 6000, false);
  EXPECT_EQ(FrameNumberOf(movie), spec.frames - 1) << "the last frame, at the end";
}

TEST_F(MovieSoundTest, TheSoundAfterASeekIsTheSoundPlayedFromTheStart) {
  // Another rate than the mix's, and another tone on each side: what a seek leaves of the sound
  // before it shows on either side.
  const MovieSpec spec = TwoToneSpec();
  for (MovieKind kind : {MovieKind::Ogv, MovieKind::Mp4}) {
    SCOPED_TRACE(MovieExtension(kind));
    const std::string path = Write(kind, spec);
    auto heard = [&](int movie, int milliseconds) {
      kit::PlayImageMovie(movie);
      std::vector<float> out = Record(milliseconds);
      kit::PauseImageMovie(movie);
      return out;
    };
    // A movie made anew and sought to 1 s.
    int movie = kit::LoadImageFile(path);
    ASSERT_NE(movie, -1);
    kit::SeekImageMovie(movie, 1000);
    const std::vector<float> fresh = heard(movie, 400);
    kit::DeleteImage(movie);
    // Played from the start, then sought to 0 and played up to 600 ms, then sought to 1 s.
    movie = kit::LoadImageFile(path);
    ASSERT_NE(movie, -1);
    std::vector<float> straight = heard(movie, 1400);
    const std::vector<float> firstPlayed(straight.begin(), straight.begin() + 2 * 28800);
    straight.erase(straight.begin(), straight.begin() + 2 * 48000);  // from 1 s on
    kit::SeekImageMovie(movie, 0);
    const std::vector<float> fromZero = heard(movie, 600);
    kit::SeekImageMovie(movie, 1000);
    const std::vector<float> sought = heard(movie, 400);
    kit::DeleteImage(movie);
    ASSERT_EQ(sought.size(), fresh.size());
    ASSERT_EQ(sought.size(), straight.size());
    // The largest difference on each side from a frame on, and where it is.
    auto worst = [&](const std::vector<float>& other, std::size_t from, int side) {
      std::pair<double, std::size_t> found{0.0, 0};
      for (std::size_t i = from; i < sought.size() / 2; ++i) {
        const double d = std::abs(double(sought[2 * i + side]) - other[2 * i + side]);
        if (d > found.first) found = {d, i};
      }
      return found;
    };
    for (int side : {0, 1}) {
      SCOPED_TRACE(side == 0 ? "left" : "right");
      // Nothing of what played before the seek is heard after it.
      auto [againstFresh, at] = worst(fresh, 0, side);
      EXPECT_LT(againstFresh, 1e-4) << "at frame " << at;
      // And what played straight, from the first frame on. AAC decoded from a seek starts
      // without the overlap of the block before the one it lands in (a few hundredths of the
      // level, in its first block).
      auto [againstStraight, from] = worst(straight, 0, side);
      EXPECT_LT(againstStraight, kind == MovieKind::Mp4 ? 0.03 : 1e-4) << "at frame " << from;
    }
    // Sought back to the start, the sound is the first played.
    double worstFromZero = 0.0;
    for (std::size_t i = 0; i < fromZero.size(); ++i) {
      worstFromZero = std::max(worstFromZero, std::abs(double(fromZero[i]) - firstPlayed[i]));
    }
    EXPECT_LT(worstFromZero, kind == MovieKind::Mp4 ? 0.03 : 1e-4) << "from the start again";
  }
}

TEST_F(MovieSoundTest, APausedMovieGoesOnWithTheSoundWhereItStopped) {
  // The voice holds sound decoded ahead of the clock; a pause and a change of speed start it
  // anew at the position, from the sound it held.
  const MovieSpec spec = TwoToneSpec();
  for (MovieKind kind : {MovieKind::Ogv, MovieKind::Mp4}) {
    SCOPED_TRACE(MovieExtension(kind));
    const std::string path = Write(kind, spec);
    const std::vector<float> straight = PlayedStraight(path, 1000, 24000);  // 500 ms on
    int movie = kit::LoadImageFile(path);
    ASSERT_NE(movie, -1);
    kit::PlayImageMovie(movie);
    Record(500);
    kit::PauseImageMovie(movie);
    EXPECT_LT(Rms(Record(100)), 1e-6) << "silent while paused";
    kit::PlayImageMovie(movie);
    // A change of speed there and back, between two pumps, starts the voice anew too.
    kit::SetImageMovieSpeed(movie, 2.0);
    kit::SetImageMovieSpeed(movie, 1.0);
    const std::vector<float> resumed = Record(500);
    kit::DeleteImage(movie);
    ASSERT_EQ(resumed.size(), straight.size());
    // The straight sound shifted by a few milliseconds, from the first frame after the resume on.
    const auto [best, lag] = BestShiftDifference(resumed, straight, 480);
    EXPECT_LT(best, 1e-4) << "at the best shift, " << lag << " frames";
  }
}

TEST_F(MovieSoundTest, SoundNobodyPullsIsPassedOverWithoutStartingTheVoiceAnew) {
  // Headless with nothing mixing, the sound falls behind the clock at every pump; what the voice
  // holds up to the position is passed over, as if heard, rather than made again from the file.
  const MovieSpec spec = TwoToneSpec();
  for (MovieKind kind : {MovieKind::Ogv, MovieKind::Mp4}) {
    SCOPED_TRACE(MovieExtension(kind));
    const std::string path = Write(kind, spec);
    const std::vector<float> straight = PlayedStraight(path, 1400, 47040);  // from 1 s on
    int movie = kit::LoadImageFile(path);
    ASSERT_NE(movie, -1);
    const int64_t restarts = kit::movie::MovieSoundRestarts();
    kit::PlayImageMovie(movie);
    for (int at = 0; at < 1000; at += 50) Advance(50);  // pumped, never mixed
    const std::vector<float> heard = Record(400);
    kit::DeleteImage(movie);
    EXPECT_EQ(kit::movie::MovieSoundRestarts() - restarts, 1) << "the play alone";
    ASSERT_GE(straight.size(), heard.size());
    const auto [best, lag] = BestShiftDifference(heard, straight, 480);
    EXPECT_LT(best, 1e-4) << "at the best shift, " << lag << " frames";
  }
}

// Every codec of the FFmpeg source's list is admitted by its id, and a decoder of the library by
// the name the library gives it is allowed: MS-MPEG4 v1 among them, which no stock encoder makes.
TEST(MovieCodecListTest, EveryCodecOfTheListIsAdmittedWithItsDecoder) {
  struct Case {
    AVCodecID id;
    const char* decoder;
  };
  const Case cases[] = {
      {AV_CODEC_ID_MPEG4, "mpeg4"},
      {AV_CODEC_ID_H264, "h264"},
      {AV_CODEC_ID_HEVC, "hevc"},
      {AV_CODEC_ID_MPEG1VIDEO, "mpeg1video"},
      {AV_CODEC_ID_MPEG2VIDEO, "mpeg2video"},
      {AV_CODEC_ID_MJPEG, "mjpeg"},
      {AV_CODEC_ID_MSMPEG4V1, "msmpeg4v1"},
      {AV_CODEC_ID_MSMPEG4V2, "msmpeg4v2"},
      {AV_CODEC_ID_MSMPEG4V3, "msmpeg4"},
      {AV_CODEC_ID_WMV1, "wmv1"},
      {AV_CODEC_ID_WMV2, "wmv2"},
      {AV_CODEC_ID_H263, "h263"},
      {AV_CODEC_ID_VP8, "vp8"},
      {AV_CODEC_ID_VP9, "vp9"},
      {AV_CODEC_ID_THEORA, "theora"},
      {AV_CODEC_ID_CINEPAK, "cinepak"},
      {AV_CODEC_ID_RAWVIDEO, "rawvideo"},
      {AV_CODEC_ID_AAC, "aac"},
      {AV_CODEC_ID_MP1, "mp1float"},
      {AV_CODEC_ID_MP2, "mp2float"},
      {AV_CODEC_ID_MP3, "mp3float"},
      {AV_CODEC_ID_AC3, "ac3"},
      {AV_CODEC_ID_VORBIS, "vorbis"},
      {AV_CODEC_ID_OPUS, "opus"},
      {AV_CODEC_ID_FLAC, "flac"},
      {AV_CODEC_ID_PCM_S16LE, "pcm_s16le"},
      {AV_CODEC_ID_PCM_S16BE, "pcm_s16be"},
      {AV_CODEC_ID_PCM_U8, "pcm_u8"},
      {AV_CODEC_ID_PCM_S24LE, "pcm_s24le"},
      {AV_CODEC_ID_PCM_F32LE, "pcm_f32le"},
      {AV_CODEC_ID_ADPCM_MS, "adpcm_ms"},
      {AV_CODEC_ID_ADPCM_IMA_WAV, "adpcm_ima_wav"},
  };
  std::vector<std::string> names;
  std::string list = kit::movie::MovieDecoderNames();
  for (std::size_t at = 0; at <= list.size();) {
    std::size_t comma = std::min(list.find(',', at), list.size());
    names.push_back(list.substr(at, comma - at));
    at = comma + 1;
  }
  auto allowed = [&](const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decoder);
    EXPECT_TRUE(kit::movie::IsMovieCodec(c.id));
    EXPECT_TRUE(allowed(c.decoder));
  }
  // Codecs off the list, and the wrappers of outside libraries, stay refused.
  EXPECT_FALSE(kit::movie::IsMovieCodec(AV_CODEC_ID_FFV1));
  EXPECT_FALSE(allowed("ffv1"));
  EXPECT_FALSE(allowed("libopus"));
  EXPECT_FALSE(allowed("libvpx"));
}

}  // namespace

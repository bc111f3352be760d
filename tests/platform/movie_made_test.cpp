// Movies as authors make them, played on the kit's images: the sizes, codecs, colour tags, turns,
// frame timings, channel layouts and lengths of stock encoders.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/platform/movie_kit_fixture.h"
#include "tests/support/movie_reference.h"

using namespace movietest;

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
  // The library's decode of a file: every frame's time and the stereo mix of its sound.
  static testsupport::ReferenceMovie LibraryDecode(const std::string& path) {
    testsupport::ReferenceRequest request;
    request.sound = true;
    return testsupport::DecodeReferenceMovie(path, request);
  }
  // The library's level of each output channel over what PlayAndListen hears from a time on.
  static std::pair<double, double> LibraryLevels(const testsupport::ReferenceMovie& reference,
                                                 int64_t fromMs, int steps) {
    double left = 0.0, right = 0.0;
    reference.Levels(fromMs / 1000.0 + 0.1, fromMs / 1000.0 + steps * 0.05, left, right);
    return {left, right};
  }
  // The largest difference of a channel between the frame on show and frame k of the library's
  // decode, over every pixel; -1 when the sizes differ.
  static int LargestDifference(int movie, const testsupport::ReferenceMovie& reference, int k) {
    kit::Surface pixels;
    if (!kit::ReadImagePixels(movie, pixels) || pixels.width != reference.width ||
        pixels.height != reference.height) {
      return -1;
    }
    int largest = 0;
    for (int y = 0; y < pixels.height; ++y) {
      for (int x = 0; x < pixels.width; ++x) {
        const uint32_t a = pixels.Row(y)[x], b = reference.Pixel(k, x, y);
        for (int shift = 0; shift < 24; shift += 8) {
          largest = std::max(largest, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
        }
      }
    }
    return largest;
  }
};

TEST_F(MovieMadeTest, EverySizeShowsEveryColumnAndPlaysToItsEnd) {
  for (const testsupport::MadeMovieSize& c : testsupport::MadeMovieSizes()) {
    SCOPED_TRACE(testing::Message() << c.encoder << MovieExtension(c.kind) << " " << c.width
                                    << "x" << c.height);
    MovieSpec spec = Spec();
    spec.width = c.width;
    spec.height = c.height;
    spec.frames = 10;
    spec.withSound = false;
    spec.videoEncoder = c.encoder;
    const std::string path = Write(c.kind, spec);
    testsupport::ReferenceRequest request;
    request.pictures = {0, 5};
    const testsupport::ReferenceMovie reference = testsupport::DecodeReferenceMovie(path, request);
    ASSERT_TRUE(reference.opened);
    ASSERT_EQ(reference.frames.size(), 10u);
    int movie = kit::LoadImageFile(path);
    ASSERT_NE(movie, -1);
    int w = 0, h = 0;
    kit::GetImageSize(movie, &w, &h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    // Against the library's own decode (the same pictures through the same scaler: no error), and
    // against what was encoded, for a fault the player and the library would share.
    EXPECT_EQ(LargestDifference(movie, reference, 0), 0) << "first frame";
    EXPECT_EQ(FirstWrongColumn(movie, spec, 0, 40), -1) << "first frame";
    kit::SeekImageMovie(movie, 5 * kFrameTimeUs / 1000 + 1);
    kit::ShowImageMovieFrame(movie);
    EXPECT_EQ(FrameNumberOf(movie), 5);
    EXPECT_EQ(LargestDifference(movie, reference, 5), 0) << "middle frame";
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
    const std::string path = Write(MovieKind::Mp4, spec);
    testsupport::ReferenceRequest request;
    request.pictures = {0};
    const testsupport::ReferenceMovie reference = testsupport::DecodeReferenceMovie(path, request);
    ASSERT_TRUE(reference.opened);
    ASSERT_FALSE(reference.frames.empty());
    int movie = kit::LoadImageFile(path);
    ASSERT_NE(movie, -1);
    kit::Surface pixels;
    ASSERT_TRUE(kit::ReadImagePixels(movie, pixels));
    const uint32_t centre = pixels.Row(kHeight / 2)[kWidth / 2];
    const uint32_t libraryCentre = reference.Pixel(0, kWidth / 2, kHeight / 2);
    EXPECT_TRUE(ColourNear(centre, libraryCentre, 6)) << std::hex << centre << " against " << libraryCentre;
    EXPECT_EQ(LargestDifference(movie, reference, 0), 0) << "the library's frame";
    EXPECT_TRUE(ColourNear(centre, kColour, 6)) << std::hex << centre << " against the colour encoded";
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
    const std::string path = Write(MovieKind::Mp4, spec);
    int movie = kit::LoadImageFile(path);
    ASSERT_NE(movie, -1);
    testsupport::ReferenceMovie reference;
    if (!c.mirrored) {
      // Frame 0 is the same along its rows; frame 2's bar code (one white block, right of the
      // middle) shows a turn that slips by a column too.
      testsupport::ReferenceRequest request;
      request.pictures = {0, 2};
      reference = testsupport::DecodeReferenceMovie(path, request);
      ASSERT_TRUE(reference.opened);
      EXPECT_EQ(reference.turn, c.shownTurn);
      EXPECT_EQ(LargestDifference(movie, reference, 0), 0) << "the library's turned frame";
    }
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
    if (!c.mirrored) {
      kit::SeekImageMovie(movie, 2 * kFrameTimeUs / 1000 + 1);
      kit::ShowImageMovieFrame(movie);
      EXPECT_EQ(LargestDifference(movie, reference, 2), 0) << "the library's turned frame 2";
    }
    kit::DeleteImage(movie);
  }
}

TEST_F(MovieMadeTest, SeeksShowTheFrameDueAtTheTime) {
  // A variable frame rate with frame 3 held two seconds; an MPEG program stream in groups of
  // ten pictures, its video starting 11 ms after its sound.
  MovieSpec held = Spec();
  held.videoEncoder = "libx264";
  held.withSound = false;
  held.frames = 8;
  held.frameStartsMs = {0, 33, 66, 100, 2100, 2133, 2166, 2200};
  MovieSpec mpg = Spec();
  mpg.frames = 60;
  MovieSpec longer = Spec();
  longer.frames = 300;
  // A cut from a broadcast: a transport stream five hours into its clock, its video starting
  // 200 ms after its sound.
  MovieSpec broadcast = mpg;
  broadcast.transportStream = true;
  broadcast.soundStartMs = 5 * 3600 * 1000;
  broadcast.videoStartMs = broadcast.soundStartMs + 200;
  // Sound the player leaves out (the LPCM of a DVD), starting half a second before the video.
  MovieSpec unread = mpg;
  unread.soundEncoder = "pcm_s16be";
  unread.videoStartMs = 500;
  // Theora through the library's Ogg muxer: a video that starts half a second after its sound,
  // a sound that starts half a second after its video, and both an hour into the clock.
  MovieSpec lateVideo = mpg;
  lateVideo.videoEncoder = "libtheora";
  lateVideo.videoStartMs = 500;
  MovieSpec lateSound = lateVideo;
  lateSound.videoStartMs = 0;
  lateSound.soundStartMs = 500;
  MovieSpec hourIn = lateVideo;
  hourIn.videoStartMs = hourIn.soundStartMs = 3600 * 1000;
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
      {MovieKind::Mpg, &mpg, 0, 0},      {MovieKind::Mpg, &mpg, 700, 20},
      // A group of pictures starts 11 ms after each of these: its first picture is not yet due.
      {MovieKind::Mpg, &mpg, 1000, 29},  {MovieKind::Mpg, &mpg, 1340, 39},
      {MovieKind::Mpg, &mpg, 1900, 56},  {MovieKind::Mpg, &mpg, 1990, 59},
      {MovieKind::Mpg, &mpg, 2000, 59},  {MovieKind::Ogv, &mpg, 1990, 59},
      {MovieKind::Mpg, &longer, 0, 0},   {MovieKind::Mpg, &longer, 9990, 299 % 256},
      {MovieKind::Mpg, &broadcast, 100, 0},  {MovieKind::Mpg, &broadcast, 1200, 29},
      {MovieKind::Mpg, &broadcast, 2200, 59},
      {MovieKind::Mpg, &unread, 100, 0},     {MovieKind::Mpg, &unread, 1000, 15},
      {MovieKind::Ogv, &lateVideo, 0, 0},    {MovieKind::Ogv, &lateVideo, 100, 0},
      {MovieKind::Ogv, &lateVideo, 1000, 15}, {MovieKind::Ogv, &lateVideo, 2400, 57},
      {MovieKind::Ogv, &lateSound, 100, 3},  {MovieKind::Ogv, &lateSound, 1000, 30},
      {MovieKind::Ogv, &hourIn, 0, 0},       {MovieKind::Ogv, &hourIn, 100, 2},
      {MovieKind::Ogv, &hourIn, 1000, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << MovieExtension(c.kind) << " at " << c.at << " ms");
    const std::string path = Write(c.kind, *c.spec);
    // The frame due by the library's timestamps; the table's is the one the file was written
    // to hold there.
    const testsupport::ReferenceMovie reference = testsupport::DecodeReferenceMovie(path, {});
    ASSERT_TRUE(reference.opened);
    const int due = reference.FrameDueAt(c.at * 1000);
    EXPECT_EQ(due % 256, c.frame) << "the library's frame due";
    int movie = kit::LoadImageFile(path);
    ASSERT_NE(movie, -1);
    // From the end, showing the last frame, so that the seek goes back and changes the frame.
    kit::SeekImageMovie(movie, 100000);
    Advance(0);
    kit::SeekImageMovie(movie, c.at);
    Advance(0);
    EXPECT_EQ(FrameNumberOf(movie), due % 256);
    if (c.at == 0) {
      // From the start the frames follow at once (no group of pictures held over).
      kit::PlayImageMovie(movie);
      Advance(40);
      EXPECT_EQ(FrameNumberOf(movie), reference.FrameDueAt(40000));
    }
    kit::DeleteImage(movie);
  }
}

TEST_F(MovieMadeTest, StreamsStartingLatePlayFromTheStartAsTheLibraryTimesThem) {
  // Theora through the library's Ogg muxer with its streams starting at different times, beside
  // the writer's own pages and the muxer's with both from 0.
  struct Case {
    const char* name;
    const char* encoder;
    int64_t videoStartMs, soundStartMs;
  };
  const Case cases[] = {
      {"own pages", "", 0, 0},
      {"both from 0", "libtheora", 0, 0},
      {"video 500 ms late", "libtheora", 500, 0},
      {"sound 500 ms late", "libtheora", 0, 500},
      {"an hour in", "libtheora", 3600 * 1000, 3600 * 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MovieSpec spec = Spec();
    spec.frames = 60;
    spec.videoEncoder = c.encoder;
    spec.videoStartMs = c.videoStartMs;
    spec.soundStartMs = c.soundStartMs;
    const std::string path = Write(MovieKind::Ogv, spec);
    const testsupport::ReferenceMovie reference = testsupport::DecodeReferenceMovie(path, {});
    ASSERT_TRUE(reference.opened);
    int movie = kit::LoadImageFile(path);
    ASSERT_NE(movie, -1);
    EXPECT_EQ(kit::GetImageMovieValue(movie), int64_t(reference.frames.size())) << "frame count";
    kit::PlayImageMovie(movie);
    // Steps of 50 ms: the frame on show is the library's due at the position, and the sound is
    // heard from its own start on (the first two steps let the resampler settle).
    int lastQuiet = -1, firstHeard = -1;
    for (int step = 0; step < 60 && kit::IsImageMoviePlaying(movie) == 1; ++step) {
      Advance(50);
      const double level = Rms(Pull(2400));
      const int64_t position = kit::GetImageMoviePosition(movie);
      EXPECT_EQ(FrameNumberOf(movie), reference.FrameDueAt(position * 1000))
          << "at " << position << " ms";
      if (step < 2 || position > 1500) continue;
      if (level < 0.02) lastQuiet = int(position);
      if (level > 0.2 && firstHeard < 0) firstHeard = int(position);
    }
    EXPECT_EQ(kit::IsImageMoviePlaying(movie), 0) << "played to its end";
    EXPECT_EQ(FrameNumberOf(movie), 59) << "the last frame";
    const int soundStart = int(c.soundStartMs - std::min(c.videoStartMs, c.soundStartMs));
    EXPECT_LT(lastQuiet, soundStart + 50) << "a step silent after the sound started";
    EXPECT_GE(firstHeard, soundStart) << "sound before its start";
    EXPECT_LE(firstHeard, soundStart + 200) << "sound late";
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
    const std::string path = Write(c.kind, spec);
    const testsupport::ReferenceMovie reference = LibraryDecode(path);
    ASSERT_TRUE(reference.opened);
    int movie = kit::LoadImageFile(path);
    ASSERT_NE(movie, -1);
    EXPECT_EQ(FrameNumberOf(movie), 0);
    const double heard = Rms(PlayAndListen(movie, 7));
    const auto [left, right] = LibraryLevels(reference, 0, 7);
    const double library = std::sqrt((left * left + right * right) / 2);
    EXPECT_NEAR(heard, library, library * 0.1) << "the library's level";
    EXPECT_NEAR(heard, full, full * 0.1) << "the tone's level";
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
    const std::string path = Write(c.kind, spec);
    const testsupport::ReferenceMovie reference = LibraryDecode(path);
    ASSERT_TRUE(reference.opened);
    int movie = kit::LoadImageFile(path);
    ASSERT_NE(movie, -1);
    const std::vector<float> heard = PlayAndListen(movie, 8);
    std::vector<float> left, right;
    for (std::size_t s = 0; s + 1 < heard.size(); s += 2) {
      left.push_back(heard[s]);
      right.push_back(heard[s + 1]);
    }
    const auto [libraryLeft, libraryRight] = LibraryLevels(reference, 0, 8);
    EXPECT_NEAR(Rms(left), libraryLeft, libraryLeft * 0.1) << "the library's left";
    EXPECT_NEAR(Rms(right), libraryRight, libraryRight * 0.1) << "the library's right";
    EXPECT_NEAR(Rms(left), full * c.level, full * c.level * 0.1) << "the tone's level";
    EXPECT_NEAR(Rms(right), full * c.level, full * c.level * 0.1) << "the tone's level";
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
    const std::string path = Write(MovieKind::Ogv, *file, file == &spec ? "keys" : "far");
    const testsupport::ReferenceMovie reference = LibraryDecode(path);
    ASSERT_TRUE(reference.opened);
    int movie = kit::LoadImageFile(path);
    ASSERT_NE(movie, -1);
    EXPECT_EQ(kit::GetImageMovieValue(movie), 240);
    const double full = 0.5 / std::sqrt(2.0);
    // Forward, back, to the start, on both sides of the second key frame, into the last second,
    // and to the end.
    for (int64_t at : {59000, 1000, 30050, 0, 29990, 59990, 60000, 12345}) {
      SCOPED_TRACE(testing::Message() << "at " << at << " ms");
      kit::SeekImageMovie(movie, at);
      Advance(0);
      const int due = reference.FrameDueAt(at * 1000);
      EXPECT_EQ(due, std::min<int64_t>(at / 250, 239)) << "the library's frame due";
      EXPECT_EQ(FrameNumberOf(movie), due % 256);
      if (at >= 59990) continue;
      const double heard = Rms(PlayAndListen(movie, 6));
      const auto [left, right] = LibraryLevels(reference, at, 6);
      const double library = std::sqrt((left * left + right * right) / 2);
      EXPECT_NEAR(heard, library, library * 0.1) << "the library's level from there on";
      EXPECT_NEAR(heard, full, full * 0.1) << "the tone's level from there on";
      EXPECT_EQ(FrameNumberOf(movie), reference.FrameDueAt((at + 300) * 1000) % 256);
      kit::PauseImageMovie(movie);
    }
    kit::DeleteImage(movie);
  }
}



TEST_F(MovieMadeTest, LoopedMoviesShowTheFrameDueInEveryLapAndAreHeardAcrossTheSeam) {
  // Constant and variable frame rates in .mp4 (frame 3 held two seconds) and an MPEG program
  // stream, with their sound. The kit never loops a movie: as the game does, a movie found ended
  // is sought to its start and played again.
  MovieSpec constant = Spec();
  constant.videoEncoder = "libx264";
  MovieSpec variable = constant;
  variable.frames = 8;
  variable.frameStartsMs = {0, 33, 66, 100, 2100, 2133, 2166, 2200};
  variable.soundSeconds = 2.233;
  MovieSpec mpg = Spec();
  mpg.frames = 60;
  struct Case {
    MovieKind kind;
    const MovieSpec* spec;
    const char* name;
  };
  const Case cases[] = {{MovieKind::Mp4, &constant, "constant rate .mp4"},
                        {MovieKind::Mp4, &variable, "variable rate .mp4"},
                        {MovieKind::Mpg, &mpg, ".mpg"}};
  const double full = 0.5 / std::sqrt(2.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MovieSpec& spec = *c.spec;
    const std::string path = Write(c.kind, spec);
    // The frame due by the library's timestamps.
    const testsupport::ReferenceMovie reference = testsupport::DecodeReferenceMovie(path, {});
    ASSERT_TRUE(reference.opened);
    auto due = [&](int64_t ms) { return reference.FrameDueAt(ms * 1000); };
    int movie = kit::LoadImageFile(path);
    ASSERT_NE(movie, -1);
    kit::PlayImageMovie(movie);
    int laps = 0;
    int64_t lastPosition = 0;
    std::vector<double> seamLevels;
    std::vector<float> window;
    int sinceSeam = -1;
    std::vector<float> before;  // the sound of the last steps
    const int64_t length = spec.frameStartsMs.empty() ? spec.frames * kFrameTimeUs / 1000 : 2233;
    for (int step = 1; step * 20 <= length * 5 / 2; ++step) {
      Advance(20);
      std::vector<float> block = Pull(960);
      before.insert(before.end(), block.begin(), block.end());
      if (before.size() > 3 * block.size())
        before.erase(before.begin(), before.begin() + block.size());
      const int64_t position = kit::GetImageMoviePosition(movie);
      if (kit::IsImageMoviePlaying(movie) == 1) {
        // The position read is in whole milliseconds.
        const int shown = FrameNumberOf(movie);
        EXPECT_TRUE(shown == due(position) || shown == due(position + 1))
            << "lap " << laps << " at " << position << " ms: frame " << shown;
      } else {
        // Ended: on the last frame, no later than the last frame's own time (and the sound's
        // few milliseconds past it) after it began.
        EXPECT_EQ(FrameNumberOf(movie), spec.frames - 1);
        EXPECT_LE(position, length + kSoundOverhangMs);
        EXPECT_GE(lastPosition, length - 20) << "the movie ended early";
        kit::SeekImageMovie(movie, 0);
        kit::PlayImageMovie(movie);
        ++laps;
        sinceSeam = 0;
        window = before;
        continue;
      }
      lastPosition = position;
      // The 160 ms about each seam.
      if (sinceSeam >= 0) {
        window.insert(window.end(), block.begin(), block.end());
        if (++sinceSeam == 5) {
          seamLevels.push_back(Rms(window));
          window.clear();
          sinceSeam = -1;
        }
      }
    }
    EXPECT_EQ(laps, 2);
    for (double level : seamLevels) EXPECT_GT(level, full * 0.7) << "heard across the seam";
    kit::DeleteImage(movie);
  }
}

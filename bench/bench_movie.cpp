// Movie playback cost: a 10-second, 640x480, 30 frames a second movie of a moving, finely
// detailed pattern at about 3 Mbit/s, written once as Theora in Ogg and once as MPEG-4 in mp4.
// The synchronous path (demux, decode, colour conversion and the swap into the image, on the
// calling thread) per frame, and the main thread's share per frame while the worker decodes.
// Then the seek in a 60-second, 640x360 Theora movie of the same pattern at about 1 Mbit/s: a
// seek and the frame due brought onto the image at once, to 1 s and to 59 s (a load of a save
// made there does the same), and the ratio of the two.
// Plain timing: the median pump of a whole playback in each of three rounds, printed as the best
// and the median round, the last lines the median rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_figures.h"
#include "platform/image.h"
#include "platform/movie.h"
#include "platform/movie_images.h"
#include "tests/support/harness.h"
#include "tests/support/movie_writer.h"
#include "tests/support/test_paths.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 300;
constexpr int kFrameTimeUs = 33333;

using benchfigures::Median;

// Plays the movie frame by frame through the pump; the time of each pump, in microseconds.
std::vector<double> PumpTimes(testsupport::HeadlessKit& kit, int movie, bool worker) {
  kit::movie::SetMovieWorker(worker ? 1 : 0);
  kit::SeekImageMovie(movie, 0);
  kit::PlayImageMovie(movie);
  kit.Pump();
  std::vector<double> times;
  for (int frame = 1; frame < kFrames; ++frame) {
    kit.AdvanceClock(kFrameTimeUs / 1000);
    if (worker) std::this_thread::sleep_for(std::chrono::milliseconds(8));
    auto start = Clock::now();
    kit.Pump();
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  kit::PauseImageMovie(movie);
  kit::movie::SetMovieWorker(0);
  return times;
}

// The time of a seek and the showing of the frame due, in milliseconds: the median of a few,
// each from the other end of the movie.
double SeekTime(int movie, int64_t toMs, int64_t fromMs) {
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    kit::SeekImageMovie(movie, fromMs);
    kit::ShowImageMovieFrame(movie);
    auto start = Clock::now();
    kit::SeekImageMovie(movie, toMs);
    kit::ShowImageMovieFrame(movie);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return Median(times);
}

}  // namespace

int main() {
  std::string folder = testsupport::MakeScratchFolder("bench-movie");
  testsupport::MovieSpec spec;
  spec.width = 640;
  spec.height = 480;
  spec.frames = kFrames;
  spec.detailed = true;
  spec.bitRate = 3000000;
  spec.withSound = true;
  std::string ogv = folder + "movie.ogv", mp4 = folder + "movie.mp4";
  if (!testsupport::WriteMovieFile(ogv, testsupport::MovieKind::Ogv, spec) ||
      !testsupport::WriteMovieFile(mp4, testsupport::MovieKind::Mp4, spec)) {
    std::fprintf(stderr, "bench_movie: the movies could not be written\n");
    return 1;
  }
  testsupport::HeadlessKit kit(640, 480);
  int ogvMovie = kit::LoadImageFile(ogv);
  int mp4Movie = kit::LoadImageFile(mp4);
  if (ogvMovie == -1 || mp4Movie == -1) {
    std::fprintf(stderr, "bench_movie: the movies could not be opened\n");
    return 1;
  }
  std::vector<double> ogvFrame, mp4Frame, upload;
  for (int round = 0; round < 3; ++round) {
    ogvFrame.push_back(Median(PumpTimes(kit, ogvMovie, false)) / 1000.0);
    mp4Frame.push_back(Median(PumpTimes(kit, mp4Movie, false)) / 1000.0);
    // The main thread's share: that of the movie where it is the larger.
    upload.push_back(std::max(Median(PumpTimes(kit, ogvMovie, true)),
                              Median(PumpTimes(kit, mp4Movie, true))));
  }
  kit::DeleteAllImages();

  testsupport::MovieSpec longSpec = spec;
  longSpec.width = 640;
  longSpec.height = 360;
  longSpec.frames = 1800;
  longSpec.bitRate = 1000000;
  std::string longOgv = folder + "long.ogv";
  if (!testsupport::WriteMovieFile(longOgv, testsupport::MovieKind::Ogv, longSpec)) {
    std::fprintf(stderr, "bench_movie: the long movie could not be written\n");
    return 1;
  }
  int longMovie = kit::LoadImageFile(longOgv);
  if (longMovie == -1) {
    std::fprintf(stderr, "bench_movie: the long movie could not be opened\n");
    return 1;
  }
  std::vector<double> seekNear, seekFar;
  for (int round = 0; round < 3; ++round) {
    seekNear.push_back(SeekTime(longMovie, 1000, 59000));
    seekFar.push_back(SeekTime(longMovie, 59000, 1000));
  }
  kit::DeleteAllImages();
  testsupport::RemoveScratchFolder(folder);
  benchfigures::PrintBestAndMedian("ogv_frame_ms", ogvFrame, "ms", 3);
  benchfigures::PrintBestAndMedian("mp4_frame_ms", mp4Frame, "ms", 3);
  benchfigures::PrintBestAndMedian("upload_us", upload, "us", 1);
  std::printf("RESULT ogv_frame_ms %.3f ms\n", Median(ogvFrame));
  std::printf("RESULT mp4_frame_ms %.3f ms\n", Median(mp4Frame));
  benchfigures::PrintBestAndMedian("ogv_seek_1s_ms", seekNear, "ms", 2);
  benchfigures::PrintBestAndMedian("ogv_seek_59s_ms", seekFar, "ms", 2);
  std::printf("RESULT upload_us %.1f us\n", Median(upload));
  std::printf("RESULT ogv_seek_1s_ms %.2f ms\n", Median(seekNear));
  std::printf("RESULT ogv_seek_59s_ms %.2f ms\n", Median(seekFar));
  std::printf("RESULT ogv_seek_59s_over_1s %.2f x\n", Median(seekFar) / Median(seekNear));
  return 0;
}

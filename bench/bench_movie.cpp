// Movie playback cost: a 10-second, 640x480, 30 frames a second movie of a moving, finely
// detailed pattern at about 3 Mbit/s, written once as Theora in Ogg and once as MPEG-4 in mp4.
// The synchronous path (demux, decode, colour conversion and the swap into the image, on the
// calling thread) per frame, and the main thread's share per frame while the worker decodes.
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
  testsupport::RemoveScratchFolder(folder);
  benchfigures::PrintBestAndMedian("ogv_frame_ms", ogvFrame, "ms", 3);
  benchfigures::PrintBestAndMedian("mp4_frame_ms", mp4Frame, "ms", 3);
  benchfigures::PrintBestAndMedian("upload_us", upload, "us", 1);
  std::printf("RESULT ogv_frame_ms %.3f ms\n", Median(ogvFrame));
  std::printf("RESULT mp4_frame_ms %.3f ms\n", Median(mp4Frame));
  std::printf("RESULT upload_us %.1f us\n", Median(upload));
  return 0;
}

// Movie playback cost: a 10-second, 640x480, 30 frames a second movie of a moving, finely
// detailed pattern at about 3 Mbit/s, written once as Theora in Ogg and once as MPEG-4 in mp4.
// The synchronous path (demux, decode, colour conversion and the swap into the image, on the
// calling thread) per frame, and the main thread's share per frame while the worker decodes.
// Plain timing, medians over the frames.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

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

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// Plays the movie frame by frame through the pump; the median time of one pump, in microseconds.
double PumpMedian(testsupport::HeadlessKit& kit, int movie, bool worker) {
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
  double ogvFrame = PumpMedian(kit, ogvMovie, false);
  double mp4Frame = PumpMedian(kit, mp4Movie, false);
  double upload = std::max(PumpMedian(kit, ogvMovie, true), PumpMedian(kit, mp4Movie, true));
  kit::DeleteAllImages();
  testsupport::RemoveScratchFolder(folder);
  std::printf("RESULT ogv_frame_ms %.3f ms\n", ogvFrame / 1000.0);
  std::printf("RESULT mp4_frame_ms %.3f ms\n", mp4Frame / 1000.0);
  std::printf("RESULT upload_us %.1f us\n", upload);
  return 0;
}

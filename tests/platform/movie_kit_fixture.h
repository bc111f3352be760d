// The kit's movies under the headless clock: a fixture that writes movie files at test time,
// plays them on images and reads their frames back from the image and their sound from the
// mixed output.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/image.h"
#include "platform/movie.h"
#include "platform/movie_images.h"
#include "platform/movie_source.h"
#include "platform/sound.h"
#include "tests/support/harness.h"
#include "tests/support/movie_writer.h"
#include "tests/support/test_paths.h"

namespace movietest {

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

inline const KindCase kKinds[] = {{MovieKind::Ogv, "ogv"},
                           {MovieKind::Mp4, "mp4"},
                           {MovieKind::Avi, "avi"},
                           {MovieKind::Mpg, "mpg"}};

// The frame number a frame's bar code gives (-1 when it cannot be read).
inline int FrameNumberOf(int image) {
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

inline bool ColourNear(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(d) > tolerance) return false;
  }
  return true;
}

inline double Rms(const std::vector<float>& samples) {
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

// The tests that are not run once per kind of movie (their suite spans more than one test file).
class MovieFileTest : public MovieTest {};

}  // namespace movietest

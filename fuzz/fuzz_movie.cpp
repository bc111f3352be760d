// A movie file loaded as an image and played for a few frames on the headless clock, with a seek
// and its sound pulled from the mixer. The first byte chooses the file's kind (Theora in Ogg,
// MPEG-4 in mp4 or avi, MPEG-1 in mpg); the file follows.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/audio.h"
#include "platform/image.h"
#include "platform/movie.h"
#include "tests/support/harness.h"

namespace {

constexpr const char* kExtensions[] = {".ogv", ".mp4", ".avi", ".mpg"};
constexpr int kPlayedSteps = 6;
constexpr int kStepMs = 40;
constexpr int kPulledFrames = 2048;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::BeginRun();
  static testsupport::HeadlessKit kit(64, 48);
  const std::string path = fuzz::PutFile(std::string("movie") + kExtensions[data[0] % 4], data + 1,
                                         size - 1);
  const int movie = kit::LoadImageFile(path);
  if (movie == -1) return 0;
  if (kit::PlayImageMovie(movie) == 0) {
    std::vector<float> out(static_cast<std::size_t>(kPulledFrames) * 2);
    for (int step = 0; step < kPlayedSteps; ++step) {
      kit.AdvanceClock(kStepMs);
      kit.Pump();
      kit::MixSoundOutput(out.data(), kPulledFrames);
      if (step == kPlayedSteps / 2) kit::SeekImageMovie(movie, 10);
    }
  }
  kit::DeleteImage(movie);
  return 0;
}

// A sound file of libsndfile (WAV, also FLAC or AIFF), loaded whole and streamed, played through
// the kit mixer for a bounded number of frames.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::BeginRun();
  fuzz::PlaySoundImage(data, size);
  return 0;
}

// An Ogg Opus file, loaded whole and streamed, played through the kit mixer for a bounded number
// of frames. The page checksums are put right first, so that changes inside pages reach it.
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::BeginRun();
  const std::vector<uint8_t> bytes = fuzz::WithOggChecksums(data, size);
  fuzz::PlaySoundImage(bytes.data(), bytes.size());
  return 0;
}

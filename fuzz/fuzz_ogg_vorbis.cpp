// An Ogg Vorbis file, loaded whole and streamed, played through the kit mixer for a bounded number
// of frames, and searched for its loop tags as the sound manager searches a BGM's file. The page
// checksums are put right first, so that changes inside pages reach it.
#include "fuzz/fuzz_support.h"
#include "sound/sound_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::BeginRun();
  const std::vector<uint8_t> bytes = fuzz::WithOggChecksums(data, size);
  fuzz::PlaySoundImage(bytes.data(), bytes.size());
  SoundManager manager;
  ReadOggLoopTags(manager, 1, bytes);
  return 0;
}

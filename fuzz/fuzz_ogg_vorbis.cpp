// An Ogg Vorbis file, loaded whole and streamed, played through the kit mixer for a bounded number
// of frames, and searched for its loop tags as the sound manager searches a BGM's file. The page
// checksums are put right first, so that changes inside pages reach it.
#include "fuzz/fuzz_support.h"
#include "sound/sound_manager.h"

// vorbisfile (1.3.7) leaks on some damaged files whose open fails: a list of serial numbers, or
// a part's headers as libvorbis read them (its vorbis_info). The kit holds nothing there to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvorbisfile.so\nleak:libvorbis.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::BeginRun();
  const std::vector<uint8_t> bytes = fuzz::WithOggChecksums(data, size);
  fuzz::PlaySoundImage(bytes.data(), bytes.size());
  SoundManager manager;
  ReadOggLoopTags(manager, 1, bytes);
  return 0;
}

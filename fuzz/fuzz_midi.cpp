// A standard MIDI file: the kit's own SMF reader (timing, tempo map, length), then the player's
// probe as a song is added to the list, and a short play of a song it took.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/audio.h"
#include "platform/midi.h"
#include "platform/midi_file.h"

namespace {

constexpr int kSongItem = 1;
constexpr int kPulledFrames = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::BeginRun();
  kit::MidiTiming timing;
  if (kit::ReadMidiTiming(data, size, timing)) {
    double length = timing.LengthMs();
    timing.MsToTicks(length / 2);
  }
  static const bool deviceOpen = kit::GGS4OpenDevice(-1, nullptr) == 0;
  if (!deviceOpen || size > static_cast<std::size_t>(INT32_MAX)) return 0;
  if (kit::GGS4AddListFromMemory(data, static_cast<int>(size), 1, kSongItem) == 0) {
    kit::GGS4SetMasterVolume(0);
    if (kit::GGS4Play(1, kSongItem, 0, 0, 0) == 0) {
      std::vector<float> out(static_cast<std::size_t>(kPulledFrames) * 2);
      kit::MixSoundOutput(out.data(), kPulledFrames);
      kit::GGS4Stop(0);
    }
  }
  kit::GGS4ClearList();
  return 0;
}

// The start of a long piece of music: a 10-minute Ogg Vorbis file (about 10 MB, 44.1 kHz stereo)
// made a kit sound as background music is (kept compressed, decoded while it plays), started
// looping and its first frame mixed. This is what a map or a sound command waits for before the
// music plays. Prints the best and the median of seven rounds, in milliseconds of wall time, the
// last line the median.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/bench_figures.h"
#include "platform/audio.h"
#include "platform/sound.h"
#include "tests/support/audio_writer.h"

namespace {

constexpr int kSeconds = 600;
constexpr int kRate = 44100;
constexpr int kRounds = 7;

// Two tones a fifth apart that rise and fall over soft noise: enough in it that the encoder
// spends its bits as on music.
testsupport::AudioSignal LongMusic() {
  uint32_t noise = 12345;
  testsupport::AudioSignal signal = testsupport::SineSignal(220, 0.3f, 1LL * kSeconds * kRate, kRate, 2);
  const testsupport::AudioSignal fifth =
      testsupport::SineSignal(330, 0.2f, 1LL * kSeconds * kRate, kRate, 2);
  for (std::size_t i = 0; i < signal.samples.size(); ++i) {
    const double swell = 0.6 + 0.4 * ((i / 2) % (kRate * 4) < kRate * 2 ? 1.0 : -1.0) * 0.5;
    noise = noise * 1664525u + 1013904223u;
    const double hiss = (static_cast<double>(noise >> 8) / (1 << 24) - 0.5) * 0.1;
    signal.samples[i] = static_cast<float>((signal.samples[i] + fifth.samples[i]) * swell + hiss);
  }
  return signal;
}

double StartMilliseconds(const std::vector<uint8_t>& file) {
  std::vector<float> out(512 * 2);
  const auto start = std::chrono::steady_clock::now();
  kit::SetSoundLoadOption(0);
  const int sound = kit::CreateSoundFromFileImage(file.data(), file.size(), 3);
  if (sound == -1) {
    std::fprintf(stderr, "the music could not be made\n");
    return 0.0;
  }
  kit::StartSound(sound, kit::kPlayLoop, 1);
  kit::MixSoundOutput(out.data(), 512);
  const auto end = std::chrono::steady_clock::now();
  kit::DeleteSound(sound);
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main() {
  const std::vector<uint8_t> file = testsupport::WriteOggVorbis(LongMusic(), {}, 0.45);
  std::printf("a %d-second Ogg Vorbis file of %.1f MB\n", kSeconds, file.size() / 1e6);
  std::vector<double> rounds;
  for (int i = 0; i < kRounds; ++i) rounds.push_back(StartMilliseconds(file));
  benchfigures::PrintBestAndMedian("music_start_ms", rounds, "ms", 2);
  std::printf("RESULT music_start_ms %.2f ms\n", benchfigures::Median(rounds));
  return 0;
}

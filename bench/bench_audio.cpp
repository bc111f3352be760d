// Mixer cost: 32 looping voices, 16 of them resampled, mixed for 60 s of output. Prints the share
// of one core that mixing in real time would take: the best and the median of five runs, the
// last line the median.
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

#include "bench/bench_figures.h"
#include "platform/audio.h"
#include "platform/sound.h"
#include "tests/support/audio_writer.h"

namespace {

constexpr int kVoices = 32;
constexpr int kResampled = 16;
constexpr int kSeconds = 60;
constexpr int kBlock = 1024;  // frames per device callback
// Frequency percentages of the resampled voices, as games give them.
constexpr int kPercents[kResampled] = {50, 60, 70, 75, 80, 90, 110, 120,
                                       130, 140, 150, 160, 170, 180, 190, 200};

double MixSeconds() {
  kit::DeleteAllSounds(0);
  kit::SetSoundLoadOption(1);
  auto mono = testsupport::WriteWav(testsupport::SineSignal(440, 0.02f, 48000, 48000, 1));
  auto stereo = testsupport::WriteWav(testsupport::SineSignal(330, 0.02f, 48000, 48000, 2));
  for (int i = 0; i < kVoices; ++i) {
    const auto& bytes = (i % 2) ? stereo : mono;
    int sound = kit::CreateSoundFromFileImage(bytes.data(), bytes.size(), 3);
    kit::SetSoundVolume(sound, 200);
    kit::SetSoundPan(sound, (i * 37) % 511 - 255);
    if (i < kResampled) kit::SetSoundFrequency(sound, 48000 * kPercents[i] / 100);
    kit::StartSound(sound, kit::kPlayLoop, 1);
  }
  std::vector<float> out(kBlock * 2);
  const long long total = static_cast<long long>(kSeconds) * kit::kMixRate;
  // Processor time, not wall time, so that other work on the machine does not count.
  std::clock_t start = std::clock();
  for (long long done = 0; done < total; done += kBlock) kit::MixSoundOutput(out.data(), kBlock);
  std::clock_t end = std::clock();
  kit::DeleteAllSounds(0);
  return static_cast<double>(end - start) / CLOCKS_PER_SEC;
}

}  // namespace

int main() {
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) runs.push_back(MixSeconds());
  std::sort(runs.begin(), runs.end());
  double median = runs[2];
  std::printf("mixed %d voices (%d resampled) for %d s of output in %.3f s of processor time "
              "(median of 5)\n",
              kVoices, kResampled, kSeconds, median);
  std::vector<double> percents;
  for (double seconds : runs) percents.push_back(seconds / kSeconds * 100.0);
  benchfigures::PrintBestAndMedian("mix_core_percent", percents, "%", 2);
  std::printf("RESULT mix_core_percent %.2f %%\n", median / kSeconds * 100.0);
  return 0;
}

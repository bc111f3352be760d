// The headless back end's sound output: pulled from the mixer as the clock goes on, at pumps as
// well as at presents, so that a sound starts in the output where the clock stood when it was
// started.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "platform/audio.h"
#include "platform/headless/headless.h"
#include "platform/sound.h"
#include "tests/support/audio_writer.h"
#include "tests/support/harness.h"

namespace {

std::size_t KeptFrames() { return kit::headless::KeptMixedOutput().size() / kit::kMixChannels; }

TEST(HeadlessAudio, SoundStartsWhereTheClockStoodNotAtTheLastPresent) {
  testsupport::HeadlessKit kit;
  ASSERT_TRUE(kit.Started());
  kit::headless::KeepMixedOutput(true);
  ASSERT_TRUE(kit.StepFrame());
  const std::size_t atPresent = KeptFrames();

  // 20 ms and a pump later, without a present, the output has been mixed up to the clock.
  kit.AdvanceClock(20);
  ASSERT_TRUE(kit.Pump());
  const std::size_t atStart = KeptFrames();
  EXPECT_NEAR(static_cast<double>(atStart - atPresent),
              (20000 + kit::headless::kPumpMicroseconds) * 0.048, 1.0);

  std::vector<uint8_t> wav =
      testsupport::WriteWav(testsupport::SineSignal(1000.0, 0.5f, 4800), true);
  int sound = kit::CreateSoundFromFileImage(wav.data(), wav.size());
  ASSERT_GT(sound, 0);
  kit::StartSound(sound, kit::kPlayOnce, 1);
  kit.AdvanceClock(30);
  ASSERT_TRUE(kit.StepFrame());

  // Silence up to the start, the tone from there on.
  const std::vector<float>& kept = kit::headless::KeptMixedOutput();
  std::size_t first = KeptFrames();
  for (std::size_t i = atPresent; i < KeptFrames(); ++i) {
    if (std::fabs(kept[i * kit::kMixChannels]) > 1e-4f) {
      first = i;
      break;
    }
  }
  EXPECT_NEAR(static_cast<double>(first), static_cast<double>(atStart), 48.0);
  kit::DeleteSound(sound);
}

}  // namespace

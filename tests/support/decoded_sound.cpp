/*
 * Pulls a decoder dry in blocks of 4096 frames; Read counts frames, so each append takes got times
 * the channel count.
 */
#include "tests/support/decoded_sound.h"

namespace testsupport {

std::vector<float> DecodeAll(kit::audio::Decoder& decoder) {
  std::vector<float> samples;
  std::vector<float> block(4096 * static_cast<std::size_t>(decoder.Info().channels));
  for (long got; (got = decoder.Read(block.data(), 4096)) > 0;)
    samples.insert(samples.end(), block.begin(), block.begin() + got * decoder.Info().channels);
  return samples;
}

}  // namespace testsupport

// Reading a kit sound decoder to its end, the way the mixer reads it, for comparisons.
#pragma once

#include <vector>

#include "platform/audio_decoders.h"

namespace testsupport {

// Every sample of a decoder (interleaved, as it hands them out), read to its end.
std::vector<float> DecodeAll(kit::audio::Decoder& decoder);

}  // namespace testsupport

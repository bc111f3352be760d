#include "data/scrambler.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kKeyMultiplier = 0x01000193u;
constexpr uint32_t kZeroStateReplacement = 0x6D2B79F5u;
constexpr uint8_t kCheckPolynomial = 0x07;

uint32_t ReadSeedSetting() {
  const char* text = std::getenv("KUVO_SCRAMBLER_SEED");
  if (text == nullptr || *text == '\0') return kDefaultScramblerSeed;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 0);
  if (end == text || *end != '\0') return kDefaultScramblerSeed;
  return static_cast<uint32_t>(value);
}

std::array<uint8_t, 256> BuildCheckTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint8_t value = static_cast<uint8_t>(i);
    for (int bit = 0; bit < 8; ++bit) {
      value = (value & 0x80) ? static_cast<uint8_t>((value << 1) ^ kCheckPolynomial)
                             : static_cast<uint8_t>(value << 1);
    }
    table[i] = value;
  }
  return table;
}

inline uint32_t NextState(uint32_t state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

}  // namespace

uint32_t ScramblerSeed() {
  static const uint32_t seed = ReadSeedSetting();
  return seed;
}

void ApplyScramblePass(uint8_t* bytes, std::size_t count, uint8_t key) {
  uint32_t state = ScramblerSeed() ^ (static_cast<uint32_t>(key) * kKeyMultiplier);
  if (state == 0) state = kZeroStateReplacement;
  std::size_t index = 0;
  for (; index + 4 <= count; index += 4) {
    state = NextState(state);
    bytes[index] ^= static_cast<uint8_t>(state);
    bytes[index + 1] ^= static_cast<uint8_t>(state >> 8);
    bytes[index + 2] ^= static_cast<uint8_t>(state >> 16);
    bytes[index + 3] ^= static_cast<uint8_t>(state >> 24);
  }
  if (index < count) {
    state = NextState(state);
    for (int shift = 0; index < count; ++index, shift += 8) {
      bytes[index] ^= static_cast<uint8_t>(state >> shift);
    }
  }
}

uint8_t ComputeCheckValue(const uint8_t* bytes, std::size_t count) {
  return ContinueCheckValue(kCheckInitialValue, bytes, count);
}

uint8_t ContinueCheckValue(uint8_t value, const uint8_t* bytes, std::size_t count) {
  static const std::array<uint8_t, 256> table = BuildCheckTable();
  for (std::size_t i = 0; i < count; ++i) value = table[value ^ bytes[i]];
  return value;
}

#include "data/scrambler.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// Bytes the check takes per step of its sliced form.
constexpr int kCheckSlice = 16;

// The check's tables: table 0 is the one-byte step (the register after one byte b from 0),
// table k the same step followed by k zero bytes. The check is linear, so sixteen bytes from a
// register c give table15[c ^ b0] ^ table14[b1] ^ ... ^ table0[b15].
using CheckTables = std::array<std::array<uint8_t, 256>, kCheckSlice>;

CheckTables BuildCheckTables() {
  CheckTables tables{};
  for (int i = 0; i < 256; ++i) {
    uint8_t value = static_cast<uint8_t>(i);
    for (int bit = 0; bit < 8; ++bit) {
      value = (value & 0x80) ? static_cast<uint8_t>((value << 1) ^ kCheckPolynomial)
                             : static_cast<uint8_t>(value << 1);
    }
    tables[0][i] = value;
  }
  for (int k = 1; k < kCheckSlice; ++k) {
    for (int i = 0; i < 256; ++i) tables[k][i] = tables[0][tables[k - 1][i]];
  }
  return tables;
}

// The first state of a key's stream.
uint32_t FirstState(uint8_t key) {
  uint32_t state = ScramblerSeed() ^ (static_cast<uint32_t>(key) * kKeyMultiplier);
  return state == 0 ? kZeroStateReplacement : state;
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
  ApplyScramblePasses(bytes, count, &key, 1);
}

namespace {

// The key stream runs in lanes: the body's words are cut into kScrambleLanes runs of equal
// length, and one vector steps the generators of all runs at once. The generator is linear over
// the bits of its state, so the state at the start of each run is a bit-matrix power of the
// step applied to the first state.
constexpr int kScrambleLanes = 8;
// Words of a block of the stream, made in the vector and then laid over the runs.
constexpr std::size_t kScrambleBlock = 64;
// Below this many words the stream is made one word at a time.
constexpr std::size_t kLanedScrambleWords = 4096;

typedef uint32_t StateLanes __attribute__((vector_size(4 * kScrambleLanes)));

// A linear map of 32-bit states: column i is the image of bit i.
struct BitMatrix {
  std::array<uint32_t, 32> column{};
};

uint32_t Apply(const BitMatrix& m, uint32_t state) {
  uint32_t image = 0;
  for (int bit = 0; bit < 32; ++bit) {
    if ((state >> bit) & 1u) image ^= m.column[static_cast<std::size_t>(bit)];
  }
  return image;
}

// a after b.
BitMatrix After(const BitMatrix& a, const BitMatrix& b) {
  BitMatrix product;
  for (std::size_t bit = 0; bit < 32; ++bit) product.column[bit] = Apply(a, b.column[bit]);
  return product;
}

// The map of n generator steps.
BitMatrix StepPower(uint64_t n) {
  BitMatrix step, power;
  for (std::size_t bit = 0; bit < 32; ++bit) {
    step.column[bit] = NextState(1u << bit);
    power.column[bit] = 1u << bit;
  }
  for (; n != 0; n >>= 1) {
    if (n & 1) power = After(step, power);
    step = After(step, step);
  }
  return power;
}

inline void XorWord(uint8_t* p, uint32_t stream) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  word ^= stream;
  std::memcpy(p, &word, 4);
}

// Up to three passes over count bytes; a missing pass has the state 0, whose stream is all 0.
// The lanes fit one register of the wider vector units where the processor has them.
__attribute__((target_clones("avx2", "default"))) void ApplyThreePasses(uint8_t* bytes, std::size_t count, const uint32_t first[3]) {
  const std::size_t words = count / 4;
  if (words < kLanedScrambleWords) {
    uint32_t a = first[0], b = first[1], c = first[2];
    for (std::size_t w = 0; w < words; ++w) {
      a = NextState(a);
      b = NextState(b);
      c = NextState(c);
      XorWord(bytes + 4 * w, a ^ b ^ c);
    }
  } else {
    const std::size_t run = (words + kScrambleLanes - 1) / kScrambleLanes;
    StateLanes lanes[3];
    for (int k = 0; k < 3; ++k) {
      const BitMatrix jump = StepPower(run);
      uint32_t state = first[k];
      for (int lane = 0; lane < kScrambleLanes; ++lane) {
        lanes[k][lane] = state;
        state = Apply(jump, state);
      }
    }
    uint32_t streams[kScrambleBlock][kScrambleLanes];
    for (std::size_t start = 0; start < run; start += kScrambleBlock) {
      const std::size_t n = std::min(kScrambleBlock, run - start);
      for (std::size_t i = 0; i < n; ++i) {
        for (StateLanes& s : lanes) {
          s ^= s << 13;
          s ^= s >> 17;
          s ^= s << 5;
        }
        const StateLanes stream = lanes[0] ^ lanes[1] ^ lanes[2];
        std::memcpy(streams[i], &stream, sizeof stream);
      }
      for (int lane = 0; lane < kScrambleLanes; ++lane) {
        const std::size_t base = static_cast<std::size_t>(lane) * run + start;
        if (base >= words) break;
        const std::size_t m = std::min(n, words - base);
        uint8_t* p = bytes + 4 * base;
        for (std::size_t i = 0; i < m; ++i) XorWord(p + 4 * i, streams[i][lane]);
      }
    }
  }
  if (words * 4 < count) {
    const BitMatrix tail = StepPower(words + 1);
    const uint32_t stream = Apply(tail, first[0]) ^ Apply(tail, first[1]) ^ Apply(tail, first[2]);
    for (std::size_t index = words * 4; index < count; ++index) {
      bytes[index] ^= static_cast<uint8_t>(stream >> (8 * (index % 4)));
    }
  }
}

}  // namespace

void ApplyScramblePasses(uint8_t* bytes, std::size_t count, const uint8_t* keys, int keyCount) {
  // The passes combine by XOR, so three at a time share one walk over the bytes.
  for (int first = 0; first < keyCount; first += 3) {
    const int passes = std::min(3, keyCount - first);
    const uint32_t states[3] = {FirstState(keys[first]),
                                passes > 1 ? FirstState(keys[first + 1]) : 0u,
                                passes > 2 ? FirstState(keys[first + 2]) : 0u};
    ApplyThreePasses(bytes, count, states);
  }
}

uint8_t ComputeCheckValue(const uint8_t* bytes, std::size_t count) {
  return ContinueCheckValue(kCheckInitialValue, bytes, count);
}

namespace {

// The check over the sliced tables, a byte or sixteen at a time.
uint8_t TableCheck(uint8_t value, const uint8_t* bytes, std::size_t count) {
  static const CheckTables tables = BuildCheckTables();
  std::size_t i = 0;
  for (; i + kCheckSlice <= count; i += kCheckSlice) {
    const uint8_t* p = bytes + i;
    // Only the first table waits for the register; the others are summed beside it. The empty
    // statement keeps the compiler from folding that sum back into the register's chain, which
    // would make every step wait for all sixteen lookups.
    uint32_t rest = 0;
    for (int k = 1; k < kCheckSlice; ++k) rest ^= tables[kCheckSlice - 1 - k][p[k]];
    asm("" : "+r"(rest));
    value = static_cast<uint8_t>(tables[kCheckSlice - 1][value ^ p[0]] ^ rest);
  }
  for (; i < count; ++i) value = tables[0][value ^ bytes[i]];
  return value;
}

#if defined(__x86_64__)
// The check is the remainder of the bytes, read as one polynomial over two elements (the first
// byte's high bit the highest power), times x^8, by x^8 + x^2 + x + 1. Any polynomial with the same
// remainder may stand for the bytes read so far, so 128 bits of them followed by n more bits are
// folded into a product that is no longer than the bits that follow: for 128 bits H x^64 + L,
// shifted by n bits, H * (x^(n+64) mod P) + L * (x^n mod P). The processor's carry-less multiply
// makes those products; four sums of 128 bits run beside each other, 64 bytes a step.
constexpr std::size_t kFoldBytes = 64;

// x^n mod P, as the low byte of a number.
uint64_t PowerRemainder(int n) {
  uint32_t value = 1;
  for (int i = 0; i < n; ++i) {
    value <<= 1;
    if (value & 0x100u) value ^= 0x100u | kCheckPolynomial;
  }
  return value;
}

__attribute__((target("pclmul,ssse3"))) __m128i Fold(__m128i sum, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(sum, constants, 0x00),
                       _mm_clmulepi64_si128(sum, constants, 0x11));
}

// Byte 0 becomes the highest byte of the register.
__attribute__((target("pclmul,ssse3"))) __m128i ByteReversal() {
  return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

__attribute__((target("pclmul,ssse3"))) __m128i LoadReversed(const uint8_t* p, __m128i reverse) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

__attribute__((target("pclmul,ssse3"))) uint8_t FoldedCheck(uint8_t value, const uint8_t* bytes,
                                                             std::size_t count) {
  const std::size_t blocks = count / kFoldBytes;
  if (blocks < 2) return TableCheck(value, bytes, count);
  const __m128i reverse = ByteReversal();
  static const __m128i by512 = _mm_set_epi64x(static_cast<long long>(PowerRemainder(512 + 64)),
                                              static_cast<long long>(PowerRemainder(512)));
  static const __m128i by128 = _mm_set_epi64x(static_cast<long long>(PowerRemainder(128 + 64)),
                                              static_cast<long long>(PowerRemainder(128)));
  __m128i sums[4];
  for (int k = 0; k < 4; ++k) sums[k] = LoadReversed(bytes + 16 * k, reverse);
  // A starting register is the same as that value added to the first byte.
  sums[0] = _mm_xor_si128(sums[0], _mm_slli_si128(_mm_cvtsi32_si128(value), 15));
  for (std::size_t block = 1; block < blocks; ++block) {
    const uint8_t* p = bytes + block * kFoldBytes;
    for (int k = 0; k < 4; ++k) sums[k] = _mm_xor_si128(Fold(sums[k], by512), LoadReversed(p + 16 * k, reverse));
  }
  __m128i sum = sums[0];
  for (int k = 1; k < 4; ++k) sum = _mm_xor_si128(Fold(sum, by128), sums[k]);
  alignas(16) uint8_t folded[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(folded), _mm_shuffle_epi8(sum, reverse));
  const uint8_t register_ = TableCheck(0, folded, sizeof folded);
  return TableCheck(register_, bytes + blocks * kFoldBytes, count - blocks * kFoldBytes);
}

bool HasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  return has;
}
#endif

}  // namespace

uint8_t ContinueCheckValue(uint8_t value, const uint8_t* bytes, std::size_t count) {
#if defined(__x86_64__)
  if (HasCarrylessMultiply()) return FoldedCheck(value, bytes, count);
#endif
  return TableCheck(value, bytes, count);
}

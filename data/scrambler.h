// The protection step of data files and save files: a keyed byte stream laid over a file's body
// and a one-byte check of the plain body. This is obfuscation against casual editing, not
// security: the keys travel in the file's own header.
//
// Key stream. Each pass has one key byte k. Its generator is the 32-bit xorshift
//     s0 = ScramblerSeed() XOR (k * 0x01000193), replaced by 0x6D2B79F5 when that is 0;
//     s(i+1) = xorshift(s(i)):  s ^= s << 13;  s ^= s >> 17;  s ^= s << 5;
// and body byte j (counted from the start of the region) is combined as
//     byte[j] ^= (s(j / 4 + 1) >> (8 * (j % 4))) & 0xFF,
// so each state gives four stream bytes, lowest first. XOR makes every pass its own inverse.
//
// Check. The check value of a region is the CRC-8 with polynomial 0x07 (x^8 + x^2 + x + 1),
// most significant bit first, initial value 0x5A, no final XOR, over the plain bytes of the region
// in file order. A writer stores it before scrambling; a reader compares it after descrambling.
//
// The seed is a setting: KUVO_SCRAMBLER_SEED in the environment (decimal or 0x hex), read once,
// else the built-in default kDefaultScramblerSeed. Reader and writer must use the same seed.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kDefaultScramblerSeed = 0x4B55564Fu;
inline constexpr uint8_t kCheckInitialValue = 0x5A;

// The seed in force (the environment setting or the default).
uint32_t ScramblerSeed();
// Combines count bytes with the key stream of one key byte (scrambles plain bytes and
// descrambles scrambled ones).
void ApplyScramblePass(uint8_t* bytes, std::size_t count, uint8_t key);
// The passes of keyCount key bytes over the same bytes, in one walk: the same bytes as
// ApplyScramblePass for each key in turn.
void ApplyScramblePasses(uint8_t* bytes, std::size_t count, const uint8_t* keys, int keyCount);
// The one-byte check value of count plain bytes.
uint8_t ComputeCheckValue(const uint8_t* bytes, std::size_t count);
// The check value of a region continued over count more bytes: ComputeCheckValue of the region
// and the bytes, given the check value of the region alone.
uint8_t ContinueCheckValue(uint8_t value, const uint8_t* bytes, std::size_t count);

/*
 * Supplies the key texts for archives, taking an environment setting where one is usable and a
 * built-in value otherwise. Kinds 10 and 11 fall back to masked tables, while kind 12 falls back
 * to a text computed from a seed that has a setting of its own. The environment is read again on
 * each call and nothing is cached here.
 */
#include "data/archive_keys.h"

#include <array>
#include <cstdlib>

#include "data/archive_format.h"

namespace {

constexpr std::size_t kKind12KeyLength = 45;
constexpr uint8_t kStoredKeyMask = 0x5A;

// The built-in key texts are kept masked and assembled at run time, so the program's bytes do not
// hold them as plain text.
template <std::size_t N>
std::string Unmask(const std::array<uint8_t, N>& masked) {
  std::string text;
  text.reserve(N);
  for (uint8_t byte : masked) text.push_back(static_cast<char>(byte ^ kStoredKeyMask));
  return text;
}

// "KQTRMZWP"
constexpr std::array<uint8_t, 8> kDefaultKeyMasked = {
    0x11, 0x0B, 0x0E, 0x08, 0x17, 0x00, 0x0D, 0x0A};
// "Kuvo0Archive1Kind10Key7Fp3Qz8w" (30 characters)
constexpr std::array<uint8_t, 30> kKind10KeyMasked = {
    0x11, 0x2F, 0x2C, 0x35, 0x6A, 0x1B, 0x28, 0x39, 0x32, 0x33, 0x2C, 0x3F, 0x6B, 0x11,
    0x33, 0x34, 0x3E, 0x6B, 0x6A, 0x11, 0x3F, 0x23, 0x6D, 0x1C, 0x2A, 0x69, 0x0B, 0x20,
    0x62, 0x2D};
// "Kuvo1Archive1Kind11Key9Tr5Mx2Wd6Hs0Lq4Ba" (40 characters)
constexpr std::array<uint8_t, 40> kKind11KeyMasked = {
    0x11, 0x2F, 0x2C, 0x35, 0x6B, 0x1B, 0x28, 0x39, 0x32, 0x33, 0x2C, 0x3F, 0x6B, 0x11,
    0x33, 0x34, 0x3E, 0x6B, 0x6B, 0x11, 0x3F, 0x23, 0x63, 0x0E, 0x28, 0x6F, 0x17, 0x22,
    0x68, 0x0D, 0x3E, 0x6C, 0x12, 0x29, 0x6A, 0x16, 0x2B, 0x6E, 0x18, 0x3B};

// An unset, empty or over-long variable gives the same empty string, so callers need one test to
// fall back. Over-long values are dropped whole, not cut.
std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return "";
  std::string text(value);
  return text.size() > kMaxArchiveKeyStringBytes ? std::string() : text;
}

}  // namespace

std::string DefaultArchiveKeyText() {
  std::string value = Setting("KUVO_ARCHIVE_KEY");
  return value.empty() ? Unmask(kDefaultKeyMasked) : value;
}

uint32_t ArchiveKindSeed() {
  std::string value = Setting("KUVO_ARCHIVE_SEED_12");
  if (value.empty()) return kDefaultArchiveKindSeed;
  char* end = nullptr;
  unsigned long long seed = std::strtoull(value.c_str(), &end, 0);
  // The entire value must be a number of at most 32 bits: "12x" and "0x100000000" both give the
  // default seed. Base 0 also reads a leading zero as octal, so "010" is 8.
  if (end == value.c_str() || *end != '\0' || seed > 0xFFFFFFFFull) return kDefaultArchiveKindSeed;
  return static_cast<uint32_t>(seed);
}

std::string DrawArchiveKeyText(uint32_t seed) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint32_t state = seed;
  std::string text;
  for (std::size_t i = 0; i < kKind12KeyLength; ++i) {
    // The unsigned 32-bit state wraps by itself, which is the mod 2^32 step. Seed 0 gives state
    // 2531011, value 38 and so the letter 'm'. Changing a constant, the alphabet or its order
    // changes the key text for the same seed.
    state = state * 214013u + 2531011u;
    uint32_t value = (state >> 16) & 0x7FFF;
    text.push_back(kAlphabet[value % 62]);
  }
  return text;
}

std::string ArchiveKeyTextForKind(int kind) {
  switch (kind) {
    case 10: {
      std::string value = Setting("KUVO_ARCHIVE_KEY_10");
      return value.empty() ? Unmask(kKind10KeyMasked) : value;
    }
    case 11: {
      std::string value = Setting("KUVO_ARCHIVE_KEY_11");
      return value.empty() ? Unmask(kKind11KeyMasked) : value;
    }
    case 12: {
      std::string value = Setting("KUVO_ARCHIVE_KEY_12");
      // A key text set directly wins; the seed is looked up only when there is none.
      return value.empty() ? DrawArchiveKeyText(ArchiveKindSeed()) : value;
    }
    default:
      return "";
  }
}

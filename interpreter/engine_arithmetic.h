// The integer arithmetic of event commands. Two forms exist side by side: the source forms of
// the commands compute in 64 bits and clamp their results, the prepared (compiled) forms wrap
// as the 32-bit machine the games were written for does. Neither form ever traps: a divisor of
// 0 is each command's own rule, and -2,147,483,648 / -1 gives -2,147,483,648 with remainder 0.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace engine_arithmetic {

inline constexpr int64_t kResultLimit = 2000000000;
inline constexpr int64_t kValueLimit = 999999;

// 32-bit wrapping operations (done unsigned, where overflow is defined).
inline int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSubtract(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t WrapMultiply(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// The low 32 bits of a 64-bit value.
inline int32_t LowBits(int64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}
// Quotient and remainder toward zero; divisor must not be 0. The one quotient that does not fit
// 32 bits wraps back to -2,147,483,648.
// (32-bit division: a 64-bit one costs several times as much on the machines we run on.)
inline int32_t WrapDivide(int32_t a, int32_t b) { return b == -1 ? WrapSubtract(0, a) : a / b; }
inline int32_t WrapRemainder(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }
// Quotient and remainder toward zero of 64-bit values; divisor must not be 0. Values that fit
// 32 bits, as the commands' operands nearly always do, are divided in 32 bits.
inline bool FitsDivision32(int64_t a, int64_t b) {
  return a == static_cast<int32_t>(a) && b == static_cast<int32_t>(b) && b != -1;
}
inline int64_t Quotient(int64_t a, int64_t b) {
  return FitsDivision32(a, b) ? static_cast<int32_t>(a) / static_cast<int32_t>(b) : a / b;
}
inline int64_t Remainder(int64_t a, int64_t b) {
  return FitsDivision32(a, b) ? static_cast<int32_t>(a) % static_cast<int32_t>(b) : a % b;
}
// |a| with -2,147,483,648 staying itself.
inline int32_t WrapAbs(int32_t a) { return a < 0 ? WrapSubtract(0, a) : a; }

// A 64-bit result clamped to -2,000,000,000..2,000,000,000.
inline int64_t ClampVariableResult(int64_t value) {
  if (value > kResultLimit) return kResultLimit;
  if (value < -kResultLimit) return -kResultLimit;
  return value;
}
// With the limit flag set, the value clamped to -999,999..999,999; otherwise unchanged.
inline int64_t ApplyValueLimit(bool limit, int64_t value) {
  if (!limit) return value;
  if (value > kValueLimit) return kValueLimit;
  if (value < -kValueLimit) return -kValueLimit;
  return value;
}
// A real result truncated toward zero into 64 bits and clamped; NaN gives 0.
inline int64_t ClampRealResult(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(kResultLimit)) return kResultLimit;
  if (value <= static_cast<double>(-kResultLimit)) return -kResultLimit;
  return static_cast<int64_t>(value);
}
// The random number between a and b inclusive from a drawn number; the modulus stays in 64 bits
// (|a - b| + 1 reaches 2^32).
inline int64_t RandomBetween(uint32_t drawn, int64_t a, int64_t b) {
  uint64_t modulus = static_cast<uint64_t>(a > b ? a - b : b - a) + 1;
  return static_cast<int64_t>(drawn % modulus) + (a < b ? a : b);
}

// The leading decimal number of a text as the C runtime reads it: blanks, a sign, digits; 0 when
// there is none; saturated to 32 bits.
inline int32_t TextToInt(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) break;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace engine_arithmetic

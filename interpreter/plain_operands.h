// The commonest operands of the source handlers' integer paths, read without decoding them
// through the variable store: a number below the variable numbers stands for itself, and a
// normal variable that exists is its cell. What they read is what the interpreter's resolution
// gives for them (the store's pending map is consumed the same way); every other number is left
// to that resolution.
#pragma once

#include <cstdint>

#include "interpreter/event_interpreter.h"
#include "interpreter/variable_store.h"

// The cell of a normal variable that exists; nullptr for any other number.
inline int32_t* ExistingNormalVariable(int32_t number) {
  using variable_number::kNumericFirst;
  using variable_number::kNumericLast;
  using variable_number::kNumericBankSize;
  if (number < kNumericFirst || number > kNumericLast) return nullptr;
  std::vector<std::vector<int32_t>>& banks = TheVariableStore.NumericBanks;
  // The banks start at a multiple of their size, so the place within the bank is the rest of
  // the offset (unsigned, which divides faster).
  static_assert(kNumericFirst % kNumericBankSize == 0);
  const uint32_t offset = static_cast<uint32_t>(number - kNumericFirst);
  // Bank 0, the normal variables, is the one events use most: no division for it.
  if (offset < static_cast<uint32_t>(kNumericBankSize)) {
    if (banks.empty() || offset >= banks.front().size()) return nullptr;
    return &banks.front()[offset];
  }
  const std::size_t bank = offset / static_cast<uint32_t>(kNumericBankSize);
  const std::size_t index = offset - bank * static_cast<uint32_t>(kNumericBankSize);
  if (bank >= banks.size() || index >= banks[bank].size()) return nullptr;
  return &banks[bank][index];
}

// The value of an operand that is a literal or a normal variable that exists; false, with value
// untouched, for any other.
inline bool ReadPlainOperand(int32_t number, int32_t& value) {
  if (number < kFirstVariableNumber) {
    value = number;
    return true;
  }
  const int32_t* cell = ExistingNormalVariable(number);
  if (!cell) return false;
  TheVariableStore.PendingMapId = -1;
  value = *cell;
  return true;
}

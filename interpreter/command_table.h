// The command table: for every command code, the handler that runs it and how the dispatcher
// treats the handler's result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class EventInterpreter;

using CommandHandler = bool (*)(EventInterpreter& interpreter);

enum class CommandKind : uint8_t {
  kSkip,      // no handler: the command counts and the next one runs
  kContinue,  // the result is ignored and the next command runs in the same call
  kReturn,    // the result ends the call: false waits for the next frame, true advances
  kEndOfList,  // the end mark
  kStop,      // the stop-event command: runs, then the call ends advancing
};

struct CommandTableEntry {
  CommandKind Kind = CommandKind::kSkip;
  CommandHandler Handler = nullptr;
  // A continue handler that never starts, ends or replaces a command list (it moves only the
  // line, the branch slots and the loop stacks, and reads and writes variables): the dispatcher
  // goes on in the list it holds instead of taking the list again after it.
  bool KeepsList = false;
};

// Codes -1 to 499 are looked up by index; the few codes beyond are searched.
inline constexpr int32_t kFirstIndexedCode = -1;
inline constexpr int32_t kLastIndexedCode = 499;
inline constexpr std::size_t kIndexedCommandCount = kLastIndexedCode - kFirstIndexedCode + 1;
// The indexed part of the table, by code + 1.
extern std::array<CommandTableEntry, kIndexedCommandCount> IndexedCommands;

// The entry of a code beyond the indexed ones (a skip entry for codes the table does not list).
const CommandTableEntry& LookupOutsideCommand(int32_t code);
// The entry of a code.
inline const CommandTableEntry& LookupCommand(int32_t code) {
  uint32_t index = static_cast<uint32_t>(code) - static_cast<uint32_t>(kFirstIndexedCode);
  return index < kIndexedCommandCount ? IndexedCommands[index] : LookupOutsideCommand(code);
}
// Replaces the entry of a code that the table lists; false for any other code. Tests and
// benchmarks use it to run handlers of their own.
bool SetCommandEntry(int32_t code, CommandTableEntry entry);
// Puts every entry back as built.
void RestoreCommandTable();
// Forgets which codes still without a handler were reported in test play (a new run in the same
// process reports them again).
void ResetNotBuiltReports();

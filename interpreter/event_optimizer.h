// The event optimiser prepares the common events' command lists for fast execution: it fills
// each command's jump data (lines of loop starts and ends, case lines, label targets) and operand
// cells (addresses of the int cells its operands name), and rewrites the simplest forms into
// compiled codes that the dispatcher runs without decoding variable numbers. It runs through
// VariableStore::EventOptimizer at a new game, at every re-initialisation, after a snapshot
// restore and after a ".common" file is loaded.
//
// Prepared data is used only while current: each run of the optimiser takes a new run number
// and stores it in every command it prepares. A command whose run number is not the current one
// (read from a map file or a save, or left in a copy made before a later run, or prepared before
// the variable store was rebuilt) runs as its source command and never reads its prepared data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/event_command.h"

// What the dispatcher runs for a prepared command (EventCommand::PreparedOp).
enum CompiledOperation : int32_t {
  kOpHandler = 0,  // the handler of the command's code, which may read the prepared data
  kOpCommentRun,   // 103000
  kOpCondition,    // 111000 + kind; kinds 0 to 6 follow in order
  kOpConditionLast = kOpCondition + 6,
  kOpBreakLoop,        // 171000
  kOpContinueLoop,     // 176000
  kOpSkipLoop,         // 179000
  kOpLoopEnd,          // 498000
  kOpCountedLoopEnd,   // 498001
  kOpCaseJump,         // 420000
  kOpCalculation,      // 210000 + 10 assignment + calculation; the 12 forms of A 0-3, B 0-2
  kOpCalculationLast = kOpCalculation + 11,
  kOpDivideBySum,      // 210040
  kOpDivideByDifference,  // 210041
  kOpDatabaseWrite,       // 250100
  kOpDatabaseRead,        // 250101
  // The variable operation's division and remainder, A 0-3, B 3-4, run as its handler runs
  // its prepared form (the command keeps its code 121): 2 assignment + B - 3.
  kOpDivision,
  kOpDivisionLast = kOpDivision + 7,
};

// Entries of a prepared variable condition's jump table; its operand cells hold two cells per
// condition (left, right).
inline constexpr std::size_t kConditionCount = 1;
inline constexpr std::size_t kConditionKinds = 2;
inline constexpr std::size_t kConditionCaseLines = 6;
inline constexpr std::size_t kConditionElseLine = 10;
inline constexpr std::size_t kConditionTableSize = 12;
inline constexpr int32_t kMaxPreparedConditions = 4;
// Entry 0 of a case command's prepared jump: 2 in a prepared condition group (entry 1 its
// branch end), 1 otherwise (entry 1 the next command at its indent).
inline constexpr int32_t kCaseInPreparedGroup = 2;
inline constexpr int32_t kCaseWithNextLine = 1;

// The current run number; 0 before the first run.
extern uint32_t CurrentOptimizerRun;

// The command's prepared data belongs to the current run.
inline bool IsPrepared(const EventCommand& command) {
  return command.PreparedRun != 0 && command.PreparedRun == CurrentOptimizerRun;
}

// Makes everything prepared so far stale (the cells it points at are about to move).
void RetirePreparedData();

// Loop-stack operations of a jump to a label: kLeaveLoop pops both loop stacks; any other entry
// e enters a loop, pushing e / 10 as its indent and, as its count, the endless count when
// e % 10 is 1 or 0 when it is 0.
inline constexpr int32_t kLeaveLoop = -1;
struct LabelJump {
  int32_t Line = -1;
  std::vector<int32_t> Operations;
};
// Finds the label a jump at jumpLine goes to: the first label before the jump whose text (after
// labelText) equals name, otherwise the first one after it; false when the list has none.
bool FindLabelJump(const std::vector<EventCommand>& list, int32_t jumpLine, const std::string& name,
                   const std::function<std::string(const std::string&)>& labelText,
                   LabelJump& jump);

// The prepared database operation (250100 writes the value into the cell, 250101 reads the cell
// into the variable), for the dispatcher and for the database command's handler. The command
// must be prepared in the current run.
void RunPreparedDatabaseOperation(const EventCommand& command);

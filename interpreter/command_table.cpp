#include "interpreter/command_table.h"

#include <array>
#include <utility>

#include "data/event_command_code.h"
#include "interpreter/event_interpreter.h"

namespace {

using namespace command_code;

template <bool (EventInterpreter::*Handler)()>
bool Call(EventInterpreter& interpreter) {
  return (interpreter.*Handler)();
}

struct CodeEntry {
  int32_t Code;
  CommandTableEntry Entry;
};

constexpr CommandKind kContinue = CommandKind::kContinue;
constexpr CommandKind kReturn = CommandKind::kReturn;
constexpr bool kKeepsList = true;

// Every code the dispatcher knows. Codes whose handler is still to come run CmdNotBuilt, which
// reports them once in test play. The compiled operations of the optimiser run here only when
// their prepared data is not current (a compiled code read from a file, or left in a copy made
// before a later run of the optimiser): they run as their source commands.
[[maybe_unused]] constexpr bool (*kNotBuilt)(EventInterpreter&) = &Call<&EventInterpreter::CmdNotBuilt>;

constexpr CodeEntry kBuiltTable[] = {
    {kEndOfList, {CommandKind::kEndOfList, nullptr}},
    {kShowMessage, {kReturn, &Call<&EventInterpreter::CmdMessage>}},  // show message
    {kShowChoices, {kReturn, &Call<&EventInterpreter::CmdChoices>}},  // show choices
    {kCloseChoices, {kReturn, &Call<&EventInterpreter::CmdCloseChoices>}},  // close choices
    {kCloseMessage, {kReturn, &Call<&EventInterpreter::CmdCloseMessage>}},  // close message
    {kDebugText, {kContinue, &Call<&EventInterpreter::CmdDebugText>}},  // debug text
    {kClearDebugText, {kContinue, &Call<&EventInterpreter::CmdClearDebugText>}},  // clear debug text
    {kVariableCondition, {kContinue, &Call<&EventInterpreter::CmdVariableCondition>, kKeepsList}},  // variable condition
    {kStringCondition, {kContinue, &Call<&EventInterpreter::CmdStringCondition>}},  // string condition
    {kVariableOperation, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {kStringOperation, {kReturn, &Call<&EventInterpreter::CmdStringOperation>}},
    {kKeyInput, {kReturn, &Call<&EventInterpreter::CmdKeyInput>}},
    {kVariableOperationPlus, {kContinue, &Call<&EventInterpreter::CmdVariableOperationPlus>}},
    {kAutoInput, {kContinue, &Call<&EventInterpreter::CmdAutoInput>}},
    {kInputControl, {kContinue, &Call<&EventInterpreter::CmdInputControl>}},
    {kMove, {kReturn, &Call<&EventInterpreter::CmdMove>}},  // move (transfer)
    {kSound, {kContinue, &Call<&EventInterpreter::CmdSound>}},  // sound
    {kSynthVoice, {kContinue, &Call<&EventInterpreter::CmdSynthVoice>}},  // synthesised voice
    {kPicture, {kContinue, &Call<&EventInterpreter::CmdPicture>}},  // picture
    {kColour, {kReturn, &Call<&EventInterpreter::CmdColour>}},  // colour
    {kTransitionSetting, {kReturn, &Call<&EventInterpreter::CmdTransitionSetting>}},  // transition setting
    {kPrepareTransition, {kReturn, &Call<&EventInterpreter::CmdPrepareTransition>}},  // prepare transition
    {kExecuteTransition, {kReturn, &Call<&EventInterpreter::CmdExecuteTransition>}},  // execute transition
    {kLoopStart, {kContinue, &Call<&EventInterpreter::CmdLoopStart>, kKeepsList}},  // loop start
    {kBreakLoop, {kContinue, &Call<&EventInterpreter::CmdBreakLoop>, kKeepsList}},  // break loop
    {kAbortEvent, {kReturn, &Call<&EventInterpreter::CmdAbortEvent>}},  // abort event
    {kEraseEvent, {kReturn, &Call<&EventInterpreter::CmdEraseEvent>}},  // erase event
    {kReturnToTitle, {kReturn, &Call<&EventInterpreter::CmdReturnToTitle>}},  // return to title
    {kEndGame, {kReturn, &Call<&EventInterpreter::CmdEndGame>}},  // end game
    {kContinueLoop, {kContinue, &Call<&EventInterpreter::CmdContinueLoop>, kKeepsList}},  // continue loop
    {kFreezeScreen, {kReturn, &Call<&EventInterpreter::CmdFreezeScreen>}},  // freeze screen
    {kResumeScreen, {kReturn, &Call<&EventInterpreter::CmdResumeScreen>}},  // resume screen
    {kLoopCount, {kContinue, &Call<&EventInterpreter::CmdLoopCount>, kKeepsList}},  // loop with count
    {kWait, {kReturn, &Call<&EventInterpreter::CmdWait>}},
    {kMoveRoute, {kReturn, &Call<&EventInterpreter::CmdMoveRoute>}},  // move route
    {kWaitForMoves, {kReturn, &Call<&EventInterpreter::CmdWaitForMoves>}},  // wait for moves
    {kCallCommonEvent, {kReturn, &Call<&EventInterpreter::CmdCallCommonEvent>}},  // call common event
    {kReserveEvent, {kReturn, &Call<&EventInterpreter::CmdReserveEvent>}},  // reserve event
    {kJumpToLabel, {kContinue, &Call<&EventInterpreter::CmdJumpToLabel>}},  // jump to label
    {kSaveLoad, {kReturn, &Call<&EventInterpreter::CmdSaveLoad>}},      // save and load
    {kLoadVariable, {kReturn, &Call<&EventInterpreter::CmdLoadVariable>}},  // load variable from a save
    {kSaveVariable, {kReturn, &Call<&EventInterpreter::CmdSaveVariable>}},  // save variable into a save
    {kAllowAutonomousMoves, {kReturn, &Call<&EventInterpreter::CmdAllowAutonomousMoves>}},
    {kHaltAutonomousMoves, {kReturn, &Call<&EventInterpreter::CmdHaltAutonomousMoves>}},
    {kChipSetting, {kReturn, &Call<&EventInterpreter::CmdChipSetting>}},  // chip setting
    {kSwitchTileset, {kReturn, &Call<&EventInterpreter::CmdSwitchTileset>}},  // switch tileset
    {kOverwriteChips, {kReturn, &Call<&EventInterpreter::CmdOverwriteChips>}},  // overwrite map chips
    {kDatabase, {kContinue, &Call<&EventInterpreter::CmdDatabase>}},  // database operation
    {kDatabaseCsv, {kContinue, &Call<&EventInterpreter::CmdDatabaseCsv>}},  // database CSV
    {kDatabaseInsertData, {kContinue, &Call<&EventInterpreter::CmdDatabaseInsertData>}},  // Variable DB entries
    {kDownload, {kReturn, &Call<&EventInterpreter::CmdDownload>}},
    {kCharacterOperation, {kReturn, &Call<&EventInterpreter::CmdCharacterOperation>}},  // character operation
    {kMapEffect, {kReturn, &Call<&EventInterpreter::CmdMapEffect>}},  // map effect
    {kScrollScreen, {kReturn, &Call<&EventInterpreter::CmdScrollScreen>}},  // scroll screen
    {kEffect, {kReturn, &Call<&EventInterpreter::CmdEffect>}},  // effect
    {kCallCommonEventByName, {kReturn, &Call<&EventInterpreter::CmdCallCommonEventByName>}},  // call common event by name
    {kCaseStart, {kContinue, &Call<&EventInterpreter::CmdCaseStart>, kKeepsList}},  // case
    {kCaseElse, {kContinue, &Call<&EventInterpreter::CmdCaseElse>, kKeepsList}},  // other case
    {kCaseStartSecond, {kContinue, &Call<&EventInterpreter::CmdCaseStart>, kKeepsList}},  // case, second form
    {kCaseElseSecond, {kContinue, &Call<&EventInterpreter::CmdCaseElse>, kKeepsList}},  // other case, second form
    {kBlockEnd, {kContinue, &Call<&EventInterpreter::CmdBlockEnd>, kKeepsList}},  // loop end
    {kBranchEnd, {kContinue, &Call<&EventInterpreter::CmdBranchEnd>, kKeepsList}},  // branch end
    {kFileOperation, {kContinue, &Call<&EventInterpreter::CmdFileOperation>}},  // file operation
    {kRestartProgram, {kContinue, &Call<&EventInterpreter::CmdRestartProgram>}},  // restart the program
    {kStopEvent, {CommandKind::kStop, &Call<&EventInterpreter::CmdStopEvent>}},
    {kExtended, {kReturn, &Call<&EventInterpreter::CmdExtended>}},  // extended command
    // Compiled operations of the optimiser, as their source commands.
    {kPreparedCommentRun, {CommandKind::kSkip, nullptr}},
    {kPreparedCondition, {kContinue, &Call<&EventInterpreter::CmdVariableCondition>, kKeepsList}},
    {kPreparedCondition + 1, {kContinue, &Call<&EventInterpreter::CmdVariableCondition>, kKeepsList}},
    {kPreparedCondition + 2, {kContinue, &Call<&EventInterpreter::CmdVariableCondition>, kKeepsList}},
    {kPreparedCondition + 3, {kContinue, &Call<&EventInterpreter::CmdVariableCondition>, kKeepsList}},
    {kPreparedCondition + 4, {kContinue, &Call<&EventInterpreter::CmdVariableCondition>, kKeepsList}},
    {kPreparedCondition + 5, {kContinue, &Call<&EventInterpreter::CmdVariableCondition>, kKeepsList}},
    {kPreparedCondition + 6, {kContinue, &Call<&EventInterpreter::CmdVariableCondition>, kKeepsList}},
    {kPreparedBreakLoop, {kContinue, &Call<&EventInterpreter::CmdBreakLoop>, kKeepsList}},
    {kPreparedContinueLoop, {kContinue, &Call<&EventInterpreter::CmdContinueLoop>, kKeepsList}},
    {kPreparedZeroLoopCount, {kContinue, &Call<&EventInterpreter::CmdLoopCount>, kKeepsList}},
    {kPreparedCalculation, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {kPreparedCalculation + 1, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {kPreparedCalculation + 2, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {kPreparedCalculation + 10, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {kPreparedCalculation + 11, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {kPreparedCalculation + 12, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {kPreparedCalculation + 20, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {kPreparedCalculation + 21, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {kPreparedCalculation + 22, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {kPreparedCalculation + 30, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {kPreparedCalculation + 31, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {kPreparedCalculation + 32, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {kPreparedDivideBySum, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {kPreparedDivideByDifference, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {kPreparedDatabaseWrite, {kContinue, &Call<&EventInterpreter::CmdDatabase>}},
    {kPreparedDatabaseRead, {kContinue, &Call<&EventInterpreter::CmdDatabase>}},
    {kPreparedCaseJump, {kContinue, &Call<&EventInterpreter::CmdCaseStart>, kKeepsList}},
    {kPreparedLoopEnd, {kContinue, &Call<&EventInterpreter::CmdBlockEnd>, kKeepsList}},
    {kPreparedCountedLoopEnd, {kContinue, &Call<&EventInterpreter::CmdBlockEnd>, kKeepsList}},
};

constexpr std::size_t kOutsideCount = [] {
  std::size_t count = 0;
  for (const CodeEntry& entry : kBuiltTable) {
    if (entry.Code > kLastIndexedCode) ++count;
  }
  return count;
}();

constexpr std::array<CodeEntry, kOutsideCount> BuildOutside() {
  std::array<CodeEntry, kOutsideCount> outside{};
  std::size_t next = 0;
  for (const CodeEntry& entry : kBuiltTable) {
    if (entry.Code > kLastIndexedCode) outside[next++] = entry;
  }
  return outside;
}

constinit std::array<CodeEntry, kOutsideCount> outsideCommands = BuildOutside();

const CommandTableEntry kSkipEntry{};

constexpr std::array<CommandTableEntry, kIndexedCommandCount> BuildIndexed() {
  std::array<CommandTableEntry, kIndexedCommandCount> table{};
  for (const CodeEntry& entry : kBuiltTable) {
    if (entry.Code <= kLastIndexedCode) {
      table[static_cast<std::size_t>(entry.Code - kFirstIndexedCode)] = entry.Entry;
    }
  }
  return table;
}

}  // namespace

// Both parts are constant data at start-up: nothing depends on the order in which globals are
// constructed.
constinit std::array<CommandTableEntry, kIndexedCommandCount> IndexedCommands = BuildIndexed();

const CommandTableEntry& LookupOutsideCommand(int32_t code) {
  for (const CodeEntry& entry : outsideCommands) {
    if (entry.Code == code) return entry.Entry;
  }
  return kSkipEntry;
}

bool SetCommandEntry(int32_t code, CommandTableEntry entry) {
  for (const CodeEntry& built : kBuiltTable) {
    if (built.Code != code) continue;
    if (code <= kLastIndexedCode) {
      IndexedCommands[static_cast<std::size_t>(code - kFirstIndexedCode)] = entry;
    } else {
      for (CodeEntry& outside : outsideCommands) {
        if (outside.Code == code) outside.Entry = entry;
      }
    }
    return true;
  }
  return false;
}

void RestoreCommandTable() {
  IndexedCommands = BuildIndexed();
  outsideCommands = BuildOutside();
}

#include "interpreter/command_table.h"

#include <array>
#include <utility>

#include "interpreter/event_interpreter.h"

namespace {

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
    {-1, {CommandKind::kEndOfList, nullptr}},
    {101, {kReturn, &Call<&EventInterpreter::CmdMessage>}},  // show message
    {102, {kReturn, &Call<&EventInterpreter::CmdChoices>}},  // show choices
    {104, {kReturn, &Call<&EventInterpreter::CmdCloseChoices>}},  // close choices
    {105, {kReturn, &Call<&EventInterpreter::CmdCloseMessage>}},  // close message
    {106, {kContinue, &Call<&EventInterpreter::CmdDebugText>}},  // debug text
    {107, {kContinue, &Call<&EventInterpreter::CmdClearDebugText>}},  // clear debug text
    {111, {kContinue, &Call<&EventInterpreter::CmdVariableCondition>, kKeepsList}},  // variable condition
    {112, {kContinue, &Call<&EventInterpreter::CmdStringCondition>}},  // string condition
    {121, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {122, {kReturn, &Call<&EventInterpreter::CmdStringOperation>}},
    {123, {kReturn, &Call<&EventInterpreter::CmdKeyInput>}},
    {124, {kContinue, &Call<&EventInterpreter::CmdVariableOperationPlus>}},
    {125, {kContinue, &Call<&EventInterpreter::CmdAutoInput>}},
    {126, {kContinue, &Call<&EventInterpreter::CmdInputControl>}},
    {130, {kReturn, &Call<&EventInterpreter::CmdMove>}},  // move (transfer)
    {140, {kContinue, &Call<&EventInterpreter::CmdSound>}},  // sound
    {141, {kContinue, &Call<&EventInterpreter::CmdSynthVoice>}},  // synthesised voice
    {150, {kContinue, &Call<&EventInterpreter::CmdPicture>}},  // picture
    {151, {kReturn, &Call<&EventInterpreter::CmdColour>}},  // colour
    {160, {kReturn, &Call<&EventInterpreter::CmdTransitionSetting>}},  // transition setting
    {161, {kReturn, &Call<&EventInterpreter::CmdPrepareTransition>}},  // prepare transition
    {162, {kReturn, &Call<&EventInterpreter::CmdExecuteTransition>}},  // execute transition
    {170, {kContinue, &Call<&EventInterpreter::CmdLoopStart>, kKeepsList}},  // loop start
    {171, {kContinue, &Call<&EventInterpreter::CmdBreakLoop>, kKeepsList}},  // break loop
    {172, {kReturn, &Call<&EventInterpreter::CmdAbortEvent>}},  // abort event
    {173, {kReturn, &Call<&EventInterpreter::CmdEraseEvent>}},  // erase event
    {174, {kReturn, &Call<&EventInterpreter::CmdReturnToTitle>}},  // return to title
    {175, {kReturn, &Call<&EventInterpreter::CmdEndGame>}},  // end game
    {176, {kContinue, &Call<&EventInterpreter::CmdContinueLoop>, kKeepsList}},  // continue loop
    {177, {kReturn, &Call<&EventInterpreter::CmdFreezeScreen>}},  // freeze screen
    {178, {kReturn, &Call<&EventInterpreter::CmdResumeScreen>}},  // resume screen
    {179, {kContinue, &Call<&EventInterpreter::CmdLoopCount>, kKeepsList}},  // loop with count
    {180, {kReturn, &Call<&EventInterpreter::CmdWait>}},
    {201, {kReturn, &Call<&EventInterpreter::CmdMoveRoute>}},  // move route
    {202, {kReturn, &Call<&EventInterpreter::CmdWaitForMoves>}},  // wait for moves
    {210, {kReturn, &Call<&EventInterpreter::CmdCallCommonEvent>}},  // call common event
    {211, {kReturn, &Call<&EventInterpreter::CmdReserveEvent>}},  // reserve event
    {213, {kContinue, &Call<&EventInterpreter::CmdJumpToLabel>}},  // jump to label
    {220, {kReturn, &Call<&EventInterpreter::CmdSaveLoad>}},      // save and load
    {221, {kReturn, &Call<&EventInterpreter::CmdLoadVariable>}},  // load variable from a save
    {222, {kReturn, &Call<&EventInterpreter::CmdSaveVariable>}},  // save variable into a save
    {230, {kReturn, &Call<&EventInterpreter::CmdAllowAutonomousMoves>}},
    {231, {kReturn, &Call<&EventInterpreter::CmdHaltAutonomousMoves>}},
    {240, {kReturn, &Call<&EventInterpreter::CmdChipSetting>}},  // chip setting
    {241, {kReturn, &Call<&EventInterpreter::CmdSwitchTileset>}},  // switch tileset
    {242, {kReturn, &Call<&EventInterpreter::CmdOverwriteChips>}},  // overwrite map chips
    {250, {kContinue, &Call<&EventInterpreter::CmdDatabase>}},  // database operation
    {251, {kContinue, &Call<&EventInterpreter::CmdDatabaseCsv>}},  // database CSV
    {252, {kContinue, &Call<&EventInterpreter::CmdDatabaseInsertData>}},  // Variable DB entries
    {260, {kReturn, &Call<&EventInterpreter::CmdDownload>}},
    {270, {kReturn, &Call<&EventInterpreter::CmdCharacterOperation>}},  // character operation
    {280, {kReturn, &Call<&EventInterpreter::CmdMapEffect>}},  // map effect
    {281, {kReturn, &Call<&EventInterpreter::CmdScrollScreen>}},  // scroll screen
    {290, {kReturn, &Call<&EventInterpreter::CmdEffect>}},  // effect
    {300, {kReturn, &Call<&EventInterpreter::CmdCallCommonEventByName>}},  // call common event by name
    {401, {kContinue, &Call<&EventInterpreter::CmdCaseStart>, kKeepsList}},  // case
    {402, {kContinue, &Call<&EventInterpreter::CmdCaseElse>, kKeepsList}},  // other case
    {420, {kContinue, &Call<&EventInterpreter::CmdCaseStart>, kKeepsList}},  // case, second form
    {421, {kContinue, &Call<&EventInterpreter::CmdCaseElse>, kKeepsList}},  // other case, second form
    {498, {kContinue, &Call<&EventInterpreter::CmdBlockEnd>, kKeepsList}},  // loop end
    {499, {kContinue, &Call<&EventInterpreter::CmdBranchEnd>, kKeepsList}},  // branch end
    {1000, {kContinue, &Call<&EventInterpreter::CmdFileOperation>}},  // file operation
    {1001, {kContinue, &Call<&EventInterpreter::CmdRestartProgram>}},  // restart the program
    {1002, {CommandKind::kStop, &Call<&EventInterpreter::CmdStopEvent>}},
    {10001, {kReturn, &Call<&EventInterpreter::CmdExtended>}},  // extended command
    // Compiled operations of the optimiser, as their source commands.
    {103000, {CommandKind::kSkip, nullptr}},
    {111000, {kContinue, &Call<&EventInterpreter::CmdVariableCondition>, kKeepsList}},
    {111001, {kContinue, &Call<&EventInterpreter::CmdVariableCondition>, kKeepsList}},
    {111002, {kContinue, &Call<&EventInterpreter::CmdVariableCondition>, kKeepsList}},
    {111003, {kContinue, &Call<&EventInterpreter::CmdVariableCondition>, kKeepsList}},
    {111004, {kContinue, &Call<&EventInterpreter::CmdVariableCondition>, kKeepsList}},
    {111005, {kContinue, &Call<&EventInterpreter::CmdVariableCondition>, kKeepsList}},
    {111006, {kContinue, &Call<&EventInterpreter::CmdVariableCondition>, kKeepsList}},
    {171000, {kContinue, &Call<&EventInterpreter::CmdBreakLoop>, kKeepsList}},
    {176000, {kContinue, &Call<&EventInterpreter::CmdContinueLoop>, kKeepsList}},
    {179000, {kContinue, &Call<&EventInterpreter::CmdLoopCount>, kKeepsList}},
    {210000, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {210001, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {210002, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {210010, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {210011, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {210012, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {210020, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {210021, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {210022, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {210030, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {210031, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {210032, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {210040, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {210041, {kContinue, &Call<&EventInterpreter::CmdVariableOperation>, kKeepsList}},
    {250100, {kContinue, &Call<&EventInterpreter::CmdDatabase>}},
    {250101, {kContinue, &Call<&EventInterpreter::CmdDatabase>}},
    {420000, {kContinue, &Call<&EventInterpreter::CmdCaseStart>, kKeepsList}},
    {498000, {kContinue, &Call<&EventInterpreter::CmdBlockEnd>, kKeepsList}},
    {498001, {kContinue, &Call<&EventInterpreter::CmdBlockEnd>, kKeepsList}},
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

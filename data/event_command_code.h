// The event command codes: argument 0 of every EventCommand. One list for the command table, the
// optimiser, the dispatcher and the writers of command lists; codes not named here are skipped.
#pragma once

#include <cstdint>

namespace command_code {

enum EventCommandCode : int32_t {
  kEndOfList = -1,  // the end mark every list read from a file carries last
  kEmptyLine = 0,
  kShowMessage = 101,
  kShowChoices = 102,
  kComment = 103,
  kCloseChoices = 104,
  kCloseMessage = 105,
  kDebugText = 106,
  kClearDebugText = 107,
  kVariableCondition = 111,
  kStringCondition = 112,
  kVariableOperation = 121,
  kStringOperation = 122,
  kKeyInput = 123,
  kVariableOperationPlus = 124,
  kAutoInput = 125,
  kInputControl = 126,
  kMove = 130,
  kSound = 140,
  kSynthVoice = 141,
  kPicture = 150,
  kColour = 151,
  kTransitionSetting = 160,
  kPrepareTransition = 161,
  kExecuteTransition = 162,
  kLoopStart = 170,
  kBreakLoop = 171,
  kAbortEvent = 172,
  kEraseEvent = 173,
  kReturnToTitle = 174,
  kEndGame = 175,
  kContinueLoop = 176,
  kFreezeScreen = 177,
  kResumeScreen = 178,
  kLoopCount = 179,
  kWait = 180,
  kMoveRoute = 201,
  kWaitForMoves = 202,
  kCallCommonEvent = 210,
  kReserveEvent = 211,
  kLabel = 212,
  kJumpToLabel = 213,
  kSaveLoad = 220,
  kLoadVariable = 221,
  kSaveVariable = 222,
  kAllowAutonomousMoves = 230,
  kHaltAutonomousMoves = 231,
  kChipSetting = 240,
  kSwitchTileset = 241,
  kOverwriteChips = 242,
  kDatabase = 250,
  kDatabaseCsv = 251,
  kDatabaseInsertData = 252,
  kDownload = 260,
  kCharacterOperation = 270,
  kMapEffect = 280,
  kScrollScreen = 281,
  kEffect = 290,
  kCallCommonEventByName = 300,
  kCaseStart = 401,
  kCaseElse = 402,
  kCaseStartSecond = 420,
  kCaseElseSecond = 421,
  kBlockEnd = 498,  // the loop end
  kBranchEnd = 499,
  kFileOperation = 1000,
  kRestartProgram = 1001,
  kStopEvent = 1002,
  kExtended = 10001,

  // The codes the optimiser writes in place of a command it prepared.
  kPreparedCommentRun = 103000,      // the first of a run of comments
  kPreparedCondition = 111000,       // + the comparison kind, 0 to 6
  kPreparedConditionLast = 111006,
  kPreparedBreakLoop = 171000,
  kPreparedContinueLoop = 176000,
  kPreparedZeroLoopCount = 179000,   // a loop with the literal count 0
  kPreparedCalculation = 210000,     // + 10 x assignment (0 to 3) + calculation (0 to 2)
  kPreparedDivideBySum = 210040,
  kPreparedDivideByDifference = 210041,
  kPreparedDatabaseWrite = 250100,
  kPreparedDatabaseRead = 250101,
  kPreparedCaseJump = 420000,
  kPreparedLoopEnd = 498000,
  kPreparedCountedLoopEnd = 498001,
};

}  // namespace command_code

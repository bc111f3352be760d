// The event optimiser: four passes over every common event's list (comment runs; continue
// commands inside loops; loop ends, breaks and empty counted loops, backward; then, forward,
// debug texts, label jumps, case jumps, conditions and variable operations). Each pass is one
// walk over the list, so the cost grows with the list's length.
#include "interpreter/event_optimizer.h"

#include <array>
#include <string_view>

#include "catalogue/message_catalog.h"
#include "data/common_event.h"
#include "data/database.h"
#include "data/event_command_code.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/interpreter_world.h"
#include "interpreter/variable_store.h"
#include "platform/events.h"
#include "platform/time.h"
#include "platform/window.h"
#include "state/interpreter_globals.h"

using namespace variable_number;

uint32_t CurrentOptimizerRun = 0;

namespace {

using namespace command_code;

bool optimizerRunPending = false;

}  // namespace

void RetirePreparedData() {
  ++CurrentOptimizerRun;
  if (CurrentOptimizerRun == 0) ++CurrentOptimizerRun;
}

void RetirePreparedDataUntilNextFrame() {
  RetirePreparedData();
  optimizerRunPending = true;
}

void RunPendingOptimizer() {
  if (optimizerRunPending) TheVariableStore.EventOptimizer();
}

namespace {

const char* Text(std::string_view key) { return GetLocalizedText(key); }

// Window messages are handled before every this many common events.
constexpr int32_t kMessagePumpInterval = 40;
// How long the ValWatch notice stays before the game goes on.
constexpr int kValWatchNoticeMilliseconds = 400;
// A group with more case commands than this is not prepared.
constexpr int kMaxRecordedCases = 5;
// The prepared variable operation's jump data and operand cells.
constexpr std::size_t kCalculationDataSize = 8;
constexpr std::size_t kCalculationCellCount = 3;
constexpr int32_t kCalculationForm = 1;
constexpr int32_t kSingleOperandForm = 2;
// Variable-operation flags (argument 4).
constexpr int32_t kOperationLowByte = 0xFF;
constexpr int32_t kOperationBit16 = 0x10000;
constexpr int32_t kExcludedDestination = 1100000000;
constexpr int32_t kFirstDatabaseOperand = 1000000000;

// Database operation (250): the name bits of argument 4, the operand that asks for the name,
// and the largest type, field and value operands of the compiled form.
constexpr int32_t kDbTypeNameBit = 0x10000;
constexpr int32_t kDbDataNameBit = 0x20000;
constexpr int32_t kDbFieldNameBit = 0x40000;
constexpr int32_t kDbNameOperand = -3;
constexpr int32_t kMaxDbLiteral = 999999;
constexpr int32_t kMaxDbValueOperand = 999999999;

// A text with a backslash holds text codes, which only an expansion at the moment gives values.
bool HasTextCode(const std::string& text) { return text.find('\\') != std::string::npos; }

constexpr std::string_view kMessageBoxPrefix = "MessageBox:";
constexpr std::string_view kValWatchPrefix = "ValWatch:";

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool IsDebugText(const EventCommand& command) {
  return command.Code() == kDebugText && !command.StringArgs.empty();
}

bool IsComment(const EventCommand& command, bool testPlay) {
  int32_t code = command.Code();
  if (code == kComment || code == kPreparedCommentRun) return true;
  if (testPlay) return false;
  if (code == kClearDebugText) return true;
  // A message box is shown in every mode: it is never part of a comment run.
  return code == kDebugText &&
         !(IsDebugText(command) && StartsWith(command.StringArgs[0], kMessageBoxPrefix));
}

bool IsLoopStart(int32_t code) {
  return code == kLoopStart || code == kLoopCount || code == kPreparedZeroLoopCount;
}
bool IsLoopEnd(int32_t code) {
  return code == kBlockEnd || code == kPreparedLoopEnd || code == kPreparedCountedLoopEnd;
}
bool IsCountedLoopStart(int32_t code) {
  return code == kLoopCount || code == kPreparedZeroLoopCount;
}

int32_t Argument(const EventCommand& command, std::size_t index) {
  return index < command.IntArgs.size() ? command.IntArgs[index] : 0;
}

void SetCode(EventCommand& command, int32_t code) {
  if (command.IntArgs.empty()) command.IntArgs.push_back(0);
  command.IntArgs[0] = code;
}

void Mark(EventCommand& command, int32_t op, uint32_t run) {
  command.PreparedOp = op;
  command.PreparedRun = run;
}

// A compiled code goes back to its source form; its prepared data goes with it.
void RestoreSource(EventCommand& command) {
  int32_t code = command.Code();
  if (code >= kPreparedCondition && code <= kPreparedConditionLast) {
    SetCode(command, kVariableCondition);
  } else if (code >= kPreparedCalculation && code <= kPreparedCalculation + 43 && code % 10 <= 3) {
    SetCode(command, kVariableOperation);
  } else if (code == kPreparedBreakLoop || code == kPreparedContinueLoop ||
             code == kPreparedZeroLoopCount || code == kPreparedCaseJump) {
    SetCode(command, code / 1000);
  } else if (code == kPreparedLoopEnd || code == kPreparedCountedLoopEnd) {
    SetCode(command, kBlockEnd);
  } else if (code == kPreparedCommentRun) {
    SetCode(command, kComment);
  } else if (code == kPreparedDatabaseWrite || code == kPreparedDatabaseRead) {
    SetCode(command, kDatabase);
  }
  command.JumpData.clear();
  command.OperandCells.clear();
  command.PreparedOp = kOpHandler;
  command.PreparedRun = 0;
}

class ListOptimizer {
 public:
  ListOptimizer(VariableStore& store, std::vector<EventCommand>& list, int32_t commonEventId,
                uint32_t run, bool testPlay)
      : store_(store), list_(list), commonEventId_(commonEventId), run_(run), testPlay_(testPlay) {}

  void Run() {
    if (list_.empty()) return;
    for (EventCommand& command : list_) RestoreSource(command);
    // The end mark is not part of the script.
    last_ = static_cast<int32_t>(list_.size()) - 1;
    if (list_[last_].Code() != kCommandListEndCode) last_ = static_cast<int32_t>(list_.size());
    LinkSameIndents();
    CommentRuns();
    ContinueLoops();
    LoopEnds();
    Forward();
  }

 private:
  // nextSame_[line]: the next line with the same indent (or the end mark); nextCase_[line]: the
  // next case or branch end (401, 420, 499) with the same indent, -1 none.
  void LinkSameIndents() {
    nextSame_.assign(list_.size(), last_);
    nextCase_.assign(list_.size(), -1);
    std::array<int32_t, 256> sameSeen;
    std::array<int32_t, 256> caseSeen;
    sameSeen.fill(last_);
    caseSeen.fill(-1);
    for (int32_t line = last_ - 1; line >= 0; --line) {
      uint8_t indent = list_[line].Indent;
      nextSame_[line] = sameSeen[indent];
      nextCase_[line] = caseSeen[indent];
      sameSeen[indent] = line;
      int32_t code = list_[line].Code();
      if (code == kCaseStart || code == kCaseStartSecond || code == kBranchEnd) {
        caseSeen[indent] = line;
      }
    }
  }

  void CommentRuns() {
    int32_t runStart = -1;
    for (int32_t line = 0; line <= last_; ++line) {
      bool comment = line < last_ && IsComment(list_[line], testPlay_);
      if (comment) {
        if (runStart < 0) runStart = line;
        continue;
      }
      if (runStart >= 0 && line - runStart >= 2) {
        EventCommand& first = list_[runStart];
        SetCode(first, kPreparedCommentRun);
        first.JumpData = {line - 1};
        Mark(first, kOpCommentRun, run_);
      }
      runStart = -1;
    }
  }

  void ContinueLoops() {
    std::vector<int32_t> starts{-1};
    for (int32_t line = 0; line < last_; ++line) {
      EventCommand& command = list_[line];
      int32_t code = command.Code();
      if (IsLoopStart(code)) {
        starts.push_back(line);
      } else if (IsLoopEnd(code)) {
        if (starts.size() > 1) starts.pop_back();
      } else if (code == kContinueLoop && starts.back() != -1) {
        SetCode(command, kPreparedContinueLoop);
        command.JumpData = {starts.back(), 0};
      }
    }
  }

  void LoopEnds() {
    std::vector<int32_t> ends{-1};
    auto popEnd = [&ends] {
      int32_t top = ends.back();
      if (ends.size() > 1) ends.pop_back();
      return top;
    };
    for (int32_t line = last_ - 1; line >= 0; --line) {
      EventCommand& command = list_[line];
      int32_t code = command.Code();
      if (IsLoopEnd(code)) {
        ends.push_back(line);
      } else if (code == kPreparedContinueLoop) {
        if (ends.back() == -1 || command.JumpData.size() < 2) {
          SetCode(command, kContinueLoop);
          command.JumpData.clear();
        } else {
          command.JumpData[1] = ends.back();
          Mark(command, kOpContinueLoop, run_);
        }
      } else if (code == kBreakLoop && ends.back() != -1) {
        SetCode(command, kPreparedBreakLoop);
        command.JumpData = {ends.back()};
        Mark(command, kOpBreakLoop, run_);
      } else if (code == kLoopStart) {
        int32_t end = popEnd();
        if (end != -1) {
          SetCode(list_[end], kPreparedLoopEnd);
          list_[end].JumpData = {line};
          Mark(list_[end], kOpLoopEnd, run_);
        }
      } else if (IsCountedLoopStart(code)) {
        // An end mark is needed to jump past: a count of 0 with no loop end stays a source.
        if (command.IntArgs.size() > 1 && command.IntArgs[1] == 0 && ends.back() != -1) {
          SetCode(command, kPreparedZeroLoopCount);
          command.JumpData = {ends.back()};
          Mark(command, kOpSkipLoop, run_);
        }
        int32_t end = popEnd();
        if (end != -1) {
          SetCode(list_[end], kPreparedCountedLoopEnd);
          list_[end].JumpData = {line};
          Mark(list_[end], kOpCountedLoopEnd, run_);
        }
      }
    }
  }

  void Forward() {
    for (int32_t line = 0; line < last_; ++line) {
      EventCommand& command = list_[line];
      switch (command.Code()) {
        case kDebugText:
          if (!testPlay_ && IsDebugText(command) &&
              !StartsWith(command.StringArgs[0], kMessageBoxPrefix)) {
            SetCode(command, kComment);
          }
          break;
        case kJumpToLabel:
          PrepareLabelJump(command, line);
          break;
        case kCaseStart:
        case kCaseStartSecond:
          if (command.JumpData.empty()) {
            command.JumpData = {kCaseWithNextLine, nextSame_[line]};
            if (command.Code() == kCaseStartSecond) {
              SetCode(command, kPreparedCaseJump);
              Mark(command, kOpCaseJump, run_);
            } else {
              Mark(command, kOpHandler, run_);
            }
          }
          break;
        case kVariableCondition:
          PrepareCondition(command, line);
          break;
        case kVariableOperation:
          PrepareCalculation(command);
          break;
        case kDatabase:
          PrepareDatabaseOperation(command);
          break;
        default:
          break;
      }
    }
  }

  // A jump is prepared only when every label its search meets before the target is named
  // without a code: a name with a code is expanded at the jump, with the values of that moment
  // and the running event's, and may then be the one the jump takes.
  void PrepareLabelJump(EventCommand& command, int32_t line) {
    command.JumpData.clear();
    if (command.StringArgs.empty() || HasTextCode(command.StringArgs[0])) return;
    LabelJump jump;
    const auto asWritten = [](const std::string& text) { return text; };
    if (!FindLabelJump(list_, line, command.StringArgs[0], asWritten, jump)) return;
    for (int32_t met = 0; met < jump.Line; ++met) {
      const EventCommand& label = list_[met];
      if (label.Code() == kLabel && !label.StringArgs.empty() && HasTextCode(label.StringArgs[0]))
        return;
    }
    command.JumpData = {1, jump.Line, static_cast<int32_t>(jump.Operations.size())};
    for (int32_t entry : jump.Operations) {
      if (entry == kLeaveLoop) {
        command.JumpData.push_back(kLeaveLoop);
        command.JumpData.push_back(kLeaveLoop);
      } else {
        command.JumpData.push_back(entry / 10);
        command.JumpData.push_back(entry % 10 == 1 ? kEndlessLoopCount : 0);
      }
    }
    Mark(command, kOpHandler, run_);
  }

  // A literal operand by the address of the command's own argument, anything else by its cell.
  int32_t* OperandCell(EventCommand& command, std::size_t index, bool literal) {
    if (index >= command.IntArgs.size()) return nullptr;
    if (literal) return &command.IntArgs[index];
    return store_.ResolveIntCell(command.IntArgs[index], commonEventId_);
  }

  void PrepareCondition(EventCommand& command, int32_t line) {
    command.JumpData.clear();
    command.OperandCells.clear();
    int32_t count = Argument(command, 1) & 0xF;
    if (count > kMaxPreparedConditions) return;
    std::vector<int32_t*> cells;
    std::vector<int32_t> kinds;
    for (int32_t k = 0; k < count; ++k) {
      std::size_t left = 2 + 3 * k;
      std::size_t right = left + 1;
      int32_t flags = Argument(command, left + 2);
      if (Argument(command, left) >= kExcludedDestination) return;
      int32_t* leftCell = OperandCell(command, left, false);
      int32_t* rightCell =
          OperandCell(command, right,
                      (flags & 0x10) != 0 || Argument(command, right) < kFirstVariableNumber);
      if (!leftCell || !rightCell) return;
      cells.push_back(leftCell);
      cells.push_back(rightCell);
      kinds.push_back(flags & 0xF);
    }
    std::vector<int32_t> caseLines;
    int32_t elseLine = -1;
    int32_t branchEnd = -1;
    int cases = 0;
    for (int32_t next = nextCase_[line]; next >= 0; next = nextCase_[next]) {
      int32_t code = list_[next].Code();
      if (code == kBranchEnd) {
        branchEnd = next;
        if (elseLine < 0) elseLine = next;
        break;
      }
      if (cases == kMaxRecordedCases) return;
      if (code == kCaseStart) caseLines.push_back(next);
      if (code == kCaseStartSecond) {
        caseLines.push_back(-1);
        if (elseLine < 0) elseLine = next;
      }
      ++cases;
    }
    if (branchEnd < 0) return;
    std::vector<int32_t> table(kConditionTableSize, 0);
    table[0] = 1;
    table[kConditionCount] = count;
    for (int32_t k = 0; k < count; ++k) table[kConditionKinds + k] = kinds[k];
    // A condition without a case of its own goes on after the branch end, as the source form
    // does when no case takes its number.
    for (std::size_t k = 0; k < kMaxPreparedConditions; ++k) {
      table[kConditionCaseLines + k] = branchEnd;
    }
    // A fifth case lands on the else entry, which the group's else line then takes.
    for (std::size_t i = 0; i < caseLines.size(); ++i) {
      if (caseLines[i] >= 0) {
        table[kConditionCaseLines + i] = caseLines[i];
        list_[caseLines[i]].JumpData = {kCaseInPreparedGroup, branchEnd};
        list_[caseLines[i]].OperandCells.clear();
        Mark(list_[caseLines[i]], kOpHandler, run_);
      }
    }
    table[kConditionElseLine] = elseLine;
    command.JumpData = std::move(table);
    command.OperandCells = std::move(cells);
    if (count == 1) {
      int32_t kind = command.JumpData[kConditionKinds];
      if (kind <= 6) {
        SetCode(command, kPreparedCondition + kind);
        Mark(command, kOpCondition + kind, run_);
        return;
      }
    }
    Mark(command, kOpHandler, run_);
  }

  void PrepareCalculation(EventCommand& command) {
    command.JumpData.clear();
    command.OperandCells.clear();
    if (command.IntArgs.size() < 5) return;
    int32_t destination = command.IntArgs[1];
    int32_t left = command.IntArgs[2];
    int32_t right = command.IntArgs[3];
    int32_t flags = command.IntArgs[4];
    if (destination == kExcludedDestination || (flags & kOperationLowByte) != 0 ||
        (flags & kOperationBit16) != 0 || !IsIntVariable(left) || !IsIntVariable(right) ||
        left >= kFirstDatabaseOperand || right >= kFirstDatabaseOperand) {
      return;
    }
    command.JumpData.assign(kCalculationDataSize, 0);
    command.OperandCells.assign(kCalculationCellCount, nullptr);
    command.OperandCells[0] = store_.ResolveIntCell(destination, commonEventId_);
    if (!command.OperandCells[0]) return;
    command.OperandCells[1] = OperandCell(command, 2, left < kFirstVariableNumber);
    command.OperandCells[2] = OperandCell(command, 3, right < kFirstVariableNumber);
    if (!command.OperandCells[1] || !command.OperandCells[2]) return;
    int32_t assign = (flags >> 8) & 0xF;
    int32_t calc = (flags >> 12) & 0xF;
    command.JumpData[1] = assign;
    command.JumpData[2] = calc;
    command.JumpData[0] = (calc <= 1 && right == 0) ? kSingleOperandForm : kCalculationForm;
    bool literals = left < kFirstVariableNumber && right < kFirstVariableNumber;
    if (assign < 4 && calc < 3) {
      SetCode(command, kPreparedCalculation + 10 * assign + calc);
      Mark(command, kOpCalculation + 3 * assign + calc, run_);
    } else if (assign == 4 && literals && calc == 0 &&
               static_cast<int32_t>(static_cast<uint32_t>(left) + static_cast<uint32_t>(right)) != 0) {
      SetCode(command, kPreparedDivideBySum);
      Mark(command, kOpDivideBySum, run_);
    } else if (assign == 4 && literals && calc == 1 && left != right) {
      SetCode(command, kPreparedDivideByDifference);
      Mark(command, kOpDivideByDifference, run_);
    } else if (assign < 4 && (calc == 3 || calc == 4)) {
      Mark(command, kOpDivision + 2 * assign + calc - 3, run_);
    } else {
      Mark(command, kOpHandler, run_);
    }
  }

  // Names of the type, data and field become their numbers (the rewrite stays in the command);
  // then a number field addressed by type and field numbers gets the compiled form.
  void PrepareDatabaseOperation(EventCommand& command) {
    command.JumpData.clear();
    command.OperandCells.clear();
    if (command.IntArgs.size() < 5) return;
    std::vector<int32_t>& args = command.IntArgs;
    int32_t kind = (args[4] >> 8) & 0xF;
    Database* database = kind == kIndexVariableDb ? &VariableDb
                         : kind == kIndexSystemDb ? &SystemDb
                         : kind == kIndexUserDb   ? &UserDb
                                                  : nullptr;
    if (!database) return;
    const std::vector<std::string>& strings = command.StringArgs;
    if ((args[4] & (kDbTypeNameBit | kDbDataNameBit | kDbFieldNameBit)) != 0 && strings.size() >= 2) {
      if (args[4] & kDbTypeNameBit) {
        const DbNameMap& types = DbTypeIndexByName[kind];
        auto found = types.find(strings[1]);
        if (found == types.end()) return;
        args[1] = found->second;
        if (args[2] != kDbNameOperand && args[3] != kDbNameOperand) args[4] &= ~kDbTypeNameBit;
      }
      if (args[1] >= 0 && args[1] <= kMaxDbLiteral && kind != kIndexVariableDb) {
        std::size_t type = static_cast<std::size_t>(args[1]);
        if ((args[4] & kDbDataNameBit) && strings.size() > 2) {
          if (type >= DbDataIndexByName[kind].size()) return;
          auto found = DbDataIndexByName[kind][type].find(strings[2]);
          if (found == DbDataIndexByName[kind][type].end()) return;
          args[2] = found->second;
          if (args[3] != kDbNameOperand) args[4] &= ~kDbDataNameBit;
        }
        if ((args[4] & kDbFieldNameBit) && strings.size() > 3) {
          if (type >= DbFieldIndexByName[kind].size()) return;
          auto found = DbFieldIndexByName[kind][type].find(strings[3]);
          if (found == DbFieldIndexByName[kind][type].end()) return;
          args[3] = found->second;
          if (args[2] != kDbNameOperand) args[4] &= ~kDbFieldNameBit;
        }
      }
    }
    if (args.size() < 6) return;
    int32_t direction = (args[4] >> 12) & 0xF;
    // A write always lands in the Variable DB cell; the database only chose the names. Only the
    // Variable DB's writes have a compiled form that does the same.
    if (direction == 0 && kind != kIndexVariableDb) return;
    if (!IsIntVariable(args[5]) || args[5] > kMaxDbValueOperand || args[1] > kMaxDbLiteral ||
        args[3] > kMaxDbLiteral || (args[4] & 0xF) != 0 || args[1] < 0 || args[2] < 0 ||
        args[3] < 0 || (args[4] & kDbDataNameBit) != 0 || direction > 1 ||
        args[1] >= database->GetTypeCount() || args[3] >= database->GetFieldCount(args[1])) {
      return;
    }
    std::size_t type = static_cast<std::size_t>(args[1]);
    std::size_t field = static_cast<std::size_t>(args[3]);
    int32_t code = database->Types[type].FieldCodes[field];
    if (!IsDbNumberCode(code) || type >= database->Definitions.size() ||
        field >= database->Definitions[type].FieldDefaults.size()) {
      return;
    }
    // A read writes into its value operand: a literal there names no variable (as loaded the
    // command writes nothing), and its address would be the command's own argument.
    if (direction == 1 && args[5] < kFirstVariableNumber) return;
    int32_t* dataCell = OperandCell(command, 2, args[2] < kFirstVariableNumber);
    int32_t* valueCell = OperandCell(command, 5, args[5] < kFirstVariableNumber);
    if (!dataCell || !valueCell) return;
    bool inRange = kind != kIndexVariableDb &&
                   static_cast<std::size_t>(args[2]) < database->Types[type].DataEntries.size();
    command.JumpData = {1, code % kDbCodeKindSize, (args[4] >> 4) & 0xF, direction, inRange ? 1 : 0};
    command.OperandCells = {reinterpret_cast<int32_t*>(database), dataCell, valueCell,
                            &database->Definitions[type].FieldDefaults[field]};
    SetCode(command, kPreparedDatabaseWrite + direction);
    Mark(command, direction == 0 ? kOpDatabaseWrite : kOpDatabaseRead, run_);
  }

  VariableStore& store_;
  std::vector<EventCommand>& list_;
  int32_t commonEventId_;
  uint32_t run_;
  bool testPlay_;
  int32_t last_ = 0;
  std::vector<int32_t> nextSame_;
  std::vector<int32_t> nextCase_;
};

// In test play a "ValWatch:" debug text anywhere keeps every list as loaded: the watch reports
// the writes of source commands only.
bool UsesValWatch() {
  for (const CommonEvent& event : CommonEvents.Events) {
    for (const EventCommand& command : event.Commands) {
      if (IsDebugText(command) && StartsWith(command.StringArgs[0], kValWatchPrefix)) return true;
    }
  }
  return false;
}

}  // namespace

void VariableStore::EventOptimizer() {
  optimizerRunPending = false;
  ReleaseRetiredDbCells();
  // Whatever was prepared before points at cells of an earlier run.
  RetirePreparedData();
  uint32_t run = CurrentOptimizerRun;
  bool testPlay = TestPlayFlag != 0;
  if (testPlay && UsesValWatch()) {
    kit::SetWindowTitle(Text("* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。"));
    kit::PumpWindowMessages();
    kit::SleepMilliseconds(kValWatchNoticeMilliseconds);
    return;
  }
  for (int32_t index = 0; index < CommonEvents.Count(); ++index) {
    if (index % kMessagePumpInterval == 0) kit::PumpWindowMessages();
    ListOptimizer(*this, CommonEvents[static_cast<std::size_t>(index)].Commands, index, run,
                  testPlay)
        .Run();
  }
}

/*
 * Turns chained calls into event commands by packing options into flag words and placing operands
 * and texts at fixed argument positions. The EventScript methods end in the builder's Add,
 * directly or through Command, and Add stamps the current indent on the command. Add returns the
 * base builder, so the methods return *this to keep the chain on EventScript. Methods that open a
 * block add their command first and nest afterwards; the closing ones unnest first, so both ends
 * share one indent. PrepareVariableOperation stands apart: it changes a command that already
 * exists.
 */
#include "tests/support/command_layouts.h"

#include <utility>

#include "interpreter/event_optimizer.h"

namespace testsupport {

namespace {

// Flag word bits of the variable operation.
constexpr int32_t kLeftLiteral = 0x4;
constexpr int32_t kRightLiteral = 0x8;
// Flag bit of a condition whose right operand is a literal.
constexpr int32_t kConditionLiteral = 0x10;
// Common events are named absolutely from this operand on.
constexpr int32_t kCommonEventOperandBase = 500000;

}  // namespace

EventScript& EventScript::Comment(const std::string& text) {
  Add(command_code::kComment, {}, {text});
  return *this;
}

EventScript& EventScript::Message(const std::string& text) {
  Add(command_code::kShowMessage, {}, {text});
  return *this;
}

EventScript& EventScript::Choices(const std::vector<std::string>& rows, int32_t cancelField,
                                  int32_t flags) {
  // The count has four bits, so 15 rows is the limit: 16 would be packed as 0 while all the texts
  // are still added. Three rows with cancel field 1 and no flags give 0x13.
  const int32_t count = static_cast<int32_t>(rows.size());
  Add(command_code::kShowChoices,
      {(count & 0xF) | ((cancelField & 0xF) << 4) | ((flags & 0xF) << 8)}, rows);
  return *this;
}

EventScript& EventScript::CloseChoices() { return Command(command_code::kCloseChoices); }
EventScript& EventScript::CloseMessage() { return Command(command_code::kCloseMessage); }

EventScript& EventScript::DebugText(const std::string& text) {
  Add(command_code::kDebugText, {}, {text});
  return *this;
}

EventScript& EventScript::ClearDebugText() { return Command(command_code::kClearDebugText); }

EventScript& EventScript::Wait(int32_t frames) {
  Add(command_code::kWait, {frames});
  return *this;
}

EventScript& EventScript::StopEvent() {
  Add(command_code::kStopEvent);
  return *this;
}

EventScript& EventScript::VariableOperation(int32_t destination, int32_t left, int32_t right,
                                            Assign assign, Calc calc, bool leftIsLiteral,
                                            bool rightIsLiteral) {
  // The assignment kind sits in bits 8-11 and the calculation in bits 12-15. Two literals with
  // Assign::Add and Calc::Multiply give 0x4 + 0x8 + 0x100 + 0x2000 = 0x210C.
  int32_t flags = (leftIsLiteral ? kLeftLiteral : 0) | (rightIsLiteral ? kRightLiteral : 0) |
                  (static_cast<int32_t>(assign) << 8) | (static_cast<int32_t>(calc) << 12);
  Add(command_code::kVariableOperation, {destination, left, right, flags});
  return *this;
}

EventScript& EventScript::VariableOperationWord(int32_t destination, int32_t left,
                                                int32_t right, Assign assign, Calc calc,
                                                int32_t flags, std::vector<int32_t> extra) {
  // The kinds are combined with flags by OR, so flags must leave bits 8-15 clear or they would
  // change the kinds.
  std::vector<int32_t> arguments{destination, left, right,
                                 flags | (static_cast<int32_t>(assign) << 8) |
                                     (static_cast<int32_t>(calc) << 12)};
  // The extras follow the flag word, which is argument 4 when the command code counts as argument
  // 0; this makes them arguments 5 to 7.
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  Add(command_code::kVariableOperation, std::move(arguments));
  return *this;
}

EventScript& EventScript::StringOperation(int32_t destination, StringSource source,
                                          StringOp operation, int32_t operand,
                                          const std::string& literal,
                                          const std::string& replacement, int32_t flags,
                                          int32_t mode) {
  // The source is in the low bits and the operation from bit 8: an operand source with Append and
  // kVariant gives 0x40101.
  std::vector<int32_t> arguments{
      destination,
      flags | static_cast<int32_t>(source) | (static_cast<int32_t>(operation) << 8), operand};
  // A negative mode means that the argument is left out, which is different from a mode of 0.
  if (mode >= 0) arguments.push_back(mode);
  // Both texts are passed even when empty, so the replacement is at string 1 whether or not there
  // is a literal.
  Add(command_code::kStringOperation, std::move(arguments), {literal, replacement});
  return *this;
}

void PrepareVariableOperation(EventCommand& command, int32_t form, Assign assign, Calc calc,
                              std::vector<int32_t*> cells) {
  // Eight entries, of which the first three hold the form and the two kinds and the rest stay 0.
  command.JumpData = {form, static_cast<int32_t>(assign), static_cast<int32_t>(calc), 0, 0, 0, 0,
                      0};
  // These are plain pointers to the caller's values, so the values must stay alive and in place
  // for as long as the command is used.
  command.OperandCells = std::move(cells);
  // Prepared in the optimiser's current run, so the handler uses the table.
  command.PreparedOp = kOpHandler;
  command.PreparedRun = CurrentOptimizerRun;
}

EventScript& EventScript::VariableCondition(const std::vector<Condition>& conditions) {
  // One count word is followed by three words per condition, so two conditions make seven
  // arguments. The count keeps four bits although the loop adds every condition, hence the limit
  // of 15.
  std::vector<int32_t> arguments{static_cast<int32_t>(conditions.size() & 0xF)};
  for (const Condition& condition : conditions) {
    arguments.push_back(condition.Left);
    arguments.push_back(condition.Right);
    // The comparison kind is in the low bits and the literal mark in bit 4: Equal against a
    // literal is 0x12.
    arguments.push_back(static_cast<int32_t>(condition.Kind) |
                        (condition.RightIsLiteral ? kConditionLiteral : 0));
  }
  Add(command_code::kVariableCondition, std::move(arguments));
  return *this;
}

EventScript& EventScript::Case(int32_t branch) {
  // The case command keeps the indent of its group and what follows goes one level deeper. A
  // branch before it is not closed here, so a further case of the same group needs an Unnest
  // first.
  Add(command_code::kCaseStart, {branch});
  Nest();
  return *this;
}

EventScript& EventScript::EndBranch() {
  // Unnesting comes first so that the end marker gets the indent of the case command, not that of
  // the branch body.
  Unnest();
  Add(command_code::kBranchEnd);
  return *this;
}

EventScript& EventScript::Loop() {
  Add(command_code::kLoopStart);
  Nest();
  return *this;
}

EventScript& EventScript::LoopCount(int32_t count) {
  Add(command_code::kLoopCount, {count});
  // Nests in the same way as Loop, so EndLoop closes either kind.
  Nest();
  return *this;
}

EventScript& EventScript::EndLoop() {
  Unnest();
  Add(command_code::kBlockEnd);
  return *this;
}

EventScript& EventScript::BreakLoop() {
  Add(command_code::kBreakLoop);
  return *this;
}

EventScript& EventScript::CallCommonEvent(int32_t number) {
  // Common event 12 becomes operand 500012. The 0 is the call's flag word: no numbers, no strings
  // and no return target.
  Add(command_code::kCallCommonEvent, {kCommonEventOperandBase + number, 0});
  return *this;
}

namespace {

// The argument-2 word and the operand list of a call.
void AppendCallArguments(const CallArguments& arguments, std::vector<int32_t>& ints,
                         std::vector<std::string>& strings) {
  // Bits 0-3 count the numbers and bits 4-7 the strings, bit 12 + j marks string j as a literal,
  // and bit 24 announces a return target. Numbers 5 and 7, one literal text and return variable
  // 100 give 0x1001012, then 5, 7, 0, 100.
  int32_t flags = static_cast<int32_t>(arguments.Numbers.size() & 0xF) |
                  static_cast<int32_t>((arguments.Strings.size() & 0xF) << 4);
  for (std::size_t j = 0; j < arguments.Strings.size(); ++j) {
    if (arguments.Strings[j].Variable == 0) flags |= 1 << (12 + j);
  }
  if (arguments.ReturnTarget != 0) flags |= 0x1000000;
  ints.push_back(flags);
  for (int32_t number : arguments.Numbers) ints.push_back(number);
  // Each string takes a place in both lists, with variable 0 for a literal, so the positions of
  // the two lists stay in step.
  for (const CallString& text : arguments.Strings) {
    ints.push_back(text.Variable);
    strings.push_back(text.Text);
  }
  if (arguments.ReturnTarget != 0) ints.push_back(arguments.ReturnTarget);
}

}  // namespace

EventScript& EventScript::Call(int32_t operand, const CallArguments& arguments) {
  std::vector<int32_t> ints{operand};
  // String 0 stays empty so that the call's texts start at string 1, as they do in CallByName,
  // where string 0 is the name.
  std::vector<std::string> strings{""};
  AppendCallArguments(arguments, ints, strings);
  Add(command_code::kCallCommonEvent, std::move(ints), std::move(strings));
  return *this;
}

EventScript& EventScript::CallMapEvent(int32_t eventId, int32_t page) {
  // Here the second argument is the page, not the flag word that Call puts there.
  Add(command_code::kCallCommonEvent, {eventId, page});
  return *this;
}

EventScript& EventScript::CallByName(const std::string& name, const CallArguments& arguments,
                                     bool expandName) {
  // The 0 fills the operand's place, so the flag word lands at index 1, where the expandName bit
  // is added below.
  std::vector<int32_t> ints{0};
  std::vector<std::string> strings{name};
  AppendCallArguments(arguments, ints, strings);
  if (expandName) ints[1] |= 0x100;
  Add(command_code::kCallCommonEventByName, std::move(ints), std::move(strings));
  return *this;
}

EventScript& EventScript::ReserveEvent(int32_t operand, int32_t page) {
  Add(command_code::kReserveEvent, {operand, page});
  return *this;
}

EventScript& EventScript::Label(const std::string& name) {
  Add(command_code::kLabel, {}, {name});
  return *this;
}

EventScript& EventScript::JumpToLabel(const std::string& name) {
  Add(command_code::kJumpToLabel, {}, {name});
  return *this;
}

EventScript& EventScript::ContinueLoop() {
  Add(command_code::kContinueLoop);
  return *this;
}

EventScript& EventScript::ElseCase() {
  // Takes no branch number, but nests like Case and is closed by EndBranch.
  Add(command_code::kCaseStartSecond, {0});
  Nest();
  return *this;
}

EventScript& EventScript::StringCondition(const std::vector<StringTest>& tests) {
  std::vector<int32_t> ints{static_cast<int32_t>(tests.size() & 0xF)};
  std::vector<std::string> strings;
  for (const StringTest& test : tests) {
    // The left operand has the low 24 bits, bit 24 says that the right side is a variable, and the
    // kind is in bits 28-31. Left 5, kind 2 and a right variable give 0x21000005. The work is
    // unsigned because the kind can reach the sign bit.
    uint32_t word = (static_cast<uint32_t>(test.Left) & 0xFFFFFF) |
                    (static_cast<uint32_t>(test.Kind & 0xF) << 28) |
                    (test.RightVariable != 0 ? 1u << 24 : 0u);
    ints.push_back(static_cast<int32_t>(word));
    strings.push_back(test.Right);
  }
  // The right variables come after all the condition words, not beside them: two tests give count,
  // word, word, right, right. A literal right side still adds its 0 to keep the order.
  for (const StringTest& test : tests) ints.push_back(test.RightVariable);
  Add(command_code::kStringCondition, std::move(ints), std::move(strings));
  return *this;
}

EventScript& EventScript::AbortEvent() { return Command(command_code::kAbortEvent); }
EventScript& EventScript::EraseEvent(int32_t event, int32_t frames) {
  return Command(command_code::kEraseEvent, {event, frames});
}
EventScript& EventScript::ReturnToTitle() { return Command(command_code::kReturnToTitle); }
EventScript& EventScript::EndGame() { return Command(command_code::kEndGame); }
EventScript& EventScript::FreezeScreen() { return Command(command_code::kFreezeScreen); }
EventScript& EventScript::ResumeScreen() { return Command(command_code::kResumeScreen); }
EventScript& EventScript::WaitForMoves() { return Command(command_code::kWaitForMoves); }

EventScript& EventScript::ChipSetting(int32_t chip, int32_t flags) {
  Add(command_code::kChipSetting, {chip, flags});
  return *this;
}

EventScript& EventScript::SwitchTileset(int32_t tileset) {
  Add(command_code::kSwitchTileset, {tileset});
  return *this;
}

EventScript& EventScript::OverwriteChips(int32_t layer, int32_t x, int32_t y, int32_t width,
                                         int32_t height, int32_t chip) {
  Add(command_code::kOverwriteChips, {layer, x, y, width, height, chip});
  return *this;
}

EventScript& EventScript::FileOperation(int32_t operation, const std::string& name,
                                        const std::string& second, int32_t milliseconds) {
  // The two names are passed even when empty, so the second one stays at string 1.
  Add(command_code::kFileOperation, {operation, milliseconds}, {name, second});
  return *this;
}

EventScript& EventScript::Extended(int32_t subCommand, const std::string& text) {
  Add(command_code::kExtended, {subCommand}, {text});
  return *this;
}

namespace {

// The name bits of a database command and its strings (four of them when any name is given).
int32_t NameBits(const DbNames& names, std::vector<std::string>& strings) {
  int32_t bits = (names.Type.empty() ? 0 : 0x10000) | (names.Data.empty() ? 0 : 0x20000) |
                 (names.Field.empty() ? 0 : 0x40000);
  if (bits != 0) {
    // String 0, the command's own text, is kept and the three names follow in fixed order. A field
    // name alone gives bit 0x40000 and still sits at string 3, behind two empty strings.
    strings.resize(1);
    strings.insert(strings.end(), {names.Type, names.Data, names.Field});
  }
  return bits;
}

}  // namespace

EventScript& EventScript::Database(int32_t type, int32_t data, int32_t field, int32_t flags,
                                   int32_t value, const std::string& text, const DbNames& names) {
  std::vector<std::string> strings{text};
  // A statement of its own, because it extends strings, which the next call moves away; inside
  // that call the order of the two would not be fixed.
  int32_t bits = NameBits(names, strings);
  Add(command_code::kDatabase, {type, data, field, flags | bits, value}, std::move(strings));
  return *this;
}

EventScript& EventScript::DatabaseCsv(int32_t type, int32_t data, int32_t flags, int32_t rows,
                                      const std::string& file, const DbNames& names) {
  std::vector<std::string> strings{file};
  int32_t bits = NameBits(names, strings);
  // The field is a constant 0, which keeps the flag word at the same position as in Database.
  Add(command_code::kDatabaseCsv, {type, data, 0, flags | bits, rows}, std::move(strings));
  return *this;
}

EventScript& EventScript::DatabaseEntries(int32_t type, int32_t data, int32_t flags,
                                          int32_t count, const DbNames& names) {
  // This command has no text of its own, but string 0 must exist so that names start at string 1.
  std::vector<std::string> strings{std::string()};
  int32_t bits = NameBits(names, strings);
  Add(command_code::kDatabaseInsertData, {type, data, 0, flags | bits, count}, std::move(strings));
  return *this;
}

EventScript& EventScript::KeyInput(int32_t target, int32_t kind, int32_t subKind, bool wait,
                                   int32_t operand) {
  int32_t flags = kind | subKind | (wait ? 0x80 : 0);
  // The marker is the lowest 32-bit value, so an operand of 0 still counts as given. Kind 0x100
  // with wait and operand 13 gives the word 0x1180 and a third argument.
  if (operand == kNoInputOperand) {
    Add(command_code::kKeyInput, {target, flags});
  } else {
    Add(command_code::kKeyInput, {target, flags | 0x1000, operand});
  }
  return *this;
}

EventScript& EventScript::AutoInput(int32_t word, int32_t first, int32_t second) {
  Add(command_code::kAutoInput, {word, first, second});
  return *this;
}

EventScript& EventScript::InputControl(int32_t word, int32_t operand) {
  Add(command_code::kInputControl, {word, operand});
  return *this;
}

EventScript& EventScript::Command(int32_t code, std::vector<int32_t> arguments,
                                  std::vector<std::string> strings) {
  Add(code, std::move(arguments), std::move(strings));
  return *this;
}

}  // namespace testsupport

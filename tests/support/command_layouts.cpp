#include "tests/support/command_layouts.h"

#include <utility>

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
  Add(103, {}, {text});
  return *this;
}

EventScript& EventScript::Wait(int32_t frames) {
  Add(180, {frames});
  return *this;
}

EventScript& EventScript::StopEvent() {
  Add(1002);
  return *this;
}

EventScript& EventScript::VariableOperation(int32_t destination, int32_t left, int32_t right,
                                            Assign assign, Calc calc, bool leftIsLiteral,
                                            bool rightIsLiteral) {
  int32_t flags = (leftIsLiteral ? kLeftLiteral : 0) | (rightIsLiteral ? kRightLiteral : 0) |
                  (static_cast<int32_t>(assign) << 8) | (static_cast<int32_t>(calc) << 12);
  Add(121, {destination, left, right, flags});
  return *this;
}

EventScript& EventScript::VariableOperationWord(int32_t destination, int32_t left,
                                                int32_t right, Assign assign, Calc calc,
                                                int32_t flags, std::vector<int32_t> extra) {
  std::vector<int32_t> arguments{destination, left, right,
                                 flags | (static_cast<int32_t>(assign) << 8) |
                                     (static_cast<int32_t>(calc) << 12)};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  Add(121, std::move(arguments));
  return *this;
}

EventScript& EventScript::StringOperation(int32_t destination, StringSource source,
                                          StringOp operation, int32_t operand,
                                          const std::string& literal,
                                          const std::string& replacement, int32_t flags,
                                          int32_t mode) {
  std::vector<int32_t> arguments{
      destination,
      flags | static_cast<int32_t>(source) | (static_cast<int32_t>(operation) << 8), operand};
  if (mode >= 0) arguments.push_back(mode);
  Add(122, std::move(arguments), {literal, replacement});
  return *this;
}

void PrepareVariableOperation(EventCommand& command, int32_t form, Assign assign, Calc calc,
                              std::vector<int32_t*> cells) {
  command.JumpData = {form, static_cast<int32_t>(assign), static_cast<int32_t>(calc), 0, 0, 0, 0,
                      0};
  command.OperandCells = std::move(cells);
}

EventScript& EventScript::VariableCondition(const std::vector<Condition>& conditions) {
  std::vector<int32_t> arguments{static_cast<int32_t>(conditions.size() & 0xF)};
  for (const Condition& condition : conditions) {
    arguments.push_back(condition.Left);
    arguments.push_back(condition.Right);
    arguments.push_back(static_cast<int32_t>(condition.Kind) |
                        (condition.RightIsLiteral ? kConditionLiteral : 0));
  }
  Add(111, std::move(arguments));
  return *this;
}

EventScript& EventScript::Case(int32_t branch) {
  Add(401, {branch});
  Nest();
  return *this;
}

EventScript& EventScript::EndBranch() {
  Unnest();
  Add(499);
  return *this;
}

EventScript& EventScript::Loop() {
  Add(170);
  Nest();
  return *this;
}

EventScript& EventScript::LoopCount(int32_t count) {
  Add(179, {count});
  Nest();
  return *this;
}

EventScript& EventScript::EndLoop() {
  Unnest();
  Add(498);
  return *this;
}

EventScript& EventScript::BreakLoop() {
  Add(171);
  return *this;
}

EventScript& EventScript::CallCommonEvent(int32_t number) {
  Add(210, {kCommonEventOperandBase + number, 0});
  return *this;
}

EventScript& EventScript::Command(int32_t code, std::vector<int32_t> arguments,
                                  std::vector<std::string> strings) {
  Add(code, std::move(arguments), std::move(strings));
  return *this;
}

}  // namespace testsupport

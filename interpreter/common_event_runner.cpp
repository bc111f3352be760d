/*
 * Keeps one common event running in parallel by creating, driving and dropping its interpreter.
 * Refresh decides whether an interpreter exists, and Update then starts or advances it each frame.
 * Without an interpreter, Update and DrawTextEntry do nothing.
 */
#include "interpreter/common_event_runner.h"

#include "data/common_event.h"
#include "interpreter/event_interpreter.h"

namespace {

constexpr int kParallelWhileCondition = 2;
constexpr int kParallelAlways = 3;

}  // namespace

CommonEventRunner::CommonEventRunner(int32_t number) : number_(number) { Refresh(); }

// Clones the interpreter, so two runners never own the same one; the start condition is not tested
// again.
CommonEventRunner::CommonEventRunner(const CommonEventRunner& other) : number_(other.number_) {
  if (other.interpreter_) interpreter_ = std::make_unique<EventInterpreter>(*other.interpreter_);
}

CommonEventRunner& CommonEventRunner::operator=(const CommonEventRunner& other) {
  if (this == &other) return *this;
  number_ = other.number_;
  interpreter_ = other.interpreter_ ? std::make_unique<EventInterpreter>(*other.interpreter_) : nullptr;
  return *this;
}

// Defined here because the header only declares EventInterpreter, and unique_ptr needs the full
// type to delete it. Moving hands over the pointer, so the interpreter keeps its address.
CommonEventRunner::CommonEventRunner(CommonEventRunner&&) noexcept = default;
CommonEventRunner& CommonEventRunner::operator=(CommonEventRunner&&) noexcept = default;
CommonEventRunner::~CommonEventRunner() = default;

int CommonEventRunner::GetStartKind() const {
  if (number_ < 0 || number_ >= CommonEvents.Count()) return 0;
  return CommonEvents[static_cast<std::size_t>(number_)].StartKind();
}

bool CommonEventRunner::TestCondition() const {
  if (number_ < 0 || number_ >= CommonEvents.Count()) return false;
  return CommonEvents[static_cast<std::size_t>(number_)].TestCondition();
}

void CommonEventRunner::Refresh() {
  int kind = GetStartKind();
  if (kind == kParallelAlways || (kind == kParallelWhileCondition && TestCondition())) {
    // Keeps the existing interpreter, so repeated refreshes don't restart an event halfway
    // through.
    if (interpreter_) return;
    interpreter_ = std::make_unique<EventInterpreter>();
    interpreter_->Begin(false);
    interpreter_->Commands = CommandListRef();
    interpreter_->IsParallel = 1;
    return;
  }
  // Dropping the interpreter loses its place in the list; a later start begins afresh.
  interpreter_.reset();
}

void CommonEventRunner::Update() {
  if (!interpreter_) return;
  // The list runs in place from the common-event table: no copy each time it starts again.
  if (!interpreter_->IsRunning()) interpreter_->StartCommonEventCommands(number_, -1);
  interpreter_->UpdateFrame();
}

void CommonEventRunner::DrawTextEntry() {
  if (interpreter_) interpreter_->DrawTextEntry();
}

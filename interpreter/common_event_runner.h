// A common event that runs beside the main interpreter: start kind 3 always, start kind 2 while
// its condition holds. The runner owns the event's interpreter while it runs; the interpreter
// stays at one address for its whole life, because the windows and error reports refer to it.
#pragma once

#include <cstdint>
#include <memory>

class EventInterpreter;

class CommonEventRunner {
 public:
  // Stores the number and refreshes (which starts the interpreter when the event is to run).
  explicit CommonEventRunner(int32_t number);
  CommonEventRunner(const CommonEventRunner& other);
  CommonEventRunner& operator=(const CommonEventRunner& other);
  CommonEventRunner(CommonEventRunner&&) noexcept;
  CommonEventRunner& operator=(CommonEventRunner&&) noexcept;
  ~CommonEventRunner();

  // The start kind: the low four bits of the common event's condition byte (0 for a number
  // outside the table).
  int GetStartKind() const;
  // The common event's start condition holds.
  bool TestCondition() const;
  // Starts the interpreter when the event is to run and has none; drops it otherwise.
  void Refresh();
  // One frame: a list that ended starts again from its first line, then the interpreter runs.
  void Update();
  void DrawTextEntry();

  int32_t Number() const { return number_; }
  // The running interpreter; null while the runner is stopped.
  EventInterpreter* Interpreter() const { return interpreter_.get(); }

 private:
  int32_t number_ = 0;
  std::unique_ptr<EventInterpreter> interpreter_;
};

// Programs that tests run as children (the built game, this test program under Xvfb, scripts):
// started with the environment and folder the test gives, waited for with a deadline on the wall
// clock, and whatever they printed kept for the failure message. A machine busy with other work
// slows a child down but does not fail the test; a child that hangs is killed at the deadline,
// with everything started beside it (its process group).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Long enough for a child on a machine whose every core is busy; a hung child is still caught.
constexpr std::chrono::seconds kChildDeadline{180};
// For a wait on an event outside the process (a window, a server's answer, a file a child
// writes), measured on the wall clock.
constexpr std::chrono::seconds kEventDeadline{60};

struct ChildOptions {
  // The working folder of the child; "" keeps this process's.
  std::string folder;
  // Variables set, and variables removed, in the child's copy of this process's environment.
  std::vector<std::pair<std::string, std::string>> set;
  std::vector<std::string> unset;
  // Standard input: "" is /dev/null.
  std::string input;
};

// How a child ran.
struct ChildRun {
  bool started = false;   // false when the program could not be started at all
  bool exited = false;    // it ended by itself with exitCode
  int exitCode = -1;
  int signal = 0;         // the signal that ended it, when it did not exit
  bool timedOut = false;  // it was still running at the deadline and was killed
  std::chrono::milliseconds took{0};
  std::string command;    // the arguments, for the message
  std::string output;     // standard output and standard error, as printed

  bool Succeeded() const { return exited && exitCode == 0; }
  // One paragraph for a failure message: the command, how it ended, and what it printed.
  std::string Describe() const;
};

// A running child. Its standard output and error go, interleaved as printed, to a file of its
// own that Output() reads at any time. Destroying the object kills the child and its process
// group if they still run.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& arguments, const ChildOptions& options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Id() const { return pid_; }
  // False once the child has ended (it is then reaped).
  bool Running();
  // What it has printed so far.
  std::string Output() const;
  // Sends a signal to the child alone.
  bool Signal(int signal);
  // Waits until the child ends, at most until the deadline; a child still running then is killed
  // with its process group. How it ran.
  ChildRun Wait(std::chrono::milliseconds deadline = kChildDeadline);

 private:
  void Reap(int status);

  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  std::string outputPath_;
  std::string command_;
  std::chrono::steady_clock::time_point start_;
};

// Runs a child to its end, at most until the deadline.
ChildRun RunChild(const std::vector<std::string>& arguments, const ChildOptions& options = {},
                  std::chrono::milliseconds deadline = kChildDeadline);
// Runs a shell command line as a child (sh -c).
ChildRun RunShell(const std::string& command, const ChildOptions& options = {},
                  std::chrono::milliseconds deadline = kChildDeadline);

// Asks done again and again (every few milliseconds) until it says true or the deadline on the
// wall clock has passed; whether it said true. The question itself may do work between asks
// (pump a window, read a file).
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = kEventDeadline,
               std::chrono::milliseconds step = std::chrono::milliseconds(10));

// True when a program of that name is found on the PATH.
bool HaveProgram(const std::string& name);

// The path of the running program (for running this test program again as a child).
std::string ThisProgram();

}  // namespace testsupport

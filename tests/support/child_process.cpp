/*
 * Runs a program in a process group of its own, with its output going to a temporary file, and
 * turns the way it ended into a ChildRun. The constructor forks; Running() polls and hands a
 * finished child's status to Reap(), which Wait() later decodes. The flag ended_ records that the
 * status has been collected, and from then on the pid is neither waited for nor signalled by the
 * other methods. The destructor removes the output file, so anything needed from it must be read
 * before.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

constexpr char kStdbuf[] = "/usr/bin/stdbuf";

// What a failure message shows of a long output: its end, where the reason usually is.
constexpr std::size_t kShownOutput = 24000;

// For messages only: the child gets the argument list itself, so quotes inside an argument are not
// escaped here. The arguments ls and "a b" read as ls 'a b', and an empty argument shows as ''.
std::string Quoted(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) {
    if (!text.empty()) text += ' ';
    const bool plain = !argument.empty() && argument.find_first_of(" \t\n'\"\\$&;|<>()*?`") == std::string::npos;
    text += plain ? argument : "'" + argument + "'";
  }
  return text;
}

// The '=' check keeps PATH from matching an entry such as PATHEXT=x. It must come second: only
// after the prefix has matched is that index sure to lie within the entry.
bool NameIs(const char* entry, const std::string& name) {
  return std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
}

std::vector<std::string> ChildEnvironment(const ChildOptions& options) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool dropped = false;
    for (const std::string& name : options.unset) dropped = dropped || NameIs(*entry, name);
    // Inherited entries of the names to be set are dropped too, so the child does not see an old
    // value beside the new one. A name in both lists ends up set.
    for (const auto& [name, value] : options.set) dropped = dropped || NameIs(*entry, name);
    if (!dropped) environment.emplace_back(*entry);
  }
  for (const auto& [name, value] : options.set) environment.push_back(name + "=" + value);
  return environment;
}

// stdbuf does its work through a library the system loads ahead of the program's own: a program
// built with the address sanitizer, whose runtime must otherwise come first, is told that it
// need not (the child's own sanitizer options kept).
void LetSanitizerFollowPreload(std::vector<std::string>& environment) {
  constexpr char kName[] = "ASAN_OPTIONS=";
  constexpr char kOption[] = "verify_asan_link_order=0";
  for (std::string& entry : environment) {
    if (entry.rfind(kName, 0) != 0) continue;
    // Options are separated by colons: ASAN_OPTIONS=detect_leaks=0 becomes
    // ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0, while an empty value gets no leading
    // colon.
    entry += entry.size() > std::strlen(kName) ? std::string(":") + kOption : kOption;
    return;
  }
  environment.push_back(std::string(kName) + kOption);
}

// The pointers lead into the given strings, which must stay alive and unchanged until the exec.
// The closing null marks the end of the list for execvpe.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::string ChildRun::Describe() const {
  std::string text = "`" + command + "`";
  if (!started) {
    text += " could not be started";
  } else if (timedOut) {
    text += " was still running after " + std::to_string(took.count() / 1000) + " s and was killed";
  } else if (exited) {
    text += " exited with code " + std::to_string(exitCode);
  } else {
    text += " was ended by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  }
  if (started && !timedOut) text += " after " + std::to_string(took.count()) + " ms";
  if (output.empty()) return text + "; it printed nothing";
  text += "; it printed:\n";
  // Of 30000 bytes the last 24000 are shown, after a note that 6000 came before.
  if (output.size() > kShownOutput) {
    text += "[... " + std::to_string(output.size() - kShownOutput) + " bytes before]\n";
    text.append(output, output.size() - kShownOutput, std::string::npos);
  } else {
    text += output;
  }
  if (text.back() != '\n') text += '\n';
  return text;
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const ChildOptions& options)
    : command_(Quoted(arguments)), start_(std::chrono::steady_clock::now()) {
  // Each early return leaves pid_ at -1, which Started() and Wait() report as not started; a
  // failed fork stores the same value.
  if (arguments.empty()) return;
  std::string path = (std::filesystem::temp_directory_path() / "kuvo-child-XXXXXX").string();
  // mkostemp writes the final name into path itself. Close-on-exec drops this descriptor in the
  // started program, while the copies dup2 makes on 1 and 2 stay open.
  const int out = mkostemp(path.data(), O_APPEND | O_CLOEXEC);
  if (out < 0) return;
  outputPath_ = path;
  const int in = open(options.input.empty() ? "/dev/null" : options.input.c_str(), O_RDONLY | O_CLOEXEC);
  // Everything the child needs is made before the fork: after it, only calls that are safe in a
  // copy of a process with threads.
  // Lines are written out as they are printed, so that a child killed at the deadline leaves
  // what it printed up to then (stdbuf passes this on to what the child starts in turn).
  std::vector<std::string> argumentTexts;
  const bool lineByLine = access(kStdbuf, X_OK) == 0;
  if (lineByLine) argumentTexts = {kStdbuf, "-oL", "-eL"};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environmentTexts = ChildEnvironment(options);
  if (lineByLine) LetSanitizerFollowPreload(environmentTexts);
  std::vector<char*> argv = Pointers(argumentTexts);
  std::vector<char*> envp = Pointers(environmentTexts);
  const char* folder = options.folder.empty() ? nullptr : options.folder.c_str();
  const pid_t pid = fork();
  if (pid == 0) {
    // The group takes the child's pid as its number, which is what lets kill(-pid_, ...) reach the
    // processes it starts.
    setpgid(0, 0);
    if (in >= 0) dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    // execvpe returns only on failure. The reason then goes to the output file and the child exits
    // with 127, so such a run counts as started. _exit leaves out the exit handlers and buffered
    // output copied from the parent.
    if (folder == nullptr || chdir(folder) == 0) execvpe(argv[0], argv.data(), envp.data());
    const char* reason = strerror(errno);
    const char* what = folder != nullptr && errno == ENOENT ? "cannot start (or enter its folder): "
                                                            : "cannot start: ";
    if (write(2, what, std::strlen(what)) < 0 || write(2, reason, std::strlen(reason)) < 0) _exit(127);
    _exit(127);
  }
  if (pid > 0) setpgid(pid, pid);  // also here, so that the group exists before anything waits on it
  close(out);
  if (in >= 0) close(in);
  pid_ = pid;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !ended_) {
    kill(-pid_, SIGKILL);
    // The child is also signalled by its own pid, in case its group could not be set up. The
    // waitpid after it keeps a zombie from staying behind.
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (!outputPath_.empty()) std::remove(outputPath_.c_str());
}

void ChildProcess::Reap(int status) {
  ended_ = true;
  status_ = status;
  // What it started beside itself and left behind (a server, a window manager) goes with it.
  kill(-pid_, SIGKILL);
}

bool ChildProcess::Running() {
  if (pid_ <= 0 || ended_) return false;
  int status = 0;
  // WNOHANG makes waitpid return 0 while the child still runs. A status can be collected only
  // once, hence the ended_ check above.
  if (waitpid(pid_, &status, WNOHANG) == pid_) Reap(status);
  return !ended_;
}

std::string ChildProcess::Output() const {
  std::ifstream in(outputPath_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ChildProcess::Signal(int signal) { return pid_ > 0 && !ended_ && kill(pid_, signal) == 0; }

ChildRun ChildProcess::Wait(std::chrono::milliseconds deadline) {
  ChildRun run;
  run.command = command_;
  run.started = pid_ > 0;
  if (!run.started) return run;
  // The deadline counts from this call, but took counts from the constructor, so took can be
  // longer than the deadline.
  const auto end = std::chrono::steady_clock::now() + deadline;
  auto step = std::chrono::milliseconds(1);
  while (Running()) {
    if (std::chrono::steady_clock::now() >= end) {
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      int status = 0;
      if (waitpid(pid_, &status, 0) == pid_) Reap(status);
      run.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(step);
    // The pauses run 1, 2, 4, 8, 16 and then 20 ms: short children are noticed quickly, and long
    // ones cost little polling.
    step = std::min(step * 2, std::chrono::milliseconds(20));
  }
  run.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
  // A child killed at the deadline is never reported as exited, so its exitCode stays -1 and
  // Succeeded() is false.
  run.exited = !run.timedOut && WIFEXITED(status_);
  run.exitCode = run.exited ? WEXITSTATUS(status_) : -1;
  run.signal = WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
  run.output = Output();
  return run;
}

ChildRun RunChild(const std::vector<std::string>& arguments, const ChildOptions& options,
                  std::chrono::milliseconds deadline) {
  ChildProcess child(arguments, options);
  return child.Wait(deadline);
}

ChildRun RunShell(const std::string& command, const ChildOptions& options,
                  std::chrono::milliseconds deadline) {
  ChildRun run = RunChild({"/bin/sh", "-c", command}, options, deadline);
  return run;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline,
               std::chrono::milliseconds step) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  // The question is asked before the clock is read, so it is asked at least once even with a
  // deadline of zero. A call to done that takes long is not cut short.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

bool HaveProgram(const std::string& name) {
  // The name goes into a shell command between single quotes, so it must not contain one itself.
  return std::system(("command -v '" + name + "' >/dev/null 2>&1").c_str()) == 0;
}

// Relies on Linux's /proc; read_symlink throws when the link cannot be read.
std::string ThisProgram() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

}  // namespace testsupport

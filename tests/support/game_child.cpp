/*
 * Copies a program into a folder, forks, and lets the child redirect its output to a file, change
 * user if asked and exec the copy. The parent prepares all strings before the fork, then polls for
 * the child's end or the deadline and reads the file back afterwards. HandFolderTo prepares a
 * folder for a run under another user.
 */
#include "tests/support/game_child.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace testsupport {

std::string GameChildRun::Describe() const {
  std::string text = timedOut ? "the program did not end before its deadline"
                              : "exit code " + std::to_string(exitCode);
  return text + "; its output:\n" + output;
}

GameChildRun RunGameChild(const std::string& program, const std::string& folder,
                          const std::vector<std::string>& environment,
                          const std::vector<std::string>& arguments, double deadlineSeconds,
                          int userId) {
  GameChildRun run;
  const std::string copy = folder + "Game";
  const std::string outputPath = folder + "game_child_output.txt";
  std::error_code error;
  std::filesystem::copy_file(program, copy,
                             std::filesystem::copy_options::overwrite_existing, error);
  // A failed copy returns with exitCode still -1 and the reason in output, so Describe shows it.
  if (error) {
    run.output = "the program could not be copied: " + error.message();
    return run;
  }
  std::vector<std::string> argumentTexts = {"./Game"};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into argumentTexts, so that vector must be complete by now and must not
  // change until the exec.
  for (std::string& text : argumentTexts) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> settings = environment;
  // Goes first because putenv runs in order: a caller's entry of the same name comes later and
  // replaces it.
  settings.insert(settings.begin(), "KUVO_HEADLESS=1");

  const pid_t child = fork();
  if (child == 0) {
    // Only calls that are safe after a fork: the child execs at once.
    int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The file is opened before chdir, so a relative path still resolves from the parent's
    // directory, and before the user changes, so the new user needs no right to create it.
    if (out < 0 || chdir(folder.c_str()) != 0) _exit(127);
    // Groups go first and the user last: once setuid has given up root, the process may no longer
    // change its groups.
    if (userId >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(userId)) != 0 ||
                        setuid(static_cast<uid_t>(userId)) != 0)) {
      _exit(126);
    }
    // Both streams share one open file and its offset, so they neither overwrite each other nor
    // lose their order.
    dup2(out, 1);
    dup2(out, 2);
    for (std::string& setting : settings) putenv(setting.data());
    execv("./Game", argv.data());
    // Reached when execv fails; _exit skips the exit handlers and stream buffers inherited from
    // the parent.
    _exit(127);
  }
  if (child < 0) {
    run.output = "the program could not be started";
    return run;
  }
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(deadlineSeconds));
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (std::chrono::steady_clock::now() > deadline) {
      run.timedOut = true;
      kill(child, SIGKILL);
      // Collects the killed child, so no zombie stays behind and the output file is final before
      // it is read.
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!run.timedOut && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  std::ifstream in(outputPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  run.output = text.str();
  return run;
}

bool HandFolderTo(const std::string& folder, int userId) {
  auto give = [userId](const std::filesystem::path& path) {
    // lchown changes a symbolic link itself, not the file it points at, which may lie outside the
    // folder.
    return lchown(path.c_str(), static_cast<uid_t>(userId), static_cast<gid_t>(userId)) == 0;
  };
  if (!give(folder)) return false;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (!give(it->path())) return false;
  }
  return !error;
}

}  // namespace testsupport

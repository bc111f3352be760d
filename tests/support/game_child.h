// The built program run as a child process in a game folder: a copy of it beside the game's data,
// started with the environment given, waited for with a deadline (killed when it passes), its
// standard output and error kept together.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct GameChildRun {
  // The exit code; -1 when the program did not exit by itself (killed, or a signal ended it).
  int exitCode = -1;
  bool timedOut = false;
  // Standard output and error, in the order written.
  std::string output;
  // For failure messages: the exit and the output.
  std::string Describe() const;
};

// The user and group of a run that must not have the administrator's access to files (the
// suites also run as root): Debian's nobody and nogroup.
inline constexpr int kNobodyUser = 65534;

// Copies the built program (at program) into folder (which ends in "/") and runs it there with
// the given "NAME=value" entries added to the environment (KUVO_HEADLESS=1 always) and the
// arguments given. Waits at most deadlineSeconds. With a userId of 0 or more the program runs
// as that user and group, without other groups (this process must be root then).
GameChildRun RunGameChild(const std::string& program, const std::string& folder,
                          const std::vector<std::string>& environment,
                          const std::vector<std::string>& arguments = {},
                          double deadlineSeconds = 180.0, int userId = -1);
// Gives the folder and everything inside it to a user and the group of the same number; false
// when one could not be given.
bool HandFolderTo(const std::string& folder, int userId);

}  // namespace testsupport

// The program: plays the game whose data lies beside it. The arguments are joined into one
// command line, which the start-up splits again into its words ("Test_Of_Main", "-f Folder",
// "Use_Debug_Window").
//
// Exit status: 0 the game ran and ended (its window closed, the end-game command, an end
// signal, its display gone); 1 the game could not be played (the start was refused with its message box: no data
// folder, data that is not an archive, an unknown or older archive kind, two kinds of archive, a
// missing key, a window that could not open; or a data file that cannot be read); 2 a headless
// run on its own stopped at the game's first error report.
#include <string>

#include "base/utilities.h"
#include "platform/window.h"
#include "shell/main/start_up.h"

namespace {

constexpr int kExitNotPlayable = 1;

}  // namespace

int main(int argc, char** argv) {
  // An end signal while a start-up box is up closes the box and ends the run in order.
  kit::ListenForEndSignals();
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  // Every way out of the run, a refused start included, ends the process through ExitGame; a
  // refused start says so in the exit status.
  const int started = RunGame(commandLine, GetExeFolder());
  ExitGame(started == -1 ? kExitNotPlayable : 0);
}

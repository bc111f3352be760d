// The program: plays the game whose data lies beside it. The arguments are joined into one
// command line, which the start-up splits again into its words ("Test_Of_Main", "-f Folder",
// "Use_Debug_Window").
#include <string>

#include "base/utilities.h"
#include "shell/main/start_up.h"

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  // Every way out of the run, a refused start included, ends the process through ExitGame.
  RunGame(commandLine, GetExeFolder());
  ExitGame();
}

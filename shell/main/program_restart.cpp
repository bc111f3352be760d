/*
 * Turns kitFirst into a kind of run end and completes that end before relaunching.
 */
#include "shell/main/program_restart.h"

#include <cstdio>
#include <cstdlib>

#include "platform/os.h"
#include "shell/main/end_of_run.h"

void EndRunForRestart(bool kitFirst) {
  EndRun(kitFirst ? RunEnd::kRestartKitFirst : RunEnd::kRestart);
}

void RestartProcess(bool kitFirst) {
  EndRunForRestart(kitFirst);
  kit::os::RestartProgram(kit::os::ProgramArguments());
  // Reached only if the relaunch returns; _Exit may leave buffered output unwritten.
  std::fflush(nullptr);
  std::_Exit(0);
}

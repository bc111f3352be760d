// The restart commands' end of the run: the program ends in order and its own executable
// starts again with the arguments this process was given.
#pragma once

// The run's end for a restart (EndRun, shell/main/end_of_run.h): the pending saves written and a
// download abandoned first, as at every end; with kitFirst the kit is shut down before
// "Game.ini" is rewritten.
void EndRunForRestart(bool kitFirst);
// EndRunForRestart, then the executable again in place of this process; when that cannot be
// started the process ends with code 0, as an ordinary end would.
[[noreturn]] void RestartProcess(bool kitFirst);

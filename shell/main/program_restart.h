// The restart commands' end of the run: the program ends in order and its own executable
// starts again with the arguments this process was given.
#pragma once

// The steps before the new start, in order: pending saves written (flushSaves), the debug
// window destroyed, every kit image, sound and font freed, "Game.ini" rewritten with Start=0
// and the current frame-skip level, the working folder set to the executable's folder, the
// private fonts removed, the kit shut down. With kitFirst the kit is shut down before
// "Game.ini" is rewritten.
void EndRunForRestart(bool flushSaves, bool kitFirst);
// EndRunForRestart, then the executable again in place of this process; when that cannot be
// started the process ends with code 0, as an ordinary end would.
[[noreturn]] void RestartProcess(bool flushSaves, bool kitFirst);

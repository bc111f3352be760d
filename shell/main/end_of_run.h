// The end of the run: one sequence for every way the process ends, so that no way out leaves a
// subsystem out. The end of the application loop, the end-game command, a closed window, an end
// signal and the error reporter's abandon end through ExitGame (start_up.h); the two restart
// commands through RestartProcess (program_restart.h). Both run EndRun.
#pragma once

// How the run ends. The restart of the extended command ends the kit before "Game.ini" is
// rewritten; the other ways end it last.
enum class RunEnd { kExit, kRestart, kRestartKitFirst };

// The game's part of the end, while the game's state is still whole: the save files marked for
// writing are written, and a running download is abandoned with its temporary file removed (the
// process ends before its worker would remove it). The end of RunGame runs it; EndRun runs it
// first. Running it again does nothing more.
void EndGameRun();

// The whole end, in order: EndGameRun; the debug window destroyed; the preloaded archives
// released and every archive closed; the kit's mask layer removed and every kit image, soft
// image, font and sound freed; the MIDI list cleared; (kRestartKitFirst: the kit ended);
// "Game.ini" rewritten with Start=0 and the current frame-skip level (only once it was read in
// this run); a pause of 100 ms; the working folder set to the executable's folder and the
// private fonts removed by their stored names; the kit ended.
void EndRun(RunEnd how);

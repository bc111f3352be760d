// The start of the process and its end: the command line, the message language, the game data
// found in a folder or in archives (refusing what cannot be played, each with its message box),
// the screen mode of Game.dat, the player's settings, the kit's start, the loading screen, and
// the application loop that runs the game until the window closes or the game ends.
#pragma once

#include <string>
#include <vector>

class MapScene;

// The command line split at blanks into words, at most 50, each cut to 255 bytes; the slots
// after the last word are empty.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// The whole run: start-up, restart point and application loop. exeFolder is the executable's
// folder (with a trailing "/"). -1 after a refused start (its message box was shown), else 0.
int RunGame(const std::string& commandLine, const std::string& exeFolder);
// The start-up up to the kit's start: -1 after a refusal or a failed kit start, 0 when the kit
// runs. RunGame begins with it.
int StartGame(const std::string& commandLine, const std::string& exeFolder);

// The application loop: runs the current engine mode until the window closes or the mode is -1;
// mode 0 goes back to the restart point first.
void RunApplicationLoop(MapScene& scene);

// The ordinary end without the process exit (tests run it in process): the end of the run
// (EndRun(RunEnd::kExit), shell/main/end_of_run.h), from the pending saves to the kit's end.
void ShutdownGame();
// Ends the process through the ordinary end; code 0 unless a fatal error asked for another.
// Every way out of a running game but the restarts comes here: the end of the application
// loop (a closed window, an end signal, engine mode -1, the error reporter's abandon), the
// end-game command, a data file that cannot be read. Nothing runs after it (no global
// destructor), so a worker thread still running cannot race the end of the process.
[[noreturn]] void ExitGame(int code = 0);

// After the kit re-created its graphics (0), or after a change of the screen mode (1; every way
// into one calls it: F11 leaving full screen, also from a full-screen start, the screen-mode
// value 138, the full-screen window active again): the window skins, every cached image, the
// icons, the pictures of live records with their images, movie frames, screenshots and the mask
// layer the game made, and the transition images with the screens they hold are loaded again,
// and the next frame reloads the tileset.
void RestoreGraphics();
void ReloadGraphics(int flag = 1);

// Every value the start-up sets back to its start value (a new run in the same process).
void ResetStartUpState();

// Process-wide values set by the start-up and read all over the engine: the command line, the
// archive extension, the screen and chip sizes, and what the start-up remembered for later
// parts of the run. They hold their start values until the start-up sets them and keep them for
// the whole run (restarts do not change them).
//
// Other process-wide values live with their users: ExeFolder, DataPrefix and GameFolderPath in
// base/game_folders.h; DebugWindowText in interpreter/interpreter_globals.h; the Game.ini
// settings in shell/game_settings.h.
#pragma once

#include <string>
#include <vector>

#include "platform/window.h"

// Test-play mode (1): messages meant for the game's author are shown.
extern int TestPlayFlag;
// Game frames per drawn frame step (60 divided by the game's frame rate); per-frame counters
// move by this much.
extern int FrameUnit;
// The sample filter of the map and picture draws between the tile passes (Game.dat settings
// byte 18, taken again at every restart).
extern int SampleFilterSetting;
// The command line as passed.
extern std::string CommandLineText;
// The extension of data archives, with its dot.
extern std::string ArchiveExtension;
// Bit 0: stop at character position errors (test play, "Game_PosErrorStop.txt").
extern int PosErrorStopBits;
// Tile chip size in pixels: 16, 32, 40 or 48.
extern int ChipSize;
// Window magnification, at least 1.
extern int Magnification;
// Window size in pixels: the game size times Magnification.
extern int ScreenWidth;
extern int ScreenHeight;
// The game window, taken from the kit once its window is open (0 before).
extern kit::WindowHandle MainWindowHandle;
// The monitor under the mouse cursor at start-up (all 0 when a display was chosen in Game.ini).
extern kit::Rect CursorMonitorRect;
// Font files registered for this process, and the archives held in memory.
extern std::vector<std::string> PrivateFontFiles;
extern std::vector<std::string> PreloadedArchives;
// The clipboard's text at start-up.
extern std::string StartupClipboardText;
// Text handed back in place of the clipboard when it cannot be used.
extern std::string ClipboardFallbackText;

// Puts every value of this header back to its start value (a new run in the same process).
void ResetProcessGlobals();

// The process ends by exit() (a library's own end, or the end of a test program) rather than
// through the run's end: its static objects are being destroyed, in an order across files that
// nobody chose. A destructor of a global's member then frees only its own memory and writes into
// no other global. WatchForProcessExit arms the watch (once the globals it guards exist; calling
// it again does nothing); ProcessExitBegun tells whether that end has begun.
void WatchForProcessExit();
bool ProcessExitBegun();

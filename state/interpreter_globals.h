// Process-wide values of the shell, the debug window and the save commands that the interpreter
// reads and writes. They are plain globals with their start-up values.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "base/process_globals.h"

// Set by the load command when a saved game was loaded in this frame: the interpreters stop
// their work at once.
extern bool SaveLoadedFlag;
// The debug window: open (1), its collected text (in the game's legacy code page), and the
// request to show new text in the next frame.
extern int DebugWindowOpen;
extern std::string DebugWindowText;
extern int DebugWindowRefresh;
// Variable numbers under watch: every write to one is logged into the debug window's text.
extern std::set<int32_t> ValWatchSet;
// Picture numbers under watch: the picture and effect commands log what they do to them.
extern std::set<int32_t> PictureWatchSet;
// A keyboard text entry is open somewhere (the engine state's record has no field for it).
extern int32_t TextEntryActive;
// The variable operation plus has shown its off-map warning of test play in this run.
extern bool OffMapWarningShown;

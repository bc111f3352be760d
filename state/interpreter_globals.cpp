/*
 * Storage for the shared flags and watch sets, starting off or empty.
 */
#include "state/interpreter_globals.h"

bool SaveLoadedFlag = false;
int DebugWindowOpen = 0;
std::string DebugWindowText;
int DebugWindowRefresh = 0;
std::set<int32_t> ValWatchSet;
std::set<int32_t> PictureWatchSet;
int32_t TextEntryActive = 0;

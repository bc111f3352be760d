// The folders the game is read from, set at start-up: the executable's folder and the data
// folder relative to it, both with "/" separators and a trailing "/".
#pragma once

#include <string>

// The executable's folder.
extern std::string ExeFolder;
// The data folder relative to the executable's folder ("Data/" by default).
extern std::string DataPrefix;
// ExeFolder + DataPrefix: the folder that map and tileset file names are relative to.
extern std::string GameFolderPath;

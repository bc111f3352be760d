/*
 * Defines the folder strings; only the data prefix starts non-empty.
 */
#include "base/game_folders.h"

std::string ExeFolder;
std::string DataPrefix = "Data/";
std::string GameFolderPath;

/*
 * Wraps a change to game files: holders prepare first, then each path is announced even if the
 * change failed. ChangeGameFiles asks no MayChangeGameFile, so its caller answers for the paths.
 */
#include "shell/game_file_service.h"

#include "base/game_file_holders.h"
#include "base/utilities.h"

void GameFileChanged(const std::string& path) { AnnounceGameFileChanged(path); }

bool ChangeGameFile(const std::string& path, const std::function<bool()>& change) {
  if (!MayChangeGameFile(path)) return false;
  PrepareGameFileChange();
  const bool changed = change();
  GameFileChanged(path);
  return changed;
}

bool ChangeGameFiles(const std::vector<std::string>& paths, const std::function<bool()>& change) {
  PrepareGameFileChange();
  const bool changed = change();
  for (const std::string& path : paths) GameFileChanged(path);
  return changed;
}

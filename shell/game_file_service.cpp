#include "shell/game_file_service.h"

#include "map/save_file_cache.h"
#include "screen/image_cache.h"
#include "sound/sound_manager.h"

void GameFileChanged(const std::string& path) {
  ForgetSaveFile(path);
  ImageCache::FileChanged(path);
  TheSoundManager.FileChanged(path);
}

bool ChangeGameFile(const std::string& path, const std::function<bool()>& change) {
  FlushPendingSaves();
  const bool changed = change();
  GameFileChanged(path);
  return changed;
}

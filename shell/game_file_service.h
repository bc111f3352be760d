// A file of the game folder replaced or deleted under the running game: by the file commands
// (copies, deletions, screenshots), the string command's text output, the database CSV export
// or a download. Every holder of a file's contents hears it here, so that none goes on serving
// what the file held before.
#pragma once

#include <functional>
#include <string>

// The file (a full path, in any spelling of the same file) was replaced or deleted: the save
// cache forgets it (map/save_file_cache.h), the image cache refreshes its graphic-list entries
// and its picture images (screen/image_cache.h), and the sound manager forgets the sounds given
// by its name (sound/sound_manager.h).
void GameFileChanged(const std::string& path);
// Replaces or deletes the file through change: the saves marked for writing are written first,
// so that change reads and replaces what they hold (a copy of a save changed in the same frame
// copies the change; a save replaced by a copy is not written over at the frame's end); then
// GameFileChanged, whether or not change succeeded. change's result.
bool ChangeGameFile(const std::string& path, const std::function<bool()>& change);

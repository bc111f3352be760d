// A file of the game folder replaced, moved or deleted under the running game: by the file
// commands (copies, deletions, screenshots), the string command's text output, the database CSV
// export or a download. Every such change runs here, on the main thread, between the frame's
// steps: the holders of files' contents (base/game_file_holders.h) write what they still owe the
// folder first, and hear of the change after, so that none goes on serving what the file held.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The file (a full path, in any spelling of the same file) was replaced or deleted: every
// registered holder hears it.
void GameFileChanged(const std::string& path);
// Replaces or deletes the file through change: the saves marked for writing are written first,
// so that change reads and replaces what they hold (a copy of a save changed in the same frame
// copies the change; a save replaced by a copy is not written over at the frame's end); then
// GameFileChanged, whether or not change succeeded. change's result; false without change for a
// file MayChangeGameFile (base/utilities.h) refuses.
bool ChangeGameFile(const std::string& path, const std::function<bool()>& change);
// The same for a change of many files at once (an unpacked archive): the holders write first
// once, and hear of every path after.
bool ChangeGameFiles(const std::vector<std::string>& paths, const std::function<bool()>& change);

// The holders of a game file's contents: every record that keeps what a file of the game folder
// held (a cached save, an image, a sound, a song, a window skin, the settings) registers itself
// here where it is built, so that the game-file service (shell/game_file_service.h) tells each
// of them when the game or a download replaces, moves or deletes a file, without naming any.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct GameFileHolder {
  // Before a file is changed: what the holder still has to write into the folder is written
  // (the saves marked for writing), so that the change reads and replaces it. May be empty.
  std::function<void()> beforeChange;
  // After the file (a full path, in any spelling of the same file) was replaced or deleted,
  // whether or not the change succeeded: the holder reads it afresh or forgets it.
  std::function<void(const std::string& path)> changed;
};

// Registers a holder under its name; a second registration of a name replaces the first.
// Always true, so that a holder registers where it is built with a namespace-scope constant.
bool RegisterGameFileHolder(const std::string& name, GameFileHolder holder);
// The names of the registered holders, in the order of registration.
std::vector<std::string> GameFileHolderNames();
// Every holder's beforeChange, in the order of registration.
void PrepareGameFileChange();
// Every holder's changed for path, in the order of registration.
void AnnounceGameFileChanged(const std::string& path);

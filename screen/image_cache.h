// The image cache: every image file the game shows, loaded once by name and split into frames.
#pragma once

#include <string>

class ImageCache {
 public:
  // Frees every cached image.
  static void Clear();
  // Drops the cached entries of one file (name relative to the data folder), in any letter
  // case, and loads it again into every picture that shows it; true.
  static bool DropFile(const std::string& name);
  // A picture source's use mark: mode -1 the name is shown again; any other mode makes it a
  // release candidate, with mode 0 owned by the picture of that number.
  static void MarkUsed(const std::string& name, int mode, int pictureNumber);
  // Releases the picture images of candidates that no picture shows any more; the marks empty.
  static void ReleaseUnused();
};

// Loads every cached image again from its file: mode 0 after the kit lost its graphics, 1 after
// the game data changed. False when a file was missing.
bool ReLoadGraphic(int mode);

// The image cache: every image file the game shows, loaded once by name and split into frames.
#pragma once

#include <string>

class ImageCache {
 public:
  // Frees every cached image.
  static void Clear();
  // Drops the cached entries of one file (name relative to the data folder); true when one was
  // cached.
  static bool DropFile(const std::string& name);
};

// Loads every cached image again from its file: mode 0 after the kit lost its graphics, 1 after
// the game data changed. False when a file was missing.
bool ReLoadGraphic(int mode);

// The numbered pictures of the game, drawn in four bands: -2 behind the lower tiles, -1 between
// the lower tiles and the characters, 0 below the windows, 1 above them.
#pragma once

#include <utility>

class PictureTable {
 public:
  void MoveAssign(PictureTable&& other) { *this = std::move(other); }
  // Removes every picture (all: and empties the pictures' image lists).
  void Clear(int all);
  // One frame of every picture's change.
  void UpdateAll();
  void DrawBand(int band);
  // Loads every picture's image again: 0 after the kit lost its graphics, 1 after a data update.
  void ReloadImages(int flag);
};

extern PictureTable ThePictureTable;

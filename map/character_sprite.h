// The sprite of one character: its graphic's chips, drawn at the character's screen position.
#pragma once

class CharacterSprite {
 public:
  // Draws the character once.
  void Draw();
  // Brings the loaded images up to date with the character's graphic.
  void LoadChips();
};

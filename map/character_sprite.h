// The sprite of one map character (the hero, a follower or an event): its chip sheet or tile,
// its shadow, the frame for its direction and pattern, drawn at its screen position with its
// opacity, blend type, bush effect, colour change and flash, under the map zoom and the window
// magnification.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/measured_files.h"

class Game_Character;

// What a sprite reads of its character at each draw.
struct SpriteSource {
  int32_t GraphicNumber = -1;  // -1 a chip-sheet file, n >= 0 tile n of the tileset
  std::string GraphicName;
  int32_t SheetLayout = 0;     // 0 plain, 1 "T", 2 "TX", -1 a single image
  bool EightDirections = false;
  int32_t Direction = 2;
  int32_t Pattern = 0;
  bool Moving = false;         // moving, or animated as walking
  int32_t DrawModeValue = 0;
  int32_t ScreenX = 0;         // centre
  int32_t ScreenY = 0;         // bottom of the frame
  int32_t ScreenBaseY = 0;     // the foot line
  int32_t Opacity = 255;
  int32_t OpacityTarget = 0, OpacityStart = 0, OpacityFramesLeft = 0, OpacityFrames = 1;
  int32_t BlendMode = 0;
  bool InBush = false;         // the map's bush flag at the position, before height and jump
  bool Jumping = false;
  int32_t HeightOffset = 0;
  int32_t ShadowNumber = 255;  // 255 none
  bool ShadowReload = false;   // the character asks for its shadow to be loaded again
  int32_t MaskFlag = 0;
  // Colour change: channels stored + 100; frames left of frames.
  std::array<int32_t, 3> ColorTarget{100, 100, 100};
  int32_t ColorFramesLeft = 0, ColorFrames = 1;
  // Flash: channels stored + 100, the cycle, the phase and the mode; active while FlashOn.
  std::array<int32_t, 3> FlashColor{100, 100, 100};
  int32_t FlashCycle = 1, FlashPhase = 0, FlashMode = 0;
  bool FlashOn = false;
  // Overlay chips drawn over the frame, refreshed while the character marks them changed.
  std::vector<std::string> SubGraphics;
  bool SubGraphicsChanged = false;
};

// The character's values for its sprite.
SpriteSource ReadSpriteSource(const Game_Character& character);

// The frame choice, from 1 (entry 0 of a graphic-list entry is the whole image).
struct SpriteFrames {
  int32_t Frame = 1;
  int32_t ShadowFrame = 1;
};
SpriteFrames ChooseSpriteFrames(const SpriteSource& source, int32_t columns, int32_t shadowColumns,
                                int32_t patterns, int32_t frameCount);

// The shadow's rectangle under a character at centre x and foot line foot (unmagnified):
// it shrinks on each side as the character rises.
struct ShadowRect {
  int32_t X1, Y1, X2, Y2;
};
ShadowRect ShadowRectangle(int32_t x, int32_t foot, int32_t halfWidth, int32_t height,
                           int32_t heightOffset);

// Which character a sprite draws: resolved at every draw, so that a map load never leaves it
// pointing at a character that is gone.
struct SpriteOwner {
  enum Kind { None, Hero, Follower, Event };
  Kind Of = None;
  int32_t Index = 0;
};

class CharacterSprite {
 public:
  CharacterSprite() = default;
  explicit CharacterSprite(SpriteOwner owner) : Owner(owner) {}

  // Brings the loaded images up to date with the character's graphic.
  void LoadChips();
  // Draws the character once.
  void Draw();
  // Draws from a source directly (the character's values of this frame).
  void DrawFrom(const SpriteSource& source);
  void LoadChipsFrom(const SpriteSource& source);
  // The layout of the loaded chips for the variable operation: code 0 the columns, 1 the rows,
  // 2 the frame now shown; 0 for any other code.
  int32_t GetLayoutValue(int32_t code) const;

  SpriteOwner Owner;
  int32_t Image = -1;
  int32_t Frame = 1;
  int32_t ShadowFrame = 1;
  int32_t ShadowImage = -1;
  int32_t ScreenX = 0, ScreenY = 0, FootY = 0;
  int32_t Opacity = 255;
  int32_t BlendType = 0;
  int32_t GraphicNumber = -1;
  int32_t HalfWidth = 0, Height = 0;
  int32_t ShadowHalfWidth = 0, ShadowHeight = 0;
  std::string FileName;
  uint8_t LoadFailed = 0;
  int32_t FrameWidth = 0, FrameHeight = 0;
  int32_t SheetLayout = 0;
  int32_t Columns = 6;
  int32_t ShadowColumns = 0;
  // The character's layout when loaded, and the shadow number loaded (-2 before the first).
  int32_t LoadedLayout = 0;
  int32_t LoadedShadow = -2;
  bool Loaded = false;
  // Per overlay chip: its graphic-list entry (-1 none), its file name and its sizes.
  std::vector<int32_t> OverlayImages;
  std::vector<std::string> OverlayNames;
  std::vector<int32_t> OverlayHalfWidths, OverlayHeights, OverlayWidths, OverlayFrameHeights;
  // The files the sizes above were measured from, and the sheet whose load failed.
  MeasuredFiles Measured;

 private:
  Game_Character* Resolve() const;
  void WriteBack(Game_Character& character);
  // Refreshes the overlay chips (all, or those whose name changed); whether one was.
  bool LoadOverlays(const SpriteSource& source, bool all);
  // The shadow file of the source's shadow number, "" for none.
  static std::string ShadowFile(const SpriteSource& source);
  // Watches the files the sprite measures now: its sheet (or tileset), shadow and overlays.
  void WatchFiles(const SpriteSource& source);
  void DrawPart(int32_t handle, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sy,
                int32_t sh, int32_t scaledWidth, int32_t scaledHeight) const;
};

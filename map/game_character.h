// A figure on the map: a map event, the hero or one of its followers. Its position is in half
// cells (X, Y); the drawn position (DrawX, DrawY, quarter pixels) glides toward it. The character
// holds its graphic and sheet layout, facing and walk animation, the jump, shake, flash, colour and
// opacity effects, its move route and the pixel shift, and writes its own section of a save file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data/event_command.h"
#include "map/current_map_geometry.h"

class SaveBuffer;
class CharacterSprite;

// Character numbers that are not map events.
inline constexpr int32_t kHeroCharacterId = -2;
inline constexpr int32_t kFirstFollowerId = -3;
inline constexpr int kMaxSubGraphics = 5;

// The sprite that draws a character. Copies and moves of the character do not take it: the
// sprite sets it on the character it draws.
class SpriteLink {
 public:
  SpriteLink() = default;
  SpriteLink(const SpriteLink&) {}
  SpriteLink& operator=(const SpriteLink&) { return *this; }
  SpriteLink& operator=(CharacterSprite* sprite) {
    sprite_ = sprite;
    return *this;
  }
  operator CharacterSprite*() const { return sprite_; }

 private:
  CharacterSprite* sprite_ = nullptr;
};

class Game_Character {
 public:
  Game_Character() = default;
  Game_Character(const Game_Character&) = default;
  Game_Character& operator=(const Game_Character&) = default;
  Game_Character(Game_Character&&) noexcept = default;
  Game_Character& operator=(Game_Character&&) noexcept = default;
  virtual ~Game_Character() = default;
  void MoveAssign(Game_Character&& other) { *this = std::move(other); }

  // What the page or party decides of the character (empty here).
  virtual void Refresh() {}

  // The Game.dat settings of a new character: graphic directions, pattern count, movement unit
  // and two-row standing.
  void ApplyMovementSettings();

  // One frame of motion, effects, animation and route.
  void Update();
  // Whether the drawn position differs from the rest position; stored in MovingFlag.
  bool UpdateMovingFlag();
  // Moving in this or one of the two frames before.
  bool IsMoving() const;
  bool IsJumping() const { return JumpCounter > 0; }
  void StopAnimation();
  // Runs route at once, setting the own route aside (unless one is set aside already).
  void SetMoveRoute(const MoveRoute& route);
  // Places the character at (x, y), in half cells or cells; an off-map place is reported and
  // clamped.
  void MoveTo(int32_t x, int32_t y, bool halfCells);
  // The half-cell place a game writes along one axis; the character glides there. On a looping
  // axis it comes onto the map by whole laps at once, and the drawn position by whole laps to
  // the lap nearest it, so that the glide is never longer than half a lap (the hero's scroll
  // moves with it: nothing jumps on the screen).
  void WriteHalfCell(bool alongX, int32_t value);

  // Whether the drawn position has reached the half cell along an axis (the pixel shift stays
  // where it is): the glide of a step or a wrap has ended there.
  bool RestsAtX() const;
  bool RestsAtY() const;
  // The half cell that the pixel move of this frame (ShiftTotalX, ShiftTotalY) leads toward:
  // one to the right or down; to the left or up the one the shift leaves behind (the same half
  // cell while a shift is left); the character's own along an axis it did not move on.
  void PixelMoveTarget(int32_t& x, int32_t& y) const;

  // Screen position in pixels. ScreenY also gives the lower limit it used.
  int32_t ScreenX(bool wrap) const;
  int32_t ScreenY(bool wrap, int32_t* lowerLimit = nullptr) const;
  // The foot line, by which the draw order sorts.
  int32_t ScreenBaseY() const;
  int32_t TileTagHere() const;
  int32_t DrawPriority() const { return DrawOnTop ? 999 : 0; }
  bool IsTurnedToHero() const { return TurnedToHero != 0; }
  // Whether the character shows a graphic (a file name or a graphic number).
  bool HasGraphic() const { return !GraphicName.empty() || GraphicNumber != -1; }

  // color: three channels -100..100, each stored plus 100, packed as bytes.
  void StartColorChange(int32_t color, int32_t frames);
  void StartShake(int32_t amplitudeX, int32_t amplitudeY, int32_t count, int32_t period);
  // mode 0 in and out, 1 fade out.
  void StartFlash(int32_t color, int32_t mode, int32_t frames);
  void StartOpacityChange(int32_t target, int32_t frames);
  // The interpolated opacity offset the sprite adds.
  int32_t OpacityChangeValue() const;
  void SetGraphicName(const std::string& name);
  // k 1 to 5.
  void SetSubGraphic(int32_t k, const std::string& name);

  // Per-frame movement amount (quarter pixels per frame unit) for the move speed.
  int32_t SpeedAmount() const;
  // The walk animation's thresholds for the game's pattern count.
  static std::array<int32_t, 7> AnimationThresholds(int patternCount);

  // Passability of one straight step (2, 4, 6, 8; 0 tests the target's tiles and characters
  // only) from (x, y).
  bool CanStep(int32_t x, int32_t y, int32_t d) const;

  // Steps: each returns false when no step was taken.
  bool Step(int32_t d, bool turnFirst);
  bool StepRandom();
  bool StepTowardHero();
  // target: -2 the hero, -3 and below a follower, 0 and above a map event by ID; -1 nothing.
  bool StepToward(int32_t target);
  // The cell (cx, cy).
  bool StepTowardCell(int32_t cx, int32_t cy);
  bool StepAwayFromHero();
  bool StepForward();
  bool StepBackward();
  void Face(int32_t d);
  void TurnClockwise();
  void TurnCounterClockwise();
  void TurnRandomly();
  void FaceRandom();
  void FaceHero();
  void FaceAwayFromHero();
  void FaceVector(int32_t dx, int32_t dy);
  // In steps.
  void Jump(int32_t dx, int32_t dy);
  // In pixels.
  void ShiftByPixels(int32_t dx, int32_t dy);

  // The character's section of a save file. Load returns false (SaveBroken set) when the data
  // ran out or a count does not fit in what is left. The pattern saved is the standing one (the
  // pose the figure comes back to when its animation stops): the file holds one pattern, and the
  // loaded figure stands in it.
  void Save(SaveBuffer& buffer) const;
  bool Load(SaveBuffer& buffer);
  // The fewest bytes a section of this save format can take (empty names, routes and lists).
  static int64_t MinimumSaveSize(int format);

  std::string GraphicName;
  int32_t Id = kHeroCharacterId;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t DrawX = 0;
  int32_t DrawY = 0;
  int32_t GraphicNumber = -1;
  int16_t Opacity = 255;
  int16_t BlendMode = 0;
  int16_t Direction = 2;
  int16_t Pattern = 1;
  int16_t StopPattern = 1;
  int16_t PageDirection = 2;
  int16_t SheetLayout = 0;
  uint8_t RouteRunning = 0;
  uint8_t PassThrough = 0;
  uint8_t IsHero = 0;
  uint8_t EightDirections = 0;
  int16_t MoveType = 0;
  int16_t MoveSpeed = 3;
  int16_t AnimationSpeed = 2;
  int16_t MoveFrequency = 6;
  int16_t AnimationStep = 0;
  int16_t BasePattern = 1;
  int32_t StandTime = 0;
  int32_t JumpCounter = 0;
  int32_t JumpHalf = 0;
  int32_t RouteWait = 0;
  int32_t SavedDirection = 0;
  MoveRoute Route;
  MoveRoute OwnRoute;
  // In memory 32 bits (a route may hold more commands than 16 bits count); saved as 16 bits.
  int32_t RouteIndex = 0;
  int32_t OwnRouteIndex = 0;
  uint8_t WalkAnimation = 1;
  uint8_t SteppingAnimation = 0;
  uint8_t DirectionFixed = 0;
  uint8_t DrawOnTop = 0;
  uint8_t TurnedToHero = 0;
  int32_t StepSize = 1;
  uint8_t SpriteByte = 0;
  uint8_t TwoRows = 0;
  uint8_t SlideOnDiagonal = 0;
  uint8_t SlideOnce = 0;
  // The shadow the sprite loaded; -1 makes it load the shadow again.
  int16_t LoadedShadow = -1;
  uint8_t Erased = 0;
  uint8_t IsFollower = 0;
  uint8_t FollowerBookkeeping = 0;
  uint8_t MovingFlag = 0;
  uint8_t MovedLastFrame = 0;
  int32_t HeightOffset = 0;
  std::vector<int32_t> ReservedList;
  // Written by the sprite.
  int32_t FrameWidth = 0;
  int32_t FrameHeight = 0;
  int32_t ColorTarget = 0;
  int32_t ColorFrames = 1;
  int32_t ColorFramesLeft = 0;
  int32_t ShakeAmplitudeX = 0;
  int32_t ShakeAmplitudeY = 0;
  int32_t ShakeCount = 0;
  int32_t ShakePeriod = 1;
  int32_t ShakeCounter = 0;
  int32_t ShakeOffsetX = 0;
  int32_t ShakeOffsetY = 0;
  int32_t FlashColor = 0;
  int32_t FlashCycle = 0;
  int32_t FlashPhase = 0;
  int32_t FlashMode = 0;
  int32_t LastStepDirection = 0;
  uint8_t MovedBefore = 0;
  // Entry 0: the shadow graphic number (255 none).
  std::vector<uint8_t> ShadowNumbers{0};
  // On the hero: its step directions, newest first.
  std::vector<int32_t> HeroTrail;
  int32_t OpacityTarget = 0;
  int32_t OpacityStart = 0;
  int32_t OpacityFramesLeft = 0;
  int32_t OpacityFrames = 0;
  std::vector<std::string> SubGraphics;
  int32_t DrawModeValue = 0;
  int32_t AnimateAsWalking = 0;
  int32_t SubGraphicsChanged = 0;
  uint8_t MaskFlag = 0;
  // Set by the sprite when it draws; never copied or saved.
  SpriteLink SpriteRef;
  int32_t PixelShiftX = 0;
  int32_t PixelShiftY = 0;
  int32_t ShiftMoving = 0;
  int32_t ShiftCrossed = 0;
  int32_t ShiftTotalX = 0;
  int32_t ShiftTotalY = 0;
  int32_t ShiftFrameX = 0;
  int32_t ShiftFrameY = 0;
  int32_t ShiftFrameX1 = 0;
  int32_t ShiftFrameY1 = 0;
  int32_t ShiftFrameX2 = 0;
  int32_t ShiftFrameY2 = 0;
  // On the hero: per-frame pixel moves, newest first.
  std::vector<int32_t> TrailX;
  std::vector<int32_t> TrailY;
  uint8_t FollowerMoveByte = 0;
  double AnimationTimer = 0;

 protected:
  // The step hook of the hero (followers' trail); nothing on other characters.
  virtual void StepHook(int32_t direction) { (void)direction; }

 private:
  bool StraightStep(int32_t d, bool turnFirst);
  bool DiagonalStep(int32_t d, bool turnFirst);
  void UpdateJump();
  void UpdateMove();
  void UpdateStanding();
  void UpdateShake();
  void UpdateAnimation();
  bool StepTowardPoint(int32_t tx, int32_t ty);

 protected:
  // The section with the erase flag and the opacity given.
  void SaveSection(SaveBuffer& buffer, uint8_t erased, int16_t opacity) const;
  // The map's scroll follows the hero's drawn position from (oldDrawX, oldDrawY).
  void ScrollWithHero(int32_t oldDrawX, int32_t oldDrawY);
};

// The rest position of a half-cell coordinate, in quarter pixels.
int32_t HalfCellToQuarterPixels(int32_t halfCell);
// Along a looping axis of cells cells: a half cell more than a whole lap outside the map, which
// no step or jump gives but a game can write.
bool FarOffLoop(int32_t position, int32_t cells);
// Brings position onto a looping axis of cells cells by whole laps at once, and its drawn position
// (quarter pixels, carrying shift pixels) by the same laps, so that the glide goes on; a glide that
// would then still be longer than a lap (the position was written far out) goes the short way
// round instead. Returns how far the drawn position moved.
int64_t BringOntoLoop(int32_t& position, int32_t& drawn, int32_t shift, int32_t cells);
// Quarter pixels to pixels, rounding up for d >= 0 and toward zero below.
int32_t QuarterPixelsToPixels(int32_t d);
// The same for drawn - scroll, taken in 64 bits: on a looping map the scroll may lie anywhere in
// the 32-bit range.
int64_t PixelsFromScroll(int32_t drawn, int32_t scroll);
// Game.dat's move-direction setting: 8, 4 or another value (no random or approach moves).
int MoveDirectionSetting();
int PatternCountSetting();
// Game.dat's movement unit: characters step by whole cells (two half cells).
bool MovesByWholeCells();
int DataVersionSetting();

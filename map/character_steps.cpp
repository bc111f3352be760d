// The movement operations of a character: the eight one-step moves with their collision tests and
// the sliding of blocked diagonals, random, toward and away moves, facings and turns, the jump and
// the pixel shift. Random choices draw from EngineRandom.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "base/process_globals.h"
#include "map/current_map.h"
#include "map/game_character.h"
#include "map/game_player.h"
#include "state/engine_random.h"
#include "state/system_state.h"

namespace {

// Data versions from which the away moves and facings use diagonals.
constexpr int kDiagonalAwayVersion = 220;

int32_t DifferenceX(int32_t from, int32_t to) { return TheMap.DifferenceX(from, to); }
int32_t DifferenceY(int32_t from, int32_t to) { return TheMap.DifferenceY(from, to); }

uint32_t Random() { return EngineRandom::Next(); }

bool DiagonalDirection(int32_t d) { return d == 1 || d == 3 || d == 7 || d == 9; }

// The position toward which a character steps or faces: one half cell further along an axis on
// which the target is shifted by a quarter chip or more.
int32_t ShiftedTarget(int32_t position, int32_t shift) { return position + (shift >= ChipSize / 4 ? 1 : 0); }

// A distance along a looping axis of cells cells, in units of unit (a shift in pixels, a jump in
// half cells): the axis repeats every lap of 2 x cells half cells, so a distance of more than two
// laps goes round fewer times to the same place, keeping between one and two laps. Any wall a
// shift meets lies within its first lap, which the shorter shift still covers whole; a jump so
// shortened lands where it would have and its flight ends.
int64_t WithoutWholeLaps(int64_t d, int32_t unit, bool loops, int32_t cells) {
  // The lap is computed in 64 bits and is zero for an axis without cells or a unit of 0, in which
  // case the distance comes back as it was. With 20 cells and unit 1 a lap is 40, so a distance of
  // -130 is cut by size, 130 to 50, and returned as -50.
  const int64_t lap = int64_t{2} * cells * unit;
  const int64_t size = d < 0 ? -d : d;
  if (!loops || lap <= 0 || size < 2 * lap) return d;
  const int64_t kept = LowerByLaps(size, 2 * lap - 1, lap);
  return d < 0 ? -kept : kept;
}

}  // namespace

// Splits the moves by the numeric keypad layout: 2, 4, 6 and 8 are straight, 1, 3, 7 and 9
// diagonal. Any other code moves nothing and returns false. With turnFirst the character turns
// even when the step is then blocked; without it, a blocked step leaves the facing alone.
bool Game_Character::Step(int32_t d, bool turnFirst) {
  if (DiagonalDirection(d)) return DiagonalStep(d, turnFirst);
  if (d == 2 || d == 4 || d == 6 || d == 8) return StraightStep(d, turnFirst);
  return false;
}

bool Game_Character::StraightStep(int32_t d, bool turnFirst) {
  if (turnFirst) Face(d);
  if (!CanStep(X, Y, d)) {
    // The pixel shift points right and down from the position, so a character blocked on the left
    // or above can still use up its shift and end flush with its position. This settles the shift
    // although the step itself reports failure.
    if (d == 4) PixelShiftX = 0;
    if (d == 8) PixelShiftY = 0;
    return false;
  }
  Face(d);
  switch (d) {
    case 2: Y += StepSize; break;
    case 4: X -= StepSize; break;
    case 6: X += StepSize; break;
    default: Y -= StepSize; break;
  }
  StandTime = 0;
  StepHook(d);
  LastStepDirection = d;
  // After a step down or right the remaining shift would reach into the next place in that
  // direction. If that place is closed the shift is dropped, so the test must run on the new
  // position.
  if (d == 2 && PixelShiftY > 0 && !CanStep(X, Y, 2)) PixelShiftY = 0;
  if (d == 6 && PixelShiftX > 0 && !CanStep(X, Y, 6)) PixelShiftX = 0;
  return true;
}

bool Game_Character::DiagonalStep(int32_t d, bool turnFirst) {
  const int32_t s = StepSize;
  const int32_t v = (d == 1 || d == 3) ? 2 : 8;
  const int32_t h = (d == 1 || d == 7) ? 4 : 6;
  const int32_t hs = h == 4 ? -s : s;
  const int32_t vs = v == 2 ? s : -s;
  if (turnFirst) Face(d);
  int32_t taken = 0;
  // A diagonal needs both ways round the corner open: vertical then horizontal, and horizontal
  // then vertical. One closed leg is enough to refuse it, so a character never cuts a corner.
  if (CanStep(X, Y, v) && CanStep(X, Y + vs, h) && CanStep(X, Y, h) && CanStep(X + hs, Y, v)) {
    LastStepDirection = d;
    Face(d);
    X += hs;
    Y += vs;
    taken = d;
  } else {
    if (!SlideOnDiagonal && !SlideOnce) return false;
    // A blocked diagonal slides along one axis. The vertical one is preferred, unless the last
    // step was already vertical or that way is closed. When both axes are open and only the corner
    // is closed, the slides therefore alternate: vertical, horizontal, vertical. The shift across
    // the slide is cleared so that the character runs in line with its position.
    if ((LastStepDirection == v || !CanStep(X, Y, v)) && CanStep(X, Y, h)) {
      LastStepDirection = h;
      X += hs;
      PixelShiftY = 0;
      taken = h;
    } else if (CanStep(X, Y, v)) {
      LastStepDirection = v;
      Y += vs;
      PixelShiftX = 0;
      taken = v;
    } else {
      return false;
    }
    // A slide still faces the diagonal that was asked for, while StepHook receives the direction
    // really taken.
    Face(d);
  }
  StandTime = 0;
  StepHook(taken);
  if ((d == 1 || d == 3) && PixelShiftY > 0 && !CanStep(X, Y, 2)) PixelShiftY = 0;
  if ((d == 3 || d == 9) && PixelShiftX > 0 && !CanStep(X, Y, 6)) PixelShiftX = 0;
  return true;
}

bool Game_Character::StepRandom() {
  // The four straight directions come first, so that a mask of 3 picks among them and a mask of 7
  // among all eight. A move setting other than 4 or 8 draws no random number.
  static constexpr int32_t kEight[] = {2, 4, 6, 8, 1, 3, 7, 9};
  const int setting = MoveDirectionSetting();
  if (setting == 8) return Step(kEight[Random() & 7], false);
  if (setting == 4) return Step(kEight[Random() & 3], false);
  return false;
}

bool Game_Character::StepTowardPoint(int32_t tx, int32_t ty) {
  int32_t dx = DifferenceX(X, tx);
  int32_t dy = DifferenceY(Y, ty);
  // On the target already: no step, no turn and no random number drawn.
  if (dx == 0 && dy == 0) return false;
  const int setting = MoveDirectionSetting();
  if (setting == 8) {
    SlideOnce = 1;
    int32_t d = 0;
    if (dx != 0 && dy != 0) {
      // A negative dx leads right and a negative dy leads down, so dx -4 with dy 4 gives 9, up and
      // right. The diagonal is kept until one axis is level, then the walk goes on straight.
      d = dx < 1 ? (dy < 1 ? 3 : 9) : (dy < 1 ? 1 : 7);
    } else if (dy == 0) {
      d = dx < 1 ? 6 : 4;
    } else {
      d = dy < 1 ? 2 : 8;
    }
    return Step(d, true);
  }
  if (setting != 4) return false;
  int32_t a = std::abs(dx);
  int32_t b = std::abs(dy);
  // Equal distances are settled by one random bit, which lengthens one axis by 1 for the
  // comparison only. The bit is drawn on a tie alone; drawing it at other times would change the
  // later results of the shared generator.
  if (a == b) {
    if (Random() & 1) {
      ++b;
    } else {
      ++a;
    }
  }
  const int32_t horizontal = dx < 1 ? 6 : 4;
  const int32_t vertical = dy < 1 ? 2 : 8;
  if (a > b) {
    bool stepped = Step(horizontal, true);
    // If the character is not moving after the longer axis was tried, the other axis gets its
    // turn, provided there is a distance to cover on it. The result is true if either step
    // succeeded.
    if (!UpdateMovingFlag() && dy != 0) stepped = Step(vertical, true) || stepped;
    return stepped;
  }
  bool stepped = Step(vertical, true);
  if (!UpdateMovingFlag() && dx != 0) stepped = Step(horizontal, true) || stepped;
  return stepped;
}

// Uses the hero's bare position, unlike StepToward, which also counts the target's pixel shift.
bool Game_Character::StepTowardHero() { return StepTowardPoint(TheHero.X, TheHero.Y); }

bool Game_Character::StepToward(int32_t target) {
  const Game_Character* character = nullptr;
  if (target == kHeroCharacterId) {
    character = &TheHero;
  } else if (target <= kFirstFollowerId) {
    // Follower ids run downward from kFirstFollowerId, so the difference is the follower's index.
    // An id that matches no hero, follower or event leaves the pointer null, and the move returns
    // false.
    character = TheHero.Follower(kFirstFollowerId - target);
  } else if (target >= 0) {
    const int index = TheMap.FindMapEventIndex(target);
    if (index >= 0 && static_cast<std::size_t>(index) < TheMap.Events.size())
      character = &TheMap.Events[static_cast<std::size_t>(index)];
  }
  if (!character) return false;
  return StepTowardPoint(ShiftedTarget(character->X, character->PixelShiftX),
                         ShiftedTarget(character->Y, character->PixelShiftY));
}

// Positions count half cells, so cell 5 is position 10.
bool Game_Character::StepTowardCell(int32_t cx, int32_t cy) { return StepTowardPoint(2 * cx, 2 * cy); }

bool Game_Character::StepAwayFromHero() {
  const int32_t dx = DifferenceX(X, TheHero.X);
  const int32_t dy = DifferenceY(Y, TheHero.Y);
  if (dx == 0 && dy == 0) return false;
  const int setting = MoveDirectionSetting();
  int32_t a = std::abs(dx);
  int32_t b = std::abs(dy);
  if (setting == 8 && DataVersionSetting() >= kDiagonalAwayVersion) {
    SlideOnce = 1;
    int32_t d = 0;
    // The flight is diagonal while neither distance is more than three times the other: 6 and 2
    // still give a diagonal, 7 and 2 a straight step along the longer axis.
    if (dx != 0 && dy != 0 && a <= 3 * b && b <= 3 * a) {
      d = dx < 1 ? (dy < 1 ? 7 : 1) : (dy < 1 ? 9 : 3);
    } else if (b >= a) {
      d = dy < 1 ? 8 : 2;
    } else {
      d = dx < 1 ? 4 : 6;
    }
    return Step(d, true);
  }
  // A move setting of 8 with data older than kDiagonalAwayVersion also comes here and flees in
  // straight steps, longer axis first, with the same tie break and second try as StepTowardPoint.
  if (setting != 4 && setting != 8) return false;
  if (a == b) {
    if (Random() & 1) {
      ++b;
    } else {
      ++a;
    }
  }
  const int32_t horizontal = dx < 1 ? 4 : 6;
  const int32_t vertical = dy < 1 ? 8 : 2;
  if (b >= a) {
    bool stepped = Step(vertical, true);
    if (!UpdateMovingFlag() && dx != 0) stepped = Step(horizontal, true) || stepped;
    return stepped;
  }
  bool stepped = Step(horizontal, true);
  if (!UpdateMovingFlag() && dy != 0) stepped = Step(vertical, true) || stepped;
  return stepped;
}

bool Game_Character::StepForward() { return Step(Direction, false); }

bool Game_Character::StepBackward() {
  const uint8_t fixed = DirectionFixed;
  DirectionFixed = 1;
  // Opposite directions add up to 10 on the keypad, 2 with 8 or 7 with 3. The facing is locked
  // during the step because Step turns the character by itself, and the earlier lock is put back
  // whether or not the step succeeded.
  const bool stepped = Step(10 - Direction, true);
  DirectionFixed = fixed;
  return stepped;
}

void Game_Character::Face(int32_t d) {
  if (d == 2 || d == 4 || d == 6 || d == 8) {
    if (DirectionFixed) return;
    Direction = static_cast<int16_t>(d);
    StandTime = 0;
    return;
  }
  if (!DiagonalDirection(d) || DirectionFixed) return;
  if (EightDirections) {
    Direction = static_cast<int16_t>(d);
  } else {
    // A character with four facings maps a diagonal onto one of them. For 1, down and left, a
    // character facing right turns left and one with any other facing turns down. The other three
    // cases mirror this.
    switch (d) {
      case 1: Direction = Direction == 6 ? 4 : 2; break;
      case 7: Direction = Direction == 6 ? 4 : 8; break;
      case 9: Direction = Direction == 4 ? 6 : 8; break;
      default: Direction = Direction == 4 ? 6 : 2; break;
    }
  }
  StandTime = 0;
}

namespace {

// Each table is indexed by the present direction and holds the next one, a quarter turn for four
// facings and an eighth for eight. A 0 means there is no turn, as for 5 or for a diagonal in the
// four-way tables, and the callers then leave the facing alone.
int32_t Turned(int32_t direction, bool eight, bool clockwise) {
  static constexpr int32_t kFourClockwise[10] = {0, 0, 4, 0, 8, 0, 2, 0, 6, 0};
  static constexpr int32_t kFourCounter[10] = {0, 0, 6, 0, 2, 0, 8, 0, 4, 0};
  static constexpr int32_t kEightClockwise[10] = {0, 4, 1, 2, 7, 0, 3, 8, 9, 6};
  static constexpr int32_t kEightCounter[10] = {0, 2, 3, 6, 1, 0, 9, 4, 7, 8};
  if (direction < 0 || direction > 9) return 0;
  if (eight) return (clockwise ? kEightClockwise : kEightCounter)[direction];
  return (clockwise ? kFourClockwise : kFourCounter)[direction];
}

}  // namespace

void Game_Character::TurnClockwise() {
  if (int32_t d = Turned(Direction, EightDirections != 0, true)) Face(d);
}

void Game_Character::TurnCounterClockwise() {
  if (int32_t d = Turned(Direction, EightDirections != 0, false)) Face(d);
}

void Game_Character::TurnRandomly() {
  if (Random() & 1) {
    TurnCounterClockwise();
  } else {
    TurnClockwise();
  }
}

void Game_Character::FaceRandom() {
  // The straight facings fill the first four entries, so a character without eight directions
  // draws only from them.
  static constexpr int32_t kFaces[] = {8, 6, 4, 2, 1, 3, 7, 9};
  Face(kFaces[Random() & (EightDirections ? 7 : 3)]);
}

void Game_Character::FaceHero() {
  const int32_t dx = DifferenceX(X, ShiftedTarget(TheHero.X, TheHero.PixelShiftX));
  const int32_t dy = DifferenceY(Y, ShiftedTarget(TheHero.Y, TheHero.PixelShiftY));
  if (dx == 0 && dy == 0) return;
  const int32_t a = std::abs(dx);
  const int32_t b = std::abs(dy);
  // Same three-to-one rule as in StepAwayFromHero. The diagonal result is passed to Face for any
  // character, which reduces it to a straight facing where eight directions are not in use.
  if (dx == 0 || dy == 0 || a > 3 * b || b > 3 * a) {
    Face(b < a ? (dx < 1 ? 6 : 4) : (dy < 1 ? 2 : 8));
  } else {
    Face(dx < 1 ? (dy < 1 ? 3 : 9) : (dy < 1 ? 1 : 7));
  }
}

void Game_Character::FaceAwayFromHero() {
  const int32_t dx = DifferenceX(X, ShiftedTarget(TheHero.X, TheHero.PixelShiftX));
  const int32_t dy = DifferenceY(Y, ShiftedTarget(TheHero.Y, TheHero.PixelShiftY));
  if (dx == 0 && dy == 0) return;
  const int32_t a = std::abs(dx);
  const int32_t b = std::abs(dy);
  const bool diagonals = MoveDirectionSetting() == 8 && DataVersionSetting() >= kDiagonalAwayVersion;
  if (diagonals && !(dx == 0 || dy == 0 || a > 3 * b || b > 3 * a)) {
    Face(dx < 1 ? (dy < 1 ? 7 : 1) : (dy < 1 ? 9 : 3));
  } else {
    Face(b < a ? (dx < 1 ? 4 : 6) : (dy < 1 ? 8 : 2));
  }
}

void Game_Character::FaceVector(int32_t dx, int32_t dy) {
  // A move of nothing has no direction: the facing stays.
  if (!EightDirections || DirectionFixed || (dx == 0 && dy == 0)) return;
  static constexpr int32_t kSectors[9] = {8, 9, 6, 3, 2, 1, 4, 7, 8};
  const double angle = std::atan2(static_cast<double>(dx), static_cast<double>(-dy));
  // The angle runs clockwise from up, in tenths of a degree, and the added 3600 keeps it positive
  // before the remainder. Adding 225 centres each 450-wide sector on its direction: a move right
  // gives 900, then 1125 / 450 = 2, which is 6. Sector 8 is up again, for angles just short of a
  // full turn.
  const int64_t tenths = static_cast<int64_t>(std::trunc(angle / 3.1415926535 * 1800 + 3600));
  const int64_t k = ((tenths % 3600) + 225) / 450;
  Face(kSectors[std::clamp<int64_t>(k, 0, 8)]);
}

void Game_Character::Jump(int32_t stepsX, int32_t stepsY) {
  // In 64 bits: a game may write any count of steps.
  int64_t dx = int64_t{stepsX} * StepSize;
  int64_t dy = int64_t{stepsY} * StepSize;
  if (dx != 0 || dy != 0) {
    // The facing follows the longer axis, the vertical one on a tie, and is set before the landing
    // test, so a refused jump still turns the character. A jump on the spot keeps the facing.
    if (std::abs(dy) >= std::abs(dx)) {
      Face(dy < 0 ? 8 : 2);
    } else {
      Face(dx < 0 ? 4 : 6);
    }
  }
  dx = WithoutWholeLaps(dx, 1, TheMap.LoopX != 0, TheMap.Width());
  dy = WithoutWholeLaps(dy, 1, TheMap.LoopY != 0, TheMap.Height());
  // A landing beyond the 32-bit range is beyond any map: it stops at the range's end, where the
  // step test refuses it as it does any place off the map.
  auto landing = [](int32_t position, int64_t d) {
    return static_cast<int32_t>(std::clamp<int64_t>(position + d, INT32_MIN, INT32_MAX));
  };
  const int32_t x = landing(X, dx);
  const int32_t y = landing(Y, dy);
  // Only the landing place is tested, with direction 0; nothing between start and landing can stop
  // the jump.
  if (!CanStep(x, y, 0)) return;
  // The distance is taken again from the landing, which may have been held at the end of the
  // range, so the flight time fits the way really covered.
  dx = int64_t{x} - X;
  dy = int64_t{y} - Y;
  StopAnimation();
  X = x;
  Y = y;
  StandTime = 0;
  const int64_t length = static_cast<int64_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
  // A jump of 4 by 3 has length 5; at speed 4 that gives (5 - 4 + 15) / 2 = 8, and a counter of
  // 16. The clamp to half the range keeps the doubling below from overflowing.
  JumpHalf = static_cast<int32_t>(std::clamp<int64_t>((length - MoveSpeed + 15) / 2, INT32_MIN / 2, INT32_MAX / 2));
  JumpCounter = 2 * JumpHalf;
}

void Game_Character::ShiftByPixels(int32_t dx, int32_t dy) {
  const int32_t h = ChipSize / 2;
  const int32_t savedStepSize = StepSize;
  // The shift crosses one half cell at a time, so the step size is 1 while CanStep is asked. It is
  // restored before the function returns.
  StepSize = 1;
  const int32_t oldDrawX = DrawX;
  const int32_t oldDrawY = DrawY;
  // The totals take the full distance asked for, before whole laps are removed and before any wall
  // shortens it.
  ShiftTotalX += dx;
  ShiftTotalY += dy;
  dx = static_cast<int32_t>(WithoutWholeLaps(dx, h, TheMap.LoopX != 0, TheMap.Width()));
  dy = static_cast<int32_t>(WithoutWholeLaps(dy, h, TheMap.LoopY != 0, TheMap.Height()));
  if (dx != 0) ShiftMoving = 1;
  // Without the test of h, a chip size below 2 would make this loop run for ever, as no pass would
  // use up any distance. The horizontal part is finished first, and the vertical part then tests
  // from the new column.
  if (h > 0 && dx > 0) {
    for (;;) {
      // A character shifted down also covers part of the row below, so that row must be open in
      // the next column too. At a wall the shift is dropped and the character stands flush with
      // its position.
      if (!CanStep(X, Y, 6) || (PixelShiftY > 0 && !CanStep(X + 1, Y, 2))) {
        DrawX -= 4 * PixelShiftX;
        PixelShiftX = 0;
        break;
      }
      if (dx + PixelShiftX < h) {
        PixelShiftX += dx;
        DrawX += 4 * dx;
        break;
      }
      X += 1;
      ShiftCrossed = 1;
      DrawX += 4 * h;
      // The rest may turn negative here, and the next pass corrects it. With h 16, shift 10 and
      // distance 30, two crossings leave -2 and the shift becomes 8. DrawX counts quarter pixels:
      // 64 + 64 - 8 = 120, which is 4 x 30.
      dx -= h;
      if (dx == 0) break;
    }
  } else if (h > 0 && dx < 0) {
    while (dx != 0) {
      if (!CanStep(X, Y, 4) || (PixelShiftY > 0 && !CanStep(X - 1, Y, 2))) {
        // Blocked on the left, the character may still move back over its own shift but no
        // further: with shift 10, a distance of -30 moves it by -10 and one of -4 by -4.
        const int32_t m = std::max(dx, -PixelShiftX);
        DrawX += 4 * m;
        PixelShiftX += m;
        break;
      }
      if (dx + PixelShiftX >= 0) {
        PixelShiftX += dx;
        DrawX += 4 * dx;
        break;
      }
      X -= 1;
      ShiftCrossed = 1;
      DrawX -= 4 * h;
      dx += h;
    }
  }
  if (dy != 0) ShiftMoving = 1;
  if (h > 0 && dy > 0) {
    for (;;) {
      if (!CanStep(X, Y, 2) || (PixelShiftX > 0 && !CanStep(X, Y + 1, 6))) {
        DrawY -= 4 * PixelShiftY;
        PixelShiftY = 0;
        break;
      }
      if (dy + PixelShiftY < h) {
        PixelShiftY += dy;
        DrawY += 4 * dy;
        break;
      }
      Y += 1;
      ShiftCrossed = 1;
      DrawY += 4 * h;
      dy -= h;
      if (dy == 0) break;
    }
  } else if (h > 0 && dy < 0) {
    while (dy != 0) {
      if (!CanStep(X, Y, 8) || (PixelShiftX >= 1 && !CanStep(X, Y - 1, 6))) {
        const int32_t m = std::max(dy, -PixelShiftY);
        DrawY += 4 * m;
        PixelShiftY += m;
        break;
      }
      if (dy + PixelShiftY >= 0) {
        PixelShiftY += dy;
        DrawY += 4 * dy;
        break;
      }
      Y -= 1;
      ShiftCrossed = 1;
      DrawY -= 4 * h;
      dy += h;
    }
  }
  // The frame sums gather the pixels really moved, with walls and removed laps taken into account,
  // unlike the totals above.
  ShiftFrameX += (DrawX - oldDrawX) / 4;
  ShiftFrameY += (DrawY - oldDrawY) / 4;
  StepSize = savedStepSize;
  if (IsHero && !TheSystemState.ScrollLocked) ScrollWithHero(oldDrawX, oldDrawY);
}

void Game_Character::ScrollWithHero(int32_t oldDrawX, int32_t oldDrawY) {
  const int32_t chip = ChipSize;
  const int32_t magnification = std::max(1, Magnification);
  const int32_t screenWidth = ScreenWidth / magnification;
  const int32_t screenHeight = ScreenHeight / magnification;
  // The hero is measured on the pixel it is drawn on, so that the camera holds that pixel
  // whichever way it walks, on either side of the map's origin and at any speed.
  int64_t px = PixelsFromScroll(DrawX, TheMap.ViewScrollX());
  int64_t py = PixelsFromScroll(DrawY, TheMap.ViewScrollY());
  const int32_t mapWidth = chip * TheMap.Width();
  const int32_t mapHeight = chip * TheMap.Height();
  // Four times the left edge of a hero standing at the centre, offset included. For a screen of
  // 640, a chip of 32 and no offset it is 1216, which matches px = 304, or (640 - 32) / 2.
  const int64_t limitX = (screenWidth + 2 * int64_t{TheSystemState.HeroCentreOffsetX} - chip) * 2;
  const int64_t limitY = (screenHeight + 2 * int64_t{TheSystemState.HeroCentreOffsetY} - chip) * 2;
  // The hero is measured in the copy of the map it is drawn in, so that on a map smaller than
  // the view the camera follows each way.
  if (const std::optional<int64_t> drawn = TheMap.InDrawnLapX(px + chip / 2)) {
    px = *drawn - chip / 2;
  } else if (TheMap.LoopX && mapWidth > 0) {
    px = RaiseByLaps(px, 0, mapWidth);
  }
  if (const std::optional<int64_t> drawn = TheMap.InDrawnLapY(py + chip / 2)) {
    py = *drawn - chip / 2;
  } else if (TheMap.LoopY && mapHeight > 0) {
    py = RaiseByLaps(py, 0, mapHeight);
  }
  // The view scrolls only when the hero moved that way and is past the centre on that side, by the
  // same amount the hero moved. Walking back toward the centre leaves the view still.
  if (DrawY > oldDrawY && 4 * py > limitY) TheMap.ScrollDown(DrawY - oldDrawY);
  if (DrawX < oldDrawX && 4 * px < limitX) TheMap.ScrollLeft(oldDrawX - DrawX);
  if (DrawX > oldDrawX && 4 * px > limitX) TheMap.ScrollRight(DrawX - oldDrawX);
  if (DrawY < oldDrawY && 4 * py < limitY) TheMap.ScrollUp(oldDrawY - DrawY);
}

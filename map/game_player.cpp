/*
 * Moves the hero and its followers, and asks events to start when the hero touches them or acts on
 * them. Update drives it: the input pass turns keys into a step, then the motion pass advances the
 * hero, the followers and the scroll, wraps on looping maps and tests the triggers. Steps and
 * pixel moves reach the followers through trails with the newest entry in front, filled by
 * StepHook and RecordPixelMove and trimmed by UpdateFollowers. The trigger tests do nothing while
 * the main interpreter runs. Save and Load must keep the same field order.
 */
#include "map/game_player.h"

#include <algorithm>

#include "base/process_globals.h"
#include "base/save_buffer.h"
#include "interpreter/engine_arithmetic.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/main_interpreter.h"
#include "map/current_map.h"
#include "map/current_map_geometry.h"
#include "map/game_event.h"
#include "map/move_route_runner.h"
#include "state/engine_state.h"
#include "state/input_state.h"
#include "state/system_state.h"

Game_Player TheHero;

namespace {

// The trigger numbers match Game_Event::TriggerKind and index the TriggerKinds set that Update
// hands to the checks.
constexpr int kTriggerAction = 0;
constexpr int kTriggerHeroTouch = 3;
constexpr int kTriggerEventTouch = 4;
constexpr int kMoveCustom = 1;
// Length of the blank step trail that GatherFollowers lays down. A follower takes a step only when
// its index into the trail falls inside it.
constexpr int kGatheredTrailLength = 100;
// Pixel-trail entries kept per step of the follower interval.
constexpr int kPixelTrailPerInterval = 18;
constexpr int kFormatPixelTrails = 138;
// The smallest character section: its fixed items with an empty name and two empty routes.
constexpr int64_t kMinCharacterSectionBytes = 72;

bool MainInterpreterRunning() { return TheMainInterpreter.IsRunning(); }

// Keeps the low byte, so 256 becomes 0 and -1 becomes 255, the number FollowerShadow also gives
// for no shadow.
uint8_t ShadowByte(int32_t number) { return static_cast<uint8_t>(number & 0xFF); }

// Makes room for the first entry, since a character may hold no shadow numbers yet; entries after
// the first stay as they are.
void SetShadow(Game_Character& character, uint8_t number) {
  if (character.ShadowNumbers.empty()) character.ShadowNumbers.resize(1);
  character.ShadowNumbers[0] = number;
}

// Follower i's shadow by the system state's entry: -1 the hero's, -2 or less none.
uint8_t FollowerShadow(const SystemState& system, std::size_t i) {
  // A list shorter than the party counts as -1 for the followers it does not cover, so they take
  // the hero's shadow.
  const int32_t shadow = i < system.FollowerShadows.size() ? system.FollowerShadows[i] : -1;
  return shadow == -1 ? ShadowByte(system.HeroShadow) : shadow <= -2 ? 255 : ShadowByte(shadow);
}

// The half cell one step of the character's step size away in direction d.
void StepTarget(const Game_Character& c, int32_t d, int32_t& x, int32_t& y) {
  x = c.X;
  y = c.Y;
  if (d == 3 || d == 6 || d == 9) x += c.StepSize;
  if (d == 1 || d == 4 || d == 7) x -= c.StepSize;
  if (d == 1 || d == 2 || d == 3) y += c.StepSize;
  if (d == 7 || d == 8 || d == 9) y -= c.StepSize;
}

int32_t Sign(int32_t value) { return (value > 0) - (value < 0); }

// Follower i as the party makes it: its character number, passing through everything.
Game_Character NewFollower(int32_t i) {
  Game_Character follower;
  // Ids count downward from kFirstFollowerId, so follower 2 gets kFirstFollowerId - 2.
  follower.Id = kFirstFollowerId - i;
  follower.PassThrough = 1;
  follower.IsFollower = 1;
  return follower;
}

}  // namespace

Game_Player::Game_Player() {
  IsHero = 1;
  SlideOnDiagonal = 1;
  for (int i = 0; i < kFollowerCount; ++i) Followers.push_back(NewFollower(i));
}

// Gives null for an index outside the list. Load can change the length of the list, so callers
// should test the result instead of relying on kFollowerCount.
Game_Character* Game_Player::Follower(int32_t index) {
  return index >= 0 && static_cast<std::size_t>(index) < Followers.size()
             ? &Followers[static_cast<std::size_t>(index)]
             : nullptr;
}

const Game_Character* Game_Player::Follower(int32_t index) const {
  return const_cast<Game_Player*>(this)->Follower(index);
}

void Game_Player::ApplyMovementSettings() {
  Game_Character::ApplyMovementSettings();
  for (Game_Character& follower : Followers) follower.ApplyMovementSettings();
}

// Keys and the confirm press count only while the hero stands still, no window is open, and
// neither the main interpreter nor a forced route is running. A transition closes the gate only
// when it holds events or a transfer is pending.
bool Game_Player::InputGateOpen() {
  if (UpdateMovingFlag() || MainInterpreterRunning() || RouteRunning) return false;
  const EngineState& engine = TheEngineState;
  if (engine.WindowOpen) return false;
  return !(engine.TransitionRunning && (engine.TransitionHoldsEvents || engine.TransferPending));
}

void Game_Player::Update(bool inputPass, bool motionPass) {
  // Taken before the keys can begin a step, so that the trigger test further down can tell a walk
  // that ends in this call from a hero who was already standing.
  const bool movingAtStart = UpdateMovingFlag();
  const int32_t startX = X;
  const int32_t startY = Y;
  if (inputPass && InputGateOpen()) StepByKeys();
  if (motionPass) {
    if (LoadedShadow != TheSystemState.HeroShadow) SetShadow(*this, ShadowByte(TheSystemState.HeroShadow));
    if (X != startX || Y != startY) MovedThisFrame = 1;
    const int32_t oldDrawX = DrawX;
    const int32_t oldDrawY = DrawY;
    Game_Character::Update();
    // Has to come before UpdateFollowers: mimicking followers read entry 0 of the pixel trail,
    // which is this frame's move only once it has been recorded.
    RecordPixelMove();
    UpdateFollowers();
    // Works from the drawn position before the character update, so it has to precede WrapOnLoop.
    // Wrapping can shift DrawX by a whole lap, which would look like a move across the map in one
    // frame.
    if (!TheSystemState.ScrollLocked) ScrollWithHero(oldDrawX, oldDrawY);
    WrapOnLoop();
    // The first run is the hero's own route, which is set aside while a forced route runs.
    if ((TheSystemState.AutonomousMovesAllowed || !MainInterpreterRunning()) && !RouteRunning &&
        StandTime > int64_t{MoveFrequency} * MoveFrequency * 20 && MoveType == kMoveCustom)
      RunMoveRouteCommand(*this);
    if (RouteRunning) RunMoveRouteCommand(*this);
    // A pixel shift tests for touch at its target, then turns the hero along it. The y axis points
    // down, so a shift to the right and up gives 5 + 1 + 3 = 9, and one to the left and down gives
    // 5 - 1 - 3 = 1.
    if (ShiftTotalX != 0 || ShiftTotalY != 0) {
      int32_t x = 0;
      int32_t y = 0;
      PixelMoveTarget(x, y);
      // Numpad code of the shift's direction.
      const int32_t direction = 5 + Sign(ShiftTotalX) - 3 * Sign(ShiftTotalY);
      CheckTouchAt(x, y, direction);
      FaceVector(ShiftTotalX, ShiftTotalY);
    }
    // Event touch is tested in every motion pass that gets here, hero touch only after a move.
    // Without that difference a hero standing on a hero-touch event would request it again each
    // frame.
    if (!UpdateMovingFlag() || ShiftCrossed) {
      TriggerKinds kinds{};
      kinds[kTriggerEventTouch] = 1;
      if (movingAtStart || MovedThisFrame || ShiftCrossed) {
        kinds[kTriggerHeroTouch] = 1;
        MovedThisFrame = 0;
      }
      CheckTriggersHere(kinds);
    }
    // The shift values last for one motion pass. They are cleared only here because the follower
    // trail, the touch test and the trigger test above all read them.
    ShiftMoving = ShiftCrossed = 0;
    ShiftTotalX = ShiftTotalY = 0;
    ShiftFrameX = ShiftFrameY = 0;
  }
  // The gate is tested again because the key step or the motion pass may have closed it since. The
  // hero's own place is checked before the cell in front, and both checks may request an event.
  if (inputPass && InputGateOpen() && TheInputState.ConfirmPressed && TheInputState.ConfirmActs) {
    TriggerKinds kinds{};
    kinds[kTriggerAction] = 1;
    CheckTriggersHere(kinds);
    CheckActionFront(kinds);
  }
}

// A held direction counts only if its key also acts. In eight-way mode a diagonal falls back to
// the one key that acts: Direction8 of 1 with left but not down gives 4. In four-way mode a held
// direction whose key does not act gives no step.
void Game_Player::StepByKeys() {
  const InputState& input = TheInputState;
  const bool turnFirst = !DirectionFixed;
  const bool up = input.UpActs, down = input.DownActs, left = input.LeftActs, right = input.RightActs;
  int32_t d = 0;
  if (MoveDirectionSetting() == 8) {
    switch (input.Direction8) {
      case 2: d = down ? 2 : 0; break;
      case 4: d = left ? 4 : 0; break;
      case 6: d = right ? 6 : 0; break;
      case 8: d = up ? 8 : 0; break;
      case 1: d = (down && left) ? 1 : down ? 2 : left ? 4 : 0; break;
      case 3: d = (down && right) ? 3 : down ? 2 : right ? 6 : 0; break;
      case 7: d = (up && left) ? 7 : up ? 8 : left ? 4 : 0; break;
      case 9: d = (up && right) ? 9 : up ? 8 : right ? 6 : 0; break;
      default: break;
    }
  } else {
    const int32_t held = input.Direction4;
    if ((held == 2 && down) || (held == 4 && left) || (held == 6 && right) || (held == 8 && up)) d = held;
  }
  if (d != 0) StepWithTouch(d, turnFirst);
}

void Game_Player::PlaceAt(int32_t x, int32_t y) {
  MoveTo(x, y, true);
  // The scroll follows where the hero was put: a place off the map has been brought onto it.
  CenterScrollOn(X, Y);
}

// Scroll values are quarter pixels, and a half cell is 2 * chip of them. With chip 16, a 320-pixel
// screen, magnification 1 and no offset, x = 30 gives 62 * 16 - 640 = 352, or 88 pixels: the
// hero's centre at 248 less half the screen.
void Game_Player::CenterScrollOn(int32_t x, int32_t y) {
  const int32_t chip = ChipSize;
  const int32_t magnification = std::max(1, Magnification);
  const int32_t screenWidth = ScreenWidth / magnification;
  const int32_t screenHeight = ScreenHeight / magnification;
  int32_t sx = (2 * x + 2) * chip - 2 * screenWidth - 4 * TheSystemState.HeroCentreOffsetX;
  int32_t sy = (2 * y + 2) * chip - 2 * screenHeight - 4 * TheSystemState.HeroCentreOffsetY;
  // The upper limit is applied first and 0 last, so a map narrower than the screen, whose limit is
  // negative, scrolls to 0. Looping axes have no edge to stop at and are not clamped.
  if (!TheMap.LoopX) sx = std::max(0, std::min(sx, (TheMap.Width() * chip - screenWidth) * 4));
  if (!TheMap.LoopY) sy = std::max(0, std::min(sy, (TheMap.Height() * chip - screenHeight) * 4));
  TheMap.ScrollX = sx;
  TheMap.ScrollY = sy;
}

// Puts the followers exactly on the hero, pixel shift included, and forgets the earlier path. The
// zeros in the trail are no direction, so a follower waits until a real step of the hero has moved
// back to its index.
void Game_Player::GatherFollowers() {
  for (Game_Character& follower : Followers) {
    follower.X = X;
    follower.Y = Y;
    follower.DrawX = DrawX;
    follower.DrawY = DrawY;
    follower.PixelShiftX = PixelShiftX;
    follower.PixelShiftY = PixelShiftY;
  }
  HeroTrail.assign(kGatheredTrailLength, 0);
  TrailX.clear();
  TrailY.clear();
}

void Game_Player::TakeShadowsFrom(const SystemState& system) {
  SetShadow(*this, ShadowByte(system.HeroShadow));
  for (std::size_t i = 0; i < Followers.size() && i < static_cast<std::size_t>(kFollowerCount); ++i) {
    SetShadow(Followers[i], FollowerShadow(system, i));
  }
}

// Brings the hero back onto a looping map once it has left an edge. X and Y are handled
// separately, each only if the map loops on that axis.
void Game_Player::WrapOnLoop() {
  // The step has finished when the drawn position rests on the half cell, whatever pixel shift
  // the hero carries; the shift goes round with it. A position a game wrote laps away comes onto
  // the map at once, by whole laps, and the hero glides there the short way round.
  auto wrap = [&](int32_t& position, int32_t& drawn, int32_t& scroll, int32_t cells, bool rests, int32_t shift) {
    // A map 20 cells wide has 40 half cells: positions 0 to 39 are left alone, while 40 or -1 is
    // wrapped. Waiting for the step to rest lets the hero finish gliding over the edge first.
    const int64_t halfCells = int64_t{2} * cells;
    if (halfCells <= 0 || (position >= 0 && position < halfCells) || (!rests && !FarOffLoop(position, cells))) return;
    // With the scroll locked, the drawn position is rebuilt from the wrapped one plus the pixel
    // shift in quarter pixels, and the scroll keeps its value.
    if (TheSystemState.ScrollLocked) {
      position = static_cast<int32_t>(IntoFirstLap(position, halfCells));
      drawn = static_cast<int32_t>(
          std::clamp<int64_t>(int64_t{HalfCellToQuarterPixels(position)} + int64_t{4} * shift, INT32_MIN, INT32_MAX));
      return;
    }
    // The scroll moves with the drawn position, so nothing jumps on screen.
    const int64_t moved = BringOntoLoop(position, drawn, shift, cells);
    if (moved >= INT32_MIN && moved <= INT32_MAX) {
      // A scroll far out on the map's loop wraps round the 32-bit range.
      scroll = engine_arithmetic::WrapAdd(scroll, static_cast<int32_t>(moved));
    } else {
      // One lap in quarter pixels: 20 cells of 16 pixels make 1280. This branch handles a move too
      // large for 32 bits, so the sum is formed in 64 bits and clamped before it is stored.
      const int64_t lap = int64_t{cells} * ChipSize * 4;
      scroll = static_cast<int32_t>(std::clamp<int64_t>(NearestByLaps(int64_t{scroll} + moved, drawn, lap), INT32_MIN, INT32_MAX));
    }
  };
  if (TheMap.LoopX) wrap(X, DrawX, TheMap.ScrollX, TheMap.Width(), RestsAtX(), PixelShiftX);
  if (TheMap.LoopY) wrap(Y, DrawY, TheMap.ScrollY, TheMap.Height(), RestsAtY(), PixelShiftY);
}

// In mimic mode one direction is enough, as the followers copy it at once. Otherwise the step goes
// in front, making index 0 the newest, and UpdateFollowers removes one entry from the back in
// return.
void Game_Player::StepHook(int32_t direction) {
  if (FollowersMimic) {
    MimicStepDirection = direction;
  } else {
    HeroTrail.insert(HeroTrail.begin(), direction);
  }
  SteppedThisFrame = 1;
}

// A frame without a shift adds nothing, so the trail counts moves and followers halt when the hero
// does. Both lists grow together, because one index names the two halves of one move.
void Game_Player::RecordPixelMove() {
  if (ShiftFrameX == 0 && ShiftFrameY == 0) return;
  TrailX.insert(TrailX.begin(), ShiftFrameX);
  TrailY.insert(TrailY.begin(), ShiftFrameY);
  PixelMovedThisFrame = 1;
}

void Game_Player::UpdateFollowers() {
  const SystemState& system = TheSystemState;
  const bool partyWalks = system.CharacterFlag != 0;
  const int32_t interval = system.FollowerDistance;
  // Load may bring a list longer or shorter than kFollowerCount, so both limits apply.
  const int followers = static_cast<int>(std::min<std::size_t>(kFollowerCount, Followers.size()));
  for (int i = 0; i < followers; ++i) {
    Game_Character& follower = Followers[static_cast<std::size_t>(i)];
    const int32_t k = i + 1;
    // Followers take the hero's speed each frame, so that they keep pace when it changes.
    if (partyWalks) follower.MoveSpeed = MoveSpeed;
    SetShadow(follower, FollowerShadow(system, static_cast<std::size_t>(i)));
    if (partyWalks) {
      if (SteppedThisFrame) {
        int32_t d = 0;
        if (FollowersMimic) {
          d = MimicStepDirection;
        } else {
          // With interval 2 the first follower reads entry 2 and the second entry 4, where entry 0
          // is the step just made. An index past the end leaves d at 0 and the follower stands.
          const std::size_t index = static_cast<std::size_t>(k) * static_cast<std::size_t>(std::max(1, interval));
          if (index < HeroTrail.size()) d = HeroTrail[index];
        }
        // Zeros from a gathered trail, the centre code 5 and stored values outside 1 to 9 give no
        // step.
        if (d >= 1 && d <= 9 && d != 5) follower.Step(d, true);
      }
      if (PixelMovedThisFrame) {
        // In mimic mode the move the hero has just made (recorded this frame, the first after
        // a transfer too); on the trail the move of k x 3 x interval frames ago, once made. A
        // follower with no move yet keeps its place and its facing.
        int32_t dx = 0;
        int32_t dy = 0;
        // With interval 2 the first follower reads entry 6 and the second entry 12. An interval of
        // 0 is raised to 1, which gives entries 1 and 2.
        const std::size_t n = FollowersMimic ? 0
                                             : static_cast<std::size_t>(k) *
                                                   static_cast<std::size_t>(std::max(1, 3 * interval));
        if (n < TrailX.size() && n < TrailY.size()) {
          dx = TrailX[n];
          dy = TrailY[n];
        }
        if (dx != 0 || dy != 0) {
          follower.ShiftByPixels(dx, dy);
          follower.FaceVector(dx, dy);
        }
      }
    }
    // Runs even when the party does not walk, so a follower's unfinished motion still advances.
    follower.Update();
    // A follower outside the map whose step has finished is put back by whole laps, its pixel
    // shift with it; one written laps away comes back at once and glides the short way round.
    if (TheMap.LoopX && TheMap.WrapX(follower.X) != follower.X &&
        (follower.RestsAtX() || FarOffLoop(follower.X, TheMap.Width()))) {
      BringOntoLoop(follower.X, follower.DrawX, follower.PixelShiftX, TheMap.Width());
    }
    if (TheMap.LoopY && TheMap.WrapY(follower.Y) != follower.Y &&
        (follower.RestsAtY() || FarOffLoop(follower.Y, TheMap.Height()))) {
      BringOntoLoop(follower.Y, follower.DrawY, follower.PixelShiftY, TheMap.Height());
    }
  }
  // Trimmed after the loop, as the followers must all read the same trail. Mimic mode adds no step
  // to it, so nothing is removed then.
  if (!FollowersMimic && SteppedThisFrame && !HeroTrail.empty()) HeroTrail.pop_back();
  // The trail keeps the moves that the farthest follower reads (interval 0 walks as 1 does).
  if (PixelMovedThisFrame &&
      static_cast<int64_t>(TrailX.size()) > int64_t{kPixelTrailPerInterval} * std::max(1, interval)) {
    if (!TrailX.empty()) TrailX.pop_back();
    if (!TrailY.empty()) TrailY.pop_back();
  }
  // Clearing both flags hands each hero move to the followers once.
  SteppedThisFrame = 0;
  PixelMovedThisFrame = 0;
}

// Requests every event of the given kinds whose area the hero stands on; several can match. With
// contact range 0 an action event needs dx of 0, while event touch also accepts -1 and 1. A
// TwoRows of 1 on the hero lets dy be -1, and a TwoRows event lets it be 1.
void Game_Player::CheckTriggersHere(const TriggerKinds& kinds) {
  if (MainInterpreterRunning()) return;
  const int32_t h = TwoRows;
  for (std::size_t i = 0; i < TheMap.Events.size(); ++i) {
    Game_Event& event = TheMap.Events[i];
    const int32_t kind = event.TriggerKind;
    // The range test has to come before kind is used as an index.
    if (kind < 0 || kind > 4 || !kinds[static_cast<std::size_t>(kind)] || event.IsJumping()) continue;
    const int32_t rx = event.ContactRange(false) + (kind == kTriggerEventTouch ? 1 : 0);
    const int32_t ry = event.ContactRange(true);
    const int32_t dx = TheMap.DifferenceX(event.X, X);
    const int32_t dy = TheMap.DifferenceY(event.Y, Y);
    const bool rows = -ry - h <= dy && dy <= ry + (event.TwoRows ? 1 : 0);
    if (rows && -rx <= dx && dx <= rx) event.RequestStart();
  }
}

// Tests whether a character at (x, y) would meet the event. It accepts dx from -1 to 1 at contact
// range 0. A hero shifted down by pixels and facing left or right reaches one more half row, and
// one shifted right and facing up or down one more half column. Other directions, 0 included, get
// no such extension.
bool Game_Player::TouchMatches(const Game_Event& event, int32_t x, int32_t y, int32_t direction,
                               bool pixelExtensions, bool rowShift) const {
  const int32_t h = rowShift ? TwoRows : 0;
  const int32_t rx = event.ContactRange(false);
  const int32_t ry = event.ContactRange(true);
  const int32_t e = pixelExtensions && (direction == 4 || direction == 6) && PixelShiftY > 0 ? 1 : 0;
  const int32_t f = pixelExtensions && (direction == 2 || direction == 8) && PixelShiftX > 0 ? 1 : 0;
  const int32_t dx = TheMap.DifferenceX(event.X, x);
  const int32_t dy = TheMap.DifferenceY(event.Y, y);
  return -h - ry <= dy && dy <= ry + e + (event.TwoRows ? 1 : 0) && -rx - 1 <= dx && dx <= rx + 1 + f &&
         !event.IsJumping();
}

// Events the hero can stand on are passed over here; CheckTriggersHere picks them up once the hero
// is on them.
void Game_Player::CheckTouchAt(int32_t x, int32_t y, int32_t direction) {
  if (MainInterpreterRunning()) return;
  for (std::size_t i = 0; i < TheMap.Events.size(); ++i) {
    Game_Event& event = TheMap.Events[i];
    if (event.TriggerKind != kTriggerHeroTouch && event.TriggerKind != kTriggerEventTouch) continue;
    if (TouchMatches(event, x, y, direction, true, true) && !event.CanBeWalkedOn()) event.RequestStart();
  }
}

void Game_Player::CheckActionFront(const TriggerKinds& kinds) {
  if (MainInterpreterRunning()) return;
  const int32_t d = Direction;
  const bool rightward = d == 3 || d == 6 || d == 9;
  const bool leftward = d == 1 || d == 4 || d == 7;
  const bool downward = d == 1 || d == 2 || d == 3;
  const bool upward = d == 7 || d == 8 || d == 9;
  // A two-row hero looks two half cells up or down whatever its step size; sideways the step size
  // decides.
  const int32_t vertical = TwoRows ? 2 : StepSize;
  int32_t tx = X + (rightward ? StepSize : 0) - (leftward ? StepSize : 0);
  int32_t ty = Y + (downward ? vertical : 0) - (upward ? vertical : 0);
  // A pixel shift to the right or down moves the hero away from the cell on its left or above, so
  // the tested half cell follows. With X = 10, step size 2 and a shift of 3, facing left tests 9
  // instead of 8.
  if (leftward && PixelShiftX >= 1) ++tx;
  if (upward && PixelShiftY >= 1) ++ty;
  // On a looping axis the front half cell is brought onto the map by whole laps.
  tx = TheMap.WrapX(tx);
  ty = TheMap.WrapY(ty);
  const bool rowShift = d == 4 || d == 6;
  // Stops at the first match in list order, so one press requests at most one event in front. It
  // reads tx and ty by reference, which lets the second call search the place moved beyond a
  // counter.
  auto search = [&](bool pixelExtensions) {
    for (std::size_t i = 0; i < TheMap.Events.size(); ++i) {
      Game_Event& event = TheMap.Events[i];
      const int32_t kind = event.TriggerKind;
      if (kind < 0 || kind > 4 || !kinds[static_cast<std::size_t>(kind)]) continue;
      if (TouchMatches(event, tx, ty, d, pixelExtensions, rowShift)) {
        event.RequestStart();
        return true;
      }
    }
    return false;
  };
  // Only when nothing answers directly and the target is a counter does the search go on, one
  // whole cell further and without the pixel extensions.
  if (search(true) || !TheMap.IsCounterAt(tx, ty)) return;
  tx += (rightward ? 2 : 0) - (leftward ? 2 : 0);
  ty += (downward ? 2 : 0) - (upward ? 2 : 0);
  search(false);
}

bool Game_Player::StepWithTouch(int32_t d, bool turnFirst) {
  int32_t x = 0;
  int32_t y = 0;
  StepTarget(*this, d, x, y);
  // Events are tested before the step, so a blocked step still requests the event in the way.
  // Direction 0 switches off the pixel extensions.
  CheckTouchAt(x, y, 0);
  return Step(d, turnFirst);
}

void Game_Player::Save(SaveBuffer& buffer) const {
  Game_Character::Save(buffer);
  buffer.WriteInt32(static_cast<int32_t>(Followers.size()));
  for (const Game_Character& follower : Followers) follower.Save(buffer);
  buffer.WriteByte(FollowersMimic);
  buffer.WriteByte(SteppedThisFrame);
  buffer.WriteInt32(static_cast<int32_t>(HeroTrail.size()));
  for (int32_t direction : HeroTrail) buffer.WriteInt32(direction);
  // The shorter length is written, so that each stored x has its y.
  const std::size_t pixelCount = std::min(TrailX.size(), TrailY.size());
  buffer.WriteInt32(static_cast<int32_t>(pixelCount));
  for (std::size_t i = 0; i < pixelCount; ++i) {
    buffer.WriteInt32(TrailX[i]);
    buffer.WriteInt32(TrailY[i]);
  }
}

// Reads what Save wrote, in the same order. A false result leaves the fields read up to then
// changed, so the hero is then only partly loaded.
bool Game_Player::Load(SaveBuffer& buffer) {
  if (!Game_Character::Load(buffer)) return false;
  int32_t count = 0;
  if (!buffer.ReadInt32(count)) return false;
  // The count is checked against the bytes it must at least take before the list is resized: 10
  // followers need 720. The product is formed in 64 bits, so a huge count cannot overflow past the
  // test.
  if (count < 0 || !buffer.Require(int64_t{count} * kMinCharacterSectionBytes)) {
    buffer.SaveBroken = 1;
    return false;
  }
  // The list takes the stored count; followers it gains start as the party makes them.
  const std::size_t kept = Followers.size();
  Followers.resize(static_cast<std::size_t>(count));
  for (std::size_t i = kept; i < Followers.size(); ++i) {
    Followers[i] = NewFollower(static_cast<int32_t>(i));
    Followers[i].ApplyMovementSettings();
  }
  for (Game_Character& follower : Followers)
    if (!follower.Load(buffer)) return false;
  int32_t trailCount = 0;
  if (!buffer.ReadByte(FollowersMimic) || !buffer.ReadByte(SteppedThisFrame) || !buffer.ReadInt32(trailCount))
    return false;
  if (trailCount < 0 || !buffer.Require(int64_t{trailCount} * 4)) {
    buffer.SaveBroken = 1;
    return false;
  }
  HeroTrail.assign(static_cast<std::size_t>(trailCount), 0);
  for (int32_t& direction : HeroTrail)
    if (!buffer.ReadInt32(direction)) return false;
  // Sections with a lower format number end after the step trail. Format 137 therefore succeeds
  // here and leaves TrailX and TrailY as they were.
  if (buffer.SaveFormatNumber < kFormatPixelTrails) return true;
  int32_t pixelCount = 0;
  if (!buffer.ReadInt32(pixelCount)) return false;
  // Each entry is a pair of 32-bit values, so 100 entries need 800 bytes.
  if (pixelCount < 0 || !buffer.Require(int64_t{pixelCount} * 8)) {
    buffer.SaveBroken = 1;
    return false;
  }
  TrailX.assign(static_cast<std::size_t>(pixelCount), 0);
  TrailY.assign(static_cast<std::size_t>(pixelCount), 0);
  for (int32_t i = 0; i < pixelCount; ++i)
    if (!buffer.ReadInt32(TrailX[static_cast<std::size_t>(i)]) || !buffer.ReadInt32(TrailY[static_cast<std::size_t>(i)]))
      return false;
  return true;
}

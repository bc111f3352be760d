#include "map/game_event.h"

#include <algorithm>

#include "base/process_globals.h"
#include "data/basic_data.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/main_interpreter.h"
#include "map/current_map.h"
#include "map/game_player.h"
#include "map/move_route_runner.h"
#include "state/engine_random.h"
#include "state/system_state.h"

namespace {

constexpr int32_t kTriggerAutorun = 1;
constexpr int32_t kTriggerParallel = 2;
constexpr int32_t kTriggerEventTouch = 4;
constexpr int kMoveCustom = 1;
constexpr int kMoveRandom = 2;
constexpr int kMoveApproach = 3;
// Half cells (Manhattan, loop-aware) below which an approaching event steps toward the hero.
constexpr int32_t kApproachDistance = 20;

bool MainInterpreterRunning() { return TheMainInterpreter.IsRunning(); }

}  // namespace

Game_Event::Game_Event() = default;

Game_Event::Game_Event(int32_t mapId, const MapEvent& event) : Game_Event(mapId, MapEvent(event)) {}

Game_Event::Game_Event(int32_t mapId, MapEvent&& event) : MapId(mapId), Definition(std::move(event)) {
  const MapEvent& definition = Definition;
  Id = definition.Id;
  ApplyMovementSettings();
  Erased = 0;
  StartRequested = 0;
  PassThrough = 1;
  MoveTo(definition.X, definition.Y, false);
  if (!definition.Pages.empty()) {
    const MoveRoute& route = definition.Pages.front().Route;
    if (route.OptionBit6()) {
      Y = 2 * definition.Y - 1;
      DrawY = HalfCellToQuarterPixels(Y);
    }
    if (route.OptionBit7()) {
      X = 2 * definition.X - 1;
      DrawX = HalfCellToQuarterPixels(X);
    }
  }
  Refresh();
}

Game_Event::Game_Event(const Game_Event& other)
    : Game_Character(other),
      MapId(other.MapId),
      PageIndex(other.PageIndex),
      TriggerKind(other.TriggerKind),
      StartRequested(other.StartRequested),
      Definition(other.Definition),
      Commands(other.Commands),
      EraseFramesLeft(other.EraseFramesLeft),
      EraseFrames(other.EraseFrames),
      EraseOpacity(other.EraseOpacity),
      pageChanges_(other.pageChanges_) {
  if (other.interpreter_) interpreter_ = std::make_unique<EventInterpreter>(*other.interpreter_);
}

// Member by member, so that the definition's pages and commands keep their storage where it is
// large enough (a save copies every event of the map into the save's snapshot).
Game_Event& Game_Event::operator=(const Game_Event& other) {
  if (this == &other) return *this;
  Game_Character::operator=(other);
  MapId = other.MapId;
  PageIndex = other.PageIndex;
  TriggerKind = other.TriggerKind;
  StartRequested = other.StartRequested;
  Definition = other.Definition;
  Commands = other.Commands;
  EraseFramesLeft = other.EraseFramesLeft;
  EraseFrames = other.EraseFrames;
  EraseOpacity = other.EraseOpacity;
  pageChanges_ = other.pageChanges_;
  interpreter_ = other.interpreter_ ? std::make_unique<EventInterpreter>(*other.interpreter_) : nullptr;
  return *this;
}

Game_Event::Game_Event(Game_Event&& other) noexcept = default;
Game_Event& Game_Event::operator=(Game_Event&& other) noexcept = default;
Game_Event::~Game_Event() = default;

void Game_Event::Save(SaveBuffer& buffer) const {
  if (IsErasing() && !Erased) {
    SaveSection(buffer, 1, 0);
  } else {
    Game_Character::Save(buffer);
  }
}

void Game_Event::Refresh() {
  int32_t n = -1;
  if (!Erased) {
    for (int32_t i = static_cast<int32_t>(Definition.Pages.size()) - 1; i >= 0; --i) {
      if (Definition.Pages[static_cast<std::size_t>(i)].TestConditions(Id)) {
        n = i;
        break;
      }
    }
  }
  // A loaded event without a page shows none, whatever the page it was built with had left
  // (an event erased, or saved during its erase fade, comes back with the page's graphic).
  if (n == PageIndex && !(n < 0 && ReinitMapUpdateFlag)) return;
  ++pageChanges_;
  PageIndex = n;
  StartRequested = 0;
  if (n < 0) {
    GraphicNumber = -1;
    SetGraphicName(std::string());
    SubGraphics.clear();
    PassThrough = 1;
    MoveType = 0;
    TriggerKind = 0;
    Commands.clear();
    interpreter_.reset();
    return;
  }
  const EventPage& page = ActivePage();
  const MoveRoute& route = page.Route;
  GraphicNumber = page.GraphicNumber;
  if (!ReinitMapUpdateFlag) {
    SetGraphicName(page.GraphicName);
    WalkAnimation = static_cast<uint8_t>(route.OptionBit1());
    SteppingAnimation = static_cast<uint8_t>(route.OptionBit0());
    Opacity = page.Opacity;
    BlendMode = page.BlendType;
    MoveType = route.MovementType();
    AnimationSpeed = route.AnimationSpeed();
    MoveSpeed = route.MoveSpeed();
    MoveFrequency = route.MoveFrequency();
  }
  if (ReinitMapUpdateFlag) {
    // The events of a loaded game were built before its variables were read, so a page its
    // variables choose arrives only now: the facing, the standing pattern, the route where it
    // stood and the movement flags are the saved ones. Only what the save does not hold comes
    // from the page.
    PageDirection = page.InitialFacing;
  } else {
    if (page.InitialFacing != PageDirection) {
      Direction = PageDirection = page.InitialFacing;
      SavedDirection = 0;
    }
    if (page.InitialPattern != StopPattern) Pattern = StopPattern = page.InitialPattern;
    if (RouteRunning) {
      // A forced route goes on; the page's route waits for its end.
      OwnRoute = route;
      OwnRouteIndex = 0;
    } else {
      Route = route;
      RouteIndex = 0;
      RouteRunning = 0;
    }
    DirectionFixed = static_cast<uint8_t>(route.OptionBit2());
    PassThrough = static_cast<uint8_t>(route.OptionBit3());
    DrawOnTop = static_cast<uint8_t>(route.OptionBit4());
  }
  EraseFramesLeft = EraseFrames = -1;
  TwoRows = static_cast<uint8_t>(route.OptionBit5());
  TriggerKind = page.Conditions.TriggerKind;
  Commands = page.Commands;
  ShadowNumbers = page.ByteList;
  if (!ReinitMapUpdateFlag) StepSize = MovesByWholeCells() ? 2 : 1;
  interpreter_.reset();
  if (TriggerKind == kTriggerParallel) {
    interpreter_ = std::make_unique<EventInterpreter>();
    interpreter_->Begin(false);
    interpreter_->IsParallel = 1;
  }
  CheckTouchOrAutorun();
}

void Game_Event::Update() {
  if (EraseFrames != -1 && !Erased) {
    if (EraseFramesLeft <= 0) {
      Erased = 1;
      Refresh();
    }
    EraseFramesLeft -= FrameUnit;
    // Never below 0: a fade that ended leaves the opacity at 0.
    Opacity = static_cast<int16_t>(std::max<int64_t>(
        0, int64_t{EraseOpacity} * EraseFramesLeft / std::max(EraseFrames, 1)));
  }
  Game_Character::Update();
  if ((TheSystemState.AutonomousMovesAllowed || !MainInterpreterRunning()) &&
      StandTime > int64_t{MoveFrequency} * MoveFrequency * 20) {
    switch (MoveType) {
      // The page's own route is set aside while a forced route runs (the installed route is
      // then the forced one, run by the character's update); random and approach moves go on.
      case kMoveCustom:
        if (!RouteRunning) RunMoveRoute(*this);
        break;
      case kMoveRandom: MoveRandomly(); break;
      case kMoveApproach: MoveApproaching(); break;
      default: break;
    }
  }
  // A pixel move toward the hero touches it, straight or diagonal, as the hero's own does.
  if (ShiftTotalX != 0 || ShiftTotalY != 0) {
    int32_t x = 0;
    int32_t y = 0;
    PixelMoveTarget(x, y);
    CheckTouchHero(x, y);
  }
  WrapOnLoop();
  CheckTouchOrAutorun();
  if (interpreter_ && EraseFrames == -1) {
    // The interpreter runs outside its slot: a refresh during its frame may replace or drop it,
    // and the one that runs must live to the end of its frame.
    std::unique_ptr<EventInterpreter> running = std::move(interpreter_);
    const uint32_t changesBefore = pageChanges_;
    if (!running->IsRunning()) running->StartCommands(Commands, Id, -1);
    running->UpdateFrame();
    if (pageChanges_ == changesBefore) interpreter_ = std::move(running);
  }
  ShiftMoving = ShiftCrossed = 0;
  ShiftTotalX = ShiftTotalY = 0;
  ShiftFrameX = ShiftFrameY = 0;
}

void Game_Event::WrapOnLoop() {
  // The glide's own position, without the pixel shift the event carries. The event wraps while
  // its drawn position has not passed the half cell outside the map, by whole laps, so that the
  // glide goes on without a jump; one written laps away comes onto the map at once.
  const int64_t restX = int64_t{DrawX} - int64_t{4} * PixelShiftX;
  const int64_t restY = int64_t{DrawY} - int64_t{4} * PixelShiftY;
  auto due = [](int32_t position, int64_t rest, int32_t cells) {
    return (position < 0 && rest >= HalfCellToQuarterPixels(position)) ||
           (position >= int64_t{2} * cells && rest <= HalfCellToQuarterPixels(position)) ||
           FarOffLoop(position, cells);
  };
  if (TheMap.LoopX && TheMap.Width() > 0 && due(X, restX, TheMap.Width()))
    BringOntoLoop(X, DrawX, PixelShiftX, TheMap.Width());
  if (TheMap.LoopY && TheMap.Height() > 0 && due(Y, restY, TheMap.Height()))
    BringOntoLoop(Y, DrawY, PixelShiftY, TheMap.Height());
}

void Game_Event::RequestStart() {
  if (!Commands.empty() && EraseFrames == -1) StartRequested = 1;
}

void Game_Event::StartErase(int32_t frames) {
  EraseOpacity = Opacity;
  EraseFramesLeft = EraseFrames = frames;
  Opacity = static_cast<int16_t>(int64_t{frames} * Opacity / std::max(frames, 1));
}

void Game_Event::TurnToHeroOnStart() {
  if (TurnedToHero) return;
  SavedDirection = Direction;
  FaceHero();
  TurnedToHero = 1;
}

void Game_Event::RestoreFacing() {
  if (!TurnedToHero) return;
  TurnedToHero = 0;
  if (!DirectionFixed && SavedDirection != 0) Direction = static_cast<int16_t>(SavedDirection);
}

bool Game_Event::CanBeWalkedOn() const {
  if (HasGraphic() && !PassThrough) return false;
  return TheMap.IsPassable(X, Y, 0, MovesByWholeCells() ? 2 : 1);
}

int32_t Game_Event::ContactRange(bool vertical) const {
  // Without a page the empty one stands in, which holds no range.
  const std::vector<uint8_t>& bytes = ActivePage().ByteList;
  if (bytes.size() < 3) return 0;
  return bytes[vertical ? 2 : 1];
}

const EventPage& Game_Event::ActivePage() const {
  static const EventPage none;
  if (PageIndex < 0 || static_cast<std::size_t>(PageIndex) >= Definition.Pages.size()) return none;
  return Definition.Pages[static_cast<std::size_t>(PageIndex)];
}

void Game_Event::CheckTouchOrAutorun() {
  if (TriggerKind == kTriggerAutorun) {
    RequestStart();
    return;
  }
  if (TriggerKind != kTriggerEventTouch || MainInterpreterRunning()) return;
  const Game_Player& hero = TheHero;
  const int32_t h = hero.TwoRows;
  const int32_t rx = ContactRange(false);
  const int32_t ry = ContactRange(true);
  const int32_t dx = TheMap.DifferenceX(hero.X, X);
  const int32_t dy = TheMap.DifferenceY(hero.Y, Y);
  if (dy >= -h - ry && dy <= ry + (TwoRows ? 0 : h) && -rx - 1 <= dx && dx <= rx + 1 && !IsJumping() &&
      CanBeWalkedOn())
    RequestStart();
}

void Game_Event::CheckTouchHero(int32_t x, int32_t y) {
  if (MainInterpreterRunning() || TriggerKind != kTriggerEventTouch) return;
  const Game_Player& hero = TheHero;
  const int32_t h = hero.TwoRows;
  const int32_t rx = ContactRange(false);
  const int32_t ry = ContactRange(true);
  const int32_t dx = TheMap.DifferenceX(hero.X, x);
  const int32_t dy = TheMap.DifferenceY(hero.Y, y);
  if (dy >= -h - ry && dy <= ry + h && -rx - 1 <= dx && dx <= rx + 1 && !IsJumping() && !CanBeWalkedOn())
    RequestStart();
}

bool Game_Event::StepWithTouch(int32_t d, bool turnFirst) {
  if (!CanStep(X, Y, d) || ContactRange(false) != 0 || ContactRange(true) != 0) {
    int32_t x = X;
    int32_t y = Y;
    if (d == 3 || d == 6 || d == 9) x += StepSize;
    if (d == 1 || d == 4 || d == 7) x -= StepSize;
    if (d == 1 || d == 2 || d == 3) y += StepSize;
    if (d == 7 || d == 8 || d == 9) y -= StepSize;
    CheckTouchHero(x, y);
  }
  return Step(d, turnFirst);
}

bool Game_Event::StepRandomWithTouch() {
  static constexpr int32_t kDirections[] = {2, 4, 6, 8, 1, 3, 7, 9};
  const int setting = MoveDirectionSetting();
  if (setting == 8) return StepWithTouch(kDirections[EngineRandom::Next() & 7], false);
  if (setting == 4) return StepWithTouch(kDirections[EngineRandom::Next() & 3], false);
  return false;
}

bool Game_Event::StepForwardWithTouch() {
  if (Direction < 1 || Direction > 9 || Direction == 5) return false;
  return StepWithTouch(Direction, false);
}

bool Game_Event::StepTowardHeroWithTouch() {
  const Game_Player& hero = TheHero;
  const int32_t dx = TheMap.DifferenceX(X, hero.X);
  const int32_t dy = TheMap.DifferenceY(Y, hero.Y);
  if (dx == 0 && dy == 0) return false;
  const int setting = MoveDirectionSetting();
  if (setting == 8) {
    SlideOnce = 1;
    int32_t d = 0;
    if (dx != 0 && dy != 0) {
      d = dx > 0 ? (dy > 0 ? 7 : 1) : (dy > 0 ? 9 : 3);
    } else if (dx != 0) {
      d = dx > 0 ? 4 : 6;
    } else {
      d = dy > 0 ? 8 : 2;
    }
    return StepWithTouch(d, true);
  }
  if (setting != 4) return false;
  int32_t a = std::abs(dx);
  int32_t b = std::abs(dy);
  if (a == b) {
    if (EngineRandom::Next() & 1) {
      ++b;
    } else {
      ++a;
    }
  }
  const int32_t horizontal = dx > 0 ? 4 : 6;
  const int32_t vertical = dy > 0 ? 8 : 2;
  bool stepped = false;
  if (a > b) {
    stepped = StepWithTouch(horizontal, true);
    if (!UpdateMovingFlag() && dy != 0) stepped = StepWithTouch(vertical, true) || stepped;
  } else {
    stepped = StepWithTouch(vertical, true);
    if (!UpdateMovingFlag() && dx != 0) stepped = StepWithTouch(horizontal, true) || stepped;
  }
  return stepped;
}

void Game_Event::MoveRandomly() {
  const uint32_t r = EngineRandom::Next() % 6;
  if (r < 4) {
    StepRandomWithTouch();
  } else if (r == 4) {
    StepForwardWithTouch();
  } else {
    StandTime = 0;
  }
}

void Game_Event::MoveApproaching() {
  const int32_t dx = TheMap.DifferenceX(X, TheHero.X);
  const int32_t dy = TheMap.DifferenceY(Y, TheHero.Y);
  if (std::abs(dx) + std::abs(dy) >= kApproachDistance) {
    StepRandomWithTouch();
    return;
  }
  const uint32_t r = EngineRandom::Next() % 6;
  if (r < 4) {
    StepTowardHeroWithTouch();
  } else if (r == 4) {
    StepRandomWithTouch();
  } else {
    StepForwardWithTouch();
  }
}

void Game_Event::DrawInputBox() {
  if (interpreter_) interpreter_->DrawTextEntry();
}

int ReinitMapUpdateFlag = 0;

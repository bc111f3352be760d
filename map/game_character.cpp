#include "map/game_character.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "base/error_report.h"
#include "base/process_globals.h"
#include "base/save_buffer.h"
#include "catalogue/message_catalog.h"
#include "data/basic_data.h"
#include "interpreter/engine_arithmetic.h"
#include "map/current_map.h"
#include "map/current_map_geometry.h"
#include "map/move_route_runner.h"
#include "map/tile_map_view.h"
#include "state/engine_state.h"
#include "state/settings_bytes.h"
#include "state/system_state.h"

namespace {

constexpr int kSpeedCount = 7;
constexpr int32_t kEndlessShakeCount = 100000;
// Save formats from which an item is read.
constexpr int kFormatAnimationFlags = 112;
constexpr int kFormatFlash = 115;
constexpr int kFormatStepSize = 120;
constexpr int kFormatOpacityChange = 133;
constexpr int kFormatSubGraphics = 138;
constexpr int kFormatAnimateAsWalking = 139;

int32_t Chip() { return ChipSize; }
int32_t ClampIndex(int32_t value) { return std::clamp(value, 0, kSpeedCount - 1); }

const char* Text(const char* key) { return GetLocalizedText(std::string_view(key)); }

std::string Printf(const char* format, int32_t a, int32_t b, int32_t c = 0, int32_t d = 0) {
  char text[512];
  std::snprintf(text, sizeof(text), format, a, b, c, d);
  return text;
}

bool ReadString16(SaveBuffer& buffer, std::string& text) { return buffer.ReadString16(text); }

// A value in 32 bits that stops at the ends of the range instead of overflowing: a drawn position
// computed from a position a damaged save gives, an effect value of the longest lengths.
int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The frames of one swing of a character shake (twice its period): a period of over a billion
// frames keeps the longest count instead of doubling past 32 bits.
int32_t SwingLength(int64_t period) { return Clamp32(2 * period); }

}  // namespace

int32_t HalfCellToQuarterPixels(int32_t halfCell) {
  return Clamp32(int64_t{halfCell} * Chip() * 2);
}

bool FarOffLoop(int32_t position, int32_t cells) {
  return cells > 0 && (position < int64_t{-2} * cells || position >= int64_t{4} * cells);
}

int64_t BringOntoLoop(int32_t& position, int32_t& drawn, int32_t shift, int32_t cells) {
  const int64_t halfCells = int64_t{2} * cells;
  if (cells <= 0) return 0;
  const int64_t onMap = IntoFirstLap(position, halfCells);
  const int64_t lap = int64_t{cells} * Chip() * 4;
  const int64_t rest = int64_t{HalfCellToQuarterPixels(static_cast<int32_t>(onMap))} + int64_t{4} * shift;
  int64_t moved = int64_t{drawn} + (onMap - position) / halfCells * lap;
  if (std::abs(moved - rest) > lap) moved = NearestByLaps(drawn, rest, lap);
  moved = std::clamp<int64_t>(moved, INT32_MIN, INT32_MAX);
  position = static_cast<int32_t>(onMap);
  const int64_t by = moved - drawn;
  drawn = static_cast<int32_t>(moved);
  return by;
}

namespace {

// Quarter pixels to whole pixels, rounded up.
int64_t QuarterPixelsToPixels64(int64_t d) { return d >= 0 ? (d + 3) / 4 : d / 4; }

}  // namespace

int32_t QuarterPixelsToPixels(int32_t d) { return static_cast<int32_t>(QuarterPixelsToPixels64(d)); }

int64_t PixelsFromScroll(int32_t drawn, int32_t scroll) {
  return QuarterPixelsToPixels64(int64_t{drawn} - scroll);
}

int MoveDirectionSetting() { return SettingsByte(BasicData::kByteMoveDirections); }
int PatternCountSetting() { return SettingsByte(BasicData::kByteAnimationPatterns); }
bool MovesByWholeCells() { return SettingsByte(BasicData::kByteMovementUnit) == 1; }

int DataVersionSetting() {
  const std::vector<int16_t>& values = TheBasicData.Settings16;
  return BasicData::kSetting16DataVersion < static_cast<int>(values.size())
             ? values[BasicData::kSetting16DataVersion]
             : 0;
}

void Game_Character::ApplyMovementSettings() {
  EightDirections = SettingsByte(BasicData::kByteGraphicDirections) == 8 ? 1 : 0;
  const int16_t pattern = PatternCountSetting() == 5 ? 2 : 1;
  Pattern = StopPattern = BasePattern = pattern;
  StepSize = MovesByWholeCells() ? 2 : 1;
  TwoRows = SettingsByte(BasicData::kByteTwoRows) == 1 ? 1 : 0;
}

std::array<int32_t, 7> Game_Character::AnimationThresholds(int patternCount) {
  std::array<int32_t, 7> table{0, 6, 10, 16, 24, 60, 84};
  if (patternCount == 5) {
    for (int i = 1; i <= 4; ++i) table[static_cast<std::size_t>(i)] /= 2;
    table[5] = 2 * table[5] / 3;
    table[6] = 3 * table[6] / 4;
  }
  return table;
}

int32_t Game_Character::SpeedAmount() const {
  const int s = ClampIndex(MoveSpeed);
  const int index = (IsHero || IsFollower) ? 2 * s + 1 : 2 * s + 2;
  const std::vector<int16_t>& values = TheBasicData.Settings16;
  const int32_t value = index < static_cast<int>(values.size()) ? values[static_cast<std::size_t>(index)] : 1;
  return std::max<int32_t>(1, value);
}

bool Game_Character::UpdateMovingFlag() {
  MovingFlag = RestsAtX() && RestsAtY() ? 0 : 1;
  return MovingFlag != 0;
}

bool Game_Character::RestsAtX() const {
  return int64_t{DrawX} - int64_t{4} * PixelShiftX == HalfCellToQuarterPixels(X);
}

bool Game_Character::RestsAtY() const {
  return int64_t{DrawY} - int64_t{4} * PixelShiftY == HalfCellToQuarterPixels(Y);
}

void Game_Character::PixelMoveTarget(int32_t& x, int32_t& y) const {
  x = ShiftTotalX > 0 ? X + 1 : ShiftTotalX < 0 ? X - 1 + (PixelShiftX >= 1 ? 1 : 0) : X;
  y = ShiftTotalY > 0 ? Y + 1 : ShiftTotalY < 0 ? Y - 1 + (PixelShiftY >= 1 ? 1 : 0) : Y;
}

bool Game_Character::IsMoving() const { return MovingFlag || MovedLastFrame || MovedBefore; }

void Game_Character::StopAnimation() {
  if (WalkAnimation || SteppingAnimation) Pattern = StopPattern;
  SavedDirection = 0;
  AnimationTimer = 0;
}

void Game_Character::SetMoveRoute(const MoveRoute& route) {
  // The own route is set aside while a forced route runs; an empty own route is set aside too,
  // so that a forced route replaced before it ended never comes back in its place.
  if (!RouteRunning) {
    OwnRoute = Route;
    OwnRouteIndex = RouteIndex;
  }
  Route = route;
  RouteRunning = 1;
  RouteIndex = 0;
  RouteWait = 0;
  SavedDirection = 0;
  RunMoveRouteCommand(*this);
}

void Game_Character::MoveTo(int32_t x, int32_t y, bool halfCells) {
  const int32_t w = TheMap.Width();
  const int32_t h = TheMap.Height();
  const int32_t unit = halfCells ? 2 : 1;
  if (w > 0 && h > 0) {
    // In half cells the last column and row off a non-looping edge are outside too: a character
    // there stands half off the map (its two half cells, or its feet, past the edge) and could
    // never step again.
    const bool pastRight = x / unit >= w || (halfCells && !TheMap.LoopX && x >= 2 * w - 1);
    const bool pastBottom = y / unit >= h || (halfCells && !TheMap.LoopY && y >= 2 * h - 1);
    // A place left of or above an edge that does not loop is outside as well: the character
    // would stand there for good. On a looping axis it lies a lap round and the frame's wrap
    // brings it onto the map.
    const bool pastLeft = x < 0 && !TheMap.LoopX;
    const bool pastTop = y < 0 && !TheMap.LoopY;
    if (pastRight || pastBottom || pastLeft || pastTop) {
      TestPlayError(true, Printf(Text("エラー：キャラクター%dをマップ外[X%d Y%d](Map%d)に場所移動させようとしました"), Id, x, y, TheMap.MapId),
                    Printf(Text("強制的にマップ内におさめます、このマップ最大位置は[%d,%d]です"), w - 1, h - 1));
      // The last cell, in the unit of the call.
      if (pastRight) x = std::min(x, unit * w - unit);
      if (pastBottom) y = std::min(y, unit * h - unit);
      // The first cell.
      if (pastLeft) x = 0;
      if (pastTop) y = 0;
    }
    X = (x % (2 * w)) * (halfCells ? 1 : 2);
    Y = (y % (2 * h)) * (halfCells ? 1 : 2);
  } else {
    X = x * (halfCells ? 1 : 2);
    Y = y * (halfCells ? 1 : 2);
  }
  DrawX = HalfCellToQuarterPixels(X);
  DrawY = HalfCellToQuarterPixels(Y);
  PixelShiftX = PixelShiftY = 0;
  SavedDirection = 0;
}

void Game_Character::Update() {
  if (IsJumping()) {
    UpdateJump();
  } else if (UpdateMovingFlag() || ShiftMoving) {
    UpdateMove();
  } else {
    UpdateStanding();
  }
  if (ColorFramesLeft > 0) --ColorFramesLeft;
  if (FlashCycle > 0) {
    // A cycle of over a billion frames doubles past 32 bits.
    const int64_t length = FlashMode == 0 ? int64_t{2} * FlashCycle : FlashCycle;
    FlashPhase = static_cast<int32_t>((int64_t{FlashPhase} + 1) % length);
  }
  UpdateShake();
  if (OpacityFramesLeft > 0) --OpacityFramesLeft;
  UpdateAnimation();
  if (RouteWait > 0) {
    RouteWait -= FrameUnit;
  } else if (!IsHero && RouteRunning) {
    RunMoveRouteCommand(*this);
  }
  MovedBefore = MovedLastFrame;
  MovedLastFrame = MovingFlag;
  ShiftFrameX2 = ShiftFrameX1;
  ShiftFrameY2 = ShiftFrameY1;
  ShiftFrameX1 = ShiftFrameX;
  ShiftFrameY1 = ShiftFrameY;
}

void Game_Character::UpdateJump() {
  JumpCounter = std::max(0, JumpCounter - FrameUnit);
  const int64_t c = JumpCounter;
  const int64_t tx = HalfCellToQuarterPixels(X) + 4 * PixelShiftX;
  const int64_t ty = HalfCellToQuarterPixels(Y) + 4 * PixelShiftY;
  DrawX = static_cast<int32_t>((DrawX * c + tx) / (c + 1));
  DrawY = static_cast<int32_t>((DrawY * c + ty) / (c + 1));
}

void Game_Character::UpdateMove() {
  const int32_t v = SpeedAmount() * FrameUnit;
  const int32_t tx = HalfCellToQuarterPixels(X) + 4 * PixelShiftX;
  const int32_t ty = HalfCellToQuarterPixels(Y) + 4 * PixelShiftY;
  const int32_t vx = std::max<int32_t>(1, static_cast<int32_t>(int64_t{v} * TheSystemState.MapMovePercentX / 100));
  const int32_t vy = std::max<int32_t>(1, static_cast<int32_t>(int64_t{v} * TheSystemState.MapMovePercentY / 100));
  if (DrawY < ty) DrawY = std::min(DrawY + (DrawX == tx ? v : vy), ty);
  if (DrawX > tx) DrawX = std::max(DrawX - (DrawY == ty ? v : vx), tx);
  bool skipUp = false;
  if (DrawX < tx) {
    skipUp = DrawY == ty;
    DrawX = std::min(DrawX + (DrawY == ty ? v : vx), tx);
  }
  if (!skipUp && DrawY > ty) DrawY = std::max(DrawY - (DrawX == tx ? v : vy), ty);
  if (HalfCellToQuarterPixels(X) < DrawX - 4 * PixelShiftX && HalfCellToQuarterPixels(Y) == DrawY - 4 * PixelShiftY)
    SlideOnce = 0;
  if (DrawX == tx && DrawY == ty) StandTime += FrameUnit;
  if (WalkAnimation) {
    AnimationTimer += FrameUnit;
  } else if (SteppingAnimation) {
    AnimationTimer += 0.75 * FrameUnit;
  }
}

void Game_Character::UpdateStanding() {
  if (AnimateAsWalking == 1 && WalkAnimation) {
    AnimationTimer += FrameUnit;
  } else if (SteppingAnimation) {
    AnimationTimer += 0.75 * FrameUnit;
  } else if (Pattern != StopPattern) {
    AnimationTimer += FrameUnit;
  }
  StandTime += FrameUnit;
}

void Game_Character::UpdateShake() {
  if (ShakeCount < 1) {
    ShakeOffsetX = ShakeOffsetY = 0;
    return;
  }
  const int64_t c = ShakeCounter;
  const int64_t p = std::max(1, ShakePeriod);
  const int32_t sign = (ShakeCount % 2 != 0) ? 1 : -1;
  auto factor = [&](int64_t amplitude) {
    return static_cast<int32_t>(c < p ? c * amplitude / p : amplitude - (c - p) * amplitude / p);
  };
  // The swing back of the widest negative amplitude a game may write stops at the range's end.
  ShakeOffsetX = Clamp32(int64_t{factor(ShakeAmplitudeX)} * sign);
  ShakeOffsetY = Clamp32(int64_t{factor(ShakeAmplitudeY)} * sign);
  if (--ShakeCounter <= 0) {
    if (ShakeCount >= kEndlessShakeCount) {
      ShakeCount += (ShakeCount % 2 == 0) ? 1 : -1;
    } else {
      --ShakeCount;
    }
    ShakeCounter = SwingLength(p);
  }
}

void Game_Character::UpdateAnimation() {
  const int patterns = PatternCountSetting();
  const std::array<int32_t, 7> thresholds = AnimationThresholds(patterns);
  if (AnimationTimer <= thresholds[static_cast<std::size_t>(ClampIndex(AnimationSpeed))]) return;
  if (!SteppingAnimation && !(StandTime <= FrameUnit) && !AnimateAsWalking) {
    Pattern = StopPattern;
    AnimationStep = 0;
  } else if (SettingsByte(BasicData::kByteCyclicAnimation) != 0 && patterns > 0) {
    AnimationStep = static_cast<int16_t>((AnimationStep + 1) % patterns);
    Pattern = static_cast<int16_t>((BasePattern + AnimationStep) % patterns);
  } else if (patterns == 5) {
    AnimationStep = static_cast<int16_t>((AnimationStep + 1) % 8);
    Pattern = static_cast<int16_t>(AnimationStep < 5 ? BasePattern - std::abs(2 - AnimationStep) + 2
                                                     : BasePattern + std::abs(6 - AnimationStep) - 2);
  } else {
    AnimationStep = static_cast<int16_t>((AnimationStep + 1) % 4);
    Pattern = static_cast<int16_t>(AnimationStep < 2 ? BasePattern + AnimationStep : BasePattern - AnimationStep + 2);
  }
  AnimationTimer = 0;
}

void Game_Character::WriteHalfCell(bool alongX, int32_t value) {
  int32_t& position = alongX ? X : Y;
  position = value;
  const bool loops = alongX ? TheMap.LoopX != 0 : TheMap.LoopY != 0;
  const int32_t cells = alongX ? TheMap.Width() : TheMap.Height();
  if (!loops || cells <= 0) return;
  int32_t& drawn = alongX ? DrawX : DrawY;
  const int32_t shift = alongX ? PixelShiftX : PixelShiftY;
  const int64_t lap = int64_t{cells} * Chip() * 4;
  position = static_cast<int32_t>(IntoFirstLap(value, int64_t{2} * cells));
  const int64_t rest = int64_t{HalfCellToQuarterPixels(position)} + int64_t{4} * shift;
  const int64_t moved = std::clamp<int64_t>(NearestByLaps(drawn, rest, lap), INT32_MIN, INT32_MAX) - drawn;
  drawn = static_cast<int32_t>(drawn + moved);
  if (!IsHero || TheSystemState.ScrollLocked || moved == 0) return;
  int32_t& scroll = alongX ? TheMap.ScrollX : TheMap.ScrollY;
  if (moved >= INT32_MIN && moved <= INT32_MAX) {
    // A scroll far out on the map's loop wraps round the 32-bit range.
    scroll = engine_arithmetic::WrapAdd(scroll, static_cast<int32_t>(moved));
  } else {
    scroll = Clamp32(NearestByLaps(int64_t{scroll} + moved, drawn, lap));
  }
}

int32_t Game_Character::ScreenX(bool wrap) const {
  const int32_t chip = Chip();
  int64_t sx = PixelsFromScroll(DrawX, TheMap.ViewScrollX()) + chip / 2;
  if (TheMap.LoopX) {
    const int32_t mapWidth = chip * TheMap.Width();
    const int32_t screenWidth = ScreenWidth / std::max(1, Magnification);
    if (const std::optional<int64_t> drawn = wrap ? TheMap.InDrawnLapX(sx) : std::nullopt) {
      sx = *drawn;
    } else if (mapWidth > 0) {
      if (wrap) sx = RaiseByLaps(sx, 0, mapWidth);
      if (sx > screenWidth + std::max(0, (mapWidth - screenWidth) / 2)) sx -= mapWidth;
    }
  }
  return Clamp32(sx + ShakeOffsetX);
}

namespace {

// The lower limit of screen rows: 0, or with the view extension the rows the view shows above
// the screen (those the view will show, before it has drawn), in pixels.
int32_t ScreenLowerLimit() {
  if (TheSystemState.TileViewRowMode < 1) return 0;
  return std::min(0, Chip() * (TileMapView::FirstVisibleRow() + 1));
}

// The foot line on the screen without the jump, the height and the shake.
int64_t FootLine(int32_t drawY) { return Chip() + PixelsFromScroll(drawY, TheMap.ViewScrollY()); }

// The whole laps that bring a foot line to the copy of the map its character is drawn in, when
// the view takes one (its cell's middle lies half a chip above it); nothing otherwise.
std::optional<int64_t> FootLineLaps(int64_t foot) {
  const int64_t middle = foot - Chip() / 2;
  const std::optional<int64_t> drawn = TheMap.InDrawnLapY(middle);
  if (!drawn) return std::nullopt;
  return *drawn - middle;
}

}  // namespace

int32_t Game_Character::ScreenY(bool wrap, int32_t* lowerLimit) const {
  const int32_t chip = Chip();
  const int64_t a = std::abs(JumpCounter - JumpHalf);
  const int64_t h = JumpHalf;
  const int64_t divisor = std::max(1, 160 / std::max(1, chip));
  const int32_t arc = static_cast<int32_t>((a * a - h * h) * 3 / divisor);
  const int64_t foot = FootLine(DrawY);
  int64_t sy = int64_t{arc} + foot - HeightOffset;
  const int32_t limit = ScreenLowerLimit();
  const int32_t mapHeight = chip * TheMap.Height();
  if (TheMap.LoopY && mapHeight > 0) {
    if (const std::optional<int64_t> laps = wrap ? FootLineLaps(foot) : std::nullopt) {
      sy += *laps;
    } else if (wrap) {
      sy = RaiseByLaps(sy, limit, mapHeight);
    } else {
      if (sy > mapHeight) sy -= mapHeight;
      if (sy <= limit) sy += mapHeight;
    }
  }
  if (lowerLimit) *lowerLimit = limit;
  return Clamp32(sy + ShakeOffsetY);
}

int32_t Game_Character::ScreenBaseY() const {
  // The same lap as the frame ScreenY (true) places.
  const int64_t foot = FootLine(DrawY);
  int64_t sy = foot;
  const int32_t mapHeight = Chip() * TheMap.Height();
  if (const std::optional<int64_t> laps = FootLineLaps(foot)) {
    sy += *laps;
  } else if (TheMap.LoopY && mapHeight > 0) {
    sy = RaiseByLaps(sy, ScreenLowerLimit(), mapHeight);
  }
  return Clamp32(sy + ShakeOffsetY);
}

int32_t Game_Character::TileTagHere() const { return TheMap.TileTagAt(X, Y); }

void Game_Character::StartColorChange(int32_t color, int32_t frames) {
  ColorTarget = color;
  ColorFrames = ColorFramesLeft = frames;
}

void Game_Character::StartShake(int32_t amplitudeX, int32_t amplitudeY, int32_t count, int32_t period) {
  ShakeAmplitudeX = amplitudeX;
  ShakeAmplitudeY = amplitudeY;
  ShakeCount = count;
  ShakePeriod = std::max(1, period);
  ShakeCounter = SwingLength(ShakePeriod);
}

void Game_Character::StartFlash(int32_t color, int32_t mode, int32_t frames) {
  FlashColor = color;
  FlashCycle = frames;
  FlashPhase = 0;
  FlashMode = mode;
}

int32_t Game_Character::OpacityChangeValue() const {
  // The frames left never count below 0 nor beyond the change's length (a save may hold any).
  const int32_t frames = std::max(1, OpacityFrames);
  const int64_t left = std::clamp(OpacityFramesLeft, 0, frames);
  return Clamp32(OpacityTarget - (int64_t{OpacityTarget} - OpacityStart) * left / frames);
}

void Game_Character::StartOpacityChange(int32_t target, int32_t frames) {
  OpacityStart = OpacityChangeValue();
  OpacityTarget = target;
  // A change of no frames, or of a negative count a game wrote, reaches its target at once.
  OpacityFramesLeft = OpacityFrames = std::max(0, frames);
}

void Game_Character::SetGraphicName(const std::string& name) {
  GraphicName = name;
  SheetLayout = 0;
  auto has = [&](const char* a, const char* b) {
    return name.find(a) != std::string::npos || name.find(b) != std::string::npos;
  };
  if (has("T.png", "T.PNG")) SheetLayout = 1;
  if (has("TX.png", "TX.PNG")) SheetLayout = 2;
  if (has("$.png", "$.PNG")) SheetLayout = -1;
}

void Game_Character::SetSubGraphic(int32_t k, const std::string& name) {
  k = std::clamp(k, 1, kMaxSubGraphics);
  if (static_cast<int32_t>(SubGraphics.size()) < k) SubGraphics.resize(static_cast<std::size_t>(k));
  SubGraphics[static_cast<std::size_t>(k - 1)] = name;
  SubGraphicsChanged = 1;
  while (!SubGraphics.empty() && SubGraphics.back().empty()) SubGraphics.pop_back();
}

void Game_Character::Save(SaveBuffer& buffer) const { SaveSection(buffer, Erased, Opacity); }

void Game_Character::SaveSection(SaveBuffer& buffer, uint8_t erased, int16_t opacity) const {
  // A character turned to the hero by the event that runs is saved as that event's end leaves
  // it, turned back: the load starts the main interpreter afresh, and the event that would turn
  // it back never runs on in the loaded game. The section keeps its fields.
  const bool turnsBack = TurnedToHero && !DirectionFixed && SavedDirection != 0;
  const int16_t direction = turnsBack ? static_cast<int16_t>(SavedDirection) : Direction;
  buffer.WriteInt32(Id);
  buffer.WriteInt32(X);
  buffer.WriteInt32(Y);
  buffer.WriteInt32(HeightOffset);
  buffer.WriteByte(erased);
  buffer.WriteInt32(GraphicNumber);
  buffer.WriteString16(GraphicName);
  buffer.WriteInt16(opacity);
  buffer.WriteInt16(BlendMode);
  buffer.WriteInt16(direction);
  buffer.WriteInt16(StopPattern);
  buffer.WriteByte(RouteRunning);
  buffer.WriteByte(PassThrough);
  Route.SaveTo(buffer);
  OwnRoute.SaveTo(buffer);
  buffer.WriteInt16(MoveType);
  buffer.WriteInt16(MoveSpeed);
  buffer.WriteInt16(MoveFrequency);
  buffer.WriteInt16(AnimationSpeed);
  buffer.WriteInt16(static_cast<int16_t>(static_cast<uint16_t>(RouteIndex)));
  buffer.WriteInt16(static_cast<int16_t>(static_cast<uint16_t>(OwnRouteIndex)));
  buffer.WriteByte(DirectionFixed);
  buffer.WriteByte(DrawOnTop);
  buffer.WriteByte(0);
  buffer.WriteInt32(static_cast<int32_t>(ReservedList.size()));
  for (int32_t value : ReservedList) buffer.WriteInt32(value);
  buffer.WriteByte(WalkAnimation);
  buffer.WriteByte(SteppingAnimation);
  buffer.WriteInt32(FlashColor);
  buffer.WriteInt32(FlashCycle);
  buffer.WriteInt32(FlashPhase);
  buffer.WriteInt32(FlashMode);
  buffer.WriteInt32(StepSize);
  buffer.WriteInt32(OpacityTarget);
  buffer.WriteInt32(OpacityFrames);
  buffer.WriteInt32(OpacityFramesLeft);
  buffer.WriteInt16(static_cast<int16_t>(SubGraphics.size()));
  for (const std::string& name : SubGraphics) buffer.WriteString16(name);
  buffer.WriteInt32(DrawModeValue);
  buffer.WriteByte(MaskFlag);
  buffer.WriteInt32(PixelShiftX);
  buffer.WriteInt32(PixelShiftY);
  buffer.WriteInt32(AnimateAsWalking);
}

int64_t Game_Character::MinimumSaveSize(int format) {
  // Four position values and the erase flag, the graphic number and a name of its 16-bit
  // length alone, four 16-bit looks, two flags, two routes of six bytes and a count, six 16-bit
  // move values, three flags and the reserved list's count.
  int64_t size = 17 + 6 + 8 + 2 + 2 * 10 + 12 + 3 + 4;
  if (format >= kFormatAnimationFlags) size += 2;
  if (format >= kFormatFlash) size += 16;
  if (format >= kFormatStepSize) size += 4;
  if (format >= kFormatOpacityChange) size += 12;
  if (format >= kFormatSubGraphics) size += 2 + 4 + 1 + 8;
  if (format >= kFormatAnimateAsWalking) size += 4;
  return size;
}

bool Game_Character::Load(SaveBuffer& buffer) {
  const int format = buffer.SaveFormatNumber;
  if (!buffer.ReadInt32(Id) || !buffer.ReadInt32(X) || !buffer.ReadInt32(Y) || !buffer.ReadInt32(HeightOffset) ||
      !buffer.ReadByte(Erased))
    return false;
  DrawX = HalfCellToQuarterPixels(X);
  DrawY = HalfCellToQuarterPixels(Y);
  // The facing a turn to the hero would go back to is not saved: a loaded character has none.
  SavedDirection = 0;
  std::string name;
  if (!buffer.ReadInt32(GraphicNumber) || !ReadString16(buffer, name)) return false;
  SetGraphicName(name);
  if (!buffer.ReadInt16(Opacity) || !buffer.ReadInt16(BlendMode) || !buffer.ReadInt16(Direction) ||
      !buffer.ReadInt16(Pattern) || !buffer.ReadByte(RouteRunning) || !buffer.ReadByte(PassThrough))
    return false;
  // The standing pattern, which a route may have set (an opened chest): the figure keeps it.
  StopPattern = Pattern;
  if (!Route.ReadFrom(buffer) || !OwnRoute.ReadFrom(buffer)) {
    buffer.SaveBroken = 1;
    return false;
  }
  uint16_t routeIndex = 0;
  uint16_t ownRouteIndex = 0;
  if (!buffer.ReadInt16(MoveType) || !buffer.ReadInt16(MoveSpeed) || !buffer.ReadInt16(MoveFrequency) ||
      !buffer.ReadInt16(AnimationSpeed) || !buffer.ReadUint16(routeIndex) || !buffer.ReadUint16(ownRouteIndex))
    return false;
  // An index past the end of its route is the end.
  RouteIndex = std::min<int32_t>(routeIndex, static_cast<int32_t>(Route.Commands.size()));
  OwnRouteIndex = std::min<int32_t>(ownRouteIndex, static_cast<int32_t>(OwnRoute.Commands.size()));
  int32_t count = 0;
  if (!buffer.ReadByte(DirectionFixed) || !buffer.ReadByte(DrawOnTop) || !buffer.ReadByte(TurnedToHero) ||
      !buffer.ReadInt32(count))
    return false;
  if (count < 0 || !buffer.Require(int64_t{count} * 4)) {
    buffer.SaveBroken = 1;
    return false;
  }
  ReservedList.assign(static_cast<std::size_t>(count), 0);
  for (int32_t& value : ReservedList)
    if (!buffer.ReadInt32(value)) return false;
  if (format >= kFormatAnimationFlags && (!buffer.ReadByte(WalkAnimation) || !buffer.ReadByte(SteppingAnimation)))
    return false;
  if (format >= kFormatFlash && (!buffer.ReadInt32(FlashColor) || !buffer.ReadInt32(FlashCycle) ||
                                 !buffer.ReadInt32(FlashPhase) || !buffer.ReadInt32(FlashMode)))
    return false;
  if (format >= kFormatStepSize && !buffer.ReadInt32(StepSize)) return false;
  if (format >= kFormatOpacityChange &&
      (!buffer.ReadInt32(OpacityTarget) || !buffer.ReadInt32(OpacityFrames) || !buffer.ReadInt32(OpacityFramesLeft)))
    return false;
  if (format >= kFormatSubGraphics) {
    int16_t subCount = 0;
    if (!buffer.ReadInt16(subCount)) return false;
    // Each name takes at least its 16-bit length and the zero.
    if (subCount < 0 || !buffer.Require(int64_t{subCount} * 3)) {
      buffer.SaveBroken = 1;
      return false;
    }
    SubGraphics.clear();
    for (int16_t i = 0; i < subCount; ++i) {
      std::string sub;
      if (!ReadString16(buffer, sub)) return false;
      if (i < kMaxSubGraphics) SetSubGraphic(i + 1, sub);
    }
    if (!buffer.ReadInt32(DrawModeValue) || !buffer.ReadByte(MaskFlag) || !buffer.ReadInt32(PixelShiftX) ||
        !buffer.ReadInt32(PixelShiftY))
      return false;
    DrawX = Clamp32(DrawX + int64_t{4} * PixelShiftX);
    DrawY = Clamp32(DrawY + int64_t{4} * PixelShiftY);
  }
  if (format >= kFormatAnimateAsWalking && !buffer.ReadInt32(AnimateAsWalking)) return false;
  return true;
}

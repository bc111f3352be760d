// The map's geometry at half-cell positions: tile lookup across the three layers, the passability
// rules, the scroll steps, and the step test of characters, which adds the blocking by other
// characters to the tile test; and the whole laps of a looping axis.
#include "map/current_map_geometry.h"

#include <algorithm>

#include "base/process_globals.h"
#include "data/basic_data.h"
#include "data/map_data.h"
#include "interpreter/engine_arithmetic.h"
#include "map/current_map.h"
#include "map/game_player.h"
#include "state/system_state.h"

namespace {

constexpr int32_t kAutotileUnit = 100000;
// Base tile value 0 gets index 32, after the indexes 0 to 31 that the values 100000 to 3299999
// give. Both tables, TileFlags and TileTags, are read with this joint index.
constexpr int32_t kFirstBaseTileIndex = 32;
constexpr int kTopLayer = kMapLayerCount - 1;

// On a plain tile these four bits are closed sides, as in DirectionBit. With kFlagQuarters set the
// same bits are closed quarters, as in QuarterClosed.
constexpr int32_t kFlagDirectionBits = 0xF;
constexpr int32_t kFlagLowerDecides = 0x10;
constexpr int32_t kFlagQuarters = 0x20;
constexpr int32_t kFlagBush = 0x40;
constexpr int32_t kFlagCounter = 0x80;
constexpr int32_t kFlagTestBelow = 0x200;

// C's remainder brought into 0..n-1: a wrap by whole laps of n.
int32_t Wrap(int64_t value, int64_t n) { return static_cast<int32_t>(((value % n) + n) % n); }

// The same for a place that lies on the map already, the common case, without a division.
int32_t WrapOnto(int32_t value, int32_t n) {
  // n must be above 0, as Wrap divides by it. With n = 40, 39 comes back as it is, 41 becomes 1
  // and -1 becomes 39.
  return value >= 0 && value < n ? value : Wrap(value, n);
}

// The closing bit of a side: 2 0x1, 4 0x2, 6 0x4, 8 0x8; none for other values.
int32_t DirectionBit(int32_t d) {
  switch (d) {
    case 2: return 0x1;
    case 4: return 0x2;
    case 6: return 0x4;
    case 8: return 0x8;
    default: return 0;
  }
}

// Whether a quarter-mode tile closes the half cell whose column and row have the remainders px and
// py (C remainders: a negative position on a looping map matches no quarter).
bool QuarterClosed(int32_t f, int32_t px, int32_t py) {
  // The bits by quarter: 0x8 upper left, 0x4 upper right, 0x2 lower left, 0x1 lower right.
  return (px == 0 && py == 1 && (f & 0x2)) || (px == 0 && py == 0 && (f & 0x8)) ||
         (px == 1 && py == 1 && (f & 0x1)) || (px == 1 && py == 0 && (f & 0x4));
}

}  // namespace

int32_t CurrentMap::Width() const { return MapData.Header.Width; }
int32_t CurrentMap::Height() const { return MapData.Header.Height; }

// lap must be above 0, unlike in RaiseByLaps and its kin, which take 0 as "does not loop".
int32_t CurrentMap::WrapByLaps(int64_t value, int64_t lap) { return Wrap(value, lap); }

// Takes the short way round: with a lap of 40, 35 becomes -5. Exactly half a lap keeps the sign of
// d, so 20 stays 20 and -20 stays -20, where NearestByLaps would take the lower one for both.
int32_t CurrentMap::NearestDifferenceByLaps(int64_t d, int64_t lap) {
  const int64_t r = Wrap(d, lap);
  if (2 * r < lap) return static_cast<int32_t>(r);
  if (2 * r > lap) return static_cast<int32_t>(r - lap);
  return static_cast<int32_t>(d > 0 ? r : -r);
}

// Positions are in half cells and are wrapped on both axes, even on a map that does not loop, so a
// caller for whom the edge matters tests the bounds first. The result -1 means that there is no
// tile.
int32_t CurrentMap::TileIndexAt(int32_t x, int32_t y, int layer) const {
  const int32_t w = Width();
  const int32_t h = Height();
  // An empty map must leave here, because the wrap below would divide by zero.
  if (w <= 0 || h <= 0 || layer < 0 || layer >= kMapLayerCount) return -1;
  const int32_t cx = WrapOnto(x, 2 * w) / 2;
  const int32_t cy = WrapOnto(y, 2 * h) / 2;
  const auto& columns = MapData.Layers[static_cast<std::size_t>(layer)];
  // The layer's own sizes are tested as well as the header's, so a layer shorter than the header
  // says yields -1 instead of a read past its end.
  if (static_cast<std::size_t>(cx) >= columns.size()) return -1;
  const auto& column = columns[static_cast<std::size_t>(cx)];
  if (static_cast<std::size_t>(cy) >= column.size()) return -1;
  const int32_t value = column[static_cast<std::size_t>(cy)];
  if (value < 0) return -1;
  if (value >= kAutotileUnit) return value / kAutotileUnit - 1;
  return value + kFirstBaseTileIndex;
}

// On failure flags keeps its old value, so the callers set it to 0 beforehand. The passability
// tests take a failure as blocked, IsCounterAt as no counter.
bool CurrentMap::TileFlagsOf(int32_t index, int32_t& flags) const {
  if (index < 0 || static_cast<std::size_t>(index) >= TileFlags.size()) return false;
  flags = TileFlags[static_cast<std::size_t>(index)];
  return true;
}

bool CurrentMap::InBounds(int32_t x, int32_t y) const {
  const int32_t w = Width();
  const int32_t h = Height();
  if (w <= 0 || h <= 0) return false;
  // A character covers the columns x and x + 1, so x ends one half cell early: on 20 cells the
  // last x is 38. A row has no such partner and may go up to 2 * h - 1.
  return (LoopX || (x >= 0 && x < 2 * w - 1)) && (LoopY || (y >= 0 && y < 2 * h));
}

// Tests one side of a step: the character's two half cells, x and x + 1, on its foot row y + 1,
// for leaving towards d. Both columns must be open. mode is the step size, 1 for half cells and 2
// for whole cells; CanStep calls this for the start and again for the target.
bool CurrentMap::IsPassable(int32_t x, int32_t y, int32_t d, int32_t mode) const {
  const int32_t r = y + 1;
  if (!InBounds(x, r)) return false;
  const int32_t dirbit = DirectionBit(d);
  for (int i = 0; i < 2; ++i) {
    const int32_t c = x + i;
    int layer = kTopLayer;
    bool open = false;
    while (!open) {
      // Index 0 counts as empty and hands the test down to the next layer. On the bottom layer it
      // is kept, and its own flags decide.
      int32_t index = TileIndexAt(c, r, layer);
      while (index == 0 && layer > 0) index = TileIndexAt(c, r, --layer);
      int32_t f = 0;
      if (!TileFlagsOf(index, f)) return false;
      bool closed = false;
      if (f & kFlagQuarters) {
        // A whole-cell step takes in the full tile, so one closed quarter is enough to block it.
        // In half cells just the quarter under the foot counts.
        closed = mode == 2 ? (f & kFlagDirectionBits) != 0 : QuarterClosed(f, c % 2, r % 2);
      } else {
        // At an odd x the character straddles two cells. Going right, its left column leaves the
        // left cell through that cell's right side; going left, its right column does the same
        // through the other cell's left side.
        if (x % 2 != 0 && ((d == 6 && i == 0 && (f & 0x4)) || (d == 4 && i == 1 && (f & 0x2)))) closed = true;
        if (!closed && (f & dirbit)) {
          // In half cells a closed side blocks just the step that crosses it. With y even the foot
          // row y + 1 is the lower half of its cell, so a step down leaves the cell; with y odd a
          // step up does. Whole-cell steps cross the side each time.
          if (mode == 1) {
            if (x % 2 == 0 && i == 0 && ((d == 6 && (f & 0x4)) || (d == 4 && (f & 0x2)))) closed = true;
            if (d == 2 && (f & 0x1) && y % 2 == 0) closed = true;
            if (d == 8 && (f & 0x8) && y % 2 != 0) closed = true;
          } else {
            closed = true;
          }
        }
        // Diagonal directions have no bit of their own, so a plain tile stops them here, when all
        // four sides are closed.
        if ((f & kFlagDirectionBits) == kFlagDirectionBits) closed = true;
      }
      if (closed) return false;
      // An open tile with this flag does not settle the matter: the layer below must be open too.
      if ((f & kFlagTestBelow) && layer > 0) {
        --layer;
        continue;
      }
      open = true;
    }
  }
  return true;
}

// Asks about a single half cell without a direction, so one closed side does not block. Only a
// tile closed on all four bits, a closed quarter or a missing tile does.
bool CurrentMap::IsHalfCellPassable(int32_t x, int32_t y) const {
  const int32_t w = Width();
  const int32_t h = Height();
  if (w <= 0 || h <= 0) return false;
  // One half cell is tested, so the last column 2 * w - 1 is allowed here, unlike in InBounds.
  if (!LoopX && (x < 0 || x >= 2 * w)) return false;
  if (!LoopY && (y < 0 || y >= 2 * h)) return false;
  int layer = kTopLayer;
  for (;;) {
    int32_t index = TileIndexAt(x, y, layer);
    while (index == 0 && layer > 0) index = TileIndexAt(x, y, --layer);
    int32_t f = 0;
    if (!TileFlagsOf(index, f)) return false;
    if ((f & kFlagDirectionBits) == kFlagDirectionBits) return false;
    // Such a tile leaves the answer to the layer below, once it is known not to be fully closed.
    // When there is no layer below, the half cell is open.
    if ((f & kFlagTestBelow) || (!(f & kFlagQuarters) && (f & kFlagLowerDecides))) {
      if (layer == 0) return true;
      --layer;
      continue;
    }
    // The remainder is brought to 0 or 1, so a negative position on a looping map reads the
    // quarter of its place on the map: -1 counts as 1.
    if (f & kFlagQuarters) return !QuarterClosed(f, Wrap(x, 2), Wrap(y, 2));
    return true;
  }
}

uint8_t CurrentMap::TileTagAt(int32_t x, int32_t y) const {
  if (MapId < 0 && Width() <= 0) return 0;
  const int32_t r = y + 1;
  auto tag = [&](int32_t cx, int layer) -> uint8_t {
    const int32_t index = TileIndexAt(cx, r, layer);
    if (index < 0 || static_cast<std::size_t>(index) >= TileTags.size()) return 0;
    return TileTags[static_cast<std::size_t>(index)];
  };
  for (int layer = kTopLayer; layer >= 0; --layer) {
    const uint8_t a = tag(x, layer);
    const uint8_t b = tag(x + 1, layer);
    // The highest layer with a tag under either foot column decides, and the larger of its two
    // tags wins. Tags 0 and 3 on top give 3, even with a 5 below.
    if (a != 0 || b != 0) return std::max(a, b);
  }
  return 0;
}

bool CurrentMap::IsBushAt(int32_t x, int32_t y) const {
  // An empty flag table must leave here: the size less 1 taken below would wrap round to a huge
  // index.
  if (TileFlags.empty() || Width() <= 0) return false;
  auto flags = [&](int32_t cx, int layer) {
    const int32_t index = TileIndexAt(cx, y + 1, layer);
    if (index < 0) return 0;
    return TileFlags[std::min(static_cast<std::size_t>(index), TileFlags.size() - 1)];
  };
  // Both foot columns must be bush on the same layer; one on the top layer and the other on a
  // lower one do not count.
  for (int layer = kTopLayer; layer >= 0; --layer)
    if ((flags(x, layer) & kFlagBush) && (flags(x + 1, layer) & kFlagBush)) return true;
  return false;
}

bool CurrentMap::IsCounterAt(int32_t x, int32_t y) const {
  if (Width() <= 0) return false;
  auto counter = [&](int32_t index) {
    int32_t f = 0;
    return TileFlagsOf(index, f) && (f & kFlagCounter) != 0;
  };
  if (MovesByWholeCells()) {
    for (int layer = kTopLayer; layer >= 0; --layer)
      if (counter(TileIndexAt(x, y, layer))) return true;
    return false;
  }
  // In half cells the counter may lie in any of six places, the columns x - 1 to x + 1 on the rows
  // y and y + 1. A layer lacking a tile in one of them is passed over entirely.
  for (int layer = kTopLayer; layer >= 0; --layer) {
    bool missing = false;
    bool any = false;
    for (int32_t dy = 0; dy <= 1; ++dy) {
      for (int32_t dx = -1; dx <= 1; ++dx) {
        const int32_t index = TileIndexAt(x + dx, y + dy, layer);
        if (index == -1) missing = true;
        if (counter(index)) any = true;
      }
    }
    if (!missing && any) return true;
  }
  return false;
}

void CurrentMap::ScrollRight(int32_t step) {
  // On a looping axis the scroll adds up without a bound and wraps round the 32-bit range.
  if (LoopX) {
    ScrollX = engine_arithmetic::WrapAdd(ScrollX, step);
    return;
  }
  const int32_t screen = ScreenWidth / std::max(1, Magnification);
  // Scrolls are in quarter pixels, hence the 4. A map of 640 pixels on a screen of 320 stops at
  // 1280, and one smaller than the screen stays at 0.
  const int32_t limit = std::max(0, (Width() * ChipSize - screen) * 4);
  ScrollX = static_cast<int32_t>(std::min<int64_t>(int64_t{ScrollX} + step, limit));
}

void CurrentMap::ScrollDown(int32_t step) {
  if (LoopY) {
    ScrollY = engine_arithmetic::WrapAdd(ScrollY, step);
    return;
  }
  const int32_t screen = ScreenHeight / std::max(1, Magnification);
  const int32_t limit = std::max(0, (Height() * ChipSize - screen) * 4);
  ScrollY = static_cast<int32_t>(std::min<int64_t>(int64_t{ScrollY} + step, limit));
}

void CurrentMap::ScrollLeft(int32_t step) {
  const int32_t size = Width() * ChipSize * 4;
  if (LoopX && size > 0) {
    // One lap is added before the step is taken off, so the remainder does not turn negative for
    // steps up to a lap: with size 2560, scroll 4 and step 16 give 2548.
    ScrollX = static_cast<int32_t>((int64_t{size} - step + ScrollX) % size);
    return;
  }
  ScrollX = static_cast<int32_t>(std::max<int64_t>(0, int64_t{ScrollX} - step));
}

void CurrentMap::ScrollUp(int32_t step) {
  const int32_t size = Height() * ChipSize * 4;
  if (LoopY && size > 0) {
    ScrollY = static_cast<int32_t>((int64_t{size} - step + ScrollY) % size);
    return;
  }
  ScrollY = static_cast<int32_t>(std::max<int64_t>(0, int64_t{ScrollY} - step));
}

// Tests the step in order: the target's bounds, the tiles at both ends, the events, then the hero.
// A two-row character moving in half cells goes through it all again for the row above.
bool Game_Character::CanStep(int32_t x, int32_t y, int32_t d) const {
  const CurrentMap& map = TheMap;
  if (map.Width() <= 0 || map.Height() <= 0) return false;
  const int32_t s = StepSize;
  const bool halfCellTwoRows = s == 1 && TwoRows;
  for (int pass = 0; pass < (halfCellTwoRows ? 2 : 1); ++pass) {
    const int32_t row = pass == 0 ? y : y - 1;
    int32_t tx = x;
    int32_t ty = row;
    if (d == 3 || d == 6 || d == 9) tx = x + s;
    if (d == 1 || d == 4 || d == 7) tx = x - s;
    if (d == 1 || d == 2 || d == 3) ty = row + s;
    if (d == 7 || d == 8 || d == 9) ty = row - s;
    // This stands before the PassThrough exit, so even a character that walks through everything
    // stays on the map.
    if (!map.InBounds(tx, ty + (halfCellTwoRows ? s : 0))) return false;
    tx = map.WrapX(tx);
    ty = map.WrapY(ty);
    if (PassThrough) continue;
    // The start is tested for leaving towards d, the target for leaving back towards 10 - d, its
    // opposite: a step right (6) needs the right side here and the left side (4) there open.
    if (!map.IsPassable(x, row, d, s) || !map.IsPassable(tx, ty, 10 - d, s)) return false;
    const bool partyMember = IsHero || IsFollower;
    // A character stands in the way on the columns tx - 1 to tx + 1 of the target's row (a
    // two-row character also one row above it); the row test first, which turns most away.
    auto columnsTouch = [&](int32_t cx) { return std::abs(int64_t{map.DifferenceX(cx, tx)}) <= 1; };
    // Rows that do not loop differ as their numbers do: an event on neither the target's row nor
    // the one below it, nearly every event, is passed over by one comparison.
    const bool rowsLoop = map.LoopY != 0;
    for (std::size_t i = 0; i < map.Events.size(); ++i) {
      const Game_Event& other = map.Events[i];
      // Cast to unsigned, a negative difference becomes huge, so one comparison lets through
      // exactly 0 and 1.
      if (!rowsLoop && static_cast<uint64_t>(int64_t{other.Y} - ty) > 1) continue;
      const int32_t dy = map.DifferenceY(other.Y, ty);
      if (dy != 0 && !(other.TwoRows && dy == 1)) continue;
      if (other.Id == Id || other.PassThrough || !columnsTouch(other.X)) continue;
      // An event without a graphic stands in the way of other events, but not of the hero and the
      // followers.
      if (!partyMember || other.HasGraphic()) return false;
    }
    // The hero is in turn no obstacle to a character without a graphic.
    if (!IsHero && HasGraphic()) {
      const Game_Player& hero = TheHero;
      if (!hero.PassThrough && columnsTouch(hero.X)) {
        const int32_t dy = map.DifferenceY(hero.Y, ty);
        if (dy == 0 || (hero.TwoRows && dy == 1)) return false;
      }
    }
  }
  return true;
}

// Looks at events alone, neither at tiles nor at the hero. Those that pass through or have no
// graphic do not occupy the cell, and without a map everything is free.
bool IsCellFreeOfEvents(int32_t x, int32_t y) {
  const CurrentMap& map = TheMap;
  if (map.Width() <= 0 || map.Height() <= 0) return true;
  for (const Game_Event& event : map.Events) {
    if (event.Id == TheHero.Id || event.PassThrough || !event.HasGraphic()) continue;
    const int32_t dy = map.DifferenceY(y, event.Y);
    const int32_t dx = map.DifferenceX(x, event.X);
    if ((dy == 0 || (event.TwoRows && dy == 1)) && (dx == 0 || dx == 1)) return false;
  }
  return true;
}

int64_t RaiseByLaps(int64_t value, int64_t floor, int64_t lap) {
  if (value >= floor || lap <= 0) return value;
  // The number of laps is rounded up: from -50 to a floor of 0 with lap 40 it takes (50 + 39) / 40
  // = 2 laps, giving 30.
  return value + (floor - value + lap - 1) / lap * lap;
}

int64_t LowerByLaps(int64_t value, int64_t ceiling, int64_t lap) {
  // Negating both numbers turns lowering into raising: 95 under a ceiling of 39 with lap 40 is -95
  // raised to -15, so 15.
  return -RaiseByLaps(-value, -ceiling, lap);
}

int64_t IntoFirstLap(int64_t value, int64_t lap) {
  // The range is exactly one lap wide, so at most one of the two calls moves the value.
  return RaiseByLaps(LowerByLaps(value, lap - 1, lap), 0, lap);
}

int64_t NearestByLaps(int64_t value, int64_t target, int64_t lap) {
  if (lap <= 0) return value;
  // The difference brought into -lap/2 .. lap - lap/2 - 1.
  return target + IntoFirstLap(value - target + lap / 2, lap) - lap / 2;
}

// In quarter pixels like ScrollX. The 0 of an axis that does not loop makes IntoFirstLap leave the
// scroll as it is.
int64_t CurrentMap::ScrollLapX() const { return LoopX ? int64_t{Width()} * ChipSize * 4 : 0; }
int64_t CurrentMap::ScrollLapY() const { return LoopY ? int64_t{Height()} * ChipSize * 4 : 0; }

// ScrollX itself may lie many laps out, since ScrollRight does not wrap it by the map. Drawing
// code takes this reduced copy, and the stored scroll stays unchanged.
int32_t CurrentMap::ViewScrollX() const {
  return static_cast<int32_t>(IntoFirstLap(ScrollX, ScrollLapX()));
}

int32_t CurrentMap::ViewScrollY() const {
  return static_cast<int32_t>(IntoFirstLap(ScrollY, ScrollLapY()));
}

namespace {

// Quarter pixels to whole pixels, rounded down.
int32_t FloorPixels(int32_t quarterPixels) {
  // Division cuts towards zero, so 3 is taken off negative values first: -1 gives -1 and not 0.
  // The 64 bits keep that from overflowing.
  return static_cast<int32_t>((int64_t{quarterPixels} - (quarterPixels < 0 ? 3 : 0)) / 4);
}

// b must be above 0. For -7 and 2 this gives -4, where plain division gives -3.
int64_t FloorDivide(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// What the view shows of one axis of the game screen (screen pixels) zoomed by zoom percent about
// centre: the game pixels first .. end - 1 of the unzoomed screen.
struct ShownSpan {
  int64_t first, end;
};

// On a screen of 320 with centre 160, zoom 200 shows 80 to 240 and zoom 50 shows -160 to 480.
ShownSpan ShownAlong(int32_t screen, int32_t centre, int32_t zoom) {
  const int64_t z = std::max(1, zoom);
  return {centre - FloorDivide(int64_t{centre} * 100, z), centre + FloorDivide((int64_t{screen} - centre) * 100, z)};
}

int32_t GameScreen(int32_t window) { return window / std::max(1, Magnification); }

bool SmallerThanShown(bool loops, int32_t cells, int32_t window, int32_t centre, int32_t zoom) {
  if (!loops || cells <= 0) return false;
  const ShownSpan shown = ShownAlong(GameScreen(window), centre, zoom);
  return int64_t{cells} * ChipSize < shown.end - shown.first;
}

// Picks the screen position around which characters are placed when a looping map could be drawn
// in several copies. It gives nothing when the unzoomed map fills the view; ScreenX and ScreenY
// then choose the lap by their own rules.
std::optional<int64_t> DrawnLapMiddle(bool loops, int32_t cells, int32_t window, int32_t centre, int32_t zoom,
                                      int32_t heroOffset) {
  const int64_t lap = int64_t{cells} * ChipSize;
  if (!loops || lap <= 0) return std::nullopt;
  if (zoom == 100 && !SmallerThanShown(loops, cells, window, centre, zoom)) return std::nullopt;
  const int32_t screen = GameScreen(window);
  const ShownSpan shown = ShownAlong(screen, centre, zoom);
  // The copies whose middles lie in a .. b are shown whole (a map smaller than the view), or
  // cover all it shows (a larger one); of those the one nearest the camera's hold.
  const int64_t a = shown.first + lap / 2, b = shown.end - lap / 2;
  const int64_t hold = screen / 2 + int64_t{heroOffset};
  // For a map larger than the view a exceeds b, and clamp needs its limits in order. A map of 160
  // on a screen of 320 gives 80 to 240, so a hold of 260 becomes 240.
  return std::clamp(hold, std::min(a, b), std::max(a, b));
}

// The inverse of the sprites' and tiles' zoom about a centre, rounded down.
int64_t Unzoomed(int64_t p, int32_t centre, int32_t zoom) {
  // The centre stays in place: with centre 160 and zoom 200, the screen position 200 comes from
  // 180.
  return centre + FloorDivide((p - centre) * 100, std::max(1, zoom));
}

}  // namespace

int32_t CurrentMap::ViewScrollPixelX() const { return FloorPixels(ViewScrollX()); }
int32_t CurrentMap::ViewScrollPixelY() const { return FloorPixels(ViewScrollY()); }

bool CurrentMap::LapsWithinScreenX() const {
  // The comparison is strict, so a map exactly as wide as the view does not count as smaller.
  return SmallerThanShown(LoopX != 0, Width(), ScreenWidth, ZoomX, ZoomPercent);
}
bool CurrentMap::LapsWithinScreenY() const {
  return SmallerThanShown(LoopY != 0, Height(), ScreenHeight, ZoomY, ZoomPercent);
}

std::optional<int64_t> CurrentMap::DrawnLapMiddleX() const {
  return DrawnLapMiddle(LoopX != 0, Width(), ScreenWidth, ZoomX, ZoomPercent, TheSystemState.HeroCentreOffsetX);
}
std::optional<int64_t> CurrentMap::DrawnLapMiddleY() const {
  return DrawnLapMiddle(LoopY != 0, Height(), ScreenHeight, ZoomY, ZoomPercent, TheSystemState.HeroCentreOffsetY);
}

std::optional<int64_t> CurrentMap::InDrawnLapX(int64_t middle) const {
  const std::optional<int64_t> centre = DrawnLapMiddleX();
  if (!centre) return std::nullopt;
  // With a lap of 160 and a drawn middle of 160, a character at 10 is moved to 170, the copy
  // nearest to that middle.
  return NearestByLaps(middle, *centre, int64_t{Width()} * ChipSize);
}
std::optional<int64_t> CurrentMap::InDrawnLapY(int64_t middle) const {
  const std::optional<int64_t> centre = DrawnLapMiddleY();
  if (!centre) return std::nullopt;
  return NearestByLaps(middle, *centre, int64_t{Height()} * ChipSize);
}

int64_t CurrentMap::UnzoomedX(int64_t x) const { return Unzoomed(x, ZoomX, ZoomPercent); }
int64_t CurrentMap::UnzoomedY(int64_t y) const { return Unzoomed(y, ZoomY, ZoomPercent); }

// The chip, tileset and autonomous-movement commands: 230 and 231 let characters go on moving
// by themselves while an event runs, or stop them; 240 changes the flags of one chip or puts
// every flag back; 241 switches the map to another tileset; 242 overwrites a rectangle of one
// layer with a chip and repairs the autotile corners around it.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/utilities.h"
#include "interpreter/event_interpreter.h"
#include "interpreter/interpreter_world.h"
#include "interpreter/tile_numbers.h"
#include "state/engine_state.h"
#include "state/system_state.h"

namespace {

// Argument 1 of 240 that puts every flag back as the tileset gave it.
constexpr int32_t kRestoreAllFlags = -1000000;
// Flag indexes: autotile kind k at k - 1, a plain chip n at n + 32.
constexpr int32_t kFirstPlainChipIndex = 32;
constexpr int32_t kAutotileUnit = 100000;
constexpr int32_t kSurrounded = 4444;
constexpr int32_t kFirstDrawnAutotileKind = 2;
constexpr int32_t kImageChipMode = 1;

bool InList(int32_t index, const std::vector<int32_t>& list) {
  return index >= 0 && static_cast<std::size_t>(index) < list.size();
}

// The tile-flag index of a chip operand: a variable holds a tile number, a literal is an
// editor chip number.
int32_t ChipFlagIndex(EventInterpreter& interpreter, int32_t operand) {
  if (operand >= kFirstVariableNumber) return ConvertTileNumber(interpreter.ResolveInt(operand), 1);
  return ConvertChipNumber(operand);
}

void RequestTilesetReload() { TheEngineState.TilesetReloadPending = 1; }
void RequestImageChipRebuild() {
  if (TheSystemState.TileViewMode == kImageChipMode) TheEngineState.TilesetCommandFlag = 1;
}

// One layer of the map, read and written by cell; cells the layer lacks read as no tile.
class LayerCells {
 public:
  LayerCells(std::vector<std::vector<int32_t>>& layer, int32_t width, int32_t height)
      : layer_(layer), width_(width), height_(height) {}
  bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  int32_t* At(int32_t x, int32_t y) {
    if (!Inside(x, y) || static_cast<std::size_t>(x) >= layer_.size()) return nullptr;
    std::vector<int32_t>& column = layer_[static_cast<std::size_t>(x)];
    return static_cast<std::size_t>(y) < column.size() ? &column[static_cast<std::size_t>(y)]
                                                       : nullptr;
  }
  // The cell's corner code again from its neighbours; map edges count as the same kind.
  void RepairCorners(int32_t x, int32_t y) {
    int32_t* cell = At(x, y);
    if (!cell) return;
    int32_t kind = *cell / kAutotileUnit;
    if (kind < kFirstDrawnAutotileKind) return;
    bool same[9];
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int32_t* neighbour = At(x + dx, y + dy);
        same[(dy + 1) * 3 + dx + 1] =
            !Inside(x + dx, y + dy) ||
            (neighbour && *neighbour >= kind * kAutotileUnit && *neighbour < (kind + 1) * kAutotileUnit);
      }
    }
    *cell = kind * kAutotileUnit + AutotileCode(same);
  }

 private:
  std::vector<std::vector<int32_t>>& layer_;
  int32_t width_, height_;
};

}  // namespace

bool EventInterpreter::CmdAllowAutonomousMoves() {
  TheSystemState.AutonomousMovesAllowed = 1;
  return true;
}

bool EventInterpreter::CmdHaltAutonomousMoves() {
  TheSystemState.AutonomousMovesAllowed = 0;
  return true;
}

bool EventInterpreter::CmdChipSetting() {
  MapTileAccess tiles;
  bool haveMap = TheInterpreterWorld().MapTiles(tiles) && tiles.TileFlags;
  int32_t chip = IntArgument(1);
  if (chip == kRestoreAllFlags) {
    if (haveMap && tiles.InitialTileFlags) *tiles.TileFlags = *tiles.InitialTileFlags;
  } else {
    int32_t index = ChipFlagIndex(*this, chip);
    if (haveMap && InList(index, *tiles.TileFlags)) (*tiles.TileFlags)[index] = IntArgument(2);
  }
  RequestTilesetReload();
  return true;
}

bool EventInterpreter::CmdSwitchTileset() {
  if (!TheInterpreterWorld().SwitchTileset(ResolveInt(IntArgument(1)))) return true;
  TheEngineState.StringVariablesChanged = 1;
  RequestTilesetReload();
  RequestImageChipRebuild();
  return true;
}

bool EventInterpreter::CmdOverwriteChips() {
  int32_t layer = ResolveInt(IntArgument(1)) - 1;
  int32_t x = ResolveInt(IntArgument(2));
  int32_t y = ResolveInt(IntArgument(3));
  int32_t width = ResolveInt(IntArgument(4));
  int32_t height = ResolveInt(IntArgument(5));
  int32_t index = ChipFlagIndex(*this, IntArgument(6));
  MapTileAccess tiles;
  if (!TheInterpreterWorld().MapTiles(tiles) || !tiles.Layers || !tiles.TileFlags) return true;
  if (layer < 0 || layer > 2 || !InList(index, *tiles.TileFlags)) return true;
  LayerCells cells((*tiles.Layers)[static_cast<std::size_t>(layer)], tiles.Width, tiles.Height);
  if (!cells.Inside(x, y)) return true;
  width = std::min(width, tiles.Width - x);
  height = std::min(height, tiles.Height - y);

  int32_t value = index >= kFirstPlainChipIndex ? index - kFirstPlainChipIndex
                                                : (index + 1) * kAutotileUnit + kSurrounded;
  for (int32_t cx = x; cx < x + width; ++cx) {
    for (int32_t cy = y; cy < y + height; ++cy) {
      if (int32_t* cell = cells.At(cx, cy)) *cell = value;
    }
  }
  // The ring around the rectangle and the rectangle's own border; the cells strictly inside
  // keep 4444 or their plain chip.
  int32_t right = std::min(tiles.Width, x + std::max(width, 0) + 1);
  int32_t bottom = std::min(tiles.Height, y + std::max(height, 0) + 1);
  for (int32_t cx = std::max(x - 1, 0); cx < right; ++cx) {
    for (int32_t cy = std::max(y - 1, 0); cy < bottom; ++cy) {
      bool strictlyInside = cx > x && cx < x + width - 1 && cy > y && cy < y + height - 1;
      if (!strictlyInside) cells.RepairCorners(cx, cy);
    }
  }
  RequestImageChipRebuild();
  return true;
}

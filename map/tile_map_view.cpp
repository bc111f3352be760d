#include "map/tile_map_view.h"

#include <algorithm>

#include "base/error_report.h"
#include "base/process_globals.h"
#include "catalogue/format_text.h"
#include "catalogue/message_catalog.h"
#include "data/database.h"
#include "map/current_map.h"
#include "platform/draw.h"
#include "platform/image.h"
#include "screen/engine_state.h"
#include "screen/image_cache.h"
#include "screen/screen_mask.h"
#include "screen/system_state.h"

namespace {

constexpr int32_t kAutotileBase = 100000;
constexpr int32_t kFirstPlainTileIndex = 32;
constexpr int32_t kFlagAboveCharacters = 0x10;
constexpr int32_t kFlagAmongCharacters = 0x100;
constexpr int32_t kAutotileCadence = 20;
// The plain rule's extra margin below and right of the screen, in pixels.
constexpr int32_t kRangeMargin = 32;
constexpr int32_t kZoomedRangeSpan = 150;
constexpr int kMapLayers = 3;

const char* Text(const char* key) { return GetLocalizedText(std::string_view(key)); }

int32_t CeilDivide(int32_t a, int32_t b) { return (a + b - 1) / b; }
int32_t FloorDivide(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int32_t Wrap(int32_t value, int32_t size) {
  const int32_t r = value % size;
  return r < 0 ? r + size : r;
}

// The frame handles of a graphic-list entry; nullptr for none.
const std::vector<int32_t>* FramesOf(int32_t entry) {
  if (entry < 0 || static_cast<std::size_t>(entry) >= GraphicHandleLists.size()) return nullptr;
  const std::vector<int32_t>& list = GraphicHandleLists[static_cast<std::size_t>(entry)];
  return list.empty() ? nullptr : &list;
}

int32_t EntryOf(const std::string& name) {
  auto found = GraphicIndexByName.find(name);
  return found == GraphicIndexByName.end() ? -1 : found->second;
}

// The plain rule for one axis: first -1, end from the screen size with a margin.
void PlainAxis(int32_t screen, int32_t chip, int32_t& first, int32_t& end) {
  first = -1;
  const int32_t cells = CeilDivide(screen, chip);
  end = screen + kRangeMargin > (cells + 1) * chip ? cells + 2 : cells + 1;
}

// The zoom-aware rule for one axis; zoom >= 1.
void ZoomedAxis(int32_t game, int32_t window, int32_t centre, int32_t chip, int32_t zoom,
                int32_t minimumOffset, int32_t& first, int32_t& end, int32_t& offset) {
  const int32_t shown = std::min(zoom, 100);
  const int32_t m = 100 / shown, e = 300 / shown;
  first = (zoom - 100) * centre / chip / zoom - m;
  end = ((game - centre) * 100 / zoom + centre) / chip + e;
  if (window + kRangeMargin - chip * zoom * end / 100 >= 1) end += m + 1;
  if (end - first >= kZoomedRangeSpan) {
    const int32_t middle = (first + end) / 2;
    first = middle - kZoomedRangeSpan / 2;
    end = middle + kZoomedRangeSpan / 2;
  }
  offset = std::max(-first, minimumOffset);
  end = std::min(end, first + kZoomedRangeSpan - 1);
}

// A corner moved by the zoom about the centre, after the magnification.
int32_t ZoomCorner(int32_t p, int32_t centre, int32_t zoom) {
  const int32_t scaled = p * Magnification;
  return scaled + (scaled - Magnification * centre) * (zoom - 100) / 100;
}
float ZoomCornerF(int32_t p, int32_t centre, int32_t zoom) {
  const float scaled = static_cast<float>(p * Magnification);
  return scaled + (scaled - static_cast<float>(Magnification * centre)) *
                      static_cast<float>(zoom - 100) / 100.0f;
}

void ReportTilesetSize(const std::string& first) {
  TestPlayError(true, first, Text("「タイルセット設定」で適切なタイル用ファイルを選択してください"),
                Text("このままでは強制終了の可能性があります。"));
}

}  // namespace

TileMapView::TileMapView() : LayerGrid(kTileGridSize * kTileGridSize, -1) {
  AutotileImages.fill(-1);
  DrawLayers.assign(TheMap.TileFlags.size(), 0);
  ReloadTileset();
}

void TileMapView::ReloadTileset() {
  LoadTilesetImages();
  const std::vector<int32_t>& flags = TheMap.TileFlags;
  if (DrawLayers.size() < flags.size()) DrawLayers.resize(flags.size(), 0);
  for (std::size_t i = 0; i < flags.size(); ++i) {
    DrawLayers[i] = (flags[i] & kFlagAboveCharacters) ? 2 : (flags[i] & kFlagAmongCharacters) ? 1 : 0;
  }
}

void TileMapView::LoadTilesetImages() {
  const int32_t chip = std::max(1, ChipSize);
  BaseName = TheMap.BaseChipImage;
  BaseImage = -1;
  if (!BaseName.empty() && LoadGraphic(chip, chip, 1, BaseName)) {
    BaseImage = EntryOf(BaseName);
    int width = 0, height = 0;
    if (const std::vector<int32_t>* frames = FramesOf(BaseImage)) {
      kit::GetImageSize((*frames)[0], &width, &height);
    }
    if (width != 8 * chip) {
      ReportTilesetSize(FormatText(
          Text("基本タイルセットの横サイズが%dピクセルになっていません！ => 横%dピクセル"),
          8 * chip, width));
    }
    // Every chip of the base image gets a flag entry, the last one included.
    const std::size_t needed = static_cast<std::size_t>(height / chip) * 8 + kFirstPlainTileIndex;
    if (TheMap.TileFlags.size() < needed) TheMap.TileFlags.resize(needed, 0);
  }
  for (int i = 0; i < kAutotileKinds; ++i) {
    const std::string& name = i < static_cast<int>(TheMap.AutotileImages.size())
                                  ? TheMap.AutotileImages[static_cast<std::size_t>(i)]
                                  : std::string();
    AutotileNames[i] = name;
    AutotileImages[i] = -1;
    AutotileFrameCounts[i] = 0;
    AutotileLoaded[i] = name.empty() ? 0 : 1;
    if (name.empty()) continue;
    if (!LoadGraphic(std::max(1, chip / 2), std::max(1, chip / 2), 1, name)) continue;
    AutotileImages[i] = EntryOf(name);
    int width = 0, height = 0;
    if (const std::vector<int32_t>* frames = FramesOf(AutotileImages[i])) {
      kit::GetImageSize((*frames)[0], &width, &height);
    }
    AutotileFrameCounts[i] = width / chip;
    if (width < chip || height < 5 * chip) {
      ReportTilesetSize(FormatText(
          Text("オートタイル「%s」が既定値より小さいサイズです！ => 横%d x 縦%dピクセル(既定 %d x %d)"),
          name.c_str(), width, height, chip, 5 * chip));
    }
  }
}

TileViewRange TileMapView::ComputeRange() {
  const int32_t chip = std::max(1, ChipSize);
  const int32_t magnification = std::max(1, Magnification);
  const int32_t gameWidth = ScreenWidth / magnification;
  const int32_t gameHeight = ScreenHeight / magnification;
  TileViewRange range;
  if (TheSystemState.TileViewRowMode == 0) {
    PlainAxis(gameWidth, chip, range.FirstColumn, range.ColumnEnd);
    PlainAxis(gameHeight, chip, range.FirstRow, range.RowEnd);
    range.ColumnOffset = 1;
    range.RowOffset = 2;
  } else {
    const int32_t zoom = std::max(1, TheMap.ZoomPercent);
    ZoomedAxis(gameWidth, ScreenWidth, TheMap.ZoomX, chip, zoom, 1, range.FirstColumn,
               range.ColumnEnd, range.ColumnOffset);
    ZoomedAxis(gameHeight, ScreenHeight, TheMap.ZoomY, chip, zoom, 2, range.FirstRow,
               range.RowEnd, range.RowOffset);
  }
  return range;
}

void TileMapView::DrawChip(int x, int y, int size, int32_t handle) const {
  const int32_t zoom = TheMap.ZoomPercent;
  if (Magnification == 1 && zoom == 100) {
    kit::DrawImage(x, y, handle, 1);
    return;
  }
  const int32_t cx = TheMap.ZoomX, cy = TheMap.ZoomY;
  if (TheSystemState.MapViewOption == 1) {
    const float seam = static_cast<float>(zoom * Magnification) / 100.0f / 2.0f;
    kit::DrawImageStretchedF(ZoomCornerF(x, cx, zoom), ZoomCornerF(y, cy, zoom),
                             ZoomCornerF(x + size, cx, zoom), ZoomCornerF(y + size, cy, zoom) + seam,
                             handle, 1);
  } else {
    kit::DrawImageStretched(ZoomCorner(x, cx, zoom), ZoomCorner(y, cy, zoom),
                            ZoomCorner(x + size, cx, zoom), ZoomCorner(y + size, cy, zoom), handle,
                            1);
  }
}

void TileMapView::DrawCell(int pass, int32_t mapX, int32_t mapY, int screenX, int screenY,
                           int32_t& last) {
  const int32_t chip = std::max(1, ChipSize), half = chip / 2;
  const std::vector<int32_t>* base = FramesOf(BaseImage);
  const int32_t baseFrames = base ? static_cast<int32_t>(base->size()) - 1 : 0;
  for (int layer = last + 1; layer < kMapLayers; ++layer) {
    const auto& columns = TheMap.MapData.Layers[static_cast<std::size_t>(layer)];
    if (static_cast<std::size_t>(mapX) >= columns.size()) continue;
    const auto& cells = columns[static_cast<std::size_t>(mapX)];
    if (static_cast<std::size_t>(mapY) >= cells.size()) continue;
    const int32_t value = cells[static_cast<std::size_t>(mapY)];
    if (value < kAutotileBase) {
      if (value < 0) {
        TestPlayError(true, Text("【エラー】"),
                      Text("存在しないタイル番号でマップを表示しています、指定箇所を今使用中のチップで上書きしてください"),
                      FormatText(Text("　=>　タイルID %d 　座標(レイヤー%d X:%d Y:%d)"), value,
                                 layer + 1, mapX, mapY));
        DbExitProcess(1);
        return;
      }
      if (value >= baseFrames) continue;
      if (DrawLayerOf(value + kFirstPlainTileIndex) > pass) return;
      last = layer;
      DrawChip(screenX, screenY, chip, (*base)[static_cast<std::size_t>(value) + 1]);
      continue;
    }
    const int32_t kind = value / kAutotileBase;
    if (DrawLayerOf(kind - 1) > pass) return;
    if (kind < 2 || kind > kAutotileKinds + 1) continue;
    const int i = kind - 2;
    if (!AutotileLoaded[i]) continue;
    const std::vector<int32_t>* frames = FramesOf(AutotileImages[i]);
    const int32_t m = AutotileFrameCounts[i];
    // An autotile narrower than a chip has no frame to show.
    if (frames == nullptr || m <= 0) continue;
    last = layer;
    const int32_t a = AnimationCounter % m;
    const int32_t corners = value % kAutotileBase;
    const int32_t digits[4] = {corners / 1000 % 10, corners / 100 % 10, corners / 10 % 10,
                               corners % 10};
    const int32_t numbers[4] = {2 * a + 2 * m * 2 * digits[0] + 1, 2 * a + 2 * m * 2 * digits[1] + 2,
                                2 * a + 2 * m * (2 * digits[2] + 1) + 1,
                                2 * a + 2 * m * (2 * digits[3] + 1) + 2};
    for (int q = 0; q < 4; ++q) {
      if (static_cast<std::size_t>(numbers[q]) >= frames->size()) continue;
      DrawChip(screenX + (q % 2) * half, screenY + (q / 2) * half, half,
               (*frames)[static_cast<std::size_t>(numbers[q])]);
    }
  }
}

void TileMapView::Draw(int pass, int32_t row) {
  TheScreenMask.SetUse(TheSystemState.MapMaskUse);
  if (TheMap.BaseChipImage != BaseName) ReloadTileset();
  if (TheMap.ZoomPercent < 1) return;
  const int32_t chip = std::max(1, ChipSize);
  const int32_t width = TheMap.Width(), height = TheMap.Height();
  if (width <= 0 || height <= 0) return;
  const int32_t mapPixelsY = height * chip;
  if (pass == 0) {
    ScrollX -= TheMap.ShakeOffsetX;
    ScrollY -= TheMap.ShakeOffsetY;
  }
  ScrollY = Wrap(ScrollY, mapPixelsY);
  AnimationCounter = TheMap.FrameCounter / kAutotileCadence;

  std::array<int32_t, 6>& cache = TheEngineState.TileViewCache;
  TileViewRange range;
  if (cache[0] == kNoTileViewValue) {
    range = ComputeRange();
    cache = {range.FirstColumn, range.ColumnEnd, range.FirstRow,
             range.RowEnd,      range.ColumnOffset, range.RowOffset};
  } else {
    range = {cache[0], cache[1], cache[2], cache[3], cache[4], cache[5]};
  }
  const int32_t columns = std::clamp(range.ColumnEnd - range.FirstColumn, 0, kTileGridSize);
  const int32_t rows = std::clamp(range.RowEnd - range.FirstRow, 0, kTileGridSize);
  if (pass == 0) {
    for (int32_t r = 0; r < rows; ++r) {
      std::fill_n(LayerGrid.begin() + r * kTileGridSize, columns, -1);
    }
  }

  int mode = 0, parameter = 0;
  kit::GetBlendMode(&mode, &parameter);
  if (mode != 0) kit::SetBlendMode(0, 255);

  const int32_t baseColumn = FloorDivide(ScrollX, chip), offsetX = ScrollX - baseColumn * chip;
  const int32_t baseRow = ScrollY / chip, offsetY = ScrollY % chip;
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t screenRow = range.FirstRow + r;
    int32_t mapY = baseRow + screenRow;
    if (TheMap.LoopY) {
      mapY = Wrap(mapY, height);
    } else if (mapY < 0 || mapY >= height) {
      continue;
    }
    if (pass == 1 && mapY != (TheMap.LoopY ? Wrap(row, height) : row)) continue;
    const int screenY = chip * screenRow - offsetY;
    for (int32_t c = 0; c < columns; ++c) {
      const int32_t screenColumn = range.FirstColumn + c;
      int32_t mapX = baseColumn + screenColumn;
      if (TheMap.LoopX) {
        mapX = Wrap(mapX, width);
      } else if (mapX < 0 || mapX >= width) {
        continue;
      }
      int32_t& last = LayerGrid[static_cast<std::size_t>(r * kTileGridSize + c)];
      if (last >= kMapLayers - 1) continue;
      DrawCell(pass, mapX, mapY, chip * screenColumn - offsetX, screenY, last);
    }
  }
}

int32_t TileMapView::QueryTile(int32_t code, int32_t value, int32_t x, int32_t y, int32_t layer,
                               bool quarter) const {
  if (code == 5) return value;
  int32_t tile = 0;
  if (layer >= 0 && layer < kMapLayers && x >= 0 && y >= 0) {
    const auto& columns = TheMap.MapData.Layers[static_cast<std::size_t>(layer)];
    if (static_cast<std::size_t>(x / 2) < columns.size() &&
        static_cast<std::size_t>(y / 2) < columns[static_cast<std::size_t>(x / 2)].size()) {
      tile = columns[static_cast<std::size_t>(x / 2)][static_cast<std::size_t>(y / 2)];
    }
  }
  const int32_t kind = tile / kAutotileBase, corners = tile % kAutotileBase;
  const int q = (x % 2) + 2 * (y % 2);
  const int32_t m = kind >= 2 && kind <= kAutotileKinds + 1 ? AutotileFrameCounts[kind - 2] : 0;
  const int32_t a = AnimationCounter % std::max(m, 1);
  static constexpr int32_t kDigitScale[4] = {1000, 100, 10, 1};
  const int32_t digit = corners / kDigitScale[q] % 10;
  switch (code) {
    case 0:
      return quarter ? digit + 1 : corners + 1111;
    case 1:
      return a + 1;
    case 2:
      return m;
    case 3:
      if (!quarter) return -1;
      return 2 * a + 2 * m * (2 * digit + q / 2) + 1 + q % 2;
    case 4:
      return m * kAutotileCadence;
    default:
      return 0;
  }
}

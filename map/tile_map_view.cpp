/*
 * Draws the visible part of the current map's three tile layers in three passes, either from a
 * tileset with autotiles or from a list of separate images. Pass 0 has to come first in a frame:
 * it clears the record of the last layer drawn in each visible cell and applies the shake to the
 * scroll, and the later passes carry on from both. A pass turns scroll and visible range into map
 * cells, and each cell resumes above its recorded layer. The range is cached in TheEngineState,
 * where both modes share it. Loading a tileset can also lengthen the map's tile flags, from which
 * the draw layers are derived.
 */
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
#include "screen/image_cache.h"
#include "screen/screen_mask.h"
#include "state/engine_state.h"
#include "state/system_state.h"

namespace {

// Values from here up are autotiles: value / 100000 is the kind and the last four decimal digits
// pick one piece per corner. 300123 is kind 3 (autotile slot 1) with corner digits 0, 1, 2, 3.
constexpr int32_t kAutotileBase = 100000;
// Plain tile v has flag index v + 32, while autotile kind k has index k - 1, so kinds 2 to 32 fill
// indices 1 to 31.
constexpr int32_t kFirstPlainTileIndex = 32;
constexpr int32_t kFlagAboveCharacters = 0x10;
constexpr int32_t kFlagAmongCharacters = 0x100;
constexpr int32_t kAutotileCadence = 20;
// The plain rule's extra margin below and right of the screen, in pixels.
constexpr int32_t kRangeMargin = 32;
// Stays below kTileGridSize, so even with the ten extra rows of image-chip mode a zoomed range
// fits the 200-cell grids.
constexpr int32_t kZoomedRangeSpan = 150;
constexpr int kMapLayers = 3;
constexpr int32_t kImageChipMode = 1;
// The image-chip list entry of a tile-flag index.
constexpr int32_t kImageEntryOfFlag = 1;
// Image-chip mode: the values that hold no tile, and the rows drawn above the screen for images
// that reach down into it.
constexpr int32_t kImageEmptyValues[2] = {100000, 104444};
constexpr int32_t kImageRowsAbove = 10;

const char* Text(const char* key) { return GetLocalizedText(std::string_view(key)); }

int32_t CeilDivide(int32_t a, int32_t b) { return (a + b - 1) / b; }
// Rounds toward minus infinity where plain division would round toward zero. A scroll of -5 with
// 32-pixel chips gives cell -1 and offset 27, so the offset within a chip is never negative.
int32_t FloorDivide(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// The size must be above 0; the draw passes return early on an empty map for this reason. Wrap(-1,
// 20) is 19.
int32_t Wrap(int32_t value, int32_t size) {
  const int32_t r = value % size;
  return r < 0 ? r + size : r;
}



// The plain rule for one axis: first -1, end from the screen size with a margin.
void PlainAxis(int32_t screen, int32_t chip, int32_t& first, int32_t& end) {
  first = -1;
  const int32_t cells = CeilDivide(screen, chip);
  // A 320-pixel screen has 20 cells of 16 pixels, and 352 > 336 gives end 22; with 32-pixel chips
  // it has 10 cells, and 352 > 352 fails, giving end 11.
  end = screen + kRangeMargin > (cells + 1) * chip ? cells + 2 : cells + 1;
}

// The zoom-aware rule for one axis; zoom >= 1.
void ZoomedAxis(int32_t game, int32_t window, int32_t centre, int32_t chip, int32_t zoom,
                int32_t minimumOffset, int32_t& first, int32_t& end, int32_t& offset) {
  // Zooming out widens the margins and zooming in leaves them at 1 and 3 cells: zoom 50 gives m =
  // 2 and e = 6.
  const int32_t shown = std::min(zoom, 100);
  const int32_t m = 100 / shown, e = 300 / shown;
  // Maps the screen edges back through the zoom. With game size 320, centre 160, chip 32 and zoom
  // 200, first is 500 / 200 - 1 = 1 and end is 240 / 32 + 3 = 10.
  first = (zoom - 100) * centre / chip / zoom - m;
  end = ((game - centre) * 100 / zoom + centre) / chip + e;
  // Extends the range when its scaled end still falls short of the window plus the margin, as can
  // happen when the window is magnified.
  if (window + kRangeMargin - chip * zoom * end / 100 >= 1) end += m + 1;
  // Cuts a very wide range down around its middle: -100 to 200 becomes -25 to 125, and the last
  // line then lowers the end to 124.
  if (end - first >= kZoomedRangeSpan) {
    const int32_t middle = (first + end) / 2;
    first = middle - kZoomedRangeSpan / 2;
    end = middle + kZoomedRangeSpan / 2;
  }
  // Large enough that adding it to first never gives a negative number, and never below the axis
  // minimum.
  offset = std::max(-first, minimumOffset);
  end = std::min(end, first + kZoomedRangeSpan - 1);
}

// A corner moved by the zoom about the centre, after the magnification.
int32_t ZoomCorner(int32_t p, int32_t centre, int32_t zoom) {
  // Callers pass each corner through here instead of scaling a width, so the right edge of one
  // tile and the left edge of the next round to the same pixel. With p = 0, centre 160,
  // magnification 2 and zoom 200 the result is -320.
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

// Reads the map and the system state at once, so both have to exist before a view is built. The
// image-chip grids stay empty until that mode first draws.
TileMapView::TileMapView() : LayerGrid(kTileGridSize * kTileGridSize, -1) {
  AutotileImages.fill(-1);
  DrawLayers.assign(TheMap.TileFlags.size(), 0);
  ReloadTileset();
}

void TileMapView::ReloadTileset() {
  // Has to run before the flags are read, because loading the base image can lengthen
  // TheMap.TileFlags.
  LoadTilesetImages();
  const std::vector<int32_t>& flags = TheMap.TileFlags;
  // The list only grows; entries beyond the current flags keep their earlier values.
  if (DrawLayers.size() < flags.size()) DrawLayers.resize(flags.size(), 0);
  for (std::size_t i = 0; i < flags.size(); ++i) {
    // The above bit wins when both bits are set: flags 0x110 give layer 2.
    DrawLayers[i] = (flags[i] & kFlagAboveCharacters) ? 2 : (flags[i] & kFlagAmongCharacters) ? 1 : 0;
  }
}

void TileMapView::LoadTilesetImages() {
  if (TheSystemState.TileViewMode == kImageChipMode) {
    LoadImageChips();
    return;
  }
  // Keeps the divisions by the chip size below defined when ChipSize is 0.
  const int32_t chip = std::max(1, ChipSize);
  // Recorded even if the load then fails, so the name comparison in Draw does not ask for another
  // reload in every pass.
  BaseName = TheMap.BaseChipImage;
  BaseImage = -1;
  Measured.Clear();
  Measured.Add(BaseName);
  for (const std::string& name : TheMap.AutotileImages) Measured.Add(name);
  if (!BaseName.empty() && LoadGraphic(chip, chip, 1, BaseName)) {
    BaseImage = GraphicEntry(BaseName);
    int width = 0, height = 0;
    if (const std::vector<int32_t>* frames = GraphicFrames(BaseImage)) {
      // Handle 0 is the whole image and the chips follow from 1, which is why DrawCell looks up
      // value + 1.
      kit::GetImageSize((*frames)[0], &width, &height);
    }
    if (width != 8 * chip) {
      ReportTilesetSize(FormatText(
          Text("基本タイルセットの横サイズが%dピクセルになっていません！ => 横%dピクセル"),
          8 * chip, width));
    }
    // Every chip of the base image gets a flag entry, the last one included.
    const std::size_t needed = static_cast<std::size_t>(height / chip) * 8 + kFirstPlainTileIndex;
    // An image 320 pixels high with 32-pixel chips needs 10 * 8 + 32 = 112 entries. A longer list
    // is left as it is.
    if (TheMap.TileFlags.size() < needed) TheMap.TileFlags.resize(needed, 0);
  }
  // Goes through all the slots, not just those the map names, so nothing from the previous tileset
  // stays behind.
  for (int i = 0; i < kAutotileKinds; ++i) {
    const std::string& name = i < static_cast<int>(TheMap.AutotileImages.size())
                                  ? TheMap.AutotileImages[static_cast<std::size_t>(i)]
                                  : std::string();
    AutotileNames[i] = name;
    AutotileImages[i] = -1;
    AutotileFrameCounts[i] = 0;
    // Follows the name alone. When the load fails the frame count stays 0, and that is what makes
    // DrawCell skip the autotile.
    AutotileLoaded[i] = name.empty() ? 0 : 1;
    if (name.empty()) continue;
    // Cut into half-chip pieces, since each corner of an autotile is chosen separately.
    if (!LoadGraphic(std::max(1, chip / 2), std::max(1, chip / 2), 1, name)) continue;
    AutotileImages[i] = GraphicEntry(name);
    int width = 0, height = 0;
    if (const std::vector<int32_t>* frames = GraphicFrames(AutotileImages[i])) {
      kit::GetImageSize((*frames)[0], &width, &height);
    }
    // Animation frames lie side by side, one chip wide each: 96 pixels with 32-pixel chips make 3
    // frames. The five chip rows checked next match corner digits 0 to 4.
    AutotileFrameCounts[i] = width / chip;
    if (width < chip || height < 5 * chip) {
      ReportTilesetSize(FormatText(
          Text("オートタイル「%s」が既定値より小さいサイズです！ => 横%d x 縦%dピクセル(既定 %d x %d)"),
          name.c_str(), width, height, chip, 5 * chip));
    }
  }
}

TileViewRange TileMapView::ComputeRange() { return ComputeRange(TheSystemState.TileViewRowMode != 0); }

TileViewRange TileMapView::ComputeRange(bool zoomAware) {
  const int32_t chip = std::max(1, ChipSize);
  const int32_t magnification = std::max(1, Magnification);
  // The range is worked out in unmagnified pixels, the unit of the scroll and the chip size;
  // DrawStretched applies the magnification later.
  const int32_t gameWidth = ScreenWidth / magnification;
  const int32_t gameHeight = ScreenHeight / magnification;
  TileViewRange range;
  if (!zoomAware) {
    PlainAxis(gameWidth, chip, range.FirstColumn, range.ColumnEnd);
    PlainAxis(gameHeight, chip, range.FirstRow, range.RowEnd);
    range.ColumnOffset = 1;
    range.RowOffset = 2;
  } else {
    // ZoomedAxis divides by the zoom, so 0 or less is raised to 1.
    const int32_t zoom = std::max(1, TheMap.ZoomPercent);
    ZoomedAxis(gameWidth, ScreenWidth, TheMap.ZoomX, chip, zoom, 1, range.FirstColumn,
               range.ColumnEnd, range.ColumnOffset);
    ZoomedAxis(gameHeight, ScreenHeight, TheMap.ZoomY, chip, zoom, 2, range.FirstRow,
               range.RowEnd, range.RowOffset);
  }
  return range;
}

void TileMapView::DrawStretched(int x, int y, int width, int height, int32_t handle) const {
  const int32_t zoom = TheMap.ZoomPercent;
  // With neither zoom nor magnification the corners would come out unchanged, so the image is
  // drawn at its own size.
  if (Magnification == 1 && zoom == 100) {
    kit::DrawImage(x, y, handle, 1);
    return;
  }
  const int32_t cx = TheMap.ZoomX, cy = TheMap.ZoomY;
  if (TheSystemState.MapViewOption == 1) {
    // Lowers the bottom edge by half a scaled map pixel so that it overlaps the row below: zoom
    // 150 with magnification 2 gives 300 / 100 / 2 = 1.5 pixels.
    const float seam = static_cast<float>(zoom * Magnification) / 100.0f / 2.0f;
    kit::DrawImageStretchedF(ZoomCornerF(x, cx, zoom), ZoomCornerF(y, cy, zoom),
                             ZoomCornerF(x + width, cx, zoom),
                             ZoomCornerF(y + height, cy, zoom) + seam, handle, 1);
  } else {
    kit::DrawImageStretched(ZoomCorner(x, cx, zoom), ZoomCorner(y, cy, zoom),
                            ZoomCorner(x + width, cx, zoom), ZoomCorner(y + height, cy, zoom),
                            handle, 1);
  }
}

void TileMapView::DrawCell(int pass, int32_t mapX, int32_t mapY, int screenX, int screenY,
                           int32_t& last) {
  const int32_t chip = std::max(1, ChipSize), half = chip / 2;
  const std::vector<int32_t>* base = GraphicFrames(BaseImage);
  // Leaves out handle 0, the whole image. Without a base image the count is 0, so every plain
  // value is skipped before base is dereferenced.
  const int32_t baseFrames = base ? static_cast<int32_t>(base->size()) - 1 : 0;
  // Starts above the last layer drawn in this frame. A tile of a later pass returns without
  // touching last, so that pass resumes at this very layer; a layer with nothing to show is passed
  // over.
  for (int layer = last + 1; layer < kMapLayers; ++layer) {
    const auto& columns = TheMap.MapData.Layers[static_cast<std::size_t>(layer)];
    if (static_cast<std::size_t>(mapX) >= columns.size()) continue;
    const auto& cells = columns[static_cast<std::size_t>(mapX)];
    if (static_cast<std::size_t>(mapY) >= cells.size()) continue;
    const int32_t value = cells[static_cast<std::size_t>(mapY)];
    if (value < kAutotileBase) {
      if (value < 0) {
        // The report counts layers from 1, but X and Y from 0.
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
    // Tested before the kind check, so a value of kind 1, which draws nothing, is still held back
    // if flag entry 0 says so.
    if (DrawLayerOf(kind - 1) > pass) return;
    if (kind < 2 || kind > kAutotileKinds + 1) continue;
    const int i = kind - 2;
    if (!AutotileLoaded[i]) continue;
    const std::vector<int32_t>* frames = GraphicFrames(AutotileImages[i]);
    const int32_t m = AutotileFrameCounts[i];
    // An autotile narrower than a chip has no frame to show.
    if (frames == nullptr || m <= 0) continue;
    last = layer;
    // Taken from the shared counter, so autotiles with the same number of frames change in step.
    const int32_t a = AnimationCounter % m;
    const int32_t corners = value % kAutotileBase;
    // The digits run top left, top right, bottom left, bottom right.
    const int32_t digits[4] = {corners / 1000 % 10, corners / 100 % 10, corners / 10 % 10,
                               corners % 10};
    // Pieces are numbered from 1, row by row, in a sheet 2 * m pieces wide, and each digit skips
    // two piece rows. With m = 3, a = 1 and all digits 2, the numbers are 27, 28, 33 and 34.
    const int32_t numbers[4] = {2 * a + 2 * m * 2 * digits[0] + 1, 2 * a + 2 * m * 2 * digits[1] + 2,
                                2 * a + 2 * m * (2 * digits[2] + 1) + 1,
                                2 * a + 2 * m * (2 * digits[3] + 1) + 2};
    for (int q = 0; q < 4; ++q) {
      // A digit pointing past the sheet loses only its own quarter.
      if (static_cast<std::size_t>(numbers[q]) >= frames->size()) continue;
      DrawChip(screenX + (q % 2) * half, screenY + (q / 2) * half, half,
               (*frames)[static_cast<std::size_t>(numbers[q])]);
    }
  }
}

namespace {

// The range as the view computes it for its mode, before caching it.
TileViewRange UncachedRange(bool imageMode) {
  // Only the tileset mode follows TileViewRowMode; image-chip mode is zoom-aware whatever that
  // setting says.
  if (!imageMode) return TileMapView::ComputeRange();
  TileViewRange range = TileMapView::ComputeRange(true);
  range.FirstRow -= kImageRowsAbove;
  // Worked out again because the first row has moved: a first row of -1 becomes -11, and the
  // offset 11.
  range.RowOffset = std::max(-range.FirstRow, 2);
  return range;
}

}  // namespace

TileViewRange TileMapView::VisibleRange(bool imageMode) const {
  std::array<int32_t, 6>& cache = TheEngineState.TileViewCache;
  // The first element marks the whole cache as filled. The stored range is returned until that
  // element is set back to kNoTileViewValue, so a new zoom, screen size or mode has no effect
  // before then.
  if (cache[0] != kNoTileViewValue) {
    return {cache[0], cache[1], cache[2], cache[3], cache[4], cache[5]};
  }
  const TileViewRange range = UncachedRange(imageMode);
  cache = {range.FirstColumn, range.ColumnEnd, range.FirstRow,
           range.RowEnd,      range.ColumnOffset, range.RowOffset};
  return range;
}

int32_t TileMapView::FirstVisibleRow() {
  const int32_t cached = TheEngineState.TileViewCache[kTileViewFirstRow];
  if (cached != kNoTileViewValue) return cached;
  // Does not fill the cache, which is left to VisibleRange.
  return UncachedRange(TheSystemState.TileViewMode == kImageChipMode).FirstRow;
}

void TileMapView::Draw(int pass, int32_t row) {
  TheScreenMask.SetUse(TheSystemState.MapMaskUse);
  if (TheSystemState.TileViewMode == kImageChipMode) {
    if (TheMap.ZoomPercent >= 1) DrawImageChips(pass, row);
    return;
  }
  // A tileset image the game replaced by one of another size is measured again (its chips, the
  // autotiles' frame counts), as the view's first load measured it.
  if (TheMap.BaseChipImage != BaseName || Measured.Changed()) ReloadTileset();
  // The zoomed range and the corner scaling need a zoom of at least 1, so nothing is drawn below
  // that.
  if (TheMap.ZoomPercent < 1) return;
  const int32_t chip = std::max(1, ChipSize);
  const int32_t width = TheMap.Width(), height = TheMap.Height();
  if (width <= 0 || height <= 0) return;
  // Pass 0 wraps the scroll the scene handed over into the map and then moves it by the shake,
  // which may take it past either end; the later passes draw with that same scroll (wrapping it
  // again would move a shaken map by its whole height).
  if (pass == 0) {
    ScrollY = Wrap(ScrollY, height * chip);
    // The shake is subtracted in place, so the scroll has to be set afresh before every pass 0 or
    // the shakes would add up.
    ScrollX -= TheMap.ShakeOffsetX;
    ScrollY -= TheMap.ShakeOffsetY;
  }
  // QueryTile reads this counter too, so it reports the animation frame of the latest tileset
  // pass. A frame counter of 50 gives step 2.
  AnimationCounter = TheMap.FrameCounter / kAutotileCadence;

  const TileViewRange range = VisibleRange(false);
  // The clamp keeps r * kTileGridSize + c inside the grid, and turns a reversed range into no
  // cells.
  const int32_t columns = std::clamp(range.ColumnEnd - range.FirstColumn, 0, kTileGridSize);
  const int32_t rows = std::clamp(range.RowEnd - range.FirstRow, 0, kTileGridSize);
  if (pass == 0) {
    for (int32_t r = 0; r < rows; ++r) {
      std::fill_n(LayerGrid.begin() + r * kTileGridSize, columns, -1);
    }
  }

  int mode = 0, parameter = 0;
  kit::GetBlendMode(&mode, &parameter);
  // Tiles are drawn without a blend left over from earlier drawing. The old mode is not put back
  // afterwards.
  if (mode != 0) kit::SetBlendMode(0, 255);

  const int32_t baseColumn = FloorDivide(ScrollX, chip), offsetX = ScrollX - baseColumn * chip;
  const int32_t baseRow = FloorDivide(ScrollY, chip), offsetY = ScrollY - baseRow * chip;
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t screenRow = range.FirstRow + r;
    int32_t mapY = baseRow + screenRow;
    if (TheMap.LoopY) {
      mapY = Wrap(mapY, height);
    } else if (mapY < 0 || mapY >= height) {
      continue;
    }
    // On a looping map the given row is wrapped like mapY so the two can match. If the map is
    // shorter than the screen, each visible copy of the row is drawn.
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
      // A reference, so DrawCell records its progress for the next pass.
      int32_t& last = LayerGrid[static_cast<std::size_t>(r * kTileGridSize + c)];
      // The top layer has been drawn, so later passes have nothing left to do in this cell.
      if (last >= kMapLayers - 1) continue;
      DrawCell(pass, mapX, mapY, chip * screenColumn - offsetX, screenY, last);
    }
  }
}

void TileMapView::LoadImageChips() {
  SystemState& state = TheSystemState;
  const std::size_t count = state.TileViewImageFiles.size();
  ImageFirstFrames.assign(count, -1);
  ImageFrames.assign(count, {});
  ImageEntries.assign(count, -1);
  // Grown here because the measured sizes are stored by entry below.
  if (state.TileViewFrameSizes.size() < count) state.TileViewFrameSizes.resize(count, 0);
  Measured.Clear();
  for (const std::string& name : state.TileViewImageFiles) Measured.Add(name);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& name = state.TileViewImageFiles[i];
    if (name.empty()) continue;
    const int32_t frames =
        std::max(1, i < state.TileViewFrameCounts.size() ? state.TileViewFrameCounts[i] : 1);
    if (!LoadGraphic(frames, 1, 0, name)) continue;
    const int32_t entry = GraphicEntry(name);
    const std::vector<int32_t>* handles = GraphicFrames(entry);
    // Needs the whole image and at least one frame; otherwise the entry stays empty and its cells
    // are passed over.
    if (handles == nullptr || handles->size() < 2) continue;
    ImageEntries[i] = entry;
    ImageFirstFrames[i] = (*handles)[0];
    ImageFrames[i].assign(handles->begin() + 1, handles->end());
    int width = 0, height = 0;
    kit::GetImageSize((*handles)[1], &width, &height);
    // Packs width and height into one number, 64 x 48 becoming 640048, which DrawImageCell splits
    // again. The first frame's size stands for all frames.
    state.TileViewFrameSizes[i] = width * 10000 + height;
  }
  // No real key matches this marker, so the next DrawImageChips rebuilds the run grid.
  RunGridKey[0] = kNoRunGrid;
}

bool TileMapView::ImageChipHandlesChanged() const {
  for (std::size_t i = 0; i < ImageEntries.size(); ++i) {
    // An entry that never loaded is ignored; otherwise it would ask for a reload every frame.
    if (ImageFirstFrames[i] == -1) continue;
    const std::vector<int32_t>* handles = GraphicFrames(ImageEntries[i]);
    if (handles == nullptr || handles->empty() || (*handles)[0] != ImageFirstFrames[i]) return true;
  }
  return false;
}

namespace {

// The image-chip list entry a tile value shows; -1 for an empty cell (a negative value, which
// no chip has, shows nothing either).
int32_t ImageEntryOf(int32_t value) {
  if (value < 0) return -1;
  for (int32_t empty : kImageEmptyValues) {
    if (value == empty) return -1;
  }
  // The entry is always the flag index plus 1: plain tile 5 gives 38 (flag index 37), and 300123
  // gives 3 (flag index 2).
  return value < kAutotileBase ? value + kFirstPlainTileIndex + kImageEntryOfFlag
                               : value / kAutotileBase;
}

// The tile value of a map cell, 0 past the layer's cells.
int32_t CellValue(int layer, int32_t mapX, int32_t mapY, bool& present) {
  const auto& columns = TheMap.MapData.Layers[static_cast<std::size_t>(layer)];
  // A negative position becomes a huge unsigned number and so counts as not present. The flag
  // tells a missing cell from a real tile 0.
  present = static_cast<std::size_t>(mapX) < columns.size() &&
            static_cast<std::size_t>(mapY) < columns[static_cast<std::size_t>(mapX)].size();
  return present ? columns[static_cast<std::size_t>(mapX)][static_cast<std::size_t>(mapY)] : 0;
}

// The map cell of a visible row or column on one axis: wrapped on a looping axis, -1 off the
// map otherwise.
int32_t MapCell(int32_t cell, int32_t size, bool loops) {
  if (loops) return Wrap(cell, size);
  return cell < 0 || cell >= size ? -1 : cell;
}

}  // namespace

void TileMapView::RebuildRunGrid(int32_t firstMapColumn, int32_t firstMapRow, int32_t columns,
                                 int32_t rows) {
  RunGridKey = {firstMapColumn, firstMapRow, columns, rows};
  // The flag asks for a rebuild even when the key is unchanged; clearing it here keeps the rebuild
  // from repeating in each pass.
  TheEngineState.TilesetCommandFlag = 0;
  const int32_t width = TheMap.Width(), height = TheMap.Height();
  for (int32_t r = 0; r < rows; ++r) {
    int32_t* links = &ImageRunGrid[static_cast<std::size_t>(r * kTileGridSize)];
    const int32_t mapY = MapCell(firstMapRow + r, height, TheMap.LoopY != 0);
    int32_t next = columns;
    // Runs from right to left so each column can take over the nearest tile found so far. With
    // five columns and tiles in 1 and 3, the links are 1, 1, 3, 3, 5.
    for (int32_t c = columns - 1; c >= 0; --c) {
      const int32_t mapX = MapCell(firstMapColumn + c, width, TheMap.LoopX != 0);
      bool holdsTile = false;
      for (int layer = 0; mapX >= 0 && mapY >= 0 && layer < kMapLayers && !holdsTile; ++layer) {
        bool present = false;
        const int32_t value = CellValue(layer, mapX, mapY, present);
        // Values from 100000 to 199999 do not count as tiles, so a cell holding nothing else is
        // jumped over when drawing.
        holdsTile = present && (value < kAutotileBase || value >= 2 * kAutotileBase);
      }
      if (holdsTile) next = c;
      links[c] = next;
    }
  }
}

void TileMapView::DrawImageCell(int pass, int32_t mapX, int32_t mapY, int screenX, int screenY,
                                int32_t& last) {
  const SystemState& state = TheSystemState;
  for (int layer = last + 1; layer < kMapLayers; ++layer) {
    bool present = false;
    const int32_t value = CellValue(layer, mapX, mapY, present);
    if (!present) continue;
    const int32_t entry = ImageEntryOf(value);
    // Comes before the draw-layer test, so an entry without an image never holds back the layers
    // above it, whatever its flags.
    if (entry < 0 || static_cast<std::size_t>(entry) >= ImageFrames.size() ||
        ImageFrames[static_cast<std::size_t>(entry)].empty()) {
      continue;
    }
    if (DrawLayerOf(entry - kImageEntryOfFlag) > pass) return;
    last = layer;
    const std::size_t e = static_cast<std::size_t>(entry);
    const std::vector<int32_t>& frames = ImageFrames[e];
    const int32_t period = e < state.TileViewPeriods.size() ? state.TileViewPeriods[e] : 0;
    // Capped at the frames actually loaded, which keeps the index below in range. With a counter
    // of 50, period 10 and 4 frames, frame 5 % 4 = 1 is shown.
    const int32_t count = std::min<int32_t>(
        e < state.TileViewFrameCounts.size() ? state.TileViewFrameCounts[e] : 0,
        static_cast<int32_t>(frames.size()));
    // A period or frame count of 0 holds the first frame.
    const int32_t frame = period > 0 && count > 0 ? TheMap.FrameCounter / period % count : 0;
    const int32_t size = e < state.TileViewFrameSizes.size() ? state.TileViewFrameSizes[e] : 0;
    const int32_t offsetX = e < state.TileViewOffsetsX.size() ? state.TileViewOffsetsX[e] : 0;
    const int32_t offsetY = e < state.TileViewOffsetsY.size() ? state.TileViewOffsetsY[e] : 0;
    // The image keeps its own size, which may exceed a chip, and the offsets move it from the
    // cell's corner.
    DrawStretched(screenX + offsetX, screenY + offsetY, size / 10000, size % 10000,
                  frames[static_cast<std::size_t>(frame)]);
  }
}

void TileMapView::DrawImageChips(int pass, int32_t row) {
  const int32_t chip = std::max(1, ChipSize);
  const int32_t width = TheMap.Width(), height = TheMap.Height();
  if (width <= 0 || height <= 0) return;
  if (ImageLayerGrid.empty()) {
    ImageLayerGrid.assign(kTileGridSize * kTileGridSize, -1);
    ImageRunGrid.assign(kTileGridSize * kTileGridSize, 0);
  }
  // The mode may have been switched on after the last tileset reload, and a change of the window
  // mode during the frame makes the graphic list's handles anew (looked at once a frame): the
  // list's images load now.
  if (ImageFrames.size() != TheSystemState.TileViewImageFiles.size() ||
      (pass == 0 && (ImageChipHandlesChanged() || Measured.Changed()))) {
    LoadImageChips();
  }
  if (pass == 0) {
    // The scroll is not wrapped first in this mode; MapCell wraps each cell on a looping axis
    // instead.
    ScrollX -= TheMap.ShakeOffsetX;
    ScrollY -= TheMap.ShakeOffsetY;
  }
  const TileViewRange range = VisibleRange(true);
  const int32_t columns = std::clamp(range.ColumnEnd - range.FirstColumn, 0, kTileGridSize);
  const int32_t rows = std::clamp(range.RowEnd - range.FirstRow, 0, kTileGridSize);
  if (pass == 0) {
    for (int32_t r = 0; r < rows; ++r) {
      std::fill_n(ImageLayerGrid.begin() + r * kTileGridSize, columns, -1);
    }
  }
  const int32_t baseColumn = FloorDivide(ScrollX, chip), offsetX = ScrollX - baseColumn * chip;
  const int32_t baseRow = FloorDivide(ScrollY, chip), offsetY = ScrollY - baseRow * chip;
  // Changes only when the scroll crosses a chip edge or the range changes: with 32-pixel chips,
  // scrolls 64 to 95 share base column 2 and reuse the links.
  const std::array<int32_t, 4> key = {baseColumn + range.FirstColumn, baseRow + range.FirstRow,
                                      columns, rows};
  if (key != RunGridKey || TheEngineState.TilesetCommandFlag) {
    RebuildRunGrid(key[0], key[1], columns, rows);
  }

  int mode = 0, parameter = 0;
  kit::GetBlendMode(&mode, &parameter);
  if (mode != 0) kit::SetBlendMode(0, 255);

  for (int32_t r = 0; r < rows; ++r) {
    const int32_t screenRow = range.FirstRow + r;
    const int32_t mapY = MapCell(baseRow + screenRow, height, TheMap.LoopY != 0);
    if (mapY < 0) continue;
    if (pass == 1 && mapY != (TheMap.LoopY ? Wrap(row, height) : row)) continue;
    const int32_t* links = &ImageRunGrid[static_cast<std::size_t>(r * kTileGridSize)];
    const int screenY = chip * screenRow - offsetY;
    // Jumps from tile to tile: links 1, 1, 3, 3, 5 visit columns 1 and 3 and then stop. The bounds
    // tests avoid reading a link that was not built for this range.
    for (int32_t c = columns > 0 ? links[0] : 0; c < columns;
         c = c + 1 < columns ? links[c + 1] : columns) {
      const int32_t screenColumn = range.FirstColumn + c;
      const int32_t mapX = MapCell(baseColumn + screenColumn, width, TheMap.LoopX != 0);
      if (mapX < 0) continue;
      int32_t& last = ImageLayerGrid[static_cast<std::size_t>(r * kTileGridSize + c)];
      if (last >= kMapLayers - 1) continue;
      DrawImageCell(pass, mapX, mapY, chip * screenColumn - offsetX, screenY, last);
    }
  }
}

int32_t TileMapView::QueryTile(int32_t code, int32_t value, int32_t x, int32_t y, int32_t layer,
                               bool quarter) const {
  if (code == 5) return value;
  // Past either end the position wraps into the map, as every tile lookup does: the tile left of
  // the first column is the right half of the last one.
  const int64_t w = TheMap.Width(), h = TheMap.Height();
  if (w > 0 && h > 0) {
    // Positions count half cells, two per tile. On a map 20 tiles wide, x = -1 becomes 39, the
    // right half of column 19.
    x = static_cast<int32_t>(((x % (2 * w)) + 2 * w) % (2 * w));
    y = static_cast<int32_t>(((y % (2 * h)) + 2 * h) % (2 * h));
  }
  int32_t tile = 0;
  if (layer >= 0 && layer < kMapLayers && x >= 0 && y >= 0) {
    const auto& columns = TheMap.MapData.Layers[static_cast<std::size_t>(layer)];
    if (static_cast<std::size_t>(x / 2) < columns.size() &&
        static_cast<std::size_t>(y / 2) < columns[static_cast<std::size_t>(x / 2)].size()) {
      tile = columns[static_cast<std::size_t>(x / 2)][static_cast<std::size_t>(y / 2)];
    }
  }
  const int32_t kind = tile / kAutotileBase, corners = tile % kAutotileBase;
  // The quarter index uses the order of the corner digits: 0 top left, 1 top right, 2 bottom left,
  // 3 bottom right.
  const int q = (x & 1) + 2 * (y & 1);
  const int32_t m = kind >= 2 && kind <= kAutotileKinds + 1 ? AutotileFrameCounts[kind - 2] : 0;
  // A plain tile has no frames, and the lower bound of 1 keeps the remainder defined.
  const int32_t a = AnimationCounter % std::max(m, 1);
  static constexpr int32_t kDigitScale[4] = {1000, 100, 10, 1};
  const int32_t digit = corners / kDigitScale[q] % 10;
  switch (code) {
    case 0:
      // Digits are reported from 1 instead of 0, for one corner or for all four at once: corners
      // 0123 are returned as 1234.
      return quarter ? digit + 1 : corners + 1111;
    case 1:
      return a + 1;
    case 2:
      return m;
    case 3:
      if (!quarter) return -1;
      // The same piece number DrawCell uses: m = 3, a = 1, digit 2 and the bottom right quarter
      // give 34.
      return 2 * a + 2 * m * (2 * digit + q / 2) + 1 + q % 2;
    case 4:
      // The length of one full animation cycle in frame-counter steps; 3 frames take 60.
      return m * kAutotileCadence;
    default:
      return 0;
  }
}

// The tile layers of the current map on screen. Pass 0 draws what lies below the characters,
// pass 1 one map row of the tiles among them (the scene calls it between the character rows),
// pass 2 the tiles above them. A cell's layers are drawn bottom-up, and a tile that belongs to a
// later pass holds back the layers above it until that pass, so an upper layer never lands below
// a lower one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/measured_files.h"

inline constexpr int kAutotileKinds = 31;
// The layer grid covers at most this many visible rows and columns.
inline constexpr int kTileGridSize = 200;

// The visible range of a frame, as kept in the engine state's tile-view cache.
struct TileViewRange {
  int32_t FirstColumn = 0;
  int32_t ColumnEnd = 0;
  int32_t FirstRow = 0;
  int32_t RowEnd = 0;
  int32_t ColumnOffset = 0;
  int32_t RowOffset = 0;
};

class TileMapView {
 public:
  TileMapView();

  // Loads the tileset's images and rebuilds the draw layers from the map's tile flags.
  void ReloadTileset();
  // Loads the base and autotile images of the current tileset (the flag list grows to cover
  // every chip of the base image).
  void LoadTilesetImages();
  // Draws a pass; row is the map row of pass 1 (ignored by the other passes).
  void Draw(int pass, int32_t row);
  // The tile information of the variable operation for the tile at half-cell (x, y) of a layer.
  int32_t QueryTile(int32_t code, int32_t value, int32_t x, int32_t y, int32_t layer,
                    bool quarter) const;

  // The visible range for the screen, zoom and view extension now in force.
  static TileViewRange ComputeRange();
  // The range by the plain rule or by the zoom-aware one.
  static TileViewRange ComputeRange(bool zoomAware);
  // The first visible row of the range the view draws with: the one it cached, or before it has
  // drawn the one it will compute for the mode in force.
  static int32_t FirstVisibleRow();

  std::string BaseName;
  std::array<std::string, kAutotileKinds> AutotileNames;
  // Graphic-list entries; -1 none.
  int32_t BaseImage = -1;
  std::array<int32_t, kAutotileKinds> AutotileImages;
  std::array<int32_t, kAutotileKinds> AutotileFrameCounts{};
  // Per tile-flag index: 0 below the characters, 1 among them, 2 above them.
  std::vector<uint8_t> DrawLayers;
  std::array<uint8_t, kAutotileKinds> AutotileLoaded{};
  int32_t AnimationCounter = 0;
  // Per visible cell, the last layer drawn this frame; -1 none.
  std::vector<int32_t> LayerGrid;
  // The map scroll in pixels for this frame, set by the scene before pass 0.
  int32_t ScrollX = 0;
  int32_t ScrollY = 0;

  // Image-chip mode, per entry of the system state's image-chip list: the whole image (-1 when
  // not loaded), its animation frames and the graphic-list entry they come from.
  std::vector<int32_t> ImageFirstFrames;
  std::vector<std::vector<int32_t>> ImageFrames;
  std::vector<int32_t> ImageEntries;
  // Per visible cell, the last layer drawn this frame; -1 none.
  std::vector<int32_t> ImageLayerGrid;
  // Per visible row, for each column the next column (this one included) whose cell holds a
  // tile; the column count when none follows.
  std::vector<int32_t> ImageRunGrid;
  // The files the images above were measured from (the tileset's, or the image-chip list's).
  MeasuredFiles Measured;

 private:
  // The draw layer of a tile-flag index; 0 past the list.
  int DrawLayerOf(int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < DrawLayers.size() ? DrawLayers[index]
                                                                            : 0;
  }
  void DrawChip(int x, int y, int size, int32_t handle) const { DrawStretched(x, y, size, size, handle); }
  void DrawStretched(int x, int y, int width, int height, int32_t handle) const;
  void DrawCell(int pass, int32_t mapX, int32_t mapY, int screenX, int screenY, int32_t& last);
  void LoadImageChips();
  // Whether the graphic list holds other handles for an image than those taken (a reload of the
  // list made them anew).
  bool ImageChipHandlesChanged() const;
  TileViewRange VisibleRange(bool imageMode) const;
  void DrawImageChips(int pass, int32_t row);
  void DrawImageCell(int pass, int32_t mapX, int32_t mapY, int screenX, int screenY, int32_t& last);
  void RebuildRunGrid(int32_t firstMapColumn, int32_t firstMapRow, int32_t columns, int32_t rows);

  // What the run grid was built for: the map cell of the first visible cell and the grid size.
  static constexpr int32_t kNoRunGrid = -99999;
  std::array<int32_t, 4> RunGridKey{kNoRunGrid, 0, 0, 0};
};

// The tile layers of the current map on screen: pass 0 the lower layer, pass 1 one row of the
// upper layers between the characters, pass 2 the top layer.
#pragma once

#include <cstdint>

class TileMapView {
 public:
  // Draws a pass; row is the map row of pass 1 (-1 for the other passes).
  void Draw(int pass, int32_t row);
  // Takes the current map's tileset again.
  void ReloadTileset();
  // Loads the images of the image-chip list (map-view mode 1).
  void LoadTilesetImages();
};

#include "map/tile_map_view.h"

// Least bodies: the map view's own work fills them in (nothing is drawn yet).
void TileMapView::Draw(int pass, int32_t row) {
  (void)pass;
  (void)row;
}
void TileMapView::ReloadTileset() {}
void TileMapView::LoadTilesetImages() {}

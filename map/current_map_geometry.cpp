#include "data/map_data.h"
#include "map/current_map.h"

// Least bodies: the characters' passability and geometry fill them in (the scroll moves by the
// step).
int32_t CurrentMap::Width() const { return MapData.Header.Width; }
int32_t CurrentMap::Height() const { return MapData.Header.Height; }
void CurrentMap::ScrollLeft(int32_t step) { ScrollX -= step; }
void CurrentMap::ScrollRight(int32_t step) { ScrollX += step; }
void CurrentMap::ScrollUp(int32_t step) { ScrollY -= step; }
void CurrentMap::ScrollDown(int32_t step) { ScrollY += step; }

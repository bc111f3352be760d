#include "map/panorama_layer.h"

// Least body: the map view's own work fills it in (nothing is drawn yet).
void PanoramaLayer::Draw() {}

#include "map/fog_layer.h"

// Least body: the map view's own work fills it in (nothing is drawn yet).
void FogLayer::Draw() {}

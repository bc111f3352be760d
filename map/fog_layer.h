// The fog over the map: drawn last, with its alpha, in the fog's blend type and opacity.
#pragma once

#include "map/scrolling_layer.h"

class FogLayer : public ScrollingLayer {
 public:
  FogLayer() : ScrollingLayer(ScrollingLayerKind::Fog) {}
};

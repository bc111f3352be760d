// The panorama behind the map: drawn first, opaque.
#pragma once

#include "map/scrolling_layer.h"

class PanoramaLayer : public ScrollingLayer {
 public:
  PanoramaLayer() : ScrollingLayer(ScrollingLayerKind::Panorama) {}
  // As the shared reset; the fog's parallax divisor goes back to 0 with it.
  void Reset();
};

#include "map/panorama_layer.h"

#include "screen/system_state.h"

void PanoramaLayer::Reset() {
  ScrollingLayer::Reset();
  TheSystemState.FogScrollDivisor = 0;
}

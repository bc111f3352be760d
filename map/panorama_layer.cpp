/*
 * Resets the panorama layer and, through the global system state, one fog setting.
 */
#include "map/panorama_layer.h"

#include "state/system_state.h"

void PanoramaLayer::Reset() {
  ScrollingLayer::Reset();
  TheSystemState.FogScrollDivisor = 0;
}

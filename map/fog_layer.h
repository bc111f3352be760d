// The fog over the map.
#pragma once

class FogLayer {
 public:
  void Draw();
};

// The panorama behind the map.
#pragma once

class PanoramaLayer {
 public:
  void Draw();
};

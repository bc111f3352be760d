#include "screen/image_cache.h"

// Least bodies: the image loading's own work fills them in (nothing is cached yet).
void ImageCache::Clear() {}
bool ReLoadGraphic(int mode) {
  (void)mode;
  return true;
}

#include "screen/image_cache.h"

// Least bodies: the image loading's own work fills them in (nothing is cached yet).
void ImageCache::Clear() {}
bool ImageCache::DropFile(const std::string& name) {
  (void)name;
  return false;
}
bool ReLoadGraphic(int mode) {
  (void)mode;
  return true;
}

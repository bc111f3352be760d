// An image file through the kit's codecs (PNG, JPEG, TIFF, BMP: the first bytes choose).
#include "fuzz/fuzz_support.h"
#include "platform/image_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  kit::Surface surface;
  bool hasAlpha = false;
  kit::render::DecodeImage(data, size, surface, hasAlpha);
  return 0;
}

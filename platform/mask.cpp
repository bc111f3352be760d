/*
 * Holds the table of loaded mask images and edits the one mask layer that the renderer's shared
 * state owns. An image file is decoded and reduced to one byte per pixel, kept under a handle, and
 * later stamped onto the layer. The layer must be created before it can be filled, stamped, read
 * or written. Whether masking is switched on is separate state, so the layer can be prepared while
 * masking is off.
 */
#include "platform/mask.h"

#include <algorithm>
#include <vector>

#include "platform/file.h"
#include "platform/handles.h"
#include "platform/image_codec.h"
#include "platform/render_core.h"

namespace kit {
namespace {

struct MaskImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> set;  // 1 where the mask is set
};

HandleTable<MaskImage>& Masks() {
  static HandleTable<MaskImage> table(HandleKind::Mask);
  return table;
}

// The initialiser is there for its side effect: it registers DeleteMask as the closer for mask
// handles, turning its 0 into true.
const bool kCloserRegistered = [] {
  RegisterHandleCloser(HandleKind::Mask, [](int handle) { return DeleteMask(handle) == 0; });
  return true;
}();

// The grey threshold at and above which a mask pixel is set.
constexpr uint32_t kMaskThreshold = 128;

}  // namespace

int CreateMaskLayer() {
  Surface& screen = BackBuffer();
  if (screen.width <= 0 || screen.height <= 0) return -1;
  render::MaskLayer& layer = render::TheMaskLayer();
  layer.width = screen.width;
  layer.height = screen.height;
  // The cast makes the product a std::size_t, and assign also clears the values of a layer that
  // already existed.
  layer.values.assign(static_cast<std::size_t>(layer.width) * layer.height, 0);
  layer.exists = true;
  return 0;
}

int RemoveMaskLayer() {
  // The masking switch keeps its value, so a layer created later takes effect at once if masking
  // was on.
  render::TheMaskLayer() = render::MaskLayer();
  return 0;
}

int SetMaskEnabled(int enabled) {
  render::State().maskEnabled = enabled != 0;
  return 0;
}

bool IsMaskEnabled() { return render::State().maskEnabled; }

bool IsMaskActive() { return render::State().maskEnabled && render::TheMaskLayer().exists; }

int FillMaskLayer(int value) {
  render::MaskLayer& layer = render::TheMaskLayer();
  if (!layer.exists) return -1;
  std::fill(layer.values.begin(), layer.values.end(), value != 0 ? 1 : 0);
  return 0;
}

int GetMaskLayerValue(int x, int y) {
  const render::MaskLayer& layer = render::TheMaskLayer();
  if (!layer.exists || x < 0 || y < 0 || x >= layer.width || y >= layer.height) return -1;
  return layer.values[static_cast<std::size_t>(y) * layer.width + x];
}

int ReadMaskLayer(std::vector<uint8_t>* values, int* width, int* height) {
  const render::MaskLayer& layer = render::TheMaskLayer();
  if (!layer.exists) return -1;
  if (values) *values = layer.values;
  if (width) *width = layer.width;
  if (height) *height = layer.height;
  return 0;
}

int WriteMaskLayer(const std::vector<uint8_t>& values, int width, int height) {
  render::MaskLayer& layer = render::TheMaskLayer();
  // Negative sizes are refused before the casts, which would turn them into huge unsigned numbers.
  if (!layer.exists || width < 0 || height < 0 ||
      values.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return -1;
  }
  // Each side steps by its own row width: a 640x480 copy written to an 800x600 layer fills 640
  // columns of the top 480 rows, reading every 640 values and writing every 800.
  const int rows = std::min(height, layer.height), columns = std::min(width, layer.width);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* src = values.data() + static_cast<std::size_t>(y) * width;
    uint8_t* dst = layer.values.data() + static_cast<std::size_t>(y) * layer.width;
    for (int x = 0; x < columns; ++x) dst[x] = src[x] != 0 ? 1 : 0;
  }
  return 0;
}

int LoadMaskFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) return -1;
  Surface surface;
  bool hasAlpha = false;
  if (!render::DecodeImage(bytes.data(), bytes.size(), surface, hasAlpha)) return -1;
  MaskImage mask;
  mask.width = surface.width;
  mask.height = surface.height;
  mask.set.resize(surface.pixels.size());
  for (std::size_t i = 0; i < surface.pixels.size(); ++i) {
    uint32_t p = surface.pixels[i];
    uint32_t a = p >> 24;
    // Grey level (77 R + 150 G + 29 B) / 256 of the un-premultiplied colour; transparent
    // pixels (alpha below half) are never set.
    uint32_t grey = (((p >> 16) & 0xFF) * 77 + ((p >> 8) & 0xFF) * 150 + (p & 0xFF) * 29) >> 8;
    // Undoes the premultiplication: at alpha 128 a stored grey of 64 becomes 127 and stays unset,
    // while 65 becomes 129 and is set. The cap handles a stored grey above its alpha, and the
    // lower alpha bound also rules out division by zero.
    if (a >= 128 && a < 255) grey = std::min<uint32_t>(255, grey * 255 / a);
    mask.set[i] = a >= 128 && grey >= kMaskThreshold ? 1 : 0;
  }
  return Masks().Add(std::move(mask));
}

int GetMaskDimensions(int* width, int* height, int mask) {
  const MaskImage* image = Masks().Find(mask);
  if (!image) return -1;
  if (width) *width = image->width;
  if (height) *height = image->height;
  return 0;
}

int StampMask(int x, int y, int mask, int mode) {
  const MaskImage* image = Masks().Find(mask);
  render::MaskLayer& layer = render::TheMaskLayer();
  if (!image || !layer.exists || (mode != 0 && mode != 1)) return -1;
  const uint8_t written = mode == 0 ? 1 : 0;
  int x0 = std::max(x, 0), y0 = std::max(y, 0);
  // The sum is taken in 64 bits so that a large x cannot overflow. With x = -3 and a width of 10,
  // layer columns 0 to 6 receive image columns 3 to 9; a stamp wholly outside leaves the loops
  // empty.
  long long x1 = std::min<long long>(static_cast<long long>(x) + image->width, layer.width);
  long long y1 = std::min<long long>(static_cast<long long>(y) + image->height, layer.height);
  for (int ly = y0; ly < y1; ++ly) {
    const uint8_t* src = image->set.data() + static_cast<std::size_t>(ly - y) * image->width;
    uint8_t* dst = layer.values.data() + static_cast<std::size_t>(ly) * layer.width;
    for (int lx = x0; lx < x1; ++lx) {
      if (src[lx - x]) dst[lx] = written;
    }
  }
  return 0;
}

// Pixels already stamped stay in the layer, which holds its own values and does not refer back to
// the image.
int DeleteMask(int mask) { return Masks().Remove(mask) ? 0 : -1; }

int DeleteAllMasks() {
  Masks().Clear();
  return 0;
}

int FlushMaskedDrawArea() { return 0; }

}  // namespace kit

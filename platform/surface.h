// A block of 32-bit pixels: premultiplied ARGB (0xAARRGGBB in a uint32_t), rows top to bottom,
// no padding. The back buffer and every kit image keep their pixels in one of these.
#pragma once

#include <cstdint>
#include <vector>

namespace kit {

struct Surface {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // width * height values

  Surface() = default;
  Surface(int w, int h, uint32_t fill = 0) { Resize(w, h, fill); }
  void Resize(int w, int h, uint32_t fill = 0) {
    width = w > 0 ? w : 0;
    height = h > 0 ? h : 0;
    pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
  }
  uint32_t* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * width; }
  const uint32_t* Row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * width; }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// The back buffer the frame is drawn into; it keeps its pixels after a present. The window
// creates it at the screen size.
Surface& BackBuffer();
// The same, for a use that writes every pixel before any is read (a clear of the whole buffer):
// what it held is not brought back first.
Surface& BackBufferToOverwrite();

}  // namespace kit

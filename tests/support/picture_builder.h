// A show of a picture for tests, with named settings and the defaults a game author would give
// (frame 1, opaque, normal blend, at once, 100 %, no turn, top-left anchor, neutral colour):
//
//   testsupport::PictureShow("Picture/sheet.png").Split(2, 2).At(10, 20).Pattern(3)
//       .On(ThePictureTable, 1, 1);
#pragma once

#include <cstdint>
#include <string>

class PictureTable;

namespace testsupport {

// The colour word of (red, green, blue) percent.
constexpr int32_t PictureColour(int32_t red, int32_t green, int32_t blue) {
  return red * 65536 + green * 256 + blue;
}

class PictureShow {
 public:
  explicit PictureShow(std::string source) : source_(std::move(source)) {}

  PictureShow& Source(std::string source) { source_ = std::move(source); return *this; }
  PictureShow& Split(int32_t x, int32_t y) { splitX_ = x; splitY_ = y; return *this; }
  // The size of a shape, gradient or window frame (shown in window mode).
  PictureShow& Size(int32_t width, int32_t height) { return Split(width, height).Window(); }
  PictureShow& At(int32_t x, int32_t y) { x_ = x; y_ = y; return *this; }
  PictureShow& Pattern(int32_t pattern) { pattern_ = pattern; return *this; }
  PictureShow& Opacity(int32_t opacity) { opacity_ = opacity; return *this; }
  PictureShow& Blend(int32_t blend) { blend_ = blend; return *this; }
  PictureShow& Time(int32_t frames) { time_ = frames; return *this; }
  PictureShow& Zoom(int32_t x, int32_t y) { zoomX_ = x; zoomY_ = y; return *this; }
  PictureShow& Angle(int32_t tenths) { angle_ = tenths; return *this; }
  PictureShow& Anchor(int32_t anchor) { anchor_ = anchor; return *this; }
  // Percent per channel, 100 neutral.
  PictureShow& Colour(int32_t red, int32_t green, int32_t blue) {
    colour_ = PictureColour(red, green, blue);
    return *this;
  }
  PictureShow& ColourWord(int32_t word) { colour_ = word; return *this; }
  PictureShow& Delay(int32_t frames) { delay_ = frames; return *this; }
  PictureShow& Relative(bool relative = true) { relative_ = relative; return *this; }
  PictureShow& Window(bool window = true) { window_ = window; return *this; }
  PictureShow& FollowMap(bool follow = true) { followMap_ = follow; return *this; }
  PictureShow& TileEdges(bool tile = true) { tileEdges_ = tile; return *this; }

  // The blend argument with its flag bits.
  int32_t BlendAndFlags() const {
    return blend_ | (followMap_ ? 256 : 0) | (tileEdges_ ? 512 : 0);
  }
  // Shows the picture on every number from first to last.
  void On(PictureTable& table, int32_t first, int32_t last) const;

 private:
  std::string source_;
  int32_t splitX_ = 1, splitY_ = 1, x_ = 0, y_ = 0, pattern_ = 1, opacity_ = 255, blend_ = 0;
  int32_t time_ = 0, zoomX_ = 100, zoomY_ = 100, angle_ = 0, anchor_ = 0;
  int32_t colour_ = PictureColour(100, 100, 100), delay_ = 0;
  bool relative_ = false, window_ = false, followMap_ = false, tileEdges_ = false;
};

}  // namespace testsupport

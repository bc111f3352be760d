// A show of a picture for tests, with named settings and the defaults a game author would give
// (frame 1, opaque, normal blend, at once, 100 %, no turn, top-left anchor, neutral colour):
//
//   testsupport::PictureShow("Picture/sheet.png").Split(2, 2).At(10, 20).Pattern(3)
//       .On(ThePictureTable, 1, 1);
#pragma once

#include <array>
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

  // The four corners of a four-corner show: top-left, top-right, bottom-left, bottom-right.
  PictureShow& Corners(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                       int32_t x4, int32_t y4) {
    corners_ = {x1, y1, x2, y2, x3, y3, x4, y4};
    return *this;
  }

  // The blend argument with its flag bits.
  int32_t BlendAndFlags() const {
    return blend_ | (followMap_ ? 256 : 0) | (tileEdges_ ? 512 : 0);
  }
  // Shows the picture on every number from first to last.
  void On(PictureTable& table, int32_t first, int32_t last) const;
  // Shows the source by its four corners on every number from first to last.
  void OnFourCorners(PictureTable& table, int32_t first, int32_t last) const;
  // Shows the source as a text (escape form) on every number from first to last.
  void OnText(PictureTable& table, int32_t first, int32_t last) const;

 private:
  std::array<int32_t, 8> corners_{};
  std::string source_;
  int32_t splitX_ = 1, splitY_ = 1, x_ = 0, y_ = 0, pattern_ = 1, opacity_ = 255, blend_ = 0;
  int32_t time_ = 0, zoomX_ = 100, zoomY_ = 100, angle_ = 0, anchor_ = 0;
  int32_t colour_ = PictureColour(100, 100, 100), delay_ = 0;
  bool relative_ = false, window_ = false, followMap_ = false, tileEdges_ = false;
};

// The colour word that keeps the current colour.
inline constexpr int32_t kKeepPictureColour = 1 << 24;

// A move of shown pictures, with named settings; what is not set is kept (pattern, opacity,
// blend, zoom, angle, colour), the move takes no time and runs at once:
//
//   testsupport::PictureMove().To(100, 50).Time(30).On(ThePictureTable, 1, 1);
class PictureMove {
 public:
  PictureMove& To(int32_t x, int32_t y) { corners_[0] = x; corners_[1] = y; return *this; }
  PictureMove& Corners(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                       int32_t x4, int32_t y4) {
    corners_ = {x1, y1, x2, y2, x3, y3, x4, y4};
    return *this;
  }
  PictureMove& Pattern(int32_t pattern) { pattern_ = pattern; return *this; }
  PictureMove& Opacity(int32_t opacity) { opacity_ = opacity; return *this; }
  PictureMove& Blend(int32_t blend) { blend_ = blend; return *this; }
  PictureMove& Time(int32_t frames) { time_ = frames; return *this; }
  PictureMove& Zoom(int32_t x, int32_t y) { zoomX_ = x; zoomY_ = y; return *this; }
  PictureMove& Angle(int32_t tenths) { angle_ = tenths; return *this; }
  PictureMove& Colour(int32_t red, int32_t green, int32_t blue) {
    colour_ = PictureColour(red, green, blue);
    return *this;
  }
  PictureMove& ColourWord(int32_t word) { colour_ = word; return *this; }
  PictureMove& Delay(int32_t frames) { delay_ = frames; return *this; }
  PictureMove& Relative(bool relative = true) { relative_ = relative; return *this; }

  // Moves every existing picture from first to last.
  void On(PictureTable& table, int32_t first, int32_t last) const;
  // The four-corner move of every existing picture from first to last.
  void OnFourCorners(PictureTable& table, int32_t first, int32_t last) const;

 private:
  static constexpr int32_t kKeep = -1000000;
  std::array<int32_t, 8> corners_{};
  int32_t pattern_ = kKeep, opacity_ = kKeep, blend_ = 15, time_ = 0, zoomX_ = kKeep,
          zoomY_ = kKeep, angle_ = kKeep, colour_ = kKeepPictureColour, delay_ = 0;
  bool relative_ = false;
};

// Erases the pictures from first to last over fade frames (0 at once).
void ErasePictures(PictureTable& table, int32_t first, int32_t last, int32_t fadeFrames,
                   int32_t delay = 0, int32_t colour = kKeepPictureColour);

}  // namespace testsupport

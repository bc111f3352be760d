#include "platform/draw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "platform/image.h"
#include "platform/render_core.h"

#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"  // whole vectors pass only between inlined helpers
#endif

namespace kit {

using render::DrawState;
using render::ImageRecord;
using render::Mapping;
using render::PixelView;
using render::Span;
using render::State;
using render::Target;

int SetDrawTargetImage(int image) {
  if (image == kBackBuffer) {
    State().target = kBackBuffer;
    return 0;
  }
  if (!render::FindImage(image)) return -1;
  State().target = image;
  return 0;
}

int GetDrawTarget() { return State().target; }

int SetBlendMode(int mode, int parameter) {
  switch (mode) {
    case 0: case 1: case 2: case 3: case 4: case 10: case 11: break;
    default: return -1;
  }
  State().blendMode = mode;
  State().blendParameter = std::clamp(parameter, 0, 255);
  return 0;
}

int SetDrawColourScale(int red, int green, int blue) {
  DrawState& state = State();
  state.scaleR = std::clamp(red, 0, 255);
  state.scaleG = std::clamp(green, 0, 255);
  state.scaleB = std::clamp(blue, 0, 255);
  return 0;
}

int SetSampleFilter(int mode) {
  State().sampleFilter = mode == 0 ? 0 : 1;
  return 0;
}

uint32_t MakeColorCode(int red, int green, int blue) {
  return 0xFF000000u | (static_cast<uint32_t>(std::clamp(red, 0, 255)) << 16) |
         (static_cast<uint32_t>(std::clamp(green, 0, 255)) << 8) |
         static_cast<uint32_t>(std::clamp(blue, 0, 255));
}

void GetBlendMode(int* mode, int* parameter) {
  if (mode) *mode = State().blendMode;
  if (parameter) *parameter = State().blendParameter;
}

void GetDrawColourScale(int* red, int* green, int* blue) {
  if (red) *red = State().scaleR;
  if (green) *green = State().scaleG;
  if (blue) *blue = State().scaleB;
}

int GetSampleFilter() { return State().sampleFilter; }

namespace {

// Solid a8r8g8b8 images of every opacity, made once, for pixman's opacity masks.
pixman_image_t* OpacityMask(int factor) {
  static std::array<pixman_image_t*, 256> masks{};
  pixman_image_t*& mask = masks[static_cast<std::size_t>(std::clamp(factor, 0, 255))];
  if (!mask) {
    pixman_color_t colour{0, 0, 0, static_cast<uint16_t>(factor * 257)};
    mask = pixman_image_create_solid_fill(&colour);
  }
  return mask;
}

// Whether pixman can composite the draw directly: alpha or additive blending without colour
// scale or mask; the result is the same formula as the pipeline's.
bool PixmanCanDraw(const render::BlendSetup& setup) {
  const DrawState& state = State();
  if (setup.scale) return false;
  if (state.maskEnabled && render::TheMaskLayer().exists) return false;
  return setup.op == render::Operator::Over || setup.op == render::Operator::Add;
}

pixman_op_t PixmanOperator(const render::BlendSetup& setup) {
  if (setup.op == render::Operator::Add) return PIXMAN_OP_ADD;
  return setup.forceOpaque && setup.factor == 255 ? PIXMAN_OP_SRC : PIXMAN_OP_OVER;
}

// Draws the source rectangle (sx, sy, w, h) of an image 1:1 with its top-left at (x, y).
int DrawUnscaled(int drawX, int drawY, int sourceX, int sourceY, int width, int height, int image,
                 bool transparent) {
  ImageRecord* record = render::FindImage(image);
  if (!record || width <= 0 || height <= 0) return -1;
  PixelView source = render::ViewOf(*record);
  if (source.Empty()) return -1;
  // Clip to the image, then to the target, in 64 bits so no sum can overflow.
  long long x = drawX, y = drawY, sx = sourceX, sy = sourceY, w = width, h = height;
  if (sx < 0) { x -= sx; w += sx; sx = 0; }
  if (sy < 0) { y -= sy; h += sy; sy = 0; }
  w = std::min<long long>(w, source.width - sx);
  h = std::min<long long>(h, source.height - sy);
  Target target;
  if (!render::CurrentTarget(target)) return -1;
  ImageRecord copy;
  record = &render::ApartFromTarget(*record, target, copy);
  source = render::ViewOf(*record);
  if (x < 0) { sx -= x; w += x; x = 0; }
  if (y < 0) { sy -= y; h += y; y = 0; }
  w = std::min<long long>(w, target.view.width - x);
  h = std::min<long long>(h, target.view.height - y);
  render::CountImageDraw();
  if (w <= 0 || h <= 0) return 0;
  render::BlendSetup setup = render::SetupFromState(transparent);
  if (setup.factor == 0) return 0;
  if (PixmanCanDraw(setup)) {
    pixman_image_t* src = render::PixmanOf(*record, !transparent);
    pixman_image_t* mask = setup.factor == 255 ? nullptr : OpacityMask(setup.factor);
    pixman_image_composite32(PixmanOperator(setup), src, mask, target.image, int(sx), int(sy), 0,
                             0, int(x), int(y), int(w), int(h));
    return 0;
  }
  for (int row = 0; row < h; ++row) {
    bool blocked = false;
    const uint8_t* mask = render::MaskRow(int(x), int(y) + row, int(w), blocked);
    if (blocked) continue;
    render::BlendRow(target.view.Row(int(y) + row) + x, source.Row(int(sy) + row) + sx, 0,
                     nullptr, mask, int(w), setup);
  }
  return 0;
}

// The affine mapping of target points into source points for a source rectangle
// (sx, sy, sw, sh) laid over the target rectangle from (x1, y1) to (x2, y2).
Mapping RectangleMapping(double x1, double y1, double x2, double y2, double sx, double sy,
                         double sw, double sh) {
  Mapping m;
  double kx = sw / (x2 - x1), ky = sh / (y2 - y1);
  m.m[0] = kx; m.m[1] = 0; m.m[2] = sx - x1 * kx;
  m.m[3] = 0;  m.m[4] = ky; m.m[5] = sy - y1 * ky;
  return m;
}

// A stretch by pixman's own walk onto the target rectangle [px0, px1) x [py0, py1).
void StretchByPixman(ImageRecord& record, bool transparent, const render::StretchSteps& steps,
                     const render::BlendSetup& setup, const Target& target, int px0, int py0,
                     int px1, int py1) {
  // pixman's offsets are 32-bit: the transform starts at the first drawn pixel (source
  // origin 0 there), whose source position lies in the image, however far the draw is from
  // the target's origin. The positions are those of the whole transform, to the bit.
  pixman_image_t* src = render::PixmanOf(record, !transparent);
  pixman_transform_t transform;
  pixman_transform_init_identity(&transform);
  transform.matrix[0][0] = steps.kx;
  transform.matrix[0][2] = static_cast<pixman_fixed_t>(steps.tx + int64_t{steps.kx} * px0);
  transform.matrix[1][1] = steps.ky;
  transform.matrix[1][2] = static_cast<pixman_fixed_t>(steps.ty + int64_t{steps.ky} * py0);
  pixman_image_set_transform(src, &transform);
  pixman_image_set_filter(src, State().sampleFilter == 0 ? PIXMAN_FILTER_NEAREST
                                                         : PIXMAN_FILTER_BILINEAR,
                          nullptr, 0);
  pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
  pixman_image_t* mask = setup.factor == 255 ? nullptr : OpacityMask(setup.factor);
  pixman_image_composite32(PixmanOperator(setup), src, mask, target.image, 0, 0, 0, 0, px0,
                           py0, px1 - px0, py1 - py0);
  pixman_image_set_transform(src, nullptr);
  pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_image_set_repeat(src, PIXMAN_REPEAT_NONE);
}

// Draws the source rectangle (sx, sy, sw, sh) of an image scaled onto [x1, x2) x [y1, y2);
// reversed corners mirror it.
int DrawScaled(double x1, double y1, double x2, double y2, int sx, int sy, int sw, int sh,
               int image, bool transparent) {
  ImageRecord* record = render::FindImage(image);
  if (!record) return -1;
  PixelView source = render::ViewOf(*record);
  if (source.Empty() || sw <= 0 || sh <= 0) return -1;
  if (!(std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2))) {
    return -1;
  }
  if (x1 == x2 || y1 == y2) return -1;
  // Source rectangle clipped to the image, the target rectangle shrunk to match.
  double kx = (x2 - x1) / sw, ky = (y2 - y1) / sh;
  int cx0 = std::max(sx, 0), cy0 = std::max(sy, 0);
  int cx1 = static_cast<int>(std::min<long long>(static_cast<long long>(sx) + sw, source.width));
  int cy1 = static_cast<int>(std::min<long long>(static_cast<long long>(sy) + sh, source.height));
  if (cx0 >= cx1 || cy0 >= cy1) return -1;
  double nx1 = x1 + (cx0 - sx) * kx, nx2 = x1 + (cx1 - sx) * kx;
  double ny1 = y1 + (cy0 - sy) * ky, ny2 = y1 + (cy1 - sy) * ky;
  Mapping mapping = RectangleMapping(nx1, ny1, nx2, ny2, cx0, cy0, cx1 - cx0, cy1 - cy0);

  Target target;
  if (!render::CurrentTarget(target)) return -1;
  ImageRecord copy;
  record = &render::ApartFromTarget(*record, target, copy);
  // Target pixels whose centres lie in the rectangle.
  double left = std::min(nx1, nx2), right = std::max(nx1, nx2);
  double top = std::min(ny1, ny2), bottom = std::max(ny1, ny2);
  // Bounded to the target while they are doubles: the corners may lie anywhere in the float
  // range, far beyond an int's.
  const int px0 = render::PixelAtEdge(left, target.view.width);
  const int px1 = render::PixelAtEdge(right, target.view.width);
  const int py0 = render::PixelAtEdge(top, target.view.height);
  const int py1 = render::PixelAtEdge(bottom, target.view.height);
  if (px0 >= px1 || py0 >= py1) {
    render::CountImageDraw();
    return 0;
  }
  render::BlendSetup setup = render::SetupFromState(transparent);
  bool clipped = cx0 != 0 || cy0 != 0 || cx1 != source.width || cy1 != source.height;
  // Moved by whole pixels, every target pixel takes one source pixel whatever the filter: the
  // renderer blends such a draw straight from the source rows, faster than pixman's transform.
  const bool wholeShift = mapping.m[0] == 1 && mapping.m[4] == 1 &&
                          mapping.m[2] == std::floor(mapping.m[2]) &&
                          mapping.m[5] == std::floor(mapping.m[5]);
  // A step of 32768 source pixels and more per target pixel has no 16.16 form.
  const bool stepsFit = std::fabs(mapping.m[0]) < 32767 && std::fabs(mapping.m[4]) < 32767;
  if (PixmanCanDraw(setup) && !clipped && stepsFit &&
      !(wholeShift && setup.op == render::Operator::Over)) {
    render::CountImageDraw();
    if (setup.factor == 0) return 0;
    auto fixed = [](double v) { return static_cast<int64_t>(std::llround(v * 65536.0)); };
    const render::StretchSteps steps{static_cast<int32_t>(fixed(mapping.m[0])),
                                     fixed(mapping.m[2]),
                                     static_cast<int32_t>(fixed(mapping.m[4])),
                                     fixed(mapping.m[5])};
    if (render::DrawStretched(*record, transparent, steps, px0, py0, px1, py1)) return 0;
    // Far outside the image, images and targets of 32766 pixels and more, or where pixman's
    // walk was timed the faster.
    StretchByPixman(*record, transparent, steps, setup, target, px0, py0, px1, py1);
    return 0;
  }
  if (clipped) {
    // Sample a view of the clipped source rectangle, so clamping stops at its edge.
    ImageRecord view;
    view.store = record->store;
    view.whole = false;
    view.x = (record->whole ? 0 : record->x) + cx0;
    view.y = (record->whole ? 0 : record->y) + cy0;
    view.width = cx1 - cx0;
    view.height = cy1 - cy0;
    Mapping local = RectangleMapping(nx1, ny1, nx2, ny2, 0, 0, cx1 - cx0, cy1 - cy0);
    static std::vector<Span> spans;
    spans.clear();
    for (int y = py0; y < py1; ++y) spans.push_back({y, px0, px1});
    render::DrawMapped(view, transparent, local, spans, false);
    return 0;
  }
  static std::vector<Span> spans;
  spans.clear();
  for (int y = py0; y < py1; ++y) spans.push_back({y, px0, px1});
  render::DrawMapped(*record, transparent, mapping, spans, false);
  return 0;
}

// The forward mapping for "image point (cx, cy) lands on (x, y), scaled, then turned by angle":
//   target = (x, y) + R(angle) S (p - c), with R = [cos -sin; sin cos] (clockwise on screen,
//   y pointing down) and S = diag(sx, sy); a flip first mirrors p inside the image.
// The rectangle (regionX, regionY) of the image's view that `record` covers is drawn.
int DrawRotatedRecord(ImageRecord& record, int image, int regionX, int regionY, double x,
                      double y, double cx, double cy, double sx, double sy, double angle,
                      bool transparent, bool flipX, bool flipY) {
  PixelView source = render::ViewOf(record);
  if (source.Empty() || sx == 0 || sy == 0) return -1;
  if (!std::isfinite(angle) || !std::isfinite(sx) || !std::isfinite(sy)) return -1;
  double c = std::cos(angle), s = std::sin(angle);
  // p' = flip(p): u' = W - u when flipped.
  double fu = flipX ? -1 : 1, fu0 = flipX ? source.width : 0;
  double fv = flipY ? -1 : 1, fv0 = flipY ? source.height : 0;
  // target = T + R S (flip(p) - c)
  double a00 = c * sx * fu, a01 = -s * sy * fv;
  double a10 = s * sx * fu, a11 = c * sy * fv;
  double ox = fu0 - cx, oy = fv0 - cy;  // flip(0) - c
  double forward[9] = {a00, a01, x + c * sx * ox - s * sy * oy,
                       a10, a11, y + s * sx * ox + c * sy * oy,
                       0, 0, 1};
  if (angle == 0 && !flipX && !flipY && sx > 0 && sy > 0) {
    // Unturned: the faster stretched path gives the same pixels.
    double x1 = x - cx * sx, y1 = y - cy * sy;
    return DrawScaled(x1, y1, x1 + source.width * sx, y1 + source.height * sy, regionX, regionY,
                      source.width, source.height, image, transparent);
  }
  return render::DrawTransformed(record, forward, transparent);
}

int DrawRotatedCore(double x, double y, double cx, double cy, double sx, double sy, double angle,
                    int image, bool transparent, bool flipX, bool flipY) {
  ImageRecord* record = render::FindImage(image);
  if (!record) return -1;
  return DrawRotatedRecord(*record, image, 0, 0, x, y, cx, cy, sx, sy, angle, transparent, flipX,
                           flipY);
}

// A record of the rectangle (x, y, width, height) of an image for one draw: it shares the
// image's pixels and takes no handle. False when the rectangle is not inside the image.
bool RegionRecord(int image, int x, int y, int width, int height, ImageRecord& out) {
  ImageRecord* parent = render::FindImage(image);
  if (!parent || width <= 0 || height <= 0 || x < 0 || y < 0) return false;
  const int parentX = parent->whole ? 0 : parent->x;
  const int parentY = parent->whole ? 0 : parent->y;
  const int parentW = parent->whole ? parent->store->surface.width : parent->width;
  const int parentH = parent->whole ? parent->store->surface.height : parent->height;
  if (static_cast<long long>(x) + width > parentW || static_cast<long long>(y) + height > parentH) {
    return false;
  }
  out.store = parent->store;
  out.whole = false;
  out.renderTarget = parent->renderTarget;
  out.x = parentX + x;
  out.y = parentY + y;
  out.width = width;
  out.height = height;
  return true;
}

// The projective draw of DrawImageOnQuadF for one record.
int DrawQuadRecord(ImageRecord& record, float x1, float y1, float x2, float y2, float x3,
                   float y3, float x4, float y4, bool transparent);

}  // namespace

int DrawImage(int x, int y, int image, int transparent) {
  return DrawUnscaled(x, y, 0, 0, 1 << 30, 1 << 30, image, transparent != 0);
}

int DrawImageRegion(int x, int y, int sx, int sy, int width, int height, int image,
                    int transparent, int flipX, int flipY) {
  if (width <= 0 || height <= 0) return -1;
  if (!flipX && !flipY) return DrawUnscaled(x, y, sx, sy, width, height, image, transparent != 0);
  double x1 = x, y1 = y, x2 = x + width, y2 = y + height;
  if (flipX) std::swap(x1, x2);
  if (flipY) std::swap(y1, y2);
  return DrawScaled(x1, y1, x2, y2, sx, sy, width, height, image, transparent != 0);
}

int DrawImageStretched(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int image,
                       int transparent) {
  int w = 0, h = 0;
  if (GetImageSize(image, &w, &h) != 0) return -1;
  return DrawScaled(double(x1), double(y1), double(x2), double(y2), 0, 0, w, h, image,
                    transparent != 0);
}

int DrawImageStretchedF(float x1, float y1, float x2, float y2, int image, int transparent) {
  int w = 0, h = 0;
  if (GetImageSize(image, &w, &h) != 0) return -1;
  return DrawScaled(x1, y1, x2, y2, 0, 0, w, h, image, transparent != 0);
}

int DrawImageRegionStretched(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int sx, int sy,
                             int width, int height, int image, int transparent) {
  return DrawScaled(double(x1), double(y1), double(x2), double(y2), sx, sy, width, height, image,
                    transparent != 0);
}

int DrawImageRotated(int x, int y, int cx, int cy, double scaleX, double scaleY, double angle,
                     int image, int transparent, int flipX, int flipY) {
  return DrawRotatedCore(x, y, cx, cy, scaleX, scaleY, angle, image, transparent != 0,
                         flipX != 0, flipY != 0);
}

int DrawImageRotatedF(float x, float y, double scale, double angle, int image, int transparent,
                      int flipX, int flipY) {
  int w = 0, h = 0;
  if (GetImageSize(image, &w, &h) != 0) return -1;
  return DrawRotatedCore(x, y, w / 2.0, h / 2.0, scale, scale, angle, image, transparent != 0,
                         flipX != 0, flipY != 0);
}

int DrawImageRotatedFast(int x, int y, int cx, int cy, float scaleX, float scaleY, float angle,
                         int image, int transparent, int flipX, int flipY) {
  return DrawRotatedCore(x, y, cx, cy, scaleX, scaleY, angle, image, transparent != 0,
                         flipX != 0, flipY != 0);
}

int DrawImageOnQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                     float y4, int image, int transparent) {
  ImageRecord* record = render::FindImage(image);
  if (!record) return -1;
  return DrawQuadRecord(*record, x1, y1, x2, y2, x3, y3, x4, y4, transparent != 0);
}

int DrawImageRegionRotatedF(float x, float y, double scale, double angle, int sx, int sy,
                            int width, int height, int image, int transparent) {
  ImageRecord region;
  if (!RegionRecord(image, sx, sy, width, height, region)) return -1;
  return DrawRotatedRecord(region, image, sx, sy, x, y, width / 2.0, height / 2.0, scale, scale,
                           angle, transparent != 0, false, false);
}

int DrawImageRegionRotatedFast(int64_t x, int64_t y, int cx, int cy, float scaleX, float scaleY,
                               float angle, int sx, int sy, int width, int height, int image,
                               int transparent) {
  ImageRecord region;
  if (!RegionRecord(image, sx, sy, width, height, region)) return -1;
  return DrawRotatedRecord(region, image, sx, sy, static_cast<double>(x), static_cast<double>(y),
                           cx, cy, scaleX, scaleY, angle, transparent != 0, false, false);
}

int DrawImageRegionOnQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                           float y4, int sx, int sy, int width, int height, int image,
                           int transparent) {
  ImageRecord region;
  if (!RegionRecord(image, sx, sy, width, height, region)) return -1;
  return DrawQuadRecord(region, x1, y1, x2, y2, x3, y3, x4, y4, transparent != 0);
}

namespace {

int DrawQuadRecord(ImageRecord& record, float x1, float y1, float x2, float y2, float x3,
                   float y3, float x4, float y4, bool transparent) {
  PixelView source = render::ViewOf(record);
  if (source.Empty()) return -1;
  // The projective map of the unit square (0,0) (1,0) (1,1) (0,1) onto the four points:
  //   X = (a u + b v + c) / (g u + h v + 1),  Y = (d u + e v + f) / (g u + h v + 1),
  // with g and h solved from the corner equations; the source point is (u W, v H).
  double X0 = x1, Y0 = y1, X1 = x2, Y1 = y2, X2 = x3, Y2 = y3, X3 = x4, Y3 = y4;
  double sx = X0 - X1 + X2 - X3, sy = Y0 - Y1 + Y2 - Y3;
  double dx1 = X1 - X2, dx2 = X3 - X2, dy1 = Y1 - Y2, dy2 = Y3 - Y2;
  double g = 0, h = 0;
  if (sx != 0 || sy != 0) {
    double den = dx1 * dy2 - dx2 * dy1;
    if (std::fabs(den) < 1e-12) return -1;
    g = (sx * dy2 - dx2 * sy) / den;
    h = (dx1 * sy - sx * dy1) / den;
  }
  double a = X1 - X0 + g * X1, b = X3 - X0 + h * X3, c = X0;
  double d = Y1 - Y0 + g * Y1, e = Y3 - Y0 + h * Y3, f = Y0;
  double W = source.width, H = source.height;
  // Forward from source pixels: divide u, v by W, H.
  double forward[9] = {a / W, b / H, c, d / W, e / H, f, g / W, h / H, 1};
  return render::DrawTransformed(record, forward, transparent);
}

}  // namespace

int DrawImageBetweenPoints(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t offsetX,
                           int64_t offsetY, double scale, double angle, int image, int transparent) {
  ImageRecord* record = render::FindImage(image);
  if (!record) return -1;
  if (x1 == x2 || y1 == y2 || !(scale > 0) || !std::isfinite(scale) || !std::isfinite(angle)) {
    return -1;
  }
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  Target target;
  if (!render::CurrentTarget(target)) return -1;
  // Target point P shows the pattern at p = R(-angle) (P - O) / scale, O the pattern origin;
  // the source repeats in both directions.
  double ox = static_cast<double>(x1) + static_cast<double>(offsetX);
  double oy = static_cast<double>(y1) + static_cast<double>(offsetY);
  double c = std::cos(angle) / scale, s = std::sin(angle) / scale;
  Mapping mapping;
  mapping.m[0] = c;  mapping.m[1] = s;  mapping.m[2] = -(c * ox + s * oy);
  mapping.m[3] = -s; mapping.m[4] = c;  mapping.m[5] = s * ox - c * oy;
  static std::vector<Span> spans;
  spans.clear();
  auto onTarget = [](int64_t v, int extent) {
    return static_cast<int>(std::clamp<int64_t>(v, 0, extent));
  };
  int px0 = onTarget(x1, target.view.width), px1 = onTarget(x2, target.view.width);
  int py0 = onTarget(y1, target.view.height), py1 = onTarget(y2, target.view.height);
  for (int y = py0; y < py1 && px0 < px1; ++y) spans.push_back({y, px0, px1});
  if (spans.empty()) return 0;
  render::DrawMapped(*record, transparent != 0, mapping, spans, true);
  return 0;
}

namespace {

typedef uint8_t Bytes8 __attribute__((vector_size(8)));

// Eight bytes widened to eight lanes; none (all 1) without bytes.
[[gnu::always_inline]] inline render::Pixels8 Widened(const uint8_t* bytes) {
  if (!bytes) return render::Pixels8{} + 1u;
  Bytes8 b;
  __builtin_memcpy(&b, bytes, sizeof b);
  return __builtin_convertvector(b, render::Pixels8);
}

// An opaque source over the target with a coverage c per pixel (and the mask, when given): per
// channel d' = s c / 255 + d (255 - c) / 255, each product rounded, as the alpha blend of the
// pipeline gives it.
[[gnu::always_inline]] inline render::Pixels8 Wiped(render::Pixels8 s, render::Pixels8 d,
                                                     render::Pixels8 c) {
  const render::Pixels8 blended =
      render::ScalePixels(s | 0xFF000000u, c) + render::ScalePixels(d, 255u - c);
  return c == 0u ? d : blended;
}

inline uint32_t Wiped(uint32_t s, uint32_t d, uint32_t c) {
  if (c == 0) return d;
  return render::ScalePixel(s | 0xFF000000u, c) + render::ScalePixel(d, 255 - c);
}

// The wipe of a row, with the coverage of each pixel given.
KIT_VECTOR_CLONES
void WipeRow(uint32_t* __restrict dst, const uint32_t* __restrict src,
             const uint8_t* __restrict coverage, const uint8_t* __restrict mask, int n) {
  using render::Pixels8;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    Pixels8 s, d;
    KIT_LOAD8(s, src + i);
    KIT_LOAD8(d, dst + i);
    const Pixels8 c = Widened(mask ? mask + i : nullptr) != 0u ? Widened(coverage + i) : 0u;
    const Pixels8 out = Wiped(s, d, c);
    KIT_STORE8(dst + i, out);
  }
  for (; i < n; ++i) dst[i] = Wiped(src[i], dst[i], mask && !mask[i] ? 0 : coverage[i]);
}

// The grey level of a blend image pixel, 0..255.
template <typename Pixel>
[[gnu::always_inline]] inline Pixel GreyLevel(Pixel q) {
  return (((q >> 16) & 0xFFu) * 77u + ((q >> 8) & 0xFFu) * 150u + (q & 0xFFu) * 29u) >> 8;
}

// The wipe of a row whose blend image row lies pixel for pixel under it, the coverage worked out
// on the way (see DrawImageBlended): with the border w at most kFastWipeBorder, the quotient
// n / w comes exactly from (n + 1/2) times 1/w in single precision, because the half keeps it at
// least 1 / (2w) clear of a whole number, far more than the rounding.
constexpr int kFastWipeBorder = 4096;

KIT_VECTOR_CLONES
void WipeRowThroughGrey(uint32_t* __restrict dst, const uint32_t* __restrict src,
                        const uint32_t* __restrict grey, const uint8_t* __restrict mask, int n,
                        int parameter, int border) {
  using render::Ints8;
  using render::Pixels8;
  const int offset = parameter * (255 + border);
  const float inverse = 1.0f / static_cast<float>(border);
  // The coverage's numerator (g + w) 255 - P (255 + w) of a grey level g.
  auto numeratorOf = [&](auto level) __attribute__((always_inline)) {
    return (level + border) * 255 - offset;
  };
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    Pixels8 s, d, q;
    KIT_LOAD8(s, src + i);
    KIT_LOAD8(d, dst + i);
    KIT_LOAD8(q, grey + i);
    const Ints8 numerator = numeratorOf(__builtin_convertvector(GreyLevel(q), Ints8));
    const Ints8 quotient = __builtin_convertvector(
        (__builtin_convertvector(numerator, render::Floats8) + 0.5f) * inverse, Ints8);
    Ints8 c = numerator <= 0 ? 0 : (quotient < 255 ? quotient : 255);
    c = Widened(mask ? mask + i : nullptr) != 0u ? c : 0;
    const Pixels8 out = Wiped(s, d, __builtin_convertvector(c, Pixels8));
    KIT_STORE8(dst + i, out);
  }
  for (; i < n; ++i) {
    const int numerator = numeratorOf(static_cast<int>(GreyLevel(grey[i])));
    const uint32_t c = numerator <= 0 || (mask && !mask[i])
                           ? 0
                           : static_cast<uint32_t>(std::min(255, numerator / border));
    dst[i] = Wiped(src[i], dst[i], c);
  }
}

}  // namespace

int DrawImageBlended(int x, int y, int image, int transparent, int blendImage, int parameter,
                     int border) {
  ImageRecord* record = render::FindImage(image);
  ImageRecord* blend = render::FindImage(blendImage);
  if (!record || !blend) return -1;
  PixelView source = render::ViewOf(*record);
  PixelView grey = render::ViewOf(*blend);
  if (source.Empty() || grey.Empty()) return -1;
  Target target;
  if (!render::CurrentTarget(target)) return -1;
  ImageRecord sourceCopy, blendCopy;
  source = render::ViewOf(render::ApartFromTarget(*record, target, sourceCopy));
  grey = render::ViewOf(render::ApartFromTarget(*blend, target, blendCopy));
  render::CountImageDraw();
  int p = std::clamp(parameter, 0, 255);
  // Wider borders than this look the same (every pixel partly shown) and would overflow.
  int w = std::clamp(border, 1, 65535);
  // The wipe: with g the grey level (0..255) of the blend image at the pixel, the pixel is drawn
  // with coverage c = clamp(((g + W) * 255 - P * (255 + W)) / W, 0, 255), W the border width
  // (at least 1) and P the parameter. That is a threshold t = P (255 + W) / 255 - W moving from
  // -W to 255; grey levels within W above it fade in linearly. P = 0 shows every pixel, P = 255
  // none; dark pixels vanish first.
  uint8_t lut[256];
  for (int g = 0; g < 256; ++g) {
    int numerator = (g + w) * 255 - p * (255 + w);
    lut[g] = static_cast<uint8_t>(numerator <= 0 ? 0 : std::min(255, numerator / w));
  }
  long long sx0 = std::max(0LL, -static_cast<long long>(x));
  long long sy0 = std::max(0LL, -static_cast<long long>(y));
  long long sx1 = std::min<long long>(source.width, static_cast<long long>(target.view.width) - x);
  long long sy1 = std::min<long long>(source.height, static_cast<long long>(target.view.height) - y);
  if (sx0 >= sx1 || sy0 >= sy1) return 0;
  render::BlendSetup setup = render::SetupFromState(transparent != 0);
  // The common wipe (an opaque image at full opacity, no colour scale) blends in one pass.
  const bool plainWipe = setup.op == render::Operator::Over && setup.factor == 255 &&
                         setup.forceOpaque && !setup.scale;
  const bool sameWidth = grey.width == source.width && w <= kFastWipeBorder;
  int n = static_cast<int>(sx1 - sx0);
  uint8_t* coverage = render::ScratchBytes(static_cast<std::size_t>(n));
  // The blend image is stretched to the image's size (nearest sample): its column for each
  // drawn column, once per draw.
  static std::vector<int> columns;
  columns.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    columns[i] = static_cast<int>(static_cast<long long>(sx0 + i) * grey.width / source.width);
  }
  for (int sy = static_cast<int>(sy0); sy < sy1; ++sy) {
    bool blocked = false;
    const uint8_t* mask = render::MaskRow(static_cast<int>(x + sx0), y + sy, n, blocked);
    if (blocked) continue;
    const uint32_t* greyRow = grey.Row(static_cast<int>(static_cast<long long>(sy) * grey.height /
                                                        source.height));
    uint32_t* out = target.view.Row(y + sy) + x + sx0;
    const uint32_t* in = source.Row(sy) + sx0;
    if (plainWipe && sameWidth) {
      WipeRowThroughGrey(out, in, greyRow + sx0, mask, n, p, w);
      continue;
    }
    for (int i = 0; i < n; ++i) coverage[i] = lut[GreyLevel(greyRow[columns[i]])];
    if (plainWipe) {
      WipeRow(out, in, coverage, mask, n);
    } else {
      render::BlendRow(out, in, 0, coverage, mask, n, setup);
    }
  }
  return 0;
}

}  // namespace kit

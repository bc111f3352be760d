#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/draw.h"
#include "platform/render_core.h"

namespace kit {

using render::Span;
using render::Target;

namespace {

// Blends a solid colour over target spans through the pipeline (colour scale, blend, mask).
void FillSpans(const Target& target, const std::vector<Span>& spans, uint32_t colour) {
  render::BlendSetup setup = render::SetupFromState(true);
  uint32_t solid = colour | 0xFF000000u;
  for (const Span& span : spans) {
    int n = span.x1 - span.x0;
    if (n <= 0) continue;
    bool blocked = false;
    const uint8_t* mask = render::MaskRow(span.x0, span.y, n, blocked);
    if (blocked) continue;
    render::BlendRow(target.view.Row(span.y) + span.x0, nullptr, solid, nullptr, mask, n, setup);
  }
}

void AddClippedSpan(std::vector<Span>& spans, const Target& target, long long y, long long x0,
                    long long x1) {
  if (y < 0 || y >= target.view.height) return;
  x0 = std::max(x0, 0LL);
  x1 = std::min<long long>(x1, target.view.width);
  if (x0 < x1) spans.push_back({int(y), int(x0), int(x1)});
}

std::vector<Span>& SpanBuffer() {
  static std::vector<Span> spans;
  spans.clear();
  return spans;
}

// The pixels of a one-pixel line from (x1, y1) up to, not including, (x2, y2): one pixel per
// step along the longer axis, the other coordinate rounded to the nearest pixel (halves up).
// Only the steps that can land inside the target are walked.
void LineSpans(long long x1, long long y1, long long x2, long long y2, const Target& target,
               std::vector<Span>& spans) {
  long long dx = x2 - x1, dy = y2 - y1;
  bool xMajor = std::llabs(dx) >= std::llabs(dy);
  long long major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
  long long start = xMajor ? x1 : y1, minorStart = xMajor ? y1 : x1;
  long long length = std::llabs(major);
  if (length == 0) return;
  int step = major > 0 ? 1 : -1;
  long long limit = xMajor ? target.view.width : target.view.height;
  // Steps i in [0, length) with start + step i inside [0, limit).
  long long first = step > 0 ? -start : start - (limit - 1);
  long long last = step > 0 ? limit - 1 - start : start;
  first = std::max(first, 0LL);
  last = std::min(last, length - 1);
  for (long long i = first; i <= last; ++i) {
    long long m = start + step * i;
    // minorStart + round(i * minor / length), exact in integers.
    __int128 numerator = static_cast<__int128>(2 * i) * minor + length;
    __int128 twice = 2 * static_cast<__int128>(length);
    __int128 q = numerator >= 0 ? numerator / twice : -((-numerator + twice - 1) / twice);
    long long n = minorStart + static_cast<long long>(q);
    long long x = xMajor ? m : n, y = xMajor ? n : m;
    if (x >= 0 && y >= 0 && x < target.view.width && y < target.view.height) {
      spans.push_back({static_cast<int>(y), static_cast<int>(x), static_cast<int>(x) + 1});
    }
  }
}

}  // namespace

int ClearDrawScreen() {
  if (render::State().target == -2) BackBufferToOverwrite();
  Target target;
  if (!render::CurrentTarget(target)) return -1;
  uint32_t fill = target.view.hasAlpha ? 0u : 0xFF000000u;
  for (int y = 0; y < target.view.height; ++y) {
    std::fill_n(target.view.Row(y), target.view.width, fill);
  }
  return 0;
}

int DrawRectangle(int x1, int y1, int x2, int y2, uint32_t colour, int filled) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (x1 == x2 || y1 == y2) return -1;
  Target target;
  if (!render::CurrentTarget(target)) return -1;
  std::vector<Span>& spans = SpanBuffer();
  if (filled) {
    for (int y = std::max(y1, 0); y < std::min(y2, target.view.height); ++y) {
      AddClippedSpan(spans, target, y, x1, x2);
    }
  } else {
    // The outline is the rectangle's outermost ring of pixels; no pixel is covered twice.
    AddClippedSpan(spans, target, y1, x1, x2);
    if (y2 - 1 > y1) AddClippedSpan(spans, target, y2 - 1LL, x1, x2);
    long long top = std::max(y1 + 1LL, 0LL), bottom = std::min<long long>(y2 - 1LL, target.view.height);
    for (long long y = top; y < bottom; ++y) {
      AddClippedSpan(spans, target, y, x1, x1 + 1LL);
      if (x2 - 1 > x1) AddClippedSpan(spans, target, y, x2 - 1LL, x2);
    }
  }
  FillSpans(target, spans, colour);
  return 0;
}

int DrawLineSegment(int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t colour,
                    int thickness) {
  Target target;
  if (!render::CurrentTarget(target)) return -1;
  std::vector<Span>& spans = SpanBuffer();
  if (thickness <= 1 || (x1 == x2 && y1 == y2)) {
    LineSpans(x1, y1, x2, y2, target, spans);
  } else {
    // A thick line is the band of pixels whose centres lie within thickness / 2 of the segment,
    // measured across it, between the perpendiculars through its two ends (square ends, no cap).
    double dx = double(x2 - x1), dy = double(y2 - y1);
    double length = std::sqrt(dx * dx + dy * dy);
    double nx = -dy / length * thickness / 2.0, ny = dx / length * thickness / 2.0;
    double xs[4] = {double(x1) + nx, double(x2) + nx, double(x2) - nx, double(x1) - nx};
    double ys[4] = {double(y1) + ny, double(y2) + ny, double(y2) - ny, double(y1) - ny};
    render::PolygonSpans(xs, ys, 4, target.view.width, target.view.height, spans);
  }
  FillSpans(target, spans, colour);
  return 0;
}

int DrawEllipse(int64_t cx, int64_t cy, int64_t rx, int64_t ry, uint32_t colour, int filled,
                int thickness) {
  if (rx <= 0 || ry <= 0) return -1;
  Target target;
  if (!render::CurrentTarget(target)) return -1;
  std::vector<Span>& spans = SpanBuffer();
  // A pixel belongs to the ellipse when its centre (px, py) satisfies
  //   ((px - cx) / rx)^2 + ((py - cy) / ry)^2 <= 1;
  // the outline keeps those that are not also inside the ellipse with radii rx - t, ry - t,
  // t the thickness (at least 1).
  int t = std::max(thickness, 1);
  double irx = double(rx - t), iry = double(ry - t);
  bool hollow = !filled && irx > 0 && iry > 0;
  auto halfWidth = [](double r, double ry2, double dy) {
    double q = 1.0 - (dy * dy) / ry2;
    return q < 0 ? -1.0 : r * std::sqrt(q);
  };
  const double centreX = double(cx), centreY = double(cy);
  int y0 = static_cast<int>(std::clamp<long long>(cy - ry, 0, target.view.height));
  int y1 = static_cast<int>(std::clamp<long long>(cy + ry + 1, 0, target.view.height));
  for (int y = y0; y < y1; ++y) {
    double dy = y + 0.5 - centreY;
    double outer = halfWidth(double(rx), double(ry) * double(ry), dy);
    if (outer < 0) continue;
    // Pixels with centres in [cx - outer, cx + outer].
    long long ox0 = std::llround(std::ceil(centreX - outer - 0.5));
    long long ox1 = std::llround(std::floor(centreX + outer - 0.5)) + 1;
    double inner = hollow ? halfWidth(irx, iry * iry, dy) : -1;
    if (filled || inner < 0) {
      AddClippedSpan(spans, target, y, ox0, ox1);
    } else {
      long long ix0 = std::llround(std::ceil(centreX - inner - 0.5));
      long long ix1 = std::llround(std::floor(centreX + inner - 0.5)) + 1;
      AddClippedSpan(spans, target, y, ox0, std::min(ix0, ox1));
      AddClippedSpan(spans, target, y, std::max(ix1, ox0), ox1);
    }
  }
  FillSpans(target, spans, colour);
  return 0;
}

int DrawTriangleShape(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t x3, int64_t y3,
                      uint32_t colour, int filled) {
  Target target;
  if (!render::CurrentTarget(target)) return -1;
  std::vector<Span>& spans = SpanBuffer();
  if (filled) {
    double xs[3] = {double(x1), double(x2), double(x3)};
    double ys[3] = {double(y1), double(y2), double(y3)};
    render::PolygonSpans(xs, ys, 3, target.view.width, target.view.height, spans);
  } else {
    LineSpans(x1, y1, x2, y2, target, spans);
    LineSpans(x2, y2, x3, y3, target, spans);
    LineSpans(x3, y3, x1, y1, target, spans);
  }
  FillSpans(target, spans, colour);
  return 0;
}

}  // namespace kit

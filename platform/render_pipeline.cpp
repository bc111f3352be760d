// The compositing pipeline every image and shape draw goes through: the draw target, the screen
// mask's rows, the blend setup from the draw state, the copy of a source that shares the
// target's pixels, the spans of a polygon, and the mapped and transformed draws that sample an
// image onto those spans (the samplers are in render_samplers.cpp, the row blends in
// render_blend.cpp). Also the scratch buffers and the count of the frame's image draws.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/render_kernels.h"

namespace kit::render {
namespace {

struct BackBufferView {
  std::shared_ptr<pixman_image_t> image;
  const uint32_t* pixels = nullptr;
  int width = 0, height = 0;
};

// A present swaps the back buffer's pixels with the last shown frame's, so the back buffer
// lives in one of two blocks in turn: a view is kept for each.
BackBufferView& BackBufferCache(const Surface& surface) {
  static BackBufferView cache[2];
  static int lastUsed = 0;
  for (int k = 0; k < 2; ++k) {
    BackBufferView& view = cache[k];
    if (view.pixels == surface.pixels.data() && view.width == surface.width &&
        view.height == surface.height) {
      lastUsed = k;
      return view;
    }
  }
  lastUsed = 1 - lastUsed;
  return cache[lastUsed];
}

int& DrawnImageCount() {
  static int count = 0;
  return count;
}

}  // namespace

MaskLayer& TheMaskLayer() {
  static MaskLayer layer;
  return layer;
}

bool CurrentTarget(Target& target) {
  DrawState& state = State();
  if (state.target == -2) {
    Surface& surface = BackBuffer();
    if (surface.width <= 0 || surface.height <= 0 || surface.pixels.empty()) return false;
    BackBufferView& cache = BackBufferCache(surface);
    if (cache.pixels != surface.pixels.data() || cache.width != surface.width ||
        cache.height != surface.height) {
      pixman_image_t* image = pixman_image_create_bits_no_clear(
          PIXMAN_a8r8g8b8, surface.width, surface.height, surface.pixels.data(),
          surface.width * 4);
      if (!image) return false;
      cache.image = std::shared_ptr<pixman_image_t>(image, pixman_image_unref);
      cache.pixels = surface.pixels.data();
      cache.width = surface.width;
      cache.height = surface.height;
    }
    target.view.pixels = surface.pixels.data();
    target.view.stride = surface.width;
    target.view.width = surface.width;
    target.view.height = surface.height;
    target.view.hasAlpha = false;
    target.image = cache.image.get();
    return true;
  }
  ImageRecord* image = FindImage(state.target);
  if (!image) return false;
  target.view = ViewOf(*image);
  if (target.view.Empty()) return false;
  target.image = PixmanOf(*image, false);
  return target.image != nullptr;
}

bool SharePixels(const PixelView& a, const PixelView& b) {
  auto start = [](const PixelView& v) { return reinterpret_cast<std::uintptr_t>(v.pixels); };
  auto end = [](const PixelView& v) {
    return reinterpret_cast<std::uintptr_t>(v.Row(v.height - 1) + v.width);
  };
  return start(a) < end(b) && start(b) < end(a);
}

ImageRecord& CopyIfShared(ImageRecord& image, const Target& target, ImageRecord& copy) {
  const PixelView view = ViewOf(image);
  if (view.Empty() || !SharePixels(view, target.view)) return image;
  auto store = std::make_shared<PixelStore>();
  store->surface.Resize(view.width, view.height);
  store->hasAlpha = view.hasAlpha;
  for (int y = 0; y < view.height; ++y) {
    std::copy_n(view.Row(y), view.width, store->surface.Row(y));
  }
  copy = ImageRecord{};
  copy.store = std::move(store);
  copy.renderTarget = image.renderTarget;
  return copy;
}

const uint8_t* MaskLayerRow(int x, int y, int count, bool& blocked) {
  const MaskLayer& layer = TheMaskLayer();
  if (!layer.exists) return nullptr;
  if (y < 0 || y >= layer.height || x < 0 || x + count > layer.width) {
    // Part of the span lies outside the layer: build a row where those columns block.
    static std::vector<uint8_t> edge;
    if (edge.size() < static_cast<std::size_t>(count)) edge.resize(static_cast<std::size_t>(count));
    uint8_t* row = edge.data();
    bool any = false;
    for (int i = 0; i < count; ++i) {
      int cx = x + i;
      bool inside = y >= 0 && y < layer.height && cx >= 0 && cx < layer.width;
      row[i] = inside ? layer.values[static_cast<std::size_t>(y) * layer.width + cx] : 0;
      any = any || row[i];
    }
    blocked = !any;
    return row;
  }
  return layer.values.data() + static_cast<std::size_t>(y) * layer.width + x;
}

BlendSetup SetupFromState(bool transparent) {
  const DrawState& state = State();
  BlendSetup setup;
  setup.forceOpaque = !transparent;
  switch (state.blendMode) {
    case 1: setup.op = Operator::Over; setup.factor = state.blendParameter; break;
    case 2: setup.op = Operator::Add; setup.factor = state.blendParameter; break;
    case 3: setup.op = Operator::Subtract; setup.factor = state.blendParameter; break;
    case 10: setup.op = Operator::Screen; setup.factor = state.blendParameter; break;
    case 11: setup.op = Operator::Multiply; setup.factor = state.blendParameter; break;
    case 4:  // multiplicative without the source's alpha: read as opaque
      setup.op = Operator::Multiply;
      setup.factor = state.blendParameter;
      setup.forceOpaque = true;
      break;
    default: setup.op = Operator::Over; setup.factor = 255; break;  // mode 0 ignores the parameter
  }
  if (state.HasColourScale()) {
    setup.scale = true;
    setup.scaleR = state.scaleR;
    setup.scaleG = state.scaleG;
    setup.scaleB = state.scaleB;
  }
  return setup;
}

void PolygonSpans(const double* xs, const double* ys, int count, int width, int height,
                  std::vector<Span>& spans) {
  if (count < 3) return;
  double top = ys[0], bottom = ys[0];
  for (int i = 1; i < count; ++i) {
    top = std::min(top, ys[i]);
    bottom = std::max(bottom, ys[i]);
  }
  if (!std::isfinite(top) || !std::isfinite(bottom)) return;
  // Rows whose centre y + 0.5 lies in [top, bottom). The points may lie anywhere in the double
  // range: rows and columns are bounded to the target while they are doubles (PixelAtEdge).
  const int y0 = PixelAtEdge(top, height), y1 = PixelAtEdge(bottom, height);
  // Each edge from point i to the next, its differences taken once.
  struct Edge {
    double xa, ya, yb, dx, dy;
  };
  static std::vector<Edge> edges;
  edges.clear();
  for (int i = 0; i < count; ++i) {
    const int j = i + 1 == count ? 0 : i + 1;
    edges.push_back({xs[i], ys[i], ys[j], xs[j] - xs[i], ys[j] - ys[i]});
  }
  for (int y = y0; y < y1; ++y) {
    double cy = y + 0.5;
    double left = INFINITY, right = -INFINITY;
    for (const Edge& e : edges) {
      if ((cy < e.ya) == (cy < e.yb)) continue;  // the edge does not cross this row's centre
      double t = (cy - e.ya) / e.dy;
      double x = e.xa + t * e.dx;
      left = std::min(left, x);
      right = std::max(right, x);
    }
    if (!(left < right)) continue;
    // Pixels whose centre x + 0.5 lies in [left, right).
    const int x0 = PixelAtEdge(left, width), x1 = PixelAtEdge(right, width);
    if (x0 < x1) spans.push_back({y, x0, x1});
  }
}

namespace {

pixman_fixed_t ToFixed(double v) {
  double clamped = std::clamp(v * 65536.0, -2147483647.0, 2147483647.0);
  return static_cast<pixman_fixed_t>(std::llround(clamped));
}

struct ScratchTarget {
  std::vector<uint32_t> pixels;
  std::shared_ptr<pixman_image_t> image;
  int width = 0, height = 0;
};

ScratchTarget& Scratch() {
  static ScratchTarget scratch;
  return scratch;
}

// A pixman image of at least w x h pixels over the scratch buffer (its top-left part is used).
pixman_image_t* ScratchImage(int w, int h) {
  ScratchTarget& s = Scratch();
  if (w > s.width || h > s.height || !s.image) {
    s.width = std::max(w, s.width);
    s.height = std::max(h, s.height);
    s.pixels.assign(static_cast<std::size_t>(s.width) * s.height, 0);
    s.image.reset(pixman_image_create_bits_no_clear(PIXMAN_a8r8g8b8, s.width, s.height,
                                                    s.pixels.data(), s.width * 4),
                  pixman_image_unref);
  }
  return s.image.get();
}

}  // namespace

namespace {

// A projective draw: pixman fetches the transformed source over the spans' bounding box into
// the scratch buffer, whose rows are then blended onto the spans.
void DrawProjective(ImageRecord& image, bool transparent, const double* m,
                    const std::vector<Span>& spans, bool repeat, bool counted,
                    const Target& target) {
  pixman_image_t* source = PixmanOf(image, !transparent);
  if (!source) return;
  int bx0 = spans.front().x0, bx1 = spans.front().x1;
  int by0 = spans.front().y, by1 = spans.back().y + 1;
  for (const Span& span : spans) {
    bx0 = std::min(bx0, span.x0);
    bx1 = std::max(bx1, span.x1);
    by0 = std::min(by0, span.y);
    by1 = std::max(by1, span.y + 1);
  }
  int bw = bx1 - bx0, bh = by1 - by0;
  if (bw <= 0 || bh <= 0) return;
  if (counted) CountImageDraw();

  // Fetch the transformed source over the spans' bounding box into the scratch buffer: scratch
  // pixel (u, v) is target pixel (u + bx0, v + by0).
  double shifted[9] = {m[0], m[1], m[0] * bx0 + m[1] * by0 + m[2],
                       m[3], m[4], m[3] * bx0 + m[4] * by0 + m[5],
                       m[6], m[7], m[6] * bx0 + m[7] * by0 + m[8]};
  pixman_transform_t transform;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) transform.matrix[r][c] = ToFixed(shifted[r * 3 + c]);
  }
  pixman_image_t* scratch = ScratchImage(bw, bh);
  if (!scratch) return;
  pixman_image_set_transform(source, &transform);
  pixman_image_set_filter(source, State().sampleFilter == 0 ? PIXMAN_FILTER_NEAREST
                                                            : PIXMAN_FILTER_BILINEAR,
                          nullptr, 0);
  pixman_image_set_repeat(source, repeat ? PIXMAN_REPEAT_NORMAL : PIXMAN_REPEAT_PAD);
  pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, scratch, 0, 0, 0, 0, 0, 0, bw, bh);
  pixman_image_set_transform(source, nullptr);
  pixman_image_set_filter(source, PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_image_set_repeat(source, PIXMAN_REPEAT_NONE);

  BlendSetup setup = SetupFromState(transparent);
  ScratchTarget& s = Scratch();
  for (const Span& span : spans) {
    int n = span.x1 - span.x0;
    bool blocked = false;
    const uint8_t* mask = MaskRow(span.x0, span.y, n, blocked);
    if (blocked) continue;
    const uint32_t* src =
        s.pixels.data() + static_cast<std::size_t>(span.y - by0) * s.width + (span.x0 - bx0);
    BlendRow(target.view.Row(span.y) + span.x0, src, 0, nullptr, mask, n, setup);
  }
}

}  // namespace

void DrawMapped(ImageRecord& original, bool transparent, const Mapping& toSource,
                const std::vector<Span>& spans, bool repeat, bool counted) {
  if (spans.empty()) return;
  Target target;
  if (!CurrentTarget(target)) return;
  ImageRecord copy;
  ImageRecord& image = ApartFromTarget(original, target, copy);
  const double* m = toSource.m;
  if (m[6] == 0 && m[7] == 0 && m[8] == 1) {
    const PixelView source = ViewOf(image);
    if (source.Empty()) return;
    if (counted) CountImageDraw();
    DrawAffineSpans(source, target, m, spans, repeat, SetupFromState(transparent));
  } else {
    DrawProjective(image, transparent, m, spans, repeat, counted, target);
  }
}

// Solves the 3x3 system inverse of m into out; false when m is singular.
bool InvertMatrix(const double* m, double* out) {
  double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7],
         i = m[8];
  double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  double det = a * A + b * B + c * C;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
  out[0] = A / det;
  out[1] = -(b * i - c * h) / det;
  out[2] = (b * f - c * e) / det;
  out[3] = B / det;
  out[4] = (a * i - c * g) / det;
  out[5] = -(a * f - c * d) / det;
  out[6] = C / det;
  out[7] = -(a * h - b * g) / det;
  out[8] = (a * e - b * d) / det;
  return true;
}

// Draws an image through a forward mapping (source point to target point) given as a 3x3
// matrix; the footprint is the image rectangle's four corners mapped forward.
int DrawTransformed(ImageRecord& record, const double* forward, bool transparent,
                    bool counted) {
  PixelView source = ViewOf(record);
  if (source.Empty()) return -1;
  Target target;
  if (!CurrentTarget(target)) return -1;
  double corners[4][2] = {{0, 0}, {double(source.width), 0},
                          {double(source.width), double(source.height)},
                          {0, double(source.height)}};
  double xs[4], ys[4];
  for (int k = 0; k < 4; ++k) {
    double u = corners[k][0], v = corners[k][1];
    double w = forward[6] * u + forward[7] * v + forward[8];
    if (!(w > 1e-9)) return -1;  // a corner at or behind the horizon
    xs[k] = (forward[0] * u + forward[1] * v + forward[2]) / w;
    ys[k] = (forward[3] * u + forward[4] * v + forward[5]) / w;
    if (!std::isfinite(xs[k]) || !std::isfinite(ys[k])) return -1;
  }
  Mapping inverse;
  if (!InvertMatrix(forward, inverse.m)) return -1;
  static std::vector<Span> spans;
  spans.clear();
  PolygonSpans(xs, ys, 4, target.view.width, target.view.height, spans);
  if (spans.empty()) {
    if (counted) CountImageDraw();
    return 0;
  }
  DrawMapped(record, transparent, inverse, spans, false, counted);
  return 0;
}

void CountImageDraw() { ++DrawnImageCount(); }

uint32_t* ScratchPixels(std::size_t count) {
  static std::vector<uint32_t> buffer;
  if (buffer.size() < count) buffer.resize(count);
  return buffer.data();
}

uint8_t* ScratchBytes(std::size_t count) {
  static std::vector<uint8_t> buffer;
  if (buffer.size() < count) buffer.resize(count);
  return buffer.data();
}

}  // namespace kit::render

namespace kit {

int GetDrawnImageCount() { return render::DrawnImageCount(); }
void ResetDrawnImageCount() { render::DrawnImageCount() = 0; }

}  // namespace kit

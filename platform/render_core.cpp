#include "platform/render_core.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

#if KIT_GATHER_KERNELS
#include <immintrin.h>
#endif

namespace kit::render {
namespace {

struct BackBufferView {
  std::shared_ptr<pixman_image_t> image;
  const uint32_t* pixels = nullptr;
  int width = 0, height = 0;
};

BackBufferView& BackBufferCache() {
  static BackBufferView cache;
  return cache;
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
    BackBufferView& cache = BackBufferCache();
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

ImageRecord& ApartFromTarget(ImageRecord& image, const Target& target, ImageRecord& copy) {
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

namespace {

// The lanes of the blending and sampling kernels: eight pixels in 256 bits, or, in the AVX-512
// build, sixteen in 512 bits; for each, its 32-bit integers, its 16-bit channels (two per 32-bit
// lane), its pairs of pixels (64-bit lanes) and its bytes (one per pixel, masks).
typedef int32_t Ints16 __attribute__((vector_size(64)));
typedef uint32_t Pixels16 __attribute__((vector_size(64)));
typedef uint16_t Channels32 __attribute__((vector_size(64)));
typedef uint64_t Pairs4 __attribute__((vector_size(32)));
typedef uint64_t Pairs8 __attribute__((vector_size(64)));
typedef uint8_t Bytes8 __attribute__((vector_size(8)));
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
template <typename P>
struct Lanes;
template <>
struct Lanes<Pixels8> {
  using Ints = Ints8;
  using Channels = Channels16;
  using Pairs = Pairs4;
  using Bytes = Bytes8;
  static constexpr int kCount = 8;
};
#if KIT_GATHER_KERNELS
template <>
struct Lanes<Pixels16> {
  using Ints = Ints16;
  using Channels = Channels32;
  using Pairs = Pairs8;
  using Bytes = Bytes16;
  static constexpr int kCount = 16;
};
// Div255 and ScalePixels for sixteen pixels, as for eight (beside those for one and eight).
using kit::render::Div255;
using kit::render::ScalePixels;
[[gnu::always_inline]] inline Pixels16 Div255(Pixels16 v) {
  v += 128u;
  return (v + (v >> 8)) >> 8;
}
[[gnu::always_inline]] inline Pixels16 ScalePixels(Pixels16 p, Pixels16 f) {
  return ScaleChannels<Pixels16, Channels32>(p, f);
}
#endif

// The blend operators, with s the source after colour scale and opacity (premultiplied, so
// s = colour * alpha * opacity) and d the target, per channel on 0..255 (/ is division by 255):
//   Over      (modes 0 and 1)  d' = s + d (255 - sa) / 255, alpha likewise
//   Add       (mode 2)         d' = min(255, d + s), alpha likewise
//   Subtract  (mode 3)         d' = max(0, d - s) for the colours, alpha kept
//   Screen    (mode 10)        d' = s + d - s d / 255, alpha likewise
//   Multiply  (modes 11, 4)    d' = d (255 - sa + s) / 255 for the colours, alpha kept: the
//                              target is multiplied by the source colour in proportion to the
//                              source's alpha, and left alone where the source is transparent;
//                              mode 4 reads the source as opaque, so sa is the opacity alone
// Written once for one pixel (uint32_t) and for eight (Pixels8), lane for lane the same.
inline int32_t AsSigned(uint32_t p) { return static_cast<int32_t>(p); }
inline Ints8 AsSigned(Pixels8 p) { return reinterpret_cast<Ints8>(p); }
inline uint32_t AsPixel(int32_t c) { return static_cast<uint32_t>(c); }
inline Pixels8 AsPixel(Ints8 c) { return reinterpret_cast<Pixels8>(c); }

template <Operator op, typename Pixel>
[[gnu::always_inline]] inline Pixel Combine(Pixel d, Pixel s) {
  if constexpr (op == Operator::Over) {
    // An opaque s scales d to 0 and a transparent one (s = 0) keeps d, d 255 / 255 = d
    // exactly: the sum needs no branch.
    return s + ScalePixels(d, 255u - (s >> 24));
  } else if constexpr (op == Operator::Add) {
    Pixel rb = (d & 0x00FF00FFu) + (s & 0x00FF00FFu);
    Pixel ag = ((d >> 8) & 0x00FF00FFu) + ((s >> 8) & 0x00FF00FFu);
    rb |= 0x01000100u - ((rb >> 8) & 0x00010001u);
    ag |= 0x01000100u - ((ag >> 8) & 0x00010001u);
    return (rb & 0x00FF00FFu) | ((ag & 0x00FF00FFu) << 8);
  } else if constexpr (op == Operator::Subtract) {
    Pixel out = d & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
      auto c = AsSigned((d >> shift) & 0xFFu) - AsSigned((s >> shift) & 0xFFu);
      c = c < 0 ? decltype(c){} : c;
      out |= AsPixel(c) << shift;
    }
    return out;
  } else if constexpr (op == Operator::Screen) {
    Pixel out = Pixel{};
    for (int shift = 0; shift < 32; shift += 8) {
      Pixel sc = (s >> shift) & 0xFFu, dc = (d >> shift) & 0xFFu;
      out |= (sc + dc - Div255(sc * dc)) << shift;
    }
    return out;
  } else {  // Multiply
    const Pixel sa = s >> 24;
    Pixel out = d & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
      Pixel sc = (s >> shift) & 0xFFu, dc = (d >> shift) & 0xFFu;
      out |= Div255(dc * (255u - sa + sc)) << shift;
    }
    return out;
  }
}

// The colour scale: each colour channel times its scale / 255, alpha kept.
template <typename Pixel>
[[gnu::always_inline]] inline Pixel ScaledColour(Pixel s, Pixel scaleR, Pixel scaleG,
                                                 Pixel scaleB) {
  Pixel r = Div255(((s >> 16) & 0xFFu) * scaleR);
  Pixel g = Div255(((s >> 8) & 0xFFu) * scaleG);
  Pixel b = Div255((s & 0xFFu) * scaleB);
  return (s & 0xFF000000u) | (r << 16) | (g << 8) | b;
}

inline uint32_t ApplyScale(uint32_t s, const BlendSetup& setup) {
  return ScaledColour<uint32_t>(s, static_cast<uint32_t>(setup.scaleR),
                                static_cast<uint32_t>(setup.scaleG),
                                static_cast<uint32_t>(setup.scaleB));
}

template <Operator op>
void BlendRowWith(uint32_t* dst, const uint32_t* src, uint32_t solid, const uint8_t* coverage,
                  const uint8_t* mask, int count, const BlendSetup& setup) {
  const uint32_t opaqueBits = setup.forceOpaque ? 0xFF000000u : 0u;
  const uint32_t factor = static_cast<uint32_t>(setup.factor);
  if (src == nullptr) {
    solid |= opaqueBits;
    if (setup.scale) solid = ApplyScale(solid, setup);
  }
  for (int i = 0; i < count; ++i) {
    if (mask && !mask[i]) continue;
    uint32_t s = solid;
    if (src) {
      s = src[i] | opaqueBits;
      if (setup.scale) s = ApplyScale(s, setup);
    }
    uint32_t f = factor;
    if (coverage) f = Div255(f * coverage[i]);
    if (f == 0) continue;
    if (f != 255) s = ScalePixel(s, f);
    dst[i] = Combine<op, uint32_t>(dst[i], s);
  }
}

// One colour over a row, s already scaled and weighted: d' = s + d (255 - sa) / 255, eight
// pixels at a time. The sum needs no branch: an opaque s scales d to 0, a transparent one keeps d.
KIT_VECTOR_CLONES
void BlendSolidOverRow(uint32_t* __restrict dst, uint32_t s, const uint8_t* __restrict mask,
                       int count) {
  const uint32_t inverse = 255 - (s >> 24);
  const Pixels8 inverses = Pixels8{} + inverse;
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    Pixels8 d;
    KIT_LOAD8(d, dst + i);
    Pixels8 out = ScalePixels(d, inverses) + s;
    if (mask) {
      Bytes8 m;
      __builtin_memcpy(&m, mask + i, sizeof m);
      out = __builtin_convertvector(m, Pixels8) != 0u ? out : d;
    }
    KIT_STORE8(dst + i, out);
  }
  for (; i < count; ++i) {
    if (!mask || mask[i]) dst[i] = s + ScalePixel(dst[i], inverse);
  }
}

// The steps of BlendRowWith before the operator, on a group of source pixels: the opaque bits,
// the colour scale, then the weight f.
template <typename P>
struct SourceSteps {
  P opaqueBits, scaleR, scaleG, scaleB, factors;
  bool scale, weighed;
  explicit SourceSteps(const BlendSetup& setup)
      : opaqueBits(P{} + (setup.forceOpaque ? 0xFF000000u : 0u)),
        scaleR(P{} + static_cast<uint32_t>(setup.scaleR)),
        scaleG(P{} + static_cast<uint32_t>(setup.scaleG)),
        scaleB(P{} + static_cast<uint32_t>(setup.scaleB)),
        factors(P{} + static_cast<uint32_t>(setup.factor)),
        scale(setup.scale),
        weighed(setup.factor != 255) {}
  [[gnu::always_inline]] P operator()(P s) const {
    s |= opaqueBits;
    if (scale) s = ScaledColour(s, scaleR, scaleG, scaleB);
    if (weighed) s = ScalePixels(s, factors);
    return s;
  }
};

// Source pixels onto rows (no coverage), a group of eight or sixteen at a time, with the steps
// of BlendRowWith: the opaque bits, the colour scale, the weight f, then the operator. The last
// pixels of a row of a group or more go in the row's last group, the pixels already blended
// closed to it as a mask closes them (they are read as the target holds them and written back
// unchanged); shorter rows go through copies. Rows lie `dstStride` and `srcStride` pixels apart;
// a mask is given for a single row only.
template <Operator op, typename P>
[[gnu::always_inline]] inline void BlendRowsInLanes(uint32_t* dst, std::ptrdiff_t dstStride,
                                                    const uint32_t* src,
                                                    std::ptrdiff_t srcStride,
                                                    const uint8_t* mask, int count, int rows,
                                                    const BlendSetup& setup) {
  constexpr int kCount = Lanes<P>::kCount;
  const SourceSteps<P> steps(setup);
  auto group = [&](uint32_t* to, const uint32_t* from, const uint8_t* blocks)
                   __attribute__((always_inline)) {
    P s, d;
    KIT_LOAD8(s, from);
    KIT_LOAD8(d, to);
    P out = Combine<op>(d, steps(s));
    if (blocks) {
      typename Lanes<P>::Bytes m;
      __builtin_memcpy(&m, blocks, sizeof m);
      out = __builtin_convertvector(m, P) != 0u ? out : d;
    }
    KIT_STORE8(to, out);
  };
  const int whole = count / kCount * kCount, rest = count - whole;
  for (int row = 0; row < rows; ++row, dst += dstStride, src += srcStride) {
    for (int i = 0; i < whole; i += kCount) group(dst + i, src + i, mask ? mask + i : nullptr);
    if (rest == 0) continue;
    if (whole > 0) {
      const int last = count - kCount;
      uint8_t open[kCount];
      for (int k = 0; k < kCount; ++k) {
        open[k] = k >= kCount - rest && (!mask || mask[last + k]) ? 1 : 0;
      }
      group(dst + last, src + last, open);
      continue;
    }
    uint32_t from[kCount] = {}, to[kCount] = {};
    uint8_t blocks[kCount] = {};
    for (int k = 0; k < rest; ++k) {
      from[k] = src[k];
      to[k] = dst[k];
      if (mask) blocks[k] = mask[k];
    }
    group(to, from, mask ? blocks : nullptr);
    for (int k = 0; k < rest; ++k) dst[k] = to[k];
  }
}

template <Operator op>
KIT_VECTOR_CLONES void BlendSourceRows(uint32_t* dst, std::ptrdiff_t dstStride,
                                       const uint32_t* src, std::ptrdiff_t srcStride,
                                       const uint8_t* mask, int count, int rows,
                                       const BlendSetup& setup) {
  BlendRowsInLanes<op, Pixels8>(dst, dstStride, src, srcStride, mask, count, rows, setup);
}

#if KIT_GATHER_KERNELS
// BlendSourceRows<Operator::Over> sixteen pixels at a time, for rows of sixteen pixels or more,
// built for AVX-512: the same steps in lanes twice as wide, lane for lane the same results.
[[gnu::target("avx512f,avx512bw,avx512vl,avx2")]] void BlendOverRowsWide(
    uint32_t* dst, std::ptrdiff_t dstStride, const uint32_t* src, std::ptrdiff_t srcStride,
    const uint8_t* mask, int count, int rows, const BlendSetup& setup) {
  BlendRowsInLanes<Operator::Over, Pixels16>(dst, dstStride, src, srcStride, mask, count, rows,
                                              setup);
}

bool HasAvx512() {
  static const bool has = __builtin_cpu_supports("avx512f") &&
                          __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl") &&
                          __builtin_cpu_supports("avx512dq");
  return has;
}
#endif

bool& WideBlendHeld();

void BlendSource(uint32_t* dst, std::ptrdiff_t dstStride, const uint32_t* src,
                 std::ptrdiff_t srcStride, const uint8_t* mask, int count, int rows,
                 const BlendSetup& setup) {
#if KIT_GATHER_KERNELS
  if (setup.op == Operator::Over && count >= 16 && WideBlendHeld()) {
    return BlendOverRowsWide(dst, dstStride, src, srcStride, mask, count, rows, setup);
  }
#endif
  auto rowsOf = [&](Operator op) {
    switch (op) {
      case Operator::Over: return &BlendSourceRows<Operator::Over>;
      case Operator::Add: return &BlendSourceRows<Operator::Add>;
      case Operator::Subtract: return &BlendSourceRows<Operator::Subtract>;
      case Operator::Screen: return &BlendSourceRows<Operator::Screen>;
      case Operator::Multiply: break;
    }
    return &BlendSourceRows<Operator::Multiply>;
  };
  rowsOf(setup.op)(dst, dstStride, src, srcStride, mask, count, rows, setup);
}

}  // namespace

void BlendRow(uint32_t* dst, const uint32_t* src, uint32_t solid, const uint8_t* coverage,
              const uint8_t* mask, int count, const BlendSetup& setup) {
  if (count <= 0 || setup.factor <= 0) return;
  // A source just behind the target in the same pixels goes pixel by pixel, in reading order.
  // (Image draws hand over sources apart from their targets: see ApartFromTarget.)
  const bool readsBlended = src != nullptr && src < dst && src + count > dst;
  if (src != nullptr && coverage == nullptr && !readsBlended) {
#if KIT_GATHER_KERNELS
    const bool apart = src + count <= dst || dst + count <= src;
    if (!apart && setup.op == Operator::Over && WideBlendHeld()) {
      // A source ahead of the target in the same pixels keeps the groups of eight it has
      // always been blended in.
      BlendSourceRows<Operator::Over>(dst, 0, src, 0, mask, count, 1, setup);
      return;
    }
#endif
    BlendSource(dst, 0, src, 0, mask, count, 1, setup);
    return;
  }
  if (setup.op == Operator::Over && src == nullptr && coverage == nullptr) {
    // The source is the same for every pixel: weighted once.
    uint32_t s = solid | (setup.forceOpaque ? 0xFF000000u : 0u);
    if (setup.scale) s = ApplyScale(s, setup);
    if (setup.factor != 255) s = ScalePixel(s, static_cast<uint32_t>(setup.factor));
    BlendSolidOverRow(dst, s, mask, count);
    return;
  }
  switch (setup.op) {
    case Operator::Over: BlendRowWith<Operator::Over>(dst, src, solid, coverage, mask, count, setup); break;
    case Operator::Add: BlendRowWith<Operator::Add>(dst, src, solid, coverage, mask, count, setup); break;
    case Operator::Subtract: BlendRowWith<Operator::Subtract>(dst, src, solid, coverage, mask, count, setup); break;
    case Operator::Screen: BlendRowWith<Operator::Screen>(dst, src, solid, coverage, mask, count, setup); break;
    case Operator::Multiply: BlendRowWith<Operator::Multiply>(dst, src, solid, coverage, mask, count, setup); break;
  }
}

namespace {

// The wide blend is taken where the processor has it and a timing of both blends on the same
// rows finds it faster: rows of 32, 45 and 64 pixels, plain and at an opacity, one round each
// to warm up, then seven rounds each in turn, the shortest of each compared.
bool MeasureWideBlend() {
#if KIT_GATHER_KERNELS
  if (!HasAvx512()) return false;
  constexpr int kSide = 80, kRows = 48;
  std::vector<uint32_t> source(kSide * kSide), target(kSide * kSide, 0xFF204060u);
  for (int i = 0; i < kSide * kSide; ++i) {
    const uint32_t a = i % 7 == 0 ? 0x80u : 0xFFu, c = (i * 37) & 0x7F;
    source[i] = a << 24 | c << 16 | (c ^ 0x55) << 8 | (a - c);
  }
  BlendSetup setup;
  BlendSetup faded;
  faded.factor = 160;
  auto blends = [&](auto rowsOf) {
    const auto start = std::chrono::steady_clock::now();
    for (int count : {32, 45, 64}) {
      for (int k = 0; k < 2; ++k) {
        rowsOf(target.data() + k, kSide, source.data(), kSide, nullptr, count, kRows, setup);
        rowsOf(target.data() + k * 3, kSide, source.data() + 5, kSide, nullptr, count, kRows,
               faded);
      }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  blends(&BlendSourceRows<Operator::Over>);
  blends(&BlendOverRowsWide);
  double narrow = 1e30, wide = 1e30;
  for (int round = 0; round < 7; ++round) {
    narrow = std::min(narrow, blends(&BlendSourceRows<Operator::Over>));
    wide = std::min(wide, blends(&BlendOverRowsWide));
  }
  return wide < narrow;
#else
  return false;
#endif
}

bool& WideBlendHeld() {
  static bool wide = MeasureWideBlend();
  return wide;
}

}  // namespace

bool HasWideBlend() {
#if KIT_GATHER_KERNELS
  return HasAvx512();
#else
  return false;
#endif
}

bool WideBlend() { return WideBlendHeld(); }

bool UseWideBlend(bool wide) {
  if (wide && !HasWideBlend()) return false;
  WideBlendHeld() = wide;
  return true;
}

void BlendRows(uint32_t* dst, int dstStride, const uint32_t* src, int srcStride, int count,
               int rows, const BlendSetup& setup) {
  if (count <= 0 || rows <= 0 || setup.factor <= 0) return;
  BlendSource(dst, dstStride, src, srcStride, nullptr, count, rows, setup);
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
  // Rows whose centre y + 0.5 lies in [top, bottom).
  int y0 = static_cast<int>(std::max(0.0, std::ceil(top - 0.5)));
  int y1 = static_cast<int>(std::min(static_cast<double>(height), std::ceil(bottom - 0.5)));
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
    double fx0 = std::ceil(left - 0.5), fx1 = std::ceil(right - 0.5);
    int x0 = static_cast<int>(std::max(0.0, fx0));
    int x1 = static_cast<int>(std::min(static_cast<double>(width), fx1));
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

// Linear blend of two premultiplied pixels, f/256 of b.
inline uint32_t Lerp(uint32_t a, uint32_t b, uint32_t f) {
  uint32_t g = 256 - f;
  uint32_t rb = (((a & 0x00FF00FFu) * g + (b & 0x00FF00FFu) * f) >> 8) & 0x00FF00FFu;
  uint32_t ag = (((a >> 8) & 0x00FF00FFu) * g + ((b >> 8) & 0x00FF00FFu) * f) & 0xFF00FF00u;
  return rb | ag;
}

template <bool repeat>
inline int Wrap(int64_t i, int size) {
  if constexpr (repeat) {
    int64_t r = i % size;
    return static_cast<int>(r < 0 ? r + size : r);
  }
  return static_cast<int>(i < 0 ? 0 : (i >= size ? size - 1 : i));
}

// Samples n pixels of an affine mapping into out: the first at source point (u, v) (16.16
// fixed point), each next one (du, dv) further. Nearest takes the pixel holding the point (a
// point on a boundary belongs to the pixel before it); bilinear weighs the four pixel centres
// around it. Outside the source, edge pixels repeat (or the whole source with `repeat`).
template <bool bilinear, bool repeat>
void SampleAffine(const PixelView& src, int64_t u, int64_t v, int64_t du, int64_t dv, int n,
                  uint32_t* out) {
  const int w = src.width, h = src.height;
  if constexpr (!bilinear) {
    for (int i = 0; i < n; ++i, u += du, v += dv) {
      out[i] = src.Row(Wrap<repeat>((v - 1) >> 16, h))[Wrap<repeat>((u - 1) >> 16, w)];
    }
    return;
  }
  for (int i = 0; i < n; ++i, u += du, v += dv) {
    int64_t x = u - 32768, y = v - 32768;
    int64_t x0 = x >> 16, y0 = y >> 16;
    uint32_t fx = static_cast<uint32_t>((x >> 8) & 0xFF), fy = static_cast<uint32_t>((y >> 8) & 0xFF);
    int c0 = Wrap<repeat>(x0, w), c1 = Wrap<repeat>(x0 + 1, w);
    const uint32_t* r0 = src.Row(Wrap<repeat>(y0, h));
    const uint32_t* r1 = src.Row(Wrap<repeat>(y0 + 1, h));
    out[i] = Lerp(Lerp(r0[c0], r0[c1], fx), Lerp(r1[c0], r1[c1], fx), fy);
  }
}

// The points of a walk SampleBilinearClamped takes: within +-2^29 (16.16 fixed point) of the
// origin, so that every step of the sampling fits 32-bit lanes.
constexpr int64_t kLanePointLimit = int64_t{1} << 29;

bool FitsLanes(const PixelView& src, int64_t u, int64_t v, int64_t du, int64_t dv, int n) {
  // The last group of eight is sampled whole.
  const int64_t last = (n + 7) / 8 * 8 - 1;
  const int64_t uEnd = u + last * du, vEnd = v + last * dv;
  auto inside = [](int64_t p) { return p > -kLanePointLimit && p < kLanePointLimit; };
  return inside(u) && inside(uEnd) && inside(v) && inside(vEnd) &&
         static_cast<int64_t>(src.stride) * src.height < INT32_MAX;
}

// Linear blend of pairs of premultiplied pixels, f/256 of b (Lerp in lanes), f from 0 to 256.
// The sums fit 16 bits (255 x 256 at most), so the products are taken in 16-bit lanes.
template <typename P>
[[gnu::always_inline]] inline P LerpLanes(P a, P b, P f) {
  using C = typename Lanes<P>::Channels;
  const C f16 = reinterpret_cast<C>(f | (f << 16));
  const C g16 = 256 - f16;
  auto channels = [](P p) { return reinterpret_cast<C>(p & 0x00FF00FFu); };
  const C rb = (channels(a) * g16 + channels(b) * f16) >> 8;
  const C ag = (channels(a >> 8) * g16 + channels(b >> 8) * f16) & 0xFF00;
  return reinterpret_cast<P>(rb) | reinterpret_cast<P>(ag);
}

template <typename I>
[[gnu::always_inline]] inline I ClampLanes(I i, int32_t last) {
  const I zero = I{};
  const I top = I{} + last;
  i = i < zero ? zero : i;
  return i > top ? top : i;
}

// Pairs of neighbouring pixels, each pair read at an offset from a base and its right
// neighbour: the left pixels in `left`, the right ones in `right`, read one by one.
struct PlainGather {
  template <typename P>
  [[gnu::always_inline]] void operator()(const uint32_t* base, typename Lanes<P>::Ints offsets,
                                         P& left, P& right) const {
    for (int k = 0; k < Lanes<P>::kCount; ++k) {
      left[k] = base[offsets[k]];
      right[k] = base[offsets[k] + 1];
    }
  }
};

// The same with each pair taken in one 64-bit read, half the reads; only worth it where the
// lanes are shuffled in one step (the AVX2 and AVX-512 builds).
struct PairGather {
  template <typename P>
  [[gnu::always_inline]] static void Split(P a, P b, P& left, P& right) {
    if constexpr (Lanes<P>::kCount == 8) {
      left = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
      right = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
    } else {
      left = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26,
                                     28, 30);
      right = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27,
                                      29, 31);
    }
  }
  template <typename P>
  [[gnu::always_inline]] void operator()(const uint32_t* base, typename Lanes<P>::Ints offsets,
                                         P& left, P& right) const {
    using Pairs = typename Lanes<P>::Pairs;
    constexpr int kHalf = Lanes<P>::kCount / 2;
    Pairs low, high;
    for (int k = 0; k < kHalf; ++k) {
      uint64_t pair;
      __builtin_memcpy(&pair, base + offsets[k], sizeof pair);
      low[k] = pair;
      __builtin_memcpy(&pair, base + offsets[k + kHalf], sizeof pair);
      high[k] = pair;
    }
    Split(reinterpret_cast<P>(low), reinterpret_cast<P>(high), left, right);
  }
};

#if KIT_GATHER_KERNELS
// Eight pairs in two AVX2 gathers. Only kernels built for AVX2 (flattened into a function of
// that target) use it.
struct Avx2Gather {
  [[gnu::target("avx2")]] void operator()(const uint32_t* base, Ints8 offsets, Pixels8& left,
                                          Pixels8& right) const {
    const int* from = reinterpret_cast<const int*>(base);
    left = reinterpret_cast<Pixels8>(
        _mm256_i32gather_epi32(from, reinterpret_cast<__m256i>(offsets), 4));
    right = reinterpret_cast<Pixels8>(
        _mm256_i32gather_epi32(from + 1, reinterpret_cast<__m256i>(offsets), 4));
  }
};

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

#define KIT_AVX512_KERNEL gnu::target("avx512f,avx512bw,avx512vl,avx512dq,avx2"), gnu::flatten
#endif

// Where the sampling kernels put a group of samples: into a row of samples (IntoRow), or, where
// the draw blends source-over with nothing masking the row, straight onto the target row
// (OverInto), which spares writing the samples and reading them back. Each is given the group's
// first index and, for the last group of a row, how many of its samples the row holds.
template <typename P>
struct IntoRow {
  uint32_t* out;
  [[gnu::always_inline]] void Full(int i, P samples) const { KIT_STORE8(out + i, samples); }
  [[gnu::always_inline]] void Part(int i, P samples, int count) const {
    for (int k = 0; k < count; ++k) out[i + k] = samples[k];
  }
};

// SampleAffine<true, false> a group of points at a time (eight or sixteen), for walks that
// FitsLanes on sources at least two pixels wide: the same steps in 32-bit lanes, the four pixels
// of each point read as two pairs of neighbours. A point whose two columns the edge clamps to
// one reads the pair beside the edge instead, weighed wholly to the clamped column (a weight of
// 0 or 256), which gives the same pixel the clamped columns give.
template <typename P, typename Put, typename Gather>
[[gnu::always_inline]] inline void SampleBilinearLanes(const PixelView& src, int64_t u,
                                                       int64_t v, int64_t du, int64_t dv, int n,
                                                       const Put& put, Gather gather) {
  using I = typename Lanes<P>::Ints;
  constexpr int kCount = Lanes<P>::kCount;
  I lanes;
  for (int k = 0; k < kCount; ++k) lanes[k] = k;
  const uint32_t* pixels = src.pixels;
  const int32_t stride = src.stride;
  const int32_t lastPair = src.width - 2;
  for (int i = 0; i < n; i += kCount) {
    const I x = (I{} + static_cast<int32_t>(u + i * du - 32768)) + lanes * static_cast<int32_t>(du);
    const I y = (I{} + static_cast<int32_t>(v + i * dv - 32768)) + lanes * static_cast<int32_t>(dv);
    const I x0 = x >> 16, y0 = y >> 16;
    I fx = (x >> 8) & 0xFF;
    fx = x0 < 0 ? I{} : fx;
    fx = x0 > lastPair ? I{} + 256 : fx;
    const P fy = reinterpret_cast<P>((y >> 8) & 0xFF);
    const I c = ClampLanes(x0, lastPair);
    const I r0 = ClampLanes(y0, src.height - 1) * stride;
    const I r1 = ClampLanes(y0 + 1, src.height - 1) * stride;
    P p00, p01, p10, p11;
    gather(pixels, r0 + c, p00, p01);
    gather(pixels, r1 + c, p10, p11);
    const P fxs = reinterpret_cast<P>(fx);
    const P result = LerpLanes(LerpLanes(p00, p01, fxs), LerpLanes(p10, p11, fxs), fy);
    if (i + kCount <= n) {
      put.Full(i, result);
    } else {
      put.Part(i, result, n - i);
    }
  }
}

void SampleBilinearPlain(const PixelView& src, int64_t u, int64_t v, int64_t du, int64_t dv,
                         int n, uint32_t* out) {
  SampleBilinearLanes<Pixels8>(src, u, v, du, dv, n, IntoRow<Pixels8>{out}, PlainGather{});
}

#if KIT_GATHER_KERNELS
[[gnu::target("avx2"), gnu::flatten]] void SampleBilinearPlainAvx2(const PixelView& src,
                                                                   int64_t u, int64_t v,
                                                                   int64_t du, int64_t dv, int n,
                                                                   uint32_t* out) {
  SampleBilinearLanes<Pixels8>(src, u, v, du, dv, n, IntoRow<Pixels8>{out}, PairGather{});
}

[[gnu::target("avx2"), gnu::flatten]] void SampleBilinearAvx2(const PixelView& src, int64_t u,
                                                              int64_t v, int64_t du, int64_t dv,
                                                              int n, uint32_t* out) {
  SampleBilinearLanes<Pixels8>(src, u, v, du, dv, n, IntoRow<Pixels8>{out}, Avx2Gather{});
}

[[KIT_AVX512_KERNEL]] void SampleBilinearPlainAvx512(const PixelView& src, int64_t u, int64_t v,
                                                     int64_t du, int64_t dv, int n,
                                                     uint32_t* out) {
  SampleBilinearLanes<Pixels16>(src, u, v, du, dv, n, IntoRow<Pixels16>{out}, PairGather{});
}
#endif

void SampleBilinearWith(SampleReads reads, const PixelView& src, int64_t u, int64_t v,
                        int64_t du, int64_t dv, int n, uint32_t* out) {
#if KIT_GATHER_KERNELS
  switch (reads) {
    case SampleReads::Plain: break;
    case SampleReads::PlainAvx2: return SampleBilinearPlainAvx2(src, u, v, du, dv, n, out);
    case SampleReads::Gathers: return SampleBilinearAvx2(src, u, v, du, dv, n, out);
    case SampleReads::PlainAvx512: return SampleBilinearPlainAvx512(src, u, v, du, dv, n, out);
  }
#endif
  (void)reads;
  SampleBilinearPlain(src, u, v, du, dv, n, out);
}

void SampleBilinearClamped(const PixelView& src, int64_t u, int64_t v, int64_t du, int64_t dv,
                           int n, uint32_t* out) {
  if (src.width < 2) return SampleAffine<true, false>(src, u, v, du, dv, n, out);
  SampleBilinearWith(Samplers().turnReads, src, u, v, du, dv, n, out);
}

// Bilinear samples of a group of points from their four pixels, each channel
// (tl (128 - wx) (128 - wy) + tr wx (128 - wy) + bl (128 - wx) wy + br wx wy) / 2^14 rounded
// down, wx and wy the weights of the right and lower pixels (7-bit; wx may also be 128). In
// 16-bit lanes: the vertical sums v (at most 255 x 128) are split into v / 128 and v mod 128,
// each weighed across, and the low part's whole 128ths carried into the high part before the
// last division, which gives the same quotient as the exact sum.
template <typename P>
[[gnu::always_inline]] inline P Bilinear7(P tl, P tr, P bl, P br, P wx, uint32_t wy) {
  using C = typename Lanes<P>::Channels;
  const C lower = C{} + static_cast<uint16_t>(wy);
  const C upper = 128 - lower;
  const C right = reinterpret_cast<C>(wx | (wx << 16));
  const C left = 128 - right;
  auto channels = [](P p) { return reinterpret_cast<C>(p & 0x00FF00FFu); };
  auto blend = [&](C t0, C t1, C b0, C b1) {
    const C v0 = t0 * upper + b0 * lower, v1 = t1 * upper + b1 * lower;
    const C high = (v0 >> 7) * left + (v1 >> 7) * right;
    const C low = (v0 & 127) * left + (v1 & 127) * right;
    return (high + (low >> 7)) >> 7;
  };
  const C rb = blend(channels(tl), channels(tr), channels(bl), channels(br));
  const C ag = blend(channels(tl >> 8), channels(tr >> 8), channels(bl >> 8), channels(br >> 8));
  return reinterpret_cast<P>(rb) | (reinterpret_cast<P>(ag) << 8);
}

// The source columns of a stretch for each target column. Nearest: the one pixel in `first`.
// Bilinear: the left pixel of the pair the sample weighs in `first` and the 7-bit weight of the
// right one; where the edge clamps both columns to one, the pair beside the edge weighed wholly
// to the clamped column (a weight of 0 or 128), which needs a source two pixels wide. Padded
// with zeros to whole groups of sixteen.
struct StretchColumns {
  std::vector<int32_t> first;
  std::vector<uint32_t> weight;
};

// One target row of a bilinear stretch from two source rows, a group of pixels at a time; out
// has room for whole groups of sixteen.
template <typename P, typename Put, typename Gather>
[[gnu::always_inline]] inline void SampleStretchLanes(const uint32_t* top,
                                                      const uint32_t* bottom, uint32_t weight,
                                                      const StretchColumns& columns, int n,
                                                      const Put& put, Gather gather) {
  constexpr int kCount = Lanes<P>::kCount;
  for (int i = 0; i < n; i += kCount) {
    typename Lanes<P>::Ints first;
    P wx, tl, tr, bl, br;
    KIT_LOAD8(first, columns.first.data() + i);
    KIT_LOAD8(wx, columns.weight.data() + i);
    gather(top, first, tl, tr);
    gather(bottom, first, bl, br);
    const P result = Bilinear7(tl, tr, bl, br, wx, weight);
    if (i + kCount <= n) {
      put.Full(i, result);
    } else {
      put.Part(i, result, n - i);
    }
  }
}

void SampleStretchPlain(const uint32_t* top, const uint32_t* bottom, uint32_t weight,
                        const StretchColumns& columns, int n, uint32_t* out) {
  SampleStretchLanes<Pixels8>(top, bottom, weight, columns, n, IntoRow<Pixels8>{out}, PlainGather{});
}

#if KIT_GATHER_KERNELS
[[gnu::target("avx2"), gnu::flatten]] void SampleStretchPlainAvx2(const uint32_t* top,
                                                                  const uint32_t* bottom,
                                                                  uint32_t weight,
                                                                  const StretchColumns& columns,
                                                                  int n, uint32_t* out) {
  SampleStretchLanes<Pixels8>(top, bottom, weight, columns, n, IntoRow<Pixels8>{out}, PairGather{});
}

[[gnu::target("avx2"), gnu::flatten]] void SampleStretchAvx2(const uint32_t* top,
                                                             const uint32_t* bottom,
                                                             uint32_t weight,
                                                             const StretchColumns& columns,
                                                             int n, uint32_t* out) {
  SampleStretchLanes<Pixels8>(top, bottom, weight, columns, n, IntoRow<Pixels8>{out}, Avx2Gather{});
}

[[KIT_AVX512_KERNEL]] void SampleStretchPlainAvx512(const uint32_t* top, const uint32_t* bottom,
                                                    uint32_t weight,
                                                    const StretchColumns& columns, int n,
                                                    uint32_t* out) {
  SampleStretchLanes<Pixels16>(top, bottom, weight, columns, n, IntoRow<Pixels16>{out}, PairGather{});
}
#endif

void SampleStretch(SampleReads reads, const uint32_t* top, const uint32_t* bottom,
                   uint32_t weight, const StretchColumns& columns, int n, uint32_t* out) {
#if KIT_GATHER_KERNELS
  switch (reads) {
    case SampleReads::Plain: break;
    case SampleReads::PlainAvx2:
      return SampleStretchPlainAvx2(top, bottom, weight, columns, n, out);
    case SampleReads::Gathers: return SampleStretchAvx2(top, bottom, weight, columns, n, out);
    case SampleReads::PlainAvx512:
      return SampleStretchPlainAvx512(top, bottom, weight, columns, n, out);
  }
#endif
  (void)reads;
  SampleStretchPlain(top, bottom, weight, columns, n, out);
}

#if KIT_GATHER_KERNELS
// The first `count` pixels of a group read and written with masks, which touch nothing past
// them (the end of a row may be the end of the target).
struct Avx2Part {
  [[gnu::target("avx2")]] static __m256i Lanes(int count) {
    const Ints8 lanes = {0, 1, 2, 3, 4, 5, 6, 7};
    return reinterpret_cast<__m256i>(lanes < count);
  }
  [[gnu::target("avx2")]] static Pixels8 Load(const uint32_t* p, int count) {
    return reinterpret_cast<Pixels8>(
        _mm256_maskload_epi32(reinterpret_cast<const int*>(p), Lanes(count)));
  }
  [[gnu::target("avx2")]] static void Store(uint32_t* p, Pixels8 v,
                                                               int count) {
    _mm256_maskstore_epi32(reinterpret_cast<int*>(p), Lanes(count),
                           reinterpret_cast<__m256i>(v));
  }
};

struct Avx512Part {
  [[gnu::target("avx512f")]] static Pixels16 Load(const uint32_t* p,
                                                                     int count) {
    return reinterpret_cast<Pixels16>(
        _mm512_maskz_loadu_epi32(static_cast<__mmask16>((1u << count) - 1), p));
  }
  [[gnu::target("avx512f")]] static void Store(uint32_t* p, Pixels16 v,
                                                                  int count) {
    _mm512_mask_storeu_epi32(p, static_cast<__mmask16>((1u << count) - 1),
                             reinterpret_cast<__m512i>(v));
  }
};

// Samples blended source-over onto a target row, with the steps of BlendSourceRows.
template <typename P, typename Masked>
struct OverInto {
  uint32_t* dst;
  SourceSteps<P> steps;
  [[gnu::always_inline]] void Full(int i, P samples) const {
    P d;
    KIT_LOAD8(d, dst + i);
    const P out = Combine<Operator::Over>(d, steps(samples));
    KIT_STORE8(dst + i, out);
  }
  [[gnu::always_inline]] void Part(int i, P samples, int count) const {
    const P d = Masked::Load(dst + i, count);
    Masked::Store(dst + i, Combine<Operator::Over>(d, steps(samples)), count);
  }
};

using OverInto8 = OverInto<Pixels8, Avx2Part>;
using OverInto16 = OverInto<Pixels16, Avx512Part>;

[[gnu::target("avx2"), gnu::flatten]] void SampleBilinearOverPlainAvx2(
    const PixelView& src, int64_t u, int64_t v, int64_t du, int64_t dv, int n, uint32_t* dst,
    const BlendSetup& setup) {
  SampleBilinearLanes<Pixels8>(src, u, v, du, dv, n, OverInto8{dst, SourceSteps<Pixels8>(setup)},
                               PairGather{});
}

[[gnu::target("avx2"), gnu::flatten]] void SampleBilinearOverAvx2(
    const PixelView& src, int64_t u, int64_t v, int64_t du, int64_t dv, int n, uint32_t* dst,
    const BlendSetup& setup) {
  SampleBilinearLanes<Pixels8>(src, u, v, du, dv, n, OverInto8{dst, SourceSteps<Pixels8>(setup)},
                               Avx2Gather{});
}

[[KIT_AVX512_KERNEL]] void SampleBilinearOverPlainAvx512(const PixelView& src, int64_t u,
                                                         int64_t v, int64_t du, int64_t dv,
                                                         int n, uint32_t* dst,
                                                         const BlendSetup& setup) {
  SampleBilinearLanes<Pixels16>(src, u, v, du, dv, n,
                                OverInto16{dst, SourceSteps<Pixels16>(setup)}, PairGather{});
}

[[gnu::target("avx2"), gnu::flatten]] void SampleStretchOverPlainAvx2(
    const uint32_t* top, const uint32_t* bottom, uint32_t weight, const StretchColumns& columns,
    int n, uint32_t* dst, const BlendSetup& setup) {
  SampleStretchLanes<Pixels8>(top, bottom, weight, columns, n,
                              OverInto8{dst, SourceSteps<Pixels8>(setup)}, PairGather{});
}

[[gnu::target("avx2"), gnu::flatten]] void SampleStretchOverAvx2(
    const uint32_t* top, const uint32_t* bottom, uint32_t weight, const StretchColumns& columns,
    int n, uint32_t* dst, const BlendSetup& setup) {
  SampleStretchLanes<Pixels8>(top, bottom, weight, columns, n,
                              OverInto8{dst, SourceSteps<Pixels8>(setup)}, Avx2Gather{});
}

[[KIT_AVX512_KERNEL]] void SampleStretchOverPlainAvx512(const uint32_t* top,
                                                        const uint32_t* bottom, uint32_t weight,
                                                        const StretchColumns& columns, int n,
                                                        uint32_t* dst, const BlendSetup& setup) {
  SampleStretchLanes<Pixels16>(top, bottom, weight, columns, n,
                               OverInto16{dst, SourceSteps<Pixels16>(setup)}, PairGather{});
}
#endif

// Whether a draw's samples may go straight onto the target: a source-over blend of some weight
// by reads that have a build doing it, from a source apart from the target's pixels. The row
// must also have no mask.
bool SamplesGoOnto(SampleReads reads, const BlendSetup& setup) {
#if KIT_GATHER_KERNELS
  return reads != SampleReads::Plain && setup.op == Operator::Over && setup.factor > 0;
#else
  (void)reads;
  (void)setup;
  return false;
#endif
}

// SampleBilinearWith, then the samples blended source-over onto dst, for SamplesGoOnto draws.
void SampleBilinearOnto(SampleReads reads, const PixelView& src, int64_t u, int64_t v,
                        int64_t du, int64_t dv, int n, uint32_t* dst, const BlendSetup& setup) {
#if KIT_GATHER_KERNELS
  switch (reads) {
    case SampleReads::Plain: break;
    case SampleReads::PlainAvx2:
      return SampleBilinearOverPlainAvx2(src, u, v, du, dv, n, dst, setup);
    case SampleReads::Gathers: return SampleBilinearOverAvx2(src, u, v, du, dv, n, dst, setup);
    case SampleReads::PlainAvx512:
      return SampleBilinearOverPlainAvx512(src, u, v, du, dv, n, dst, setup);
  }
#endif
  (void)reads, (void)src, (void)u, (void)v, (void)du, (void)dv, (void)n, (void)dst, (void)setup;
}

// SampleStretch, then the samples blended source-over onto dst, for SamplesGoOnto draws.
void SampleStretchOnto(SampleReads reads, const uint32_t* top, const uint32_t* bottom,
                       uint32_t weight, const StretchColumns& columns, int n, uint32_t* dst,
                       const BlendSetup& setup) {
#if KIT_GATHER_KERNELS
  switch (reads) {
    case SampleReads::Plain: break;
    case SampleReads::PlainAvx2:
      return SampleStretchOverPlainAvx2(top, bottom, weight, columns, n, dst, setup);
    case SampleReads::Gathers:
      return SampleStretchOverAvx2(top, bottom, weight, columns, n, dst, setup);
    case SampleReads::PlainAvx512:
      return SampleStretchOverPlainAvx512(top, bottom, weight, columns, n, dst, setup);
  }
#endif
  (void)reads, (void)top, (void)bottom, (void)weight, (void)columns, (void)n, (void)dst,
      (void)setup;
}

// The source position of the target pixel centre X + 1/2 along one axis, in 16.16 fixed point,
// rounded as a fixed-point transform rounds it.
int64_t StretchPosition(int32_t k, int64_t t, int64_t X) {
  return k * X + t + ((static_cast<int64_t>(k) * 32768 + 32768) >> 16);
}

// The draws whose pixels are sure to be those of pixman's transforms: positions well inside
// 16.16 fixed point, and images and targets below the 32767 pixels past which pixman draws
// nothing.
constexpr int64_t kStretchPositionLimit = int64_t{1} << 30;
constexpr int kStretchSizeLimit = 0x7FFE;
bool FitsFixed(int64_t position) {
  return position > -kStretchPositionLimit && position < kStretchPositionLimit;
}

// What a sample reads along one axis at a source position: the pixel (bilinear: the first of
// the two) and the weight of the second, clamped to the image.
struct AxisSample {
  int32_t first, second;
  uint32_t weight;
};
inline AxisSample SampleOnAxis(int64_t position, bool bilinear, int size) {
  auto clamp = [size](int64_t i) {
    return static_cast<int32_t>(std::clamp<int64_t>(i, 0, size - 1));
  };
  if (!bilinear) {
    const int64_t i = (position - 1) >> 16;
    return {clamp(i), clamp(i), 0};
  }
  const int64_t p = position - 32768;
  return {clamp(p >> 16), clamp((p >> 16) + 1), static_cast<uint32_t>((p >> 9) & 127)};
}

// The room a row of n stretched pixels is sampled into: whole groups of sixteen.
std::size_t StretchRowRoom(int n) { return (static_cast<std::size_t>(n) + 15) / 16 * 16; }

#if KIT_GATHER_KERNELS
// An enlarging bilinear stretch in two passes, each source row weighed across once and the
// target rows mixed down from the two rows they fall between, where a target row otherwise weighs
// its two source rows across again. The sums are exact: across, each channel's
// t0 (128 - wx) + t1 wx (at most 255 x 128) is kept whole in 16 bits; down, the two sums are
// split into their 128ths and their remainders as Bilinear7 splits its vertical sums, which
// gives Bilinear7's quotient. The samples are blended source-over as they are taken.
template <typename P, typename Gather>
[[gnu::always_inline]] inline void StretchAcrossThenDown(const PixelView& source,
                                                         const PixelView& target,
                                                         const StretchColumns& columns,
                                                         const StretchSteps& steps, int x0,
                                                         int y0, int y1, int n,
                                                         const BlendSetup& setup,
                                                         Gather gather) {
  using C = typename Lanes<P>::Channels;
  constexpr int kCount = Lanes<P>::kCount;
  const int groups = (n + kCount - 1) / kCount;
  // Two source rows weighed across, each as its red-blue and alpha-green channel sums, a group
  // of sums taking the room of a group of pixels (read and written unaligned).
  static std::vector<uint32_t> held;
  const std::size_t room = static_cast<std::size_t>(groups) * kCount;
  held.resize(room * 4);
  uint32_t* rb[2] = {held.data(), held.data() + room};
  uint32_t* ag[2] = {held.data() + 2 * room, held.data() + 3 * room};
  auto load = [](const uint32_t* at) {
    C sums;
    KIT_LOAD8(sums, at);
    return sums;
  };
  int heldRow[2] = {-1, -1};
  auto channels = [](P p) { return reinterpret_cast<C>(p & 0x00FF00FFu); };
  auto across = [&](int slot, int sourceRow) {
    const uint32_t* from = source.Row(sourceRow);
    for (int g = 0; g < groups; ++g) {
      typename Lanes<P>::Ints first;
      P wx, left, right;
      KIT_LOAD8(first, columns.first.data() + g * kCount);
      KIT_LOAD8(wx, columns.weight.data() + g * kCount);
      gather(from, first, left, right);
      const C toRight = reinterpret_cast<C>(wx | (wx << 16));
      const C toLeft = 128 - toRight;
      const C redBlue = channels(left) * toLeft + channels(right) * toRight;
      const C alphaGreen = channels(left >> 8) * toLeft + channels(right >> 8) * toRight;
      KIT_STORE8(rb[slot] + g * kCount, redBlue);
      KIT_STORE8(ag[slot] + g * kCount, alphaGreen);
    }
    heldRow[slot] = sourceRow;
  };
  auto slotOf = [&](int sourceRow) {
    return heldRow[0] == sourceRow ? 0 : heldRow[1] == sourceRow ? 1 : -1;
  };
  const SourceSteps<P> sourceSteps(setup);
  for (int y = y0; y < y1; ++y) {
    const AxisSample r =
        SampleOnAxis(StretchPosition(steps.ky, steps.ty, y), true, source.height);
    int top = slotOf(r.first);
    if (top < 0) {
      top = slotOf(r.second) == 0 ? 1 : 0;
      across(top, r.first);
    }
    int bottom = slotOf(r.second);
    if (bottom < 0) {
      bottom = 1 - top;
      across(bottom, r.second);
    }
    const C lower = C{} + static_cast<uint16_t>(r.weight);
    const C upper = 128 - lower;
    auto down = [&](C t, C b) {
      const C high = (t >> 7) * upper + (b >> 7) * lower;
      const C low = (t & 127) * upper + (b & 127) * lower;
      return (high + (low >> 7)) >> 7;
    };
    const OverInto<P, std::conditional_t<kCount == 8, Avx2Part, Avx512Part>> put{
        target.Row(y) + x0, sourceSteps};
    for (int g = 0; g < groups; ++g) {
      const int i = g * kCount;
      const P samples =
          reinterpret_cast<P>(down(load(rb[top] + i), load(rb[bottom] + i))) |
          (reinterpret_cast<P>(down(load(ag[top] + i), load(ag[bottom] + i))) << 8);
      if (i + kCount <= n) {
        put.Full(i, samples);
      } else {
        put.Part(i, samples, n - i);
      }
    }
  }
}

[[gnu::target("avx2"), gnu::flatten]] void StretchOverPlainAvx2(
    const PixelView& source, const PixelView& target, const StretchColumns& columns,
    const StretchSteps& steps, int x0, int y0, int y1, int n, const BlendSetup& setup) {
  StretchAcrossThenDown<Pixels8>(source, target, columns, steps, x0, y0, y1, n, setup,
                                 PairGather{});
}

[[gnu::target("avx2"), gnu::flatten]] void StretchOverAvx2(
    const PixelView& source, const PixelView& target, const StretchColumns& columns,
    const StretchSteps& steps, int x0, int y0, int y1, int n, const BlendSetup& setup) {
  StretchAcrossThenDown<Pixels8>(source, target, columns, steps, x0, y0, y1, n, setup,
                                 Avx2Gather{});
}

[[KIT_AVX512_KERNEL]] void StretchOverPlainAvx512(const PixelView& source,
                                                  const PixelView& target,
                                                  const StretchColumns& columns,
                                                  const StretchSteps& steps, int x0, int y0,
                                                  int y1, int n, const BlendSetup& setup) {
  StretchAcrossThenDown<Pixels16>(source, target, columns, steps, x0, y0, y1, n, setup,
                                  PairGather{});
}
#endif

// StretchAcrossThenDown by `reads`, for SamplesGoOnto draws; false, with nothing drawn, for reads
// without such a build.
bool StretchAcrossThenDownWith(SampleReads reads, const PixelView& source,
                               const PixelView& target, const StretchColumns& columns,
                               const StretchSteps& steps, int x0, int y0, int y1, int n,
                               const BlendSetup& setup) {
#if KIT_GATHER_KERNELS
  switch (reads) {
    case SampleReads::Plain: break;
    case SampleReads::PlainAvx2:
      StretchOverPlainAvx2(source, target, columns, steps, x0, y0, y1, n, setup);
      return true;
    case SampleReads::Gathers:
      StretchOverAvx2(source, target, columns, steps, x0, y0, y1, n, setup);
      return true;
    case SampleReads::PlainAvx512:
      StretchOverPlainAvx512(source, target, columns, steps, x0, y0, y1, n, setup);
      return true;
  }
#endif
  (void)reads, (void)source, (void)target, (void)columns, (void)steps, (void)x0, (void)y0,
      (void)y1, (void)n, (void)setup;
  return false;
}

// The rows of DrawStretched onto a target view, read as `reads` says, each sampled into `row`
// (of StretchRowRoom pixels); the screen mask applies when `masked`.
void StretchRows(const PixelView& source, const PixelView& target, const StretchSteps& steps,
                 int x0, int y0, int x1, int y1, bool bilinear, const BlendSetup& setup,
                 SampleReads reads, bool masked, uint32_t* row) {
  const int n = x1 - x0;
  const std::size_t padded = StretchRowRoom(n);
  static StretchColumns columns;
  columns.first.assign(padded, 0);
  columns.weight.assign(padded, 0);
  // The columns' positions step by kx from the first (StretchPosition is linear in X). A
  // bilinear sample clamped at an edge reads the pair beside it, weighed wholly to the edge
  // column.
  const int64_t start = StretchPosition(steps.kx, steps.tx, x0);
  const int64_t last = source.width - 1;
  int32_t* first = columns.first.data();
  uint32_t* weight = columns.weight.data();
  if (bilinear) {
    for (int i = 0; i < n; ++i) {
      const int64_t p = start + int64_t{steps.kx} * i - 32768;
      const int64_t q = p >> 16;
      first[i] = static_cast<int32_t>(q < 0 ? 0 : q >= last ? last - 1 : q);
      weight[i] = q < 0 ? 0 : q >= last ? 128 : static_cast<uint32_t>((p >> 9) & 127);
    }
  } else {
    for (int i = 0; i < n; ++i) {
      const int64_t q = (start + int64_t{steps.kx} * i - 1) >> 16;
      first[i] = static_cast<int32_t>(std::clamp<int64_t>(q, 0, last));
    }
  }
  // Samples blended as they are taken, where they may be.
  const bool onto = bilinear && SamplesGoOnto(reads, setup);
  // Enlarged down the rows, with nothing masking them: each source row weighed across once.
  if (onto && std::abs(int64_t{steps.ky}) < 65536 && !(masked && State().maskEnabled) &&
      StretchAcrossThenDownWith(reads, source, target, columns, steps, x0, y0, y1, n, setup)) {
    return;
  }
  for (int y = y0; y < y1; ++y) {
    bool blocked = false;
    const uint8_t* mask = masked ? MaskRow(x0, y, n, blocked) : nullptr;
    if (blocked) continue;
    const AxisSample r =
        SampleOnAxis(StretchPosition(steps.ky, steps.ty, y), bilinear, source.height);
    const uint32_t* top = source.Row(r.first);
    if (onto && mask == nullptr) {
      SampleStretchOnto(reads, top, source.Row(r.second), r.weight, columns, n,
                        target.Row(y) + x0, setup);
      continue;
    }
    if (bilinear) {
      SampleStretch(reads, top, source.Row(r.second), r.weight, columns, n, row);
    } else {
      for (int i = 0; i < n; ++i) row[i] = top[columns.first[i]];
    }
    BlendRow(target.Row(y) + x0, row, 0, nullptr, mask, n, setup);
  }
}

}  // namespace

bool DrawStretched(ImageRecord& original, bool transparent, const StretchSteps& steps, int x0,
                   int y0, int x1, int y1) {
  if (x0 >= x1 || y0 >= y1) return true;
  Target target;
  if (!CurrentTarget(target)) return true;
  ImageRecord copy;
  const PixelView source = ViewOf(ApartFromTarget(original, target, copy));
  if (source.Empty()) return true;
  const SamplerChoice& samplers = Samplers();
  if (samplers.stretchByPixman) return false;
  if (source.width < 2 || source.width >= kStretchSizeLimit || source.height >= kStretchSizeLimit ||
      x1 >= kStretchSizeLimit || y1 >= kStretchSizeLimit ||
      !FitsFixed(StretchPosition(steps.kx, steps.tx, x0)) ||
      !FitsFixed(StretchPosition(steps.kx, steps.tx, x1 - 1)) ||
      !FitsFixed(StretchPosition(steps.ky, steps.ty, y0)) ||
      !FitsFixed(StretchPosition(steps.ky, steps.ty, y1 - 1))) {
    return false;
  }
  StretchRows(source, target.view, steps, x0, y0, x1, y1, State().sampleFilter != 0,
              SetupFromState(transparent), samplers.stretchReads, true,
              ScratchPixels(StretchRowRoom(x1 - x0)));
  return true;
}

namespace {

// The draws the choice of samplers is timed on, each way in turn: a source of soft and opaque
// pixels, a 32 x 32 frame enlarged half again and a 64 x 64 image to 128 x 96 as stretches, and
// 24 rows of 96 points turned and shrunk as the turned samples.
struct SamplerBench {
  static constexpr int kSource = 64, kWidth = 128, kHeight = 96, kTurnRows = 24, kTurnPoints = 96;
  std::vector<uint32_t> source, target, row, samples;
  PixelView sourceView, frameView, targetView;
  std::shared_ptr<pixman_image_t> pixmanSource, pixmanFrame, pixmanTarget;

  SamplerBench()
      : source(kSource * kSource), target(kWidth * kHeight, 0xFF204060u),
        row(StretchRowRoom(kWidth)), samples(kTurnPoints + 16) {
    for (int y = 0; y < kSource; ++y) {
      for (int x = 0; x < kSource; ++x) {
        const uint32_t a = (x + y) % 5 == 0 ? 0x80u : 0xFFu;
        const uint32_t c = (x * 37 + y * 11) & 0x7F;
        source[y * kSource + x] = a << 24 | c << 16 | (c ^ 0x55) << 8 | (a - c);
      }
    }
    sourceView = {source.data(), kSource, kSource, kSource, true};
    frameView = {source.data(), kSource, 32, 32, true};
    targetView = {target.data(), kWidth, kWidth, kHeight, true};
    auto image = [](uint32_t* pixels, int w, int h, int stride) {
      return std::shared_ptr<pixman_image_t>(
          pixman_image_create_bits_no_clear(PIXMAN_a8r8g8b8, w, h, pixels, stride * 4),
          pixman_image_unref);
    };
    pixmanSource = image(source.data(), kSource, kSource, kSource);
    pixmanFrame = image(source.data(), 32, 32, kSource);
    pixmanTarget = image(target.data(), kWidth, kHeight, kWidth);
  }

  // Enlarged half again from (4, 8); two thirds of the source to the whole target.
  static constexpr StretchSteps kFrameSteps{43691, -4 * 43691, 43691, -8 * 43691};
  static constexpr StretchSteps kImageSteps{32768, 0, 43691, 0};

  void Stretches(SampleReads reads) {
    const BlendSetup setup;
    StretchRows(frameView, targetView, kFrameSteps, 4, 8, 52, 56, true, setup, reads, false,
                row.data());
    StretchRows(sourceView, targetView, kImageSteps, 0, 0, kWidth, kHeight, true, setup, reads,
                false, row.data());
  }

  void PixmanStretch(pixman_image_t* from, const StretchSteps& steps, int x0, int y0, int x1,
                     int y1) {
    pixman_transform_t transform;
    pixman_transform_init_identity(&transform);
    transform.matrix[0][0] = steps.kx;
    transform.matrix[0][2] = steps.tx;
    transform.matrix[1][1] = steps.ky;
    transform.matrix[1][2] = steps.ty;
    pixman_image_set_transform(from, &transform);
    pixman_image_set_filter(from, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(from, PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_OVER, from, nullptr, pixmanTarget.get(), x0, y0, 0, 0, x0,
                             y0, x1 - x0, y1 - y0);
    pixman_image_set_transform(from, nullptr);
    pixman_image_set_filter(from, PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_image_set_repeat(from, PIXMAN_REPEAT_NONE);
  }

  void PixmanStretches() {
    PixmanStretch(pixmanFrame.get(), kFrameSteps, 4, 8, 52, 56);
    PixmanStretch(pixmanSource.get(), kImageSteps, 0, 0, kWidth, kHeight);
  }

  // Turned by about 25 degrees and shrunk to 0.83, from near the source's centre.
  void Turns(SampleReads reads) {
    const int64_t du = 49000, dv = 23000;
    for (int row = 0; row < kTurnRows; ++row) {
      const int64_t u = 8 * 65536 - row * dv, v = 4 * 65536 + row * du;
      SampleBilinearWith(reads, sourceView, u, v, du, dv, kTurnPoints, samples.data());
    }
  }
};

double SecondsOf(const auto& draw) {
  const auto start = std::chrono::steady_clock::now();
  draw();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

SamplerChoice& HeldSamplers() {
  static SamplerChoice choice = MeasureSamplers();
  return choice;
}

}  // namespace

bool HasSampleReads(SampleReads reads) {
#if KIT_GATHER_KERNELS
  if (reads == SampleReads::PlainAvx512) return HasAvx512();
  if (reads != SampleReads::Plain) return HasAvx2();
#endif
  return reads == SampleReads::Plain;
}

SamplerChoice MeasureSamplers() {
  std::vector<SampleReads> ways;
  for (SampleReads reads : {SampleReads::Plain, SampleReads::PlainAvx2, SampleReads::Gathers,
                            SampleReads::PlainAvx512}) {
    if (HasSampleReads(reads)) ways.push_back(reads);
  }
  SamplerBench bench;
  // The shortest of seven rounds, every way once in each: a round another program took the
  // processor from counts for nothing.
  constexpr int kRounds = 7;
  constexpr double kNever = 1e30;
  std::vector<double> stretch(ways.size(), kNever), turn(ways.size(), kNever);
  double pixman = kNever;
  for (int round = 0; round < kRounds; ++round) {
    pixman = std::min(pixman, SecondsOf([&] { bench.PixmanStretches(); }));
    for (std::size_t w = 0; w < ways.size(); ++w) {
      stretch[w] = std::min(stretch[w], SecondsOf([&] { bench.Stretches(ways[w]); }));
      turn[w] = std::min(turn[w], SecondsOf([&] { bench.Turns(ways[w]); }));
    }
  }
  // The first way of the shortest time: ties go to the simpler reads.
  auto fastest = [&](const std::vector<double>& times) {
    return static_cast<std::size_t>(std::min_element(times.begin(), times.end()) - times.begin());
  };
  SamplerChoice choice;
  const std::size_t stretchWay = fastest(stretch);
  choice.stretchReads = ways[stretchWay];
  choice.stretchByPixman = pixman <= stretch[stretchWay];
  choice.turnReads = ways[fastest(turn)];
  return choice;
}

const SamplerChoice& Samplers() { return HeldSamplers(); }

bool UseSamplers(const SamplerChoice& choice) {
  if (!HasSampleReads(choice.stretchReads) || !HasSampleReads(choice.turnReads)) return false;
  HeldSamplers() = choice;
  return true;
}

namespace {

int64_t ToFixed64(double v) {
  // llround written out (the library call costs more than the rest of a span's set-up): the
  // value truncated, then moved away from zero by a remainder of a half or more. Below 2^63 the
  // conversions are exact, and from 2^52 on every value is whole.
  const double scaled = std::clamp(v, -1e12, 1e12) * 65536.0;
  if (std::isnan(scaled)) return std::llround(scaled);
  int64_t whole = static_cast<int64_t>(scaled);
  const double rest = scaled - static_cast<double>(whole);
  if (rest >= 0.5) ++whole;
  else if (rest <= -0.5) --whole;
  return whole;
}

}  // namespace

namespace {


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
    // Affine: sample each span directly.
    PixelView source = ViewOf(image);
    if (source.Empty()) return;
    if (counted) CountImageDraw();
    BlendSetup setup = SetupFromState(transparent);
    bool bilinear = State().sampleFilter != 0;
    int64_t du = ToFixed64(m[0]), dv = ToFixed64(m[3]);
    // A mapping that moves by whole pixels only samples every target pixel at a source pixel's
    // centre, where both filters give that pixel: rows inside the source are blended from it.
    const double kLargestShift = 1e9;
    const bool wholeShift = m[0] == 1 && m[1] == 0 && m[3] == 0 && m[4] == 1 &&
                            std::fabs(m[2]) < kLargestShift && std::fabs(m[5]) < kLargestShift &&
                            m[2] == std::floor(m[2]) && m[5] == std::floor(m[5]);
    // Rows drawn from the source rows go together while nothing masks them.
    const bool together = wholeShift && !State().maskEnabled;
    // Turned samples blended as they are taken, where they may be, from sources two pixels wide
    // and more.
    const SampleReads turnReads = bilinear ? Samplers().turnReads : SampleReads::Plain;
    const bool onto =
        bilinear && !repeat && source.width >= 2 && SamplesGoOnto(turnReads, setup);
    for (std::size_t k = 0; k < spans.size(); ++k) {
      const Span& span = spans[k];
      int n = span.x1 - span.x0;
      bool blocked = false;
      const uint8_t* mask = MaskRow(span.x0, span.y, n, blocked);
      if (blocked) continue;
      if (wholeShift) {
        const int64_t sx = span.x0 + static_cast<int64_t>(m[2]);
        const int64_t sy = span.y + static_cast<int64_t>(m[5]);
        if (sx >= 0 && sx + n <= source.width && sy >= 0 && sy < source.height) {
          const uint32_t* from = source.Row(static_cast<int>(sy)) + sx;
          if (!together) {
            BlendRow(target.view.Row(span.y) + span.x0, from, 0, nullptr, mask, n, setup);
            continue;
          }
          std::size_t rows = 1;
          while (k + rows < spans.size() && spans[k + rows].y == span.y + int(rows) &&
                 spans[k + rows].x0 == span.x0 && spans[k + rows].x1 == span.x1 &&
                 sy + int64_t(rows) < source.height) {
            ++rows;
          }
          BlendRows(target.view.Row(span.y) + span.x0, target.view.stride, from, source.stride, n,
                    int(rows), setup);
          k += rows - 1;
          continue;
        }
      }
      double cx = span.x0 + 0.5, cy = span.y + 0.5;
      uint32_t* row = ScratchPixels(static_cast<std::size_t>(n));
      int64_t u = ToFixed64(m[0] * cx + m[1] * cy + m[2]);
      int64_t v = ToFixed64(m[3] * cx + m[4] * cy + m[5]);
      if (bilinear) {
        if (repeat) {
          SampleAffine<true, true>(source, u, v, du, dv, n, row);
        } else if (FitsLanes(source, u, v, du, dv, n)) {
          if (onto && mask == nullptr) {
            SampleBilinearOnto(turnReads, source, u, v, du, dv, n,
                               target.view.Row(span.y) + span.x0, setup);
            continue;
          }
          SampleBilinearClamped(source, u, v, du, dv, n, row);
        } else {
          SampleAffine<true, false>(source, u, v, du, dv, n, row);
        }
      } else {
        if (repeat) SampleAffine<false, true>(source, u, v, du, dv, n, row);
        else SampleAffine<false, false>(source, u, v, du, dv, n, row);
      }
      BlendRow(target.view.Row(span.y) + span.x0, row, 0, nullptr, mask, n, setup);
    }
    return;
  }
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

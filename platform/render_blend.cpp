// The row blends: every blend operator onto a row of the target from a row of source pixels or
// one colour, with coverage and mask, and the source rows blended a group at a time (eight
// pixels, or sixteen where the wide blend is taken). Each operator's formula is written once,
// in render_kernels.h.
#include <algorithm>
#include <cstddef>

#include "platform/render_kernels.h"

#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"  // whole vectors pass only between inlined helpers
#endif

namespace kit::render {
namespace {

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
#endif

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

void BlendOverRowsBy(bool wide, uint32_t* dst, std::ptrdiff_t dstStride, const uint32_t* src,
                     std::ptrdiff_t srcStride, int count, int rows, const BlendSetup& setup) {
#if KIT_GATHER_KERNELS
  if (wide) {
    return BlendOverRowsWide(dst, dstStride, src, srcStride, nullptr, count, rows, setup);
  }
#endif
  (void)wide;
  BlendSourceRows<Operator::Over>(dst, dstStride, src, srcStride, nullptr, count, rows, setup);
}

void BlendRows(uint32_t* dst, int dstStride, const uint32_t* src, int srcStride, int count,
               int rows, const BlendSetup& setup) {
  if (count <= 0 || rows <= 0 || setup.factor <= 0) return;
  BlendSource(dst, dstStride, src, srcStride, nullptr, count, rows, setup);
}

}  // namespace kit::render

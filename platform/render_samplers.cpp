// The samplers: the pixels a stretched or turned draw takes from its source, nearest or
// bilinear, one by one or a group of eight or sixteen points at a time, into a row of samples or
// blended source-over onto the target as they are taken, by each way of reading the source
// (SampleReads). The kernels of each way are built for the processor it needs and gathered in
// one table; which way a draw takes is chosen in render_choice.cpp.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <vector>

#include "platform/render_kernels.h"

#if KIT_GATHER_KERNELS
#include <immintrin.h>
#endif

#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"  // whole vectors pass only between inlined helpers
#endif

namespace kit::render {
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

// The points of a walk the lanes sample: within +-2^29 (16.16 fixed point) of the origin, so
// that every step of the sampling fits 32-bit lanes.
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
  auto channels = [](P p) __attribute__((always_inline)) {
    return reinterpret_cast<C>(p & 0x00FF00FFu);
  };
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
  auto channels = [](P p) __attribute__((always_inline)) {
    return reinterpret_cast<C>(p & 0x00FF00FFu);
  };
  auto blend = [&](C t0, C t1, C b0, C b1) __attribute__((always_inline)) {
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
#endif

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

// An enlarging bilinear stretch in two passes, each source row weighed across once and the
// target rows mixed down from the two rows they fall between, where a target row otherwise weighs
// its two source rows across again. The sums are exact: across, each channel's
// t0 (128 - wx) + t1 wx (at most 255 x 128) is kept whole in 16 bits; down, the two sums are
// split into their 128ths and their remainders as Bilinear7 splits its vertical sums, which
// gives Bilinear7's quotient. The samples are blended source-over as they are taken.
template <typename P, typename Masked, typename Gather>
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
  auto load = [](const uint32_t* at) __attribute__((always_inline)) {
    C sums;
    KIT_LOAD8(sums, at);
    return sums;
  };
  int heldRow[2] = {-1, -1};
  auto channels = [](P p) __attribute__((always_inline)) {
    return reinterpret_cast<C>(p & 0x00FF00FFu);
  };
  auto across = [&](int slot, int sourceRow) __attribute__((always_inline)) {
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
    auto down = [&](C t, C b) __attribute__((always_inline)) {
      const C high = (t >> 7) * upper + (b >> 7) * lower;
      const C low = (t & 127) * upper + (b & 127) * lower;
      return (high + (low >> 7)) >> 7;
    };
    const OverInto<P, Masked> put{target.Row(y) + x0, sourceSteps};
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

// The kernels of one way of reading: the lanes P, the reads of pairs Gather and, for samples
// blended as they are taken, the reads and writes of a row's last part Masked; the attributes
// given build them for the processor the way needs. Only the kernels a table entry names are
// built.
#define KIT_SAMPLER_FAMILY(Family, ...)                                                        \
  template <typename P, typename Gather, typename Masked>                                      \
  struct Family {                                                                              \
    __VA_ARGS__ static void BilinearInto(const PixelView& src, int64_t u, int64_t v,           \
                                         int64_t du, int64_t dv, int n, uint32_t* out) {       \
      SampleBilinearLanes<P>(src, u, v, du, dv, n, IntoRow<P>{out}, Gather{});                 \
    }                                                                                          \
    __VA_ARGS__ static void StretchInto(const uint32_t* top, const uint32_t* bottom,           \
                                        uint32_t weight, const StretchColumns& columns, int n, \
                                        uint32_t* out) {                                       \
      SampleStretchLanes<P>(top, bottom, weight, columns, n, IntoRow<P>{out}, Gather{});       \
    }                                                                                          \
    __VA_ARGS__ static void BilinearOnto(const PixelView& src, int64_t u, int64_t v,           \
                                         int64_t du, int64_t dv, int n, uint32_t* dst,         \
                                         const BlendSetup& setup) {                            \
      SampleBilinearLanes<P>(src, u, v, du, dv, n, OverInto<P, Masked>{dst, SourceSteps<P>(setup)}, \
                             Gather{});                                                        \
    }                                                                                          \
    __VA_ARGS__ static void StretchOnto(const uint32_t* top, const uint32_t* bottom,           \
                                        uint32_t weight, const StretchColumns& columns, int n, \
                                        uint32_t* dst, const BlendSetup& setup) {              \
      SampleStretchLanes<P>(top, bottom, weight, columns, n,                                   \
                            OverInto<P, Masked>{dst, SourceSteps<P>(setup)}, Gather{});        \
    }                                                                                          \
    __VA_ARGS__ static void AcrossThenDown(const PixelView& source, const PixelView& target,   \
                                           const StretchColumns& columns,                      \
                                           const StretchSteps& steps, int x0, int y0, int y1,  \
                                           int n, const BlendSetup& setup) {                   \
      StretchAcrossThenDown<P, Masked>(source, target, columns, steps, x0, y0, y1, n, setup,   \
                                       Gather{});                                              \
    }                                                                                          \
  };

KIT_SAMPLER_FAMILY(BaselineKernels, )
#if KIT_GATHER_KERNELS
KIT_SAMPLER_FAMILY(Avx2Kernels, [[gnu::target("avx2"), gnu::flatten]])
KIT_SAMPLER_FAMILY(Avx512Kernels, [[KIT_AVX512_KERNEL]])
#endif
#undef KIT_SAMPLER_FAMILY

// The kernels of a way: samples into a row, and, where the way has them, samples blended
// source-over as they are taken (StretchRows' enlarging stretch in two passes among them).
struct SamplerKernels {
  void (*bilinearInto)(const PixelView&, int64_t, int64_t, int64_t, int64_t, int, uint32_t*);
  void (*stretchInto)(const uint32_t*, const uint32_t*, uint32_t, const StretchColumns&, int,
                      uint32_t*);
  void (*bilinearOnto)(const PixelView&, int64_t, int64_t, int64_t, int64_t, int, uint32_t*,
                       const BlendSetup&);
  void (*stretchOnto)(const uint32_t*, const uint32_t*, uint32_t, const StretchColumns&, int,
                      uint32_t*, const BlendSetup&);
  void (*acrossThenDown)(const PixelView&, const PixelView&, const StretchColumns&,
                         const StretchSteps&, int, int, int, int, const BlendSetup&);
};

template <typename Family>
constexpr SamplerKernels IntoRowOnly() {
  return {&Family::BilinearInto, &Family::StretchInto, nullptr, nullptr, nullptr};
}

template <typename Family>
constexpr SamplerKernels IntoRowAndOnto() {
  return {&Family::BilinearInto, &Family::StretchInto, &Family::BilinearOnto,
          &Family::StretchOnto, &Family::AcrossThenDown};
}

// Every way this build has, in the order of SampleReads. The plain reads, one by one, blend
// through a row of samples: their lanes gain nothing by blending as they go.
constexpr SamplerKernels kWays[] = {
    IntoRowOnly<BaselineKernels<Pixels8, PlainGather, void>>(),
#if KIT_GATHER_KERNELS
    IntoRowAndOnto<Avx2Kernels<Pixels8, PairGather, Avx2Part>>(),
    IntoRowAndOnto<Avx2Kernels<Pixels8, Avx2Gather, Avx2Part>>(),
    IntoRowAndOnto<Avx512Kernels<Pixels16, PairGather, Avx512Part>>(),
#endif
};
static_assert(static_cast<int>(SampleReads::Plain) == 0 &&
              static_cast<int>(SampleReads::PlainAvx2) == 1 &&
              static_cast<int>(SampleReads::Gathers) == 2 &&
              static_cast<int>(SampleReads::PlainAvx512) == 3);

// The kernels of a way; the plain reads' for a way this build does not have (HasSampleReads
// refuses such a choice).
const SamplerKernels& KernelsOf(SampleReads reads) {
  const auto index = static_cast<std::size_t>(reads);
  return index < std::size(kWays) ? kWays[index] : kWays[0];
}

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

// The samples of one span of an affine draw, the first at source point (u, v), each next (du,
// dv) further: blended source-over straight onto `dst` when `onto` (a SamplesGoOnto draw of a
// source two pixels wide or more, no mask, no repeat) and the walk fits the lanes, else into
// `row`. True when the samples went onto `dst`; the caller blends `row` otherwise.
inline bool SampleSpan(const PixelView& source, int64_t u, int64_t v, int64_t du, int64_t dv,
                       int n, bool bilinear, bool repeat, const SamplerKernels& kernels,
                       bool onto, uint32_t* dst, const BlendSetup& setup, uint32_t* row) {
  if (!bilinear) {
    if (repeat) SampleAffine<false, true>(source, u, v, du, dv, n, row);
    else SampleAffine<false, false>(source, u, v, du, dv, n, row);
    return false;
  }
  if (repeat) {
    SampleAffine<true, true>(source, u, v, du, dv, n, row);
  } else if (!FitsLanes(source, u, v, du, dv, n) || source.width < 2) {
    SampleAffine<true, false>(source, u, v, du, dv, n, row);
  } else if (onto) {
    kernels.bilinearOnto(source, u, v, du, dv, n, dst, setup);
    return true;
  } else {
    kernels.bilinearInto(source, u, v, du, dv, n, row);
  }
  return false;
}

}  // namespace

// The room a row of n stretched pixels is sampled into: whole groups of sixteen.
std::size_t StretchRowRoom(int n) { return (static_cast<std::size_t>(n) + 15) / 16 * 16; }

bool SamplesGoOnto(SampleReads reads, const BlendSetup& setup) {
  return KernelsOf(reads).bilinearOnto != nullptr && setup.op == Operator::Over &&
         setup.factor > 0;
}

void SampleBilinearWith(SampleReads reads, const PixelView& src, int64_t u, int64_t v,
                        int64_t du, int64_t dv, int n, uint32_t* out) {
  KernelsOf(reads).bilinearInto(src, u, v, du, dv, n, out);
}

void DrawAffineSpans(const PixelView& source, const Target& target, const double* m,
                     const std::vector<Span>& spans, bool repeat, const BlendSetup& setup) {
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
  const SamplerKernels& kernels = KernelsOf(turnReads);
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
    uint32_t* to = target.view.Row(span.y) + span.x0;
    if (SampleSpan(source, u, v, du, dv, n, bilinear, repeat, kernels, onto && mask == nullptr,
                   to, setup, row)) {
      continue;
    }
    BlendRow(to, row, 0, nullptr, mask, n, setup);
  }
}

void StretchRows(const PixelView& source, const PixelView& target, const StretchSteps& steps,
                 int x0, int y0, int x1, int y1, bool bilinear, const BlendSetup& setup,
                 SampleReads reads, bool masked, uint32_t* row) {
  const SamplerKernels& kernels = KernelsOf(reads);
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
  if (onto && std::abs(int64_t{steps.ky}) < 65536 && !(masked && State().maskEnabled)) {
    kernels.acrossThenDown(source, target, columns, steps, x0, y0, y1, n, setup);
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
      kernels.stretchOnto(top, source.Row(r.second), r.weight, columns, n, target.Row(y) + x0,
                          setup);
      continue;
    }
    if (bilinear) {
      kernels.stretchInto(top, source.Row(r.second), r.weight, columns, n, row);
    } else {
      for (int i = 0; i < n; ++i) row[i] = top[columns.first[i]];
    }
    BlendRow(target.Row(y) + x0, row, 0, nullptr, mask, n, setup);
  }
}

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

}  // namespace kit::render

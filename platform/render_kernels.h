// The lanes the renderer's kernels work in and the arithmetic they share: the blend operators
// and the steps of a blend before its operator, for one pixel and for a group of eight (or, in
// builds with the wide kernels, sixteen). Also the calls the renderer's units make of each
// other: the row blends and samplers the timing in render_choice.cpp runs, and the sampling of
// a span the pipeline asks for. Only the renderer's own files include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/render_core.h"

#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace kit::render {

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
template <typename I, typename C, typename Pr, typename B, int count>
struct LaneTypes {
  using Ints = I;
  using Channels = C;
  using Pairs = Pr;
  using Bytes = B;
  static constexpr int kCount = count;
};
template <typename P>
struct Lanes;
template <>
struct Lanes<Pixels8> : LaneTypes<Ints8, Channels16, Pairs4, Bytes8, 8> {};
#if KIT_GATHER_KERNELS
template <>
struct Lanes<Pixels16> : LaneTypes<Ints16, Channels32, Pairs8, Bytes16, 16> {};
// Div255 and ScalePixels for sixteen pixels, as for eight.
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
[[gnu::always_inline]] inline Ints8 AsSigned(Pixels8 p) { return reinterpret_cast<Ints8>(p); }
inline uint32_t AsPixel(int32_t c) { return static_cast<uint32_t>(c); }
[[gnu::always_inline]] inline Pixels8 AsPixel(Ints8 c) { return reinterpret_cast<Pixels8>(c); }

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

// The steps of BlendRowWith before the operator, on a group of source pixels: the opaque bits,
// the colour scale, then the weight f.
template <typename P>
struct SourceSteps {
  P opaqueBits, scaleR, scaleG, scaleB, factors;
  bool scale, weighed;
  [[gnu::always_inline]] explicit SourceSteps(const BlendSetup& setup)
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

// ---- Between the renderer's units ----

// Whether blends take the sixteen-pixel source-over rows, as timed at the first blend (or set by
// UseWideBlend).
bool& WideBlendHeld();
// Source-over rows, eight pixels at a time or, `wide`, sixteen (only where HasWideBlend()), for
// the timing of the two; no mask.
void BlendOverRowsBy(bool wide, uint32_t* dst, std::ptrdiff_t dstStride, const uint32_t* src,
                     std::ptrdiff_t srcStride, int count, int rows, const BlendSetup& setup);

// The room a row of n stretched pixels is sampled into: whole groups of sixteen.
std::size_t StretchRowRoom(int n);
// The rows of DrawStretched onto a target view, read as `reads` says, each sampled into `row`
// (of StretchRowRoom pixels); the screen mask applies when `masked`.
void StretchRows(const PixelView& source, const PixelView& target, const StretchSteps& steps,
                 int x0, int y0, int x1, int y1, bool bilinear, const BlendSetup& setup,
                 SampleReads reads, bool masked, uint32_t* row);
// Bilinear samples of n points of an affine walk into out, read as `reads` says: the first at
// source point (u, v) (16.16 fixed point), each next one (du, dv) further, within the limits of
// FitsLanes, from a source two pixels wide or more.
void SampleBilinearWith(SampleReads reads, const PixelView& src, int64_t u, int64_t v,
                        int64_t du, int64_t dv, int n, uint32_t* out);
// Whether a draw's samples may go straight onto the target with these reads: a source-over
// blend of some weight, by reads that have kernels doing it. The row must also have no mask.
bool SamplesGoOnto(SampleReads reads, const BlendSetup& setup);
// Draws a source apart from the target onto the target pixels of the spans through an affine
// mapping m (target to source, as Mapping holds it), with the sample filter of the draw state;
// `repeat` tiles the source. Each span is sampled, or, where the mapping moves by whole pixels,
// blended straight from the source rows.
void DrawAffineSpans(const PixelView& source, const Target& target, const double* m,
                     const std::vector<Span>& spans, bool repeat, const BlendSetup& setup);

}  // namespace kit::render

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

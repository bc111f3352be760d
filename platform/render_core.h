// Internals shared by the renderer's files (images, draws, shapes, text, filters, masks): the
// pixel stores behind image handles, the draw target, and the one compositing pipeline that every
// draw goes through. Not for the engine: it includes pixman.
#pragma once

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/surface.h"

namespace kit::render {

// Pixels shared by an image and the sub-images cut from it. A reload refills `surface` in place,
// so every handle on the store shows the new pixels.
struct PixelStore {
  Surface surface;
  bool hasAlpha = true;
  uint64_t generation = 0;  // raised whenever `surface.pixels` may have moved or been resized
};

// One image handle: a rectangle of a store (the whole store when `whole` is set).
struct ImageRecord {
  std::shared_ptr<PixelStore> store;
  bool whole = true;
  bool renderTarget = false;
  int x = 0, y = 0, width = 0, height = 0;  // the rectangle, for sub-images

  // Cached pixman views of exactly this rectangle, rebuilt when the store's generation moves.
  std::shared_ptr<pixman_image_t> viewArgb, viewXrgb;
  uint64_t viewGeneration = ~0ull;
};

// A rectangle of pixels to read or write, with the row stride of its store.
struct PixelView {
  uint32_t* pixels = nullptr;
  int stride = 0;  // in pixels
  int width = 0;
  int height = 0;
  bool hasAlpha = true;
  bool Empty() const { return pixels == nullptr || width <= 0 || height <= 0; }
  uint32_t* Row(int y) const { return pixels + static_cast<std::ptrdiff_t>(y) * stride; }
};

// The first pixel whose centre (x + 0.5) lies at or after an edge, bounded to [0, limit] while
// it is still a double: an edge may lie anywhere in the double range, far beyond an int's.
inline int PixelAtEdge(double edge, int limit) {
  return static_cast<int>(std::clamp(std::ceil(edge - 0.5), 0.0, static_cast<double>(limit)));
}

// The live image record of a handle, nullptr for anything else.
ImageRecord* FindImage(int handle);
// The image's pixels, clipped to its store (a sub-image of a parent reloaded smaller shrinks).
PixelView ViewOf(ImageRecord& image);
// A pixman image over exactly the image's pixels; x8r8g8b8 when opaque is asked (the alpha byte
// is then read as 255). nullptr for an empty image.
pixman_image_t* PixmanOf(ImageRecord& image, bool opaque);
// Marks the store's pixels as moved (after a resize), so cached views are rebuilt.
void StoreChanged(PixelStore& store);
// A new image over a fresh store; -1 when the size is not positive.
int AddImage(int width, int height, bool hasAlpha, bool renderTarget, uint32_t fill);
// A new image over a decoded surface.
int AddImage(Surface&& surface, bool hasAlpha);

// The current draw target: its pixels and a pixman image over them.
struct Target {
  PixelView view;
  pixman_image_t* image = nullptr;
};
// Resolves the current draw target; false when it is gone or empty (draws do nothing).
bool CurrentTarget(Target& target);
// Whether two views reach into the same pixels.
bool SharePixels(const PixelView& a, const PixelView& b);
// Every draw reads its source whole before it writes a pixel: a source that shares pixels
// with the target (an image drawn onto itself, a sub-image drawn onto its parent or the parent
// onto a sub-image) is drawn from a copy of its pixels, held in `copy`. The record to draw from:
// the image itself, or `copy`.
ImageRecord& CopyIfShared(ImageRecord& image, const Target& target, ImageRecord& copy);
inline ImageRecord& ApartFromTarget(ImageRecord& image, const Target& target, ImageRecord& copy) {
  // Only an image over the target's own store can share its pixels: most draws stop here.
  if (!image.store) return image;
  const std::vector<uint32_t>& pixels = image.store->surface.pixels;
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(target.view.pixels);
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(pixels.data());
  if (at - begin >= pixels.size() * sizeof(uint32_t)) return image;
  return CopyIfShared(image, target, copy);
}

// The global draw state.
struct DrawState {
  int target = -2;
  int blendMode = 0;
  int blendParameter = 255;
  int scaleR = 255, scaleG = 255, scaleB = 255;
  int sampleFilter = 0;
  bool maskEnabled = false;
  bool HasColourScale() const { return (scaleR & scaleG & scaleB) != 255; }
};
inline DrawState& State() {
  static DrawState state;
  return state;
}

// The screen mask layer, in target coordinates: 1 lets drawing through, 0 blocks it.
// Empty when no layer exists.
struct MaskLayer {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> values;
  bool exists = false;
};
MaskLayer& TheMaskLayer();
// The mask row to apply for a draw at target row y from column x, or nullptr when masking is off.
// Columns outside the layer block; `blocked` is set when the whole row span is blocked. The test
// of the draw state is inline, as most draws of a frame find masking off.
const uint8_t* MaskLayerRow(int x, int y, int count, bool& blocked);  // masking on
inline const uint8_t* MaskRow(int x, int y, int count, bool& blocked) {
  blocked = false;
  return State().maskEnabled ? MaskLayerRow(x, y, count, blocked) : nullptr;
}

// How the source pixels of one draw combine with the target.
enum class Operator { Over, Add, Subtract, Multiply, Screen };
struct BlendSetup {
  Operator op = Operator::Over;
  int factor = 255;          // opacity 0..255 applied to the source
  bool forceOpaque = false;  // transparency flag 0: the source alpha is read as 255
  bool scale = false;        // apply the colour scale below
  int scaleR = 255, scaleG = 255, scaleB = 255;
};
// The setup for image and shape draws from the draw state; `transparent` is the draw's flag.
BlendSetup SetupFromState(bool transparent);
// Blends count pixels. src may be null, then `solid` (premultiplied) is the source of every
// pixel. coverage (0..255 per pixel) and mask (0 or 1 per pixel) may be null.
void BlendRow(uint32_t* dst, const uint32_t* src, uint32_t solid, const uint8_t* coverage,
              const uint8_t* mask, int count, const BlendSetup& setup);
// Blends rows of count source pixels, with no coverage nor mask, the rows dstStride and
// srcStride pixels apart: the same as one BlendRow call per row, for a source that shares no
// pixels with the target.
void BlendRows(uint32_t* dst, int dstStride, const uint32_t* src, int srcStride, int count,
               int rows, const BlendSetup& setup);

// Source-over rows of sixteen pixels and more go sixteen pixels at a time (AVX-512) where the
// processor has that and a timing at the first blend finds it faster; every way draws the same
// pixels. HasWideBlend: whether this build and processor have it; WideBlend: whether blends take
// it; UseWideBlend replaces the choice (tests and benchmarks), false when it is not there.
bool HasWideBlend();
bool WideBlend();
bool UseWideBlend(bool wide);

// A horizontal run of target pixels [x0, x1) on row y.
struct Span {
  int y, x0, x1;
};
// The spans of target pixels whose centres lie inside a convex polygon (points in order, either
// turning), clipped to [0, width) x [0, height). Appends to spans.
void PolygonSpans(const double* xs, const double* ys, int count, int width, int height,
                  std::vector<Span>& spans);

// Where a transformed draw samples: target pixel centre (tx, ty) maps to source point
// ((a tx + b ty + c) / w, (d tx + e ty + f) / w) with w = g tx + h ty + i.
struct Mapping {
  double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};
// Draws an image onto the target pixels of the given spans, sampling through the mapping
// (target to source), with the sample filter of the draw state; `repeat` tiles the source.
// `counted` adds the draw to the frame's image draws.
void DrawMapped(ImageRecord& image, bool transparent, const Mapping& toSource,
                const std::vector<Span>& spans, bool repeat, bool counted = true);

// The steps of a stretch in 16.16 fixed point: along each axis, the centre X + 1/2 of a target
// pixel maps to the source position k (X + 1/2) + t, the product rounded to the nearest 1/65536.
// The offsets are 64-bit: a strong shrink drawn far from the origin moves them past 2^31.
struct StretchSteps {
  int32_t kx = 65536;
  int64_t tx = 0;
  int32_t ky = 65536;
  int64_t ty = 0;
};
// Draws the target rectangle [x0, x1) x [y0, y1) from the image stretched by the steps, with the
// sample filter of the draw state, edge pixels repeating outside the image. The samples are
// those of pixman's scaled transforms: nearest takes the pixel holding the point (a point on a
// boundary belongs to the pixel before it); bilinear weighs the four pixel centres around it in
// 7-bit weights and rounds down once. False, with nothing drawn, for positions far outside the
// image, sizes from 32766 pixels on, and where Samplers() finds pixman's walk the faster, all
// left to pixman's own walk.
bool DrawStretched(ImageRecord& image, bool transparent, const StretchSteps& steps, int x0,
                   int y0, int x1, int y1);

// How the bilinear samplers read the four pixels around each point: one by one in the baseline
// build, by pairs of neighbours in the AVX2 build, by AVX2 gathers, or by pairs sixteen points
// at a time in the AVX-512 build. Every way reads the same pixels and draws the same result;
// which is fastest depends on the processor (a gather is quick on some and slow on others).
enum class SampleReads { Plain, PlainAvx2, Gathers, PlainAvx512 };
// The ways the renderer draws sampled images with: a plain stretch by pixman's own walk or by
// the renderer's sampler with its reads, and a turned draw's bilinear samples with theirs.
struct SamplerChoice {
  bool stretchByPixman = true;
  SampleReads stretchReads = SampleReads::Plain;
  SampleReads turnReads = SampleReads::Plain;
  bool operator==(const SamplerChoice&) const = default;
};
// Whether this build and processor have a way of reading.
bool HasSampleReads(SampleReads reads);
// The choice draws take. Made once, on the first sampled draw: each way this processor has is
// timed on the same small draws, in turn, seven rounds, and the way of the shortest round
// taken, in about a millisecond. Only the speed of later draws depends on it.
const SamplerChoice& Samplers();
// Replaces the choice (tests and benchmarks); false, with the choice unchanged, when a way of
// reading is not there.
bool UseSamplers(const SamplerChoice& choice);
// The choice as measured on this processor, measured again.
SamplerChoice MeasureSamplers();

// The inverse of a 3x3 matrix (row-major); false when it is singular.
bool InvertMatrix(const double* m, double* out);
// Draws an image through a forward mapping (source point to target point, 3x3 row-major):
// the footprint is the image rectangle's corners mapped forward, sampled through the inverse.
// 0, -1 when the mapping is degenerate or there is no target.
int DrawTransformed(ImageRecord& record, const double* forward, bool transparent,
                    bool counted = true);

// Counts image draws of the frame.
void CountImageDraw();

// Growable scratch buffers reused across draws. DrawMapped fills the pixel buffer, so its
// contents do not survive a transformed draw.
uint32_t* ScratchPixels(std::size_t count);
uint8_t* ScratchBytes(std::size_t count);

// The hot loops of the renderer are built twice, for AVX2 and for the baseline, and the build is
// picked when the program starts; with no contraction into fused multiply-adds both give the
// same results. The sampling kernels, whose time goes into reading four scattered pixels per
// point, come in further builds for AVX2 that read them by pairs or by gathers, and for
// AVX-512, picked at run time too.
// This is where the build chooses: only a GCC build for x86-64 has these kernels. Other
// processors have no AVX2; clang refuses vectors handed between a clone and its inlined
// helpers; a sanitizer's runtime is not ready yet when the clones are picked, and does not see
// the reads of a gather. So the clang build, the sanitizer build (KUVO_SANITIZE) and the fuzz
// build (clang) compile and test the baseline kernels alone, never the AVX2 and AVX-512 ones.
#if defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define KIT_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#define KIT_GATHER_KERNELS 1
#else
#define KIT_VECTOR_CLONES
#define KIT_GATHER_KERNELS 0
#endif
// The kernels work on whole vectors (GCC's vector extension), which the baseline build carries
// in halves. Such values pass differently between builds with and without AVX (in registers
// or in memory), so a helper or lambda taking or giving one is always_inline: one built apart
// is built for the baseline, and an AVX2 or AVX-512 kernel calling it (in a build without
// optimisation nothing else is inlined) hands over its vectors where the helper does not look.
// With that, no call crosses builds, and GCC's note on it is silenced for the helpers below
// and, in each file that writes kernels on these vectors, for that file alone.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
typedef float Floats8 __attribute__((vector_size(32)));
typedef int32_t Ints8 __attribute__((vector_size(32)));
typedef uint32_t Pixels8 __attribute__((vector_size(32)));
// Unaligned loads and stores of one vector.
#define KIT_LOAD8(v, p) __builtin_memcpy(&(v), (p), sizeof(v))
#define KIT_STORE8(p, v) __builtin_memcpy((p), &(v), sizeof(v))

// Exact division by 255 with rounding, for 0..65535, of one value or eight.
inline uint32_t Div255(uint32_t v) {
  v += 128;
  return (v + (v >> 8)) >> 8;
}
[[gnu::always_inline]] inline Pixels8 Div255(Pixels8 v) {
  v += 128u;
  return (v + (v >> 8)) >> 8;
}
// Each of the four 8-bit channels of a pixel times f/255, for one pixel or eight.
template <typename Pixel>
inline Pixel ScalePixels(Pixel p, Pixel f) {
  Pixel rb = (p & 0x00FF00FFu) * f + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  Pixel ag = ((p >> 8) & 0x00FF00FFu) * f + 0x00800080u;
  ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  return rb | ag;
}
inline uint32_t ScalePixel(uint32_t p, uint32_t f) { return ScalePixels<uint32_t>(p, f); }
// The same for eight pixels in sixteen 16-bit lanes, one channel each: every product and sum
// fits 16 bits for f up to 255, and the 16-bit multiply is the faster one.
// (Written for any number of pixels P whose channels C are the 16-bit halves of its lanes.)
typedef uint16_t Channels16 __attribute__((vector_size(32)));
template <typename P, typename C>
[[gnu::always_inline]] inline P ScaleChannels(P p, P f) {
  const C f16 = reinterpret_cast<C>(f | (f << 16));
  C rb = reinterpret_cast<C>(p & 0x00FF00FFu) * f16 + 0x80;
  rb = (rb + (rb >> 8)) >> 8;
  C ag = reinterpret_cast<C>((p >> 8) & 0x00FF00FFu) * f16 + 0x80;
  ag = (ag + (ag >> 8)) & 0xFF00;
  return reinterpret_cast<P>(rb) | reinterpret_cast<P>(ag);
}
[[gnu::always_inline]] inline Pixels8 ScalePixels(Pixels8 p, Pixels8 f) {
  return ScaleChannels<Pixels8, Channels16>(p, f);
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace kit::render

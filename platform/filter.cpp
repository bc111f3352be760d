#include "platform/filter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/draw.h"
#include "platform/render_core.h"

#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"  // whole vectors pass only between inlined helpers
#endif

namespace kit {
namespace {

using render::PixelView;

uint32_t Unpremultiplied(uint32_t p, uint32_t a, int shift) {
  uint32_t c = (p >> shift) & 0xFF;
  if (a == 255) return c;
  return std::min<uint32_t>(255, (c * 255 + a / 2) / a);
}

uint32_t Premultiplied(uint32_t c, uint32_t a) { return a == 255 ? c : render::Div255(c * a); }


using render::Floats8;
using render::Ints8;

// out[i] = sum over k of sources[k][i] * weights[k], for n values, where the weights are
// symmetric (weights[k] = weights[taps - 1 - k], taps odd): the mirrored taps are added before
// they are weighted. Blocks of 32 outputs stay in registers across the taps.
KIT_VECTOR_CLONES
void ConvolveSymmetric(float* __restrict out, const float* const* sources, const float* weights,
                       int taps, int n) {
  const int middle = taps / 2;
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const Floats8 centre = Floats8{} + weights[middle];
    const float* mid = sources[middle] + i;
    Floats8 s0, s1, s2, s3;
    KIT_LOAD8(s0, mid);
    KIT_LOAD8(s1, mid + 8);
    KIT_LOAD8(s2, mid + 16);
    KIT_LOAD8(s3, mid + 24);
    s0 *= centre;
    s1 *= centre;
    s2 *= centre;
    s3 *= centre;
    for (int k = 0; k < middle; ++k) {
      const float* low = sources[k] + i;
      const float* high = sources[taps - 1 - k] + i;
      const Floats8 weight = Floats8{} + weights[k];
      Floats8 a0, a1, a2, a3, b0, b1, b2, b3;
      KIT_LOAD8(a0, low);
      KIT_LOAD8(a1, low + 8);
      KIT_LOAD8(a2, low + 16);
      KIT_LOAD8(a3, low + 24);
      KIT_LOAD8(b0, high);
      KIT_LOAD8(b1, high + 8);
      KIT_LOAD8(b2, high + 16);
      KIT_LOAD8(b3, high + 24);
      s0 += (a0 + b0) * weight;
      s1 += (a1 + b1) * weight;
      s2 += (a2 + b2) * weight;
      s3 += (a3 + b3) * weight;
    }
    KIT_STORE8(out + i, s0);
    KIT_STORE8(out + i + 8, s1);
    KIT_STORE8(out + i + 16, s2);
    KIT_STORE8(out + i + 24, s3);
  }
  for (; i < n; ++i) {
    float sum = sources[middle][i] * weights[middle];
    for (int k = 0; k < middle; ++k) sum += (sources[k][i] + sources[taps - 1 - k][i]) * weights[k];
    out[i] = sum;
  }
}

// The channels of a row of pixels as floats, in memory order (blue, green, red, alpha); opaque
// rows leave alpha out, so a pixel takes `channels` floats.
KIT_VECTOR_CLONES
void PixelsToFloats(const uint32_t* __restrict row, float* __restrict out, int width,
                    int channels) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(row);
  if (channels == 4) {
    for (int i = 0; i < 4 * width; ++i) out[i] = bytes[i];
    return;
  }
  for (int x = 0; x < width; ++x) {
    for (int c = 0; c < 3; ++c) out[3 * x + c] = bytes[4 * x + c];
  }
}

// Rounds the convolved channels of a row back into pixels; colours stay within their alpha, and
// opaque rows (three channels) get alpha 255.
KIT_VECTOR_CLONES
void FloatsToPixels(const float* __restrict values, uint32_t* __restrict row, int width,
                    int channels) {
  auto level = [](float v) {
    const int rounded = static_cast<int>(v + 0.5f);
    return rounded < 255 ? rounded : 255;
  };
  for (int x = 0; x < width; ++x) {
    const float* c = values + channels * x;
    const int a = channels == 3 ? 255 : level(c[3]);
    const int b = std::min(a, level(c[0])), g = std::min(a, level(c[1])),
              r = std::min(a, level(c[2]));
    row[x] = (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) |
             (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
  }
}

// Gaussian blur: each channel (premultiplied) is convolved horizontally and then vertically with
// weights w(i) = exp(-i^2 / (2 sigma^2)) for i in [-R, R], normalised to sum 1, where
// sigma = strength / 100 pixels and R = kernel width / 2; pixels beyond the edge repeat the
// edge pixel. A strength of 0 or less leaves the image as it is.
void GaussianBlur(const PixelView& view, int kernelWidth, int strength) {
  if (strength <= 0) return;
  int radius = std::clamp(kernelWidth, 2, 64) / 2;
  double sigma = strength / 100.0;
  std::vector<double> real(static_cast<std::size_t>(2 * radius + 1));
  double sum = 0;
  for (int i = -radius; i <= radius; ++i) {
    real[i + radius] = std::exp(-(double(i) * i) / (2 * sigma * sigma));
    sum += real[i + radius];
  }
  std::vector<float> weights(real.size());
  for (std::size_t i = 0; i < real.size(); ++i) weights[i] = static_cast<float>(real[i] / sum);
  const int taps = 2 * radius + 1;
  const int w = view.width, h = view.height;
  // The channels of a pixel stay together (three floats, or four with alpha): a tap of the
  // horizontal pass is one pixel further along the row, so every pass is one long run of
  // multiply-adds. The horizontal pass runs taps rows ahead of the vertical one, in a ring of rows
  // that stays in the cache; a row of the image is read by the first pass before the second
  // writes it.
  const int channels = view.hasAlpha ? 4 : 3;
  const std::size_t rowFloats = static_cast<std::size_t>(w) * channels;
  static std::vector<float> ring, line, acc;
  ring.resize(rowFloats * taps);
  line.resize(rowFloats + 2 * static_cast<std::size_t>(channels) * radius);
  acc.resize(rowFloats);
  std::vector<const float*> sources(static_cast<std::size_t>(taps));
  auto ringRow = [&](int y) { return ring.data() + rowFloats * (y % taps); };
  auto horizontalPass = [&](int y) {
    float* padded = line.data() + channels * radius;
    PixelsToFloats(view.Row(y), padded, w, channels);
    for (int i = 1; i <= radius; ++i) {
      std::copy(padded, padded + channels, padded - channels * i);
      std::copy(padded + rowFloats - channels, padded + rowFloats,
                padded + rowFloats + channels * (i - 1));
    }
    for (int k = 0; k < taps; ++k) sources[k] = line.data() + channels * k;
    ConvolveSymmetric(ringRow(y), sources.data(), weights.data(), taps,
                      static_cast<int>(rowFloats));
  };
  int ready = 0;  // rows through the horizontal pass
  for (int y = 0; y < h; ++y) {
    for (; ready < std::min(h, y + radius + 1); ++ready) horizontalPass(ready);
    for (int k = 0; k < taps; ++k) sources[k] = ringRow(std::clamp(y + k - radius, 0, h - 1));
    ConvolveSymmetric(acc.data(), sources.data(), weights.data(), taps,
                      static_cast<int>(rowFloats));
    FloatsToPixels(acc.data(), view.Row(y), w, channels);
  }
}

// Hue, saturation and brightness, on the un-premultiplied colour in HSL (H in degrees, S and L
// in 0..1):
//   mode 0: H' = H + hue; mode 1: H' = hue (taken modulo 360);
//   saturation s: S' = S (255 + s) / 255 for s < 0, S' = S + (1 - S) s / 255 for s >= 0;
//   brightness b: L' = L (255 + b) / 255 for b < 0, L' = L + (1 - L) b / 255 for b >= 0;
// with s and b clamped to -255..255. Alpha is kept; fully transparent pixels stay as they are.
// Eight pixels at a time, in single precision.

struct ColourAdjustment {
  bool absolute;
  float hue;  // 0..360
  float saturation, brightness;  // -1..1
};

// kOpaque: all eight pixels have alpha 255, so the colours need no conversion.
template <bool kOpaque>
__attribute__((always_inline)) inline void AdjustEight(uint32_t* __restrict pixels,
                                                       const ColourAdjustment& adjust) {
  Ints8 p;
  __builtin_memcpy(&p, pixels, sizeof p);
  const Ints8 alphaBits = (p >> 24) & 0xFF;
  const Floats8 a = __builtin_convertvector(alphaBits, Floats8);
  const Floats8 zero = {}, one = zero + 1.0f, f255 = zero + 255.0f;
  const Ints8 transparent = alphaBits == 0;
  const Floats8 inverseA = one / (transparent ? one : a);
  // Premultiplied c back to straight floor((c * 255 + floor(a / 2)) / a), as integers divide:
  // the half added keeps the product clear of the next whole number.
  const Floats8 half = __builtin_convertvector(alphaBits >> 1, Floats8) + 0.5f;
  auto straight = [&](int shift) __attribute__((always_inline)) {
    const Floats8 c = __builtin_convertvector((p >> shift) & 0xFF, Floats8);
    if (kOpaque) return c * (1.0f / 255.0f);
    Floats8 v = __builtin_convertvector(__builtin_convertvector((c * 255.0f + half) * inverseA, Ints8),
                                        Floats8);
    v = v < f255 ? v : f255;
    return v * (1.0f / 255.0f);
  };
  const Floats8 r = straight(16), g = straight(8), b = straight(0);
  const Floats8 max = r > g ? (r > b ? r : b) : (g > b ? g : b);
  const Floats8 min = r < g ? (r < b ? r : b) : (g < b ? g : b);
  Floats8 l = (max + min) * 0.5f;
  const Floats8 d = max - min;
  const Ints8 grey = d <= zero;
  const Floats8 safeD = grey ? one : d;
  Floats8 sat = l > 0.5f ? d / (2.0f - max - min) : d / (grey ? one : max + min);
  sat = grey ? zero : sat;
  Floats8 h = max == r ? (g - b) / safeD + (g < b ? zero + 6.0f : zero)
                       : (max == g ? (b - r) / safeD + 2.0f : (r - g) / safeD + 4.0f);
  h = grey ? zero : h * 60.0f;
  if (adjust.absolute) {
    h = zero + adjust.hue;
  } else {
    h += adjust.hue;
    h = h >= 360.0f ? h - 360.0f : h;
  }
  const float s = adjust.saturation, bright = adjust.brightness;
  sat = s < 0 ? sat * (1 + s) : sat + (1.0f - sat) * s;
  l = bright < 0 ? l * (1 + bright) : l + (1.0f - l) * bright;
  const Floats8 q = l < 0.5f ? l * (1.0f + sat) : l + sat - l * sat;
  const Floats8 pp = 2.0f * l - q;
  auto channel = [&](Floats8 t, int shift) __attribute__((always_inline)) {
    t = t >= 360.0f ? t - 360.0f : t;
    t = t < 0.0f ? t + 360.0f : t;
    const Floats8 slope = (q - pp) * (1.0f / 60.0f);
    Floats8 v = t < 60.0f    ? pp + slope * t
                : t < 180.0f ? q
                : t < 240.0f ? pp + slope * (240.0f - t)
                             : pp;
    v = v * 255.0f + 0.5f;
    v = v < zero ? zero : (v > f255 ? f255 : v);
    if (kOpaque) return __builtin_convertvector(v, Ints8) << shift;
    // Back to premultiplied: c * a / 255, rounded.
    const Floats8 c = __builtin_convertvector(__builtin_convertvector(v, Ints8), Floats8);
    return __builtin_convertvector(c * a * (1.0f / 255.0f) + 0.5f, Ints8) << shift;
  };
  const Ints8 out = (alphaBits << 24) | channel(h + 120.0f, 16) | channel(h, 8) |
                    channel(h - 120.0f, 0);
  const Ints8 result = transparent ? p : out;
  __builtin_memcpy(pixels, &result, sizeof result);
}

KIT_VECTOR_CLONES
void AdjustRow(uint32_t* row, int width, const ColourAdjustment& adjust) {
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    uint32_t alphas = ~0u;
    for (int i = 0; i < 8; ++i) alphas &= row[x + i];
    if ((alphas >> 24) == 255) {
      AdjustEight<true>(row + x, adjust);
    } else {
      AdjustEight<false>(row + x, adjust);
    }
  }
  if (x < width) {
    uint32_t rest[8] = {};
    std::copy(row + x, row + width, rest);
    AdjustEight<false>(rest, adjust);
    std::copy(rest, rest + (width - x), row + x);
  }
}

void HueSaturationBrightness(const PixelView& view, int mode, int hue, int saturation,
                             int brightness) {
  ColourAdjustment adjust;
  adjust.absolute = mode == 1;
  int turned = hue % 360;
  adjust.hue = static_cast<float>(turned < 0 ? turned + 360 : turned);
  adjust.saturation = static_cast<float>(std::clamp(saturation, -255, 255) / 255.0);
  adjust.brightness = static_cast<float>(std::clamp(brightness, -255, 255) / 255.0);
  for (int y = 0; y < view.height; ++y) AdjustRow(view.Row(y), view.width, adjust);
}

// Invert: each colour c' = 255 - c of the un-premultiplied colour (premultiplied: a - c).
void Invert(const PixelView& view) {
  for (int y = 0; y < view.height; ++y) {
    uint32_t* row = view.Row(y);
    for (int x = 0; x < view.width; ++x) {
      uint32_t p = row[x];
      uint32_t a = p >> 24;
      uint32_t aaa = a * 0x010101u;
      row[x] = (p & 0xFF000000u) | (aaa - (p & 0x00FFFFFFu));
    }
  }
}

// Levels, per un-premultiplied colour channel c (0..255):
//   t = clamp((c - inMin) / (inMax - inMin), 0, 1),  c' = outMin + t^(100 / gamma) (outMax - outMin)
// rounded; gamma is in hundredths (100 = linear, at least 1); inMax <= inMin gives a step at inMin.
void Levels(const PixelView& view, int inMin, int inMax, int gamma, int outMin, int outMax) {
  inMin = std::clamp(inMin, 0, 255);
  inMax = std::clamp(inMax, 0, 255);
  outMin = std::clamp(outMin, 0, 255);
  outMax = std::clamp(outMax, 0, 255);
  double exponent = 100.0 / std::max(gamma, 1);
  uint8_t table[256];
  for (int c = 0; c < 256; ++c) {
    double t = inMax > inMin ? std::clamp(double(c - inMin) / (inMax - inMin), 0.0, 1.0)
                             : (c >= inMin ? 1.0 : 0.0);
    t = std::pow(t, exponent);
    table[c] = static_cast<uint8_t>(std::clamp(std::lround(outMin + t * (outMax - outMin)), 0L, 255L));
  }
  for (int y = 0; y < view.height; ++y) {
    uint32_t* row = view.Row(y);
    for (int x = 0; x < view.width; ++x) {
      uint32_t p = row[x];
      uint32_t a = p >> 24;
      if (a == 0) continue;
      uint32_t out = a << 24;
      for (int shift = 0; shift < 24; shift += 8) {
        out |= Premultiplied(table[Unpremultiplied(p, a, shift)], a) << shift;
      }
      row[x] = out;
    }
  }
}

}  // namespace

int ApplyImageFilter(int image, int kind, int p1, int p2, int p3, int p4, int p5) {
  PixelView view;
  if (image == kBackBuffer) {
    Surface& back = BackBuffer();
    view = PixelView{back.pixels.data(), back.width, back.width, back.height, false};
  } else {
    render::ImageRecord* record = render::FindImage(image);
    if (!record) return -1;
    view = render::ViewOf(*record);
  }
  if (view.Empty()) return -1;
  switch (kind) {
    case kFilterGaussianBlur: GaussianBlur(view, p1, p2); return 0;
    case kFilterHueSaturationBrightness: HueSaturationBrightness(view, p1, p2, p3, p4); return 0;
    case kFilterInvert: Invert(view); return 0;
    case kFilterLevels: Levels(view, p1, p2, p3, p4, p5); return 0;
    default: return -1;
  }
}

}  // namespace kit

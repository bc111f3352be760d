#include "platform/filter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/render_core.h"

namespace kit {
namespace {

using render::PixelView;

uint32_t Unpremultiplied(uint32_t p, uint32_t a, int shift) {
  uint32_t c = (p >> shift) & 0xFF;
  if (a == 255) return c;
  return std::min<uint32_t>(255, (c * 255 + a / 2) / a);
}

uint32_t Premultiplied(uint32_t c, uint32_t a) { return a == 255 ? c : render::Div255(c * a); }

// out[i] = sum over k of sources[k][i] * weights[k], for n values; blocks of 16 outputs stay in
// registers across the taps.
void Convolve(float* __restrict out, const float* const* sources, const float* weights, int taps,
              int n) {
  constexpr int kBlock = 16;
  int i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    float sum[kBlock] = {};
    for (int k = 0; k < taps; ++k) {
      const float* __restrict src = sources[k] + i;
      const float weight = weights[k];
      for (int j = 0; j < kBlock; ++j) sum[j] += src[j] * weight;
    }
    for (int j = 0; j < kBlock; ++j) out[i + j] = sum[j];
  }
  for (; i < n; ++i) {
    float sum = 0;
    for (int k = 0; k < taps; ++k) sum += sources[k][i] * weights[k];
    out[i] = sum;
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
  // The channels are spread into planes; every inner loop runs along a row, so it stays in cache
  // and vectorises.
  // Opaque images keep alpha 255, so only their colours are convolved.
  const int channels = view.hasAlpha ? 4 : 3;
  std::vector<float> planes(static_cast<std::size_t>(w) * h * channels);
  auto plane = [&](int c, int y) { return planes.data() + (static_cast<std::size_t>(c) * h + y) * w; };
  std::vector<float> line(static_cast<std::size_t>(w + 2 * radius));
  std::vector<const float*> sources(static_cast<std::size_t>(taps));
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = view.Row(y);
    for (int c = 0; c < channels; ++c) {
      for (int i = -radius; i < w + radius; ++i) {
        line[i + radius] = static_cast<float>((row[std::clamp(i, 0, w - 1)] >> (8 * c)) & 0xFF);
      }
      for (int k = 0; k < taps; ++k) sources[k] = line.data() + k;
      Convolve(plane(c, y), sources.data(), weights.data(), taps, w);
    }
  }
  std::vector<float> acc(static_cast<std::size_t>(w) * channels);
  for (int y = 0; y < h; ++y) {
    for (int c = 0; c < channels; ++c) {
      for (int k = 0; k < taps; ++k) sources[k] = plane(c, std::clamp(y + k - radius, 0, h - 1));
      Convolve(acc.data() + static_cast<std::size_t>(c) * w, sources.data(), weights.data(), taps, w);
    }
    uint32_t* row = view.Row(y);
    for (int x = 0; x < w; ++x) {
      auto level = [&](int c) {
        return std::min(255, static_cast<int>(acc[static_cast<std::size_t>(c) * w + x] + 0.5f));
      };
      int a = channels == 4 ? level(3) : 255;
      uint32_t pixel = static_cast<uint32_t>(a) << 24;
      // Keep premultiplied colours within their alpha after rounding.
      for (int c = 0; c < 3; ++c) pixel |= static_cast<uint32_t>(std::min(a, level(c))) << (8 * c);
      row[x] = pixel;
    }
  }
}

// Hue, saturation and brightness, on the un-premultiplied colour in HSL (H in degrees, S and L
// in 0..1):
//   mode 0: H' = H + hue; mode 1: H' = hue (taken modulo 360);
//   saturation s: S' = S (255 + s) / 255 for s < 0, S' = S + (1 - S) s / 255 for s >= 0;
//   brightness b: L' = L (255 + b) / 255 for b < 0, L' = L + (1 - L) b / 255 for b >= 0;
// with s and b clamped to -255..255. Alpha is kept.
uint32_t AdjustPixel(uint32_t p, int mode, int hue, double s, double b) {
  uint32_t a = p >> 24;
  if (a == 0) return p;
  double r = Unpremultiplied(p, a, 16) / 255.0, g = Unpremultiplied(p, a, 8) / 255.0,
         bl = Unpremultiplied(p, a, 0) / 255.0;
  double max = std::max({r, g, bl}), min = std::min({r, g, bl});
  double l = (max + min) / 2, h = 0, sat = 0;
  double d = max - min;
  if (d > 0) {
    sat = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    if (max == r) h = (g - bl) / d + (g < bl ? 6 : 0);
    else if (max == g) h = (bl - r) / d + 2;
    else h = (r - g) / d + 4;
    h *= 60;
  }
  h = mode == 1 ? hue : h + hue;
  h = std::fmod(h, 360.0);
  if (h < 0) h += 360;
  sat = s < 0 ? sat * (1 + s) : sat + (1 - sat) * s;
  l = b < 0 ? l * (1 + b) : l + (1 - l) * b;
  double q = l < 0.5 ? l * (1 + sat) : l + sat - l * sat;
  double pp = 2 * l - q;
  auto channel = [&](double t) {
    if (t >= 360) t -= 360;
    if (t < 0) t += 360;
    double v;
    if (t < 60) v = pp + (q - pp) * t / 60;
    else if (t < 180) v = q;
    else if (t < 240) v = pp + (q - pp) * (240 - t) / 60;
    else v = pp;
    return static_cast<uint32_t>(std::clamp(v * 255 + 0.5, 0.0, 255.0));
  };
  uint32_t nr = channel(h + 120), ng = channel(h), nb = channel(h - 120);
  return (a << 24) | (Premultiplied(nr, a) << 16) | (Premultiplied(ng, a) << 8) |
         Premultiplied(nb, a);
}

void HueSaturationBrightness(const PixelView& view, int mode, int hue, int saturation,
                             int brightness) {
  double s = std::clamp(saturation, -255, 255) / 255.0;
  double b = std::clamp(brightness, -255, 255) / 255.0;
  // Screens hold long runs of one colour: the last result is reused for a repeat.
  uint32_t lastIn = 0, lastOut = AdjustPixel(0, mode, hue, s, b);
  for (int y = 0; y < view.height; ++y) {
    uint32_t* row = view.Row(y);
    for (int x = 0; x < view.width; ++x) {
      uint32_t p = row[x];
      if (p != lastIn) {
        lastIn = p;
        lastOut = AdjustPixel(p, mode, hue, s, b);
      }
      row[x] = lastOut;
    }
  }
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
  render::ImageRecord* record = render::FindImage(image);
  if (!record) return -1;
  PixelView view = render::ViewOf(*record);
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

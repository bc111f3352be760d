// The choice of a way: which ways of sampling (SampleReads, or pixman's own walk for a plain
// stretch) and of blending (eight or sixteen pixels at a time) this build and processor have,
// the timing at the first draw that picks the fastest of them, and the choice every later draw
// takes. Only speed depends on it: every way draws the same pixels.
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "platform/render_kernels.h"

namespace kit::render {
namespace {

#if KIT_GATHER_KERNELS
bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

bool HasAvx512() {
  static const bool has = __builtin_cpu_supports("avx512f") &&
                          __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl") &&
                          __builtin_cpu_supports("avx512dq");
  return has;
}
#endif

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
  auto blends = [&](bool wide) {
    const auto start = std::chrono::steady_clock::now();
    for (int count : {32, 45, 64}) {
      for (int k = 0; k < 2; ++k) {
        BlendOverRowsBy(wide, target.data() + k, kSide, source.data(), kSide, count, kRows,
                        setup);
        BlendOverRowsBy(wide, target.data() + k * 3, kSide, source.data() + 5, kSide, count,
                        kRows, faded);
      }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  blends(false);
  blends(true);
  double narrow = 1e30, wide = 1e30;
  for (int round = 0; round < 7; ++round) {
    narrow = std::min(narrow, blends(false));
    wide = std::min(wide, blends(true));
  }
  return wide < narrow;
#else
  return false;
#endif
}

}  // namespace

bool& WideBlendHeld() {
  static bool wide = MeasureWideBlend();
  return wide;
}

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

}  // namespace kit::render

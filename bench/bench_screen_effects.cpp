// The whole-screen effects at 640x480, one thread, processor time over repeats, printed as the
// best and the median repeat (the last lines the medians):
// - one draw of a mask transition at mid-parameter (the old screen through a 640x480 grey
//   gradient mask with a border of 64), as the frame draw makes it;
// - the two filter stages of a frame with both filter sets on and not moving (the map at
//   relative hue 30, saturation 40, brightness -20, blur 8; the screen at absolute hue 200,
//   saturation -50, brightness 10, blur 16), the final copy to the back buffer included. The
//   effect screen holds a different colour in every pixel and is drawn again, untimed, before
//   each repeat.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "base/process_globals.h"
#include "bench/bench_figures.h"
#include "platform/draw.h"
#include "platform/filter.h"
#include "platform/image.h"
#include "platform/surface.h"
#include "screen/screen_filters.h"
#include "screen/screen_transition.h"
#include "state/engine_state.h"
#include "state/system_state.h"

namespace {

// The thread's processor time: the figures measure the work on one core, and stay comparable
// while other programs load the machine.
struct Clock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<Clock, duration>;
  static time_point now() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return time_point(duration(static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec));
  }
};

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kRepeats = 41;

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Every pixel a different colour: the 24 bits of its index, spread over the channels.
kit::Surface DistinctColours() {
  kit::Surface s(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint32_t i = static_cast<uint32_t>(y * kWidth + x) * 2654435761u;
      s.Row(y)[x] = 0xFF000000u | (i >> 8);
    }
  }
  return s;
}

std::vector<double> TransitionFrameMilliseconds() {
  kit::Surface grey(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint32_t g = static_cast<uint32_t>((x + y) * 255 / (kWidth + kHeight - 2));
      grey.Row(y)[x] = 0xFF000000u | g * 0x010101u;
    }
  }
  TheEngineState = EngineState();
  TheEngineState.CreateTransitionBuffers();
  kit::SetDrawTargetImage(TheEngineState.TransitionImage);
  kit::DrawImage(0, 0, kit::CreateImageFromPixels(DistinctColours(), false), 0);
  kit::SetDrawTargetImage(kit::kBackBuffer);
  TheEngineState.TransitionMaskImage = kit::CreateImageFromPixels(grey, false);
  TheEngineState.TransitionPlainFade = 0;
  TheEngineState.TransitionDuration = 256;
  TheEngineState.StartTransition();
  std::vector<double> runs;
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    // Mid-parameter: the countdown at half the duration.
    TheEngineState.TransitionCountdown = 128;
    kit::ClearDrawScreen();
    auto start = Clock::now();
    DrawTransition(TheEngineState);
    runs.push_back(Milliseconds(Clock::now() - start));
  }
  TheEngineState.CancelTransition();
  return runs;
}

std::vector<double> FilterChainMilliseconds() {
  TheSystemState = SystemState();
  TheSystemState.SetScreenFilter(1, 30, 40, -20, 0);
  TheSystemState.SetScreenFilter(3, 8, 0, 0, 0);
  TheSystemState.SetScreenFilter(7, 200, -50, 10, 0);
  TheSystemState.SetScreenFilter(8, 16, 0, 0, 0);
  const int frame = kit::CreateImageFromPixels(DistinctColours(), false);
  std::vector<double> runs;
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    ApplyScreenFilters(TheSystemState, 0);
    kit::SetBlendMode(0, 255);
    kit::DrawImage(0, 0, frame, 0);
    auto start = Clock::now();
    ApplyScreenFilters(TheSystemState, 1);
    ApplyScreenFilters(TheSystemState, 2);
    runs.push_back(Milliseconds(Clock::now() - start));
  }
  return runs;
}

// The kit's filters one by one on the same picture, for the breakdown.
void PrintFilterBreakdown() {
  const int image = kit::CreateImageFromPixels(DistinctColours(), false);
  struct Step {
    const char* name;
    int kind, p1, p2, p3, p4;
  } const steps[] = {{"map colour", kit::kFilterHueSaturationBrightness, 0, 30, 40, -20},
                     {"map blur", kit::kFilterGaussianBlur, 8, 800, 0, 0},
                     {"screen colour", kit::kFilterHueSaturationBrightness, 1, 200, -50, 10},
                     {"screen blur", kit::kFilterGaussianBlur, 16, 1600, 0, 0}};
  for (const Step& step : steps) {
    std::vector<double> runs;
    for (int repeat = 0; repeat < 11; ++repeat) {
      kit::ReplaceImagePixels(image, DistinctColours(), false);
      auto start = Clock::now();
      kit::ApplyImageFilter(image, step.kind, step.p1, step.p2, step.p3, step.p4);
      runs.push_back(Milliseconds(Clock::now() - start));
    }
    std::printf("  %-14s %7.3f ms\n", step.name, Median(runs));
  }
  kit::DeleteImage(image);
}

}  // namespace

int main() {
  ScreenWidth = kWidth;
  ScreenHeight = kHeight;
  Magnification = 1;
  kit::BackBuffer().Resize(kWidth, kHeight, 0xFF000000u);
  const std::vector<double> transition = TransitionFrameMilliseconds();
  const std::vector<double> filters = FilterChainMilliseconds();
  PrintFilterBreakdown();
  benchfigures::PrintBestAndMedian("transition_frame_ms", transition, "ms", 3);
  benchfigures::PrintBestAndMedian("filter_chain_ms", filters, "ms", 3);
  std::printf("RESULT transition_frame_ms %.3f ms\n", Median(transition));
  std::printf("RESULT filter_chain_ms %.3f ms\n", Median(filters));
  return 0;
}

// The pictures of a busy scene: 1,000 pictures in band 0 showing 32 x 32 frames of a 4 x 4
// sheet with alpha, the game's sample filter bilinear: 550 plain (some at an opacity, some with
// nearest sampling), 200 scaled from 50 to 200 %, 150 turned (zoom 100 to 150 %), 100 with blend
// types 1 to 4, half of these brighter than neutral. Figures: the median CPU time (one core) of
// the frame update plus the band's draw over 300 frames at 640 x 480 (and, as a note, of the
// same frame with nothing handed to the kit), and the median time of a number lookup in tables
// of 1,000 and 10,000 records with gaps; then, with every picture running a move, a tone, a
// shake and a pattern animation, the median of the frame update alone and of saving and loading
// the table through the save buffer; then, in a table of 10,000 pictures, the update that
// removes 5,000 erased at every other number, and the median update of a particle scene whose
// every frame erases 50 pictures at scattered numbers; last, the copy of one picture onto 4,000
// and 10,000 shown numbers, beside the show of 10,000 shown numbers. Each figure is measured in
// rounds, printed as the best and the median round, the last lines the median rounds. As notes:
// the ways the renderer chose to sample stretches and turns and to blend on this processor, and
// the frame drawn by each way of sampling there is.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/game_folders.h"
#include "bench/bench_figures.h"
#include "base/process_globals.h"
#include "base/save_buffer.h"
#include "platform/draw.h"
#include "platform/render_core.h"
#include "screen/picture_table.h"
#include "state/system_state.h"
#include "tests/support/harness.h"
#include "tests/support/picture_builder.h"
#include "tests/support/picture_image_writer.h"
#include "tests/support/test_paths.h"

namespace {

using Clock = std::chrono::steady_clock;
using benchfigures::Median;
using benchfigures::PrintBestAndMedian;
using testsupport::PictureShow;
constexpr int kRounds = 5;

// The CPU time of this thread in milliseconds: the figure of one core, whatever else runs.
double ThreadMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Frames in distinct colours, each with a soft border of half alpha.
kit::Surface SheetWithAlpha() {
  kit::Surface sheet = testsupport::PictureFrameSheet(4, 4, 32, 32);
  for (int y = 0; y < sheet.height; ++y) {
    for (int x = 0; x < sheet.width; ++x) {
      const int fx = x % 32, fy = y % 32;
      if (fx < 4 || fy < 4 || fx >= 28 || fy >= 28) {
        const uint32_t p = sheet.Row(y)[x];
        auto half = [](uint32_t c) { return c / 2; };
        sheet.Row(y)[x] = 0x80000000u | half((p >> 16) & 0xFF) << 16 |
                          half((p >> 8) & 0xFF) << 8 | half(p & 0xFF);
      }
    }
  }
  return sheet;
}

void ShowScene(std::mt19937& random) {
  std::uniform_int_distribution<int> x(-16, 620), y(-16, 460), pattern(1, 16);
  int number = 0;
  auto next = [&](PictureShow show) {
    show.At(x(random), y(random)).Pattern(pattern(random)).On(ThePictureTable, number, number);
    ++number;
  };
  for (int i = 0; i < 550; ++i) {
    TheSystemState.PictureNearestSampling = i % 5 == 0 ? 1 : 0;
    next(PictureShow("sheet.png").Split(4, 4).Opacity(i % 3 == 0 ? 160 : 255));
  }
  TheSystemState.PictureNearestSampling = 0;
  for (int i = 0; i < 200; ++i) {
    const int zoom = 50 + i * 150 / 199;
    next(PictureShow("sheet.png").Split(4, 4).Zoom(zoom, zoom));
  }
  for (int i = 0; i < 150; ++i) {
    const int zoom = 100 + i * 50 / 149;
    next(PictureShow("sheet.png").Split(4, 4).Zoom(zoom, zoom).Angle(i * 24 + 5));
  }
  for (int i = 0; i < 100; ++i) {
    PictureShow show("sheet.png");
    show.Split(4, 4).Blend(1 + i % 4);
    if (i % 2 == 0) show.Colour(150, 130, 120);
    next(show);
  }
}

// Every picture changes for the whole measure: a long move, a tone, an endless shake and a
// looping pattern animation.
void StartChanges() {
  testsupport::PictureMove().To(300, 200).Time(100000).On(ThePictureTable, 0, 999);
  ThePictureTable.ApplyEffect(0, 999, 1, 100, -50, 20, 100000);
  ThePictureTable.ApplyEffect(0, 999, 3, 4, 2, 100000, 3);
  ThePictureTable.ApplyEffect(0, 999, 9, 1, 16, 0, 2);
}

// The median frame of `frames` frames, each a frame update and what `draw` does.
template <typename Draw>
double FrameMilliseconds(int frames, Draw draw) {
  std::vector<double> times;
  for (int frame = 0; frame < frames; ++frame) {
    const double start = ThreadMilliseconds();
    ThePictureTable.UpdateAll();
    draw();
    times.push_back(ThreadMilliseconds() - start);
  }
  return Median(times);
}

// The median frame of each round.
template <typename Draw>
std::vector<double> FrameRounds(int frames, Draw draw) {
  std::vector<double> rounds;
  for (int round = 0; round < kRounds; ++round) rounds.push_back(FrameMilliseconds(frames, draw));
  return rounds;
}

const char* ReadsName(kit::render::SampleReads reads) {
  switch (reads) {
    case kit::render::SampleReads::Plain: return "plain reads";
    case kit::render::SampleReads::PlainAvx2: return "plain reads (AVX2 build)";
    case kit::render::SampleReads::Gathers: return "AVX2 gathers";
    case kit::render::SampleReads::PlainAvx512: return "plain reads (AVX-512 build)";
  }
  return "?";
}

std::string WayName(const kit::render::SamplerChoice& way) {
  return std::string("stretches by ") +
         (way.stretchByPixman ? "pixman's walk" : ReadsName(way.stretchReads)) + ", turns by " +
         ReadsName(way.turnReads);
}

// The frame drawn by each way of sampling there is here, in turn, three rounds of 60 frames:
// the best round of each. The chosen way is restored.
void PrintFramesByWay() {
  using kit::render::SampleReads;
  using kit::render::SamplerChoice;
  const SamplerChoice chosen = kit::render::Samplers();
  std::printf("sampling chosen here: %s\n", WayName(chosen).c_str());
  std::printf("source-over blend chosen here: %s\n",
              kit::render::WideBlend() ? "16 pixels at a time (AVX-512)" : "8 pixels at a time");
  std::vector<SamplerChoice> ways;
  const SampleReads all[] = {SampleReads::Plain, SampleReads::PlainAvx2, SampleReads::Gathers,
                             SampleReads::PlainAvx512};
  for (SampleReads turn : all) {
    if (!kit::render::HasSampleReads(turn)) continue;
    ways.push_back({true, SampleReads::Plain, turn});
    for (SampleReads stretch : all) {
      if (kit::render::HasSampleReads(stretch)) ways.push_back({false, stretch, turn});
    }
  }
  std::vector<double> best(ways.size(), 1e30);
  for (int round = 0; round < 3; ++round) {
    for (std::size_t w = 0; w < ways.size(); ++w) {
      kit::render::UseSamplers(ways[w]);
      best[w] = std::min(best[w], FrameMilliseconds(60, [] { ThePictureTable.DrawBand(0); }));
    }
  }
  kit::render::UseSamplers(chosen);
  for (std::size_t w = 0; w < ways.size(); ++w) {
    std::printf("  frame %.3f ms with %s%s\n", best[w], WayName(ways[w]).c_str(),
                ways[w] == chosen ? " (chosen)" : "");
  }
}

// Both passes of the writer, then the read into a table of its own; each round one save and load.
std::vector<double> SaveLoadMilliseconds() {
  std::vector<double> rounds;
  for (int round = 0; round < 31; ++round) {
    const double start = ThreadMilliseconds();
    SaveBuffer buffer;
    buffer.BeginMeasuring();
    ThePictureTable.Save(buffer);
    buffer.BeginWriting(buffer.Position());
    ThePictureTable.Save(buffer);
    std::vector<uint8_t> bytes(buffer.Bytes().begin(), buffer.Bytes().begin() + buffer.Position());
    buffer.BeginReading(std::move(bytes));
    PictureTable table;
    if (!table.Load(buffer, false) || table.Pictures().size() != 1000) return {-1};
    rounds.push_back(ThreadMilliseconds() - start);
  }
  return rounds;
}

std::vector<double> FindStartNanoseconds(int records) {
  PictureTable table;
  for (int i = 0; i < records; ++i) {
    Picture picture;
    picture.Number = i * 3 + (i % 7 == 0 ? 1 : 0);
    table.Pictures().push_back(std::move(picture));
  }
  table.RebuildIndex();
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> number(0, records * 3);
  std::vector<int32_t> sought(4096);
  for (int32_t& n : sought) n = number(random);
  const int calls = 200000;
  std::vector<double> rounds;
  std::size_t sink = 0;
  for (int round = 0; round < 9; ++round) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) sink += table.FindStart(sought[i & 4095]);
    rounds.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                     calls);
  }
  if (sink == 1) std::printf(" ");
  table.Clear(0);
  return rounds;
}

constexpr int32_t kLargeTable = 10000;

// A table of 10,000 pictures of the sheet, numbered from 0.
void ShowLargeTable() {
  ThePictureTable.Clear(1);
  PictureShow("sheet.png").Split(4, 4).On(ThePictureTable, 0, kLargeTable - 1);
}

// The one update that removes every other picture of the large table, erased before it; each
// round shows the table afresh (not measured).
std::vector<double> ScatteredEraseMilliseconds() {
  std::vector<double> rounds;
  for (int round = 0; round < kRounds; ++round) {
    ShowLargeTable();
    for (int32_t n = 1; n < kLargeTable; n += 2) ThePictureTable.EraseRange(n, n, 0, 0, 0);
    const double start = ThreadMilliseconds();
    ThePictureTable.UpdateAll();
    rounds.push_back(ThreadMilliseconds() - start);
    if (ThePictureTable.Pictures().size() != static_cast<std::size_t>(kLargeTable / 2)) return {-1};
  }
  return rounds;
}

// The median update of 100 frames of the large table, each frame erasing 50 pictures at
// scattered numbers first.
std::vector<double> ParticleUpdateMilliseconds() {
  std::vector<double> rounds;
  std::mt19937 random(50);
  for (int round = 0; round < kRounds; ++round) {
    ShowLargeTable();
    std::vector<int32_t> live(kLargeTable);
    for (int32_t n = 0; n < kLargeTable; ++n) live[n] = n;
    std::vector<double> times;
    for (int frame = 0; frame < 100; ++frame) {
      for (int i = 0; i < 50; ++i) {
        std::uniform_int_distribution<std::size_t> pick(0, live.size() - 1);
        const std::size_t at = pick(random);
        ThePictureTable.EraseRange(live[at], live[at], 0, 0, 0);
        live[at] = live.back();
        live.pop_back();
      }
      const double start = ThreadMilliseconds();
      ThePictureTable.UpdateAll();
      times.push_back(ThreadMilliseconds() - start);
    }
    rounds.push_back(Median(times));
  }
  return rounds;
}

// The copy of one picture onto count shown numbers, and, to compare, the show of the same
// numbers over a table that holds them; each round shows the table afresh (not measured).
std::vector<double> RangeMilliseconds(int32_t count, bool copy) {
  std::vector<double> rounds;
  for (int round = 0; round < kRounds; ++round) {
    ThePictureTable.Clear(1);
    PictureShow("sheet.png").Split(4, 4).On(ThePictureTable, -1, -1);
    PictureShow("sheet.png").Split(4, 4).On(ThePictureTable, 0, count - 1);
    const double start = ThreadMilliseconds();
    if (copy) {
      ThePictureTable.CopyToRange(0, count - 1, -1, false);
    } else {
      PictureShow("sheet.png").Split(4, 4).At(5, 5).On(ThePictureTable, 0, count - 1);
    }
    rounds.push_back(ThreadMilliseconds() - start);
    const std::size_t records = static_cast<std::size_t>(count) * (copy ? 2 : 1) + 1;
    if (ThePictureTable.Pictures().size() != records) return {-1};
  }
  return rounds;
}

}  // namespace

int main() {
  testsupport::HeadlessKit kit(640, 480);
  if (!kit.Started()) return 1;
  ScreenWidth = 640;
  ScreenHeight = 480;
  Magnification = 1;
  FrameUnit = 1;
  SampleFilterSetting = 1;
  kit::SetSampleFilter(SampleFilterSetting);
  const std::string folder = testsupport::MakeScratchFolder("bench-pictures");
  GameFolderPath = folder + "/";
  if (!testsupport::WriteImageFixture(GameFolderPath + "sheet.png", SheetWithAlpha())) return 1;

  std::mt19937 random(1000);
  ShowScene(random);
  std::printf("%zu pictures shown\n", ThePictureTable.Pictures().size());
  for (int frame = 0; frame < 20; ++frame) {
    ThePictureTable.UpdateAll();
    ThePictureTable.DrawBand(0);
  }
  const std::vector<double> frames = FrameRounds(300, [] { ThePictureTable.DrawBand(0); });
  // The engine's share alone: the same update and every picture placed, its opacity and frame
  // tested, with nothing handed to the kit.
  const std::vector<double> engineFrames = FrameRounds(300, [] {
    for (Picture& picture : ThePictureTable.Pictures()) picture.Draw(false);
  });
  PrintFramesByWay();
  StartChanges();
  const std::vector<double> update = FrameRounds(300, [] {});
  const std::vector<double> saveLoad = SaveLoadMilliseconds();
  const std::vector<double> scatteredErase = ScatteredEraseMilliseconds();
  const std::vector<double> particleUpdate = ParticleUpdateMilliseconds();
  const std::vector<double> copy4k = RangeMilliseconds(4000, true);
  const std::vector<double> copy10k = RangeMilliseconds(kLargeTable, true);
  const std::vector<double> show10k = RangeMilliseconds(kLargeTable, false);
  ThePictureTable.Clear(1);
  const std::vector<double> find1k = FindStartNanoseconds(1000);
  const std::vector<double> find10k = FindStartNanoseconds(10000);
  testsupport::RemoveScratchFolder(folder);
  std::printf("frame_engine_ms %.3f ms (placement and tests, no draws)\n", Median(engineFrames));
  PrintBestAndMedian("frame_ms", frames, "ms", 3);
  PrintBestAndMedian("find_start_ns", find1k, "ns", 1);
  PrintBestAndMedian("find_start_10k_ns", find10k, "ns", 1);
  PrintBestAndMedian("update_ms", update, "ms", 3);
  PrintBestAndMedian("picture_save_load_ms", saveLoad, "ms", 3);
  PrintBestAndMedian("scattered_erase_ms", scatteredErase, "ms", 3);
  PrintBestAndMedian("particle_update_ms", particleUpdate, "ms", 3);
  PrintBestAndMedian("copy_range_4k_ms", copy4k, "ms", 3);
  PrintBestAndMedian("copy_range_10k_ms", copy10k, "ms", 3);
  PrintBestAndMedian("show_range_10k_ms", show10k, "ms", 3);
  std::printf("RESULT frame_ms %.3f ms\n", Median(frames));
  std::printf("RESULT find_start_ns %.1f ns\n", Median(find1k));
  std::printf("RESULT find_start_10k_ns %.1f ns\n", Median(find10k));
  std::printf("RESULT update_ms %.3f ms\n", Median(update));
  std::printf("RESULT picture_save_load_ms %.3f ms\n", Median(saveLoad));
  std::printf("RESULT scattered_erase_ms %.3f ms\n", Median(scatteredErase));
  std::printf("RESULT particle_update_ms %.3f ms\n", Median(particleUpdate));
  std::printf("RESULT copy_range_4k_ms %.3f ms\n", Median(copy4k));
  std::printf("RESULT copy_range_10k_ms %.3f ms\n", Median(copy10k));
  std::printf("RESULT show_range_10k_ms %.3f ms\n", Median(show10k));
  return 0;
}

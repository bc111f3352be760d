// The pictures of a busy scene: 1,000 pictures in band 0 showing 32 x 32 frames of a 4 x 4
// sheet with alpha, the game's sample filter bilinear: 550 plain (some at an opacity, some with
// nearest sampling), 200 scaled from 50 to 200 %, 150 turned (zoom 100 to 150 %), 100 with blend
// types 1 to 4, half of these brighter than neutral. Figures: the median CPU time (one core) of
// the frame update plus the band's draw over 300 frames at 640 x 480 (and, as a note, of the
// same frame with nothing handed to the kit), and the median time of a number lookup in tables
// of 1,000 and 10,000 records with gaps; then, with every picture running a move, a tone, a
// shake and a pattern animation, the median of the frame update alone and of saving and loading
// the table through the save buffer.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/game_folders.h"
#include "base/process_globals.h"
#include "base/save_buffer.h"
#include "platform/draw.h"
#include "screen/picture_table.h"
#include "state/system_state.h"
#include "tests/support/harness.h"
#include "tests/support/picture_builder.h"
#include "tests/support/picture_image_writer.h"
#include "tests/support/test_paths.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::PictureShow;

// The CPU time of this thread in milliseconds: the figure of one core, whatever else runs.
double ThreadMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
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

double UpdateMilliseconds() {
  std::vector<double> frames;
  for (int frame = 0; frame < 300; ++frame) {
    const double start = ThreadMilliseconds();
    ThePictureTable.UpdateAll();
    frames.push_back(ThreadMilliseconds() - start);
  }
  return Median(frames);
}

// Both passes of the writer, then the read into a table of its own.
double SaveLoadMilliseconds() {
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
    if (!table.Load(buffer, false) || table.Pictures().size() != 1000) return -1;
    rounds.push_back(ThreadMilliseconds() - start);
  }
  return Median(rounds);
}

double FindStartNanoseconds(int records) {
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
  return Median(rounds);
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
  std::vector<double> frames;
  for (int frame = 0; frame < 300; ++frame) {
    const double start = ThreadMilliseconds();
    ThePictureTable.UpdateAll();
    ThePictureTable.DrawBand(0);
    frames.push_back(ThreadMilliseconds() - start);
  }
  // The engine's share alone: the same update and every picture placed, its opacity and frame
  // tested, with nothing handed to the kit.
  std::vector<double> engineFrames;
  for (int frame = 0; frame < 300; ++frame) {
    const double start = ThreadMilliseconds();
    ThePictureTable.UpdateAll();
    for (Picture& picture : ThePictureTable.Pictures()) picture.Draw(false);
    engineFrames.push_back(ThreadMilliseconds() - start);
  }
  StartChanges();
  const double update = UpdateMilliseconds();
  const double saveLoad = SaveLoadMilliseconds();
  ThePictureTable.Clear(1);
  const double find1k = FindStartNanoseconds(1000);
  const double find10k = FindStartNanoseconds(10000);
  testsupport::RemoveScratchFolder(folder);
  std::printf("frame_engine_ms %.3f ms (placement and tests, no draws)\n", Median(engineFrames));
  std::printf("RESULT frame_ms %.3f ms\n", Median(frames));
  std::printf("RESULT find_start_ns %.1f ns\n", find1k);
  std::printf("RESULT find_start_10k_ns %.1f ns\n", find10k);
  std::printf("RESULT update_ms %.3f ms\n", update);
  std::printf("RESULT picture_save_load_ms %.3f ms\n", saveLoad);
  return 0;
}

// Frame time of a busy 640x480 scene drawn by the kit's renderer, and the time to load 100 PNG
// files through the file layer. Plain timing: the frame time is the median of 300 frames in each
// of five rounds, the load time one load of the hundred files a round, seven rounds; each
// printed as the best and the median round, the last lines the median rounds. A frame is drawn
// as the game draws one: the screen cleared, the scene, then presented (the kit's window on its
// headless back end). large_frame_ms is the same frame on the largest screen, 5760x4320 (the
// scene in its top-left corner), the median of 20 frames in each of three rounds.
//
// The scene: three full layers of 32-pixel tiles with alpha (900 draws), 40 character sprites,
// 50 pictures (10 turned and 10 scaled with bilinear sampling, 5 additive, 25 plain at an
// opacity), a 600x120 window frame of nine pieces and three lines of Japanese text.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_figures.h"
#include "platform/draw.h"
#include "platform/font.h"
#include "platform/headless/headless.h"
#include "platform/heap.h"
#include "platform/image.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "tests/support/test_paths.h"

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

using benchfigures::Median;

uint32_t Premultiplied(int a, int r, int g, int b) {
  return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r * a / 255) << 16) |
         (static_cast<uint32_t>(g * a / 255) << 8) | static_cast<uint32_t>(b * a / 255);
}

// A sheet with opaque, transparent and soft pixels, like tiles and sprites.
int MakeSheet(int width, int height, int seed) {
  kit::Surface s(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int v = (x * 7 + y * 13 + seed * 31) & 255;
      int a = ((x / 8 + y / 8 + seed) % 3 == 0) ? 0 : ((x + y) % 11 == 0 ? 128 : 255);
      s.Row(y)[x] = Premultiplied(a, v, 255 - v, (v * 3) & 255);
    }
  }
  return kit::CreateImageFromPixels(s, true);
}

enum Kind {
  kTiles, kSprites, kRotated, kScaled, kAdditive, kPlainPictures, kWindow, kText, kKindCount
};
const char* const kKindNames[kKindCount] = {
    "tiles (900)", "sprites (40)", "rotated pictures (10)", "scaled pictures (10)",
    "additive pictures (5)", "plain pictures (25)", "window frame", "text (3 lines)"};

struct Scene {
  std::vector<int> tiles;
  std::vector<int> sprites;
  std::vector<int> pictures;
  std::vector<int> skin;  // nine pieces
  int font = -1;
};

Scene BuildScene() {
  Scene scene;
  int tileset = MakeSheet(256, 256, 1);
  for (int i = 0; i < 64; ++i) {
    scene.tiles.push_back(kit::CreateSubImage((i % 8) * 32, (i / 8) * 32, 32, 32, tileset));
  }
  int characters = MakeSheet(384, 256, 2);
  for (int i = 0; i < 48; ++i) {
    scene.sprites.push_back(kit::CreateSubImage((i % 12) * 32, (i / 12) * 48, 32, 48, characters));
  }
  for (int i = 0; i < 50; ++i) scene.pictures.push_back(MakeSheet(96, 96, 10 + i));
  int skin = MakeSheet(48, 48, 3);
  for (int i = 0; i < 9; ++i) {
    scene.skin.push_back(kit::CreateSubImage((i % 3) * 16, (i / 3) * 16, 16, 16, skin));
  }
  scene.font = kit::CreateFontHandle("ＭＳ ゴシック", 24, 5, kit::kFontTypeSmoothEdge, -1, 2);
  return scene;
}

void DrawFrame(const Scene& scene, int frame, double* spent) {
  auto start = Clock::now();
  auto lap = [&](Kind kind) {
    auto now = Clock::now();
    spent[kind] += Milliseconds(now - start);
    start = now;
  };
  kit::SetDrawTargetImage(kit::kBackBuffer);
  kit::SetDrawColourScale(255, 255, 255);
  kit::SetSampleFilter(0);
  kit::SetBlendMode(0, 255);
  for (int layer = 0; layer < 3; ++layer) {
    for (int ty = 0; ty < 15; ++ty) {
      for (int tx = 0; tx < 20; ++tx) {
        int tile = scene.tiles[(tx * 3 + ty * 5 + layer * 7 + frame) % scene.tiles.size()];
        kit::DrawImage(tx * 32, ty * 32, tile, 1);
      }
    }
  }
  lap(kTiles);
  for (int i = 0; i < 40; ++i) {
    int x = (i * 97 + frame * 2) % 608, y = (i * 53) % 432;
    kit::DrawImage(x, y, scene.sprites[i], 1);
  }
  lap(kSprites);
  kit::SetSampleFilter(1);
  for (int i = 0; i < 50; ++i) {
    int picture = scene.pictures[i];
    int x = (i * 131) % 560, y = (i * 71) % 400;
    if (i < 10) {
      kit::SetBlendMode(1, 255);
      kit::DrawImageRotatedF(x + 48.0f, y + 48.0f, 1.0, 0.1 * i + 0.01 * frame, picture, 1);
      if (i == 9) lap(kRotated);
    } else if (i < 20) {
      kit::SetBlendMode(1, 255);
      kit::DrawImageStretched(x, y, x + 144, y + 120, picture, 1);
      if (i == 19) lap(kScaled);
    } else if (i < 25) {
      kit::SetBlendMode(2, 200);
      kit::DrawImage(x, y, picture, 1);
      if (i == 24) lap(kAdditive);
    } else {
      kit::SetBlendMode(1, 224);
      kit::DrawImage(x, y, picture, 1);
    }
  }
  kit::SetSampleFilter(0);
  lap(kPlainPictures);
  {
    kit::SetBlendMode(1, 220);
    const float L = 20, T = 350, R = 620, B = 470, w = 16, h = 16;
    const float boxes[9][4] = {{L, T, L + w, T + h},         {L + w, T, R - w, T + h},
                               {R - w, T, R, T + h},         {L, T + h, L + w, B - h},
                               {L + w, T + h, R - w, B - h}, {R - w, T + h, R, B - h},
                               {L, B - h, L + w, B},         {L + w, B - h, R - w, B},
                               {R - w, B - h, R, B}};
    for (int i = 0; i < 9; ++i) {
      kit::DrawImageStretchedF(boxes[i][0], boxes[i][1], boxes[i][2], boxes[i][3], scene.skin[i], 1);
    }
  }
  lap(kWindow);
  kit::SetBlendMode(0, 255);
  const char* lines[3] = {"勇者はゆっくりと扉を開けた。中は暗い。",
                          "「誰かいるのか？」と声をかけてみる。",
                          "奥から小さな足音が近づいてくる……"};
  for (int i = 0; i < 3; ++i) {
    kit::DrawTextWithFont(36, 362 + 34 * i, lines[i], kit::MakeColorCode(255, 255, 255),
                          scene.font, kit::MakeColorCode(0, 0, 0));
  }
  lap(kText);
}

std::vector<double> PngLoadMilliseconds() {
  std::string folder = testsupport::MakeScratchFolder("bench_render_png");
  std::vector<std::string> paths;
  for (int i = 0; i < 100; ++i) {
    int image = MakeSheet(256, 256, 100 + i);
    std::string path = folder + "/picture" + std::to_string(i) + ".png";
    kit::SaveImageRegion(path, image, 0, 0, 256, 256, kit::ImageFileFormat::Png, 6);
    kit::DeleteImage(image);
    paths.push_back(path);
  }
  std::vector<double> runs;
  for (int repeat = 0; repeat < 7; ++repeat) {
    std::vector<int> loaded;
    auto start = Clock::now();
    for (const std::string& path : paths) loaded.push_back(kit::LoadImageFile(path));
    runs.push_back(Milliseconds(Clock::now() - start));
    for (int image : loaded) kit::DeleteImage(image);
    if (std::count(loaded.begin(), loaded.end(), -1) != 0) std::printf("some PNG files failed\n");
  }
  testsupport::RemoveScratchFolder(folder);
  return runs;
}

}  // namespace

// One frame as the game draws it: cleared, the scene drawn, presented.
void DrawAndPresentFrame(const Scene& scene, int frame, double* spent) {
  kit::SetDrawTargetImage(kit::kBackBuffer);
  kit::ClearDrawScreen();
  DrawFrame(scene, frame, spent);
  kit::PresentBackBuffer();
}

// The median frame of each round on a screen of that size.
std::vector<double> FrameRounds(const Scene& scene, int rounds, int frames, double* spent) {
  std::vector<double> result;
  for (int round = 0; round < rounds; ++round) {
    std::vector<double> frameTimes;
    double roundSpent[kKindCount] = {};
    for (int frame = 0; frame < frames; ++frame) {
      auto start = Clock::now();
      DrawAndPresentFrame(scene, frame, round == 0 ? spent : roundSpent);
      frameTimes.push_back(Milliseconds(Clock::now() - start));
    }
    result.push_back(Median(frameTimes));
  }
  return result;
}

int main() {
  // The heap kept as the game keeps it from its start: the images of a load reuse the memory the
  // last load's images freed instead of mapping fresh pages, whose first touch is what a figure
  // would otherwise measure.
  kit::KeepFreedMemory();
  kit::headless::UseHeadlessBackend();
  kit::SetScreenMode(640, 480, 32);
  if (kit::StartKit() != 0) {
    std::printf("the kit did not start\n");
    return 1;
  }
  Scene scene = BuildScene();
  double warm[kKindCount] = {};
  for (int frame = 0; frame < 20; ++frame) DrawAndPresentFrame(scene, frame, warm);

  const int frames = 300, rounds = 5;
  double spent[kKindCount] = {};
  const std::vector<double> frameRounds = FrameRounds(scene, rounds, frames, spent);
  double total = 0;
  for (double s : spent) total += s;
  std::printf("%d frames at 640x480, share of the frame by kind of draw:\n", frames);
  for (int k = 0; k < kKindCount; ++k) {
    std::printf("  %-22s %7.3f ms  %5.1f%%\n", kKindNames[k], spent[k] / frames,
                100.0 * spent[k] / total);
  }
  kit::SetScreenMode(5760, 4320, 32);
  double largeSpent[kKindCount] = {};
  for (int frame = 0; frame < 3; ++frame) DrawAndPresentFrame(scene, frame, warm);
  const std::vector<double> largeRounds = FrameRounds(scene, 3, 20, largeSpent);
  const std::vector<double> png = PngLoadMilliseconds();
  benchfigures::PrintBestAndMedian("frame_ms", frameRounds, "ms", 3);
  benchfigures::PrintBestAndMedian("large_frame_ms", largeRounds, "ms", 2);
  benchfigures::PrintBestAndMedian("png_load_ms", png, "ms", 2);
  std::printf("RESULT frame_ms %.3f ms\n", Median(frameRounds));
  std::printf("RESULT large_frame_ms %.2f ms\n", Median(largeRounds));
  std::printf("RESULT png_load_ms %.2f ms\n", Median(png));
  return 0;
}

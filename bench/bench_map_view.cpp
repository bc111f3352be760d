// Frame time of the map view at 640x480 with 32-pixel chips: a 64 x 64 map scrolled one pixel a
// frame diagonally (layer 0 full with 40 % three-frame autotiles, layer 1 half full with tiles
// among and above the characters, layer 2 a fifth full), a moving panorama with parallax, a fog
// at opacity 128 and 100 walking sprites (30 with shadows, 10 in a bush, 5 flashing), drawn in
// the scene's order: panorama, pass 0, the sprites row by row between the pass-1 rows, pass 2,
// fog. Mean per frame over 600 frames after 60 warm-up frames: the best and the median of five
// runs, and of each run's worst frame, the last lines the median run and the worst frame of all.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/game_folders.h"
#include "base/process_globals.h"
#include "bench/bench_figures.h"
#include "data/basic_data.h"
#include "data/database.h"
#include "map/character_sprite.h"
#include "map/current_map.h"
#include "map/fog_layer.h"
#include "map/panorama_layer.h"
#include "map/tile_map_view.h"
#include "platform/draw.h"
#include "screen/image_cache.h"
#include "state/engine_state.h"
#include "state/system_state.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/database_writer.h"
#include "tests/support/harness.h"
#include "tests/support/test_paths.h"

namespace {

using Clock = std::chrono::steady_clock;
// Setup writes the images and fills the global map, system and engine state that the drawing
// classes work from, and main then sorts the walkers by foot height. DrawFrame moves the scroll
// position, places the walkers on the screen and draws one frame, adding the time of each part to
// an array its caller owns. Main keeps the warm-up times apart from the measured ones and derives
// the means, the worst frames and the shares from the latter.
constexpr int kChip = 32;
constexpr int kMapSize = 64;
constexpr int kSprites = 100;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Punches transparent holes into every other 4 x 4 block of the rows from firstRow on.
kit::Surface WithHoles(kit::Surface sheet, int firstRow) {
  for (int y = firstRow; y < sheet.height; ++y) {
    for (int x = 0; x < sheet.width; ++x) {
      // Adding the two block indices gives a checkerboard: pixel (5, 2) lies in block 1 + 0 and
      // stays, pixel (9, 2) in block 2 + 0 and is cleared. The sheet is a copy, so the caller's
      // image is untouched.
      if (((x / 4) + (y / 4)) % 2 == 0) sheet.Row(y)[x] = 0;
    }
  }
  return sheet;
}

// Keeps a sprite's drawing input together with its fixed place on the map. DrawFrame rewrites the
// screen position in source from x and y on every frame, so the walkers animate but never leave
// their spot.
struct Walker {
  SpriteSource source;
  int32_t x, y;  // map pixels of the foot centre
};

// kPartCount must stay last, as it sizes the time arrays, and kPartNames must keep the same order
// as the parts.
enum Part { kPanorama, kTiles, kSpriteDraws, kFog, kPartCount };
const char* const kPartNames[kPartCount] = {"panorama", "tile passes", "sprites", "fog"};

void Setup(std::vector<Walker>& walkers) {
  const std::string folder = testsupport::MakeScratchFolder("bench_map_view");
  GameFolderPath = folder + "/";
  // The holes start one chip down, so the top row of the sheet stays solid. Layer 0 takes only
  // tiles 0 to 7 from this sheet, the upper layers tiles 8 to 23.
  testsupport::WritePng(GameFolderPath + "base.png",
                        WithHoles(testsupport::BaseTilesetSheet(kChip, 4), kChip));
  testsupport::WritePng(GameFolderPath + "water.png", testsupport::AutotileSheet(kChip, 3, 50));
  testsupport::WritePng(GameFolderPath + "sky.png", testsupport::FrameSheet(40, 40, 20, 15));
  kit::Surface mist = testsupport::FlatImage(640, 480, 0xFFC0C0D0u);
  testsupport::WritePng(GameFolderPath + "mist.png", mist);
  testsupport::WritePng(GameFolderPath + "hero.png", WithHoles(testsupport::FrameSheet(32, 48, 3, 4), 0));
  testsupport::WritePng(GameFolderPath + "shadow.png", testsupport::FrameSheet(24, 8, 3, 4, 90));
  testsupport::SystemDbContents contents;
  contents.shadows = {"shadow.png"};
  SystemDb = testsupport::BuildSystemDb(contents);
  TheBasicData.SettingsBytes.assign(40, 0);
  TheBasicData.SettingsBytes[5] = 1;
  TheBasicData.SettingsBytes[7] = 3;

  ScreenWidth = 640;
  ScreenHeight = 480;
  Magnification = 1;
  ChipSize = kChip;
  FrameUnit = 1;
  TheMap = CurrentMap();
  TheMap.MapData.Header.Width = TheMap.MapData.Header.Height = kMapSize;
  TheMap.MapData.ResizeLayers(kMapSize, kMapSize);
  TheMap.BaseChipImage = "base.png";
  TheMap.AutotileImages[0] = "water.png";
  // The flags of base tile t are at 32 + t. Tiles 8 to 15 keep 0, so layer 1, which picks from 8
  // to 23, mixes plain tiles with both flagged groups, while layer 2 stays within 8 to 15.
  TheMap.TileFlags.assign(32 + 32, 0);
  for (int t = 16; t < 20; ++t) TheMap.TileFlags[32 + t] = 0x100;  // among the characters
  for (int t = 20; t < 24; ++t) TheMap.TileFlags[32 + t] = 0x10;   // above them
  // The fixed seed gives the same map and walkers on every start. One more or one fewer draw
  // anywhere below shifts all that follow, and figures from before and after such a change no
  // longer compare.
  std::mt19937 random(7);
  for (int x = 0; x < kMapSize; ++x) {
    for (int y = 0; y < kMapSize; ++y) {
      auto& layers = TheMap.MapData.Layers;
      if (random() % 10 < 4) {
        int corners = 0;
        // Builds four decimal digits, each 0 to 4, one per corner: 3, 0, 4, 1 become 3041 and the
        // cell holds 203041.
        for (int d = 0; d < 4; ++d) corners = corners * 10 + static_cast<int>(random() % 5);
        layers[0][x][y] = 2 * 100000 + corners;
      } else {
        layers[0][x][y] = static_cast<int32_t>(random() % 8);
      }
      if (random() % 2 == 0) layers[1][x][y] = static_cast<int32_t>(8 + random() % 16);
      if (random() % 5 == 0) layers[2][x][y] = static_cast<int32_t>(8 + random() % 8);
    }
  }
  TheSystemState = SystemState();
  TheSystemState.PanoramaFile = "sky.png";
  TheSystemState.PanoramaScrollX = 8;
  TheSystemState.PanoramaScrollDivisor = 2;
  TheEngineState = EngineState();
  // Set after the fresh EngineState is assigned, which would otherwise wipe the request.
  TheEngineState.PanoramaReloadPending = 1;
  TheSystemState.FogFile = "mist.png";
  TheSystemState.FogScrollX = 4;
  TheSystemState.FogOpacity = 128;
  TheEngineState.FogReloadPending = 1;

  for (int i = 0; i < kSprites; ++i) {
    Walker w;
    w.source.GraphicName = "hero.png";
    w.source.Moving = true;
    w.source.Direction = 2 + 2 * static_cast<int>(random() % 4);
    // Shadow 0 is the single entry of the shadow list written above. The shadow, bush and flash
    // groups use separate index ranges, so no walker has two of these effects.
    w.source.ShadowNumber = i < 30 ? 0 : 255;
    w.source.InBush = i >= 30 && i < 40;
    if (i >= 40 && i < 45) {
      w.source.FlashOn = true;
      w.source.FlashCycle = 30;
      w.source.FlashColor = {200, 200, 100};
    }
    // Most walkers near the path of the screen, so that most of them are drawn.
    w.x = static_cast<int32_t>(random() % (kMapSize * kChip / 2)) + 16;
    // Feet lie at x 16 to 1039 and y 48 to 1071. The screen's top left corner moves from (0, 0) to
    // (659, 659) in a run, so its right edge stays below 1300 on a map 2048 pixels wide.
    w.y = static_cast<int32_t>(random() % (kMapSize * kChip / 2)) + 48;
    walkers.push_back(w);
  }
}

// One frame in the scene's order; the time of each part is added to spent.
void DrawFrame(int frame, TileMapView& view, PanoramaLayer& panorama, FogLayer& fog,
               std::vector<CharacterSprite>& sprites, std::vector<Walker>& walkers,
               double spent[kPartCount]) {
  // The map's scroll is in quarter pixels: frame 100 sets 400, which is 100 pixels for sx and sy.
  // The scrolling and the walker updates come before the first clock reading and are not counted.
  TheMap.ScrollX = frame * 4;
  TheMap.ScrollY = frame * 4;
  TheMap.FrameCounter = frame;
  panorama.Scroll();
  fog.Scroll();
  const int32_t sx = TheMap.ScrollX / 4, sy = TheMap.ScrollY / 4;
  for (Walker& w : walkers) {
    // Each of the three patterns is held for 8 frames, so a walk cycle takes 24.
    w.source.Pattern = (frame / 8) % 3;
    w.source.FlashPhase = frame % 30;
    w.source.ScreenX = w.x - sx;
    w.source.ScreenY = w.source.ScreenBaseY = w.y - sy;
  }

  kit::SetDrawTargetImage(kit::kBackBuffer);
  auto t0 = Clock::now();
  panorama.Draw();
  auto t1 = Clock::now();
  spent[kPanorama] += Milliseconds(t1 - t0);

  // Tile time runs from t1, so this reset and the new view position count as tile work.
  TheEngineState.TileViewCache[0] = kNoTileViewValue;
  view.ScrollX = sx;
  view.ScrollY = sy;
  view.Draw(0, -1);
  double tiles = Milliseconds(Clock::now() - t1), spriteTime = 0;
  // Covers one row more than the screen at each end: at sy = 100 the rows run from 2 to 19.
  const int32_t firstRow = sy / kChip - 1, lastRow = (sy + 480) / kChip + 1;
  std::size_t next = 0;
  for (int32_t row = firstRow; row <= lastRow; ++row) {
    auto s0 = Clock::now();
    const int32_t rowBottom = (row + 1) * kChip;
    // A walker is drawn before the tiles of the row its foot is in: y = 96 comes before row 2, y =
    // 97 before row 3. The cursor only moves forward, which is why the walkers must be sorted by
    // y. Those above the screen are all passed to DrawFrom in the first round.
    while (next < walkers.size() && walkers[next].y <= rowBottom) {
      sprites[next].DrawFrom(walkers[next].source);
      ++next;
    }
    auto s1 = Clock::now();
    view.Draw(1, row);
    auto s2 = Clock::now();
    spriteTime += Milliseconds(s1 - s0);
    tiles += Milliseconds(s2 - s1);
  }
  auto s0 = Clock::now();
  // Walkers below the last row are still handed to DrawFrom, so each frame makes 100 sprite calls
  // wherever the screen is. They go before pass 2 so that its tiles cover them.
  for (; next < walkers.size(); ++next) sprites[next].DrawFrom(walkers[next].source);
  auto s1 = Clock::now();
  view.Draw(2, -1);
  auto s2 = Clock::now();
  spriteTime += Milliseconds(s1 - s0);
  tiles += Milliseconds(s2 - s1);
  fog.Draw();
  spent[kFog] += Milliseconds(Clock::now() - s2);
  spent[kTiles] += tiles;
  spent[kSpriteDraws] += spriteTime;
}

}  // namespace

int main() {
  testsupport::HeadlessKit kit(640, 480);
  if (!kit.Started()) return 1;
  std::vector<Walker> walkers;
  Setup(walkers);
  // DrawFrame needs ascending y. Sorting once, before any sprites exist, also keeps sprites[i]
  // with the same walker through all runs.
  std::sort(walkers.begin(), walkers.end(), [](const Walker& a, const Walker& b) { return a.y < b.y; });

  std::vector<double> means, worsts;
  double shares[kPartCount] = {};
  constexpr int kFrames = 600, kWarmUp = 60, kRuns = 5;
  // Each run starts with new layers and sprites and counts frames from 0 again, so all runs follow
  // the same scroll path.
  for (int run = 0; run < kRuns; ++run) {
    TileMapView view;
    PanoramaLayer panorama;
    FogLayer fog;
    std::vector<CharacterSprite> sprites(walkers.size());
    double spent[kPartCount] = {}, ignored[kPartCount] = {};
    for (int frame = 0; frame < kWarmUp; ++frame) {
      DrawFrame(frame, view, panorama, fog, sprites, walkers, ignored);
    }
    double total = 0, worst = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
      double before = 0;
      for (double s : spent) before += s;
      DrawFrame(kWarmUp + frame, view, panorama, fog, sprites, walkers, spent);
      double after = 0;
      for (double s : spent) after += s;
      // spent only grows, so the difference of its sums before and after is the drawing time of
      // this one frame.
      worst = std::max(worst, after - before);
    }
    for (int p = 0; p < kPartCount; ++p) {
      total += spent[p];
      // shares adds up over all runs, hence the division by 5 x 600 = 3000 frames when it is
      // printed.
      shares[p] += spent[p];
    }
    means.push_back(total / kFrames);
    worsts.push_back(worst);
  }
  double all = 0;
  for (double s : shares) all += s;
  std::printf("%d runs of %d frames at 640x480, chip %d, share of the frame:\n", kRuns, kFrames, kChip);
  for (int p = 0; p < kPartCount; ++p) {
    std::printf("  %-12s %7.3f ms  %5.1f%%\n", kPartNames[p], shares[p] / (kRuns * kFrames),
                100.0 * shares[p] / all);
  }
  benchfigures::PrintBestAndMedian("frame_ms", means, "ms", 3);
  benchfigures::PrintBestAndMedian("frame_worst_ms", worsts, "ms", 3);
  std::sort(means.begin(), means.end());
  // Index 2 of the five sorted means, the same pick as Median makes. The worst frame below is the
  // maximum over all runs and can exceed the printed median of the worsts.
  std::printf("RESULT frame_ms %.3f ms\n", means[kRuns / 2]);
  std::printf("RESULT frame_worst_ms %.3f ms\n", *std::max_element(worsts.begin(), worsts.end()));
  // Drops the cached images while the kit object still exists; it is destroyed when main returns.
  ImageCache::Clear();
  return 0;
}

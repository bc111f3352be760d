// Writes the sample game into a folder: "Data/BasicData/Game.dat" with the game's screen, title
// and loading screen, the loading screen's two images, drawn here, and two grey masks for the
// screen effects: a gradient for the wipe (System DB type 11, entry 0) and a disc to stamp. The build puts the game
// beside a copy of the runtime, as a game ships.
// Usage: sample-game <game folder>
#include <cmath>
#include <cstdio>
#include <string>

#include "data/basic_data.h"
#include "platform/headless/headless.h"
#include "platform/image.h"
#include "platform/os.h"
#include "platform/surface.h"
#include "tests/support/archive_writer.h"
#include "tests/support/game_dat_writer.h"
#include "tests/support/grey_image_writer.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kGaugeWidth = 400;
constexpr int kGaugeHeight = 16;
constexpr int kGaugeX = (kWidth - kGaugeWidth) / 2;
constexpr int kGaugeY = 400;
const char kBackgroundName[] = "System/Loading.png";
const char kGaugeName[] = "System/Gauge.png";
// The wipe's mask, named by the System DB's first transition entry, and a mask to stamp.
const char kTransitionMaskName[] = "System/Transition.png";
const char kDiscMaskName[] = "System/Disc.png";
constexpr int kDiscMaskSize = 160;

uint32_t Colour(int red, int green, int blue) {
  auto clamp = [](int v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  return 0xFF000000u | clamp(red) << 16 | clamp(green) << 8 | clamp(blue);
}

// A night sky over hills: a vertical gradient, a few stars, a moon and two hill lines.
kit::Surface DrawBackground() {
  kit::Surface surface(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    double t = static_cast<double>(y) / kHeight;
    for (int x = 0; x < kWidth; ++x) {
      surface.Row(y)[x] = Colour(static_cast<int>(10 + 30 * t), static_cast<int>(14 + 40 * t),
                                 static_cast<int>(40 + 90 * t));
    }
  }
  uint32_t seed = 12345;
  for (int i = 0; i < 120; ++i) {
    seed = seed * 1103515245u + 12345u;
    int x = static_cast<int>((seed >> 8) % kWidth);
    seed = seed * 1103515245u + 12345u;
    int y = static_cast<int>((seed >> 8) % (kHeight / 2));
    surface.Row(y)[x] = Colour(230, 230, 255);
  }
  for (int y = 40; y < 120; ++y) {
    for (int x = 460; x < 540; ++x) {
      double dx = x - 500.0, dy = y - 80.0;
      if (dx * dx + dy * dy <= 36.0 * 36.0) surface.Row(y)[x] = Colour(250, 240, 200);
    }
  }
  for (int x = 0; x < kWidth; ++x) {
    int far = static_cast<int>(300 + 30 * std::sin(x / 70.0));
    int near = static_cast<int>(350 + 25 * std::sin(x / 45.0 + 1.0));
    for (int y = far; y < kHeight; ++y) surface.Row(y)[x] = Colour(20, 50, 40);
    for (int y = near; y < kHeight; ++y) surface.Row(y)[x] = Colour(12, 32, 24);
  }
  return surface;
}

// The progress gauge: a bar brightening from left to right with a light edge.
kit::Surface DrawGauge() {
  kit::Surface surface(kGaugeWidth, kGaugeHeight);
  for (int y = 0; y < kGaugeHeight; ++y) {
    for (int x = 0; x < kGaugeWidth; ++x) {
      bool edge = y == 0 || y == kGaugeHeight - 1;
      int level = 90 + 140 * x / kGaugeWidth;
      surface.Row(y)[x] = edge ? Colour(240, 240, 200) : Colour(level / 3, level, level / 2);
    }
  }
  return surface;
}

bool WritePng(const kit::Surface& surface, const std::string& path) {
  int image = kit::CreateImageFromPixels(surface, false);
  if (image == -1) return false;
  bool written = kit::SaveImageRegion(path, image, 0, 0, surface.width, surface.height,
                                      kit::ImageFileFormat::Png, 6) == 0;
  kit::DeleteImage(image);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sample-game <game folder>\n");
    return 2;
  }
  // Nothing is shown: the images are only drawn and saved.
  kit::headless::UseHeadlessBackend();
  std::string folder = argv[1];
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::string data = folder + "Data/";

  testsupport::GameDatContents game;
  game.texts[BasicData::kTextTitle] = "Kuvo Sample";
  game.texts[9] = kBackgroundName;
  game.texts[10] = kGaugeName;
  game.settingsBytes[BasicData::kByteFreeScreenSize] = 1;
  game.settingsBytes[BasicData::kByteFramesPerSecond] = 60;
  game.settingsBytes[BasicData::kByteMessageLanguage] = 1;
  game.settingsBytes[32] = 1;  // magnification
  game.settingsBytes[33] = 3;  // the loading screen fades in and out
  game.settings16[BasicData::kSetting16ScreenWidth] = kWidth;
  game.settings16[BasicData::kSetting16ScreenHeight] = kHeight;
  game.settings16[19] = kGaugeX;
  game.settings16[20] = kGaugeY;

  if (!testsupport::WriteBytesToFile(data + "BasicData/Game.dat", testsupport::WriteGameDat(game)) ||
      !kit::os::CreateFolder(data + "System") || !WritePng(DrawBackground(), data + kBackgroundName) ||
      !WritePng(DrawGauge(), data + kGaugeName) ||
      !testsupport::WriteGreyPng(data + kTransitionMaskName,
                                 testsupport::GreyGradient(kWidth, kHeight)) ||
      !testsupport::WriteGreyPng(data + kDiscMaskName,
                                 testsupport::GreyDisc(kDiscMaskSize, kDiscMaskSize,
                                                       kDiscMaskSize / 2))) {
    std::fprintf(stderr, "sample-game: cannot write the game into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}

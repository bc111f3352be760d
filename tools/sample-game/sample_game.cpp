// Writes the sample game into a folder: Game.dat with the game's screen, title and loading
// screen, the three databases (with the window skins), four common events (the first asks for the
// hero's name and talks to the player, the last flips the window size on the C key), a
// tileset with a water autotile and a 20 x 15 map (a pond, a bush strip, trees over the
// characters, a counter, a clearing onto the sky) with a sign, walkers of every kind, a touch
// plate, a shopkeeper behind the counter who looks the prices up in the User DB by name, a road
// laid three seconds after the map is first entered, the events that save and load, a stagehand
// who plays a scene of screen effects when the hero talks to him, a panorama and a fog, the
// images and sounds they use, drawn and synthesised here, two grey masks for the screen effects
// (a gradient for the wipe and a disc to stamp) and a short looping movie. The
// build puts the game beside a copy of the runtime, as a game ships.
// Usage: sample-game <game folder>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "data/basic_data.h"
#include "platform/headless/headless.h"
#include "platform/image.h"
#include "platform/os.h"
#include "platform/surface.h"
#include "tests/support/archive_writer.h"
#include "tests/support/audio_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/game_dat_writer.h"
#include "tests/support/grey_image_writer.h"
#include "tests/support/image_writer.h"
#include "tests/support/map_writer.h"
#include "tests/support/movie_writer.h"
#include "tests/support/picture_image_writer.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::WritePng;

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

// The tileset's base image: 8 chips a row. Row 0: grass, path, water, wall, bush, counter, tree
// crown (above the characters), tree trunk (among them); the rows below repeat grass, path,
// water and wall shades.
enum SampleTile : int32_t {
  kGrass = 0, kPath = 1, kWall = 3, kBush = 4, kCounter = 5, kCrown = 6, kTrunk = 7,
};
kit::Surface DrawChips() {
  const int chip = 32;
  kit::Surface surface(chip * 8, chip * 8);
  for (int y = 0; y < surface.height; ++y) {
    for (int x = 0; x < surface.width; ++x) {
      int index = (y / chip) * 8 + x / chip;
      int cx = x % chip, cy = y % chip;
      int shade = ((x ^ y) & 4) ? 12 : 0;
      uint32_t colours[4] = {Colour(60 + shade, 140 + shade, 60), Colour(170 + shade, 150, 100),
                             Colour(40, 90 + shade, 190), Colour(110 + shade, 100 + shade, 100)};
      uint32_t colour = colours[index % 4];
      if (index == kBush) {
        colour = (cx % 6 < 3 && cy > 8) ? Colour(30, 110, 40) : Colour(70, 160, 70);
      } else if (index == kCounter) {
        colour = cy < 6 ? Colour(200, 160, 110) : Colour(130 + shade, 90, 50);
      } else if (index == kCrown) {
        double dx = cx - 15.5, dy = cy - 18.0;
        colour = dx * dx + dy * dy <= 15.0 * 15.0 ? Colour(20 + shade, 90 + shade, 30) : 0x00000000u;
      } else if (index == kTrunk) {
        colour = (cx >= 12 && cx < 20) ? Colour(110, 70, 40) : colours[0];
      }
      surface.Row(y)[x] = colour;
    }
  }
  return surface;
}

// The water autotile: three animation frames, each a chip-wide column of five chip-high blocks
// (the corner kinds), drawn as waves that move down from frame to frame with a lighter rim on
// the edge kinds.
kit::Surface DrawWater() {
  const int chip = 32, frames = 3;
  kit::Surface surface(chip * frames, chip * 5);
  for (int y = 0; y < surface.height; ++y) {
    for (int x = 0; x < surface.width; ++x) {
      int frame = x / chip, kind = y / chip, cy = y % chip;
      bool wave = ((cy + 4 * frame) % 12) < 2;
      bool rim = kind < 4 && (x % chip < 3 || cy < 3);
      surface.Row(y)[x] = rim ? Colour(200, 190, 140)
                              : wave ? Colour(120, 170, 230) : Colour(40, 90 + 10 * frame, 190);
    }
  }
  return surface;
}

// The shadow sheet: 3 patterns x 4 directions of a soft dark ellipse.
kit::Surface DrawShadow() {
  const int width = 32, height = 8;
  kit::Surface surface(width * 3, height * 4);
  for (int y = 0; y < surface.height; ++y) {
    for (int x = 0; x < surface.width; ++x) {
      double dx = (x % width - 15.5) / 12.0, dy = (y % height - 3.5) / 3.5;
      surface.Row(y)[x] = dx * dx + dy * dy <= 1.0 ? 0x60000000u : 0x00000000u;
    }
  }
  return surface;
}

// The panorama: a day sky, lighter toward the horizon, with a few flat clouds.
kit::Surface DrawSky() {
  kit::Surface surface(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    double t = static_cast<double>(y) / kHeight;
    for (int x = 0; x < kWidth; ++x) {
      double c = std::sin(x / 53.0 + y / 31.0) * std::sin(y / 17.0);
      surface.Row(y)[x] = c > 0.6 ? Colour(235, 240, 250)
                                  : Colour(static_cast<int>(90 + 80 * t),
                                           static_cast<int>(150 + 60 * t), 235);
    }
  }
  return surface;
}

// The fog: white mist whose alpha rises and falls in broad bands.
kit::Surface DrawFog() {
  kit::Surface surface(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      double m = 0.5 + 0.5 * std::sin(x / 41.0) * std::cos(y / 29.0 + x / 97.0);
      auto alpha = static_cast<uint32_t>(160 * m);
      // Premultiplied: each channel at most the alpha.
      surface.Row(y)[x] = alpha << 24 | alpha << 16 | alpha << 8 | alpha;
    }
  }
  return surface;
}

// A character sheet for eight directions: 3 patterns x 4 directions on the left, the four
// diagonals on the right, of a round figure in one colour with a lighter face toward its
// facing; the patterns sway it sideways.
kit::Surface DrawCharacter(uint32_t body) {
  const int width = 32, height = 32;
  // The facing of each row, left half then right half: down, left, right, up; down-left,
  // down-right, up-left, up-right.
  static const int kFaceX[2][4] = {{0, -1, 1, 0}, {-1, 1, -1, 1}};
  static const int kFaceY[2][4] = {{1, 0, 0, -1}, {1, 1, -1, -1}};
  kit::Surface surface(width * 6, height * 4);
  for (int y = 0; y < surface.height; ++y) {
    for (int x = 0; x < surface.width; ++x) {
      const int column = x / width, row = y / height, half = column / 3;
      double dx = x % width - 16.0 + (column % 3 - 1) * 2.0, dy = y % height - 18.0;
      bool inside = dx * dx + dy * dy <= 12.0 * 12.0;
      double fx = dx - 6.0 * kFaceX[half][row], fy = dy - 6.0 * kFaceY[half][row];
      bool face = fx * fx + fy * fy <= 4.0 * 4.0;
      uint32_t light = 0xFF000000u | ((body & 0xFEFEFEu) / 2 + 0x7F7F7Fu);
      surface.Row(y)[x] = inside ? (face ? light : body) : 0x00000000u;
    }
  }
  return surface;
}

// The icons of the icon text code, "BasicData/icon001.png" and up: 24 x 24 squares in four
// colours, each with a lighter border.
bool WriteIcons(const std::string& data) {
  const uint32_t fills[] = {Colour(200, 60, 60), Colour(60, 160, 70), Colour(60, 90, 200),
                            Colour(220, 180, 40)};
  bool written = true;
  for (int icon = 1; icon <= 4; ++icon) {
    uint32_t fill = fills[icon - 1];
    kit::Surface surface = testsupport::FrameSheet(24, 24, 1, 1, [&](int, int x, int y) {
      bool border = x < 2 || y < 2 || x >= 22 || y >= 22;
      return border ? Colour(240, 240, 240) : fill;
    });
    char name[32];
    std::snprintf(name, sizeof name, "BasicData/icon%03d.png", icon);
    written = written && WritePng(surface, data + name);
  }
  return written;
}

// Normal variables 0, 1 and 2.
constexpr int32_t kVariable0 = 2000000;
constexpr int32_t kVariable1 = 2000001;
constexpr int32_t kVariable2 = 2000002;
constexpr int32_t kVariable3 = 2000003;
// The window size in percent, and the text that replaces the game's title.
constexpr int32_t kWindowSizeValue = 9000137;
constexpr int32_t kWindowTitleText = 9900060;
// The hero's name (string variable 0) and where the keyboard entry box shows (system variables
// 40 and 41).
constexpr int32_t kHeroNameText = 3000000;
constexpr int32_t kEntryBoxX = 9000040;
constexpr int32_t kEntryBoxY = 9000041;
constexpr int32_t kNameBytes = 24;
const char kChipImage[] = "MapChip/Base.png";
const char kHeroImage[] = "CharaChip/Hero.png";
const char kWalkerImage[] = "CharaChip/Walker.png";
const char kWaterImage[] = "MapChip/Water.png";
const char kShadowImage[] = "System/Shadow.png";
const char kSkyImage[] = "Picture/Sky.png";
const char kFogImage[] = "Picture/Fog.png";
// System variables of the fog: its number (an entry of the panorama table), speed X, opacity.
constexpr int32_t kFogNumberValue = 9000061;
constexpr int32_t kFogSpeedXValue = 9000062;
constexpr int32_t kFogOpacityValue = 9000065;
// Normal variable 4 counts the steps on the touch plate.
constexpr int32_t kVariable4 = 2000004;
// Normal variables 5 and 6: the courier has saved; the road is laid.
constexpr int32_t kCourierSaved = 2000005;
constexpr int32_t kRoadLaid = 2000006;
// Normal variables 7 and 8: where the hero stood when the scene began (cells).
constexpr int32_t kSceneHeroX = 2000007;
constexpr int32_t kSceneHeroY = 2000008;
// The stagehand the hero faces at the start: talking to him plays the scene.
constexpr int32_t kStageX = 9;
constexpr int32_t kStageY = 8;

// The scene: a common event, called by the stage in front of the hero, that plays every scene
// command in turn, each step held about a second and marked by picture 100 in the step's colour
// (Picture/MarkerN.png); its transfer brings the hero back where he stood.
constexpr int kSteps = 10;
constexpr int kStepFrames = 60;
const char kPictureImage[] = "Picture/Moon.png";
// The window skins: the message's wait cursor (four frames one under the other), the choice
// window's frame and its cursor (3 x 3 parts, the cursor in two frames).
const char kWaitCursorImage[] = "System/WaitCursor.png";
const char kChoiceFrameImage[] = "System/ChoiceFrame.png";
const char kChoiceCursorImage[] = "System/ChoiceCursor.png";
constexpr int kWaitCursorFrames = 4;
constexpr int kChoiceCursorFrames = 2;

std::string MarkerName(int step) { return "Picture/Marker" + std::to_string(step) + ".png"; }

uint32_t MarkerColour(int step) {
  static const uint32_t colours[kSteps] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u,
                                           0xFFFF00FFu, 0xFF00FFFFu, 0xFFFF8000u, 0xFF8000FFu,
                                           0xFF808080u, 0xFFFFFFFFu};
  return colours[step];
}

std::vector<EventCommand> SceneScript() {
  using testsupport::EffectWord;
  using testsupport::EventScript;
  using testsupport::PictureWord;
  using testsupport::ScrollWord;
  using testsupport::SoundWord;
  EventScript scene;
  auto marker = [&scene](int step) {
    // Show picture 100 at the top-left corner: the file whole (split 1 x 1, frame 1), 100 %
    // zoom, full opacity.
    scene.Command(150, {PictureWord{}.Word(), 100, 0, 1, 1, 1, 255, 8, 8, 100}, {MarkerName(step)});
  };
  auto hold = [&scene] { scene.Wait(kStepFrames); };

  // 0. Sound: BGM 0 fading in, a decide sound on channel 1 and a cancel sound 20 frames later.
  marker(0);
  scene.Command(140, {SoundWord(0, 0, 0), 30})
      .Command(140, {SoundWord(0, 2, 0), 0, 0, 0, 0, 0, 1})
      .Command(140, {SoundWord(0, 2, 1), 20});
  hold();
  // 1. Picture 1 shown, moved, zoomed and erased.
  marker(1);
  scene.Command(150, {PictureWord{}.Word(), 1, 0, 1, 1, 1, 255, 200, 150, 100}, {kPictureImage})
      .Wait(15)
      .Command(150, {PictureWord{1}.Word(), 1, 15, 0, 0, 1, 255, 300, 200, 100})
      .Wait(15)
      .Command(150, {PictureWord{1}.Word(), 1, 15, 0, 0, 1, 255, 300, 200, 200})
      .Wait(15)
      .Command(150, {PictureWord{2}.Word(), 1, 15});
  hold();
  // 2. The tone darker and back, then a flash.
  marker(2);
  scene.Command(151, {0, 20, 50, 50, 80}).Wait(30).Command(151, {0, 20, 100, 100, 100});
  scene.Wait(25).Command(151, {(1 << 24) | 200 | (200 << 8) | (200 << 16), 20});
  hold();
  // 3. A wipe through the mask: set up, captured, the screen changed, started.
  marker(3);
  scene.Command(160, {0, 40}).Command(161).Command(151, {0, 0, 130, 100, 70})
      .Command(162);
  hold();
  scene.Command(151, {0, 0, 100, 100, 100});
  // 4. A two-phase transfer to the second map, the hero's cell kept for the way back.
  constexpr int32_t kHero = -2, kCharacterSource = 1 << 12;
  marker(4);
  scene.Command(124, {kSceneHeroX, kCharacterSource, kHero, 0})
      .Command(124, {kSceneHeroY, kCharacterSource, kHero, 1})
      .Command(160, {-1, 20})
      .Command(130, {-1, 9, 7, 1, testsupport::MoveOptions(false, 2)});
  hold();
  // 5. On the second map, wider than the screen: a scroll of three cells, held, back to the
  // hero, and a shake; then the transfer back.
  marker(5);
  scene.Command(281, {ScrollWord(0, 4, true), 3, 0})
      .Wait(30)
      .Command(281, {ScrollWord(1, 4, true)})
      .Command(280, {testsupport::ShakeWord(3, 3, 1), 40});
  hold();
  scene.Command(130, {-1, kSceneHeroX, kSceneHeroY, 0, testsupport::MoveOptions(false, 1)});
  hold();
  // 6. The hero's colour change and flash.
  marker(6);
  scene.Command(290, {EffectWord(1, 0), 20, -2, 0, 100, -50, -50})
      .Wait(25)
      .Command(290, {EffectWord(1, 2), 20, -2, 0, 100, 100, 100});
  hold();
  // Both undone: the flash cycles until it is stopped.
  scene.Command(290, {EffectWord(1, 0), 0, -2, 0, 0, 0, 0})
      .Command(290, {EffectWord(1, 2), 0, -2, 0, 0, 0, 0});
  // 7. A follower added, gathered and removed.
  marker(7);
  scene.Command(270, {testsupport::CharacterOperationWord(2), 2}, {kWalkerImage})
      .Command(270, {testsupport::CharacterOperationWord(4, 2)})
      .Wait(40)
      .Command(270, {testsupport::CharacterOperationWord(0), 2});
  hold();
  // 8. The map filter's hue and the screen blur, then cleared.
  marker(8);
  scene.Command(290, {EffectWord(2, 11), 20, 0, 0, 120, 0, 0})
      .Command(290, {EffectWord(2, 18), 20, 0, 0, 3});
  hold();
  scene.Command(290, {EffectWord(2, 10)});
  // 9. The disc mask stamped, picture 2 drawn through it, then reset.
  marker(9);
  scene.Command(290, {EffectWord(3, 3)})
      .Command(290, {EffectWord(3, 5), 0, 0, 0, 320, 240, 1}, {kDiscMaskName})
      .Command(150,
               {PictureWord{.Anchor = 1}.Word(), 2, 0, 1, 1, 1, 255, kWidth / 2, kHeight / 2, 200},
               {kPictureImage})
      .Command(290, {EffectWord(3, 1), 0, 2, 2});
  hold();
  scene.Command(290, {EffectWord(3, 0)}).Command(150, {PictureWord{2}.Word(), 2, 0});
  return scene.Finish();
}

// The movie: a short looping film played in picture 3400 at the bottom-right corner, 16
// seconds into the run, then faded out; the event waits again after it.
const char kMovieName[] = "Movie/Sample_loop.ogv";
constexpr int32_t kMoviePicture = 3400;
constexpr int kMovieWidth = 96;
constexpr int kMovieHeight = 64;
constexpr int kMovieFrames = 45;  // a second and a half at 30 frames a second
constexpr int kMovieStartFrame = 960;
constexpr int kMovieShownFrames = 150;

std::vector<EventCommand> MovieScript() {
  using testsupport::PictureWord;
  testsupport::EventScript movie;
  const int32_t x = kWidth - kMovieWidth - 8, y = kHeight - kMovieHeight - 8;
  movie
      .Wait(kMovieStartFrame)
      // No change time, split 1 x 1, pattern 1, full opacity, zoom 100 %.
      .Command(150, {PictureWord{}.Word(), kMoviePicture, 0, 1, 1, 1, 255, x, y, 100}, {kMovieName})
      .Wait(kMovieShownFrames)
      .Command(150, {PictureWord{2}.Word(), kMoviePicture, 15})
      .Wait(kMovieStartFrame);
  return movie.Finish();
}

bool WriteMovie(const std::string& data) {
  testsupport::MovieSpec spec;
  spec.width = kMovieWidth;
  spec.height = kMovieHeight;
  spec.frames = kMovieFrames;
  spec.toneLevel = 0.2;
  return testsupport::WriteMovieFile(data + kMovieName, testsupport::MovieKind::Ogv, spec);
}

// The saves: a courier walks up to the hero, saves the game to slot 1 when it touches him and
// goes; a book on the path loads that save when the hero reads it.
void AddSaveEvents(MapData& map) {
  using testsupport::EventScript;
  constexpr int32_t kSaveLoad = 220;
  constexpr uint8_t kActionTrigger = 0;
  constexpr uint8_t kParallelTrigger = 2;
  constexpr uint8_t kMoveApproach = 3;
  // The courier walks toward the hero and, a few seconds into the game, saves to slot 1 and
  // leaves for good; it runs beside the opening conversation, which waits for the player.
  constexpr uint8_t kVariableEquals = 0x21;
  EventPage courierPage = testsupport::MakeEventPage(
      EventScript()
          .Wait(300)
          .VariableOperation(kCourierSaved, 1, 0)
          .Command(kSaveLoad, {0, 1})
          .EraseEvent(-1, 20)
          .Finish(),
      kParallelTrigger);
  courierPage.Conditions.ConditionBytes[0] = kVariableEquals;
  courierPage.Conditions.VariableNumbers[0] = kCourierSaved;
  courierPage.Conditions.Values[0] = 0;
  courierPage.GraphicName = kWalkerImage;
  // Toward the hero, a step about every 20 frames.
  courierPage.Route = testsupport::MakeMoveRoute({}, {kMoveApproach, 3, 3, 1, 3, 0});
  EventPage bookPage = testsupport::MakeEventPage(
      EventScript().Command(kSaveLoad, {1, 1}).Finish(), kActionTrigger);
  // Reached from the next cell too, as the stagehand is.
  bookPage.ByteList = {0, 1, 1};
  map.Events.push_back(testsupport::MakeMapEvent(7, "Courier", 15, 7, {courierPage}));
  map.Events.push_back(testsupport::MakeMapEvent(8, "Book", 6, 7, {bookPage}));
}

// The road: three seconds after the map is first entered, a parallel event lays a path of chips
// from the main path up to the clearing onto the sky (column 12, rows 1 to 6). The map's own
// data has grass there, so a road once laid is laid again at once each time the map is loaded.
constexpr int32_t kRoadColumn = 12;
constexpr int32_t kRoadTop = 1;
constexpr int32_t kRoadLength = 6;
constexpr int32_t kRoadDelay = 180;

void AddRoadEvent(MapData& map) {
  constexpr uint8_t kParallel = 2;
  // Editor chip numbers count the base sheet's chips from 8.
  constexpr int32_t kPathChip = kPath + 8;
  testsupport::EventScript road;
  road.VariableCondition({{kRoadLaid, 0, testsupport::Compare::Equal}}).Case(1);
  road.Wait(kRoadDelay).VariableOperation(kRoadLaid, 1, 0);
  road.EndBranch();
  road.OverwriteChips(1, kRoadColumn, kRoadTop, 1, kRoadLength, kPathChip).Wait(kRoadDelay);
  EventPage page = testsupport::MakeEventPage(road.Finish(), kParallel);
  map.Events.push_back(testsupport::MakeMapEvent(9, "Road", kRoadColumn, kRoadTop, {page}));
}

// The settings of Game.dat and the System DB, the databases and the windows' images.
void WriteSettings(testsupport::TinyGame& game) {
  testsupport::GameDatContents& dat = game.gameDat;
  dat.texts[BasicData::kTextTitle] = "Kuvo Sample";
  dat.texts[7] = kHeroImage;
  dat.texts[9] = kBackgroundName;
  dat.texts[10] = kGaugeName;
  dat.settingsBytes[33] = 3;  // the loading screen fades in and out
  dat.settings16[BasicData::kSetting16DataVersion] = 250;
  dat.settings16[19] = kGaugeX;
  dat.settings16[20] = kGaugeY;
  // The speed tables: both readings of speed s take 2^s.
  for (int speed = 0; speed <= 6; ++speed) {
    dat.settings16[2 * speed + 1] = static_cast<int16_t>(1 << speed);
    dat.settings16[2 * speed + 2] = static_cast<int16_t>(1 << speed);
  }

  testsupport::SystemDbContents& system = game.system;
  system.bgm = {{"BGM/Theme.wav"}};
  system.bgs = {{"BGS/Wind.wav", 60}};
  system.soundEffects = {{"SE/Decide.wav"}, {"SE/Cancel.wav"}};
  system.startMap = 0;
  system.startX = 9;
  system.startY = 7;
  system.stringVariableNames = {"Hero name", "Last message"};
  system.systemVariableNames = {"Sys0", "Sys1", "Sys2", "Sys3", "Sys4"};
  system.systemStringNames = {"Sys string 0"};
  system.graphics = {kHeroImage, kWalkerImage};
  system.shadows = {kShadowImage};
  system.panoramas = {{kSkyImage, 1, 0, 4}, {kFogImage, 0, 0, 0}};
  system.variableNames[0] = {"Steps", "Seconds", "Gate", "Key", "Plate", "Courier saved", "Road laid",
                             "Scene X", "Scene Y"};

  game.userTypes.push_back(testsupport::DbTypeBuilder("Items")
                               .Number("Price", 10)
                               .Text("Description")
                               .Row("Herb", {int32_t{10}, std::string("Restores a little.")})
                               .Row("Potion", {int32_t{50}, std::string("Restores more.")})
                               .Row("Key", {int32_t{0}, std::string("Opens the gate.")}));
  game.variableTypes.push_back(testsupport::DbTypeBuilder("Party")
                                   .Number("Level", 1)
                                   .Row("Hero", {int32_t{1}})
                                   .Row("Friend", {int32_t{1}}));

  system.waitCursor = kWaitCursorImage;
  system.waitCursorFrames = kWaitCursorFrames;
  system.choiceFrame = kChoiceFrameImage;
  system.choiceCursor = kChoiceCursorImage;
  system.choiceCursorFrames = kChoiceCursorFrames;
}

// The common events; the number of the scene the stagehand calls.
int32_t AddCommonEvents(testsupport::TinyGame& game) {
  testsupport::SystemDbContents& system = game.system;
  using testsupport::EventScript;
  // Start kind 1: runs while variable 2 is 0, which it ends by setting it to 1. The player
  // names the hero in a keyboard entry that starts with a default name (Escape keeps it); then
  // the first conversation: a message with a colour, an icon and a reading, a choice of two rows
  // right after it, and a closing message for each row.
  EventScript opening;
  opening.VariableOperation(kVariable0, 0, 0).VariableOperation(kVariable2, 1, 0)
      .VariableOperation(kFogOpacityValue, 70, 0).VariableOperation(kFogSpeedXValue, 1, 0)
      .VariableOperation(kFogNumberValue, 1, 0)
      .VariableOperation(kEntryBoxX, 240, 0).VariableOperation(kEntryBoxY, 220, 0)
      .StringOperation(kHeroNameText, testsupport::StringSource::Literal,
                       testsupport::StringOp::Assign, 0, "Kuvo")
      .StringOperation(kHeroNameText, testsupport::StringSource::Keyboard,
                       testsupport::StringOp::Append, kNameBytes, "", "",
                       testsupport::string_flag::kStartWithDestination |
                           testsupport::string_flag::kCancelAllowed);
  opening.Message("\\c[2]Welcome\\c[0] to the \\i[1] \\r[sample,tiny] game.\nWhere to first?")
      .Choices({"The moon", "The hills"})
      .Case(2);
  opening.Message("The moon is bright over the hills tonight.");
  opening.Unnest();
  opening.Case(3);
  opening.Message("\\c[3]The hills\\c[0] lie to the north, past the sign.");
  opening.EndBranch();
  opening.Wait(30);
  CommonEvent openingEvent = testsupport::MakeCommonEvent("Opening", opening.Finish(), 0x21);
  openingEvent.ConditionVariable = kVariable2;
  openingEvent.ConditionValue = 0;
  game.commonEvents.push_back(openingEvent);
  // Start kind 3: counts seconds.
  game.commonEvents.push_back(testsupport::MakeCommonEvent(
      "Clock",
      EventScript().Wait(60).VariableOperation(kVariable1, 1, 0, testsupport::Assign::Add).Finish(),
      0x23));
  // Start kind 2 while variable 2 is 1.
  CommonEvent gate = testsupport::MakeCommonEvent(
      "Gate", EventScript().VariableOperation(kVariable0, 1, 0, testsupport::Assign::Add).Wait(30).Finish(),
      0x22);
  gate.ConditionVariable = kVariable2;
  gate.ConditionValue = 1;
  game.commonEvents.push_back(gate);
  // Start kind 3: the C key flips the window between 100 % and 150 % and shows the size in the
  // window title. C is read by its own code: the sub button is also Shift, which test play's
  // Shift+F11 holds. The flip waits for C to be let go, so that one press flips once.
  constexpr int32_t kKeyboardKind = 0x100;
  constexpr int32_t kKeyC = 146;
  EventScript windowSize;
  windowSize.KeyInput(kVariable3, kKeyboardKind, 0, true, kKeyC)
      .VariableCondition({{kWindowSizeValue, 150, testsupport::Compare::GreaterOrEqual}})
      .Case(1);
  windowSize.VariableOperation(kWindowSizeValue, 100, 0);
  windowSize.Unnest();
  windowSize.ElseCase();
  windowSize.VariableOperation(kWindowSizeValue, 150, 0);
  windowSize.EndBranch();
  windowSize.StringOperation(kWindowTitleText, testsupport::StringSource::Literal,
                             testsupport::StringOp::Assign, 0, "Sample game - window \\sys[137] %");
  windowSize.Loop()
      .KeyInput(kVariable3, kKeyboardKind, 0, false, kKeyC)
      .VariableCondition({{kVariable3, 0, testsupport::Compare::Equal}})
      .Case(1);
  windowSize.BreakLoop();
  windowSize.EndBranch();
  windowSize.Wait(1);
  windowSize.EndLoop();
  game.commonEvents.push_back(
      testsupport::MakeCommonEvent("Window size", windowSize.Finish(), 0x23));

  const int32_t sceneNumber = static_cast<int32_t>(game.commonEvents.size());
  game.commonEvents.push_back(testsupport::MakeCommonEvent("Scene", SceneScript()));
  game.commonEvents.push_back(testsupport::MakeCommonEvent("Movie", MovieScript(), 0x23));
  system.transitions = {kTransitionMaskName};
  return sceneNumber;
}

// The tileset: its images and the flags of its chips.
void SetUpTileset(testsupport::TinyGame& game) {
  Tileset& tileset = game.tilesets[0];
  tileset.ImageNames[0] = kChipImage;
  tileset.ImageNames[1] = kWaterImage;
  // Flags: 32 for the image slots' autotiles, then one per base chip (8 x 8).
  tileset.Flags.assign(32 + 64, 0);
  tileset.Tags.assign(32 + 64, 0);
  constexpr int32_t kClosed = 0xF, kBushFlag = 0x40, kCounterFlag = 0x80;
  constexpr int32_t kAbove = 0x10, kAmong = 0x100;
  tileset.Flags[0] = kClosed;      // a cell with no tile at all: the edge onto the sky
  tileset.Flags[1] = kClosed;      // the water
  tileset.Flags[32 + kWall] = kClosed;
  tileset.Flags[32 + kBush] = kBushFlag;
  tileset.Flags[32 + kCounter] = kClosed | kCounterFlag;
  tileset.Flags[32 + kCrown] = kAbove;
  tileset.Flags[32 + kTrunk] = kClosed | kAmong;
}

// The first map: its tiles and its events.
void AddFirstMap(testsupport::TinyGame& game, int32_t sceneNumber) {
  using testsupport::EventScript;
  testsupport::SystemDbContents& system = game.system;
  MapData& map = game.AddMap(20, 15);
  system.maps[0].panorama = 0;
  for (int x = 0; x < 20; ++x) {
    map.Layers[0][x][0] = kWall;
    map.Layers[0][x][14] = kWall;
    map.Layers[0][x][7] = kPath;
  }
  // The clearing onto the sky: no tile on any layer.
  for (int x = 11; x < 19; ++x) map.Layers[0][x][0] = 100000;
  // A pond of water (kind 2, every quarter of the open-water kind).
  for (int x = 14; x < 19; ++x) {
    for (int y = 10; y < 13; ++y) map.Layers[0][x][y] = 2 * 100000 + 4444;
  }
  // The bush strip.
  for (int x = 2; x < 9; ++x) map.Layers[0][x][11] = kBush;
  // Two trees: trunks among the characters, crowns above them.
  for (int x : {2, 6}) {
    map.Layers[1][x][3] = kTrunk;
    map.Layers[2][x][2] = kCrown;
  }
  // The counter, with the shopkeeper behind it.
  for (int x = 14; x < 17; ++x) map.Layers[1][x][4] = kCounter;

  auto walkingPage = [](uint8_t movementType, uint8_t frequency, std::vector<MoveRouteCommand> route,
                        uint8_t routeOptions) {
    EventPage page = testsupport::MakeEventPage({}, 0);
    page.GraphicName = kWalkerImage;
    // Movement type, animation speed, move speed, move frequency, walking animation, route options.
    page.Route = testsupport::MakeMoveRoute(std::move(route),
                                            {movementType, 3, 3, frequency, 0x2, routeOptions});
    return page;
  };
  EventPage signPage = testsupport::MakeEventPage(
      EventScript().Command(101, {}, {"The sign reads: north to the hills."}).Finish(), 0);
  // The hero steps by half cells: the sign, the book and the stagehand are reached from the
  // next cell too.
  signPage.ByteList = {0, 1, 1};
  EventPage walkerPage = testsupport::MakeEventPage({}, 0);
  walkerPage.GraphicName = kWalkerImage;
  walkerPage.Route = testsupport::MakeMoveRoute(
      {testsupport::MakeRouteCommand(1), testsupport::MakeRouteCommand(3)}, {0, 3, 3, 3, 3, 2});
  map.Events.push_back(testsupport::MakeMapEvent(0, "Sign", 4, 5, {signPage}));
  map.Events.push_back(testsupport::MakeMapEvent(1, "Walker", 12, 9, {walkerPage}));
  map.Events.push_back(testsupport::MakeMapEvent(2, "Wanderer", 5, 10, {walkingPage(2, 2, {}, 0)}));
  map.Events.push_back(testsupport::MakeMapEvent(3, "Approacher", 17, 7, {walkingPage(3, 3, {}, 0)}));
  // Route codes: 2 a step right, 1 a step left, 21 a jump in place, 47 a wait; repeated,
  // blocked steps skipped.
  using testsupport::MakeRouteCommand;
  map.Events.push_back(testsupport::MakeMapEvent(
      4, "Jumper", 9, 12,
      {walkingPage(1, 1,
                   {MakeRouteCommand(2), MakeRouteCommand(2), MakeRouteCommand(21, {0, 0}),
                    MakeRouteCommand(47, {30}), MakeRouteCommand(1), MakeRouteCommand(1)},
                   0x1 | 0x2)}));
  // The plate starts when the hero steps on it; it has no graphic, so the hero can.
  EventPage platePage = testsupport::MakeEventPage(
      EventScript().VariableOperation(kVariable4, 1, 0, testsupport::Assign::Add)
          .Command(101, {}, {"A plate clicks under your feet."}).Finish(),
      3);
  map.Events.push_back(testsupport::MakeMapEvent(5, "Plate", 10, 5, {platePage}));
  // The stagehand in front of the hero's start: talking to him (the action key) plays the scene
  // of screen effects.
  EventPage stagePage = testsupport::MakeEventPage(
      EventScript().CallCommonEvent(sceneNumber).Finish(), 0);
  stagePage.GraphicName = kWalkerImage;
  // The hero steps by half cells: the stagehand is reached from the next cell too.
  stagePage.ByteList = {0, 1, 1};
  map.Events.push_back(testsupport::MakeMapEvent(10, "Stagehand", kStageX, kStageY, {stagePage}));
  // The shopkeeper is reached across the counter with the action key. He looks the prices up
  // in the User DB by the items' names, into his own self variables 0 and 1, and tells them.
  using testsupport::DbFlags;
  using testsupport::DbNames;
  constexpr int32_t kUserDb = 2, kRead = 1;
  constexpr int32_t kOwnSelf0 = 1100000, kOwnSelf1 = 1100001;
  EventPage shopPage = testsupport::MakeEventPage(
      EventScript()
          .Database(0, 0, 0, DbFlags(0, 0, kUserDb, kRead), kOwnSelf0, "",
                    DbNames{"Items", "Herb", "Price"})
          .Database(0, 0, 0, DbFlags(0, 0, kUserDb, kRead), kOwnSelf1, "",
                    DbNames{"Items", "Potion", "Price"})
          .Command(101, {}, {"Welcome! A herb is \\self[0] gold, a potion \\self[1]."})
          .Finish(),
      0);
  shopPage.GraphicName = kHeroImage;
  map.Events.push_back(testsupport::MakeMapEvent(6, "Shopkeeper", 15, 3, {shopPage}));
  AddSaveEvents(map);
  AddRoadEvent(map);
}

void AddSecondMap(testsupport::TinyGame& game) {
  // The second map of the scene's transfer, 30 cells wide so that its view can scroll: water
  // with a path across and a wall crossing it above and below the path at x = 12.
  MapData& second = game.AddMap(30, 15);
  for (int x = 0; x < 30; ++x) {
    for (int y = 0; y < 15; ++y) second.Layers[0][x][y] = y == 7 ? kPath : x == 12 ? kWall : 2;
  }
}

testsupport::TinyGame BuildGame() {
  testsupport::TinyGame game;
  WriteSettings(game);
  const int32_t sceneNumber = AddCommonEvents(game);
  SetUpTileset(game);
  AddFirstMap(game, sceneNumber);
  AddSecondMap(game);
  return game;
}

// A small triangle pointing down, bobbing by a pixel from frame to frame.
kit::Surface DrawWaitCursor() {
  return testsupport::FrameSheet(16, 12, 1, kWaitCursorFrames, [](int frame, int x, int y) {
    int top = frame == 1 || frame == 2 ? 3 : 2;
    int row = y - top;
    bool inside = row >= 0 && row < 7 && x >= row + 1 && x <= 14 - row;
    return inside ? Colour(250, 230, 150) : 0u;
  });
}

// Nine parts of 16 x 16: a dark blue body with a light rim along the outer edges.
kit::Surface DrawNineParts(int frames, int rimRed, int rimGreen, int rimBlue, int alpha) {
  return testsupport::FrameSheet(16, 16, 3, 3 * frames, [=](int part, int x, int y) {
    int column = part % 3, row = (part / 3) % 3;
    bool rim = (column == 0 && x < 2) || (column == 2 && x >= 14) || (row == 0 && y < 2) ||
               (row == 2 && y >= 14);
    uint32_t colour = rim ? Colour(rimRed, rimGreen, rimBlue) : Colour(20, 30, 90);
    return (colour & 0x00FFFFFFu) | static_cast<uint32_t>(alpha) << 24;
  });
}

bool WriteWindowSkins(const std::string& data) {
  return WritePng(DrawWaitCursor(), data + kWaitCursorImage, true) &&
         WritePng(DrawNineParts(1, 220, 220, 240, 255), data + kChoiceFrameImage, true) &&
         WritePng(DrawNineParts(kChoiceCursorFrames, 250, 230, 150, 160),
                  data + kChoiceCursorImage, true);
}

bool WriteSounds(const std::string& data) {
  struct Sound {
    const char* name;
    double frequency;
    long long frames;
  };
  const Sound sounds[] = {{"BGM/Theme.wav", 440.0, 48000}, {"BGS/Wind.wav", 110.0, 24000},
                          {"SE/Decide.wav", 880.0, 4800}, {"SE/Cancel.wav", 330.0, 4800}};
  for (const Sound& sound : sounds) {
    if (!testsupport::WriteBytes(data + sound.name,
                                 testsupport::WriteWav(testsupport::SineSignal(sound.frequency, 0.2f, sound.frames), true)))
      return false;
  }
  return true;
}

// The scene's pictures: a 16 x 16 marker of each step's colour and a moon disc.
bool WriteScenePictures(const std::string& data) {
  for (int step = 0; step < kSteps; ++step) {
    kit::Surface marker(16, 16);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) marker.Row(y)[x] = MarkerColour(step);
    }
    if (!WritePng(marker, data + MarkerName(step))) return false;
  }
  kit::Surface moon(96, 96);
  for (int y = 0; y < 96; ++y) {
    for (int x = 0; x < 96; ++x) {
      double dx = x - 48.0, dy = y - 48.0;
      moon.Row(y)[x] = dx * dx + dy * dy <= 44.0 * 44.0 ? Colour(250, 240, 200) : Colour(30, 30, 60);
    }
  }
  return WritePng(moon, data + kPictureImage);
}

// The images of the scene's pictures: a 2 x 2 sheet, a window skin and an image with soft edges.
bool WritePictures(const std::string& data) {
  return testsupport::WriteImageFixture(data + "Picture/Sheet.png",
                                        testsupport::PictureFrameSheet(2, 2, 64, 64)) &&
         testsupport::WriteImageFixture(data + "Picture/WindowSkin.png",
                                        testsupport::WindowSkin(16)) &&
         testsupport::WriteImageFixture(data + "Picture/Soft.png",
                                        testsupport::SoftEdgedImage(96, 96, 12));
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

  bool written = BuildGame().Write(folder);
  for (const char* sub : {"System", "MapChip", "CharaChip", "Picture", "BGM", "BGS", "SE"})
    written = written && kit::os::CreateFolder(data + sub);
  written = written && WritePng(DrawBackground(), data + kBackgroundName) &&
            WritePng(DrawGauge(), data + kGaugeName) && WritePng(DrawChips(), data + kChipImage, true) &&
            WritePng(DrawCharacter(0xFF3050D0u), data + kHeroImage, true) &&
            WritePng(DrawCharacter(0xFFD08030u), data + kWalkerImage, true) &&
            WritePng(DrawWater(), data + kWaterImage) &&
            WritePng(DrawShadow(), data + kShadowImage, true) && WritePng(DrawSky(), data + kSkyImage) &&
            WritePng(DrawFog(), data + kFogImage, true) &&
            WriteSounds(data) &&
            WriteIcons(data) && WriteWindowSkins(data) && WriteScenePictures(data) && WritePictures(data) &&
            testsupport::WriteGreyPng(data + kTransitionMaskName,
                                      testsupport::GreyGradient(kWidth, kHeight)) &&
            testsupport::WriteGreyPng(data + kDiscMaskName,
                                      testsupport::GreyDisc(kDiscMaskSize, kDiscMaskSize,
                                                            kDiscMaskSize / 2));
  written = written && WriteMovie(data);
  if (!written) {
    std::fprintf(stderr, "sample-game: cannot write the game into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}

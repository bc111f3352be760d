// Looping maps of every size in the running game, 640 x 480 with 16-pixel chips: on maps smaller
// than the screen (which then shows them more than once) as on those as large as it, the hero
// walking over each seam is drawn where the camera holds it, at every frame, and its screen
// properties read that place; the first frame's screen row is the later frames' one; a place a
// game writes comes onto the map at once and the character glides there the short way round;
// the ground and the characters standing on it keep one pixel while the camera moves slowly
// from the left and the top edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/process_globals.h"
#include "data/basic_data.h"
#include "interpreter/command_table.h"
#include "interpreter/variable_store.h"
#include "map/current_map.h"
#include "map/game_player.h"
#include "platform/headless/headless.h"
#include "platform/surface.h"
#include "shell/main/start_up.h"
#include "state/engine_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/chip_image_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/command_list_builder.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/harness.h"
#include "tests/support/map_writer.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;

constexpr int kChip = 16;
constexpr int kWidth = 640, kHeight = 480;
// Where the camera holds the hero: the middle of its sprite's foot line.
constexpr int kHoldX = kWidth / 2, kHoldY = (kHeight + kChip) / 2;
constexpr int32_t kEmptyTile = 100000;
constexpr int32_t kScreenX = 2000001, kScreenY = 2000002, kStage = 2000003;
constexpr int32_t kCharacterSource = 1 << 12;
constexpr int kRight = 205, kLeft = 203, kDown = 208, kUp = 200;
// The walker's sheet starts at this frame colour; the hero's at 200.
constexpr int kWalkerColour = 300;
constexpr int kOtherColour = 400;

// A game of 16-pixel chips on one map of width x height empty cells, looping by loopKind (1
// across, 2 down, 3 both), the hero starting at (startX, startY).
testsupport::TinyGame SmallLoopGame(int32_t width, int32_t height, int32_t loopKind, int32_t startX,
                                    int32_t startY) {
  testsupport::TinyGame game;
  game.gameDat.settingsBytes[BasicData::kByteChipSize] = kChip;
  game.gameDat.texts[7] = "CharaChip/Hero.png";
  game.tilesets[0].ImageNames[0] = "MapChip/Base.png";
  MapData& map = game.AddMap(width, height);
  for (auto& column : map.Layers[0]) column.assign(column.size(), kEmptyTile);
  game.system.maps[0].loopKind = loopKind;
  game.system.startX = startX;
  game.system.startY = startY;
  return game;
}

bool WriteImages(const std::string& data) {
  testsupport::HeadlessKit writer;
  for (const char* sub : {"CharaChip", "MapChip"}) std::filesystem::create_directories(data + sub);
  return testsupport::WritePng(data + "MapChip/Base.png", testsupport::BaseTilesetSheet(kChip, 8)) &&
         testsupport::WritePng(data + "CharaChip/Hero.png", testsupport::FrameSheet(kChip, kChip, 6, 4, 200)) &&
         testsupport::WritePng(data + "CharaChip/Walker.png",
                               testsupport::FrameSheet(kChip, kChip, 6, 4, kWalkerColour)) &&
         testsupport::WritePng(data + "CharaChip/Other.png", testsupport::FrameSheet(kChip, kChip, 6, 4, kOtherColour));
}

// The marked top-left pixels of the frame whose right neighbour has a colour of the sheet that
// starts at firstColour (24 frames: six across for the eight directions), or of the tileset (firstColour -1: frames 0 to 63).
std::vector<std::pair<int, int>> Corners(const kit::Surface& frame, int firstColour) {
  std::vector<std::pair<int, int>> found;
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x + 1 < frame.width; ++x) {
      if ((frame.Row(y)[x] | 0xFF000000u) != testsupport::kFrameCornerColour) continue;
      const uint32_t next = frame.Row(y)[x + 1] | 0xFF000000u;
      const int from = firstColour < 0 ? 0 : firstColour, count = firstColour < 0 ? 64 : 24;
      for (int n = from; n < from + count; ++n) {
        if (next == testsupport::FrameColour(n)) {
          found.emplace_back(x, y);
          break;
        }
      }
    }
  }
  return found;
}

// A screen pixel's place within the chip grid.
int Phase(int pixel) { return ((pixel % kChip) + kChip) % kChip; }

// The pixels of each character sheet's colours (24 frames from each first colour) in a frame:
// how many, and the top-left corner of their box (a frame's own corner pixel has the corner
// colour).
struct SheetSeen {
  int count = 0;
  int left = 1 << 30, top = 1 << 30;
};

std::vector<SheetSeen> SheetPixels(const kit::Surface& frame, const std::vector<int>& firstColours) {
  // Frame colours have the levels 16, 48, ..., 240 in each channel: the three levels make an index.
  std::array<int, 512> sheetOf;
  sheetOf.fill(-1);
  auto indexOf = [](uint32_t colour) {
    if ((colour & 0x1F1F1F) != 0x101010) return -1;
    return static_cast<int>((colour >> 21 & 7) | (colour >> 13 & 7) << 3 | (colour >> 5 & 7) << 6);
  };
  for (std::size_t k = 0; k < firstColours.size(); ++k) {
    for (int n = firstColours[k]; n < firstColours[k] + 24; ++n) {
      sheetOf[static_cast<std::size_t>(indexOf(testsupport::FrameColour(n)))] = static_cast<int>(k);
    }
  }
  std::vector<SheetSeen> seen(firstColours.size());
  for (int y = 0; y < frame.height; ++y) {
    const uint32_t* row = frame.Row(y);
    for (int x = 0; x < frame.width; ++x) {
      const int index = indexOf(row[x]);
      if (index < 0 || sheetOf[static_cast<std::size_t>(index)] < 0) continue;
      SheetSeen& sheet = seen[static_cast<std::size_t>(sheetOf[static_cast<std::size_t>(index)])];
      ++sheet.count;
      sheet.left = std::min(sheet.left, x);
      sheet.top = std::min(sheet.top, y);
    }
  }
  return seen;
}

// The difference of two places on an axis of the given number of cells, the short way round on a
// looping axis (the lower one on a tie).
int32_t Apart(int32_t to, int32_t from, int32_t cells, bool loops) {
  const int32_t d = to - from;
  if (!loops) return d;
  return ((d + cells / 2) % cells + cells) % cells - cells / 2;
}

class SmallLoopingMapsTest : public shelltest::GameRunTest {
 protected:
  // Writes the game and runs it for presents frames; watch sees each present of the running
  // map, counted from 1.
  void Run(const testsupport::TinyGame& game, int presents, const std::function<void(int)>& watch) {
    ASSERT_TRUE(game.Write(folder));
    ASSERT_TRUE(WriteImages(folder + "Data/"));
    auto count = std::make_shared<int>(0);
    kit::headless::SetPresentHook([watch, count](int) {
      if (TheEngineState.EngineMode != 1 || TheMap.MapId < 0) return;
      watch(++*count);
    });
    kit::headless::SetFrameLimit(presents);
    EXPECT_EQ(RunGame("", folder), 0);
    kit::headless::SetPresentHook(nullptr);
    for (int key : {kRight, kLeft, kDown, kUp}) kit::headless::SetKey(key, false);
    ShutdownGame();
  }
};

struct MapSize {
  int32_t width, height;
};

// The hero starts on the last cell of the map and walks right and left over the seam across,
// then down and up over the one down; a parallel event reads its screen X and Y every frame. On
// a looping axis the camera holds the hero in the middle: its sprite is drawn there at every
// frame, and the properties read, a frame later, where it was drawn. On an axis that does not
// loop (and on a map that loops neither way) the camera stands, the map being no larger than the
// screen, and the sprite is where the hero's drawn position puts it.
TEST_F(SmallLoopingMapsTest, TheHeroIsDrawnWhereTheCameraHoldsItOnLoopsOfEverySize) {
  const MapSize sizes[] = {{1, 1}, {2, 2}, {4, 4}, {6, 6}, {15, 15}, {20, 15}, {40, 30}};
  for (const MapSize& size : sizes) {
    for (int32_t loopKind : {3, 1, 2, 0}) {
      const std::string name = std::to_string(size.width) + " x " + std::to_string(size.height) +
                               ", loop kind " + std::to_string(loopKind);
      SCOPED_TRACE(name);
      AsAFreshProcess();
      RestoreCommandTable();
      testsupport::TinyGame game = SmallLoopGame(size.width, size.height, loopKind, size.width - 1, size.height - 1);
      EventScript read;
      read.Command(command_code::kVariableOperationPlus, {kScreenX, kCharacterSource, -2, 6})
          .Command(command_code::kVariableOperationPlus, {kScreenY, kCharacterSource, -2, 7});
      game.commonEvents.push_back(testsupport::MakeCommonEvent("Read", read.Finish(), 0x22));
      const bool loopsX = loopKind == 1 || loopKind == 3, loopsY = loopKind >= 2;
      struct Seen {
        int corners;
        int x, y;
        int32_t propertyX, propertyY;
        int32_t drawX, drawY;
        int32_t heroX, heroY;
        bool moving;
        int halfWidth;
      };
      std::vector<Seen> seen;
      Run(game, 220, [&](int present) {
        kit::headless::SetKey(kRight, present >= 5 && present < 30);
        kit::headless::SetKey(kLeft, present >= 30 && present < 70);
        kit::headless::SetKey(kDown, present >= 80 && present < 105);
        kit::headless::SetKey(kUp, present >= 105 && present < 145);
        const std::vector<std::pair<int, int>> corners = Corners(kit::headless::PresentedFrame(), 200);
        seen.push_back({static_cast<int>(corners.size()), corners.empty() ? -1 : corners[0].first,
                        corners.empty() ? -1 : corners[0].second, TheVariableStore.GetInt(kScreenX),
                        TheVariableStore.GetInt(kScreenY), TheHero.DrawX, TheHero.DrawY,
                        TheHero.X, TheHero.Y, TheHero.UpdateMovingFlag(), TheHero.FrameWidth / 2});
      });
      ASSERT_GT(seen.size(), 160u);
      int moves = 0, failures = 0, wrapsX = 0, wrapsY = 0;
      for (std::size_t i = 3; i < seen.size() && failures < 3; ++i) {
        const Seen& s = seen[i];
        if (s.moving) ++moves;
        if (std::abs(s.heroX - seen[i - 1].heroX) > 2) ++wrapsX;
        if (std::abs(s.heroY - seen[i - 1].heroY) > 2) ++wrapsY;
        // The sprite's top-left pixel: half its frame left of the middle, one chip above the foot.
        const int expectedX = (loopsX ? kHoldX : (s.drawX + 3) / 4 + kChip / 2) - s.halfWidth;
        const int expectedY = (loopsY ? kHoldY : (s.drawY + 3) / 4 + kChip) - kChip;
        const bool drawn = s.corners == 1 && s.x == expectedX && s.y == expectedY;
        const bool read = s.propertyX == seen[i - 1].x + s.halfWidth && s.propertyY == seen[i - 1].y + kChip;
        if (drawn && read) continue;
        ++failures;
        ADD_FAILURE() << "present " << i << ": sprite at " << s.x << ", " << s.y << " (" << s.corners
                      << " drawn), expected " << expectedX << ", " << expectedY << "; properties "
                      << s.propertyX << ", " << s.propertyY;
      }
      if (loopKind != 0) {
        EXPECT_GT(moves, 40) << "the hero walked";
      }
      // The walk went over the seams both ways: the hero's place wrapped on each looping axis.
      if (loopsX && size.width > 1) {
        EXPECT_GE(wrapsX, 2);
      }
      if (loopsY && size.height > 1) {
        EXPECT_GE(wrapsY, 2);
      }
    }
  }
}

// How the view shows the map: the zoom percentage about a centre, and the hero-centre offsets.
struct View {
  int32_t zoom, centreX, centreY;
  int32_t offsetX, offsetY;
};

std::string ViewName(const View& v) {
  return "zoom " + std::to_string(v.zoom) + " about " + std::to_string(v.centreX) + ", " +
         std::to_string(v.centreY) + ", offsets " + std::to_string(v.offsetX) + ", " + std::to_string(v.offsetY);
}

// At the start an event sets the view (the zoom at once, the hero-centre offsets, and the camera
// brought back to the hero) and then stage 1.
void AddViewSetup(testsupport::TinyGame& game, const View& view) {
  EventScript setup;
  setup.Command(command_code::kEffect, {testsupport::EffectWord(2, 0), 0, 0, 0, view.centreX, view.centreY, view.zoom})
      .VariableOperation(9000131, view.offsetX, 0)
      .VariableOperation(9000132, view.offsetY, 0)
      .Command(command_code::kScrollScreen, {testsupport::ScrollWord(1, 9, true), 0, 0})
      .VariableOperation(kStage, 1, 0);
  game.commonEvents.push_back(testsupport::MakeQueuedCommonEvent("View", setup.Finish(), kStage, 0));
}

// A game on the map of SmallLoopGame moving by whole cells, whose top row holds on layer 1 a tile
// drawn among the characters (over a character standing on it), with two townspeople beside the
// hero's column on maps of two cells or more: one on row 1, one on the top row; the view is set
// at the start (AddViewSetup).
testsupport::TinyGame RowOrderGame(const MapSize& size, int32_t loopKind, const View& view) {
  testsupport::TinyGame game = SmallLoopGame(size.width, size.height, loopKind, 0, std::min(1, size.height - 1));
  game.gameDat.settingsBytes[BasicData::kByteMovementUnit] = 1;
  MapData& map = game.maps[0];
  for (std::size_t layer : {1u, 2u}) {
    for (auto& column : map.Layers[layer]) column.assign(column.size(), kEmptyTile);
  }
  for (auto& column : map.Layers[1]) column[0] = 1;
  std::vector<int32_t>& flags = game.tilesets[0].Flags;
  if (flags.size() < 40) flags.resize(40, 0);
  flags[32 + 1] = 0x100;
  if (size.width >= 2 && size.height >= 2) {
    for (const auto& [name, y] : {std::pair<const char*, int32_t>{"CharaChip/Walker.png", 1}, {"CharaChip/Other.png", 0}}) {
      EventPage page = testsupport::MakeEventPage({}, 0);
      page.GraphicName = name;
      // The hero walks through them.
      page.Route.Bytes[4] |= 0x08;
      map.Events.push_back(testsupport::MakeMapEvent(static_cast<int32_t>(map.Events.size()) + 1, "Townsperson", 1, y, {page}));
    }
  }
  AddViewSetup(game, view);
  return game;
}

// The hero walks right and left over the seam across, then down and up over the one down and
// through the top row. Whenever it stands, on every map from 1 x 1 to 40 x 30, looping each way
// or not, zoomed about the middle or the left edge and with the hero-centre offsets: on the top
// row its sprite is hidden by the tile drawn among the characters, as on a large map; elsewhere
// it is drawn where the camera holds it (the view's middle moved by the offsets, zoomed), and its
// screen properties read that place before the zoom. The townsperson on row 1 is drawn beside it,
// the short way round on a looping axis, and the one on the top row is hidden.
TEST_F(SmallLoopingMapsTest, CharactersStandInTheRowOrderOfALargeMapWhereTheCameraHoldsThem) {
  const MapSize sizes[] = {{1, 1}, {2, 2}, {4, 4}, {6, 6}, {20, 15}, {40, 30}};
  struct Case {
    int32_t loopKind;
    View view;
  };
  std::vector<Case> cases;
  for (int32_t loopKind : {3, 2, 1, 0}) cases.push_back({loopKind, {100, 320, 240, 0, 0}});
  for (const View& view : {View{100, 320, 240, 150, 40}, View{75, 320, 240, 40, 0}, View{50, 320, 240, 0, 40},
                           View{50, 0, 240, 150, 0}, View{75, 0, 0, 40, 40}}) {
    cases.push_back({3, view});
  }
  for (const MapSize& size : sizes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + ", loop kind " +
                   std::to_string(c.loopKind) + ", " + ViewName(c.view));
      AsAFreshProcess();
      RestoreCommandTable();
      testsupport::TinyGame game = RowOrderGame(size, c.loopKind, c.view);
      EventScript read;
      read.Command(command_code::kVariableOperationPlus, {kScreenX, kCharacterSource, -2, 6})
          .Command(command_code::kVariableOperationPlus, {kScreenY, kCharacterSource, -2, 7});
      game.commonEvents.push_back(testsupport::MakeCommonEventWhile("Read", read.Finish(), 0x22, kStage, 1));
      const bool loopsX = c.loopKind == 1 || c.loopKind == 3, loopsY = c.loopKind >= 2;
      const View& v = c.view;
      auto zoomed = [&](int p, int centre) { return p + (p - centre) * (v.zoom - 100) / 100; };
      int started = -1, checked = 0, hidden = 0, failures = 0, resting = 0;
      Run(game, 235, [&](int present) {
        if (started < 0 && TheVariableStore.GetInt(kStage) == 1) started = present;
        const int t = started < 0 ? -1 : present - started;
        // One step every 10 frames (a cell takes 8): 3 right, 5 left, 5 down, 7 up.
        const int phase = t < 0 ? -1 : t / 10;
        const bool press = t >= 0 && t % 10 < 2;
        kit::headless::SetKey(kRight, press && phase < 3);
        kit::headless::SetKey(kLeft, press && phase >= 3 && phase < 8);
        kit::headless::SetKey(kDown, press && phase >= 8 && phase < 13);
        kit::headless::SetKey(kUp, press && phase >= 13 && phase < 20);
        const int32_t propertyX = TheVariableStore.GetInt(kScreenX), propertyY = TheVariableStore.GetInt(kScreenY);
        resting = TheHero.RestsAtX() && TheHero.RestsAtY() ? resting + 1 : 0;
        // The second frame of each stand, and every tenth of a long one.
        if (t < 3 || resting % 10 != 2 || failures >= 3) return;
        const std::vector<SheetSeen> sheets =
            SheetPixels(kit::headless::PresentedFrame(), {200, kWalkerColour, kOtherColour});
        // Where the camera holds the hero before the zoom: its foot line's middle.
        const int holdX = loopsX ? kWidth / 2 + v.offsetX : TheHero.DrawX / 4 + kChip / 2;
        const int holdY = loopsY ? kHoldY + v.offsetY : TheHero.DrawY / 4 + kChip;
        const int32_t row = ((TheHero.Y / 2) % size.height + size.height) % size.height;
        const int full = kChip * kChip * v.zoom / 100 * v.zoom / 100;
        const SheetSeen& hero = sheets[0];
        ++checked;
        auto fail = [&](const std::string& what) {
          ++failures;
          ADD_FAILURE() << "present " << t << ", hero at " << TheHero.X << ", " << TheHero.Y << ": " << what;
        };
        if (row == 0) {
          ++hidden;
          if (hero.count > full / 4) fail("the hero shows over the tile among the characters (" + std::to_string(hero.count) + " pixels)");
        } else {
          const int left = zoomed(holdX, v.centreX) - kChip / 2 * v.zoom / 100;
          const int top = zoomed(holdY, v.centreY) - kChip * v.zoom / 100;
          if (hero.count < full / 2 || std::abs(hero.left - left) > 1 || std::abs(hero.top - top) > 1) {
            fail("the hero drawn at " + std::to_string(hero.left) + ", " + std::to_string(hero.top) + " (" +
                 std::to_string(hero.count) + " pixels), expected " + std::to_string(left) + ", " + std::to_string(top));
          }
          // The properties are read a frame after the drawing.
          if ((propertyX != holdX || propertyY != holdY)) {
            fail("properties " + std::to_string(propertyX) + ", " + std::to_string(propertyY) + ", held at " +
                 std::to_string(holdX) + ", " + std::to_string(holdY));
          }
        }
        if (TheMap.Events.empty()) return;
        // The townsperson on row 1, beside the hero, the short way round.
        const int dx = Apart(1, TheHero.X / 2, size.width, loopsX), dy = Apart(1, TheHero.Y / 2, size.height, loopsY);
        const SheetSeen& walker = sheets[1];
        const int left = zoomed(holdX + dx * kChip, v.centreX) - kChip / 2 * v.zoom / 100;
        const int top = zoomed(holdY + dy * kChip, v.centreY) - kChip * v.zoom / 100;
        const bool overHero = dx == 0 && dy == 0;
        if (!overHero && (std::abs(walker.left - left) > 1 || std::abs(walker.top - top) > 1)) {
          fail("the townsperson drawn at " + std::to_string(walker.left) + ", " + std::to_string(walker.top) +
               ", expected " + std::to_string(left) + ", " + std::to_string(top));
        }
        if (sheets[2].count > full / 4) fail("the townsperson on the top row shows over its tile");
      });
      ASSERT_GE(started, 0);
      EXPECT_GT(checked, 0);
      if (size.height > 1 && loopsY) {
        EXPECT_GT(hidden, 0) << "the hero stood on the top row";
      }
    }
  }
}

// Two characters two chips tall stand one above the other, on the hero's column's neighbour: the
// lower one is drawn over the upper one where they overlap, as on a map that does not loop. On
// maps that loop down and are as high as the screen or a cell higher (shown once, zoomed or
// not), near the screen's bottom; on maps lower than the view (shown more than once, where the
// order of the rows is cut somewhere in a lap), beside the hero.
// Two townspeople two chips tall on the hero's column's neighbour (column 2): the one in front on
// row front, the one behind it on the row above; their sheets are written into the game's
// folder.
void AddTallPair(testsupport::TinyGame& game, int32_t front, int32_t height) {
  for (const auto& [name, row] : {std::pair<const char*, int32_t>{"CharaChip/TallFront.png", front},
                                  {"CharaChip/TallBehind.png", front - 1}}) {
    EventPage page = testsupport::MakeEventPage({}, 0);
    page.GraphicName = name;
    MapData& map = game.maps[0];
    map.Events.push_back(testsupport::MakeMapEvent(static_cast<int32_t>(map.Events.size()) + 1, "Tall", 2,
                                                   (row % height + height) % height, {page}));
  }
}

bool WriteTallPair(const std::string& folder) {
  testsupport::HeadlessKit writer;
  std::filesystem::create_directories(folder + "Data/CharaChip");
  return testsupport::WritePng(folder + "Data/CharaChip/TallFront.png",
                               testsupport::FrameSheet(kChip, 2 * kChip, 6, 4, kWalkerColour)) &&
         testsupport::WritePng(folder + "Data/CharaChip/TallBehind.png",
                               testsupport::FrameSheet(kChip, 2 * kChip, 6, 4, kOtherColour));
}

// The pixels of the pair's sheets in a box of the frame: the one in front, the one behind.
std::pair<int, int> TallPairPixels(const kit::Surface& frame, int left, int top, int right, int bottom) {
  int front = 0, behind = 0;
  for (int y = std::max(0, top); y < std::min(frame.height, bottom); ++y) {
    for (int x = std::max(0, left); x < std::min(frame.width, right); ++x) {
      const uint32_t colour = frame.Row(y)[x] | 0xFF000000u;
      for (int n = 0; n < 24; ++n) {
        if (colour == (testsupport::FrameColour(kWalkerColour + n) | 0xFF000000u)) ++front;
        if (colour == (testsupport::FrameColour(kOtherColour + n) | 0xFF000000u)) ++behind;
      }
    }
  }
  return {front, behind};
}

TEST_F(SmallLoopingMapsTest, ATallCharacterStandsInFrontOfTheOneAboveIt) {
  struct Case {
    int32_t width, height, loopKind;
    View view;
    int32_t heroRow, front;  // the lower one's row, from the hero's
  };
  const Case cases[] = {
      {40, 30, 2, {100, 320, 240, 0, 0}, 15, 14}, {40, 30, 3, {100, 320, 240, 0, 0}, 15, 14},
      {40, 31, 2, {100, 320, 240, 0, 0}, 15, 14}, {40, 30, 2, {200, 0, 480, 0, 0}, 15, 14},
      {20, 15, 2, {100, 320, 240, 0, 0}, 3, -1},  {20, 15, 3, {75, 320, 240, 0, 0}, 3, -1},
      {6, 6, 3, {100, 320, 240, 0, 0}, 3, 2},     {6, 6, 2, {50, 0, 240, 0, 0}, 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", loop kind " +
                 std::to_string(c.loopKind) + ", " + ViewName(c.view) + ", front row " + std::to_string(c.front));
    AsAFreshProcess();
    RestoreCommandTable();
    testsupport::TinyGame game = SmallLoopGame(c.width, c.height, c.loopKind, 0, c.heroRow);
    AddTallPair(game, c.heroRow + c.front, c.height);
    AddViewSetup(game, c.view);
    ASSERT_TRUE(game.Write(folder));
    ASSERT_TRUE(WriteTallPair(folder));
    const View& v = c.view;
    auto zoomed = [&](int p, int centre) { return centre + (p - centre) * v.zoom / 100; };
    int started = -1, checked = 0;
    Run(game, 120, [&](int present) {
      if (started < 0 && TheVariableStore.GetInt(kStage) == 1) started = present;
      if (started < 0 || present - started < 4 || checked > 0) return;
      ++checked;
      // The upper one's cell, where the two overlap, before the zoom: the camera holds the hero's
      // cell at the middle on a looping axis, and stands at the map's edge on one that does not.
      const int heroLeft = c.loopKind % 2 == 1 ? kHoldX - kChip / 2 : 0;
      const int heroTop = c.loopKind >= 2 ? kHoldY - kChip : c.heroRow * kChip;
      const int left = heroLeft + 2 * kChip, top = heroTop + (c.front - 1) * kChip;
      const auto [front, behind] =
          TallPairPixels(kit::headless::PresentedFrame(), zoomed(left, v.centreX), zoomed(top, v.centreY),
                         zoomed(left + kChip, v.centreX), zoomed(top + kChip, v.centreY));
      EXPECT_GT(front, 0);
      EXPECT_EQ(behind, 0) << "the upper character drawn over the lower one";
    });
    EXPECT_EQ(checked, 1);
  }
}

// On a 20 x 15 map that loops down (shown twice and more), the hero walks down two cells and back
// by half cells, the camera with it, while a pair of tall townspeople stands at the top or the
// bottom of the copy of the map they are drawn in, or goes over its edge: at every frame the one
// in front is drawn over the one behind it.
TEST_F(SmallLoopingMapsTest, ATallCharacterStaysInFrontOfTheOneAboveItWhileTheCameraWalks) {
  constexpr int kHeroRow = 7;
  for (int32_t front : {-6, -5, 8}) {
    SCOPED_TRACE("front row " + std::to_string(front));
    AsAFreshProcess();
    RestoreCommandTable();
    testsupport::TinyGame game = SmallLoopGame(20, 15, 2, 0, kHeroRow);
    AddTallPair(game, kHeroRow + front, 15);
    ASSERT_TRUE(game.Write(folder));
    ASSERT_TRUE(WriteTallPair(folder));
    int checked = 0, failures = 0;
    Run(game, 120, [&](int present) {
      kit::headless::SetKey(kDown, present >= 20 && present < 40);
      kit::headless::SetKey(kUp, present >= 50 && present < 70);
      if (present < 15 || present > 80 || failures >= 3) return;
      // The pair's column; both are seen whole unless one stands over the other.
      const auto [seenFront, seenBehind] =
          TallPairPixels(kit::headless::PresentedFrame(), 2 * kChip, 0, 3 * kChip, kHeight);
      ++checked;
      if (seenBehind <= seenFront) return;
      ++failures;
      ADD_FAILURE() << "present " << present << ", the hero's drawn position " << TheHero.DrawY << ": " << seenFront
                    << " pixels of the one in front, " << seenBehind << " of the one behind";
    });
    EXPECT_GT(checked, 60);
  }
}

// On a 4 x 4 map that loops both ways, shown at 100, 75 and 50 % about the middle and about the
// left edge, a parallel event reads the map event under the pointer every frame: the pointer on
// the townsperson's drawn sprite gives its event, and on the same cell a lap away (bare ground,
// the townsperson being drawn in one copy) none.
TEST_F(SmallLoopingMapsTest, ThePointerFindsAnEventOnlyWhereItIsDrawn) {
  constexpr int32_t kUnderPointer = 2000004;
  for (const View& view : {View{100, 320, 240, 0, 0}, View{75, 320, 240, 0, 0}, View{50, 320, 240, 0, 0},
                           View{50, 0, 240, 0, 0}}) {
    SCOPED_TRACE(ViewName(view));
    AsAFreshProcess();
    RestoreCommandTable();
    testsupport::TinyGame game = RowOrderGame({4, 4}, 3, view);
    EventScript read;
    read.Command(command_code::kVariableOperationPlus, {kUnderPointer, 3 << 12, 13});
    game.commonEvents.push_back(testsupport::MakeCommonEventWhile("Pointer", read.Finish(), 0x22, kStage, 1));
    const int lap = 4 * kChip * view.zoom / 100;
    int started = -1, on = 0, off = 0;
    Run(game, 80, [&](int present) {
      if (started < 0 && TheVariableStore.GetInt(kStage) == 1) started = present;
      if (started < 0 || present - started < 4) return;
      const int t = present - started;
      const SheetSeen walker = SheetPixels(kit::headless::PresentedFrame(), {kWalkerColour})[0];
      ASSERT_GT(walker.count, 0);
      // The middle of the sprite's lower half.
      const int x = walker.left + kChip / 2 * view.zoom / 100, y = walker.top + kChip * 3 / 4 * view.zoom / 100;
      const int32_t found = TheVariableStore.GetInt(kUnderPointer);
      if (t % 8 == 4) {
        if (t > 4) {
          EXPECT_EQ(found, -1) << "present " << t << ": a lap away from " << x << ", " << y;
          ++off;
        }
        kit::headless::SetMouse(x, y);
      } else if (t % 8 == 0) {
        EXPECT_EQ(found, 1) << "present " << t << ": on the sprite at " << x << ", " << y;
        ++on;
        // A lap right, or left where that leaves the screen.
        kit::headless::SetMouse(x + lap < kWidth ? x + lap : x - lap, y);
      }
    });
    EXPECT_GE(on, 3);
    EXPECT_GE(off, 2);
  }
}

// The hero walks two cells left over the seam across and back, then two up over the seam down
// and back, at one to four quarter pixels a frame, on a map that loops both ways smaller than the
// screen and on one as large as it: at every frame its sprite stands where the camera holds it.
TEST_F(SmallLoopingMapsTest, TheCameraHoldsTheHeroOnOnePixelOverTheSeamsAtEverySpeed) {
  for (const MapSize& size : {MapSize{20, 15}, MapSize{40, 30}}) {
    for (int speed = 1; speed <= 4; ++speed) {
      SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + ", speed " + std::to_string(speed));
      AsAFreshProcess();
      RestoreCommandTable();
      testsupport::TinyGame game = SmallLoopGame(size.width, size.height, 3, 0, 0);
      game.gameDat.settingsBytes[BasicData::kByteMovementUnit] = 1;
      // The hero's speed 3 moves this many quarter pixels a frame.
      game.gameDat.settings16[7] = static_cast<int16_t>(speed);
      const int leg = 2 * 4 * kChip / speed;
      int checked = 0, failures = 0;
      Run(game, 4 * leg + 40, [&](int present) {
        const int t = present - 5;
        kit::headless::SetKey(kLeft, t >= 0 && t < leg);
        kit::headless::SetKey(kRight, t >= leg + 5 && t < 2 * leg + 5);
        kit::headless::SetKey(kUp, t >= 2 * leg + 15 && t < 3 * leg + 15);
        kit::headless::SetKey(kDown, t >= 3 * leg + 20 && t < 4 * leg + 20);
        if (t < 1 || failures >= 3) return;
        const std::vector<std::pair<int, int>> corners = Corners(kit::headless::PresentedFrame(), 200);
        const int x = kHoldX - TheHero.FrameWidth / 2, y = kHoldY - kChip;
        ++checked;
        if (corners.size() == 1 && corners[0].first == x && corners[0].second == y) return;
        ++failures;
        ADD_FAILURE() << "present " << t << ": the hero at " << (corners.empty() ? -1 : corners[0].first) << ", "
                      << (corners.empty() ? -1 : corners[0].second) << ", held at " << x << ", " << y
                      << "; drawn position " << TheHero.DrawX << ", " << TheHero.DrawY;
      });
      EXPECT_GT(checked, 4 * leg);
    }
  }
}

// A small picture that follows the map, shown on the middle of a townsperson's cell on a 6 x 6
// map that loops both ways, stays there at every frame while the view scrolls seven cells right, one at a
// time, and then seven down.
TEST_F(SmallLoopingMapsTest, AMapFollowingPictureStaysOnItsCharacterOverEveryScrollStep) {
  constexpr int32_t kMarkColour = 500;
  constexpr int32_t kEventX = 2000005, kEventY = 2000006;
  testsupport::TinyGame game = SmallLoopGame(6, 6, 3, 0, 0);
  EventPage page = testsupport::MakeEventPage({}, 0);
  page.GraphicName = "CharaChip/Walker.png";
  game.maps[0].Events.push_back(testsupport::MakeMapEvent(1, "Townsperson", 2, 3, {page}));
  testsupport::PictureWord follow;
  follow.BlendPlus100 = true;
  EventScript script;
  script.Wait(2)
      .Command(command_code::kVariableOperationPlus, {kEventX, kCharacterSource, 1, 6})
      .Command(command_code::kVariableOperationPlus, {kEventY, kCharacterSource, 1, 7})
      .VariableOperation(kEventX, kEventX, 2, testsupport::Assign::Set, testsupport::Calc::Subtract, false)
      .VariableOperation(kEventY, kEventY, kChip / 2 + 2, testsupport::Assign::Set, testsupport::Calc::Subtract, false)
      .Command(command_code::kPicture, {follow.Word(), 1, 0, 1, 1, 1, 255, kEventX, kEventY, 100}, {"Picture/Mark.png"})
      .VariableOperation(kStage, 1, 0);
  for (int step = 0; step < 14; ++step) {
    script.Command(command_code::kScrollScreen, {testsupport::ScrollWord(0, 2, true), step < 7 ? 1 : 0, step < 7 ? 0 : 1});
  }
  script.VariableOperation(kStage, 2, 0);
  game.commonEvents.push_back(testsupport::MakeQueuedCommonEvent("Scroll", script.Finish(), kStage, 0));
  ASSERT_TRUE(game.Write(folder));
  std::filesystem::create_directories(folder + "Data/Picture");
  {
    testsupport::HeadlessKit writer;
    ASSERT_TRUE(testsupport::WritePng(folder + "Data/Picture/Mark.png", testsupport::FrameSheet(4, 4, 1, 1, kMarkColour)));
  }
  int checked = 0, failures = 0;
  std::vector<int32_t> scrolls;
  Run(game, 400, [&](int) {
    if (TheVariableStore.GetInt(kStage) != 1 || failures >= 3) return;
    const std::vector<SheetSeen> seen = SheetPixels(kit::headless::PresentedFrame(), {kWalkerColour, kMarkColour});
    if (seen[1].count == 0) return;
    ++checked;
    if (scrolls.empty() || scrolls.back() != TheMap.ScrollX + TheMap.ScrollY) scrolls.push_back(TheMap.ScrollX + TheMap.ScrollY);
    // The mark is 4 pixels square, the sprite 16.
    if (seen[1].left == seen[0].left + 6 && seen[1].top == seen[0].top + 6) return;
    ++failures;
    ADD_FAILURE() << "scroll " << TheMap.ScrollX << ", " << TheMap.ScrollY << ": the picture at " << seen[1].left << ", "
                  << seen[1].top << ", the townsperson at " << seen[0].left << ", " << seen[0].top;
  });
  EXPECT_EQ(TheVariableStore.GetInt(kStage), 2) << "the scroll ended";
  EXPECT_GT(checked, 50);
  EXPECT_GT(scrolls.size(), 20u);
}

// An autorun at the start reads the hero's screen row, waits five frames and reads it again, the
// hero standing: both reads are the row where the camera holds it, on maps that loop down (one
// as large as the screen, one larger, the hero at the top and at the bottom) and, as the
// control, on one that does not.
TEST_F(SmallLoopingMapsTest, TheFirstFramesScreenRowIsTheLaterFramesOne) {
  struct Case {
    int32_t size, loopKind, startY;
    int32_t row;  // the screen row held
  };
  const Case cases[] = {{40, 2, 0, kHoldY}, {40, 3, 39, kHoldY}, {50, 2, 1, kHoldY}, {40, 0, 0, kChip}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + ", loop kind " + std::to_string(c.loopKind) + ", row " +
                 std::to_string(c.startY));
    AsAFreshProcess();
    RestoreCommandTable();
    testsupport::TinyGame game = SmallLoopGame(c.size, c.size, c.loopKind, 5, c.startY);
    EventScript script;
    script.Command(command_code::kVariableOperationPlus, {kScreenX, kCharacterSource, -2, 7})
        .Wait(5)
        .Command(command_code::kVariableOperationPlus, {kScreenY, kCharacterSource, -2, 7})
        .VariableOperation(kStage, 1, 0);
    game.commonEvents.push_back(testsupport::MakeQueuedCommonEvent("Balloon", script.Finish(), kStage, 0));
    Run(game, 60, [](int) {});
    EXPECT_EQ(TheVariableStore.GetInt(kStage), 1);
    EXPECT_EQ(TheVariableStore.GetInt(kScreenX), c.row) << "the first frame";
    EXPECT_EQ(TheVariableStore.GetInt(kScreenY), c.row) << "five frames later";
  }
}

// Through the game's variable write: the hero on cell 0 of a 20 x 15 map that loops is given the
// half-cell X 79 (a lap and a half cell out), an event on cell 0 the cell X 20 (one lap out).
// Each is on the map at the present of the write and arrives within the frames a half cell takes;
// the hero then walks where the player sends it.
TEST_F(SmallLoopingMapsTest, AWrittenPlaceIsOnTheMapAtOnceAndReachedTheShortWay) {
  struct Written {
    const char* name;
    bool hero;
    int32_t property, value, onMap;
  };
  const Written cases[] = {{"hero, half-cell X 79", true, 2, 79, 39}, {"event, cell X 20", false, 0, 20, 0}};
  for (const Written& w : cases) {
    SCOPED_TRACE(w.name);
    AsAFreshProcess();
    RestoreCommandTable();
    testsupport::TinyGame game = SmallLoopGame(20, 15, 3, 0, 7);
    EventPage page = testsupport::MakeEventPage({}, 0);
    page.GraphicName = "CharaChip/Walker.png";
    game.maps[0].Events.push_back(testsupport::MakeMapEvent(1, "Walker", 0, 3, {page}));
    EventScript script;
    script.Wait(10).VariableOperation((w.hero ? 9180000 : 9100010) + w.property, w.value, 0).VariableOperation(kStage, 1, 0);
    game.commonEvents.push_back(testsupport::MakeCommonEventWhile("Write", script.Finish(), 0x21, kStage, 0));
    int writtenAt = -1, restsAt = -1;
    std::vector<int32_t> xs;
    Run(game, 90, [&](int present) {
      const Game_Character& character = w.hero ? static_cast<const Game_Character&>(TheHero) : TheMap.Events.at(0);
      if (writtenAt < 0 && TheVariableStore.GetInt(kStage) == 1) writtenAt = present;
      if (writtenAt < 0) return;
      xs.push_back(character.X);
      if (restsAt < 0 && character.RestsAtX()) restsAt = present;
      // Once there the player walks the hero right.
      kit::headless::SetKey(kRight, w.hero && restsAt >= 0);
    });
    ASSERT_GE(writtenAt, 0);
    ASSERT_FALSE(xs.empty());
    EXPECT_EQ(xs[0], w.onMap) << "at the present of the write";
    // A half cell at the hero's speed (9 quarter pixels a frame) takes 4 frames.
    EXPECT_GE(restsAt, writtenAt);
    EXPECT_LE(restsAt - writtenAt, 4);
    for (int32_t x : xs) {
      EXPECT_GE(x, 0);
      EXPECT_LT(x, 41);
    }
    if (w.hero) {
      EXPECT_NE(xs.back(), w.onMap) << "the player walks it on";
    }
  }
}

// From the top-left corner of a 20 x 15 map that loops both ways (the scroll then lies left of
// and above the map's origin) the hero walks right and then down at a quarter pixel a frame, and
// the view scrolls a cell right and one down at the slowest speed: at every frame two events
// standing on the ground, and the hero whenever it stands, are drawn on the same pixel grid as
// the tiles.
TEST_F(SmallLoopingMapsTest, TheTilesAndTheCharactersKeepOnePixelUnderASlowCamera) {
  testsupport::TinyGame game = SmallLoopGame(20, 15, 3, 0, 0);
  // The hero's speed 3 is a quarter pixel a frame.
  game.gameDat.settings16[7] = 1;
  MapData& map = game.maps[0];
  for (auto& column : map.Layers[0]) column.assign(column.size(), 1);
  for (const auto& place : {std::pair<int32_t, int32_t>{3, 3}, {12, 9}}) {
    EventPage page = testsupport::MakeEventPage({}, 0);
    page.GraphicName = "CharaChip/Walker.png";
    map.Events.push_back(testsupport::MakeMapEvent(static_cast<int32_t>(map.Events.size()) + 1, "Walker",
                                                   place.first, place.second, {page}));
  }
  EventScript script;
  script.Wait(150)
      .Command(command_code::kScrollScreen, {testsupport::ScrollWord(0, 0, true), 1, 0})
      .Command(command_code::kScrollScreen, {testsupport::ScrollWord(0, 0, true), 0, 1})
      .VariableOperation(kStage, 1, 0);
  game.commonEvents.push_back(testsupport::MakeCommonEventWhile("Scroll", script.Finish(), 0x22, kStage, 0));
  int checked = 0, heroChecked = 0, failures = 0;
  std::vector<int32_t> scrolls;
  Run(game, 380, [&](int present) {
    kit::headless::SetKey(kRight, present >= 5 && present < 45);
    kit::headless::SetKey(kDown, present >= 75 && present < 115);
    if (TheVariableStore.GetInt(kStage) == 1) return;
    const kit::Surface frame = kit::headless::PresentedFrame();
    const std::vector<std::pair<int, int>> tiles = Corners(frame, -1);
    if (tiles.empty()) return;
    const int phaseX = Phase(tiles[0].first), phaseY = Phase(tiles[0].second);
    // A character's sprite stands half its frame left of its cell's middle.
    std::vector<std::pair<int, int>> standing;
    for (const auto& corner : Corners(frame, kWalkerColour)) {
      standing.emplace_back(corner.first + TheMap.Events[0].FrameWidth / 2 - kChip / 2, corner.second);
    }
    if (TheHero.RestsAtX() && TheHero.RestsAtY()) {
      for (const auto& corner : Corners(frame, 200)) {
        // A half cell is half a chip off the grid.
        standing.emplace_back(corner.first + TheHero.FrameWidth / 2 - kChip / 2 - (TheHero.X & 1) * kChip / 2,
                              corner.second - (TheHero.Y & 1) * kChip / 2);
      }
      ++heroChecked;
    }
    scrolls.push_back(TheMap.ScrollX);
    ++checked;
    for (const auto& corner : standing) {
      if ((Phase(corner.first) == phaseX && Phase(corner.second) == phaseY) || failures >= 3) continue;
      ++failures;
      ADD_FAILURE() << "present " << present << ": a character at " << corner.first << ", " << corner.second
                    << " on tiles of phase " << phaseX << ", " << phaseY << "; scroll " << TheMap.ScrollX << ", "
                    << TheMap.ScrollY;
    }
  });
  EXPECT_EQ(TheVariableStore.GetInt(kStage), 1) << "the scroll ended";
  EXPECT_GT(checked, 180);
  EXPECT_GT(heroChecked, 60);
}

}  // namespace

// The current map's own state: the save section in its formats, damaged sections, the shake,
// the scroll command and the zoom.
#include "map/current_map.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/process_globals.h"
#include "base/save_buffer.h"
#include "map/current_map_geometry.h"
#include "map/game_character.h"
#include "state/engine_state.h"
#include "state/system_state.h"
#include "tests/support/byte_writer.h"
#include "tests/support/map_builder.h"
#include "tests/support/save_writer.h"

namespace {

using testsupport::ByteWriter;

class CurrentMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TheEngineState = EngineState();
    TheSystemState.MapLayersNotSaved = 0;
    FrameUnit = 1;
  }
  void TearDown() override { TheSystemState.MapLayersNotSaved = 0; }

  static SaveBuffer Reading(const std::vector<uint8_t>& bytes, int format) {
    SaveBuffer buffer;
    buffer.BeginReading(bytes);
    buffer.SaveFormatNumber = static_cast<uint16_t>(format);
    return buffer;
  }

  // A map's section leaves its layers out as the system state says.
  static void Write(const CurrentMap& map, SaveBuffer& buffer) {
    map.Save(buffer, TheSystemState.MapLayersNotSaved != 0);
  }
  template <typename Section>
  static void Write(const Section& section, SaveBuffer& buffer) {
    section.Save(buffer);
  }
  // A section's bytes as its writer writes them (a map's, or a character's).
  template <typename Section>
  static std::vector<uint8_t> Saved(const Section& section) {
    SaveBuffer buffer;
    buffer.BeginMeasuring();
    Write(section, buffer);
    int32_t size = buffer.Position();
    buffer.BeginWriting(size);
    Write(section, buffer);
    std::vector<uint8_t> bytes = buffer.Bytes();
    bytes.resize(static_cast<std::size_t>(size));
    return bytes;
  }
};

using testsupport::OldMapSection;
using testsupport::OldMapSectionSpec;

TEST_F(CurrentMapTest, SectionRoundTripKeepsEverySavedValue) {
  CurrentMap map;
  map.MapId = 5;
  map.ScrollX = 123;
  map.ScrollY = -4;
  map.MapData.ResizeLayers(3, 2);
  map.MapData.Layers[2][1][1] = 77;
  map.BaseChipImage = "Chips/Base.png";
  map.AutotileImages[30] = "Chips/Water.png";
  map.TileFlags = {1, 2, 3};
  map.Events.resize(2);
  map.ZoomTargetPercent = 150;
  map.ZoomX = 9;
  map.ReservedValues = {4, 5};

  std::vector<uint8_t> bytes = Saved(map);
  SaveBuffer buffer = Reading(bytes, SaveBuffer::kCurrentSaveFormat);
  CurrentMap restored;
  ASSERT_TRUE(restored.Restore(buffer, false));
  EXPECT_EQ(buffer.Remaining(), 0);
  EXPECT_EQ(restored.MapId, 5);
  EXPECT_EQ(restored.ScrollX, 123);
  EXPECT_EQ(restored.ScrollY, -4);
  EXPECT_EQ(restored.MapData.Layers, map.MapData.Layers);
  EXPECT_EQ(restored.BaseChipImage, "Chips/Base.png");
  EXPECT_EQ(restored.AutotileImages[30], "Chips/Water.png");
  EXPECT_EQ(restored.TileFlags, map.TileFlags);
  EXPECT_EQ(restored.Events.size(), 2u);
  EXPECT_EQ(restored.ZoomTargetPercent, 150);
  EXPECT_EQ(restored.ZoomX, 9);
  EXPECT_EQ(restored.ReservedValues, map.ReservedValues);
  EXPECT_EQ(TheEngineState.MapLayersReloadPending, 0);
}

// Into the save cache: the running game's request for the layers is not touched (the load into
// the game is in the running-game tests).
TEST_F(CurrentMapTest, LayersLeftOutAreRestoredEmpty) {
  CurrentMap map;
  map.MapData.ResizeLayers(4, 4);
  TheSystemState.MapLayersNotSaved = 1;
  std::vector<uint8_t> bytes = Saved(map);
  SaveBuffer buffer = Reading(bytes, SaveBuffer::kCurrentSaveFormat);
  CurrentMap restored;
  ASSERT_TRUE(restored.Restore(buffer, false));
  EXPECT_EQ(restored.MapData.Layers[0], std::vector<std::vector<int32_t>>(4, std::vector<int32_t>(4, 0)));
  EXPECT_EQ(TheEngineState.MapLayersReloadPending, 0);
}

TEST_F(CurrentMapTest, OlderFormatsAreReadByTheirLayout) {
  struct Case {
    OldMapSectionSpec spec;
    std::size_t flagsAfter;
    int32_t zoomTargetX;
  };
  const Case cases[] = {
      {{99, 0, 0, false, 3}, 3, 0},  // tile flags one byte each
      {{104, 0, 0, false, 3}, 3, 0},
      {{105, 2, 2, false, 3}, 3, 0},
      {{113, 2, 1, true, 3}, 3, 0},
      {{114, 2, 1, true, 3}, 3, 200},
      {{115, 1, 1, true, 3}, 3, 200},
      {{137, 1, 1, true, 200}, 216, 200},
      {{138, 1, 1, true, 200}, 200, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec.format);
    TheEngineState.MapLayersReloadPending = 0;
    std::vector<uint8_t> bytes = OldMapSection(c.spec);
    SaveBuffer buffer = Reading(bytes, c.spec.format);
    CurrentMap map;
    map.TilesetList.Tilesets.resize(1);
    map.TilesetList.Tilesets[0].Flags = {9, 9};
    ASSERT_TRUE(map.Restore(buffer, false));
    EXPECT_EQ(buffer.Remaining(), 0);
    EXPECT_EQ(map.MapId, 3);
    EXPECT_EQ(map.ScrollY, 80);
    const int autotiles = testsupport::OldMapAutotileCount(c.spec.format);
    EXPECT_EQ(map.AutotileImages[autotiles - 1], "Auto" + std::to_string(autotiles - 1) + ".png");
    // Before format 115 the flags are the tileset's.
    EXPECT_EQ(map.TileFlags.size(), c.spec.format >= 115 ? c.flagsAfter : 2u);
    EXPECT_EQ(map.ZoomTargetX, c.zoomTargetX);
    EXPECT_EQ(map.ReservedValues, (std::vector<int32_t>{7, 8}));
    EXPECT_EQ(TheEngineState.MapLayersReloadPending, 0);
    // Layers left out of the save stay empty; saved ones count up from 1.
    if (c.spec.format >= 105) EXPECT_EQ(map.MapData.Layers[0][0][0], c.spec.layersSaved ? 1 : 0);
    if (c.spec.format == 137) {
      EXPECT_EQ(map.TileFlags[15], 1015);
      for (int i = 16; i < 32; ++i) EXPECT_EQ(map.TileFlags[i], 0);
      EXPECT_EQ(map.TileFlags[32], 1016);
    }
    if (c.spec.layersSaved) {
      EXPECT_EQ(map.MapData.Layers[0][0][0], 1);
    }
  }
}

// Sizes and counts that do not fit in what is left: broken, false, and nothing sized by them.
TEST_F(CurrentMapTest, DamagedSectionsAreBrokenWithoutAllocatingBeyondThem) {
  OldMapSectionSpec good{139, 2, 2, true, 3};
  std::vector<uint8_t> base = OldMapSection(good);
  struct Case {
    const char* name;
    std::size_t offset;  // int32 patched
    int32_t value;
    std::size_t cut;     // bytes kept (0: all)
  };
  const std::size_t layersAt = 20;
  const Case cases[] = {
      {"huge width", 12, 1 << 30, 0},
      {"negative height", 16, -5, 0},
      {"unsaved layers of a huge map", 12, 1 << 20, 0},
      {"cut inside the layers", 0, 0, layersAt + 8},
      {"cut before the reserved list", 0, 0, base.size() - 12},
      {"cut inside the reserved list", 0, 0, base.size() - 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = base;
    if (c.cut) bytes.resize(c.cut);
    if (c.offset) {
      std::memcpy(bytes.data() + c.offset, &c.value, 4);
      if (std::string(c.name) == "unsaved layers of a huge map") {
        int32_t height = 1 << 20, unsaved = -1;
        std::memcpy(bytes.data() + 16, &height, 4);
        std::memcpy(bytes.data() + 20, &unsaved, 4);
      }
    }
    SaveBuffer buffer = Reading(bytes, 139);
    CurrentMap map;
    EXPECT_FALSE(map.Restore(buffer, false));
    EXPECT_EQ(buffer.SaveBroken, 1);
    EXPECT_LE(map.MapData.Layers[0].size(), 20u);  // the fresh map's size at most
  }
  // Sides whose product passes 64 bits as a tile count, and a huge side beside a side of 0.
  for (const auto& [width, height] :
       {std::pair{INT32_MAX, INT32_MAX}, std::pair{INT32_MAX, 0}, std::pair{0, INT32_MAX}}) {
    SCOPED_TRACE(testing::Message() << width << " x " << height);
    std::vector<uint8_t> bytes = base;
    std::memcpy(bytes.data() + 12, &width, 4);
    std::memcpy(bytes.data() + 16, &height, 4);
    SaveBuffer buffer = Reading(bytes, 139);
    CurrentMap map;
    if (width != 0 && height != 0) EXPECT_FALSE(map.Restore(buffer, false));
    else map.Restore(buffer, false);
    EXPECT_LE(map.MapData.Layers[0].size(), 20u);
    if (!map.MapData.Layers[0].empty()) EXPECT_LE(map.MapData.Layers[0][0].size(), 20u);
  }
  // Counts of flags, events and reserved values beyond the data; 40 events would fit at one
  // byte each but not as character sections.
  for (int32_t count : {-1, 1 << 29, 40}) {
    OldMapSectionSpec noFlags{139, 0, 0, true, 0};
    std::vector<uint8_t> bytes = OldMapSection(noFlags);
    // Ids and scroll, the size, "Base.png", ten names "AutoN.png" and 21 "AutoNN.png".
    const std::size_t flagCountAt = 20 + 13 + 10 * 14 + 21 * 15;
    int32_t stored = 0;
    std::memcpy(&stored, bytes.data() + flagCountAt, 4);
    ASSERT_EQ(stored, 0);
    for (std::size_t at : {flagCountAt, flagCountAt + 4, bytes.size() - 12}) {
      std::vector<uint8_t> patched = bytes;
      std::memcpy(patched.data() + at, &count, 4);
      SaveBuffer buffer = Reading(patched, 139);
      CurrentMap map;
      EXPECT_FALSE(map.Restore(buffer, false));
      EXPECT_EQ(buffer.SaveBroken, 1);
      EXPECT_TRUE(map.TileFlags.empty());
      EXPECT_TRUE(map.Events.empty());
      EXPECT_TRUE(map.ReservedValues.empty());
    }
  }
  // An event count that the bytes after it hold at one byte an event, but not as whole event
  // sections: refused before the events are sized.
  std::vector<uint8_t> bytes = OldMapSection({139, 0, 0, true, 0});
  const std::size_t eventCountAt = 20 + 13 + 10 * 14 + 21 * 15 + 4;
  const int32_t count = static_cast<int32_t>(bytes.size() - eventCountAt - 4);
  ASSERT_GT(count, 1);
  std::memcpy(bytes.data() + eventCountAt, &count, 4);
  SaveBuffer buffer = Reading(bytes, 139);
  CurrentMap map;
  EXPECT_FALSE(map.Restore(buffer, false));
  EXPECT_EQ(buffer.SaveBroken, 1);
  EXPECT_TRUE(map.Events.empty());
}

// The bound an event count is checked against is the real smallest section of each format: a
// character with an empty name and empty routes takes exactly one byte more (the name's zero).
TEST_F(CurrentMapTest, EventSectionMinimumMatchesEachFormatsLayout) {
  const std::vector<uint8_t> bytes = Saved(Game_Character());
  for (int format : {104, 111, 112, 115, 120, 133, 138, 139, static_cast<int>(SaveBuffer::kCurrentSaveFormat)}) {
    SCOPED_TRACE(format);
    SaveBuffer buffer = Reading(bytes, format);
    Game_Character read;
    ASSERT_TRUE(read.Load(buffer));
    EXPECT_EQ(buffer.Position(), Game_Character::MinimumSaveSize(format) + 1);
  }
}

TEST_F(CurrentMapTest, ShakeCountsDownUnlessEndlessAndSettlesAtRest) {
  CurrentMap map;
  map.StartShake(3, 2, 1, 99998);
  EXPECT_EQ(map.ShakeHorizontal.FramesLeft, 99999);
  map.UpdateShake();
  EXPECT_EQ(map.ShakeHorizontal.FramesLeft, 99998);
  map.StartShake(3, 2, 0, 99999);
  map.UpdateShake();
  EXPECT_EQ(map.ShakeVertical.FramesLeft, 100000);
  map.StopShake();
  for (int i = 0; i < 10000 && (map.ShakeHorizontal.Offset != 0 || map.ShakeVertical.Offset != 0); ++i)
    map.UpdateShake();
  EXPECT_EQ(map.ShakeHorizontal.Offset, 0);
  EXPECT_EQ(map.ShakeVertical.Offset, 0);
  map.StartShake(1, 1, 2, 10);  // another kind does nothing
  EXPECT_EQ(map.ShakeHorizontal.FramesLeft, 0);
  EXPECT_EQ(map.ShakeVertical.FramesLeft, 0);
}

// The largest strength and speed: the increment is taken in 64 bits and wrapped (the sanitizer
// build checks that nothing overflows).
TEST_F(CurrentMapTest, ShakeAtTheLargestStrengthAndSpeedRunsClean) {
  CurrentMap map;
  map.StartShake(31, 31, 1, 100);
  map.StartShake(40, 40, 0, 100);
  EXPECT_EQ(map.ShakeHorizontal.Strength, std::numeric_limits<int32_t>::max());
  for (int i = 0; i < 200; ++i) map.Update();
  SUCCEED();
}

TEST_F(CurrentMapTest, ScrollStepsBySpeed) {
  struct Case {
    int32_t dx, dy, speed;
    int32_t stepX, stepY;
  };
  ChipSize = 32;
  const Case cases[] = {
      {100, 0, 0, 2, 1},      // speed 0: 2 per frame on the moving axis
      {100, 100, 0, 1, 1},    // equal distances: 1 each
      {-64, 0, 3, 16, 1},     // 2^(speed + 1)
      {0, 512, 9, 1, 512},    // above 8: 2^speed
      {0, 0, 5, 1, 1},        // nothing to move
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    CurrentMap map;
    map.StartScroll(c.dx, c.dy, c.speed);
    EXPECT_EQ(map.ScrollStepX, c.stepX);
    EXPECT_EQ(map.ScrollStepY, c.stepY);
  }
  // A looping map: the scroll is not held inside the map.
  CurrentMap instant;
  instant.LoopX = instant.LoopY = 1;
  instant.StartScroll(1000, 300, 8);
  instant.Update();
  EXPECT_FALSE(instant.IsScrolling());
  EXPECT_EQ(instant.ScrollX, 1000);
  EXPECT_EQ(instant.ScrollY, 300);
}

// The whole laps of a looping axis, and the view's scroll they give.
TEST_F(CurrentMapTest, WholeLapsMoveByTheLapOnlyAndTakeTheShortWayRound) {
  struct Case {
    const char* what;
    int64_t got, expected;
  };
  const Case cases[] = {
      {"raised from one lap below", RaiseByLaps(-1, 0, 320), 319},
      {"raised two laps at once", RaiseByLaps(-640, 0, 320), 0},
      {"at the floor already", RaiseByLaps(5, 5, 320), 5},
      {"lowered two laps", LowerByLaps(650, 320, 320), 10},
      {"no lap moves nothing", RaiseByLaps(-7, 0, 0), -7},
      {"into the first lap from below", IntoFirstLap(-1, 1280), 1279},
      {"into the first lap from three laps out", IntoFirstLap(3 * 1280 + 5, 1280), 5},
      {"a whole lap is no way at all", NearestByLaps(-1280, 0, 1280), 0},
      {"the long way left is the short way right", NearestByLaps(-896, 0, 1280), 384},
      {"half a lap either way: the lower", NearestByLaps(640, 0, 1280), -640},
      {"nearest to a far target", NearestByLaps(1000, 5000, 320), 4840},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;

  const int chip = ChipSize;
  ChipSize = 16;
  CurrentMap map;
  map.MapData.Header.Width = 20;
  map.MapData.Header.Height = 15;
  map.ScrollX = 3 * 1280 + 40;
  map.ScrollY = -100;
  EXPECT_EQ(map.ViewScrollX(), 3 * 1280 + 40) << "an axis that does not loop keeps its scroll";
  map.LoopX = map.LoopY = 1;
  EXPECT_EQ(map.ViewScrollX(), 40);
  EXPECT_EQ(map.ViewScrollY(), 960 - 100);
  ChipSize = chip;
}

// Places on the map and a lap or two off it are compared without a division, places further out
// with one: both give what whole laps give, at every value around the seams and laps, on maps of
// one to three cells a side (a lap of two half cells ties at every odd difference).
TEST_F(CurrentMapTest, ComparisonsNearTheMapAgreeWithWholeLapsEverywhere) {
  auto byLaps = [](int64_t value, int64_t lap) { return ((value % lap) + lap) % lap; };
  for (int32_t cells : {1, 2, 3}) {
    testsupport::InstallMap(cells, cells, true, true);
    const int64_t lap = 2 * cells;
    for (int64_t from = -3 * lap; from <= 3 * lap; ++from) {
      SCOPED_TRACE(std::to_string(cells) + " cells, from " + std::to_string(from));
      EXPECT_EQ(TheMap.WrapX(from), byLaps(from, lap));
      EXPECT_EQ(TheMap.WrapY(from), byLaps(from, lap));
      for (int64_t to = -lap; to <= 2 * lap; ++to) {
        const int64_t d = from - to;
        const int64_t r = byLaps(d, lap);
        const int64_t nearest = 2 * r < lap ? r : 2 * r > lap ? r - lap : (d > 0 ? r : -r);
        EXPECT_EQ(TheMap.DifferenceX(from, to), nearest) << "to " << to;
        EXPECT_EQ(TheMap.DifferenceY(from, to), nearest) << "to " << to;
      }
    }
  }
}

TEST_F(CurrentMapTest, ZoomJumpsFromRestAndContinuesFromTheShownValues) {
  CurrentMap map;
  map.StartZoom(100, 50, 200, 10);
  EXPECT_EQ(map.ZoomStartX, 100);
  for (int i = 0; i < 5; ++i) map.Update();
  EXPECT_EQ(map.ZoomPercent, 150);
  map.StartZoom(300, 300, 100, 4);
  EXPECT_EQ(map.ZoomStartPercent, 150);
  EXPECT_EQ(map.ZoomStartX, 100);
  for (int i = 0; i < 4; ++i) map.Update();
  EXPECT_EQ(map.ZoomPercent, 100);
  EXPECT_EQ(map.ZoomX, 300);
}

}  // namespace

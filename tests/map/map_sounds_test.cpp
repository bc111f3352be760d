// The map's BGM and BGS when a map starts: what plays, and the volume the map sets for both.
#include <gtest/gtest.h>

#include <string>

#include "map/current_map.h"
#include "tests/sound/sound_test_fixture.h"

namespace {

class MapSoundsTest : public soundtest::SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    WriteLevel("BGM/a.wav", 0.2f);
    WriteLevel("BGM/b.wav", 0.3f);
    WriteLevel("BGS/rain.wav", 0.1f);
    SetLists({{"BGM/a.wav", 40}}, {{"BGS/rain.wav"}}, {});
    TheSystemState.BgmVolumeCorrection = 50;
    TheSystemState.BgsVolumeCorrection = 80;
  }

  // Map 0 of the map list: file name, BGM, BGS, loop kind, panorama, BGM and BGS file names.
  void SetMapEntry(int32_t bgm, int32_t bgs, const std::string& bgmFile = "") {
    DbType& list = SystemDb.Types[0];
    list.FieldCodes = {kDbStringCodeBase,     kDbNumberCodeBase,     kDbNumberCodeBase + 1,
                       kDbNumberCodeBase + 2, kDbNumberCodeBase + 3, kDbStringCodeBase + 1,
                       kDbStringCodeBase + 2};
    DbData entry;
    entry.Ints = {bgm, bgs, 0, -2};
    entry.Strings = {"Map000.mps", bgmFile, ""};
    list.DataEntries = {entry};
  }
};

TEST_F(MapSoundsTest, MapSetsTheBgmAndBgsVolumeWhatEverItPlays) {
  struct Case {
    const char* name;
    int32_t bgm, bgs;
    std::string bgmFile;
    int32_t bgmInForce, bgsInForce;
  };
  const Case cases[] = {
      {"both kept", -2, -2, "", -1, -1},
      {"by number", 0, 0, "", 0, 0},
      {"BGM by file name", -3, -2, "BGM/b.wav", 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TheSoundManager = SoundManager();
    TheSoundManager.Init();
    TheSystemState.CurrentBgm = TheSystemState.CurrentBgs = -1;
    // The game had turned both down (system variables 95 and 97).
    TheSystemState.BgmPlayValues[0] = 30;
    TheSystemState.BgsPlayValues[0] = 30;
    TheSoundManager.BgmVolume = 15;
    TheSoundManager.BgsVolume = 24;
    SetMapEntry(c.bgm, c.bgs, c.bgmFile);
    CurrentMap map;
    map.MapId = 0;
    map.PlayMapSounds();

    EXPECT_EQ(TheSystemState.CurrentBgm, c.bgmInForce);
    EXPECT_EQ(TheSystemState.CurrentBgs, c.bgsInForce);
    EXPECT_EQ(TheSystemState.BgmPlayValues[0], 100);
    EXPECT_EQ(TheSystemState.BgsPlayValues[0], 100);
    EXPECT_EQ(TheEngineState.BgmVolumeSetting, 100);
    EXPECT_EQ(TheSoundManager.BgmVolume, 50);  // 100 % under the player's 50 %
    EXPECT_EQ(TheSoundManager.BgsVolume, 80);
    if (c.bgm == -2) {
      // Nothing started: the volume moves from where it was over the short change.
      EXPECT_EQ(TheSoundManager.BgmStartVolume, 15);
      EXPECT_EQ(TheSoundManager.BgmFadeLeft, 3);
    } else {
      // The map's fade runs on; the music ends at the map's volume.
      EXPECT_EQ(TheSoundManager.BgmFadeLeft, 6);
      Frames(8);
      EXPECT_EQ(kit::GetSoundVolume(TheSoundManager.BgmHandle), 125);
    }
  }
}

}  // namespace

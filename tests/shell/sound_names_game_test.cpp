// Sounds given by file name in a running game, heard in the headless kit's mixed output: maps
// entered again and again with the same music or background sound by name, the same sound given
// by command, a name spelt another way, an empty name, and the places where the by-name slots
// meet their callers (the answer that the sound plays already, a start position, the music
// registered again after a load). The games are written by the fixture writers and played
// through the real start-up, headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/variable_store.h"
#include "platform/audio.h"
#include "platform/headless/headless.h"
#include "platform/sound.h"
#include "shell/main/start_up.h"
#include "sound/sound_manager.h"
#include "state/engine_state.h"
#include "tests/shell/shell_test_fixture.h"
#include "tests/support/audio_writer.h"
#include "tests/support/command_layouts.h"
#include "tests/support/common_event_writer.h"
#include "tests/support/test_paths.h"
#include "tests/support/tiny_game.h"

namespace {

using testsupport::EventScript;
using testsupport::SoundWord;

constexpr int32_t kStage = 2000000;
// The script's stages: 1 runs the first part, 2 it has run (the save holds 2); 3 loads; 4 runs
// the part after the load; 5 all has run.
constexpr int32_t kFirstPart = 1, kFirstDone = 2, kLoading = 3, kAfterLoad = 4, kAllDone = 5;
constexpr int32_t kBgm = 0, kBgs = 1, kSe = 2;
constexpr int32_t kByName = 2;
constexpr int32_t kSaveLoadCode = command_code::kSaveLoad;

// Constant levels of the sound files, told apart in the mix.
constexpr float kLevelA = 0.1f, kLevelB = 0.3f;

// The mean level of the mixed output over each present, and the present at which the script
// had run.
struct Heard {
  std::vector<double> means;
  int done = -1;
  // The lowest and the highest mean of the presents from first to last (counted from 0).
  double Lowest(int first, int last) const {
    double low = 1e9;
    for (int i = first; i <= last && i < static_cast<int>(means.size()); ++i)
      low = std::min(low, means[i]);
    return low;
  }
  // The first present at which something was heard; the size of means when nothing was.
  int FirstHeard() const {
    int i = 0;
    while (i < static_cast<int>(means.size()) && means[i] < 0.01) ++i;
    return i;
  }
};

// One game of these tests: its maps (the map list's sounds set by the test), its first part and
// the part played after a save and load (empty: no load).
struct SoundGame {
  testsupport::TinyGame game;
  EventScript first;
  EventScript afterLoad;
  bool loads = false;
  int frames = 240;
  // Runs once, at the present at which the script had run (the game still running).
  std::function<void()> atDone;
  // Runs at every present of the running game.
  std::function<void()> atPresent;
};

// A level of a file as the mix gives it at full volume, from the first present of a run.
class SoundNamesGameTest : public shelltest::ShellTest {
 protected:
  void WriteLevel(const std::string& name, float level, double seconds = 1.0) {
    ASSERT_TRUE(testsupport::WriteBytes(
        folder + "Data/" + name,
        testsupport::WriteWav(testsupport::ConstantSignal(
            level, static_cast<long long>(seconds * kit::kMixRate), kit::kMixRate, 2))));
  }

  Heard Run(SoundGame& sound) {
    const bool loads = sound.loads;
    sound.first.VariableOperation(kStage, kFirstDone, 0);
    if (loads) sound.first.Command(kSaveLoadCode, {0, 1});
    EventScript load;
    load.Command(kSaveLoadCode, {1, 1});
    sound.afterLoad.VariableOperation(kStage, kAllDone, 0);
    sound.game.commonEvents.push_back(testsupport::MakeCommonEventWhile(
        "First", sound.first.Finish(), 0x21, kStage, kFirstPart));
    sound.game.commonEvents.push_back(
        testsupport::MakeCommonEventWhile("Load", load.Finish(), 0x21, kStage, kLoading));
    sound.game.commonEvents.push_back(testsupport::MakeCommonEventWhile(
        "After", sound.afterLoad.Finish(), 0x21, kStage, kAfterLoad));
    EXPECT_TRUE(sound.game.Write(folder));

    auto heard = std::make_shared<Heard>();
    auto mixedAt = std::make_shared<std::vector<std::size_t>>();
    auto asked = std::make_shared<bool>(false);
    kit::headless::KeepMixedOutput(true);
    std::function<void()> atDone = sound.atDone, atPresent = sound.atPresent;
    kit::headless::SetPresentHook([heard, mixedAt, asked, loads, atDone, atPresent](int) {
      mixedAt->push_back(kit::headless::KeptMixedOutput().size());
      if (TheEngineState.EngineMode != 1) return;
      if (atPresent) atPresent();
      const int32_t stage = TheVariableStore.GetInt(kStage);
      if (stage == 0) TheVariableStore.SetInt(kStage, kFirstPart);
      if (stage == kFirstDone && loads) {
        TheVariableStore.SetInt(kStage, *asked ? kAfterLoad : kLoading);
        *asked = true;
      }
      const int32_t last = loads ? kAllDone : kFirstDone;
      if (heard->done < 0 && TheVariableStore.GetInt(kStage) == last) {
        heard->done = static_cast<int>(mixedAt->size()) - 1;
        if (atDone) atDone();
      }
    });
    kit::headless::SetFrameLimit(sound.frames);
    EXPECT_EQ(RunGame("", folder), 0);
    const std::vector<float>& output = kit::headless::KeptMixedOutput();
    std::size_t from = 0;
    for (std::size_t to : *mixedAt) {
      double sum = 0.0;
      for (std::size_t i = from; i < to && i < output.size(); ++i) sum += output[i];
      heard->means.push_back(to > from ? sum / static_cast<double>(to - from) : 0.0);
      from = to;
    }
    ShutdownGame();
    const std::string log = testsupport::ReadWholeFile(folder + "Game_ErrorLog.txt");
    EXPECT_TRUE(log.empty()) << log;
    return *heard;
  }

  // A map whose music and background sound are given by file name ("" keeps what plays).
  static testsupport::SystemDbMap& ByNameMap(SoundGame& sound, const std::string& bgm,
                                             const std::string& bgs) {
    sound.game.AddMap(20, 15);
    testsupport::SystemDbMap& map = sound.game.system.maps.back();
    map.bgm = bgm.empty() ? -2 : -3;
    map.bgs = bgs.empty() ? -2 : -3;
    map.bgmFile = bgm;
    map.bgsFile = bgs;
    return map;
  }
  // 130: the hero to another map.
  static void Transfer(EventScript& script, int32_t map) {
    script.Command(command_code::kMove, {-1, 2, 2, map, testsupport::MoveOptions(false)}).Wait(4);
  }
  // 140 by file name: action (0 play, 1 load, 2 release), kind, fade, start position, channel.
  static void ByName(EventScript& script, int32_t kind, const std::string& name,
                     int32_t action = 0, int32_t startPosition = 0, int32_t channel = 0) {
    script.Command(command_code::kSound,
                   {SoundWord(action, kind, 0, kByName), 0, 0, startPosition, 0, 0, channel},
                   {name});
  }
  // 140 playing by file name with a fade, volume and frequency in percent and a start position.
  static void Tuned(EventScript& script, int32_t kind, const std::string& name, int32_t fade,
                    int32_t volume, int32_t frequency = 100, int32_t startPosition = 0) {
    script.Command(command_code::kSound,
                   {SoundWord(0, kind, 0, kByName), fade, 0, startPosition, volume, frequency, 0},
                   {name});
  }
  // 140 playing entry number of the System DB's list of kind.
  static void Numbered(EventScript& script, int32_t kind, int32_t number, int32_t fade,
                       int32_t startPosition = 0) {
    script.Command(command_code::kSound,
                   {SoundWord(0, kind, number, 0), fade, 0, startPosition, 0, 0, 0});
  }
  // Writes a system variable.
  static void System(EventScript& script, int32_t number, int32_t value) {
    script.VariableOperation(variable_number::kSystemVariableFirst + number, value, 0);
  }
};

// The distinct kit sounds the sound manager holds: its current and fading music and background
// sound, its slots, its file names and its playing effects.
int HeldSounds() {
  const SoundManager& m = TheSoundManager;
  std::vector<int> held = m.EffectHandles;
  for (int handle : {m.BgmHandle, m.BgsHandle, m.BgmFadingHandle, m.BgsFadingHandle})
    held.push_back(handle);
  for (const auto& slots : m.HandleBySlot)
    for (const auto& [slot, handle] : slots) held.push_back(handle);
  for (const auto& names : SoundSlotByFileName)
    for (const auto& [path, handle] : names) held.push_back(handle);
  std::sort(held.begin(), held.end());
  held.erase(std::unique(held.begin(), held.end()), held.end());
  return static_cast<int>(std::count_if(held.begin(), held.end(), [](int h) { return h > 0; }));
}

// The full level of a file: the mix of a level at the game's volume (100 %).
double Mixed(float level) { return level * kit::CurrentVolumeCurve(250); }

// Ten entries into maps that play the same music by name (the start map's and nine transfers),
// then a map with other music: the other music is heard, the first one no more.
TEST_F(SoundNamesGameTest, TheTenthMapWithTheSameMusicByNameLetsTheNextMusicStart) {
  WriteLevel("BGM/A.wav", kLevelA);
  WriteLevel("BGM/B.wav", kLevelB);
  SoundGame sound;
  ByNameMap(sound, "BGM/A.wav", "");
  ByNameMap(sound, "BGM/A.wav", "");
  ByNameMap(sound, "BGM/B.wav", "");
  for (int entry = 1; entry < 10; ++entry) Transfer(sound.first, entry % 2);
  Transfer(sound.first, 2);
  sound.first.Wait(20);
  const Heard heard = Run(sound);
  ASSERT_GE(heard.done, 0);
  EXPECT_NEAR(heard.means[heard.done - 30], Mixed(kLevelA), 0.01);
  EXPECT_NEAR(heard.means[heard.done], Mixed(kLevelB), 0.01);
}

// The same background sound given by the sound command ten times, then another: the other one
// is heard.
TEST_F(SoundNamesGameTest, TheTenthSameBackgroundSoundByCommandLetsTheNextStart) {
  WriteLevel("BGS/A.wav", kLevelA);
  WriteLevel("BGS/B.wav", kLevelB);
  SoundGame sound;
  sound.game.AddMap(20, 15);
  for (int i = 0; i < 10; ++i) {
    ByName(sound.first, kBgs, "BGS/A.wav");
    sound.first.Wait(2);
  }
  sound.first.Wait(10);
  ByName(sound.first, kBgs, "BGS/B.wav");
  sound.first.Wait(10);
  const Heard heard = Run(sound);
  ASSERT_GE(heard.done, 0);
  EXPECT_NEAR(heard.means[heard.done - 12], Mixed(kLevelA), 0.01);
  EXPECT_NEAR(heard.means[heard.done], Mixed(kLevelB), 0.01);
}

// Rain by name in three maps in a row: it never stops, not even for a frame.
TEST_F(SoundNamesGameTest, RainThroughThreeMapsWithTheSameBackgroundSoundNeverStops) {
  WriteLevel("BGS/Rain.wav", kLevelA);
  SoundGame sound;
  for (int map = 0; map < 3; ++map) ByNameMap(sound, "", "BGS/Rain.wav");
  sound.first.Wait(20);
  for (int map : {1, 2, 0, 1}) Transfer(sound.first, map);
  const Heard heard = Run(sound);
  ASSERT_GE(heard.done, 0);
  EXPECT_GT(heard.Lowest(heard.FirstHeard() + 5, heard.done), 0.95 * Mixed(kLevelA));
}

// The music given as "BGM/Field.wav", then in other spellings of the same file: it plays on
// from where it stood (the file's level rises from its start to its end), never from the top.
TEST_F(SoundNamesGameTest, MusicGivenAgainInAnotherSpellingPlaysOn) {
  // 5 seconds rising from 0.05 to 0.45.
  testsupport::AudioSignal rising;
  rising.channels = 2;
  rising.rate = kit::kMixRate;
  const long long frames = 5LL * kit::kMixRate;
  for (long long i = 0; i < frames; ++i) {
    const float level = 0.05f + 0.4f * static_cast<float>(i) / static_cast<float>(frames);
    rising.samples.push_back(level);
    rising.samples.push_back(level);
  }
  ASSERT_TRUE(testsupport::WriteBytes(folder + "Data/BGM/Field.wav", testsupport::WriteWav(rising)));
  SoundGame sound;
  sound.game.AddMap(20, 15);
  ByName(sound.first, kBgm, "BGM/Field.wav");
  sound.first.Wait(40);
  ByName(sound.first, kBgm, "BGM\\Field.wav");
  sound.first.Wait(40);
  ByName(sound.first, kBgm, "bgm/FIELD.WAV");
  sound.first.Wait(40);
  const Heard heard = Run(sound);
  ASSERT_GE(heard.done, 120);
  for (int i = heard.done - 115; i <= heard.done; ++i)
    ASSERT_GE(heard.means[i], heard.means[i - 1] - 0.002) << "from the top at present " << i;
  EXPECT_GT(heard.means[heard.done], heard.means[heard.done - 115] + 0.05);
}

// A sound effect given by an empty name (on a channel of its own) ten names after a loud one:
// nothing is heard.
TEST_F(SoundNamesGameTest, AnEffectGivenByAnEmptyNameIsSilent) {
  WriteLevel("SE/Loud.wav", 0.5f, 0.1);
  WriteLevel("SE/Still.wav", 0.0f, 0.1);
  SoundGame sound;
  sound.game.AddMap(20, 15);
  ByName(sound.first, kSe, "SE/Loud.wav", 0, 0, 1);
  sound.first.Wait(20);
  for (int i = 0; i < 9; ++i) ByName(sound.first, kSe, "SE/Still.wav", 0, 0, 1);
  sound.first.Wait(2);
  ByName(sound.first, kSe, "", 0, 0, 1);
  sound.first.Wait(20);
  const Heard heard = Run(sound);
  ASSERT_GE(heard.done, 25);
  EXPECT_GT(heard.means[heard.done - 42], 0.2);  // the loud effect
  EXPECT_LT(std::fabs(heard.Lowest(heard.done - 20, heard.done)), 1e-6);
  double loudest = 0.0;
  for (int i = heard.done - 20; i <= heard.done; ++i) loudest = std::max(loudest, heard.means[i]);
  EXPECT_LT(loudest, 1e-6);
}

// Every place where a sound given by name meets its caller: the answer that the sound plays
// already (the map's music and background sound, the command's play, load and release), a
// start position (for the music, and for the music of the file the background sound plays),
// and the music registered again after a load.
TEST_F(SoundNamesGameTest, EveryCallerOfASoundByNameHearsWhatItAskedFor) {
  struct Case {
    const char* name;
    std::function<void(SoundGame&)> build;
    // The level heard at the end, and from which present after the first sound none is lower
    // (-1: not looked at).
    double end;
    int steadyFrom;
  };
  const double a = Mixed(kLevelA), b = Mixed(kLevelB);
  const Case cases[] = {
      {"the map's music again",
       [](SoundGame& s) {
         ByNameMap(s, "BGM/A.wav", "");
         ByNameMap(s, "BGM/A.wav", "");
         for (int map : {1, 0, 1}) Transfer(s.first, map);
       },
       a, 10},
      {"the map's background sound again",
       [](SoundGame& s) {
         ByNameMap(s, "", "BGS/A.wav");
         ByNameMap(s, "", "BGS/A.wav");
         for (int map : {1, 0, 1}) Transfer(s.first, map);
       },
       a, 10},
      {"the music again by command: played, loaded, released",
       [](SoundGame& s) {
         s.game.AddMap(20, 15);
         ByName(s.first, kBgm, "BGM/A.wav");
         s.first.Wait(10);
         for (int action : {0, 1, 2, 0}) {
           ByName(s.first, kBgm, "BGM/A.wav", action);
           s.first.Wait(3);
         }
       },
       a, 12},
      {"the music again with a start position",
       [](SoundGame& s) {
         s.game.AddMap(20, 15);
         ByName(s.first, kBgm, "BGM/A.wav");
         s.first.Wait(10);
         ByName(s.first, kBgm, "BGM/A.wav", 0, 500);
         s.first.Wait(10);
       },
       a, 5},
      {"music with a start position from the file the background sound plays",
       [](SoundGame& s) {
         s.game.AddMap(20, 15);
         ByName(s.first, kBgs, "BGM/A.wav");
         s.first.Wait(10);
         ByName(s.first, kBgm, "BGM/A.wav", 0, 500);
         s.first.Wait(10);
       },
       2 * a, -1},
      {"other music loaded by name nine times while music by name plays, then another played",
       [](SoundGame& s) {
         s.game.AddMap(20, 15);
         ByName(s.first, kBgm, "BGM/A.wav");
         s.first.Wait(5);
         for (int i = 0; i < 9; ++i) ByName(s.first, kBgm, "BGM/C.wav", 1);
         ByName(s.first, kBgm, "BGM/B.wav");
         s.first.Wait(10);
       },
       b, -1},
      {"music registered again after a load, nine times the same, then another",
       [](SoundGame& s) {
         ByNameMap(s, "BGM/A.wav", "");
         s.loads = true;
         s.first.Wait(5);
         for (int i = 0; i < 9; ++i) {
           ByName(s.afterLoad, kBgm, "BGM/A.wav");
           s.afterLoad.Wait(2);
         }
         ByName(s.afterLoad, kBgm, "BGM/B.wav");
         s.afterLoad.Wait(10);
       },
       b, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteLevel("BGM/A.wav", kLevelA);
    WriteLevel("BGM/B.wav", kLevelB);
    WriteLevel("BGM/C.wav", 0.0f);
    WriteLevel("BGS/A.wav", kLevelA);
    SoundGame sound;
    c.build(sound);
    const Heard heard = Run(sound);
    ASSERT_GE(heard.done, 0);
    EXPECT_NEAR(heard.means[heard.done], c.end, 0.01);
    if (c.steadyFrom >= 0) {
      EXPECT_GT(heard.Lowest(heard.FirstHeard() + c.steadyFrom, heard.done), 0.95 * c.end);
    }
    AsAFreshProcess();
  }
}

// A sound given again (by name or by number, at another volume, tempo or start position, in
// another spelling, during its fade-in or a cross-fade), then a write of its volume correction
// with the value it has, then a save and a load: from where the sound given again has settled,
// every present is heard as in the game where the sound was given once with the last values.
// While it settles it moves from where it stood, never back up to where it came from.
TEST_F(SoundNamesGameTest, ASoundGivenAgainIsHeardAsTheSoundGivenOnce) {
  struct Case {
    const char* name;
    int32_t kind;
    // Writes the sound given (again: first with other values, then given again).
    std::function<void(EventScript&, bool again)> give;
    // The loudest present of the game with the sound given again (-1: not looked at).
    double ceiling;
  };
  const double b = Mixed(kLevelB);
  const Case cases[] = {
      {"music by name at another volume", kBgm,
       [](EventScript& s, bool again) {
         if (again) {
           Tuned(s, kBgm, "BGM/A.wav", 0, 100);
           s.Wait(20);
         }
         Tuned(s, kBgm, "BGM/A.wav", again ? 10 : 0, 40);
       },
       -1},
      {"background sound by name at another volume", kBgs,
       [](EventScript& s, bool again) {
         if (again) {
           Tuned(s, kBgs, "BGS/A.wav", 0, 100);
           s.Wait(20);
         }
         Tuned(s, kBgs, "BGS/A.wav", again ? 10 : 0, 40);
       },
       -1},
      {"music by name at another tempo", kBgm,
       [](EventScript& s, bool again) {
         if (again) {
           Tuned(s, kBgm, "BGM/A.wav", 0, 70);
           s.Wait(20);
         }
         Tuned(s, kBgm, "BGM/A.wav", 0, 70, 150);
       },
       -1},
      {"background sound by name from a start position", kBgs,
       [](EventScript& s, bool again) {
         if (again) {
           Tuned(s, kBgs, "BGS/A.wav", 0, 60);
           s.Wait(20);
         }
         Tuned(s, kBgs, "BGS/A.wav", 0, 60, 100, 500);
       },
       -1},
      {"music by name in another spelling at another volume", kBgm,
       [](EventScript& s, bool again) {
         if (again) {
           Tuned(s, kBgm, "BGM/A.wav", 0, 100);
           s.Wait(20);
         }
         Tuned(s, kBgm, again ? "bgm\\a.WAV" : "BGM/A.wav", 5, 40);
       },
       -1},
      {"music by name at another volume during its fade-in", kBgm,
       [](EventScript& s, bool again) {
         if (again) {
           Tuned(s, kBgm, "BGM/A.wav", 60, 100);
           s.Wait(20);
         }
         Tuned(s, kBgm, "BGM/A.wav", again ? 10 : 60, 40);
       },
       kLevelA * kit::CurrentVolumeCurve(KitVolume(40, 2.5))},
      {"music by name at another volume during a cross-fade", kBgm,
       [](EventScript& s, bool again) {
         Tuned(s, kBgm, "BGM/B.wav", 0, 100);
         s.Wait(20);
         if (again) {
           Tuned(s, kBgm, "BGM/A.wav", 60, 100);
           s.Wait(20);
         }
         Tuned(s, kBgm, "BGM/A.wav", again ? 10 : 60, 40);
       },
       b},
      {"music by number from a start position", kBgm,
       [](EventScript& s, bool again) {
         if (again) {
           Numbered(s, kBgm, 0, 0);
           s.Wait(20);
         }
         Numbered(s, kBgm, 0, 0, 500);
       },
       -1},
      {"music by number at the volume the game gave it since", kBgm,
       [](EventScript& s, bool again) {
         Numbered(s, kBgm, 0, 0);
         s.Wait(10);
         System(s, 95, 40);
         s.Wait(10);
         if (again) {
           Numbered(s, kBgm, 0, 10);
           s.Wait(20);
         }
       },
       -1},
      {"background sound by number during its fade-in", kBgs,
       [](EventScript& s, bool again) {
         if (again) {
           Numbered(s, kBgs, 0, 60);
           s.Wait(20);
         }
         Numbered(s, kBgs, 0, again ? 10 : 60);
       },
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> heard[2];
    for (bool again : {false, true}) {
      WriteLevel("BGM/A.wav", kLevelA);
      WriteLevel("BGM/B.wav", kLevelB);
      WriteLevel("BGS/A.wav", kLevelA);
      SoundGame sound;
      sound.game.AddMap(20, 15);
      sound.game.system.bgm = {{"BGM/A.wav"}};
      sound.game.system.bgs = {{"BGS/A.wav"}};
      c.give(sound.first, again);
      if (!again) sound.first.Wait(20);
      sound.first.Wait(60);
      System(sound.first, c.kind == kBgs ? 101 : 100, 100);
      sound.first.Wait(30);
      sound.loads = true;
      sound.afterLoad.Wait(40);
      const Heard run = Run(sound);
      ASSERT_GE(run.done, 80);
      heard[again].assign(run.means.begin(), run.means.begin() + run.done + 1);
      if (again && c.ceiling >= 0) {
        double loudest = 0.0;
        for (double level : heard[again]) loudest = std::max(loudest, level);
        EXPECT_LT(loudest, c.ceiling + 0.005);
      }
      AsAFreshProcess();
    }
    ASSERT_EQ(heard[0].size(), heard[1].size());
    EXPECT_GT(heard[0].back(), 0.003);
    // The last 80 presents: the settled sound, the correction, the save and load and after.
    std::size_t i = heard[0].size() - 80;
    while (i < heard[0].size() && std::fabs(heard[1][i] - heard[0][i]) < 1e-4) ++i;
    if (i < heard[0].size())
      ADD_FAILURE() << "present " << i << ": " << heard[1][i] << " given again, " << heard[0][i]
                    << " given once";
  }
}

// Maps that play the same music by number, its entry at 60 %: the map gives it its full volume
// at each entry, and it never dips to the entry's volume on the way.
TEST_F(SoundNamesGameTest, MapsWithTheSameNumberedMusicKeepItsLevel) {
  WriteLevel("BGM/A.wav", kLevelA);
  SoundGame sound;
  sound.game.system.bgm = {{"BGM/A.wav", 60}};
  for (int map = 0; map < 2; ++map) {
    sound.game.AddMap(20, 15);
    sound.game.system.maps.back().bgm = 0;
  }
  sound.first.Wait(20);
  for (int map : {1, 0, 1}) Transfer(sound.first, map);
  const Heard heard = Run(sound);
  ASSERT_GE(heard.done, 0);
  EXPECT_GT(heard.Lowest(heard.FirstHeard() + 10, heard.done), 0.95 * Mixed(kLevelA));
}

// Music and background sound by name silenced with their volume system variables, or set to
// 30 %, and saved there: after the load they come back as they were saved.
TEST_F(SoundNamesGameTest, AVolumeSavedIsTheVolumeLoaded) {
  struct Case {
    int32_t kind, volume;
  };
  for (const Case c : {Case{kBgm, 0}, Case{kBgm, 30}, Case{kBgs, 0}, Case{kBgs, 30}}) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " at " << c.volume << " %");
    WriteLevel("BGM/A.wav", kLevelA);
    SoundGame sound;
    sound.game.AddMap(20, 15);
    Tuned(sound.first, c.kind, "BGM/A.wav", 0, 100);
    sound.first.Wait(10);
    System(sound.first, c.kind == kBgs ? 97 : 95, c.volume);
    sound.first.Wait(20);
    sound.loads = true;
    sound.afterLoad.Wait(40);
    const Heard heard = Run(sound);
    ASSERT_GE(heard.done, 60);
    const double saved = kLevelA * kit::CurrentVolumeCurve(KitVolume(c.volume, 2.5));
    EXPECT_NEAR(heard.means[heard.done - 50], saved, 0.005) << "before the save";
    EXPECT_NEAR(heard.means[heard.done], saved, 0.005) << "after the load";
    AsAFreshProcess();
  }
}

// Music and background sound fading in over 120 frames at 50 % (their volume variable written
// right after the play), then written 10 % or 100 % at frame 60 or 110 of the fade: the level
// moves on from where it stands, a step at a time to the new one by the fade's end, with no
// leap at the write.
TEST_F(SoundNamesGameTest, AVolumeWrittenDuringAFadeMovesOnFromTheLevelHeard) {
  constexpr int32_t kWritten = 2000001;
  struct Case {
    int32_t kind, at, volume;
  };
  for (const Case c : {Case{kBgm, 60, 100}, Case{kBgm, 110, 100}, Case{kBgm, 60, 10},
                       Case{kBgm, 110, 10}, Case{kBgs, 110, 100}, Case{kBgs, 60, 10}}) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", " << c.volume << " % at frame "
                                    << c.at);
    WriteLevel("BGM/A.wav", kLevelA);
    SoundGame sound;
    sound.game.AddMap(20, 15);
    sound.game.system.bgm = {{"BGM/A.wav"}};
    sound.game.system.bgs = {{"BGM/A.wav"}};
    const int32_t variable = c.kind == kBgs ? 97 : 95;
    Numbered(sound.first, c.kind, 0, 120);
    System(sound.first, variable, 50);
    sound.first.Wait(c.at);
    System(sound.first, variable, c.volume);
    sound.first.VariableOperation(kWritten, 1, 0);
    sound.frames = 450;
    // The kit volume of the sound at each present, and the present of the write.
    std::vector<int> volumes;
    int written = -1;
    sound.atPresent = [&] {
      const SoundManager& m = TheSoundManager;
      volumes.push_back(kit::GetSoundVolume(c.kind == kBgs ? m.BgsHandle : m.BgmHandle));
      if (written < 0 && TheVariableStore.GetInt(kWritten) == 1)
        written = static_cast<int>(volumes.size()) - 1;
    };
    Run(sound);
    ASSERT_GT(written, 0);
    const int end = written + 150;  // the fade has ended well before
    ASSERT_GT(static_cast<int>(volumes.size()), end);
    const int before = volumes[written - 1], target = KitVolume(c.volume, 2.5);
    const int low = std::min(before, target), high = std::max(before, target);
    int leap = 0, lowest = before, highest = before;
    for (int i = written; i <= end; ++i) {
      leap = std::max(leap, std::abs(volumes[i] - volumes[i - 1]));
      lowest = std::min(lowest, volumes[i]);
      highest = std::max(highest, volumes[i]);
    }
    EXPECT_LE(leap, (high - low) / 3 + 2) << "from " << before << " to " << target;
    EXPECT_GE(lowest, low - 2);
    EXPECT_LE(highest, high + 2);
    EXPECT_EQ(volumes[end], target);
    AsAFreshProcess();
  }
}

// One file as background sound and as music, both by name: two sounds are heard while both
// play, and the background sound plays on after the music has faded out.
TEST_F(SoundNamesGameTest, OneFileAsBackgroundSoundAndMusicPlaysTwice) {
  WriteLevel("BGM/A.wav", kLevelA);
  SoundGame sound;
  sound.game.AddMap(20, 15);
  ByName(sound.first, kBgs, "BGM/A.wav");
  sound.first.Wait(10);
  ByName(sound.first, kBgm, "BGM/A.wav");
  sound.first.Wait(20);
  sound.first.Command(command_code::kSound, {SoundWord(0, kBgm, 0xFFFF, 0), 30, 0, 0, 0, 0, 0});
  sound.first.Wait(60);
  const Heard heard = Run(sound);
  ASSERT_GE(heard.done, 90);
  EXPECT_NEAR(heard.means[heard.done - 62], 2 * Mixed(kLevelA), 0.01) << "both play";
  EXPECT_NEAR(heard.means[heard.done], Mixed(kLevelA), 0.01) << "the background sound plays on";
}

// Sounds given by name again and again, each time in a way that leaves a sound no slot holds:
// music whose entry a sound loaded ahead empties, whose file is written over while it plays,
// stopped without a fade; and lines voiced by name on a channel of their own. The kit holds no
// more sounds than the manager's slots, names and voices.
TEST_F(SoundNamesGameTest, SoundsNoSlotHoldsAreFreed) {
  struct Case {
    const char* name;
    std::function<void(SoundGame&)> build;
  };
  const Case cases[] = {
      {"music whose entry is emptied, written over, stopped",
       [this](SoundGame& s) {
         WriteLevel("../A2.wav", kLevelB);
         for (int round = 0; round < 20; ++round) {
           ByName(s.first, kBgm, "BGM/A.wav");
           s.first.Wait(2);
           ByName(s.first, kBgm, "BGM/C.wav", 1);
           s.first.FileOperation(2, "A2.wav", "Data/BGM/A.wav");
           s.first.Command(command_code::kSound,
                           {SoundWord(0, kBgm, 0xFFFF, 0), 0, 0, 0, 0, 0, 0});
           s.first.Wait(1);
         }
       }},
      {"120 lines by name on channel 1",
       [this](SoundGame& s) {
         for (int line = 0; line < 120; ++line) {
           const std::string name = "SE/Line" + std::to_string(line) + ".wav";
           WriteLevel(name, kLevelA, 0.02);
           ByName(s.first, kSe, name, 0, 0, 1);
           s.first.Wait(1);
         }
         s.first.Wait(10);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteLevel("BGM/A.wav", kLevelA);
    WriteLevel("BGM/C.wav", 0.0f);
    SoundGame sound;
    sound.game.AddMap(20, 15);
    c.build(sound);
    sound.frames = 400;
    auto counts = std::make_shared<std::pair<int, int>>(-1, -1);
    sound.atDone = [counts] { *counts = {kit::CountSounds(), HeldSounds()}; };
    const Heard heard = Run(sound);
    ASSERT_GE(heard.done, 0);
    EXPECT_EQ(counts->first, counts->second) << "sounds in the kit, and held by the manager";
    EXPECT_LE(counts->second, 2 * kSoundByNameSlots);
    AsAFreshProcess();
  }
}

}  // namespace

// A small game for the sound manager's tests: a scratch data folder with sound files, a System DB
// with the three sound lists (each with ten spare entries for sounds given by name), the sound
// reports recorded, and the kit mixer's output read frame by frame.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/game_folders.h"
#include "catalogue/message_catalog.h"
#include "data/basic_data.h"
#include "data/database.h"
#include "platform/audio.h"
#include "platform/sound.h"
#include "sound/midi_player.h"
#include "sound/sound_manager.h"
#include "sound/sound_state.h"
#include "state/engine_state.h"
#include "state/game_settings.h"
#include "state/interpreter_globals.h"
#include "state/system_state.h"
#include "tests/support/audio_writer.h"
#include "tests/support/test_paths.h"

namespace soundtest {

struct Report {
  std::string line1, line2, line3;
};

struct Entry {
  std::string name;
  int volume = 0, frequency = 0, loopStart = 0;
};

// Output frames of one game frame at 60 frames per second.
constexpr int kFrameSamples = kit::kMixRate / 60;

class SoundFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testsupport::MakeScratchFolder("sound");
    savedPrefix_ = DataPrefix;
    DataPrefix = folder_ + "Data/";
    savedLanguage_ = LanguageSetting;
    LanguageSetting = 0;
    savedBasicData_ = TheBasicData.Settings16;
    SetDataVersion(300);
    ResetSharedState();
    SoundReport = [this](const std::string& a, const std::string& b, const std::string& c) {
      reports.push_back({a, b, c});
    };
    SoundLocationText = [] { return std::string("[event]"); };
    MidiAvailable = 0;
    kit::DeleteAllSounds(0);
    kit::SetVolumeCurveOption(0);
    SystemDb = Database();
    SystemDb.DbKind = kSystemDbKind;
    SetLists({}, {}, {});
    TheSoundManager = SoundManager();
    TheSoundManager.Init();
  }
  void TearDown() override {
    TheSoundManager = SoundManager();
    kit::DeleteAllSounds(0);
    SystemDb = Database();
    SoundReport = [](const std::string& a, const std::string& b, const std::string& c) {
      (void)a, (void)b, (void)c;
    };
    ResetSharedState();
    MidiAvailable = 0;
    DataPrefix = savedPrefix_;
    LanguageSetting = savedLanguage_;
    TheBasicData.Settings16 = savedBasicData_;
    testsupport::RemoveScratchFolder(folder_);
  }

  // The records and settings the sound manager shares with the game, as a fresh run has them.
  static void ResetSharedState() {
    LinkSoundStateToGame();
    TheEngineState = EngineState();
    TheSystemState.CurrentBgm = TheSystemState.CurrentBgs = -1;
    TheSystemState.PlayingBgmFile.clear();
    TheSystemState.PlayingBgsFile.clear();
    TheSystemState.BgmPlayValues.fill(0);
    TheSystemState.BgsPlayValues.fill(0);
    TheSystemState.BgmVolumeCorrection = 100;
    TheSystemState.BgsVolumeCorrection = 100;
    TheSystemState.SeVolumeCorrection = 100;
    FrameUnit = 1;
    SoundModeSetting = 3;
  }

  void SetDataVersion(int version) {
    if (TheBasicData.Settings16.size() <= BasicData::kSetting16DataVersion)
      TheBasicData.Settings16.resize(BasicData::kSetting16DataVersion + 1);
    TheBasicData.Settings16[BasicData::kSetting16DataVersion] = static_cast<int16_t>(version);
  }

  // The three lists; each gets ten spare entries, whose first is the by-name base.
  void SetLists(const std::vector<Entry>& bgm, const std::vector<Entry>& bgs,
                const std::vector<Entry>& se) {
    SystemDb.Types.assign(4, DbType());
    const std::vector<Entry>* lists[3] = {&bgm, &bgs, &se};
    for (int kind = 0; kind < 3; ++kind) {
      DbType& type = SystemDb.Types[kind + 1];
      type.FieldCodes = {kDbStringCodeBase, kDbNumberCodeBase, kDbNumberCodeBase + 1,
                         kDbNumberCodeBase + 2};
      type.DataEntries.clear();
      for (const Entry& e : *lists[kind]) {
        DbData data;
        data.Ints = {e.volume, e.frequency, e.loopStart};
        data.Strings = {e.name};
        type.DataEntries.push_back(data);
      }
      for (int i = 0; i < kSoundByNameSlots; ++i) {
        DbData data;
        data.Ints = {0, 0, 0};
        data.Strings = {std::string()};
        type.DataEntries.push_back(data);
      }
      SoundState.SoundListLimits[kind] = static_cast<int>(lists[kind]->size());
      SoundState.SoundByNameRing[kind] = 0;
    }
  }

  // Writes a file into the data folder.
  void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(testsupport::WriteBytes(DataPrefix + name, bytes));
  }
  void WriteLevel(const std::string& name, float level, double seconds = 1.0) {
    WriteFile(name, testsupport::WriteWav(testsupport::ConstantSignal(
                        level, static_cast<long long>(seconds * kit::kMixRate))));
  }

  // Runs n game frames: the manager's update and one frame of mixed output each; the output of
  // the last frame.
  std::vector<float> Frames(int n) {
    std::vector<float> out(kFrameSamples * 2);
    for (int i = 0; i < n; ++i) {
      TheSoundManager.Update();
      kit::MixSoundOutput(out.data(), kFrameSamples);
    }
    return out;
  }
  // Mixed output without updates.
  std::vector<float> Pull(int frames) {
    std::vector<float> out(static_cast<std::size_t>(frames) * 2);
    kit::MixSoundOutput(out.data(), frames);
    return out;
  }

  // Meets the fade of a BGM or BGS with a change: 'v' writes its volume to 50 %, 's' plays
  // another sound (entry 1, or at 40 % by name when a name is given), 'x' stops with the fade.
  void ChangeDuringFade(int kind, char what, int fade, const char* otherByName) {
    if (what == 'v') {
      TheSoundManager.ChangeVolume(kind, 50, 100);
    } else if (what == 's') {
      const int slot = otherByName != nullptr ? TheSoundManager.LoadFileSound(
                                                    kind, fade, 0, 40, 100, 0, otherByName)
                                              : 1;
      TheSoundManager.Play(kind, slot, fade, 0, -1);
    } else {
      TheSoundManager.Play(kind, -1, fade, 0, -1);
    }
  }

  std::string Text(const char* key) { return GetLocalizedText(std::string_view(key)); }

  std::vector<Report> reports;

 private:
  std::string folder_;
  std::string savedPrefix_;
  int savedLanguage_ = 1;
  std::vector<int16_t> savedBasicData_;
};

// The gain of a kit volume on the current curve.
inline double Gain(int kitVolume) { return kit::CurrentVolumeCurve(kitVolume); }

}  // namespace soundtest

/*
 * Keeps one private block of default sound values and a global table of pointers to it, so that
 * any pointer can be redirected to another owner's field without a change in the code that uses
 * the table. Two replaceable functions supply the location text of a report, empty by default, and
 * pass its three lines on to TestPlayError.
 */
#include "shell/sound_state.h"

#include "shell/error_report.h"

namespace {

struct OwnSoundState {
  int BgmNumber = -1;
  int BgsNumber = -1;
  std::string BgmFileName;
  int BgmMirrorVolume = 100;
  int BgmMirrorFrequency = 100;
  int BgmMirrorLoopStart = 0;
  std::string BgsFileName;
  int BgsMirrorVolume = 100;
  int BgsMirrorFrequency = 100;
  int BgsMirrorLoopStart = 0;
  int BgmMasterVolume = 100;
  int BgsMasterVolume = 100;
  int SeMasterVolume = 100;
  int BgmVolumeSetting = 0;
  int BgsVolumeSetting = 0;
  uint8_t MidiPaused = 0;
  int MidiListItem = 0;
  int SoundByNameBase[3] = {0, 0, 0};
  int SoundByNameRing[3] = {0, 0, 0};
  int LastByNameVolume = 100;
  int FrameUnit = 1;
  int SoundModeSetting = 3;
};

OwnSoundState own;

SoundStateLinks LinksToOwn() {
  // The values fill the struct by position, and many neighbours have the same pointer type, so a
  // swapped pair would compile unnoticed.
  return SoundStateLinks{&own.BgmNumber,          &own.BgsNumber,         &own.BgmFileName,
                         &own.BgmMirrorVolume,    &own.BgmMirrorFrequency, &own.BgmMirrorLoopStart,
                         &own.BgsFileName,        &own.BgsMirrorVolume,   &own.BgsMirrorFrequency,
                         &own.BgsMirrorLoopStart, &own.BgmMasterVolume,   &own.BgsMasterVolume,
                         &own.SeMasterVolume,     &own.BgmVolumeSetting,  &own.BgsVolumeSetting,
                         &own.MidiPaused,         &own.MidiListItem,      own.SoundByNameBase,
                         own.SoundByNameRing,     &own.LastByNameVolume,  &own.FrameUnit,
                         &own.SoundModeSetting};
}

}  // namespace

SoundStateLinks SoundState = LinksToOwn();

void ResetOwnSoundState() {
  // Assigned in place, so addresses taken from own earlier stay valid.
  own = OwnSoundState();
  SoundState = LinksToOwn();
}

std::function<std::string()> SoundLocationText = [] { return std::string(); };

std::function<void(const std::string&, const std::string&, const std::string&)> SoundReport =
    [](const std::string& line1, const std::string& line2, const std::string& line3) {
      TestPlayError(true, line1, line2, line3);
    };

// What the sound manager reads and writes outside itself: the sound fields of the system state
// (saved with the game) and of the engine state, and the start-up settings it depends on. Each
// link points at the owner's field; until an owner links its own, they point at storage kept
// here, which is also what the tests use.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct SoundStateLinks {
  // System state.
  int* BgmNumber;  // in force: -1 none, -3 played by file name
  int* BgsNumber;
  std::string* BgmFileName;  // mirrors of the current sound for the system variables
  int* BgmMirrorVolume;
  int* BgmMirrorFrequency;
  int* BgmMirrorLoopStart;
  std::string* BgsFileName;
  int* BgsMirrorVolume;
  int* BgsMirrorFrequency;
  int* BgsMirrorLoopStart;
  int* BgmMasterVolume;  // percent
  int* BgsMasterVolume;
  int* SeMasterVolume;
  // Engine state.
  int* BgmVolumeSetting;  // field 1 of the current BGM's entry
  int* BgsVolumeSetting;
  uint8_t* MidiPaused;
  int* MidiListItem;
  int* SoundByNameBase;  // 3 ints by kind
  int* SoundByNameRing;  // 3 ints by kind, 0 to 9
  int* LastByNameVolume;
  // Start-up settings.
  int* FrameUnit;
  int* SoundModeSetting;  // 0 none, 1 effects only, 2 music only, 3 both
};

extern SoundStateLinks SoundState;

// Points every link at the storage kept here and gives it its start values.
void ResetOwnSoundState();

// The location line of the sound reports (the running event and line).
extern std::function<std::string()> SoundLocationText;
// The error report of the sound manager: the error reporter unless a test records it.
extern std::function<void(const std::string&, const std::string&, const std::string&)>
    SoundReport;

// What the sound manager reads and writes outside itself: the sound fields of the system state
// (saved with the game), those of the engine state, and the start-up settings it depends on.
// Each link points at its owner's field, so the game and the sound manager share one state. The
// state records are reset by assignment and stay at one address, so the links stay valid across
// restarts; a test may point a link elsewhere and put it back with LinkSoundStateToGame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct SoundStateLinks {
  // System state.
  int* CurrentBgm;  // in force: -1 none, -3 played by file name
  int* CurrentBgs;
  std::string* PlayingBgmFile;  // the current sound, for the system variables
  int* BgmPlayVolume;           // the three values of BgmPlayValues
  int* BgmPlayFrequency;
  int* BgmPlayLoopStart;
  std::string* PlayingBgsFile;
  int* BgsPlayVolume;  // the three values of BgsPlayValues
  int* BgsPlayFrequency;
  int* BgsPlayLoopStart;
  int* BgmVolumeCorrection;  // percent
  int* BgsVolumeCorrection;
  int* SeVolumeCorrection;
  // Engine state.
  int* BgmVolumeSetting;  // field 1 of the current BGM's entry
  int* BgsVolumeSetting;
  uint8_t* MidiPaused;
  int* MidiListItem;
  int* SoundListLimits;  // 3 ints by kind: the first by-name slot
  int* SoundByNameRing;  // 3 ints by kind, 0 to 9
  int* LastByNameVolume;
  // Start-up settings.
  int* FrameUnit;
  int* SoundModeSetting;  // 0 none, 1 effects only, 2 music only, 3 both
};

extern SoundStateLinks SoundState;

// Points every link back at the game's own fields.
void LinkSoundStateToGame();

// The location line of the sound reports (the running event and line).
extern std::function<std::string()> SoundLocationText;
// The error report of the sound manager: the error reporter unless a test records it.
extern std::function<void(const std::string&, const std::string&, const std::string&)>
    SoundReport;

class EngineState;
// Sets the engine state's by-name sound bases (SoundListLimits) from the System DB sound lists
// (types 1 BGM, 2 BGS, 3 SE; the last ten entries of each list hold the sounds played by file
// name) and puts each kind's by-name ring back to its first slot.
void SetSoundListLimits(EngineState& engineState);

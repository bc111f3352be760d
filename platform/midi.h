// The MIDI music player: the calls of the MIDI library the engine was written for, played by
// FluidSynth's synthesiser and MIDI player and mixed into the kit mixer. SoundFont: the file named
// by KUVO_SOUNDFONT, else the first installed of FluidR3_GM and TimGM6mb. Without a SoundFont the
// device cannot be opened and every other call does nothing (result 15 where there is one).
// Times are milliseconds of the song at its own tempo; songs are kept in a list by item number.
#pragma once

#include <cstdint>
#include <string>

namespace kit {

constexpr int kMidiNotOpen = 15;

// Player states in the status record.
constexpr int kMidiStopped = 0;
constexpr int kMidiPlaying = 1;
constexpr int kMidiPaused = 2;

// The status record (20 bytes): int32 state, int32 tempo in thousandths, int32 position in
// milliseconds, int32 position in ticks, int32 item.
struct MidiPlayerStatus {
  int32_t state = 0;
  int32_t tempoThousandths = 1000;
  int32_t positionMs = 0;
  int32_t positionTicks = 0;
  int32_t item = 0;
};
// The song record (36 bytes): int32 format, int32 length in milliseconds, int32 length in
// ticks, int32 division, int32 track count, int32 first tempo (microseconds per quarter note),
// int32 tempo changes, two int32 kept 0.
struct MidiSongInformation {
  int32_t format = 0;
  int32_t lengthMs = 0;
  int32_t lengthTicks = 0;
  int32_t division = 0;
  int32_t trackCount = 0;
  int32_t firstTempo = 0;
  int32_t tempoChanges = 0;
  int32_t reserved[2] = {0, 0};
};

// The folder of the running game, whose own .sf2 file the SoundFont search takes ("" none).
void SetGameSoundFontFolder(const std::string& folder);
// The SoundFont that would be used, "" when there is none: the file the variable KUVO_SOUNDFONT
// names when it is set; else the first .sf2 file (by name) in the game's folder; else one of
// the system's (the fluid-soundfont-gm and timgm6mb-soundfont packages). Only a file that reads
// as a SoundFont counts: a damaged one is passed over.
std::string FindSoundFont();

// Opens the synthesiser (the device number and window are accepted for the callers' sake);
// 0 on success, 15 when no SoundFont can be loaded.
int GGS4OpenDevice(int device, void* window);
// Stops playing and frees the synthesiser and the list.
void GGS4CloseDevice();
// Adds a MIDI file image (copied) under an item number, replacing one there; 0 on success,
// 1 when the data is no MIDI file the player can play (damaged, or a song without length),
// 15 when the device is not open.
int GGS4AddListFromMemory(const void* bytes, int size, int option, int item);
void GGS4DeleteListItem(int item);
void GGS4ClearList();
// Plays an item from a position with a key shift in semitones (-24..24, never the drum
// channel); bit 0 of option loops the song. 0 on success, 1 for an unknown item, 15 when the
// device is not open.
int GGS4Play(int option, int item, int startMs, int fadeInMs, int keyShift);
void GGS4Stop(int fadeOutMs);
// Stops as GGS4Stop does and cuts the notes still sounding at once (GGS4Stop lets them fade
// out): nothing of the song is heard after the call.
void StopMidiAtOnce();
// Pauses the song where it stands (one paused before it has sounded keeps its start position).
void GGS4Pause();
// Continues a paused song.
void GGS4Restart();
// Tempo factor, 1.0 the song's own.
void GGS4SetMasterTempo(float tempo);
// Master volume: -127 and below silent, 0 full; gain = 10^(2 x v / 127) (-40 dB at -126).
void GGS4SetMasterVolume(int volume);
// Master key shift in semitones, added to the key shift of the song played next.
void GGS4SetMasterPitch(int semitones);
// Fills up to size bytes of the status record.
void GGS4GetPlayerStatus(void* buffer, int size);
// Fills up to size bytes of an item's song record; 0 on success, 1 for an unknown item, 15 when
// the device is not open.
int GGS4GetSmfInformation(void* buffer, int size, int item);

// The gain of a master volume (see GGS4SetMasterVolume).
double MidiMasterGain(int volume);

}  // namespace kit

// The engine's layer over the MIDI player: one loader that binds the player, and one wrapper per
// call that does nothing (or returns 15) while the player is not loaded, so that the rest of the
// engine never tests for it. The player is the kit's FluidSynth one; it counts as loaded when a
// SoundFont is installed.
#pragma once

// 1 when the game data asks for MIDI and the player was loaded; 0 otherwise. The sound manager
// hands ".mid" files to the player only while it is 1.
extern int MidiAvailable;

// Result of the wrappers that return a value while the player is not loaded.
constexpr int kMidiPlayerMissing = 15;

// Binds the player: 0 when it is (or already was) loaded, 1 when it cannot be (no SoundFont).
int LoadMidiPlayer();
// Frees the player's synthesiser and unbinds it; the next LoadMidiPlayer binds it again.
void UnloadMidiPlayer();
bool IsMidiPlayerLoaded();

class MidiPlayer {
 public:
  int OpenDevice(int device);
  // Adds a MIDI file image under an item number; the caller may free its copy afterwards.
  int AddListFromMemory(const void* data, int size, int item);
  void DeleteListItem(int item);
  void ClearList();
  // Plays a list item from a position in milliseconds with a key shift in semitones, looping.
  int Play(int item, int startPosition, int keyShift);
  void Stop();
  // Stops and cuts the notes still sounding, which Stop lets fade out.
  void StopAtOnce();
  void Pause();
  // Continues a paused player.
  void Restart();
  // 1.0 is the file's own tempo.
  void SetMasterTempo(float tempo);
  // -127 silent; (percent - 110) x 1.27 while playing.
  void SetMasterVolume(int volume);
  // Fills a 20-byte status record; the 32-bit value at byte 8 is the play position in ms.
  void GetPlayerStatus(void* buffer);
  // Fills a 36-byte record on a list item; the 32-bit value at byte 4 is its length in ms.
  int GetSmfInformation(void* buffer, int item);

  // Reads the two values the engine uses.
  int PositionMs();
  int LengthMs(int item);
};

// The player object, created on first use and kept for the process.
MidiPlayer& TheMidiPlayer();

// The sound manager: the one current BGM (background music) and BGS (background sound) with
// their cross-fades, the list of playing sound effects with their delays and channels, and the
// kit sounds loaded for the System DB sound lists (type 1 BGM, 2 BGS, 3 SE) and for sounds given
// by file name. BGM entries naming ".mid" files play through the MIDI player.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Sound kinds.
enum SoundKind : int { kSoundBgm = 0, kSoundBgs = 1, kSoundSe = 2 };

// Slot number that a sound command gives for "stop".
constexpr int kSoundStopSlot = 0xFFFF;
// LoadFileSound's result when it has played the sound itself (the sound in force given again), or
// when there is nothing to play (no file name): the caller plays nothing more.
constexpr int kSoundPlayedByName = -10;
// Sounds given by file name take turns in this many slots per kind after the System DB entries.
constexpr int kSoundByNameSlots = 10;
// The flag arrays have this many entries more than their sound list.
constexpr int kSoundFlagSpare = 20;

class SoundManager {
 public:
  SoundManager();
  ~SoundManager();
  SoundManager(const SoundManager&) = default;
  SoundManager& operator=(const SoundManager&) = default;
  SoundManager(SoundManager&&) = default;
  SoundManager& operator=(SoundManager&&) = default;

  // Replaces this manager by another (the restart's fresh manager).
  void MoveAssign(SoundManager&& other) { *this = std::move(other); }

  void Init();
  void Reset();
  // Ends every sound the play made, whatever state it is in (playing, fading out, paused,
  // waiting for its delay, at another tempo or key): every kit sound is freed and the MIDI
  // player's song cut. Nothing of them is heard after the call.
  void EndEverySound();
  // Plays, changes or stops a sound. third: fade frames for BGM and BGS, delay frames for SE.
  void Play(int kind, int slot, int third, int startPosition, int channel);
  // The BGM's or BGS's volume becomes percent x correction / 100 (the engine keeps percent):
  // it moves there from the present volume over a short change, or with the fade that runs.
  void ChangeVolume(int kind, int percent, int correction);
  void StopEffects(int channel);
  void ClearPlayingEffects();
  int CountLoaded() const;
  void Update();

  // Loading and releasing.
  void PrepareTables();
  bool LoadSound(int kind, int slot);
  void LoadSoundFile(int kind, int slot, const std::string& name);
  // Loads a file by name into a slot of a kind (the sounds given by name and their registration
  // again after a load): the slot holds the file's handle of that kind, 0 when it has none.
  int TakeFile(int kind, int slot, const std::string& name);
  int LoadFileSound(int kind, int fadeFrames, int loopStart, int volume, int frequency,
                    int startPosition, const std::string& text, int extra = 0);
  // Gives a MIDI file's bytes to the player as the song of a BGM slot; a file the player refuses
  // is reported and leaves the slot's item empty (false).
  bool ListMidiSong(int slot, const std::vector<uint8_t>& bytes, const std::string& name);
  void ReleaseSound(int kind, int slot);
  void ReleaseHandle(int kind, int handle);
  void ReleaseSounds(bool all);
  // Drops a path from the name map of a kind and from the effects' one, releasing the handle
  // each held (the other kind's sound of the file plays on as it is); with keepPlaying a handle
  // that plays, fades or waits as an effect is left to be released at its end.
  void ForgetFile(int kind, const std::string& path, bool keepPlaying = false);
  // A file (a full path, in any spelling of the same file) replaced or deleted under the running
  // game: the sounds given by its name are forgotten, so that the next sound of that name reads
  // the file as it is now. A sound of it that plays or fades goes on to its end and is released
  // with its slot; one that is idle is released now.
  void FileChanged(const std::string& path);
  // The same file for the System DB's slots loaded from it: each is read again at its next play
  // (an effect that plays ends first, as a replaced effect).
  void SlotFileChanged(const std::string& path);
  // The same file for the MIDI list: the songs read from it when the lists were prepared are
  // read again now (a missing file takes its song off the list).
  void MidiListFileChanged(const std::string& path);
  // Play position and length in milliseconds of the current BGM (kSoundBgm, a MIDI one through
  // the MIDI player) or BGS (kSoundBgs); 0 when none plays.
  int CurrentPositionMs(int kind) const;
  int CurrentLengthMs(int kind) const;

  std::array<std::map<int, int>, 3> HandleBySlot;
  std::map<int, int> BaseFrequency;
  std::map<int, int> LoopStartSamples;
  std::map<int, int> LoopEndSamples;
  int BgmFadingHandle = 0;
  int BgmHandle = 0;
  int BgsFadingHandle = 0;
  int BgsHandle = 0;
  int BgmFadeLeft = -1;
  int BgsFadeLeft = -1;
  int BgmFadeTotal = -1;
  int BgsFadeTotal = -1;
  int BgmVolume = 100;
  int BgsVolume = 100;
  int BgmFrequency = 100;
  int BgsFrequency = 100;
  int BgmFadingVolume = 100;
  int BgsFadingVolume = 100;
  int BgmStartVolume = 0;
  int BgsStartVolume = 0;
  // Playing or pending sound effects, kept in step: kit handle (-1 a delayed stop), delay
  // frames (above 0 waiting, 0 start now, -1 playing) and channel.
  std::vector<int> EffectHandles;
  std::vector<int> EffectDelays;
  std::vector<int> EffectChannels;
  std::vector<int> MidiFlag;
  bool BgmIsMidi = false;
  bool BgmWasMidi = false;
  bool Prepared = false;
  int MidiListItem = 0;
  std::vector<int> BgmOggFlag;
  std::vector<int> BgsOggFlag;
  std::vector<int> ReplacedEffects;
  double VolumeFactor = 2.5;

  // The volume in percent that the outgoing and the current BGM or BGS have now, fades included.
  int OutgoingLevel(int kind) const;
  int CurrentLevel(int kind) const;

 private:
  void PlayBgm(int slot, int fadeFrames, int startPosition);
  void PlayBgs(int slot, int fadeFrames, int startPosition);
  void PlayEffect(int slot, int delay, int channel);
  void UpdateBgmFade();
  void UpdateBgsFade();
  void UpdateEffects();
  int StartLoopedTrack(int handle, int loopField, int frequencyField, int startPosition,
                       int fadingHandle);
  void SetLoopPoints(int handle, int loopField);
  // Sets a BGM's or BGS's frequency (a MIDI BGM's tempo) from an entry's field 2 (below 1: the
  // sound's own); the frequency percent it plays at.
  int SetFrequency(int handle, bool midi, int frequencyField);
  // The volume percent an entry gives (field 1): 0 means 100 for the System DB's entries; the
  // entries of sounds given by name hold the volume the game gave, where 0 is silence.
  int EntryVolume(int kind, int slot) const;
  // The BGM's or BGS's volume becomes percent of its master volume; the engine state keeps
  // percent. The volume it plays at.
  int AimVolume(int kind, int percent, int correction);
  static int MasterVolume(int kind);
  void AimBgsVolume(int slot, int master);
  // The BGM or BGS in force given again by name: it plays on, moving to its new volume from where
  // it and the outgoing one stand, at its new frequency and loop start, and from a start position
  // when one is given. The entry of slot gives the values.
  void PlayAgain(int kind, int slot, int fadeFrames, int startPosition);
  // The BGM or BGS in force moves to a start position above 0 (a MIDI one with the key shift of
  // the entry of slot).
  void JumpTo(int kind, int slot, int startPosition);
  void SetMirrors(int kind, const std::string& name, int volume, int frequency, int loopStart);
  // A slot takes a handle (0: none); the one it held goes when nothing else holds it.
  void HoldInSlot(int kind, int slot, int handle);
  // Releases a handle that no slot holds and no voice plays (nor a name map, with keepNamed).
  void ReleaseIfUnheld(int kind, int handle, bool keepNamed);
  // Ends a BGM or BGS stopped without a fade: a System DB slot's sound is released, one given by
  // name stays cached under its name while the name holds it.
  void DropStopped(int kind, int handle);
  int HandleOf(int kind, int slot) const;
  // Slot of the System DB's list of kind names the file of key (a FilePathKey).
  bool EntryNamesFile(int kind, int slot, const std::string& key) const;
  void ReleaseOne(int kind, int handle);
  // The system state's BGM or BGS in force for kinds 0 and 1; nullptr for sound effects.
  static int* InForce(int kind);
  // The sound in force, given again by name, is held by the slot it was given in now.
  void TakeOverInForce(int kind, int slot, int handle);
  bool InUse(int handle) const;
};

extern SoundManager TheSoundManager;
// Orders paths as the file layer tells files apart: "/" and "\\" are one separator and letters
// are compared without their case, so every spelling of a file finds its one entry.
struct SoundPathOrder {
  bool operator()(const std::string& a, const std::string& b) const;
};
using SoundNameMap = std::map<std::string, int, SoundPathOrder>;
// Per file class (0 BGM, 1 sound effects, 2 BGS): the full path of a loaded file (as it was
// first given) -> its handle. Each kind has its own, so that music and background sound of one
// file are two voices, each released with its own kind.
extern std::array<SoundNameMap, 3> SoundSlotByFileName;
// The MIDI player's tempo for a tempo percent (an entry's field or the system variable): the
// file's own below 1, as a kit sound plays at its own frequency.
float MidiTempoOf(int percent);

// The file class of a sound kind.
inline int FileClass(int kind) { return kind == kSoundSe ? 1 : kind == kSoundBgs ? 2 : 0; }

// Plays System DB sound effect slot when the slot is 0 or more and names a file.
void PlaySoundEffect(int slot);
// Records the loop points of an Ogg file image (the "LOOPSTART=" and "LOOPLENGTH=" values found
// within its first 1000 bytes) for a handle.
void ReadOggLoopTags(SoundManager& manager, int handle, const std::vector<uint8_t>& image);

// The kit volume of a volume percent: trunc(percent x factor), 0-255.
int KitVolume(double percent, double factor);
// The MIDI volume curve of the fades (data version above 210: values below -110 become
// v - (v + 110) / 2; older data: values below 1 are halved).
double MidiVolumeCurve(double value, int dataVersion);

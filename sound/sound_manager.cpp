#include "sound/sound_manager.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/game_file_holders.h"
#include "base/process_globals.h"
#include "base/utilities.h"
#include "catalogue/message_catalog.h"
#include "data/game_data_version.h"
#include "platform/sound.h"
#include "platform/time.h"
#include "sound/midi_player.h"
#include "sound/sound_entries.h"
#include "sound/sound_state.h"

// The name maps are defined before the manager so that they outlive its destructor at exit.
std::array<SoundNameMap, 3> SoundSlotByFileName;
SoundManager TheSoundManager;

bool SoundPathOrder::operator()(const std::string& a, const std::string& b) const {
  return FilePathKey(a) < FilePathKey(b);
}

namespace {

const bool kSoundsByNameHearFiles = RegisterGameFileHolder(
    "sounds by name", {nullptr, [](const std::string& path) { TheSoundManager.FileChanged(path); }});
const bool kSoundSlotsHearFiles = RegisterGameFileHolder(
    "System DB sound slots",
    {nullptr, [](const std::string& path) { TheSoundManager.SlotFileChanged(path); }});
const bool kMidiListHearsFiles = RegisterGameFileHolder(
    "MIDI list", {nullptr, [](const std::string& path) { TheSoundManager.MidiListFileChanged(path); }});

}  // namespace

using namespace sound_entries;

namespace {

// Game data above this version uses the current volume scale (kit volume 2.5 per percent).
constexpr int kOlderVolumeDataVersion = 210;
constexpr double kCurrentVolumeFactor = 2.5;
constexpr double kOlderVolumeFactor = 1.0;
constexpr int kMidiSilent = -127;
constexpr int kMaxKeyShift = 24;
// The MIDI player is given this long to come to rest after a stop before other music starts.
constexpr int kMidiStopSettleMs = 1;
// Frames of the change to a new BGM or BGS volume when no fade runs.
constexpr int kVolumeChangeFrames = 3;

int Percent(int field) { return field == 0 ? 100 : field; }

}  // namespace

float MidiTempoOf(int percent) { return percent < 1 ? 1.0f : static_cast<float>(percent / 100.0); }

namespace {

// Kit volume per volume percent for the game data loaded.
double DataVolumeFactor() {
  return GameDataVersion() > kOlderVolumeDataVersion ? kCurrentVolumeFactor : kOlderVolumeFactor;
}

int FrameStep() { return std::max(1, *SoundState.FrameUnit); }

// Truncates toward zero, keeping within int (a volume field far above 100 % must not overflow).
int TruncToInt(double value) {
  return static_cast<int>(std::clamp(std::trunc(value), double(std::numeric_limits<int>::min()),
                                     double(std::numeric_limits<int>::max())));
}

}  // namespace

int KitVolume(double percent, double factor) {
  return std::clamp(TruncToInt(percent * factor), 0, 255);
}

double MidiVolumeCurve(double value, int dataVersion) {
  if (dataVersion > kOlderVolumeDataVersion) {
    if (value < -110) value = value - (value + 110) / 2;
  } else if (value < 1) {
    value = value / 2;
  }
  return value;
}

void PlaySoundEffect(int slot) {
  if (slot >= 0 && !EntryName(kSoundSe, slot).empty()) TheSoundManager.Play(kSoundSe, slot, 0, 0, -1);
}

SoundManager::SoundManager() = default;

SoundManager::~SoundManager() {
  // At the process's exit the kit's tables may be gone already.
  if (ProcessExitBegun()) return;
  kit::DeleteAllSounds(0);
  for (auto& names : SoundSlotByFileName) names.clear();
}

void SoundManager::Init() {
  MidiFlag.assign(ListSize(kSoundBgm) + kSoundFlagSpare, 0);
  BgmOggFlag.assign(ListSize(kSoundBgm) + kSoundFlagSpare, 0);
  BgsOggFlag.assign(ListSize(kSoundBgs) + kSoundFlagSpare, 0);
  VolumeFactor = DataVolumeFactor();
}

void SoundManager::Reset() {
  Init();
  EndEverySound();
  BgmFadingHandle = BgmHandle = BgsFadingHandle = BgsHandle = 0;
  BgmFadeLeft = BgsFadeLeft = BgmFadeTotal = BgsFadeTotal = -1;
  BgmVolume = BgsVolume = BgmFadingVolume = BgsFadingVolume = 100;
  Prepared = false;
  BgmIsMidi = false;
  BgmWasMidi = false;
  for (auto& names : SoundSlotByFileName) names.clear();
  ClearPlayingEffects();
  ReplacedEffects.clear();
}

void SoundManager::EndEverySound() {
  ReleaseSounds(true);
  // The MIDI player is no kit sound: a song fading out or paused would go on under the next
  // play, which knows nothing of it.
  TheMidiPlayer().StopAtOnce();
  *SoundState.MidiPaused = 0;
}

int SoundManager::HandleOf(int kind, int slot) const {
  auto it = HandleBySlot[kind].find(slot);
  return it == HandleBySlot[kind].end() ? 0 : it->second;
}

void SoundManager::ClearPlayingEffects() {
  // The entries end here: each is stopped, and a copy (every channel but 0) is the entry's own
  // sound, freed with it.
  for (std::size_t i = 0; i < EffectHandles.size(); ++i) {
    const int handle = EffectHandles[i];
    if (handle <= 0) continue;
    kit::StopSound(handle);
    if (EffectChannels[i] != 0) kit::DeleteSound(handle);
  }
  EffectHandles.clear();
  EffectDelays.clear();
  EffectChannels.clear();
}

int SoundManager::CountLoaded() const {
  int count = 0;
  for (const auto& slots : HandleBySlot)
    for (const auto& [slot, handle] : slots)
      if (handle != 0) ++count;
  return count;
}

void SoundManager::ChangeVolume(int kind, int percent, int correction) {
  if (kind != kSoundBgm && kind != kSoundBgs) return;
  const bool bgs = kind == kSoundBgs;
  int& fadeLeft = bgs ? BgsFadeLeft : BgmFadeLeft;
  int& fadeTotal = bgs ? BgsFadeTotal : BgmFadeTotal;
  // The change starts from the level heard, which a running fade has not brought to its
  // target yet. A running fade goes on with its counters (the outgoing sound shares them): the
  // start is then the one whose blend with the new target at the frames left is the level
  // heard, so that the level moves straight from there to the target by the fade's end.
  const int heard = CurrentLevel(kind);
  if (fadeLeft < 0) fadeLeft = fadeTotal = kVolumeChangeFrames;
  const int target = AimVolume(kind, percent, correction);
  const double L = fadeLeft, T = std::max(1, fadeTotal);
  (bgs ? BgsStartVolume : BgmStartVolume) =
      L > 0 ? TruncToInt(std::round((heard - std::trunc((T - L) / T * target)) * T / L)) : heard;
}

int SoundManager::AimVolume(int kind, int percent, int correction) {
  const bool bgs = kind == kSoundBgs;
  *(bgs ? SoundState.BgsVolumeSetting : SoundState.BgmVolumeSetting) = percent;
  return (bgs ? BgsVolume : BgmVolume) = PercentOf(percent, correction);
}

int SoundManager::MasterVolume(int kind) {
  return *(kind == kSoundBgs ? SoundState.BgsVolumeCorrection : SoundState.BgmVolumeCorrection);
}

int SoundManager::EntryVolume(int kind, int slot) const {
  const int field = EntryField(kind, slot, 1);
  return slot >= SoundState.SoundListLimits[kind] ? field : Percent(field);
}

int SoundManager::OutgoingLevel(int kind) const {
  const bool bgs = kind == kSoundBgs;
  const int left = bgs ? BgsFadeLeft : BgmFadeLeft;
  const int fading = bgs ? BgsFadingVolume : BgmFadingVolume;
  if (left < 0) return fading;
  const double L = left;
  const double T = std::max(1, bgs ? BgsFadeTotal : BgmFadeTotal);
  // MIDI music fades out by a fixed amount a frame rather than in proportion.
  if (!bgs && BgmWasMidi && !BgmIsMidi) return TruncToInt(fading - 100.0 * (T - L) / T);
  return TruncToInt(std::trunc(L / T * fading));
}

int SoundManager::CurrentLevel(int kind) const {
  const bool bgs = kind == kSoundBgs;
  const int left = bgs ? BgsFadeLeft : BgmFadeLeft;
  const int volume = bgs ? BgsVolume : BgmVolume;
  if (left < 0) return volume;
  const double L = left;
  const double T = std::max(1, bgs ? BgsFadeTotal : BgmFadeTotal);
  return TruncToInt(L * (bgs ? BgsStartVolume : BgmStartVolume) / T +
                    std::trunc((T - L) / T * volume));
}

void SoundManager::PlayAgain(int kind, int slot, int fadeFrames, int startPosition) {
  const bool bgs = kind == kSoundBgs;
  const bool midi = !bgs && BgmIsMidi;
  const int handle = bgs ? BgsHandle : BgmHandle;
  const int volumeField = EntryField(kind, slot, 1);
  const int frequencyField = EntryField(kind, slot, 2);
  const int loopField = EntryField(kind, slot, 3);
  // Both voices go on from where they stand: the outgoing one down, the current one to its new
  // volume. At its old volume a fade that runs goes on as it is.
  const int outgoing = OutgoingLevel(kind);
  const int current = CurrentLevel(kind);
  const int before = bgs ? BgsVolume : BgmVolume;
  if (AimVolume(kind, EntryVolume(kind, slot), MasterVolume(kind)) != before) {
    (bgs ? BgsFadingVolume : BgmFadingVolume) = outgoing;
    (bgs ? BgsStartVolume : BgmStartVolume) = current;
    (bgs ? BgsFadeLeft : BgmFadeLeft) = (bgs ? BgsFadeTotal : BgmFadeTotal) =
        FadeFrames(fadeFrames, bgs ? 1 : 0) + 1;
  }
  (bgs ? BgsFrequency : BgmFrequency) = SetFrequency(handle, midi, frequencyField);
  if (midi) {
    MidiListItem = *SoundState.MidiListItem = slot + 1;
  } else {
    SetLoopPoints(handle, loopField);
  }
  JumpTo(kind, slot, startPosition);
  SetMirrors(kind, EntryName(kind, slot), volumeField, frequencyField, midi ? 0 : loopField);
}

void SoundManager::JumpTo(int kind, int slot, int startPosition) {
  if (startPosition <= 0) return;
  if (kind == kSoundBgm && BgmIsMidi) {
    TheMidiPlayer().Stop();
    TheMidiPlayer().Play(MidiListItem, startPosition,
                         std::clamp(EntryField(kind, slot, 3), -kMaxKeyShift, kMaxKeyShift));
    return;
  }
  const int handle = kind == kSoundBgs ? BgsHandle : BgmHandle;
  kit::StopSound(handle);
  kit::SetSoundPosition(handle, startPosition);
  kit::StartSound(handle, kit::kPlayLoop, 0);
}

void SoundManager::SetMirrors(int kind, const std::string& name, int volume, int frequency,
                              int loopStart) {
  const bool bgs = kind == kSoundBgs;
  *(bgs ? SoundState.PlayingBgsFile : SoundState.PlayingBgmFile) = name;
  *(bgs ? SoundState.BgsPlayVolume : SoundState.BgmPlayVolume) = volume;
  *(bgs ? SoundState.BgsPlayFrequency : SoundState.BgmPlayFrequency) = frequency;
  *(bgs ? SoundState.BgsPlayLoopStart : SoundState.BgmPlayLoopStart) = loopStart;
}

void SoundManager::Play(int kind, int slot, int third, int startPosition, int channel) {
  if (slot == kSoundStopSlot) slot = -1;
  if (kind < kSoundBgm || kind > kSoundSe) return;
  if (!KindAllowed(kind)) {
    if (kind == kSoundBgm) *SoundState.CurrentBgm = std::max(slot, -1);
    if (kind == kSoundBgs) *SoundState.CurrentBgs = std::max(slot, -1);
    return;
  }
  if (!Prepared) PrepareTables();
  if (kind == kSoundBgm) PlayBgm(slot, FadeFrames(third), startPosition);
  if (kind == kSoundBgs) PlayBgs(slot, FadeFrames(third), startPosition);
  if (kind == kSoundSe) PlayEffect(slot, third, channel);
}

void SoundManager::PlayBgm(int slot, int fadeFrames, int startPosition) {
  int& inForce = *SoundState.CurrentBgm;
  MidiPlayer& midi = TheMidiPlayer();
  if (slot == inForce) {
    // The music in force given again by its number plays on at the volume it has now (the map's,
    // or the one the game set since), which the engine state keeps for the volume correction.
    if (slot >= 0) JumpTo(kSoundBgm, slot, startPosition);
    return;
  }

  // The music fading out so far gives way at once to the one that starts fading out now.
  int newHandle = slot >= 0 ? HandleOf(kSoundBgm, slot) : 0;
  if (BgmFadingHandle != 0 && BgmFadingHandle != newHandle) {
    kit::SetSoundVolume(BgmFadingHandle, 0);
    kit::StopSound(BgmFadingHandle);
    ReleaseHandle(kSoundBgm, BgmFadingHandle);
    BgmFadingHandle = 0;
  }
  if (BgmWasMidi && !BgmIsMidi) {
    midi.Stop();
    kit::SleepMilliseconds(kMidiStopSettleMs);
  }
  BgmWasMidi = BgmIsMidi;
  // The outgoing music fades out from the level heard, also when a fade-in had not ended.
  BgmFadingVolume = CurrentLevel(kSoundBgm);
  BgmFadingHandle = BgmHandle;
  const int master = *SoundState.BgmVolumeCorrection;

  if (slot < 0) {
    BgmVolume = 0;
    if (fadeFrames == 0) {
      const int handle = BgmFadingHandle;
      BgmFadingHandle = BgmHandle = 0;
      DropStopped(kSoundBgm, handle);
      if (BgmWasMidi) midi.Stop();
    }
    BgmIsMidi = false;
    inForce = -1;
    BgmHandle = 0;
    BgmFadeLeft = BgmFadeTotal = fadeFrames + 1;
    BgmStartVolume = 0;
    SoundState.PlayingBgmFile->clear();
    return;
  }

  const int volumeField = EntryField(kSoundBgm, slot, 1);
  const int frequencyField = EntryField(kSoundBgm, slot, 2);
  const int loopField = EntryField(kSoundBgm, slot, 3);
  const std::string name = EntryName(kSoundBgm, slot);

  if (FlagAt(MidiFlag, slot) == 1 && MidiAvailable == 1) {
    BgmIsMidi = true;
    BgmHandle = 0;
    midi.SetMasterVolume(kMidiSilent);
    inForce = slot;
    BgmFrequency = SetFrequency(0, true, frequencyField);
    AimVolume(kSoundBgm, EntryVolume(kSoundBgm, slot), master);
    BgmStartVolume = 0;
    BgmFadeLeft = BgmFadeTotal = fadeFrames + 1;
    int keyShift = std::clamp(loopField, -kMaxKeyShift, kMaxKeyShift);
    MidiListItem = slot + 1;
    midi.Play(slot + 1, startPosition, keyShift);
    if (BgmVolume == 0) {
      midi.Pause();
      *SoundState.MidiPaused = 1;
    } else {
      *SoundState.MidiPaused = 0;
    }
    SetMirrors(kSoundBgm, name, volumeField, frequencyField, 0);
    *SoundState.MidiListItem = slot + 1;
    return;
  }

  BgmIsMidi = false;
  inForce = slot;
  // Until the new music has a sound there is none: the music that played so far fades out as
  // the outgoing one, so a file that cannot be played leaves silence.
  BgmHandle = 0;
  if (!LoadSound(kSoundBgm, slot)) {
    BgmFadeLeft = BgmFadeTotal = fadeFrames + 1;
    AimVolume(kSoundBgm, EntryVolume(kSoundBgm, slot), master);
    return;
  }
  int handle = HandleOf(kSoundBgm, slot);
  if (handle == 0) {
    Report(GetLocalizedText(std::string_view("サウンドデータを正常に読み込めませんでした")), name);
    inForce = -1;
    BgmVolume = 0;
    BgmFadeLeft = BgmFadeTotal = fadeFrames + 1;
    return;
  }
  BgmHandle = handle;
  AimVolume(kSoundBgm, EntryVolume(kSoundBgm, slot), master);
  BgmStartVolume = 0;
  BgmFadeLeft = BgmFadeTotal = fadeFrames + 1;
  BgmFrequency =
      StartLoopedTrack(handle, loopField, frequencyField, startPosition, BgmFadingHandle);
  SetMirrors(kSoundBgm, name, volumeField, frequencyField, loopField);
}

// Sets a BGM or BGS handle's loop start (the entry's milliseconds, else the file's loop tag, else
// the start), its loop end and its frequency, and starts it looping: from startPosition, or
// silent for the fade-in unless it is the track still fading out. Returns the frequency in
// percent that the track now plays at.
int SoundManager::StartLoopedTrack(int handle, int loopField, int frequencyField, int startPosition,
                                   int fadingHandle) {
  SetLoopPoints(handle, loopField);
  const int frequency = SetFrequency(handle, false, frequencyField);
  if (handle != fadingHandle) kit::SetSoundVolume(handle, 0);
  if (startPosition >= 1) {
    kit::SetSoundPosition(handle, startPosition);
    kit::StartSound(handle, kit::kPlayLoop, 0);
  } else if (handle != fadingHandle) {
    kit::StartSound(handle, kit::kPlayLoop, 1);
  }
  return frequency;
}

void SoundManager::SetLoopPoints(int handle, int loopField) {
  if (loopField > 0)
    kit::SetSoundLoopStartTime(handle, loopField);
  else if (LoopStartSamples.count(handle))
    kit::SetSoundLoopStartSample(handle, LoopStartSamples[handle]);
  else
    kit::SetSoundLoopStartTime(handle, 0);
  // The kit reads the loop tags of the whole file itself; music and background sound take the
  // loop end found above or none (the end of the sound), so that start and end never come from
  // different readings.
  kit::SetSoundLoopEndSample(handle, LoopEndSamples.count(handle) ? LoopEndSamples[handle] : 0);
}

int SoundManager::SetFrequency(int handle, bool midi, int frequencyField) {
  if (midi) {
    TheMidiPlayer().SetMasterTempo(MidiTempoOf(frequencyField));
  } else {
    auto base = BaseFrequency.find(handle);
    kit::SetSoundFrequency(handle, frequencyField >= 1 && base != BaseFrequency.end()
                                       ? PercentOf(base->second, frequencyField)
                                       : -1);
  }
  return frequencyField < 1 ? 100 : frequencyField;
}

void SoundManager::PlayBgs(int slot, int fadeFrames, int startPosition) {
  int& inForce = *SoundState.CurrentBgs;
  if (slot == inForce) {
    if (slot >= 0) JumpTo(kSoundBgs, slot, startPosition);
    return;
  }
  int newHandle = slot >= 0 ? HandleOf(kSoundBgs, slot) : 0;
  if (BgsFadingHandle != 0 && BgsFadingHandle != newHandle) {
    kit::SetSoundVolume(BgsFadingHandle, 0);
    kit::StopSound(BgsFadingHandle);
    ReleaseHandle(kSoundBgs, BgsFadingHandle);
    BgsFadingHandle = 0;
  }
  BgsFadingVolume = CurrentLevel(kSoundBgs);
  BgsFadingHandle = BgsHandle;
  const int master = *SoundState.BgsVolumeCorrection;

  if (slot < 0) {
    BgsVolume = 0;
    if (fadeFrames == 0) {
      const int handle = BgsFadingHandle;
      BgsFadingHandle = BgsHandle = 0;
      DropStopped(kSoundBgs, handle);
    }
    inForce = -1;
    BgsHandle = 0;
    BgsFadeLeft = BgsFadeTotal = fadeFrames + 1;
    BgsStartVolume = 0;
    SoundState.PlayingBgsFile->clear();
    return;
  }

  const int volumeField = EntryField(kSoundBgs, slot, 1);
  const int frequencyField = EntryField(kSoundBgs, slot, 2);
  const int loopField = EntryField(kSoundBgs, slot, 3);
  const std::string name = EntryName(kSoundBgs, slot);
  inForce = slot;
  BgsHandle = 0;
  if (!LoadSound(kSoundBgs, slot)) {
    BgsFadeLeft = BgsFadeTotal = fadeFrames + 1;
    AimBgsVolume(slot, master);
    return;
  }
  int handle = HandleOf(kSoundBgs, slot);
  if (handle == 0) {
    Report(GetLocalizedText(std::string_view("サウンドデータを正常に読み込めませんでした")), name);
    inForce = -1;
    BgsVolume = 0;
    BgsFadeLeft = BgsFadeTotal = fadeFrames + 1;
    return;
  }
  BgsHandle = handle;
  AimBgsVolume(slot, master);
  BgsStartVolume = 0;
  BgsFadeLeft = BgsFadeTotal = fadeFrames + 1;
  BgsFrequency =
      StartLoopedTrack(handle, loopField, frequencyField, startPosition, BgsFadingHandle);
  SetMirrors(kSoundBgs, name, volumeField, frequencyField, loopField);
}

void SoundManager::AimBgsVolume(int slot, int master) {
  // A background sound that starts is heard at least a little, unless the game silenced it.
  const int percent = EntryVolume(kSoundBgs, slot);
  if (AimVolume(kSoundBgs, percent, master) < 1 && percent != 0) BgsVolume = 1;
}

void SoundManager::PlayEffect(int slot, int delay, int channel) {
  const int master = *SoundState.SeVolumeCorrection;
  if (master < 1) return;
  // A negative delay would mark the entry as playing before it ever started.
  delay = std::max(delay, 0);
  if (slot < 0) {
    if (delay == 0) {
      StopEffects(channel);
    } else {
      EffectHandles.push_back(-1);
      EffectDelays.push_back(delay);
      EffectChannels.push_back(channel);
    }
    return;
  }
  bool loaded = LoadSound(kSoundSe, slot);
  int handle = HandleOf(kSoundSe, slot);
  if (handle == 0) {
    // A file that was found but could not be decoded; a missing one has been reported already.
    std::string name = EntryName(kSoundSe, slot);
    if (loaded && !name.empty())
      Report(GetLocalizedText(std::string_view("サウンドデータを正常に読み込めませんでした")), name);
    return;
  }
  int played = channel != 0 ? kit::DuplicateSound(handle) : handle;
  if (played == -1) return;
  EffectHandles.push_back(played);
  EffectDelays.push_back(delay);
  EffectChannels.push_back(channel);
  const int volumeField = EntryField(kSoundSe, slot, 1);
  const int frequencyField = EntryField(kSoundSe, slot, 2);
  int volume = volumeField == 0 ? master : std::max(1, PercentOf(volumeField, master));
  kit::SetSoundVolume(played, KitVolume(volume, VolumeFactor));
  kit::SetSoundFrequency(
      played, frequencyField >= 1 ? PercentOf(BaseFrequency[handle], frequencyField) : -1);
}

void SoundManager::StopEffects(int channel) {
  for (std::size_t i = 0; i < EffectHandles.size();) {
    if (channel != -1 && EffectChannels[i] != channel) {
      ++i;
      continue;
    }
    int handle = EffectHandles[i];
    if (handle > 0) {
      kit::StopSound(handle);
      if (EffectChannels[i] != 0) kit::DeleteSound(handle);
    }
    EffectHandles.erase(EffectHandles.begin() + static_cast<std::ptrdiff_t>(i));
    EffectDelays.erase(EffectDelays.begin() + static_cast<std::ptrdiff_t>(i));
    EffectChannels.erase(EffectChannels.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (channel == 0 || channel == -1) {
    for (const auto& [slot, handle] : HandleBySlot[kSoundSe])
      if (kit::IsSoundPlaying(handle) == 1) kit::StopSound(handle);
    for (int handle : ReplacedEffects)
      if (kit::IsSoundPlaying(handle) == 1) kit::StopSound(handle);
    ReplacedEffects.clear();
  }
}

void SoundManager::Update() {
  VolumeFactor = DataVolumeFactor();
  UpdateBgmFade();
  UpdateBgsFade();
  UpdateEffects();
}

void SoundManager::UpdateBgmFade() {
  if (BgmFadeLeft == -1) return;
  MidiPlayer& midi = TheMidiPlayer();
  const int version = GameDataVersion();
  const double L = BgmFadeLeft;
  const double T = std::max(1, BgmFadeTotal);
  auto fadeOutMidi = [&] {
    midi.SetMasterVolume(TruncToInt(
        MidiVolumeCurve((BgmFadingVolume - 110) * 1.27 - (T - L) * 127 / T, version)));
    if (BgmFadeLeft == 0) midi.Stop();
  };
  auto fadeOutKit = [&] {
    kit::SetSoundVolume(BgmFadingHandle,
                        KitVolume(std::trunc(L / T * BgmFadingVolume), VolumeFactor));
    if (BgmFadeLeft == 0) kit::StopSound(BgmFadingHandle);
  };
  if (*SoundState.CurrentBgm < 0) {
    if (BgmWasMidi)
      fadeOutMidi();
    else
      fadeOutKit();
  } else {
    if (BgmWasMidi) {
      if (!BgmIsMidi) fadeOutMidi();
    } else if (BgmFadingHandle == BgmHandle) {
      BgmFadingHandle = 0;
    } else {
      fadeOutKit();
    }
    if (BgmIsMidi) {
      if ((BgmVolume > 0 && *SoundState.BgmVolumeCorrection > 0) || BgmFadeLeft > 0) {
        if (*SoundState.MidiPaused && BgmVolume > 0) {
          midi.Restart();
          *SoundState.MidiPaused = 0;
        }
        midi.SetMasterVolume(TruncToInt(MidiVolumeCurve(
            ((T - L) / T * BgmVolume + L * BgmStartVolume / T - 110) * 1.27, version)));
      } else if (!*SoundState.MidiPaused) {
        midi.Pause();
        *SoundState.MidiPaused = 1;
      }
    } else {
      kit::SetSoundVolume(
          BgmHandle,
          KitVolume(L * BgmStartVolume / T + std::trunc((T - L) / T * BgmVolume), VolumeFactor));
    }
  }
  if (BgmFadeLeft == 0) {
    ReleaseHandle(kSoundBgm, BgmFadingHandle);
    BgmFadingHandle = 0;
    BgmFadeLeft = -1;
  } else {
    BgmFadeLeft = std::max(0, BgmFadeLeft - FrameStep());
  }
}

void SoundManager::UpdateBgsFade() {
  if (BgsFadeLeft == -1) return;
  const double L = BgsFadeLeft;
  const double T = std::max(1, BgsFadeTotal);
  auto fadeOut = [&] {
    kit::SetSoundVolume(BgsFadingHandle,
                        KitVolume(std::trunc(L / T * BgsFadingVolume), VolumeFactor));
    if (BgsFadeLeft == 0) kit::StopSound(BgsFadingHandle);
  };
  if (*SoundState.CurrentBgs < 0) {
    fadeOut();
  } else {
    if (BgsFadingHandle == BgsHandle)
      BgsFadingHandle = 0;
    else
      fadeOut();
    kit::SetSoundVolume(
        BgsHandle,
        KitVolume(L * BgsStartVolume / T + std::trunc((T - L) / T * BgsVolume), VolumeFactor));
  }
  if (BgsFadeLeft == 0) {
    ReleaseHandle(kSoundBgs, BgsFadingHandle);
    BgsFadingHandle = 0;
    BgsFadeLeft = -1;
  } else {
    BgsFadeLeft = std::max(0, BgsFadeLeft - FrameStep());
  }
}

void SoundManager::UpdateEffects() {
  for (std::size_t i = 0; i < EffectHandles.size();) {
    if (EffectDelays[i] != 0) {
      ++i;
      continue;
    }
    if (EffectHandles[i] == -1) {
      // The stop removes its own entry and every other of its channel; the pass goes on with
      // the entries after it, which may start in this frame too.
      const int channel = EffectChannels[i];
      std::size_t removedBefore = 0;
      for (std::size_t j = 0; j < i; ++j) {
        if (channel == -1 || EffectChannels[j] == channel) ++removedBefore;
      }
      StopEffects(channel);
      i -= removedBefore;
      continue;
    }
    kit::StartSound(EffectHandles[i], kit::kPlayOnce, 1);
    ++i;
  }
  for (std::size_t i = 0; i < EffectHandles.size();) {
    if (EffectDelays[i] == -1 && kit::IsSoundPlaying(EffectHandles[i]) != 1) {
      // A channel-0 entry plays the slot's own sound, which a later entry may hold too (the
      // same effect again, playing or still waiting): that handle stays.
      bool held = false;
      for (std::size_t j = 0; j < EffectHandles.size() && !held; ++j) {
        held = j != i && EffectHandles[j] == EffectHandles[i];
      }
      if (!held) ReleaseHandle(kSoundSe, EffectHandles[i]);
      EffectHandles.erase(EffectHandles.begin() + static_cast<std::ptrdiff_t>(i));
      EffectDelays.erase(EffectDelays.begin() + static_cast<std::ptrdiff_t>(i));
      EffectChannels.erase(EffectChannels.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (EffectDelays[i] > 0)
      EffectDelays[i] = std::max(0, EffectDelays[i] - FrameStep());
    else if (EffectDelays[i] == 0)
      EffectDelays[i] = -1;
    ++i;
  }
}

int SoundManager::CurrentPositionMs(int kind) const {
  if (kind == kSoundBgm && BgmIsMidi) return TheMidiPlayer().PositionMs();
  int handle = kind == kSoundBgm ? BgmHandle : kind == kSoundBgs ? BgsHandle : 0;
  if (handle <= 0) return 0;
  int position = kit::GetSoundPosition(handle);
  return position > 0 ? position : 0;
}

int SoundManager::CurrentLengthMs(int kind) const {
  if (kind == kSoundBgm && BgmIsMidi) return TheMidiPlayer().LengthMs(MidiListItem);
  int handle = kind == kSoundBgm ? BgmHandle : kind == kSoundBgs ? BgsHandle : 0;
  if (handle <= 0) return 0;
  int length = kit::GetSoundLength(handle);
  return length > 0 ? length : 0;
}

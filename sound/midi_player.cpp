/*
 * Gates the calls to the kit's MIDI functions on one flag shared by the loader and the wrappers.
 * LoadMidiPlayer must succeed before a wrapper reaches the kit, and UnloadMidiPlayer closes the
 * gate again. The position and length readers go through the wrappers and pick one integer out of
 * the record filled there.
 */
#include "sound/midi_player.h"

#include <cstdint>
#include <cstring>

#include "platform/midi.h"

int MidiAvailable = 0;

namespace {

bool loaded = false;

// Copies the bytes because a byte buffer has no guaranteed int32_t alignment; the value is read in
// the machine's byte order.
int32_t ReadInt32(const uint8_t* bytes) {
  int32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace

// A failed search leaves the flag false, so a later call looks for a SoundFont again.
int LoadMidiPlayer() {
  if (loaded) return 0;
  if (kit::FindSoundFont().empty()) return 1;
  loaded = true;
  return 0;
}

void UnloadMidiPlayer() {
  if (!loaded) return;
  kit::GGS4CloseDevice();
  loaded = false;
}

bool IsMidiPlayerLoaded() { return loaded; }

MidiPlayer& TheMidiPlayer() {
  static MidiPlayer player;
  return player;
}

int MidiPlayer::OpenDevice(int device) {
  if (!loaded) return kMidiPlayerMissing;
  return kit::GGS4OpenDevice(device, nullptr);
}

int MidiPlayer::AddListFromMemory(const void* data, int size, int item) {
  if (!loaded) return kMidiPlayerMissing;
  return kit::GGS4AddListFromMemory(data, size, 1, item);
}

void MidiPlayer::DeleteListItem(int item) {
  if (loaded) kit::GGS4DeleteListItem(item);
}

void MidiPlayer::ClearList() {
  if (loaded) kit::GGS4ClearList();
}

int MidiPlayer::Play(int item, int startPosition, int keyShift) {
  if (!loaded) return kMidiPlayerMissing;
  return kit::GGS4Play(1, item, startPosition, 0, keyShift);
}

void MidiPlayer::Stop() {
  if (loaded) kit::GGS4Stop(0);
}

void MidiPlayer::StopAtOnce() {
  if (loaded) kit::StopMidiAtOnce();
}

void MidiPlayer::Pause() {
  if (loaded) kit::GGS4Pause();
}

void MidiPlayer::Restart() {
  if (loaded) kit::GGS4Restart();
}

void MidiPlayer::SetMasterTempo(float tempo) {
  if (loaded) kit::GGS4SetMasterTempo(tempo);
}

void MidiPlayer::SetMasterVolume(int volume) {
  if (loaded) kit::GGS4SetMasterVolume(volume);
}

void MidiPlayer::GetPlayerStatus(void* buffer) {
  if (loaded) kit::GGS4GetPlayerStatus(buffer, 20);
}

int MidiPlayer::GetSmfInformation(void* buffer, int item) {
  if (!loaded) return kMidiPlayerMissing;
  return kit::GGS4GetSmfInformation(buffer, 36, item);
}

// The record starts zeroed, so the position reads 0 while the player is not loaded.
int MidiPlayer::PositionMs() {
  uint8_t status[20] = {};
  GetPlayerStatus(status);
  return ReadInt32(status + 8);
}

// The wrapper's result is dropped; without a loaded player the zeroed record gives length 0.
int MidiPlayer::LengthMs(int item) {
  uint8_t information[36] = {};
  GetSmfInformation(information, item);
  return ReadInt32(information + 4);
}

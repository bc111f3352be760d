// The SDL audio device that plays the kit mixer's output.
#include <SDL.h>

#include <atomic>
#include <cstring>

#include "platform/audio.h"
#include "platform/audio_mixer.h"

namespace kit {
namespace {

SDL_AudioDeviceID device = 0;
std::atomic<bool> open{false};

void Callback(void*, Uint8* stream, int length) {
  MixSoundOutput(reinterpret_cast<float*>(stream),
                 length / static_cast<int>(sizeof(float) * kMixChannels));
}

SDL_AudioDeviceID OpenDevice() {
  SDL_AudioSpec want{};
  want.freq = kMixRate;
  want.format = AUDIO_F32SYS;
  want.channels = kMixChannels;
  want.samples = 1024;
  want.callback = Callback;
  SDL_AudioSpec have{};
  return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
}

bool subsystem = false;  // SDL's audio was started as a subsystem (else the dummy driver alone)

}  // namespace

bool OpenAudioOutput() {
  if (open) return true;
  subsystem = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (subsystem) device = OpenDevice();
  if (device == 0) {
    // Without a sound card the dummy driver still takes the output at the real rate, so that
    // sounds advance and end as they would when heard.
    if (subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem = false;
    if (SDL_AudioInit("dummy") != 0) return false;
    device = OpenDevice();
    if (device == 0) {
      SDL_AudioQuit();
      return false;
    }
  }
  audio::StartWorker();
  open = true;
  SDL_PauseAudioDevice(device, 0);
  return true;
}

void CloseAudioOutput() {
  if (!open) return;
  SDL_CloseAudioDevice(device);
  device = 0;
  audio::StopWorker();
  if (subsystem)
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  else
    SDL_AudioQuit();
  open = false;
}

bool IsAudioOutputOpen() { return open; }

void OpenAudioOutputWithWindow() {
  static bool tried = false;
  if (tried || open) return;
  // Only the SDL back end starts SDL's video; headless runs never open a device.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  tried = true;
  OpenAudioOutput();
}

}  // namespace kit

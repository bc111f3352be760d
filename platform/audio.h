// The kit mixer's output side. The mixer adds every playing voice (sounds and MIDI) into one
// stereo stream of 32-bit floats at kMixRate. With the SDL back end an audio device pulls it and a
// worker thread decodes music ahead into each voice's ring; without a device (headless) nothing
// plays until someone pulls the output with MixSoundOutput, which then also decodes ahead on the
// calling thread, so tests read exactly what would have been heard.
#pragma once

#include <functional>

namespace kit {

constexpr int kMixRate = 48000;
constexpr int kMixChannels = 2;

// Opens the SDL audio device and starts the decoding worker; false when no device can be opened
// (the game then plays silently). Only the SDL back end calls this.
bool OpenAudioOutput();
// Stops the device and the worker; sounds stay.
void CloseAudioOutput();
bool IsAudioOutputOpen();
// Opens the device once, the first time a sound starts while an SDL window exists (so that the
// game has sound even when its back end did not open the device itself).
void OpenAudioOutputWithWindow();

// Mixes the next frames into out (frames x 2 floats, interleaved left/right, overwritten). For
// headless use and for the device callback; decodes ahead first when no worker runs.
void MixSoundOutput(float* out, int frames);

// A source of frames mixed after the sounds (the MIDI synthesiser). It is called with the mixer's
// lock held and adds frames x 2 floats into out. An empty function removes it.
void SetExtraAudioSource(std::function<void(float* out, int frames)> source);

// Runs a function with the mixer's lock held, for state shared with an extra source.
void WithMixerLock(const std::function<void()>& work);

}  // namespace kit

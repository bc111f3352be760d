// Kit sounds: sound handles made from WAV, Ogg Vorbis, Ogg Opus or MP3 files (read through the
// kit file layer, so archive members work) or from file images in memory, played by the kit's
// own mixer. Every call on handle 0, -1 or a deleted handle fails without effect.
// Volumes are kit volumes 0-255 turned into gain by the volume curve in force; pan runs from -255
// (left only) through 0 (centre) to 255 (right only); frequencies are in Hz.
#pragma once

#include <cstddef>
#include <string>

namespace kit {

// How the next sound made is kept: 0 the compressed file image is kept and decoded while it
// plays (music), 1 the whole sound is decoded at creation (effects).
void SetSoundLoadOption(int option);
int GetSoundLoadOption();
// The data type that goes with the load option (0 or 2); recorded, it does not change decoding.
void SetSoundLoadDataType(int type);
// The output option of the start-up set-up; recorded only.
void SetSoundOutputOption(int option);

// The volume curve used by SetSoundVolume: 0 the current curve, 1 the older curve (game data of
// version 210 and below). Takes effect for volumes set after the call.
void SetVolumeCurveOption(int option);
int GetVolumeCurveOption();
// The two curves as gain factors for a kit volume (clamped to 0..255).
double CurrentVolumeCurve(int volume);
double OlderVolumeCurve(int volume);

// Makes a sound from a whole file image in memory (the bytes are copied); a handle, -1 when the
// data is no sound the kit can decode. bufferCount is accepted for the callers' sake.
int CreateSoundFromFileImage(const void* bytes, std::size_t size, int bufferCount = 3);
// Makes a sound from a file, read through the kit file layer; -1 on failure.
int LoadSoundFile(const std::string& path);
// Loads a file as music (always decoded while it plays); -1 on failure.
int LoadMusicFile(const std::string& path);
// A new handle that plays the same data as another, with its own position and settings copied
// from it (stopped); -1 for a bad handle.
int DuplicateSound(int handle);
// Deletes one sound; false for a bad handle.
bool DeleteSound(int handle);
// Deletes every sound. The argument is accepted for the callers' sake.
void DeleteAllSounds(int option = 0);
// Number of live sound handles.
int CountSounds();

// StartSound play types.
constexpr int kPlayOnce = 1;   // plays to the end, then stops
constexpr int kPlayLoop = 3;   // loops between the loop points until stopped
// Starts a sound. With restart 1 it plays from the top, with 0 from where it stands.
// 0 on success, -1 for a bad handle.
int StartSound(int handle, int playType, int restart = 1);
// Stops a sound where it stands; -1 for a bad handle.
int StopSound(int handle);
// 1 while the sound plays, 0 when it does not, -1 for a bad handle.
int IsSoundPlaying(int handle);

// Volume 0-255 (values outside are clamped); -1 for a bad handle.
int SetSoundVolume(int handle, int volume);
int GetSoundVolume(int handle);
// Pan -255..255; -1 for a bad handle.
int SetSoundPan(int handle, int pan);
int GetSoundPan(int handle);
// Playback frequency in Hz (speed and pitch together); -1 or 0 goes back to the sound's own.
int SetSoundFrequency(int handle, int frequency);
// The sound's own sample rate in Hz; -1 for a bad handle.
int GetSoundFrequency(int handle);
// The frequency it plays at now in Hz; -1 for a bad handle.
int GetSoundPlayFrequency(int handle);

// Position in milliseconds or samples (sample frames of the sound's own rate).
int SetSoundPosition(int handle, int milliseconds);
int GetSoundPosition(int handle);
int SetSoundPositionSample(int handle, long long sample);
long long GetSoundPositionSample(int handle);
// The length in milliseconds or samples; -1 for a bad handle.
int GetSoundLength(int handle);
long long GetSoundTotalSamples(int handle);

// Loop points of the loop play type. The loop end 0 means the end of the sound. A sound made from
// an Ogg file with "LOOPSTART=" and "LOOPLENGTH=" comments starts with those loop points.
int SetSoundLoopStartTime(int handle, int milliseconds);
int SetSoundLoopStartSample(int handle, long long sample);
int SetSoundLoopEndSample(int handle, long long sample);
long long GetSoundLoopStartSample(int handle);
long long GetSoundLoopEndSample(int handle);

}  // namespace kit

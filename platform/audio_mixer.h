// Inside the kit mixer: the voices behind sound handles, shared by the sound calls, the mixing
// and the device output. Not for the engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio_decoders.h"

struct SpeexResamplerState_;

namespace kit::audio {

// The data of a sound, shared by a handle and its duplicates.
struct SoundData {
  SoundInfo info;
  bool streamed = false;
  std::shared_ptr<const std::vector<uint8_t>> image;  // the file image, for streamed sounds
  std::vector<float> samples;                         // decoded frames, for the others
};

// Single-producer, single-consumer ring of float frames. The decoding side writes, the mixer
// reads; Reset only while both sides are locked out.
class FrameRing {
 public:
  void Allocate(int channels, std::size_t frames);
  std::size_t Readable() const;
  std::size_t Writable() const;
  std::size_t Write(const float* frames, std::size_t count);
  // The readable frames that lie in one piece from the read position, at most count; they stay
  // valid until Skip passes them.
  std::size_t Peek(const float*& frames, std::size_t count) const;
  // Moves the read position on by count frames (at most the readable ones).
  void Skip(std::size_t count);
  void Reset();

 private:
  int channels_ = 1;
  std::size_t capacity_ = 0;  // frames, a power of two
  std::vector<float> buffer_;
  std::atomic<std::size_t> written_{0};
  std::atomic<std::size_t> read_{0};
};

struct Voice {
  std::shared_ptr<const SoundData> data;

  // Settings and play state, under the mixer lock.
  bool playing = false;
  bool loop = false;
  long long position = 0;  // the next frame the mixer takes
  long long loopStart = 0;
  long long loopEnd = 0;   // 0: the end of the sound
  int volume = 255;
  int pan = 0;
  int frequency = 0;       // 0: the sound's own
  float gainLeft = 1.0f;
  float gainRight = 1.0f;

  // Resampling, touched by the mixer only (created under the mixer lock).
  SpeexResamplerState_* resampler = nullptr;
  int resamplerRate = 0;
  int tailFrames = -1;        // zero frames still to feed after the end, -1 before the end

  // Streaming: the decoder belongs to whoever holds decodeLock; the mixer never takes it.
  std::mutex decodeLock;
  std::unique_ptr<Decoder> decoder;
  FrameRing ring;
  long long producePosition = 0;
  bool produceLoop = false;
  long long produceLoopStart = 0;
  long long produceLoopEnd = 0;
  std::atomic<bool> seekPending{false};
  std::atomic<bool> producerDone{false};

  ~Voice();
};

// A movie's sound: stereo frames at the mix rate, written by the movie's decoding, read by the
// mixer. Not a sound handle: CountSounds and DeleteAllSounds do not see it.
struct MovieVoice {
  FrameRing ring;
  std::atomic<float> gain{1.0f};
  std::atomic<bool> running{false};
  std::atomic<long long> consumed{0};  // frames the mixer has taken since the last reset
};

// Adds a movie voice to the mix, and takes it out again.
void AddMovieVoice(const std::shared_ptr<MovieVoice>& voice);
void RemoveMovieVoice(const MovieVoice* voice);

// The frame where a voice's play or loop region ends.
long long RegionEnd(const SoundInfo& info, bool loop, long long loopStart, long long loopEnd);
// The frame a loop goes back to.
long long LoopTarget(const SoundInfo& info, long long loopStart, long long loopEnd);

// Decodes ahead into the rings of every playing streamed voice (the worker, or a headless pull).
void FillStreams();
// True while the decoding worker runs.
bool WorkerRunning();
void StartWorker();
void StopWorker();

}  // namespace kit::audio

// The kit mixer and the sound calls. The main thread changes voices under one short lock; the
// mixing runs under that lock and never decodes: streamed voices are decoded ahead into rings by
// the worker thread (with an audio device) or by the pulling thread (headless), each voice under
// its own decode lock, which the mixing never takes.
#include "platform/audio_mixer.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <thread>

#include "platform/audio.h"
#include "platform/handles.h"
#include "platform/sound.h"

namespace kit {
namespace audio {
namespace {

constexpr std::size_t kRingFrames = 32768;   // about 0.7 s of music decoded ahead
constexpr int kMixBlock = 1024;              // output frames mixed in one pass
constexpr int kResamplerQuality = 3;
constexpr int kLowestFrequency = 100;        // Hz
constexpr int kHighestFrequency = 8 * kMixRate;
constexpr long kDecodeChunk = 4096;

struct MixerState {
  std::mutex lock;  // the voice settings, the playing list and the extra source
  std::vector<std::shared_ptr<Voice>> playing;
  std::function<void(float*, int)> extraSource;
  std::vector<std::shared_ptr<MovieVoice>> movieVoices;
  std::vector<float> resampledBlock;  // one voice's resampled frames
  std::vector<float> accumulator;

  // Main thread only.
  HandleTable<std::shared_ptr<Voice>> sounds{HandleKind::Sound};
  int loadOption = 0;
  int loadDataType = 0;
  int outputOption = 0;
  int curveOption = 0;

  // The decoding worker.
  std::mutex workerLock;
  std::condition_variable workerWake;
  std::thread worker;
  bool workerStop = false;
  std::atomic<bool> workerRunning{false};
};

MixerState& Mixer() {
  static MixerState* state = [] {
    auto* s = new MixerState;
    RegisterHandleCloser(HandleKind::Sound, [](int handle) { return DeleteSound(handle); });
    return s;
  }();
  return *state;
}

std::shared_ptr<Voice> Find(int handle) {
  auto* found = Mixer().sounds.Find(handle);
  return found ? *found : nullptr;
}

void UpdateGains(Voice& voice, int curveOption) {
  double gain = curveOption == 1 ? OlderVolumeCurve(voice.volume) : CurrentVolumeCurve(voice.volume);
  // Balance: the channel away from the pan keeps (255 - |pan|) / 255 of its level, the near
  // channel keeps its full level.
  double far = (255.0 - std::abs(voice.pan)) / 255.0;
  voice.gainLeft = static_cast<float>(gain * (voice.pan > 0 ? far : 1.0));
  voice.gainRight = static_cast<float>(gain * (voice.pan < 0 ? far : 1.0));
}

int PlayRate(const Voice& voice) {
  return voice.frequency > 0 ? voice.frequency : voice.data->info.rate;
}

// Keeps the voice's resampler in step with its play rate; under the mixer lock. A voice played
// at the mix rate has none: one kept from before would hold frames long past, heard when the
// rate moves off the mix rate again.
void PrepareResampler(Voice& voice) {
  int rate = PlayRate(voice);
  if (rate == kMixRate) {
    if (voice.resampler) speex_resampler_destroy(voice.resampler);
    voice.resampler = nullptr;
    return;
  }
  if (!voice.resampler) {
    int error = 0;
    voice.resampler = speex_resampler_init(static_cast<spx_uint32_t>(voice.data->info.channels),
                                           static_cast<spx_uint32_t>(rate), kMixRate,
                                           kResamplerQuality, &error);
    if (voice.resampler) speex_resampler_skip_zeros(voice.resampler);
    voice.resamplerRate = rate;
  } else if (voice.resamplerRate != rate) {
    speex_resampler_set_rate(voice.resampler, static_cast<spx_uint32_t>(rate), kMixRate);
    voice.resamplerRate = rate;
  }
}

// A voice that starts again from a frame starts its resampler afresh. A new resampler rather than
// a reset one: a reset leaves part of the filter's memory of the second channel, heard as the
// sound before the move in the first frames after it.
void ResetResampler(Voice& voice) {
  voice.tailFrames = -1;
  if (voice.resampler) {
    speex_resampler_destroy(voice.resampler);
    voice.resampler = nullptr;
    PrepareResampler(voice);
  }
}

void AddPlaying(const std::shared_ptr<Voice>& voice) {
  auto& list = Mixer().playing;
  if (std::find(list.begin(), list.end(), voice) == list.end()) list.push_back(voice);
}

void RemovePlaying(const std::shared_ptr<Voice>& voice) {
  auto& list = Mixer().playing;
  list.erase(std::remove(list.begin(), list.end(), voice), list.end());
}

// Moves a voice to a frame and, for a streamed voice, restarts its decoding there with the loop
// settings of the moment. Takes the decode lock, then the mixer lock for a moment. A voice that
// goes on (goesOn: a play without restart, a streamed voice decoding again after its loop
// points moved) from the frame it is at keeps its resampler, whose filter holds the frames just
// before: it sounds as if it had never stopped. Any other start begins the resampler afresh.
void Reposition(const std::shared_ptr<Voice>& voice, long long frame, bool startPlaying,
                bool loop, bool goesOn = false) {
  Voice& v = *voice;
  std::unique_lock<std::mutex> decode(v.decodeLock, std::defer_lock);
  if (v.data->streamed) decode.lock();
  {
    std::lock_guard<std::mutex> guard(Mixer().lock);
    frame = std::clamp<long long>(frame, 0, v.data->info.frames);
    if (!goesOn || frame != v.position || v.tailFrames >= 0) ResetResampler(v);
    v.position = frame;
    if (startPlaying) {
      v.loop = loop;
      v.playing = true;
      PrepareResampler(v);
      AddPlaying(voice);
    }
    if (v.data->streamed) {
      v.ring.Reset();
      v.producePosition = frame;
      v.produceLoop = v.loop;
      v.produceLoopStart = v.loopStart;
      v.produceLoopEnd = v.loopEnd;
      v.producerDone = false;
      v.seekPending = true;
    }
  }
  if (v.data->streamed && v.decoder) {
    v.decoder->Seek(frame);
    v.seekPending = false;
  }
  if (startPlaying && WorkerRunning()) Mixer().workerWake.notify_one();
}

// The voice's next source frames in one piece, read in place: a run of a decoded sound's samples
// or of a stream's ring, at most max frames and never across the end of the play region (at the
// end of a loop the position goes back to the loop start first). 0 when nothing can be read now;
// ended is set too when the sound has no more frames. Under the mixer lock.
long SourceSpan(Voice& v, long max, const float*& frames, bool& ended) {
  const SoundInfo& info = v.data->info;
  ended = false;
  for (int guard = 0; guard < 4; ++guard) {
    long long end = RegionEnd(info, v.loop, v.loopStart, v.loopEnd);
    if (v.position >= end) {
      long long target = LoopTarget(info, v.loopStart, v.loopEnd);
      if (v.loop && end > target) {
        v.position = target;
        continue;
      }
      ended = true;
      return 0;
    }
    long want = static_cast<long>(std::min<long long>(max, end - v.position));
    if (!v.data->streamed) {
      frames = v.data->samples.data() + static_cast<std::size_t>(v.position) * info.channels;
      return want;
    }
    long got = static_cast<long>(v.ring.Peek(frames, static_cast<std::size_t>(want)));
    if (got == 0 && v.producerDone && !v.seekPending) ended = true;
    return got;  // 0: not decoded yet, the rest of this pass is silent
  }
  ended = true;
  return 0;
}

// Takes count frames of the span last handed out.
void Consume(Voice& v, long count) {
  if (v.data->streamed) v.ring.Skip(static_cast<std::size_t>(count));
  v.position += count;
}

// Adds frames of a voice's channels into the stereo accumulator with the voice's gains.
void Accumulate(const float* source, int channels, long frames, float left, float right,
                float* accumulator) {
  if (channels == 1) {
    for (long i = 0; i < frames; ++i) {
      accumulator[i * 2] += source[i] * left;
      accumulator[i * 2 + 1] += source[i] * right;
    }
  } else {
    for (long i = 0; i < frames; ++i) {
      accumulator[i * 2] += source[i * 2] * left;
      accumulator[i * 2 + 1] += source[i * 2 + 1] * right;
    }
  }
}

// Adds one voice's next frames into the stereo accumulator; false when the voice has ended.
// The source frames are read where they lie (the decoded samples or the ring) and handed to the
// resampler from there; only the resampler's output passes through a block of its own.
bool MixVoice(Voice& v, float* accumulator, int frames) {
  MixerState& m = Mixer();
  const int channels = v.data->info.channels;
  const float left = v.gainLeft, right = v.gainRight;
  long produced = 0;
  bool ended = false;
  if (PlayRate(v) == kMixRate || !v.resampler) {
    while (produced < frames) {
      const float* source = nullptr;
      long got = SourceSpan(v, frames - produced, source, ended);
      if (got == 0) break;
      Accumulate(source, channels, got, left, right, accumulator + produced * 2);
      Consume(v, got);
      produced += got;
    }
    return !ended;
  }
  if (v.resamplerRate != PlayRate(v)) PrepareResampler(v);
  float* out = m.resampledBlock.data();
  int stalls = 0;
  while (produced < frames) {
    spx_uint32_t outLength = static_cast<spx_uint32_t>(frames - produced);
    spx_uint32_t inLength = 0;
    if (v.tailFrames < 0) {
      const float* source = nullptr;
      bool sourceEnded = false;
      long got = SourceSpan(v, 1L << 20, source, sourceEnded);
      if (got == 0) {
        if (!sourceEnded) break;  // a stream not decoded yet
        // After the last frame the resampler is fed zeros for its latency, so that the end of
        // the sound comes out of it.
        v.tailFrames = speex_resampler_get_input_latency(v.resampler);
        continue;
      }
      inLength = static_cast<spx_uint32_t>(got);
      speex_resampler_process_interleaved_float(v.resampler, source, &inLength,
                                                out + produced * channels, &outLength);
      Consume(v, static_cast<long>(inLength));
    } else {
      if (v.tailFrames == 0) {
        ended = true;
        break;
      }
      inLength = static_cast<spx_uint32_t>(v.tailFrames);
      speex_resampler_process_interleaved_float(v.resampler, nullptr, &inLength,
                                                out + produced * channels, &outLength);
      v.tailFrames -= static_cast<int>(inLength);
    }
    produced += outLength;
    if (inLength == 0 && outLength == 0 && ++stalls > 4) break;
  }
  Accumulate(out, channels, produced, left, right, accumulator);
  return !ended;
}

void MixBlock(float* out, int frames) {
  MixerState& m = Mixer();
  std::lock_guard<std::mutex> guard(m.lock);
  std::fill_n(out, frames * 2, 0.0f);
  for (std::size_t i = 0; i < m.playing.size();) {
    Voice& v = *m.playing[i];
    if (!MixVoice(v, out, frames)) {
      v.playing = false;
      m.playing.erase(m.playing.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
  for (const std::shared_ptr<MovieVoice>& movie : m.movieVoices) {
    if (!movie->running.load()) continue;
    const float gain = movie->gain.load();
    int done = 0;
    while (done < frames) {
      const float* source = nullptr;
      std::size_t got = movie->ring.Peek(source, static_cast<std::size_t>(frames - done));
      if (got == 0) break;
      Accumulate(source, 2, static_cast<long>(got), gain, gain, out + done * 2);
      movie->ring.Skip(got);
      done += static_cast<int>(got);
    }
    movie->consumed.fetch_add(done);
  }
  if (m.extraSource) m.extraSource(out, frames);
  for (int i = 0; i < frames * 2; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

// Decodes into one voice's ring until it is full or the sound ends.
// The decode lock is taken per chunk, so that a main-thread seek waits for one chunk at most.
void FillVoice(Voice& v) {
  const SoundInfo& info = v.data->info;
  float buffer[kDecodeChunk * 2];
  int guard = 0;
  while (true) {
    std::lock_guard<std::mutex> decode(v.decodeLock);
    if (!v.decoder || v.producerDone || v.ring.Writable() == 0) return;
    long long end = RegionEnd(info, v.produceLoop, v.produceLoopStart, v.produceLoopEnd);
    if (v.producePosition >= end) {
      long long target = LoopTarget(info, v.produceLoopStart, v.produceLoopEnd);
      if (v.produceLoop && end > target && ++guard < 4) {
        v.decoder->Seek(target);
        v.producePosition = target;
        continue;
      }
      if (!v.produceLoop || end <= target) v.producerDone = true;
      return;
    }
    long want = static_cast<long>(std::min<long long>(
        {static_cast<long long>(v.ring.Writable()), end - v.producePosition, kDecodeChunk}));
    long got = v.decoder->Read(buffer, want);
    if (got <= 0) {
      // The stream ended before its stated length: treat the end as reached here.
      long long target = LoopTarget(info, v.produceLoopStart, v.produceLoopEnd);
      if (v.produceLoop && v.producePosition > target && ++guard < 4) {
        v.decoder->Seek(target);
        v.producePosition = target;
        continue;
      }
      v.producerDone = true;
      return;
    }
    v.ring.Write(buffer, static_cast<std::size_t>(got));
    v.producePosition += got;
    guard = 0;
  }
}

std::shared_ptr<Voice> NewVoice(std::shared_ptr<const SoundData> data,
                                std::unique_ptr<Decoder> opened = nullptr) {
  auto voice = std::make_shared<Voice>();
  voice->data = std::move(data);
  const SoundInfo& info = voice->data->info;
  if (voice->data->streamed) {
    // The decoder the sound was made with is the first voice's: its file is not walked again.
    voice->decoder = opened ? std::move(opened)
                            : OpenDecoder(MakeMemoryStreamView(voice->data->image->data(),
                                                               voice->data->image->size(),
                                                               voice->data->image));
    if (!voice->decoder) return nullptr;
    voice->ring.Allocate(info.channels, kRingFrames);
  }
  if (info.loopStart > 0 && info.loopStart < info.frames) voice->loopStart = info.loopStart;
  if (info.loopLength > 0) voice->loopEnd = std::max<long long>(info.loopStart, 0) + info.loopLength;
  UpdateGains(*voice, Mixer().curveOption);
  return voice;
}

// Frames of a sound decoded whole that are reserved ahead at most (about 95 s at 44.1 kHz).
constexpr long long kLargestReservedFrames = 1LL << 22;

int CreateSound(const void* bytes, std::size_t size, bool streamed) {
  if (!bytes || size == 0) return -1;
  auto image = std::make_shared<std::vector<uint8_t>>(static_cast<const uint8_t*>(bytes),
                                                      static_cast<const uint8_t*>(bytes) + size);
  auto decoder = OpenDecoder(MakeMemoryStreamView(image->data(), image->size(), image));
  if (!decoder) return -1;
  // A file's own rate is held to the range a play frequency may take: one far outside it would
  // make the resampler's work unbounded.
  const int rate = decoder->Info().rate;
  if (rate < kLowestFrequency || rate > kHighestFrequency) return -1;
  auto data = std::make_shared<SoundData>();
  data->info = decoder->Info();
  data->streamed = streamed;
  if (streamed) {
    data->image = image;
  } else {
    const int channels = data->info.channels;
    // The length a file announces is only a guess of what it decodes to (a damaged one can
    // claim years): the room made ahead is capped, the rest grows as it comes.
    data->samples.reserve(static_cast<std::size_t>(
        std::clamp<long long>(data->info.frames, 0, kLargestReservedFrames) * channels));
    std::vector<float> chunk(kDecodeChunk * channels);
    while (true) {
      long got = decoder->Read(chunk.data(), kDecodeChunk);
      if (got <= 0) break;
      data->samples.insert(data->samples.end(), chunk.begin(), chunk.begin() + got * channels);
    }
    data->info.frames = static_cast<long long>(data->samples.size() / channels);
    decoder.reset();
  }
  auto voice = NewVoice(data, std::move(decoder));
  if (!voice) return -1;
  return Mixer().sounds.Add(voice);
}

}  // namespace

// ---- FrameRing ----

void FrameRing::Allocate(int channels, std::size_t frames) {
  channels_ = channels;
  capacity_ = 1;
  while (capacity_ < frames) capacity_ <<= 1;
  buffer_.assign(capacity_ * static_cast<std::size_t>(channels), 0.0f);
  Reset();
}

std::size_t FrameRing::Readable() const {
  return written_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed);
}

std::size_t FrameRing::Writable() const {
  return capacity_ - (written_.load(std::memory_order_relaxed) -
                      read_.load(std::memory_order_acquire));
}

std::size_t FrameRing::Write(const float* frames, std::size_t count) {
  count = std::min(count, Writable());
  std::size_t at = written_.load(std::memory_order_relaxed);
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t slot = ((at + i) & (capacity_ - 1)) * channels_;
    for (int c = 0; c < channels_; ++c) buffer_[slot + c] = frames[i * channels_ + c];
  }
  written_.store(at + count, std::memory_order_release);
  return count;
}

std::size_t FrameRing::Peek(const float*& frames, std::size_t count) const {
  std::size_t at = read_.load(std::memory_order_relaxed);
  std::size_t slot = at & (capacity_ - 1);
  count = std::min({count, Readable(), capacity_ - slot});
  frames = buffer_.data() + slot * static_cast<std::size_t>(channels_);
  return count;
}

void FrameRing::Skip(std::size_t count) {
  count = std::min(count, Readable());
  read_.store(read_.load(std::memory_order_relaxed) + count, std::memory_order_release);
}

void FrameRing::Reset() {
  written_.store(0);
  read_.store(0);
}

Voice::~Voice() {
  if (resampler) speex_resampler_destroy(resampler);
}

long long RegionEnd(const SoundInfo& info, bool loop, long long loopStart, long long loopEnd) {
  if (loop && loopEnd > 0 && loopEnd <= info.frames && loopEnd > loopStart) return loopEnd;
  return info.frames;
}

long long LoopTarget(const SoundInfo& info, long long loopStart, long long loopEnd) {
  // The same end as RegionEnd's: a loop end at or before the loop start counts as none.
  long long end = RegionEnd(info, true, loopStart, loopEnd);
  return (loopStart >= 0 && loopStart < end) ? loopStart : 0;
}

void FillStreams() {
  std::vector<std::shared_ptr<Voice>> streamed;
  {
    std::lock_guard<std::mutex> guard(Mixer().lock);
    for (auto& voice : Mixer().playing)
      if (voice->data->streamed) streamed.push_back(voice);
  }
  for (auto& voice : streamed) FillVoice(*voice);
}

bool WorkerRunning() { return Mixer().workerRunning; }

void StartWorker() {
  MixerState& m = Mixer();
  if (m.workerRunning) return;
  m.workerStop = false;
  m.workerRunning = true;
  m.worker = std::thread([&m] {
    std::unique_lock<std::mutex> lock(m.workerLock);
    while (!m.workerStop) {
      lock.unlock();
      FillStreams();
      lock.lock();
      m.workerWake.wait_for(lock, std::chrono::milliseconds(10));
    }
  });
}

void StopWorker() {
  MixerState& m = Mixer();
  if (!m.workerRunning) return;
  {
    std::lock_guard<std::mutex> lock(m.workerLock);
    m.workerStop = true;
  }
  m.workerWake.notify_one();
  m.worker.join();
  m.workerRunning = false;
}

}  // namespace audio

using audio::Find;
using audio::Mixer;

// ---- Output ----

void MixSoundOutput(float* out, int frames) {
  auto& m = Mixer();
  {
    std::lock_guard<std::mutex> guard(m.lock);
    if (m.resampledBlock.empty()) {
      m.resampledBlock.assign(audio::kMixBlock * 2, 0.0f);
    }
  }
  while (frames > 0) {
    int block = std::min(frames, audio::kMixBlock);
    if (!audio::WorkerRunning()) audio::FillStreams();
    audio::MixBlock(out, block);
    out += block * 2;
    frames -= block;
  }
}

void SetExtraAudioSource(std::function<void(float*, int)> source) {
  std::lock_guard<std::mutex> guard(Mixer().lock);
  Mixer().extraSource = std::move(source);
}

void audio::AddMovieVoice(const std::shared_ptr<audio::MovieVoice>& voice) {
  std::lock_guard<std::mutex> guard(Mixer().lock);
  Mixer().movieVoices.push_back(voice);
}

void audio::RemoveMovieVoice(const audio::MovieVoice* voice) {
  std::lock_guard<std::mutex> guard(Mixer().lock);
  auto& list = Mixer().movieVoices;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [voice](const std::shared_ptr<audio::MovieVoice>& v) { return v.get() == voice; }),
             list.end());
}

void WithMixerLock(const std::function<void()>& work) {
  std::lock_guard<std::mutex> guard(Mixer().lock);
  work();
}

// ---- Options and curves ----

void SetSoundLoadOption(int option) { Mixer().loadOption = option; }
int GetSoundLoadOption() { return Mixer().loadOption; }
void SetSoundLoadDataType(int type) { Mixer().loadDataType = type; }
void SetSoundOutputOption(int option) { Mixer().outputOption = option; }
void SetVolumeCurveOption(int option) { Mixer().curveOption = option == 1 ? 1 : 0; }
int GetVolumeCurveOption() { return Mixer().curveOption; }

// The current curve is a decibel law over the kit's range: gain = 10^(-2 x (255 - v) / 255),
// i.e. 0 dB at 255 falling evenly to -40 dB at 1, and silence at 0.
double CurrentVolumeCurve(int volume) {
  volume = std::clamp(volume, 0, 255);
  if (volume == 0) return 0.0;
  return std::pow(10.0, -2.0 * (255 - volume) / 255.0);
}

// The older curve, for game data whose volumes run 0-100: linear amplitude, gain = v / 100,
// full from 100 up.
double OlderVolumeCurve(int volume) {
  volume = std::clamp(volume, 0, 255);
  return std::min(volume, 100) / 100.0;
}

// ---- Creating and deleting ----

int CreateSoundFromFileImage(const void* bytes, std::size_t size, int bufferCount) {
  (void)bufferCount;
  return audio::CreateSound(bytes, size, Mixer().loadOption == 0);
}

int LoadSoundFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) return -1;
  return audio::CreateSound(bytes.data(), bytes.size(), Mixer().loadOption == 0);
}

int LoadMusicFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) return -1;
  return audio::CreateSound(bytes.data(), bytes.size(), true);
}

int DuplicateSound(int handle) {
  auto source = Find(handle);
  if (!source) return -1;
  auto copy = audio::NewVoice(source->data);
  if (!copy) return -1;
  {
    std::lock_guard<std::mutex> guard(Mixer().lock);
    copy->volume = source->volume;
    copy->pan = source->pan;
    copy->frequency = source->frequency;
    copy->loopStart = source->loopStart;
    copy->loopEnd = source->loopEnd;
    copy->gainLeft = source->gainLeft;
    copy->gainRight = source->gainRight;
  }
  return Mixer().sounds.Add(copy);
}

bool DeleteSound(int handle) {
  auto voice = Find(handle);
  if (!voice) return false;
  {
    std::lock_guard<std::mutex> guard(Mixer().lock);
    voice->playing = false;
    audio::RemovePlaying(voice);
  }
  Mixer().sounds.Remove(handle);
  return true;
}

void DeleteAllSounds(int option) {
  (void)option;
  {
    std::lock_guard<std::mutex> guard(Mixer().lock);
    for (auto& voice : Mixer().playing) voice->playing = false;
    Mixer().playing.clear();
  }
  Mixer().sounds.Clear();
}

int CountSounds() { return static_cast<int>(Mixer().sounds.Count()); }

// ---- Playing ----

int StartSound(int handle, int playType, int restart) {
  auto voice = Find(handle);
  if (!voice) return -1;
  OpenAudioOutputWithWindow();
  long long from = 0;
  {
    std::lock_guard<std::mutex> guard(Mixer().lock);
    if (!restart && voice->position < voice->data->info.frames) from = voice->position;
  }
  audio::Reposition(voice, from, true, playType == kPlayLoop, !restart);
  return 0;
}

int StopSound(int handle) {
  auto voice = Find(handle);
  if (!voice) return -1;
  std::lock_guard<std::mutex> guard(Mixer().lock);
  voice->playing = false;
  audio::RemovePlaying(voice);
  return 0;
}

int IsSoundPlaying(int handle) {
  auto voice = Find(handle);
  if (!voice) return -1;
  std::lock_guard<std::mutex> guard(Mixer().lock);
  return voice->playing ? 1 : 0;
}

int SetSoundVolume(int handle, int volume) {
  auto voice = Find(handle);
  if (!voice) return -1;
  std::lock_guard<std::mutex> guard(Mixer().lock);
  voice->volume = std::clamp(volume, 0, 255);
  audio::UpdateGains(*voice, Mixer().curveOption);
  return 0;
}

int GetSoundVolume(int handle) {
  auto voice = Find(handle);
  if (!voice) return -1;
  std::lock_guard<std::mutex> guard(Mixer().lock);
  return voice->volume;
}

int SetSoundPan(int handle, int pan) {
  auto voice = Find(handle);
  if (!voice) return -1;
  std::lock_guard<std::mutex> guard(Mixer().lock);
  voice->pan = std::clamp(pan, -255, 255);
  audio::UpdateGains(*voice, Mixer().curveOption);
  return 0;
}

int GetSoundPan(int handle) {
  auto voice = Find(handle);
  if (!voice) return -1;
  std::lock_guard<std::mutex> guard(Mixer().lock);
  return voice->pan;
}

int SetSoundFrequency(int handle, int frequency) {
  auto voice = Find(handle);
  if (!voice) return -1;
  std::lock_guard<std::mutex> guard(Mixer().lock);
  voice->frequency =
      frequency <= 0 ? 0 : std::clamp(frequency, audio::kLowestFrequency, audio::kHighestFrequency);
  if (voice->playing) audio::PrepareResampler(*voice);
  return 0;
}

int GetSoundFrequency(int handle) {
  auto voice = Find(handle);
  return voice ? voice->data->info.rate : -1;
}

int GetSoundPlayFrequency(int handle) {
  auto voice = Find(handle);
  if (!voice) return -1;
  std::lock_guard<std::mutex> guard(Mixer().lock);
  return audio::PlayRate(*voice);
}

// ---- Positions and loops ----

int SetSoundPositionSample(int handle, long long sample) {
  auto voice = Find(handle);
  if (!voice) return -1;
  bool playing, loop;
  {
    std::lock_guard<std::mutex> guard(Mixer().lock);
    playing = voice->playing;
    loop = voice->loop;
  }
  audio::Reposition(voice, sample, playing, loop);
  return 0;
}

int SetSoundPosition(int handle, int milliseconds) {
  auto voice = Find(handle);
  if (!voice) return -1;
  return SetSoundPositionSample(
      handle, static_cast<long long>(milliseconds) * voice->data->info.rate / 1000);
}

long long GetSoundPositionSample(int handle) {
  auto voice = Find(handle);
  if (!voice) return -1;
  std::lock_guard<std::mutex> guard(Mixer().lock);
  return voice->position;
}

namespace {

// The milliseconds of a frame count at a rate, held to what an int holds: a stream that does
// not state its length (a FLAC file of total 0) claims the largest count libsndfile has.
int MillisecondsOf(long long frames, int rate) {
  if (frames / rate >= std::numeric_limits<int>::max() / 1000)
    return std::numeric_limits<int>::max();
  return static_cast<int>(frames / rate * 1000 + frames % rate * 1000 / rate);
}

}  // namespace

int GetSoundPosition(int handle) {
  auto voice = Find(handle);
  if (!voice) return -1;
  std::lock_guard<std::mutex> guard(Mixer().lock);
  return MillisecondsOf(voice->position, voice->data->info.rate);
}

int GetSoundLength(int handle) {
  auto voice = Find(handle);
  if (!voice) return -1;
  return MillisecondsOf(voice->data->info.frames, voice->data->info.rate);
}

long long GetSoundTotalSamples(int handle) {
  auto voice = Find(handle);
  return voice ? voice->data->info.frames : -1;
}

namespace {

// Changes loop points; a playing streamed voice decodes again from where it is, so that what is
// decoded ahead follows the new points.
int ChangeLoop(int handle, long long start, long long end, bool setStart, bool setEnd) {
  auto voice = Find(handle);
  if (!voice) return -1;
  bool playing, loop;
  long long position;
  {
    std::lock_guard<std::mutex> guard(Mixer().lock);
    if (setStart) voice->loopStart = std::max<long long>(0, start);
    if (setEnd) voice->loopEnd = std::max<long long>(0, end);
    playing = voice->playing;
    loop = voice->loop;
    position = voice->position;
  }
  if (voice->data->streamed && playing) audio::Reposition(voice, position, true, loop, true);
  return 0;
}

}  // namespace

int SetSoundLoopStartTime(int handle, int milliseconds) {
  auto voice = Find(handle);
  if (!voice) return -1;
  return ChangeLoop(handle,
                    static_cast<long long>(milliseconds) * voice->data->info.rate / 1000, 0,
                    true, false);
}

int SetSoundLoopStartSample(int handle, long long sample) {
  return ChangeLoop(handle, sample, 0, true, false);
}

int SetSoundLoopEndSample(int handle, long long sample) {
  return ChangeLoop(handle, 0, sample, false, true);
}

long long GetSoundLoopStartSample(int handle) {
  auto voice = Find(handle);
  if (!voice) return -1;
  std::lock_guard<std::mutex> guard(Mixer().lock);
  return voice->loopStart;
}

long long GetSoundLoopEndSample(int handle) {
  auto voice = Find(handle);
  if (!voice) return -1;
  std::lock_guard<std::mutex> guard(Mixer().lock);
  return voice->loopEnd;
}

}  // namespace kit

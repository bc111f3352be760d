// Kit movies: the clock, the frame on show and the sound of each movie. The kit clock times a
// movie at its rate, stopped while paused and set by seeks; the frame on show is the last whose
// start time has come. With a window, one worker thread decodes every playing movie ahead (a few
// frames, a little sound) and the message pump only swaps the due frame into the image; headless,
// and whenever no worker runs, the pump decodes on the calling thread up to the frame due. The
// sound is decoded ahead into the movie's mixer voice, follows the clock and is re-aligned when it
// drifts from it. Each movie's state is under its own lock; the image stores and the draw state
// are touched by the main thread only.
#include "platform/movie.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <map>
#include <mutex>
#include <numeric>
#include <thread>

#include "platform/audio.h"
#include "platform/audio_mixer.h"
#include "platform/backend.h"
#include "platform/file.h"
#include "platform/movie_images.h"
#include "platform/movie_source.h"
#include "platform/render_core.h"
#include "platform/time.h"

namespace kit {

namespace movie {

namespace {

// Decoded frames held ahead while the sound is decoded ahead (at least a few, at most this many
// bytes of pixels); sound decoded ahead into the voice (microseconds).
constexpr std::size_t kMinQueuedFrames = 4;
constexpr std::size_t kMaxQueuedPixelBytes = 24u << 20;
constexpr int64_t kSoundAheadUs = 200000;
// Sound that drifts from the clock by more than this is re-aligned.
constexpr int64_t kSoundDriftUs = 40000;
// Sound fed is kept this long (more than the voice holds ahead of the clock).
constexpr int64_t kFedSoundKeptUs = 1000000;
// Steps spent looking for the first frame of a file.
constexpr int kFirstFrameSteps = 100000;
constexpr std::size_t kVoiceRingFrames = 32768;
// The worker decodes this many frames ahead and wakes this often.
constexpr std::size_t kWorkerFramesAhead = 4;
constexpr auto kWorkerPeriod = std::chrono::milliseconds(4);
constexpr int kResamplerQuality = 3;

struct Movie {
  std::mutex lock;
  int image = 0;
  std::weak_ptr<render::PixelStore> store;
  std::unique_ptr<MovieSource> source;
  std::deque<DecodedFrame> frames;
  std::deque<DecodedSound> sound;
  // The sound fed lately, kept for a reset of the voice (a pause, a change of speed) to feed again
  // what the voice held beyond the position.
  std::deque<DecodedSound> fedSound;
  bool sourceEnded = false;
  int64_t lastFrameStartUs = 0;

  // The clock.
  bool playing = false;
  int64_t anchorPositionUs = 0;  // the position when the clock was last set
  int64_t anchorClockUs = 0;     // the kit clock then
  double rate = 1.0;
  int64_t shownStartUs = -1;

  // The sound.
  int volume = 10000;
  std::shared_ptr<audio::MovieVoice> voice;
  SpeexResamplerState* resampler = nullptr;
  int resamplerInRate = 0;
  int64_t voiceStartUs = 0;     // movie time of the voice's first frame since its last reset
  int64_t soundFedUs = 0;       // movie time up to which the sound has been fed
  bool soundAligned = false;
  // After a reset: the sound is fed from a little before the position, exactly (a gap before
  // the first piece is silence of its length), and what the resampler gives for that time is
  // not heard.
  bool feedFromReset = false;
  int64_t outFramesToDrop = 0;

  ~Movie() {
    if (voice) audio::RemoveMovieVoice(voice.get());
    if (resampler) speex_resampler_destroy(resampler);
  }

  int64_t DurationUs() const {
    int64_t duration = source->Info().durationUs;
    if (duration > 0) return duration;
    return sourceEnded && frames.empty() ? lastFrameStartUs + source->Info().frameTimeUs : INT64_MAX;
  }

  int64_t PositionUs(int64_t now) const {
    int64_t position = anchorPositionUs;
    if (playing) position += static_cast<int64_t>(static_cast<double>(now - anchorClockUs) * rate);
    return std::clamp<int64_t>(position, 0, DurationUs());
  }

  void SetClock(int64_t position, int64_t now) {
    anchorPositionUs = position;
    anchorClockUs = now;
  }
};

// Main thread only.
std::map<int, std::shared_ptr<Movie>>& Movies() {
  static auto* movies = new std::map<int, std::shared_ptr<Movie>>;
  return *movies;
}

Movie* MovieOf(int image) {
  render::ImageRecord* record = render::FindImage(image);
  if (!record) return nullptr;
  for (auto& [handle, movie] : Movies()) {
    auto store = movie->store.lock();
    if (store && store.get() == record->store.get()) return movie.get();
  }
  return nullptr;
}

struct Worker {
  std::mutex lock;  // the list and the stop request
  std::condition_variable wake;
  std::vector<std::shared_ptr<Movie>> list;
  bool stop = false;
  std::atomic<int64_t> caughtUpTo{-1};  // the clock of the last finished pass
  std::thread thread;
  bool running = false;  // main thread only
  int forced = -1;       // -1: with a window only; 0 never; 1 always (tests)
};

Worker& TheWorker() {
  static auto* worker = new Worker;
  return *worker;
}

void DecodeAhead(Movie& movie, int64_t now);

void WorkerLoop() {
  Worker& worker = TheWorker();
  for (;;) {
    std::vector<std::shared_ptr<Movie>> movies;
    {
      std::unique_lock<std::mutex> guard(worker.lock);
      if (worker.stop) return;
      movies = worker.list;
    }
    int64_t now = GetNowMicroseconds();
    for (const std::shared_ptr<Movie>& movie : movies) {
      std::lock_guard<std::mutex> guard(movie->lock);
      DecodeAhead(*movie, now);
    }
    movies.clear();
    worker.caughtUpTo.store(now);
    std::unique_lock<std::mutex> guard(worker.lock);
    worker.wake.wait_for(guard, kWorkerPeriod, [&] { return worker.stop; });
  }
}

bool WorkerWanted() {
  Worker& worker = TheWorker();
  if (worker.forced >= 0) return worker.forced == 1;
  return !backend::Current().IsHeadless();
}

// Gives the worker the movies of now, starting it with the first and stopping it with the last.
void SyncWorker() {
  Worker& worker = TheWorker();
  bool want = WorkerWanted() && !Movies().empty();
  if (want) {
    std::lock_guard<std::mutex> guard(worker.lock);
    worker.list.clear();
    for (auto& [image, movie] : Movies()) worker.list.push_back(movie);
  }
  if (want && !worker.running) {
    worker.stop = false;
    worker.caughtUpTo.store(-1);
    worker.thread = std::thread(WorkerLoop);
    worker.running = true;
  } else if (!want && worker.running) {
    {
      std::lock_guard<std::mutex> guard(worker.lock);
      worker.stop = true;
      worker.list.clear();
    }
    worker.wake.notify_all();
    worker.thread.join();
    worker.running = false;
    worker.caughtUpTo.store(-1);
  }
}

int64_t Now() { return GetNowMicroseconds(); }

bool StepSource(Movie& movie) {
  if (movie.sourceEnded) return false;
  std::size_t before = movie.frames.size();
  if (!movie.source->Step(movie.frames, movie.sound)) movie.sourceEnded = true;
  if (movie.frames.size() > before) movie.lastFrameStartUs = movie.frames.back().startUs;
  return !movie.sourceEnded;
}

void Show(Movie& movie, DecodedFrame& frame) {
  auto store = movie.store.lock();
  if (!store) return;
  if (frame.pixels.width == store->surface.width && frame.pixels.height == store->surface.height) {
    store->surface.pixels.swap(frame.pixels.pixels);
    render::StoreChanged(*store);
    movie.source->Recycle(std::move(frame.pixels));
  }
  movie.shownStartUs = frame.startUs;
}

// Drops the frames whose time has passed, keeping the one due.
void DropPassedFrames(Movie& movie, int64_t position) {
  while (movie.frames.size() >= 2 && movie.frames[1].startUs <= position) movie.frames.pop_front();
}

// Shows the frame due at the position, when it has been decoded.
void ShowDueFrame(Movie& movie, int64_t position) {
  DropPassedFrames(movie, position);
  if (!movie.frames.empty() && movie.frames.front().startUs <= position) {
    Show(movie, movie.frames.front());
    movie.frames.pop_front();
  }
}

// Decodes up to the frame due at the position and shows it.
void UpdateFrame(Movie& movie, int64_t position) {
  for (;;) {
    DropPassedFrames(movie, position);
    bool haveLater = !movie.frames.empty() && movie.frames.back().startUs > position;
    if (haveLater || movie.sourceEnded) break;
    StepSource(movie);
  }
  ShowDueFrame(movie, position);
}

// A stereo resampler from a rate to the mix's; nullptr when the library refuses it.
SpeexResamplerState* MakeResampler(int inRate) {
  int error = 0;
  return speex_resampler_init(2, static_cast<spx_uint32_t>(inRate), kMixRate, kResamplerQuality,
                              &error);
}

int InRateOf(const Movie& movie) {
  return std::max(1, static_cast<int>(std::lround(movie.source->Info().soundRate * movie.rate)));
}

// a / b rounded down, for b above 0.
int64_t FloorDivide(__int128 a, int64_t b) {
  return static_cast<int64_t>(a >= 0 ? a / b : -((-a + b - 1) / b));
}

// The sound frame of the movie at a time (the nearest: piece starts are whole microseconds).
int64_t SoundFrameAt(int64_t us, int rate) {
  return FloorDivide(static_cast<__int128>(us) * rate + 500000, 1000000);
}

// Every movie voice started anew since the program started.
std::atomic<int64_t>& VoiceRestarts() {
  static std::atomic<int64_t> restarts{0};
  return restarts;
}

// Starts the voice's sound anew at the position, as the sound played from the start gives it
// there: the resampler is fed from a frame before the position where the movie's rate and the
// mix's meet (so that it stands as it would after playing from the start), far enough back to
// fill its filter (with silence before the movie's start), and what it gives before the position
// is dropped. The reset leaves part of the resampler's memory of a channel as it was (heard
// after a seek, when it was not filled so).
void ResetVoice(Movie& movie, int64_t position) {
  movie.voiceStartUs = position;
  movie.soundFedUs = position;
  movie.feedFromReset = false;
  movie.outFramesToDrop = 0;
  if (!movie.voice) return;
  VoiceRestarts().fetch_add(1);
  WithMixerLock([&] {
    movie.voice->ring.Reset();
    movie.voice->consumed.store(0);
  });
  // What the voice held is fed again from the position on.
  movie.sound.insert(movie.sound.begin(), std::make_move_iterator(movie.fedSound.begin()),
                     std::make_move_iterator(movie.fedSound.end()));
  movie.fedSound.clear();
  const int inRate = InRateOf(movie);
  if (inRate != movie.resamplerInRate) {
    speex_resampler_set_rate(movie.resampler, static_cast<spx_uint32_t>(inRate), kMixRate);
    movie.resamplerInRate = inRate;
  }
  speex_resampler_reset_mem(movie.resampler);
  movie.soundAligned = true;
  const int soundRate = movie.source->Info().soundRate;
  const int64_t history =
      2 * static_cast<int64_t>(speex_resampler_get_input_latency(movie.resampler)) + 2;
  int64_t from = SoundFrameAt(position, soundRate) - history;
  // Whole periods of the rates' meeting back from the start of the sound (rates that meet less
  // often than every 10 ms start from the history alone).
  const int64_t meetIn = inRate / std::gcd(inRate, kMixRate);
  if (meetIn <= inRate / 100) from = FloorDivide(from, meetIn) * meetIn;
  movie.soundFedUs = from * 1000000 / soundRate;
  movie.feedFromReset = true;
  const double outAt = static_cast<double>(position) * kMixRate / 1e6 / movie.rate;
  const double outFrom = static_cast<double>(from) * kMixRate / inRate;
  movie.outFramesToDrop = std::max<int64_t>(0, std::llround(outAt - outFrom));
}

// Feeds the sound from the position the voice has reached up to a little ahead of the clock.
void FeedSound(Movie& movie, int64_t position) {
  if (!movie.voice) return;
  const MovieInfo& info = movie.source->Info();
  const int channels = info.soundChannels;
  const int inRate = InRateOf(movie);
  if (inRate != movie.resamplerInRate) {
    speex_resampler_set_rate(movie.resampler, static_cast<spx_uint32_t>(inRate), kMixRate);
    movie.resamplerInRate = inRate;
  }
  std::vector<float> stereo, out;
  while (movie.soundFedUs < position + kSoundAheadUs &&
         movie.voice->ring.Writable() > static_cast<std::size_t>(kMixRate / 10)) {
    if (movie.sound.empty()) {
      std::size_t frameBytes = static_cast<std::size_t>(movie.source->Info().width) *
                               movie.source->Info().height * 4;
      bool roomForFrames = movie.frames.size() < kMinQueuedFrames ||
                           movie.frames.size() * frameBytes < kMaxQueuedPixelBytes;
      // With the frames' queue full the file is read on for the sound alone (it may be stored
      // seconds behind the frames of its time), the video held compressed.
      const bool read = roomForFrames ? StepSource(movie)
                                      : !movie.sourceEnded && movie.source->StepSound(movie.sound);
      if (!read && movie.sound.empty()) break;
      continue;
    }
    DecodedSound& piece = movie.sound.front();
    // Sound that starts beyond what is fed now waits (the gap is heard as silence).
    if (piece.startUs > position + kSoundAheadUs) break;
    std::size_t frames = piece.samples.size() / static_cast<std::size_t>(channels);
    int64_t pieceEnd = piece.startUs + static_cast<int64_t>(frames) * 1000000 / info.soundRate;
    if (pieceEnd <= movie.soundFedUs) {
      movie.sound.pop_front();
      continue;
    }
    // Frames before the position the voice has reached are dropped; a gap is filled with silence
    // (after a reset, any gap; later, one longer than the stamps of pieces may stray by).
    const int64_t fedFrame = SoundFrameAt(movie.soundFedUs, info.soundRate);
    const int64_t pieceFrame = SoundFrameAt(piece.startUs, info.soundRate);
    std::size_t skip = 0;
    if (pieceFrame < fedFrame) skip = static_cast<std::size_t>(fedFrame - pieceFrame);
    std::size_t silence = 0;
    if (pieceFrame > fedFrame &&
        (movie.feedFromReset || piece.startUs > movie.soundFedUs + kSoundDriftUs)) {
      silence = static_cast<std::size_t>(pieceFrame - fedFrame);
    }
    movie.feedFromReset = false;
    std::size_t count = frames > skip ? frames - skip : 0;
    stereo.assign((silence + count) * 2, 0.0f);
    for (std::size_t i = 0; i < count; ++i) {
      const float* s = piece.samples.data() + (skip + i) * channels;
      stereo[(silence + i) * 2] = s[0];
      stereo[(silence + i) * 2 + 1] = channels > 1 ? s[1] : s[0];
    }
    movie.soundFedUs = pieceEnd;
    movie.fedSound.push_back(std::move(piece));
    movie.sound.pop_front();
    while (movie.fedSound.size() > 1 && movie.fedSound[1].startUs < pieceEnd - kFedSoundKeptUs) {
      movie.fedSound.pop_front();
    }
    spx_uint32_t inFrames = static_cast<spx_uint32_t>(silence + count);
    out.resize(static_cast<std::size_t>(inFrames) * kMixRate / std::max(inRate, 1) * 2 + 256);
    const float* in = stereo.data();
    while (inFrames > 0) {
      spx_uint32_t inUsed = inFrames;
      spx_uint32_t outFrames = static_cast<spx_uint32_t>(out.size() / 2);
      speex_resampler_process_interleaved_float(movie.resampler, in, &inUsed, out.data(), &outFrames);
      const spx_uint32_t dropped =
          static_cast<spx_uint32_t>(std::min<int64_t>(movie.outFramesToDrop, outFrames));
      movie.outFramesToDrop -= dropped;
      movie.voice->ring.Write(out.data() + std::size_t{dropped} * 2, outFrames - dropped);
      if (inUsed == 0 && outFrames == 0) break;
      in += inUsed * 2;
      inFrames -= inUsed;
    }
  }
}

// Sound that lags the clock while the voice holds it up to the position (nothing has pulled it,
// or the device fell behind) is passed over, as if heard: the voice goes on from the position
// without being started anew. False when the voice does not hold that much, or lies ahead.
bool PassUnheardSound(Movie& movie, int64_t position) {
  bool passed = false;
  WithMixerLock([&] {
    const double consumed = static_cast<double>(movie.voice->consumed.load());
    const double behind =
        static_cast<double>(position - movie.voiceStartUs) * kMixRate / 1e6 / movie.rate - consumed;
    if (behind <= 0) return;
    const auto frames = static_cast<std::size_t>(std::llround(behind));
    if (frames > movie.voice->ring.Readable()) return;
    movie.voice->ring.Skip(frames);
    movie.voice->consumed.fetch_add(static_cast<long long>(frames));
    passed = true;
  });
  return passed;
}

// Keeps the sound in step with the clock: drops what lies behind, restarts from the clock.
void UpdateSound(Movie& movie, int64_t position) {
  if (!movie.voice) return;
  bool audible = movie.playing && position < movie.DurationUs();
  movie.voice->running.store(audible);
  movie.voice->gain.store(static_cast<float>(MovieVolumeGain(movie.volume)));
  if (!audible) return;
  int64_t heard = movie.voiceStartUs + static_cast<int64_t>(static_cast<double>(
                                           movie.voice->consumed.load()) * 1000000.0 * movie.rate / kMixRate);
  if (!movie.soundAligned || std::llabs(heard - position) > kSoundDriftUs) {
    if (!movie.soundAligned || !PassUnheardSound(movie, position)) ResetVoice(movie, position);
  }
  FeedSound(movie, position);
}

// The position now; a movie that has reached its end stops there.
int64_t SettlePosition(Movie& movie, int64_t now) {
  int64_t position = movie.PositionUs(now);
  if (movie.playing && position >= movie.DurationUs()) {
    movie.playing = false;
    movie.SetClock(movie.DurationUs(), now);
    position = movie.anchorPositionUs;
  }
  return position;
}

// The decoding half: frames up to a few ahead of the clock, and the sound.
void DecodeAhead(Movie& movie, int64_t now) {
  int64_t position = movie.PositionUs(now);
  DropPassedFrames(movie, position);
  std::size_t frameBytes = static_cast<std::size_t>(movie.source->Info().width) *
                           movie.source->Info().height * 4;
  while (!movie.sourceEnded && movie.frames.size() < kWorkerFramesAhead &&
         (movie.frames.empty() || movie.frames.size() * frameBytes < kMaxQueuedPixelBytes)) {
    StepSource(movie);
  }
  if (!movie.voice) movie.sound.clear();
  UpdateSound(movie, position);
}

void Update(Movie& movie, int64_t now) {
  int64_t position = SettlePosition(movie, now);
  UpdateFrame(movie, position);
  // Without a voice the sound is of no use.
  if (!movie.voice) movie.sound.clear();
  UpdateSound(movie, position);
}

void Reanchor(Movie& movie, int64_t now) { movie.SetClock(movie.PositionUs(now), now); }

}  // namespace

bool IsMovieName(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".avi" || tail == ".mp4" || tail == ".mpg" || tail == ".ogv";
}

int LoadMovieImage(const std::string& path) {
  std::unique_ptr<MovieSource> source = OpenTheoraSource(OpenFileStream(path));
  if (!source) source = OpenFfmpegSource(OpenFileStream(path));
  if (!source) return -1;
  auto movie = std::make_unique<Movie>();
  movie->source = std::move(source);
  for (int i = 0; i < kFirstFrameSteps && movie->frames.empty() && StepSource(*movie); ++i) {
  }
  if (movie->frames.empty()) return -1;
  Surface first = std::move(movie->frames.front().pixels);
  movie->shownStartUs = movie->frames.front().startUs;
  movie->frames.pop_front();
  int image = render::AddImage(std::move(first), false);
  if (image == -1) return -1;
  movie->image = image;
  movie->store = render::FindImage(image)->store;
  const MovieInfo& info = movie->source->Info();
  if (info.hasSound && info.soundChannels > 0 && info.soundRate > 0) {
    movie->resampler = MakeResampler(info.soundRate);
    if (movie->resampler) {
      movie->resamplerInRate = info.soundRate;
      movie->voice = std::make_shared<audio::MovieVoice>();
      movie->voice->ring.Allocate(2, kVoiceRingFrames);
      audio::AddMovieVoice(movie->voice);
    }
  }
  movie->SetClock(0, Now());
  Movies()[image] = std::move(movie);
  SyncWorker();
  return image;
}

bool IsMovieImage(int image) { return Movies().count(image) != 0; }

void ForgetMovieImage(int image) {
  if (Movies().erase(image)) SyncWorker();
}

void ForgetAllMovies() {
  if (Movies().empty()) return;
  Movies().clear();
  SyncWorker();
}

void PumpMovies() {
  if (Movies().empty()) return;
  int64_t now = Now();
  bool worker = TheWorker().running;
  for (auto& [image, movie] : Movies()) {
    std::lock_guard<std::mutex> guard(movie->lock);
    if (worker) {
      ShowDueFrame(*movie, SettlePosition(*movie, now));
    } else {
      Update(*movie, now);
    }
  }
}

void SetMovieWorker(int mode) {
  TheWorker().forced = mode;
  SyncWorker();
}

int OpenMovieCount() { return static_cast<int>(Movies().size()); }

int64_t WorkerCaughtUpTo() { return TheWorker().caughtUpTo.load(); }

int64_t MovieSoundRestarts() { return VoiceRestarts().load(); }

}  // namespace movie

double MovieVolumeGain(int volume) {
  if (volume <= 0) return 0.0;
  if (volume >= 10000) return 1.0;
  return std::pow(10.0, (volume - 10000) / 2000.0);
}

int PlayImageMovie(int image, int, int) {
  movie::Movie* m = movie::MovieOf(image);
  if (!m) return -1;
  std::lock_guard<std::mutex> guard(m->lock);
  int64_t now = movie::Now();
  if (!m->playing) {
    m->SetClock(m->PositionUs(now), now);
    m->playing = true;
    m->soundAligned = false;
    if (m->voice) OpenAudioOutputWithWindow();
  }
  return 0;
}

int PauseImageMovie(int image, int) {
  movie::Movie* m = movie::MovieOf(image);
  if (!m) return -1;
  std::lock_guard<std::mutex> guard(m->lock);
  int64_t now = movie::Now();
  m->SetClock(m->PositionUs(now), now);
  m->playing = false;
  if (m->voice) m->voice->running.store(false);
  return 0;
}

int SeekImageMovie(int image, int64_t milliseconds) {
  movie::Movie* m = movie::MovieOf(image);
  if (!m) return -1;
  std::lock_guard<std::mutex> guard(m->lock);
  int64_t now = movie::Now();
  int64_t target = std::clamp<int64_t>(milliseconds * 1000, 0, m->DurationUs());
  m->frames.clear();
  m->sound.clear();
  m->fedSound.clear();
  // The sources hand out the frame due at the time first (at the length, the last frame).
  m->sourceEnded = !m->source->Seek(target);
  m->SetClock(target, now);
  m->soundAligned = false;
  return 0;
}

int ShowImageMovieFrame(int image) {
  movie::Movie* m = movie::MovieOf(image);
  if (!m) return -1;
  std::lock_guard<std::mutex> guard(m->lock);
  movie::UpdateFrame(*m, movie::SettlePosition(*m, movie::Now()));
  return 0;
}

int SetImageMovieSpeed(int image, double rate) {
  movie::Movie* m = movie::MovieOf(image);
  if (!m || !(rate > 0.0)) return -1;
  std::lock_guard<std::mutex> guard(m->lock);
  int64_t now = movie::Now();
  movie::Reanchor(*m, now);
  m->rate = std::clamp(rate, kMinMovieSpeed, kMaxMovieSpeed);
  m->soundAligned = false;
  return 0;
}

int SetImageMovieVolume(int volume, int image) {
  movie::Movie* m = movie::MovieOf(image);
  if (!m) return -1;
  std::lock_guard<std::mutex> guard(m->lock);
  m->volume = volume;
  if (m->voice) m->voice->gain.store(static_cast<float>(MovieVolumeGain(volume)));
  return 0;
}

int64_t GetImageMoviePosition(int image) {
  movie::Movie* m = movie::MovieOf(image);
  if (!m) return -1;
  std::lock_guard<std::mutex> guard(m->lock);
  return m->PositionUs(movie::Now()) / 1000;
}

int IsImageMoviePlaying(int image) {
  movie::Movie* m = movie::MovieOf(image);
  if (!m) return -1;
  std::lock_guard<std::mutex> guard(m->lock);
  int64_t now = movie::Now();
  if (m->playing && m->PositionUs(now) >= m->DurationUs()) {
    m->playing = false;
    m->SetClock(m->DurationUs(), now);
  }
  return m->playing ? 1 : 0;
}

int64_t GetImageMovieFrameTime(int image) {
  movie::Movie* m = movie::MovieOf(image);
  return m ? m->source->Info().frameTimeUs : -1;
}

int64_t GetImageMovieValue(int image) {
  movie::Movie* m = movie::MovieOf(image);
  return m ? m->source->Info().frameCount : -1;
}

}  // namespace kit

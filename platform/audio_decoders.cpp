#include "platform/audio_decoders.h"

#include "platform/audio_checks.h"
#include "platform/downmix.h"

#include <mpg123.h>
#include <ogg/ogg.h>
#include <opus/opusfile.h>
#include <sndfile.h>
#include <speex/speex_resampler.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numeric>
#include <string>

namespace kit::audio {
namespace {

// Files with more than two channels are mixed down to stereo.
int HandedChannels(int channels) { return channels >= 2 ? 2 : 1; }

// The speaker of each channel libsndfile names, or an empty layout when it names none.
ChannelLayout SndfileChannelLayout(SNDFILE* file, int channels) {
  std::vector<int> map(static_cast<std::size_t>(channels));
  if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                 static_cast<int>(map.size() * sizeof(int))) != SF_TRUE)
    return {};
  ChannelLayout layout;
  for (int speaker : map) {
    switch (speaker) {
      case SF_CHANNEL_MAP_MONO: layout.push_back(Speaker::kMono); break;
      case SF_CHANNEL_MAP_LEFT:
      case SF_CHANNEL_MAP_FRONT_LEFT: layout.push_back(Speaker::kFrontLeft); break;
      case SF_CHANNEL_MAP_RIGHT:
      case SF_CHANNEL_MAP_FRONT_RIGHT: layout.push_back(Speaker::kFrontRight); break;
      case SF_CHANNEL_MAP_CENTER:
      case SF_CHANNEL_MAP_FRONT_CENTER: layout.push_back(Speaker::kFrontCentre); break;
      case SF_CHANNEL_MAP_REAR_CENTER: layout.push_back(Speaker::kBackCentre); break;
      case SF_CHANNEL_MAP_REAR_LEFT: layout.push_back(Speaker::kBackLeft); break;
      case SF_CHANNEL_MAP_REAR_RIGHT: layout.push_back(Speaker::kBackRight); break;
      case SF_CHANNEL_MAP_LFE: layout.push_back(Speaker::kLowFrequency); break;
      case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
        layout.push_back(Speaker::kFrontLeftOfCentre);
        break;
      case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
        layout.push_back(Speaker::kFrontRightOfCentre);
        break;
      case SF_CHANNEL_MAP_SIDE_LEFT: layout.push_back(Speaker::kSideLeft); break;
      case SF_CHANNEL_MAP_SIDE_RIGHT: layout.push_back(Speaker::kSideRight); break;
      case SF_CHANNEL_MAP_TOP_CENTER: layout.push_back(Speaker::kTopCentre); break;
      case SF_CHANNEL_MAP_TOP_FRONT_LEFT: layout.push_back(Speaker::kTopFrontLeft); break;
      case SF_CHANNEL_MAP_TOP_FRONT_RIGHT: layout.push_back(Speaker::kTopFrontRight); break;
      case SF_CHANNEL_MAP_TOP_FRONT_CENTER: layout.push_back(Speaker::kTopFrontCentre); break;
      case SF_CHANNEL_MAP_TOP_REAR_LEFT: layout.push_back(Speaker::kTopBackLeft); break;
      case SF_CHANNEL_MAP_TOP_REAR_RIGHT: layout.push_back(Speaker::kTopBackRight); break;
      case SF_CHANNEL_MAP_TOP_REAR_CENTER: layout.push_back(Speaker::kTopBackCentre); break;
      default: return {};  // ambisonic or unnamed channels: the format's own order
    }
  }
  return layout;
}

// ---- WAV and the other formats of libsndfile ----

class SndfileDecoder : public Decoder {
 public:
  explicit SndfileDecoder(std::unique_ptr<FileStream> stream) : stream_(std::move(stream)) {}
  ~SndfileDecoder() override {
    if (file_) sf_close(file_);
  }
  bool Open() {
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* data) -> sf_count_t {
      return static_cast<FileStream*>(data)->Size();
    };
    io.seek = [](sf_count_t offset, int whence, void* data) -> sf_count_t {
      auto* s = static_cast<FileStream*>(data);
      int64_t base = whence == SEEK_CUR ? s->Tell() : whence == SEEK_END ? s->Size() : 0;
      s->Seek(base + offset);
      return s->Tell();
    };
    io.read = [](void* buffer, sf_count_t count, void* data) -> sf_count_t {
      return static_cast<sf_count_t>(
          static_cast<FileStream*>(data)->Read(buffer, static_cast<std::size_t>(count)));
    };
    io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io.tell = [](void* data) -> sf_count_t { return static_cast<FileStream*>(data)->Tell(); };
    SF_INFO sfinfo{};
    file_ = sf_open_virtual(&io, SFM_READ, &sfinfo, stream_.get());
    if (!file_ || sfinfo.channels <= 0 || sfinfo.samplerate <= 0) return false;
    fileChannels_ = sfinfo.channels;
    info_.channels = HandedChannels(sfinfo.channels);
    if (fileChannels_ > 2) {
      ChannelLayout layout = SndfileChannelLayout(file_, fileChannels_);
      // A WAV file without a channel mask and a FLAC file store FLAC's order.
      if (layout.empty()) layout = FlacChannelLayout(fileChannels_);
      gains_ = StereoGainsOf(layout);
    }
    info_.rate = sfinfo.samplerate;
    info_.frames = sfinfo.frames;
    return true;
  }
  long Read(float* out, long frames) override {
    if (fileChannels_ == info_.channels) return static_cast<long>(sf_readf_float(file_, out, frames));
    scratch_.resize(static_cast<std::size_t>(frames) * fileChannels_);
    long got = static_cast<long>(sf_readf_float(file_, scratch_.data(), frames));
    DownmixToStereo(scratch_.data(), gains_, out, got);
    return got;
  }
  bool Seek(long long frame) override {
    frame = std::clamp<long long>(frame, 0, info_.frames);
    return sf_seek(file_, frame, SEEK_SET) >= 0;
  }

 private:
  std::unique_ptr<FileStream> stream_;
  SNDFILE* file_ = nullptr;
  int fileChannels_ = 0;
  StereoGains gains_;
  std::vector<float> scratch_;
};

// ---- Ogg Vorbis ----

class VorbisDecoder : public Decoder {
 public:
  explicit VorbisDecoder(std::unique_ptr<FileStream> stream) : stream_(std::move(stream)) {}
  ~VorbisDecoder() override {
    if (opened_) ov_clear(&file_);
    if (resampler_) speex_resampler_destroy(resampler_);
  }
  bool Open() {
    ov_callbacks callbacks{};
    callbacks.read_func = [](void* buffer, size_t size, size_t count, void* data) -> size_t {
      if (size == 0) return 0;
      return static_cast<FileStream*>(data)->Read(buffer, size * count) / size;
    };
    callbacks.seek_func = [](void* data, ogg_int64_t offset, int whence) -> int {
      auto* s = static_cast<FileStream*>(data);
      int64_t base = whence == SEEK_CUR ? s->Tell() : whence == SEEK_END ? s->Size() : 0;
      return s->Seek(base + offset) ? 0 : -1;
    };
    callbacks.close_func = nullptr;
    callbacks.tell_func = [](void* data) -> long {
      return static_cast<long>(static_cast<FileStream*>(data)->Tell());
    };
    // libvorbis trusts much of the setup header and divides by zero or reads out of bounds
    // on a damaged one while decoding.
    if (!OggVorbisSetupsDecodable(*stream_)) return false;
    if (ov_open_callbacks(stream_.get(), &file_, nullptr, 0, callbacks) != 0) return false;
    opened_ = true;
    vorbis_info* vi = ov_info(&file_, -1);
    if (!vi || vi->channels <= 0 || vi->rate <= 0) return false;
    info_.channels = HandedChannels(vi->channels);
    info_.rate = static_cast<int>(vi->rate);
    // A chained file plays at the rate of its first part; a later part of another rate is
    // resampled to it, and the length counts each part at that rate.
    info_.frames = 0;
    for (int link = 0; link < ov_streams(&file_); ++link) {
      const ogg_int64_t frames = ov_pcm_total(&file_, link);
      const long rate = PartRate(link);
      if (frames < 0) return false;
      if (rate != info_.rate) uniformRate_ = false;
      info_.frames += AtSoundRate(frames, rate);
    }
    if (vorbis_comment* vc = ov_comment(&file_, -1))
      ReadLoopComments(vc->user_comments, vc->comment_lengths, vc->comments, info_);
    return true;
  }
  long Read(float* out, long frames) override {
    long done = TakeResampled(out, frames);
    while (done < frames) {
      float** pcm = nullptr;
      int section = 0;
      long got = ov_read_float(&file_, &pcm, static_cast<int>(std::min(frames - done, 4096L)),
                               &section);
      if (got == OV_HOLE) continue;
      if (got <= 0) break;
      vorbis_info* part = ov_info(&file_, section);
      const int partChannels = part && part->channels > 0 ? part->channels : 1;
      const long partRate = PartRate(section);
      if (partRate == info_.rate) {
        Convert(pcm, partChannels, out + done * info_.channels, got);
        done += got;
        continue;
      }
      converted_.resize(static_cast<std::size_t>(got) * info_.channels);
      Convert(pcm, partChannels, converted_.data(), got);
      if (!Resample(partRate, got)) break;
      done += TakeResampled(out + done * info_.channels, frames - done);
    }
    return done;
  }
  bool Seek(long long frame) override {
    frame = std::clamp<long long>(frame, 0, info_.frames);
    if (uniformRate_) return ov_pcm_seek(&file_, frame) == 0;
    // The frame at the sound's rate, found in its part and counted at that part's own rate.
    resampled_.clear();
    resampledAt_ = 0;
    // A new resampler rather than a reset one: a reset leaves part of the filter's memory for
    // every channel but the first, which a straight decode does not hear.
    if (resampler_) speex_resampler_destroy(resampler_);
    resampler_ = nullptr;
    long long before = 0, raw = 0;
    for (int link = 0; link < ov_streams(&file_); ++link) {
      const long rate = PartRate(link);
      const long long partFrames = ov_pcm_total(&file_, link);
      const long long length = AtSoundRate(partFrames, rate);
      if (frame < before + length || link == ov_streams(&file_) - 1) {
        const long long into = frame - before;
        const long long rawInto = std::min(
            partFrames, static_cast<long long>(static_cast<double>(into) * rate / info_.rate));
        if (rate == info_.rate || !Ready(rate)) return ov_pcm_seek(&file_, raw + rawInto) == 0;
        return SeekResampled(raw, rawInto, into, rate);
      }
      before += length;
      raw += partFrames;
    }
    return ov_pcm_seek(&file_, raw) == 0;
  }

 private:
  long PartRate(int link) {
    vorbis_info* part = ov_info(&file_, link);
    return part && part->rate > 0 ? part->rate : info_.rate;
  }
  // Frames of a part counted at the sound's rate; a damaged part's length is capped far beyond
  // any real one rather than overflowing.
  long long AtSoundRate(long long frames, long rate) const {
    if (rate == info_.rate) return frames;
    return static_cast<long long>(std::min(static_cast<double>(frames) * info_.rate / rate, 1e15));
  }
  // A chained file may change its channel count from one part to the next: a part of more
  // than two channels is mixed down by its layout, a stereo part of a mono sound gives the
  // mean of its sides (so does a mixed-down part), and a part with fewer channels than handed
  // out repeats its last one.
  void Convert(float** pcm, int partChannels, float* target, long got) {
    if (partChannels > 2)
      MixDown(pcm, partChannels, target, got);
    else if (partChannels == 2 && info_.channels == 1)
      for (long i = 0; i < got; ++i) target[i] = 0.5f * (pcm[0][i] + pcm[1][i]);
    else
      for (long i = 0; i < got; ++i)
        for (int c = 0; c < info_.channels; ++c)
          target[i * info_.channels + c] = pcm[std::min(c, partChannels - 1)][i];
  }
  // The resampler, set from partRate to the sound's rate; false for a part whose rate is far from
  // the sound's (it would take room without end), which is not played.
  bool Ready(long partRate) {
    if (partRate * 64 < info_.rate || partRate > 64LL * info_.rate) return false;
    if (!resampler_) {
      int error = 0;
      resampler_ = speex_resampler_init(static_cast<spx_uint32_t>(info_.channels),
                                        static_cast<spx_uint32_t>(partRate),
                                        static_cast<spx_uint32_t>(info_.rate), 5, &error);
      if (!resampler_) return false;
      speex_resampler_skip_zeros(resampler_);
    } else if (partRate != resamplerRate_) {
      speex_resampler_set_rate(resampler_, static_cast<spx_uint32_t>(partRate),
                               static_cast<spx_uint32_t>(info_.rate));
    }
    resamplerRate_ = partRate;
    return true;
  }
  // A seek into a resampled part, into sound frames (rawInto at the part's rate) past its start
  // at raw: decoding starts early enough to fill the resampler's filter, on a frame where both
  // rates meet, so the frames from the target are those a straight decode gives; the frames
  // before it are decoded away.
  bool SeekResampled(long long raw, long long rawInto, long long into, long rate) {
    const long long common =
        std::gcd(static_cast<long long>(rate), static_cast<long long>(info_.rate));
    const long long step = rate / common, soundStep = info_.rate / common;
    const long long history = 2LL * speex_resampler_get_input_latency(resampler_) + 2;
    long long start = std::max(0LL, rawInto - history);
    long long skip = 0;
    if (step <= 4096) {
      start = start / step * step;
      skip = into - start / step * soundStep;
    } else {
      skip = into - static_cast<long long>(static_cast<double>(start) * info_.rate / rate);
    }
    // The library may land a little after the frame asked for: ask again before it, and decode
    // the part's frames up to the start away unresampled.
    long long landed = -1;
    for (long long ask = start, tries = 0; tries < 4 && (landed < 0 || landed > start); ++tries) {
      if (ov_pcm_seek(&file_, raw + ask) != 0) return false;
      const ogg_int64_t at = ov_pcm_tell(&file_);
      if (at < raw) return false;
      landed = at - raw;
      ask = std::max(0LL, ask - std::max(landed - start, history));
    }
    if (landed > start) {
      const long long later = step <= 4096 ? (landed + step - 1) / step * step : landed;
      skip = std::max(0LL, skip - (step <= 4096 ? (later - start) / step * soundStep
                                                : AtSoundRate(later - start, rate)));
      start = later;
    }
    for (long long left = start - landed; left > 0;) {
      float** pcm = nullptr;
      int section = 0;
      const long got =
          ov_read_float(&file_, &pcm, static_cast<int>(std::min<long long>(left, 4096)), &section);
      if (got == OV_HOLE) continue;
      if (got <= 0) break;
      left -= got;
    }
    std::vector<float> away(4096 * static_cast<std::size_t>(info_.channels));
    while (skip > 0) {
      const long got = Read(away.data(), static_cast<long>(std::min<long long>(skip, 4096)));
      if (got <= 0) break;
      skip -= got;
    }
    return true;
  }
  // The converted frames of a part at partRate, resampled to the sound's rate after what is
  // still to be handed out.
  bool Resample(long partRate, long frames) {
    if (!Ready(partRate)) return false;
    const auto channels = static_cast<spx_uint32_t>(info_.channels);
    resampled_.erase(resampled_.begin(), resampled_.begin() + resampledAt_ * info_.channels);
    resampledAt_ = 0;
    const float* in = converted_.data();
    long left = frames;
    while (left > 0) {
      const std::size_t have = resampled_.size();
      const long room = left * info_.rate / partRate + 16;
      resampled_.resize(have + static_cast<std::size_t>(room) * channels);
      spx_uint32_t taken = static_cast<spx_uint32_t>(left), made = static_cast<spx_uint32_t>(room);
      speex_resampler_process_interleaved_float(resampler_, in, &taken, resampled_.data() + have,
                                                &made);
      resampled_.resize(have + static_cast<std::size_t>(made) * channels);
      if (taken == 0 && made == 0) break;
      in += taken * channels;
      left -= static_cast<long>(taken);
    }
    return true;
  }
  // Up to frames resampled frames into out; how many.
  long TakeResampled(float* out, long frames) {
    const long have = static_cast<long>(resampled_.size() / info_.channels) - resampledAt_;
    const long given = std::min(frames, have);
    std::copy_n(resampled_.data() + resampledAt_ * info_.channels, given * info_.channels, out);
    resampledAt_ += given;
    return given;
  }
  void MixDown(float** pcm, int channels, float* out, long frames) {
    if (gainsChannels_ != channels) {
      gains_ = StereoGainsOf(VorbisChannelLayout(channels));
      gainsChannels_ = channels;
    }
    interleaved_.resize(static_cast<std::size_t>(frames) * channels);
    for (long i = 0; i < frames; ++i)
      for (int c = 0; c < channels; ++c) interleaved_[i * channels + c] = pcm[c][i];
    if (info_.channels == 2) {
      DownmixToStereo(interleaved_.data(), gains_, out, frames);
      return;
    }
    stereo_.resize(static_cast<std::size_t>(frames) * 2);
    DownmixToStereo(interleaved_.data(), gains_, stereo_.data(), frames);
    for (long i = 0; i < frames; ++i) out[i] = 0.5f * (stereo_[i * 2] + stereo_[i * 2 + 1]);
  }

  std::unique_ptr<FileStream> stream_;
  OggVorbis_File file_{};
  bool opened_ = false;
  int gainsChannels_ = 0;
  StereoGains gains_;
  std::vector<float> interleaved_, stereo_;
  bool uniformRate_ = true;
  SpeexResamplerState* resampler_ = nullptr;
  long resamplerRate_ = 0;
  std::vector<float> converted_, resampled_;
  long resampledAt_ = 0;
};

// ---- Ogg Opus (always 48 kHz) ----

class OpusDecoder : public Decoder {
 public:
  explicit OpusDecoder(std::unique_ptr<FileStream> stream) : stream_(std::move(stream)) {}
  ~OpusDecoder() override {
    if (file_) op_free(file_);
  }
  bool Open() {
    OpusFileCallbacks callbacks{};
    callbacks.read = [](void* data, unsigned char* buffer, int bytes) -> int {
      return static_cast<int>(
          static_cast<FileStream*>(data)->Read(buffer, static_cast<std::size_t>(bytes)));
    };
    callbacks.seek = [](void* data, opus_int64 offset, int whence) -> int {
      auto* s = static_cast<FileStream*>(data);
      int64_t base = whence == SEEK_CUR ? s->Tell() : whence == SEEK_END ? s->Size() : 0;
      return s->Seek(base + offset) ? 0 : -1;
    };
    callbacks.tell = [](void* data) -> opus_int64 {
      return static_cast<FileStream*>(data)->Tell();
    };
    callbacks.close = nullptr;
    int error = 0;
    file_ = op_open_callbacks(stream_.get(), &callbacks, nullptr, 0, &error);
    if (!file_) return false;
    info_.channels = HandedChannels(op_channel_count(file_, -1));
    for (int link = 0; link < op_link_count(file_); ++link)
      maxChannels_ = std::max(maxChannels_, op_channel_count(file_, link));
    info_.rate = 48000;
    opus_int64 total = op_pcm_total(file_, -1);
    if (total < 0) return false;
    info_.frames = total;
    if (const OpusTags* tags = op_tags(file_, -1))
      ReadLoopComments(tags->user_comments, tags->comment_lengths, tags->comments, info_);
    return true;
  }
  // Read as stereo whatever the channel count of each part of a chained file: a mono part on
  // both sides, a part of more channels mixed down by its layout. A sound handed out as mono
  // takes the mean of the two (exactly the samples of a mono part).
  long Read(float* out, long frames) override {
    long done = 0;
    if (info_.channels == 1) stereo_.resize(static_cast<std::size_t>(frames) * 2);
    while (done < frames) {
      float* target = info_.channels == 2 ? out + done * 2 : stereo_.data();
      const int got = ReadStereo(target, frames - done);
      if (got == OP_HOLE) continue;
      if (got <= 0) break;
      if (info_.channels == 1)
        for (int i = 0; i < got; ++i) out[done + i] = 0.5f * (target[i * 2] + target[i * 2 + 1]);
      done += got;
    }
    return done;
  }
  // Decoding resumes right only after a stretch of pre-roll: the seek lands that far ahead of
  // the frame and decodes the stretch away.
  bool Seek(long long frame) override {
    constexpr long long kPreRoll = 3840;  // 80 ms at 48 kHz
    frame = std::clamp<long long>(frame, 0, info_.frames);
    const long long from = std::max<long long>(0, frame - kPreRoll);
    pendingAt_ = pendingFrames_ = 0;
    if (op_pcm_seek(file_, from) != 0) return false;
    float discard[2 * 960];
    for (long long left = frame - from; left > 0;) {
      const int got = ReadStereo(discard, static_cast<long>(std::min<long long>(left, 960)));
      if (got == OP_HOLE) continue;
      if (got <= 0) return false;
      left -= got;
    }
    return true;
  }

 private:
  // Up to frames stereo frames into out; opusfile's error when nothing is left over from the
  // last packet decoded and the next one fails. A packet of a part of any channel count is
  // decoded whole and handed out over as many calls as it takes.
  int ReadStereo(float* out, long frames) {
    if (pendingAt_ == pendingFrames_) {
      constexpr int kPacketFrames = 5760;  // 120 ms, the longest packet
      all_.resize(static_cast<std::size_t>(kPacketFrames) * maxChannels_);
      pending_.resize(static_cast<std::size_t>(kPacketFrames) * 2);
      int link = 0;
      const int got = op_read_float(file_, all_.data(), static_cast<int>(all_.size()), &link);
      if (got <= 0) return got;
      ToStereo(link, got);
      pendingAt_ = 0;
      pendingFrames_ = got;
    }
    const int count = static_cast<int>(std::min<long>(frames, pendingFrames_ - pendingAt_));
    std::copy_n(pending_.data() + pendingAt_ * 2, count * 2, out);
    pendingAt_ += count;
    return count;
  }
  void ToStereo(int link, int frames) {
    const OpusHead* part = op_head(file_, link);
    const int channels = part ? part->channel_count : 2;
    if (channels == 1) {
      for (int i = 0; i < frames; ++i) pending_[i * 2] = pending_[i * 2 + 1] = all_[i];
    } else if (channels == 2) {
      std::copy_n(all_.data(), frames * 2, pending_.data());
    } else {
      if (gainsLink_ != link) {
        // Only mapping 1 names the speakers of its channels.
        gains_ = StereoGainsOf(part->mapping_family == 1
                                   ? VorbisChannelLayout(channels)
                                   : ChannelLayout(channels, Speaker::kUnknown));
        gainsLink_ = link;
      }
      DownmixToStereo(all_.data(), gains_, pending_.data(), frames);
    }
  }

  std::unique_ptr<FileStream> stream_;
  OggOpusFile* file_ = nullptr;
  std::vector<float> stereo_, all_, pending_;
  int pendingAt_ = 0, pendingFrames_ = 0;  // stereo frames of the last packet
  int maxChannels_ = 2;  // of all parts
  int gainsLink_ = -1;
  StereoGains gains_;
};

// ---- MP3 ----

void InitMpg123Once() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}

class Mp3Decoder : public Decoder {
 public:
  explicit Mp3Decoder(std::unique_ptr<FileStream> stream) : stream_(std::move(stream)) {}
  ~Mp3Decoder() override {
    if (handle_) {
      mpg123_close(handle_);
      mpg123_delete(handle_);
    }
  }
  bool Open() {
    InitMpg123Once();
    int error = 0;
    handle_ = mpg123_new(nullptr, &error);
    if (!handle_) return false;
    mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(handle_);
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count; ++i)
      mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    auto readFunction = [](void* data, void* buffer, size_t size) -> mpg123_ssize_t {
      return static_cast<mpg123_ssize_t>(static_cast<FileStream*>(data)->Read(buffer, size));
    };
    auto seekFunction = [](void* data, off_t offset, int whence) -> off_t {
      auto* s = static_cast<FileStream*>(data);
      int64_t base = whence == SEEK_CUR ? s->Tell() : whence == SEEK_END ? s->Size() : 0;
      if (!s->Seek(base + offset)) return -1;
      return static_cast<off_t>(s->Tell());
    };
    if (mpg123_replace_reader_handle(handle_, readFunction, seekFunction, nullptr) != MPG123_OK)
      return false;
    if (mpg123_open_handle(handle_, stream_.get()) != MPG123_OK) return false;
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK) return false;
    if (encoding != MPG123_ENC_FLOAT_32 || rate <= 0 || channels <= 0) return false;
    mpg123_format_none(handle_);
    mpg123_format(handle_, rate, channels, MPG123_ENC_FLOAT_32);
    mpg123_scan(handle_);
    off_t total = mpg123_length(handle_);
    if (total < 0) return false;
    fileChannels_ = channels;
    info_.channels = HandedChannels(channels);
    info_.rate = static_cast<int>(rate);
    info_.frames = total;
    return true;
  }
  long Read(float* out, long frames) override {
    long done = 0;
    scratch_.resize(static_cast<std::size_t>(frames) * fileChannels_);
    while (done < frames) {
      std::size_t got = 0;
      int result = mpg123_read(handle_, reinterpret_cast<unsigned char*>(scratch_.data()),
                               static_cast<std::size_t>(frames - done) * fileChannels_ *
                                   sizeof(float),
                               &got);
      long gotFrames = static_cast<long>(got / (sizeof(float) * fileChannels_));
      // MP3 holds one or two channels, handed out as they are.
      std::copy(scratch_.begin(), scratch_.begin() + gotFrames * fileChannels_,
                out + done * info_.channels);
      done += gotFrames;
      if (result == MPG123_NEW_FORMAT && gotFrames == 0) continue;
      if (result != MPG123_OK || gotFrames == 0) break;
    }
    return done;
  }
  bool Seek(long long frame) override {
    frame = std::clamp<long long>(frame, 0, info_.frames);
    return mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET) >= 0;
  }

 private:
  std::unique_ptr<FileStream> stream_;
  mpg123_handle* handle_ = nullptr;
  int fileChannels_ = 0;
  std::vector<float> scratch_;
};

template <class D>
std::unique_ptr<Decoder> TryOpen(std::unique_ptr<FileStream> stream) {
  auto decoder = std::make_unique<D>(std::move(stream));
  if (!decoder->Open() || decoder->Info().frames < 0) return nullptr;
  return decoder;
}

bool StartsWith(const uint8_t* bytes, std::size_t size, const char* text) {
  std::size_t n = std::strlen(text);
  return size >= n && std::memcmp(bytes, text, n) == 0;
}

// The codec of the stream an Ogg file plays, found as vorbisfile and opusfile find theirs: the
// first of the opening pages (each the first page of a logical stream, all of them ahead of the
// others) whose first packet, taken from that page alone, is a Vorbis identification header or
// an Opus head. A Skeleton or FLAC stream may open the file before it. "" when the opening
// pages hold neither. One stream state is reused for every page, and the position is left at 0.
std::string OggCodecOf(FileStream& stream) {
  constexpr long kChunk = 4096;
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  ogg_stream_state probe;
  ogg_stream_init(&probe, 0);
  std::string codec;
  stream.Seek(0);
  while (codec.empty()) {
    ogg_page page;
    const int found = ogg_sync_pageout(&sync, &page);
    if (found < 0) continue;  // bytes passed over
    if (found == 0) {
      char* buffer = ogg_sync_buffer(&sync, kChunk);
      const std::size_t got = buffer ? stream.Read(buffer, kChunk) : 0;
      if (got == 0) break;
      ogg_sync_wrote(&sync, static_cast<long>(got));
      continue;
    }
    if (!ogg_page_bos(&page)) break;  // the opening pages are over
    ogg_stream_reset_serialno(&probe, ogg_page_serialno(&page));
    if (ogg_stream_pagein(&probe, &page) != 0) continue;
    ogg_packet packet;
    if (ogg_stream_packetout(&probe, &packet) != 1) continue;  // an empty first page
    const uint8_t* bytes = packet.packet;
    if (packet.bytes >= 7 && bytes[0] == 1 && std::memcmp(bytes + 1, "vorbis", 6) == 0)
      codec = "vorbis";
    else if (packet.bytes >= 8 && std::memcmp(bytes, "OpusHead", 8) == 0)
      codec = "opus";
  }
  ogg_stream_clear(&probe);
  ogg_sync_clear(&sync);
  stream.Seek(0);
  return codec;
}

bool LooksLikeMp3(const uint8_t* bytes, std::size_t size) {
  if (StartsWith(bytes, size, "ID3")) return true;
  return size >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0;
}

}  // namespace

void ReadLoopComments(char** comments, const int* lengths, int count, SoundInfo& info) {
  auto valueOf = [](const std::string& comment, const char* name) -> long long {
    std::size_t n = std::strlen(name);
    if (comment.size() <= n) return -1;
    for (std::size_t i = 0; i < n; ++i)
      if (std::toupper(static_cast<unsigned char>(comment[i])) != name[i]) return -1;
    long long value = 0;
    bool any = false;
    for (std::size_t i = n; i < comment.size() && std::isdigit(static_cast<unsigned char>(comment[i]));
         ++i) {
      if (value > (1LL << 40)) return -1;
      value = value * 10 + (comment[i] - '0');
      any = true;
    }
    return any ? value : -1;
  };
  for (int i = 0; i < count; ++i) {
    if (!comments[i]) continue;
    std::string comment(comments[i], lengths ? static_cast<std::size_t>(lengths[i])
                                             : std::strlen(comments[i]));
    long long start = valueOf(comment, "LOOPSTART=");
    if (start >= 0) info.loopStart = start;
    long long length = valueOf(comment, "LOOPLENGTH=");
    if (length >= 0) info.loopLength = length;
  }
}

std::unique_ptr<Decoder> OpenDecoder(std::unique_ptr<FileStream> stream) {
  if (!stream) return nullptr;
  uint8_t head[64] = {};
  std::size_t got = stream->Read(head, sizeof head);
  stream->Seek(0);
  if (StartsWith(head, got, "OggS")) {
    std::string codec = OggCodecOf(*stream);
    if (codec == "vorbis") return TryOpen<VorbisDecoder>(std::move(stream));
    if (codec == "opus") return TryOpen<OpusDecoder>(std::move(stream));
    return nullptr;
  }
  if (StartsWith(head, got, "RIFF") || StartsWith(head, got, "RIFX")) {
    // libsndfile's WAV parser does not survive damage in chunks the kit never uses (lists, cue
    // points): it is given the format and the sound alone, once the walk has found them sound.
    WaveChunks chunks;
    if (!WalkWaveChunks(*stream, chunks)) return nullptr;
    return TryOpen<SndfileDecoder>(std::make_unique<WaveCoreStream>(std::move(stream), chunks));
  }
  if (StartsWith(head, got, "FORM") || StartsWith(head, got, "fLaC") || !LooksLikeMp3(head, got))
    return TryOpen<SndfileDecoder>(std::move(stream));
  return TryOpen<Mp3Decoder>(std::move(stream));
}

}  // namespace kit::audio

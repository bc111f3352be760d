// Movies through FFmpeg: MP4/QuickTime, AVI, MPEG program and transport streams, and Ogg without
// Theora. Files are outside input: they are opened only through our own I/O over the kit file
// layer (no protocol is ever opened, no reference inside a file followed), and only the
// containers and codecs below are allowed.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "platform/downmix.h"
#include "platform/movie_source.h"

namespace kit::movie {

namespace {

// The containers that files named ".mp4", ".avi", ".mpg" and ".ogv" come in.
constexpr const char* kContainers = "mov,mp4,m4a,3gp,3g2,mj2,avi,mpeg,mpegts,mpegvideo,ogg";
// The video and sound codecs such files carry. The library allows decoders by their own names
// (several per codec, "mp3float" for MP3, "msmpeg4" for MS-MPEG4 v3), so the allowed names are
// those of the library's own decoders of these codecs.
constexpr AVCodecID kCodecs[] = {
    AV_CODEC_ID_MPEG4,      AV_CODEC_ID_H264,       AV_CODEC_ID_HEVC,      AV_CODEC_ID_MPEG1VIDEO,
    AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MJPEG,      AV_CODEC_ID_MSMPEG4V1, AV_CODEC_ID_MSMPEG4V2,
    AV_CODEC_ID_MSMPEG4V3,  AV_CODEC_ID_WMV1,       AV_CODEC_ID_WMV2,      AV_CODEC_ID_H263,
    AV_CODEC_ID_VP8,        AV_CODEC_ID_VP9,        AV_CODEC_ID_THEORA,    AV_CODEC_ID_CINEPAK,
    AV_CODEC_ID_RAWVIDEO,   AV_CODEC_ID_AAC,        AV_CODEC_ID_MP1,       AV_CODEC_ID_MP2,
    AV_CODEC_ID_MP3,        AV_CODEC_ID_AC3,        AV_CODEC_ID_VORBIS,    AV_CODEC_ID_OPUS,
    AV_CODEC_ID_FLAC,       AV_CODEC_ID_PCM_S16LE,  AV_CODEC_ID_PCM_S16BE, AV_CODEC_ID_PCM_U8,
    AV_CODEC_ID_PCM_S24LE,  AV_CODEC_ID_PCM_F32LE,  AV_CODEC_ID_ADPCM_MS,  AV_CODEC_ID_ADPCM_IMA_WAV};

bool IsListedCodec(AVCodecID id) {
  return std::find(std::begin(kCodecs), std::end(kCodecs), id) != std::end(kCodecs);
}

// The names of the library's built-in decoders of the codecs above (wrappers of outside
// libraries and of hardware left out), as its codec lists take them.
const char* CodecNames() {
  static const std::string names = [] {
    std::string list;
    void* at = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&at)) {
      if (!av_codec_is_decoder(codec) || codec->wrapper_name ||
          (codec->capabilities & AV_CODEC_CAP_HARDWARE) || !IsListedCodec(codec->id)) {
        continue;
      }
      if (!list.empty()) list += ',';
      list += codec->name;
    }
    return list;
  }();
  return names.c_str();
}

constexpr int kIoBufferSize = 32768;
// The largest single block the library may allocate.
constexpr std::size_t kMaxAllocation = std::size_t{512} << 20;
static_assert(kMaxAllocation > std::size_t{4} * kMaxMovieSide * kMaxMovieSide);
constexpr int64_t kTailScanBytes = 1 << 20;

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
  auto* stream = static_cast<FileStream*>(opaque);
  std::size_t got = stream->Read(buffer, static_cast<std::size_t>(size));
  return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

int64_t SeekStream(void* opaque, int64_t offset, int whence) {
  auto* stream = static_cast<FileStream*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) return stream->Size();
  int64_t target = whence == SEEK_SET   ? offset
                   : whence == SEEK_CUR ? stream->Tell() + offset
                   : whence == SEEK_END ? stream->Size() + offset
                                        : -1;
  if (target < 0 || target > stream->Size() || !stream->Seek(target)) return -1;
  return target;
}

// Times of frames and stream starts are held within this many microseconds (36,000 years).
constexpr int64_t kFarthestUs = int64_t{1} << 60;

// A time of the container in microseconds; false when it does not fit in 64 bits.
bool ToMicroseconds(int64_t value, AVRational base, int64_t& us) {
  if (!ScaledMicroseconds(value, base.num, base.den, us)) return false;
  us = av_rescale_q(value, base, AVRational{1, 1000000});
  return true;
}

// The speakers of a layout of the library's own channel order (which names them in the order
// of the speakers' bits, as the downmix does).
static_assert(static_cast<int>(audio::Speaker::kLowFrequency) == AV_CHAN_LOW_FREQUENCY &&
              static_cast<int>(audio::Speaker::kSideLeft) == AV_CHAN_SIDE_LEFT &&
              static_cast<int>(audio::Speaker::kTopBackRight) == AV_CHAN_TOP_BACK_RIGHT);
audio::ChannelLayout SpeakersOf(const AVChannelLayout& layout) {
  audio::ChannelLayout speakers;
  for (int i = 0; i < layout.nb_channels; ++i) {
    const AVChannel channel = av_channel_layout_channel_from_index(&layout, static_cast<unsigned>(i));
    speakers.push_back(channel >= AV_CHAN_FRONT_LEFT && channel <= AV_CHAN_TOP_BACK_RIGHT
                           ? static_cast<audio::Speaker>(channel)
                           : audio::Speaker::kUnknown);
  }
  return speakers;
}

// The quarter turns clockwise that a stream's display matrix gives its pictures for display
// (0 without one, or for a turn that is no whole quarter, or a mirrored picture).
int QuarterTurnsOf(const AVStream* stream) {
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!data || size < 9 * sizeof(int32_t)) return 0;
  const auto* matrix = reinterpret_cast<const int32_t*>(data);
  // A mirroring matrix (its turning part of negative determinant) plays as decoded: the angle
  // read from it alone would turn a mirrored picture upside down.
  const double determinant = static_cast<double>(matrix[0]) * matrix[4] -
                             static_cast<double>(matrix[1]) * matrix[3];
  if (determinant <= 0) return 0;
  // The matrix holds the turn counter-clockwise.
  const double turn = -av_display_rotation_get(matrix);
  if (!std::isfinite(turn)) return 0;
  const double quarters = std::round(turn / 90.0);
  if (std::fabs(turn - quarters * 90.0) > 1.0) return 0;
  return static_cast<int>(((static_cast<int64_t>(quarters) % 4) + 4) % 4);
}

// The Y'CbCr matrix a frame is tagged with; untagged frames are taken as BT.601.
FrameConverter::Matrix MatrixOf(const AVFrame* frame) {
  switch (frame->colorspace) {
    case AVCOL_SPC_BT709: return FrameConverter::kBt709;
    case AVCOL_SPC_FCC: return FrameConverter::kFcc;
    case AVCOL_SPC_SMPTE240M: return FrameConverter::kSmpte240;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return FrameConverter::kBt2020;
    default: return FrameConverter::kBt601;
  }
}

// Whether a frame's samples take the full range (tagged so, or in a JPEG pixel format).
bool FullRangeOf(const AVFrame* frame) {
  switch (frame->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ411P: return true;
    default: return frame->color_range == AVCOL_RANGE_JPEG;
  }
}

// a + b, or false when the sum does not fit in 64 bits.
bool CheckedSum(int64_t a, int64_t b, int64_t& sum) { return !__builtin_add_overflow(a, b, &sum); }

class FfmpegSource : public MovieSource {
 public:
  explicit FfmpegSource(std::unique_ptr<FileStream> stream) : stream_(std::move(stream)) {}
  ~FfmpegSource() override;

  bool Open();
  bool Step(std::deque<DecodedFrame>& frames, std::deque<DecodedSound>& sound) override;
  bool StepSound(std::deque<DecodedSound>& sound) override;
  bool Seek(int64_t us) override;

 private:
  bool OpenDecoder(int index, AVCodecContext*& context);
  void ScanEnd(int64_t& videoEndUs, int64_t& soundEndUs);
  int64_t IndexedSoundEndUs() const;
  void ReceiveVideo(std::deque<DecodedFrame>& frames);
  // Converts a decoded frame into the next frame block.
  void PushFrame(const AVFrame* frame, int64_t startUs, std::deque<DecodedFrame>& frames);
  // After a seek that landed past the time asked, or reached the end with no frame: seeks again
  // farther back.
  void Retreat();
  // Seeks the container to the key frame at or before a time; with bytesFirst, a time of 0 or
  // below goes to the first byte where the container allows it.
  bool SeekContainer(int64_t us, bool bytesFirst);
  void ReceiveSound(std::deque<DecodedSound>& sound);
  void DropHeldVideo();
  // A frame's time in microseconds from the start of the file; a time the file gives beyond
  // 2^60 microseconds (a damaged stamp) is held there, so that what is added to it still fits.
  int64_t FrameTimeUs(int64_t pts, const AVStream* stream) const {
    int64_t us = 0;
    if (!ToMicroseconds(pts, stream->time_base, us)) us = pts < 0 ? -kFarthestUs : kFarthestUs;
    us = std::clamp(us, -kFarthestUs, kFarthestUs);
    return us - zeroUs_;
  }
  // When a frame starting at a time is on show from: the first frame from the file's start,
  // before its own time.
  int64_t ShownFromUs(int64_t startUs) const { return startUs <= videoLeadUs_ ? 0 : startUs; }
  // The stream's start in microseconds; 0 when it keeps none or gives one that does not fit.
  int64_t StartOffsetUs(const AVStream* stream) const {
    int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0, us = 0;
    return ToMicroseconds(start, stream->time_base, us) ? std::clamp(us, -kFarthestUs, kFarthestUs)
                                                        : 0;
  }

  std::unique_ptr<FileStream> stream_;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* video_ = nullptr;
  AVCodecContext* audio_ = nullptr;
  int videoIndex_ = -1, audioIndex_ = -1;
  FrameConverter converter_;
  SwrContext* resampler_ = nullptr;
  // What the resampler was set up to take; a decoded piece in any other shape is dropped.
  int soundInFormat_ = -1;
  int soundInChannels_ = 0;
  int soundInRate_ = 0;
  // Sound of three channels or more: its frames as stored, and their stereo gains.
  std::vector<float> stored_;
  audio::StereoGains downmix_;
  AVFrame* frame_ = nullptr;
  // After a seek: the last frame decoded that starts at or before the time asked, kept
  // unconverted until a later one shows it is the one due (or the file ends).
  AVFrame* held_ = nullptr;
  int64_t heldStartUs_ = 0;
  AVPacket* packet_ = nullptr;
  // Video packets read on past while the sound was read for, in file order, with their bytes;
  // and whether the file's end was met doing so.
  std::deque<AVPacket*> heldVideo_;
  std::size_t heldVideoBytes_ = 0;
  bool readEnded_ = false;
  // The decoded size, and the quarter turns clockwise the stream's display matrix asks for.
  int decodedWidth_ = 0, decodedHeight_ = 0;
  int quarterTurns_ = 0;
  int64_t skipUntilUs_ = 0;
  int64_t zeroUs_ = 0;  // the file's start on the streams' clock, in microseconds
  int64_t videoLeadUs_ = 0;  // the first frame's time from the file's start
  int64_t soundClockUs_ = -1;  // the start of the next sound piece when the file gives none
  int64_t videoClockUs_ = -1;  // the start of the next frame when the file gives none
  // After a seek: the first frame is checked against the time asked, and the seek retried that
  // much earlier when the container landed after it (timestamp seeks of program streams do).
  bool checkLanding_ = false;
  int64_t retreatUs_ = 0;
  bool flushed_ = false;
  bool ended_ = false;
  // Containers read from any byte on, timestamps and all (program and transport streams, Ogg);
  // the others keep state that a seek by bytes leaves behind (AVI counts its packets).
  bool byteSeekable_ = false;
};

FfmpegSource::~FfmpegSource() {
  DropHeldVideo();
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  av_frame_free(&held_);
  swr_free(&resampler_);
  avcodec_free_context(&video_);
  avcodec_free_context(&audio_);
  avformat_close_input(&format_);
  if (io_) {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
}

bool FfmpegSource::OpenDecoder(int index, AVCodecContext*& context) {
  const AVCodecParameters* parameters = format_->streams[index]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  if (!codec || !IsListedCodec(codec->id)) {
    return false;
  }
  context = avcodec_alloc_context3(codec);
  if (!context || avcodec_parameters_to_context(context, parameters) < 0) return false;
  context->thread_count = 1;  // the movie worker is the thread
  context->pkt_timebase = format_->streams[index]->time_base;
  av_opt_set(context, "codec_whitelist", CodecNames(), 0);
  return avcodec_open2(context, codec, nullptr) >= 0;
}

// The end of the sound from the sample counts of the packets the index lists, in microseconds
// from the start of the file; 0 when the index lists none or a packet of no known count.
int64_t FfmpegSource::IndexedSoundEndUs() const {
  AVStream* sound = format_->streams[audioIndex_];
  const int entries = avformat_index_get_entries_count(sound);
  int64_t samples = 0;
  for (int i = 0; i < entries; ++i) {
    const AVIndexEntry* entry = avformat_index_get_entry(sound, i);
    const int count = entry ? av_get_audio_frame_duration2(sound->codecpar, entry->size) : 0;
    if (count <= 0) return 0;
    samples += count;
  }
  int64_t end = 0;
  if (samples <= 0 || !ScaledMicroseconds(samples, 1, sound->codecpar->sample_rate, end) ||
      !CheckedSum(end, StartOffsetUs(sound) - zeroUs_, end)) {
    return 0;
  }
  return end;
}

// The ends of the video and sound from the timestamps of the packets in the last part of the
// file, for containers that keep no frame count (their own estimate comes from the bit rate).
void FfmpegSource::ScanEnd(int64_t& videoEndUs, int64_t& soundEndUs) {
  videoEndUs = soundEndUs = 0;
  int64_t videoPtsEnd = 0, videoDtsEnd = 0, reorder = 0;
  int64_t size = stream_->Size();
  AVPacket* packet = av_packet_alloc();
  if (!packet) return;
  for (int64_t tail = kTailScanBytes; tail < 4 * size + kTailScanBytes; tail *= 4) {
    int64_t from = std::max<int64_t>(0, size - tail);
    if (avformat_seek_file(format_, -1, from, from, from, AVSEEK_FLAG_BYTE) < 0) break;
    while (av_read_frame(format_, packet) >= 0) {
      const AVStream* s = format_->streams[packet->stream_index];
      int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      int64_t stamp = 0, end = 0, delay = 0;
      // A packet whose times do not fit in 64 bits of microseconds tells nothing of the end.
      if (at != AV_NOPTS_VALUE && CheckedSum(at, std::max<int64_t>(packet->duration, 0), stamp) &&
          ToMicroseconds(stamp, s->time_base, end) &&
          CheckedSum(end, -zeroUs_, end)) {
        if (packet->stream_index == videoIndex_) {
          // Packets that carry only a decoding time end a reordering delay before their frame.
          if (packet->pts != AV_NOPTS_VALUE) {
            videoPtsEnd = std::max(videoPtsEnd, end);
            if (packet->dts != AV_NOPTS_VALUE && CheckedSum(packet->pts, -packet->dts, stamp) &&
                ToMicroseconds(stamp, s->time_base, delay)) {
              reorder = std::max(reorder, delay);
            }
          } else {
            videoDtsEnd = std::max(videoDtsEnd, end);
          }
        }
        if (packet->stream_index == audioIndex_) soundEndUs = std::max(soundEndUs, end);
      }
      av_packet_unref(packet);
    }
    int64_t dtsEnd = 0;
    if (videoDtsEnd <= 0 || !CheckedSum(videoDtsEnd, reorder, dtsEnd)) dtsEnd = 0;
    videoEndUs = std::max(videoPtsEnd, dtsEnd);
    if (videoEndUs > 0 || from == 0) break;
  }
  av_packet_free(&packet);
  avformat_seek_file(format_, -1, 0, 0, 0, AVSEEK_FLAG_BYTE);
}

bool FfmpegSource::Open() {
  static std::once_flag limits;
  std::call_once(limits, [] {
    // Damaged files are refused through the return values; the library's own messages would
    // only repeat that on standard error.
    av_log_set_level(AV_LOG_FATAL);
    // A damaged header can ask the demuxers for a block far beyond the file (a gigabyte from a
    // file of a few kilobytes); such a request fails, and the open with it. The largest frame
    // of the largest movie side, in four bytes a pixel, stays well inside.
    av_max_alloc(kMaxAllocation);
  });
  uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
  if (!buffer) return false;
  io_ = avio_alloc_context(buffer, kIoBufferSize, 0, stream_.get(), ReadPacket, nullptr, SeekStream);
  if (!io_) {
    av_free(buffer);
    return false;
  }
  format_ = avformat_alloc_context();
  if (!format_) return false;
  format_->pb = io_;
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  format_->format_whitelist = av_strdup(kContainers);
  format_->codec_whitelist = av_strdup(CodecNames());
  format_->protocol_whitelist = av_strdup("none");
  AVDictionary* options = nullptr;
  av_dict_set(&options, "enable_drefs", "0", 0);
  int opened = avformat_open_input(&format_, nullptr, nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) return false;  // format_ is freed by the failed open
  if (avformat_find_stream_info(format_, nullptr) < 0) return false;
  const std::string container = format_->iformat->name;
  byteSeekable_ = container == "mpeg" || container == "mpegts" || container == "mpegvideo" ||
                  container == "ogg";

  videoIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (videoIndex_ < 0 || !OpenDecoder(videoIndex_, video_)) return false;
  if (video_->width <= 0 || video_->height <= 0 || video_->width > kMaxMovieSide ||
      video_->height > kMaxMovieSide) {
    return false;
  }
  audioIndex_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, videoIndex_, nullptr, 0);
  if (audioIndex_ >= 0 && !OpenDecoder(audioIndex_, audio_)) {
    avcodec_free_context(&audio_);  // sound that cannot be decoded leaves the movie silent
    audioIndex_ = -1;
  }
  if (audio_) {
    // Mono and stereo come out as they are; more channels come out in their own layout and are
    // mixed to stereo by the speakers they feed.
    const int stored = audio_->ch_layout.nb_channels;
    const int channels = std::min(stored, 2);
    AVChannelLayout layout;
    if (stored > 2 && audio_->ch_layout.order == AV_CHANNEL_ORDER_NATIVE) {
      av_channel_layout_copy(&layout, &audio_->ch_layout);
    } else {
      av_channel_layout_default(&layout, stored > 2 ? stored : channels);
    }
    if (channels <= 0 || audio_->sample_rate <= 0 ||
        swr_alloc_set_opts2(&resampler_, &layout, AV_SAMPLE_FMT_FLT, audio_->sample_rate,
                            &audio_->ch_layout, audio_->sample_fmt, audio_->sample_rate, 0,
                            nullptr) < 0 ||
        swr_init(resampler_) < 0) {
      swr_free(&resampler_);
      avcodec_free_context(&audio_);
      audioIndex_ = -1;
    } else {
      info_.hasSound = true;
      soundInFormat_ = audio_->sample_fmt;
      soundInChannels_ = stored;
      soundInRate_ = audio_->sample_rate;
      info_.soundRate = audio_->sample_rate;
      info_.soundChannels = channels;
      if (stored > 2) downmix_ = audio::StereoGainsOf(SpeakersOf(layout));
    }
    av_channel_layout_uninit(&layout);
  }

  const AVStream* video = format_->streams[videoIndex_];
  AVRational rate = video->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = video->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = AVRational{video->time_base.den, video->time_base.num};
  if (rate.num <= 0 || rate.den <= 0) return false;
  decodedWidth_ = video_->width;
  decodedHeight_ = video_->height;
  quarterTurns_ = QuarterTurnsOf(video);
  info_.width = quarterTurns_ % 2 ? decodedHeight_ : decodedWidth_;
  info_.height = quarterTurns_ % 2 ? decodedWidth_ : decodedHeight_;
  info_.framesPerSecond = av_q2d(rate);
  info_.frameTimeUs = static_cast<int64_t>(1000000.0 * rate.den / rate.num);
  // Times count from the start of the file as the library gives it, the earliest start of its
  // streams of pictures and sound: a video that starts after its sound (an MPEG program
  // stream's) shows its first frame that much in, whether the sound is played or not. A stream
  // that keeps no start does not move it.
  zeroUs_ = StartOffsetUs(video);
  if (format_->start_time != AV_NOPTS_VALUE) {
    zeroUs_ = std::min(zeroUs_, std::clamp(format_->start_time, -kFarthestUs, kFarthestUs));
  }
  videoLeadUs_ = StartOffsetUs(video) - zeroUs_;
  // Lengths that no 64-bit count of microseconds holds come from a damaged file: refused.
  int64_t videoEnd = 0;
  if (video->duration != AV_NOPTS_VALUE &&
      !(ToMicroseconds(video->duration, video->time_base, videoEnd) &&
        CheckedSum(videoEnd, videoLeadUs_, videoEnd))) {
    return false;
  }
  int64_t soundEnd = 0;
  if (audio_) {
    const AVStream* sound = format_->streams[audioIndex_];
    if (sound->duration != AV_NOPTS_VALUE &&
        !(ToMicroseconds(sound->duration, sound->time_base, soundEnd) &&
          CheckedSum(soundEnd, StartOffsetUs(sound), soundEnd) &&
          CheckedSum(soundEnd, -zeroUs_, soundEnd))) {
      return false;
    }
  }
  if (video->nb_frames > 0) {
    info_.frameCount = video->nb_frames;
    if (audio_ && format_->streams[audioIndex_]->duration == AV_NOPTS_VALUE) {
      // Sound kept without a length (PCM and ADPCM in AVI) may outlast the video: its end
      // comes from the sizes of its packets in the index, else from its last packets.
      soundEnd = IndexedSoundEndUs();
      int64_t scannedVideoEnd = 0;
      if (soundEnd <= 0 && byteSeekable_) ScanEnd(scannedVideoEnd, soundEnd);
    }
  } else {
    ScanEnd(videoEnd, soundEnd);
    info_.frameCount = std::llround((videoEnd - videoLeadUs_) / 1e6 * info_.framesPerSecond);
  }
  int64_t framesEnd = 0;
  if (!ScaledMicroseconds(info_.frameCount, rate.den, rate.num, framesEnd) ||
      !CheckedSum(framesEnd, videoLeadUs_, framesEnd)) {
    return false;
  }
  int64_t end = std::max({videoEnd, soundEnd, framesEnd});
  if (end <= 0 && format_->duration > 0) end = format_->duration;
  info_.durationUs = end;

  frame_ = av_frame_alloc();
  held_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  return frame_ && held_ && packet_;
}

void FfmpegSource::PushFrame(const AVFrame* frame, int64_t startUs,
                             std::deque<DecodedFrame>& frames) {
  if (frame->width != decodedWidth_ || frame->height != decodedHeight_) return;
  DecodedFrame decoded;
  decoded.startUs = ShownFromUs(startUs);
  decoded.pixels = TakeFrameBlock();
  if (converter_.Convert(frame->data, frame->linesize, decodedWidth_, decodedHeight_,
                         frame->format, MatrixOf(frame), FullRangeOf(frame), quarterTurns_,
                         decoded.pixels)) {
    frames.push_back(std::move(decoded));
  }
}

void FfmpegSource::Retreat() {
  const int64_t earlier = skipUntilUs_ - retreatUs_;
  // Each miss goes back four times as far. Once a retreat reaches the start no later one can
  // land earlier (a damaged file's stamps may all lie past the target), so the frames are taken
  // from where that seek lands.
  if (earlier <= 0) {
    checkLanding_ = false;
  } else {
    retreatUs_ = retreatUs_ > skipUntilUs_ / 4 ? skipUntilUs_ : retreatUs_ * 4;
  }
  if (!SeekContainer(earlier, true)) ended_ = true;
}

void FfmpegSource::ReceiveVideo(std::deque<DecodedFrame>& frames) {
  const AVStream* stream = format_->streams[videoIndex_];
  while (avcodec_receive_frame(video_, frame_) == 0) {
    int64_t pts = frame_->best_effort_timestamp;
    // A frame without a time (the last one a decoder gives up at the end of some files) follows
    // the one before it.
    int64_t start =
        pts == AV_NOPTS_VALUE ? std::max<int64_t>(videoClockUs_, 0) : FrameTimeUs(pts, stream);
    videoClockUs_ = start + info_.frameTimeUs;
    if (checkLanding_) {
      // The landing must give the frame on show at the time asked: a first frame that starts
      // after it (a program stream's next group of pictures, even a few milliseconds on) would
      // leave the picture from before the seek on show until then.
      if (ShownFromUs(start) > skipUntilUs_) {
        av_frame_unref(frame_);
        Retreat();
        return;
      }
      checkLanding_ = false;
    }
    if (start <= skipUntilUs_) {
      // Due at the time asked unless a later frame also starts by then (a frame may be held
      // far longer than the mean frame time).
      av_frame_unref(held_);
      av_frame_move_ref(held_, frame_);
      heldStartUs_ = start;
      continue;
    }
    if (held_->buf[0]) {
      PushFrame(held_, heldStartUs_, frames);
      av_frame_unref(held_);
    }
    PushFrame(frame_, start, frames);
    av_frame_unref(frame_);
  }
}

void FfmpegSource::ReceiveSound(std::deque<DecodedSound>& sound) {
  const AVStream* stream = format_->streams[audioIndex_];
  while (avcodec_receive_frame(audio_, frame_) == 0) {
    int64_t pts = frame_->best_effort_timestamp;
    int64_t start =
        pts != AV_NOPTS_VALUE ? FrameTimeUs(pts, stream) : std::max<int64_t>(soundClockUs_, 0);
    // A damaged stream can change its sample format, channels or rate part way; the
    // resampler would read planes that piece does not have.
    if (frame_->format != soundInFormat_ || frame_->ch_layout.nb_channels != soundInChannels_ ||
        frame_->sample_rate != soundInRate_ || frame_->extended_data == nullptr ||
        frame_->nb_samples <= 0) {
      av_frame_unref(frame_);
      continue;
    }
    int count = frame_->nb_samples;
    DecodedSound piece;
    piece.startUs = start;
    const bool mixing = soundInChannels_ > 2;
    piece.samples.resize(static_cast<std::size_t>(count) * info_.soundChannels);
    if (mixing) stored_.resize(static_cast<std::size_t>(count) * soundInChannels_);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(mixing ? stored_.data() : piece.samples.data())};
    int got = swr_convert(resampler_, out, count, const_cast<const uint8_t**>(frame_->extended_data), count);
    av_frame_unref(frame_);
    if (got <= 0) continue;
    if (mixing) audio::DownmixToStereo(stored_.data(), downmix_, piece.samples.data(), got);
    piece.samples.resize(static_cast<std::size_t>(got) * info_.soundChannels);
    soundClockUs_ = start + int64_t(got) * 1000000 / info_.soundRate;
    if (soundClockUs_ <= skipUntilUs_ - kSoundLeadUs) continue;
    sound.push_back(std::move(piece));
  }
}

void FfmpegSource::DropHeldVideo() {
  for (AVPacket*& packet : heldVideo_) av_packet_free(&packet);
  heldVideo_.clear();
  heldVideoBytes_ = 0;
  readEnded_ = false;
}

bool FfmpegSource::StepSound(std::deque<DecodedSound>& sound) {
  if (ended_ || readEnded_ || !audio_ || heldVideoBytes_ >= kMaxHeldVideoBytes) return false;
  if (heldVideo_.size() >= 2) {
    const AVStream* video = format_->streams[videoIndex_];
    auto stamp = [](const AVPacket* p) { return p->dts != AV_NOPTS_VALUE ? p->dts : p->pts; };
    const int64_t first = stamp(heldVideo_.front()), last = stamp(heldVideo_.back());
    if (first != AV_NOPTS_VALUE && last != AV_NOPTS_VALUE &&
        FrameTimeUs(last, video) - FrameTimeUs(first, video) >= kMaxHeldVideoUs) {
      return false;
    }
  }
  if (av_read_frame(format_, packet_) < 0) {
    // The sound still in the decoder comes out now; the frames held are still to come.
    readEnded_ = true;
    avcodec_send_packet(audio_, nullptr);
    ReceiveSound(sound);
    return false;
  }
  if (packet_->stream_index == videoIndex_) {
    AVPacket* held = av_packet_alloc();
    if (held) {
      av_packet_move_ref(held, packet_);
      heldVideoBytes_ += static_cast<std::size_t>(std::max(held->size, 0));
      heldVideo_.push_back(held);
    }
  } else if (packet_->stream_index == audioIndex_) {
    if (avcodec_send_packet(audio_, packet_) == 0) ReceiveSound(sound);
  }
  av_packet_unref(packet_);
  return true;
}

bool FfmpegSource::Step(std::deque<DecodedFrame>& frames, std::deque<DecodedSound>& sound) {
  if (ended_) return false;
  if (!heldVideo_.empty()) {
    AVPacket* held = heldVideo_.front();
    heldVideo_.pop_front();
    heldVideoBytes_ -= std::min(heldVideoBytes_, static_cast<std::size_t>(std::max(held->size, 0)));
    if (avcodec_send_packet(video_, held) == 0) ReceiveVideo(frames);
    av_packet_free(&held);
    return true;
  }
  int result = readEnded_ ? AVERROR_EOF : av_read_frame(format_, packet_);
  if (result < 0) {
    // The end, or a break: what the decoders still hold comes out, then nothing more.
    if (!flushed_) {
      flushed_ = true;
      avcodec_send_packet(video_, nullptr);
      ReceiveVideo(frames);
      if (!flushed_) return true;  // a late landing sought again
      if (audio_) {
        avcodec_send_packet(audio_, nullptr);
        ReceiveSound(sound);
      }
    }
    if (checkLanding_) {
      // A seek into the last stretch of some containers gives no frame before the end.
      Retreat();
      return !ended_;
    }
    if (held_->buf[0]) {
      PushFrame(held_, heldStartUs_, frames);
      av_frame_unref(held_);
    }
    ended_ = true;
    return false;
  }
  if (packet_->stream_index == videoIndex_) {
    if (avcodec_send_packet(video_, packet_) == 0) ReceiveVideo(frames);
  } else if (audio_ && packet_->stream_index == audioIndex_) {
    if (avcodec_send_packet(audio_, packet_) == 0) ReceiveSound(sound);
  }
  av_packet_unref(packet_);
  return true;
}

bool FfmpegSource::SeekContainer(int64_t us, bool bytesFirst) {
  const AVStream* video = format_->streams[videoIndex_];
  int64_t target = av_rescale_q(std::max<int64_t>(us, 0) + zeroUs_,
                                AVRational{1, 1000000}, video->time_base);
  bool ok = false;
  const bool bytes = bytesFirst && us <= 0 && byteSeekable_;
  if (bytes) {
    // From the first byte every frame comes.
    ok = avformat_seek_file(format_, -1, 0, 0, 0, AVSEEK_FLAG_BYTE) >= 0;
    if (ok) checkLanding_ = false;
  }
  if (!ok) ok = av_seek_frame(format_, videoIndex_, target, AVSEEK_FLAG_BACKWARD) >= 0;
  // Where the container cannot seek by time, the first byte; a retreat to a later time that
  // cannot seek ends the source instead.
  if (!ok && !bytes && (!bytesFirst || us <= 0)) {
    ok = avformat_seek_file(format_, -1, 0, 0, 0, AVSEEK_FLAG_BYTE) >= 0;
  }
  avcodec_flush_buffers(video_);
  if (audio_) avcodec_flush_buffers(audio_);
  av_frame_unref(held_);
  DropHeldVideo();
  flushed_ = false;
  soundClockUs_ = -1;
  videoClockUs_ = -1;
  return ok;
}

bool FfmpegSource::Seek(int64_t us) {
  skipUntilUs_ = std::max<int64_t>(0, us);
  ended_ = false;
  flushed_ = false;
  checkLanding_ = skipUntilUs_ > 0;
  retreatUs_ = 2000000;
  // A time at or before the first frame goes to the first byte: a timestamp seek of a program
  // stream lands on the next group of pictures.
  bool ok = SeekContainer(skipUntilUs_, skipUntilUs_ <= 0);
  if (!ok) ended_ = true;
  return ok;
}

}  // namespace

bool IsMovieCodec(int codecId) { return IsListedCodec(static_cast<AVCodecID>(codecId)); }

const char* MovieDecoderNames() { return CodecNames(); }

std::unique_ptr<MovieSource> OpenFfmpegSource(std::unique_ptr<FileStream> stream) {
  if (!stream) return nullptr;
  auto source = std::make_unique<FfmpegSource>(std::move(stream));
  if (!source->Open()) return nullptr;
  return source;
}

}  // namespace kit::movie

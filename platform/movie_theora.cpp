// Ogg files whose video is Theora: libogg pages, libtheora frames, libvorbis sound. A seek finds
// by bisection the pages whose granule positions lie before the time asked: decoding starts at
// the key frame of the frame due (Theora frames depend on the ones before them, back to a key
// frame) and the sound a page before its time, and only the frames from the time asked on are
// converted.
// Times count from the file's start as the decoding library gives it: the earlier of the first
// frame's and the first sound's granule positions, whether the streams begin at 0 or an hour in,
// and read from byte 0 or after a seek.
#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cstring>

#include "platform/downmix.h"
#include "platform/movie_source.h"

namespace kit::movie {

namespace {

constexpr std::size_t kReadChunk = 16384;
// The headers must be found within this many bytes; the end scan reads this much of the tail.
constexpr int64_t kHeaderSearchBytes = 1 << 20;
constexpr int64_t kTailScanBytes = 256 * 1024;
constexpr int kHeaderPackets = 3;
// A seek's bisection reads this much at a time and ends with a walk over at most about this much.
constexpr std::size_t kSeekChunk = 4096;
constexpr int64_t kSeekWalkBytes = 64 * 1024;

// The whole units of numerator / denominator a second that have passed at a time (frames, sample
// frames), held within 2^62.
int64_t UnitsAt(int64_t us, int64_t numerator, int64_t denominator) {
  const __int128 units = static_cast<__int128>(us) * numerator / (static_cast<__int128>(denominator) * 1000000);
  return static_cast<int64_t>(std::min<__int128>(units, int64_t{1} << 62));
}

// The first packets of sound streams of Ogg that the Theora source does not decode (the FFmpeg
// source does).
bool IsOtherSoundHeader(const ogg_packet& packet) {
  auto starts = [&](const char* magic, long size) {
    return packet.bytes >= size && std::memcmp(packet.packet, magic, static_cast<std::size_t>(size)) == 0;
  };
  return starts("OpusHead", 8) || starts("Speex   ", 8) || starts("\x7f" "FLAC", 5) ||
         starts("fLaC", 4) || starts("PCM     ", 8);
}

class TheoraSource : public MovieSource {
 public:
  explicit TheoraSource(std::unique_ptr<FileStream> stream) : stream_(std::move(stream)) {}
  ~TheoraSource() override { Close(); }

  // Reads the headers and the length; false when the file is not Ogg with Theora video.
  bool Open();
  bool Step(std::deque<DecodedFrame>& frames, std::deque<DecodedSound>& sound) override;
  bool StepSound(std::deque<DecodedSound>& sound) override;
  bool Seek(int64_t us) override;

 private:
  bool ReadMore();
  bool ReadHeaders();
  void QueuePage(ogg_page& page);
  void Close();
  // The first frame's index and the first sound's position from the first pages, and the file's
  // zero from them.
  void FindStarts();
  // False when the length does not fit in 64 bits of microseconds (a damaged file).
  bool ScanEnd();
  bool DecodeVideo(std::deque<DecodedFrame>& frames);
  bool DecodeSound(std::deque<DecodedSound>& sound);
  // Hands out a piece of decoded sound, from its first sample frame on.
  void PutSound(DecodedSound&& piece, int64_t firstFrame, std::deque<DecodedSound>& sound);
  // Calls visit(offset, page) for the pages from a byte on until it returns false, the file
  // ends or the pages start more than limit bytes on.
  template <typename Visit>
  void VisitPages(int64_t from, int64_t limit, Visit visit);
  // The offset of the last page of a stream, among those that end a packet, whose granule
  // position before takes (the positions of one stream grow page by page), with that position;
  // -1 when there is none.
  template <typename Before>
  int64_t LastPageBefore(int serial, Before before, int64_t& granule);
  // The start of a frame; frames decoded one by one from 0 stay far below 64 bits.
  int64_t FrameStartUs(int64_t frame) const {
    int64_t us = 0;
    return ScaledMicroseconds(frame, fpsDenominator_, fpsNumerator_, us) ? us : INT64_MAX / 2;
  }
  // The start of a sound frame at a granule position; damaged positions are held far off.
  int64_t SoundStartUs(int64_t position) const {
    int64_t us = 0;
    return ScaledMicroseconds(position, 1, vorbisInfo_.rate, us) ? us : INT64_MAX / 2;
  }
  // A time from the file's start on the granules' clock.
  int64_t OnGranuleClock(int64_t us) const {
    return us > INT64_MAX / 2 - zeroUs_ ? INT64_MAX / 2 : us + zeroUs_;
  }
  // When a frame is on show from, from the file's start: the first frame from the start on,
  // before its own time.
  int64_t ShownFromUs(int64_t frame) const {
    return frame <= firstFrame_ ? 0 : FrameStartUs(frame) - zeroUs_;
  }

  std::unique_ptr<FileStream> stream_;
  ogg_sync_state sync_{};
  ogg_stream_state video_{};
  ogg_stream_state audio_{};
  bool open_ = false;
  bool haveVideo_ = false, haveAudio_ = false;
  th_info theoraInfo_{};
  th_comment theoraComment_{};
  th_setup_info* setup_ = nullptr;
  th_dec_ctx* decoder_ = nullptr;
  vorbis_info vorbisInfo_{};
  vorbis_comment vorbisComment_{};
  vorbis_dsp_state dsp_{};
  vorbis_block block_{};
  bool vorbisReady_ = false;
  int64_t fpsNumerator_ = 1, fpsDenominator_ = 1;
  int64_t firstFrame_ = 0;  // the granule index of the video's first frame
  int64_t zeroUs_ = 0;  // the file's start on the granules' clock
  int64_t headersEndAt_ = 0;  // the offset of the last page holding only headers of either stream
  int64_t nextFrame_ = 0;    // index of the next frame packet; -1 after a seek until a page tells
  int64_t seekKeyFrame_ = 0;  // frames before it are not decoded (they come before a seek's key frame)
  int64_t soundFrames_ = 0;  // the granule position of the next sound frame decoded
  // Sound decoded before a page told the position it comes at.
  bool soundPlaced_ = false;
  std::deque<DecodedSound> unplacedSound_;
  int64_t unplacedFrames_ = 0;
  audio::StereoGains downmix_;  // for three channels or more
  std::vector<float> interleaved_;
  int64_t skipUntilUs_ = 0;  // what ends before this is dropped
  int64_t queuedVideoFrame_ = -1;  // the last frame of the video pages read, when they told
  bool ended_ = false;
  bool measured_ = false;
  FrameConverter converter_;
};

bool TheoraSource::ReadMore() {
  char* buffer = ogg_sync_buffer(&sync_, kReadChunk);
  if (!buffer) return false;
  std::size_t got = stream_->Read(buffer, kReadChunk);
  ogg_sync_wrote(&sync_, static_cast<long>(got));
  return got > 0;
}

void TheoraSource::QueuePage(ogg_page& page) {
  const int64_t granule = ogg_page_granulepos(&page);
  if (haveVideo_ && decoder_ && granule >= 0 && ogg_page_serialno(&page) == video_.serialno) {
    queuedVideoFrame_ = th_granule_frame(decoder_, granule);
  }
  if (haveVideo_) ogg_stream_pagein(&video_, &page);  // a page of another stream is refused
  if (haveAudio_) ogg_stream_pagein(&audio_, &page);
}

bool TheoraSource::ReadHeaders() {
  ogg_sync_init(&sync_);
  th_info_init(&theoraInfo_);
  th_comment_init(&theoraComment_);
  vorbis_info_init(&vorbisInfo_);
  vorbis_comment_init(&vorbisComment_);
  open_ = true;
  int theoraHeaders = 0, vorbisHeaders = 0;
  bool otherSound = false;
  ogg_page page;
  ogg_packet packet;

  // The first pages of every stream say what they carry.
  bool beginningsDone = false;
  while (!beginningsDone) {
    if (stream_->Tell() > kHeaderSearchBytes || !ReadMore()) return false;
    while (ogg_sync_pageout(&sync_, &page) > 0) {
      if (!ogg_page_bos(&page)) {
        QueuePage(page);
        beginningsDone = true;
        break;
      }
      ogg_stream_state test;
      ogg_stream_init(&test, ogg_page_serialno(&page));
      ogg_stream_pagein(&test, &page);
      if (ogg_stream_packetpeek(&test, &packet) == 1) {
        if (!haveVideo_ && th_decode_headerin(&theoraInfo_, &theoraComment_, &setup_, &packet) > 0) {
          ogg_stream_packetout(&test, &packet);
          std::memcpy(&video_, &test, sizeof(test));
          haveVideo_ = true;
          theoraHeaders = 1;
          continue;
        }
        if (!haveAudio_ && vorbis_synthesis_idheader(&packet) &&
            vorbis_synthesis_headerin(&vorbisInfo_, &vorbisComment_, &packet) == 0) {
          ogg_stream_packetout(&test, &packet);
          std::memcpy(&audio_, &test, sizeof(test));
          haveAudio_ = true;
          vorbisHeaders = 1;
          continue;
        }
        if (IsOtherSoundHeader(packet)) otherSound = true;
      }
      ogg_stream_clear(&test);
    }
  }
  if (!haveVideo_) return false;
  // Sound of another codec alone goes to the FFmpeg source with the whole file.
  if (otherSound && !haveAudio_) return false;

  // The remaining header packets of both streams.
  while (theoraHeaders < kHeaderPackets || (haveAudio_ && vorbisHeaders < kHeaderPackets)) {
    bool progressed = false;
    while (theoraHeaders < kHeaderPackets) {
      int result = ogg_stream_packetout(&video_, &packet);
      if (result == 0) break;
      if (result < 0 || th_decode_headerin(&theoraInfo_, &theoraComment_, &setup_, &packet) <= 0) {
        return false;
      }
      ++theoraHeaders;
      progressed = true;
    }
    while (haveAudio_ && vorbisHeaders < kHeaderPackets) {
      int result = ogg_stream_packetout(&audio_, &packet);
      if (result == 0) break;
      if (result < 0 || vorbis_synthesis_headerin(&vorbisInfo_, &vorbisComment_, &packet) != 0) {
        // Sound that cannot be read leaves the movie silent.
        ogg_stream_clear(&audio_);
        haveAudio_ = false;
        break;
      }
      ++vorbisHeaders;
      progressed = true;
    }
    if (progressed) continue;
    if (ogg_sync_pageout(&sync_, &page) > 0) {
      QueuePage(page);
    } else if (stream_->Tell() > kHeaderSearchBytes || !ReadMore()) {
      return false;
    }
  }

  if (theoraInfo_.pic_width == 0 || theoraInfo_.pic_height == 0 ||
      theoraInfo_.pic_width > static_cast<unsigned>(kMaxMovieSide) ||
      theoraInfo_.pic_height > static_cast<unsigned>(kMaxMovieSide) ||
      theoraInfo_.pic_x + theoraInfo_.pic_width > theoraInfo_.frame_width ||
      theoraInfo_.pic_y + theoraInfo_.pic_height > theoraInfo_.frame_height ||
      theoraInfo_.fps_numerator == 0 || theoraInfo_.fps_denominator == 0) {
    return false;
  }
  decoder_ = th_decode_alloc(&theoraInfo_, setup_);
  if (!decoder_) return false;
  if (haveAudio_) {
    if (vorbis_synthesis_init(&dsp_, &vorbisInfo_) == 0 && vorbisInfo_.channels > 0 &&
        vorbisInfo_.rate > 0) {
      vorbis_block_init(&dsp_, &block_);
      vorbisReady_ = true;
    } else {
      ogg_stream_clear(&audio_);
      haveAudio_ = false;
    }
  }
  return true;
}

void TheoraSource::Close() {
  if (!open_) return;
  if (haveVideo_) ogg_stream_clear(&video_);
  if (haveAudio_) ogg_stream_clear(&audio_);
  if (vorbisReady_) {
    vorbis_block_clear(&block_);
    vorbis_dsp_clear(&dsp_);
  }
  if (decoder_) th_decode_free(decoder_);
  if (setup_) th_setup_free(setup_);
  th_info_clear(&theoraInfo_);
  th_comment_clear(&theoraComment_);
  vorbis_comment_clear(&vorbisComment_);
  vorbis_info_clear(&vorbisInfo_);
  ogg_sync_clear(&sync_);
  decoder_ = nullptr;
  setup_ = nullptr;
  haveVideo_ = haveAudio_ = vorbisReady_ = false;
  open_ = false;
}

// The library's own reckoning: the first video page's granule less the frames that end on it
// before its last, and the first sound page's less what its packets last, the first packet
// lasting a short block's half as well, a start before 0 taken as 0.
void TheoraSource::FindStarts() {
  const int64_t resume = stream_->Tell();
  ogg_stream_state video, audio;
  ogg_stream_init(&video, video_.serialno);
  ogg_stream_init(&audio, haveAudio_ ? audio_.serialno : video_.serialno);
  int64_t videoPackets = 0, soundPackets = 0, soundLasts = 0, firstSound = -1;
  long previousBlock = haveAudio_ ? vorbis_info_blocksize(&vorbisInfo_, 0) : 0;
  bool videoFound = false;
  VisitPages(0, kHeaderSearchBytes, [&](int64_t at, ogg_page& page) {
    ogg_packet packet;
    if (!videoFound && ogg_page_serialno(&page) == video_.serialno) {
      ogg_stream_pagein(&video, &page);
      while (!videoFound && ogg_stream_packetout(&video, &packet) > 0) {
        if (packet.bytes > 0 && (packet.packet[0] & 0x80) != 0) continue;
        ++videoPackets;
        if (packet.granulepos >= 0) {
          const int64_t last = th_granule_frame(decoder_, packet.granulepos);
          firstFrame_ = std::max<int64_t>(0, last - (videoPackets - 1));
          videoFound = true;
        }
      }
      if (videoPackets == 0) headersEndAt_ = std::max(headersEndAt_, at);
    } else if (haveAudio_ && firstSound < 0 && ogg_page_serialno(&page) == audio_.serialno) {
      ogg_stream_pagein(&audio, &page);
      while (firstSound < 0 && ogg_stream_packetout(&audio, &packet) > 0) {
        if (packet.bytes > 0 && (packet.packet[0] & 1) != 0) continue;
        ++soundPackets;
        const long block = vorbis_packet_blocksize(&vorbisInfo_, &packet);
        if (block > 0) {
          soundLasts += (previousBlock + block) / 4;
          previousBlock = block;
        }
        if (packet.granulepos >= 0) firstSound = std::max<int64_t>(0, packet.granulepos - soundLasts);
      }
      if (soundPackets == 0) headersEndAt_ = std::max(headersEndAt_, at);
    }
    return !videoFound || (haveAudio_ && firstSound < 0);
  });
  ogg_stream_clear(&video);
  ogg_stream_clear(&audio);
  stream_->Seek(resume);
  zeroUs_ = FrameStartUs(firstFrame_);
  if (firstSound >= 0) zeroUs_ = std::min(zeroUs_, SoundStartUs(firstSound));
  nextFrame_ = firstFrame_;
  seekKeyFrame_ = firstFrame_;
}

// The length from the granule positions of the last pages of each stream.
bool TheoraSource::ScanEnd() {
  const int64_t resume = stream_->Tell();
  int64_t lastVideo = -1, lastAudio = -1;
  VisitPages(std::max<int64_t>(0, stream_->Size() - kTailScanBytes), kTailScanBytes,
             [&](int64_t, ogg_page& page) {
               const int64_t granule = ogg_page_granulepos(&page);
               if (granule < 0) return true;
               if (ogg_page_serialno(&page) == video_.serialno) lastVideo = granule;
               if (haveAudio_ && ogg_page_serialno(&page) == audio_.serialno) lastAudio = granule;
               return true;
             });
  stream_->Seek(resume);
  int64_t videoEnd = 0, soundEnd = 0;
  if (lastVideo >= 0) {
    const int64_t lastFrame = th_granule_frame(decoder_, lastVideo);
    if (lastFrame == INT64_MAX) return false;
    info_.frameCount = std::max<int64_t>(0, lastFrame + 1 - firstFrame_);
    if (!ScaledMicroseconds(lastFrame + 1, fpsDenominator_, fpsNumerator_, videoEnd)) return false;
    videoEnd = std::max<int64_t>(0, videoEnd - zeroUs_);
  }
  if (lastAudio > 0 && vorbisInfo_.rate > 0) {
    if (!ScaledMicroseconds(lastAudio, 1, vorbisInfo_.rate, soundEnd)) return false;
    soundEnd = std::max<int64_t>(0, soundEnd - zeroUs_);
  }
  info_.durationUs = std::max(videoEnd, soundEnd);
  return true;
}

bool TheoraSource::Open() {
  if (!ReadHeaders()) return false;
  if (!measured_) {
    fpsNumerator_ = theoraInfo_.fps_numerator;
    fpsDenominator_ = theoraInfo_.fps_denominator;
    info_.width = static_cast<int>(theoraInfo_.pic_width);
    info_.height = static_cast<int>(theoraInfo_.pic_height);
    info_.framesPerSecond = static_cast<double>(fpsNumerator_) / static_cast<double>(fpsDenominator_);
    info_.frameTimeUs = 1000000 * fpsDenominator_ / fpsNumerator_;
    info_.hasSound = haveAudio_;
    info_.soundRate = haveAudio_ ? static_cast<int>(vorbisInfo_.rate) : 0;
    info_.soundChannels = haveAudio_ ? std::min(vorbisInfo_.channels, 2) : 0;
    if (haveAudio_ && vorbisInfo_.channels > 2) {
      downmix_ = audio::StereoGainsOf(audio::VorbisChannelLayout(vorbisInfo_.channels));
    }
    FindStarts();
    if (!ScanEnd()) return false;
    measured_ = true;
  }
  return true;
}

bool TheoraSource::DecodeVideo(std::deque<DecodedFrame>& frames) {
  ogg_packet packet;
  const int got = ogg_stream_packetout(&video_, &packet);
  // A page of the stream was lost (a damaged file): the packets after it still come.
  if (got < 0) return true;
  if (got == 0) return false;
  // The headers come again after a seek to the start.
  if (packet.bytes > 0 && (packet.packet[0] & 0x80) != 0) return true;
  int64_t index = 0;
  if (nextFrame_ < 0) {
    // After a seek the packets are numbered from the first that ends a page.
    if (packet.granulepos < 0) return true;
    index = th_granule_frame(decoder_, packet.granulepos);
    nextFrame_ = index + 1;
  } else {
    index = nextFrame_++;
  }
  if (index < seekKeyFrame_) return true;
  ogg_int64_t granule = 0;
  int result = th_decode_packetin(decoder_, &packet, &granule);
  if (result != 0 && result != TH_DUPFRAME) return true;  // a damaged frame is skipped
  const int64_t start = ShownFromUs(index);
  // A frame is passed over when the next one also starts by the time asked; the file's last
  // frame never is.
  if (ShownFromUs(index + 1) <= skipUntilUs_ && index + 1 - firstFrame_ < info_.frameCount) {
    return true;
  }
  th_ycbcr_buffer planes;
  if (th_decode_ycbcr_out(decoder_, planes) != 0) return true;
  int shiftX = (theoraInfo_.pixel_fmt & 1) ? 0 : 1;
  int shiftY = (theoraInfo_.pixel_fmt & 2) ? 0 : 1;
  int px = static_cast<int>(theoraInfo_.pic_x), py = static_cast<int>(theoraInfo_.pic_y);
  DecodedFrame frame;
  frame.startUs = start;
  frame.pixels = TakeFrameBlock();
  const uint8_t* picture[3] = {
      planes[0].data + py * planes[0].stride + px,
      planes[1].data + (py >> shiftY) * planes[1].stride + (px >> shiftX),
      planes[2].data + (py >> shiftY) * planes[2].stride + (px >> shiftX)};
  const int strides[3] = {planes[0].stride, planes[1].stride, planes[2].stride};
  const AVPixelFormat format = shiftY ? AV_PIX_FMT_YUV420P
                               : shiftX ? AV_PIX_FMT_YUV422P
                                        : AV_PIX_FMT_YUV444P;
  // Theora pictures are BT.601 limited range whatever colour space their header names.
  if (!converter_.Convert(picture, strides, info_.width, info_.height, format,
                          FrameConverter::kBt601, false, 0, frame.pixels)) {
    return true;
  }
  frames.push_back(std::move(frame));
  return true;
}

bool TheoraSource::DecodeSound(std::deque<DecodedSound>& sound) {
  if (!haveAudio_) return false;
  ogg_packet packet;
  const int got = ogg_stream_packetout(&audio_, &packet);
  if (got < 0) return true;  // a page lost, as for the video
  if (got == 0) return false;
  // The headers come again after a seek to the start.
  if (packet.bytes > 0 && (packet.packet[0] & 1) != 0) return true;
  if (vorbis_synthesis(&block_, &packet) == 0) vorbis_synthesis_blockin(&dsp_, &block_);
  float** pcm = nullptr;
  int count;
  const int channels = vorbisInfo_.channels;
  const int handed = info_.soundChannels;
  while ((count = vorbis_synthesis_pcmout(&dsp_, &pcm)) > 0) {
    DecodedSound piece;
    piece.samples.resize(static_cast<std::size_t>(count) * handed);
    if (channels <= 2) {
      for (int i = 0; i < count; ++i) {
        for (int c = 0; c < handed; ++c) piece.samples[i * handed + c] = pcm[c][i];
      }
    } else {
      interleaved_.resize(static_cast<std::size_t>(count) * channels);
      for (int i = 0; i < count; ++i) {
        for (int c = 0; c < channels; ++c) interleaved_[std::size_t(i) * channels + c] = pcm[c][i];
      }
      audio::DownmixToStereo(interleaved_.data(), downmix_, piece.samples.data(), count);
    }
    vorbis_synthesis_read(&dsp_, count);
    if (soundPlaced_) {
      PutSound(std::move(piece), soundFrames_, sound);
      soundFrames_ += count;
    } else {
      unplacedFrames_ += count;
      unplacedSound_.push_back(std::move(piece));
    }
  }
  if (!soundPlaced_ && packet.granulepos >= 0) {
    // What the packets gave since the seek ends at this packet's position.
    soundFrames_ = packet.granulepos - unplacedFrames_;
    for (DecodedSound& piece : unplacedSound_) {
      const int64_t frames = static_cast<int64_t>(piece.samples.size()) / handed;
      PutSound(std::move(piece), soundFrames_, sound);
      soundFrames_ += frames;
    }
    unplacedSound_.clear();
    unplacedFrames_ = 0;
    soundPlaced_ = true;
  }
  return true;
}

void TheoraSource::PutSound(DecodedSound&& piece, int64_t firstFrame, std::deque<DecodedSound>& sound) {
  const int64_t frames = static_cast<int64_t>(piece.samples.size()) / info_.soundChannels;
  piece.startUs = SoundStartUs(firstFrame) - zeroUs_;
  if (piece.startUs < 0 ||
      SoundStartUs(firstFrame + frames) - zeroUs_ <= skipUntilUs_ - kSoundLeadUs) {
    return;
  }
  sound.push_back(std::move(piece));
}

template <typename Visit>
void TheoraSource::VisitPages(int64_t from, int64_t limit, Visit visit) {
  ogg_sync_state scan;
  ogg_sync_init(&scan);
  if (stream_->Seek(from)) {
    int64_t at = from;
    while (at - from <= limit) {
      ogg_page page;
      const long result = ogg_sync_pageseek(&scan, &page);
      if (result < 0) {
        at -= result;  // bytes skipped to the next page
      } else if (result > 0) {
        if (!visit(at, page)) break;
        at += result;
      } else {
        char* buffer = ogg_sync_buffer(&scan, kSeekChunk);
        const std::size_t got = buffer ? stream_->Read(buffer, kSeekChunk) : 0;
        if (got == 0) break;
        ogg_sync_wrote(&scan, static_cast<long>(got));
      }
    }
  }
  ogg_sync_clear(&scan);
}

template <typename Before>
int64_t TheoraSource::LastPageBefore(int serial, Before before, int64_t& granule) {
  int64_t best = -1;
  // Each step looks at the first page of the stream from the middle of the range on.
  int64_t low = 0, high = stream_->Size();
  while (high - low > kSeekWalkBytes) {
    const int64_t middle = low + (high - low) / 2;
    int64_t found = -1, position = -1;
    VisitPages(middle, high - middle, [&](int64_t at, ogg_page& page) {
      if (ogg_page_serialno(&page) != serial || ogg_page_granulepos(&page) < 0) return true;
      found = at;
      position = ogg_page_granulepos(&page);
      return false;
    });
    if (found >= 0 && found < high && before(position)) {
      best = found;
      granule = position;
      low = found;
    } else {
      high = middle;
    }
  }
  // Then a walk from the last page known to lie before, up to the first that does not.
  VisitPages(low, INT64_MAX / 2, [&](int64_t at, ogg_page& page) {
    if (ogg_page_serialno(&page) != serial || ogg_page_granulepos(&page) < 0) return true;
    if (!before(ogg_page_granulepos(&page))) return false;
    best = at;
    granule = ogg_page_granulepos(&page);
    return true;
  });
  return best;
}

bool TheoraSource::Step(std::deque<DecodedFrame>& frames, std::deque<DecodedSound>& sound) {
  if (ended_) return false;
  bool decoded = DecodeVideo(frames);
  decoded = DecodeSound(sound) || decoded;
  if (decoded) return true;
  ogg_page page;
  int result = ogg_sync_pageout(&sync_, &page);
  if (result > 0) {
    QueuePage(page);
    return true;
  }
  if (result < 0) return true;  // bytes skipped to the next page
  if (!ReadMore()) {
    ended_ = true;
    return false;
  }
  return true;
}

bool TheoraSource::StepSound(std::deque<DecodedSound>& sound) {
  if (ended_) return false;
  if (DecodeSound(sound)) return true;
  // The video's pages stay in its stream, their packets waiting for the frames' turn.
  const long heldVideo = video_.body_fill - video_.body_returned;
  if (static_cast<std::size_t>(std::max(0L, heldVideo)) >= kMaxHeldVideoBytes) return false;
  if (nextFrame_ >= 0 && queuedVideoFrame_ > nextFrame_ &&
      FrameStartUs(queuedVideoFrame_ - nextFrame_) >= kMaxHeldVideoUs) {
    return false;
  }
  ogg_page page;
  int result = ogg_sync_pageout(&sync_, &page);
  if (result > 0) {
    QueuePage(page);
    return true;
  }
  // At the file's end the frames held are still to come: Step ends the source after them.
  return result < 0 || ReadMore();
}

bool TheoraSource::Seek(int64_t us) {
  skipUntilUs_ = std::max<int64_t>(0, us);
  ended_ = false;
  if (!open_ || !decoder_) {
    ended_ = true;
    return false;
  }
  // The frame due, and the key frame that of the last page ending by it names (the frames from
  // there up to the one due all decode from it).
  int64_t due = UnitsAt(OnGranuleClock(skipUntilUs_), fpsNumerator_, fpsDenominator_);
  if (info_.frameCount > 0) due = std::min(due, firstFrame_ + info_.frameCount - 1);
  due = std::max(due, firstFrame_);
  const int shift = theoraInfo_.keyframe_granule_shift;
  int64_t granule = -1, key = firstFrame_, from = 0;
  if (LastPageBefore(video_.serialno, [&](int64_t g) { return th_granule_frame(decoder_, g) <= due; },
                     granule) >= 0) {
    key = th_granule_frame(decoder_, granule) - (granule & ((int64_t{1} << shift) - 1));
  }
  // Reading starts at the last page that ends before the key frame's packet begins.
  if (key > firstFrame_) {
    from = std::max<int64_t>(0, LastPageBefore(video_.serialno,
                                               [&](int64_t g) { return th_granule_frame(decoder_, g) < key; },
                                               granule));
  }
  if (haveAudio_ && from > 0) {
    const int64_t target = UnitsAt(OnGranuleClock(skipUntilUs_), vorbisInfo_.rate, 1);
    from = std::min(from, std::max<int64_t>(0, LastPageBefore(audio_.serialno,
                                                              [&](int64_t g) { return g < target; },
                                                              granule)));
  }
  // Up to the headers' last page the packets are numbered from the first frame on.
  if (from <= headersEndAt_) from = 0;
  if (!stream_->Seek(from)) {
    ended_ = true;
    return false;
  }
  ogg_sync_reset(&sync_);
  ogg_stream_reset(&video_);
  queuedVideoFrame_ = -1;
  nextFrame_ = from == 0 ? firstFrame_ : -1;
  seekKeyFrame_ = key;
  if (haveAudio_) {
    ogg_stream_reset(&audio_);
    vorbis_synthesis_restart(&dsp_);
  }
  soundFrames_ = 0;
  soundPlaced_ = false;
  unplacedSound_.clear();
  unplacedFrames_ = 0;
  return true;
}

}  // namespace

std::unique_ptr<MovieSource> OpenTheoraSource(std::unique_ptr<FileStream> stream) {
  if (!stream) return nullptr;
  auto source = std::make_unique<TheoraSource>(std::move(stream));
  if (!source->Open()) return nullptr;
  return source;
}

}  // namespace kit::movie

// Ogg files whose video is Theora: libogg pages, libtheora frames, libvorbis sound. Seeking goes
// back to the start and decodes forward (Theora frames depend on the ones before them), converting
// only the frames from the time asked on.
#include <ogg/ogg.h>
#include <theora/theoradec.h>
#include <vorbis/codec.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cstring>

#include "platform/movie_source.h"

namespace kit::movie {

namespace {

constexpr std::size_t kReadChunk = 16384;
// The headers must be found within this many bytes; the end scan reads this much of the tail.
constexpr int64_t kHeaderSearchBytes = 1 << 20;
constexpr int64_t kTailScanBytes = 256 * 1024;
constexpr int kHeaderPackets = 3;

class TheoraSource : public MovieSource {
 public:
  explicit TheoraSource(std::unique_ptr<FileStream> stream) : stream_(std::move(stream)) {}
  ~TheoraSource() override { Close(); }

  // Reads the headers and the length; false when the file is not Ogg with Theora video.
  bool Open();
  bool Step(std::deque<DecodedFrame>& frames, std::deque<DecodedSound>& sound) override;
  bool Seek(int64_t us) override;

 private:
  bool ReadMore();
  bool ReadHeaders();
  void QueuePage(ogg_page& page);
  void Close();
  // False when the length does not fit in 64 bits of microseconds (a damaged file).
  bool ScanEnd();
  bool DecodeVideo(std::deque<DecodedFrame>& frames);
  bool DecodeSound(std::deque<DecodedSound>& sound);
  // The start of a frame; frames decoded one by one from 0 stay far below 64 bits.
  int64_t FrameStartUs(int64_t frame) const {
    int64_t us = 0;
    return ScaledMicroseconds(frame, fpsDenominator_, fpsNumerator_, us) ? us : INT64_MAX / 2;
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
  int64_t nextFrame_ = 0;    // index of the next frame packet
  int64_t soundFrames_ = 0;  // sound frames decoded so far
  int64_t skipUntilUs_ = 0;  // what ends before this is dropped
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
      }
      ogg_stream_clear(&test);
    }
  }
  if (!haveVideo_) return false;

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

// The length from the granule positions of the last pages of each stream.
bool TheoraSource::ScanEnd() {
  int64_t resume = stream_->Tell();
  int64_t size = stream_->Size();
  int64_t from = std::max<int64_t>(0, size - kTailScanBytes);
  ogg_sync_state scan;
  ogg_sync_init(&scan);
  int64_t lastVideo = -1, lastAudio = -1;
  if (stream_->Seek(from)) {
    for (;;) {
      char* buffer = ogg_sync_buffer(&scan, kReadChunk);
      std::size_t got = buffer ? stream_->Read(buffer, kReadChunk) : 0;
      ogg_sync_wrote(&scan, static_cast<long>(got));
      ogg_page page;
      int result;
      while ((result = ogg_sync_pageout(&scan, &page)) != 0) {
        if (result < 0) continue;
        int64_t granule = ogg_page_granulepos(&page);
        if (granule < 0) continue;
        if (ogg_page_serialno(&page) == video_.serialno) lastVideo = granule;
        if (haveAudio_ && ogg_page_serialno(&page) == audio_.serialno) lastAudio = granule;
      }
      if (got == 0) break;
    }
  }
  ogg_sync_clear(&scan);
  stream_->Seek(resume);
  if (lastVideo >= 0) {
    const int64_t lastFrame = th_granule_frame(decoder_, lastVideo);
    if (lastFrame == INT64_MAX) return false;
    info_.frameCount = lastFrame + 1;
  }
  int64_t videoEnd = 0, soundEnd = 0;
  if (!ScaledMicroseconds(info_.frameCount, fpsDenominator_, fpsNumerator_, videoEnd)) return false;
  if (lastAudio > 0 && vorbisInfo_.rate > 0 &&
      !ScaledMicroseconds(lastAudio, 1, vorbisInfo_.rate, soundEnd)) {
    return false;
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
    if (!ScanEnd()) return false;
    measured_ = true;
  }
  return true;
}

bool TheoraSource::DecodeVideo(std::deque<DecodedFrame>& frames) {
  ogg_packet packet;
  if (ogg_stream_packetout(&video_, &packet) <= 0) return false;
  ogg_int64_t granule = 0;
  int result = th_decode_packetin(decoder_, &packet, &granule);
  int64_t index = nextFrame_++;
  if (result != 0 && result != TH_DUPFRAME) return true;  // a damaged frame is skipped
  int64_t start = FrameStartUs(index);
  // A frame is passed over when the next one also starts by the time asked; the file's last
  // frame never is.
  if (start + info_.frameTimeUs <= skipUntilUs_ && index + 1 < info_.frameCount) return true;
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
  if (ogg_stream_packetout(&audio_, &packet) <= 0) return false;
  if (vorbis_synthesis(&block_, &packet) == 0) vorbis_synthesis_blockin(&dsp_, &block_);
  float** pcm = nullptr;
  int count;
  const int channels = info_.soundChannels;
  while ((count = vorbis_synthesis_pcmout(&dsp_, &pcm)) > 0) {
    DecodedSound piece;
    piece.startUs = soundFrames_ * 1000000 / info_.soundRate;
    soundFrames_ += count;
    if (soundFrames_ * 1000000 / info_.soundRate > skipUntilUs_) {
      piece.samples.resize(static_cast<std::size_t>(count) * channels);
      for (int i = 0; i < count; ++i) {
        for (int c = 0; c < channels; ++c) piece.samples[i * channels + c] = pcm[c][i];
      }
      sound.push_back(std::move(piece));
    }
    vorbis_synthesis_read(&dsp_, count);
  }
  return true;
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

bool TheoraSource::Seek(int64_t us) {
  Close();
  nextFrame_ = 0;
  soundFrames_ = 0;
  ended_ = false;
  skipUntilUs_ = std::max<int64_t>(0, us);
  if (!stream_->Seek(0) || !ReadHeaders()) {
    Close();
    ended_ = true;
    return false;
  }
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

/*
 * Makes test movies whose pictures and sound follow entirely from a MovieSpec. WriteMovieFile
 * picks one of two paths: WriteOgv drives the Theora and Vorbis encoders directly and orders the
 * Ogg pages itself, while WriteWithFfmpeg encodes and muxes the other kinds, and Ogg files with a
 * named encoder. Both draw their pictures with PixelOf through FillPlanes and their sound with
 * ToneSample and CarriesTone. MoviePatternColour and MovieFrameDueAt compute from the same spec
 * what should be seen at a given place and time, so changes to the drawing or timing must keep the
 * two sides in step.
 */
#include "tests/support/movie_writer.h"

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace testsupport {

namespace {

// Opaque 0xAARRGGBB colours that frames take in turn; frames eight apart share one.
constexpr uint32_t kColours[] = {0xFFE02020u, 0xFF20C020u, 0xFF2040E0u, 0xFFE0E020u,
                                 0xFF20D0D0u, 0xFFD020D0u, 0xFFF08020u, 0xFF8020F0u};
constexpr double kPi = 3.14159265358979323846;

struct Rgb {
  int r, g, b;
};

// The drawing rule for a single pixel. A flat colour wins over the detailed texture, which wins
// over the default picture: the frame's colour on top and its number in binary along the bottom
// quarter.
Rgb PixelOf(const MovieSpec& spec, int k, int x, int y) {
  if (spec.flatColour >= 0) {
    return {int((spec.flatColour >> 16) & 0xFF), int((spec.flatColour >> 8) & 0xFF),
            int(spec.flatColour & 0xFF)};
  }
  if (spec.detailed) {
    // A texture that varies from pixel to pixel and frame to frame, with masks keeping the
    // channels within 0 to 255. Frame 0 at x 1, y 0 gives v = 7 and the colour 7, 22, 248.
    int v = ((x * 7 + y * 13 + k * 5) ^ (x * y + k)) & 0xFF;
    return {v, (v * 3 + x) & 0xFF, (255 - v + y) & 0xFF};
  }
  if (y >= spec.height * 3 / 4) {
    int block = x * 8 / std::max(spec.width, 1);
    // The strip has eight equal blocks, highest bit on the left, white for 1. Frame 5 lights
    // blocks 5 and 7; frames 256 apart look alike here.
    bool bit = ((k >> (7 - block)) & 1) != 0;
    int level = bit ? 255 : 0;
    return {level, level, level};
  }
  // With a still colour only the strip tells frames apart.
  uint32_t c = MovieFrameColour(spec.stillColour ? 0 : k);
  return {int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)};
}

// Y'CbCr samples of a colour in the spec's matrix, range and bit depth.
struct Ycc {
  int y, cb, cr;
};

Ycc YccOf(const MovieSpec& spec, Rgb p) {
  // Whatever is not BT.709, an untagged spec included, is computed with the BT.601 weights.
  const bool hd = spec.matrix == MovieSpec::Matrix::Bt709;
  const double kr = hd ? 0.2126 : 0.299, kb = hd ? 0.0722 : 0.114;
  const double r = p.r / 255.0, g = p.g / 255.0, b = p.b / 255.0;
  const double luma = kr * r + (1 - kr - kb) * g + kb * b;
  const double pb = (b - luma) / (2 * (1 - kb)), pr = (r - luma) / (2 * (1 - kr));
  // Levels are worked out on the 8-bit scale and multiplied up: by 1 for 8 bits, by 4 for 10.
  const double scale = spec.bitDepth > 8 ? double(1 << (spec.bitDepth - 8)) : 1.0;
  const double top = 255.0 * scale;
  auto clamp = [&](double v) { return int(std::lround(std::clamp(v, 0.0, top))); };
  if (spec.fullRange) {
    return {clamp(luma * top), clamp(128 * scale + pb * top), clamp(128 * scale + pr * top)};
  }
  // Limited range puts white at luma 235 with both chroma samples at 128; at 10 bits that becomes
  // 940 and 512.
  return {clamp((16 + 219 * luma) * scale), clamp((128 + 224 * pb) * scale),
          clamp((128 + 224 * pr) * scale)};
}

// Fills 4:2:0 planes (strides in samples of the plane's type) with frame k.
template <typename Sample>
void FillPlanes(const MovieSpec& spec, int k, Sample* y, int yStride, Sample* cb, int cbStride,
                Sample* cr, int crStride) {
  // Neighbouring pixels mostly share their colour: each conversion is kept for the next.
  Rgb last{-1, -1, -1};
  // The remembered colour starts at -1, which no real channel has, so the first call does convert.
  Ycc converted{};
  auto convert = [&](Rgb p) {
    if (p.r != last.r || p.g != last.g || p.b != last.b) {
      last = p;
      converted = YccOf(spec, p);
    }
    return converted;
  };
  for (int row = 0; row < spec.height; ++row) {
    for (int col = 0; col < spec.width; ++col) {
      y[row * yStride + col] = Sample(convert(PixelOf(spec, k, col, row)).y);
    }
  }
  // Chroma sizes round up so that an odd edge gets its own sample: 75 rows of luma have 38 of
  // chroma.
  for (int row = 0; row < (spec.height + 1) / 2; ++row) {
    for (int col = 0; col < (spec.width + 1) / 2; ++col) {
      // Chroma comes from the top left pixel of each 2x2 block and is not averaged, so where
      // colours meet inside a block that pixel decides.
      Rgb p = PixelOf(spec, k, std::min(col * 2, spec.width - 1), std::min(row * 2, spec.height - 1));
      Ycc c = convert(p);
      cb[row * cbStride + col] = Sample(c.cb);
      cr[row * crStride + col] = Sample(c.cr);
    }
  }
}

// The phase is computed from the absolute sample number, so the tone runs on without a jump across
// chunks of whatever size. The separate right frequency applies to stereo only.
float ToneSample(const MovieSpec& spec, long long frame, int channel = 0) {
  const double frequency = spec.channels == 2 && channel == 1 && spec.rightToneFrequency > 0.0
                               ? spec.rightToneFrequency
                               : spec.toneFrequency;
  return float(spec.toneLevel * std::sin(2.0 * kPi * frequency * double(frame) / spec.sampleRate));
}

// A length given in seconds wins; otherwise the sound lasts as long as the frames at their nominal
// rate: 30 frames at 15 a second and 44100 Hz give 88200 samples. Listed frame starts do not enter
// into it.
long long SoundFrames(const MovieSpec& spec) {
  if (spec.soundSeconds > 0) return std::llround(spec.soundSeconds * spec.sampleRate);
  return (long long)spec.frames * spec.sampleRate / std::max(spec.framesPerSecond, 1);
}

// Only the front positions are told apart; rear and low-frequency channels fall under Other.
enum class Place { Left, Right, Centre, Other };

// Whether a channel placed so carries the tone.
bool CarriesTone(const MovieSpec& spec, Place place, int channels) {
  switch (spec.toneIn) {
    case MovieSpec::ToneIn::All: return true;
    case MovieSpec::ToneIn::Fronts:
      // A single channel counts as front whatever its place, since VorbisPlace answers Other for
      // it and it would otherwise be silent.
      return channels == 1 || place == Place::Left || place == Place::Right;
    case MovieSpec::ToneIn::Centre: return place == Place::Centre;
  }
  return false;
}

// The places of the channels of Vorbis: L R, L C R, FL FR RL RR, FL C FR RL RR, FL C FR RL RR LFE.
Place VorbisPlace(int channels, int c) {
  if (channels == 2) return c == 0 ? Place::Left : Place::Right;
  if (channels == 3 || channels >= 5) {
    return c == 0 ? Place::Left : c == 1 ? Place::Centre : c == 2 ? Place::Right : Place::Other;
  }
  if (channels == 4) return c == 0 ? Place::Left : c == 1 ? Place::Right : Place::Other;
  return Place::Other;
}

Place LayoutPlace(const AVChannelLayout& layout, int c) {
  switch (av_channel_layout_channel_from_index(&layout, unsigned(c))) {
    case AV_CHAN_FRONT_LEFT: return Place::Left;
    case AV_CHAN_FRONT_RIGHT: return Place::Right;
    case AV_CHAN_FRONT_CENTER: return Place::Centre;
    default: return Place::Other;
  }
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::error_code error;
  std::filesystem::path target(path);
  // An error here is not reported by itself: the file then fails to open and the stream's state
  // makes the result false.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// ---- Ogg: Theora and Vorbis ----

struct TimedPage {
  // The sort key for interleaving, in seconds.
  double time;
  int stream;
  // A copy, because an ogg_page only points into its stream's buffers, which later calls reuse.
  std::vector<uint8_t> bytes;
};

void AppendPage(std::vector<uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

std::vector<uint8_t> PageBytes(const ogg_page& page) {
  std::vector<uint8_t> bytes;
  AppendPage(bytes, page);
  return bytes;
}

// Header pages go straight into the output in the order Ogg needs; data pages are collected with
// their times, sorted and appended behind them. Nothing reaches the disk before both streams are
// complete.
bool WriteOgv(const std::string& path, const MovieSpec& spec) {
  std::vector<uint8_t> out;
  std::vector<TimedPage> pages;
  ogg_page page;
  ogg_packet packet;

  th_enc_ctx* encoder = nullptr;
  ogg_stream_state videoStream{}, audioStream{};
  if (spec.withVideo) {
    th_info info;
    th_info_init(&info);
    // Theora codes whole 16x16 blocks, so the coded frame is rounded up while the picture size
    // keeps the real one: 100x75 is coded as 112x80.
    info.frame_width = (spec.width + 15) & ~15;
    info.frame_height = (spec.height + 15) & ~15;
    info.pic_width = spec.width;
    info.pic_height = spec.height;
    info.fps_numerator = spec.framesPerSecond;
    info.fps_denominator = 1;
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = TH_PF_420;
    info.target_bitrate = spec.bitRate;
    // Quality runs from 0 to 63 and counts only when no target bit rate is set.
    info.quality = spec.bitRate ? 0 : 60;
    // The granule position keeps the distance from the last key frame in this many low bits, so
    // the shift grows until it can hold the interval: 5 is enough for 32 frames, 64 need 6.
    info.keyframe_granule_shift = 5;
    while ((1 << info.keyframe_granule_shift) < spec.keyFrameInterval) ++info.keyframe_granule_shift;
    encoder = th_encode_alloc(&info);
    th_info_clear(&info);
    if (!encoder) return false;
    if (spec.keyFrameInterval > 0) {
      ogg_uint32_t interval = static_cast<ogg_uint32_t>(spec.keyFrameInterval);
      th_encode_ctl(encoder, TH_ENCCTL_SET_KEYFRAME_FREQUENCY_FORCE, &interval, sizeof(interval));
    }
    // The serial numbers of the two streams must differ, as a reader tells their interleaved pages
    // apart by them.
    ogg_stream_init(&videoStream, 0x1001);
    th_comment comment;
    th_comment_init(&comment);
    bool first = true;
    while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
      ogg_stream_packetin(&videoStream, &packet);
      // The first header packet must be alone on its page, so it is flushed at once; the other
      // headers wait in the stream until the sound has put out its own first page.
      if (first) {
        while (ogg_stream_flush(&videoStream, &page)) AppendPage(out, page);
        first = false;
      }
    }
    th_comment_clear(&comment);
  }

  vorbis_info vorbisInfo;
  vorbis_comment vorbisComment;
  vorbis_dsp_state dsp;
  vorbis_block block;
  if (spec.withSound) {
    vorbis_info_init(&vorbisInfo);
    if (vorbis_encode_init_vbr(&vorbisInfo, spec.channels, spec.sampleRate, 0.5f) != 0) return false;
    vorbis_comment_init(&vorbisComment);
    vorbis_analysis_init(&dsp, &vorbisInfo);
    vorbis_block_init(&dsp, &block);
    ogg_stream_init(&audioStream, 0x2002);
    ogg_packet h1, h2, h3;
    vorbis_analysis_headerout(&dsp, &vorbisComment, &h1, &h2, &h3);
    ogg_stream_packetin(&audioStream, &h1);
    while (ogg_stream_flush(&audioStream, &page)) AppendPage(out, page);
    ogg_stream_packetin(&audioStream, &h2);
    ogg_stream_packetin(&audioStream, &h3);
  }
  // The first pages of both streams have to come before all others, so the remaining headers are
  // written only now. Flushing them also makes the data start on a fresh page.
  if (spec.withVideo) {
    while (ogg_stream_flush(&videoStream, &page)) AppendPage(out, page);
  }
  if (spec.withSound) {
    while (ogg_stream_flush(&audioStream, &page)) AppendPage(out, page);
  }

  // Pages are interleaved by the time their last packet ends. A page on which no packet ends (the
  // middle of a frame larger than a page) carries no position: it keeps its place after the
  // stream's page before it.
  double lastVideoTime = 0.0, lastSoundTime = 0.0;
  auto videoTime = [&](const ogg_page& p) {
    if (ogg_page_granulepos(&p) >= 0) lastVideoTime = th_granule_time(encoder, ogg_page_granulepos(&p));
    return lastVideoTime;
  };
  auto soundTime = [&](const ogg_page& p) {
    if (ogg_page_granulepos(&p) >= 0) lastSoundTime = vorbis_granule_time(&dsp, ogg_page_granulepos(&p));
    return lastSoundTime;
  };
  if (spec.withVideo) {
    // The planes cover the padded frame, preset to black (luma 16, chroma 128). FillPlanes writes
    // only the picture area, so the padding keeps these values, and the strides carry it past
    // them.
    int cw = (spec.width + 15) & ~15, ch = (spec.height + 15) & ~15;
    std::vector<uint8_t> y(size_t(cw) * ch, 16), cb(size_t(cw / 2) * (ch / 2), 128),
        cr(size_t(cw / 2) * (ch / 2), 128);
    for (int k = 0; k < spec.frames; ++k) {
      FillPlanes<uint8_t>(spec, k, y.data(), cw, cb.data(), cw / 2, cr.data(), cw / 2);
      th_ycbcr_buffer buffer;
      buffer[0] = {cw, ch, cw, y.data()};
      buffer[1] = {cw / 2, ch / 2, cw / 2, cb.data()};
      buffer[2] = {cw / 2, ch / 2, cw / 2, cr.data()};
      if (th_encode_ycbcr_in(encoder, buffer) != 0) return false;
      // The last frame is announced to the encoder so that its packet ends the stream; from then
      // on pages are forced out instead of waiting to fill.
      bool last = k == spec.frames - 1;
      while (th_encode_packetout(encoder, last ? 1 : 0, &packet) > 0) {
        ogg_stream_packetin(&videoStream, &packet);
        while (last ? ogg_stream_flush(&videoStream, &page) : ogg_stream_pageout(&videoStream, &page)) {
          pages.push_back({videoTime(page), 0, PageBytes(page)});
        }
      }
    }
    while (ogg_stream_flush(&videoStream, &page)) pages.push_back({videoTime(page), 0, PageBytes(page)});
    th_encode_free(encoder);
    ogg_stream_clear(&videoStream);
  }

  if (spec.withSound) {
    long long total = SoundFrames(spec);
    constexpr int kChunk = 1024;
    ogg_int64_t pageStart = 0;
    for (long long done = 0;;) {
      int count = int(std::min<long long>(kChunk, total - done));
      if (count > 0) {
        float** buffer = vorbis_analysis_buffer(&dsp, count);
        for (int c = 0; c < spec.channels; ++c) {
          const bool tone = CarriesTone(spec, VorbisPlace(spec.channels, c), spec.channels);
          for (int i = 0; i < count; ++i)
            buffer[c][i] = tone ? ToneSample(spec, done + i, c) : 0.0f;
        }
        vorbis_analysis_wrote(&dsp, count);
        done += count;
      } else {
        // Zero samples tell the encoder that the sound has ended. The blocks this releases are
        // still drained below before the loop stops.
        vorbis_analysis_wrote(&dsp, 0);
      }
      while (vorbis_analysis_blockout(&dsp, &block) == 1) {
        // No packet is taken here because packets pass through the encoder's bitrate management,
        // which hands them out in the loop below.
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
          ogg_stream_packetin(&audioStream, &packet);
          // Pages of at most half a second unless asked otherwise (the tone packs so small that
          // a page would otherwise span seconds); a longer page is filled up to its time.
          const double seconds = spec.soundChunkSeconds > 0.0 ? spec.soundChunkSeconds : 0.5;
          // Vorbis positions count samples, so at 44100 Hz a half-second page is due after 22050
          // of them.
          const bool due = double(packet.granulepos - pageStart) >= seconds * spec.sampleRate;
          if (due) pageStart = packet.granulepos;
          // With a page length asked for, the size target lies far beyond what a page can hold, so
          // that size does not end the page early; otherwise a page goes out at about 4096 bytes.
          const int fill = spec.soundChunkSeconds > 0.0 ? 1 << 30 : 4096;
          while (due ? ogg_stream_flush(&audioStream, &page)
                     : ogg_stream_pageout_fill(&audioStream, &page, fill)) {
            pages.push_back({soundTime(page), 1, PageBytes(page)});
          }
        }
      }
      if (count <= 0) break;
    }
    while (ogg_stream_flush(&audioStream, &page)) pages.push_back({soundTime(page), 1, PageBytes(page)});
    ogg_stream_clear(&audioStream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&vorbisComment);
    vorbis_info_clear(&vorbisInfo);
  }

  // The sort has to be stable: pages of one stream can share a time when one carries no position,
  // and swapping them would break that stream. At equal times pictures stay ahead of sound, as
  // they were collected first.
  std::stable_sort(pages.begin(), pages.end(),
                   [](const TimedPage& a, const TimedPage& b) { return a.time < b.time; });
  for (const TimedPage& p : pages) out.insert(out.end(), p.bytes.begin(), p.bytes.end());
  return WriteFile(path, out);
}

// ---- FFmpeg: mp4, avi, mpg ----

struct Encoder {
  // Owned here and freed by the destructor.
  AVCodecContext* context = nullptr;
  // Belongs to the format context and is freed with it, so the destructor leaves it alone.
  AVStream* stream = nullptr;
  int64_t startMs = 0;  // added to every packet's times
  ~Encoder() { avcodec_free_context(&context); }
};

// Sends one frame, or with null the end of input, and writes each packet the encoder then has
// ready. A null frame must come last, as the encoder takes no more input after it.
bool Drain(AVFormatContext* format, Encoder& encoder, AVFrame* frame) {
  if (avcodec_send_frame(encoder.context, frame) < 0) return false;
  AVPacket* packet = av_packet_alloc();
  bool ok = true;
  for (;;) {
    int result = avcodec_receive_packet(encoder.context, packet);
    // Both are normal ends: the encoder wants more input, or it has given everything after the
    // flush.
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) break;
    if (result < 0) {
      ok = false;
      break;
    }
    // A picture packet without a length gets one tick of the encoder's time base: a whole frame at
    // a constant rate, one millisecond with listed starts.
    if (packet->duration == 0 && encoder.context->codec_type == AVMEDIA_TYPE_VIDEO) packet->duration = 1;
    // The stream's time base is read at this point because the muxer may have replaced the
    // requested one while writing the header. Frame 5 at 10 a second becomes 500 in a base of
    // 1/1000.
    av_packet_rescale_ts(packet, encoder.context->time_base, encoder.stream->time_base);
    const int64_t shift =
        av_rescale_q(encoder.startMs, AVRational{1, 1000}, encoder.stream->time_base);
    // A timestamp that is not set stays so; adding the shift would turn the marker into a
    // meaningless time.
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
    packet->stream_index = encoder.stream->index;
    // The call takes over the packet's contents and leaves it blank for the next round. After a
    // failed write the loop still empties the encoder, and the failure is returned at the end.
    if (av_interleaved_write_frame(format, packet) < 0) ok = false;
  }
  av_packet_free(&packet);
  return ok;
}

// A named encoder overrides the choice by kind. The result is null when the linked library does
// not have the encoder, which OpenVideo reports as failure.
const AVCodec* VideoEncoder(MovieKind kind, const MovieSpec& spec) {
  if (!spec.videoEncoder.empty()) return avcodec_find_encoder_by_name(spec.videoEncoder.c_str());
  if (kind == MovieKind::Ogv) return avcodec_find_encoder_by_name("libtheora");
  return avcodec_find_encoder(kind == MovieKind::Mpg ? AV_CODEC_ID_MPEG1VIDEO : AV_CODEC_ID_MPEG4);
}

const AVCodec* SoundEncoder(MovieKind kind, const MovieSpec& spec) {
  if (!spec.soundEncoder.empty()) return avcodec_find_encoder_by_name(spec.soundEncoder.c_str());
  if (kind == MovieKind::Ogv) return avcodec_find_encoder_by_name("libvorbis");
  return avcodec_find_encoder(kind == MovieKind::Mp4   ? AV_CODEC_ID_AAC
                              : kind == MovieKind::Avi ? AV_CODEC_ID_PCM_S16LE
                                                       : AV_CODEC_ID_MP2);
}

// Opens an encoder set up in its context and adds its stream to the file.
bool AddStream(AVFormatContext* format, const AVCodec* codec, Encoder& encoder) {
  AVCodecContext* c = encoder.context;
  // Containers such as mp4 keep the codec headers once in the file header, so the encoder must be
  // told before it opens not to put them in the packets.
  if (format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  encoder.stream = avformat_new_stream(format, nullptr);
  // The parameters are copied after opening because the encoder fills in its header data only
  // then.
  if (!encoder.stream || avcodec_open2(c, codec, nullptr) < 0 ||
      avcodec_parameters_from_context(encoder.stream->codecpar, c) < 0) {
    return false;
  }
  encoder.stream->time_base = c->time_base;
  return true;
}

// The settings go into the context before AddStream opens the encoder. The display matrix follows
// because it belongs to the stream, which does not exist earlier, and it must be there before the
// caller writes the file header.
bool OpenVideo(AVFormatContext* format, MovieKind kind, const MovieSpec& spec, Encoder& video) {
  const AVCodec* codec = VideoEncoder(kind, spec);
  video.context = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!video.context) return false;
  AVCodecContext* c = video.context;
  const bool jpeg = codec->id == AV_CODEC_ID_MJPEG;
  c->width = spec.width;
  c->height = spec.height;
  const bool variable = !spec.frameStartsMs.empty();
  // Listed starts are in milliseconds and become timestamps as they are; otherwise a tick is one
  // frame and the timestamp is the frame number.
  c->time_base = variable ? AVRational{1, 1000} : AVRational{1, spec.framesPerSecond};
  c->framerate = AVRational{spec.framesPerSecond, 1};
  c->pix_fmt = jpeg ? AV_PIX_FMT_YUVJ420P
               : spec.bitDepth > 8 ? AV_PIX_FMT_YUV420P10LE
                                   : AV_PIX_FMT_YUV420P;
  c->gop_size = spec.keyFrameInterval > 0 ? spec.keyFrameInterval : 10;
  // Without B-frames the packets leave the encoder in the order the frames are shown.
  c->max_b_frames = 0;
  c->thread_count = 1;
  // An untagged file says nothing about its colours, though its samples are still computed with
  // BT.601.
  if (spec.matrix != MovieSpec::Matrix::Untagged) {
    const bool hd = spec.matrix == MovieSpec::Matrix::Bt709;
    c->colorspace = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    c->color_primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
    c->color_trc = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
  }
  // Motion JPEG is written in full range whatever the spec says, and tagged so.
  if (spec.fullRange || jpeg) c->color_range = AVCOL_RANGE_JPEG;
  else if (spec.matrix != MovieSpec::Matrix::Untagged) c->color_range = AVCOL_RANGE_MPEG;
  // Without a bit rate, quality is held constant in the way each codec family offers: a CRF for
  // H.264, HEVC and VP8/VP9, a fixed quantiser for the rest.
  if (spec.bitRate) {
    c->bit_rate = spec.bitRate;
  } else if (codec->id == AV_CODEC_ID_H264 || codec->id == AV_CODEC_ID_HEVC) {
    // Results of the option calls are not checked, so an encoder for the same codec that lacks an
    // option runs with its own settings.
    av_opt_set(c->priv_data, "crf", "12", 0);
  } else if (codec->id == AV_CODEC_ID_VP8 || codec->id == AV_CODEC_ID_VP9) {
    c->bit_rate = 0;
    av_opt_set(c->priv_data, "crf", "10", 0);
    c->qmin = 0;
    c->qmax = 20;
  } else {
    c->flags |= AV_CODEC_FLAG_QSCALE;
    // The quality is given in lambda units; this stands for quantiser 2, where lower is finer.
    c->global_quality = FF_QP2LAMBDA * 2;
  }
  if (codec->id == AV_CODEC_ID_H264 || codec->id == AV_CODEC_ID_HEVC) {
    av_opt_set(c->priv_data, "preset", "ultrafast", 0);
  }
  if (codec->id == AV_CODEC_ID_HEVC) av_opt_set(c->priv_data, "x265-params", "log-level=none", 0);
  if (codec->id == AV_CODEC_ID_VP8 || codec->id == AV_CODEC_ID_VP9) {
    av_opt_set(c->priv_data, "deadline", "realtime", 0);
    av_opt_set(c->priv_data, "cpu-used", "8", 0);
  }
  if (codec->id == AV_CODEC_ID_THEORA) {
    // Replaces the general quality above. For the library's Theora encoder the scale runs from 0
    // to 10 with higher being better, so 8 is a high quality where 2 would be a low one.
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * 8;
  }
  if (!AddStream(format, codec, video)) return false;
  // With listed starts there is no one rate to declare.
  if (!variable) video.stream->avg_frame_rate = c->framerate;
  if (spec.rotation != 0 || spec.mirrored) {
    auto* matrix = reinterpret_cast<int32_t*>(
        av_stream_new_side_data(video.stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t)));
    if (!matrix) return false;
    // A matrix made so turns the picture clockwise for display (read back as the angle
    // counter-clockwise of the opposite turn).
    av_display_rotation_set(matrix, spec.rotation);
    // The flip changes the matrix in place and must follow the rotation, which overwrites the
    // whole matrix.
    if (spec.mirrored) av_display_matrix_flip(matrix, 1, 0);
  }
  return true;
}

bool OpenSound(AVFormatContext* format, MovieKind kind, const MovieSpec& spec, Encoder& audio) {
  const AVCodec* codec = SoundEncoder(kind, spec);
  audio.context = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!audio.context) return false;
  AVCodecContext* c = audio.context;
  c->sample_rate = spec.sampleRate;
  // Takes the first sample format the encoder lists; PutSample converts the tone to it.
  c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  av_channel_layout_default(&c->ch_layout, spec.channels);
  const bool pcm = codec->id == AV_CODEC_ID_PCM_S16LE || codec->id == AV_CODEC_ID_PCM_S16BE ||
                   codec->id == AV_CODEC_ID_PCM_U8;
  // The rate of PCM follows from its format. The others get 64000 for each channel and 64000 more,
  // so stereo has 192000.
  c->bit_rate = pcm ? 0 : 64000 * spec.channels + 64000;
  // One tick is one sample, which lets the sample count serve as the timestamp.
  c->time_base = AVRational{1, spec.sampleRate};
  return AddStream(format, codec, audio);
}

// Writes a sample of the tone (or silence) in the encoder's sample format.
void PutSample(AVFrame* frame, AVSampleFormat format, int channels, int c, int i, float s) {
  // Planar formats have a plane for each channel, packed ones interleave them in the first: in
  // stereo, sample 10 of channel 1 is at index 10 of plane 1, or at index 21 of plane 0.
  const bool planar = av_sample_fmt_is_planar(format);
  uint8_t* base = frame->data[planar ? c : 0];
  const int index = planar ? i : i * channels + c;
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(base)[index] = s; break;
    case AV_SAMPLE_FMT_S32:
      // Computed in double because a float cannot hold 2147483647; it would round up and overflow
      // the sample at full level.
      reinterpret_cast<int32_t*>(base)[index] = int32_t(std::lround(double(s) * 2147483647.0));
      break;
    // Unsigned samples rest at 128, so levels from -1 to 1 map to 1 to 255.
    case AV_SAMPLE_FMT_U8: base[index] = uint8_t(std::lround(128 + s * 127.0f)); break;
    default: reinterpret_cast<int16_t*>(base)[index] = int16_t(std::lround(s * 32767.0f)); break;
  }
}

// Each step runs only while `ok` holds, but the cleanup at the end is reached in either case, so a
// failure must set `ok` and not return once the format context exists.
bool WriteWithFfmpeg(const std::string& path, MovieKind kind, const MovieSpec& spec) {
  std::error_code error;
  std::filesystem::path target(path);
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
  const char* formatName = kind == MovieKind::Mp4   ? "mp4"
                           : kind == MovieKind::Avi ? "avi"
                           : kind == MovieKind::Ogv ? "ogg"
                           : spec.transportStream   ? "mpegts"
                                                    : "mpeg";
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, formatName, path.c_str()) < 0) return false;
  Encoder video, audio;
  bool ok = true;
  if (spec.withVideo) ok = OpenVideo(format, kind, spec, video);
  if (ok && spec.withSound) ok = OpenSound(format, kind, spec, audio);
  video.startMs = spec.videoStartMs;
  audio.startMs = spec.soundStartMs;
  // Some formats do their own input and output; for these no file is opened here, nor closed
  // below.
  if (ok && !(format->oformat->flags & AVFMT_NOFILE)) {
    ok = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
  }
  if (ok && spec.soundChunkSeconds > 0.0) {
    const int64_t us = int64_t(spec.soundChunkSeconds * 1e6);
    // A chunk of 0.25 seconds is passed as 250000 microseconds. Zero for the second option lifts
    // the limit on how much the muxer holds back for interleaving, which matters because all
    // pictures are sent before any sound.
    ok = av_opt_set_int(format, "chunk_duration", us, 0) >= 0 &&
         av_opt_set_int(format, "max_interleave_delta", 0, 0) >= 0;
    // The Ogg muxer pages each stream by time instead.
    if (ok && kind == MovieKind::Ogv)
      ok = av_opt_set_int(format->priv_data, "page_duration", us, 0) >= 0;
  }
  // Streams and options must be complete by now, as the header describes them.
  if (ok) ok = avformat_write_header(format, nullptr) >= 0;

  AVFrame* frame = av_frame_alloc();
  if (ok && spec.withVideo) {
    frame->format = video.context->pix_fmt;
    frame->width = spec.width;
    frame->height = spec.height;
    frame->colorspace = video.context->colorspace;
    frame->color_range = video.context->color_range;
    ok = av_frame_get_buffer(frame, 0) >= 0;
    MovieSpec planes = spec;
    // The pixel format implies full range, so the samples must be computed that way even if the
    // spec does not ask for it.
    if (video.context->pix_fmt == AV_PIX_FMT_YUVJ420P) planes.fullRange = true;
    for (int k = 0; ok && k < spec.frames; ++k) {
      // The encoder may still hold the previous picture's buffer; this gives the frame another one
      // in that case, so that drawing does not alter a picture in use.
      ok = av_frame_make_writable(frame) >= 0;
      if (spec.bitDepth > 8) {
        // Line sizes are in bytes and these samples take two each, hence the halves.
        FillPlanes<uint16_t>(planes, k, reinterpret_cast<uint16_t*>(frame->data[0]),
                             frame->linesize[0] / 2, reinterpret_cast<uint16_t*>(frame->data[1]),
                             frame->linesize[1] / 2, reinterpret_cast<uint16_t*>(frame->data[2]),
                             frame->linesize[2] / 2);
      } else {
        FillPlanes<uint8_t>(planes, k, frame->data[0], frame->linesize[0], frame->data[1],
                            frame->linesize[1], frame->data[2], frame->linesize[2]);
      }
      // When starts are listed there must be at least as many as frames.
      frame->pts = spec.frameStartsMs.empty() ? k : spec.frameStartsMs[std::size_t(k)];
      ok = ok && Drain(format, video, frame);
    }
    ok = ok && Drain(format, video, nullptr);
    av_frame_unref(frame);
  }
  if (ok && spec.withSound) {
    AVCodecContext* c = audio.context;
    // Encoders with a fixed frame size dictate the chunk; PCM reports 0 and gets 1024.
    int chunk = c->frame_size > 0 ? c->frame_size : 1024;
    long long total = SoundFrames(spec);
    for (long long done = 0; ok && done < total; done += chunk) {
      int count = int(std::min<long long>(chunk, total - done));
      // Encoders that accept no short frame get a full one at the end: 44100 samples in chunks of
      // 1152 leave 324 for the last frame, and the other 828 are silence.
      if (c->frame_size > 0 && !(c->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) {
        count = chunk;  // the last frame padded with silence
      }
      // All fields are set again in each round because the unref at its end clears them.
      frame->format = c->sample_fmt;
      frame->sample_rate = c->sample_rate;
      av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
      frame->nb_samples = count;
      ok = av_frame_get_buffer(frame, 0) >= 0;
      for (int ch = 0; ok && ch < spec.channels; ++ch) {
        const bool tone = CarriesTone(spec, LayoutPlace(c->ch_layout, ch), spec.channels);
        for (int i = 0; i < count; ++i) {
          float s = tone && done + i < total ? ToneSample(spec, done + i, ch) : 0.0f;
          PutSample(frame, c->sample_fmt, spec.channels, ch, i, s);
        }
      }
      frame->pts = done;
      ok = ok && Drain(format, audio, frame);
      av_frame_unref(frame);
    }
    ok = ok && Drain(format, audio, nullptr);
  }
  av_frame_free(&frame);
  // The trailer is written only after both encoders have been flushed, and only when everything
  // before it worked.
  if (ok) ok = av_write_trailer(format) >= 0;
  if (format->pb && !(format->oformat->flags & AVFMT_NOFILE)) avio_closep(&format->pb);
  avformat_free_context(format);
  return ok;
}

}  // namespace

// The double remainder keeps negative numbers in the table: -1 gives entry 7.
uint32_t MovieFrameColour(int k) { return kColours[((k % 8) + 8) % 8]; }

// The colour as drawn, before conversion and encoding. Chroma is halved and the usual codecs lose
// detail, so a decoded pixel need not match it exactly.
uint32_t MoviePatternColour(const MovieSpec& spec, int k, int x, int y) {
  Rgb p = PixelOf(spec, k, x, y);
  return 0xFF000000u | uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | uint32_t(p.b);
}

int MovieFrameDueAt(const MovieSpec& spec, int64_t microseconds) {
  int frame = 0;
  // Starts at 1 because frame 0 is due from the beginning, also for times before it. The loop
  // stops at the first later start, so listed starts must ascend.
  for (int k = 1; k < spec.frames; ++k) {
    // Division truncates: at 30 frames a second frame 1 starts at 33333 microseconds. The spec's
    // videoStartMs is not included.
    const int64_t startUs = spec.frameStartsMs.empty()
                                ? int64_t{k} * 1000000 / spec.framesPerSecond
                                : int64_t{spec.frameStartsMs[std::size_t(k)]} * 1000;
    if (startUs > microseconds) break;
    frame = k;
  }
  return frame;
}

const std::vector<MadeMovieSize>& MadeMovieSizes() {
  // Built once, on the first call, and shared by reference. The sizes include odd ones and many
  // that are no multiple of 16, which exercise padding and rounded-up chroma; the Ogg entries
  // naming libvpx go through WriteWithFfmpeg.
  static const std::vector<MadeMovieSize> sizes = {
      {MovieKind::Ogv, "", 100, 75},          {MovieKind::Ogv, "", 642, 361},
      {MovieKind::Ogv, "", 854, 480},         {MovieKind::Mp4, "", 360, 240},
      {MovieKind::Mp4, "", 642, 480},         {MovieKind::Mp4, "libx264", 426, 240},
      {MovieKind::Mp4, "libx264", 360, 240},  {MovieKind::Mp4, "libx264", 854, 480},
      {MovieKind::Mp4, "libx264", 1280, 720}, {MovieKind::Avi, "mjpeg", 100, 75},
      {MovieKind::Avi, "mjpeg", 640, 361},    {MovieKind::Avi, "", 426, 240},
      {MovieKind::Mpg, "", 360, 240},         {MovieKind::Mpg, "", 854, 480},
      {MovieKind::Ogv, "libvpx", 642, 360},   {MovieKind::Ogv, "libvpx", 64, 47},
  };
  return sizes;
}

std::string MovieExtension(MovieKind kind) {
  switch (kind) {
    case MovieKind::Ogv: return ".ogv";
    case MovieKind::Mp4: return ".mp4";
    case MovieKind::Avi: return ".avi";
    case MovieKind::Mpg: return ".mpg";
  }
  return "";
}

bool WriteMovieFile(const std::string& path, MovieKind kind, const MovieSpec& spec) {
  // This level is global to the process, so it also quiets the library's messages for later users.
  av_log_set_level(AV_LOG_FATAL);
  // Naming either encoder moves the whole Ogg file to the FFmpeg path. Start offsets, listed frame
  // starts, rotation and mirroring are read only there; WriteOgv ignores them.
  if (kind == MovieKind::Ogv && spec.videoEncoder.empty() && spec.soundEncoder.empty()) {
    return WriteOgv(path, spec);
  }
  return WriteWithFfmpeg(path, kind, spec);
}

}  // namespace testsupport

#include "tests/support/movie_writer.h"

#include <ogg/ogg.h>
#include <theora/theoraenc.h>
#include <vorbis/vorbisenc.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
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

constexpr uint32_t kColours[] = {0xFFE02020u, 0xFF20C020u, 0xFF2040E0u, 0xFFE0E020u,
                                 0xFF20D0D0u, 0xFFD020D0u, 0xFFF08020u, 0xFF8020F0u};
constexpr double kPi = 3.14159265358979323846;

struct Rgb {
  int r, g, b;
};

Rgb PixelOf(const MovieSpec& spec, int k, int x, int y) {
  if (spec.detailed) {
    int v = ((x * 7 + y * 13 + k * 5) ^ (x * y + k)) & 0xFF;
    return {v, (v * 3 + x) & 0xFF, (255 - v + y) & 0xFF};
  }
  if (y >= spec.height * 3 / 4) {
    int block = x * 8 / std::max(spec.width, 1);
    bool bit = ((k >> (7 - block)) & 1) != 0;
    int level = bit ? 255 : 0;
    return {level, level, level};
  }
  uint32_t c = MovieFrameColour(k);
  return {int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)};
}

// BT.601, limited range.
uint8_t LumaOf(Rgb p) {
  return uint8_t(std::lround(16 + (65.481 * p.r + 128.553 * p.g + 24.966 * p.b) / 255.0));
}
uint8_t BlueDiffOf(Rgb p) {
  return uint8_t(std::lround(128 + (-37.797 * p.r - 74.203 * p.g + 112.0 * p.b) / 255.0));
}
uint8_t RedDiffOf(Rgb p) {
  return uint8_t(std::lround(128 + (112.0 * p.r - 93.786 * p.g - 18.214 * p.b) / 255.0));
}

// Fills 4:2:0 planes (strides given) with frame k.
void FillPlanes(const MovieSpec& spec, int k, uint8_t* y, int yStride, uint8_t* cb, int cbStride,
                uint8_t* cr, int crStride) {
  for (int row = 0; row < spec.height; ++row) {
    for (int col = 0; col < spec.width; ++col) y[row * yStride + col] = LumaOf(PixelOf(spec, k, col, row));
  }
  for (int row = 0; row < (spec.height + 1) / 2; ++row) {
    for (int col = 0; col < (spec.width + 1) / 2; ++col) {
      Rgb p = PixelOf(spec, k, std::min(col * 2, spec.width - 1), std::min(row * 2, spec.height - 1));
      cb[row * cbStride + col] = BlueDiffOf(p);
      cr[row * crStride + col] = RedDiffOf(p);
    }
  }
}

float ToneSample(const MovieSpec& spec, long long frame) {
  return float(spec.toneLevel * std::sin(2.0 * kPi * spec.toneFrequency * double(frame) /
                                         spec.sampleRate));
}

long long SoundFrames(const MovieSpec& spec) {
  return (long long)spec.frames * spec.sampleRate / std::max(spec.framesPerSecond, 1);
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::error_code error;
  std::filesystem::path target(path);
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// ---- Ogg: Theora and Vorbis ----

struct TimedPage {
  double time;
  int stream;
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
    info.quality = spec.bitRate ? 0 : 60;
    info.keyframe_granule_shift = 5;
    encoder = th_encode_alloc(&info);
    th_info_clear(&info);
    if (!encoder) return false;
    ogg_stream_init(&videoStream, 0x1001);
    th_comment comment;
    th_comment_init(&comment);
    bool first = true;
    while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
      ogg_stream_packetin(&videoStream, &packet);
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
    if (vorbis_encode_init_vbr(&vorbisInfo, 1, spec.sampleRate, 0.5f) != 0) return false;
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
  if (spec.withVideo) {
    while (ogg_stream_flush(&videoStream, &page)) AppendPage(out, page);
  }
  if (spec.withSound) {
    while (ogg_stream_flush(&audioStream, &page)) AppendPage(out, page);
  }

  if (spec.withVideo) {
    int cw = (spec.width + 15) & ~15, ch = (spec.height + 15) & ~15;
    std::vector<uint8_t> y(size_t(cw) * ch, 16), cb(size_t(cw / 2) * (ch / 2), 128),
        cr(size_t(cw / 2) * (ch / 2), 128);
    for (int k = 0; k < spec.frames; ++k) {
      FillPlanes(spec, k, y.data(), cw, cb.data(), cw / 2, cr.data(), cw / 2);
      th_ycbcr_buffer buffer;
      buffer[0] = {cw, ch, cw, y.data()};
      buffer[1] = {cw / 2, ch / 2, cw / 2, cb.data()};
      buffer[2] = {cw / 2, ch / 2, cw / 2, cr.data()};
      if (th_encode_ycbcr_in(encoder, buffer) != 0) return false;
      bool last = k == spec.frames - 1;
      while (th_encode_packetout(encoder, last ? 1 : 0, &packet) > 0) {
        ogg_stream_packetin(&videoStream, &packet);
        while (last ? ogg_stream_flush(&videoStream, &page) : ogg_stream_pageout(&videoStream, &page)) {
          pages.push_back({th_granule_time(encoder, ogg_page_granulepos(&page)), 0, PageBytes(page)});
        }
      }
    }
    while (ogg_stream_flush(&videoStream, &page)) {
      pages.push_back({th_granule_time(encoder, ogg_page_granulepos(&page)), 0, PageBytes(page)});
    }
    th_encode_free(encoder);
    ogg_stream_clear(&videoStream);
  }

  if (spec.withSound) {
    long long total = SoundFrames(spec);
    constexpr int kChunk = 1024;
    for (long long done = 0;;) {
      int count = int(std::min<long long>(kChunk, total - done));
      if (count > 0) {
        float** buffer = vorbis_analysis_buffer(&dsp, count);
        for (int i = 0; i < count; ++i) buffer[0][i] = ToneSample(spec, done + i);
        vorbis_analysis_wrote(&dsp, count);
        done += count;
      } else {
        vorbis_analysis_wrote(&dsp, 0);
      }
      while (vorbis_analysis_blockout(&dsp, &block) == 1) {
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
          ogg_stream_packetin(&audioStream, &packet);
          while (ogg_stream_pageout(&audioStream, &page)) {
            pages.push_back({vorbis_granule_time(&dsp, ogg_page_granulepos(&page)), 1, PageBytes(page)});
          }
        }
      }
      if (count <= 0) break;
    }
    while (ogg_stream_flush(&audioStream, &page)) {
      pages.push_back({vorbis_granule_time(&dsp, ogg_page_granulepos(&page)), 1, PageBytes(page)});
    }
    ogg_stream_clear(&audioStream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&vorbisComment);
    vorbis_info_clear(&vorbisInfo);
  }

  std::stable_sort(pages.begin(), pages.end(),
                   [](const TimedPage& a, const TimedPage& b) { return a.time < b.time; });
  for (const TimedPage& p : pages) out.insert(out.end(), p.bytes.begin(), p.bytes.end());
  return WriteFile(path, out);
}

// ---- FFmpeg: mp4, avi, mpg ----

struct Encoder {
  AVCodecContext* context = nullptr;
  AVStream* stream = nullptr;
  ~Encoder() { avcodec_free_context(&context); }
};

bool Drain(AVFormatContext* format, Encoder& encoder, AVFrame* frame) {
  if (avcodec_send_frame(encoder.context, frame) < 0) return false;
  AVPacket* packet = av_packet_alloc();
  bool ok = true;
  for (;;) {
    int result = avcodec_receive_packet(encoder.context, packet);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) break;
    if (result < 0) {
      ok = false;
      break;
    }
    if (packet->duration == 0 && encoder.context->codec_type == AVMEDIA_TYPE_VIDEO) packet->duration = 1;
    av_packet_rescale_ts(packet, encoder.context->time_base, encoder.stream->time_base);
    packet->stream_index = encoder.stream->index;
    if (av_interleaved_write_frame(format, packet) < 0) ok = false;
  }
  av_packet_free(&packet);
  return ok;
}

bool WriteWithFfmpeg(const std::string& path, MovieKind kind, const MovieSpec& spec) {
  std::error_code error;
  std::filesystem::path target(path);
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
  const char* formatName = kind == MovieKind::Mp4 ? "mp4" : kind == MovieKind::Avi ? "avi" : "mpeg";
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, formatName, path.c_str()) < 0) return false;
  Encoder video, audio;
  bool ok = true;

  if (spec.withVideo) {
    const AVCodec* codec =
        avcodec_find_encoder(kind == MovieKind::Mpg ? AV_CODEC_ID_MPEG1VIDEO : AV_CODEC_ID_MPEG4);
    video.context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!video.context) ok = false;
    if (ok) {
      AVCodecContext* c = video.context;
      c->width = spec.width;
      c->height = spec.height;
      c->time_base = AVRational{1, spec.framesPerSecond};
      c->framerate = AVRational{spec.framesPerSecond, 1};
      c->pix_fmt = AV_PIX_FMT_YUV420P;
      c->gop_size = 10;
      c->max_b_frames = 0;
      c->thread_count = 1;
      if (spec.bitRate) {
        c->bit_rate = spec.bitRate;
      } else {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = FF_QP2LAMBDA * 2;
      }
      if (format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      video.stream = avformat_new_stream(format, nullptr);
      ok = video.stream && avcodec_open2(c, codec, nullptr) >= 0 &&
           avcodec_parameters_from_context(video.stream->codecpar, c) >= 0;
      if (ok) video.stream->time_base = c->time_base;
    }
  }
  if (ok && spec.withSound) {
    AVCodecID id = kind == MovieKind::Mp4   ? AV_CODEC_ID_AAC
                   : kind == MovieKind::Avi ? AV_CODEC_ID_PCM_S16LE
                                            : AV_CODEC_ID_MP2;
    const AVCodec* codec = avcodec_find_encoder(id);
    audio.context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!audio.context) ok = false;
    if (ok) {
      AVCodecContext* c = audio.context;
      c->sample_rate = spec.sampleRate;
      c->sample_fmt = id == AV_CODEC_ID_AAC ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
      av_channel_layout_default(&c->ch_layout, 1);
      c->bit_rate = id == AV_CODEC_ID_PCM_S16LE ? 0 : 128000;
      c->time_base = AVRational{1, spec.sampleRate};
      if (format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      audio.stream = avformat_new_stream(format, nullptr);
      ok = audio.stream && avcodec_open2(c, codec, nullptr) >= 0 &&
           avcodec_parameters_from_context(audio.stream->codecpar, c) >= 0;
      if (ok) audio.stream->time_base = c->time_base;
    }
  }
  if (ok && !(format->oformat->flags & AVFMT_NOFILE)) {
    ok = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
  }
  if (ok) ok = avformat_write_header(format, nullptr) >= 0;

  AVFrame* frame = av_frame_alloc();
  if (ok && spec.withVideo) {
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = spec.width;
    frame->height = spec.height;
    ok = av_frame_get_buffer(frame, 0) >= 0;
    for (int k = 0; ok && k < spec.frames; ++k) {
      ok = av_frame_make_writable(frame) >= 0;
      FillPlanes(spec, k, frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1],
                 frame->data[2], frame->linesize[2]);
      frame->pts = k;
      ok = ok && Drain(format, video, frame);
    }
    ok = ok && Drain(format, video, nullptr);
    av_frame_unref(frame);
  }
  if (ok && spec.withSound) {
    AVCodecContext* c = audio.context;
    int chunk = c->frame_size > 0 ? c->frame_size : 1024;
    long long total = SoundFrames(spec);
    for (long long done = 0; ok && done < total; done += chunk) {
      int count = int(std::min<long long>(chunk, total - done));
      if (c->frame_size > 0 && !(c->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) {
        count = chunk;  // the last frame padded with silence
      }
      frame->format = c->sample_fmt;
      frame->sample_rate = c->sample_rate;
      av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
      frame->nb_samples = count;
      ok = av_frame_get_buffer(frame, 0) >= 0;
      for (int i = 0; ok && i < count; ++i) {
        float s = done + i < total ? ToneSample(spec, done + i) : 0.0f;
        if (c->sample_fmt == AV_SAMPLE_FMT_FLTP) {
          reinterpret_cast<float*>(frame->data[0])[i] = s;
        } else {
          reinterpret_cast<int16_t*>(frame->data[0])[i] = int16_t(std::lround(s * 32767.0f));
        }
      }
      frame->pts = done;
      ok = ok && Drain(format, audio, frame);
      av_frame_unref(frame);
    }
    ok = ok && Drain(format, audio, nullptr);
  }
  av_frame_free(&frame);
  if (ok) ok = av_write_trailer(format) >= 0;
  if (format->pb && !(format->oformat->flags & AVFMT_NOFILE)) avio_closep(&format->pb);
  avformat_free_context(format);
  return ok;
}

}  // namespace

uint32_t MovieFrameColour(int k) { return kColours[((k % 8) + 8) % 8]; }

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
  av_log_set_level(AV_LOG_FATAL);
  if (kind == MovieKind::Ogv) return WriteOgv(path, spec);
  return WriteWithFfmpeg(path, kind, spec);
}

}  // namespace testsupport

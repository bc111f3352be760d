/*
 * Decodes a movie with FFmpeg's libraries alone and gathers its frame times, the asked-for
 * pictures in displayed orientation and, on request, its sound as stereo floats.
 * DecodeReferenceMovie opens the file, picks the streams and feeds packets to their decoders; a
 * shared drain step hands decoded frames on to PictureMaker or SoundMixer. After the last packet
 * each decoder is flushed, and only then is the resampler's remainder taken, so nothing held back
 * is lost. A failed open, decoder or conversion leaves `opened` false, with whatever was gathered
 * until then still in the record.
 */
#include "tests/support/movie_reference.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <memory>

namespace testsupport {

namespace {

// The deleters take their pointer by value because the library's free functions want the address
// of a pointer, which they set to null; here that is the parameter's own copy. unique_ptr does not
// call a deleter for null.
struct FormatCloser {
  void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct CodecCloser {
  void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerFreer {
  void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
struct ResamplerFreer {
  void operator()(SwrContext* resampler) const { swr_free(&resampler); }
};

using CodecPointer = std::unique_ptr<AVCodecContext, CodecCloser>;

// The library's default decoder for a stream, opened as its own player opens it.
CodecPointer OpenDefaultDecoder(const AVStream* stream) {
  // Null stands for a missing decoder as well as one that would not open; the caller treats both
  // as a failure of the whole decode.
  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!decoder) return nullptr;
  CodecPointer codec(avcodec_alloc_context3(decoder));
  if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0) return nullptr;
  // The decoder needs the unit of the packets' timestamps to correct them itself, for example when
  // it drops the priming samples at the start of a sound stream.
  codec->pkt_timebase = stream->time_base;
  if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return nullptr;
  return codec;
}

// Degrees clockwise the player turns a stream by: the display matrix's angle, taken clockwise
// and brought into [0, 360), rounded to a quarter turn when it is within a degree of one.
int TurnOf(const AVStream* stream) {
  const auto* matrix = reinterpret_cast<const int32_t*>(
      av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
  if (!matrix) return 0;
  // The library gives the angle counter-clockwise, hence the minus. A matrix without a valid angle
  // yields NaN, which fails the comparisons below and ends as no turn.
  double theta = -av_display_rotation_get(matrix);
  // The 0.9 degree of slack lets an angle just under a full circle wrap to about zero: 359.5
  // becomes -0.5, while -90 becomes 270.
  theta -= 360.0 * std::floor(theta / 360.0 + 0.9 / 360.0);
  for (int quarter : {90, 180, 270}) {
    if (std::fabs(theta - quarter) < 1.0) return quarter;
  }
  // Angles away from the quarters, 45 say, count as unturned.
  return 0;
}

// These formats mean full range by themselves, so a frame in one of them is full range even when
// its colour range field is unset.
bool IsFullRangeFormat(AVPixelFormat format) {
  return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
         format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P ||
         format == AV_PIX_FMT_YUVJ411P;
}

// Turns decoded frames into displayed pixels. The scaler is kept between calls, so frames of the
// same size and format share one context.
class PictureMaker {
 public:
  // The frame in 32-bit RGB, turned; false when the scaler refuses it.
  bool Make(const AVFrame* frame, int turn, std::vector<uint32_t>& out) {
    const auto format = static_cast<AVPixelFormat>(frame->format);
    const int w = frame->width, h = frame->height;
    // Ownership is released first because the library either returns the same context or frees it
    // and makes another; if the pointer still owned the old one, it would be freed twice.
    scaler_.reset(sws_getCachedContext(scaler_.release(), w, h, format, w, h, AV_PIX_FMT_RGB32,
                                       SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scaler_) return false;
    // The matrix the frame declares (the scaler's default for none) and its range; RGB is full.
    const int sourceRange =
        frame->color_range == AVCOL_RANGE_JPEG || IsFullRangeFormat(format) ? 1 : 0;
    // Set for each frame, since a cached scaler would otherwise keep the matrix and range of an
    // earlier one. The last three values are brightness, contrast and saturation in 16.16 fixed
    // point: 0, 1.0 and 1.0, so no adjustment.
    sws_setColorspaceDetails(scaler_.get(), sws_getCoefficients(frame->colorspace), sourceRange,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    // A buffer of the library's own alignment.
    uint8_t* data[4] = {};
    int lines[4] = {};
    if (av_image_alloc(data, lines, w, h, AV_PIX_FMT_RGB32, 64) < 0) return false;
    const bool scaled = sws_scale(scaler_.get(), frame->data, frame->linesize, 0, h, data, lines) == h;
    if (scaled) {
      const bool sideways = turn == 90 || turn == 270;
      const int outWidth = sideways ? h : w;
      out.assign(std::size_t(w) * std::size_t(h), 0);
      const auto source = [&](int x, int y) {
        // Rows are stepped by the line size in bytes, not by the width: at 100 pixels a row has
        // 400 bytes of picture but takes 448 with the 64-byte alignment.
        return reinterpret_cast<const uint32_t*>(data[0] + std::size_t(y) * lines[0])[x];
      };
      // For each displayed pixel, the decoded one that lands there.
      for (int y = 0; y < (sideways ? w : h); ++y) {
        for (int x = 0; x < outWidth; ++x) {
          uint32_t p = 0;
          switch (turn) {
            // For a 4x3 picture turned by 90 the output is 3 wide and 4 high, and its top right
            // pixel (2, 0) reads source(0, 0): the decoded top left corner has moved clockwise.
            case 90: p = source(y, h - 1 - x); break;
            case 180: p = source(w - 1 - x, h - 1 - y); break;
            case 270: p = source(w - 1 - y, x); break;
            default: p = source(x, y); break;
          }
          out[std::size_t(y) * std::size_t(outWidth) + std::size_t(x)] = p | 0xFF000000u;
        }
      }
    }
    // The image is a single allocation starting at the first plane, and it is released whether or
    // not scaling worked.
    av_freep(&data[0]);
    return scaled;
  }

 private:
  std::unique_ptr<SwsContext, ScalerFreer> scaler_;
};

// Builds its resampler from the first frame it gets and keeps it, so later frames are read with
// that first frame's format, rate and layout.
class SoundMixer {
 public:
  explicit SoundMixer(int rate) : rate_(rate) {}
  // Mixes a decoded frame (or, with none, what the resampler still holds) onto the output.
  bool Mix(const AVFrame* frame, std::vector<float>& stereo) {
    if (frame && !resampler_) {
      AVChannelLayout in{};
      // A layout without an order gives only a channel count; the usual layout for that count
      // supplies the positions that the mix to stereo needs.
      if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&in, frame->ch_layout.nb_channels);
      } else if (av_channel_layout_copy(&in, &frame->ch_layout) < 0) {
        return false;
      }
      // One channel is played as it is on both speakers, as the library's player plays it (the
      // resampler's own matrix would give it as a centre, 3 dB down on each side).
      mono_ = in.nb_channels == 1;
      AVChannelLayout out = mono_ ? AVChannelLayout(AV_CHANNEL_LAYOUT_MONO)
                                  : AVChannelLayout(AV_CHANNEL_LAYOUT_STEREO);
      SwrContext* made = nullptr;
      const int set = swr_alloc_set_opts2(&made, &out, AV_SAMPLE_FMT_FLT, rate_, &in,
                                          static_cast<AVSampleFormat>(frame->format),
                                          frame->sample_rate, 0, nullptr);
      av_channel_layout_uninit(&in);
      // Taken over before the check, so that a context which was made but fails to start is still
      // freed with the mixer.
      resampler_.reset(made);
      if (set < 0 || swr_init(resampler_.get()) < 0) return false;
      inRate_ = frame->sample_rate;
    }
    // Reached without a resampler only when flushing before any frame came: there is nothing to
    // add, which is no error.
    if (!resampler_) return true;
    const int inSamples = frame ? frame->nb_samples : 0;
    // Room for what the resampler holds plus the new input, at the output rate and rounded up,
    // with 16 to spare. 1024 samples at 44100 going to 48000 with nothing held give 1115 + 16 =
    // 1131.
    const int room = int(av_rescale_rnd(swr_get_delay(resampler_.get(), inRate_) + inSamples, rate_,
                                        inRate_, AV_ROUND_UP)) + 16;
    const std::size_t at = stereo.size();
    stereo.resize(at + std::size_t(room) * 2);
    uint8_t* target = reinterpret_cast<uint8_t*>(stereo.data() + at);
    const int made = swr_convert(resampler_.get(), &target, room,
                                 frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                                 inSamples);
    if (mono_) {
      // Mono output lies packed at the front of the space and is spread from the back, so no
      // sample is overwritten before it is read: of a b c, c goes to 4 and 5, b to 2 and 3, a to 0
      // and 1.
      for (int s = made - 1; s >= 0; --s) {
        stereo[at + std::size_t(s) * 2] = stereo[at + std::size_t(s) * 2 + 1] = stereo[at + std::size_t(s)];
      }
    }
    // Cuts the unused room away; after an error this restores the old length.
    stereo.resize(at + std::size_t(std::max(made, 0)) * 2);
    return made >= 0;
  }

 private:
  int rate_;
  int inRate_ = 0;
  bool mono_ = false;
  std::unique_ptr<SwrContext, ResamplerFreer> resampler_;
};

}  // namespace

// Scans all frames, so of several starting at the same time the last wins. With no frames the
// result is 0, which is then not a valid index.
int ReferenceMovie::FrameDueAt(int64_t timeUs) const {
  int due = 0;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    if (frames[k].timeUs <= timeUs) due = int(k);
  }
  return due;
}

void ReferenceMovie::Levels(double fromSeconds, double toSeconds, double& left,
                            double& right) const {
  const std::size_t total = stereo.size() / 2;
  const auto index = [&](double seconds) {
    // Clamps both ends into the sound: at 48000 a second, 0.5 to 1.0 covers samples 24000 to
    // 47999.
    return std::min(total, std::size_t(std::max(0.0, seconds) * soundRate));
  };
  const std::size_t from = index(fromSeconds), to = index(toSeconds);
  double sums[2] = {0.0, 0.0};
  for (std::size_t s = from; s < to; ++s) {
    for (int c = 0; c < 2; ++c) sums[c] += double(stereo[s * 2 + c]) * stereo[s * 2 + c];
  }
  // An empty span divides by 1 and so gives level 0.
  const double count = to > from ? double(to - from) : 1.0;
  left = std::sqrt(sums[0] / count);
  right = std::sqrt(sums[1] / count);
}

ReferenceMovie DecodeReferenceMovie(const std::string& path, const ReferenceRequest& request) {
  ReferenceMovie movie;
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return movie;
  std::unique_ptr<AVFormatContext, FormatCloser> format(opened);
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return movie;
  // The container's start time is in microseconds already; subtracting it makes frame times count
  // from 0 in files that start later.
  const int64_t startUs = format->start_time != AV_NOPTS_VALUE ? format->start_time : 0;

  const int videoIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // Passing the picture stream makes the library prefer sound from the same program.
  const int soundIndex = request.sound ? av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1,
                                                             videoIndex, nullptr, 0)
                                       : -1;
  CodecPointer video = videoIndex >= 0 ? OpenDefaultDecoder(format->streams[videoIndex]) : nullptr;
  CodecPointer sound = soundIndex >= 0 ? OpenDefaultDecoder(format->streams[soundIndex]) : nullptr;
  // A missing stream is no failure, but a stream that is there and cannot be decoded is.
  if (videoIndex >= 0 && !video) return movie;
  if (soundIndex >= 0 && !sound) return movie;
  if (video) movie.turn = TurnOf(format->streams[videoIndex]);
  movie.soundRate = request.soundRate;

  PictureMaker pictures;
  SoundMixer mixer(request.soundRate);
  std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  bool failed = false;
  const auto drain = [&](AVCodecContext* codec, int index) {
    while (!failed && avcodec_receive_frame(codec, frame.get()) >= 0) {
      if (codec == video.get()) {
        ReferenceFrame shown;
        const int k = int(movie.frames.size());
        const int64_t pts = frame->best_effort_timestamp;
        shown.timeUs = pts != AV_NOPTS_VALUE
                           ? av_rescale_q(pts, format->streams[index]->time_base, AV_TIME_BASE_Q) - startUs
                           : 0;
        // Frames come in the order shown: one whose time is lost or goes back (the last of an
        // MPEG program stream, guessed at the decoder's flush) follows its forerunner by the
        // forerunner's own length.
        if (k > 0 && (pts == AV_NOPTS_VALUE || shown.timeUs <= movie.frames[k - 1].timeUs)) {
          // Frames at 0 and 40000 put a third without a time at 80000. With a single forerunner no
          // length is known yet, so its time is repeated.
          const int64_t before = movie.frames[k - 1].timeUs;
          shown.timeUs = before + (k > 1 ? before - movie.frames[k - 2].timeUs : 0);
        }
        const bool sideways = movie.turn == 90 || movie.turn == 270;
        movie.width = sideways ? frame->height : frame->width;
        movie.height = sideways ? frame->width : frame->height;
        // Pictures are picked by their place in decoding output. Times are kept for the others
        // too, but their pixels stay empty.
        if (request.allPictures || std::count(request.pictures.begin(), request.pictures.end(), k)) {
          failed = !pictures.Make(frame.get(), movie.turn, shown.pixels);
        }
        movie.frames.push_back(std::move(shown));
      } else {
        // Sound is appended in decoding order without looking at timestamps, so the first decoded
        // sample is at the start of `stereo`.
        failed = !mixer.Mix(frame.get(), movie.stereo);
      }
      av_frame_unref(frame.get());
    }
  };
  while (!failed && av_read_frame(format.get(), packet.get()) >= 0) {
    AVCodecContext* codec = packet->stream_index == videoIndex   ? video.get()
                            : packet->stream_index == soundIndex ? sound.get()
                                                                 : nullptr;
    // A packet the decoder refuses is skipped without failing. Draining after each packet leaves
    // the decoder ready to accept the next one.
    if (codec && avcodec_send_packet(codec, packet.get()) >= 0) drain(codec, packet->stream_index);
    av_packet_unref(packet.get());
  }
  for (auto [codec, index] : {std::pair{video.get(), videoIndex}, std::pair{sound.get(), soundIndex}}) {
    if (!codec) continue;
    // A null packet ends the input and makes the decoder give out the frames it held back.
    avcodec_send_packet(codec, nullptr);
    drain(codec, index);
  }
  if (sound && !failed) failed = !mixer.Mix(nullptr, movie.stereo);
  movie.opened = !failed;
  return movie;
}

}  // namespace testsupport

// Inside the kit's movies: the two decoding sources behind one interface (Theora in Ogg through
// libtheora and libvorbis; every other container through FFmpeg). Not for the engine.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/file.h"
#include "platform/surface.h"

namespace kit::movie {

// The largest video side accepted, in pixels.
constexpr int kMaxMovieSide = 8192;
// After a seek the sound is handed out from this long before the time asked (the mixer's
// resampler starts on it).
constexpr int64_t kSoundLeadUs = 20000;
// Compressed video held while the file is read on for its sound: at most this many bytes
// (seconds of it at the bit rates of high-definition movies) and this long a stretch (sound
// stored farther behind its frames, or sound that has ended, is not waited for).
constexpr std::size_t kMaxHeldVideoBytes = std::size_t{64} << 20;
constexpr int64_t kMaxHeldVideoUs = 10000000;

// count x 1,000,000 x numerator / denominator, the time of count units of numerator /
// denominator seconds, in microseconds; false when the denominator is not positive or the time
// does not fit in 64 bits (a damaged container may give any values).
inline bool ScaledMicroseconds(int64_t count, int64_t numerator, int64_t denominator, int64_t& us) {
  if (denominator <= 0) return false;
  const __int128 time = static_cast<__int128>(count) * 1000000 * numerator / denominator;
  if (time > INT64_MAX || time < INT64_MIN) return false;
  us = static_cast<int64_t>(time);
  return true;
}

struct MovieInfo {
  int width = 0;
  int height = 0;
  int64_t frameTimeUs = 0;  // trunc(1,000,000 / frame rate)
  double framesPerSecond = 0.0;
  int64_t frameCount = 0;
  int64_t durationUs = 0;  // the end of the longest stream
  bool hasSound = false;
  int soundRate = 0;
  int soundChannels = 0;  // 1 or 2 in what the source hands out
};

// A decoded frame, premultiplied ARGB with alpha 255, shown from startUs on.
struct DecodedFrame {
  int64_t startUs = 0;
  Surface pixels;
};

// Decoded sound, interleaved float frames at the source's rate and channel count.
struct DecodedSound {
  int64_t startUs = 0;
  std::vector<float> samples;
};

class MovieSource {
 public:
  virtual ~MovieSource() = default;
  const MovieInfo& Info() const { return info_; }
  // Reads and decodes the next piece of the file, appending what it decoded. After a Seek the
  // first frame handed out is the last that starts at or before the time given (the last frame
  // of the file when the time lies beyond it); those before it are dropped, unconverted. False
  // once the file has ended or broke off; nothing more comes then.
  virtual bool Step(std::deque<DecodedFrame>& frames, std::deque<DecodedSound>& sound) = 0;
  // Reads on for the sound alone, while the frames decoded wait to be shown: the video read is
  // kept compressed (at most kMaxHeldVideoBytes and kMaxHeldVideoUs of it) and decoded by the
  // Steps to come. False when no more sound can be read so (the file has ended, or that much
  // video is held).
  virtual bool StepSound(std::deque<DecodedSound>& sound) = 0;
  // Moves to the key frame at or before the time, so that Step goes on from there. False when
  // the source cannot seek (it is then at its end).
  virtual bool Seek(int64_t us) = 0;
  // Hands back the pixels of a frame no longer shown, for the next frame to be decoded into.
  void Recycle(Surface&& pixels) {
    if (pixels.width == info_.width && pixels.height == info_.height) spare_ = std::move(pixels);
  }

 protected:
  // A block of the movie's size for the next frame (its old contents are overwritten).
  Surface TakeFrameBlock() {
    Surface block = std::move(spare_);
    spare_ = Surface();
    if (block.width != info_.width || block.height != info_.height) block.Resize(info_.width, info_.height);
    return block;
  }

  MovieInfo info_;

 private:
  Surface spare_;
};

// Turns decoded pictures into frame blocks through the scaler. The scaler's vector code writes
// whole groups of pixels and may run past a row's last pixel (and so past the end of a block of
// exactly width x height pixels), or leave the last pixels of a row unwritten when the row holds
// no whole group. So, unless the rows hold whole groups of the widest vectors, the converter has
// it write into a buffer of the converter's own, rows padded to a whole number of vectors and a
// tail after the last, and copies the rows from there into the block, turned when the movie is
// turned.
class FrameConverter {
 public:
  FrameConverter() = default;
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;
  ~FrameConverter();

  // The picture's Y'CbCr matrix, as the scaler names them (its SWS_CS_ values).
  enum Matrix { kBt601 = 5, kBt709 = 1, kFcc = 4, kSmpte240 = 7, kBt2020 = 9 };

  // Converts a picture of width x height in a pixel format of the decoding library
  // (AVPixelFormat) into out, whose size is the picture's turned by quarterTurns quarter turns
  // clockwise (0 to 3); false when the scaler cannot take the format.
  bool Convert(const uint8_t* const planes[], const int strides[], int width, int height,
               int pixelFormat, Matrix matrix, bool fullRange, int quarterTurns, Surface& out);

 private:
  struct SwsContext* scaler_ = nullptr;
  // The scaler's settings when the colour details were last given to it.
  struct SwsContext* detailed_ = nullptr;
  Matrix matrix_ = kBt601;
  bool fullRange_ = false;
  uint8_t* buffer_ = nullptr;
  std::size_t bufferBytes_ = 0;
};

// A source for Ogg files whose video is Theora; nullptr for anything else (the stream is then
// spent: open it again for the other source).
std::unique_ptr<MovieSource> OpenTheoraSource(std::unique_ptr<FileStream> stream);
// A source through FFmpeg for the containers movies come in; nullptr when the file has no
// decodable video.
std::unique_ptr<MovieSource> OpenFfmpegSource(std::unique_ptr<FileStream> stream);
// Whether the FFmpeg source decodes a codec of the decoding library (its AVCodecID), and the
// names of the library's decoders it allows, as the library's codec lists take them ("a,b").
bool IsMovieCodec(int codecId);
const char* MovieDecoderNames();


}  // namespace kit::movie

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
  // Reads and decodes the next piece of the file, appending what it decoded (frames whose start
  // lies before the time given to Seek are dropped undecoded where the codec allows). False once
  // the file has ended or broke off; nothing more comes then.
  virtual bool Step(std::deque<DecodedFrame>& frames, std::deque<DecodedSound>& sound) = 0;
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

// Converts planar Y'CbCr (4:2:0, 4:2:2 or 4:4:4 as the chroma shifts say, BT.601 limited range)
// into opaque ARGB of the block's size; false when the converter cannot be made.
bool ConvertPlanesToArgb(const uint8_t* const planes[3], const int strides[3], int chromaShiftX,
                         int chromaShiftY, Surface& out, struct SwsContext** cache);

// A source for Ogg files whose video is Theora; nullptr for anything else (the stream is then
// spent: open it again for the other source).
std::unique_ptr<MovieSource> OpenTheoraSource(std::unique_ptr<FileStream> stream);
// A source through FFmpeg for the containers movies come in; nullptr when the file has no
// decodable video.
std::unique_ptr<MovieSource> OpenFfmpegSource(std::unique_ptr<FileStream> stream);


}  // namespace kit::movie

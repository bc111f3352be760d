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

 protected:
  MovieInfo info_;
};

// A source for Ogg files whose video is Theora; nullptr for anything else (the stream is then
// spent: open it again for the other source).
std::unique_ptr<MovieSource> OpenTheoraSource(std::unique_ptr<FileStream> stream);
// A source through FFmpeg for the containers movies come in; nullptr when the file has no
// decodable video.
std::unique_ptr<MovieSource> OpenFfmpegSource(std::unique_ptr<FileStream> stream);

// Converts 4:2:0, 4:2:2 or 4:4:4 BT.601 limited-range planes to opaque ARGB.
void ConvertYuvToArgb(const uint8_t* y, int yStride, const uint8_t* cb, const uint8_t* cr,
                      int chromaStride, int chromaShiftX, int chromaShiftY, int width, int height,
                      Surface& out);

}  // namespace kit::movie

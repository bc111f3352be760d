// The decoding library's own decode of a movie file, to judge the kit's movies against: every
// frame with its time, converted to 32-bit RGB by the library's scaler with the matrix and range
// the frame declares and turned by the stream's display matrix as the library's player turns it;
// the sound mixed to stereo by the library's resampler with its default matrix for the stream's
// channel layout (one channel is played on both speakers as it is). It is written on the libraries directly and shares no code with the kit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct ReferenceFrame {
  // The frame's best-effort timestamp from the start of the file, in microseconds.
  int64_t timeUs = 0;
  // Opaque 0xAARRGGBB pixels, row by row, as displayed; empty unless asked for.
  std::vector<uint32_t> pixels;
};

struct ReferenceMovie {
  bool opened = false;
  // The size as displayed (after the turn).
  int width = 0;
  int height = 0;
  // Degrees clockwise the player turns the picture by: 0, 90, 180 or 270.
  int turn = 0;
  // Frames in the order shown.
  std::vector<ReferenceFrame> frames;
  // The sound, interleaved left and right, at soundRate frames a second.
  int soundRate = 0;
  std::vector<float> stereo;

  uint32_t Pixel(int frame, int x, int y) const {
    return frames[std::size_t(frame)].pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
  }
  // The index of the frame on show at a time from the start (the last one starting at or before
  // it; the first before the first).
  int FrameDueAt(int64_t timeUs) const;
  // The RMS level of each output channel between two times of the sound.
  void Levels(double fromSeconds, double toSeconds, double& left, double& right) const;
};

struct ReferenceRequest {
  // Indexes of the frames whose pixels are kept (every frame's time is kept).
  std::vector<int> pictures;
  bool allPictures = false;
  bool sound = false;
  int soundRate = 48000;
};

ReferenceMovie DecodeReferenceMovie(const std::string& path, const ReferenceRequest& request);

}  // namespace testsupport

// Writer of movie fixtures: small movies of a known pattern, written at test time. Frame k is
// filled with a colour from a table of far-apart colours, with a bar code of k along its bottom
// quarter (eight blocks, the highest bit first, white for 1 and black for 0); the sound is a
// sine of a known frequency and level.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

enum class MovieKind {
  Ogv,  // Theora video and Vorbis sound in Ogg
  Mp4,  // MPEG-4 Part 2 video and AAC sound
  Avi,  // MPEG-4 Part 2 video and 16-bit PCM sound
  Mpg,  // MPEG-1 video and MPEG audio layer II in an MPEG program stream
};

struct MovieSpec {
  int width = 64;
  int height = 48;
  int framesPerSecond = 30;
  int frames = 15;
  bool withVideo = true;
  bool withSound = true;
  int sampleRate = 44100;
  double toneFrequency = 440.0;
  double toneLevel = 0.5;
  // A finely detailed moving pattern in place of the flat colours (for speed measurements).
  bool detailed = false;
  // Video bit rate in bits per second; 0 for a high constant quality.
  int bitRate = 0;
};

// The flat colour of frame k (opaque ARGB).
uint32_t MovieFrameColour(int k);
// The file extension of a kind, with its dot.
std::string MovieExtension(MovieKind kind);
// Writes a movie file, creating folders; false on failure.
bool WriteMovieFile(const std::string& path, MovieKind kind, const MovieSpec& spec);

}  // namespace testsupport

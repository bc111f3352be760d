// Writer of movie fixtures: small movies of a known pattern, written at test time. Frame k is
// filled with a colour from a table of far-apart colours, with a bar code of k along its bottom
// quarter (eight blocks, the highest bit first, white for 1 and black for 0); the sound is a
// sine of a known frequency and level.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
  // The tone of the right channel of a stereo file, when above 0 (the left keeps toneFrequency).
  double rightToneFrequency = 0.0;
  double toneLevel = 0.5;
  // A finely detailed moving pattern in place of the flat colours (for speed measurements).
  bool detailed = false;
  // Video bit rate in bits per second; 0 for a high constant quality.
  int bitRate = 0;
  // Frames from one key frame to the next at most (0 for the writer's own choice).
  int keyFrameInterval = 0;
  // Every frame in frame 0's colour above its bar code: no change of scene makes the encoder
  // start a key frame sooner than it must.
  bool stillColour = false;

  // Encoders of the decoding library in place of the kind's own ("libx264", "libvpx-vp9",
  // "msmpeg4v2", "libmp3lame", "libopus", "adpcm_ms"...). An .ogv with a video encoder named is
  // written by the library's Ogg muxer; one with only a sound encoder named has Theora video.
  std::string videoEncoder;
  std::string soundEncoder;
  // Sound channels, in the format's own order (Vorbis order in Ogg, the library's default layout
  // of that many channels elsewhere).
  int channels = 1;
  enum class ToneIn { All, Fronts, Centre };
  // Which channels carry the tone (fronts: front left and right, or the one channel of a mono
  // file); the others are silent.
  ToneIn toneIn = ToneIn::All;
  // Seconds of sound; 0 for the length of the video.
  double soundSeconds = 0.0;
  // Seconds of sound stored together: an Ogg page of Vorbis, or a chunk of the library's muxer
  // (which then waits for every stream to interleave them); it lies that far behind the frames
  // of its start in the file. 0 for the writer's own (half-second pages, the muxer's default).
  double soundChunkSeconds = 0.0;

  // Every frame one flat colour (0xRRGGBB) instead of the pattern, when not negative.
  int64_t flatColour = -1;
  enum class Matrix { Untagged, Bt601, Bt709 };
  // The matrix and range the pictures are made in and tagged with (untagged: BT.601 limited
  // values with no tag), and their bit depth (8 or 10).
  Matrix matrix = Matrix::Untagged;
  bool fullRange = false;
  int bitDepth = 8;
  // Degrees clockwise a player turns the picture by for display (the stream's display matrix).
  int rotation = 0;
  // A display matrix that also mirrors the picture left to right (after the turn).
  bool mirrored = false;
  // For a variable frame rate: the start of each frame in milliseconds (the container's time
  // base then counts milliseconds); empty for a constant rate.
  std::vector<int> frameStartsMs;
  // Where each stream starts on the container's clock, in milliseconds (a cut from a longer
  // recording starts late; its sound may start before or after its video). Through the
  // library's muxers only: the writer's own Ogg pages start both at 0.
  int64_t videoStartMs = 0;
  int64_t soundStartMs = 0;
  // An .mpg written as an MPEG transport stream (a broadcast recording) in place of a program
  // stream.
  bool transportStream = false;
};

// The flat colour of frame k (opaque ARGB).
uint32_t MovieFrameColour(int k);
// The colour the pattern of a spec gives at a pixel of frame k before encoding (opaque ARGB).
uint32_t MoviePatternColour(const MovieSpec& spec, int k, int x, int y);
// The frame of a spec whose span holds a time in microseconds from the start (the last frame
// from its start on).
int MovieFrameDueAt(const MovieSpec& spec, int64_t microseconds);

// The sizes and codecs authors make movies at: containers and encoders (empty: the container's
// default), widths that are and are not multiples of 16 and 32, odd heights where the codec takes
// them.
struct MadeMovieSize {
  MovieKind kind;
  const char* encoder;
  int width, height;
};
const std::vector<MadeMovieSize>& MadeMovieSizes();
// The file extension of a kind, with its dot.
std::string MovieExtension(MovieKind kind);
// Writes a movie file, creating folders; false on failure.
bool WriteMovieFile(const std::string& path, MovieKind kind, const MovieSpec& spec);

}  // namespace testsupport

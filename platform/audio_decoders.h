// Sound file decoders of the kit mixer: WAV and the other formats libsndfile reads, Ogg Vorbis,
// Ogg Opus and MP3. Each decoder reads a kit stream and hands out interleaved float frames of one
// or two channels (files with more channels are mixed down to stereo by their layout).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/file.h"

namespace kit::audio {

struct SoundInfo {
  int channels = 0;          // 1 or 2 as handed out
  int rate = 0;              // Hz
  long long frames = 0;      // total sample frames
  long long loopStart = -1;  // from "LOOPSTART=" comments, -1 when none
  long long loopLength = -1; // from "LOOPLENGTH=" comments, -1 when none
};

class Decoder {
 public:
  virtual ~Decoder() = default;
  const SoundInfo& Info() const { return info_; }
  // Reads up to frames frames into out (frames x channels floats); the count read, 0 at the end.
  virtual long Read(float* out, long frames) = 0;
  // Moves to a frame (clamped to the sound); false when the stream cannot seek.
  virtual bool Seek(long long frame) = 0;

 protected:
  SoundInfo info_;
};

// Opens a decoder over a stream, choosing it by the stream's first bytes; nullptr when no decoder
// accepts the data.
std::unique_ptr<Decoder> OpenDecoder(std::unique_ptr<FileStream> stream);

// Reads "LOOPSTART=" and "LOOPLENGTH=" from Ogg comments ("NAME=value", name letter case
// folded) into info.
void ReadLoopComments(char** comments, const int* lengths, int count, SoundInfo& info);

}  // namespace kit::audio

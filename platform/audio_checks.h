// Checks of sound files made before the decoding libraries see them, for damage those libraries
// do not survive: a Vorbis setup header whose values libvorbis takes unchecked
// (libvorbis divides by zero on such files while decoding), and the chunks of a RIFF WAVE file
// (libsndfile reads for ever in a list whose entry lengths wrap its count, and takes the sound's
// head for cue points that overrun their chunk).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/file.h"

namespace kit::audio {

// Walks the Ogg pages of a stream and checks the setup header of every Vorbis stream the decoder
// reads (chained files carry one per part) against the channel count of its identification header;
// false when one fails VorbisSetupDecodable (platform/vorbis_setup.h). The streams checked are
// those vorbisfile reads the headers of: in each part of the file, the first stream whose first
// page begins with a Vorbis identification header. The stream's position is left at 0. When
// mostStreamStates is given it receives the most Ogg stream states the walk held at once.
bool OggVorbisSetupsDecodable(FileStream& stream, std::size_t* mostStreamStates = nullptr);

// Where the format and the sound of a RIFF WAVE file lie.
struct WaveChunks {
  bool bigEndian = false;  // a "RIFX" file
  int64_t formatAt = 0;    // the body of the "fmt " chunk
  uint32_t formatSize = 0;
  int64_t dataAt = 0;  // the body of the "data" chunk, as far as the file holds it
  int64_t dataSize = 0;
};

// Walks the chunk list of a RIFF (or RIFX) WAVE file as a WAV reader does, bounded by the file
// rather than by the RIFF size, which writers often get wrong: each chunk up to the sound lies
// within the file, a "fmt " chunk comes before the "data" chunk, and the format has from 1 to
// 1024 channels, a rate, and a block alignment where the sound is decoded block by block (ADPCM,
// GSM 6.10). A last "data" chunk cut short keeps what the file holds; what follows the sound is
// not needed and damage there is passed over. False when the file fails. The position is left
// at 0.
bool WalkWaveChunks(FileStream& stream, WaveChunks& chunks);

// A stream that reads as a RIFF WAVE file holding only the format chunk and the sound of
// another one: the WAV decoder is given this, so that the other chunks of a file (lists, cue
// points, tags, whose damage libsndfile's parser does not survive) never reach it.
class WaveCoreStream : public FileStream {
 public:
  WaveCoreStream(std::unique_ptr<FileStream> inner, const WaveChunks& chunks);
  int64_t Size() const override { return static_cast<int64_t>(header_.size()) + dataSize_; }
  std::size_t Read(void* buffer, std::size_t size) override;
  bool Seek(int64_t position) override;
  int64_t Tell() const override { return position_; }

 private:
  std::unique_ptr<FileStream> inner_;
  std::vector<uint8_t> header_;  // RIFF, WAVE, the format chunk and the data chunk's head
  int64_t dataAt_ = 0;
  int64_t dataSize_ = 0;
  int64_t position_ = 0;
};

}  // namespace kit::audio

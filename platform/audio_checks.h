// Checks of sound files made before the decoding libraries see them, for damage those libraries
// do not survive: a Vorbis codebook whose codeword lengths do not make a whole code tree
// (libvorbis divides by zero on such files while decoding), and a RIFF list whose entries run
// past its end (libsndfile then reads the list for ever).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file.h"

namespace kit::audio {

// False when a Vorbis setup header (the whole packet, starting with its type byte 5) holds a
// codebook with two or more used entries whose codeword lengths over- or under-fill the code
// tree. Headers this check cannot read through are left to the decoder (true).
bool VorbisCodebooksComplete(const uint8_t* packet, std::size_t size);

// Walks the Ogg pages of a stream and checks the setup header of every Vorbis stream in it
// (chained files carry one per part); false when one fails VorbisCodebooksComplete. The stream's
// position is left at 0.
bool OggVorbisSetupsComplete(FileStream& stream);

// The offset of the first top-level "LIST" chunk of a RIFF file whose entries run past the end
// of the list (or of the file), or -1 when there is none. The position is left at 0.
int64_t FindOverrunRiffList(FileStream& stream);

// A stream that reads another one with four bytes at an offset replaced (a damaged chunk
// renamed to one that readers skip).
class PatchedStream : public FileStream {
 public:
  PatchedStream(std::unique_ptr<FileStream> inner, int64_t offset, const char (&bytes)[5]);
  int64_t Size() const override { return inner_->Size(); }
  std::size_t Read(void* buffer, std::size_t size) override;
  bool Seek(int64_t position) override { return inner_->Seek(position); }
  int64_t Tell() const override { return inner_->Tell(); }

 private:
  std::unique_ptr<FileStream> inner_;
  int64_t offset_;
  uint8_t bytes_[4];
};

}  // namespace kit::audio

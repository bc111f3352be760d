// The setup header of a Vorbis stream read through before libvorbis decodes it: codebooks, time
// placeholders, floors, residues, mappings and modes, with every value that libvorbis later
// divides by, indexes with or loops on checked against what it must fit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kit::audio {

// False when a Vorbis setup header (the whole packet, starting with its type byte 5) of a stream
// of this many channels holds what libvorbis does not decode safely: a codebook with two or more
// used entries whose codeword lengths over- or under-fill the code tree, a book of dimension 0
// that a residue or floor steps through (or that has a value table), a book, floor, residue or
// mapping number past its list, a residue whose class count raised to its classification book's
// dimension passes that book's entries, a channel coupled with itself or one past the count, a
// type or reserved field of a value no decoder knows. A header that runs out before any of these
// is left to the decoder (true), which refuses it itself; so are packets of another type.
bool VorbisSetupDecodable(const uint8_t* packet, std::size_t size, int channels);

}  // namespace kit::audio

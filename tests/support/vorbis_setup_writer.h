// Writer of Vorbis setup headers from a description of their parts: the shapes the encoder never
// writes (floor 0, residue 0, several submaps), and damaged ones, made by changing one field of a
// valid description. Bits are packed least significant first, as Vorbis packs them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct VorbisSetupBook {
  uint32_t dimensions = 1;
  std::vector<int> lengths;  // codeword length per entry; 0 an unused entry (written sparse)
  int lookup = 0;            // 0 none; 1 or 2 a value table (of zeros)
  uint32_t sync = 0x564342;
};

struct VorbisSetupFloorClass {
  int dimensions = 1;  // 1 to 8
  int subclassBits = 0;
  int masterBook = 0;          // written when subclassBits is not 0
  std::vector<int> subBooks;   // 1 << subclassBits books; -1 for none
};

struct VorbisSetupFloor {
  int type = 1;
  // Type 0.
  int order = 8, rate = 22050, barkMapSize = 256, amplitudeBits = 6, amplitudeOffset = 100;
  std::vector<int> books;
  // Type 1.
  std::vector<int> partitionClasses;
  std::vector<VorbisSetupFloorClass> classes;
  int multiplier = 2;
  int rangeBits = 7;
  std::vector<int> points;  // the positions after the two ends
};

struct VorbisSetupResidue {
  int type = 2;
  uint32_t begin = 0, end = 128;
  uint32_t partitionSize = 16;  // 1 or more: written less one
  int classBook = 0;
  std::vector<int> cascades;  // one per class: the stages it has books for, as bits
  std::vector<int> books;     // one per bit set in the cascades, in order
};

struct VorbisSetupSubmap {
  int floor = 0, residue = 0;
};

struct VorbisSetupMapping {
  int type = 0;
  std::vector<std::pair<int, int>> coupling;  // magnitude and angle channels
  int reserved = 0;
  std::vector<int> channelSubmaps;  // one per channel, written when there are several submaps
  std::vector<VorbisSetupSubmap> submaps = {{}};
};

struct VorbisSetupMode {
  int blockFlag = 0, window = 0, transform = 0, mapping = 0;
};

struct VorbisSetup {
  std::vector<VorbisSetupBook> books;
  std::vector<int> times = {0};
  std::vector<VorbisSetupFloor> floors;
  std::vector<VorbisSetupResidue> residues;
  std::vector<VorbisSetupMapping> mappings;
  std::vector<VorbisSetupMode> modes;
  int framing = 1;
};

// A valid setup of one floor and one residue of these types for a channel count: a class book
// (2 dimensions, 2 classes), a vector book with a value table, a scalar book for floor 1, one
// mapping (the first two channels coupled when there are two or more) and a short and a long
// mode.
VorbisSetup SmallVorbisSetup(int floorType, int residueType, int channels);

// A setup of a shape, valid, and the channel count it is made for.
struct VorbisSetupShape {
  std::string what;
  int channels;
  VorbisSetup setup;
};
// Every shape of setup the tests make: each floor type with each residue type, mono and stereo;
// two submaps over three channels; two mappings with floor classes of subclasses; and books of
// each kind of code tree the decoder builds.
std::vector<VorbisSetupShape> EveryVorbisSetupShape();

// The setup header packet (type byte 5 and "vorbis" first) for a stream of a channel count.
std::vector<uint8_t> WriteVorbisSetup(const VorbisSetup& setup, int channels);

}  // namespace testsupport

/*
 * Builds Vorbis setup header packets from plain descriptions, including a collection of shapes
 * that take a decoder through its branches. SmallVorbisSetup makes a minimal setup,
 * EveryVorbisSetupShape varies it, and WriteVorbisSetup turns one into bytes. The Put functions
 * share one BitWriter, and each goes on at the very bit where the one before stopped, so a wrong
 * width shifts everything after it. Values are written as given, without checks, and the lists
 * have to agree with each other as noted at each step.
 */
#include "tests/support/vorbis_setup_writer.h"

#include <bit>
#include <string>

namespace testsupport {
namespace {

// Packs values starting from the lowest bit of each byte, as Vorbis packets are read. Put(5, 3)
// followed by Put(1, 2) gives the single byte 0x0D: 101 in bits 0 to 2, then a one in bit 3. Bits
// of a value above count are dropped, and count may be at most 32.
class BitWriter {
 public:
  void Put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i, ++bits_) {
      // A zero byte is added when a new byte begins, so back() is the byte being filled and the
      // unused bits of the last one stay zero.
      if (bits_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1u) bytes_.back() |= static_cast<uint8_t>(1u << (bits_ % 8));
    }
  }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  long bits_ = 0;
};

// The bits needed to hold value: 0 for 0, 1 for 1, 2 for 2 and 3.
int BitLength(uint32_t value) { return static_cast<int>(std::bit_width(value)); }

// The value count of a table of lookup type 1: the largest r with r^dimensions <= entries.
uint32_t LookupOneValues(uint32_t entries, uint32_t dimensions) {
  uint32_t r = 0;
  // With 4 entries and 2 dimensions, 1 and 2 pass (2 * 2 = 4) and 3 fails (9), so the result is 2.
  // With 0 dimensions the power would stay 1 and the loop would not end, which is why PutBook
  // handles that case itself.
  for (;;) {
    uint64_t power = 1;
    for (uint32_t d = 0; d < dimensions && power <= entries; ++d) power *= r + 1;
    if (power > entries) return r;
    ++r;
  }
}

void PutBook(BitWriter& bits, const VorbisSetupBook& book) {
  bits.Put(book.sync, 24);
  bits.Put(book.dimensions, 16);
  bits.Put(static_cast<uint32_t>(book.lengths.size()), 24);
  bits.Put(0, 1);  // not ordered
  // One unused entry (length 0) makes the whole book sparse, and then a used bit goes before each
  // entry. Used lengths are stored less one in five bits, so they run from 1 to 32.
  bool sparse = false;
  for (int length : book.lengths) sparse |= length == 0;
  bits.Put(sparse, 1);
  for (int length : book.lengths) {
    if (sparse) bits.Put(length != 0, 1);
    if (length != 0) bits.Put(static_cast<uint32_t>(length - 1), 5);
  }
  bits.Put(static_cast<uint32_t>(book.lookup), 4);
  if (book.lookup == 0) return;
  bits.Put(0, 32);           // minimum value
  bits.Put(0x60100000, 32);  // delta value
  bits.Put(3, 4);            // four bits a value
  bits.Put(0, 1);            // not a sequence
  const uint32_t entries = static_cast<uint32_t>(book.lengths.size());
  // For 4 entries of 2 dimensions, lookup type 1 stores 2 values and type 2 stores 8.
  const uint32_t values = book.dimensions == 0 ? 0
                          : book.lookup == 1   ? LookupOneValues(entries, book.dimensions)
                                               : entries * book.dimensions;
  for (uint32_t v = 0; v < values; ++v) bits.Put(v & 15, 4);
}

void PutFloor(BitWriter& bits, const VorbisSetupFloor& floor) {
  bits.Put(static_cast<uint32_t>(floor.type), 16);
  if (floor.type == 0) {
    bits.Put(static_cast<uint32_t>(floor.order), 8);
    bits.Put(static_cast<uint32_t>(floor.rate), 16);
    bits.Put(static_cast<uint32_t>(floor.barkMapSize), 16);
    bits.Put(static_cast<uint32_t>(floor.amplitudeBits), 6);
    bits.Put(static_cast<uint32_t>(floor.amplitudeOffset), 8);
    // The count is stored less one in four bits, so a type 0 floor needs 1 to 16 books.
    bits.Put(static_cast<uint32_t>(floor.books.size() - 1), 4);
    for (int book : floor.books) bits.Put(static_cast<uint32_t>(book), 8);
    return;
  }
  bits.Put(static_cast<uint32_t>(floor.partitionClasses.size()), 5);
  for (int partitionClass : floor.partitionClasses)
    bits.Put(static_cast<uint32_t>(partitionClass), 4);
  // The number of classes is not written. A decoder takes it from the highest partition class plus
  // one, so the list must have exactly that length: partition classes {0, 0} go with one class.
  for (const VorbisSetupFloorClass& c : floor.classes) {
    bits.Put(static_cast<uint32_t>(c.dimensions - 1), 3);
    bits.Put(static_cast<uint32_t>(c.subclassBits), 2);
    if (c.subclassBits != 0) bits.Put(static_cast<uint32_t>(c.masterBook), 8);
    // A sub-book of -1 means none and is stored as 0. A class needs 2 to the power of subclassBits
    // of them: with one bit, {-1, 2} is stored as 0 and 3.
    for (int book : c.subBooks) bits.Put(static_cast<uint32_t>(book + 1), 8);
  }
  bits.Put(static_cast<uint32_t>(floor.multiplier - 1), 2);
  bits.Put(static_cast<uint32_t>(floor.rangeBits), 4);
  // A decoder expects one point for each dimension of each partition's class: two partitions of a
  // class with 2 dimensions need four points.
  for (int point : floor.points) bits.Put(static_cast<uint32_t>(point), floor.rangeBits);
}

void PutResidue(BitWriter& bits, const VorbisSetupResidue& residue) {
  bits.Put(static_cast<uint32_t>(residue.type), 16);
  bits.Put(residue.begin, 24);
  bits.Put(residue.end, 24);
  bits.Put(residue.partitionSize - 1, 24);
  bits.Put(static_cast<uint32_t>(residue.cascades.size() - 1), 6);
  bits.Put(static_cast<uint32_t>(residue.classBook), 8);
  // The low three bits of a cascade are followed by a flag and, only if it is set, the upper five
  // bits. The cascade 10 is stored as 2, 1, 1.
  for (int cascade : residue.cascades) {
    bits.Put(static_cast<uint32_t>(cascade) & 7, 3);
    bits.Put(cascade > 7, 1);
    if (cascade > 7) bits.Put(static_cast<uint32_t>(cascade) >> 3, 5);
  }
  // A decoder reads one book for each bit set in the cascades, so {0, 1} goes with a single book.
  for (int book : residue.books) bits.Put(static_cast<uint32_t>(book), 8);
}

void PutMapping(BitWriter& bits, const VorbisSetupMapping& mapping, int channels) {
  bits.Put(static_cast<uint32_t>(mapping.type), 16);
  const bool severalSubmaps = mapping.submaps.size() > 1;
  bits.Put(severalSubmaps, 1);
  if (severalSubmaps) bits.Put(static_cast<uint32_t>(mapping.submaps.size() - 1), 4);
  bits.Put(!mapping.coupling.empty(), 1);
  if (!mapping.coupling.empty()) {
    bits.Put(static_cast<uint32_t>(mapping.coupling.size() - 1), 8);
    // The width depends on the channel count: 1 bit for two channels, 2 bits for three. The
    // decoder works it out from the channel count it already knows, so channels must be the same
    // number there.
    const int channelBits = BitLength(static_cast<uint32_t>(channels - 1));
    for (const auto& [magnitude, angle] : mapping.coupling) {
      bits.Put(static_cast<uint32_t>(magnitude), channelBits);
      bits.Put(static_cast<uint32_t>(angle), channelBits);
    }
  }
  bits.Put(static_cast<uint32_t>(mapping.reserved), 2);
  // With a single submap the channels have no choice and nothing is stored; otherwise the list
  // needs one entry for each channel.
  if (severalSubmaps)
    for (int submap : mapping.channelSubmaps) bits.Put(static_cast<uint32_t>(submap), 4);
  for (const VorbisSetupSubmap& submap : mapping.submaps) {
    bits.Put(0, 8);  // time configuration
    bits.Put(static_cast<uint32_t>(submap.floor), 8);
    bits.Put(static_cast<uint32_t>(submap.residue), 8);
  }
}

}  // namespace

VorbisSetup SmallVorbisSetup(int floorType, int residueType, int channels) {
  VorbisSetup setup;
  // The lengths of each book fill its code tree: 1, 2, 3, 3 gives 1/2 + 1/4 + 1/8 + 1/8 = 1. The
  // order matters, since the type 0 floor and the residue refer to book 1 and the type 1 floor to
  // book 2.
  setup.books = {{2, {2, 2, 2, 2}, 0}, {2, {1, 2, 3, 3}, 1}, {1, {3, 3, 3, 3, 3, 3, 3, 3}, 0}};
  VorbisSetupFloor floor;
  floor.type = floorType;
  if (floorType == 0) {
    floor.books = {1};
  } else {
    floor.partitionClasses = {0, 0};
    floor.classes = {{2, 0, 0, {2}}};
    floor.points = {30, 60, 90, 110};
  }
  setup.floors = {floor};
  VorbisSetupResidue residue;
  residue.type = residueType;
  residue.cascades = {0, 1};
  residue.books = {1};
  setup.residues = {residue};
  VorbisSetupMapping mapping;
  // Coupling needs two different channels, so a mono setup has none.
  if (channels >= 2) mapping.coupling = {{0, 1}};
  setup.mappings = {mapping};
  setup.modes = {{0, 0, 0, 0}, {1, 0, 0, 0}};
  return setup;
}

std::vector<VorbisSetupShape> EveryVorbisSetupShape() {
  std::vector<VorbisSetupShape> shapes;
  // These loops give 2 * 3 * 2 = 12 plain combinations; the special shapes follow them.
  for (int floorType : {0, 1})
    for (int residueType : {0, 1, 2})
      for (int channels : {1, 2})
        shapes.push_back({"floor " + std::to_string(floorType) + ", residue " +
                              std::to_string(residueType) + ", " + std::to_string(channels) +
                              " channels",
                          channels, SmallVorbisSetup(floorType, residueType, channels)});
  // Two submaps of their own floors and residues, three channels, two coupled.
  VorbisSetup submaps = SmallVorbisSetup(1, 2, 3);
  submaps.floors.push_back(SmallVorbisSetup(0, 0, 3).floors[0]);
  submaps.residues.push_back(SmallVorbisSetup(1, 1, 3).residues[0]);
  submaps.mappings[0].submaps = {{0, 0}, {1, 1}};
  // The coupled channels 0 and 1 share the first submap, and channel 2 takes the second, with the
  // type 0 floor and the type 1 residue added above.
  submaps.mappings[0].channelSubmaps = {0, 0, 1};
  shapes.push_back({"two submaps", 3, submaps});
  // A second mapping and a floor 1 class with subclasses.
  VorbisSetup classes = SmallVorbisSetup(1, 1, 1);
  classes.mappings.push_back(classes.mappings[0]);
  // Without this the second mapping would be written but used by no mode.
  classes.modes[1].mapping = 1;
  classes.floors[0].classes = {{2, 1, 2, {-1, 2}}};
  shapes.push_back({"two mappings, floor classes with subclasses", 1, classes});
  // Code trees of every kind the decoder builds, in the floor's book.
  const std::vector<std::pair<const char*, std::vector<int>>> trees = {
      {"a whole tree", {1, 2, 3, 3}},
      {"a whole tree with unused entries", {2, 0, 2, 0, 1}},
      {"one used entry, of one bit", {0, 1, 0}},
      {"no used entry", {0, 0}},
  };
  for (const auto& [what, lengths] : trees) {
    VorbisSetup setup = SmallVorbisSetup(1, 2, 2);
    // Book 2 is the one the type 1 floor reads, so the tree is in use. Zero lengths also take
    // PutBook through its sparse form.
    setup.books[2].lengths = lengths;
    shapes.push_back({what, 2, setup});
  }
  return shapes;
}

// The channel count is not stored in the packet; it only sets the width of the coupling fields.
// The section counts are stored less one, so each of these lists needs at least one entry: three
// books are stored as 2.
std::vector<uint8_t> WriteVorbisSetup(const VorbisSetup& setup, int channels) {
  BitWriter bits;
  for (char c : {'\5', 'v', 'o', 'r', 'b', 'i', 's'}) bits.Put(static_cast<uint8_t>(c), 8);
  bits.Put(static_cast<uint32_t>(setup.books.size() - 1), 8);
  for (const VorbisSetupBook& book : setup.books) PutBook(bits, book);
  bits.Put(static_cast<uint32_t>(setup.times.size() - 1), 6);
  for (int time : setup.times) bits.Put(static_cast<uint32_t>(time), 16);
  bits.Put(static_cast<uint32_t>(setup.floors.size() - 1), 6);
  for (const VorbisSetupFloor& floor : setup.floors) PutFloor(bits, floor);
  bits.Put(static_cast<uint32_t>(setup.residues.size() - 1), 6);
  for (const VorbisSetupResidue& residue : setup.residues) PutResidue(bits, residue);
  bits.Put(static_cast<uint32_t>(setup.mappings.size() - 1), 6);
  for (const VorbisSetupMapping& mapping : setup.mappings) PutMapping(bits, mapping, channels);
  bits.Put(static_cast<uint32_t>(setup.modes.size() - 1), 6);
  for (const VorbisSetupMode& mode : setup.modes) {
    bits.Put(static_cast<uint32_t>(mode.blockFlag), 1);
    bits.Put(static_cast<uint32_t>(mode.window), 16);
    bits.Put(static_cast<uint32_t>(mode.transform), 16);
    bits.Put(static_cast<uint32_t>(mode.mapping), 8);
  }
  // A decoder rejects a setup header whose framing bit is 0, so the field lets a test write such a
  // packet as well.
  bits.Put(static_cast<uint32_t>(setup.framing), 1);
  return bits.Bytes();
}

}  // namespace testsupport

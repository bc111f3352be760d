#include "platform/vorbis_setup.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace kit::audio {
namespace {

// Bits read least significant first, as Vorbis packs them. A read past the end gives 0 and marks
// the reader ended; it stays ended.
class BitReader {
 public:
  BitReader(const uint8_t* data, std::size_t size) : data_(data), bits_(uint64_t{size} * 8) {}
  uint32_t Read(int count) {
    if (ended_ || bits_ - position_ < static_cast<uint64_t>(count)) {
      ended_ = true;
      return 0;
    }
    uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++position_)
      value |= static_cast<uint32_t>((data_[position_ >> 3] >> (position_ & 7)) & 1u) << i;
    return value;
  }
  void Skip(uint64_t count) {
    if (ended_ || bits_ - position_ < count) ended_ = true;
    else position_ += count;
  }
  bool Ended() const { return ended_; }

 private:
  const uint8_t* data_;
  uint64_t bits_;
  uint64_t position_ = 0;
  bool ended_ = false;
};

// The number of bits needed to hold a value (0 for 0), as Vorbis sizes its fields by it.
int BitLength(uint32_t value) {
  int n = 0;
  for (; value; value >>= 1) ++n;
  return n;
}

// The largest r with r^dimensions <= entries (dimensions >= 1).
uint64_t LookupOneValues(uint32_t entries, uint32_t dimensions) {
  auto fits = [&](uint64_t r) {
    uint64_t power = 1;
    for (uint32_t d = 0; d < dimensions; ++d) {
      power *= r;
      if (power > entries) return false;
    }
    return true;
  };
  uint64_t low = 0, high = uint64_t{entries} + 1;  // fits(low), !fits(high) for entries >= 1
  if (fits(high)) return high;
  while (high - low > 1) {
    uint64_t middle = (low + high) / 2;
    (fits(middle) ? low : high) = middle;
  }
  return low;
}

// What the floors and residues need to know of a codebook.
struct Codebook {
  uint32_t dimensions = 0;
  uint32_t entries = 0;
  uint32_t lookup = 0;  // 0: scalar only; 1 or 2: a value table for vectors
};

// The most points a floor 1 may have besides its two ends (libvorbis keeps them in arrays of
// this size).
constexpr uint32_t kFloorOnePoints = 63;

// Reads the header section by section in the order it is written. Each step returns false once
// the check is decided: the header refused, or run out (the decoder's to refuse).
class SetupReader {
 public:
  SetupReader(const uint8_t* data, std::size_t size, int channels)
      : bits_(data, size), channels_(static_cast<uint32_t>(channels)) {}

  bool Decodable() {
    const uint32_t bookCount = bits_.Read(8) + 1;
    for (uint32_t i = 0; i < bookCount; ++i)
      if (!ReadCodebook()) return !refused_;
    const uint32_t times = bits_.Read(6) + 1;
    for (uint32_t i = 0; i < times; ++i)
      if (!Check(bits_.Read(16) == 0)) return !refused_;
    floors_ = bits_.Read(6) + 1;
    for (uint32_t i = 0; i < floors_; ++i)
      if (!ReadFloor()) return !refused_;
    residues_ = bits_.Read(6) + 1;
    for (uint32_t i = 0; i < residues_; ++i)
      if (!ReadResidue()) return !refused_;
    mappings_ = bits_.Read(6) + 1;
    for (uint32_t i = 0; i < mappings_; ++i)
      if (!ReadMapping()) return !refused_;
    const uint32_t modes = bits_.Read(6) + 1;
    for (uint32_t i = 0; i < modes; ++i) {
      bits_.Read(1);  // block flag
      const uint32_t window = bits_.Read(16), transform = bits_.Read(16);
      const uint32_t mapping = bits_.Read(8);
      if (!Check(window == 0 && transform == 0 && mapping < mappings_)) return !refused_;
    }
    // The framing bit.
    Check(bits_.Read(1) == 1);
    return !refused_;
  }

 private:
  // Continues while the condition holds and the header has not run out; a condition that fails
  // on values read before the end refuses the header.
  bool Check(bool holds) {
    if (bits_.Ended()) return false;
    if (!holds) refused_ = true;
    return holds;
  }

  bool ReadCodebook() {
    Codebook book;
    const uint32_t sync = bits_.Read(24);
    book.dimensions = bits_.Read(16);
    book.entries = bits_.Read(24);
    const uint32_t ordered = bits_.Read(1);
    // libvorbis refuses books whose dimensions and entries together pass 24 bits.
    if (!Check(sync == 0x564342u && BitLength(book.dimensions) + BitLength(book.entries) <= 24))
      return false;
    // The code tree's fill: the sum over used entries of 2^(32 - length), whole at 2^32.
    uint64_t fill = 0;
    uint32_t used = 0;
    auto add = [&](uint32_t length, uint32_t count) {
      fill += uint64_t{count} << (32 - length);
      used += count;
    };
    if (!ordered) {
      const uint32_t sparse = bits_.Read(1);
      for (uint32_t e = 0; e < book.entries && !bits_.Ended(); ++e)
        if (!sparse || bits_.Read(1)) add(bits_.Read(5) + 1, 1);
    } else {
      uint32_t length = bits_.Read(5) + 1;
      for (uint32_t entry = 0; entry < book.entries; ++length) {
        const uint32_t number = bits_.Read(BitLength(book.entries - entry));
        if (!Check(number <= book.entries - entry && length <= 32)) return false;
        add(length, number);
        entry += number;
      }
    }
    book.lookup = bits_.Read(4);
    if (!Check(book.lookup <= 2)) return false;
    if (book.lookup != 0) {
      bits_.Read(32);  // minimum value
      bits_.Read(32);  // delta value
      const uint32_t valueBits = bits_.Read(4) + 1;
      bits_.Read(1);  // sequence flag
      if (!Check(book.dimensions > 0)) return false;
      const uint64_t values = book.lookup == 1 ? LookupOneValues(book.entries, book.dimensions)
                                               : uint64_t{book.entries} * book.dimensions;
      bits_.Skip(values * valueBits);
    }
    // libvorbis builds a book's decoder when decoding starts, and one it cannot build leaves
    // the books after it empty (of dimension 0) for the next try. It builds whole trees, books
    // of no used entry, and books of one used entry whose code is one bit long (fill 2^31).
    const bool whole = fill == (uint64_t{1} << 32);
    if (!Check(used == 0 || whole || (used == 1 && fill == (uint64_t{1} << 31)))) return false;
    books_.push_back(book);
    return true;
  }

  // A book that a floor or residue decodes vectors of: one with a value table, stepping through
  // the vector at least one value at a time.
  bool VectorBook(uint32_t number) const {
    return number < books_.size() && books_[number].lookup != 0 &&
           books_[number].dimensions > 0;
  }

  bool ReadFloor() {
    const uint32_t type = bits_.Read(16);
    if (!Check(type <= 1)) return false;
    if (type == 0) {
      const uint32_t order = bits_.Read(8), rate = bits_.Read(16), barkMapSize = bits_.Read(16);
      bits_.Read(6);  // amplitude bits
      bits_.Read(8);  // amplitude offset
      const uint32_t bookCount = bits_.Read(4) + 1;
      if (!Check(order > 0 && rate > 0 && barkMapSize > 0)) return false;
      for (uint32_t i = 0; i < bookCount; ++i)
        if (!Check(VectorBook(bits_.Read(8)))) return false;
      return true;
    }
    const uint32_t partitions = bits_.Read(5);
    std::vector<uint32_t> partitionClasses(partitions);
    uint32_t classes = 0;
    for (uint32_t& partitionClass : partitionClasses) {
      partitionClass = bits_.Read(4);
      classes = std::max(classes, partitionClass + 1);
    }
    std::vector<uint32_t> classDimensions(classes);
    for (uint32_t c = 0; c < classes; ++c) {
      classDimensions[c] = bits_.Read(3) + 1;
      const uint32_t subclasses = bits_.Read(2);
      if (subclasses != 0 && !Check(bits_.Read(8) < books_.size())) return false;
      for (uint32_t k = 0; k < (1u << subclasses); ++k)
        if (!Check(bits_.Read(8) <= books_.size())) return false;  // stored plus one, 0 for none
    }
    bits_.Read(2);  // multiplier
    const uint32_t rangeBits = bits_.Read(4);
    // The points' positions, with the two ends at 0 and 2^rangeBits: no two may fall together.
    std::vector<uint32_t> points = {0, 1u << rangeBits};
    for (uint32_t partitionClass : partitionClasses) {
      if (!Check(points.size() - 2 + classDimensions[partitionClass] <= kFloorOnePoints))
        return false;
      for (uint32_t k = 0; k < classDimensions[partitionClass]; ++k)
        points.push_back(bits_.Read(static_cast<int>(rangeBits)));
    }
    std::sort(points.begin(), points.end());
    return Check(std::adjacent_find(points.begin(), points.end()) == points.end());
  }

  bool ReadResidue() {
    const uint32_t type = bits_.Read(16);
    bits_.Read(24);  // begin
    bits_.Read(24);  // end
    bits_.Read(24);  // partition size less one: never 0
    const uint32_t classes = bits_.Read(6) + 1;
    const uint32_t classBook = bits_.Read(8);
    if (!Check(type <= 2 && classBook < books_.size())) return false;
    // Every class number the classification book can give must be one of the classes: its
    // entries hold a class for each of its dimensions, classes^dimensions combinations.
    const Codebook& classification = books_[classBook];
    uint64_t combinations = 1;
    for (uint32_t d = 0; d < classification.dimensions && combinations <= classification.entries;
         ++d)
      combinations *= classes;
    if (!Check(classification.dimensions > 0 && combinations <= classification.entries))
      return false;
    std::vector<uint32_t> cascades(classes);
    uint32_t stageBooks = 0;
    for (uint32_t& cascade : cascades) {
      cascade = bits_.Read(3);
      if (bits_.Read(1)) cascade |= bits_.Read(5) << 3;
      stageBooks += static_cast<uint32_t>(std::popcount(cascade));
    }
    for (uint32_t i = 0; i < stageBooks; ++i)
      if (!Check(VectorBook(bits_.Read(8)))) return false;
    return true;
  }

  bool ReadMapping() {
    const uint32_t type = bits_.Read(16);
    if (!Check(type == 0 && channels_ > 0)) return false;
    const uint32_t submaps = bits_.Read(1) ? bits_.Read(4) + 1 : 1;
    if (bits_.Read(1)) {
      const uint32_t steps = bits_.Read(8) + 1;
      const int channelBits = BitLength(channels_ - 1);
      for (uint32_t i = 0; i < steps; ++i) {
        const uint32_t magnitude = bits_.Read(channelBits), angle = bits_.Read(channelBits);
        if (!Check(magnitude != angle && magnitude < channels_ && angle < channels_)) return false;
      }
    }
    if (!Check(bits_.Read(2) == 0)) return false;  // reserved
    if (submaps > 1)
      for (uint32_t c = 0; c < channels_; ++c)
        if (!Check(bits_.Read(4) < submaps)) return false;
    for (uint32_t i = 0; i < submaps; ++i) {
      bits_.Read(8);  // time configuration, unused
      const uint32_t floor = bits_.Read(8), residue = bits_.Read(8);
      if (!Check(floor < floors_ && residue < residues_)) return false;
    }
    return true;
  }

  BitReader bits_;
  uint32_t channels_;
  std::vector<Codebook> books_;
  uint32_t floors_ = 0, residues_ = 0, mappings_ = 0;
  bool refused_ = false;
};

}  // namespace

bool VorbisSetupDecodable(const uint8_t* packet, std::size_t size, int channels) {
  if (size < 8 || packet[0] != 5 || std::memcmp(packet + 1, "vorbis", 6) != 0) return true;
  return SetupReader(packet + 7, size - 7, std::max(channels, 0)).Decodable();
}

}  // namespace kit::audio

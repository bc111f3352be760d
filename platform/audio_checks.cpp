#include "platform/audio_checks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <vector>

namespace kit::audio {
namespace {

// Bits read least significant first, as Vorbis packs them; reads past the end fail.
class BitReader {
 public:
  BitReader(const uint8_t* data, std::size_t size) : data_(data), bits_(uint64_t{size} * 8) {}
  bool Read(int count, uint32_t& value) {
    if (count < 0 || count > 32 || bits_ - position_ < static_cast<uint64_t>(count)) return false;
    value = 0;
    for (int i = 0; i < count; ++i, ++position_)
      value |= static_cast<uint32_t>((data_[position_ >> 3] >> (position_ & 7)) & 1u) << i;
    return true;
  }
  bool Skip(uint64_t count) {
    if (bits_ - position_ < count) return false;
    position_ += count;
    return true;
  }

 private:
  const uint8_t* data_;
  uint64_t bits_;
  uint64_t position_ = 0;
};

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

enum class Book { kComplete, kIncomplete, kUnreadable };

Book ReadCodebook(BitReader& bits) {
  uint32_t sync, dimensions, entries, ordered;
  if (!bits.Read(24, sync) || sync != 0x564342u || !bits.Read(16, dimensions) ||
      !bits.Read(24, entries) || !bits.Read(1, ordered))
    return Book::kUnreadable;
  // The code tree's fill: the sum over used entries of 2^(32 - length), whole at 2^32.
  uint64_t fill = 0;
  uint32_t used = 0;
  auto add = [&](uint32_t length) {
    fill += uint64_t{1} << (32 - length);
    ++used;
  };
  if (!ordered) {
    uint32_t sparse, flag, length;
    if (!bits.Read(1, sparse)) return Book::kUnreadable;
    for (uint32_t e = 0; e < entries; ++e) {
      if (sparse) {
        if (!bits.Read(1, flag)) return Book::kUnreadable;
        if (!flag) continue;
      }
      if (!bits.Read(5, length)) return Book::kUnreadable;
      add(length + 1);
    }
  } else {
    uint32_t length, number;
    if (!bits.Read(5, length)) return Book::kUnreadable;
    ++length;
    for (uint32_t entry = 0; entry < entries; ++length) {
      if (!bits.Read(BitLength(entries - entry), number) || number > entries - entry ||
          length > 32)
        return Book::kUnreadable;
      for (uint32_t k = 0; k < number; ++k) add(length);
      entry += number;
    }
  }
  uint32_t lookup;
  if (!bits.Read(4, lookup)) return Book::kUnreadable;
  if (lookup == 1 || lookup == 2) {
    uint32_t ignored, valueBits;
    if (!bits.Read(32, ignored) || !bits.Read(32, ignored) || !bits.Read(4, valueBits) ||
        !bits.Read(1, ignored) || dimensions == 0)
      return Book::kUnreadable;
    const uint64_t values = lookup == 1 ? LookupOneValues(entries, dimensions)
                                        : uint64_t{entries} * dimensions;
    if (!bits.Skip(values * (valueBits + 1))) return Book::kUnreadable;
  } else if (lookup != 0) {
    return Book::kUnreadable;
  }
  // A book of one used entry has no tree to fill; one of none decodes nothing.
  if (used <= 1) return Book::kComplete;
  return fill == (uint64_t{1} << 32) ? Book::kComplete : Book::kIncomplete;
}

uint32_t OggChecksum(const uint8_t* data, std::size_t size, uint32_t crc) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  for (std::size_t i = 0; i < size; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
  return crc;
}

uint32_t Little32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint32_t Field32(const uint8_t* p, bool bigEndian) {
  return bigEndian ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
                   : Little32(p);
}

uint32_t Field16(const uint8_t* p, bool bigEndian) {
  return bigEndian ? uint32_t{p[0]} << 8 | p[1] : uint32_t{p[0]} | uint32_t{p[1]} << 8;
}

// Four printable characters (spaces too), as every chunk name is.
bool IsChunkName(const uint8_t* name) {
  return std::all_of(name, name + 4, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

// Format tags whose sound comes in blocks of the format's block alignment: MS ADPCM, IMA ADPCM,
// GSM 6.10 and NMS VBX ADPCM. Every other format libsndfile reads works without one (integer,
// float, u-law and A-law samples, G.721 ADPCM, MPEG layer 3, the extensible format).
constexpr uint32_t kBlockFormats[] = {0x0002, 0x0011, 0x0031, 0x0038};

// The first 16 bytes of a "fmt " chunk: a format a decoder can work with. A block alignment of 0
// is refused only for the formats that decode block by block; integer and float samples
// (formats 1 and 3) need a sample size of 1 to 64 bits.
bool SoundFormat(const uint8_t* fields, bool bigEndian) {
  const uint32_t tag = Field16(fields, bigEndian);
  const uint32_t channels = Field16(fields + 2, bigEndian);
  const uint32_t rate = Field32(fields + 4, bigEndian);
  const uint32_t blockAlign = Field16(fields + 12, bigEndian);
  const uint32_t bits = Field16(fields + 14, bigEndian);
  if (channels < 1 || channels > 1024 || rate == 0) return false;
  if (blockAlign == 0 && std::find(std::begin(kBlockFormats), std::end(kBlockFormats), tag) !=
                             std::end(kBlockFormats))
    return false;
  if ((tag == 1 || tag == 3) && (bits < 1 || bits > 64)) return false;
  return true;
}

// Setup headers larger than this are left to the decoder.
constexpr std::size_t kLargestCheckedPacket = 16u << 20;

struct OggStreamState {
  int packets = 0;  // packets completed
  bool done = false;
  std::vector<uint8_t> packet;
};

}  // namespace

bool VorbisCodebooksComplete(const uint8_t* packet, std::size_t size) {
  if (size < 8 || packet[0] != 5 || std::memcmp(packet + 1, "vorbis", 6) != 0) return true;
  BitReader bits(packet + 7, size - 7);
  uint32_t count;
  if (!bits.Read(8, count)) return true;
  for (uint32_t i = 0; i <= count; ++i) {
    switch (ReadCodebook(bits)) {
      case Book::kComplete: break;
      case Book::kIncomplete: return false;
      case Book::kUnreadable: return true;
    }
  }
  return true;
}

bool OggVorbisSetupsComplete(FileStream& stream) {
  const int64_t size = stream.Size();
  std::map<uint32_t, OggStreamState> streams;
  std::vector<uint8_t> body;
  bool sound = true;
  int64_t at = 0;
  while (sound && at + 27 <= size) {
    uint8_t header[27 + 255];
    stream.Seek(at);
    if (stream.Read(header, 27) != 27) break;
    if (std::memcmp(header, "OggS", 4) != 0) {
      // Out of step: look for the next page in the following bytes.
      uint8_t window[4096];
      stream.Seek(at + 1);
      const std::size_t got = stream.Read(window, sizeof window);
      const uint8_t* found = std::search(window, window + got, "OggS", "OggS" + 4);
      if (found == window + got) {
        if (got < 4) break;
        at += 1 + static_cast<int64_t>(got) - 3;
      } else {
        at += 1 + (found - window);
      }
      continue;
    }
    const int segments = header[26];
    if (stream.Read(header + 27, segments) != static_cast<std::size_t>(segments)) break;
    std::size_t bodySize = 0;
    for (int s = 0; s < segments; ++s) bodySize += header[27 + s];
    const int64_t next = at + 27 + segments + static_cast<int64_t>(bodySize);
    const uint32_t serial = Little32(header + 14);
    if (header[5] & 0x02) streams[serial] = OggStreamState{};
    auto found = streams.find(serial);
    if (found == streams.end() || found->second.done) {
      at = next;
      continue;
    }
    body.resize(bodySize);
    if (stream.Read(body.data(), bodySize) != bodySize) break;
    // Pages whose checksum fails are dropped by the decoder too.
    uint8_t stored[4];
    std::memcpy(stored, header + 22, 4);
    std::memset(header + 22, 0, 4);
    uint32_t crc = OggChecksum(header, 27 + segments, 0);
    crc = OggChecksum(body.data(), bodySize, crc);
    if (crc != Little32(stored)) {
      at += 1;
      continue;
    }
    OggStreamState& state = found->second;
    std::size_t offset = 0;
    for (int s = 0; s < segments && !state.done; ++s) {
      const std::size_t lace = header[27 + s];
      state.packet.insert(state.packet.end(), body.begin() + offset, body.begin() + offset + lace);
      offset += lace;
      if (state.packet.size() > kLargestCheckedPacket) state.done = true;
      if (lace == 255) continue;
      const std::vector<uint8_t>& packet = state.packet;
      if (state.packets == 0 &&
          (packet.size() < 7 || packet[0] != 1 || std::memcmp(&packet[1], "vorbis", 6) != 0))
        state.done = true;
      if (state.packets == 2) {
        sound = VorbisCodebooksComplete(packet.data(), packet.size());
        state.done = true;
      }
      ++state.packets;
      state.packet.clear();
    }
    at = next;
  }
  stream.Seek(0);
  return sound;
}

bool WalkWaveChunks(FileStream& stream, WaveChunks& chunks) {
  chunks = WaveChunks{};
  const int64_t size = stream.Size();
  bool format = false, data = false, damaged = false;
  uint8_t head[12];
  stream.Seek(0);
  if (stream.Read(head, 12) == 12 &&
      (std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RIFX", 4) == 0) &&
      std::memcmp(head + 8, "WAVE", 4) == 0) {
    chunks.bigEndian = head[3] == 'X';
    const bool big = chunks.bigEndian;
    const uint32_t riffSize = Field32(head + 4, big);
    for (int64_t at = 12; !damaged && at + 8 <= size;) {
      uint8_t chunk[8];
      stream.Seek(at);
      if (stream.Read(chunk, 8) != 8) break;
      const int64_t body = at + 8;
      const int64_t length = Field32(chunk + 4, big);
      const bool fits = body + length <= size;
      if (!IsChunkName(chunk)) {
        // Past the sound, bytes that are no chunk end the walk; before it, the file has none.
        damaged = !data;
        break;
      }
      if (std::memcmp(chunk, "data", 4) == 0) {
        if (!format) {
          damaged = true;
          break;
        }
        data = true;
        chunks.dataAt = body;
        chunks.dataSize = std::min(length, size - body);
        // A recording whose sizes were never written: its sound runs to the end of the file.
        if (length == 0 && riffSize == 8 && size > 44) chunks.dataSize = size - body;
        if (!fits) break;
      } else if (!fits) {
        damaged = !data;
        break;
      } else if (std::memcmp(chunk, "fmt ", 4) == 0 && !format) {
        uint8_t fields[16];
        if (length < 16 || stream.Read(fields, 16) != 16 || !SoundFormat(fields, big)) {
          damaged = true;
          break;
        }
        format = true;
        chunks.formatAt = body;
        chunks.formatSize = static_cast<uint32_t>(length);
      }
      // A fact chunk holds its frame count whatever its size says: writers that leave the
      // size 0 still write the count, and readers take the four bytes.
      const int64_t taken =
          std::memcmp(chunk, "fact", 4) == 0 ? std::max<int64_t>(length, 4) : length;
      at = body + taken + (length & 1);
    }
  }
  stream.Seek(0);
  return data && !damaged;
}

WaveCoreStream::WaveCoreStream(std::unique_ptr<FileStream> inner, const WaveChunks& chunks)
    : inner_(std::move(inner)),
      dataAt_(chunks.dataAt),
      dataSize_(std::min<int64_t>(chunks.dataSize, 0xFFFFFFF0)) {
  const bool big = chunks.bigEndian;
  const uint32_t formatSize = chunks.formatSize;
  const uint32_t pad = formatSize & 1;
  header_.reserve(28 + formatSize + pad);
  auto put = [&](const char* text) {
    for (int i = 0; i < 4; ++i) header_.push_back(static_cast<uint8_t>(text[i]));
  };
  auto put32 = [&](uint32_t value) {
    for (int i = 0; i < 4; ++i)
      header_.push_back(static_cast<uint8_t>(value >> (big ? 24 - 8 * i : 8 * i)));
  };
  put(big ? "RIFX" : "RIFF");
  put32(static_cast<uint32_t>(4 + 8 + formatSize + pad + 8 + dataSize_));
  put("WAVE");
  put("fmt ");
  put32(formatSize);
  const std::size_t formatStart = header_.size();
  header_.resize(formatStart + formatSize + pad);
  inner_->Seek(chunks.formatAt);
  inner_->Read(header_.data() + formatStart, formatSize);
  put("data");
  put32(static_cast<uint32_t>(dataSize_));
}

std::size_t WaveCoreStream::Read(void* buffer, std::size_t size) {
  auto* out = static_cast<uint8_t*>(buffer);
  const int64_t headerSize = static_cast<int64_t>(header_.size());
  std::size_t done = 0;
  if (position_ < headerSize) {
    done = static_cast<std::size_t>(
        std::min<int64_t>(static_cast<int64_t>(size), headerSize - position_));
    std::memcpy(out, header_.data() + position_, done);
    position_ += static_cast<int64_t>(done);
  }
  if (done < size && position_ < Size()) {
    const std::size_t want = static_cast<std::size_t>(
        std::min<int64_t>(static_cast<int64_t>(size - done), Size() - position_));
    inner_->Seek(dataAt_ + (position_ - headerSize));
    const std::size_t got = inner_->Read(out + done, want);
    position_ += static_cast<int64_t>(got);
    done += got;
  }
  return done;
}

bool WaveCoreStream::Seek(int64_t position) {
  position_ = std::clamp<int64_t>(position, 0, Size());
  return true;
}

}  // namespace kit::audio

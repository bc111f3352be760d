#include "platform/audio_checks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include <ogg/ogg.h>

#include "platform/vorbis_setup.h"

namespace kit::audio {
namespace {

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

// The headers of one logical stream of an Ogg file as the Vorbis decoder reads them.
struct OggHeaderState {
  ogg_stream_state stream;
  long serial = 0;
  int packets = 0;   // packets taken
  int channels = 0;  // from the identification header
  // Still among the opening pages of its part: the decoder takes the pages that follow as
  // openings of other streams until a page of another kind or of this stream comes.
  bool opening = true;
  // First pages of other streams seen since the opening pages: the decoder gives up the
  // headers at the second (its part ends without them) and reads no setup of this stream.
  int otherOpenings = 0;
};

// Bytes handed to the Ogg page reader at a time.
constexpr std::size_t kOggChunk = 65536;

// The identification header of a Vorbis stream, as the decoder tells it.
bool VorbisIdentification(const ogg_packet& packet) {
  return packet.bytes >= 7 && packet.packet[0] == 1 &&
         std::memcmp(packet.packet + 1, "vorbis", 6) == 0;
}

}  // namespace

bool OggVorbisSetupsDecodable(FileStream& stream, std::size_t* mostStreamStates) {
  // Pages and packets are taken with libogg, as vorbisfile takes them: the same pages found (a
  // checksum that fails skips on to the next capture pattern), the same packets made of them.
  // vorbisfile reads the headers of one stream of each part of a file: of the first pages that
  // open the part (one for each of its logical streams), the first whose own first packet is a
  // Vorbis identification header. Every other stream is decided at its first page and keeps no
  // state; the chosen one keeps its state until its setup header is checked or the decoder
  // would give it up. So a file opening thousands of streams holds a few states at a time.
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  ogg_stream_state probe;  // takes the first packet of each first page
  ogg_stream_init(&probe, 0);
  std::vector<std::unique_ptr<OggHeaderState>> reading;
  std::size_t most = 1;
  bool sound = true;
  bool openingPages = false;  // the last page was a first page
  bool partChosen = false;    // a Vorbis stream of the present opening pages is being read
  auto release = [&](std::size_t index) {
    ogg_stream_clear(&reading[index]->stream);
    reading.erase(reading.begin() + static_cast<std::ptrdiff_t>(index));
  };
  stream.Seek(0);
  while (sound) {
    ogg_page page;
    const int found = ogg_sync_pageout(&sync, &page);
    if (found < 0) continue;  // bytes passed over
    if (found == 0) {
      char* buffer = ogg_sync_buffer(&sync, static_cast<long>(kOggChunk));
      const std::size_t got = buffer ? stream.Read(buffer, kOggChunk) : 0;
      if (got == 0) break;
      ogg_sync_wrote(&sync, static_cast<long>(got));
      continue;
    }
    const long serial = ogg_page_serialno(&page);
    const bool first = ogg_page_bos(&page) != 0;
    // The opening pages of the streams being read end with a page of another kind or of their
    // own; after them, first pages of other streams count toward the decoder's giving up.
    for (const auto& state : reading) {
      const bool own = state->serial == serial;
      if (state->opening && (!first || own)) state->opening = false;
      if (!state->opening && first && !own) ++state->otherOpenings;
    }
    for (std::size_t i = reading.size(); i-- > 0;)
      if (reading[i]->otherOpenings >= 2) release(i);
    std::size_t own = 0;
    while (own < reading.size() && reading[own]->serial != serial) ++own;
    if (first && !openingPages) partChosen = false;  // the opening pages of a new part
    openingPages = first;
    if (own == reading.size()) {
      // A first page starts a stream's headers, or starts them again (a chained file may give
      // its parts one serial number); a page of a stream not being read is passed over. A
      // stream being read takes a first page of its serial as its next page, whatever its
      // flag says, as the decoder does.
      if (!first || partChosen) continue;
      ogg_stream_reset_serialno(&probe, static_cast<int>(serial));
      ogg_packet packet;
      if (ogg_stream_pagein(&probe, &page) != 0 || ogg_stream_packetout(&probe, &packet) != 1 ||
          !VorbisIdentification(packet))
        continue;  // no Vorbis stream: decided
      partChosen = true;
      auto state = std::make_unique<OggHeaderState>();
      ogg_stream_init(&state->stream, static_cast<int>(serial));
      state->serial = serial;
      reading.push_back(std::move(state));
      most = std::max(most, reading.size() + 1);
    }
    OggHeaderState& state = *reading[own];
    if (ogg_stream_pagein(&state.stream, &page) != 0) continue;
    ogg_packet packet;
    int taken;
    bool decided = false;
    while (!decided && (taken = ogg_stream_packetout(&state.stream, &packet)) != 0) {
      // A gap among the headers, or a first packet that is no Vorbis identification header:
      // the decoder does not read this stream's setup.
      if (taken < 0) {
        decided = true;
        break;
      }
      const uint8_t* bytes = packet.packet;
      const long size = packet.bytes;
      if (state.packets == 0) {
        // The identification header: its channel count sizes the setup header's fields.
        if (size < 12 || !VorbisIdentification(packet))
          decided = true;
        else
          state.channels = bytes[11];
      } else if (state.packets == 2) {
        sound = VorbisSetupDecodable(bytes, static_cast<std::size_t>(size), state.channels);
        decided = true;
      }
      ++state.packets;
    }
    if (decided) release(own);
  }
  while (!reading.empty()) release(reading.size() - 1);
  ogg_stream_clear(&probe);
  ogg_sync_clear(&sync);
  stream.Seek(0);
  if (mostStreamStates) *mostStreamStates = most;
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

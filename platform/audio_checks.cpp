#include "platform/audio_checks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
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
  int packets = 0;   // packets taken
  int channels = 0;  // from the identification header
  bool done = true;  // no headers being read
};

// Bytes handed to the Ogg page reader at a time.
constexpr std::size_t kOggChunk = 65536;

}  // namespace

bool OggVorbisSetupsDecodable(FileStream& stream) {
  // Pages and packets are taken with libogg, as vorbisfile takes them: the same pages found (a
  // checksum that fails skips on to the next capture pattern), the same packets made of them.
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  std::map<long, OggHeaderState> streams;
  bool sound = true;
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
    auto known = streams.find(serial);
    const bool reading = known != streams.end() && !known->second.done;
    // A first page starts a stream's headers, or starts them again (a chained file may give its
    // parts one serial number), unless they are being read: the decoder takes such a page as
    // the next of the stream whatever its flag says.
    if (ogg_page_bos(&page) && !reading) {
      if (known == streams.end()) {
        known = streams.try_emplace(serial).first;
        ogg_stream_init(&known->second.stream, static_cast<int>(serial));
      } else {
        ogg_stream_reset_serialno(&known->second.stream, static_cast<int>(serial));
      }
      known->second.packets = 0;
      known->second.done = false;
    } else if (!reading) {
      continue;
    }
    OggHeaderState& state = known->second;
    if (ogg_stream_pagein(&state.stream, &page) != 0) continue;
    ogg_packet packet;
    int taken;
    while (!state.done && (taken = ogg_stream_packetout(&state.stream, &packet)) != 0) {
      // A gap among the headers, or a first packet that is no Vorbis identification header:
      // the decoder does not read this stream's setup.
      if (taken < 0) {
        state.done = true;
        break;
      }
      const uint8_t* bytes = packet.packet;
      const long size = packet.bytes;
      if (state.packets == 0) {
        // The identification header: its channel count sizes the setup header's fields.
        if (size < 12 || bytes[0] != 1 || std::memcmp(bytes + 1, "vorbis", 6) != 0)
          state.done = true;
        else
          state.channels = bytes[11];
      } else if (state.packets == 2) {
        sound = VorbisSetupDecodable(bytes, static_cast<std::size_t>(size), state.channels);
        state.done = true;
      }
      ++state.packets;
    }
  }
  for (auto& [serial, state] : streams) ogg_stream_clear(&state.stream);
  ogg_sync_clear(&sync);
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

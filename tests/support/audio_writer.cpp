/*
 * Makes audio and MIDI files in memory for tests. A synthesised float signal goes through
 * libsndfile into a byte vector, and other functions then alter the finished container: Ogg files
 * page by page or packet by packet, RIFF files by splitting them into chunks and joining them
 * again. Signals with a different tone in each channel pair with a measure of one tone's strength,
 * so a decoded result can be checked by channel. The MIDI builder stands apart: its calls gather
 * events in any order, and Build sorts and serialises them. WriteBytes puts any of these results
 * on disk.
 */
#include "tests/support/audio_writer.h"

#include <ogg/ogg.h>
#include <sndfile.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace testsupport {
namespace {

// libsndfile writing into a growing byte vector.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  // Where the next read or write starts. It may lie past the end of the bytes after a seek; a
  // write there grows the vector.
  sf_count_t position = 0;
};

// The callbacks capture nothing, so they convert to the plain function pointers libsndfile wants;
// their state arrives as data, the MemoryFile given to sf_open_virtual. Seeking matters even when
// only writing, since libsndfile returns to a header to fill in sizes known at the end.
SF_VIRTUAL_IO MemoryIo() {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* data) -> sf_count_t {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(data)->bytes.size());
  };
  io.seek = [](sf_count_t offset, int whence, void* data) -> sf_count_t {
    auto* f = static_cast<MemoryFile*>(data);
    sf_count_t base = whence == SEEK_CUR ? f->position
                      : whence == SEEK_END ? static_cast<sf_count_t>(f->bytes.size())
                                           : 0;
    // A target before the start becomes 0; one past the end is kept as it is.
    f->position = std::max<sf_count_t>(0, base + offset);
    return f->position;
  };
  io.read = [](void* buffer, sf_count_t count, void* data) -> sf_count_t {
    auto* f = static_cast<MemoryFile*>(data);
    sf_count_t left = static_cast<sf_count_t>(f->bytes.size()) - f->position;
    // A read near the end is cut short: with 10 bytes, position 8 and a count of 4, left is 2 and
    // 2 bytes are copied. Past the end left is negative and n becomes 0.
    sf_count_t n = std::clamp<sf_count_t>(count, 0, std::max<sf_count_t>(left, 0));
    std::memcpy(buffer, f->bytes.data() + f->position, static_cast<std::size_t>(n));
    f->position += n;
    return n;
  };
  io.write = [](const void* buffer, sf_count_t count, void* data) -> sf_count_t {
    auto* f = static_cast<MemoryFile*>(data);
    std::size_t end = static_cast<std::size_t>(f->position + count);
    // Grows but never shrinks, so rewriting a header at the front keeps the audio after it: with
    // 100 bytes, 4 written at position 4 end at 8 and the size stays 100. A gap left by a seek
    // past the end is filled with zeros.
    if (f->bytes.size() < end) f->bytes.resize(end);
    std::memcpy(f->bytes.data() + f->position, buffer, static_cast<std::size_t>(count));
    f->position += count;
    return count;
  };
  io.tell = [](void* data) -> sf_count_t { return static_cast<MemoryFile*>(data)->position; };
  return io;
}

// Common path of the encoders here: format joins libsndfile's container and encoding bits. Throws
// when libsndfile refuses the combination, rate or channel count.
std::vector<uint8_t> WriteWithSndfile(const AudioSignal& signal, int format,
                                      double vorbisQuality = 0.6, const std::string& title = "") {
  MemoryFile file;
  SF_VIRTUAL_IO io = MemoryIo();
  SF_INFO info{};
  info.samplerate = signal.rate;
  info.channels = signal.channels;
  info.format = format;
  SNDFILE* out = sf_open_virtual(&io, SFM_WRITE, &info, &file);
  if (!out) throw std::runtime_error(std::string("sndfile: ") + sf_strerror(nullptr));
  if (format & SF_FORMAT_VORBIS)
    sf_command(out, SFC_SET_VBR_ENCODING_QUALITY, &vorbisQuality, sizeof vorbisQuality);
  // Set before the first frames, so that the title can go into the header ahead of the audio.
  if (!title.empty()) sf_set_string(out, SF_STR_TITLE, title.c_str());
  // In blocks: libvorbis takes one write's whole analysis buffer on the stack, which a
  // long signal given at once overruns.
  constexpr sf_count_t kBlock = 65536;
  // Counts in frames, while the sample pointer moves by frames times channels. A signal of 150000
  // frames goes out as 65536, 65536 and 18928; an empty one writes no audio.
  for (sf_count_t done = 0; done < signal.Frames(); done += kBlock)
    sf_writef_float(out, signal.samples.data() + done * signal.channels,
                    std::min<sf_count_t>(kBlock, signal.Frames() - done));
  // Closing writes what the encoder still holds and the final header, so the bytes are complete
  // only after it.
  sf_close(out);
  return file.bytes;
}

// Calls visit with each page of an Ogg file and its number, from the first.
void ForEachOggPage(const std::vector<uint8_t>& file,
                    const std::function<void(ogg_page&, int)>& visit) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  // The whole file goes in at once, so a pageout that finds no page means the end and not a wait
  // for more data.
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
  std::memcpy(buffer, file.data(), file.size());
  ogg_sync_wrote(&sync, static_cast<long>(file.size()));
  ogg_page page;
  // The page points into sync's own buffer and is good only until the next pageout or the clear,
  // so visit must copy what it wants to keep. The walk also stops at bytes that aren't a page, as
  // pageout then returns -1.
  for (int number = 0; ogg_sync_pageout(&sync, &page) == 1; ++number) visit(page, number);
  ogg_sync_clear(&sync);
}

// libogg holds a page as two separate spans; in the file the body follows the header directly.
void AppendPage(std::vector<uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

// Puts a new header packet (0 identification, 1 comments, 2 setup) into an Ogg Vorbis stream,
// keeping every other packet and the page boundaries of the audio.
std::vector<uint8_t> ReplaceHeaderPacket(const std::vector<uint8_t>& input, int number,
                                         const std::vector<uint8_t>& replacement) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(input.size()));
  std::memcpy(buffer, input.data(), input.size());
  ogg_sync_wrote(&sync, static_cast<long>(input.size()));
  ogg_stream_state in;
  ogg_stream_state out;
  // The two stream states are set up from the first page's serial number, so the input is expected
  // to hold a single logical stream. Until a page has been seen they are uninitialised and must
  // not be cleared.
  bool started = false;
  int packetNumber = 0;
  std::vector<uint8_t> result;
  auto writePage = [&](const ogg_page& page) {
    result.insert(result.end(), page.header, page.header + page.header_len);
    result.insert(result.end(), page.body, page.body + page.body_len);
  };
  ogg_page page;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    if (!started) {
      ogg_stream_init(&in, ogg_page_serialno(&page));
      ogg_stream_init(&out, ogg_page_serialno(&page));
      started = true;
    }
    ogg_stream_pagein(&in, &page);
    ogg_packet packet;
    while (ogg_stream_packetout(&in, &packet) == 1) {
      if (packetNumber == number) {
        // The copy keeps the packet's granule position and its first and last marks; only the
        // bytes differ. The const_cast is harmless because ogg_stream_packetin copies the bytes
        // and doesn't write to them.
        ogg_packet replaced = packet;
        replaced.packet = const_cast<unsigned char*>(replacement.data());
        replaced.bytes = static_cast<long>(replacement.size());
        ogg_stream_packetin(&out, &replaced);
      } else {
        ogg_stream_packetin(&out, &packet);
      }
      ++packetNumber;
      ogg_page written;
      // packetNumber already counts the current packet, so 1 means identification was just written
      // and 3 means setup was: Vorbis wants the first alone on its page and the audio to start on
      // a fresh one. libogg reports a granule position other than -1 only for the last packet
      // finished on a page, so flushing there repeats the input's page ends.
      bool flush = packetNumber == 1 || packetNumber == 3 || packet.granulepos != -1 || packet.e_o_s;
      if (flush)
        while (ogg_stream_flush(&out, &written)) writePage(written);
    }
  }
  // Writes out packets still waiting when the input ran out. Input without any page gives an empty
  // result.
  ogg_page written;
  if (started) {
    while (ogg_stream_flush(&out, &written)) writePage(written);
    ogg_stream_clear(&in);
    ogg_stream_clear(&out);
  }
  ogg_sync_clear(&sync);
  return result;
}

// Builds a whole new comment packet, so the tags the file had before are dropped and not merged.
// The same name may be given more than once; each pair becomes its own comment.
std::vector<uint8_t> ReplaceComments(const std::vector<uint8_t>& input,
                                     const std::vector<std::pair<std::string, std::string>>& tags) {
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  for (const auto& [name, value] : tags)
    vorbis_comment_add_tag(&comment, name.c_str(), value.c_str());
  ogg_packet packet;
  vorbis_commentheader_out(&comment, &packet);
  // Copied out because ogg_packet_clear frees the packet's memory before the bytes are used.
  const std::vector<uint8_t> bytes(packet.packet, packet.packet + packet.bytes);
  ogg_packet_clear(&packet);
  vorbis_comment_clear(&comment);
  return ReplaceHeaderPacket(input, 1, bytes);
}

// MIDI's variable-length number: groups of 7 bits, highest first, with the top bit set on all but
// the last byte. The groups are gathered lowest first and then pushed in reverse: 200 gives 0x48,
// then 0x81, and is written as 81 48. Zero still writes one byte, and five bytes hold any 32-bit
// value.
void PutVariable(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t bytes[5];
  int n = 0;
  bytes[n++] = value & 0x7F;
  while (value >>= 7) bytes[n++] = 0x80 | (value & 0x7F);
  while (n > 0) out.push_back(bytes[--n]);
}

// Highest byte first, as MIDI chunk lengths are stored; PutLittle32 is the opposite order for RIFF
// and Ogg.
void Put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back((value >> shift) & 0xFF);
}

}  // namespace

AudioSignal ConstantSignal(float level, long long frames, int rate, int channels) {
  AudioSignal signal;
  signal.channels = channels;
  signal.rate = rate;
  // Samples are interleaved, one per channel in each frame: 100 frames of 2 channels make 200
  // floats.
  signal.samples.assign(static_cast<std::size_t>(frames * channels), level);
  return signal;
}

// Each channel carries the same samples, starting at phase 0. Use ChannelTones where channels must
// be told apart.
AudioSignal SineSignal(double frequency, float amplitude, long long frames, int rate,
                       int channels) {
  AudioSignal signal;
  signal.channels = channels;
  signal.rate = rate;
  signal.samples.resize(static_cast<std::size_t>(frames * channels));
  for (long long i = 0; i < frames; ++i) {
    float value = amplitude * static_cast<float>(std::sin(2 * M_PI * frequency * i / rate));
    for (int c = 0; c < channels; ++c) signal.samples[i * channels + c] = value;
  }
  return signal;
}

// Channel 0 gets 300 Hz, channel 1 gets 500 Hz, channel 2 gets 700 Hz. As no two channels share a
// tone, a swapped or mixed channel shows up when measured.
double ToneOfChannel(int channel) { return 300.0 + 200.0 * channel; }

AudioSignal ChannelTones(int channels, float amplitude, long long frames, int rate) {
  AudioSignal signal;
  signal.channels = channels;
  signal.rate = rate;
  signal.samples.resize(static_cast<std::size_t>(frames * channels));
  for (long long i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      signal.samples[i * channels + c] = static_cast<float>(
          amplitude * std::sin(2.0 * M_PI * ToneOfChannel(c) * static_cast<double>(i) / rate));
  return signal;
}

// Correlates one channel with a sine and a cosine, so the tone's phase doesn't matter. A tone of
// amplitude A sums to about A * frames / 2, which the factor 2 / frames turns back into A. Other
// tones cancel best when the window holds whole periods of each: 300 Hz at a rate of 48000 repeats
// every 160 frames. frames must be above 0.
double ToneAmplitude(const float* samples, int channels, int channel, long long frames,
                     double frequency, int rate) {
  double sine = 0, cosine = 0;
  for (long long i = 0; i < frames; ++i) {
    const double phase = 2.0 * M_PI * frequency * static_cast<double>(i) / rate;
    sine += samples[i * channels + channel] * std::sin(phase);
    cosine += samples[i * channels + channel] * std::cos(phase);
  }
  return 2.0 * std::hypot(sine, cosine) / static_cast<double>(frames);
}

// With pcm16 the samples are rounded to 16-bit integers; otherwise the floats are stored as they
// are.
std::vector<uint8_t> WriteWav(const AudioSignal& signal, bool pcm16) {
  return WriteWithSndfile(signal, SF_FORMAT_WAV | (pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT));
}

namespace {

struct WavEncodingEntry {
  WavEncoding encoding;
  // The encoding bits of a libsndfile format, without a container; WriteWavAs adds the container.
  int subtype;
  const char* name;
};

// The kMp3 row serves the name lookup, since WriteWavAs turns to WriteMp3Wav before it asks for a
// subtype. An encoding without a row makes EntryOf throw.
constexpr WavEncodingEntry kWavEncodings[] = {
    {WavEncoding::kPcmU8, SF_FORMAT_PCM_U8, "8-bit"},
    {WavEncoding::kPcm16, SF_FORMAT_PCM_16, "16-bit"},
    {WavEncoding::kPcm24, SF_FORMAT_PCM_24, "24-bit"},
    {WavEncoding::kPcm32, SF_FORMAT_PCM_32, "32-bit"},
    {WavEncoding::kFloat, SF_FORMAT_FLOAT, "float"},
    {WavEncoding::kDouble, SF_FORMAT_DOUBLE, "double"},
    {WavEncoding::kImaAdpcm, SF_FORMAT_IMA_ADPCM, "IMA ADPCM"},
    {WavEncoding::kMsAdpcm, SF_FORMAT_MS_ADPCM, "MS ADPCM"},
    {WavEncoding::kUlaw, SF_FORMAT_ULAW, "u-law"},
    {WavEncoding::kAlaw, SF_FORMAT_ALAW, "A-law"},
    {WavEncoding::kGsm610, SF_FORMAT_GSM610, "GSM 6.10"},
    {WavEncoding::kG721, SF_FORMAT_G721_32, "G.721 ADPCM"},
    {WavEncoding::kNmsAdpcm, SF_FORMAT_NMS_ADPCM_16, "NMS ADPCM"},
    {WavEncoding::kMp3, SF_FORMAT_MPEG_LAYER_III, "MPEG layer 3"},
};

const WavEncodingEntry& EntryOf(WavEncoding encoding) {
  for (const WavEncodingEntry& entry : kWavEncodings)
    if (entry.encoding == encoding) return entry;
  throw std::invalid_argument("unknown WAV encoding");
}

}  // namespace

const char* WavEncodingName(WavEncoding encoding) { return EntryOf(encoding).name; }

namespace {

// Keeps the low 16 bits and drops the rest.
void PutLittle16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// A WAV file of MPEG layer 3 (format tag 0x55), which libsndfile reads but does not write: its
// MP3 stream in a "data" chunk after the 30-byte MPEG layer 3 format and a "fact" chunk of the
// frame count.
std::vector<uint8_t> WriteMp3Wav(const AudioSignal& signal) {
  // kExtraSize counts what follows the 18 common bytes: id 2, flags 4, block size 2, frames per
  // block 2 and codec delay 2 make 12, hence 30 in all. A field added or removed below must change
  // it too.
  constexpr uint32_t kMp3Tag = 0x55, kExtraSize = 12, kIdMpeg = 1, kPaddingIso = 2;
  constexpr uint32_t kFrameSamples = 1152, kCodecDelay = 1393;
  const std::vector<uint8_t> stream =
      WriteWithSndfile(signal, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
  const uint32_t bytesPerSecond = 16000;
  std::vector<uint8_t> format;
  PutLittle16(format, kMp3Tag);
  PutLittle16(format, static_cast<uint32_t>(signal.channels));
  PutLittle32(format, static_cast<uint32_t>(signal.rate));
  PutLittle32(format, bytesPerSecond);
  PutLittle16(format, 1);  // block alignment
  PutLittle16(format, 0);  // bits per sample
  PutLittle16(format, kExtraSize);
  PutLittle16(format, kIdMpeg);
  PutLittle32(format, kPaddingIso);
  PutLittle16(format, bytesPerSecond * kFrameSamples / static_cast<uint32_t>(signal.rate) / 8);
  PutLittle16(format, 1);  // frames per block
  PutLittle16(format, kCodecDelay);
  std::vector<uint8_t> fact;
  // The frame count can't be worked out from the length of compressed data, so it is stored here.
  PutLittle32(fact, static_cast<uint32_t>(signal.Frames()));
  return JoinRiffChunks({{"fmt ", format}, {"fact", fact}, {"data", stream}});
}

}  // namespace

// For kMp3 the other arguments have no effect. Otherwise extensible picks the WAVEX container,
// whose longer format chunk holds the mask that WithChannelMask changes.
std::vector<uint8_t> WriteWavAs(const AudioSignal& signal, WavEncoding encoding, bool extensible,
                                const std::string& title, bool bigEndian) {
  if (encoding == WavEncoding::kMp3) return WriteMp3Wav(signal);
  const int container = extensible ? SF_FORMAT_WAVEX : SF_FORMAT_WAV;
  return WriteWithSndfile(
      signal, container | EntryOf(encoding).subtype | (bigEndian ? SF_ENDIAN_BIG : 0), 0.6, title);
}

// Gives all pages one serial, so the input should hold a single stream. The serial lies at bytes
// 14 to 17 of a page header, lowest byte first: 0x01020304 is stored as 04 03 02 01.
std::vector<uint8_t> WithOggSerial(const std::vector<uint8_t>& file, uint32_t serial) {
  std::vector<uint8_t> result;
  ForEachOggPage(file, [&](ogg_page& page, int) {
    for (int i = 0; i < 4; ++i) page.header[14 + i] = static_cast<unsigned char>(serial >> (8 * i));
    // The checksum covers the header, so it must be set again after the change or readers drop the
    // page.
    ogg_page_checksum_set(&page);
    AppendPage(result, page);
  });
  return result;
}

std::vector<uint8_t> WithChannelMask(const std::vector<uint8_t>& wav, uint32_t mask) {
  // 16 common bytes, 2 for the extra size and 2 for the valid bits make 20. A shorter format
  // chunk, such as the plain 16-byte one, has no mask and is left as it is.
  constexpr std::size_t kMaskOffset = 20;  // after the common fields, the size and valid bits
  std::vector<RiffChunk> chunks = SplitRiffChunks(wav);
  for (RiffChunk& chunk : chunks)
    if (chunk.name == "fmt " && chunk.body.size() >= kMaskOffset + 4)
      for (int i = 0; i < 4; ++i) chunk.body[kMaskOffset + i] = static_cast<uint8_t>(mask >> (8 * i));
  return JoinRiffChunks(chunks);
}

void PutLittle32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Reads lengths lowest byte first, so it doesn't suit the big-endian files WriteWavAs can make.
// The form name isn't returned; JoinRiffChunks takes it as an argument.
std::vector<RiffChunk> SplitRiffChunks(const std::vector<uint8_t>& file) {
  std::vector<RiffChunk> chunks;
  // Starts after "RIFF", the file size and the form name, 4 bytes each.
  for (std::size_t at = 12; at + 8 <= file.size();) {
    const uint32_t length = uint32_t{file[at + 4]} | uint32_t{file[at + 5]} << 8 |
                            uint32_t{file[at + 6]} << 16 | uint32_t{file[at + 7]} << 24;
    // The loop condition ensures at + 8 is within the file, so the subtraction can't wrap, while
    // adding a huge length to at might on a 32-bit size. A chunk cut off by the end of the file is
    // dropped and ends the walk.
    if (length > file.size() - at - 8) break;
    RiffChunk chunk;
    chunk.name.assign(reinterpret_cast<const char*>(&file[at]), 4);
    chunk.body.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                      file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    chunks.push_back(std::move(chunk));
    // Chunks start at even offsets, so an odd body has a pad byte its length doesn't count: a
    // length of 5 moves on by 8 + 5 + 1 = 14.
    at += 8 + length + (length & 1);
  }
  return chunks;
}

// Chunk names and the form must be 4 characters each, as they are written without padding or a
// check.
std::vector<uint8_t> JoinRiffChunks(const std::vector<RiffChunk>& chunks, const std::string& form) {
  std::vector<uint8_t> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
  for (char c : form) file.push_back(static_cast<uint8_t>(c));
  for (const RiffChunk& chunk : chunks) {
    for (char c : chunk.name) file.push_back(static_cast<uint8_t>(c));
    PutLittle32(file, static_cast<uint32_t>(chunk.body.size()));
    file.insert(file.end(), chunk.body.begin(), chunk.body.end());
    if (chunk.body.size() & 1) file.push_back(0);
  }
  // Known only once the chunks are in, so it is written over the four zeros at the start. It
  // leaves out "RIFF" and itself but counts the pad bytes; with no chunks it is 4, the form name
  // alone.
  const uint32_t riffSize = static_cast<uint32_t>(file.size() - 8);
  for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<uint8_t>(riffSize >> (8 * i));
  return file;
}

std::vector<uint8_t> WithoutBlockAlignment(const std::vector<uint8_t>& wav) {
  // Follows the tag (2), channels (2), rate (4) and bytes per second (4). The format chunk must
  // therefore have at least 14 bytes.
  constexpr std::size_t kBlockAlignmentAt = 12;
  std::vector<RiffChunk> chunks = SplitRiffChunks(wav);
  for (RiffChunk& chunk : chunks)
    if (chunk.name == "fmt ") chunk.body[kBlockAlignmentAt] = chunk.body[kBlockAlignmentAt + 1] = 0;
  return JoinRiffChunks(chunks);
}

std::vector<uint8_t> WriteOggVorbis(
    const AudioSignal& signal, const std::vector<std::pair<std::string, std::string>>& comments,
    double quality) {
  std::vector<uint8_t> bytes = WriteWithSndfile(signal, SF_FORMAT_OGG | SF_FORMAT_VORBIS, quality);
  return ReplaceComments(bytes, comments);
}

std::vector<uint8_t> ReplaceOggVorbisSetup(const std::vector<uint8_t>& file,
                                           const std::vector<uint8_t>& setup) {
  // Packet 2 is the setup header. The audio packets stay as they were, although they were coded
  // for the old setup.
  return ReplaceHeaderPacket(file, 2, setup);
}

namespace {

// One Ogg page holding whole packets (each below 65,025 bytes, at most 255 segments in all),
// with its checksum.
std::vector<uint8_t> OggPage(uint32_t serial, uint32_t sequence, uint8_t flags, int64_t granule,
                             const std::vector<std::vector<uint8_t>>& packets) {
  // A packet's length is stored as bytes of 255 and a last one below 255: 600 becomes 255, 255, 90
  // and 510 becomes 255, 255, 0. That closing 0 is needed, since a table ending in 255 means the
  // packet goes on in the next page.
  std::vector<uint8_t> lacing, body;
  for (const std::vector<uint8_t>& packet : packets) {
    std::size_t left = packet.size();
    while (left >= 255) {
      lacing.push_back(255);
      left -= 255;
    }
    lacing.push_back(static_cast<uint8_t>(left));
    body.insert(body.end(), packet.begin(), packet.end());
  }
  std::vector<uint8_t> header = {'O', 'g', 'g', 'S', 0, flags};
  for (int i = 0; i < 8; ++i) header.push_back(static_cast<uint8_t>(static_cast<uint64_t>(granule) >> (8 * i)));
  PutLittle32(header, serial);
  PutLittle32(header, sequence);
  // Room for the checksum, which ogg_page_checksum_set fills in below.
  PutLittle32(header, 0);
  header.push_back(static_cast<uint8_t>(lacing.size()));
  header.insert(header.end(), lacing.begin(), lacing.end());
  ogg_page page;
  page.header = header.data();
  page.header_len = static_cast<long>(header.size());
  page.body = body.data();
  page.body_len = static_cast<long>(body.size());
  ogg_page_checksum_set(&page);
  // Only after the checksum is set: the insert may move header's storage, and page.header points
  // into it.
  header.insert(header.end(), body.begin(), body.end());
  return header;
}

// The pages of a well-formed Ogg file, as they lie in it.
std::vector<std::vector<uint8_t>> SplitOggPages(const std::vector<uint8_t>& file) {
  std::vector<std::vector<uint8_t>> pages;
  for (std::size_t at = 0; at + 27 <= file.size();) {
    // A page has 27 fixed bytes, the last being the segment count, then the segment table and the
    // body. Two segments of 255 and 10 give 27 + 2 + 265 = 294. The first size check guards
    // reading the table, the second guards copying the body; a page cut short ends the walk.
    std::size_t size = 27 + file[at + 26];
    if (at + size > file.size()) break;
    for (std::size_t i = 0; i < file[at + 26]; ++i) size += file[at + 27 + i];
    if (at + size > file.size()) break;
    pages.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                       file.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
  return pages;
}

}  // namespace

// Ogg wants the first pages of all streams before any other page. So the side streams' first pages
// go before or right after the file's first page, their later packets after its second page, and
// their closing pages at the very end.
std::vector<uint8_t> WithOggSideStreams(const std::vector<uint8_t>& file,
                                        const std::vector<OggSideStream>& streams) {
  const std::vector<std::vector<uint8_t>> pages = SplitOggPages(file);
  const uint32_t fileSerial = pages.empty() ? 0
                                            : uint32_t{pages[0][14]} | uint32_t{pages[0][15]} << 8 |
                                                  uint32_t{pages[0][16]} << 16 |
                                                  uint32_t{pages[0][17]} << 24;
  // Steps over the file's own serial while keeping the others distinct: if the file has
  // 0x51DE0001, streams 0, 1 and 2 get 0x51DE0000, 0x51DE0002 and 0x51DE0003.
  auto serialOf = [&](std::size_t i) {
    uint32_t serial = 0x51DE0000u + static_cast<uint32_t>(i);
    return serial >= fileSerial && fileSerial >= 0x51DE0000u ? serial + 1 : serial;
  };
  auto firstPage = [&](std::size_t i) {
    const OggSideStream& side = streams[i];
    std::vector<std::vector<uint8_t>> packets;
    if (!side.firstPacket.empty()) packets.push_back(side.firstPacket);
    // Sequence 0 with flag 0x02, which marks the start of a stream. An empty firstPacket makes a
    // page without any packet.
    return OggPage(serialOf(i), 0, 0x02, 0, packets);
  };
  std::vector<uint8_t> out;
  auto put = [&](const std::vector<uint8_t>& page) { out.insert(out.end(), page.begin(), page.end()); };
  for (std::size_t i = 0; i < streams.size(); ++i)
    if (streams[i].ahead) put(firstPage(i));
  for (std::size_t p = 0; p < pages.size(); ++p) {
    put(pages[p]);
    if (p == 0)
      for (std::size_t i = 0; i < streams.size(); ++i)
        if (!streams[i].ahead) put(firstPage(i));
    // The second page, or the only one if the file has just one. Each later packet gets its own
    // page, numbered from 1 because the first page took 0.
    if (p == std::min<std::size_t>(1, pages.size() - 1))
      for (std::size_t i = 0; i < streams.size(); ++i)
        for (std::size_t k = 0; k < streams[i].laterPackets.size(); ++k)
          put(OggPage(serialOf(i), static_cast<uint32_t>(k + 1), 0, 0, {streams[i].laterPackets[k]}));
  }
  // Flag 0x04 marks the end of a stream. The page carries no packet, and its number follows the
  // last later packet's.
  for (std::size_t i = 0; i < streams.size(); ++i)
    if (streams[i].ends)
      put(OggPage(serialOf(i), static_cast<uint32_t>(streams[i].laterPackets.size() + 1), 0x04, 0, {}));
  return out;
}

std::vector<uint8_t> SkeletonHeadPacket() {
  std::vector<uint8_t> packet = {'f', 'i', 's', 'h', 'e', 'a', 'd', 0, 3, 0, 0, 0};
  // Presentation time 0/1000, base time 0/1000, then the UTC field (20 bytes).
  for (uint64_t value : {0ull, 1000ull, 0ull, 1000ull})
    for (int i = 0; i < 8; ++i) packet.push_back(static_cast<uint8_t>(value >> (8 * i)));
  // The 12 bytes of name and version, 32 of times and these 20 make the 64 bytes of a version 3.0
  // head.
  packet.resize(packet.size() + 20, 0);
  return packet;
}

std::vector<uint8_t> OggFlacHeadPacket(int rate, int channels) {
  std::vector<uint8_t> packet = {0x7F, 'F', 'L', 'A', 'C', 1, 0, 0, 0, 'f', 'L', 'a', 'C',
                                 0x00, 0, 0, 34};  // STREAMINFO, 34 bytes
  // The rate takes 20 bits across three bytes: 44100 (0xAC44) with 2 channels gives 0A C4 42,
  // where the 2 is channels - 1 shifted left by one. The array's unlisted last 16 bytes are zero,
  // meaning no MD5 sum. channels must be 1 to 8.
  const uint32_t r = static_cast<uint32_t>(rate);
  const uint8_t streamInfo[34] = {
      0x10, 0x00, 0x10, 0x00,  // block sizes 4096
      0, 0, 0, 0, 0, 0,        // frame sizes unknown
      static_cast<uint8_t>(r >> 12), static_cast<uint8_t>(r >> 4),
      // the rate's last 4 bits, channels - 1 (3 bits), bits per sample - 1 (5 bits: 15)
      static_cast<uint8_t>(((r & 0xF) << 4) | ((channels - 1) << 1) | 0), 0xF0,
      0, 0, 0, 0,  // total samples unknown
  };
  packet.insert(packet.end(), streamInfo, streamInfo + 34);
  return packet;
}

std::vector<uint8_t> WriteOggOpus(const AudioSignal& signal) {
  return WriteWithSndfile(signal, SF_FORMAT_OGG | SF_FORMAT_OPUS);
}

std::vector<uint8_t> WriteOggOpus(const AudioSignal& signal,
                                  const std::vector<std::pair<std::string, std::string>>& comments) {
  const std::string vendor = "tests";
  // Laid out as vendor, count, then comments, with each text preceded by its length in
  // little-endian form.
  std::vector<uint8_t> tags = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
  PutLittle32(tags, static_cast<uint32_t>(vendor.size()));
  tags.insert(tags.end(), vendor.begin(), vendor.end());
  PutLittle32(tags, static_cast<uint32_t>(comments.size()));
  for (const auto& [name, value] : comments) {
    const std::string comment = name + "=" + value;
    PutLittle32(tags, static_cast<uint32_t>(comment.size()));
    tags.insert(tags.end(), comment.begin(), comment.end());
  }
  // The comment packet fills the second page alone: that page is written anew around the new
  // packet, every other page kept as it is.
  std::vector<uint8_t> result;
  ForEachOggPage(WriteOggOpus(signal), [&](ogg_page& page, int number) {
    if (number != 1) {
      AppendPage(result, page);
      return;
    }
    // The first 26 bytes, with the serial, sequence and granule position, are kept; the segment
    // count and table after them are made anew for the new length. One page holds at most 255
    // segments, so the tags must stay below 65,025 bytes.
    std::vector<uint8_t> header(page.header, page.header + 26);
    std::size_t left = tags.size();
    std::vector<uint8_t> lacing;
    for (; left >= 255; left -= 255) lacing.push_back(255);
    lacing.push_back(static_cast<uint8_t>(left));
    header.push_back(static_cast<uint8_t>(lacing.size()));
    header.insert(header.end(), lacing.begin(), lacing.end());
    std::vector<uint8_t> body = tags;
    ogg_page rewritten{header.data(), static_cast<long>(header.size()), body.data(),
                       static_cast<long>(body.size())};
    // The copied header still has the old page's checksum.
    ogg_page_checksum_set(&rewritten);
    AppendPage(result, rewritten);
  });
  return result;
}

std::vector<uint8_t> WriteMp3(const AudioSignal& signal) {
  return WriteWithSndfile(signal, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
}

std::vector<uint8_t> WriteFlac(const AudioSignal& signal) {
  return WriteWithSndfile(signal, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
}

std::vector<uint8_t> WriteAiff(const AudioSignal& signal) {
  return WriteWithSndfile(signal, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::error_code error;
  std::filesystem::path target(path);
  // A failure to make the folders isn't looked at here: the open below then fails too, and the
  // stream's state gives false.
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Stores microseconds per quarter note in 3 bytes: 120 beats per minute gives 500000, or 07 A1 20.
// Tempos below about 3.6 don't fit. Channel -1 sends the event to the first track in Build.
MidiFileBuilder& MidiFileBuilder::Tempo(long long tick, double beatsPerMinute) {
  uint32_t micro = static_cast<uint32_t>(std::lround(60000000.0 / beatsPerMinute));
  events_.push_back({tick, 1, {0xFF, 0x51, 0x03, uint8_t(micro >> 16), uint8_t(micro >> 8),
                               uint8_t(micro)}, -1});
  endTick_ = std::max(endTick_, tick);
  return *this;
}

MidiFileBuilder& MidiFileBuilder::Program(long long tick, int channel, int program) {
  // Order 1 puts the change ahead of a note starting on the same tick (order 2), so that note
  // already uses the new program. channel must be 0 to 15, as it is joined to the status byte and
  // indexes the tracks in Build.
  events_.push_back({tick, 1, {uint8_t(0xC0 | channel), uint8_t(program)}, channel});
  endTick_ = std::max(endTick_, tick);
  return *this;
}

MidiFileBuilder& MidiFileBuilder::Note(long long tick, int channel, int key, int velocity,
                                       long long length) {
  // At equal ticks an end (order 0) sorts before a start (order 2): a key held from 0 to 480 and
  // struck again at 480 is released first, so the new note isn't cut off. length must be above 0,
  // or a note's end would come before its own start.
  events_.push_back({tick, 2, {uint8_t(0x90 | channel), uint8_t(key), uint8_t(velocity)}, channel});
  events_.push_back({tick + length, 0, {uint8_t(0x80 | channel), uint8_t(key), 0}, channel});
  endTick_ = std::max(endTick_, tick + length);
  return *this;
}

MidiFileBuilder& MidiFileBuilder::EndAt(long long tick) {
  // Can only move the end later; an earlier tick than the last event has no effect.
  endTick_ = std::max(endTick_, tick);
  return *this;
}

std::vector<uint8_t> MidiFileBuilder::Build(int format) const {
  std::vector<std::vector<Event>> tracks;
  if (format == 0) {
    tracks.push_back(events_);
  } else {
    // Other formats get one track of the tempo events, written even when empty, and then one for
    // each channel that has events, in channel order.
    std::vector<Event> meta;
    std::vector<std::vector<Event>> channels(16);
    for (const Event& e : events_) (e.channel < 0 ? meta : channels[e.channel]).push_back(e);
    tracks.push_back(meta);
    for (auto& c : channels)
      if (!c.empty()) tracks.push_back(c);
  }
  // There are at most 17 tracks, so the low byte of the count is enough.
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, uint8_t(format),
                              0, uint8_t(tracks.size()), uint8_t(division_ >> 8),
                              uint8_t(division_)};
  // Taken by value so that it can be sorted. The stable sort keeps events of equal tick and order
  // as they were added.
  for (auto track : tracks) {
    std::stable_sort(track.begin(), track.end(), [](const Event& a, const Event& b) {
      return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::vector<uint8_t> body;
    long long at = 0;
    for (const Event& e : track) {
      // Times are stored as the distance from the event before, which is why the track must be
      // sorted first: ticks 0, 480, 720 are written as 0, 480, 240.
      PutVariable(body, static_cast<uint32_t>(e.tick - at));
      at = e.tick;
      body.insert(body.end(), e.bytes.begin(), e.bytes.end());
    }
    // All tracks end at the same tick, which keeps silence asked for with EndAt. endTick_ is
    // raised by each added event, so the difference isn't negative.
    PutVariable(body, static_cast<uint32_t>(endTick_ - at));
    body.insert(body.end(), {0xFF, 0x2F, 0x00});
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    Put32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

}  // namespace testsupport

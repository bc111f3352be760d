// Writers of sound fixtures: WAV and Ogg Vorbis files (with optional loop comments) from float
// samples, simple signals, and standard MIDI files built from notes and tempo changes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Interleaved float samples of one or two channels.
struct AudioSignal {
  int channels = 1;
  int rate = 48000;
  std::vector<float> samples;
  long long Frames() const { return static_cast<long long>(samples.size()) / channels; }
};

// A constant level on every channel.
AudioSignal ConstantSignal(float level, long long frames, int rate = 48000, int channels = 1);
// A sine wave of a frequency and peak amplitude.
AudioSignal SineSignal(double frequency, float amplitude, long long frames, int rate = 48000,
                       int channels = 1);

// A sine of its own in each channel: channel c at ToneOfChannel(c) Hz, of a peak amplitude.
AudioSignal ChannelTones(int channels, float amplitude, long long frames, int rate = 48000);
double ToneOfChannel(int channel);
// The peak amplitude of a frequency in one channel of interleaved samples, over the whole frames
// given (a whole number of the tone's cycles gives the exact figure).
double ToneAmplitude(const float* samples, int channels, int channel, long long frames,
                     double frequency, int rate = 48000);

// A WAV file of 32-bit float samples (exact levels), or 16-bit integers when pcm16 is set.
std::vector<uint8_t> WriteWav(const AudioSignal& signal, bool pcm16 = false);

// The sample encodings of WAV files that libsndfile reads (all but MPEG layer 3 written by
// libsndfile too; that one holds libsndfile's MP3 stream in a format chunk of tag 0x55).
enum class WavEncoding {
  kPcmU8,
  kPcm16,
  kPcm24,
  kPcm32,
  kFloat,
  kDouble,
  kImaAdpcm,
  kMsAdpcm,
  kUlaw,
  kAlaw,
  kGsm610,
  kG721,
  kNmsAdpcm,
  kMp3
};
const char* WavEncodingName(WavEncoding encoding);
// A WAV file of an encoding: its format written as WAVE_FORMAT_EXTENSIBLE when extensible is set
// (integer, float, u-law and A-law samples only), a "LIST" "INFO" chunk holding the title when
// one is given, big-endian ("RIFX") when bigEndian is set (neither for MPEG layer 3).
std::vector<uint8_t> WriteWavAs(const AudioSignal& signal, WavEncoding encoding,
                                bool extensible = false, const std::string& title = "",
                                bool bigEndian = false);

// A chunk of a RIFF file: its name and its body (without the pad byte).
struct RiffChunk {
  std::string name;
  std::vector<uint8_t> body;
};
// The chunks of a RIFF file after its form type, as far as they lie within the file.
std::vector<RiffChunk> SplitRiffChunks(const std::vector<uint8_t>& file);
// A RIFF file of a form type made of chunks, each padded to an even length, the RIFF size right.
std::vector<uint8_t> JoinRiffChunks(const std::vector<RiffChunk>& chunks,
                                    const std::string& form = "WAVE");
// A WAV file written as WAVE_FORMAT_EXTENSIBLE with its channel mask replaced.
std::vector<uint8_t> WithChannelMask(const std::vector<uint8_t>& wav, uint32_t mask);
// A WAV file (little-endian) with the block alignment of its "fmt " chunk set to 0, as some
// writers leave it.
std::vector<uint8_t> WithoutBlockAlignment(const std::vector<uint8_t>& wav);
// Appends a little-endian 32-bit field, for chunk bodies.
void PutLittle32(std::vector<uint8_t>& out, uint32_t value);
// An Ogg Vorbis file; comments are written as "NAME=value" user comments; quality runs from 0
// (smallest) to 1 (best).
std::vector<uint8_t> WriteOggVorbis(
    const AudioSignal& signal, const std::vector<std::pair<std::string, std::string>>& comments = {},
    double quality = 0.6);
// An Ogg Vorbis file with its setup header packet replaced; the audio packets are kept, and
// decode as whatever the new setup makes of them.
std::vector<uint8_t> ReplaceOggVorbisSetup(const std::vector<uint8_t>& file,
                                           const std::vector<uint8_t>& setup);

// A logical stream put into an Ogg file beside the file's own streams, as muxers add a Skeleton
// index or another codec's stream. Its first page (flagged as a stream's first) holds the first
// packet, or none when that is empty; it comes before the file's first page, or right after it
// (still among the opening pages) when ahead is false. Each later packet gets a page of its own
// after the file's second page; an end-of-stream page without packets follows the file's pages
// when ends is set.
struct OggSideStream {
  std::vector<uint8_t> firstPacket;
  std::vector<std::vector<uint8_t>> laterPackets;
  bool ahead = true;
  bool ends = true;
};
// The pages of an Ogg file with the side streams added (serial numbers of their own, checksums
// right); the file's pages are kept as they are.
std::vector<uint8_t> WithOggSideStreams(const std::vector<uint8_t>& file,
                                        const std::vector<OggSideStream>& streams);
// An Ogg file's pages moved to another serial number (checksums right): two files of one
// writer, so renumbered, chain into one file when joined.
std::vector<uint8_t> WithOggSerial(const std::vector<uint8_t>& file, uint32_t serial);
// The first packet of a Skeleton stream (its "fishead" header, version 3.0).
std::vector<uint8_t> SkeletonHeadPacket();
// The first packet of a FLAC stream in Ogg (the mapping header "\x7FFLAC" 1.0 with the stream's
// "fLaC" marker and STREAMINFO block), built by hand: only its shape matters to the readers that
// look for another stream.
std::vector<uint8_t> OggFlacHeadPacket(int rate, int channels);

// An Ogg Opus file (48 kHz), an MP3 file, and FLAC and AIFF files (16-bit), through libsndfile's
// encoders.
std::vector<uint8_t> WriteOggOpus(const AudioSignal& signal);
// An Ogg Opus file whose comments are "NAME=value" user comments.
std::vector<uint8_t> WriteOggOpus(const AudioSignal& signal,
                                  const std::vector<std::pair<std::string, std::string>>& comments);
std::vector<uint8_t> WriteMp3(const AudioSignal& signal);
std::vector<uint8_t> WriteFlac(const AudioSignal& signal);
std::vector<uint8_t> WriteAiff(const AudioSignal& signal);

// Writes bytes to a file, creating folders; false on failure.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A standard MIDI file of format 0 (one track) or 1 (a tempo track and one track per channel
// used).
class MidiFileBuilder {
 public:
  explicit MidiFileBuilder(int division = 480) : division_(division) {}
  MidiFileBuilder& Tempo(long long tick, double beatsPerMinute);
  MidiFileBuilder& Program(long long tick, int channel, int program);
  MidiFileBuilder& Note(long long tick, int channel, int key, int velocity, long long length);
  // Moves the end of the track to a tick (the song is at least this long).
  MidiFileBuilder& EndAt(long long tick);
  std::vector<uint8_t> Build(int format = 0) const;

 private:
  struct Event {
    long long tick;
    int order;  // ends before starts at one tick
    std::vector<uint8_t> bytes;
    int channel;  // -1 for meta events
  };
  int division_;
  long long endTick_ = 0;
  std::vector<Event> events_;
};

}  // namespace testsupport

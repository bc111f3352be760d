#include "platform/audio_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/audio_decoders.h"
#include "tests/support/audio_writer.h"

namespace {

using kit::audio::FindOverrunRiffList;
using kit::audio::OggVorbisSetupsComplete;
using kit::audio::OpenDecoder;
using kit::audio::VorbisCodebooksComplete;

// Bits packed least significant first, as a Vorbis header holds them.
class BitWriter {
 public:
  void Put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i, ++bits_) {
      if (bits_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1u) bytes_.back() |= static_cast<uint8_t>(1u << (bits_ % 8));
    }
  }
  std::vector<uint8_t> Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  long bits_ = 0;
};

// A setup header holding one codebook of dimension 1 with these codeword lengths (0: unused
// entry, written in the sparse form when any is 0), no lookup table, and nothing after it.
std::vector<uint8_t> SetupWithBook(const std::vector<int>& lengths) {
  BitWriter bits;
  bits.Put(0, 8);  // one codebook
  bits.Put(0x564342, 24);
  bits.Put(1, 16);
  bits.Put(static_cast<uint32_t>(lengths.size()), 24);
  bits.Put(0, 1);  // not ordered
  bool sparse = false;
  for (int length : lengths) sparse |= length == 0;
  bits.Put(sparse, 1);
  for (int length : lengths) {
    if (sparse) bits.Put(length != 0, 1);
    if (length != 0) bits.Put(static_cast<uint32_t>(length - 1), 5);
  }
  bits.Put(0, 4);  // no lookup
  std::vector<uint8_t> packet = {5, 'v', 'o', 'r', 'b', 'i', 's'};
  for (uint8_t b : bits.Bytes()) packet.push_back(b);
  return packet;
}

TEST(VorbisSetupCheck, CodeTreesThatDoNotFillAreFound) {
  struct Case {
    const char* what;
    std::vector<int> lengths;
    bool complete;
  } cases[] = {
      {"a whole tree", {1, 2, 3, 3}, true},
      {"a whole tree with unused entries", {2, 0, 2, 0, 1}, true},
      {"one used entry of any length", {0, 5, 0}, true},
      {"no used entry", {0, 0}, true},
      {"an overfull tree", {1, 1, 2}, false},
      {"an underfull tree", {1, 2}, false},
      {"an underfull tree of long codes", {32, 32}, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> packet = SetupWithBook(c.lengths);
    EXPECT_EQ(VorbisCodebooksComplete(packet.data(), packet.size()), c.complete) << c.what;
  }
  // What the check cannot read through is left to the decoder.
  std::vector<uint8_t> cut = SetupWithBook({1, 1, 2});
  cut.resize(10);
  EXPECT_TRUE(VorbisCodebooksComplete(cut.data(), cut.size()));
  const uint8_t other[] = {3, 'v', 'o', 'r', 'b', 'i', 's', 0};
  EXPECT_TRUE(VorbisCodebooksComplete(other, sizeof other));
}

TEST(VorbisSetupCheck, FilesOfTheEncoderPassAndDecode) {
  struct Case {
    const char* what;
    testsupport::AudioSignal signal;
    double quality;
  } cases[] = {
      {"mono, low quality", testsupport::SineSignal(440, 0.5f, 9000, 22050), 0.0},
      {"stereo, high quality", testsupport::SineSignal(1000, 0.8f, 30000, 48000, 2), 1.0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> ogg = testsupport::WriteOggVorbis(c.signal, {}, c.quality);
    auto stream = kit::MakeMemoryStream(ogg);
    EXPECT_TRUE(OggVorbisSetupsComplete(*stream)) << c.what;
    EXPECT_EQ(stream->Tell(), 0) << c.what;
    auto decoder = OpenDecoder(kit::MakeMemoryStream(ogg));
    ASSERT_NE(decoder, nullptr) << c.what;
    EXPECT_EQ(decoder->Info().frames, c.signal.Frames()) << c.what;
  }
}

void PutLittle32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A WAV file with a "LIST" chunk put in front of its chunks: a type and one entry whose stored
// length may claim more bytes than the list holds.
std::vector<uint8_t> WavWithList(const testsupport::AudioSignal& signal, uint32_t entryLength) {
  std::vector<uint8_t> wav = testsupport::WriteWav(signal, true);
  const std::string entry("INAM\0\0\0\0title\0", 14);
  std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 0, 0, 0, 0, 'I', 'N', 'F', 'O'};
  list.insert(list.end(), entry.begin(), entry.end());
  PutLittle32(list, 4, static_cast<uint32_t>(list.size() - 8));
  PutLittle32(list, 16, entryLength);
  wav.insert(wav.begin() + 12, list.begin(), list.end());
  PutLittle32(wav, 4, static_cast<uint32_t>(wav.size() - 8));
  return wav;
}

TEST(RiffListCheck, ListsWhoseEntriesRunPastTheirEndAreSkippedAndTheSoundStillPlays) {
  const testsupport::AudioSignal signal = testsupport::ConstantSignal(0.25f, 4000, 22050);
  struct Case {
    const char* what;
    uint32_t entryLength;
    bool overrun;
  } cases[] = {
      {"a well-formed list", 6, false},
      {"an entry one byte too long", 7, true},
      {"an entry of nearly 4 GB", 0xFFFFFFF7u, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> wav = WavWithList(signal, c.entryLength);
    auto stream = kit::MakeMemoryStream(wav);
    EXPECT_EQ(FindOverrunRiffList(*stream), c.overrun ? 12 : -1) << c.what;
    auto decoder = OpenDecoder(kit::MakeMemoryStream(wav));
    ASSERT_NE(decoder, nullptr) << c.what;
    EXPECT_EQ(decoder->Info().frames, signal.Frames()) << c.what;
    std::vector<float> samples(static_cast<std::size_t>(signal.Frames()));
    EXPECT_EQ(decoder->Read(samples.data(), signal.Frames()), signal.Frames()) << c.what;
    EXPECT_NEAR(samples[100], 0.25f, 1e-3) << c.what;
  }
}

}  // namespace

#include "platform/audio_checks.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio_decoders.h"
#include "platform/sound.h"
#include "tests/support/audio_writer.h"
#include "tests/support/decoded_sound.h"
#include "tests/support/test_paths.h"
#include "tests/support/vorbis_setup_writer.h"

namespace {

using kit::audio::OggVorbisSetupsDecodable;
using kit::audio::OpenDecoder;

// ---- Ogg Vorbis setup headers ----

using testsupport::DecodeAll;

// An Ogg Vorbis file as vorbisfile itself decodes it, the way the kit played every file before
// its setup headers were read: the reference each file the check lets through must decode to.
std::vector<float> DecodeWithVorbisfile(const std::vector<uint8_t>& bytes) {
  struct Memory {
    const std::vector<uint8_t>* bytes;
    std::size_t position = 0;
  } memory{&bytes};
  ov_callbacks callbacks{};
  callbacks.read_func = [](void* buffer, size_t size, size_t count, void* data) -> size_t {
    auto* m = static_cast<Memory*>(data);
    const std::size_t n = std::min(size * count, m->bytes->size() - m->position);
    std::memcpy(buffer, m->bytes->data() + m->position, n);
    m->position += n;
    return size ? n / size : 0;
  };
  callbacks.seek_func = [](void* data, ogg_int64_t offset, int whence) -> int {
    auto* m = static_cast<Memory*>(data);
    const ogg_int64_t base = whence == SEEK_CUR   ? static_cast<ogg_int64_t>(m->position)
                             : whence == SEEK_END ? static_cast<ogg_int64_t>(m->bytes->size())
                                                  : 0;
    m->position = static_cast<std::size_t>(
        std::clamp<ogg_int64_t>(base + offset, 0, static_cast<ogg_int64_t>(m->bytes->size())));
    return 0;
  };
  callbacks.tell_func = [](void* data) -> long {
    return static_cast<long>(static_cast<Memory*>(data)->position);
  };
  OggVorbis_File file;
  std::vector<float> samples;
  if (ov_open_callbacks(&memory, &file, nullptr, 0, callbacks) != 0) return samples;
  const int channels = ov_info(&file, -1)->channels;
  float** pcm = nullptr;
  int section = 0;
  for (long got; (got = ov_read_float(&file, &pcm, 4096, &section)) != 0;)
    for (long i = 0; i < got; ++i)
      for (int c = 0; c < channels; ++c) samples.push_back(pcm[c][i]);
  ov_clear(&file);
  return samples;
}

TEST(OggVorbisSetupCheck, FilesOfTheEncoderPassAndDecodeAsVorbisfileDecodesThem) {
  using testsupport::SineSignal;
  const std::vector<std::pair<std::string, std::string>> loop = {{"LOOPSTART", "100"},
                                                                 {"LOOPLENGTH", "2000"}};
  struct Case {
    const char* what;
    testsupport::AudioSignal signal;
    double quality;
    std::vector<std::pair<std::string, std::string>> comments;
  } cases[] = {
      {"mono, 8 kHz, lowest quality", SineSignal(440, 0.5f, 4000, 8000), 0.0, {}},
      {"mono, 11 kHz, looped", SineSignal(440, 0.5f, 6000, 11025), 0.2, loop},
      {"mono, 22 kHz, low quality", SineSignal(440, 0.5f, 9000, 22050), 0.0, {}},
      {"stereo, 16 kHz", SineSignal(300, 0.5f, 8000, 16000, 2), 0.4, {}},
      {"stereo, 32 kHz, looped", SineSignal(600, 0.6f, 9000, 32000, 2), 0.5, loop},
      {"stereo, 44.1 kHz", SineSignal(1000, 0.7f, 20000, 44100, 2), 0.6, {}},
      {"stereo, 48 kHz, high quality", SineSignal(1000, 0.8f, 30000, 48000, 2), 1.0, {}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> ogg = testsupport::WriteOggVorbis(c.signal, c.comments, c.quality);
    auto stream = kit::MakeMemoryStream(ogg);
    EXPECT_TRUE(OggVorbisSetupsDecodable(*stream)) << c.what;
    EXPECT_EQ(stream->Tell(), 0) << c.what;
    auto decoder = OpenDecoder(kit::MakeMemoryStream(ogg));
    ASSERT_NE(decoder, nullptr) << c.what;
    EXPECT_EQ(decoder->Info().frames, c.signal.Frames()) << c.what;
    const std::vector<float> reference = DecodeWithVorbisfile(ogg);
    ASSERT_EQ(reference.size(), c.signal.samples.size()) << c.what;
    EXPECT_TRUE(DecodeAll(*decoder) == reference) << c.what;
  }
}

// The fuzzer's find: a code tree that overfills, behind a stream whose second page carries the
// first-page flag. vorbisfile reads that page as the next of the stream; the setup is in it.
std::vector<uint8_t> OverfullTreeBehindAFirstPageFlag() {
  const std::string bytes = testsupport::ReadWholeFile(
      std::string(KUVO_SOURCE_DIR) +
      "/tests/fuzz_regressions/ogg_vorbis/code-tree-overfull-on-a-second-page-flagged-first.ogg");
  return {bytes.begin(), bytes.end()};
}

TEST(OggVorbisSetupCheck, SetupsAreReadWhereTheDecoderReadsThemAndDamageIsRefused) {
  const std::vector<uint8_t> found = OverfullTreeBehindAFirstPageFlag();
  ASSERT_EQ(found.size(), 3682u);
  ASSERT_EQ(found[58 + 5] & 0x02, 0x02) << "the second page is no longer flagged as a first";
  const testsupport::AudioSignal signal = testsupport::SineSignal(440, 0.5f, 4000, 22050);
  const std::vector<uint8_t> plain = testsupport::WriteOggVorbis(signal, {}, 0);
  testsupport::VorbisSetup damagedSetup = testsupport::SmallVorbisSetup(1, 2, 1);
  damagedSetup.books[0].dimensions = 0;
  const std::vector<uint8_t> damaged =
      testsupport::ReplaceOggVorbisSetup(plain, testsupport::WriteVorbisSetup(damagedSetup, 1));
  std::vector<uint8_t> chained = plain;
  chained.insert(chained.end(), damaged.begin(), damaged.end());
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"the fuzzer's find", found},
      {"a setup of a classification book of dimension 0", damaged},
      {"a chained file whose second part is damaged", chained},
  };
  for (const Case& c : cases) {
    auto stream = kit::MakeMemoryStream(c.file);
    EXPECT_FALSE(OggVorbisSetupsDecodable(*stream)) << c.what;
    EXPECT_EQ(stream->Tell(), 0) << c.what;
    EXPECT_EQ(OpenDecoder(kit::MakeMemoryStream(c.file)), nullptr) << c.what;
  }
}

TEST(OggVorbisSetupCheck, FilesOfEverySetupShapeOpenAndDecode) {
  // The encoder's audio packets read through setups it never writes (floor 0, residue 0):
  // whatever they decode to, the check lets them through and they decode without harm.
  const testsupport::AudioSignal signal = testsupport::SineSignal(440, 0.5f, 6000, 22050, 2);
  const std::vector<uint8_t> plain = testsupport::WriteOggVorbis(signal, {}, 0);
  for (int floorType : {0, 1})
    for (int residueType : {0, 1, 2}) {
      const std::vector<uint8_t> ogg = testsupport::ReplaceOggVorbisSetup(
          plain, testsupport::WriteVorbisSetup(
                     testsupport::SmallVorbisSetup(floorType, residueType, 2), 2));
      auto stream = kit::MakeMemoryStream(ogg);
      EXPECT_TRUE(OggVorbisSetupsDecodable(*stream)) << floorType << residueType;
      auto decoder = OpenDecoder(kit::MakeMemoryStream(ogg));
      ASSERT_NE(decoder, nullptr) << floorType << residueType;
      EXPECT_EQ(decoder->Info().frames, signal.Frames()) << floorType << residueType;
      EXPECT_LE(DecodeAll(*decoder).size(), signal.samples.size()) << floorType << residueType;
    }
}

// The body of an Ogg file's first page: the first packet of a libsndfile file, which keeps its
// identification header alone on that page.
std::vector<uint8_t> FirstPacketOf(const std::vector<uint8_t>& ogg) {
  const std::size_t body = 27 + ogg[26];
  std::size_t size = 0;
  for (std::size_t i = 0; i < ogg[26]; ++i) size += ogg[27 + i];
  return {ogg.begin() + static_cast<std::ptrdiff_t>(body),
          ogg.begin() + static_cast<std::ptrdiff_t>(body + size)};
}

// A comment header without a vendor or comments.
std::vector<uint8_t> EmptyVorbisComments() {
  return {3, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 0, 0, 0, 0, 1};
}

// Files where other streams open beside the Vorbis one, as muxers write them: the decoder plays
// the Vorbis stream as vorbisfile plays it, whatever stream opens the file and whatever the
// streams vorbisfile passes over hold. A damaged setup of the stream vorbisfile reads is still
// refused.
TEST(OggVorbisSetupCheck, FilesWhereOtherStreamsOpenPlayTheirVorbisStreamAsVorbisfileDoes) {
  using testsupport::OggSideStream;
  // Long enough for several pages of sound: vorbisfile plays nothing of a file whose only page of
  // sound follows a page of another stream.
  const testsupport::AudioSignal signal = testsupport::SineSignal(440, 0.5f, 60000, 22050, 2);
  const std::vector<uint8_t> plain = testsupport::WriteOggVorbis(signal, {}, 0);
  const std::vector<float> reference = DecodeWithVorbisfile(plain);
  ASSERT_EQ(reference.size(), signal.samples.size());
  testsupport::VorbisSetup damagedSetup = testsupport::SmallVorbisSetup(1, 2, 1);
  damagedSetup.books[0].dimensions = 0;
  const std::vector<uint8_t> damaged = testsupport::WriteVorbisSetup(damagedSetup, 1);
  const OggSideStream skeleton{testsupport::SkeletonHeadPacket(), {{'f', 'i', 's', 'b', 'o', 'n', 'e', 0}}};
  const OggSideStream flac{testsupport::OggFlacHeadPacket(44100, 2), {{0xFF, 0xF8, 0x69, 0x08}}};
  OggSideStream emptyFirstPage;
  OggSideStream secondVorbis{FirstPacketOf(plain), {EmptyVorbisComments(), damaged}, false};
  struct Case {
    const char* what;
    std::vector<OggSideStream> streams;
  } cases[] = {
      {"a Skeleton stream first", {skeleton}},
      {"a FLAC stream first", {flac}},
      {"a Skeleton and a FLAC stream first", {skeleton, flac}},
      {"an empty first page first", {emptyFirstPage}},
      {"a second Vorbis stream, whose setup is damaged", {secondVorbis}},
      {"a FLAC stream first and a second Vorbis stream", {flac, secondVorbis}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> file = testsupport::WithOggSideStreams(plain, c.streams);
    ASSERT_EQ(DecodeWithVorbisfile(file), reference) << c.what;
    auto stream = kit::MakeMemoryStream(file);
    EXPECT_TRUE(OggVorbisSetupsDecodable(*stream)) << c.what;
    auto decoder = OpenDecoder(kit::MakeMemoryStream(file));
    ASSERT_NE(decoder, nullptr) << c.what;
    EXPECT_EQ(decoder->Info().frames, signal.Frames()) << c.what;
    EXPECT_TRUE(DecodeAll(*decoder) == reference) << c.what;
  }
  // The stream vorbisfile reads, behind a Skeleton stream, with a damaged setup.
  const std::vector<uint8_t> refused = testsupport::WithOggSideStreams(
      testsupport::ReplaceOggVorbisSetup(plain, damaged), {skeleton});
  auto stream = kit::MakeMemoryStream(refused);
  EXPECT_FALSE(OggVorbisSetupsDecodable(*stream));
  EXPECT_EQ(OpenDecoder(kit::MakeMemoryStream(refused)), nullptr);
  // An Opus stream behind a Skeleton stream plays as well.
  const std::vector<uint8_t> opus = testsupport::WriteOggOpus(testsupport::SineSignal(440, 0.5f, 4800));
  auto opusDecoder = OpenDecoder(kit::MakeMemoryStream(testsupport::WithOggSideStreams(opus, {skeleton})));
  ASSERT_NE(opusDecoder, nullptr);
  EXPECT_EQ(opusDecoder->Info().frames, OpenDecoder(kit::MakeMemoryStream(opus))->Info().frames);
}

// 40,000 empty first pages of streams beside a short Vorbis stream (1.1 MB in all): the walk holds two
// stream states at most (the one it reads the first pages with, and the Vorbis stream's), and the
// file plays.
TEST(OggVorbisSetupCheck, FortyThousandOpeningStreamsHoldTwoStreamStatesAtMost) {
  const testsupport::AudioSignal signal = testsupport::SineSignal(440, 0.5f, 4000, 22050);
  const std::vector<uint8_t> plain = testsupport::WriteOggVorbis(signal, {}, 0);
  for (bool ahead : {true, false}) {
    testsupport::OggSideStream empty;
    empty.ahead = ahead;
    empty.ends = false;
    const std::vector<uint8_t> file =
        testsupport::WithOggSideStreams(plain, std::vector<testsupport::OggSideStream>(40000, empty));
    ASSERT_GT(file.size(), 1080000u);
    auto stream = kit::MakeMemoryStream(file);
    std::size_t states = 0;
    EXPECT_TRUE(OggVorbisSetupsDecodable(*stream, &states)) << ahead;
    EXPECT_LE(states, 2u) << ahead;
    const int handle = kit::CreateSoundFromFileImage(file.data(), file.size(), 3);
    EXPECT_NE(handle, -1) << ahead;
    EXPECT_EQ(kit::GetSoundTotalSamples(handle), signal.Frames()) << ahead;
    kit::DeleteSound(handle);
  }
}

// ---- RIFF WAVE chunk walk ----

std::vector<uint8_t> RegressionFile() {
  const std::string bytes = testsupport::ReadWholeFile(
      std::string(KUVO_SOURCE_DIR) +
      "/tests/fuzz_regressions/wav/list-of-a-type-of-its-own-whose-entry-length-wraps.wav");
  return {bytes.begin(), bytes.end()};
}

using testsupport::RiffChunk;
using testsupport::WavEncoding;

// A WAV file as libsndfile itself reads it, the way the kit read every WAV file before its chunks
// were walked: the reference each file the walk lets through must decode to.
struct LibsndfileRead {
  bool opened = false;
  int channels = 0, rate = 0;
  std::vector<float> samples;
};

LibsndfileRead ReadWithLibsndfile(const std::vector<uint8_t>& bytes) {
  struct Memory {
    const std::vector<uint8_t>* bytes;
    sf_count_t position = 0;
  } memory{&bytes};
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* data) -> sf_count_t {
    return static_cast<sf_count_t>(static_cast<Memory*>(data)->bytes->size());
  };
  io.seek = [](sf_count_t offset, int whence, void* data) -> sf_count_t {
    auto* m = static_cast<Memory*>(data);
    const sf_count_t size = static_cast<sf_count_t>(m->bytes->size());
    const sf_count_t base = whence == SEEK_CUR ? m->position : whence == SEEK_END ? size : 0;
    m->position = std::clamp<sf_count_t>(base + offset, 0, size);
    return m->position;
  };
  io.read = [](void* buffer, sf_count_t count, void* data) -> sf_count_t {
    auto* m = static_cast<Memory*>(data);
    const sf_count_t n = std::min(count, static_cast<sf_count_t>(m->bytes->size()) - m->position);
    std::memcpy(buffer, m->bytes->data() + m->position, static_cast<std::size_t>(n));
    m->position += n;
    return n;
  };
  io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
  io.tell = [](void* data) -> sf_count_t { return static_cast<Memory*>(data)->position; };
  LibsndfileRead read;
  SF_INFO info{};
  SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
  if (!file) return read;
  read.opened = true;
  read.channels = info.channels;
  read.rate = info.samplerate;
  std::vector<float> block(4096 * static_cast<std::size_t>(info.channels));
  for (sf_count_t got; (got = sf_readf_float(file, block.data(), 4096)) > 0;)
    read.samples.insert(read.samples.end(), block.begin(), block.begin() + got * info.channels);
  sf_close(file);
  return read;
}

// Every frame the kit's decoder gives of a file, or nothing when it refuses the file.
std::unique_ptr<kit::audio::Decoder> DecodeAll(const std::vector<uint8_t>& bytes,
                                               std::vector<float>& samples) {
  auto decoder = OpenDecoder(kit::MakeMemoryStream(bytes));
  samples.clear();
  if (!decoder) return nullptr;
  std::vector<float> block(4096 * static_cast<std::size_t>(decoder->Info().channels));
  for (long got; (got = decoder->Read(block.data(), 4096)) > 0;)
    samples.insert(samples.end(), block.begin(), block.begin() + got * decoder->Info().channels);
  return decoder;
}

// The kit decodes a file to the samples of a reference read, and loads it both ways.
void ExpectDecodesAs(const std::vector<uint8_t>& bytes, const LibsndfileRead& reference) {
  ASSERT_TRUE(reference.opened);
  std::vector<float> samples;
  auto decoder = DecodeAll(bytes, samples);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->Info().channels, reference.channels);
  EXPECT_EQ(decoder->Info().rate, reference.rate);
  EXPECT_EQ(decoder->Info().frames,
            static_cast<long long>(reference.samples.size()) / reference.channels);
  EXPECT_EQ(samples, reference.samples);
  for (int option : {0, 1}) {
    kit::SetSoundLoadOption(option);
    const int sound = kit::CreateSoundFromFileImage(bytes.data(), bytes.size(), 3);
    EXPECT_NE(sound, -1) << "load option " << option;
    kit::DeleteSound(sound);
  }
  kit::SetSoundLoadOption(0);
}

void SetLittle32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

RiffChunk Chunk(const std::string& name, const std::string& body) {
  return {name, std::vector<uint8_t>(body.begin(), body.end())};
}

// A "LIST" "INFO" chunk with a title and a comment of odd length (padded).
RiffChunk InfoList() {
  return Chunk("LIST", std::string("INFOINAM\x06\0\0\0title\0ICMT\x03\0\0\0ab\0\0", 30));
}

// A well-formed "cue " chunk of one point.
RiffChunk CuePoints() {
  std::vector<uint8_t> body;
  testsupport::PutLittle32(body, 1);
  for (uint32_t field : {1u, 100u, 0x61746164u, 0u, 0u, 100u})
    testsupport::PutLittle32(body, field);
  return {"cue ", body};
}

// The chunks of a file with more put in front of the one named before (at the end when no
// chunk has that name).
std::vector<uint8_t> WithChunks(const std::vector<uint8_t>& wav, const std::string& before,
                                const std::vector<RiffChunk>& added) {
  std::vector<RiffChunk> chunks = testsupport::SplitRiffChunks(wav);
  auto at = std::find_if(chunks.begin(), chunks.end(),
                         [&](const RiffChunk& c) { return c.name == before; });
  chunks.insert(at, added.begin(), added.end());
  return testsupport::JoinRiffChunks(chunks);
}

std::size_t DataChunkAt(const std::vector<uint8_t>& wav) {
  static const char kData[] = "data";
  return static_cast<std::size_t>(std::search(wav.begin(), wav.end(), kData, kData + 4) -
                                  wav.begin());
}

TEST(WaveChunkWalk, WavFilesOfEveryEncodingDecodeAsLibsndfileReadsThem) {
  const testsupport::AudioSignal mono = testsupport::SineSignal(440, 0.5f, 3001, 22050);
  const testsupport::AudioSignal stereo = testsupport::SineSignal(660, 0.4f, 2999, 44100, 2);
  struct Case {
    WavEncoding encoding;
    bool stereoToo, extensibleToo;
  } cases[] = {
      {WavEncoding::kPcmU8, true, false},    {WavEncoding::kPcm16, true, true},
      {WavEncoding::kPcm24, true, true},     {WavEncoding::kPcm32, true, false},
      {WavEncoding::kFloat, true, true},     {WavEncoding::kDouble, true, false},
      {WavEncoding::kImaAdpcm, true, false}, {WavEncoding::kMsAdpcm, true, false},
      {WavEncoding::kUlaw, true, true},      {WavEncoding::kAlaw, false, false},
      {WavEncoding::kGsm610, false, false},  {WavEncoding::kG721, false, false},
      {WavEncoding::kNmsAdpcm, false, false}, {WavEncoding::kMp3, true, false},
  };
  for (const Case& c : cases) {
    for (int channels = 1; channels <= (c.stereoToo ? 2 : 1); ++channels) {
      for (int form = 0; form < (c.extensibleToo ? 4 : 3); ++form) {
        // Form 0 plain, 1 with a title (libsndfile's own "LIST" chunk), 2 big-endian (formats
        // libsndfile writes so), 3 the extensible format. MPEG layer 3 is written plain only.
        if (form == 2 && c.encoding != WavEncoding::kPcm16 && c.encoding != WavEncoding::kFloat)
          continue;
        if (form != 0 && c.encoding == WavEncoding::kMp3) continue;
        SCOPED_TRACE(testing::Message() << testsupport::WavEncodingName(c.encoding) << ", "
                                        << channels << " channels, form " << form);
        const std::vector<uint8_t> wav =
            testsupport::WriteWavAs(channels == 1 ? mono : stereo, c.encoding, form == 3,
                                    form == 1 ? "A title" : "", form == 2);
        if (form == 2) {
          ASSERT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFX");
        }
        ExpectDecodesAs(wav, ReadWithLibsndfile(wav));
      }
    }
  }
}

// Writers that leave the block alignment 0: the formats decoded sample by sample (or, for MPEG
// layer 3, frame by frame) decode as libsndfile alone reads the same bytes; the formats decoded
// block by block are refused, as libsndfile refuses them.
TEST(WaveChunkWalk, ABlockAlignmentOfZeroIsRefusedOnlyWhereTheSoundComesInBlocks) {
  const testsupport::AudioSignal signal = testsupport::SineSignal(440, 0.5f, 3001, 22050, 2);
  struct Case {
    WavEncoding encoding;
    bool extensible, refused;
  } cases[] = {
      {WavEncoding::kPcm16, false, false},   {WavEncoding::kFloat, false, false},
      {WavEncoding::kDouble, false, false},  {WavEncoding::kUlaw, false, false},
      {WavEncoding::kAlaw, false, false},    {WavEncoding::kG721, false, false},
      {WavEncoding::kMp3, false, false},     {WavEncoding::kPcm16, true, false},
      {WavEncoding::kPcm24, true, false},    {WavEncoding::kPcm32, true, false},
      {WavEncoding::kFloat, true, false},    {WavEncoding::kUlaw, true, false},
      {WavEncoding::kAlaw, true, false},     {WavEncoding::kImaAdpcm, false, true},
      {WavEncoding::kMsAdpcm, false, true},  {WavEncoding::kGsm610, false, true},
      {WavEncoding::kNmsAdpcm, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << testsupport::WavEncodingName(c.encoding)
                                    << (c.extensible ? ", extensible" : ""));
    // libsndfile writes GSM 6.10, G.721 and NMS ADPCM in mono only.
    const bool mono = c.encoding == WavEncoding::kG721 || c.encoding == WavEncoding::kGsm610 ||
                      c.encoding == WavEncoding::kNmsAdpcm;
    const testsupport::AudioSignal& written =
        mono ? testsupport::SineSignal(440, 0.5f, 3001, 22050) : signal;
    const std::vector<uint8_t> bytes =
        testsupport::WithoutBlockAlignment(testsupport::WriteWavAs(written, c.encoding, c.extensible));
    const LibsndfileRead reference = ReadWithLibsndfile(bytes);
    if (!c.refused) {
      EXPECT_GT(reference.samples.size(), 0u);
      ExpectDecodesAs(bytes, reference);
      continue;
    }
    EXPECT_FALSE(reference.opened);
    kit::audio::WaveChunks walked;
    EXPECT_FALSE(kit::audio::WalkWaveChunks(*kit::MakeMemoryStream(bytes), walked));
    EXPECT_EQ(kit::CreateSoundFromFileImage(bytes.data(), bytes.size(), 3), -1);
  }
}

TEST(WaveChunkWalk, ChunkLayoutsOfRealFilesDecodeAsLibsndfileReadsThem) {
  const testsupport::AudioSignal signal = testsupport::SineSignal(440, 0.5f, 4000, 22050, 2);
  for (WavEncoding encoding : {WavEncoding::kPcm16, WavEncoding::kImaAdpcm}) {
    const std::vector<uint8_t> wav = testsupport::WriteWavAs(signal, encoding);
    const std::size_t data = DataChunkAt(wav);
    struct Case {
      const char* what;
      std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"an info list before the format", WithChunks(wav, "fmt ", {InfoList()})},
        {"an info list, filler, padding and an odd-sized chunk of a name of its own before the "
         "sound",
         WithChunks(wav, "data",
                    {InfoList(), Chunk("JUNK", std::string(6, '\0')), Chunk("PAD ", "  "),
                     Chunk("abcd", "odd")})},
        {"cue points and an info list after the sound",
         WithChunks(wav, "", {CuePoints(), InfoList()})},
        {"the sound cut short at an odd byte", {wav.begin(), wav.end() - 1001}},
        {"the sound cut short at its head",
         {wav.begin(), wav.begin() + static_cast<long>(data) + 8}},
    };
    // RIFF sizes that writers get wrong: one more than the file (the pad byte of a last odd
    // chunk), covering only the header, and never written (0xFFFFFFFF).
    for (uint32_t riff : {static_cast<uint32_t>(wav.size() - 7), 36u, 0xFFFFFFFFu}) {
      cases.push_back({"a RIFF size that is off", wav});
      SetLittle32(cases.back().bytes, 4, riff);
    }
    cases.push_back({"a sound size never written (0xFFFFFFFF)", wav});
    SetLittle32(cases.back().bytes, data + 4, 0xFFFFFFFFu);
    // A recording whose sizes were never written: RIFF 8 and sound 0.
    cases.push_back({"a recording that was never closed", wav});
    SetLittle32(cases.back().bytes, 4, 8);
    SetLittle32(cases.back().bytes, data + 4, 0);
    // A fact chunk (ADPCM files have one) whose size was left 0 over its frame count.
    static const char kFact[] = "fact";
    const auto fact = std::search(wav.begin(), wav.end(), kFact, kFact + 4);
    if (fact != wav.end()) {
      cases.push_back({"a fact chunk of size 0", wav});
      SetLittle32(cases.back().bytes, static_cast<std::size_t>(fact - wav.begin()) + 4, 0);
    }
    // Trailing bytes after the file that are no chunk.
    cases.push_back({"bytes after the file", wav});
    cases.back().bytes.insert(cases.back().bytes.end(),
                              {0xFF, 0xFE, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << testsupport::WavEncodingName(encoding) << ": " << c.what);
      ExpectDecodesAs(c.bytes, ReadWithLibsndfile(c.bytes));
    }
  }
}

TEST(WaveChunkWalk, DamagedChunksTheKitDoesNotUseAreLeftOutAndTheSoundPlays) {
  const std::vector<uint8_t> wav =
      testsupport::WriteWavAs(testsupport::SineSignal(440, 0.5f, 4000, 22050), WavEncoding::kPcm16);
  const LibsndfileRead reference = ReadWithLibsndfile(wav);
  struct Case {
    const char* what;
    RiffChunk chunk;
  } cases[] = {
      // libsndfile reads the first word of a list of another type than "INFO" as an entry's
      // name and the next as its length; one near 4 GB wraps its count and it reads for ever.
      {"a list of a type of its own whose first entry wraps the reader's count",
       Chunk("LIST", std::string("wavl\xf7\xff\xff\xff"
                                 "ab",
                                 10))},
      {"a list entry one byte longer than the list",
       Chunk("LIST", std::string("INFOINAM\x07\0\0\0title\0", 18))},
      {"a list entry of nearly 4 GB", Chunk("LIST", std::string("INFOINAM\xf7\xff\xff\xff"
                                                                "title\0",
                                                                18))},
      {"a list too short for its type", Chunk("LIST", "IN")},
      // Two points in a chunk with room for none: libsndfile reads them from the sound's head
      // and starts the sound 40 bytes late.
      {"cue points past the end of their chunk", Chunk("cue ", std::string("\x02\0\0\0", 4))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectDecodesAs(WithChunks(wav, "data", {c.chunk}), reference);
  }
}

TEST(WaveChunkWalk, FilesWhoseChunksOrFormatAreDamagedAreRefused) {
  // The fuzzer's find that libsndfile 1.2.0 never returns from: a list of a type of its own
  // whose entries' lengths wrap the reader's count, then a chunk longer than the file.
  const std::vector<uint8_t> found = RegressionFile();
  ASSERT_EQ(found.size(), 125u);

  const std::vector<uint8_t> wav =
      testsupport::WriteWavAs(testsupport::SineSignal(440, 0.5f, 2000, 22050), WavEncoding::kPcm16);
  const std::vector<RiffChunk> chunks = testsupport::SplitRiffChunks(wav);
  ASSERT_EQ(chunks.size(), 2u);
  const RiffChunk& format = chunks[0];
  const RiffChunk& sound = chunks[1];
  auto withFormat = [&](std::size_t at, std::vector<uint8_t> value) {
    RiffChunk changed = format;
    std::copy(value.begin(), value.end(), changed.body.begin() + static_cast<long>(at));
    return testsupport::JoinRiffChunks({changed, sound});
  };
  const std::vector<uint8_t> adpcm = testsupport::WriteWavAs(
      testsupport::SineSignal(440, 0.5f, 2000, 22050), WavEncoding::kImaAdpcm);
  std::vector<RiffChunk> adpcmChunks = testsupport::SplitRiffChunks(adpcm);
  for (RiffChunk& c : adpcmChunks)
    if (c.name == "fmt ") c.body[12] = c.body[13] = 0;
  RiffChunk shortFormat = format;
  shortFormat.body.resize(14);
  std::vector<uint8_t> formatPastTheEnd = testsupport::JoinRiffChunks({format, sound});
  SetLittle32(formatPastTheEnd, 16, 0x7FFFFFFF);
  std::vector<uint8_t> listPastTheEnd = WithChunks(wav, "data", {InfoList()});
  SetLittle32(listPastTheEnd, 12 + 8 + 16 + 4, 0x10000);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"the fuzzer's find", found},
      {"a RIFF file of another form", testsupport::JoinRiffChunks({format, sound}, "AVI ")},
      {"no format", testsupport::JoinRiffChunks({sound})},
      {"the sound before its format", testsupport::JoinRiffChunks({sound, format})},
      {"a format of 14 bytes", testsupport::JoinRiffChunks({shortFormat, sound})},
      {"a format chunk longer than the file", formatPastTheEnd},
      {"a list before the sound longer than the file", listPastTheEnd},
      {"no sound", testsupport::JoinRiffChunks({format, InfoList()})},
      {"bytes that are no chunk before the sound",
       testsupport::JoinRiffChunks({format, Chunk("\xff\xff\xff\xff", "ab"), sound})},
      {"no channels", withFormat(2, {0, 0})},
      {"1025 channels", withFormat(2, {0x01, 0x04})},
      {"a rate of 0", withFormat(4, {0, 0, 0, 0})},
      {"integer samples of no size", withFormat(14, {0, 0})},
      {"ADPCM without a block alignment", testsupport::JoinRiffChunks(adpcmChunks)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The walk is no stricter than the library: libsndfile alone reads none of these either
    // (the fuzzer's find it never returns from).
    if (c.bytes != found) {
      const LibsndfileRead library = ReadWithLibsndfile(c.bytes);
      EXPECT_TRUE(!library.opened || library.samples.empty());
    }
    kit::audio::WaveChunks walked;
    auto stream = kit::MakeMemoryStream(c.bytes);
    EXPECT_FALSE(kit::audio::WalkWaveChunks(*stream, walked));
    EXPECT_EQ(stream->Tell(), 0);
    std::vector<float> samples;
    EXPECT_EQ(DecodeAll(c.bytes, samples), nullptr);
    EXPECT_EQ(kit::CreateSoundFromFileImage(c.bytes.data(), c.bytes.size(), 3), -1);
  }
}

}  // namespace

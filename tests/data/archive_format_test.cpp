#include "data/archive_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "data/archive_keys.h"
#include "tests/support/archive_writer.h"

namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> MixedData(std::size_t size, uint32_t seed) {
  // Text-like runs with noise: compressible, but with matches of every distance form.
  std::mt19937 random(seed);
  static const char* words[] = {"hero ", "slime ", "potion ", "村人 ", "gold ", "\n", "MAP001 "};
  std::vector<uint8_t> out;
  while (out.size() < size) {
    if (random() % 5 == 0) {
      out.push_back(static_cast<uint8_t>(random()));
    } else {
      const char* w = words[random() % 7];
      out.insert(out.end(), w, w + std::strlen(w));
    }
  }
  out.resize(size);
  return out;
}

TEST(ArchiveKeys, CrcAndKeyMatchThePublishedCrc) {
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
  // "KQTRMZWP": even bytes "KTMW", odd bytes "QRZP".
  ArchiveKey key = CreateArchiveKey("KQTRMZWP", "KQTRMZWP");
  EXPECT_EQ(key, (ArchiveKey{83, 115, 60, 182, 47, 169, 242}));
  // Shorter than 4 bytes: extended by the default key text first.
  EXPECT_EQ(CreateArchiveKey("AB", "KQTRMZWP"), (ArchiveKey{171, 42, 201, 52, 7, 138, 167}));
  EXPECT_EQ(CreateArchiveKey("", "KQTRMZWP"), key);
}

TEST(ArchiveKeys, XorStartsAtTheKeyPositionModSeven) {
  ArchiveKey key{1, 2, 3, 4, 5, 6, 7};
  // A member of data size 10 starts at key byte 3; long buffers take the word-wise path.
  for (std::size_t size : {std::size_t{5}, std::size_t{200}}) {
    std::vector<uint8_t> buffer(size, 0);
    XorArchiveKey(buffer.data(), buffer.size(), 10, key);
    for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(buffer[i], key[(10 + i) % 7]) << i;
  }
}

TEST(ArchiveKeys, FileKeyTextRunsFromTheNameOutwardAndIsCut) {
  EXPECT_EQ(MakeFileKeyText("KEY", "FILE.TXT", {"INNER", "OUTER"}), "KEYFILE.TXTINNEROUTER");
  std::string longName(3000, 'N');
  EXPECT_EQ(MakeFileKeyText("KEY", longName, {"X"}).size(), kMaxFileKeyTextBytes);
}

TEST(ArchiveLz, DecodesHandMadeCodes) {
  // Escape 0x10. "abcd", then a match of length 4+1 at distance 4 (code h = 1 << 3, distance
  // form 0, byte 3), the literal escape as 0x10 0x10, and a code above the escape: 0x19 stands
  // for h = 0x18 (length 3 + 4 = 7) with distance byte 0 (distance 1: repeats the last byte).
  std::vector<uint8_t> stream = {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 'a', 'b', 'c', 'd',
                                 0x10, 0x08, 3, 0x10, 0x10, 'z', 0x10, 0x19, 0};
  std::string expected = "abcdabcda\x10zzzzzzzz";
  stream[0] = static_cast<uint8_t>(expected.size());
  stream[4] = static_cast<uint8_t>(stream.size());
  std::vector<uint8_t> out(expected.size());
  ASSERT_EQ(DecodeArchiveLz(stream.data(), stream.size(), out.data(), out.size()),
            static_cast<int64_t>(expected.size()));
  EXPECT_EQ(std::string(out.begin(), out.end()), expected);
  EXPECT_EQ(DecodeArchiveLz(stream.data(), stream.size(), nullptr, 0),
            static_cast<int64_t>(expected.size()));
}

TEST(ArchiveLz, RefusesDamagedStreams) {
  auto stream = [](std::vector<uint8_t> codes, uint8_t decoded) {
    std::vector<uint8_t> s = {decoded, 0, 0, 0, 0, 0, 0, 0, 0x10};
    for (uint8_t c : codes) s.push_back(c);
    s[4] = static_cast<uint8_t>(s.size());
    return s;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"distance before the output", stream({'a', 0x10, 0x00, 5}, 5)},
      {"distance form 3", stream({'a', 'b', 0x10, 0x03, 0, 0, 0, 0}, 6)},
      {"output past the decoded size", stream({'a', 'b', 'c'}, 2)},
      {"output short of the decoded size", stream({'a'}, 2)},
      {"escape at the end", stream({'a', 0x10}, 1)},
      {"distance bytes missing", stream({'a', 'b', 'c', 'd', 0x10, 0x09}, 9)},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(64);
    EXPECT_EQ(DecodeArchiveLz(c.bytes.data(), c.bytes.size(), out.data(), c.bytes[0]), -1)
        << c.what;
  }
  std::vector<uint8_t> head = stream({'a'}, 1);
  head[4] = 200;  // stream size past the input
  EXPECT_EQ(DecodeArchiveLz(head.data(), head.size(), nullptr, 0), -1);
}

TEST(ArchiveCoding, EncodersRoundTripThroughTheDecoders) {
  std::vector<uint8_t> random(5000);
  std::mt19937 generator(7);
  for (auto& b : random) b = static_cast<uint8_t>(generator());
  std::vector<uint8_t> skewed(3000, 'a');
  skewed[1000] = 'b';
  skewed[2999] = 0;
  const std::vector<std::vector<uint8_t>> inputs = {
      {}, Bytes("x"), std::vector<uint8_t>(100000, 0x10), random, skewed,
      MixedData(300000, 1),
      // Long matches (extra length byte) and 3-byte distances.
      [] {
        auto block = MixedData(70000, 2);
        auto twice = block;
        twice.insert(twice.end(), block.begin(), block.end());
        return twice;
      }(),
  };
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto& input = inputs[i];
    auto lz = testsupport::EncodeArchiveLzStream(input);
    std::vector<uint8_t> out(input.size());
    ASSERT_EQ(DecodeArchiveLz(lz.data(), lz.size(), out.data(), out.size()),
              static_cast<int64_t>(input.size())) << i;
    EXPECT_EQ(out, input) << i;

    auto huffman = testsupport::EncodeArchiveHuffmanStream(input);
    ASSERT_EQ(DecodeArchiveHuffman(huffman.data(), huffman.size(), nullptr, 0),
              static_cast<int64_t>(input.size())) << i;
    std::fill(out.begin(), out.end(), 0xEE);
    ASSERT_EQ(DecodeArchiveHuffman(huffman.data(), huffman.size(), out.data(), out.size()),
              static_cast<int64_t>(input.size())) << i;
    EXPECT_EQ(out, input) << i;
  }
}

TEST(ArchiveCoding, HuffmanStreamThatEndsEarlyIsRefused) {
  auto input = MixedData(4000, 3);
  auto huffman = testsupport::EncodeArchiveHuffmanStream(input);
  std::vector<uint8_t> out(input.size());
  for (std::size_t cut : {std::size_t{1}, std::size_t{40}, huffman.size() / 2, huffman.size() - 1}) {
    EXPECT_EQ(DecodeArchiveHuffman(huffman.data(), cut, out.data(), out.size()), -1) << cut;
  }
  // Too little room for the announced size.
  EXPECT_EQ(DecodeArchiveHuffman(huffman.data(), huffman.size(), out.data(), out.size() - 1), -1);
}

TEST(ArchiveCoding, HuffmanHeaderCountsTheWholeStream) {
  // The header's stream size is the byte size of the whole stream, header included.
  auto input = MixedData(1000, 4);
  auto huffman = testsupport::EncodeArchiveHuffmanStream(input);
  auto readBits = [&](uint64_t& position, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i, ++position) {
      value = (value << 1) | ((huffman[position / 8] >> (7 - position % 8)) & 1);
    }
    return value;
  };
  uint64_t position = 0;
  int a = static_cast<int>(readBits(position, 6));
  EXPECT_EQ(readBits(position, a + 1), input.size());
  int b = static_cast<int>(readBits(position, 6));
  EXPECT_EQ(readBits(position, b + 1), huffman.size());
}

TEST(ArchiveCoding, HuffmanTreeTiesGoToTheLowerNodeNumber) {
  // 253 symbols of weight 0 are joined first, the lowest numbers first, into node 507 (weight
  // 0). Then 507 + 'A' (the lower of the two 5s) makes 508 (5); 'B' and 508 tie at 5 and 'B',
  // the lower number, is branch 0 of 509 (10); 'C' and 509 tie at 10 and 'C' is branch 0 of the
  // root.
  std::array<int64_t, 256> weights{};
  weights['A'] = 5;
  weights['B'] = 5;
  weights['C'] = 10;
  ArchiveHuffmanTree tree;
  BuildArchiveHuffmanTree(weights, tree);
  EXPECT_EQ(tree.Child[256][0], 0);
  EXPECT_EQ(tree.Child[256][1], 1);
  EXPECT_EQ(tree.Child[508][0], 507);
  EXPECT_EQ(tree.Child[508][1], 'A');
  EXPECT_EQ(tree.Child[509][0], 'B');
  EXPECT_EQ(tree.Child[509][1], 508);
  EXPECT_EQ(tree.Child[510][0], 'C');
  EXPECT_EQ(tree.Child[510][1], 509);
  EXPECT_EQ(tree.Weight[510], 20);
}

TEST(ArchiveIndex, ParsesNamesAndDirectories) {
  testsupport::ArchiveOptions options;
  options.Keyed = false;
  options.TablesCompressed = false;
  testsupport::ArchiveWriter writer(options);
  writer.AddFile("Map/Sub/Deep.txt", Bytes("deep"));
  writer.AddFile("Top.dat", Bytes("top"));
  writer.AddFolder("Empty");
  auto archive = writer.Build();
  ArchiveHeader header = ParseArchiveHeader(archive.data(), archive.size());
  std::vector<uint8_t> tables;
  ASSERT_TRUE(DecodeArchiveTables(header, archive.data() + header.TablesStart,
                                  archive.size() - header.TablesStart, tables));
  ArchiveIndex index;
  ASSERT_TRUE(index.Build(header, tables));
  int deep = index.FindFile("map\\SUB/deep.TXT");
  ASSERT_GE(deep, 0);
  EXPECT_EQ(index.Entries()[deep].StoredName, "Deep.txt");
  EXPECT_EQ(index.FileKeyText(deep, "K"), "KDEEP.TXTSUBMAP");
  EXPECT_EQ(index.FindFile("Map/Sub/../../Top.dat"), index.FindFile("TOP.DAT"));
  EXPECT_EQ(index.FindFile("../Top.dat"), -1);  // ".." above the root
  EXPECT_EQ(index.FindFile("Map/Sub"), -1);     // a directory is not a file
  EXPECT_GE(index.FindDirectory("empty"), 0);
  EXPECT_EQ(index.FindDirectory("Top.dat"), -1);

  // The root's own file entry is never read: a packer may leave anything there.
  std::fill_n(tables.begin() + static_cast<std::ptrdiff_t>(header.FileTableOffset), 72, 0xFF);
  ArchiveIndex withoutRootEntry;
  ASSERT_TRUE(withoutRootEntry.Build(header, tables));
  EXPECT_GE(withoutRootEntry.FindFile("Map/Sub/Deep.txt"), 0);
}

TEST(ArchiveIndex, PartialMemberStoresTheRawMiddleAfterItsHuffmanStream) {
  // With K = 1 a 5000-byte member Huffman-codes its first and last 1024 bytes; the Huffman size
  // counts that stream alone, and the 2952 middle bytes follow it as they are.
  testsupport::ArchiveOptions options;
  options.Keyed = false;
  options.TablesCompressed = false;
  options.PartialKiB = 1;
  std::vector<uint8_t> data = MixedData(5000, 8);
  testsupport::ArchiveWriter writer(options);
  writer.AddFile("Partial.dat", data, testsupport::ArchiveCoding::Huffman);
  auto archive = writer.Build();
  ArchiveHeader header = ParseArchiveHeader(archive.data(), archive.size());
  std::vector<uint8_t> tables;
  ASSERT_TRUE(DecodeArchiveTables(header, archive.data() + header.TablesStart,
                                  archive.size() - header.TablesStart, tables));
  ArchiveIndex index;
  ASSERT_TRUE(index.Build(header, tables));
  const ArchiveFileEntry& entry = index.Entries()[index.FindFile("Partial.dat")].File;
  uint64_t stored = 0;
  ASSERT_TRUE(ArchiveStoredSize(entry, 1, stored));
  EXPECT_EQ(stored, entry.HuffmanSize + 2952);
  const uint8_t* middle = archive.data() + header.DataStart + entry.DataOffset + entry.HuffmanSize;
  EXPECT_TRUE(std::equal(data.begin() + 1024, data.end() - 1024, middle));
  EXPECT_EQ(DecodeArchiveHuffman(archive.data() + header.DataStart + entry.DataOffset,
                                 entry.HuffmanSize, nullptr, 0),
            2048);
  // Not larger than 2 x K KiB: coded whole.
  EXPECT_TRUE(ArchiveStoredSize(ArchiveFileEntry{.DataSize = 2048, .HuffmanSize = 700}, 1, stored));
  EXPECT_EQ(stored, 700u);
}

}  // namespace

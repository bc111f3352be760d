#include "data/archive_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "data/archive_keys.h"
#include "data/archive_reader.h"
#include "tests/data/data_test_support.h"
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

// A keyless archive whose tables are given: compressed as a packer stores them, or plain.
std::vector<uint8_t> ArchiveWithTables(const std::vector<uint8_t>& tables, uint64_t fileTable,
                                       uint64_t directoryTable, bool compressed) {
  ArchiveHeader header;
  header.Signature = kArchiveSignature;
  header.Version = kArchiveFormatVersion;
  header.TablesSize = static_cast<uint32_t>(tables.size());
  header.DataStart = kArchiveHeaderSize;
  header.TablesStart = kArchiveHeaderSize;
  header.FileTableOffset = fileTable;
  header.DirectoryTableOffset = directoryTable;
  header.CodePage = 65001;
  header.Flags = kArchiveFlagNoKey | (compressed ? 0 : kArchiveFlagTablesUncompressed);
  auto head = SerializeArchiveHeader(header);
  std::vector<uint8_t> archive(head.begin(), head.end());
  std::vector<uint8_t> stored =
      compressed ? testsupport::EncodeArchiveHuffmanStream(testsupport::EncodeArchiveLzStream(tables))
                 : tables;
  archive.insert(archive.end(), stored.begin(), stored.end());
  return archive;
}

void Put64(std::vector<uint8_t>& out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Tables whose root lists `entries` files that all share the name at offset 0, of `units` units;
// `directories` root records more list the same files again.
std::vector<uint8_t> SharedNameTables(uint16_t units, uint64_t entries, uint64_t& fileTable,
                                      uint64_t& directoryTable, int directories = 0) {
  std::vector<uint8_t> tables{static_cast<uint8_t>(units), static_cast<uint8_t>(units >> 8), 0, 0};
  for (int copy = 0; copy < 2; ++copy) {
    tables.insert(tables.end(), units * 4 - 4, 'N');
    tables.insert(tables.end(), 4, 0);
  }
  fileTable = tables.size();
  tables.insert(tables.end(), kArchiveFileEntrySize, 0);  // the root's own entry
  for (int d = 0; d < directories; ++d) {
    Put64(tables, 0), Put64(tables, kArchiveDirectoryAttribute);
    tables.insert(tables.end(), 24, 0);
    Put64(tables, (d + 1) * kArchiveDirectoryEntrySize), Put64(tables, 0);
    Put64(tables, kArchiveNone), Put64(tables, kArchiveNone);
  }
  for (uint64_t i = 0; i < entries; ++i) {
    Put64(tables, 0), Put64(tables, 0x20);
    tables.insert(tables.end(), 32, 0);  // times, data offset
    Put64(tables, 0), Put64(tables, kArchiveNone), Put64(tables, kArchiveNone);
  }
  directoryTable = tables.size();
  for (int d = 0; d <= directories; ++d) {
    Put64(tables, 0), Put64(tables, d == 0 ? kArchiveNone : 0);
    Put64(tables, d == 0 ? directories + entries : entries);
    Put64(tables, (d == 0 ? 1 : 1 + directories) * kArchiveFileEntrySize);
  }
  return tables;
}

TEST(ArchiveIndex, TablesThatHoldMoreThanARealArchiveAreRefused) {
  struct Case {
    const char* what;
    uint16_t units;
    uint64_t entries;
    int directories;
  };
  const Case cases[] = {
      // 2,000 entries sharing one name of 131 KB: over 1 GB of names from a small archive.
      {"one long name shared", 32768, 2000, 0},
      // A short name shared by many more entries than the name table can name.
      {"one short name shared", 4, 20000, 0},
      // 100 directories listing the same 1,000 records: more visits than records.
      {"records listed again", 4, 1000, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint64_t fileTable = 0, directoryTable = 0;
    auto tables = SharedNameTables(c.units, c.entries, fileTable, directoryTable, c.directories);
    std::vector<uint8_t> archive = ArchiveWithTables(tables, fileTable, directoryTable, true);
    EXPECT_LT(archive.size(), 64u * 1024);
    datatest::ResetLargestAllocation();
    ArchiveReader reader;
    EXPECT_FALSE(reader.OpenFromMemory(archive.data(), archive.size(), ""));
    EXPECT_FALSE(reader.IsOpen());
    // The decoded tables and a bounded index, never the names times the entries.
    EXPECT_LE(datatest::TotalAllocation(), 3 * tables.size() + 1024 * 1024);
  }
  // A few entries sharing a name of 255 characters stay within what the index may hold.
  uint64_t fileTable = 0, directoryTable = 0;
  auto tables = SharedNameTables(256, 20, fileTable, directoryTable);
  std::vector<uint8_t> archive = ArchiveWithTables(tables, fileTable, directoryTable, false);
  ArchiveReader reader;
  ASSERT_TRUE(reader.OpenFromMemory(archive.data(), archive.size(), ""));
  EXPECT_EQ(reader.Index().Entries().size(), 20u);
}

TEST(ArchiveIndex, WriterUpperCasesAsciiLettersOnly) {
  // The trail byte 66 of "デ" (83 66 in code page 932) and the bytes 77 6D of "海" (U+6D77 in
  // UTF-16) look like 'f', 'w' and 'm' but are parts of other characters: they stay as they are.
  struct Case {
    uint32_t codePage;
    std::string name;
    std::string upper;
  };
  const Case cases[] = {
      {932, "デa.txt", std::string("\x83\x66" "A.TXT")},
      {1200, "海a", std::string("\x77\x6D" "A\0", 4)},
      {65001, "éa.txt", "éA.TXT"},
  };
  for (const Case& c : cases) {
    testsupport::ArchiveOptions options;
    options.Keyed = false;
    options.TablesCompressed = false;
    options.CodePage = c.codePage;
    testsupport::ArchiveWriter writer(options);
    writer.AddFile(c.name, Bytes("x"));
    auto archive = writer.Build();
    ArchiveHeader header = ParseArchiveHeader(archive.data(), archive.size());
    std::vector<uint8_t> tables;
    ASSERT_TRUE(DecodeArchiveTables(header, archive.data() + header.TablesStart,
                                    archive.size() - header.TablesStart, tables));
    ArchiveIndex index;
    ASSERT_TRUE(index.Build(header, tables));
    int entry = index.FindFile(c.name);
    ASSERT_GE(entry, 0) << c.codePage;
    EXPECT_EQ(index.Entries()[entry].UpperName, c.upper) << c.codePage;
  }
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

/*
 * Builds archives and key files in memory and can write the bytes to disk. AddFolder and AddFile
 * only collect a tree of nodes; Build then orders the nodes, writes the names, packs and keys each
 * file's bytes, and joins header, data area and tables. The LZ and Huffman encoders stand on their
 * own and can be chained, LZ first. The header is filled in last, because its offsets depend on
 * the sizes of the other parts, although it is placed first. BuildArchiveKeyFile takes no part in
 * building an archive.
 */
#include "tests/support/archive_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "data/archive_format.h"
#include "data/archive_key_file.h"
#include "data/archive_keys.h"
#include "data/scrambler.h"
#include "platform/codepage.h"

namespace testsupport {
namespace {

// A name in the archive's code page (names are given in UTF-8).
std::string NameInCodePage(const std::string& name, uint32_t codePage) {
  if (codePage == 65001) return name;
  if (codePage == 1200) {
    std::string bytes;
    for (char16_t unit : kit::Utf8ToUtf16(name)) {
      bytes.push_back(static_cast<char>(unit & 0xFF));
      bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
  }
  return kit::Utf16ToCodePage(static_cast<int>(codePage), kit::Utf8ToUtf16(name));
}

// Writes value lowest byte first; whatever lies above the given width is dropped. Put(out, 300, 2)
// appends 0x2C, 0x01.
void Put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Bits written most significant first (the Huffman header).
class MsbBitWriter {
 public:
  void Write(uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (bits_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
      ++bits_;
    }
  }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t bits_ = 0;
};

// Bits needed to write value, with 1 as the result for 0. The test on length comes first because
// shifting a 64-bit value by 64 is undefined.
int BitLength(uint64_t value) {
  int length = 1;
  while (length < 64 && (value >> length) != 0) ++length;
  return length;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// LZ: greedy matching over a hash chain of 4-byte sequences.

std::vector<uint8_t> EncodeArchiveLzStream(const std::vector<uint8_t>& data) {
  // The limits come from the token layout below. A match length is stored less 4 in 13 bits (5 in
  // the token, 8 in an extra byte), so it is at most 8191 + 4; a distance is stored less 1 in at
  // most three bytes, so it is at most 1 << 24.
  constexpr std::size_t kMinMatch = 4;
  constexpr std::size_t kMaxMatch = 8191 + 4;
  constexpr std::size_t kMaxDistance = 1u << 24;
  constexpr int kHashBits = 16;
  constexpr int kChainDepth = 16;

  std::array<std::size_t, 256> counts{};
  for (uint8_t b : data) ++counts[b];
  // The rarest byte value becomes the escape, the lowest one on a tie, because each literal
  // occurrence of it costs two bytes.
  uint8_t escape = static_cast<uint8_t>(std::min_element(counts.begin(), counts.end()) -
                                        counts.begin());

  std::vector<uint8_t> out;
  Put(out, data.size(), 4);
  Put(out, 0, 4);  // stream size, filled in at the end
  out.push_back(escape);

  // head holds the newest position for each hash, and previous links a position to the next older
  // one with the same hash; -1 ends a chain.
  std::vector<int64_t> head(1u << kHashBits, -1);
  std::vector<int64_t> previous(data.size(), -1);
  auto hashAt = [&](std::size_t i) {
    uint32_t v = data[i] | (data[i + 1] << 8) | (data[i + 2] << 16) |
                 (static_cast<uint32_t>(data[i + 3]) << 24);
    return (v * 2654435761u) >> (32 - kHashBits);
  };
  auto insert = [&](std::size_t i) {
    if (i + kMinMatch > data.size()) return;
    uint32_t h = hashAt(i);
    previous[i] = head[h];
    head[h] = static_cast<int64_t>(i);
  };

  std::size_t i = 0;
  while (i < data.size()) {
    std::size_t bestLength = 0, bestDistance = 0;
    if (i + kMinMatch <= data.size()) {
      int64_t candidate = head[hashAt(i)];
      for (int depth = 0; candidate >= 0 && depth < kChainDepth; ++depth) {
        std::size_t distance = i - static_cast<std::size_t>(candidate);
        if (distance > kMaxDistance) break;
        std::size_t limit = std::min(kMaxMatch, data.size() - i);
        // Counted from the first byte, since equal hashes do not prove equal bytes. A match may
        // run past position i into itself: in "aaaaa" one literal is followed by a match of length
        // 4 at distance 1, so a decoder has to copy byte by byte.
        std::size_t length = 0;
        while (length < limit && data[candidate + length] == data[i + length]) ++length;
        if (length > bestLength) {
          bestLength = length;
          bestDistance = distance;
          if (length == limit) break;
        }
        candidate = previous[candidate];
      }
    }
    if (bestLength >= kMinMatch) {
      std::size_t length = bestLength - kMinMatch;
      std::size_t distance = bestDistance - 1;
      unsigned distanceForm = distance < 0x100 ? 0 : distance < 0x10000 ? 1 : 2;
      // The low five length bits stand on top, then a mark for the extra length byte, then the
      // distance width. A match of 40 at distance 300 has length field 36 and distance field 299,
      // which gives 4 << 3 | 4 | 1 = 37, an extra byte 1 and two distance bytes.
      unsigned h = static_cast<unsigned>(((length & 31) << 3) | (length >= 32 ? 4 : 0) |
                                         distanceForm);
      out.push_back(escape);
      // A doubled escape stands for the literal byte, so token values from the escape up are moved
      // by one. The highest token is 254 (31 << 3 | 4 | 2), so the moved value still fits a byte.
      out.push_back(static_cast<uint8_t>(h < escape ? h : h + 1));
      if (length >= 32) out.push_back(static_cast<uint8_t>(length >> 5));
      Put(out, distance, static_cast<int>(distanceForm) + 1);
      for (std::size_t k = 0; k < bestLength; ++k) insert(i + k);
      i += bestLength;
    } else {
      out.push_back(data[i]);
      if (data[i] == escape) out.push_back(escape);
      insert(i);
      ++i;
    }
  }
  uint32_t streamSize = static_cast<uint32_t>(out.size());
  for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<uint8_t>(streamSize >> (8 * k));
  return out;
}

// ---------------------------------------------------------------------------------------------
// Huffman

std::vector<uint8_t> EncodeArchiveHuffmanStream(const std::vector<uint8_t>& data) {
  // Weights: the byte counts, scaled so that every weight and every step between neighbours
  // fits the 16-bit magnitudes of the header.
  std::array<uint64_t, 256> counts{};
  for (uint8_t b : data) ++counts[b];
  uint64_t most = *std::max_element(counts.begin(), counts.end());
  std::array<int64_t, 511> weight{};
  for (int s = 0; s < 256; ++s) {
    uint64_t w = counts[s];
    // A byte that occurs keeps a weight above 0: with a highest count of 131070, a count of 1
    // would scale to 0 and is raised to 1.
    if (most > 0xFFFF && w != 0) w = std::max<uint64_t>(1, w * 0xFFFF / most);
    weight[s] = static_cast<int64_t>(w);
  }
  std::array<int64_t, 256> weights;
  std::copy_n(weight.begin(), 256, weights.begin());

  // The tree, built as the format tells it: for each new node scan the nodes without a parent in
  // number order, the lightest becomes branch 0 and the lightest of the others branch 1, a later
  // node replacing a candidate only when strictly lighter.
  std::array<int, 511> parent;
  parent.fill(-1);
  std::array<int, 511> branch{};  // which branch of its parent a node is
  // Nodes 0 to 255 are the byte values and 256 to 510 the joined ones, with 510 as the root.
  // Values that do not occur take part with weight 0, so every byte value has a code, even for
  // empty input.
  for (int node = 256; node < 511; ++node) {
    int m = -1;
    for (int k = 0; k < node; ++k) {
      if (parent[k] == -1 && (m == -1 || weight[k] < weight[m])) m = k;
    }
    int o = -1;
    for (int k = 0; k < node; ++k) {
      if (parent[k] == -1 && k != m && (o == -1 || weight[k] < weight[o])) o = k;
    }
    weight[node] = weight[m] + weight[o];
    parent[m] = node;
    branch[m] = 0;
    parent[o] = node;
    branch[o] = 1;
  }
  // Codes: branch sequences from the root.
  std::array<std::vector<uint8_t>, 256> codes;
  for (int s = 0; s < 256; ++s) {
    for (int node = s; node != 510; node = parent[node]) codes[s].push_back(branch[node]);
    std::reverse(codes[s].begin(), codes[s].end());
  }
  // Data bits, least significant bit of each byte first.
  std::vector<uint8_t> coded;
  uint64_t bit = 0;
  for (uint8_t b : data) {
    for (uint8_t c : codes[b]) {
      if (bit % 8 == 0) coded.push_back(0);
      if (c) coded.back() |= static_cast<uint8_t>(1u << (bit % 8));
      ++bit;
    }
  }

  // Each weight is written as its step from the one before: a 3-bit group, a sign bit and group *
  // 2 + 2 bits of magnitude. A step of -300 needs 9 bits, so it gets group 4 with 10 bits; group 7
  // gives the widest, 16. Both size fields are preceded by their width less 1 in 6 bits.
  auto header = [&](uint64_t streamSize, int streamBits) {
    MsbBitWriter bits;
    int sizeBits = BitLength(data.size());
    bits.Write(sizeBits - 1, 6);
    bits.Write(data.size(), sizeBits);
    bits.Write(streamBits - 1, 6);
    bits.Write(streamSize, streamBits);
    for (int s = 0; s < 256; ++s) {
      int64_t delta = s == 0 ? weights[0] : weights[s] - weights[s - 1];
      uint64_t magnitude = static_cast<uint64_t>(delta < 0 ? -delta : delta);
      int group = 0;
      while (group * 2 + 2 < BitLength(magnitude)) ++group;
      bits.Write(group, 3);
      bits.Write(s != 0 && delta < 0 ? 1 : 0, 1);
      bits.Write(magnitude, group * 2 + 2);
    }
    return std::move(bits.Bytes());
  };
  // The stream size counts the whole stream, header included; its own width is found by trying.
  std::vector<uint8_t> head;
  // The header's length depends on the width of the size field, not on its value, so a trial with
  // size 0 gives the true total, and the first width that holds it is taken. For empty input,
  // width 8 gives 1557 bits, which is 195 bytes, and 195 fits in 8 bits.
  for (int streamBits = 1; streamBits <= 64; ++streamBits) {
    head = header(0, streamBits);
    uint64_t total = head.size() + coded.size();
    if (BitLength(total) <= streamBits) {
      head = header(total, streamBits);
      break;
    }
  }
  head.insert(head.end(), coded.begin(), coded.end());
  return head;
}

// ---------------------------------------------------------------------------------------------
// Archives

ArchiveWriter::ArchiveWriter(ArchiveOptions options) : options_(std::move(options)) {
  // The root stays node 0; FolderFor, AddFile and Build use that index directly.
  Node root;
  root.IsFolder = true;
  nodes_.push_back(root);
}

// Walks the path from the root, creates folders as needed and returns the index of the last one.
// Empty parts are skipped, so "a//b/" means "a/b" and an empty path means the root. Names are
// compared exactly: "Data" and "data" become two folders.
int ArchiveWriter::FolderFor(const std::string& path) {
  int current = 0;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    int found = -1;
    for (int child : nodes_[current].Children) {
      if (nodes_[child].IsFolder && nodes_[child].Name == part) found = child;
    }
    if (found < 0) {
      Node folder;
      folder.Name = part;
      folder.IsFolder = true;
      found = static_cast<int>(nodes_.size());
      nodes_.push_back(folder);
      nodes_[current].Children.push_back(found);
    }
    current = found;
  }
  return current;
}

void ArchiveWriter::AddFolder(const std::string& path) { FolderFor(path); }

void ArchiveWriter::AddFile(const std::string& path, std::vector<uint8_t> bytes,
                            ArchiveCoding coding) {
  std::size_t slash = path.rfind('/');
  int folder = slash == std::string::npos ? 0 : FolderFor(path.substr(0, slash));
  Node file;
  file.Name = slash == std::string::npos ? path : path.substr(slash + 1);
  file.Bytes = std::move(bytes);
  file.Coding = coding;
  // Taken after FolderFor, which may have added nodes itself. The same path added twice gives two
  // entries.
  int index = static_cast<int>(nodes_.size());
  nodes_.push_back(std::move(file));
  nodes_[folder].Children.push_back(index);
}

std::vector<uint8_t> ArchiveWriter::Build() const {
  const std::string keyText =
      options_.KeyText.empty() ? DefaultArchiveKeyText() : options_.KeyText;
  const std::string defaultKey = DefaultArchiveKeyText();

  // File table order: the root's own entry, then each folder's entries together, folders taken
  // breadth first; the directory records follow the same order (the root's first).
  std::vector<int> fileOrder{0};
  std::vector<int> folderOrder{0};
  std::vector<int> entryOfNode(nodes_.size(), -1), recordOfNode(nodes_.size(), -1);
  std::vector<int> firstEntry(nodes_.size(), 0), parentOf(nodes_.size(), -1);
  entryOfNode[0] = 0;
  recordOfNode[0] = 0;
  // An index loop is needed because folderOrder grows while it is walked. If the root holds folder
  // A, which holds g, and then file f, the entries are root, A, f, g; the root's children start at
  // entry 1 and A's at entry 3.
  for (std::size_t f = 0; f < folderOrder.size(); ++f) {
    int folder = folderOrder[f];
    firstEntry[folder] = static_cast<int>(fileOrder.size());
    for (int child : nodes_[folder].Children) {
      entryOfNode[child] = static_cast<int>(fileOrder.size());
      fileOrder.push_back(child);
      parentOf[child] = folder;
      if (nodes_[child].IsFolder) {
        recordOfNode[child] = static_cast<int>(folderOrder.size());
        folderOrder.push_back(child);
      }
    }
  }

  // Name table.
  std::vector<uint8_t> names;
  std::vector<uint64_t> nameOffset(nodes_.size());
  for (int node : fileOrder) {
    const std::string name = NameInCodePage(nodes_[node].Name, options_.CodePage);
    std::string upper = UpperCaseArchiveName(name, options_.CodePage);
    // Length in four-byte units with at least one zero byte at the end: 3 bytes take one unit, 4
    // take two. Both spellings share it, so the upper-cased name has to fit the same room.
    std::size_t units = (name.size() + 4) / 4;
    nameOffset[node] = names.size();
    Put(names, units, 2);
    uint16_t parity = 0;
    for (unsigned char c : upper) parity = static_cast<uint16_t>(parity + c);
    Put(names, parity, 2);
    std::vector<uint8_t> padded(units * 4, 0);
    std::copy(upper.begin(), upper.end(), padded.begin());
    names.insert(names.end(), padded.begin(), padded.end());
    std::fill(padded.begin(), padded.end(), 0);
    std::copy(name.begin(), name.end(), padded.begin());
    names.insert(names.end(), padded.begin(), padded.end());
  }

  // Data area and file entries.
  std::vector<uint8_t> dataArea;
  std::vector<uint8_t> fileTable;
  const uint64_t none = ~0ull;
  for (int node : fileOrder) {
    const Node& n = nodes_[node];
    uint64_t dataOffset = 0, dataSize = 0, lzSize = none, huffmanSize = none;
    if (n.IsFolder) {
      dataOffset = static_cast<uint64_t>(recordOfNode[node]) * 32;
    } else {
      dataOffset = dataArea.size();
      dataSize = n.Bytes.size();
      std::vector<uint8_t> stored;
      std::vector<uint8_t> target = n.Bytes;
      if (n.Coding == ArchiveCoding::Lz || n.Coding == ArchiveCoding::HuffmanLz) {
        target = EncodeArchiveLzStream(n.Bytes);
        lzSize = target.size();
      }
      if (n.Coding == ArchiveCoding::Huffman || n.Coding == ArchiveCoding::HuffmanLz) {
        // Large targets have only their two ends coded, as one stream, and the middle follows raw.
        // With PartialKiB 10 and a target of 50 KiB, 20 KiB are coded and 30 KiB copied; exactly
        // 20 KiB would be coded whole, as is any size at 255. huffmanSize counts the coded stream
        // alone.
        std::size_t piece = static_cast<std::size_t>(options_.PartialKiB) * 1024;
        if (options_.PartialKiB != 255 && target.size() > 2 * piece) {
          std::vector<uint8_t> ends(target.begin(), target.begin() + piece);
          ends.insert(ends.end(), target.end() - piece, target.end());
          stored = EncodeArchiveHuffmanStream(ends);
          huffmanSize = stored.size();
          stored.insert(stored.end(), target.begin() + piece, target.end() - piece);
        } else {
          stored = EncodeArchiveHuffmanStream(target);
          huffmanSize = stored.size();
        }
      } else {
        stored = std::move(target);
      }
      if (options_.Keyed) {
        std::vector<std::string_view> folders;
        std::vector<std::string> upperFolders;
        for (int f = parentOf[node]; f > 0; f = parentOf[f]) {
          upperFolders.push_back(UpperCaseArchiveName(
              NameInCodePage(nodes_[f].Name, options_.CodePage), options_.CodePage));
        }
        // The views are taken only once upperFolders is complete, because growing it could move
        // the strings they point to.
        for (const std::string& u : upperFolders) folders.push_back(u);
        std::string fileKey = MakeFileKeyText(
            keyText,
            UpperCaseArchiveName(NameInCodePage(n.Name, options_.CodePage), options_.CodePage),
            folders);
        XorArchiveKey(stored.data(), stored.size(), dataSize,
                      CreateArchiveKey(fileKey, defaultKey));
      }
      dataArea.insert(dataArea.end(), stored.begin(), stored.end());
    }
    // Nine fields of 8 bytes make up the 72-byte entry by which the directory offsets below are
    // counted.
    Put(fileTable, nameOffset[node], 8);
    Put(fileTable, n.IsFolder ? 0x10 : 0x20, 8);
    Put(fileTable, 0x01D0000000000000ull + node, 8);  // creation time
    Put(fileTable, 0x01D0000000000000ull + node, 8);  // last access time
    Put(fileTable, 0x01D0000000000000ull + node, 8);  // last write time
    Put(fileTable, dataOffset, 8);
    Put(fileTable, dataSize, 8);
    Put(fileTable, lzSize, 8);
    Put(fileTable, huffmanSize, 8);
  }

  std::vector<uint8_t> directoryTable;
  for (int folder : folderOrder) {
    Put(directoryTable, static_cast<uint64_t>(entryOfNode[folder]) * 72, 8);
    Put(directoryTable, folder == 0 ? none : static_cast<uint64_t>(recordOfNode[parentOf[folder]]) * 32,
        8);
    Put(directoryTable, nodes_[folder].Children.size(), 8);
    Put(directoryTable, static_cast<uint64_t>(firstEntry[folder]) * 72, 8);
  }

  std::vector<uint8_t> tables = names;
  tables.insert(tables.end(), fileTable.begin(), fileTable.end());
  tables.insert(tables.end(), directoryTable.begin(), directoryTable.end());
  std::vector<uint8_t> storedTables =
      options_.TablesCompressed ? EncodeArchiveHuffmanStream(EncodeArchiveLzStream(tables))
                                : tables;
  // The tables are keyed with the key text itself, not a file key, since a file key is made from
  // names that the tables hold.
  if (options_.Keyed) {
    XorArchiveKey(storedTables.data(), storedTables.size(), 0,
                  CreateArchiveKey(keyText, defaultKey));
  }

  ArchiveHeader header;
  header.Signature = options_.Signature;
  header.Version = options_.Version;
  // This is the size before packing. The two table offsets likewise count within the unpacked
  // tables, while DataStart and TablesStart count from the start of the archive.
  header.TablesSize = static_cast<uint32_t>(tables.size());
  header.DataStart = kArchiveHeaderSize;
  header.TablesStart = kArchiveHeaderSize + dataArea.size();
  header.FileTableOffset = names.size();
  header.DirectoryTableOffset = names.size() + fileTable.size();
  header.CodePage = options_.CodePage;
  header.Flags = (options_.Keyed ? 0u : kArchiveFlagNoKey) |
                 (options_.TablesCompressed ? 0u : kArchiveFlagTablesUncompressed) |
                 (static_cast<uint32_t>(options_.DataKind) << 16);
  header.PartialKiB = options_.PartialKiB;
  auto head = SerializeArchiveHeader(header);
  std::vector<uint8_t> archive(head.begin(), head.end());
  archive.insert(archive.end(), dataArea.begin(), dataArea.end());
  archive.insert(archive.end(), storedTables.begin(), storedTables.end());
  return archive;
}

bool ArchiveWriter::WriteTo(const std::string& filePath) const {
  return WriteBytesToFile(filePath, Build());
}

bool WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::error_code error;
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, error);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  // Empty input skips fwrite and leaves an empty file. fclose runs even after a short write, and
  // its own result counts because buffered bytes may fail only then.
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// ---------------------------------------------------------------------------------------------
// Key files

std::vector<uint8_t> BuildArchiveKeyFile(const std::string& keyText, int selector,
                                         uint8_t scrambleKey, uint32_t fillerSeed) {
  // Zero would stay zero through every shift and xor below, so it is replaced by 1.
  uint32_t state = fillerSeed == 0 ? 1 : fillerSeed;
  auto next = [&]() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  // The length is stored in one byte, so the key text may have at most 255 bytes. For 10 bytes the
  // position list takes 20 and the filler 62, which leaves more places than are needed.
  std::size_t length = keyText.size();
  std::size_t listEnd = kKeyFilePositionsOffset + 2 * length;
  std::size_t fillerSize = 32 + 3 * length;
  std::vector<uint8_t> bytes(listEnd + fillerSize);
  for (std::size_t i = listEnd; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(next());
  bytes[1] = 'K';
  bytes[2] = 'F';
  bytes[kKeyFileMarkerOffset] = kKeyFileMarker;
  bytes[kKeyFileSelectorOffset] = static_cast<uint8_t>(selector);
  bytes[kKeyFileLengthOffset] = static_cast<uint8_t>(length);
  bytes[kKeyFileSizeOffset] = static_cast<uint8_t>(bytes.size());
  bytes[kKeyFileSizeOffset + 1] = static_cast<uint8_t>(bytes.size() >> 8);
  // Distinct positions for the key text's bytes, in no particular order.
  std::vector<std::size_t> positions;
  for (std::size_t i = listEnd; i < bytes.size(); ++i) positions.push_back(i);
  // Shuffling keeps each position in the list exactly once, so no two key bytes can land on the
  // same place.
  for (std::size_t i = positions.size(); i > 1; --i) std::swap(positions[i - 1], positions[next() % i]);
  for (std::size_t i = 0; i < length; ++i) {
    std::size_t at = kKeyFilePositionsOffset + 2 * i;
    bytes[at] = static_cast<uint8_t>(positions[i]);
    bytes[at + 1] = static_cast<uint8_t>(positions[i] >> 8);
    bytes[positions[i]] = static_cast<uint8_t>(keyText[i]);
  }
  uint8_t* body = bytes.data() + kKeyFileBodyStart;
  std::size_t bodySize = bytes.size() - kKeyFileBodyStart;
  // Computed once the body is complete and before it is scrambled, so the value belongs to the
  // plain bytes. A scrambleKey of 0 leaves the body plain.
  bytes[3] = ComputeCheckValue(body, bodySize);
  bytes[0] = scrambleKey;
  if (scrambleKey != 0) ApplyScramblePass(body, bodySize, scrambleKey);
  return bytes;
}

}  // namespace testsupport

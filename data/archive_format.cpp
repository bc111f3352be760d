#include "data/archive_format.h"

#include <algorithm>
#include <cstring>
#include <queue>

#include "platform/codepage.h"

namespace {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Get64(const uint8_t* p) {
  return static_cast<uint64_t>(Get32(p)) | (static_cast<uint64_t>(Get32(p + 4)) << 32);
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// a + b <= limit without overflow.
bool FitsWithin(uint64_t a, uint64_t b, uint64_t limit) { return a <= limit && b <= limit - a; }

}  // namespace

ArchiveHeader ParseArchiveHeader(const uint8_t* bytes, std::size_t size) {
  uint8_t full[kArchiveHeaderSize] = {};
  std::memcpy(full, bytes, std::min(size, kArchiveHeaderSize));
  ArchiveHeader header;
  header.Signature = Get16(full);
  header.Version = Get16(full + 2);
  header.TablesSize = Get32(full + 4);
  header.DataStart = Get64(full + 8);
  header.TablesStart = Get64(full + 16);
  header.FileTableOffset = Get64(full + 24);
  header.DirectoryTableOffset = Get64(full + 32);
  header.CodePage = Get32(full + 40);
  switch (header.CodePage) {
    case 932: case 936: case 949: case 950: case 1200: case 1201: case 1252:
    case 32764: case 32766: case 32767: case 65001:
      break;
    default:
      header.CodePage = 932;
  }
  header.Flags = Get32(full + 44);
  header.PartialKiB = full[48];
  return header;
}

std::array<uint8_t, kArchiveHeaderSize> SerializeArchiveHeader(const ArchiveHeader& header) {
  std::array<uint8_t, kArchiveHeaderSize> bytes{};
  Put16(bytes.data(), header.Signature);
  Put16(bytes.data() + 2, header.Version);
  Put32(bytes.data() + 4, header.TablesSize);
  Put64(bytes.data() + 8, header.DataStart);
  Put64(bytes.data() + 16, header.TablesStart);
  Put64(bytes.data() + 24, header.FileTableOffset);
  Put64(bytes.data() + 32, header.DirectoryTableOffset);
  Put32(bytes.data() + 40, header.CodePage);
  Put32(bytes.data() + 44, header.Flags);
  bytes[48] = header.PartialKiB;
  return bytes;
}

bool IsReadableArchiveHeader(const ArchiveHeader& header) {
  return header.Signature == kArchiveSignature && header.Version == kArchiveFormatVersion;
}

int ClassifyArchiveHeader(const ArchiveHeader& header) {
  if (header.Signature != kArchiveSignature) return kProbeNotArchive;
  if (header.Version != kArchiveFormatVersion) return kProbeOlderFormat;
  switch (header.DataKind()) {
    case 0: return 10;
    case 300: return 11;
    case 314: return 12;
    case 1000: return 1000;
    default: return kProbeUnknownKind;
  }
}

ArchiveFileEntry ParseArchiveFileEntry(const uint8_t* p) {
  ArchiveFileEntry entry;
  entry.NameOffset = Get64(p);
  entry.Attributes = Get64(p + 8);
  entry.CreationTime = Get64(p + 16);
  entry.LastAccessTime = Get64(p + 24);
  entry.LastWriteTime = Get64(p + 32);
  entry.DataOffset = Get64(p + 40);
  entry.DataSize = Get64(p + 48);
  entry.LzSize = Get64(p + 56);
  entry.HuffmanSize = Get64(p + 64);
  return entry;
}

ArchiveDirectoryEntry ParseArchiveDirectoryEntry(const uint8_t* p) {
  ArchiveDirectoryEntry entry;
  entry.FileEntryOffset = Get64(p);
  entry.ParentOffset = Get64(p + 8);
  entry.EntryCount = Get64(p + 16);
  entry.FirstEntryOffset = Get64(p + 24);
  return entry;
}

// ---------------------------------------------------------------------------------------------
// Keys

uint32_t Crc32(const uint8_t* bytes, std::size_t size) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

ArchiveKey CreateArchiveKey(std::string_view keyText, std::string_view defaultKeyText) {
  std::string text(keyText);
  if (text.size() < 4) text.append(defaultKeyText);
  std::string even, odd;
  for (std::size_t i = 0; i < text.size(); ++i) (i % 2 == 0 ? even : odd).push_back(text[i]);
  uint32_t first = Crc32(reinterpret_cast<const uint8_t*>(even.data()), even.size());
  uint32_t second = Crc32(reinterpret_cast<const uint8_t*>(odd.data()), odd.size());
  ArchiveKey key{};
  for (int i = 0; i < 4; ++i) key[i] = static_cast<uint8_t>(first >> (8 * i));
  for (int i = 0; i < 3; ++i) key[4 + i] = static_cast<uint8_t>(second >> (8 * i));
  return key;
}

std::string MakeFileKeyText(std::string_view archiveKeyText, std::string_view upperName,
                            const std::vector<std::string_view>& directoryUpperNames) {
  std::string text(archiveKeyText);
  text.append(upperName);
  for (std::string_view name : directoryUpperNames) {
    if (text.size() >= kMaxFileKeyTextBytes) break;
    text.append(name);
  }
  if (text.size() > kMaxFileKeyTextBytes) text.resize(kMaxFileKeyTextBytes);
  return text;
}

void XorArchiveKey(uint8_t* buffer, std::size_t size, uint64_t keyPosition, const ArchiveKey& key) {
  if (size == 0) return;
  // 56 bytes (the least common multiple of 7 and 8) of the key stream, starting at the key
  // position, let the bulk be combined a word at a time.
  uint8_t pattern[56];
  std::size_t start = static_cast<std::size_t>(keyPosition % kArchiveKeySize);
  for (std::size_t i = 0; i < 56; ++i) pattern[i] = key[(start + i) % kArchiveKeySize];
  uint64_t words[7];
  std::memcpy(words, pattern, sizeof(words));
  std::size_t i = 0;
  for (; i + 56 <= size; i += 56) {
    for (int w = 0; w < 7; ++w) {
      uint64_t value;
      std::memcpy(&value, buffer + i + 8 * w, 8);
      value ^= words[w];
      std::memcpy(buffer + i + 8 * w, &value, 8);
    }
  }
  for (std::size_t j = 0; i < size; ++i, ++j) buffer[i] ^= pattern[j];
}

namespace {

// Whether a byte opens a two-byte character in a double-byte code page.
bool IsLeadByte(uint8_t byte, uint32_t codePage) {
  switch (codePage) {
    case 932: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936: case 949: case 950: return byte >= 0x81 && byte <= 0xFE;
    default: return false;
  }
}

}  // namespace

std::string UpperCaseArchiveName(std::string_view name, uint32_t codePage) {
  std::string upper(name);
  auto fold = [](char& c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  };
  if (codePage == 1200 || codePage == 1201 || codePage == 32766 || codePage == 32767) {
    // Wide code units: a unit is a letter when its low byte is one and its other bytes are 0.
    const std::size_t unit = codePage == 1200 || codePage == 1201 ? 2 : 4;
    const bool bigEndian = codePage == 1201 || codePage == 32767;
    for (std::size_t i = 0; i + unit <= upper.size(); i += unit) {
      std::size_t low = bigEndian ? i + unit - 1 : i;
      bool others = false;
      for (std::size_t b = i; b < i + unit; ++b) others = others || (b != low && upper[b] != 0);
      if (!others) fold(upper[low]);
    }
    return upper;
  }
  for (std::size_t i = 0; i < upper.size(); ++i) {
    if (IsLeadByte(static_cast<uint8_t>(upper[i]), codePage)) {
      ++i;  // the trail byte stays as it is
      continue;
    }
    fold(upper[i]);
  }
  return upper;
}

// ---------------------------------------------------------------------------------------------
// LZ

int64_t DecodeArchiveLz(const uint8_t* in, std::size_t inSize, uint8_t* out,
                        std::size_t outCapacity) {
  if (in == nullptr || inSize < 9) return -1;
  uint64_t decodedSize = Get32(in);
  uint64_t streamSize = Get32(in + 4);
  uint8_t escape = in[8];
  if (streamSize < 9 || streamSize > inSize) return -1;
  if (out == nullptr) return static_cast<int64_t>(decodedSize);
  if (decodedSize > outCapacity) return -1;
  const uint8_t* p = in + 9;
  const uint8_t* end = in + streamSize;
  uint8_t* o = out;
  uint8_t* oEnd = out + decodedSize;
  while (p < end) {
    uint8_t c = *p++;
    if (c != escape) {
      if (o == oEnd) return -1;
      *o++ = c;
      continue;
    }
    if (p == end) return -1;
    uint8_t code = *p++;
    if (code == escape) {
      if (o == oEnd) return -1;
      *o++ = escape;
      continue;
    }
    unsigned h = code > escape ? code - 1u : code;
    std::size_t length = h >> 3;
    if (h & 4) {
      if (p == end) return -1;
      length += static_cast<std::size_t>(*p++) << 5;
    }
    length += 4;
    unsigned distanceBytes = (h & 3) + 1;
    // The format has distances of 1, 2 and 3 bytes only: a fourth form is a damaged stream.
    if (distanceBytes == 4) return -1;
    if (static_cast<std::size_t>(end - p) < distanceBytes) return -1;
    std::size_t distance = p[0];
    if (distanceBytes >= 2) distance |= static_cast<std::size_t>(p[1]) << 8;
    if (distanceBytes == 3) distance |= static_cast<std::size_t>(p[2]) << 16;
    p += distanceBytes;
    distance += 1;
    if (distance > static_cast<std::size_t>(o - out)) return -1;
    if (length > static_cast<std::size_t>(oEnd - o)) return -1;
    const uint8_t* from = o - distance;
    if (distance >= length) {
      std::memcpy(o, from, length);
      o += length;
    } else {
      // Overlapping copy: repeats the last distance bytes.
      for (std::size_t k = 0; k < length; ++k) o[k] = from[k];
      o += length;
    }
  }
  if (o != oEnd) return -1;
  return static_cast<int64_t>(decodedSize);
}

// ---------------------------------------------------------------------------------------------
// Huffman

void BuildArchiveHuffmanTree(const std::array<int64_t, 256>& weights, ArchiveHuffmanTree& tree) {
  // Each new node joins the lightest (branch 0) and the second lightest (branch 1) of the nodes
  // without a parent. A node replaces a candidate only when strictly lighter, scanning in index
  // order, so among equal weights the lower node number wins: ordering the free nodes by
  // (weight, number) picks exactly the same pair.
  using Item = std::pair<int64_t, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> free;
  for (int i = 0; i < 511; ++i) {
    tree.Parent[i] = -1;
    tree.Child[i] = {-1, -1};
  }
  for (int i = 0; i < 256; ++i) {
    tree.Weight[i] = weights[i];
    free.emplace(weights[i], i);
  }
  for (int node = 256; node < 511; ++node) {
    Item lightest = free.top();
    free.pop();
    Item second = free.top();
    free.pop();
    tree.Weight[node] = lightest.first + second.first;
    tree.Child[node] = {static_cast<int16_t>(lightest.second), static_cast<int16_t>(second.second)};
    tree.Parent[lightest.second] = static_cast<int16_t>(node);
    tree.Parent[second.second] = static_cast<int16_t>(node);
    free.emplace(tree.Weight[node], node);
  }
}

namespace {

constexpr int kHuffmanRoot = 510;
constexpr int kHuffmanTableBits = 9;
constexpr int kMaxHuffmanMagnitudeBits = 16;

// Reads the header bits, most significant bit of each byte first.
class HeaderBitReader {
 public:
  HeaderBitReader(const uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  uint64_t Read(int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
      if (position_ >= static_cast<uint64_t>(size_) * 8) {
        ok_ = false;
        return 0;
      }
      unsigned bit = (bytes_[position_ >> 3] >> (7 - (position_ & 7))) & 1;
      value = (value << 1) | bit;
      ++position_;
    }
    return value;
  }
  bool Ok() const { return ok_; }
  std::size_t NextByte() const { return static_cast<std::size_t>((position_ + 7) / 8); }

 private:
  const uint8_t* bytes_;
  std::size_t size_;
  uint64_t position_ = 0;
  bool ok_ = true;
};

struct HuffmanHeader {
  uint64_t DecodedSize = 0;
  std::array<int64_t, 256> Weights{};
  std::size_t DataStart = 0;
};

bool ReadHuffmanHeader(const uint8_t* in, std::size_t inSize, HuffmanHeader& header) {
  HeaderBitReader bits(in, inSize);
  int sizeBits = static_cast<int>(bits.Read(6)) + 1;
  header.DecodedSize = bits.Read(sizeBits);
  int streamBits = static_cast<int>(bits.Read(6)) + 1;
  bits.Read(streamBits);  // the stream size: the caller's bound is used instead
  int64_t previous = 0;
  for (int i = 0; i < 256; ++i) {
    int group = static_cast<int>(bits.Read(3));
    bool negative = bits.Read(1) != 0;
    int magnitudeBits = group * 2 + 2;
    if (magnitudeBits > kMaxHuffmanMagnitudeBits) return false;
    int64_t magnitude = static_cast<int64_t>(bits.Read(magnitudeBits));
    if (i == 0) {
      header.Weights[i] = magnitude;
    } else {
      header.Weights[i] = negative ? previous - magnitude : previous + magnitude;
    }
    previous = header.Weights[i];
  }
  if (!bits.Ok()) return false;
  header.DataStart = bits.NextByte();
  return header.DataStart <= inSize;
}

}  // namespace

int64_t DecodeArchiveHuffman(const uint8_t* in, std::size_t inSize, uint8_t* out,
                             std::size_t outCapacity) {
  if (in == nullptr) return -1;
  HuffmanHeader header;
  if (!ReadHuffmanHeader(in, inSize, header)) return -1;
  if (out == nullptr) return static_cast<int64_t>(header.DecodedSize);
  if (header.DecodedSize > outCapacity) return -1;
  std::size_t outSize = static_cast<std::size_t>(header.DecodedSize);
  if (outSize == 0) return 0;

  ArchiveHuffmanTree tree;
  BuildArchiveHuffmanTree(header.Weights, tree);

  // The table of 9-bit windows (first bit read in bit 0): the deepest node reached within nine
  // bits from the root, which is the lowest-numbered node whose code matches the window; a leaf
  // ends there, an inner node continues bit by bit.
  struct TableEntry {
    int16_t Node;
    uint8_t Length;
  };
  std::array<TableEntry, 1 << kHuffmanTableBits> table;
  for (unsigned window = 0; window < table.size(); ++window) {
    int node = kHuffmanRoot;
    int length = 0;
    while (node >= 256 && length < kHuffmanTableBits) {
      node = tree.Child[node][(window >> length) & 1];
      ++length;
    }
    table[window] = {static_cast<int16_t>(node), static_cast<uint8_t>(length)};
  }

  const uint8_t* p = in + header.DataStart;
  const uint8_t* end = in + inSize;
  uint64_t buffer = 0;  // unread bits, the next one in bit 0
  int count = 0;        // valid bits in buffer
  auto refill = [&]() {
    if (end - p >= 8) {
      // Loads eight bytes and keeps the whole ones that fit; the bits above count that come
      // along are the stream's next bits, loaded again unchanged by the next refill.
      uint64_t word;
      std::memcpy(&word, p, 8);  // little-endian hosts: byte 0 in the low bits
      buffer |= word << count;
      int bytes = (63 - count) >> 3;
      p += bytes;
      count += bytes * 8;
      return;
    }
    while (count <= 56 && p < end) {
      buffer |= static_cast<uint64_t>(*p++) << count;
      count += 8;
    }
  };
  uint8_t* o = out;
  uint8_t* oEnd = out + outSize;
  while (o < oEnd) {
    if (count < kHuffmanTableBits) refill();
    TableEntry entry = table[buffer & ((1u << kHuffmanTableBits) - 1)];
    if (entry.Length > count) {
      // Near the end of the stream: walk bit by bit so no code reads past it.
      int node = kHuffmanRoot;
      while (node >= 256) {
        if (count == 0) {
          refill();
          if (count == 0) return -1;
        }
        node = tree.Child[node][buffer & 1];
        buffer >>= 1;
        --count;
      }
      *o++ = static_cast<uint8_t>(node);
      continue;
    }
    buffer >>= entry.Length;
    count -= entry.Length;
    int node = entry.Node;
    while (node >= 256) {
      if (count == 0) {
        refill();
        if (count == 0) return -1;
      }
      node = tree.Child[node][buffer & 1];
      buffer >>= 1;
      --count;
    }
    *o++ = static_cast<uint8_t>(node);
  }
  return static_cast<int64_t>(outSize);
}

// ---------------------------------------------------------------------------------------------
// Members and tables

namespace {

// The stream the Huffman step stands for: the LZ stream when both are set, else the data.
uint64_t HuffmanTargetSize(const ArchiveFileEntry& entry) {
  return entry.IsLzCoded() ? entry.LzSize : entry.DataSize;
}

// Whether the Huffman step of a member covers only the two ends of its stream. With a partial
// size of 0 every non-empty member is of this form: both ends are empty and all of it is the raw
// middle part.
bool IsPartialHuffman(uint64_t targetSize, uint8_t partialKiB) {
  return partialKiB != kArchiveHuffmanWhole &&
         targetSize > 2 * static_cast<uint64_t>(partialKiB) * 1024;
}

// The bytes of each end that a partial member Huffman-codes.
uint64_t PartialPieceSize(uint8_t partialKiB) { return static_cast<uint64_t>(partialKiB) * 1024; }

// Checks an LZ head against the expected sizes before anything is allocated for it.
bool LzHeadAgrees(const uint8_t* in, std::size_t inSize, uint64_t expectedDecoded) {
  int64_t decoded = DecodeArchiveLz(in, inSize, nullptr, 0);
  return decoded >= 0 && static_cast<uint64_t>(decoded) == expectedDecoded;
}

// One match codes at most 8195 bytes and takes at least 3 stored bytes.
bool LzSizePlausible(uint64_t decoded, uint64_t stored) {
  return stored >= 9 && decoded / 2732 <= stored;
}

}  // namespace

bool ArchiveStoredSize(const ArchiveFileEntry& entry, uint8_t partialKiB, uint64_t& storedSize) {
  if (entry.IsHuffmanCoded()) {
    // The Huffman size counts the Huffman stream alone; the raw middle part of a partial member
    // follows it, and both are stored (and enciphered) bytes of the member.
    uint64_t target = HuffmanTargetSize(entry);
    uint64_t middle =
        IsPartialHuffman(target, partialKiB) ? target - 2 * PartialPieceSize(partialKiB) : 0;
    if (!FitsWithin(entry.HuffmanSize, middle, kArchiveNone - 1)) return false;
    storedSize = entry.HuffmanSize + middle;
    return true;
  }
  storedSize = entry.IsLzCoded() ? entry.LzSize : entry.DataSize;
  return true;
}

bool DecodeArchiveMember(const ArchiveFileEntry& entry, uint8_t partialKiB, const uint8_t* stored,
                         std::size_t storedSize, std::vector<uint8_t>& out) {
  uint64_t expectedStored = 0;
  if (!ArchiveStoredSize(entry, partialKiB, expectedStored) || expectedStored > storedSize) {
    return false;
  }
  try {
    if (!entry.IsHuffmanCoded()) {
      if (!entry.IsLzCoded()) {
        out.assign(stored, stored + entry.DataSize);
        return true;
      }
      if (!LzSizePlausible(entry.DataSize, entry.LzSize) ||
          !LzHeadAgrees(stored, static_cast<std::size_t>(entry.LzSize), entry.DataSize)) {
        return false;
      }
      out.assign(static_cast<std::size_t>(entry.DataSize), 0);
      return DecodeArchiveLz(stored, static_cast<std::size_t>(entry.LzSize), out.data(),
                             out.size()) >= 0;
    }
    uint64_t target = HuffmanTargetSize(entry);
    const bool partial = IsPartialHuffman(target, partialKiB);
    const uint64_t piece = PartialPieceSize(partialKiB);
    std::size_t huffmanSize = static_cast<std::size_t>(entry.HuffmanSize);
    uint64_t huffmanOutput = partial ? 2 * piece : target;
    int64_t announced = DecodeArchiveHuffman(stored, huffmanSize, nullptr, 0);
    // Each coded byte takes at least one bit.
    if (announced < 0 || static_cast<uint64_t>(announced) != huffmanOutput ||
        huffmanOutput / 8 > huffmanSize) {
      return false;
    }
    if (entry.IsLzCoded() && !LzSizePlausible(entry.DataSize, entry.LzSize)) return false;
    std::vector<uint8_t> stage(static_cast<std::size_t>(target));
    if (DecodeArchiveHuffman(stored, huffmanSize, stage.data(), stage.size()) < 0) return false;
    if (partial) {
      // The Huffman output holds the first and the last piece one after the other: move the
      // last piece to the end and fill the middle from the raw part after the Huffman stream.
      std::size_t pieceSize = static_cast<std::size_t>(piece);
      std::size_t middle = stage.size() - 2 * pieceSize;
      std::memmove(stage.data() + pieceSize + middle, stage.data() + pieceSize, pieceSize);
      std::memcpy(stage.data() + pieceSize, stored + huffmanSize, middle);
    }
    if (!entry.IsLzCoded()) {
      out = std::move(stage);
      return true;
    }
    if (!LzHeadAgrees(stage.data(), stage.size(), entry.DataSize)) return false;
    out.assign(static_cast<std::size_t>(entry.DataSize), 0);
    return DecodeArchiveLz(stage.data(), stage.size(), out.data(), out.size()) >= 0;
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
}

bool DecodeArchiveTables(const ArchiveHeader& header, const uint8_t* stored,
                         std::size_t storedSize, std::vector<uint8_t>& tables) {
  try {
    if (header.TablesUncompressed()) {
      if (header.TablesSize > storedSize) return false;
      tables.assign(stored, stored + header.TablesSize);
      return true;
    }
    // The tables block is always Huffman-coded whole (the partial size applies to members only),
    // and the Huffman stream runs to the end of the archive file.
    int64_t lzSize = DecodeArchiveHuffman(stored, storedSize, nullptr, 0);
    if (lzSize < 9 || static_cast<uint64_t>(lzSize) / 8 > storedSize) return false;
    std::vector<uint8_t> lz(static_cast<std::size_t>(lzSize));
    if (DecodeArchiveHuffman(stored, storedSize, lz.data(), lz.size()) < 0) return false;
    if (!LzHeadAgrees(lz.data(), lz.size(), header.TablesSize) ||
        !LzSizePlausible(header.TablesSize, lz.size())) {
      return false;
    }
    tables.assign(header.TablesSize, 0);
    return DecodeArchiveLz(lz.data(), lz.size(), tables.data(), tables.size()) >= 0;
  } catch (const std::bad_alloc&) {
    tables.clear();
    return false;
  }
}

// ---------------------------------------------------------------------------------------------
// Names and the index

std::string FoldArchiveLookupName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '\\') c = '/';
  }
  return folded;
}

namespace {

int CodeUnitBytes(uint32_t codePage) {
  switch (codePage) {
    case 1200: case 1201: return 2;
    case 32766: case 32767: return 4;
    default: return 1;
  }
}

void AppendUtf8(std::string& out, uint32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The bytes of a name up to its terminator (a zero code unit).
std::string_view NameBytes(const uint8_t* bytes, std::size_t size, int unit) {
  std::size_t length = 0;
  while (length + unit <= size) {
    bool zero = true;
    for (int i = 0; i < unit; ++i) zero = zero && bytes[length + i] == 0;
    if (zero) break;
    length += unit;
  }
  return std::string_view(reinterpret_cast<const char*>(bytes), length);
}

}  // namespace

std::string ArchiveNameToUtf8(const uint8_t* bytes, std::size_t size, uint32_t codePage) {
  int unit = CodeUnitBytes(codePage);
  std::string_view raw = NameBytes(bytes, size, unit);
  bool ascii = std::all_of(raw.begin(), raw.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (unit == 1 && (ascii || codePage == 65001 || codePage == 32764)) return std::string(raw);
  std::string out;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(raw.data());
  if (unit == 2) {
    // UTF-16: 1200 little-endian, 1201 big-endian.
    bool big = codePage == 1201;
    std::u16string text;
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
      text.push_back(static_cast<char16_t>(big ? (p[i] << 8) | p[i + 1] : p[i] | (p[i + 1] << 8)));
    }
    return kit::Utf16ToUtf8(text);
  }
  if (unit == 4) {
    // The kit's own 4-byte text codes: 32766 little-endian and 32767 big-endian code points.
    bool big = codePage == 32767;
    for (std::size_t i = 0; i + 3 < raw.size(); i += 4) {
      uint32_t c = big ? (uint32_t(p[i]) << 24) | (uint32_t(p[i + 1]) << 16) |
                             (uint32_t(p[i + 2]) << 8) | p[i + 3]
                       : Get32(p + i);
      AppendUtf8(out, c);
    }
    return out;
  }
  return kit::Utf16ToUtf8(kit::CodePageToUtf16(static_cast<int>(codePage), raw));
}

// Names are indexed by their UTF-8 form, folded, from both copies the name table holds (the
// upper-cased one and the packer's), so a lookup never depends on how a packer upper-cased
// multi-byte names; the parity field is not needed when names are compared whole.
bool ArchiveIndex::Build(const ArchiveHeader& header, const std::vector<uint8_t>& tables) {
  entries_.clear();
  directories_.clear();
  const uint64_t size = tables.size();
  const uint64_t namesEnd = header.FileTableOffset;
  const uint64_t fileStart = header.FileTableOffset;
  const uint64_t fileEnd = header.DirectoryTableOffset;
  const uint64_t directoryStart = header.DirectoryTableOffset;
  if (fileStart > fileEnd || fileEnd > size) return false;
  const uint8_t* base = tables.data();
  auto directoryAt = [&](uint64_t offset, ArchiveDirectoryEntry& out) {
    if (!FitsWithin(directoryStart, offset, size) ||
        !FitsWithin(directoryStart + offset, kArchiveDirectoryEntrySize, size)) {
      return false;
    }
    out = ParseArchiveDirectoryEntry(base + directoryStart + offset);
    return true;
  };
  // What a real archive holds: every entry has a name of its own in the name table, so the
  // index keeps at most about as much name text as that table, and no more entries than the
  // file table has records. A damaged or hostile table that names one long name from many
  // entries, or lists the same records from many directories, is refused here.
  const uint64_t nameBudget = 2 * namesEnd + kArchiveNameBudgetSlack;
  uint64_t nameBytes = 0;
  bool overBudget = false;
  auto nameAt = [&](uint64_t offset, std::string& upper, std::string& stored) {
    if (!FitsWithin(offset, 4, namesEnd)) return false;
    uint64_t units = Get16(base + offset);
    uint64_t length = units * 4;
    if (!FitsWithin(offset + 4, 2 * length, namesEnd)) return false;
    nameBytes += length;
    if (units > kMaxArchiveNameUnits || nameBytes > nameBudget) {
      overBudget = true;
      return false;
    }
    int unit = CodeUnitBytes(header.CodePage);
    upper = std::string(NameBytes(base + offset + 4, length, unit));
    stored = ArchiveNameToUtf8(base + offset + 4 + length, length, header.CodePage);
    if (stored.empty()) stored = ArchiveNameToUtf8(base + offset + 4, length, header.CodePage);
    return true;
  };

  ArchiveDirectoryEntry root;
  if (!directoryAt(0, root)) return false;
  directories_.push_back(Directory{});
  // Directories still to read: (record, its index). Each record is read once, so a damaged
  // table cannot loop.
  std::vector<std::pair<ArchiveDirectoryEntry, int>> pending{{root, 0}};
  std::unordered_map<uint64_t, bool> seen{{0, true}};
  const uint64_t maxEntries = (fileEnd - fileStart) / kArchiveFileEntrySize;
  uint64_t visited = 0;
  while (!pending.empty()) {
    auto [record, index] = pending.back();
    pending.pop_back();
    uint64_t count = std::min(record.EntryCount, maxEntries);
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t offset = record.FirstEntryOffset + i * kArchiveFileEntrySize;
      if (record.FirstEntryOffset > fileEnd - fileStart ||
          !FitsWithin(fileStart + record.FirstEntryOffset, (i + 1) * kArchiveFileEntrySize,
                      fileEnd)) {
        break;
      }
      // Each record of the file table belongs to one directory: more visits than records
      // means directories that list the same records again.
      if (++visited > maxEntries) {
        overBudget = true;
        break;
      }
      Entry entry;
      entry.File = ParseArchiveFileEntry(base + fileStart + offset);
      entry.Directory = index;
      if (!nameAt(entry.File.NameOffset, entry.UpperName, entry.StoredName)) {
        if (overBudget) break;
        continue;
      }
      if (entry.StoredName.empty()) continue;
      int entryIndex = static_cast<int>(entries_.size());
      std::string folded = FoldArchiveLookupName(entry.StoredName);
      std::string foldedUpper = FoldArchiveLookupName(
          ArchiveNameToUtf8(reinterpret_cast<const uint8_t*>(entry.UpperName.data()),
                            entry.UpperName.size(), header.CodePage));
      if (entry.File.IsDirectory()) {
        ArchiveDirectoryEntry child;
        if (seen.count(entry.File.DataOffset) != 0 || !directoryAt(entry.File.DataOffset, child)) {
          continue;
        }
        seen[entry.File.DataOffset] = true;
        int childIndex = static_cast<int>(directories_.size());
        Directory directory;
        directory.Parent = index;
        directory.OwnEntry = entryIndex;
        directories_.push_back(std::move(directory));
        entry.ChildDirectory = childIndex;
        directories_[index].Folders.emplace(folded, entryIndex);
        directories_[index].Folders.emplace(foldedUpper, entryIndex);
        pending.emplace_back(child, childIndex);
      } else {
        directories_[index].Files.emplace(folded, entryIndex);
        directories_[index].Files.emplace(foldedUpper, entryIndex);
      }
      directories_[index].Entries.push_back(entryIndex);
      entries_.push_back(std::move(entry));
    }
    if (overBudget) break;
  }
  if (overBudget) {
    entries_.clear();
    directories_.clear();
    return false;
  }
  return true;
}

std::string ArchiveIndex::FileKeyText(int entry, std::string_view archiveKeyText) const {
  std::vector<std::string_view> directories;
  for (int d = entries_[entry].Directory; d > 0; d = directories_[d].Parent) {
    directories.push_back(entries_[directories_[d].OwnEntry].UpperName);
  }
  return MakeFileKeyText(archiveKeyText, entries_[entry].UpperName, directories);
}

namespace {

// Splits a folded path at its last "/" into the folder part and the name.
std::pair<std::string_view, std::string_view> SplitLast(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

}  // namespace

int ArchiveIndex::FindDirectory(std::string_view rawPath) const {
  if (directories_.empty()) return -1;
  std::string path = FoldArchiveLookupName(rawPath);
  int current = 0;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (current == 0) return -1;
      current = directories_[current].Parent;
      continue;
    }
    auto it = directories_[current].Folders.find(part);
    if (it == directories_[current].Folders.end()) return -1;
    current = entries_[it->second].ChildDirectory;
  }
  return current;
}

int ArchiveIndex::FindFile(std::string_view rawPath) const {
  std::string path = FoldArchiveLookupName(rawPath);
  auto [folder, name] = SplitLast(path);
  if (name.empty() || name == "." || name == "..") return -1;
  int directory = FindDirectory(folder);
  if (directory < 0) return -1;
  const auto& files = directories_[directory].Files;
  auto it = files.find(std::string(name));
  return it == files.end() ? -1 : it->second;
}

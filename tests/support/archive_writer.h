// Writes ".kuvo" archives for tests, tools and benchmarks: plain and enciphered tables and
// members, LZ-coded and Huffman-coded members (with the partial form), nested folders. The LZ
// and Huffman encoders here are written apart from the runtime's decoders, so a round trip
// checks one reading of the format against another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

enum class ArchiveCoding { Plain, Lz, Huffman, HuffmanLz };

struct ArchiveOptions {
  bool Keyed = true;                // false: the no-key flag, nothing enciphered
  std::string KeyText;              // the archive key text; empty: the default key text
  bool TablesCompressed = true;     // false: the tables block is stored plain
  uint8_t PartialKiB = 255;         // 255: Huffman coding covers whole streams
  uint32_t CodePage = 65001;        // names are written in it (given in UTF-8)
  uint16_t DataKind = 0;            // header flag bits 16-31
  uint16_t Version = 8;
  uint16_t Signature = 0x5844;
};

class ArchiveWriter {
 public:
  explicit ArchiveWriter(ArchiveOptions options = {});
  // Adds a file; the path uses "/" between folders, which are made as needed.
  void AddFile(const std::string& path, std::vector<uint8_t> bytes,
               ArchiveCoding coding = ArchiveCoding::Plain);
  void AddFolder(const std::string& path);
  // The archive's bytes.
  std::vector<uint8_t> Build() const;
  // Writes the archive to a file; false on failure.
  bool WriteTo(const std::string& filePath) const;

 private:
  struct Node {
    std::string Name;
    bool IsFolder = false;
    std::vector<uint8_t> Bytes;
    ArchiveCoding Coding = ArchiveCoding::Plain;
    std::vector<int> Children;
  };
  int FolderFor(const std::string& path);
  ArchiveOptions options_;
  std::vector<Node> nodes_;  // node 0 is the root
};

// The encoders, also usable on their own.
std::vector<uint8_t> EncodeArchiveLzStream(const std::vector<uint8_t>& data);
std::vector<uint8_t> EncodeArchiveHuffmanStream(const std::vector<uint8_t>& data);

// A key file (see data/archive_key_file.h) holding a key text and an extension selector.
// scrambleKey 0 stores the body plain; the filler bytes come from fillerSeed.
std::vector<uint8_t> BuildArchiveKeyFile(const std::string& keyText, int selector,
                                         uint8_t scrambleKey = 0x3C, uint32_t fillerSeed = 1);

// Writes bytes to a file, making its folders; false on failure.
bool WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace testsupport

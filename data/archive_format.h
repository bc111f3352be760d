// The packed archive format (".kuvo"): a plain 64-byte header, a data area with the stored bytes
// of every member, and a tables block (names, file entries, directories) at the end. All integers
// are little-endian. Members may be LZ-coded, Huffman-coded or both, and everything but the
// header is enciphered with a 7-byte key unless the archive says it has no key.
//
// The ciphering is obfuscation, not secrecy: the key is made from a key text the runtime knows.
//
// Every offset, size and count read from an archive is checked before use here: a damaged
// archive gives failures (missing members), never reads or writes outside the buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

inline constexpr uint16_t kArchiveSignature = 0x5844;  // the bytes 'D', 'X'
inline constexpr uint16_t kArchiveFormatVersion = 8;
inline constexpr std::size_t kArchiveHeaderSize = 64;
inline constexpr std::size_t kArchiveFileEntrySize = 72;
inline constexpr std::size_t kArchiveDirectoryEntrySize = 32;
inline constexpr uint64_t kArchiveNone = ~0ull;         // "not coded" sizes, the root's parent
inline constexpr uint64_t kArchiveDirectoryAttribute = 0x10;
inline constexpr uint32_t kArchiveFlagNoKey = 1u << 0;
inline constexpr uint32_t kArchiveFlagTablesUncompressed = 1u << 1;
inline constexpr uint8_t kArchiveHuffmanWhole = 255;    // partial size K that means "whole stream"
inline constexpr std::size_t kArchiveKeySize = 7;
inline constexpr std::size_t kMaxArchiveKeyStringBytes = 63;
inline constexpr std::size_t kMaxFileKeyTextBytes = 2040;
// A name of 255 characters (the longest file name a packer's file system gives) takes at most
// 1020 bytes, 256 units of 4 bytes with its terminator; the index refuses longer ones.
inline constexpr uint64_t kMaxArchiveNameUnits = 256;
// Name text the index may hold beyond twice its name table (a few names shared between entries).
inline constexpr uint64_t kArchiveNameBudgetSlack = 64 * 1024;

struct ArchiveHeader {
  uint16_t Signature = 0;
  uint16_t Version = 0;
  uint32_t TablesSize = 0;          // decoded tables block, bytes
  uint64_t DataStart = 0;           // file offset of the data area
  uint64_t TablesStart = 0;         // file offset of the stored tables block
  uint64_t FileTableOffset = 0;     // inside the decoded tables block
  uint64_t DirectoryTableOffset = 0;
  uint32_t CodePage = 932;          // of the names; unknown values read as 932
  uint32_t Flags = 0;
  uint8_t PartialKiB = kArchiveHuffmanWhole;

  bool NoKey() const { return (Flags & kArchiveFlagNoKey) != 0; }
  bool TablesUncompressed() const { return (Flags & kArchiveFlagTablesUncompressed) != 0; }
  uint16_t DataKind() const { return static_cast<uint16_t>(Flags >> 16); }
};

// Reads the 64 header bytes (fewer bytes read as zeros). Does not judge signature or version.
ArchiveHeader ParseArchiveHeader(const uint8_t* bytes, std::size_t size);
// The 64 header bytes of a header (for writers).
std::array<uint8_t, kArchiveHeaderSize> SerializeArchiveHeader(const ArchiveHeader& header);
// True for the signature and version this runtime reads.
bool IsReadableArchiveHeader(const ArchiveHeader& header);

// The data-source kinds of the start-up probe, from the header's data kind field.
inline constexpr int kProbeNoFileNoFolder = -1;
inline constexpr int kProbeFolderOnly = 0;
inline constexpr int kProbeNotArchive = -2;
inline constexpr int kProbeOlderFormat = 9;
inline constexpr int kProbeUnknownKind = -3;
// Classifies an archive header: -2 not an archive, 9 another format version, 10/11/12/1000 the
// data kind of a version-8 archive, -3 an unknown data kind.
int ClassifyArchiveHeader(const ArchiveHeader& header);

struct ArchiveFileEntry {
  uint64_t NameOffset = 0;
  uint64_t Attributes = 0;
  uint64_t CreationTime = 0;
  uint64_t LastAccessTime = 0;
  uint64_t LastWriteTime = 0;
  uint64_t DataOffset = 0;    // from data start (files); into the directory table (directories)
  uint64_t DataSize = 0;      // decoded size
  uint64_t LzSize = kArchiveNone;
  uint64_t HuffmanSize = kArchiveNone;

  bool IsDirectory() const { return (Attributes & kArchiveDirectoryAttribute) != 0; }
  bool IsLzCoded() const { return LzSize != kArchiveNone; }
  bool IsHuffmanCoded() const { return HuffmanSize != kArchiveNone; }
};

struct ArchiveDirectoryEntry {
  uint64_t FileEntryOffset = 0;   // the directory's own file entry, in the file table
  uint64_t ParentOffset = kArchiveNone;
  uint64_t EntryCount = 0;
  uint64_t FirstEntryOffset = 0;  // in the file table; a directory's entries are consecutive
};

ArchiveFileEntry ParseArchiveFileEntry(const uint8_t* bytes);
ArchiveDirectoryEntry ParseArchiveDirectoryEntry(const uint8_t* bytes);

// Keys. A key text gives a 7-byte key: texts shorter than 4 bytes are first extended by the
// default key text; the CRC-32 of the bytes at even positions gives key bytes 0-3, that of the
// bytes at odd positions its three lowest bytes as key bytes 4-6 (lowest byte first).
using ArchiveKey = std::array<uint8_t, kArchiveKeySize>;
// The published reflected CRC-32 (polynomial 0xEDB88320, initial value and final XOR all ones).
uint32_t Crc32(const uint8_t* bytes, std::size_t size);
ArchiveKey CreateArchiveKey(std::string_view keyText, std::string_view defaultKeyText);
// A member's key text: the archive key text, the member's upper-cased name, then the upper-cased
// names of its directories from the innermost outward (the root has none); cut at 2040 bytes.
std::string MakeFileKeyText(std::string_view archiveKeyText, std::string_view upperName,
                            const std::vector<std::string_view>& directoryUpperNames);
// Combines bytes with the key by XOR; the first byte uses key byte keyPosition mod 7.
void XorArchiveKey(uint8_t* buffer, std::size_t size, uint64_t keyPosition, const ArchiveKey& key);

// ASCII upper case ('a'..'z' only), as the name table stores names: a name in the code page's
// bytes, whose other characters stay as they are (the trail bytes of a double-byte character and
// the other bytes of a wider code unit included).
std::string UpperCaseArchiveName(std::string_view name, uint32_t codePage);

// LZ stream: a 9-byte head (uint32 decoded size, uint32 stream size with the head, escape byte)
// and codes. Returns the decoded size of the head, or -1 when the stream is damaged (a match
// reaching before the output, output past the capacity or the head's size, input past inSize or
// the head's stream size, or the unused distance form 3). With out == nullptr only the head is
// read and checked.
int64_t DecodeArchiveLz(const uint8_t* in, std::size_t inSize, uint8_t* out,
                        std::size_t outCapacity);

// Huffman stream. Returns the decoded size of its header, or -1 when the stream is damaged (a code
// running past inSize, a header that does not fit, output past the capacity). With
// out == nullptr only the header is read. The header's own stream-size field is not trusted: the
// caller's inSize bounds the input.
int64_t DecodeArchiveHuffman(const uint8_t* in, std::size_t inSize, uint8_t* out,
                             std::size_t outCapacity);

// The Huffman tree as the decoder builds it from 256 symbol weights: nodes 0..255 are the leaves,
// 256..510 the inner nodes in the order they are made, 510 the root.
struct ArchiveHuffmanTree {
  std::array<int64_t, 511> Weight{};
  std::array<int16_t, 511> Parent{};
  std::array<std::array<int16_t, 2>, 511> Child{};  // inner nodes: branch 0 and branch 1
};
void BuildArchiveHuffmanTree(const std::array<int64_t, 256>& weights, ArchiveHuffmanTree& tree);

// The number of stored bytes of a member: the Huffman stream plus the raw middle part of a
// partial member, else the LZ stream, else the data size. False when the sizes overflow.
bool ArchiveStoredSize(const ArchiveFileEntry& entry, uint8_t partialKiB, uint64_t& storedSize);
// Decodes a coded member from its deciphered stored bytes into out (resized to the data size).
// False when the stored bytes are damaged or do not agree with the entry's sizes.
bool DecodeArchiveMember(const ArchiveFileEntry& entry, uint8_t partialKiB, const uint8_t* stored,
                         std::size_t storedSize, std::vector<uint8_t>& out);
// Decodes the tables block from its deciphered stored bytes (Huffman, then LZ, unless the header
// says it is stored plain). False when damaged or not of the header's size.
bool DecodeArchiveTables(const ArchiveHeader& header, const uint8_t* stored,
                         std::size_t storedSize, std::vector<uint8_t>& tables);

// The decoded tables of an archive, walked once from the root and checked: entries whose fields
// do not fit the tables are left out, directory cycles are cut.
class ArchiveIndex {
 public:
  struct Entry {
    ArchiveFileEntry File;
    std::string UpperName;   // as stored in the name table, in the archive's code page
    std::string StoredName;  // the packer's name, converted to UTF-8
    int Directory = 0;       // the directory that holds it
    int ChildDirectory = -1; // for a directory entry: its directory
  };
  struct Directory {
    int Parent = -1;
    int OwnEntry = -1;       // -1 for the root
    std::vector<int> Entries;  // in table order
    // Folded UTF-8 name -> entry, files and sub-directories apart.
    std::unordered_map<std::string, int> Files;
    std::unordered_map<std::string, int> Folders;
  };

  // Builds the index; false when not even the root can be read.
  bool Build(const ArchiveHeader& header, const std::vector<uint8_t>& tables);
  const std::vector<Entry>& Entries() const { return entries_; }
  const std::vector<Directory>& Directories() const { return directories_; }
  // The member key text of an entry.
  std::string FileKeyText(int entry, std::string_view archiveKeyText) const;
  // Looks a path up ("/" or "\" separators, letter case folded, "." and ".."); the entry of a
  // file (not a directory), or -1.
  int FindFile(std::string_view path) const;
  // The directory a path names ("" is the root), or -1.
  int FindDirectory(std::string_view path) const;

 private:
  std::vector<Entry> entries_;
  std::vector<Directory> directories_;
};

// Folds a UTF-8 name for lookup: ASCII letters to upper case, "\" to "/".
std::string FoldArchiveLookupName(std::string_view name);
// Converts a name stored in an archive's code page to UTF-8 (the bytes up to the terminator).
std::string ArchiveNameToUtf8(const uint8_t* bytes, std::size_t size, uint32_t codePage);

// Reads every member of a generated 64 MB archive (LZ, Huffman and Huffman+LZ members, keyed)
// through the kit file layer, from the archive file and preloaded into memory. Figures are decoded
// bytes per second (1 MB = 1,000,000 bytes): the best and the median of several rounds, the last
// lines the medians.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_figures.h"
#include "data/archive_file_layer.h"
#include "platform/file.h"
#include "tests/support/archive_writer.h"
#include "tests/support/test_paths.h"

namespace {

// Both sizes count decoded bytes, and their quotient sets the number of members: 67,108,864 /
// 1,048,576 gives 64.
constexpr std::size_t kArchiveBytes = 64u << 20;
constexpr std::size_t kMemberBytes = 1u << 20;
constexpr int kRounds = 5;

// Game-like bytes: runs of words and numbers with some noise.
std::vector<uint8_t> MemberBytes(std::size_t size, uint32_t seed) {
  static const char* words[] = {"Hero", "Slime", "Potion", "村人", "gold", "MAP", "\r\n",
                                "Event", "Switch", "Variable", " ", ","};
  // The seed alone decides the content, so a member holds the same bytes on every run and figures
  // of different runs stay comparable.
  std::mt19937 random(seed);
  std::vector<uint8_t> out;
  out.reserve(size + 16);
  while (out.size() < size) {
    // Of 16 equally likely picks, 0 to 11 choose a word, 12 to 14 a number below 100,000 and 15
    // one random byte. The word table must therefore keep at least 12 entries.
    unsigned pick = random() % 16;
    if (pick < 12) {
      const char* w = words[pick];
      while (*w) out.push_back(static_cast<uint8_t>(*w++));
    } else if (pick < 15) {
      std::string number = std::to_string(random() % 100000);
      out.insert(out.end(), number.begin(), number.end());
    } else {
      out.push_back(static_cast<uint8_t>(random()));
    }
  }
  // The last piece can run past size, by at most 7 bytes as the longest word has 8, so the excess
  // is cut. The 16 spare bytes reserved above cover it without a reallocation.
  out.resize(size);
  return out;
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty; five
// values give index 2, the middle one.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  std::string folder = testsupport::MakeScratchFolder("bench-archive");
  testsupport::ArchiveWriter writer;
  const testsupport::ArchiveCoding codings[] = {testsupport::ArchiveCoding::Lz,
                                                testsupport::ArchiveCoding::Huffman,
                                                testsupport::ArchiveCoding::HuffmanLz};
  std::vector<std::string> members;
  // Folder and coding rotate with periods 4 and 3, so each folder gets all three codings: i = 5
  // gives Folder1/Member5.dat, coded HuffmanLz from seed 5.
  for (std::size_t i = 0; i * kMemberBytes < kArchiveBytes; ++i) {
    std::string name = "Folder" + std::to_string(i % 4) + "/Member" + std::to_string(i) + ".dat";
    writer.AddFile(name, MemberBytes(kMemberBytes, static_cast<uint32_t>(i)), codings[i % 3]);
    members.push_back(folder + "Data/" + name);
  }
  const std::string archive = folder + "Data.kuvo";
  if (!writer.WriteTo(archive)) {
    std::fprintf(stderr, "cannot write %s\n", archive.c_str());
    return 1;
  }
  SetArchiveAccessEnabled(true);
  SetArchiveExtension("kuvo");
  SetArchivePriority(0);

  std::vector<uint8_t> buffer(kMemberBytes);
  auto round = [&]() {
    auto start = std::chrono::steady_clock::now();
    std::size_t total = 0;
    for (const std::string& member : members) {
      int handle = kit::OpenReadFile(member);
      if (handle == 0) {
        std::fprintf(stderr, "missing %s\n", member.c_str());
        return 0.0;
      }
      // A read of 0 bytes ends the member. The total adds up what was really delivered, not the
      // nominal size.
      while (std::size_t got = kit::ReadFileData(buffer.data(), buffer.size(), handle)) {
        total += got;
      }
      kit::CloseReadFile(handle);
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // For example, 67,108,864 bytes in 0.5 s give 134.2 MB/s.
    return static_cast<double>(total) / 1e6 / seconds;
  };

  std::vector<double> fromFile, preloaded;
  for (int r = 0; r < kRounds; ++r) {
    // Closing before each round, outside the timed part, keeps a round from profiting from an
    // archive left open by the one before.
    TheArchiveFileLayer().CloseAllArchives();
    fromFile.push_back(round());
  }
  // Loading happens before the clock starts, so its cost is not in the preloaded figures.
  PreloadArchive(archive);
  for (int r = 0; r < kRounds; ++r) preloaded.push_back(round());
  ReleasePreloadedArchive(archive);
  TheArchiveFileLayer().CloseAllArchives();
  testsupport::RemoveScratchFolder(folder);

  using benchfigures::Better;
  benchfigures::PrintBestAndMedian("archive_preloaded_read_mbps", preloaded, "MB/s", 1,
                                   Better::Higher);
  benchfigures::PrintBestAndMedian("archive_read_mbps", fromFile, "MB/s", 1, Better::Higher);
  std::printf("RESULT archive_preloaded_read_mbps %.1f MB/s\n", Median(preloaded));
  std::printf("RESULT archive_read_mbps %.1f MB/s\n", Median(fromFile));
  return 0;
}

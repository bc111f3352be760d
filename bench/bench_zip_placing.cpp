// Unpacking and placing a downloaded zip archive of 3,000 small entries into one folder, as the
// download job does it (every entry written beside its destination, then renamed into place):
// into an empty folder (every name new) and over the files of an earlier run (every name there
// as written). Then the start-up's move of a download work folder an earlier run left with 3,000
// small files into the game folder. Figures are milliseconds: the best and the median of several
// rounds, the last lines the medians.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/game_folders.h"
#include "bench/bench_figures.h"
#include "shell/download_job.h"
#include "shell/download_service.h"
#include "tests/support/test_paths.h"
#include "tests/support/zip_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 3000;
constexpr int kRounds = 5;
// The move of a leftover folder took seconds when it listed the game folder once a file.
constexpr int kMoveRounds = 3;

double Milliseconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One extraction; -1 when it failed.
double Extract(const std::string& zip, const std::string& target) {
  auto start = std::chrono::steady_clock::now();
  bool ok = ExtractZipToFolder(zip, target, 932);
  double taken = Milliseconds(start);
  return ok ? taken : -1;
}

// One start-up move of a work folder of kEntries files into game; -1 when something stayed.
double MoveLeftoverFolder(const std::string& game) {
  const std::string work = game + "_NetDownloadData/";
  fs::create_directories(work);
  for (int i = 0; i < kEntries; ++i) {
    std::string name = "Entry" + std::to_string(i) + ".txt";
    std::FILE* file = std::fopen((work + name).c_str(), "wb");
    if (file == nullptr) return -1;
    std::fputs(("the bytes of " + name + "\r\n").c_str(), file);
    std::fclose(file);
  }
  ExeFolder = game;
  auto start = std::chrono::steady_clock::now();
  bool ok = RemoveDownloadWorkFolder().empty();
  double taken = Milliseconds(start);
  ExeFolder.clear();
  return ok && !fs::exists(work) ? taken : -1;
}

}  // namespace

int main() {
  const std::string root = testsupport::MakeScratchFolder("bench-zip-placing");
  const std::string zip = root + "pack.zip";
  const std::string target = root + "target/";
  std::vector<testsupport::ZipEntrySpec> entries;
  for (int i = 0; i < kEntries; ++i) {
    std::string name = "Entry" + std::to_string(i) + ".txt";
    entries.push_back({name, "the bytes of " + name + "\r\n"});
  }
  if (!testsupport::WriteZipFile(zip, entries)) {
    std::fprintf(stderr, "bench_zip_placing: the archive cannot be written\n");
    return 1;
  }
  std::vector<double> fresh, replaced, moved;
  for (int round = 0; round < kRounds; ++round) {
    std::error_code error;
    fs::remove_all(target, error);
    fs::create_directories(target);
    double intoEmpty = Extract(zip, target);
    double overOld = Extract(zip, target);
    if (intoEmpty < 0 || overOld < 0) {
      std::fprintf(stderr, "bench_zip_placing: the extraction failed\n");
      testsupport::RemoveScratchFolder(root);
      return 1;
    }
    fresh.push_back(intoEmpty);
    replaced.push_back(overOld);
  }
  for (int round = 0; round < kMoveRounds; ++round) {
    std::error_code error;
    fs::remove_all(target, error);
    fs::create_directories(target);
    double taken = MoveLeftoverFolder(target);
    if (taken < 0) {
      std::fprintf(stderr, "bench_zip_placing: the work folder was not moved in\n");
      testsupport::RemoveScratchFolder(root);
      return 1;
    }
    moved.push_back(taken);
  }
  testsupport::RemoveScratchFolder(root);
  benchfigures::PrintBestAndMedian("new_entries_ms", fresh, "ms", 1);
  benchfigures::PrintBestAndMedian("replacing_entries_ms", replaced, "ms", 1);
  benchfigures::PrintBestAndMedian("leftover_move_ms", moved, "ms", 1);
  std::printf("RESULT new_entries_ms %.1f ms\n", benchfigures::Median(fresh));
  std::printf("RESULT replacing_entries_ms %.1f ms\n", benchfigures::Median(replaced));
  std::printf("RESULT leftover_move_ms %.1f ms\n", benchfigures::Median(moved));
  return 0;
}

/*
 * Makes and removes scratch folders for tests, and reads files and counts text in them.
 * MakeScratchFolder builds each name from a fixed prefix, the process id and a shared counter.
 * RemoveScratchFolder checks for that same prefix, so the two must change together.
 */
#include "tests/support/test_paths.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <unistd.h>

namespace testsupport {

std::string MakeScratchFolder(const std::string& label) {
  static std::atomic<int> counter{0};
  std::filesystem::path base = std::filesystem::temp_directory_path();
  std::string name = "kuvo-" + label + "-" + std::to_string(getpid()) + "-" +
                     std::to_string(counter++);
  std::filesystem::path folder = base / name;
  std::error_code error;
  // Process ids come round again, so a folder left by an earlier run under this name is emptied
  // first.
  std::filesystem::remove_all(folder, error);
  std::filesystem::create_directories(folder, error);
  return folder.string() + "/";
}

void RemoveScratchFolder(const std::string& folder) {
  std::error_code error;
  if (folder.find("/kuvo-") != std::string::npos) std::filesystem::remove_all(folder, error);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t CountOccurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // The search resumes one character on, so "aa" counts twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace testsupport

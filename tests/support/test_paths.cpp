#include "tests/support/test_paths.h"

#include <atomic>
#include <filesystem>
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
  std::filesystem::remove_all(folder, error);
  std::filesystem::create_directories(folder, error);
  return folder.string() + "/";
}

void RemoveScratchFolder(const std::string& folder) {
  std::error_code error;
  if (folder.find("/kuvo-") != std::string::npos) std::filesystem::remove_all(folder, error);
}

}  // namespace testsupport

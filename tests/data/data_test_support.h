// Shared fixture of the data-file tests: a scratch game folder that the loaders read from,
// headless message boxes, the broken-file exit recorded instead of ending the test program, and a
// probe of the largest single allocation made while a loader runs.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/game_folders.h"
#include "base/load_buffer.h"
#include "catalogue/message_catalog.h"
#include "data/data_file_header.h"
#include "platform/os.h"
#include "tests/support/byte_writer.h"
#include "tests/support/test_paths.h"

namespace datatest {

// The largest single allocation and the sum of all allocations since the last reset (bytes);
// counted by the test program's replacement of operator new.
void ResetLargestAllocation();
std::size_t LargestAllocation();
std::size_t TotalAllocation();

// Room for the default records a loader builds besides the file's own bytes.
inline constexpr std::size_t kAllocationSlack = 64 * 1024;

class DataFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KUVO_HEADLESS", "1", 0);
    folder_ = testsupport::MakeScratchFolder("data");
    GameFolderPath = folder_;
    DataPrefix = folder_;
    kit::os::ClearRecordedMessageBoxes();
    SetDataFileExitHook([this](int code) { exitCodes_.push_back(code); });
    StringsAreUtf8 = false;
    CharacterSetIndex = 1;
    // Messages in their Japanese wording, as the keys give them.
    savedLanguage_ = LanguageSetting;
    LanguageSetting = 0;
  }
  void TearDown() override {
    LanguageSetting = savedLanguage_;
    SetDataFileExitHook(nullptr);
    TheLoadBuffer.Free();
    testsupport::RemoveScratchFolder(folder_);
  }

  // Writes a file under the scratch folder (folders created); its full path.
  std::string Put(const std::string& relative, const std::vector<uint8_t>& bytes) {
    std::string path = folder_ + relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    EXPECT_TRUE(testsupport::WriteFixtureFile(path, bytes));
    return path;
  }
  bool Exists(const std::string& relative) const {
    return std::filesystem::exists(folder_ + relative);
  }
  const std::vector<kit::os::RecordedMessageBox>& Boxes() const {
    return kit::os::RecordedMessageBoxes();
  }

  std::string folder_;
  std::vector<int> exitCodes_;
  int savedLanguage_ = 1;
};

// The cut lengths of a damaged-file loop: every length from 0 to size - 1.
inline std::vector<std::size_t> EveryCut(std::size_t size) {
  std::vector<std::size_t> cuts;
  for (std::size_t length = 0; length < size; ++length) cuts.push_back(length);
  return cuts;
}

}  // namespace datatest
